// zrrender: a project rendered into a video, sound or picture file without a window, whole or a
// range of it, and the parts of several range renders joined into one file.

#include "bridge/bgcontext.h"
#include "host/devad/formats.h"
#include "host/devad/joiner.h"
#include "host/devad/renderer.h"
#include "host/devad/renderproject.h"
#include "host/devad/renderrange.h"
#include "host/project/pluginloader.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// The same text serves as --help and follows the reason of every usage error.
const char kUsage[] =
    "usage: zrrender PROJECT OUT.mp4 [--format NAME] [--preset NAME] [--size WxH] [--fps N] [--from MS --to MS]\n"
    "                [--crf N] [--allow-missing]\n"
    "       zrrender PROJECT --plan N [--fps N] [--from MS --to MS] [--allow-missing]\n"
    "       zrrender --join OUT.mp4 PART.mp4... [--format NAME]\n"
    "\n"
    "Renders the project's composition into OUT without a window.\n"
    "  --format NAME     what OUT is (default: named by its suffix, else mp4):\n"
    "                    mp4 H.264/AAC, mp4-h265 H.265/AAC, webm VP9/Opus, mov-prores ProRes 422 HQ/PCM,\n"
    "                    gif (no sound), png (numbered pictures into the folder OUT, no sound),\n"
    "                    wav, flac, mp3, aac (.m4a) (sound only)\n"
    "  --preset NAME     size, format and quality at once: \"Web 1080p\", \"Web 720p\",\n"
    "                    \"High quality 4K\", \"Intermediate (ProRes)\"; the other options change them\n"
    "  --size WxH        picture size of the file (default: the project's canvas)\n"
    "  --fps N           frames per second (default: the project's)\n"
    "  --from MS --to MS only the range [from, to) of the composition, in milliseconds; a range\n"
    "                    starts on a key frame, so parts rendered on several machines can be joined\n"
    "  --crf N           quality, 0 (best) to 51 (default 23)\n"
    "  --allow-missing   leave out media files that cannot be read instead of failing\n"
    "--plan prints up to N ranges, one line \"--from MS --to MS\" each, that cut the composition\n"
    "on frame boundaries into parts of about equal work (a frame weighs one more than the items it\n"
    "shows): rendered with the same options and joined, they make the same file as one whole\n"
    "render. Fewer lines when there is not enough to cut. It fails, naming them, when media files\n"
    "cannot be read, so it also checks that a machine sees the project as the render will. The\n"
    "render's other options are taken and left unused, so the plan and its parts share them.\n"
    "--join writes the parts, in order, into one file: the pictures are copied, the sound runs on\n"
    "across the joins. Parts of mp4, mp4-h265, webm and mov-prores join; the others are refused.\n"
    "Progress goes to standard error; the last line on standard output is\n"
    "  frames=N fps=F seconds=S\n"
    "Exit status: 0 done, 1 the render or join failed (the reason on standard error, no file is\n"
    "left), 2 wrong arguments, 3 interrupted.\n";

// These values differ from zrmedia's: here 1 is a failure and 3 an interruption; only 2 for usage
// is shared.
enum Exit { Done = 0, Failed = 1, Usage = 2, Interrupted = 3 };

// Set only by onSignal while writing; the render's progress callback polls it to cancel.
volatile std::sig_atomic_t g_interrupted = 0;
// Set while an output file is being written: a signal then ends the work in order (the render
// stops and removes its file; a join finishes). Anywhere else, opening or closing a project of any
// size, nothing is written and a signal ends the program at once.
volatile std::sig_atomic_t g_writing = 0;

// The first SIGINT or SIGTERM while writing only sets the flag. A signal outside writing, or a
// second signal, calls _exit(3), which skips destructors and atexit handlers.
void onSignal(int)
{
    if (!g_writing || g_interrupted)
        _exit(Interrupted);
    g_interrupted = 1;
}

// Marks the writing of an output file for the signal handler.
struct Writing {
    // Not copyable, so one object marks one span of writing, and its destructor clears the flag on
    // every way out of that scope.
    Writing() { g_writing = 1; }
    ~Writing() { g_writing = 0; }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
};

