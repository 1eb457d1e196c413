/*
 * Keeps one player's unused game seeds as a line of text and hands them out from the oldest on. A
 * decoded stock is brought up to date by withServerSeeds and used up by takeSeed, and lastUsed
 * links the two: it marks how far into the server's list the player has got. The functions work in
 * memory, so the caller has to write the encoded stock after a change.
 */
#include "storage/seed_stock.h"

#include "gamecore/replay.h"

#include <algorithm>

namespace tf {

namespace {

constexpr std::string_view kTag = "S1";

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        // May step past the end of the text, which the loop condition then catches.
        at = end + 1;
    }
    return out;
}

bool isPlayerID(std::string_view id) {
    return !id.empty() && id.size() <= 16 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string encodeSeedStock(const SeedStock& stock) {
    std::string out(kTag);
    out += ' ';
    out += stock.userID;
    out += ' ';
    out += seedText(stock.lastUsed);
    for (uint64_t seed : stock.seeds) {
        out += ' ';
        out += seedText(seed);
    }
    out += '\n';
    return out;
}

std::optional<SeedStock> decodeSeedStock(std::string_view text) {
    if (text.size() > seedStockFileBytes) return std::nullopt;
    std::vector<std::string_view> w = words(text);
    // The count is unsigned, so the test for fewer than three words must come before the
    // subtraction, which would otherwise wrap.
    if (w.size() < 3 || w[0] != kTag || !isPlayerID(w[1]) || w.size() - 3 > maxStockSeeds)
        return std::nullopt;
    SeedStock stock;
    stock.userID = std::string(w[1]);
    std::optional<uint64_t> last = readSeedText(w[2]);
    if (!last) return std::nullopt;
    stock.lastUsed = *last;
    for (size_t i = 3; i < w.size(); ++i) {
        std::optional<uint64_t> seed = readSeedText(w[i]);
        if (!seed) return std::nullopt;
        stock.seeds.push_back(*seed);
    }
    return stock;
}

// With lastUsed 7, a list of 5, 7, 9 leaves just 9. If 7 is not listed, the whole list is taken,
// up to maxStockSeeds. Another player's lastUsed is replaced by 0, which skips the search.
SeedStock withServerSeeds(const SeedStock& kept, std::string_view userID,
                          const std::vector<uint64_t>& listed) {
    SeedStock out;
    out.userID = std::string(userID);
    out.lastUsed = kept.userID == userID ? kept.lastUsed : 0;
    auto from = listed.begin();
    if (out.lastUsed != 0)
        if (auto used = std::find(listed.begin(), listed.end(), out.lastUsed); used != listed.end())
            from = used + 1;
    for (auto it = from; it != listed.end() && out.seeds.size() < maxStockSeeds; ++it)
        out.seeds.push_back(*it);
    return out;
}

std::optional<uint64_t> takeSeed(SeedStock& stock, std::string_view userID) {
    if (userID.empty() || stock.userID != userID || stock.seeds.empty()) return std::nullopt;
    const uint64_t seed = stock.seeds.front();
    stock.seeds.erase(stock.seeds.begin());
    stock.lastUsed = seed;
    return seed;
}

} // namespace tf
