// A fresh headless app per test, with its own data and home folders.
#pragma once

#include "shell/headless_app.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tf::testing {

inline std::string makeTempDir(const char* tag) {
    std::string pattern = std::string("/tmp/tenfall-") + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? made : "/tmp";
}

// A bare dialog on the current scene, above its cover, with the named children (names ending in
// "MC" are input fields, the rest buttons): for dialogs whose scene is not drawn yet.
inline View* addTestDialog(AppRoot& root, const std::string& name, const std::vector<std::string>& children) {
    auto d = makeView(name, ViewKind::Container, 30, 200, 420, 360);
    d->visible = false;
    float y = 20;
    for (const std::string& c : children) {
        const bool input = c.size() > 2 && c.compare(c.size() - 2, 2, "MC") == 0;
        d->addChild(makeView(c, input ? ViewKind::Input : ViewKind::Button, 20, y, 200, 50));
        y += 60;
    }
    return &root.sceneRoot()->addChild(std::move(d));
}

struct AppOptions {
    std::string lang = "en";
    std::vector<std::string> locales = {"en-US"};
    uint64_t seed = 7;
    std::string now = "2026-12-23 10:00:00";
    std::string server = ""; // --server; empty: none given
};

// The ten languages as devices report them: Thai, Indonesian and Vietnamese only by their locale.
inline std::vector<AppOptions> everyLanguage() {
    return {{"en", {"en-US"}}, {"es", {"es-ES"}},    {"fr", {"fr-FR"}},    {"pt", {"pt-BR"}},
            {"ko", {"ko-KR"}}, {"zh-CN", {"zh-CN"}}, {"zh-TW", {"zh-TW"}}, {"xu", {"th-TH"}},
            {"xu", {"id-ID"}}, {"xu", {"vi-VN"}}};
}

class HeadlessTest : public ::testing::Test {
  protected:
    void TearDown() override {
        app.reset();
        std::error_code ec;
        for (auto& d : dirs)
            std::filesystem::remove_all(d, ec);
    }

    HeadlessApp& launch(const AppOptions& o = {}) {
        dataDir = makeTempDir("data");
        homeDir = makeTempDir("home");
        dirs.push_back(dataDir);
        dirs.push_back(homeDir);
        return relaunch(o);
    }

    // Ends the app, if one runs, and starts a new one on the same data and home folders.
    HeadlessApp& relaunch(const AppOptions& o = {}) {
        app.reset();
        LaunchOptions lo;
        lo.headless = true;
        lo.assetsDir = std::string(TENFALL_BINARY_DIR) + "/assets";
        lo.dataDir = dataDir;
        lo.homeDir = homeDir;
        lo.lang = o.lang;
        lo.locales = o.locales;
        lo.seed = o.seed;
        lo.now = o.now;
        lo.baseUrl = o.server;
        app = std::make_unique<HeadlessApp>(lo);
        auto problems = app->start();
        for (auto& p : problems)
            ADD_FAILURE() << "asset problem: " << p;
        return *app;
    }

    // Start-up and the logo, on to the title.
    HeadlessApp& launchToTitle(const AppOptions& o = {}) {
        launch(o);
        return toTitle();
    }
    HeadlessApp& relaunchToTitle(const AppOptions& o = {}) {
        relaunch(o);
        return toTitle();
    }
    HeadlessApp& toTitle() {
        app->waitMs(3000);
        EXPECT_EQ(app->sceneName(), "title");
        settleTitle();
        return *app;
    }
    // What a player on a fresh install meets first: the day's friend list (answered here with no
    // friends) and the welcome prompt, closed. Tests of those use launch() instead.
    void settleTitle() {
        app->platform.headlessHttp().answerAll("friend/list/", "<response><result>false</result></response>");
        View* welcome = app->find("title/menuBegin");
        if (welcome && welcome->visibleOnStage()) app->tap("title/menuBegin/btnClose");
    }

    AppRoot& root() { return app->root(); }
    HeadlessHttp& http() { return app->platform.headlessHttp(); }
    HeadlessWebView& web() { return app->platform.headlessWebView(); }
    // The view is there and shown, with every ancestor.
    bool shown(const std::string& path) const {
        View* v = app->find(path);
        return v && v->visibleOnStage();
    }

    // Ends the app and lets its folders go, so that the next launch starts afresh.
    void restart() {
        TearDown();
        dirs.clear();
    }

    // The stage as a player sees it, saved as build/captures/NAME.png for review.
    void capture(const std::string& name) {
        const std::string out = std::string(TENFALL_BINARY_DIR) + "/captures";
        std::filesystem::create_directories(out);
        const std::string file = out + "/" + name + ".png";
        std::string why;
        ASSERT_TRUE(app->shot(file, &why)) << why;
        EXPECT_GT(std::filesystem::file_size(file), 10000u) << file; // a drawn screen, not an empty one
    }

    void tap(const std::string& path) {
        std::string why;
        ASSERT_TRUE(app->tap(path, &why)) << why;
    }

    std::unique_ptr<HeadlessApp> app;
    std::vector<std::string> dirs;
    std::string dataDir, homeDir; // the folders of the latest launch
};

} // namespace tf::testing
