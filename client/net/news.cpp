// The news endpoints: the list read by the news scene, and the count of items newer than the
// last reading, shown as a badge on the title's news button.
#include "net/news.h"

#include "app/app_root.h"
#include "screens/news_scene.h"
#include "storage/dates.h"

#include <algorithm>
#include <climits>

namespace tf {

std::string newsListPath(const std::string& appName, const std::string& infoURL) {
    return "information/" + appName + "/" + infoURL;
}

std::string newsBadgePath(const std::string& pushNotifID) {
    return pushNotifID.empty() ? "badge/ios/" : "badge/android/";
}

std::vector<NewsItem> newsItems(const ServerReply& reply) {
    std::vector<NewsItem> items;
    if (!reply.wellFormed) return items;
    items.reserve(reply.infos.size());
    for (const ReplyRecord& info : reply.infos) {
        auto field = [&info](const char* name) {
            auto it = info.find(name);
            return it == info.end() ? std::string() : it->second;
        };
        items.push_back({field("comment"), field("date")});
    }
    return items;
}

int newsBadgeCount(const ServerReply& reply) {
    if (!reply.isTrue()) return 0;
    // A negative or absurd count from a confused server shows as no badge or a large one, never
    // as a wrapped number.
    return int(std::clamp(leadingInteger(reply.badge), 0LL, (long long)INT_MAX));
}

std::string newsBadgeText(int count) {
    if (count <= 0) return "";
    // The badge holds two digits.
    return count > kMaxBadgeCount ? std::to_string(kMaxBadgeCount) + "+" : std::to_string(count);
}

void AppRoot::getNewsList(const std::string& /*secret*/) {
    // The app's: an answer that comes after the player left still records the reading. A visit
    // to the news replaces the request of the one before, so only one list is ever out and only
    // the latest fills the scene's list.
    const OwnerId scene = sceneOwner();
    sendLatestRequest(
        "newsList", kAppOwner, newsListPath(sendScoreAppName, infoURL), {},
        [this, scene](const ServerReply& r) { onCompleteGetNewsList(r, scene); },
        [this, scene] { onErrorGetNewsList(scene); });
}

void AppRoot::onCompleteGetNewsList(const ServerReply& r, OwnerId scene) {
    if (r.tooLarge) {
        // Nothing was read, so the reading does not count; the player hears why the list is empty.
        if (sceneOwner() != scene) return;
        deleteLoaderMC(1);
        menuErrorSystemInit(getBadAnswerMsg());
        return;
    }
    if (!r.wellFormed) {
        // Nothing to show and nothing read; only the loading indicator goes.
        if (sceneOwner() == scene) deleteLoaderMC(0);
        return;
    }
    checkNewsDay = dateTimeText(platform.localNow());
    saveData();
    NewsScene* news = this->scene<NewsScene>();
    if (!news || sceneOwner() != scene) return;
    std::vector<NewsItem> items = newsItems(r);
    news->newsList.insert(news->newsList.end(), items.begin(), items.end());
    news->dispNewsList();
}

void AppRoot::onErrorGetNewsList(OwnerId scene) {
    if (sceneOwner() != scene) return;
    deleteLoaderMC(1);
    menuErrorSystemInit(getServerConnectErrorMsg());
}

void AppRoot::getNewsCount() {
    // The badge stays hidden until the count arrives, and on any failure.
    showNewsBadge(0);
    // The title's: once the player has left it, the answer has nothing to show on.
    sendRequest(
        sceneOwner(), newsBadgePath(pushNotifID), {{"date", checkNewsDay}, {"game_name", sendScoreAppName}},
        [this](const ServerReply& r) { onCompleteGetNewsCount(r); }, [this] { onErrorGetNewsCount(); });
}

void AppRoot::onCompleteGetNewsCount(const ServerReply& r) {
    showNewsBadge(newsBadgeCount(r));
}

void AppRoot::onErrorGetNewsCount() {
    showNewsBadge(0);
}

void AppRoot::showNewsBadge(int count) {
    if (sceneName() != "title") return;
    View* badge = sceneView("btnNews/badgeMC");
    if (!badge) return;
    badge->visible = count > 0;
    if (View* text = badge->child("textMC")) text->text = newsBadgeText(count);
}

} // namespace tf
