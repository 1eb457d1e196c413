// HTTP on the headless backend: requests are recorded, and tests answer or fail them; with a
// real server's base address they go there, and the answer arrives a logical millisecond later.
#pragma once

#include "platform/platform.h"
#include "platform/scheduler.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tf {

class CurlHttp;

class HeadlessHttp : public HttpClient {
  public:
    struct Request {
        std::string url;
        FormFields fields;
        std::function<void(const std::string&)> onAnswer;
        std::function<void(HttpFailure)> onFailure;
        bool settled = false;   // answered, failed or cancelled
        bool cancelled = false; // the app let go of it; it can no longer be answered
        RequestId id = 0;
        std::string field(const std::string& name) const;
    };

    explicit HeadlessHttp(Scheduler& clock);
    ~HeadlessHttp() override;

    // Records the request; its id is its index in `requests` plus one.
    RequestId post(const std::string& url, const FormFields& fields,
                   std::function<void(const std::string&)> onAnswer,
                   std::function<void(HttpFailure)> onFailure) override;
    void cancel(RequestId id) override;

    // Send every request to a real server (a test's own, on loopback).
    void useRealServer();

    // Settle a recorded request; false when it is unknown, already settled or cancelled. A body
    // over the size cap is refused as the real client refuses it.
    bool answer(size_t index, const std::string& body);
    bool fail(size_t index, HttpFailure why = HttpFailure::NoAnswer);
    // The requests whose address ends with the path, in the order sent.
    std::vector<size_t> sentTo(const std::string& pathSuffix) const;
    // Answers every request still open to that path; returns how many.
    int answerAll(const std::string& pathSuffix, const std::string& body);
    int failAll(const std::string& pathSuffix);

    std::vector<Request> requests;

  private:
    Scheduler& clock_;
    std::unique_ptr<CurlHttp> real_;
};

} // namespace tf
