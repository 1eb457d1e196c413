// Requests on both HTTP clients: time limits against a server that never answers, and
// cancellation, which must keep both callbacks silent.
#include "platform/headless/headless_http.h"
#include "platform/scheduler.h"
#include "platform/sdl/curl_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tf {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
int listenOnLoopback(int backlog, uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ADD_FAILURE() << "cannot listen on loopback";
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback listener that takes connections and never says a word.
class SilentServer {
  public:
    SilentServer() {
        fd_ = listenOnLoopback(8, port_);
        thread_ = std::thread([this] {
            while (!stop_) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) break;
                if (stop_) {
                    ::close(c);
                    break;
                }
                accepted_.push_back(c); // held open, unread, unanswered
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        // accept() may not wake for shutdown alone: a last connection of our own does it.
        int poke = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        ::connect(poke, reinterpret_cast<sockaddr*>(&a), sizeof a);
        thread_.join();
        ::close(poke);
        for (int c : accepted_)
            ::close(c);
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hang/"; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> accepted_;
    std::thread thread_;
};

// A loopback server that starts an answer and then sends one byte in a while, for ever: fast
// enough for every stall limit. It notes when the client has closed the connection.
class TricklingServer {
  public:
    TricklingServer() {
        fd_ = listenOnLoopback(1, port_);
        thread_ = std::thread([this] {
            pollfd listening{fd_, POLLIN, 0};
            while (!stop_ && ::poll(&listening, 1, 50) == 0) {
            }
            if (stop_) return;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<";
            ::send(c, head, sizeof head - 1, MSG_NOSIGNAL);
            while (!stop_) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    char buf[4096];
                    if (::recv(c, buf, sizeof buf, 0) <= 0) { // the request read, then the close
                        closed_ = true;
                        break;
                    }
                    continue;
                }
                ::send(c, "x", 1, MSG_NOSIGNAL);
            }
            ::close(c);
        });
    }
    ~TricklingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow/"; }
    bool closedByClient() const { return closed_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, closed_{false};
    std::thread thread_;
};

// A loopback server that answers every POST at once with "ok".
class AnsweringServer {
  public:
    AnsweringServer() {
        // An answer cut off mid-way: the length promises more than ever comes.
        server_.Post("/cut/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/xml", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false; // drop the connection
                sink.write("<response><result>tr", 20);
                return true;
            });
        });
        server_.Post("/huge/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(CurlHttp::kMaxAnswerBytes + 1, 'x'), "text/xml");
        });
        // The same without a length in front: the cap must hold while the bytes come.
        server_.Post("/huge-chunked/", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                if (offset > CurlHttp::kMaxAnswerBytes) return false;
                const std::string piece(64 * 1024, 'x');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        server_.Post(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/xml");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~AnsweringServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path = "answer/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Polls until the predicate holds or the deadline passes; a hang shows as a failed test, not
// a stuck run.
template <class Pred> bool pollUntil(CurlHttp& http, Pred done, std::chrono::seconds deadline = 15s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done() && std::chrono::steady_clock::now() < end)
        http.poll(20);
    return done();
}

struct Outcome {
    int answers = 0, failures = 0;
    std::string body;
    HttpFailure why = HttpFailure::NoAnswer;
    std::function<void(const std::string&)> onAnswer() {
        return [this](const std::string& b) {
            ++answers;
            body = b;
        };
    }
    std::function<void(HttpFailure)> onFailure() {
        return [this](HttpFailure w) {
            ++failures;
            why = w;
        };
    }
};

TEST(PlatformCurlHttp, AServerThatNeverAnswersFailsAfterTheStallLimit) {
    SilentServer server;
    CurlHttp http(HttpLimits{2000ms, 1s});
    Outcome o;
    RequestId id = http.post(server.url(), {{"a", "1"}}, o.onAnswer(), o.onFailure());
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(pollUntil(http, [&] { return o.failures + o.answers > 0; })) << "the request never ended";
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.answers, 0);
    EXPECT_FALSE(http.busy());
}

TEST(PlatformCurlHttp, AnAnswerCutShortOrOverTheCapIsAFailureThatSaysWhich) {
    AnsweringServer server;
    CurlHttp http(HttpLimits{2000ms, 2s});
    const std::pair<const char*, HttpFailure> cases[] = {
        {"cut/", HttpFailure::NoAnswer},
        {"huge/", HttpFailure::TooLarge},
        {"huge-chunked/", HttpFailure::TooLarge},
    };
    for (auto [path, why] : cases) {
        Outcome o;
        http.post(server.url(path), {}, o.onAnswer(), o.onFailure());
        ASSERT_TRUE(pollUntil(http, [&] { return o.failures + o.answers > 0; })) << path;
        EXPECT_EQ(o.failures, 1) << path;
        EXPECT_EQ(o.answers, 0) << path;
        EXPECT_EQ(o.why, why) << path;
    }
    Outcome whole; // the same server's whole answers still arrive
    http.post(server.url(), {}, whole.onAnswer(), whole.onFailure());
    ASSERT_TRUE(pollUntil(http, [&] { return whole.answers > 0; }));
    EXPECT_EQ(whole.body, "ok");
}

