/*
 * Implements the services behind CD over one process-wide ContextPrivate that holds them, the
 * settings, the bus state and the module handles. InitBridge makes that object on its first call,
 * opens the INI settings, empties the bus, raises the up flag and publishes CD last. UninitBridge
 * clears CD and the flag first, then syncs and closes the settings and empties the bus. Config and
 * ValueBus calls give their empty answer while the flag is down and take their own mutex on each
 * call. LoadModule opens shared libraries from the module folder and runs their init entry.
 */
#include "bridge/bgcontext.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Null until InitBridge and again from the start of UninitBridge; BG_LOG and logLine test it
// before each use.
bg::Context* CD = nullptr;

namespace bg {

namespace {

// The path is chosen in this order: ZRAVEDIT_CONFIG as given, then XDG_CONFIG_HOME, then HOME plus
// /.config, then the temp folder. An empty variable counts as unset. With only HOME=/h set, the
// file is /h/.config/zravedit/zravedit.ini.
std::string configFilePath()
{
    if (const char* env = std::getenv("ZRAVEDIT_CONFIG"); env && *env)
        return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = QDir::tempPath().toStdString();
    return base + "/zravedit/zravedit.ini";
}

std::string programDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    return QFileInfo(QString::fromUtf8(buf)).absolutePath().toStdString();
}

std::string dirFromEnvOr(const char* envName, const char* leaf)
{
    if (const char* env = std::getenv(envName); env && *env)
        return env;
    // A program at /p/bin/editor with no variable set gives /p/bin/../lib/zravedit/modules, which
    // cleanPath turns into /p/lib/zravedit/modules.
    return QDir::cleanPath(QString::fromStdString(programDir() + "/../lib/zravedit/" + leaf)).toStdString();
}

char levelLetter(int level)
{
    // Levels not named here map by side: 0, 1 and LOG_E give 'E', while 6 and above give 'D'.
    switch (level) {
    case LOG_W: return 'W';
    case LOG_T: return 'T';
    case LOG_D: return 'D';
    default: return level < LOG_W ? 'E' : 'D';
    }
}

struct Subscription {
    int handle;
    std::string name;
    ValChangedCb cb;
};

} // namespace

// ctx points at the service members of this same object. configMutex guards settings, and busMutex
// guards current, subs and nextHandle. modules only grows.
struct ContextPrivate {
    Context ctx{};
    Logger log;
    Utility util;
    Config config;
    Timer timer;
    ValueBus bus;

    std::mutex configMutex;
    std::unique_ptr<QSettings> settings;

    std::mutex busMutex;
    std::map<std::string, Value> current;
    std::vector<Subscription> subs;
    int nextHandle = 0;

    std::vector<void*> modules;
    // Raised by InitBridge after the settings exist and dropped by UninitBridge before they close,
    // so a Config or bus call that sees it false returns before touching either.
    std::atomic<bool> up{false};
};

// Made by the first InitBridge and never freed: threads still at work when the bridge is taken
// down (a thumbnail job, a decoder's timer) may reach the context at any moment, and must find it
// there. Taking the bridge down closes the settings and empties the bus; starting it again reopens.
static ContextPrivate* g_priv = nullptr;

static bool bridgeUp()
{
    return g_priv && g_priv->up.load(std::memory_order_acquire);
}

static void emptyBus()
{
    std::lock_guard<std::mutex> lock(g_priv->busMutex);
    g_priv->current.clear();
    g_priv->subs.clear();
}

// ---------------------------------------------------------------- logger

int Logger::level() const
{
    return m_level;
}

void Logger::setLevel(int level)
{
    m_level = level;
}

void Logger::vprint(int level, const char* tag, const char* fmt, va_list ap)
{
    (void)tag;
    // A line is written when its level is at most m_level. With the default 3, LOG_E and LOG_W are
    // written and LOG_T is dropped. The tag takes no part.
    if (!fmt || m_level <= level - 1)
        return;
    char small[1024];
    va_list copy;
    // The first pass formats from a copy, so ap is still unused if the text must be formatted a
    // second time.
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0)
        return;
    std::string text;
    if (static_cast<size_t>(n) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), fmt, ap);
        text.resize(static_cast<size_t>(n));
    }
    // One lock for all loggers, so lines written by different threads do not interleave.
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock(writeMutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void Logger::print(int level, const char* tag, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprint(level, tag, fmt, ap);
    va_end(ap);
}

void logLine(int level, const char* tag, const char* func, int line, const char* fmt, ...)
{
    // The level is tested again here because Timer::report reaches this function without the
    // BG_LOG macro.
    if (!CD || CD->log->level() <= level - 1)
        return;
    char msg[2048] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, sizeof(msg), fmt, ap);
        va_end(ap);
    }
    char shape[32];
    // Builds the format of the whole line, each %% becoming %: for LOG_W it reads %s[W][%s] %6s
    // %-4d: "%s" and a newline. The message goes in as an argument, so a '%' in it is printed as
    // it is.
    std::snprintf(shape, sizeof(shape), "%%s[%c][%%s] %%6s %%-4d: \"%%s\"\n", levelLetter(level));
    const std::string stamp = CD->util->timeStamp("%m%d-%H:%M:%S");
    const std::string name = CD->util->funcName(func, 6);
    CD->log->print(level, tag, shape, stamp.c_str(), tag ? tag : "bg", name.c_str(), line, msg);
}

