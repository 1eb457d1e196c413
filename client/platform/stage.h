// The stage: the root of the display tree, hit testing and the delivery of input events to views.
#pragma once

#include "platform/events.h"
#include "platform/focus_order.h"
#include "platform/view.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tf {

class Platform;
class PictureCatalog;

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
    // Sizes views that take theirs from their picture, for the keyboard focus.
    void setPictures(const PictureCatalog* c) { pictures_ = c; }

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

    // The keyboard focus: one control (a wired button or an input field) that Enter presses.
    // It is checked against what shows now: a dialog over it takes the focus to its own first
    // control and, once gone, gives it back. nullptr when nothing on show can take it.
    View* keyFocus();
    // The focus to draw: the control while the focus shows, else nullptr. The first key shows
    // the focus, a press of the pointer hides it again.
    View* focusRing() { return keyFocusShown_ ? keyFocus() : nullptr; }
    // Where to draw the focus: the control's rectangle within the lists that clip it; nothing
    // when the focus does not show.
    std::optional<focus::Rect> focusRingRect();
    // The same, kept far enough inside the stage for the ring around it to show whole.
    std::optional<focus::Rect> focusRingPlace();
    bool keyFocusShown() const { return keyFocusShown_; }
    void hideKeyFocus() { keyFocusShown_ = false; }
    // Shows the focus, or moves it when it shows already.
    void moveKeyFocus(focus::Move move);
    // Shows the focus, or presses the control when it shows already: a tap at it, through hit
    // testing as a finger's, so a control that a tap cannot reach stays unpressed.
    void pressKeyFocus();
    // Puts the focus on a control (an input field also takes the typing).
    void setKeyFocus(View* control);
    // What can take the focus now, on show and not covered, in tree order.
    std::vector<View*> focusables() const;
    // Whether a tap at this stage point reaches the view: it or one inside it is hit, or it lies in
    // a view that takes taps whole.
    bool reaches(const View& v, float x, float y) const;
    // The view's rectangle in stage units, at its drawn size.
    focus::Rect stageRect(const View& v) const;

  private:
    void viewDestroyed(View* v) override;
    View* hitTestIn(View& v, float x, float y) const;
    void setLook(View* v, ButtonLook look);
    void setHover(View* v);
    void fireStage(StageEvent t, const PointerEvent& ev);
    void bubble(View* from, View* target, PointerHandler View::*m, float x, float y);
    bool gone(const View* v) const { return std::find(gone_.begin(), gone_.end(), v) != gone_.end(); }
    bool reachable(const View& v) const;
    void reveal(const View& v);

    const PictureCatalog* pictures_ = nullptr;
    ViewRef keyFocus_;
    std::vector<ViewRef> coveredFocus_; // the focus under each dialog on show, the latest last
    bool keyFocusShown_ = false;
    bool keyTap_ = false; // the press under way comes from the keyboard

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
