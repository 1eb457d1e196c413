#include "http/http_server.hpp"

#include "http/metrics.hpp"
#include "http/pages.hpp"
#include "http/watch_page.hpp"
#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <unistd.h>
#include <utility> // Boost 1.74's asio/awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/clock.hpp"
#include "base/cores.hpp"
#include "base/text.hpp"
#include "http/client_address.hpp"
#include "service/reply.hpp"
#include "service/service.hpp"

namespace tfs {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
// Sockets and streams bound to their io_context's own executor type: the type-erased default
// copied and destroyed an executor object at every step of every request.
using Executor = net::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;
using Stream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;

namespace {

// A request that needs the database and has waited this long for a thread is answered busy.
constexpr auto kQueueWait = std::chrono::seconds(2);
// The readiness probe's answer: whether the database answered within this.
constexpr auto kReadyBound = std::chrono::seconds(1);

// Every path the metrics count by name: the endpoints, the pages and the probes.
std::vector<std::string> countedPaths() {
    std::vector<std::string> paths{"/healthz", "/readyz"};
    for (const Service::Endpoint& e : Service::endpoints())
        paths.emplace_back(e.path);
    for (std::string_view page : pagePaths())
        paths.emplace_back(page);
    return paths;
}

// 127.0.0.1:8787, [::1]:8787
std::string hostPort(const tcp::endpoint& ep) {
    std::string host = ep.address().to_string();
    if (ep.address().is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

Reply plainReply(int status, std::string text) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(text);
    reply.result = "-";
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

std::string_view view(beast::string_view s) {
    return {s.data(), s.size()};
}

void logRequest(std::string_view address, std::string_view method, std::string_view path, int status,
                std::string_view result, double ms) {
    // Never the body or the query. Built in place in one buffer per thread: a line per request
    // must cost neither allocations nor printf.
    thread_local std::string line;
    line.clear();
    appendUtcNow(line);
    line += ' ';
    line += address;
    line += ' ';
    appendLogSafe(line, method, 16);
    line += ' ';
    appendLogSafe(line, path);
    char number[24];
    auto put = [&](long long v) {
        auto end = std::to_chars(number, number + sizeof number, v).ptr;
        line.append(number, end);
    };
    line += ' ';
    put(status);
    line += ' ';
    line += result;
    line += ' ';
    long long us = std::llround(std::max(0.0, ms) * 1000);
    put(us / 1000);
    line += '.';
    line += static_cast<char>('0' + us / 100 % 10);
    line += static_cast<char>('0' + us / 10 % 10);
    line += static_cast<char>('0' + us % 10);
    line += "ms\n";
    logLine(line);
}

} // namespace

class Session;

// The sessions of one I/O thread that wait for a request (idle keep-alives, headers still
// arriving), by address, each address's oldest first: when the server is full, the one that has
// waited longest of the address holding the most makes room for a new client.
struct IdleList {
    struct Entry {
        std::chrono::steady_clock::time_point since;
        std::weak_ptr<Session> session;
    };
    using Queue = std::list<Entry>;
    // Takes `entry` off its address's queue, and the queue off the map once it is empty.
    void erase(const std::string& key, Queue::iterator entry) {
        auto q = byAddress.find(key);
        q->second.erase(entry);
        if (q->second.empty()) byAddress.erase(q);
    }
    std::mutex mutex;
    std::unordered_map<std::string, Queue> byAddress;
};

struct Shared {
    Shared(Service& s, const HttpOptions& o, std::size_t ioThreads)
        : service(s), options(o), readPool(static_cast<std::size_t>(std::max(1, o.readThreads))),
          writePool(static_cast<std::size_t>(std::max(1, o.writeThreads))),
          metrics(countedPaths(), ioThreads), idleLists(ioThreads) {}
    Service& service;
    HttpOptions options;
    // Whatever needs the database runs here, never on an I/O thread: a stuck database then holds
    // up only the requests that need it.
    net::thread_pool readPool;
    net::thread_pool writePool;
    Metrics metrics; // a shard per context
    WatchPages watchPages;

    enum class Admission { In, AddressFull, Refused, OverShare };

    // Takes a connection slot for `key`, or refuses it when the client is full, or the server is
    // full and the client holds its share or no connection waits idle that could make room. A
    // trusted proxy carries many clients, so only the total holds for it.
    Admission admit(const std::string& key, bool proxy) {
        std::lock_guard lock(limitsMutex);
        int have = 0;
        if (!proxy) {
            auto it = perAddress.find(key);
            have = it == perAddress.end() ? 0 : it->second;
            if (have >= options.maxPerAddress) return Admission::AddressFull;
        }
        if (openConnections - evicting >= options.maxConnections) {
            // Full: a newcomer is let in by closing the longest idle connection of the address that
            // holds the most (of those with one idle), if that is at least two more than the
            // newcomer holds: so the addresses even out, and one that already holds its share
            // cannot churn its way back in. A first connection may take one from anyone.
            bool in = evictIdle(have == 0 ? 1 : have + 2);
            if (!in) return have > 0 ? Admission::OverShare : Admission::Refused;
        }
        if (!proxy) recount(key, have, have + 1);
        ++openConnections;
        return Admission::In;
    }

    int open() {
        std::lock_guard lock(limitsMutex);
        return openConnections;
    }

    void release(const std::string& key, bool evicted) {
        std::lock_guard lock(limitsMutex);
        --openConnections;
        if (evicted) --evicting;
        if (key.empty()) return;
        auto it = perAddress.find(key);
        if (it != perAddress.end()) recount(key, it->second, it->second - 1);
    }

    // The count of connections from `key` goes from `from` to `to`, in both indexes.
    void recount(const std::string& key, int from, int to) {
        auto it = perAddress.find(key);
        if (it != perAddress.end()) byCount.erase({from, std::string_view(it->first)});
        if (to <= 0) {
            if (it != perAddress.end()) perAddress.erase(it);
            return;
        }
        if (it == perAddress.end()) it = perAddress.emplace(key, 0).first;
        it->second = to;
        byCount.emplace(to, std::string_view(it->first));
    }

    // An evicted session that had just begun a request keeps its connection.
    void evictionSpared() {
        std::lock_guard lock(limitsMutex);
        --evicting;
    }

    // Closes the connection that has waited longest for a request among those of the address
    // holding the most (of those with one waiting, and at least `atLeast`); ties go to the one
    // that waited longest. With limitsMutex held; false when no such connection waits.
    bool evictIdle(int atLeast);

    std::mutex limitsMutex;
    int openConnections = 0;
    int evicting = 0; // asked to close, not gone yet: their slots are as good as free
    std::unordered_map<std::string, int> perAddress;
    std::set<std::pair<int, std::string_view>> byCount; // the same, by count; views of perAddress's keys
    std::vector<IdleList> idleLists;                    // one per context

    std::atomic<bool> draining{false};
    std::mutex sessionsMutex;
    std::unordered_map<void*, std::function<void()>> sessions; // each entry asks one session to stop
    std::function<void()> lastSessionGone;

    // Answers the store still owes (Service::handleLater): the server waits for them before its
    // contexts go, since each one posts to its connection's context.
    std::mutex owedMutex;
    std::condition_variable owedPaid;
    int owed = 0;
    struct Owed {
        Shared& shared;
        explicit Owed(Shared& s) : shared(s) {
            std::lock_guard lock(shared.owedMutex);
            ++shared.owed;
        }
        ~Owed() {
            std::lock_guard lock(shared.owedMutex);
            if (--shared.owed == 0) shared.owedPaid.notify_all();
        }
        Owed(const Owed&) = delete;
        Owed& operator=(const Owed&) = delete;
    };
    void awaitOwed() {
        std::unique_lock lock(owedMutex);
        owedPaid.wait(lock, [this] { return owed == 0; });
    }
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    // The slot for `key` has been taken by Shared::admit; it is given back with the session.
    Session(Socket&& socket, Shared& shared, IdleList& idle, Metrics::Shard& metrics, std::string address,
            std::string key)
        : stream_(std::move(socket)), shared_(shared), idle_(idle), metrics_(metrics),
          address_(std::move(address)), key_(std::move(key)), buffer_(kMaxBuffered + shared.options.maxBody) {
    }

    ~Session() {
        bool evicted;
        {
            std::lock_guard lock(idle_.mutex);
            if (listed_) idle_.erase(key_, idleAt_);
            evicted = evicted_;
        }
        shared_.release(key_, evicted);
        std::function<void()> gone;
        {
            std::lock_guard lock(shared_.sessionsMutex);
            shared_.sessions.erase(this);
            if (shared_.draining && shared_.sessions.empty()) gone = shared_.lastSessionGone;
        }
        if (gone) gone();
    }

    void start() {
        std::weak_ptr<Session> weak = shared_from_this();
        {
            std::lock_guard lock(shared_.sessionsMutex);
            shared_.sessions.emplace(this, [weak] {
                if (auto self = weak.lock())
                    net::post(self->stream_.get_executor(), [self] { self->stop(); });
            });
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // Asked by the acceptor, which has taken this session off its idle list, to make room.
    void evict() {
        if (awaitingRequest_ && !writing_) return close();
        // A request arrived meanwhile: it is answered, and the slot was only lent.
        {
            std::lock_guard lock(idle_.mutex);
            evicted_ = false;
        }
        shared_.evictionSpared();
    }

  private:
    // A request header beyond 8 KiB is refused, and the buffer holds at most that plus one body: no
    // client makes the server hold more for it than this.
    static constexpr std::size_t kHeaderLimit = 8 * 1024;
    static constexpr std::size_t kMaxBuffered = 2 * kHeaderLimit;

    void listIdle() {
        awaitingRequest_ = true;
        std::lock_guard lock(idle_.mutex);
        if (listed_) idle_.erase(key_, idleAt_);
        IdleList::Queue& queue = idle_.byAddress[key_];
        idleAt_ =
            queue.insert(queue.end(), IdleList::Entry{std::chrono::steady_clock::now(), weak_from_this()});
        listed_ = true;
    }

    void unlistIdle() {
        awaitingRequest_ = false;
        std::lock_guard lock(idle_.mutex);
        if (listed_) idle_.erase(key_, idleAt_);
        listed_ = false;
    }

    void stop() {
        // Between requests (or partway into one) the read is cancelled; a reply being written
        // finishes first, then the connection closes.
        if (!writing_) stream_.cancel();
    }

    void readHeader() {
        if (shared_.draining) return close();
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(shared_.options.maxBody);
        listIdle();
        stream_.expires_after(std::chrono::seconds(shared_.options.idleSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        unlistIdle();
        if (ec) return onReadError(ec);
        started_ = std::chrono::steady_clock::now();
        auto& req = parser_->get();
        // The app sends every body with its length. A chunked body would bring chunk extensions and
        // trailers, which no limit here bounds: it is refused before a byte of it is read.
        if (req.count(http::field::transfer_encoding) != 0)
            return refuse(411, "Please send the request with a Content-Length.", "chunked_body");
        if (auto length = parser_->content_length(); length && *length > shared_.options.maxBody)
            return refuse(413, "Request too large.", "body_too_large");
        if (beast::iequals(req[http::field::expect], "100-continue") && !parser_->is_done()) {
            auto cont =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            writing_ = true;
            http::async_write(stream_, *cont,
                              [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
                                  self->writing_ = false;
                                  if (wec) return self->close();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onBody, shared_from_this()));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) return refuse(413, "Request too large.", "body_too_large");
        if (ec) return onReadError(ec);
        handle();
    }

    void onReadError(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::operation_aborted ||
            ec.category() != http::make_error_code(http::error::bad_method).category())
            return close();
        if (!started_) started_ = std::chrono::steady_clock::now();
        if (ec == http::error::body_limit) return refuse(413, "Request too large.", "body_too_large");
        if (ec == http::error::header_limit)
            return refuse(431, "Request header too large.", "header_too_large");
        if (ec == http::error::buffer_overflow) return refuse(413, "Request too large.", "body_too_large");
        refuse(400, "The request could not be read.", "malformed");
    }

    // Whom the pass limits count this request against: the peer, or whom a trusted proxy names.
    std::string clientKey(const http::request<http::string_body>& req) const {
        if (shared_.options.trustedProxies.empty()) return key_;
        std::string forwarded;
        auto [from, to] = req.equal_range("X-Forwarded-For");
        for (auto it = from; it != to; ++it) {
            if (!forwarded.empty()) forwarded += ',';
            forwarded += view(it->value());
        }
        return addressKey(forwardedClient(address_, forwarded, shared_.options.trustedProxies));
    }

    void handle() {
        auto& req = parser_->get();
        std::string_view target = view(req.target());
        std::string path(target.substr(0, target.find('?')));
        // A reply to HEAD carries a body the client will not read: end the connection after it.
        bool keepAlive = req.keep_alive() && req.method() != http::verb::head;
        const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
        if (get && path == "/healthz") return send(plainReply(200, "ok\n"), keepAlive, nullptr);
        if (get && path == "/readyz") return answerReadiness(keepAlive);
        if (get && path.rfind("/watch/", 0) == 0)
            return answerWatchPage(path.substr(7), clientKey(req), keepAlive);
        std::optional<std::string> html =
            (req.method() == http::verb::get || req.method() == http::verb::head) ? pageFor(path)
                                                                                  : std::nullopt;
        if (html) {
            Reply reply;
            reply.body = std::move(*html);
            reply.result = "-";
            reply.contentType = "text/html; charset=utf-8";
            return send(std::move(reply), keepAlive, nullptr);
        }
        if (!shared_.service.knows(path)) return send(falseReply("Not found.", 404), keepAlive, nullptr);
        if (req.method() != http::verb::post)
            return send(falseReply("Method not allowed.", 405), keepAlive, "POST");
        // Whatever may wait for the database leaves the I/O thread, so that pages and refusals never
        // wait for it: writes (which may wait their turn for the writer) go to the write pool, reads
        // to the read pool unless they cannot wait (a hand-off costs three times the read itself);
        // the answer comes back to this connection's thread.
        std::string client = clientKey(req);
        const bool writes = shared_.service.writes(path);
        if (!writes && shared_.options.readsOnIoThreads)
            return send(shared_.service.handle(path, req.body(), client), keepAlive, nullptr);
        // What memory alone answers (a kept list) needs no hand-off, which costs more than it.
        if (!writes)
            if (std::optional<Reply> kept = shared_.service.answerFromMemory(path, req.body()))
                return send(std::move(*kept), keepAlive, nullptr);
        if (writes) {
            // A write the store keeps without a writer's wait skips the pool: the store answers it.
            Service::Answer answer = [self = shared_from_this(),
                                      owed = std::make_shared<Shared::Owed>(shared_),
                                      keepAlive](Reply reply) {
                net::post(self->stream_.get_executor(),
                          [self, reply = std::move(reply), keepAlive]() mutable {
                              self->sendAfterHold(std::move(reply), keepAlive);
                          });
            };
            if (shared_.service.handleLater(path, req.body(), client, answer)) return;
        }
        // A write that reads alone refuse (a rate or a pass-try limit already reached) is answered
        // here too: a flood of them would otherwise crowd the write pool's queue, and every I/O
        // thread, lists and all, would wait to hand its writes over.
        if (writes)
            if (std::optional<Reply> refused = shared_.service.refuseEarly(path, req.body(), client))
                return sendAfterHold(std::move(*refused), keepAlive);
        net::thread_pool& pool = writes ? shared_.writePool : shared_.readPool;
        net::post(pool, [self = shared_from_this(), path = std::move(path), body = std::move(req.body()),
                         client = std::move(client), keepAlive, writes,
                         queued = std::chrono::steady_clock::now()]() mutable {
            // Behind a stuck database the queue grows: what waited too long is answered busy rather
            // than sent to wait again.
            auto waited = std::chrono::steady_clock::now() - queued;
            self->shared_.metrics.databaseQueue(self->metrics_, writes,
                                                std::chrono::duration<double>(waited).count());
            Reply reply;
            if (waited > kQueueWait) {
                reply = falseReply("The server is busy. Please try again.", 503);
                reply.refusal = "queue_wait";
            } else {
                reply = self->shared_.service.handle(path, body, client);
            }
            net::post(self->stream_.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
                self->send(std::move(reply), keepAlive, nullptr);
            });
        });
    }

    // A refusal that asks for it is held a while first, so that a flood of them is slowed.
    void sendAfterHold(Reply reply, bool keepAlive) {
        if (reply.holdMs <= 0) return send(std::move(reply), keepAlive, nullptr);
        auto hold = std::make_shared<net::steady_timer>(stream_.get_executor(),
                                                        std::chrono::milliseconds(reply.holdMs));
        hold->async_wait(
            [self = shared_from_this(), hold, reply = std::move(reply),
             keepAlive](beast::error_code) mutable { self->send(std::move(reply), keepAlive, nullptr); });
    }

    void refuse(int status, std::string_view message, std::string_view cause) {
        Reply reply = falseReply(message, status);
        reply.refusal = cause;
        send(std::move(reply), false, nullptr);
    }

    // A kept game's public page: read on the read pool, as the lists are. Past its pace an address
    // is answered here without any work while this process remembers refusing it.
    void answerWatchPage(std::string token, std::string client, bool keepAlive) {
        if (shared_.service.watchPageTooFast(client, false)) return send(watchTooFast(), keepAlive, nullptr);
        net::post(shared_.readPool, [self = shared_from_this(), token = std::move(token),
                                     client = std::move(client), keepAlive] {
            Reply reply;
            reply.result = "-";
            reply.contentType = "text/html; charset=utf-8";
            try {
                if (self->shared_.service.watchPageTooFast(client, true)) {
                    reply = watchTooFast();
                } else {
                    std::optional<std::string> page =
                        self->shared_.watchPages.page(token, self->shared_.service.watchedReplay(token));
                    reply.status = page ? 200 : 404;
                    reply.body = page ? std::move(*page) : watchNotFoundPage();
                }
            } catch (const std::exception& e) {
                logFault(std::string("watch page: ") + e.what());
                reply = falseReply("The server could not complete the request.", 500);
            }
            net::post(self->stream_.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
                self->send(std::move(reply), keepAlive, nullptr);
            });
        });
    }

    static Reply watchTooFast() {
        Reply reply;
        reply.status = 429;
        reply.result = "-";
        reply.contentType = "text/html; charset=utf-8";
        reply.body = watchTooFastPage();
        reply.retryAfterS = 60;
        reply.refusal = "rate";
        return reply;
    }

    // Answered 503 past kReadyBound, so that a stuck database makes the probe fail, not hang; the
    // check itself waits on the read pool, never on this thread.
    void answerReadiness(bool keepAlive) {
        if (shared_.draining) return send(plainReply(503, "stopping\n"), keepAlive, nullptr);
        auto answered = std::make_shared<bool>(false); // this session's thread only
        auto timer = std::make_shared<net::steady_timer>(stream_.get_executor(), kReadyBound);
        timer->async_wait([self = shared_from_this(), answered, keepAlive](beast::error_code ec) {
            if (ec || *answered) return;
            *answered = true;
            self->send(plainReply(503, "database not answering\n"), keepAlive, nullptr);
        });
        net::post(shared_.readPool, [self = shared_from_this(), answered, timer, keepAlive] {
            bool ok = self->shared_.service.databaseAnswers();
            net::post(self->stream_.get_executor(), [self, answered, timer, keepAlive, ok] {
                if (*answered) return;
                *answered = true;
                timer->cancel();
                self->send(ok ? plainReply(200, "ready\n") : plainReply(503, "database not answering\n"),
                           keepAlive, nullptr);
            });
        });
    }

    void send(Reply reply, bool keepAlive, const char* allow) {
        keepAlive = keepAlive && !shared_.draining;
        // After a parse error the parser holds whatever part of the request line it got.
        std::string_view method = "-";
        std::string_view path = "-";
        unsigned version = 11;
        if (parser_) {
            auto& req = parser_->get();
            if (!req.method_string().empty()) method = view(req.method_string());
            std::string_view target = view(req.target());
            if (!target.empty()) path = target.substr(0, target.find('?'));
            version = req.version();
        }
        double ms =
            started_ ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *started_)
                           .count()
                     : 0.0;
        logRequest(address_, method, path, reply.status, reply.result, ms);
        shared_.metrics.request(metrics_, path, reply.status, ms / 1000);
        if (!reply.refusal.empty()) shared_.metrics.refused(metrics_, reply.refusal);
        started_.reset();

        res_ = {};
        res_.version(version);
        res_.result(static_cast<unsigned>(reply.status));
        res_.set(http::field::content_type, reply.contentType);
        if (allow) res_.set(http::field::allow, allow);
        if (reply.retryAfterS > 0) res_.set(http::field::retry_after, std::to_string(reply.retryAfterS));
        res_.body() = std::move(reply.body);
        res_.keep_alive(keepAlive);
        res_.prepare_payload();
        writing_ = true;
        stream_.expires_after(std::chrono::seconds(shared_.options.idleSeconds));
        http::async_write(stream_, res_,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this(), keepAlive));
    }

    void onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
        writing_ = false;
        if (ec) return close();
        if (!keepAlive || shared_.draining) return lingerClose();
        readHeader();
    }

