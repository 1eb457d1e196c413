// The desktop browser's opener run as a child, against stand-in openers on a PATH of our own: a
// failing opener and a missing one are heard of, a working one is not, and only web addresses
// reach it, whole, as its one argument.
#include "platform/sdl/desktop_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct DesktopBrowserFixture : ::testing::Test {
    fs::path dir;
    std::string oldPath;
    DesktopBrowser browser;

    void SetUp() override {
        char pattern[] = "/tmp/tenfall-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        ::setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // An opener that writes its arguments, one a line, to args.txt and leaves with `status`.
    void opener(int status) {
        const fs::path file = dir / "xdg-open";
        std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >" << (dir / "args.txt")
                            << "\nexit " << status << "\n";
        ::chmod(file.c_str(), 0755);
    }
    std::string args() {
        std::ifstream in(dir / "args.txt");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Polls until no verdict is awaited; the failures heard, with their reasons.
    std::vector<std::string> open(const std::string& url) {
        std::vector<std::string> heard;
        browser.open(url, [&](const std::string& why) { heard.push_back(why); });
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (browser.busy() && std::chrono::steady_clock::now() < end) {
            browser.poll();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(browser.busy());
        return heard;
    }
};

TEST_F(DesktopBrowserFixture, AFailingOrMissingOpenerIsHeardAndAWorkingOneIsNot) {
    const std::string url = "https://line.example/R/msg/text/?a%20b%26c=d%0Anext";
    EXPECT_EQ(open(url).size(), 1u) << "no opener on the PATH";

    opener(3); // xdg-open's "no browser found"
    std::vector<std::string> heard = open(url);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("3"), std::string::npos) << heard[0];
    EXPECT_EQ(args(), url + "\n") << "the address is the one argument, whole";

    opener(0);
    EXPECT_TRUE(open(url).empty());
    EXPECT_EQ(args(), url + "\n");
}

TEST_F(DesktopBrowserFixture, OnlyWebAddressesReachTheOpener) {
    opener(0);
    for (const std::string url : {"--help", "file:///etc/passwd", "javascript:alert(1)", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(open(url).size(), 1u);
        EXPECT_FALSE(fs::exists(dir / "args.txt"));
    }
}

} // namespace
} // namespace tf
