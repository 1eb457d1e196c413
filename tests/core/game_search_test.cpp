// The shipped field search against the literal step search, and the clearing rule's own cases.
#include "core/search_oracle.h"
#include "gamecore/field_rules.h"
#include "gamecore/field_search.h"

#include "grid_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tf {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer several random tests run fewer fields and the heaviest tests are skipped.
// GCC announces the sanitizer with a macro, Clang through __has_feature. That query sits in an
// inner #if because a compiler without the operator could not parse the call, even behind a
// defined() on the same line.
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

Grid filled(int n) {
    Grid g{};
    for (auto& row : g)
        row.fill(n);
    return g;
}

std::string show(const Grid& g) {
    std::ostringstream out;
    // The top row is written first, the reverse of the order field() reads: field({"46", "3"})
    // ends in "3..../46...".
    for (int r = fieldY - 1; r >= 0; --r) {
        for (int c = 0; c < fieldX; ++c)
            out << (g[r][c] ? char('0' + g[r][c]) : '.');
        out << (r ? "/" : "");
    }
    return out.str();
}

// A Cell is written column first while a Grid is indexed row first, so {1, 0} is the second cell
// of the bottom row, g[0][1].
std::uint32_t cells(std::initializer_list<Cell> list) {
    std::uint32_t mask = 0;
    for (Cell c : list)
        mask |= cellBit(c);
    return mask;
}

// The whole outcome of the shipped search equals the literal one's.
void expectSameOutcome(const Grid& g) {
    // The literal group list is not compared raw. On thirty 1s it passes a million groups where
    // the shipped list holds at most fieldCells, so it goes through coveredMask and newCellGroups
    // before the two are matched.
    const oracle::LiteralResult literal = oracle::literalCheckField(g);
    const FieldSearchResult shipped = checkField(g);
    const std::string where = show(g);
    EXPECT_EQ(shipped.delCheck, literal.delCheck) << where;
    EXPECT_EQ(shipped.clearedMask, oracle::coveredMask(literal.delBlockArray)) << where;
    EXPECT_EQ(shipped.succeededStarts, literal.succeededStarts) << where;
    EXPECT_EQ(shipped.delBlockArray, oracle::newCellGroups(literal.delBlockArray)) << where;
}

// Marks the groups as the clearing pass does: each cell counted once, in its first group.
int addPoints(Grid& g, const std::vector<Group>& groups) {
    int count = 0;
    for (const Group& group : groups) {
        for (const Cell& c : group) {
            // Zeroing the cell keeps a shared one from counting again: in "373" the two tens
            // overlap in the 7, so they add 2 and then 1, which makes 3. The caller's grid is
            // changed, and the chain test hands these holes to closeArray.
            if (g[c.row][c.column] != 0) ++count;
            g[c.row][c.column] = 0;
        }
    }
    return count;
}

// The rows are in field() order, bottom first. A cleared mask of 0 means that nothing may clear,
// and the expected delCheck is derived from it.
struct FieldCase {
    const char* name;
    std::vector<std::string> rows;
    std::uint32_t cleared;
};

// Failure messages and test listings show the case, not its bytes.
void PrintTo(const FieldCase& fc, std::ostream* os) {
    *os << fc.name << " {";
    for (size_t i = 0; i < fc.rows.size(); ++i)
        *os << (i ? " " : "") << fc.rows[i];
    *os << "}";
}

class FieldSearchCases : public testing::TestWithParam<FieldCase> {};

// The hand-written mask is checked as well as the literal search, so an error shared by both
// searches would still show.
TEST_P(FieldSearchCases, ClearsTheRuleCellsLikeTheLiteralSearch) {
    const FieldCase& fc = GetParam();
    const Grid g = field(fc.rows);
    const FieldSearchResult result = checkField(g);
    EXPECT_EQ(result.clearedMask, fc.cleared);
    EXPECT_EQ(result.delCheck, fc.cleared != 0);
    // Marking is done on a copy because g is searched again below. The count matches the set bits
    // only if the groups together cover as many filled cells as the mask names.
    Grid marked = g;
    EXPECT_EQ(addPoints(marked, result.delBlockArray), std::popcount(fc.cleared));
    expectSameOutcome(g);
}