    // After a refusal part of the body may still be on its way; reading it off before closing keeps
    // the kernel from answering it with a reset that would discard our reply at the client.
    void lingerClose() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(std::chrono::seconds(2));
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > 256 * 1024) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    Stream stream_;
    Shared& shared_;
    IdleList& idle_;
    Metrics::Shard& metrics_; // this session's context's
    std::string address_;
    std::string key_;
    beast::flat_buffer buffer_;
    // Guarded by idle_.mutex: the acceptor takes sessions off the list.
    IdleList::Queue::iterator idleAt_;
    bool listed_ = false;
    bool evicted_ = false;
    // This session's own thread only.
    bool awaitingRequest_ = false;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
    bool writing_ = false;

    friend struct Shared;
};

bool Shared::evictIdle(int atLeast) {
    std::vector<std::unique_lock<std::mutex>> locks;
    for (IdleList& list : idleLists)
        locks.emplace_back(list.mutex);
    // The richest addresses first; among as many as this of them, the longest wait goes.
    constexpr int kCandidates = 64;
    IdleList* from = nullptr;
    IdleList::Queue::iterator chosen;
    std::string key;
    int fromCount = 0, looked = 0;
    for (auto it = byCount.rbegin(); it != byCount.rend() && it->first >= atLeast && looked < kCandidates;
         ++it, ++looked) {
        if (from && it->first < fromCount) break;
        std::string candidate(it->second);
        for (IdleList& list : idleLists) {
            auto q = list.byAddress.find(candidate);
            if (q == list.byAddress.end() || (from && q->second.front().since >= chosen->since)) continue;
            from = &list;
            chosen = q->second.begin();
            key = candidate;
            fromCount = it->first;
        }
    }
    if (!from) return false;
    // One on its way out takes itself off the list.
    std::shared_ptr<Session> session = chosen->session.lock();
    if (!session) return false;
    from->erase(key, chosen);
    session->listed_ = false;
    session->evicted_ = true;
    locks.clear();
    // Moved, not copied: the last reference must never drop here, under limitsMutex, where the
    // session's destructor would wait for that same lock.
    auto executor = session->stream_.get_executor();
    net::post(executor, [session = std::move(session)] { session->evict(); });
    ++evicting;
    return true;
}

