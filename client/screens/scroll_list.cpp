// The one scrolling list every list scene uses: a container of rows behind a fixed window,
// dragged with one finger, thrown with a flick, turned with the wheel. Only the container
// moves; the arithmetic is in scroll_list_math.
#include "screens/scroll_list.h"

#include "app/app_root.h"
#include "screens/scroll_list_math.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tf {

namespace {

bool isAncestor(const View* ancestor, const View* v) {
    for (v = v ? v->parent : nullptr; v; v = v->parent)
        if (v == ancestor) return true;
    return false;
}

// The height a fixed page takes: its own, or as far down as its content reaches.
float contentHeight(const View& v) {
    float h = v.h;
    for (auto& c : v.children)
        h = std::max(h, c->y + contentHeight(*c));
    return h;
}

} // namespace

// The four handlers a press wires, unwired by whichever end of the drag comes first.
void ScrollList::unwireGesture() {
    if (listBaseMC) listBaseMC->onRelease = nullptr;
    for (uint64_t* id : {&listMoveListener, &listReleaseListener, &listLeaveListener}) {
        if (*id) app_.unlistenStage(*id);
        *id = 0;
    }
}

void ScrollList::stopFrame(FrameId& id) {
    if (id) app_.scheduler.removeFrameHandler(id);
    id = 0;
}

void ScrollList::startEasing() {
    if (listEaseFrame || !listBaseMC) return;
    listEaseFrame = app_.scheduler.addFrameHandler([this] { fl_update(); }, app_.sceneOwner());
}

void ScrollList::endDrag(const PointerEvent& ev) {
    unwireGesture();
    releasePoint[0] = ev.stageX;
    releasePoint[1] = ev.stageY;
    stopFrame(listObserveFrame);
    listObserveFrame = app_.scheduler.addFrameHandler(
        [this] {
            stopFrame(listObserveFrame); // once
            fl_observe();
        },
        app_.sceneOwner());
}

bool ScrollList::fl_setList() {
    fl_removeAllFlickEvent(); // a second set-up starts from nothing
    auto find = [this](const char* name) -> View* {
        View* v = app_.sceneRoot() ? app_.sceneRoot()->findDeep(name) : nullptr;
        if (!v && app_.sceneRoot() && app_.lookupMisses.size() < 64)
            app_.lookupMisses.push_back(app_.sceneRoot()->name + "/" + name);
        return v;
    };
    View* base = find("listBaseMC");
    View* mask = find("listMaskMC");
    if (!base || !mask || base == mask) return false;
    listBaseMC = base;
    listMaskMC = mask;
    fl_toTop();
    // The list scrolls from anywhere in its window: rows, the gaps between them, headings, and
    // cards that take no pointer themselves. A window that holds the container hears it all, so
    // only the window is wired (a press or a notch never counts twice on its way up); a window
    // beside the container leaves the container's own rows to the container.
    for (View* v : {mask, isAncestor(mask, base) ? nullptr : base}) {
        if (!v) continue;
        v->onPress = [this](const PointerEvent& e) { fl_press(e); };
        v->onWheel = [this](const PointerEvent& e) { fl_wheel(e); };
    }
    mask->onReveal = [this](const View& v) { fl_reveal(v); };
    mask->onScrollBy = [this](float dy) { return fl_scrollBy(dy); };
    // Should the scene drop the list, nothing of it stays wired to views that are gone.
    base->onRemoved = [this](View&) { fl_removeAllFlickEvent(); };
    mask->onRemoved = [this](View&) { fl_removeAllFlickEvent(); };
    return true;
}

void ScrollList::fl_setRows(std::vector<std::unique_ptr<View>> rows) {
    if (!listBaseMC || !listMaskMC) return;
    listBaseMC->removeAllChildren();
    std::erase(rows, nullptr);
    for (size_t i = 0; i < rows.size(); ++i)
        fl_addFixedRow(std::move(rows[i]), int(i));
    fl_setFixedRowsHeight(int(rows.size()));
}

int ScrollList::rowPitch() const {
    return listHeight + rowGrowth;
}

View& ScrollList::fl_addFixedRow(std::unique_ptr<View> row, int index) {
    // Larger text makes the rows taller: every row of the list by the same, so the pitch holds.
    if (index == 0) rowGrowth = 0;
    const float grew = growRowForText(*row, textScaleOf(app_.playerSettings.textSize),
                                      [this](const View& v) { return app_.fullTextHeight(v); });
    rowGrowth = std::max(rowGrowth, int(std::ceil(grew)));
    const scroll::RowPlace at = scroll::fixedRowPlace(listBaseX, listBaseY, rowPitch(), index);
    row->name = std::to_string(index);
    row->x = at.x;
    row->y = at.y;
    return listBaseMC->addChild(std::move(row));
}

void ScrollList::fl_setFixedRowsHeight(int rows) {
    listMaxHeight = scroll::fixedRowsMaxHeight(listBaseY, rowPitch(), rows, listMaskMC->h, defaultY);
}

void ScrollList::fl_setStackedRows(std::vector<std::unique_ptr<View>> rows) {
    if (!listBaseMC || !listMaskMC) return;
    listBaseMC->removeAllChildren();
    std::erase(rows, nullptr);
    std::vector<float> heights;
    heights.reserve(rows.size());
    for (auto& r : rows)
        heights.push_back(r->h);
    std::vector<float> ys = scroll::stackedRowYs(listBaseY, heights);
    for (size_t i = 0; i < rows.size(); ++i) {
        View& row = listBaseMC->addChild(std::move(rows[i]));
        row.name = std::to_string(i);
        row.x = float(listBaseX);
        row.y = ys[i];
    }
    listMaxHeight = scroll::stackedRowsMaxHeight(listBaseY, heights, listMaskMC->h, defaultY);
}

