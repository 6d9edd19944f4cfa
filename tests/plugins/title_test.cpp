// Titler: the named values (stored forms, defaults, bad values), the text's layout against a
// reference drawn by QPainter from the same values, and the canvas and the export drawing the
// same pixels.

#include "pluginsfixture.h"
#include "plugins/title/titleitem.h"
#include "plugins/title/titlemenu.h"
#include "plugins/title/titlestyle.h"
#include "plugins/title/titleuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/scenemodel.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUndoStack>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>

namespace {

using zr::TitleStyle;

// Its grey level is (20*11 + 40*16 + 60*5) / 32 = 36, far below bright()'s 128, so the background
// never counts as ink; the shadow check looks for grey below 36 - 10 = 26.
const QColor kBackground(20, 40, 60);

QImage blank(const QSize& size = QSize(400, 200))
{
    // Default size 400x200 matches reference(), so drawn and reference images can be compared
    // pixel for pixel.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    return image;
}

QImage drawn(const TitleStyle& style, const QRectF& rect, const QSize& size = QSize(400, 200))
{
    QImage image = blank(size);
    QPainter painter(&image);
    // The title is painted by the plugin's own paintTitle over the background; the rectangle is in
    // image pixels.
    zr::paintTitle(&painter, rect, style);
    return image;
}

// The pixels that differ from the background, and their bounding box.
struct Ink {
    // The union of 1x1 rectangles, one per ink pixel, so it stays empty while count is 0.
    QRect box;
    int count = 0;
};

// Scans every pixel row by row; isInk decides which pixels count, e.g. bright() for white text, or
// anything but the background when an outline is counted too.
Ink inkOf(const QImage& image, const std::function<bool(QRgb)>& isInk)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y))) {
                ++ink.count;
                ink.box |= QRect(x, y, 1, 1);
            }
    return ink;
}

// White text (the default colour) passes and the dark background never does.
bool bright(QRgb p)
{
    return qGray(p) > 128;
}

// What QPainter's own text drawing makes of the same values in the same rectangle.
QImage reference(const TitleStyle& style, const QRectF& rect)
{
    // Always the default 400x200 size, so callers must use drawn() with its default size to
    // compare.
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(zr::titleFont(style));
    painter.setPen(style.color);
    // Any alignment other than Left or Right is centred here, like the titles under test.
    const int align = style.align == TitleStyle::Left ? Qt::AlignLeft
                      : style.align == TitleStyle::Right ? Qt::AlignRight
                                                         : Qt::AlignHCenter;
    // Vertically centred and wrapped at word boundaries: the layout paintTitle is expected to
    // match.
    painter.drawText(rect, align | Qt::AlignVCenter | Qt::TextWordWrap, style.text);
    return image;
}

TitleStyle textStyle(const QString& text, TitleStyle::Align align = TitleStyle::Center)
{
    TitleStyle s;
    s.text = text;
    // 40 px leaves enough ink for the pixel counts while short texts still fit the test
    // rectangles; every other field keeps its default.
    s.fontSize = 40;
    s.align = align;
    return s;
}

