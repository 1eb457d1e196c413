/*
 * Builds and edits the display tree, looks views up by name or path, and tells outsiders when a
 * view goes. Ownership runs downward through the children lists, while parent pointers lead back
 * up for positions, paths and visibility. Leaving the tree and being destroyed are separate
 * events: removal runs the onRemoved handlers while the views are still alive, and the destructor
 * later notifies the watchers and clears the refs. Those two lists are shared by all views in the
 * process.
 */
#include "platform/view.h"

#include <algorithm>

namespace tf {

namespace {

// Deepest first, so a control's handler sees its children already gone.
void fireRemoved(View& v) {
    for (auto& c : v.children)
        fireRemoved(*c);
    if (v.onRemoved) {
        RemovedHandler h = v.onRemoved; // the handler may unwire itself
        h(v);
    }
}

std::vector<View::Watcher*>& watchers() {
    static std::vector<View::Watcher*> w;
    return w;
}

// Built on first use, so a ViewRef with static lifetime finds the list ready and the list outlives
// it.
std::vector<ViewRef*>& refs() {
    static std::vector<ViewRef*> r;
    return r;
}

} // namespace

View::~View() {
    // Children go first, so their own notices are sent while this view's other fields still exist.
    children.clear();
    // This walks the live list, so viewDestroyed must not call watch or unwatch.
    for (Watcher* watcher : watchers())
        watcher->viewDestroyed(this);
    for (ViewRef* r : refs())
        if (r->v_ == this) r->v_ = nullptr;
}

void ViewRef::link() {
    refs().push_back(this);
}
ViewRef::~ViewRef() {
    // Refs mostly go in the reverse order they came, so the search starts at the back.
    auto& r = refs();
    auto it = std::find(r.rbegin(), r.rend(), this);
    // A reverse iterator's base is one element further on: in [a, b, c], found at b, it.base() is
    // c and next(it).base() is b.
    if (it != r.rend()) r.erase(std::next(it).base());
}
std::vector<const ViewRef*> ViewRef::all() {
    return {refs().begin(), refs().end()};
}

void View::watch(Watcher* watcher) {
    watchers().push_back(watcher);
}
void View::unwatch(Watcher* watcher) {
    std::erase(watchers(), watcher);
}

View& View::addChild(std::unique_ptr<View> c) {
    return addChildAt(std::move(c), children.size());
}

View& View::addChildAt(std::unique_ptr<View> c, size_t index) {
    c->parent = this;
    // An index past the end appends: with 3 children, 9 becomes 3.
    index = std::min(index, children.size());
    auto it = children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(c));
    return **it;
}

std::unique_ptr<View> View::removeChild(View& c) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto& p) { return p.get() == &c; });
    if (it == children.end()) return nullptr;
    std::unique_ptr<View> owned = std::move(*it);
    children.erase(it);
    // Detached before the handlers run, so they see no parent. The caller then owns the view, and
    // dropping the result destroys it.
    owned->parent = nullptr;
    fireRemoved(*owned);
    return owned;
}

void View::removeAllChildren() {
    // The list is read afresh each round, so children that a handler adds or removes are accounted
    // for.
    while (!children.empty())
        removeChild(*children.back());
}

View* View::child(std::string_view n) const {
    for (auto& c : children)
        if (c->name == n) return c.get();
    return nullptr;
}

View* View::find(std::string_view p) const {
    const View* cur = this;
    while (!p.empty() && cur) {
        size_t slash = p.find('/');
        std::string_view part = p.substr(0, slash);
        // Empty steps are skipped: "a//b" finds the same view as "a/b", and "" gives this view
        // itself.
        if (!part.empty()) cur = cur->child(part);
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
    }
    return const_cast<View*>(cur);
}

View* View::findDeep(std::string_view n) const {
    for (auto& c : children) {
        if (c->name == n) return c.get();
        // A match deep inside an earlier child wins over a later direct child.
        if (View* d = c->findDeep(n)) return d;
    }
    return nullptr;
}

std::string View::path() const {
    std::string p = name;
    // Up to the scene's own view: the stage and its layers are not part of a path.
    for (const View* v = parent; v && v->parent && v->parent->parent; v = v->parent)
        p = v->name + "/" + p;
    return p;
}

float View::stageX() const {
    return x + (parent ? parent->stageX() : 0);
}
float View::stageY() const {
    return y + (parent ? parent->stageY() : 0);
}

bool View::visibleOnStage() const {
    for (const View* v = this; v; v = v->parent)
        if (!v->visible) return false;
    return true;
}

std::unique_ptr<View> makeView(std::string name, ViewKind kind, float x, float y, float w, float h) {
    auto v = std::make_unique<View>(std::move(name), kind);
    v->x = x;
    v->y = y;
    v->w = w;
    v->h = h;
    if (kind == ViewKind::Text) v->mouseEnabled = false;
    return v;
}

TextBox textBox(const View& v) {
    return {v.text, v.html, v.style, v.w, v.h, v.autoHeight, v.kind == ViewKind::Button};
}

} // namespace tf