// In "213" with a 4 above the 1, the group is 2 + 1 + 3 + 4: the 1 touches all the others, so no
// single path runs through them. The plus of five 2s also sums to 10 but must stay, and its 9s
// make no ten, since 9 + 2 is 11. Nine 1s fall one short, while two full rows of 1s make exactly
// ten and set the ten lowest bits.
INSTANTIATE_TEST_SUITE_P(
    RuleFields, FieldSearchCases,
    testing::Values(
        FieldCase{"pair_in_a_row", {"46"}, cells({{0, 0}, {1, 0}})},
        FieldCase{"pair_in_a_column", {"3", "7"}, cells({{0, 0}, {0, 1}})},
        FieldCase{"three_in_a_row", {"235"}, cells({{0, 0}, {1, 0}, {2, 0}})},
        FieldCase{"shared_block_counted_once", {"373"}, cells({{0, 0}, {1, 0}, {2, 0}})},
        FieldCase{"pair_taken_at_once_not_a_path", {"213", ".4"}, cells({{0, 0}, {1, 0}, {2, 0}, {1, 1}})},
        FieldCase{"plus_shape_never_a_group", {".929", ".222", "..2"}, 0},
        FieldCase{"nine_ones", {"11111", "1111"}, 0}, FieldCase{"eleven", {"65"}, 0},
        FieldCase{"ten_ones_in_a_row_pair", {"11111", "11111"}, (1u << 10) - 1},
        FieldCase{"nothing_on_an_empty_field", {}, 0}),
    [](const testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

// Sums of threes run 3, 6, 9, 12 and step over ten at any height. The starts and the groups are
// checked separately because groups can be recorded while no start succeeds.
TEST(FieldSearchTest, FieldOfThreesNeverClears) {
    for (int height = 1; height <= fieldY; ++height) {
        Grid g{};
        for (int r = 0; r < height; ++r)
            g[r].fill(3);
        const FieldSearchResult result = checkField(g);
        EXPECT_FALSE(result.delCheck) << height;
        EXPECT_EQ(result.succeededStarts, 0u) << height;
        EXPECT_TRUE(result.delBlockArray.empty()) << height;
    }
}

// Pass one clears 3 + 7 in column 0 for 2 cells times combo 1. The 4 then falls to the bottom row,
// and pass two clears 4 + 6 for 2 cells times combo 2, so the score is 2 + 4 = 6.
TEST(FieldSearchTest, ChainClearsTwoPassesAndScoresSix) {
    Grid g = field({"36", "7", "4"});
    int score = 0;
    int combo = 0;
    std::vector<std::uint32_t> passes;
    for (;;) {
        const FieldSearchResult result = checkField(g);
        if (!result.delCheck) break;
        // The combo rises before scoring, so the first pass multiplies by 1 and not by 0.
        ++combo;
        passes.push_back(result.clearedMask);
        score += addPoints(g, result.delBlockArray) * combo;
        g = closeArray(g).grid;
        // Ends the loop if the field never stops clearing, for instance when marked cells are not
        // removed.
        ASSERT_LT(combo, 10);
    }
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0], cells({{0, 0}, {0, 1}}));
    EXPECT_EQ(passes[1], cells({{0, 0}, {1, 0}})); // the 4 dropped beside the 6
    EXPECT_EQ(score, 6);
}

