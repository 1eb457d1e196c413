// HTTP over libcurl's multi interface, driven from the app's loop on its one thread: answers
// are delivered by poll(), between frames. TLS verification stays on; answers are capped; a
// server that cannot be reached or stops sending ends the request with a failure.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <map>
#include <memory>

namespace tf {

struct HttpLimits {
    // How long making a connection may take.
    std::chrono::milliseconds connect{30000};
    // How long a transfer may go on with less than a byte a second moving.
    std::chrono::seconds stall{60};
};

class CurlHttp : public HttpClient {
  public:
    explicit CurlHttp(HttpLimits limits = {});
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    RequestId post(const std::string& url, const FormFields& fields,
                   std::function<void(const std::string&)> onAnswer,
                   std::function<void(HttpFailure)> onFailure) override;
    void cancel(RequestId id) override;

    // Moves transfers on and delivers the finished ones; waits at most waitMs for activity.
    void poll(int waitMs = 0);
    bool busy() const { return !transfers_.empty(); }
    // Runs until every transfer has finished (scripted runs against a real server).
    void finishAll();

  private:
    struct Transfer;
    void release(Transfer& t);
    static size_t collect(char* data, size_t size, size_t n, void* transfer);

    HttpLimits limits_;
    void* multi_ = nullptr;
    RequestId last_ = 0;
    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
};

} // namespace tf
