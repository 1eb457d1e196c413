// The score and ranking endpoints. A score is the app's: it is sent whatever the player does
// next, and only its error dialog waits for the result scene. A list is its scene's: the scene
// owns the request and its answer draws on it; leaving the scene cancels it.
#include "net/ranking.h"
#include "screens/ranking_lists_scene.h"
#include "share/share_text.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

namespace tf {

namespace {

int clampedInt(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int fieldInt(const ReplyRecord& r, const char* name) {
    auto it = r.find(name);
    return it == r.end() ? 0 : clampedInt(leadingInteger(it->second));
}

std::string fieldText(const ReplyRecord& r, const char* name) {
    auto it = r.find(name);
    return it == r.end() ? std::string() : it->second;
}

// A list scene fills one rankingList: a tab tapped after the indicator gave up replaces the list
// still out, whose answer would otherwise land in the new one.
const char* const kRankingListRequest = "rankingList";
// One replay asked for at a time: a second tap replaces the first.
const char* const kReplayRequest = "rankingReplay";

const char* periodPath(int period) {
    return period == 1 ? "daily/" : period == 2 ? "weekly/" : "past/";
}

} // namespace

bool isReplayToken(const std::string& text) {
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

RankingRows readRankingRows(const ServerReply& reply, const std::string& userID, bool ownRecords) {
    RankingRows out;
    for (const ReplyRecord& r : reply.rows) {
        if (out.rows.size() == kMaxRankingRows) break;
        RankingRow row;
        row.name = fieldText(r, ownRecords ? "created" : "name");
        row.score = fieldInt(r, "score");
        row.time = fieldInt(r, "response");
        if (std::string id = fieldText(r, "replay_id"); isReplayToken(id)) row.replayId = std::move(id);
        if (!ownRecords && !userID.empty() && fieldText(r, "user_id") == userID) {
            // A rank counts from 1; any other number is no rank at all.
            const long long num = leadingInteger(fieldText(r, "num"));
            out.playerPos = num >= 1 && num <= INT_MAX ? int(num - 1) : -1;
            out.playerRow = int(out.rows.size());
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

bool isWatchPath(const std::string& text) {
    constexpr std::string_view prefix = "watch/";
    return text.starts_with(prefix) && isReplayToken(text.substr(prefix.size()));
}

std::optional<ReplayAnswer> readReplayAnswer(const ServerReply& reply, int level, int score) {
    std::optional<Replay> replay = decodeReplay(reply.value("replay"));
    if (!replay || replay->level != level) return std::nullopt;
    std::optional<ReplayOutcome> played = runReplay(*replay);
    if (!played || played->score != score) return std::nullopt;
    ReplayAnswer out{std::move(*replay), played->score, reply.value("watch")};
    if (!isWatchPath(out.watchPath)) out.watchPath.clear();
    return out;
}

void AppRoot::sendScore(const std::string& secret, int level, int points, int64_t timeMs,
                        const std::string& os, const std::string& replay) {
    const std::string path = "ranking/" + sendScoreAppName + "/regist/";
    const int64_t time = share::cappedPlayTime(timeMs);
    FormFields fields{{"secret_id", secret},
                      {"score", std::to_string(points)},
                      {"response", std::to_string(time)},
                      {"os", os},
                      {"level", std::to_string(level)}};
    // The game's replay lets a verifying server play the score again; other servers ignore it.
    if (!replay.empty()) fields.push_back({"replay", replay});
    // The error dialog belongs to the result scene that sent it; anywhere else the answer is let go.
    auto here = [this, scene = sceneOwner()] { return sceneOwner() == scene && sceneName() == "result"; };
    sendRequest(
        kAppOwner, path, std::move(fields),
        [this, here, level, points](const ServerReply& r) {
            // Seeds for the games to come, whatever the answer and wherever the player is now.
            takeServerSeeds(r);
            // The ranked game's public page, for sharing it from the lists.
            if (r.isTrue() && isWatchPath(r.value("watch"))) {
                lastWatchLevel = level;
                lastWatchScore = points;
                lastWatchPath = r.value("watch");
            }
            if (here()) onCompleteSendScore(r);
        },
        [this, here] {
            if (here()) onErrorSendScore();
        });
}

void AppRoot::keepWatchLink(const std::string& replayId, const std::string& path) {
    // The paths of the rows watched this run: a player watches a few; the cap keeps it so.
    constexpr size_t kMaxWatchPaths = 100;
    if (watchPaths.size() >= kMaxWatchPaths && !watchPaths.count(replayId)) watchPaths.clear();
    watchPaths[replayId] = path;
}

std::string AppRoot::watchLinkFor(const RankingRow& row, int level) const {
    std::string path;
    if (auto it = watchPaths.find(row.replayId); !row.replayId.empty() && it != watchPaths.end())
        path = it->second;
    else if (!lastWatchPath.empty() && lastWatchLevel == level && lastWatchScore == row.score)
        path = lastWatchPath;
    if (path.empty()) return "";
    return sBaseURL + (sBaseURL.empty() || sBaseURL.back() == '/' ? "" : "/") + path;
}

void AppRoot::onCompleteSendScore(const ServerReply& r) {
    if (r.isFalse()) menuErrorIDInit(2, r.errorMsg);
}

void AppRoot::onErrorSendScore() {
    menuErrorIDInit(2, getServerConnectErrorMsg());
}

void RankingListScene::sendRankingList(const std::string& list, const std::string& secret, int level,
                                       std::function<void(const ServerReply&)> onReply,
                                       std::function<void()> onFailure) {
    app.sendLatestRequest(kRankingListRequest, owner(), "ranking/" + app.sendScoreAppName + "/list/" + list,
                          {{"secret_id", secret}, {"level", std::to_string(level)}}, std::move(onReply),
                          std::move(onFailure));
}

void RankingListScene::takeRankingList(const ServerReply& r, const std::function<void()>& takeAndDraw) {
    if (r.isTrue()) {
        takeAndDraw();
    } else if (r.isFalse()) {
        rankingListError(r.errorMsg);
    } else if (r.tooLarge) {
        rankingListError(app.getBadAnswerMsg());
    }
}

void RankingListScene::getReplay(const std::string& secret, const RankingRow& row) {
    app.sendLatestRequest(
        kReplayRequest, owner(), "ranking/" + app.sendScoreAppName + "/replay/",
        {{"secret_id", secret}, {"replay_id", row.replayId}},
        [this, row](const ServerReply& r) { onCompleteGetReplay(r, row); }, [this] { onErrorGetReplay(); });
}

void RankingListScene::onCompleteGetReplay(const ServerReply& r, const RankingRow& row) {
    if (r.isFalse()) {
        rankingListError(r.errorMsg);
        return;
    }
    std::optional<ReplayAnswer> got = r.isTrue() ? readReplayAnswer(r, rankLevel, row.score) : std::nullopt;
    if (!got) {
        rankingListError(r.tooLarge || !r.isTrue() ? app.getBadAnswerMsg() : app.text("watch.bad"));
        return;
    }
    if (!got->watchPath.empty()) app.keepWatchLink(row.replayId, got->watchPath);
    watchListReplay(std::move(got->replay), rowWho(row), got->score); // this scene is gone when it returns
}

void RankingListScene::onErrorGetReplay() {
    rankingListError(app.getServerConnectErrorMsg());
}

void RankingWorldScene::getWorldRankingList(const std::string& secret, int level, int period) {
    rankMessage = getRankMessage(period);
    sendRankingList(
        std::string("world/") + periodPath(period), secret, level,
        [this](const ServerReply& r) { onCompleteGetWorldRankingList(r); },
        [this] { onErrorGetWorldRankingList(); });
}

void RankingFriendScene::getFriendRankingList(const std::string& secret, int level, int period) {
    rankMessage = getRankMessage(period);
    sendRankingList(
        std::string("friend/") + periodPath(period), secret, level,
        [this](const ServerReply& r) { onCompleteGetFriendRankingList(r); },
        [this] { onErrorGetFriendRankingList(); });
}

void RankingSelfScene::getSelfRankingList(const std::string& secret, int level) {
    sendRankingList(
        "self/", secret, level, [this](const ServerReply& r) { onCompleteGetSelfRankingList(r); },
        [this] { onErrorGetSelfRankingList(); });
}

std::string RankingListScene::getRankMessage(int period) const {
    return share::rankMessageOpening(app.snsMessageArray, period);
}

std::string RankingListScene::getPostMessage(int listKind) const {
    return share::postOpening(app.appName, app.snsMessageArray, app.rankNameArray, listKind, rankLevel);
}

void RankingListScene::rankingListError(const std::string& message) {
    app.deleteLoaderMC(1);
    app.showDialog(nullptr);
    app.menuErrorSystemInit(message);
}

void RankingListScene::takeRankedList(const ServerReply& r) {
    RankingRows got = readRankingRows(r, app.userID, false);
    const int offset = int(rankingList.size());
    rankingList.insert(rankingList.end(), got.rows.begin(), got.rows.end());
    rankPlayerRow = got.playerRow < 0 ? -1 : offset + got.playerRow;
    rankMessage +=
        share::rankMessageEnding(app.snsMessageArray, app.SNSScoreType, rankingList, got.playerPos);
}

void RankingWorldScene::onCompleteGetWorldRankingList(const ServerReply& r) {
    takeRankingList(r, [&] {
        takeRankedList(r);
        dispWorldRankingList();
    });
}

void RankingWorldScene::onErrorGetWorldRankingList() {
    rankingListError(app.getServerConnectErrorMsg());
}

void RankingFriendScene::onCompleteGetFriendRankingList(const ServerReply& r) {
    takeRankingList(r, [&] {
        takeRankedList(r);
        dispFriendRankingList();
    });
}

void RankingFriendScene::onErrorGetFriendRankingList() {
    rankingListError(app.getServerConnectErrorMsg());
}

void RankingSelfScene::onCompleteGetSelfRankingList(const ServerReply& r) {
    takeRankingList(r, [&] {
        RankingRows got = readRankingRows(r, app.userID, true);
        rankingList.insert(rankingList.end(), got.rows.begin(), got.rows.end());
        rankPlayerRow = -1;
        dispSelfRankingList();
    });
}

void RankingSelfScene::onErrorGetSelfRankingList() {
    rankingListError(app.getServerConnectErrorMsg());
}

} // namespace tf
