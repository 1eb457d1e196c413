// The one scrolling list every list scene uses: a container of rows behind a fixed window,
// dragged with one finger, thrown with a flick, turned with the wheel. Only the container
// moves; the arithmetic is in scroll_list_math.
#include "app/app_root.h"
#include "screens/scroll_list_math.h"

#include <algorithm>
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

// The four handlers a press wires, unwired by whichever end of the drag comes first.
void unwireGesture(AppRoot& a) {
    if (a.listBaseMC) a.listBaseMC->onRelease = nullptr;
    for (uint64_t* id : {&a.listMoveListener, &a.listReleaseListener, &a.listLeaveListener}) {
        if (*id) a.unlistenStage(*id);
        *id = 0;
    }
}

void stopFrame(AppRoot& a, FrameId& id) {
    if (id) a.scheduler.removeFrameHandler(id);
    id = 0;
}

void startEasing(AppRoot& a) {
    if (a.listEaseFrame || !a.listBaseMC) return;
    a.listEaseFrame = a.scheduler.addFrameHandler([&a] { a.fl_update(); }, a.sceneOwner);
}

void endDrag(AppRoot& a, const PointerEvent& ev) {
    unwireGesture(a);
    a.releasePoint[0] = ev.stageX;
    a.releasePoint[1] = ev.stageY;
    stopFrame(a, a.listObserveFrame);
    a.listObserveFrame = a.scheduler.addFrameHandler(
        [&a] {
            stopFrame(a, a.listObserveFrame); // once
            a.fl_observe();
        },
        a.sceneOwner);
}

} // namespace

bool AppRoot::fl_setList() {
    fl_removeAllFlickEvent(); // a second set-up starts from nothing
    auto find = [this](const char* name) -> View* {
        View* v = sceneMC ? sceneMC->findDeep(name) : nullptr;
        if (!v && sceneMC && lookupMisses.size() < 64) lookupMisses.push_back(sceneMC->name + "/" + name);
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
    // Should the scene drop the list, nothing of it stays wired to views that are gone.
    base->onRemoved = [this](View&) { fl_removeAllFlickEvent(); };
    mask->onRemoved = [this](View&) { fl_removeAllFlickEvent(); };
    return true;
}

void AppRoot::fl_setRows(std::vector<std::unique_ptr<View>> rows) {
    if (!listBaseMC || !listMaskMC) return;
    listBaseMC->removeAllChildren();
    std::erase(rows, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        View& row = listBaseMC->addChild(std::move(rows[i]));
        scroll::RowPlace at = scroll::fixedRowPlace(listBaseX, listBaseY, listHeight, int(i));
        row.name = std::to_string(i);
        row.x = at.x;
        row.y = at.y;
    }
    listMaxHeight =
        scroll::fixedRowsMaxHeight(listBaseY, listHeight, int(rows.size()), listMaskMC->h, defaultY);
}

void AppRoot::fl_setStackedRows(std::vector<std::unique_ptr<View>> rows) {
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

void AppRoot::fl_setPage() {
    if (!listBaseMC || !listMaskMC) return;
    listMaxHeight = scroll::pageMaxHeight(contentHeight(*listBaseMC), listMaskMC->h, defaultY);
}

void AppRoot::fl_toTop() {
    stopFrame(*this, listEaseFrame);
    position[1] = float(defaultY);
    if (listBaseMC) listBaseMC->y = float(defaultY);
}

void AppRoot::fl_press(const PointerEvent& press) {
    if (!listBaseMC) return;
    // A press that comes before the last release was seen (a second finger) starts over.
    unwireGesture(*this);
    stopFrame(*this, listObserveFrame);
    listBaseMC->onRelease = [this](const PointerEvent& e) { fl_release(e); };
    listReleaseListener =
        listenStage(StageEvent::Release, [this](const PointerEvent& e) { fl_releaseOutside(e); });
    listLeaveListener = listenStage(StageEvent::Leave, [this](const PointerEvent& e) { fl_leave(e); });
    listMoveListener = listenStage(StageEvent::Move, [this](const PointerEvent& e) { fl_drag(e); });
    // The press may come bubbled to the window: the grab offset is taken in the container's units.
    clickPoint[0] = press.stageX - listBaseMC->stageX();
    clickPoint[1] = press.stageY - listBaseMC->stageY();
    listPressY = press.stageY;
}

void AppRoot::fl_drag(const PointerEvent& move) {
    if (!listBaseMC) return;
    // The container's y is in its parent's units; the grabbed point stays under the finger.
    const float parentY = listBaseMC->parent ? listBaseMC->parent->stageY() : 0;
    position[1] = move.stageY - parentY - clickPoint[1];
    fl_range();
    // A finger that wandered off its press point is dragging: the button it came down on, if
    // any, is not tapped when it lifts.
    if (scroll::isDrag(listPressY, move.stageY)) stage.cancelPress();
    startEasing(*this);
    platform.requestRedraw();
}

void AppRoot::fl_release(const PointerEvent& release) {
    endDrag(*this, release);
}

void AppRoot::fl_releaseOutside(const PointerEvent& release) {
    endDrag(*this, release);
}

void AppRoot::fl_leave(const PointerEvent& leave) {
    endDrag(*this, leave);
}

void AppRoot::fl_observe() {
    velocity[1] = stage.pointerY() - releasePoint[1];
    fl_flick();
    releasePoint[1] = stage.pointerY();
}

void AppRoot::fl_flick() {
    if (!scroll::isFlick(velocity[1])) return;
    position[1] = scroll::flickTarget(position[1], velocity[1], float(defaultY), float(listMaxHeight));
    // The container may have come to rest before the throw; it eases to the new target all the same.
    startEasing(*this);
}

void AppRoot::fl_range() {
    position[1] = scroll::clampTarget(position[1], float(defaultY), float(listMaxHeight));
}

void AppRoot::fl_update() {
    if (!listBaseMC) {
        stopFrame(*this, listEaseFrame);
        return;
    }
    scroll::EaseStep step = scroll::easeStep(listBaseMC->y, position[1], deceleration);
    listBaseMC->y = step.y;
    if (step.done) stopFrame(*this, listEaseFrame); // a still list asks for no frames
}

void AppRoot::fl_wheel(const PointerEvent& wheel) {
    // The finger has the list while it is down.
    if (!listBaseMC || listMoveListener) return;
    // From where the list is going, so quick notches add up.
    const float from = listEaseFrame ? position[1] : listBaseMC->y;
    position[1] = from + wheel.wheelY;
    fl_range();
    startEasing(*this);
}

void AppRoot::fl_removeAllFlickEvent() {
    unwireGesture(*this);
    stopFrame(*this, listObserveFrame);
    stopFrame(*this, listEaseFrame);
    for (View* v : {listBaseMC, listMaskMC}) {
        if (!v) continue;
        v->onPress = nullptr;
        v->onWheel = nullptr;
        v->onRemoved = nullptr;
    }
    listBaseMC = nullptr;
    listMaskMC = nullptr;
}

} // namespace tf
