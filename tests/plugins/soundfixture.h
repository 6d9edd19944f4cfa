#pragma once
// For the sound plug-ins' suites: audio items bound to a scene model, and what the wav: sink
// hears while the timeline plays them.

#include "bridge/bgcontext.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/sound/wavplayer.h"
#include "plugins/sound/soundbar.h"
#include "plugins/sound/sounditem.h"
#include "plugins/sound/soundmenu.h"
#include "plugins/sound/sounduser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "support/heard.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace zrtest {

inline zra::DObject* soundObject(int view, int type, const QString& url, int state)
{
    auto* obj = new zra::DObject;
    obj->view = view;
    obj->type = type;
    obj->state = state;
    obj->url = url;
    obj->name = "sound";
    obj->rect = QRectF(0, 0, 100, 30);
    obj->duser = new zr::DAudio_User;
    return obj;
}

// An item of a sound plug-in on its own object, freed together; with a recording, the microphone
// plug-in's.
template <class Item>
struct SoundItem {
    SoundItem(int view, int type, const QString& url, int state, zr::Recording* recording = nullptr)
        : obj(soundObject(view, type, url, state)), item(std::make_unique<Item>(nullptr, obj))
    {
        item->setRecording(recording);
    }
    ~SoundItem()
    {
        item.reset();
        zra::DObject::destroy(obj);
    }
    void bind() { item->setSceneModel(&model, obj); }

    zra::SceneModel model{nullptr, nullptr};
    zra::DObject* obj;
    std::unique_ptr<Item> item;
};

// Plays the timeline from fromPts to toPts in 40 ms frames through the mixer, the wave player and
// the wav: sink, and returns the interleaved stereo samples the sink heard.
inline std::vector<int16_t> hear(const std::vector<zra::ZRObjectItem*>& items, int fromPts, int toPts)
{
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/heard.wav").toStdString();
    CD->config->store("audio.output", ("wav:" + out).c_str());
    {
        zra::ZR_Wav_Player player;
        player.play();
        for (int pts = fromPts; pts < toPts; pts += 4) {
            zra::PlayCtx ctx;
            ctx.mode = zra::PlayCtx::Play;
            ctx.pts = pts;
            ctx.clock = (pts - fromPts) * 10;
            ctx.audioLen = 40;
            ctx.mixer = player.sound();
            for (zra::ZRObjectItem* item : items)
                item->playFrame(ctx);
            player.update(ctx.clock + 40, true);
            player.wait_for_next(40);
        }
        while (player.cached_bytes() > 0)
            player.wait_for_next(5);
        player.stop();
    }
    return readWav(out);
}

} // namespace zrtest
