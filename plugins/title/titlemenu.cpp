/*
 * The property panel of titles. Each control is bound to one named-value key. A control's signal
 * goes to edit(), which skips unchanged values, takes an undo snapshot (merged for continuous
 * edits), stores the value and calls the item's update(). For the shared panel, update() calls
 * back refreshItem, which blocks every child's signals while it copies the stored style into the
 * controls, so the reload records nothing. Until loadItem gives it an item with an object, edit()
 * and the colour buttons do nothing.
 */
#include "plugins/title/titlemenu.h"

#include "plugins/common/itemcommonmenu.h"
#include "plugins/common/nowheelevent.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/undo/undocommand.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace zr {

namespace {

// Undo merge arguments of the title's continuous edits, beside the common panel's.
constexpr int kMergeText = 201;
constexpr int kMergeFontSize = 202;
constexpr int kMergeOutlineWidth = 203;

// The button shows the colour's text on that colour. The text is black only on a light colour that
// is more than half opaque. For example, #FFFFFF80 has lightness 255 but alpha exactly 128, so its
// text is white.
void showColor(QPushButton* button, const QColor& c)
{
    button->setText(titleColorText(c));
    button->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); color: %5")
                              .arg(c.red())
                              .arg(c.green())
                              .arg(c.blue())
                              .arg(c.alpha())
                              .arg(c.lightness() > 128 && c.alpha() > 128 ? "black" : "white"));
}

Value textValue(const QString& text)
{
    return Value::fromString(text.toUtf8().constData());
}

// Ctrl+Z and its kin typed in the text box reach the editor's undo, which takes the typing back as
// the step it recorded; the box's own undo would record the reverted text as another edit.
class EditorUndoKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl+Y and Ctrl+Shift+Z are compared as raw sequences because they need not be the
            // platform's standard Undo or Redo binding.
            const QKeySequence typed(key->key() | int(key->modifiers()));
            if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                typed == QKeySequence(Qt::CTRL | Qt::Key_Y) || typed == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)) {
                // Ignoring the override lets the window's shortcut take the key, and returning
                // true keeps the text box from claiming it.
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

ZRTitleMenu::ZRTitleMenu(QWidget* parent) : QWidget(parent)
{
    using namespace titleKeys;
    setObjectName("titleMenu");
    auto* layout = new QVBoxLayout(this);
    m_common = new ItemCommonMenu(this);
    layout->addWidget(m_common);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_text = new QPlainTextEdit;
    m_text->setObjectName("titleText");
    m_text->setAccessibleName(tr("字幕文字"));
    m_text->setTabChangesFocus(true);
    m_text->setUndoRedoEnabled(false);
    // The filter is parented to the box, so it lives and dies with it.
    m_text->installEventFilter(new EditorUndoKeys(m_text));
    // The height is four text lines plus 12 pixels of frame. For example, a line spacing of 17
    // gives 80.
    m_text->setFixedHeight(m_text->fontMetrics().lineSpacing() * 4 + 12);
    // Both would ask for more width than the Properties dock has: they take the width there is.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    form->addRow(tr("文字"), m_text);
    // Every keystroke stores the whole text under kMergeText, so a run of typing becomes one undo
    // step.
    connect(m_text, &QPlainTextEdit::textChanged, this,
            [this] { edit(kText, textValue(m_text->toPlainText()), kMergeText); });

    m_font = new QFontComboBox;
    m_font->setObjectName("titleFont");
    m_font->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_font->setMinimumContentsLength(8);
    form->addRow(tr("字体"), m_font);
    // setCurrentFont in refreshItem also emits this signal, but there the signals are blocked.
    connect(m_font, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& font) { edit(kFont, textValue(font.family())); });

    m_size = pixelBox(kFontSize, "titleSize", 1, TitleStyle::kMaxFontSize, kMergeFontSize);
    form->addRow(tr("字号"), m_size);

    auto* styleRow = new QHBoxLayout;
    m_bold = new QCheckBox(tr("粗体"));
    m_italic = new QCheckBox(tr("斜体"));
    m_shadow = new QCheckBox(tr("阴影"));
    m_bold->setToolTip(tr("粗体字"));
    m_italic->setToolTip(tr("倾斜字"));
    m_shadow->setToolTip(tr("文字右下方的柔和暗影"));
    for (auto [box, key, name] : {std::make_tuple(m_bold, kBold, "titleBold"),
                                  std::make_tuple(m_italic, kItalic, "titleItalic"),
                                  std::make_tuple(m_shadow, kShadow, "titleShadow")}) {
        box->setObjectName(name);
        styleRow->addWidget(box);
        // Lambdas cannot capture structured bindings in C++17, so the key is copied into a plain
        // variable first.
        const char* stored = key;
        connect(box, &QCheckBox::toggled, this, [this, stored](bool on) { edit(stored, Value::fromBool(on)); });
    }
    form->addRow(styleRow);

    m_color = colorButton(kColor, "titleColor");
    form->addRow(tr("颜色"), m_color);
    m_outlineColor = colorButton(kOutlineColor, "titleOutlineColor");
    form->addRow(tr("描边"), m_outlineColor);
    m_outlineWidth = pixelBox(kOutlineWidth, "titleOutlineWidth", 0, TitleStyle::kMaxOutlineWidth, kMergeOutlineWidth);
    form->addRow(tr("描边宽度"), m_outlineWidth);
    m_boxColor = colorButton(kBoxColor, "titleBoxColor");
    form->addRow(tr("底框"), m_boxColor);

    m_align = new QComboBox;
    m_align->setObjectName("titleAlign");
    m_align->addItem(tr("左对齐"), int(TitleStyle::Left));
    m_align->addItem(tr("居中"), int(TitleStyle::Center));
    m_align->addItem(tr("右对齐"), int(TitleStyle::Right));
    form->addRow(tr("对齐"), m_align);
    // activated fires only on a user's choice, unlike setCurrentIndex in refreshItem, so showing
    // the stored alignment records nothing.
    connect(m_align, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        edit(kAlign, Value::fromString(alignWord(TitleStyle::Align(m_align->itemData(index).toInt()))));
    });

    for (QWidget* control : {static_cast<QWidget*>(m_font), static_cast<QWidget*>(m_size),
                             static_cast<QWidget*>(m_outlineWidth), static_cast<QWidget*>(m_align)})
        installNoWheel(control);
    layout->addStretch(1);
}

