#pragma once
// The bridge context: logging, settings, timing, utilities and the named-value bus that every
// part of the editor reaches through the global pointer CD. CD is null before bg::InitBridge and
// again after bg::UninitBridge. All services may be called from any thread, also through a context
// held across bg::UninitBridge: it is never freed, and answers as if nothing were set until the
// bridge is started again.

#include "bridge/bgexport.h"
#include "bridge/bgvalue.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bg {

enum LogLevel { LOG_E = 2, LOG_W = 3, LOG_T = 4, LOG_D = 5 };

class BG_EXPORT Logger {
public:
    // Lines of level n are written when level() > n - 1. Default 3, or ZRAVEDIT_LOG_LEVEL.
    int level() const;
    void setLevel(int level);
    // Writes fmt formatted with the arguments to standard error as one line; callers give the
    // whole line (see bg::logLine for the standard shape).
    void print(int level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void vprint(int level, const char* tag, const char* fmt, va_list ap);

private:
    friend struct ContextPrivate;
    std::atomic<int> m_level{3}; // set while other threads log
};

class BG_EXPORT Utility {
public:
    std::string timeStamp(const char* pattern) const;        // strftime of local time
    std::string funcName(const char* name, int width) const; // the name cut to at most width chars
    bool removeDir(const char* utf8Path) const;              // the tree; true when gone afterwards
    FILE* openFile(const char* utf8Path, const char* mode) const;
    int64_t clockUs() const;                                 // monotonic microseconds
    void sleepMs(int ms) const;
    std::string digest(const char* text) const;              // 32 lower-case hex digits (MD5)
};

class BG_EXPORT Config {
public:
    // Text settings kept in a QSettings INI file: $ZRAVEDIT_CONFIG, else
    // $XDG_CONFIG_HOME/zravedit/zravedit.ini. Changes reach the file at commit().
    bool lookup(const char* key, std::string& out) const;
    void store(const char* key, const char* text);
    void clear();
    bool commit();
    std::string fileName() const;
};

class BG_EXPORT Timer {
public:
    int64_t start(const char* label, int line) const;
    // Logs "<label>: <n> us" at trace level.
    void report(int line, const char* label, int64_t stamp) const;
};

// Delivered with every bus notification.
struct ValChangedCtx {
    int flag = 0;       // the flag given to post()
    int handle = -1;    // the subscription being called
    void* user = nullptr;
};

typedef int (*ValChangedFn)(const char* name, const Value& value, const ValChangedCtx& ctx);

// A subscription: the callback comes first, then a pointer handed back in ValChangedCtx::user.
struct ValChangedCb {
    ValChangedFn fn = nullptr;
    void* user = nullptr;
};

class BG_EXPORT ValueBus {
public:
    // Copies the value, keeps it as the name's current value and calls every subscriber of the
    // name synchronously on the posting thread. Returns how many subscribers were called.
    int post(const char* name, const Value& value, int flag);
    // Returns a handle >= 0, or -1 when the name or the callback is missing.
    int subscribe(const char* name, const ValChangedCb& cb);
    void unsubscribe(int handle);
    // The current value of the name, or def when nothing was posted under it.
    Value read(const char* name, const Value& def) const;
};

struct Context {
    Logger* log;
    Utility* util;
    Config* config;
    Timer* timer;
    ValueBus* bus;
};

BG_EXPORT void InitBridge(int argc, char** argv);
BG_EXPORT void UninitBridge();
// Loads each module by name ("LaneBoard.dll" is libLaneBoard.so) from ZRAVEDIT_MODULE_DIR or
// <program dir>/../lib/zravedit/modules and calls its zr_module_init(), which returns 0 on success.
// Returns how many loaded; why the others failed is logged at error level.
BG_EXPORT int LoadModule(const char** names, int count, bool flag);
// Where modules and item plug-ins are looked up.
BG_EXPORT std::string moduleDir();
BG_EXPORT std::string pluginDir();
// The shared-library file name of a module name: "LaneBoard.dll" -> "libLaneBoard.so".
BG_EXPORT std::string libraryFileName(const char* name);
// Why the media file at utf8Path cannot be read ("a pipe, not a file"), or empty when it is a
// regular file (or a link to one). Every reader of media asks first: a pipe nobody writes blocks the open, a device reads
// without end, a folder is no media.
BG_EXPORT std::string notRegularFile(const char* utf8Path);

// Writes one line in the standard shape:  <time>[L][tag] <func> <line>: "<message>"
BG_EXPORT void logLine(int level, const char* tag, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace bg

// The module entry every host module exports.
extern "C" typedef int (*zr_module_init_fn)(void);

BG_EXPORT extern bg::Context* CD;

#define BG_LOG(lvl, tag, ...)                                                 \
    do {                                                                      \
        if (CD && CD->log->level() > (lvl)-1)                                 \
            bg::logLine((lvl), (tag), __func__, __LINE__, __VA_ARGS__);       \
    } while (0)
#define BG_LOGE(...) BG_LOG(bg::LOG_E, "bg", __VA_ARGS__)
#define BG_LOGW(...) BG_LOG(bg::LOG_W, "bg", __VA_ARGS__)
#define BG_LOGT(...) BG_LOG(bg::LOG_T, "bg", __VA_ARGS__)
#define BG_LOGD(...) BG_LOG(bg::LOG_D, "bg", __VA_ARGS__)
