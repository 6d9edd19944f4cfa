#include "plugins/common/itemcommonmenu.h"

#include "plugins/common/nowheelevent.h"
#include "plugins/common/soundvalues.h"
#include "plugins/common/timelineitem.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/undo/undocommand.h"
#include "ui_itemcommonmenu.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace zr {

namespace soundValues = share::soundValues;

namespace {

// The rectangle is centred on the item's origin and stays so.
void resizeCentred(zra::DObject* obj, double w, double h)
{
    const QPointF centre = obj->rect.center();
    obj->rect.setSize(QSizeF(w, h));
    obj->rect.moveCenter(centre);
}

} // namespace

ItemCommonMenu::ItemCommonMenu(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::ItemCommonMenu>())
{
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    for (QWidget* control : {static_cast<QWidget*>(m_ui->spinBox_x), static_cast<QWidget*>(m_ui->spinBox_y),
                             static_cast<QWidget*>(m_ui->spinBox_w), static_cast<QWidget*>(m_ui->spinBox_h),
                             static_cast<QWidget*>(m_ui->spinBox_rotate),
                             static_cast<QWidget*>(m_ui->spinBox_transparent),
                             static_cast<QWidget*>(m_ui->horizontalSlider_volume)})
        installNoWheel(control);
    // The form's slots live here, not on the inner widget that setupUi filled.
    QMetaObject::connectSlotsByName(this);
}

ItemCommonMenu::~ItemCommonMenu() = default;

void ItemCommonMenu::loadItem(zra::ZRObjectItem* item)
{
    m_item = item;
    if (!item || !item->info())
        return;
    const int type = item->info()->type;
    m_geometryShown = true;
    m_audioShown = true;
    m_ui->widget_geometry->show();
    m_ui->widget_volume->show();
    m_ui->widget_url->show();
    if (type == 1 || type == 4) {
        m_ui->widget_geometry->hide();
        m_geometryShown = false;
    }
    if (type == 2 || type == 3 || type == 5 || type == share::NT_TITLE) {
        m_ui->widget_volume->hide();
        m_audioShown = false;
    }
    m_ui->widget_debug->setVisible(item->info()->debug);
    if (type == 3 || type == share::NT_TITLE)
        m_ui->widget_url->hide();
    m_ui->lineEdit_url->setReadOnly(true);
    refreshItem();
}

void ItemCommonMenu::refreshItem()
{
    if (!m_item || !m_item->info())
        return;
    zra::DObject* obj = m_item->info();
    if (obj->name.isEmpty() && m_item->buddy() && m_item->buddy()->info())
        obj->name = m_item->buddy()->info()->name;
    // Filling the controls is no edit: their change signals must not record anything.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* control : controls)
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
    m_ui->lineEdit_name->setText(obj->name);
    m_ui->lineEdit_url->setText(obj->url);
    if (m_geometryShown) {
        m_ui->spinBox_x->setValue(int(obj->pos.x()));
        m_ui->spinBox_y->setValue(int(obj->pos.y()));
        m_ui->spinBox_rotate->setValue(int(obj->rotate));
        m_ui->spinBox_w->setValue(int(obj->rect.width()));
        m_ui->spinBox_h->setValue(int(obj->rect.height()));
        m_ui->spinBox_transparent->setValue(obj->alpha);
    }
    if (m_audioShown) {
        const bool muted = soundValues::silence(obj);
        m_ui->horizontalSlider_volume->setValue(soundValues::volume(obj));
        m_ui->label_volume_value->setNum(m_ui->horizontalSlider_volume->value());
        m_ui->checkBox_silence->setChecked(muted);
        m_ui->horizontalSlider_volume->setEnabled(!muted);
    }
}

void ItemCommonMenu::editGeometry(double value, double current, void (*store)(zra::ZRObjectItem*, double))
{
    // Leaving a box without changing it is no edit and leaves no empty undo step.
    if (!m_item || !m_item->info() || value == current)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    store(m_item, value);
    m_item->update();
}

void ItemCommonMenu::on_spinBox_x_editingFinished()
{
    if (m_item && m_item->info())
        editGeometry(m_ui->spinBox_x->value(), int(m_item->info()->pos.x()),
                     [](zra::ZRObjectItem* item, double v) { item->info()->pos.setX(v); });
}

void ItemCommonMenu::on_spinBox_y_editingFinished()
{
    if (m_item && m_item->info())
        editGeometry(m_ui->spinBox_y->value(), int(m_item->info()->pos.y()),
                     [](zra::ZRObjectItem* item, double v) { item->info()->pos.setY(v); });
}

void ItemCommonMenu::on_spinBox_w_editingFinished()
{
    if (m_item && m_item->info())
        editGeometry(m_ui->spinBox_w->value(), int(m_item->info()->rect.width()),
                     [](zra::ZRObjectItem* item, double v) {
                         resizeCentred(item->info(), v, item->info()->rect.height());
                     });
}

void ItemCommonMenu::on_spinBox_h_editingFinished()
{
    if (m_item && m_item->info())
        editGeometry(m_ui->spinBox_h->value(), int(m_item->info()->rect.height()),
                     [](zra::ZRObjectItem* item, double v) {
                         resizeCentred(item->info(), item->info()->rect.width(), v);
                     });
}

void ItemCommonMenu::on_spinBox_rotate_valueChanged(int angle)
{
    if (!m_item || !m_item->info())
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Rotation);
    m_item->info()->rotate = angle;
    m_item->update();
}

void ItemCommonMenu::on_spinBox_transparent_valueChanged(int alpha)
{
    if (!m_item || !m_item->info() || m_item->info()->alpha == alpha)
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Transparency);
    m_item->info()->alpha = alpha;
    m_item->setOpacity(alpha / 255.0);
}

void ItemCommonMenu::on_lineEdit_name_textChanged(const QString& text)
{
    if (!m_item || !m_item->info() || m_item->info()->name == text)
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Name);
    m_item->info()->name = text;
    auto* bar = dynamic_cast<timeline::ZRTimeLineItem*>(m_item->buddy());
    if (bar && bar->info()) {
        bar->info()->name = text;
        bar->setTextLabel(text);
        bar->QGraphicsObject::update();
    }
}

void ItemCommonMenu::on_horizontalSlider_volume_valueChanged(int volume)
{
    if (!m_item || !m_item->info())
        return;
    volume = std::clamp(volume, 0, soundValues::kFullVolume);
    zra::DObject* obj = m_item->info();
    if (volume == soundValues::volume(obj))
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Volume);
    obj->values.insert(soundValues::kVolume, Value::fromInt(volume));
    emit sig_volume_changed(volume);
}

void ItemCommonMenu::on_checkBox_silence_clicked(bool muted)
{
    if (!m_item || !m_item->info())
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    m_ui->horizontalSlider_volume->setEnabled(!muted);
    m_item->info()->values.insert(soundValues::kSilence, Value::fromBool(muted));
    emit sig_volume_changed(muted ? 0 : m_ui->horizontalSlider_volume->value());
}

void ItemCommonMenu::on_pushButton_debug_refresh_clicked()
{
    if (m_item)
        m_ui->plainTextEdit_debug->setPlainText(m_item->debugMsg());
}

} // namespace zr
