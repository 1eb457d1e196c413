// The request convention: a form POST to the base address plus a path, an XML answer. Every
// request has an owner (leaving a scene cancels the requests it owned) and a deadline; a list's
// request of a kind replaces the one still out, so only the latest answer can arrive.
#include "app/app_root.h"
#include "net/server_messages.h"
#include "net/server_reply.h"

#include <memory>

namespace tf {

namespace {

// A player who waited this long for an answer of a few kilobytes expects to hear that it failed.
// The connect and stall limits of the transport do not end a server that sends a byte a second.
constexpr int kRequestDeadlineMs = 30000;

} // namespace

RequestId AppRoot::sendRequest(OwnerId owner, const std::string& path, const FormFields& fields,
                               std::function<void(const ServerReply&)> onReply,
                               std::function<void()> onFailure) {
    // The platform may settle a request before post returns (an address it cannot use).
    struct State {
        RequestId id = 0;
        bool settled = false;
    };
    auto state = std::make_shared<State>();
    auto settle = [this, state] {
        state->settled = true;
        if (state->id != 0) forgetRequest(state->id);
    };
    // The deadline and the transport share the failure; only one of them can run it.
    auto replied = std::make_shared<std::function<void(const ServerReply&)>>(std::move(onReply));
    auto failed = std::make_shared<std::function<void()>>(std::move(onFailure));
    const RequestId id = platform.http().post(
        sBaseURL + path, fields,
        [this, settle, replied, sent = secretID](const std::string& body) {
            settle();
            const ServerReply reply = parseServerReply(body);
            noteAccountReply(reply, sent);
            if (*replied) (*replied)(reply);
        },
        [settle, replied, failed](HttpFailure why) {
            settle();
            if (why == HttpFailure::TooLarge) {
                // The server did answer, with more than an answer of ours can be: an answer that
                // cannot be read, not a connection that failed.
                ServerReply tooLarge;
                tooLarge.tooLarge = true;
                if (*replied) (*replied)(tooLarge);
            } else if (*failed) {
                (*failed)();
            }
        });
    state->id = id;
    if (state->settled) return id;
    pendingRequests[id] = owner;
    requestDeadlines[id] = scheduler.after(kRequestDeadlineMs, [this, id, failed] {
        requestDeadlines.erase(id);
        dropRequest(id);
        if (*failed) (*failed)();
    });
    return id;
}

RequestId AppRoot::sendLatestRequest(const std::string& kind, OwnerId owner, const std::string& path,
                                     const FormFields& fields,
                                     std::function<void(const ServerReply&)> onReply,
                                     std::function<void()> onFailure) {
    if (auto it = latestRequests.find(kind); it != latestRequests.end() && pendingRequests.count(it->second))
        dropRequest(it->second);
    const RequestId id = sendRequest(owner, path, fields, std::move(onReply), std::move(onFailure));
    latestRequests[kind] = id;
    return id;
}

void AppRoot::forgetRequest(RequestId id) {
    pendingRequests.erase(id);
    if (auto it = requestDeadlines.find(id); it != requestDeadlines.end()) {
        scheduler.stopTimer(it->second);
        requestDeadlines.erase(it);
    }
}

void AppRoot::dropRequest(RequestId id) {
    platform.http().cancel(id);
    forgetRequest(id);
}

void AppRoot::cancelRequests(OwnerId owner) {
    std::vector<RequestId> owned;
    for (auto& [id, by] : pendingRequests)
        if (by == owner) owned.push_back(id);
    for (RequestId id : owned)
        dropRequest(id);
}

std::function<void()> AppRoot::whileSceneLasts(std::function<void()> fn) {
    return [this, owner = sceneOwner(), fn = std::move(fn)] {
        if (sceneOwner() == owner && fn) fn();
    };
}

std::string AppRoot::getBadAnswerMsg() const {
    return text("error.badAnswer");
}

std::string AppRoot::getServerConnectErrorMsg() const {
    return systemErrorMsgArray.size() > 0 ? systemErrorMsgArray[0] : "";
}

std::string AppRoot::getDayStartServerConnectErrorMsg() const {
    return getServerConnectErrorMsg() + "\n" + (systemErrorMsgArray.size() > 1 ? systemErrorMsgArray[1] : "");
}

std::string AppRoot::serverText(const std::string& errorMsg) const {
    const char* key = serverMessageKey(errorMsg);
    return key && screenTexts.has(key) ? text(key) : errorMsg;
}

} // namespace tf
