// The kept stock of seeds a verifying server issued: its file text, how a server's list is
// taken in, and which seed a game starts on.
#include "storage/seed_stock.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

// The text is a version mark, the player ID, the last used seed and then the seeds, separated by
// spaces, with the numbers in base 36: the last seed 36 is written as "10". A stock without seeds
// is still valid, since its last used seed matters.
TEST(SeedStock, TheFileTextReadsBackAndAnythingElseIsNoStock) {
    const SeedStock stock{"123456789", 36, {1, 35, 36, (uint64_t{1} << 62) + 5}};
    const std::string text = encodeSeedStock(stock);
    EXPECT_EQ(text.substr(0, 16), "S1 123456789 10 ");
    EXPECT_EQ(decodeSeedStock(text), stock);
    EXPECT_EQ(decodeSeedStock("S1 123456789 0"), (SeedStock{"123456789", 0, {}}));

    // Each row breaks one rule, and one bad part rejects the whole text. The last row lists 17
    // seeds, 1 to 9 and a to h.
    const char* bad[] = {
        "",
        "S1",
        "S1 123456789",                                     // no last seed
        "S2 123456789 0 1",                                 // another version
        "S1 12a456789 0 1",                                 // not a player ID
        "S1 123456789 0 1 Z",                               // not base 36
        "S1 123456789 0 zzzzzzzzzzzzzz",                    // past 64 bits
        "S1 123456789 0 1 2 3 4 5 6 7 8 9 a b c d e f g h", // more seeds than a stock holds
    };
    for (const char* t : bad)
        EXPECT_FALSE(decodeSeedStock(t)) << t;
    EXPECT_FALSE(decodeSeedStock("S1 123456789 0 " + std::string(seedStockFileBytes, '1'))) << "oversized";
}

// The server's list replaces the kept seeds and is not added to them. For the same player, seeds
// up to lastUsed are dropped: with 30 used, 29 to 33 becomes 31 to 33. For another player that
// mark does not count, so 29 and 30 stay.
TEST(SeedStock, AServersListLeavesOutWhatTheAppHasStartedAlready) {
    const SeedStock kept{"111111111", 30, {31, 32}};
    struct Case {
        const char* what;
        SeedStock kept;
        const char* userID;
        std::vector<uint64_t> listed;
        std::vector<uint64_t> stock;
    };
    const Case cases[] = {
        {"the last game's seed and those before it are spent",
         kept,
         "111111111",
         {29, 30, 31, 32, 33},
         {31, 32, 33}},
        {"a list after that game was sent", kept, "111111111", {31, 32, 33, 34, 35}, {31, 32, 33, 34, 35}},
        {"another account's stock counts for nothing", kept, "222222222", {29, 30, 31}, {29, 30, 31}},
        {"an empty list empties the stock", kept, "111111111", {}, {}},
    };
    for (const Case& c : cases) {
        SeedStock out = withServerSeeds(c.kept, c.userID, c.listed);
        EXPECT_EQ(out.seeds, c.stock) << c.what;
        EXPECT_EQ(out.userID, c.userID) << c.what;
    }
    std::vector<uint64_t> many(40);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = 100 + i;
    EXPECT_EQ(withServerSeeds({}, "1", many).seeds.size(), maxStockSeeds);
}

// Taking a seed removes it from the front and records it in lastUsed. A refusal changes nothing: 7
// is still there after two of them, and lastUsed stays 8 once the stock is empty.
TEST(SeedStock, AGameTakesTheOldestSeedOfItsOwnPlayer) {
    SeedStock stock{"111111111", 0, {7, 8}};
    EXPECT_FALSE(takeSeed(stock, "222222222")) << "another account";
    EXPECT_FALSE(takeSeed(stock, "")) << "no account";
    EXPECT_EQ(takeSeed(stock, "111111111"), 7u);
    EXPECT_EQ(stock.lastUsed, 7u);
    EXPECT_EQ(takeSeed(stock, "111111111"), 8u);
    EXPECT_FALSE(takeSeed(stock, "111111111")) << "used up";
    EXPECT_EQ(stock.lastUsed, 8u);
}

} // namespace
} // namespace tf