// Prints the reason and then the full usage, which starts with "usage: ".
int usageError(const QString& why)
{
    std::fprintf(stderr, "zrrender: %s\n%s", why.toLocal8Bit().constData(), kUsage);
    return Usage;
}

int failed(const QString& why)
{
    std::fprintf(stderr, "zrrender: %s\n", why.toLocal8Bit().constData());
    return Failed;
}

// For example, 250 frames in 10 s gives fps=25.00. The flush makes this line reach a pipe before
// the program goes on to exit.
void printFigures(int64_t frames, double seconds)
{
    std::printf("frames=%lld fps=%.2f seconds=%.2f\n", static_cast<long long>(frames),
                seconds > 0 ? frames / seconds : 0.0, seconds);
    std::fflush(stdout);
}

// --format may appear anywhere in the list. It is removed together with its value, leaving OUT
// followed by the parts in order.
int join(QStringList args)
{
    QString format;
    const int at = args.indexOf("--format");
    if (at >= 0) {
        if (at + 1 >= args.size())
            return usageError(QStringLiteral("--format needs a value"));
        // The value is taken before the flag, so index at still points at the flag when it is
        // removed.
        format = args.takeAt(at + 1);
        args.removeAt(at);
        if (!devad::formatNamed(format))
            return usageError(QStringLiteral("unknown format %1; the formats are %2").arg(format, devad::formatNames()));
    }
    if (args.size() < 2)
        return usageError(QStringLiteral("--join needs OUT.mp4 and at least one part"));
    // A refused combination is reported as a usage error (2) before any work starts.
    const QString refused = devad::joinRefused(args.front(), format);
    if (!refused.isEmpty())
        return usageError(refused);
    QElapsedTimer wall;
    wall.start();
    const devad::JoinResult result = devad::joinParts(args.front(), args.mid(1), format);
    if (!result.ok)
        return failed(result.error);
    printFigures(result.frames, wall.elapsed() / 1000.0);
    return Done;
}

struct RenderArgs {
    QString project, out;
    devad::RenderSettings settings;
    const devad::Preset* preset = nullptr;
    bool fpsGiven = false, sizeGiven = false, formatGiven = false, crfGiven = false;
    int planParts = 0; // --plan N; 0: render
};

