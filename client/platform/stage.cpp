#include "platform/stage.h"

#include "platform/platform.h"
#include "textlayout/utf8.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tf {

namespace {

bool contains(const View* ancestor, const View* v) {
    for (; v; v = v->parent)
        if (v == ancestor) return true;
    return false;
}

// A view with a size takes the pointer when it draws something or listens for it.
bool takesPointer(const View& v) {
    if (!v.mouseEnabled || v.w <= 0 || v.h <= 0) return false;
    switch (v.kind) {
    case ViewKind::Picture:
    case ViewKind::Button:
    case ViewKind::Input:
        return true;
    case ViewKind::Text:
    case ViewKind::Container:
        return v.fill != 0 || v.onTap || v.onPress || v.onRelease || v.onWheel;
    }
    return false;
}

PointerEvent eventFor(View* handler, View* target, float x, float y) {
    PointerEvent e;
    e.stageX = x;
    e.stageY = y;
    e.target = target;
    if (handler) {
        e.localX = x - handler->stageX();
        e.localY = y - handler->stageY();
    }
    return e;
}

} // namespace

Stage::Stage(float width, float height) : width_(width), height_(height) {
    root_ = makeView("stage", ViewKind::Container, 0, 0, width, height);
    sceneLayer_ = &root_->addChild(makeView("scenes", ViewKind::Container));
    overlayLayer_ = &root_->addChild(makeView("overlay", ViewKind::Container));
    View::watch(this);
}

Stage::~Stage() {
    View::unwatch(this);
    root_.reset();
}

// Calls one handler on the view and each ancestor. The chain is collected first because a
// handler may remove views; a view destroyed on the way (whose address may already hold a new
// view) is never called again.
void Stage::bubble(View* from, View* target, PointerHandler View::*m, float x, float y) {
    std::vector<View*> chain;
    for (View* v = from; v; v = v->parent)
        chain.push_back(v);
    for (View* v : chain) {
        if (gone(v)) return;
        PointerHandler h = v->*m;
        if (h) h(eventFor(v, target, x, y));
    }
}

View* Stage::find(std::string_view path) const {
    if (View* v = sceneLayer_->find(path)) return v != sceneLayer_ ? v : nullptr;
    if (View* v = overlayLayer_->find(path)) return v != overlayLayer_ ? v : nullptr;
    return nullptr;
}

uint64_t Stage::listen(StageEvent type, StageHandler fn) {
    uint64_t id = ++lastListener_;
    listeners_.emplace(id, std::make_pair(type, std::move(fn)));
    return id;
}

void Stage::unlisten(uint64_t id) {
    listeners_.erase(id);
}

void Stage::fireStage(StageEvent t, const PointerEvent& ev) {
    std::vector<uint64_t> ids;
    for (auto& [id, l] : listeners_)
        if (l.first == t) ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = listeners_.find(id);
        if (it == listeners_.end()) continue;
        StageHandler h = it->second.second;
        h(ev);
    }
}

View* Stage::hitTestIn(View& v, float x, float y) const {
    if (!v.visible || v.alpha <= 0) return nullptr;
    float sx = v.stageX(), sy = v.stageY();
    bool inside = x >= sx && x < sx + v.w && y >= sy && y < sy + v.h;
    // What a clipping view cuts off is not drawn, so it cannot be hit either.
    if (v.clip && !inside) return nullptr;
    for (auto it = v.children.rbegin(); it != v.children.rend(); ++it) {
        if (View* hit = hitTestIn(**it, x, y)) return v.mouseChildren ? hit : &v;
    }
    if (takesPointer(v) && inside) return &v;
    return nullptr;
}

View* Stage::hitTest(float x, float y) const {
    View* hit = hitTestIn(*root_, x, y);
    if (!hit) return nullptr;
    // A view that takes taps as a whole answers for everything inside it.
    View* whole = hit;
    for (View* v = hit->parent; v; v = v->parent)
        if (!v->mouseChildren) whole = v;
    return whole == root_.get() ? nullptr : whole;
}

void Stage::cancelPress() {
    if (pressed_ && contains(root_.get(), pressed_)) setLook(pressed_, ButtonLook::Up);
    pressed_ = nullptr;
}

void Stage::setLook(View* v, ButtonLook look) {
    for (; v; v = v->parent) {
        if (v->buttonMode) {
            v->look = look;
            return;
        }
    }
}

void Stage::setHover(View* v) {
    if (v == hover_) return;
    View* old = hover_;
    hover_ = v;
    if (old && contains(root_.get(), old)) {
        if (old != pressed_) setLook(old, ButtonLook::Up);
        bubble(old, old, &View::onOut, pointerX_, pointerY_);
    }
    if (v) {
        if (!pressed_) setLook(v, ButtonLook::Over);
        bubble(v, v, &View::onOver, pointerX_, pointerY_);
    }
}

void Stage::focus(View* input) {
    if (focused_ == input) return;
    focused_ = input;
    if (!platform_) return;
    if (input)
        platform_->showKeyboard(input);
    else
        platform_->hideKeyboard();
}

