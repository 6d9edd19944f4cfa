/*
 * A property panel for one canvas item: position, size, rotation, opacity, volume and name, plus
 * per-property keyframe buttons, fades and interpolation. loadItem chooses which groups show, and
 * refreshItem fills the controls while their signals are blocked. Edits from a control first try
 * editKeyed, which writes a keyframe at the playhead when the property is animated; otherwise the
 * item's static field changes. Every real edit snapshots the item for undo before changing it, and
 * motion edits go through storeMotion, which writes ClipMotion, repaints the item and its bar, and
 * refreshes the panel. A "playhead" bus subscription queues refreshItem, and the destructor
 * removes it.
 */
#include "plugins/common/itemcommonmenu.h"

#include "bridge/bgcontext.h"
#include "plugins/common/nowheelevent.h"
#include "plugins/common/plugin.h"
#include "plugins/common/soundvalues.h"
#include "plugins/common/timelineitem.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/undo/undocommand.h"
#include "ui_itemcommonmenu.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zr {

namespace soundValues = share::soundValues;
using share::Animated;

namespace {

// The unkeyed value of a property, used as the base that valueAt falls back on. Any enum value not
// listed gives 0.
double staticValue(const zra::DObject* obj, Animated property)
{
    switch (property) {
    case Animated::X:
        return obj->pos.x();
    case Animated::Y:
        return obj->pos.y();
    case Animated::W:
        return obj->rect.width();
    case Animated::H:
        return obj->rect.height();
    case Animated::Rotate:
        return obj->rotate;
    case Animated::Opacity:
        return obj->alpha;
    case Animated::Volume:
        return soundValues::volume(obj);
    }
    return 0;
}

// Where the clip starts on the timeline: its bar's timing is the one the user moves.
int clipStart(const zra::ZRObjectItem* item)
{
    // Falls back to the item's own start, then to 0, when no timing is present.
    const zra::ZRObjectItem* bar = item->buddy();
    if (bar && bar->info() && bar->info()->duser)
        return bar->info()->duser->startPts;
    return item->info() && item->info()->duser ? item->info()->duser->startPts : 0;
}

// The rectangle is centred on the item's origin and stays so.
void resizeCentred(zra::DObject* obj, double w, double h)
{
    // Keeps the centre fixed. Example: (-50,-25,100,50) with a new width of 60 becomes
    // (-30,-25,60,50).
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
    buildMotionControls();
    // The form's slots live here, not on the inner widget that setupUi filled.
    QMetaObject::connectSlotsByName(this);
}

ItemCommonMenu::~ItemCommonMenu()
{
    // Only an id that subscribe returned, one that is not negative, is unsubscribed.
    if (CD && m_playheadSubscription >= 0)
        CD->bus->unsubscribe(m_playheadSubscription);
}

void ItemCommonMenu::buildMotionControls()
{
    // The order must match Animated, because index p is cast to the property.
    const std::array<QWidget*, share::kAnimatedCount> fields{
        m_ui->spinBox_x, m_ui->spinBox_y,           m_ui->spinBox_w,
        m_ui->spinBox_h, m_ui->spinBox_rotate, m_ui->spinBox_transparent,
        m_ui->horizontalSlider_volume};
    for (int p = 0; p < share::kAnimatedCount; ++p) {
        const auto property = static_cast<Animated>(p);
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("toolButton_key_%1").arg(share::Keyframes::name(property)));
        button->setText(QStringLiteral("\u25C6"));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolTip(tr("Add or remove a keyframe at the playhead"));
        connect(button, &QToolButton::clicked, this, [this, property] { toggleKey(property); });
        m_keyButtons[size_t(p)] = button;
        // The button goes beside its field, in the field's row.
        QWidget* field = fields[size_t(p)];
        // The volume slider already sits in its own row layout, so the button is appended there.
        if (property == Animated::Volume) {
            m_ui->horizontalLayout_volume->addWidget(button);
            continue;
        }
        // The field's parent layout must be a QFormLayout. The field is taken out of its row and
        // put back in that row's field role inside a box, with stretch 1, beside the button.
        auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(field, &row, &role);
        form->removeWidget(field);
        auto* box = new QHBoxLayout;
        box->addWidget(field, 1);
        box->addWidget(button);
        form->setLayout(row, QFormLayout::FieldRole, box);
    }

