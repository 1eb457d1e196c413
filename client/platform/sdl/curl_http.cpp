/*
 * Sends form POSTs over one curl multi handle. post() only sets up and registers a transfer; data
 * moves and callbacks run inside poll(), which must be called repeatedly. transfers_ owns each
 * Transfer until it is cancelled or finished. curl holds raw pointers into it, so its easy handle
 * must be released before it is destroyed.
 */
#include "platform/sdl/curl_http.h"

#include "platform/form_encoding.h"

#include <curl/curl.h>
#include <vector>

namespace tf {

struct CurlHttp::Transfer {
    RequestId id = 0;
    CURL* easy = nullptr;
    std::string body;   // what we send
    std::string answer; // what arrives
    bool tooLarge = false;
    std::function<void(const std::string&)> onAnswer;
    std::function<void(HttpFailure)> onFailure;
};

namespace {

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalInit() { curl_global_cleanup(); }
};

} // namespace

size_t CurlHttp::collect(char* data, size_t size, size_t n, void* transfer) {
    auto* t = static_cast<Transfer*>(transfer);
    size_t bytes = size * n;
    // Stop reading an answer that is larger than any answer of ours can be.
    if (t->answer.size() + bytes > HttpClient::kMaxAnswerBytes) {
        // Returning less than was received makes curl abort with a write error; the flag lets
        // poll() report TooLarge instead of NoAnswer. This also catches answers that announce no
        // length. Exactly kMaxAnswerBytes is still accepted.
        t->tooLarge = true;
        return 0;
    }
    t->answer.append(data, bytes);
    return bytes;
}

CurlHttp::CurlHttp(HttpLimits limits) : limits_(limits) {
    // A function-local static: curl's global setup runs once, however many clients are made.
    static GlobalInit init;
    multi_ = curl_multi_init();
}

CurlHttp::~CurlHttp() {
    // Easy handles must go before the multi handle. No callback runs for requests still open.
    for (auto& [id, t] : transfers_)
        release(*t);
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// The handle leaves the multi before it is cleaned up, as curl requires. The map entry is left to
// the caller.
void CurlHttp::release(Transfer& t) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
}

RequestId CurlHttp::post(const std::string& url, const FormFields& fields,
                         std::function<void(const std::string&)> onAnswer,
                         std::function<void(HttpFailure)> onFailure) {
    auto t = std::make_unique<Transfer>();
    t->id = ++last_;
    t->easy = curl_easy_init();
    t->body = formEncode(fields);
    t->onAnswer = std::move(onAnswer);
    t->onFailure = std::move(onFailure);
    CURL* e = t->easy;
    // The Transfer is on the heap, so this address stays valid when the unique_ptr moves into the
    // map.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl does not copy this text; it must stay unchanged in the Transfer until the request ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(t->body.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // An announced length over the cap is refused before a byte of the body comes.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxAnswerBytes));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without these a server that never answers holds the request for ever.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connect.count()));
    // Together with the next option: under 1 byte per second for the stall limit ends the
    // transfer.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(limits_.stall.count()));
    curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
    RequestId id = t->id;
    transfers_.emplace(id, std::move(t));
    return id;
}

void CurlHttp::cancel(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    release(*it->second);
    transfers_.erase(it);
}

void CurlHttp::poll(int waitMs) {
    CURLM* m = static_cast<CURLM*>(multi_);
    int running = 0;
    // Waits at most waitMs and returns sooner on activity; with no transfers there is nothing to
    // wait for.
    if (waitMs > 0 && !transfers_.empty()) curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
    curl_multi_perform(m, &running);
    std::vector<std::pair<RequestId, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        // Keeps the id, not the pointer: an earlier handler may cancel this request and free its
        // Transfer.
        if (auto* t = reinterpret_cast<Transfer*>(priv)) done.emplace_back(t->id, msg->data.result);
    }
    // Deliver after the bookkeeping: a handler may send the next request, or cancel one that
    // finished in this same poll, which then stays silent.
    for (auto& [id, code] : done) {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) continue;
        // Taken out of the map and released before the callback, so a handler cancelling its own
        // request finds nothing to do.
        std::unique_ptr<Transfer> t = std::move(it->second);
        transfers_.erase(it);
        release(*t);
        if (code == CURLE_OK) {
            // CURLE_OK means a complete answer, not a good status: the body of a 404 arrives here
            // too.
            if (t->onAnswer) t->onAnswer(t->answer);
        } else if (t->onFailure) {
            const bool tooLarge = t->tooLarge || code == CURLE_FILESIZE_EXCEEDED;
            t->onFailure(tooLarge ? HttpFailure::TooLarge : HttpFailure::NoAnswer);
        }
    }
}

// Blocks the caller, and callbacks run from inside this loop.
void CurlHttp::finishAll() {
    while (busy())
        poll(50);
}

} // namespace tf