TEST(TitleValues, EveryKeyIsStoredInItsFormAndReadBack)
{
    TitleStyle s;
    // Accented Latin, a newline and CJK together check that the string form keeps non-ASCII text
    // and line breaks intact.
    s.text = QString::fromUtf8("Première ligne\n第二行");
    s.font = "DejaVu Serif";
    s.fontSize = 48;
    s.outlineWidth = 3;
    s.bold = s.italic = s.shadow = true;
    // Colours are stored as uppercase #RRGGBBAA, e.g. (255, 128, 0, 192) becomes #FF8000C0;
    // distinct channel values catch a wrong channel order.
    s.color = QColor(255, 128, 0, 192);
    s.outlineColor = QColor(1, 2, 3, 4);
    s.boxColor = QColor(0xAB, 0xCD, 0xEF, 0x80);
    s.align = TitleStyle::Right;
    ValueMap values;
    zr::writeTitleStyle(s, values);
    struct Stored {
        const char* key;
        std::string form;
    };
    // Each key is checked on its own with its type tag ([str], [i], [b]), so a wrong tag or form
    // names the key at fault.
    for (const Stored& c : {Stored{"text", "[str]Première ligne\n第二行"}, Stored{"font", "[str]DejaVu Serif"},
                            Stored{"fontSize", "[i]48"}, Stored{"outlineWidth", "[i]3"}, Stored{"bold", "[b]true"},
                            Stored{"italic", "[b]true"}, Stored{"shadow", "[b]true"},
                            Stored{"color", "[str]#FF8000C0"}, Stored{"outlineColor", "[str]#01020304"},
                            Stored{"boxColor", "[str]#ABCDEF80"}, Stored{"align", "[str]right"}})
        EXPECT_EQ(values.value(c.key).write(), c.form) << c.key;

    // Through the project file's <values> element, as a saved and reopened project reads them.
    zra::DObject written;
    written.values = values;
    QString xml;
    {
        // The writer lives in its own scope, so it is finished with xml before the reader takes
        // the text.
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement("values");
        written.write_values(&writer);
        writer.writeEndElement();
    }
    QXmlStreamReader reader(xml);
    // Moves onto the <values> element, so read_values starts inside it as it would in a project
    // file.
    reader.readNextStartElement();
    zra::DObject back;
    back.read_values(&reader);
    EXPECT_TRUE(zr::readTitleStyle(back.values) == s);

    // An empty map must give a style equal to the default one; the lines after it pin those
    // defaults: opaque white text, opaque black outline, a fully transparent box, size 64,
    // centred.
    EXPECT_TRUE(zr::readTitleStyle(ValueMap()) == TitleStyle()) << "absent keys read as the defaults";
    EXPECT_EQ(zr::titleColorText(TitleStyle().color), "#FFFFFFFF");
    EXPECT_EQ(zr::titleColorText(TitleStyle().outlineColor), "#000000FF");
    EXPECT_EQ(zr::titleColorText(TitleStyle().boxColor), "#00000000");
    EXPECT_EQ(TitleStyle().fontSize, 64);
    EXPECT_EQ(TitleStyle().align, TitleStyle::Center);
}

TEST(TitleValues, ABadValueFallsBackToItsDefaultAlone)
{
    struct Case {
        const char* key;
        const char* form; // as a project file holds it
    };
    // Colours of the wrong length, without '#', with non-hex digits or stored under another tag;
    // align in another case or type; fontSize at 0, -5, 2001 or held as a string; outlineWidth at
    // -1 or 201; text and bold under the wrong tag; a null shadow.
    const Case cases[] = {
        {"color", "[str]#FFF"},          {"color", "[str]FF0000FF"},     {"color", "[str]#GG0000FF"},
        {"color", "[str]#FF0000FF0"},    {"color", "[i]255"},            {"color", "[color]#ff0000"},
        {"boxColor", "[str]"},           {"outlineColor", "[str]# 00000FF"}, {"align", "[str]middle"},
        {"align", "[str]Left"},          {"align", "[i]0"},              {"fontSize", "[i]0"},
        {"fontSize", "[i]-5"},           {"fontSize", "[i]2001"},        {"fontSize", "[d]1e300"},
        {"fontSize", "[str]64"},         {"outlineWidth", "[i]-1"},      {"outlineWidth", "[i]201"},
        {"outlineWidth", "[lld]4294967297"}, {"text", "[i]5"},           {"bold", "[str]true"},
        {"shadow", "<null>"},
    };
    TitleStyle custom;
    custom.text = "kept";
    custom.fontSize = 30;
    // Each case starts from a fresh map holding the custom style, so only one key is bad at a time
    // and the others must keep their custom values (text "kept", size 30).
    for (const Case& c : cases) {
        ValueMap values;
        zr::writeTitleStyle(custom, values);
        values.remove(c.key);
        // The baseline is the same map with the key removed, so a bad value must act exactly like
        // an absent key.
        const TitleStyle withoutKey = zr::readTitleStyle(values);
        Value bad;
        // Parses the project-file form, tag included, into a Value.
        bad.read(c.form);
        values.insert(c.key, bad);
        EXPECT_TRUE(zr::readTitleStyle(values) == withoutKey) << c.key << " = " << c.form;
    }
    // Lowercase and mixed-case hex digits are accepted as well as the uppercase ones written out.
    EXPECT_EQ(zr::parseTitleColor("#aBcDeF01"), QColor(0xAB, 0xCD, 0xEF, 1)) << "either case of hex digits";
    EXPECT_FALSE(zr::parseTitleColor(nullptr).isValid());
}