// One io_context per thread, each connection pinned to one of them: no strands, and no hand-offs
// between threads for every completion (a shared io_context spent much of its time in futexes).
struct HttpServer::Impl {
    // Context 0 has a thread of its own for the acceptor, the signals and the deadline: under a
    // flood of connections, accepting and refusing them never waits behind requests.
    Impl(Service& service, const HttpOptions& options)
        : shared(service, withThreads(options), static_cast<std::size_t>(threadCount(options)) + 1) {
        int n = threadCount(options) + 1;
        for (int i = 0; i < n; ++i) {
            contexts.push_back(std::make_unique<net::io_context>(1));
            guards.emplace_back(contexts.back()->get_executor());
        }
        acceptor.emplace(*contexts[0]);
        signals.emplace(*contexts[0], SIGINT, SIGTERM);
        hangups.emplace(*contexts[0], SIGHUP);
        deadline.emplace(*contexts[0]);
        heldTimer.emplace(*contexts[0]);
        listenOn(*acceptor, "--listen", options.host, options.port);
        if (!options.metricsHost.empty()) {
            metricsAcceptor.emplace(*contexts[0]);
            listenOn(*metricsAcceptor, "--metrics-listen", options.metricsHost, options.metricsPort);
        }
    }

    void listenOn(tcp::acceptor& a, const std::string& option, const std::string& host, unsigned short port) {
        std::string given =
            (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
        auto fail = [&](const std::string& what, const beast::error_code& ec) {
            std::string cause = ec.message();
            if (!cause.empty())
                cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
            throw std::runtime_error(option + " " + given + ": " + what + ": " + cause);
        };
        beast::error_code ec;
        tcp::resolver resolver(*contexts[0]);
        auto found = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec) fail("cannot resolve " + host, ec);
        std::optional<tcp::endpoint> endpoint;
        for (const auto& entry : found)
            if (!endpoint || (endpoint->address().is_v6() && entry.endpoint().address().is_v4()))
                endpoint = entry.endpoint();
        if (!endpoint) fail("cannot resolve " + host, net::error::host_not_found);
        std::string address = hostPort(*endpoint);
        a.open(endpoint->protocol(), ec);
        if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) a.bind(*endpoint, ec);
        if (ec) fail("bind " + address, ec);
        a.listen(net::socket_base::max_listen_connections, ec);
        if (ec) fail("listen " + address, ec);
    }

    static int threadCount(const HttpOptions& o) {
        if (o.threads > 0) return o.threads;
        return std::max(2, usableCores());
    }

    static HttpOptions withThreads(HttpOptions o) {
        if (o.readThreads <= 0) o.readThreads = threadCount(o);
        return o;
    }

    void accept() {
        std::size_t index = 1 + next++ % (contexts.size() - 1);
        net::io_context& target = *contexts[index];
        acceptor->async_accept(target, [this, index](beast::error_code ec, Socket socket) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            if (ec) {
                // Out of descriptors or the like: wait a little rather than spin.
                auto timer = std::make_shared<net::steady_timer>(*contexts[0], std::chrono::milliseconds(50));
                timer->async_wait([this, timer](beast::error_code) { accept(); });
                return;
            }
            beast::error_code endpointError;
            auto remote = socket.remote_endpoint(endpointError);
            std::string address = endpointError ? std::string("-") : remote.address().to_string();
            std::string key = addressKey(address);
            bool proxy = inAnyRange(address, shared.options.trustedProxies);
            if (proxy) key.clear(); // counted in the total only
            Shared::Admission admission = shared.admit(key, proxy);
            ++accepted;
            Metrics::Shard& counts = shared.metrics.shard(0);
            if (admission == Shared::Admission::OverShare) {
                shared.metrics.refused(counts, "over_share");
                hold(std::move(socket));
                return accept();
            }
            if (admission != Shared::Admission::In) {
                shared.metrics.refused(counts, admission == Shared::Admission::AddressFull ? "address_full"
                                                                                           : "server_full");
                // Refused at once rather than queued: a full client waits on nobody else's time.
                beast::error_code closeError;
                socket.close(closeError);
                return accept();
            }
            beast::error_code optionError;
            socket.set_option(tcp::no_delay(true), optionError);
            std::make_shared<Session>(std::move(socket), shared, shared.idleLists[index],
                                      shared.metrics.shard(index), std::move(address), std::move(key))
                ->start();
            accept();
        });
    }

    // The metrics listener: one request a connection, a few connections at a time, all on context 0
    // (a scrape every few seconds needs no more).
    void acceptMetrics() {
        metricsAcceptor->async_accept(*contexts[0], [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !metricsAcceptor->is_open()) return;
            if (ec) {
                auto timer = std::make_shared<net::steady_timer>(*contexts[0], std::chrono::milliseconds(50));
                timer->async_wait([this, timer](beast::error_code) { acceptMetrics(); });
                return;
            }
            if (metricsSessions >= kMetricsSessions) {
                beast::error_code closeError;
                socket.close(closeError);
            } else {
                serveMetrics(std::move(socket));
            }
            acceptMetrics();
        });
    }

    struct MetricsExchange {
        explicit MetricsExchange(tcp::socket s) : stream(std::move(s)) { parser.header_limit(8 * 1024); }
        beast::tcp_stream stream;
        beast::flat_buffer buffer{16 * 1024};
        http::request_parser<http::empty_body> parser;
        http::response<http::string_body> response;
    };

    void serveMetrics(tcp::socket socket) {
        ++metricsSessions;
        auto x = std::make_shared<MetricsExchange>(std::move(socket));
        x->stream.expires_after(std::chrono::seconds(5));
        http::async_read(x->stream, x->buffer, x->parser, [this, x](beast::error_code ec, std::size_t) {
            if (ec) return endMetrics(*x);
            auto& req = x->parser.get();
            std::string_view target = view(req.target());
            std::string_view path = target.substr(0, target.find('?'));
            auto& res = x->response;
            res.version(req.version());
            res.keep_alive(false);
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            if (req.method() != http::verb::get && req.method() != http::verb::head) {
                res.result(http::status::method_not_allowed);
                res.set(http::field::allow, "GET");
            } else if (path == "/metrics") {
                res.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
                res.body() = shared.metrics.render({shared.open(), accepted, logLinesDropped(),
                                                    faultsReported(), shared.service.scoresWaiting()});
            } else if (path == "/healthz") {
                res.body() = "ok\n";
            } else {
                res.result(http::status::not_found);
                res.body() = "not found\n";
            }
            res.prepare_payload();
            http::async_write(x->stream, res, [this, x](beast::error_code, std::size_t) { endMetrics(*x); });
        });
    }

    void endMetrics(MetricsExchange& x) {
        beast::error_code ec;
        x.stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        x.stream.socket().close(ec);
        --metricsSessions;
    }
    static constexpr int kMetricsSessions = 8;

    // A connection refused because its address holds its share of a full server is closed only a
    // second later: closed at once, it would be back at once, and a flood of such returns queued
    // ahead of every new client. At most an eighth of the cap are held; past that they are closed
    // at once.
    void hold(Socket socket) {
        if (held.size() >= heldMax()) {
            beast::error_code ec;
            socket.close(ec);
            return;
        }
        held.emplace_back(std::chrono::steady_clock::now(), std::move(socket));
        if (held.size() == 1) closeHeldLater();
    }

    void closeHeldLater() {
        heldTimer->expires_at(held.front().first + kHeldFor);
        heldTimer->async_wait([this](beast::error_code ec) {
            if (ec) return;
            auto now = std::chrono::steady_clock::now();
            while (!held.empty() && held.front().first + kHeldFor <= now) {
                beast::error_code closeError;
                held.front().second.close(closeError);
                held.pop_front();
            }
            if (!held.empty()) closeHeldLater();
        });
    }

    // Descriptors for these are set aside beside the connections' (see main).
    std::size_t heldMax() const {
        return static_cast<std::size_t>(std::max(16, shared.options.maxConnections / 8));
    }
    static constexpr auto kHeldFor = std::chrono::seconds(1);

    void awaitHangup() {
        hangups->async_wait([this](beast::error_code ec, int) {
            if (ec) return;
            if (shared.options.onHangup) shared.options.onHangup();
            awaitHangup();
        });
    }

    void stopAll() {
        for (auto& c : contexts)
            c->stop();
    }

    // Runs on context 0, where the acceptor, the signals and the deadline live.
    void beginStop() {
        shared.draining = true;
        beast::error_code ec;
        acceptor->close(ec);
        if (metricsAcceptor) metricsAcceptor->close(ec);
        heldTimer->cancel();
        hangups->cancel();
        for (auto& [since, socket] : held)
            socket.close(ec);
        held.clear();
        // Whatever still hangs after this is cut off.
        deadline->expires_after(std::chrono::seconds(5));
        deadline->async_wait([this](beast::error_code wec) {
            if (!wec) stopAll();
        });
        std::vector<std::function<void()>> stops;
        bool none;
        {
            std::lock_guard lock(shared.sessionsMutex);
            for (auto& [key, stop] : shared.sessions)
                stops.push_back(stop);
            shared.lastSessionGone = [this] { stopAll(); };
            none = shared.sessions.empty();
        }
        if (none) stopAll();
        for (auto& stop : stops)
            stop();
    }

    Shared shared;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::signal_set> signals;
    std::optional<net::signal_set> hangups;
    std::optional<net::steady_timer> deadline;
    std::optional<net::steady_timer> heldTimer;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Socket>> held; // context 0 only
    std::size_t next = 0;
    std::uint64_t accepted = 0; // context 0 only
    std::optional<tcp::acceptor> metricsAcceptor;
    int metricsSessions = 0; // context 0 only
};

