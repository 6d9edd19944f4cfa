// The export, measured: makes the benchmark's project and renders a project while it watches the
// process's memory. run_export_bench.sh compares zrrender with FFmpeg's own filter graph.
//   export_bench make OUT.zrproj A.mp4 B.mp4 STILL.png [REPEAT]
//       clip A 0-10 s, then clip B's first 5 s, an RGBA still over the bottom-right quarter
//       throughout, on a 1920x1080 canvas at 25 fps; REPEAT times one after the other
//   export_bench animate PROJECT OUT.zrproj
//       the project with every clip keyed over its span: 100 px to the right, turning 5 degrees,
//       its opacity rising from 0 over its first second
//   export_bench render PROJECT OUT.mp4
//       renders it as zrrender does and prints the resident memory at the start, every tenth
//       and at the end

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "host/devad/renderer.h"
#include "host/devad/renderproject.h"
#include "host/project/pluginloader.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/exportproject.h"
#include "support/procstats.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int make(const project::PluginLoader& plugins, QStringList args)
{
    for (int i = 0; i < 4; ++i)
        args[i] = QFileInfo(args[i]).absoluteFilePath();
    const int repeat = args.size() > 4 ? std::max(1, args[4].toInt()) : 1;
    const QRectF full(-960, -540, 1920, 1080);
    const QPointF centre(960, 540);
    std::vector<zrtest::ExportClip> clips;
    for (int i = 0; i < repeat; ++i) {
        clips.push_back({0, args[1], i * 1500, 1000, 0, 10000, full, centre, 0});
        clips.push_back({0, args[2], i * 1500 + 1000, 500, 0, 5000, full, centre, 0});
    }
    clips.push_back({2, args[3], 0, repeat * 1500, 0, 0, QRectF(-480, -270, 960, 540), QPointF(1440, 810), 1});
    QString error;
    if (!zrtest::saveExportProject(plugins, args[0], project::CanvasSettings{1920, 1080, 25}, clips, &error)) {
        std::fprintf(stderr, "export_bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("made %s: %d s\n", args[0].toUtf8().constData(), repeat * 15);
    return 0;
}

int animate(const project::PluginLoader& plugins, const QStringList& args)
{
    devad::RenderProject project(plugins);
    if (project.open(args[0]).result == project::ProjectDocument::Opened::No) {
        std::fprintf(stderr, "export_bench: cannot open %s\n", args[0].toUtf8().constData());
        return 1;
    }
    for (QGraphicsItem* g : project.canvas()->objectItems()) {
        zra::DObject* obj = static_cast<zra::ZRObjectItem*>(g)->info();
        if (!obj || !obj->duser)
            continue;
        const int d = obj->duser->duration;
        const QString keys = QString("x 0 %1 linear\nx %2 %3 linear\nrotate 0 0 linear\nrotate %2 5 linear\n"
                                     "opacity 0 0 linear\nopacity 100 %4 linear\n")
                                 .arg(obj->pos.x())
                                 .arg(d)
                                 .arg(obj->pos.x() + 100)
                                 .arg(obj->alpha);
        obj->values.insert("keys", Value::fromString(keys.toUtf8().constData()));
    }
    QString error;
    if (!project.document().save(args[1], &error)) {
        std::fprintf(stderr, "export_bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}

int render(const project::PluginLoader& plugins, const QStringList& args)
{
    devad::RenderProject project(plugins);
    if (project.open(args[0]).result == project::ProjectDocument::Opened::No) {
        std::fprintf(stderr, "export_bench: cannot open %s\n", args[0].toUtf8().constData());
        return 1;
    }
    devad::Renderer renderer(project.canvas(), project.canvasSize(), project.compositionEnd());
    const long startKb = zrtest::rssKb();
    std::printf("rss_kb start=%ld\n", startKb);
    int tenth = 1;
    renderer.progress = [&](int64_t done, int64_t total) {
        while (tenth < 10 && done * 10 >= total * tenth) {
            std::printf("rss_kb at %d%%=%ld\n", tenth * 10, zrtest::rssKb());
            std::fflush(stdout);
            ++tenth;
        }
    };
    const double cpuBefore = zrtest::cpuSeconds();
    const devad::RenderResult result = renderer.run(args[1], devad::RenderSettings());
    if (!result.ok) {
        std::fprintf(stderr, "export_bench: %s\n", result.error.toUtf8().constData());
        return 1;
    }
    const double cpu = zrtest::cpuSeconds() - cpuBefore;
    std::printf("rss_kb end=%ld peak=%ld growth=%ld\n", zrtest::rssKb(), zrtest::peakRssKb(), zrtest::rssKb() - startKb);
    std::printf("frames=%lld seconds=%.2f fps=%.1f cpu=%.0f%%\n", static_cast<long long>(result.frames),
                result.seconds, result.frames / result.seconds, 100 * cpu / result.seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    const QStringList args = QApplication::arguments().mid(1);
    const bool makeArgs = args.size() >= 5 && args[0] == "make";
    const bool renderArgs = args.size() == 3 && args[0] == "render";
    const bool animateArgs = args.size() == 3 && args[0] == "animate";
    if (!makeArgs && !renderArgs && !animateArgs) {
        std::fputs("usage: export_bench make OUT.zrproj A.mp4 B.mp4 STILL.png [REPEAT]\n"
                   "       export_bench animate PROJECT OUT.zrproj\n"
                   "       export_bench render PROJECT OUT.mp4\n",
                   stderr);
        return 2;
    }
    int status;
    {
        project::PluginLoader plugins;
        plugins.loadAll();
        if (makeArgs)
            status = make(plugins, args.mid(1));
        else if (animateArgs)
            status = animate(plugins, args.mid(1));
        else
            status = render(plugins, args.mid(1));
    }
    return status;
}