// Fills a from the command line; an error text when something is wrong.
QString parse(const QStringList& args, RenderArgs& a)
{
    QStringList plain;
    bool fromGiven = false, toGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith("--")) {
            plain.append(arg);
            continue;
        }
        if (arg == "--allow-missing") {
            a.settings.allowMissing = true;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString value = args[++i];
        bool ok = false;
        if (arg == "--size") {
            // "1920x1080" gives 1920 and 1080; "1920" or "1x2x3" does not split into exactly two
            // parts and fails.
            const QStringList wh = value.split('x');
            int w = 0, h = 0;
            if (wh.size() == 2) {
                bool okW = false, okH = false;
                w = wh[0].toInt(&okW);
                h = wh[1].toInt(&okH);
                ok = okW && okH && w >= 2 && h >= 2 && w <= 8192 && h <= 8192;
            }
            if (!ok)
                return QStringLiteral("--size wants WIDTHxHEIGHT between 2 and 8192, not %1").arg(value);
            a.settings.size = QSize(w, h);
            a.sizeGiven = true;
        } else if (arg == "--format") {
            if (!devad::formatNamed(value))
                return QStringLiteral("unknown format %1; the formats are %2").arg(value, devad::formatNames());
            // Stores the name from the format table, not the text as typed.
            a.settings.format = QString::fromUtf8(devad::formatNamed(value)->name);
            a.formatGiven = true;
        } else if (arg == "--preset") {
            a.preset = devad::presetNamed(value);
            if (!a.preset)
                return QStringLiteral("unknown preset %1; the presets are %2").arg(value, devad::presetNames());
        } else if (arg == "--fps") {
            a.settings.fps = value.toDouble(&ok);
            if (!ok || !(a.settings.fps >= 1 && a.settings.fps <= 240))
                return QStringLiteral("--fps wants a rate from 1 to 240, not %1").arg(value);
            a.fpsGiven = true;
        } else if (arg == "--from" || arg == "--to") {
            const qlonglong ms = value.toLongLong(&ok);
            if (!ok || ms < 0)
                return QStringLiteral("%1 wants milliseconds from 0, not %2").arg(arg, value);
            (arg == "--from" ? a.settings.fromMs : a.settings.toMs) = ms;
            (arg == "--from" ? fromGiven : toGiven) = true;
        } else if (arg == "--plan") {
            a.planParts = value.toInt(&ok);
            if (!ok || a.planParts < 1 || a.planParts > 10000)
                return QStringLiteral("--plan wants 1 to 10000 parts, not %1").arg(value);
        } else if (arg == "--crf") {
            a.settings.crf = value.toInt(&ok);
            if (!ok || a.settings.crf < 0 || a.settings.crf > 51)
                return QStringLiteral("--crf wants 0 to 51, not %1").arg(value);
            a.crfGiven = true;
        } else {
            return QStringLiteral("unknown option %1").arg(arg);
        }
    }
    // A plan takes exactly one positional argument and a render takes two; "p.zrproj out --plan 2"
    // therefore fails here.
    if (a.planParts > 0 ? plain.size() != 1 : plain.size() != 2)
        return a.planParts > 0 ? QStringLiteral("--plan needs PROJECT and no output file")
                               : QStringLiteral("PROJECT and OUT.mp4 are needed");
    // The order of the range is checked only when both ends were given.
    if (fromGiven && toGiven && a.settings.toMs <= a.settings.fromMs)
        return QStringLiteral("--to must come after --from");
    a.project = plain[0];
    // value(1) leaves out empty for a plan, which has no output file.
    a.out = plain.value(1);
    // Precedence: --format and --crf beat the preset, and the preset's format beats the output
    // file's suffix. The suffix decides only when neither --format nor --preset is given.
    if (a.preset) {
        if (!a.formatGiven)
            a.settings.format = QString::fromUtf8(a.preset->format);
        if (!a.crfGiven)
            a.settings.crf = a.preset->crf;
    } else if (!a.formatGiven && devad::formatOfPath(a.out)) {
        a.settings.format = QString::fromUtf8(devad::formatOfPath(a.out)->name);
    }
    return QString();
}

// The project opened for a render or a plan, with the settings it asks for.
struct Session {
    project::PluginLoader plugins;
    std::unique_ptr<devad::RenderProject> project;
    std::unique_ptr<devad::Renderer> renderer;
    devad::RenderSettings settings;

    // False when the project cannot be opened (the reason on standard error).
    bool open(const RenderArgs& args)
    {
        // The plug-ins are loaded before the project is made, because RenderProject takes the
        // loader.
        plugins.loadAll();
        project = std::make_unique<devad::RenderProject>(plugins);
        const project::ProjectDocument::OpenReport report = project->open(args.project);
        // An unopenable project fails; a damaged one goes on with the items that could be read,
        // after a warning.
        if (report.result == project::ProjectDocument::Opened::No) {
            failed(QStringLiteral("cannot open %1: %2").arg(args.project, report.error));
            return false;
        }
        if (report.result == project::ProjectDocument::Opened::Damaged)
            std::fprintf(stderr, "zrrender: %s is damaged, rendering the %d item(s) that could be read: %s\n",
                         args.project.toLocal8Bit().constData(), report.recovered,
                         report.error.toLocal8Bit().constData());
        settings = args.settings;
        // Without --fps, the rate is the project canvas's own.
        if (!args.fpsGiven)
            settings.fps = project->document().canvas.fps;
        // A preset's height sets the size, scaled from the canvas by sizeAtHeight, unless --size
        // was given or the height is not positive.
        if (args.preset && !args.sizeGiven && args.preset->height > 0)
            settings.size = devad::sizeAtHeight(project->canvasSize(), args.preset->height);
        renderer = std::make_unique<devad::Renderer>(project->canvas(), project->canvasSize(),
                                                     project->compositionEnd());
        // The media folder is the absolute folder of the project file.
        renderer->mediaFolder = QFileInfo(args.project).absolutePath();
        return true;
    }
};

