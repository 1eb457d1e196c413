// The seeds a verifying server issues: the app keeps a few in its data folder, refills them from
// the server's answers and starts each game of a player with an account on the oldest, so that a
// game starts at once, online or not. Without a stock a game draws its own seed; it is played and
// kept all the same, and a verifying server declines to rank it.
#include "app/app_root.h"
#include "gamecore/replay.h"
#include "platform/files.h"

namespace tf {

namespace {

// A server hands out five at a time; fewer kept, and the app asks for more.
constexpr size_t kWantedSeeds = 5;

} // namespace

void AppRoot::loadSeedStock() {
    seedStock = {};
    const std::string dir = platform.dataDir();
    if (dir.empty()) return;
    // A damaged or missing stock is no stock: the server hands out more.
    if (std::optional<std::string> text = readFile(dir + "/" + seedStockFileName, seedStockFileBytes))
        if (std::optional<SeedStock> kept = decodeSeedStock(*text)) seedStock = std::move(*kept);
}

void AppRoot::saveSeedStock() {
    const std::string dir = platform.dataDir();
    if (dir.empty() || !ensureDirectory(dir)) return;
    // Lost on a failed write, the stock costs at most a game that is not ranked.
    writeFileAtomically(dir + "/" + seedStockFileName, encodeSeedStock(seedStock), privateFileMode);
}

void AppRoot::takeServerSeeds(const ServerReply& r) {
    if (userID.empty()) return;
    std::vector<uint64_t> listed;
    for (const auto& [name, text] : r.dataValues)
        if (name == "seed")
            if (std::optional<uint64_t> seed = readSeedText(text)) listed.push_back(*seed);
    // Answers of servers that issue none change nothing.
    if (listed.empty()) return;
    SeedStock next = withServerSeeds(seedStock, userID, listed);
    if (next == seedStock) return;
    seedStock = std::move(next);
    saveSeedStock();
}

void AppRoot::requestSeeds() {
    if (secretID.empty() || userID.empty() || seedsAsked) return;
    if (seedStock.userID == userID && seedStock.seeds.size() >= kWantedSeeds) return;
    seedsAsked = true;
    // The app's: a stock filled while the player moves on is still wanted. Failures wait for the
    // next title.
    sendRequest(
        kAppOwner, "ranking/" + sendScoreAppName + "/seeds/", {{"secret_id", secretID}},
        [this](const ServerReply& r) {
            seedsAsked = false;
            if (r.isTrue()) takeServerSeeds(r);
        },
        [this] { seedsAsked = false; });
}

std::optional<uint64_t> AppRoot::takeGameSeed() {
    std::optional<uint64_t> seed = takeSeed(seedStock, userID);
    if (seed) saveSeedStock();
    return seed;
}

} // namespace tf
