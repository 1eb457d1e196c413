// The loading indicator: a turning marker over the cover, removed by its caller when the data has
// arrived and by itself after 60 seconds at the latest.
#include "app/app_root.h"

namespace tf {

namespace {

constexpr int kTimeOutTicks = 60;
constexpr int kTickMs = 1000;
constexpr int kFramesPerStep = 5; // 12 steps a turn: one turn in a second at 60 frames a second
constexpr float kSize = 96;

} // namespace

void AppRoot::dispLoaderMC() {
    if (cover()) {
        cover()->visible = true;
        if (View* msg = cover()->child("msgMC")) msg->text = "";
    }
    deleteLoaderMC(1); // one indicator at a time
    auto v =
        makeView("loaderMC", ViewKind::Picture, (stageW - kSize) / 2, (stageH - kSize) / 2, kSize, kSize);
    v->picture = "load_indicator";
    v->mouseEnabled = false;
    loaderMC = &stage.overlayLayer().addChild(std::move(v));
    loaderMCTimer = scheduler.startTimer(
        kTickMs, kTimeOutTicks, nullptr, [this] { loaderMCTimeOver(); }, sceneOwner());
    const PictureInfo* info = pictures.get("load_indicator");
    const int frames = info ? info->frames : 1;
    // The frame follows the clock since showing (the handler keeps no state of its own).
    const int64_t shownAt = scheduler.nowMicros();
    loaderSpin = scheduler.addFrameHandler(
        [this, frames, shownAt] {
            const int64_t steps =
                (scheduler.nowMicros() - shownAt) / (Scheduler::kFrameMicros * kFramesPerStep);
            if (loaderMC) loaderMC->frame = int(steps % frames) + 1;
        },
        sceneOwner());
}

void AppRoot::deleteLoaderMC(int keepCover) {
    if (!loaderMC) return;
    if (loaderMCTimer != 0) scheduler.stopTimer(loaderMCTimer);
    if (loaderSpin != 0) scheduler.removeFrameHandler(loaderSpin);
    loaderMCTimer = 0;
    loaderSpin = 0;
    View* v = loaderMC;
    loaderMC = nullptr;
    if (v->parent) v->parent->removeChild(*v);
    if (keepCover == 0) hideCover();
}

void AppRoot::loaderMCTimeOver() {
    loaderMCTimer = 0;
    deleteLoaderMC(0);
}

} // namespace tf