TEST(TitleLayout, AlignmentPutsEachLineWhereQPainterPutsIt)
{
    // The rectangle leaves a margin inside the 400x200 image, so ink cut at the edges cannot hide
    // a shifted layout.
    const QRectF rect(40, 30, 320, 140);
    struct Case {
        TitleStyle::Align align;
        QString text;
    };
    for (const Case& c : {Case{TitleStyle::Left, "Left"}, Case{TitleStyle::Center, "Centre"},
                          Case{TitleStyle::Right, "Right"}, Case{TitleStyle::Center, "two\nlines"},
                          Case{TitleStyle::Right, QString::fromUtf8("中文标题")},
                          Case{TitleStyle::Left, QString::fromUtf8("שלום עולם")},
                          Case{TitleStyle::Right, QString::fromUtf8("مرحبا بالعالم")},
                          // Wider than the box: broken between words.
                          Case{TitleStyle::Left, "alpha beta gamma delta epsilon"},
                          Case{TitleStyle::Right, "alpha beta gamma delta epsilon"}}) {
        const TitleStyle style = textStyle(c.text, c.align);
        const Ink ours = inkOf(drawn(style, rect), bright);
        const Ink theirs = inkOf(reference(style, rect), bright);
        const std::string what = c.text.toStdString();
        // Asserts that text was drawn at all before its bounding box is compared.
        ASSERT_GT(ours.count, 50) << what;
        EXPECT_NEAR(ours.box.left(), theirs.box.left(), 2) << what;
        EXPECT_NEAR(ours.box.right(), theirs.box.right(), 2) << what;
        EXPECT_NEAR(ours.box.top(), theirs.box.top(), 3) << what;
        EXPECT_NEAR(ours.box.bottom(), theirs.box.bottom(), 3) << what;
        // The same glyphs in the same order: as much ink, and the ink of either lies where the
        // other's does (a mirrored right-to-left line would not).
        EXPECT_NEAR(ours.count, theirs.count, theirs.count / 5) << what;
        // Counts pixels bright in both images; e.g. if the reference has 1000 bright pixels, more
        // than 600 must coincide.
        const QImage a = drawn(style, rect), b = reference(style, rect);
        int both = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                both += bright(a.pixel(x, y)) && bright(b.pixel(x, y));
        EXPECT_GT(both, theirs.count * 6 / 10) << what;
    }
    // The line's ink against the rectangle's sides.
    const Ink left = inkOf(drawn(textStyle("Mm", TitleStyle::Left), rect), bright);
    const Ink right = inkOf(drawn(textStyle("Mm", TitleStyle::Right), rect), bright);
    const Ink centre = inkOf(drawn(textStyle("Mm", TitleStyle::Center), rect), bright);
    // "Mm" has no side bearing to speak of, so its ink should sit within 5 px of the rectangle's
    // side; vertical centring is allowed 12 px against 3 horizontally.
    EXPECT_NEAR(left.box.left(), rect.left(), 5);
    EXPECT_NEAR(right.box.right(), rect.right(), 5);
    EXPECT_NEAR(centre.box.center().x(), rect.center().x(), 3);
    EXPECT_NEAR(centre.box.center().y(), rect.center().y(), 12);
}