int plan(const RenderArgs& args)
{
    Session session;
    if (!session.open(args))
        return Failed;
    const devad::RenderSettings& settings = session.settings;
    const QStringList unreadable = session.renderer->unreadableMedia();
    // The plan refuses unreadable media unless --allow-missing is given, the same check that lets
    // it confirm a machine sees the project as the render will.
    if (!unreadable.isEmpty() && !settings.allowMissing)
        return failed(QStringLiteral("These media files cannot be read:\n%1").arg(unreadable.join('\n')));

    const int64_t endMs = int64_t(session.project->compositionEnd()) * 10;
    const auto ranges = devad::planRanges(settings.fromMs, settings.toMs, endMs, settings.fps,
                                          session.project->canvas()->sceneModel()->dataMgr()->objects(),
                                          args.planParts);
    if (ranges.empty())
        return failed(QStringLiteral("there is nothing to render: the range holds no frame"));
    // Each range is printed as options that can be pasted into a render command line.
    for (const auto& [from, to] : ranges)
        std::printf("--from %lld --to %lld\n", static_cast<long long>(from), static_cast<long long>(to));
    // Standard output is flushed before the summary on standard error, so the ranges are complete
    // first.
    std::fflush(stdout);
    // The frame count covers the whole span from the first range's start to the last one's end.
    const devad::FrameSpan frames = devad::frameSpan(ranges.front().first, ranges.back().second, settings.fps);
    std::fprintf(stderr, "zrrender: %d parts, %lld frames\n", int(ranges.size()),
                 static_cast<long long>(frames.end - frames.first));
    return Done;
}

int render(const RenderArgs& args)
{
    Session session;
    if (!session.open(args))
        return Failed;
    devad::Renderer& renderer = *session.renderer;
    QElapsedTimer shown;
    shown.start();
    // Each call checks the interrupt flag and asks the renderer to cancel. Progress is printed at
    // most once a second, plus the final call where done reaches total; a total of 0 shows 100%.
    renderer.progress = [&](int64_t done, int64_t total) {
        if (g_interrupted)
            renderer.cancel();
        if (shown.elapsed() < 1000 && done < total)
            return;
        shown.restart();
        std::fprintf(stderr, "frame %lld/%lld (%d%%)\n", static_cast<long long>(done),
                     static_cast<long long>(total), total > 0 ? int(done * 100 / total) : 100);
    };
    const devad::RenderResult result = [&] {
        // Only the run itself is marked as writing, so a signal during the reporting below ends
        // the program at once.
        const Writing writing;
        return renderer.run(args.out, session.settings);
    }();
    for (const QString& skipped : result.skipped)
        std::fprintf(stderr, "zrrender: left out %s\n", skipped.toLocal8Bit().constData());
    // Cancellation is checked before ok, so an interrupted render ends with 3 rather than 1.
    if (result.cancelled) {
        std::fprintf(stderr, "zrrender: interrupted; %s was removed\n", args.out.toLocal8Bit().constData());
        return Interrupted;
    }
    if (!result.ok)
        return failed(result.error);
    printFigures(result.frames, result.seconds);
    return Done;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return Done;
    }
    // No window: the views live offscreen unless a platform was asked for.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication is made before reading the arguments, which come from QApplication::arguments
    // without the program name.
    auto app = std::make_unique<QApplication>(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    // This early exit comes before the handlers are installed, so a signal here still has its
    // default effect.
    if (args.isEmpty())
        return usageError(QStringLiteral("nothing to do"));
    // The handlers are in place before the bridge starts and the project opens, so a signal during
    // opening ends with 3.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    bg::InitBridge(0, nullptr);
    int status;
    if (args.front() == "--join") {
        // The whole join is marked as writing. g_interrupted is not read on this path, so a first
        // signal lets the join run to its end with its own status, and a second one exits with 3.
        const Writing writing;
        status = join(args.mid(1));
    } else {
        RenderArgs renderArgs;
        // An argument error ends with 2 before any project is opened.
        const QString problem = parse(args, renderArgs);
        if (!problem.isEmpty())
            status = usageError(problem);
        else
            status = renderArgs.planParts > 0 ? plan(renderArgs) : render(renderArgs);
    }
    // The plug-ins' thumbnail threads end with the application object, before the bridge they log
    // through.
    app.reset();
    // Runs after the application object is destroyed, whatever the status.
    bg::UninitBridge();
    return status;
}
