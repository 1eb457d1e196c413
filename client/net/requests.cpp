// The request convention: a form POST to the base address plus a path, an XML answer. Every
// request has an owner; leaving a scene cancels the requests it owned.
#include "app/app_root.h"
#include "net/server_reply.h"

#include <memory>

namespace tf {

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
        if (state->id != 0) pendingRequests.erase(state->id);
    };
    auto replied = std::make_shared<std::function<void(const ServerReply&)>>(std::move(onReply));
    const RequestId id = platform.http().post(
        sBaseURL + path, fields,
        [settle, replied](const std::string& body) {
            settle();
            if (*replied) (*replied)(parseServerReply(body));
        },
        [settle, replied, onFailure = std::move(onFailure)](HttpFailure why) {
            settle();
            if (why == HttpFailure::TooLarge) {
                // The server did answer, with more than an answer of ours can be: an answer that
                // cannot be read, not a connection that failed.
                ServerReply tooLarge;
                tooLarge.tooLarge = true;
                if (*replied) (*replied)(tooLarge);
            } else if (onFailure) {
                onFailure();
            }
        });
    state->id = id;
    if (!state->settled) pendingRequests[id] = owner;
    return id;
}

void AppRoot::cancelRequests(OwnerId owner) {
    for (auto it = pendingRequests.begin(); it != pendingRequests.end();) {
        if (it->second == owner) {
            platform.http().cancel(it->first);
            it = pendingRequests.erase(it);
        } else {
            ++it;
        }
    }
}

std::function<void()> AppRoot::whileSceneLasts(std::function<void()> fn) {
    return [this, owner = sceneOwner, fn = std::move(fn)] {
        if (sceneOwner == owner && fn) fn();
    };
}

std::string AppRoot::getServerConnectErrorMsg() const {
    return systemErrorMsgArray.size() > 0 ? systemErrorMsgArray[0] : "";
}

std::string AppRoot::getDayStartServerConnectErrorMsg() const {
    return getServerConnectErrorMsg() + "\n" + (systemErrorMsgArray.size() > 1 ? systemErrorMsgArray[1] : "");
}

std::string AppRoot::getBadAnswerMsg() const {
    return text("error.badAnswer");
}

} // namespace tf