// Lines wrap at the box's width and nowhere else; a word wider than the box breaks inside it.
TEST(TitleLayout, LongLinesWrapInsideTheBoxWidth)
{
    // The empty probe serves only to get the title font for measuring.
    const TitleStyle probe = textStyle("");
    const QFontMetricsF metrics(zr::titleFont(probe));
    // One pixel more than the first three words, so they fit on a line and the fourth word does
    // not.
    const double threeWords = metrics.horizontalAdvance("alpha beta gamma") + 1;
    const QString cjk = QString::fromUtf8("中文标题");
    struct Case {
        QString text;
        double width;
        QStringList lines;
    };
    // An empty line from "\n\n" is kept, and an empty text yields one empty line rather than none.
    const Case cases[] = {
        {"alpha beta gamma delta epsilon", threeWords, {"alpha beta gamma", "delta epsilon"}},
        {"alpha beta gamma delta epsilon", 10000, {"alpha beta gamma delta epsilon"}},
        {"alpha\n\nbeta gamma", 10000, {"alpha", "", "beta gamma"}},
        {cjk + cjk, metrics.horizontalAdvance(cjk) + 1, {cjk, cjk}}, // no spaces: between characters
        {"", threeWords, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::titleLines(textStyle(c.text), c.width), c.lines) << c.text.toStdString() << " in " << c.width;

    const QString word = "Mmmmmmmmmmmmmmmmmmmmmmmm";
    // About a third of the word's width, so it must split into at least three pieces, with no
    // character lost and none over the width beyond 0.5 px of rounding.
    const double narrow = metrics.horizontalAdvance(word) / 3;
    const QStringList pieces = zr::titleLines(textStyle(word), narrow);
    EXPECT_GE(pieces.size(), 3);
    EXPECT_EQ(pieces.join(QString()), word) << "nothing lost";
    for (const QString& piece : pieces)
        EXPECT_LE(metrics.horizontalAdvance(piece), narrow + 0.5) << piece.toStdString();

    // Drawn: two lines' height, and no ink cut off at the box's sides.
    const QRectF box(40, 20, threeWords, 170);
    const Ink ink = inkOf(drawn(textStyle("alpha beta gamma delta epsilon", TitleStyle::Left), box), bright);
    EXPECT_GT(ink.box.height(), metrics.lineSpacing() * 1.5);
    // Strict inequalities: no ink may touch or cross the box's sides.
    EXPECT_GT(ink.box.left(), box.left());
    EXPECT_LT(ink.box.right(), box.right() - 1);
}

TEST(TitleLayout, BoxFillsTheRectangleOutlineWidensTheInkShadowFallsBelowRight)
{
    const QRectF rect(50, 40, 300, 120);
    TitleStyle style = textStyle("Hi");
    style.boxColor = QColor(200, 0, 0, 255);
    // The box must cover exactly the rectangle: with (50, 40, 300, 120) the corner pixels are x 50
    // and 349, y 40 and 159, and one pixel beyond each side is background.
    QImage boxed = drawn(style, rect);
    for (const QPoint& inside : {QPoint(50, 40), QPoint(349, 40), QPoint(50, 159), QPoint(349, 159)})
        EXPECT_EQ(QColor(boxed.pixel(inside)), QColor(200, 0, 0)) << inside.x() << "," << inside.y();
    for (const QPoint& outside : {QPoint(49, 100), QPoint(350, 100), QPoint(200, 39), QPoint(200, 160)})
        EXPECT_EQ(QColor(boxed.pixel(outside)), kBackground) << outside.x() << "," << outside.y();

    const TitleStyle plain = textStyle("Hi");
    TitleStyle outlined = plain;
    outlined.outlineWidth = 6;
    outlined.outlineColor = QColor(0, 255, 0);
    const QImage withOutline = drawn(outlined, rect);
    const Ink fill = inkOf(drawn(plain, rect), bright);
    // Anything not background counts here, so the green outline is measured together with the
    // fill.
    const Ink all = inkOf(withOutline, [](QRgb p) { return QColor(p) != kBackground; });
    // An outline width of 6 widens the ink by 6 px on each side, within 1 px.
    EXPECT_NEAR(all.box.left(), fill.box.left() - 6, 1);
    EXPECT_NEAR(all.box.right(), fill.box.right() + 6, 1);
    EXPECT_NEAR(all.box.top(), fill.box.top() - 6, 1);
    EXPECT_EQ(QColor(withOutline.pixel(fill.box.left() - 3, fill.box.center().y())), QColor(0, 255, 0));
    auto white = [](QRgb p) { return qRed(p) > 128; }; // the outline has no red
    // Only the white fill passes, so if the fill lies over the outline, its count matches the
    // plain title's within 5 % of the fill.
    EXPECT_NEAR(inkOf(withOutline, white).count, inkOf(drawn(plain, rect), white).count, fill.count / 20)
        << "the fill is drawn over the outline";

    TitleStyle shadowed = plain;
    shadowed.shadow = true;
    // Pixels darker than the background by more than 10 grey levels can only be the shadow; it
    // must reach past the fill to the right and below.
    const Ink dark = inkOf(drawn(shadowed, rect), [](QRgb p) { return qGray(p) < qGray(kBackground.rgb()) - 10; });
    ASSERT_GT(dark.count, 20);
    EXPECT_GT(dark.box.right(), fill.box.right());
    EXPECT_GT(dark.box.bottom(), fill.box.bottom());
}

TEST(TitleLayout, NothingButTheBoxForEmptyTextAndAnUnknownFontIsTheSans)
{
    const QRectF rect(0, 0, 400, 200);
    // The default box is fully transparent, so an empty text must leave the image identical to the
    // blank one.
    EXPECT_EQ(drawn(textStyle(""), rect), blank()) << "an empty text draws nothing";
    TitleStyle unknown = textStyle("Sans");
    unknown.font = "No Such Font Family 4711";
    // A family that does not exist must render exactly like the default font.
    EXPECT_EQ(drawn(unknown, rect), drawn(textStyle("Sans"), rect));
    EXPECT_GT(inkOf(drawn(unknown, rect), bright).count, 50) << "never drawn with nothing";
}

// A title, on a scene model of its own when inModel, freed with its object.
struct Title {
    // Members initialise in declaration order, so model and obj already exist when this body runs.
    explicit Title(bool inModel) : inModel(inModel)
    {
        obj->view = 2;
        obj->type = zr::kTitleType;
        obj->state = 1;
        obj->duser = new zr::DTitle_User;
        obj->duser->duration = 500;
        // The rectangle is centred on the origin, so at pos (200, 120) it spans 50..350 by 70..170
        // in scene coordinates.
        obj->rect = QRectF(-150, -50, 300, 100);
        obj->pos = QPointF(200, 120);
        item = std::make_unique<zr::ZR_Title>(nullptr, obj);
        // The model is set in either case, but only an in-model title is added, and removed again
        // in the destructor.
        item->setSceneModel(&model, obj);
        if (inModel)
            model.addItem(item.get());
    }
    ~Title()
    {
        if (inModel)
            model.removeItem(item.get());
        // The item is released before the object it was built on is destroyed.
        item.reset();
        zra::DObject::destroy(obj);
    }
    // Not const: a test that removes the item itself clears it so the destructor does not remove
    // it again.
    bool inModel;
    zra::SceneModel model{nullptr, nullptr};
    zra::DObject* obj = new zra::DObject;
    std::unique_ptr<zr::ZR_Title> item;
};

// The item's part of an export frame at pts painted into image; whether it works then.
bool exportFrame(zr::ZR_Title& item, int pts, QImage* image)
{
    QPainter painter(image);
    zra::PlayCtx ctx;
    ctx.mode = zra::PlayCtx::Render;
    ctx.pts = pts;
    ctx.painter = &painter;
    // Render mode with the painter on the image; a working item must report one item in
    // ctx.itemCount and an idle one none.
    const bool working = item.playFrame(ctx);
    EXPECT_EQ(ctx.itemCount, working ? 1 : 0);
    return working;
}

TEST(TitleItem, CanvasAndExportDrawTheSamePixels)
{
    Title title(false);
    TitleStyle style = textStyle("Same\npixels", TitleStyle::Left);
    style.bold = true;
    style.outlineWidth = 3;
    style.shadow = true;
    style.boxColor = QColor(0, 0, 255, 128);
    zr::writeTitleStyle(style, title.obj->values);
    title.obj->rotate = 17;
    title.obj->alpha = 200;
    // Needed after writing the values directly into obj, so the item takes on the new style,
    // rotation and alpha.
    title.item->applyValues();

    const QSize canvas(400, 240);
    // The scene is the same size as the image, so rendering maps scene coordinates one to one onto
    // pixels.
    QGraphicsScene scene(0, 0, canvas.width(), canvas.height());
    scene.addItem(title.item.get());
    QImage preview = blank(canvas);
    {
        QPainter painter(&preview);
        scene.render(&painter, QRectF(0, 0, canvas.width(), canvas.height()), scene.sceneRect());
    }
    QImage exported = blank(canvas);
    EXPECT_TRUE(exportFrame(*title.item, 100, &exported));
    // Taken back out of the scene, which is destroyed first and deletes its items, while the
    // unique_ptr in title owns this one.
    scene.removeItem(title.item.get());
    EXPECT_GT(inkOf(exported, bright).count, 200);
    // The canvas path and the export path must give identical images, rotation, alpha, outline,
    // shadow and box included.
    EXPECT_EQ(preview, exported);

    QImage after = blank(canvas);
    // At pts 500, the duration set in Title, the item is no longer drawn and the image must stay
    // blank.
    EXPECT_FALSE(exportFrame(*title.item, 500, &after)) << "after its span";
    EXPECT_EQ(after, blank(canvas));
}

TEST(TitleItem, EachPropertyChangeIsOneUndoStepTypingMerges)
{
    Title title(true);
    // The title's edit panel hides the volume and URL widgets that other items use.
    auto* menu = qobject_cast<zr::ZRTitleMenu*>(title.item->menuForEdit());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QWidget*>("widget_volume")->isHidden());
    EXPECT_TRUE(menu->findChild<QWidget*>("widget_url")->isHidden());
    auto* text = menu->findChild<QPlainTextEdit*>("titleText");
    ASSERT_TRUE(text);
    // Two edits of the text merge into one undo step, and setting the same colour twice adds only
    // one, so the stack holds 2.
    text->setPlainText("H");
    text->setPlainText("Hello");
    menu->setColor(zr::titleKeys::kColor, QColor(255, 0, 0, 255));
    menu->setColor(zr::titleKeys::kColor, QColor(255, 0, 0, 255));
    EXPECT_EQ(title.model.undoStack()->count(), 2) << "the typing, and the colour once";
    EXPECT_EQ(title.item->style().text, "Hello");
    EXPECT_EQ(title.obj->values.value("color").write(), "[str]#FF0000FF");

    // Undoing the colour removes the key entirely, since it was absent before, and the item reads
    // back the default colour.
    title.model.undo();
    EXPECT_FALSE(title.obj->values.contains("color"));
    EXPECT_EQ(title.item->style().color, TitleStyle().color) << "the item takes the restored values";
    // Undoing the typing empties both the item's text and the panel's editor.
    title.model.undo();
    EXPECT_EQ(title.item->style().text, "");
    EXPECT_EQ(text->toPlainText(), "") << "the panel follows";
    title.model.redo();
    EXPECT_EQ(title.item->style().text, "Hello");
    title.model.removeItem(title.item.get());
    // The item is removed here by hand, so inModel is cleared to keep the destructor from removing
    // it again.
    title.inModel = false;
    title.item.reset();
    EXPECT_EQ(menu->item(), nullptr) << "a deleted title leaves the panel";
}

} // namespace
