// HTTP/1.1 over Boost.Beast: a fixed set of I/O threads, each with its own io_context, every
// connection pinned to one of them. Writes, and reads that may wait, run on pools of their own,
// so a stuck database holds up only the requests that need it. When
// the server is full, an idle connection of the address holding the most makes room for a new
// client. Stops on SIGINT or SIGTERM after the requests in hand are answered; SIGHUP only calls
// HttpOptions::onHangup.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/client_address.hpp"

namespace tfs {

class Service;

struct HttpOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    int threads = 0;     // I/O threads; 0: one per core
    int readThreads = 0; // handlers of reads; 0: as many as I/O threads
    // Reads that never wait (SQLite's log mode lets readers pass a writer) may be answered on the
    // I/O thread; reads from a database across the network may hang with it, and must not.
    bool readsOnIoThreads = false;
    int writeThreads = 64;           // handlers of writes: they mostly wait, and share commits
    std::size_t maxBody = 16 * 1024; // larger bodies get 413
    int idleSeconds = 15;            // a quiet keep-alive connection is closed after this
    // Connections past these are closed as soon as they are accepted, so that one client holding
    // sockets open cannot starve the rest. IPv6 clients count by their /64.
    int maxConnections = 10000;
    int maxPerAddress = 256;
    // Proxies whose X-Forwarded-For names the client the pass limits count.
    std::vector<AddressRange> trustedProxies;
    // A listener of its own for GET /metrics (and /healthz), when metricsHost is set.
    std::string metricsHost;
    unsigned short metricsPort = 0;
    // Called on SIGHUP, on the acceptor's thread; the server goes on as it was.
    std::function<void()> onHangup;
};

class HttpServer {
  public:
    // Binds (a host name to its first IPv4 address, else its first IPv6 one); throws on failure,
    // naming the option and the address: "--listen localhost:8787: bind 127.0.0.1:8787: ...".
    HttpServer(Service& service, const HttpOptions& options);
    ~HttpServer();
    std::string baseAddress() const;    // e.g. http://127.0.0.1:8787/
    std::string metricsAddress() const; // e.g. http://127.0.0.1:9787/metrics; empty without one
    void run();                         // until a stop signal, then drains

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tfs
