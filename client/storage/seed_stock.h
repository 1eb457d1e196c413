// The game seeds a verifying server issued to this player, kept so that starting a game never
// waits for the network: a score is ranked there only for a game on one of them, once. The app
// keeps the stock in a file of its own (seedStockFileName), written whole and atomically:
//
//   S1 <player ID> <last seed started, 0: none> <seed> <seed> ...
//
// seeds in base 36, oldest first. A stock is the player's whose ID it names; another account's is
// no stock at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

inline constexpr const char* seedStockFileName = "seeds.txt";
inline constexpr std::size_t maxStockSeeds = 16;       // more than a server hands out at once
inline constexpr std::size_t seedStockFileBytes = 512; // what a stock of maxStockSeeds takes, and room

struct SeedStock {
    std::string userID;
    uint64_t lastUsed = 0;
    std::vector<uint64_t> seeds; // oldest first
    friend bool operator==(const SeedStock&, const SeedStock&) = default;
};

std::string encodeSeedStock(const SeedStock& stock);
// Nothing when the text is not a stock (a damaged file counts as none: the server hands out more).
std::optional<SeedStock> decodeSeedStock(std::string_view text);

// The player's seeds as a server listed them, oldest first, taken in: the seed of the last game
// started and those listed before it are spent already.
SeedStock withServerSeeds(const SeedStock& kept, std::string_view userID,
                          const std::vector<uint64_t>& listed);

// The next game's seed, taken out of the stock of this player; nothing when it holds none.
std::optional<uint64_t> takeSeed(SeedStock& stock, std::string_view userID);

} // namespace tf
