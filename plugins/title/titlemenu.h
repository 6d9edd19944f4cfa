#pragma once
// zr::ZRTitleMenu: the property panel of titles: the common panel (without volume and file) above
// the title's own controls: text, font, size, bold, italic, colour, outline colour and width,
// shadow, box colour and alignment. Each change is one undo step stored in the item's named values
// (typing the text, or stepping a size, merges into one). One panel serves every title; it shows
// one item at a time, which it does not own. GUI thread only.

#include "plugins/title/titlestyle.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class Value;

namespace zra {
class ZRObjectItem;
}

namespace zr {

class ItemCommonMenu;

class ZRTitleMenu : public QWidget {
    Q_OBJECT
public:
    explicit ZRTitleMenu(QWidget* parent = nullptr);

    // Null forgets the item.
    void loadItem(zra::ZRObjectItem* item);
    // Copies the item's current state into the controls without recording anything.
    void refreshItem();
    zra::ZRObjectItem* item() const { return m_item; }
    ItemCommonMenu* commonMenu() const { return m_common; }

    // What a colour button stores once its dialog chose c: key is one of the colour keys.
    void setColor(const char* key, const QColor& c);

private:
    // One recorded change of one named value; merge > 0 merges with the previous change of it.
    void edit(const char* key, const Value& value, int merge = 0);
    QPushButton* colorButton(const char* key, const QString& name);
    // A box of canvas pixels in [low, high] whose steps merge into one undo step.
    QSpinBox* pixelBox(const char* key, const char* name, int low, int high, int merge);

    zra::ZRObjectItem* m_item = nullptr;
    ItemCommonMenu* m_common = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QFontComboBox* m_font = nullptr;
    QSpinBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_shadow = nullptr;
    QSpinBox* m_outlineWidth = nullptr;
    QComboBox* m_align = nullptr;
    QPushButton* m_color = nullptr;
    QPushButton* m_outlineColor = nullptr;
    QPushButton* m_boxColor = nullptr;
};

} // namespace zr
