// The friend endpoints: the list (on the friend list scene and at the first start of a day), the
// look-up by player ID, the request, the accept and the refusal or deletion. Every request here is
// the scene's: the server keeps what it did, so an answer that comes after the scene was left has
// nothing left to do, and leaving cancels it.
#include "app/app_root.h"
#include "net/server_messages.h"
#include "screens/friend_list_scene.h"
#include "screens/friend_search_scene.h"

namespace tf {

namespace {

// Every child of data, whatever its name, is one related player.
void appendFriends(std::vector<FriendEntry>& list, const ServerReply& r) {
    for (const ReplyRecord& row : r.rows) {
        auto get = [&row](const char* name) {
            auto it = row.find(name);
            return it == row.end() ? std::string() : it->second;
        };
        list.push_back({get("name"), get("user_id"), int(leadingInteger(get("status")))});
    }
}

} // namespace

void AppRoot::loadFriendList(std::function<void()> next) {
    friendList.clear();
    ++friendListLoads;
    if (secretID.empty()) {
        if (next) next();
        return;
    }
    getFriendList(secretID, std::move(next));
}

void AppRoot::getFriendList(const std::string& secret, std::function<void()> next) {
    const int load = friendListLoads;
    sendRequest(
        sceneOwner(), "friend/list/", {{"secret_id", secret}},
        [this, load, next](const ServerReply& r) { onCompleteGetFriendList(r, load, next); },
        [this, load, next] { onErrorGetFriendList(load, next); });
}

void AppRoot::onCompleteGetFriendList(const ServerReply& r, int load, const std::function<void()>& next) {
    // A newer load emptied the list since: this answer belongs to nobody.
    if (load != friendListLoads) return;
    auto* list = scene<FriendListScene>();
    if (r.isTrue())
        appendFriends(friendList, r);
    else if (r.isFalse() && list)
        list->fl_listError(r.errorMsg);
    if (next) next();
}

void AppRoot::onErrorGetFriendList(int load, const std::function<void()>& next) {
    if (load != friendListLoads) return;
    if (auto* list = scene<FriendListScene>()) list->fl_listError(getServerConnectErrorMsg());
    if (next) next();
}

void AppRoot::loadDayStartFriendList(std::function<void()> next) {
    friendList.clear();
    ++friendListLoads;
    // Sent without an account too: the server's "false" then lets the day start with no friends.
    getDayStartFriendList(secretID, std::move(next));
}

void AppRoot::getDayStartFriendList(const std::string& secret, std::function<void()> next) {
    const int load = friendListLoads;
    sendRequest(
        sceneOwner(), "friend/list/", {{"secret_id", secret}},
        [this, load, next](const ServerReply& r) { onCompleteDayStartGetFriendList(r, load, next); },
        [this, load, next] { onErrorDayStartGetFriendList(load, next); });
}

void AppRoot::onCompleteDayStartGetFriendList(const ServerReply& r, int load,
                                              const std::function<void()>& next) {
    if (load != friendListLoads) return;
    if (r.isTrue()) appendFriends(friendList, r);
    if (next) next();
}

void AppRoot::onErrorDayStartGetFriendList(int load, const std::function<void()>& next) {
    if (load != friendListLoads) return;
    // The day is not counted without an answer: the player retries until one comes.
    menuErrorConnectionInit(getDayStartServerConnectErrorMsg(),
                            [this, next] { loadDayStartFriendList(next); });
}

void AppRoot::getUserNameFromID(const std::string& secret, const std::string& id) {
    sendRequest(
        sceneOwner(), "friend/getname/", {{"secret_id", secret}, {"user_id", id}},
        [this, id](const ServerReply& r) { onCompleteGetUserNameFromID(r, id); },
        [this, id] { onErrorGetUserNameFromID(id); });
}

void AppRoot::onCompleteGetUserNameFromID(const ServerReply& r, const std::string& id) {
    // The player searched again since: only the latest ID may be offered, or the request would
    // go to someone other than the name shown.
    auto* search = scene<FriendSearchScene>();
    if (!search || id != search->addFriendID) return;
    if (r.isTrue())
        search->fs_searchFound(r.value("name"));
    else if (r.isFalse() && r.errorMsg == kSelfMessage)
        search->fs_searchOwnID();
    else
        search->fs_searchNotFound();
}

void AppRoot::onErrorGetUserNameFromID(const std::string& id) {
    auto* search = scene<FriendSearchScene>();
    if (!search || id != search->addFriendID) return;
    search->fs_searchNotFound();
}

void AppRoot::demandFriend(const std::string& secret, const std::string& id) {
    sendRequest(
        sceneOwner(), "friend/add/", {{"secret_id", secret}, {"user_id", id}},
        [this](const ServerReply& r) { onCompleteDemandFriend(r); }, [this] { onErrorDemandFriend(); });
}

void AppRoot::onCompleteDemandFriend(const ServerReply& r) {
    auto* search = scene<FriendSearchScene>();
    if (!search) return;
    if (r.isTrue())
        search->menuRequestInit();
    else
        search->fs_searchNotFound();
}

void AppRoot::onErrorDemandFriend() {
    if (auto* search = scene<FriendSearchScene>()) search->fs_searchNotFound();
}

void AppRoot::approvalFriend(const std::string& secret, const std::string& id) {
    sendRequest(
        sceneOwner(), "friend/change/", {{"secret_id", secret}, {"user_id", id}},
        [this](const ServerReply& r) { onCompleteApprovalFriend(r); }, [this] { onErrorApprovalFriend(); });
}

void AppRoot::onCompleteApprovalFriend(const ServerReply& r) {
    if (r.isTrue()) {
        if (auto* list = scene<FriendListScene>()) list->menuOKInit();
        // Drawn again behind the notice; the unlock check waits for the next entry.
        loadFriendList([this] {
            if (auto* list = scene<FriendListScene>()) list->dispFriendList();
        });
    } else {
        // An answer that is neither true nor false has no words of the server's to show.
        menuErrorSystemInit(r.isFalse() ? r.errorMsg : getServerConnectErrorMsg());
    }
}

void AppRoot::onErrorApprovalFriend() {
    menuErrorSystemInit(getServerConnectErrorMsg());
}

void AppRoot::refuseFriend(const std::string& secret, const std::string& id) {
    sendRequest(
        sceneOwner(), "friend/delete/", {{"secret_id", secret}, {"user_id", id}},
        [this](const ServerReply& r) { onCompleteRefuseFriend(r); }, [this] { onErrorRefuseFriend(); });
}

void AppRoot::onCompleteRefuseFriend(const ServerReply& r) {
    if (!r.isTrue()) {
        onErrorRefuseFriend();
        return;
    }
    if (auto* list = scene<FriendListScene>()) list->menuNGInit();
    loadFriendList([this] {
        if (auto* list = scene<FriendListScene>()) list->dispFriendList();
    });
}

void AppRoot::onErrorRefuseFriend() {
    // The list stays as it was; only the cover the question left goes.
    hideCover();
}

} // namespace tf
