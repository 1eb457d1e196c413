// The request convention: a form POST to the base address plus a path, an XML answer.
#include "app/app_root.h"
#include "net/server_reply.h"

namespace tf {

uint64_t AppRoot::sendRequest(const std::string& path, const FormFields& fields,
                              std::function<void(const ServerReply&)> onReply,
                              std::function<void()> onFailure) {
    uint64_t id = ++lastRequestId;
    platform.http().post(
        sBaseURL + path, fields,
        [onReply = std::move(onReply)](const std::string& body) {
            if (onReply) onReply(parseServerReply(body));
        },
        [onFailure = std::move(onFailure)] {
            if (onFailure) onFailure();
        });
    return id;
}

std::string AppRoot::getServerConnectErrorMsg() const {
    return systemErrorMsgArray.size() > 0 ? systemErrorMsgArray[0] : "";
}

std::string AppRoot::getDayStartServerConnectErrorMsg() const {
    return getServerConnectErrorMsg() + "\n" + (systemErrorMsgArray.size() > 1 ? systemErrorMsgArray[1] : "");
}

void AppRoot::syncUserName(const std::string& secret, std::function<void()> continuation) {
    // The continuation belongs to this request alone: only its answer may run it, once.
    uint64_t id = lastRequestId + 1;
    nextFunction = std::move(continuation);
    nextFunctionOwner = id;
    sendRequest(
        "getname/", {{"secret_id", secret}},
        [this, id](const ServerReply& r) {
            if (!r.isTrue()) return;
            userName = r.value("name");
            saveData();
            if (nextFunctionOwner == id && nextFunction) {
                auto next = std::move(nextFunction);
                nextFunction = nullptr;
                nextFunctionOwner = 0;
                next();
            }
        },
        nullptr);
}

} // namespace tf
