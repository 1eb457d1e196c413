// The desktop web view's game side against a fake helper that speaks its protocol: start on first
// use, addresses and errors in order, the view following the window, closes that silence the
// closed page, a helper that dies, and the fall back to the browser when none can start.
#include "platform/headless/headless_platform.h"
#include "platform/sdl/process_web_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tf {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(StageRectOnScreen, FollowsTheWindowAndItsLetterbox) {
    struct Case {
        int winX, winY, winW, winH;
        ScreenRect expected;
    };
    // The stage rectangle (40, 100, 400, 600) of a 480 x 800 stage.
    const Case cases[] = {
        {0, 0, 480, 800, {40, 100, 400, 600}},        {100, 50, 480, 800, {140, 150, 400, 600}},
        {100, 50, 240, 400, {120, 100, 200, 300}},    // half size
        {0, 0, 960, 800, {280, 100, 400, 600}},       // bars left and right
        {0, 0, 480, 1000, {40, 200, 400, 600}},       // bars above and below
        {-300, 20, 720, 1200, {-240, 170, 600, 900}}, // partly off the screen, larger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.winX << "," << c.winY << " " << c.winW << "x" << c.winH);
        EXPECT_EQ(stageRectOnScreen(c.winX, c.winY, c.winW, c.winH, 480, 800, 40, 100, 400, 600), c.expected);
    }
    // However small, the view keeps a pixel.
    ScreenRect tiny = stageRectOnScreen(0, 0, 48, 80, 480, 800, 0, 0, 1, 1);
    EXPECT_EQ(tiny.w, 1);
    EXPECT_EQ(tiny.h, 1);
}

struct ProcessWebViewFixture : ::testing::Test {
    std::string log = ::testing::TempDir() + "fake_webview_" + std::to_string(::getpid()) + ".log";
    int winX = 1000, winY = 500;
    HeadlessWebView fallback;
    Strings locations, errors;
    std::unique_ptr<ProcessWebView> view;

    void make(Strings helper) {
        view.reset(); // the old one lets go of the fallback before the new one takes it
        view = std::make_unique<ProcessWebView>(
            std::move(helper), fallback, [this](float x, float y, float w, float h) {
                return stageRectOnScreen(winX, winY, 240, 400, 480, 800, x, y, w, h);
            });
        view->onLocationChange = [this](const std::string& u) { locations.push_back(u); };
        view->onLoadError = [this](const std::string& e) { errors.push_back(e); };
    }
    void SetUp() override {
        std::remove(log.c_str());
        make({"/bin/sh", TENFALL_FAKE_WEBVIEW, "ready", log});
    }
    void TearDown() override {
        view.reset();
        std::remove(log.c_str());
    }
    // The game's loop: poll, never wait on the helper; bounded so a fault fails rather than hangs.
    template <class Pred> bool pumpUntil(Pred done) {
        auto end = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            view->poll();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    Strings commandsSeen() const {
        std::ifstream in(log);
        Strings lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

TEST_F(ProcessWebViewFixture, StartsOnFirstUseAndReportsAddressesAndErrorsInOrder) {
    EXPECT_EQ(view->state(), ProcessWebView::State::Idle);
    view->open(40, 100, 400, 600);
    EXPECT_TRUE(view->isOpen());
    EXPECT_TRUE(view->busy());
    view->load("http://h/redirect");
    view->load("http://h/home");
    view->load("http://h/home");
    view->load("http://h/fail");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(view->state(), ProcessWebView::State::Running);
    // The noise the fake sends first arrives as nothing.
    EXPECT_EQ(locations, (Strings{"http://h/redirect", "http://h/complete", "http://h/home", "http://h/home",
                                  "http://h/fail"}));
    EXPECT_EQ(errors, Strings{"cannot reach http://h/fail"});
    EXPECT_TRUE(view->isOpen());
    EXPECT_TRUE(fallback.loads.empty());

    // The game window moved: the view goes with it.
    winX = 0;
    winY = 20;
    view->follow();
    view->stopLoading();
    view->close();
    ASSERT_TRUE(pumpUntil([&] { return view->closesPending() == 0; }));
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(commandsSeen(),
              (Strings{"open 1020 550 200 300", "load http://h/redirect", "load http://h/home",
                       "load http://h/home", "load http://h/fail", "open 20 70 200 300", "stop", "close"}));
}

TEST_F(ProcessWebViewFixture, WhatTheClosedPageSaidIsNotHeard) {
    view->open(0, 0, 480, 800);
    view->load("http://h/first");
    view->close(); // before the helper has answered the load
    ASSERT_TRUE(pumpUntil([&] { return view->closesPending() == 0; }));
    EXPECT_TRUE(locations.empty());
    EXPECT_FALSE(view->isOpen());
    view->load("http://h/while-closed"); // nothing to load into
    view->open(0, 0, 480, 800);
    view->load("http://h/second");
    ASSERT_TRUE(pumpUntil([&] { return !locations.empty(); }));
    EXPECT_EQ(locations, Strings{"http://h/second"});
    EXPECT_TRUE(errors.empty());
}

TEST_F(ProcessWebViewFixture, AHelperThatDiesIsALoadErrorAndAClosedViewAndStartsAgain) {
    view->open(0, 0, 480, 800);
    view->load("http://h/die");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(view->isOpen());
    EXPECT_EQ(view->state(), ProcessWebView::State::Idle);
    EXPECT_FALSE(view->busy());
    // Calls on the closed view go nowhere and hurt nothing.
    view->load("http://h/x");
    view->stopLoading();
    view->close();
    EXPECT_FALSE(view->poll());

    view->open(0, 0, 480, 800);
    view->load("http://h/again");
    ASSERT_TRUE(pumpUntil([&] { return !locations.empty(); }));
    EXPECT_EQ(view->state(), ProcessWebView::State::Running);
    EXPECT_EQ(locations, Strings{"http://h/again"});
    EXPECT_TRUE(fallback.loads.empty());
}

TEST_F(ProcessWebViewFixture, FallsBackToTheBrowserWhenNoHelperCanStart) {
    const Strings helpers[] = {
        {"/bin/sh", TENFALL_FAKE_WEBVIEW, "noready", log}, // no display
        {"/nonexistent/tenfall-webview"},                  // no program
    };
    for (const Strings& helper : helpers) {
        SCOPED_TRACE(helper.size() > 1 ? helper[2] : helper[0]);
        fallback = HeadlessWebView{};
        errors.clear();
        make(helper);
        view->open(40, 100, 400, 600);
        view->load("https://example.org/post");
        ASSERT_TRUE(pumpUntil([&] { return view->state() == ProcessWebView::State::Fallback; }));
        EXPECT_TRUE(view->isOpen());
        EXPECT_TRUE(fallback.isOpen());
        EXPECT_EQ(fallback.openRect, (std::array<float, 4>{40, 100, 400, 600}));
        EXPECT_EQ(fallback.loads, Strings{"https://example.org/post"});

        // The browser is handed web addresses alone; a refusal is heard on the next poll.
        view->load("file:///etc/passwd");
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(view->poll());
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(fallback.loads.size(), 1u);

        fallback.fail("no browser"); // the fallback's own errors come through
        EXPECT_EQ(errors.size(), 2u);
        view->close();
        EXPECT_FALSE(fallback.isOpen());
        EXPECT_FALSE(view->busy());
    }
}

} // namespace
} // namespace tf