    auto* motion = new QWidget;
    motion->setObjectName("widget_motion");
    auto* form = new QFormLayout(motion);
    form->setContentsMargins(0, 0, 0, 0);
    // Fade boxes work in seconds from 0 to 3600. editFade stores the value in hundredths.
    auto fadeBox = [&](const char* name, bool in) {
        auto* box = new QDoubleSpinBox;
        box->setObjectName(name);
        box->setRange(0, 3600);
        box->setDecimals(2);
        box->setSingleStep(0.1);
        box->setSuffix(tr(" s"));
        installNoWheel(box);
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box, in] { editFade(in, box->value()); });
        return box;
    };
    m_fadeIn = fadeBox("doubleSpinBox_fadeIn", true);
    m_fadeOut = fadeBox("doubleSpinBox_fadeOut", false);
    form->addRow(tr("Fade in"), m_fadeIn);
    form->addRow(tr("Fade out"), m_fadeOut);
    m_previousKey = new QToolButton;
    m_previousKey->setObjectName("toolButton_previousKey");
    m_previousKey->setText(QStringLiteral("\u25C0\u25C6"));
    m_previousKey->setToolTip(tr("Previous keyframe"));
    m_nextKey = new QToolButton;
    m_nextKey->setObjectName("toolButton_nextKey");
    m_nextKey->setText(QStringLiteral("\u25C6\u25B6"));
    m_nextKey->setToolTip(tr("Next keyframe"));
    connect(m_previousKey, &QToolButton::clicked, this, [this] { goToKey(-1); });
    connect(m_nextKey, &QToolButton::clicked, this, [this] { goToKey(1); });
    m_interpolation = new QComboBox;
    m_interpolation->setObjectName("comboBox_interpolation");
    m_interpolation->addItem(tr("Linear"));
    m_interpolation->addItem(tr("Ease"));
    m_interpolation->addItem(tr("Hold"));
    m_interpolation->setToolTip(tr("How the keys at the playhead go on to the next ones"));
    m_interpolation->setAccessibleName(tr("Interpolation"));
    installNoWheel(m_interpolation);
    // activated is emitted only on a user choice, not when refreshMotion calls setCurrentIndex.
    connect(m_interpolation, QOverload<int>::of(&QComboBox::activated), this, [this] { editInterpolation(); });
    auto* keys = new QHBoxLayout;
    keys->addWidget(m_previousKey);
    keys->addWidget(m_nextKey);
    keys->addStretch(1);
    form->addRow(tr("Keyframes"), keys);
    form->addRow(tr("Interpolation"), m_interpolation);
    auto* outer = qobject_cast<QVBoxLayout*>(m_ui->widget_debug->parentWidget()->layout());
    // The motion widget goes directly above widget_debug in its parent's vertical layout.
    outer->insertWidget(outer->indexOf(m_ui->widget_debug), motion);

    if (CD) {
        bg::ValChangedCb moved;
        moved.user = this;
        moved.fn = [](const char*, const bg::Value&, const bg::ValChangedCtx& ctx) {
            auto* menu = static_cast<ItemCommonMenu*>(ctx.user);
            // Only queues refreshItem on the menu's event loop, instead of refreshing inside the
            // bus call.
            QMetaObject::invokeMethod(menu, [menu] { menu->refreshItem(); }, Qt::QueuedConnection);
            return 0;
        };
        m_playheadSubscription = CD->bus->subscribe("playhead", moved);
    }
}

int ItemCommonMenu::clipTimeAtPlayhead() const
{
    const int playhead = CD ? CD->bus->read("playhead", bg::Value::fromInt(0)).toInt() : 0;
    // Keys live in clip time. Example: playhead 1200 with a clip starting at 1000 gives 200.
    return m_item ? playhead - clipStart(m_item) : playhead;
}