TEST(FieldSearchTest, ClearPoseFollowsTheStartsThatSucceed) {
    // The 1 of a successful pair also sees the first candidate of its own search succeed.
    const FieldSearchResult pair = checkField(field({"91"}));
    EXPECT_EQ(pair.succeededStarts, cells({{0, 0}, {1, 0}}));
    EXPECT_TRUE(pair.clearPose());
    // Groups can be recorded while no start succeeds: 6 + 4 is recorded from the 6 and from the 4
    // above it, but the first candidate of each is the pair it takes at once with two neighbours
    // (6 + 1 + 1, 4 + 4 + 4), which fails.
    const Grid g = field({"161", "444"});
    const FieldSearchResult recordedOnly = checkField(g);
    // delCheck and clearPose() disagree on this field: the first reports the recorded 6 + 4, the
    // second follows succeededStarts, which is empty. One cannot stand in for the other.
    EXPECT_TRUE(recordedOnly.delCheck);
    EXPECT_EQ(recordedOnly.clearedMask, cells({{1, 0}, {1, 1}}));
    EXPECT_EQ(recordedOnly.succeededStarts, 0u);
    EXPECT_FALSE(recordedOnly.clearPose());
    expectSameOutcome(g);
}

TEST(FieldSearchTest, GroupsAreTouchingTensThatEachAddACell) {
    // The fixed seed gives the same fields on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 300; ++i) {
        Grid g{};
        for (int c = 0; c < fieldX; ++c) {
            const int height = int(rng() % 7);
            for (int r = 0; r < height; ++r)
                g[r][c] = 1 + int(rng() % 6);
        }
        const FieldSearchResult result = checkField(g);
        std::uint32_t covered = 0;
        for (const Group& group : result.delBlockArray) {
            int sum = 0;
            std::uint32_t mask = 0;
            for (std::size_t k = 0; k < group.size(); ++k) {
                const Cell c = group[k];
                sum += g[c.row][c.column];
                EXPECT_EQ(mask & cellBit(c), 0u) << "cell twice in a group " << show(g);
                mask |= cellBit(c);
                if (k > 0) {
                    // Each cell touches an earlier one of its chain.
                    bool touches = false;
                    for (std::size_t j = 0; j < k; ++j) {
                        const int d = std::abs(group[j].column - c.column) + std::abs(group[j].row - c.row);
                        touches = touches || d == 1;
                    }
                    EXPECT_TRUE(touches) << show(g);
                }
            }
            EXPECT_EQ(sum, 10) << show(g);
            // This depends on list order: a group must bring at least one cell that the groups
            // before it lack. It also bounds the list, which can hold no more groups than the
            // field has cells.
            EXPECT_NE(mask & ~covered, 0u) << "group adds nothing " << show(g);
            covered |= mask;
        }
        EXPECT_EQ(covered, result.clearedMask) << show(g);
        EXPECT_EQ(result.clearedCells().size(), std::size_t(std::popcount(covered)));
    }
}

TEST(FieldSearchTest, CellsOutsideOneToNineCountAsEmpty) {
    // The odd values are put next to real numbers, where reading them would matter: -4 beside the
    // 6, 12 beside the 1, and 10 on top of the 9, where it would be a ten by itself.
    Grid odd = field({"46", "91"});
    odd[0][2] = -4;
    odd[1][2] = 12;
    odd[2][0] = 10;
    const FieldSearchResult a = checkField(odd);
    const FieldSearchResult b = checkField(field({"46", "91"}));
    EXPECT_EQ(a.clearedMask, b.clearedMask);
    EXPECT_EQ(a.succeededStarts, b.succeededStarts);
    EXPECT_EQ(a.delBlockArray, b.delBlockArray);
}

// Game-like fields: packed columns of random height, numbers drawn with the game's weights at a
// random level and score.
Grid gameField(std::mt19937_64& rng, bool full) {
    Grid g{};
    const int level = int(rng() % 4);
    const int score = int(rng() % 120);
    for (int c = 0; c < fieldX; ++c) {
        // A full field draws no random height, so the flag also shifts the numbers that follow
        // from the same generator.
        const int height = full ? fieldY : int(rng() % (fieldY + 1));
        for (int r = 0; r < height; ++r)
            g[r][c] = drawNumber(level, score, int(rng() % 100));
    }
    return g;
}

