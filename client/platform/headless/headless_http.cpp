/*
 * Keeps the posted requests in a list and lets each be settled once, by an answer, a failure or a
 * cancel. Without a real server, post only records, and answer or fail is called from outside.
 * With one, post also runs the transfer, and its outcome comes back through the clock into the
 * same answer and fail, so a cancel made in between wins.
 */
#include "platform/headless/headless_http.h"

#include "platform/sdl/curl_http.h"

namespace tf {

std::string HeadlessHttp::Request::field(const std::string& name) const {
    for (auto& [n, v] : fields)
        if (n == name) return v;
    return "";
}

HeadlessHttp::HeadlessHttp(Scheduler& clock) : clock_(clock) {}
HeadlessHttp::~HeadlessHttp() = default;

void HeadlessHttp::useRealServer() {
    real_ = std::make_unique<CurlHttp>();
}

RequestId HeadlessHttp::post(const std::string& url, const FormFields& fields,
                             std::function<void(const std::string&)> onAnswer,
                             std::function<void(HttpFailure)> onFailure) {
    Request r;
    r.url = url;
    r.fields = fields;
    r.onAnswer = std::move(onAnswer);
    r.onFailure = std::move(onFailure);
    r.id = RequestId(requests.size() + 1);
    requests.push_back(std::move(r));
    RequestId id = requests.back().id;
    if (!real_) return id;
    // The index is captured rather than a reference, since later posts may move the vector's
    // elements before the timer fires.
    size_t index = requests.size() - 1;
    // The transfer runs to its end now; its outcome is delivered as a later event, so the
    // operation that sent it has returned first (and may cancel it before it lands).
    real_->post(
        url, fields,
        [this, index](const std::string& body) {
            clock_.after(1, [this, index, body] { answer(index, body); });
        },
        [this, index](HttpFailure why) { clock_.after(1, [this, index, why] { fail(index, why); }); });
    real_->finishAll();
    return id;
}

void HeadlessHttp::cancel(RequestId id) {
    if (id == 0 || id > requests.size()) return;
    Request& r = requests[size_t(id - 1)];
    // A request already answered or failed keeps cancelled false.
    if (r.settled) return;
    r.settled = r.cancelled = true;
    // What the callbacks hold may be gone soon after a cancel.
    r.onAnswer = nullptr;
    r.onFailure = nullptr;
}

bool HeadlessHttp::answer(size_t i, const std::string& body) {
    // An oversized body settles the request through onFailure, so true here, and the count in
    // answerAll, means settled, not necessarily answered.
    if (body.size() > kMaxAnswerBytes) return fail(i, HttpFailure::TooLarge);
    if (i >= requests.size() || requests[i].settled) return false;
    requests[i].settled = true;
    // A copy, because the callback may post again, and the growing vector would then move the
    // stored function while it runs. Settling first keeps the callback from settling the same
    // request twice.
    auto fn = requests[i].onAnswer;
    if (fn) fn(body);
    return true;
}

bool HeadlessHttp::fail(size_t i, HttpFailure why) {
    if (i >= requests.size() || requests[i].settled) return false;
    requests[i].settled = true;
    auto fn = requests[i].onFailure;
    if (fn) fn(why);
    return true;
}

std::vector<size_t> HeadlessHttp::sentTo(const std::string& suffix) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& u = requests[i].url;
        if (u.size() >= suffix.size() && u.compare(u.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(i);
    }
    return out;
}

int HeadlessHttp::answerAll(const std::string& suffix, const std::string& body) {
    int n = 0;
    // The indices are gathered before the first callback runs, so requests that the callbacks post
    // to the same address stay open.
    for (size_t i : sentTo(suffix))
        n += answer(i, body) ? 1 : 0;
    return n;
}

int HeadlessHttp::failAll(const std::string& suffix) {
    int n = 0;
    for (size_t i : sentTo(suffix))
        n += fail(i) ? 1 : 0;
    return n;
}

} // namespace tf