share::Interpolation ItemCommonMenu::chosenInterpolation() const
{
    // An index of -1, meaning nothing is chosen, maps to the first entry.
    return static_cast<share::Interpolation>(std::clamp(m_interpolation->currentIndex(), 0, 2));
}

void ItemCommonMenu::refreshMotion()
{
    const zra::DObject* obj = m_item->info();
    const share::ClipMotion motion = share::ClipMotion::read(obj->values);
    const int t = clipTimeAtPlayhead();
    const std::array<QWidget*, share::kAnimatedCount> fields{
        m_ui->spinBox_x, m_ui->spinBox_y,           m_ui->spinBox_w,
        m_ui->spinBox_h, m_ui->spinBox_rotate, m_ui->spinBox_transparent,
        m_ui->horizontalSlider_volume};
    const share::Keyframe* keyHere = nullptr;
    for (int p = 0; p < share::kAnimatedCount; ++p) {
        const auto property = static_cast<Animated>(p);
        // A button is checked only for a key exactly at t. The first key found sets the
        // interpolation shown.
        const share::Keyframe* key = motion.keys.keyAt(property, t);
        m_keyButtons[size_t(p)]->setChecked(key != nullptr);
        if (key && !keyHere)
            keyHere = key;
        if (!motion.keys.animates(property))
            continue;
        // A keyed field shows the value at the playhead.
        const int value = int(std::lround(motion.keys.valueAt(property, t, staticValue(obj, property))));
        if (auto* spin = qobject_cast<QSpinBox*>(fields[size_t(p)]))
            spin->setValue(value);
        else if (auto* slider = qobject_cast<QSlider*>(fields[size_t(p)]))
            slider->setValue(value);
    }
    if (m_audioShown)
        m_ui->label_volume_value->setNum(m_ui->horizontalSlider_volume->value());
    if (keyHere)
        m_interpolation->setCurrentIndex(static_cast<int>(keyHere->interpolation));
    // Fades are stored in hundredths: 150 shows as 1.50 s.
    m_fadeIn->setValue(motion.fadeIn / 100.0);
    m_fadeOut->setValue(motion.fadeOut / 100.0);
    const std::vector<int> times = motion.keys.times();
    // Reading the first and last entries relies on times being ascending, as goToKey's binary
    // search does.
    m_previousKey->setEnabled(!times.empty() && times.front() < t);
    m_nextKey->setEnabled(!times.empty() && times.back() > t);
}

bool ItemCommonMenu::editKeyed(Animated property, double value, int mergeArg)
{
    zra::DObject* obj = m_item->info();
    share::ClipMotion motion = share::ClipMotion::read(obj->values);
    // false tells the caller to edit the static field instead.
    if (!motion.keys.animates(property))
        return false;
    const int t = clipTimeAtPlayhead();
    const share::Keyframe* key = motion.keys.keyAt(property, t);
    // Leaving a field as it shows is no edit.
    if (std::lround(motion.keys.valueAt(property, t, value)) == std::lround(value))
        return true;
    // A non-zero mergeArg snapshots with Undo_PropertyMerge under that argument, as the
    // valueChanged handlers pass. Zero uses Undo_Property.
    if (mergeArg)
        m_item->snapshot(zra::Undo_PropertyMerge, mergeArg);
    else
        m_item->snapshot(zra::Undo_Property, 0);
    // An existing key keeps its interpolation; a new key takes the combo box's.
    motion.keys.set(property, t, value, key ? key->interpolation : chosenInterpolation());
    storeMotion(motion);
    return true;
}

void ItemCommonMenu::toggleKey(Animated property)
{
    if (!m_item || !m_item->info())
        return;
    zra::DObject* obj = m_item->info();
    share::ClipMotion motion = share::ClipMotion::read(obj->values);
    const int t = clipTimeAtPlayhead();
    m_item->snapshot(zra::Undo_Property, 0);
    // No key to remove means one is added at the current interpolated value, so the picture does
    // not jump.
    if (!motion.keys.remove(property, t))
        motion.keys.set(property, t, motion.keys.valueAt(property, t, staticValue(obj, property)), chosenInterpolation());
    storeMotion(motion);
}