TEST(PlatformCurlHttp, ACancelledRequestStaysSilentAndIsLetGo) {
    AnsweringServer answering;
    SilentServer silent;
    CurlHttp http(HttpLimits{2000ms, 1s});
    Outcome cancelledAnswer, cancelledHang, kept;
    RequestId a = http.post(answering.url(), {}, cancelledAnswer.onAnswer(), cancelledAnswer.onFailure());
    RequestId h = http.post(silent.url(), {}, cancelledHang.onAnswer(), cancelledHang.onFailure());
    http.poll(20); // under way
    http.cancel(a);
    http.cancel(h);
    RequestId k = http.post(answering.url(), {}, kept.onAnswer(), kept.onFailure());
    EXPECT_TRUE(a != h && h != k && a != k && a && h && k);

    ASSERT_TRUE(pollUntil(http, [&] { return kept.answers + kept.failures > 0; }));
    EXPECT_EQ(kept.answers, 1);
    EXPECT_EQ(kept.body, "ok");
    EXPECT_FALSE(http.busy()); // the cancelled ones hold no transfer
    // Longer than the stall limit: the cancelled hang would have failed by now.
    auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end)
        http.poll(20);
    EXPECT_EQ(cancelledAnswer.answers + cancelledAnswer.failures, 0);
    EXPECT_EQ(cancelledHang.answers + cancelledHang.failures, 0);

    // Finished, unknown and repeated ids are left alone.
    http.cancel(k);
    http.cancel(a);
    http.cancel(0);
    http.cancel(999);
    EXPECT_EQ(kept.answers, 1);
}

TEST(PlatformCurlHttp, CancellingATransferUnderWayClosesItsConnection) {
    TricklingServer server;
    CurlHttp http(HttpLimits{2000ms, 1s});
    Outcome o;
    RequestId id = http.post(server.url(), {{"a", "1"}}, o.onAnswer(), o.onFailure());
    auto end = std::chrono::steady_clock::now() + 1500ms; // longer than the stall limit
    while (std::chrono::steady_clock::now() < end)
        http.poll(20);
    ASSERT_TRUE(http.busy()) << "a byte now and then keeps the transfer going";
    EXPECT_FALSE(server.closedByClient());
    http.cancel(id);
    end = std::chrono::steady_clock::now() + 5s;
    while (!server.closedByClient() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(server.closedByClient()) << "the connection stays open after the cancel";
    EXPECT_EQ(o.answers + o.failures, 0);
}

TEST(PlatformCurlHttp, AnAnswerMayCancelAnotherThatFinishedAlongsideIt) {
    AnsweringServer server;
    CurlHttp http;
    int ran = 0;
    RequestId first = 0, second = 0;
    first = http.post(
        server.url(), {}, [&](const std::string&) { ++ran, http.cancel(second); },
        [&](HttpFailure) { ++ran; });
    second = http.post(
        server.url(), {}, [&](const std::string&) { ++ran, http.cancel(first); },
        [&](HttpFailure) { ++ran; });
    // Whether both land in one poll or not, the first to arrive silences the other.
    http.finishAll();
    EXPECT_EQ(ran, 1);
}

TEST(PlatformHeadlessHttp, ACancelledRequestCanNoLongerBeSettled) {
    Scheduler clock;
    HeadlessHttp http(clock);
    Outcome kept, dropped;
    RequestId k = http.post("http://x/keep/", {{"n", "1"}}, kept.onAnswer(), kept.onFailure());
    RequestId d = http.post("http://x/drop/", {}, dropped.onAnswer(), dropped.onFailure());
    EXPECT_NE(k, 0u);
    EXPECT_NE(k, d);
    http.cancel(d);
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_TRUE(http.requests[1].cancelled);
    EXPECT_FALSE(http.requests[0].cancelled);
    EXPECT_FALSE(http.answer(1, "late"));
    EXPECT_FALSE(http.fail(1));
    EXPECT_EQ(http.answerAll("/drop/", "late"), 0);
    EXPECT_EQ(dropped.answers + dropped.failures, 0);

    // A settled request is not cancelled after the fact; unknown ids change nothing.
    EXPECT_TRUE(http.answer(0, "fine"));
    http.cancel(k);
    http.cancel(0);
    http.cancel(77);
    EXPECT_FALSE(http.requests[0].cancelled);
    EXPECT_EQ(kept.answers, 1);
    EXPECT_EQ(kept.body, "fine");
}

TEST(PlatformHeadlessHttp, AnAnswerOverTheCapIsRefusedAsTheRealClientRefusesIt) {
    Scheduler clock;
    HeadlessHttp http(clock);
    Outcome whole, huge;
    http.post("http://x/whole/", {}, whole.onAnswer(), whole.onFailure());
    http.post("http://x/huge/", {}, huge.onAnswer(), huge.onFailure());
    EXPECT_TRUE(http.answer(0, std::string(HttpClient::kMaxAnswerBytes, 'x')));
    EXPECT_TRUE(http.answer(1, std::string(HttpClient::kMaxAnswerBytes + 1, 'x')));
    EXPECT_EQ(whole.answers, 1);
    EXPECT_EQ(huge.answers, 0);
    EXPECT_EQ(huge.failures, 1);
    EXPECT_EQ(huge.why, HttpFailure::TooLarge);
}

TEST(PlatformHeadlessHttp, CancellingARealRequestBeforeItsAnswerLandsKeepsItSilent) {
    AnsweringServer server;
    Scheduler clock;
    HeadlessHttp http(clock);
    http.useRealServer();
    Outcome kept, dropped;
    http.post(server.url(), {}, kept.onAnswer(), kept.onFailure());
    RequestId d = http.post(server.url(), {}, dropped.onAnswer(), dropped.onFailure());
    http.cancel(d); // the transfer is done; its answer waits for the next logical millisecond
    clock.advanceMs(5);
    EXPECT_EQ(kept.answers, 1);
    EXPECT_EQ(kept.body, "ok");
    EXPECT_EQ(dropped.answers + dropped.failures, 0);
}

} // namespace
} // namespace tf
