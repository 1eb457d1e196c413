// The scrolling list component: its geometry, the drag and flick under way, the easing and the
// handlers it wires. A list scene sets it up on entry and lets it go when it is left.
#pragma once

#include "platform/scheduler.h"
#include "platform/view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tf {

struct AppRoot;

class ScrollList {
  public:
    explicit ScrollList(AppRoot& app) : app_(app) {}
    ScrollList(const ScrollList&) = delete;
    ScrollList& operator=(const ScrollList&) = delete;

    // Finds listBaseMC and listMaskMC in the scene on show, puts the container at defaultY and
    // wires the press and the wheel. False when the scene lacks either.
    bool fl_setList();
    // Replace the container's rows. Fixed rows go at the pitch listHeight and are named by index;
    // stacked rows go one under the other by their heights. Both then set listMaxHeight.
    void fl_setRows(std::vector<std::unique_ptr<View>> rows);
    // The steps of fl_setRows for a scene that keeps other children in the container: one fixed
    // row at its place, then listMaxHeight for that many rows. Only while the list is set up.
    View& fl_addFixedRow(std::unique_ptr<View> row, int index);
    void fl_setFixedRowsHeight(int rows);
    void fl_setStackedRows(std::vector<std::unique_ptr<View>> rows);
    // A fixed page (the container holds it already): listMaxHeight from the container's height.
    void fl_setPage();
    // Back to the first row at once: the container and its target at defaultY, no easing.
    void fl_toTop();
    // To a scroll position at once (as far as the rows reach), no easing: a list drawn again.
    void fl_scrollTo(float y);
    void fl_press(const PointerEvent& press);
    void fl_drag(const PointerEvent& move);
    void fl_release(const PointerEvent& release);
    void fl_releaseOutside(const PointerEvent& release);
    void fl_leave(const PointerEvent& leave);
    void fl_observe();
    void fl_flick();
    void fl_range();
    void fl_update();
    void fl_wheel(const PointerEvent& wheel);
    // The keyboard's focus moved to a view of the list: the list moves at once so that it shows.
    void fl_reveal(const View& v);
    // The keys scroll the list by this much (positive: further down it); false at its end.
    bool fl_scrollBy(float dy);
    // Unwires everything of the list and stops the easing; its scene's leave step runs it.
    void fl_removeAllFlickEvent();

    int listBaseX = 0, listBaseY = 0, listHeight = 0, defaultY = 0,
        listMaxHeight = 0; // geometry, set per scene
    int rowGrowth = 0;     // what larger text added to each fixed row, from the rows of the last setting
    int rowPitch() const;  // fixed rows stand this far apart
    float clickPoint[2]{}, releasePoint[2]{}, position[2]{}, velocity[2]{}; // drag and flick state; y is used
    float listPressY = 0;      // stage y where the finger came down on the list: past the slop it drags
    float deceleration = 0.2f; // share of the remaining distance eased per frame
    ViewRef listBaseMC;        // the list container; its y is the scroll position
    ViewRef listMaskMC;        // the list's visible window; only its height counts
    uint64_t listMoveListener = 0, listReleaseListener = 0,
             listLeaveListener = 0; // stage listeners wired from a press on the list to its release
    FrameId listEaseFrame = 0;      // fl_update while the container eases to its target
    FrameId listObserveFrame = 0;   // fl_observe, due in the frame after a release

  private:
    void unwireGesture();
    void stopFrame(FrameId& id);
    void startEasing();
    void endDrag(const PointerEvent& ev);

    AppRoot& app_;
};

} // namespace tf
