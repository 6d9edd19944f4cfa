// Builds projects of 1,000 and 10,000 objects, loads and saves each through the scene model with a
// minimal item creator, and prints the times and the 10k/1k ratios (about 10 for linear cost).
// Usage: scenemodel_bench [runs]   (the scene model's dumps go to /dev/null)

#include "bench/benchapp.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/scenemodel.h"
#include "support/minimalitem.h"

#include <QGraphicsScene>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A <ViewModel> with count objects of every media type, each with two named values.
QString makeProject(int count)
{
    zra::DMgr mgr;
    for (int i = 0; i < count; ++i) {
        auto* obj = new zra::DObject;
        obj->view = 2;
        obj->type = i % 3;
        obj->rect = QRectF(-160, -90, 320, 180);
        obj->pos = QPointF(i % 97 * 6.5, i / 97 * 3.25);
        obj->zvalue = i * 0.01;
        obj->url = QStringLiteral("/media/clip_%1.mp4").arg(i);
        obj->name = QStringLiteral("clip %1").arg(i);
        obj->values.insert("volume", Value::fromInt(i % 100));
        obj->values.insert("crop", Value::fromRectF(QRectF(0, 0, 1280, 720)));
        mgr.objects().append(obj);
    }
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("ViewModel"));
    zra::DXmlWriter(&writer).write(&mgr);
    writer.writeEndElement();
    mgr.destroyAll();
    return text;
}

struct Times {
    double loadMs;
    double saveMs;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Times measure(zra::SceneModel& model, const QString& project, int count, int runs)
{
    std::vector<double> loads, saves;
    for (int run = 0; run < runs; ++run) {
        QXmlStreamReader reader(project);
        reader.readNextStartElement();
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (!model.load(&reader, error) || model.graphicsItems().size() != count) {
            fprintf(stdout, "load failed: %s\n", error.toUtf8().constData());
            exit(1);
        }
        loads.push_back(timer.nsecsElapsed() / 1e6);

        QString saved;
        saved.reserve(project.size());
        QXmlStreamWriter writer(&saved);
        timer.start();
        model.save(&writer);
        saves.push_back(timer.nsecsElapsed() / 1e6);
        // As in the editor, the event loop runs between two loads (Qt polishes the new items then;
        // unpolished items make removing them quadratic inside Qt).
        QCoreApplication::processEvents();
    }
    return {median(loads), median(saves)};
}

} // namespace

int main(int argc, char** argv)
{
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // The model dumps every uid on load and save; that text is not what is measured here.
    if (!freopen("/dev/null", "w", stderr))
        return 1;

    zrtest::MinimalCreator creator;
    zra::SceneModel model(&creator, nullptr);
    model.scene()->setItemIndexMethod(QGraphicsScene::NoIndex); // as the view sets it
    const int sizes[] = {1000, 10000};
    Times times[2];
    for (int i = 0; i < 2; ++i) {
        const QString project = makeProject(sizes[i]);
        times[i] = measure(model, project, sizes[i], runs);
        fprintf(stdout, "%6d objects (%5.1f MB XML): load %8.2f ms  save %8.2f ms  (median of %d)\n", sizes[i],
                project.toUtf8().size() / 1e6, times[i].loadMs, times[i].saveMs, runs);
    }
    fprintf(stdout, "10k/1k ratio: load %.2f  save %.2f  (10 = linear)\n", times[1].loadMs / times[0].loadMs,
            times[1].saveMs / times[0].saveMs);
    QXmlStreamReader empty(QStringLiteral("<ViewModel><ZRSceneModel version=\"1.0.1\"/></ViewModel>"));
    empty.readNextStartElement();
    QString error;
    model.load(&empty, error); // gives the items back to the creator
    return 0;
}