QSpinBox* ZRTitleMenu::pixelBox(const char* key, const char* name, int low, int high, int merge)
{
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(low, high);
    box->setSuffix(tr(" 像素"));
    // valueChanged fires on each step and each typed digit, and the merge id folds them into one
    // undo step.
    connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
            [this, key, merge](int pixels) { edit(key, Value::fromInt(pixels), merge); });
    return box;
}

QPushButton* ZRTitleMenu::colorButton(const char* key, const QString& name)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setToolTip(tr("选择颜色及其不透明度"));
    // The dialog starts from the stored colour, not from the button's text. Any key other than
    // color or outlineColor selects the box colour.
    connect(button, &QPushButton::clicked, this, [this, key] {
        if (!m_item || !m_item->info())
            return;
        const TitleStyle style = readTitleStyle(m_item->info()->values);
        const QColor current = std::strcmp(key, titleKeys::kColor) == 0          ? style.color
                               : std::strcmp(key, titleKeys::kOutlineColor) == 0 ? style.outlineColor
                                                                                 : style.boxColor;
        // With ShowAlphaChannel the user also picks opacity. A cancelled dialog returns an invalid
        // colour, so nothing is stored.
        const QColor chosen = QColorDialog::getColor(current, this, tr("字幕颜色"), QColorDialog::ShowAlphaChannel);
        if (chosen.isValid())
            setColor(key, chosen);
    });
    return button;
}

void ZRTitleMenu::setColor(const char* key, const QColor& c)
{
    // Stored as "#RRGGBBAA" in capitals, the form readTitleStyle parses.
    edit(key, Value::fromString(titleColorText(c).toLatin1().constData()));
}

void ZRTitleMenu::edit(const char* key, const Value& value, int merge)
{
    if (!m_item || !m_item->info())
        return;
    zra::DObject* obj = m_item->info();
    // Comparing the written forms skips no-op edits, such as choosing the same colour again, so no
    // empty undo step is recorded.
    if (obj->values.contains(key) && obj->values.value(key).write() == value.write())
        return;
    // The snapshot comes before the insert, so the undo step holds the value as it was.
    if (merge > 0)
        m_item->snapshot(zra::Undo_PropertyMerge, merge);
    else
        m_item->snapshot(zra::Undo_Property, 0);
    obj->values.insert(key, value);
    m_item->update();
}

void ZRTitleMenu::loadItem(zra::ZRObjectItem* item)
{
    m_item = item;
    // The common panel must know the item before refreshItem, which also refreshes it.
    m_common->loadItem(item);
    refreshItem();
}

void ZRTitleMenu::refreshItem()
{
    // The common panel is refreshed before the item guard, so it follows even a null item.
    m_common->refreshItem();
    if (!m_item || !m_item->info())
        return;
    const TitleStyle style = readTitleStyle(m_item->info()->values);
    // findChildren also finds the common panel's widgets. Each blocker lives until the function
    // returns, so none of the setters below emits a change.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* control : findChildren<QWidget*>())
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
    // Rewriting the text the user is typing would move the cursor to its start.
    if (m_text->toPlainText() != style.text)
        m_text->setPlainText(style.text);
    m_font->setCurrentFont(titleFont(style));
    m_size->setValue(style.fontSize);
    m_bold->setChecked(style.bold);
    m_italic->setChecked(style.italic);
    m_shadow->setChecked(style.shadow);
    m_outlineWidth->setValue(style.outlineWidth);
    // readTitleStyle yields only the three alignments added in the constructor, so findData finds
    // the index.
    m_align->setCurrentIndex(m_align->findData(int(style.align)));
    showColor(m_color, style.color);
    showColor(m_outlineColor, style.outlineColor);
    showColor(m_boxColor, style.boxColor);
}

} // namespace zr