TEST(FieldSearchTest, MatchesLiteralSearchOnGameFields) {
    std::mt19937_64 rng(20240309);
    const int count = sanitized ? 800 : 12000;
    for (int i = 0; i < count; ++i) {
        expectSameOutcome(gameField(rng, i % 4 == 0));
        // Stops at the first differing field, whose text is already in the message, instead of
        // repeating the failure for thousands more.
        if (HasFailure()) return;
    }
}

TEST(FieldSearchTest, MatchesLiteralSearchOnSmallNumberFields) {
    std::mt19937_64 rng(31);
    const int count = sanitized ? 12 : 400;
    for (int i = 0; i < count; ++i) {
        const int top = 2 + i % 3; // 1..2, 1..3, 1..4
        Grid g{};
        for (int c = 0; c < fieldX; ++c) {
            const int height = 2 + int(rng() % 4); // partly filled keeps the literal search quick
            for (int r = 0; r < height; ++r)
                g[r][c] = 1 + int(rng() % top);
        }
        expectSameOutcome(g);
        if (HasFailure()) return;
    }
}

TEST(FieldSearchTest, MatchesLiteralSearchOnMostlyOnes) {
    // Lone big numbers among ones: cells that only a few chains can take.
    std::mt19937_64 rng(99);
    const int count = sanitized ? 4 : 40;
    const int rows = sanitized ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        Grid g{};
        for (int c = 0; c < fieldX; ++c) {
            // One cell in five is drawn from 1 to 9, so it may still come out as 1; the rest are 1
            // outright.
            for (int r = 0; r < rows; ++r)
                g[r][c] = rng() % 5 == 0 ? 1 + int(rng() % 9) : 1;
        }
        expectSameOutcome(g);
        if (HasFailure()) return;
    }
}

TEST(FieldSearchTest, MatchesLiteralSearchOnFullSmallNumberFields) {
    if (sanitized) GTEST_SKIP() << "the literal search takes too long under the sanitizers";
    // Uniform fields give the most overlapping tens: any ten joined 1s or five joined 2s add up to
    // 10.
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        expectSameOutcome(filled(n));
    }
    std::mt19937_64 rng(5);
    Grid g{};
    for (auto& row : g) {
        for (int& v : row)
            v = 1 + int(rng() % 2);
    }
    expectSameOutcome(g);
}

TEST(FieldSearchTest, LiteralSearchSearchesFirstCandidatesTwice) {
    // The literal search is the reference, so check its size on thirty 1s against the known
    // figures of the rule as written (about 1.8 million steps, 1.2 million groups).
    if (sanitized) GTEST_SKIP() << "the literal search takes too long under the sanitizers";
    const oracle::LiteralResult literal = oracle::literalCheckField(filled(1));
    EXPECT_GT(literal.calls, 1'700'000u);
    EXPECT_LT(literal.calls, 1'900'000u);
    EXPECT_GT(literal.delBlockArray.size(), 1'100'000u);
    EXPECT_LT(literal.delBlockArray.size(), 1'300'000u);
}

TEST(FieldSearchTest, ThirtyOnesStaysSmall) {
    FieldSearchStats stats;
    const FieldSearchResult result = checkField(filled(1), &stats);
    // All thirty bits are set, since each cell of a full field of 1s can belong to some joined
    // ten.
    EXPECT_EQ(result.clearedMask, (1u << fieldCells) - 1);
    EXPECT_LE(result.delBlockArray.size(), std::size_t(fieldCells));
    // The literal search needs over 1.7 million steps on this same field. The limits on steps and
    // cache make a lost shortcut fail here even when the result stays right.
    EXPECT_LT(stats.steps, 20'000u);
    EXPECT_LE(stats.peakCacheBytes, std::size_t{1} << 20);
}

} // namespace
} // namespace tf