// ---------------------------------------------------------------- utility

std::string Utility::timeStamp(const char* pattern) const
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[128];
    // strftime gives 0 when the result would not fit in 128 bytes, and the stamp is then empty. A
    // null pattern formats nothing.
    const size_t n = std::strftime(buf, sizeof(buf), pattern ? pattern : "", &tm);
    return std::string(buf, n);
}

std::string Utility::funcName(const char* name, int width) const
{
    std::string s = name ? name : "";
    if (width >= 0 && s.size() > static_cast<size_t>(width))
        s.resize(static_cast<size_t>(width));
    return s;
}

bool Utility::removeDir(const char* utf8Path) const
{
    if (!utf8Path || !*utf8Path)
        return false;
    QDir dir(QString::fromUtf8(utf8Path));
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

FILE* Utility::openFile(const char* utf8Path, const char* mode) const
{
    if (!utf8Path || !mode)
        return nullptr;
    return std::fopen(utf8Path, mode);
}

std::string notRegularFile(const char* utf8Path)
{
    struct stat st;
    if (!utf8Path || !*utf8Path)
        return "no file named";
    // stat follows links, so a link to a regular file passes. A failed stat returns the system's
    // text for errno, as for a missing file.
    if (::stat(utf8Path, &st) != 0)
        return std::strerror(errno);
    if (S_ISREG(st.st_mode))
        return std::string();
    if (S_ISDIR(st.st_mode))
        return "a folder, not a file";
    if (S_ISFIFO(st.st_mode))
        return "a pipe, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device, not a file";
    return "not a regular file";
}

int64_t Utility::clockUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Utility::sleepMs(int ms) const
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Utility::digest(const char* text) const
{
    const QByteArray hash = QCryptographicHash::hash(QByteArray(text ? text : ""), QCryptographicHash::Md5);
    return hash.toHex().toStdString();
}

// ---------------------------------------------------------------- configuration

bool Config::lookup(const char* key, std::string& out) const
{
    if (!bridgeUp() || !key)
        return false;
    std::lock_guard<std::mutex> lock(g_priv->configMutex);
    if (!g_priv->settings)
        return false;
    const QString k = QString::fromUtf8(key);
    if (!g_priv->settings->contains(k))
        return false;
    out = g_priv->settings->value(k).toString().toStdString();
    return true;
}

void Config::store(const char* key, const char* text)
{
    if (!bridgeUp() || !key)
        return;
    std::lock_guard<std::mutex> lock(g_priv->configMutex);
    if (g_priv->settings)
        g_priv->settings->setValue(QString::fromUtf8(key), QString::fromUtf8(text ? text : ""));
}

void Config::clear()
{
    if (!bridgeUp())
        return;
    std::lock_guard<std::mutex> lock(g_priv->configMutex);
    if (g_priv->settings)
        g_priv->settings->clear();
}

bool Config::commit()
{
    if (!bridgeUp())
        return false;
    std::lock_guard<std::mutex> lock(g_priv->configMutex);
    if (!g_priv->settings)
        return false;
    // sync both writes pending changes and rereads the file; status reports whether that worked.
    g_priv->settings->sync();
    return g_priv->settings->status() == QSettings::NoError;
}

std::string Config::fileName() const
{
    if (!bridgeUp())
        return {};
    std::lock_guard<std::mutex> lock(g_priv->configMutex);
    return g_priv->settings ? g_priv->settings->fileName().toStdString() : std::string();
}

// ---------------------------------------------------------------- timer

int64_t Timer::start(const char* label, int line) const
{
    (void)label;
    (void)line;
    return CD ? CD->util->clockUs() : 0;
}

void Timer::report(int line, const char* label, int64_t stamp) const
{
    if (!CD || CD->log->level() <= LOG_T - 1)
        return;
    // The label is passed as the function name, so the name column shows at most its first six
    // characters while the message keeps it whole.
    bg::logLine(LOG_T, "bg", label ? label : "timer", line, "%s: %lld us", label ? label : "",
                static_cast<long long>(CD->util->clockUs() - stamp));
}

// ---------------------------------------------------------------- value bus

int ValueBus::post(const char* name, const Value& value, int flag)
{
    if (!bridgeUp() || !name)
        return 0;
    std::vector<Subscription> targets;
    {
        std::lock_guard<std::mutex> lock(g_priv->busMutex);
        // The value becomes current before any subscriber runs, so a subscriber that reads the
        // name sees the posted value.
        g_priv->current[name] = value;
        // Subscribers are called in the order they subscribed. One that unsubscribes after this
        // copy is still called this once.
        for (const Subscription& s : g_priv->subs)
            if (s.name == name)
                targets.push_back(s);
    }
    // Subscribers run without the bus lock so that they may post or subscribe themselves.
    const Value copy(value);
    for (const Subscription& s : targets) {
        ValChangedCtx ctx;
        ctx.flag = flag;
        ctx.handle = s.handle;
        ctx.user = s.cb.user;
        s.cb.fn(name, copy, ctx);
    }
    return static_cast<int>(targets.size());
}

int ValueBus::subscribe(const char* name, const ValChangedCb& cb)
{
    if (!bridgeUp() || !name || !*name || !cb.fn)
        return -1;
    std::lock_guard<std::mutex> lock(g_priv->busMutex);
    // Handles count up from 0 and are not reused, because emptying the bus clears the list but not
    // the counter.
    const int handle = g_priv->nextHandle++;
    g_priv->subs.push_back({handle, name, cb});
    return handle;
}

void ValueBus::unsubscribe(int handle)
{
    if (!bridgeUp())
        return;
    std::lock_guard<std::mutex> lock(g_priv->busMutex);
    auto& subs = g_priv->subs;
    for (auto it = subs.begin(); it != subs.end(); ++it)
        if (it->handle == handle) {
            subs.erase(it);
            return;
        }
}

Value ValueBus::read(const char* name, const Value& def) const
{
    if (!bridgeUp() || !name)
        return def;
    std::lock_guard<std::mutex> lock(g_priv->busMutex);
    auto it = g_priv->current.find(name);
    return it == g_priv->current.end() ? def : it->second;
}

// ---------------------------------------------------------------- life cycle and modules

void InitBridge(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    // A second call while the bridge is up changes nothing, not even the log level.
    if (bridgeUp())
        return;
    if (!g_priv) {
        g_priv = new ContextPrivate;
        g_priv->ctx = Context{&g_priv->log, &g_priv->util, &g_priv->config, &g_priv->timer, &g_priv->bus};
    }
    const char* env = std::getenv("ZRAVEDIT_LOG_LEVEL");
    // A non-numeric variable gives level 0, which writes no line. Without the variable, the level
    // is Logger's default.
    g_priv->log.setLevel(env && *env ? std::atoi(env) : Logger().level());
    const QString file = QString::fromStdString(configFilePath());
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        std::lock_guard<std::mutex> lock(g_priv->configMutex);
        g_priv->settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    emptyBus(); // a thread that held on to the context may have posted while the bridge was down
    // The flag rises after the settings and the empty bus are in place, and CD is published after
    // it.
    g_priv->up.store(true, std::memory_order_release);
    CD = &g_priv->ctx;
}

void UninitBridge()
{
    if (!bridgeUp())
        return;
    // CD and the flag go first, so new calls return early. A call already past the flag waits on
    // configMutex and then finds the settings gone.
    CD = nullptr;
    g_priv->up.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(g_priv->configMutex);
        g_priv->settings->sync();
        g_priv->settings.reset();
    }
    emptyBus();
    // Loaded modules stay mapped: their code may still be referenced by objects that outlive us.
}

