// No view the root holds outlives its scene: after every scene change each one is on the stage.
#include "app/scene.h"
#include "scene/headless_fixture.h"
#include "screens/ranking_lists_scene.h"

#include <algorithm>
#include <set>

namespace tf::testing {
namespace {

using HeldViews = HeadlessTest;

void collect(const View& v, std::set<const View*>& out) {
    out.insert(&v);
    for (const auto& c : v.children)
        collect(*c, out);
}

// Compared by address first: a pointer into a scene that went must not be read.
void expectAllOnStage(AppRoot& root, const std::string& step) {
    std::set<const View*> onStage;
    collect(root.stage.root(), onStage);
    for (const View* view : root.heldViews())
        EXPECT_TRUE(onStage.count(view)) << "a held view is off the stage after " << step;
}

TEST_F(HeldViews, EveryHeldViewIsOnTheStageAfterEverySceneChange) {
    launchToTitle();
    expectAllOnStage(root(), "start-up");
    for (const std::string& scene : AppRoot::sceneNames()) {
        if (scene.empty()) continue;
        root().enterScene(scene);
        expectAllOnStage(root(), "entering " + scene);
        // Each scene is left for another, and that one for the title again.
        const std::string next = scene == "other" ? "select" : "other";
        root().enterScene(next);
        expectAllOnStage(root(), "leaving " + scene + " for " + next);
        root().enterScene("title");
        expectAllOnStage(root(), "leaving " + next + " for title");
    }
}

// A scene class's own ViewRef members count as held, as its dialogs do.
class ProbeScene : public SceneOf<ProbeScene> {
  public:
    using SceneOf::SceneOf;
    ViewRef held;
};

TEST_F(HeldViews, TheViewsASceneObjectHoldsAreAmongTheHeldViews) {
    launchToTitle();
    ProbeScene probe(root(), "probe");
    EXPECT_TRUE(probe.heldViews().empty());
    probe.held = root().sceneRoot();
    const std::vector<const View*> held = probe.heldViews();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], root().sceneRoot());
    // The title's dialogs are held by the title's scene object.
    std::vector<const View*> all = root().heldViews();
    EXPECT_NE(std::find(all.begin(), all.end(), root().dialog("menuErrorSystem")), all.end());
}

// Scenes that share a base: the base's ViewRefs and the scene's own both count.
class ProbeBase : public Scene {
  public:
    using Scene::Scene;
    ViewRef inBase;
};
class DerivedProbe : public SceneOf<DerivedProbe, ProbeBase> {
  public:
    using SceneOf::SceneOf;
    int padding[64]{}; // puts the scene's own ViewRef well past the base's end
    ViewRef inDerived;
};

TEST_F(HeldViews, TheViewsOfASceneOnASharedBaseAreAmongTheHeldViews) {
    launchToTitle();
    DerivedProbe probe(root(), "probe");
    probe.inBase = root().sceneRoot();
    probe.inDerived = root().dialog("menuErrorSystem");
    const std::vector<const View*> held = probe.heldViews();
    EXPECT_NE(std::find(held.begin(), held.end(), root().sceneRoot()), held.end());
    EXPECT_NE(std::find(held.begin(), held.end(), root().dialog("menuErrorSystem")), held.end());
    // A ranking list's own scrolling list is held by the list's scene object.
    root().enterScene("rankingWorld");
    const View* container = root().scene<RankingListScene>()->scrollList.listBaseMC;
    ASSERT_NE(container, nullptr);
    std::vector<const View*> all = root().heldViews();
    EXPECT_NE(std::find(all.begin(), all.end(), container), all.end());
}

} // namespace
} // namespace tf::testing
