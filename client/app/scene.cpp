// The scene on show: what it owns, and the leave sequence that ends all of it.
#include "app/scene.h"

#include <functional>
#include <utility>

namespace tf {

Scene::Scene(AppRoot& a, std::string name, std::string layout)
    : app(a), name_(std::move(name)), layout_(layout.empty() ? name_ : std::move(layout)),
      owner_(a.scheduler.newOwner()) {}

Scene::~Scene() {
    close();
}

View* Scene::view(const std::string& path) {
    View* v = root_ ? root_->find(path) : nullptr;
    if (!v && root_ && app.lookupMisses.size() < 64) app.lookupMisses.push_back(root_->name + "/" + path);
    return v;
}

View* Scene::dialog(const std::string& name) const {
    auto it = dialogs_.find(name);
    return it == dialogs_.end() ? nullptr : it->second.get();
}

void Scene::adoptDialog(View& dialog) {
    dialogs_[dialog.name] = &dialog;
}

void Scene::wireControls(const std::vector<SceneControl>& controls) {
    for (const SceneControl& c : controls)
        app.wireControl(view(c.name), c.op, [this](View& control) { removeControl(control); });
}

uint64_t Scene::listenStage(StageEvent type, std::function<void(const PointerEvent&)> fn) {
    uint64_t id = app.stage.listen(type, std::move(fn));
    stageListeners_.push_back(id);
    return id;
}

void Scene::unlistenStage(uint64_t id) {
    app.stage.unlisten(id);
    std::erase(stageListeners_, id);
}

std::vector<const View*> Scene::heldViews() const {
    std::vector<const View*> out;
    const auto* begin = static_cast<const char*>(dynamic_cast<const void*>(this));
    const size_t size = objectSize();
    for (const ViewRef* r : ViewRef::all()) {
        const auto* at = reinterpret_cast<const char*>(r);
        if (std::less_equal<>()(begin, at) && std::less<>()(at, begin + size) && r->get())
            out.push_back(r->get());
    }
    for (const auto& [n, d] : dialogs_)
        if (d) out.push_back(d.get());
    return out;
}

void Scene::place(std::unique_ptr<View> root) {
    root_ = &app.stage.sceneLayer().addChild(std::move(root));
    // A dialog is a container at the top of the layout that starts hidden; the cover is one too.
    for (auto& child : root_->children) {
        if (child->kind != ViewKind::Container || child->visible || child->name.empty()) continue;
        dialogs_[child->name] = child.get();
    }
    for (auto& [n, d] : dialogs_)
        d->visible = false;
}

void Scene::close() {
    if (closed_) return;
    closed_ = true;
    leave();
    app.deleteLoaderMC(1);
    app.scheduler.cancelOwner(owner_);
    app.cancelRequests(owner_);
    for (uint64_t id : stageListeners_)
        app.stage.unlisten(id);
    stageListeners_.clear();
    dialogs_.clear();
    // The root is let go first: while the views go, the scene has none to hand out.
    if (View* old = root_) {
        root_ = nullptr;
        app.stage.sceneLayer().removeChild(*old);
    }
}

} // namespace tf
