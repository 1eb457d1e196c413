// HTTP/1.1 over Boost.Beast: a fixed set of I/O threads, each with its own io_context, every
// connection pinned to one of them. Reads are answered on the I/O threads (they never wait:
// see Session::handle); writes run on a pool of their own, so a write waiting its turn for the
// database holds up no other connection. Stops on SIGINT or SIGTERM after the requests in hand
// are answered.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tfs {

class Service;

// Log lines go through a bounded queue to a thread of their own, so that a slow or stuck standard
// error never holds up a request. Lines that find the queue full are dropped and counted; the
// count is written once the queue drains. `line` should end in a newline.
void logLine(std::string line);
// Writes what is queued for at most `grace`, then gives up on the rest: a stuck reader cannot
// keep the process from exiting.
void stopLog(std::chrono::milliseconds grace);

struct HttpOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    int threads = 0;                 // I/O threads; 0: one per core
    int writeThreads = 64;           // handlers of writes: they mostly wait, and share commits
    std::size_t maxBody = 16 * 1024; // larger bodies get 413
    int idleSeconds = 15;            // a quiet keep-alive connection is closed after this
    // Connections past these are closed as soon as they are accepted, so that one client holding
    // sockets open cannot starve the rest. IPv6 clients count by their /64.
    int maxConnections = 10000;
    int maxPerAddress = 256;
    // Proxies (canonical addresses) whose X-Forwarded-For names the client the pass limits count.
    std::vector<std::string> trustedProxies;
};

class HttpServer {
  public:
    HttpServer(Service& service, const HttpOptions& options); // binds; throws on failure
    ~HttpServer();
    std::string baseAddress() const; // e.g. http://127.0.0.1:8787/
    void run();                      // until a stop signal, then drains

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tfs
