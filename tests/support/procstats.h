#pragma once
// This process's resident memory and CPU time, for benchmarks that print them.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace zrtest {

inline long rssKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// User and system time together, in seconds.
inline double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

} // namespace zrtest
