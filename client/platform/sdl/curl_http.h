// HTTP over libcurl's multi interface, driven from the app's loop on its one thread: answers
// are delivered by poll(), between frames. TLS verification stays on; answers are capped.
#pragma once

#include "platform/platform.h"

#include <map>
#include <memory>

namespace tf {

class CurlHttp : public HttpClient {
  public:
    static constexpr size_t kMaxAnswerBytes = 1 << 20;

    CurlHttp();
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    void post(const std::string& url, const FormFields& fields,
              std::function<void(const std::string&)> onAnswer, std::function<void()> onFailure) override;

    // Moves transfers on and delivers the finished ones; waits at most waitMs for activity.
    void poll(int waitMs = 0);
    bool busy() const { return !transfers_.empty(); }
    // Runs until every transfer has finished (scripted runs against a real server).
    void finishAll();

  private:
    struct Transfer;
    void* multi_ = nullptr;
    std::map<void*, std::unique_ptr<Transfer>> transfers_;
};

} // namespace tf
