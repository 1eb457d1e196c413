// The shared account dialogs drawn in a few languages, saved under build/captures/ for review.
#include "scene/headless_fixture.h"
#include "screens/ranking_scene.h"

namespace tf::testing {
namespace {

using DialogCaptures = HeadlessTest;

// Walks the name dialogs once per language, starting from the real ranking scene. It compares no
// pixels; the pictures are its result.
TEST_F(DialogCaptures, TheNameDialogsAreDrawnInEveryScript) {
    for (const char* lang : {"en", "th", "vi", "ko"}) {
        // The locale is built from the language, for example "th" with "th-XX".
        launchToTitle({lang, {std::string(lang) + "-XX"}});
        AppRoot& root = app->root();
        root.enterScene("ranking");
        root.scene<RankingScene>()->rn_noName();
        ASSERT_TRUE(app->type("ranking/menuEntry/nameMC", "Zoë"));
        // The order matters: each step hides the dialog the step before it left open. The first
        // does nothing, because rn_noName() has already opened the entry.
        const std::pair<const char*, std::function<void()>> dialogs[] = {
            {"entry", [] {}},
            {"entry2",
             [&] {
                 root.hideDialog(root.dialog("menuEntry"));
                 root.menuEntry2Init();
             }},
            {"error",
             [&] {
                 root.hideDialog(root.dialog("menuEntry2"));
                 root.menuErrorInit(3);
             }},
            {"errorID",
             [&] {
                 root.hideDialog(root.dialog("menuError"));
                 root.menuErrorIDInit(3, root.getServerConnectErrorMsg());
             }},
        };
        for (auto& [name, show] : dialogs) {
            show();
            // Gives names such as dialog_entry_en, so no language overwrites another's pictures.
            capture("dialog_" + std::string(name) + "_" + lang);
        }
        restart();
    }
}

} // namespace
} // namespace tf::testing