void ItemCommonMenu::goToKey(int direction)
{
    if (!m_item || !m_item->info() || !CD)
        return;
    const std::vector<int> times = share::ClipMotion::read(m_item->info()->values).keys.times();
    const int t = clipTimeAtPlayhead();
    // lower_bound makes the entry before it the last key before t; upper_bound finds the first key
    // after t. Example: with keys {100, 300} and t 300, previous seeks to 100 and next does
    // nothing.
    const auto next = direction < 0 ? std::lower_bound(times.begin(), times.end(), t)
                                    : std::upper_bound(times.begin(), times.end(), t);
    if (direction < 0 && next != times.begin())
        CD->bus->post("seek", bg::Value::fromInt(std::max(0, clipStart(m_item) + *(next - 1))), 0);
    else if (direction > 0 && next != times.end())
        CD->bus->post("seek", bg::Value::fromInt(std::max(0, clipStart(m_item) + *next)), 0);
}

void ItemCommonMenu::editFade(bool in, double seconds)
{
    if (!m_item || !m_item->info())
        return;
    share::ClipMotion motion = share::ClipMotion::read(m_item->info()->values);
    int& length = in ? motion.fadeIn : motion.fadeOut;
    // Example: 1.234 s becomes 123. An unchanged length leaves no undo step.
    const int wanted = int(std::lround(seconds * 100));
    if (length == wanted)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    length = wanted;
    storeMotion(motion);
}

void ItemCommonMenu::editInterpolation()
{
    if (!m_item || !m_item->info())
        return;
    share::ClipMotion motion = share::ClipMotion::read(m_item->info()->values);
    const int t = clipTimeAtPlayhead();
    const share::Interpolation chosen = chosenInterpolation();
    bool changes = false;
    // This first pass only checks, so choosing the current interpolation records nothing.
    for (int p = 0; p < share::kAnimatedCount; ++p) {
        const share::Keyframe* key = motion.keys.keyAt(static_cast<Animated>(p), t);
        changes = changes || (key && key->interpolation != chosen);
    }
    // Without a key at the playhead the choice waits for the next key made.
    if (!changes)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    for (int p = 0; p < share::kAnimatedCount; ++p) {
        const auto property = static_cast<Animated>(p);
        // Rewrites each key at t with the same value and the chosen interpolation.
        if (const share::Keyframe* key = motion.keys.keyAt(property, t))
            motion.keys.set(property, t, key->value, chosen);
    }
    storeMotion(motion);
}

void ItemCommonMenu::storeMotion(const share::ClipMotion& motion)
{
    motion.store(m_item->info()->values);
    m_item->update();
    // The bar shows the keys and fades too.
    if (m_item->buddy())
        m_item->buddy()->QGraphicsObject::update();
    // Re-reading from the item makes the controls show what was stored.
    refreshItem();
}

void ItemCommonMenu::loadItem(zra::ZRObjectItem* item)
{
    m_item = item;
    if (!item || !item->info())
        return;
    const int type = item->info()->type;
    // A kind made without a file has no file to name and no sound.
    const share::PluginDescriptor* kind = share::registeredPlugin();
    // The registered descriptor counts only when its type is this item's type.
    const bool fileLess = kind && kind->type == type && kind->fileLess;
    m_geometryShown = true;
    m_audioShown = true;
    m_ui->widget_geometry->show();
    m_ui->widget_volume->show();
    m_ui->widget_url->show();
    // Types 1 and 4 hide geometry. Types 2, 3 and 5, and file-less kinds, hide volume. Type 3 and
    // file-less kinds hide the file field.
    if (type == 1 || type == 4) {
        m_ui->widget_geometry->hide();
        m_geometryShown = false;
    }
    if (type == 2 || type == 3 || type == 5 || fileLess) {
        m_ui->widget_volume->hide();
        m_audioShown = false;
    }
    m_ui->widget_debug->setVisible(item->info()->debug);
    if (type == 3 || fileLess)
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
    // The blockers live until return, covering refreshMotion too. Without them, each setValue
    // would reach the on_ slots and record edits.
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
    refreshMotion();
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
    // A static edit happens only when editKeyed says the property is not animated.
    if (m_item && m_item->info() && !editKeyed(Animated::X, m_ui->spinBox_x->value(), 0))
        editGeometry(m_ui->spinBox_x->value(), int(m_item->info()->pos.x()),
                     [](zra::ZRObjectItem* item, double v) { item->info()->pos.setX(v); });
}