void ScrollList::fl_setPage() {
    if (!listBaseMC || !listMaskMC) return;
    listMaxHeight = scroll::pageMaxHeight(contentHeight(*listBaseMC), listMaskMC->h, defaultY);
}

void ScrollList::fl_toTop() {
    stopFrame(listEaseFrame);
    position[1] = float(defaultY);
    if (listBaseMC) listBaseMC->y = float(defaultY);
}

void ScrollList::fl_scrollTo(float y) {
    stopFrame(listEaseFrame);
    position[1] = y;
    fl_range();
    if (listBaseMC) listBaseMC->y = position[1];
}

void ScrollList::fl_press(const PointerEvent& press) {
    if (!listBaseMC) return;
    // A press that comes before the last release was seen (a second finger) starts over.
    unwireGesture();
    stopFrame(listObserveFrame);
    listBaseMC->onRelease = [this](const PointerEvent& e) { fl_release(e); };
    listReleaseListener =
        app_.listenStage(StageEvent::Release, [this](const PointerEvent& e) { fl_releaseOutside(e); });
    listLeaveListener = app_.listenStage(StageEvent::Leave, [this](const PointerEvent& e) { fl_leave(e); });
    listMoveListener = app_.listenStage(StageEvent::Move, [this](const PointerEvent& e) { fl_drag(e); });
    // The press may come bubbled to the window: the grab offset is taken in the container's units.
    clickPoint[0] = press.stageX - listBaseMC->stageX();
    clickPoint[1] = press.stageY - listBaseMC->stageY();
    listPressY = press.stageY;
}

void ScrollList::fl_drag(const PointerEvent& move) {
    if (!listBaseMC) return;
    // The container's y is in its parent's units; the grabbed point stays under the finger.
    const float parentY = listBaseMC->parent ? listBaseMC->parent->stageY() : 0;
    position[1] = move.stageY - parentY - clickPoint[1];
    fl_range();
    // A finger that wandered off its press point is dragging: the button it came down on, if
    // any, is not tapped when it lifts.
    if (scroll::isDrag(listPressY, move.stageY)) app_.stage.cancelPress();
    startEasing();
    app_.platform.requestRedraw();
}

void ScrollList::fl_release(const PointerEvent& release) {
    endDrag(release);
}

void ScrollList::fl_releaseOutside(const PointerEvent& release) {
    endDrag(release);
}

void ScrollList::fl_leave(const PointerEvent& leave) {
    endDrag(leave);
}

void ScrollList::fl_observe() {
    velocity[1] = app_.stage.pointerY() - releasePoint[1];
    fl_flick();
    releasePoint[1] = app_.stage.pointerY();
}

void ScrollList::fl_flick() {
    if (!scroll::isFlick(velocity[1])) return;
    position[1] = scroll::flickTarget(position[1], velocity[1], float(defaultY), float(listMaxHeight));
    // The container may have come to rest before the throw; it eases to the new target all the same.
    startEasing();
}

void ScrollList::fl_range() {
    position[1] = scroll::clampTarget(position[1], float(defaultY), float(listMaxHeight));
}

void ScrollList::fl_update() {
    if (!listBaseMC) {
        stopFrame(listEaseFrame);
        return;
    }
    scroll::EaseStep step = scroll::easeStep(listBaseMC->y, position[1], deceleration);
    listBaseMC->y = step.y;
    if (step.done) stopFrame(listEaseFrame); // a still list asks for no frames
}

void ScrollList::fl_wheel(const PointerEvent& wheel) {
    // The finger has the list while it is down.
    if (!listBaseMC || listMoveListener) return;
    // From where the list is going, so quick notches add up.
    const float from = listEaseFrame ? position[1] : listBaseMC->y;
    position[1] = from + wheel.wheelY;
    fl_range();
    startEasing();
}

void ScrollList::fl_reveal(const View& v) {
    if (!listBaseMC || !listMaskMC || listMoveListener) return; // the finger has the list
    const float top = listMaskMC->stageY();
    const float shift = scroll::revealShift(v.stageY(), v.stageY() + v.h, top, top + listMaskMC->h);
    if (shift == 0) return;
    stopFrame(listEaseFrame);
    position[1] = listBaseMC->y + shift;
    // Near either end the list goes all the way, so a heading over the first row or a note under
    // the last one shows with it.
    const float fromTop = v.stageY() - listBaseMC->stageY();
    const float toBottom = contentHeight(*listBaseMC) - (fromTop + v.h);
    if (shift > 0 && fromTop < listMaskMC->h / 2) position[1] = float(defaultY);
    if (shift < 0 && toBottom < listMaskMC->h / 2) position[1] = -float(listMaxHeight);
    fl_range();
    listBaseMC->y = position[1];
    app_.platform.requestRedraw();
}

bool ScrollList::fl_scrollBy(float dy) {
    if (!listBaseMC || listMoveListener) return false;
    const float from = listEaseFrame ? position[1] : listBaseMC->y;
    position[1] = from - dy;
    fl_range();
    if (position[1] == from) return false;
    startEasing();
    return true;
}

void ScrollList::fl_removeAllFlickEvent() {
    unwireGesture();
    stopFrame(listObserveFrame);
    stopFrame(listEaseFrame);
    for (View* v : {listBaseMC, listMaskMC}) {
        if (!v) continue;
        v->onPress = nullptr;
        v->onWheel = nullptr;
        v->onRemoved = nullptr;
        v->onReveal = nullptr;
        v->onScrollBy = nullptr;
    }
    listBaseMC = nullptr;
    listMaskMC = nullptr;
}

} // namespace tf
