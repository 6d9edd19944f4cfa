#pragma once
// The machine's own pauses (other processes, the scheduler), beside which a benchmark reads its
// program's stalls: how late a thread that sleeps 1 ms wakes up. The thread runs from construction
// to destruction; take() from any thread.

#include <atomic>
#include <chrono>
#include <thread>

namespace zrtest {

class MachineStalls {
public:
    struct Figures {
        double worstMs = 0;
        int over20ms = 0;
    };

    MachineStalls()
        : m_thread([this] {
              while (m_running) {
                  const auto t0 = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const int late = int(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - t0).count()) - 1000;
                  if (late > m_worstUs)
                      m_worstUs = late;
                  if (late > 20000)
                      ++m_over20ms;
              }
          })
    {
    }
    ~MachineStalls()
    {
        m_running = false;
        m_thread.join();
    }
    MachineStalls(const MachineStalls&) = delete;
    MachineStalls& operator=(const MachineStalls&) = delete;

    // Since the last take (or the start).
    Figures take() { return {m_worstUs.exchange(0) / 1000.0, m_over20ms.exchange(0)}; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<int> m_worstUs{0};
    std::atomic<int> m_over20ms{0};
    std::thread m_thread;
};

} // namespace zrtest
