/*
 * Turns a clip's fades and keyframes into its item's position, size, rotation, opacity and volume
 * at a given time. reload builds an immutable State from the document object and publishes it with
 * an atomic pointer swap, so at, volumeRamp and follow on other threads each read one whole
 * snapshot without locks. follow records the playback time and queues showAt to the item's thread.
 * refresh reloads and shows the item again at that recorded time.
 */
#include "plugins/common/itemmotion.h"

#include "plugins/common/soundvalues.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"

#include <QTransform>


namespace share {

namespace {

// A silenced clip stays silent whatever its keys say.
double volumeAt(const ClipMotion& motion, int volume, double clipTime, double fade)
{
    // The fade multiplies the keyed volume: a key of 100 halfway through a fade-in plays at 50.
    return volume == 0 ? 0 : motion.keys.valueAt(Animated::Volume, clipTime, volume) * fade;
}

Placement placement(const ClipMotion& motion, int volume, const zra::DObject& obj, double clipTime)
{
    const Keyframes& keys = motion.keys;
    const double duration = obj.duser ? obj.duser->duration : 0;
    const double fade = fadeFactor(clipTime, duration, motion.fadeIn, motion.fadeOut);
    Placement p;
    p.pos = QPointF(keys.valueAt(Animated::X, clipTime, obj.pos.x()), keys.valueAt(Animated::Y, clipTime, obj.pos.y()));
    p.size = QSizeF(std::max(0.0, keys.valueAt(Animated::W, clipTime, obj.rect.width())),
                    std::max(0.0, keys.valueAt(Animated::H, clipTime, obj.rect.height())));
    p.rotation = keys.valueAt(Animated::Rotate, clipTime, obj.rotate);
    // Alpha 255 with no opacity key, 25 hundredths into a fade-in of 50, gives 1.0 * 0.5 = 0.5.
    p.opacity = keys.valueAt(Animated::Opacity, clipTime, obj.alpha) / 255.0 * fade;
    p.volume = volumeAt(motion, volume, clipTime, fade);
    return p;
}

double clipTimeOf(const zra::DObject& obj, double pts)
{
    // Timeline time to clip time: pts 1200 on a clip starting at 1000 is clip time 200.
    return pts - (obj.duser ? obj.duser->startPts : 0);
}

} // namespace

void ItemMotion::reload(const zra::DObject* obj)
{
    auto state = std::make_shared<State>();
    if (obj) {
        state->motion = ClipMotion::read(obj->values);
        state->volume = soundValues::playedVolume(obj);
    }
    // Readers that already hold the previous state keep it until they drop it; a null object
    // publishes the default state, still and at full volume.
    std::atomic_store(&m_state, std::shared_ptr<const State>(std::move(state)));
}

std::shared_ptr<const ItemMotion::State> ItemMotion::state() const
{
    return std::atomic_load(&m_state);
}

bool ItemMotion::isStill() const
{
    const auto s = state();
    return !s || s->motion.isStill();
}

Placement ItemMotion::at(const zra::DObject& obj, double pts) const
{
    const auto s = state();
    // Before any reload there is no state, and the object shows as stored, at full volume.
    return placement(s ? s->motion : ClipMotion(), s ? s->volume : soundValues::kFullVolume, obj,
                     clipTimeOf(obj, pts));
}

std::function<double(double)> ItemMotion::volumeRamp(const zra::DObject& obj, double mediaStartMs) const
{
    const auto s = state();
    if (!s || (s->motion.fadeIn <= 0 && s->motion.fadeOut <= 0 && !s->motion.keys.animates(Animated::Volume)))
        return {};
    const int volume = s->volume;
    const double duration = obj.duser ? obj.duser->duration : 0;
    // The state is kept alive by the ramp: a reload meanwhile does not pull it away.
    return [s, volume, duration, mediaStartMs](double mediaMs) {
        // Milliseconds to hundredths: media 1500 ms with mediaStartMs 1000 is clip time 50.
        const double clipTime = (mediaMs - mediaStartMs) / 10.0;
        const ClipMotion& motion = s->motion;
        return volumeAt(motion, volume, clipTime, fadeFactor(clipTime, duration, motion.fadeIn, motion.fadeOut));
    };
}

void ItemMotion::follow(zra::ZRObjectItem* item, const zra::PlayCtx& ctx)
{
    if (ctx.mode == zra::PlayCtx::Render || ctx.noVideo || isStill())
        return;
    // Kept so that refresh can show the item again at the last followed time.
    m_followedPts = ctx.pts;
    const int pts = ctx.pts;
    QMetaObject::invokeMethod(item, [this, item, pts] { showAt(item, pts); }, Qt::QueuedConnection);
}

void ItemMotion::refresh(zra::ZRObjectItem* item)
{
    reload(item->info());
    showAt(item, m_followedPts);
}

void ItemMotion::showAt(zra::ZRObjectItem* item, double pts)
{
    const zra::DObject* obj = item->info();
    if (!obj)
        return;
    const auto s = state();
    // A negative time is also the value held before anything was followed.
    if (!s || s->motion.isStill() || pts < 0) {
        // The stored placement is written back only after a move, so a still item is not reset on
        // every call.
        if (m_moved) {
            item->setPos(obj->pos);
            item->setRotation(obj->rotate);
            item->setOpacity(obj->alpha / 255.0);
            item->setTransform(QTransform());
            m_moved = false;
        }
        return;
    }
    const Placement p = placement(s->motion, s->volume, *obj, clipTimeOf(*obj, pts));
    item->setPos(p.pos);
    item->setRotation(p.rotation);
    item->setOpacity(p.opacity);
    // The item draws its object's rectangle around its centre: a keyed size scales it.
    const double sx = obj->rect.width() > 0 ? p.size.width() / obj->rect.width() : 1;
    // A rect 200 wide keyed to 100 gives sx 0.5; an empty rect keeps scale 1 rather than dividing
    // by zero.
    const double sy = obj->rect.height() > 0 ? p.size.height() / obj->rect.height() : 1;
    item->setTransform(QTransform::fromScale(sx, sy));
    m_moved = true;
}

} // namespace share