HttpServer::HttpServer(Service& service, const HttpOptions& options)
    : impl_(std::make_unique<Impl>(service, options)) {}

HttpServer::~HttpServer() = default;

std::string HttpServer::metricsAddress() const {
    if (!impl_->metricsAcceptor) return {};
    return "http://" + hostPort(impl_->metricsAcceptor->local_endpoint()) + "/metrics";
}

std::string HttpServer::baseAddress() const {
    return "http://" + hostPort(impl_->acceptor->local_endpoint()) + "/";
}

void HttpServer::run() {
    Impl& s = *impl_;
    s.signals->async_wait([&s](beast::error_code ec, int) {
        if (!ec) s.beginStop();
    });
    s.awaitHangup();
    s.accept();
    if (s.metricsAcceptor) s.acceptMetrics();
    // A fault escaping a handler costs that connection, never the thread or the process.
    auto runContext = [&s](std::size_t i) {
        for (;;) {
            try {
                s.contexts[i]->run();
                return;
            } catch (const std::exception& e) {
                logLine(std::string("tenfall-server: request failed: ") + e.what() + "\n");
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < s.contexts.size(); ++i)
        threads.emplace_back(runContext, i);
    runContext(0);
    for (auto& t : threads)
        t.join();
    // Handlers still queued run to their end; their answers go to stopped contexts and are dropped.
    s.shared.awaitOwed();
    s.shared.readPool.join();
    s.shared.writePool.join();
    std::lock_guard lock(s.shared.sessionsMutex);
    s.shared.lastSessionGone = nullptr; // sessions left over die with their io_context
}

} // namespace tfs