std::string libraryFileName(const char* name)
{
    std::string base = name ? name : "";
    const std::string dll = ".dll";
    // Only a trailing, case-exact ".dll" with something before it is removed: "LaneBoard.dll"
    // gives libLaneBoard.so, and a null name gives lib.so.
    if (base.size() > dll.size() && base.compare(base.size() - dll.size(), dll.size(), dll) == 0)
        base.resize(base.size() - dll.size());
    return "lib" + base + ".so";
}

std::string moduleDir()
{
    return dirFromEnvOr("ZRAVEDIT_MODULE_DIR", "modules");
}

std::string pluginDir()
{
    return dirFromEnvOr("ZRAVEDIT_PLUGIN_DIR", "plugins");
}

int LoadModule(const char** names, int count, bool flag)
{
    (void)flag;
    if (!names || count <= 0)
        return 0;
    const std::string dir = moduleDir();
    int loaded = 0;
    for (int i = 0; i < count; ++i) {
        if (!names[i])
            continue;
        const std::string path = dir + "/" + libraryFileName(names[i]);
        // RTLD_NOW resolves all of the module's symbols here, so a missing one fails the open
        // rather than a later call. RTLD_LOCAL keeps them out of the lookup of later loads.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            BG_LOGE("load module %s failed: %s", names[i], ::dlerror());
            continue;
        }
        auto init = reinterpret_cast<zr_module_init_fn>(::dlsym(handle, "zr_module_init"));
        if (!init) {
            BG_LOGE("module %s has no zr_module_init", path.c_str());
            ::dlclose(handle);
            continue;
        }
        const int rc = init();
        if (rc != 0) {
            BG_LOGE("module %s failed to start (%d)", names[i], rc);
            continue;
        }
        // Handles are kept and never closed. Before the first InitBridge there is no list to keep
        // them in.
        if (g_priv)
            g_priv->modules.push_back(handle);
        ++loaded;
    }
    return loaded;
}

} // namespace bg