void Stage::dropHiddenFocus() {
    // A field that is no longer shown (its dialog closed) takes no more typing.
    if (focused_ && !focused_->visibleOnStage()) focus(nullptr);
}

void Stage::viewDestroyed(View* v) {
    if (dispatching_ > 0) gone_.push_back(v);
    if (pressed_ == v) pressed_ = nullptr;
    if (hover_ == v) hover_ = nullptr;
    if (focused_ == v) {
        focused_ = nullptr;
        if (platform_) platform_->hideKeyboard();
    }
}

void Stage::dispatch(const InputEvent& ev) {
    using T = InputEvent::Type;
    struct Depth {
        Stage& s;
        explicit Depth(Stage& st) : s(st) { ++s.dispatching_; }
        ~Depth() {
            if (--s.dispatching_ == 0) s.gone_.clear();
        }
    } depth(*this);
    switch (ev.type) {
    case T::PointerDown: {
        pointerX_ = ev.x;
        pointerY_ = ev.y;
        View* hit = hitTest(ev.x, ev.y);
        pressed_ = hit;
        View* input = (hit && hit->kind == ViewKind::Input) ? hit : nullptr;
        focus(input);
        if (hit) {
            setLook(hit, ButtonLook::Down);
            bubble(hit, hit, &View::onPress, ev.x, ev.y);
        }
        fireStage(StageEvent::Press, eventFor(nullptr, hit, ev.x, ev.y));
        break;
    }
    case T::PointerMove: {
        pointerX_ = ev.x;
        pointerY_ = ev.y;
        setHover(hitTest(ev.x, ev.y));
        fireStage(StageEvent::Move, eventFor(nullptr, hover_, ev.x, ev.y));
        break;
    }
    case T::PointerUp: {
        pointerX_ = ev.x;
        pointerY_ = ev.y;
        View* hit = hitTest(ev.x, ev.y);
        View* pressed = pressed_;
        pressed_ = nullptr;
        if (pressed && contains(root_.get(), pressed)) {
            setLook(pressed, hit == pressed ? ButtonLook::Over : ButtonLook::Up);
            if (contains(pressed, hit)) {
                bubble(pressed, hit, &View::onRelease, ev.x, ev.y);
                if (!gone(pressed)) bubble(pressed, hit, &View::onTap, ev.x, ev.y);
            } else {
                bubble(pressed, hit, &View::onReleaseOutside, ev.x, ev.y);
                if (hit && !gone(hit)) bubble(hit, hit, &View::onRelease, ev.x, ev.y);
            }
        } else if (hit) {
            bubble(hit, hit, &View::onRelease, ev.x, ev.y);
        }
        PointerEvent se = eventFor(nullptr, hit, ev.x, ev.y);
        fireStage(StageEvent::Release, se);
        fireStage(StageEvent::Tap, se);
        break;
    }
    case T::PointerLeave: {
        if (pressed_ && contains(root_.get(), pressed_)) setLook(pressed_, ButtonLook::Up);
        pressed_ = nullptr;
        setHover(nullptr);
        fireStage(StageEvent::Leave, eventFor(nullptr, nullptr, pointerX_, pointerY_));
        break;
    }
    case T::Wheel: {
        // The wheel scrolls what lies under the pointer, bubbling like a press; it presses nothing.
        if (!std::isfinite(ev.wheelY) || ev.wheelY == 0) break;
        std::vector<View*> chain;
        for (View* v = hitTest(ev.x, ev.y); v; v = v->parent)
            chain.push_back(v);
        for (View* v : chain) {
            if (gone(v)) break;
            PointerHandler h = v->onWheel;
            if (!h) continue;
            PointerEvent e = eventFor(v, chain.front(), ev.x, ev.y);
            e.wheelY = ev.wheelY;
            h(e);
        }
        break;
    }
    case T::Text: {
        dropHiddenFocus();
        if (focused_ && contains(root_.get(), focused_)) {
            TextEdit edit;
            for (char32_t c : utf8::codePoints(ev.text)) {
                if (c < 0x20 || c == 0x7f) { // control characters never reach a field
                    edit.filtered = true;
                    continue;
                }
                if (focused_->maxChars > 0 && utf8::length(focused_->text) >= size_t(focused_->maxChars)) {
                    edit.capped = true;
                    break;
                }
                utf8::append(focused_->text, c);
            }
            // The field says what it left out, so that the player is not left to wonder.
            if (auto told = focused_->onEdit) told(edit);
        }
        break;
    }
    case T::Key:
        dropHiddenFocus();
        if (focused_ && ev.key == DeviceKey::Backspace) {
            utf8::popBack(focused_->text);
            if (auto told = focused_->onEdit) told(TextEdit{});
        }
        if (focused_ && ev.key == DeviceKey::Enter) {
            // Enter submits the field (a dialog's decide); the keyboard goes first.
            std::function<void()> submit = focused_->onSubmit;
            focus(nullptr);
            if (submit) submit();
        }
        break;
    default:
        break;
    }
}

} // namespace tf
