// Scene: the screen on show. It owns what lives exactly as long as the screen does: its views,
// its dialogs, its timers and frame handlers (its owner id), its stage listeners and the
// requests it sent. Closing it ends all of them; AppRoot closes it before entering the next.
#pragma once

#include "app/app_root.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tf {

class Scene {
  public:
    // `layout` is the layout the scene's views are built from (the scene's name by default).
    Scene(AppRoot& app, std::string name, std::string layout = "");
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Closes the scene if AppRoot has not: a scene never outlives what it owns.
    virtual ~Scene();

    const std::string& name() const { return name_; }
    const std::string& layout() const { return layout_; }
    OwnerId owner() const { return owner_; }
    View* root() const { return root_; }

    // A view of the scene by path; a miss is recorded for the wiring test.
    View* view(const std::string& path);
    // A dialog of the scene's layout by name, found (and hidden) at entry; nullptr if it has none.
    View* dialog(const std::string& name) const;
    // A dialog built in code after entry, found by its name from then on.
    void adoptDialog(View& dialog);

    // Wires each named control: pressable, its tap runs the operation, its removal runs
    // removeControl.
    void wireControls(const std::vector<SceneControl>& controls);
    // A stage-wide pointer listener that ends with the scene.
    uint64_t listenStage(StageEvent type, std::function<void(const PointerEvent&)> fn);
    void unlistenStage(uint64_t id);
    const std::vector<uint64_t>& stageListeners() const { return stageListeners_; }

    // Every view the scene object holds (its ViewRefs and its dialogs).
    std::vector<const View*> heldViews() const;

    // Puts the built layout on the stage, then finds and hides the cover and every dialog.
    void place(std::unique_ptr<View> root);
    // The scene's entry operation, once its views are on the stage.
    virtual void enter() {}
    // The leave sequence, once: the scene's own leave step, the list let go, the loader deleted,
    // timers and frames cancelled, requests cancelled, listeners removed, then the views destroyed
    // with each control's removal handler.
    void close();

  protected:
    // The scene's own leave step, first of the leave sequence, while its views still stand.
    virtual void leave() {}
    // A wired control's view is going.
    virtual void removeControl(View& control) { AppRoot::unwireControl(control); }
    // The size of the most derived object, so that heldViews sees the derived scene's ViewRefs.
    virtual size_t objectSize() const = 0;

    AppRoot& app;

  private:
    std::string name_;
    std::string layout_;
    OwnerId owner_;
    ViewRef root_;
    std::map<std::string, ViewRef> dialogs_;
    std::vector<uint64_t> stageListeners_;
    bool closed_ = false;
};

// The base a scene class derives from: `class HowtoScene : public SceneOf<HowtoScene>`. Scenes
// that share a base class of their own name it second: `SceneOf<RankingWorldScene, RankingListScene>`.
template <class Self, class Base = Scene> class SceneOf : public Base {
  public:
    using Base::Base;

  protected:
    size_t objectSize() const final { return sizeof(Self); }
};

} // namespace tf
