// Loads arbitrary bytes as a view's part of a project through GraphicsBaseView::loadFromXml into
// one long-lived canvas view. Whatever loads must save and load again to the same objects; from
// the second save on the text must stay the same (the first save may round numbers to 6 digits,
// and items re-derive their centred rectangles from the rounded sizes). Run with -close_fd_mask=2: the scene model's dumps go to standard error.

#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/minimalitem.h"

#include <QApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>

namespace {

// As a host's creator: only the media types it knows get an item.
class FuzzCreator : public zrtest::MinimalCreator {
protected:
    bool accepts(const zra::DObject* dobj) const override { return dobj->type >= 0 && dobj->type <= 4; }
};

zra::GraphicsBaseView* view;

// Loads text (the view's element) into the view; the objects' count, or -1 when refused.
int load(const QByteArray& text)
{
    QXmlStreamReader reader(text);
    if (!reader.readNextStartElement())
        return -1;
    QString error;
    if (!view->loadFromXml(&reader, error))
        return -1;
    return view->sceneModel()->dataMgr()->size();
}

QByteArray save()
{
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("View"));
    view->saveToXml(&writer);
    writer.writeEndElement();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    static FuzzCreator creator;
    view = new zra::GraphicsBaseView;
    view->setViewID(2);
    view->initALL(&creator, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int count = load(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (count < 0)
        return 0;
    if (load(save()) != count)
        abort(); // what was saved must load again, whole
    const QByteArray second = save();
    if (load(second) != count || save() != second)
        abort(); // and then come back byte for byte
    return 0;
}
