// The desktop web view with its real engine, on an X server of its own (Xvfb), against loopback
// pages that stand in for the posting page: addresses arrive in order (a redirect to "complete",
// a page reached twice, a page that goes elsewhere by itself), other schemes are refused, a page
// that cannot load is an error, and a close closes.
#include "platform/headless/headless_platform.h"
#include "platform/sdl/process_web_view.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tf {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// An X server of our own, whatever display the machine has, so the run is the same everywhere.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "800x1000x24", "-nolisten",  "tcp",      nullptr};
        if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        ::close(fds[1]);
        // It writes its display number once it is ready for clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A loopback port that nobody listens on.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct WebViewEngineFixture : ::testing::Test {
    std::unique_ptr<Xvfb> x;
    httplib::Server server;
    std::thread serving;
    std::string base;
    HeadlessWebView fallback;
    Strings locations, errors;
    std::unique_ptr<ProcessWebView> view;

    void SetUp() override {
        if (::access(TENFALL_WEBVIEW_EXE, X_OK) != 0) FAIL() << "no helper at " << TENFALL_WEBVIEW_EXE;
        x = std::make_unique<Xvfb>();
        if (x->display().empty())
            GTEST_SKIP() << "no X server can be started here (Xvfb is missing or failed)";
        ::setenv("DISPLAY", x->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");

        auto page = [](const std::string& body) {
            return [body](const httplib::Request&, httplib::Response& res) {
                res.set_content("<!doctype html><html><body>" + body + "</body></html>", "text/html");
            };
        };
        server.Get("/post", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/post/complete?id=7");
        });
        server.Get("/post/complete", page("<h1>Posted</h1>"));
        server.Get("/home", page("<h1>Home</h1>"));
        server.Get("/away",
                   page("<h1>Away</h1><script>setTimeout(() => location.href = '/home', 50)</script>"));
        server.Get("/refuse", page("<script>location.href = 'file:///etc/hostname';"
                                   "setTimeout(() => location.href = '/after', 300)</script>"));
        server.Get("/after", page("<h1>After</h1>"));
        server.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2500ms); // longer than the helper's patience in the test
            res.set_content("late", "text/plain");
        });
        int port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        base = "http://127.0.0.1:" + std::to_string(port);
        serving = std::thread([this] { server.listen_after_bind(); });

        view = std::make_unique<ProcessWebView>(
            Strings{TENFALL_WEBVIEW_EXE}, fallback, [](float x0, float y0, float w, float h) {
                return stageRectOnScreen(100, 50, 480, 800, 480, 800, x0, y0, w, h);
            });
        view->onLocationChange = [this](const std::string& u) { locations.push_back(u); };
        view->onLoadError = [this](const std::string& e) { errors.push_back(e); };
        view->open(40, 100, 400, 600);
    }
    void TearDown() override {
        view.reset();
        server.stop();
        if (serving.joinable()) serving.join();
        x.reset();
    }
    template <class Pred> bool pumpUntil(Pred done) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            view->poll();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Loads and waits until the view has reported `count` addresses in all.
    void loadUntil(const std::string& path, size_t count) {
        size_t failed = errors.size();
        view->load(base + path);
        ASSERT_TRUE(pumpUntil([&] { return locations.size() >= count || errors.size() > failed; }))
            << path << ": only " << locations.size() << " addresses";
    }
};

TEST_F(WebViewEngineFixture, AddressesArriveInOrderAndOtherSchemesAreRefused) {
    // The address asked for is not reached: the one it redirects to is.
    loadUntil("/post", 1);
    ASSERT_EQ(view->state(), ProcessWebView::State::Running) << "the helper did not start under Xvfb";
    loadUntil("/home", 2);
    loadUntil("/home", 3);
    loadUntil("/away", 5);
    // The page tries a file, is held back, and goes on to a page of the web.
    loadUntil("/refuse", 7);
    EXPECT_EQ(locations, (Strings{base + "/post/complete?id=7", base + "/home", base + "/home",
                                  base + "/away", base + "/home", base + "/refuse", base + "/after"}));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(view->isOpen());
    EXPECT_TRUE(fallback.loads.empty());
}

TEST_F(WebViewEngineFixture, AFailedLoadIsAnErrorAndACloseCloses) {
    view->load("http://127.0.0.1:" + std::to_string(closedPort()) + "/post");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    ASSERT_EQ(view->state(), ProcessWebView::State::Running) << "the helper did not start under Xvfb";
    EXPECT_EQ(errors.size(), 1u);
    view->load("file:///etc/passwd");
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 2; }));
    EXPECT_NE(errors[1].find("refused"), std::string::npos) << errors[1];
    EXPECT_TRUE(locations.empty()) << "a failed load reached " << locations.front();

    loadUntil("/home", 1);
    view->load(base + "/away"); // still speaking when it is closed
    view->close();
    ASSERT_TRUE(pumpUntil([&] { return view->closesPending() == 0; }));
    EXPECT_FALSE(view->isOpen());
    EXPECT_FALSE(view->busy());
    for (int i = 0; i < 60; ++i) {
        view->poll();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(locations, Strings{base + "/home"}) << "the closed page still spoke";

    // The next open has a page of its own.
    view->open(40, 100, 400, 600);
    loadUntil("/post", 2);
    EXPECT_EQ(locations.back(), base + "/post/complete?id=7");
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(WebViewEngineFixture, APageThatNeverAnswersIsAnError) {
    view = std::make_unique<ProcessWebView>(Strings{TENFALL_WEBVIEW_EXE, "--stall-seconds", "1"}, fallback,
                                            [](float x0, float y0, float w, float h) {
                                                return ScreenRect{int(x0), int(y0), int(w), int(h)};
                                            });
    view->onLocationChange = [this](const std::string& u) { locations.push_back(u); };
    view->onLoadError = [this](const std::string& e) { errors.push_back(e); };
    view->open(40, 100, 400, 600);
    view->load(base + "/silent");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    ASSERT_EQ(view->state(), ProcessWebView::State::Running) << "the helper did not start under Xvfb";
    EXPECT_NE(errors[0].find("did not answer"), std::string::npos) << errors[0];
    EXPECT_TRUE(locations.empty());
    // A page that answers in time is no error, and the given-up load says nothing more.
    loadUntil("/home", 1);
    EXPECT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_TRUE(view->isOpen());
}

} // namespace
} // namespace tf
