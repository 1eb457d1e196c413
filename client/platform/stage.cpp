#include "platform/stage.h"

#include "platform/pictures.h"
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

bool takesKeyFocusItself(const View& v) {
    if (v.kind == ViewKind::Input) return v.mouseEnabled;
    if (!v.buttonMode) return false;
    // A pressable part of a view that takes taps whole (a link in a text): pressing it taps the
    // whole view there, as a finger on that part would.
    return v.onTap || (v.parent && !v.parent->mouseChildren && v.parent->onTap);
}

bool holdsKeyFocusable(const View& v) {
    for (auto& c : v.children)
        if (c->visible && (takesKeyFocusItself(*c) || holdsKeyFocusable(*c))) return true;
    return false;
}

// A control, or a list whose rows take no focus (a ranking): the keys then scroll it.
bool canTakeKeyFocus(const View& v) {
    if (takesKeyFocusItself(v)) return true;
    return v.onScrollBy && !holdsKeyFocusable(v);
}

focus::Rect intersect(const focus::Rect& a, const focus::Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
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
    if (input) setKeyFocus(input);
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

bool Stage::reaches(const View& v, float x, float y) const {
    View* hit = hitTest(x, y);
    for (View* p = hit; p; p = p->parent)
        if (p == &v) return true;
    for (View* p = v.parent; p; p = p->parent)
        if (p == hit && !p->mouseChildren) return true;
    return false;
}

focus::Rect Stage::stageRect(const View& v) const {
    float w = v.w, h = v.h;
    if (pictures_) naturalSize(*pictures_, v, w, h);
    return {v.stageX(), v.stageY(), w, h};
}

// Not covered: a tap at the middle of what shows of it reaches it. A row scrolled out of its
// list counts when the list itself is not covered, since moving the focus there scrolls it in.
bool Stage::reachable(const View& v) const {
    focus::Rect shows = stageRect(v);
    const View* window = nullptr;
    for (const View* p = v.parent; p; p = p->parent) {
        if (!p->clip) continue;
        shows = intersect(shows, stageRect(*p));
        if (!window) window = p;
    }
    if (shows.w > 0 && shows.h > 0) return reaches(v, shows.x + shows.w / 2, shows.y + shows.h / 2);
    if (!window) return false;
    focus::Rect w = stageRect(*window);
    return reaches(*window, w.x + w.w / 2, w.y + w.h / 2) || hitTest(w.x + w.w / 2, w.y + w.h / 2) == nullptr;
}

std::vector<View*> Stage::focusables() const {
    std::vector<View*> out;
    std::vector<View*> todo{root_.get()};
    while (!todo.empty()) {
        View* v = todo.back();
        todo.pop_back();
        if (!v->visible || v->alpha <= 0) continue;
        if (canTakeKeyFocus(*v) && reachable(*v)) out.push_back(v);
        for (auto it = v->children.rbegin(); it != v->children.rend(); ++it)
            todo.push_back(it->get());
    }
    return out;
}

View* Stage::keyFocus() {
    View* f = keyFocus_;
    auto takes = [this](View* v) { return v && v->visibleOnStage() && canTakeKeyFocus(*v) && reachable(*v); };
    if (takes(f)) return f;
    if (f && f->visibleOnStage() && canTakeKeyFocus(*f)) {
        // A dialog came over it: it waits under the dialog.
        if (coveredFocus_.size() >= 16) coveredFocus_.erase(coveredFocus_.begin());
        coveredFocus_.emplace_back(f);
    } else {
        // It went (its dialog closed, its screen was left): the one under it comes back, unless
        // that is still covered, by another dialog.
        while (!coveredFocus_.empty()) {
            View* under = coveredFocus_.back();
            if (takes(under)) {
                coveredFocus_.pop_back();
                keyFocus_ = under;
                return under;
            }
            if (under && under->visibleOnStage() && canTakeKeyFocus(*under)) break;
            coveredFocus_.pop_back();
        }
    }
    keyFocus_ = nullptr;
    std::vector<View*> all = focusables();
    std::vector<focus::Rect> rects;
    for (View* v : all)
        rects.push_back(stageRect(*v));
    const int first = focus::nextFocus(rects, -1, focus::Move::Next);
    if (first >= 0) setKeyFocus(all[size_t(first)]);
    return keyFocus_;
}

void Stage::setKeyFocus(View* control) {
    View* old = keyFocus_;
    if (old == control) return;
    // Leaving a control a dialog covers (the dialog's field took the focus): it comes back later.
    if (old && control && old->visibleOnStage() && !reachable(*old)) {
        if (coveredFocus_.size() >= 16) coveredFocus_.erase(coveredFocus_.begin());
        coveredFocus_.emplace_back(old);
    }
    keyFocus_ = control;
    if (!control) return;
    reveal(*control);
    // A field takes the typing while it has the focus; moving on from it ends the typing.
    if (control->kind == ViewKind::Input)
        focus(control);
    else if (focused_)
        focus(nullptr);
}

void Stage::reveal(const View& v) {
    for (View* p = v.parent; p; p = p->parent)
        if (p->onReveal) p->onReveal(v);
}

void Stage::moveKeyFocus(focus::Move move) {
    View* from = keyFocus();
    // A field being typed in is where the player is already: the first key moves on from it.
    if (!keyFocusShown_) {
        keyFocusShown_ = true;
        if (!from || from != focused_) {
            if (from) reveal(*from);
            return;
        }
    }
    // Up and Down scroll a list that has the focus, and leave it at its ends.
    if (from && from->onScrollBy && (move == focus::Move::Up || move == focus::Move::Down)) {
        const float step = std::max(40.f, from->h / 3) * (move == focus::Move::Up ? -1.f : 1.f);
        if (from->onScrollBy(step)) return;
    }
    std::vector<View*> all = focusables();
    std::vector<focus::Rect> rects;
    for (View* v : all)
        rects.push_back(stageRect(*v));
    const int at = int(std::find(all.begin(), all.end(), from) - all.begin());
    const int to = focus::nextFocus(rects, at < int(all.size()) ? at : -1, move);
    // From a link in a list's text, Up and Down read on: the list scrolls while what comes next
    // is out of its window (or outside it), so text between links and after the last one shows.
    if (from && (move == focus::Move::Up || move == focus::Move::Down) && !from->onTap && from->parent &&
        from->parent->onTap) {
        View* window = from->parent;
        while (window && !window->onScrollBy)
            window = window->parent;
        if (window) {
            const focus::Rect shows = stageRect(*window);
            bool nextShows = false;
            if (to >= 0) {
                const focus::Rect r = rects[size_t(to)];
                bool inside = false;
                for (const View* p = all[size_t(to)]->parent; p && !inside; p = p->parent)
                    inside = p == window;
                nextShows = inside && r.y >= shows.y && r.y + r.h <= shows.y + shows.h;
            }
            const float step = std::max(40.f, shows.h / 3) * (move == focus::Move::Up ? -1.f : 1.f);
            if (!nextShows && window->onScrollBy(step)) return;
        }
    }
    if (to >= 0) setKeyFocus(all[size_t(to)]);
}

std::optional<focus::Rect> Stage::focusRingRect() {
    View* f = focusRing();
    if (!f) return std::nullopt;
    focus::Rect r = stageRect(*f);
    for (const View* p = f->parent; p; p = p->parent)
        if (p->clip) r = intersect(r, stageRect(*p));
    return r;
}

std::optional<focus::Rect> Stage::focusRingPlace() {
    std::optional<focus::Rect> r = focusRingRect();
    // The ring lies outside the control: one as wide as the stage gets it drawn just inside.
    constexpr float kRingOut = 8;
    if (r) r = intersect(*r, {kRingOut, kRingOut, width_ - 2 * kRingOut, height_ - 2 * kRingOut});
    return r;
}

void Stage::pressKeyFocus() {
    View* f = keyFocus();
    if (!keyFocusShown_) {
        keyFocusShown_ = true;
        return;
    }
    if (!f) return;
    if (f->kind == ViewKind::Input) {
        focus(f); // back to typing in it
        return;
    }
    reveal(*f);
    const focus::Rect shows = *focusRingRect();
    InputEvent e;
    e.x = shows.x + shows.w / 2;
    e.y = shows.y + shows.h / 2;
    keyTap_ = true;
    e.type = InputEvent::Type::PointerDown;
    dispatch(e);
    e.type = InputEvent::Type::PointerUp;
    dispatch(e);
    keyTap_ = false;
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
        // A finger or the mouse hides the keyboard's focus; the focus follows what it pressed.
        if (!keyTap_) keyFocusShown_ = false;
        if (hit && canTakeKeyFocus(*hit)) setKeyFocus(hit);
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
