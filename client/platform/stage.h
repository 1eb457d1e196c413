// The stage: the root of the display tree, hit testing and the delivery of input events to views.
#pragma once

#include "platform/events.h"
#include "platform/view.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tf {

class Platform;

enum class StageEvent { Press, Release, Tap, Move, Leave };

class Stage : private View::Watcher {
  public:
    Stage(float width, float height);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    float width() const { return width_; }
    float height() const { return height_; }

    View& root() { return *root_; }
    View& sceneLayer() const { return *sceneLayer_; }     // the current scene's view
    View& overlayLayer() const { return *overlayLayer_; } // above every scene and dialog

    // "title/btnStart": from the scene layer (then the overlay) down.
    View* find(std::string_view path) const;

    // Listeners on the whole stage: they see every pointer event, after the views.
    using StageHandler = std::function<void(const PointerEvent&)>;
    uint64_t listen(StageEvent type, StageHandler fn);
    void unlisten(uint64_t id);

    void setPlatform(Platform* p) { platform_ = p; }

    // One input event: pointer events go to views, text to the focused input field.
    // Keys, activation and quit are left to the caller.
    void dispatch(const InputEvent& ev);

    // The topmost view that takes a pointer at this stage point, or nullptr.
    View* hitTest(float x, float y) const;

    // The press under way has become a drag (a list took it): the view it began on goes back to
    // its normal look and its release is no tap; the release still reaches what lies under it.
    void cancelPress();

    float pointerX() const { return pointerX_; }
    float pointerY() const { return pointerY_; }
    View* focused() const { return focused_; }
    void focus(View* input);
    // Lets go of the focused field when it or an ancestor is hidden.
    void dropHiddenFocus();

  private:
    void viewDestroyed(View* v) override;
    View* hitTestIn(View& v, float x, float y) const;
    void setLook(View* v, ButtonLook look);
    void setHover(View* v);
    void fireStage(StageEvent t, const PointerEvent& ev);
    void bubble(View* from, View* target, PointerHandler View::*m, float x, float y);
    bool gone(const View* v) const { return std::find(gone_.begin(), gone_.end(), v) != gone_.end(); }

    float width_, height_;
    std::unique_ptr<View> root_;
    View* sceneLayer_ = nullptr;
    View* overlayLayer_ = nullptr;
    Platform* platform_ = nullptr;

    View* pressed_ = nullptr;
    View* hover_ = nullptr;
    View* focused_ = nullptr;
    float pointerX_ = -1, pointerY_ = -1;

    int dispatching_ = 0;
    std::vector<View*> gone_; // views destroyed during the current dispatch

    uint64_t lastListener_ = 0;
    std::map<uint64_t, std::pair<StageEvent, StageHandler>> listeners_;
};

} // namespace tf