void ItemCommonMenu::on_spinBox_y_editingFinished()
{
    if (m_item && m_item->info() && !editKeyed(Animated::Y, m_ui->spinBox_y->value(), 0))
        editGeometry(m_ui->spinBox_y->value(), int(m_item->info()->pos.y()),
                     [](zra::ZRObjectItem* item, double v) { item->info()->pos.setY(v); });
}

void ItemCommonMenu::on_spinBox_w_editingFinished()
{
    if (m_item && m_item->info() && !editKeyed(Animated::W, m_ui->spinBox_w->value(), 0))
        editGeometry(m_ui->spinBox_w->value(), int(m_item->info()->rect.width()),
                     [](zra::ZRObjectItem* item, double v) {
                         resizeCentred(item->info(), v, item->info()->rect.height());
                     });
}

void ItemCommonMenu::on_spinBox_h_editingFinished()
{
    if (m_item && m_item->info() && !editKeyed(Animated::H, m_ui->spinBox_h->value(), 0))
        editGeometry(m_ui->spinBox_h->value(), int(m_item->info()->rect.height()),
                     [](zra::ZRObjectItem* item, double v) {
                         resizeCentred(item->info(), item->info()->rect.width(), v);
                     });
}

void ItemCommonMenu::on_spinBox_rotate_valueChanged(int angle)
{
    // Runs on every step change. A keyed property is handled fully by editKeyed, so the static
    // path is skipped.
    if (!m_item || !m_item->info() || editKeyed(Animated::Rotate, angle, zra::UndoArg_Rotation))
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Rotation);
    m_item->info()->rotate = angle;
    m_item->update();
}

void ItemCommonMenu::on_spinBox_transparent_valueChanged(int alpha)
{
    if (!m_item || !m_item->info() || editKeyed(Animated::Opacity, alpha, zra::UndoArg_Transparency)
        || m_item->info()->alpha == alpha)
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Transparency);
    m_item->info()->alpha = alpha;
    // Alpha 0 to 255 maps to opacity: 128 gives about 0.50.
    m_item->setOpacity(alpha / 255.0);
}

void ItemCommonMenu::on_lineEdit_name_textChanged(const QString& text)
{
    if (!m_item || !m_item->info() || m_item->info()->name == text)
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Name);
    m_item->info()->name = text;
    // The name is mirrored onto the bar's label. dynamic_cast gives null when the buddy is not a
    // timeline item.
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
    // Clamped before either path, so keys and static values share the range 0 to kFullVolume.
    volume = std::clamp(volume, 0, soundValues::kFullVolume);
    if (editKeyed(Animated::Volume, volume, zra::UndoArg_Volume))
        return;
    zra::DObject* obj = m_item->info();
    if (volume == soundValues::volume(obj))
        return;
    m_item->snapshot(zra::Undo_PropertyMerge, zra::UndoArg_Volume);
    obj->values.insert(soundValues::kVolume, Value::fromInt(volume));
    // Listeners get the new volume. Muting is a separate flag, handled below.
    emit sig_volume_changed(volume);
}

void ItemCommonMenu::on_checkBox_silence_clicked(bool muted)
{
    if (!m_item || !m_item->info())
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    m_ui->horizontalSlider_volume->setEnabled(!muted);
    m_item->info()->values.insert(soundValues::kSilence, Value::fromBool(muted));
    // While muted, the slider is disabled and listeners get 0. Unmuting sends the slider's value.
    emit sig_volume_changed(muted ? 0 : m_ui->horizontalSlider_volume->value());
}

void ItemCommonMenu::on_pushButton_debug_refresh_clicked()
{
    // The debug text is refreshed only by this button.
    if (m_item)
        m_ui->plainTextEdit_debug->setPlainText(m_item->debugMsg());
}

} // namespace zr
