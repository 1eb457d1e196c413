// Compaction, fall speed, number draws, the preview and the falling block's geometry.
#include "gamecore/field_rules.h"

#include "grid_text.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tf {
namespace {

TEST(FieldRulesTest, CloseArrayPacksEachColumnInOrder) {
    const Grid before = field({"1.3.5", ".2..6", "7.9..", ".8.4.", "....7", "3...."});
    const CloseResult closed = closeArray(before);
    EXPECT_EQ(closed.grid, field({"12345", "789.6", "3...7"}));
    EXPECT_TRUE(columnsPacked(closed.grid));
    EXPECT_FALSE(columnsPacked(before));
    // Column by column, bottom up; blocks already in place do not move.
    const std::vector<std::pair<Cell, Cell>> expected = {{{0, 2}, {0, 1}}, {{0, 5}, {0, 2}}, {{1, 1}, {1, 0}},
                                                         {{1, 3}, {1, 1}}, {{2, 2}, {2, 1}}, {{3, 3}, {3, 0}},
                                                         {{4, 4}, {4, 2}}};
    ASSERT_EQ(closed.moves.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(closed.moves[i].from, expected[i].first) << i;
        EXPECT_EQ(closed.moves[i].to, expected[i].second) << i;
    }
}

TEST(FieldRulesTest, CloseArrayMovesRenameViewsSafelyInOrder) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 500; ++i) {
        Grid g{};
        for (auto& row : g) {
            for (int& v : row)
                v = rng() % 3 == 0 ? 0 : 1 + int(rng() % 9);
        }
        // Views named "b" + index, each showing its number.
        std::map<std::string, int> views;
        for (int k = 0; k < fieldCells; ++k) {
            const Cell c = cellAt(k);
            if (g[c.row][c.column]) views["b" + std::to_string(k)] = g[c.row][c.column];
        }
        const CloseResult closed = closeArray(g);
        for (const BlockMove& move : closed.moves) {
            const std::string from = "b" + std::to_string(cellIndex(move.from));
            const std::string to = "b" + std::to_string(cellIndex(move.to));
            ASSERT_EQ(move.from.column, move.to.column);
            ASSERT_LT(move.to.row, move.from.row);
            ASSERT_EQ(views.count(to), 0u) << "target name taken: " << to;
            ASSERT_EQ(views.count(from), 1u);
            views[to] = views[from];
            views.erase(from);
        }
        ASSERT_TRUE(columnsPacked(closed.grid));
        std::map<std::string, int> expected;
        for (int k = 0; k < fieldCells; ++k) {
            const Cell c = cellAt(k);
            if (closed.grid[c.row][c.column])
                expected["b" + std::to_string(k)] = closed.grid[c.row][c.column];
        }
        EXPECT_EQ(views, expected);
    }
}

TEST(FieldRulesTest, CloseArrayOfPackedFieldMovesNothing) {
    const Grid g = field({"12345", "6789", "12", "3"});
    const CloseResult closed = closeArray(g);
    EXPECT_EQ(closed.grid, g);
    EXPECT_TRUE(closed.moves.empty());
}

TEST(FieldRulesTest, DropSpeedRisesWithScoreUpToTwenty) {
    struct Case {
        int level, score, speed;
    };
    const Case cases[] = {
        {levelEasy, 0, 6},      {levelEasy, 9, 6},      {levelEasy, 10, 7},      {levelEasy, 45, 10},
        {levelEasy, 139, 19},   {levelEasy, 140, 20},   {levelEasy, 5000, 20},   {levelNormal, 0, 7},
        {levelNormal, 129, 19}, {levelNormal, 130, 20}, {levelHard, 0, 8},       {levelHard, 119, 19},
        {levelHard, 120, 20},   {levelVeryHard, 0, 10}, {levelVeryHard, 99, 19}, {levelVeryHard, 100, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setDropSpeed(c.level, c.score), c.speed) << c.level << " " << c.score;
}

TEST(FieldRulesTest, WeightRowsAddUpToAHundred) {
    for (int level = levelEasy; level <= levelVeryHard; ++level) {
        for (int score : {0, 29, 30, 49, 50, 69, 70, 1000}) {
            const NumberWeights w = numberWeights(level, score);
            EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), 100) << level << " " << score;
        }
    }
}

TEST(FieldRulesTest, DrawsPickTheFirstNumberPastR) {
    struct Case {
        int level, score, r, number;
    };
    const Case cases[] = {
        // Easy below 70: 15 15 10 10 10 10 10 10 10
        {levelEasy, 0, 0, 1},
        {levelEasy, 0, 14, 1},
        {levelEasy, 0, 15, 2},
        {levelEasy, 0, 29, 2},
        {levelEasy, 0, 30, 3},
        {levelEasy, 69, 89, 8},
        {levelEasy, 69, 90, 9},
        {levelEasy, 69, 99, 9},
        // Easy and Normal from 70: 5 5 10 10 10 15 15 15 15
        {levelEasy, 70, 4, 1},
        {levelEasy, 70, 5, 2},
        {levelNormal, 70, 10, 3},
        {levelNormal, 69, 10, 1},
        {levelNormal, 70, 84, 8},
        {levelNormal, 70, 85, 9},
        // Hard below 30: 10 10 10 10 10 15 15 10 10
        {levelHard, 29, 9, 1},
        {levelHard, 29, 10, 2},
        {levelHard, 29, 50, 6},
        {levelHard, 29, 65, 7},
        {levelHard, 29, 80, 8},
        // Hard and Very Hard 30..49: 5 5 10 10 10 20 15 15 10
        {levelHard, 30, 39, 5},
        {levelHard, 30, 40, 6},
        {levelHard, 49, 59, 6},
        {levelHard, 49, 60, 7},
        {levelVeryHard, 30, 89, 8},
        {levelVeryHard, 49, 90, 9},
        {levelVeryHard, 49, 99, 9},
        // From 50: 5 5 5 10 10 20 20 15 10
        {levelHard, 50, 14, 3},
        {levelHard, 50, 15, 4},
        {levelVeryHard, 50, 54, 6},
        {levelVeryHard, 50, 55, 7},
        {levelVeryHard, 50, 75, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawNumber(c.level, c.score, c.r), c.number) << c.level << " " << c.score << " r=" << c.r;
    }
}

TEST(FieldRulesTest, DrawsFromUniformRandomCoverTheWeights) {
    EXPECT_EQ(drawNumberFromRandom(levelEasy, 0, 0.0), 1);
    EXPECT_EQ(drawNumberFromRandom(levelEasy, 0, 0.1499), 1);
    EXPECT_EQ(drawNumberFromRandom(levelEasy, 0, 0.15), 2);
    EXPECT_EQ(drawNumberFromRandom(levelEasy, 0, 0.999999), 9);
    // Out-of-range draws are held to 0..99 rather than falling off the table.
    EXPECT_EQ(drawNumber(levelEasy, 0, 100), 9);
    EXPECT_EQ(drawNumber(levelEasy, 0, -1), 1);
    // Every r in 0..99 hits each number exactly its weight's share of times.
    for (int level = levelEasy; level <= levelVeryHard; ++level) {
        for (int score : {0, 40, 80}) {
            NumberWeights counted{};
            for (int r = 0; r < 100; ++r)
                ++counted[drawNumber(level, score, r) - 1];
            EXPECT_EQ(counted, numberWeights(level, score)) << level << " " << score;
        }
    }
}

TEST(FieldRulesTest, PreviewShownByLevelAndScore) {
    struct Case {
        int level, score;
        bool shown;
    };
    const Case cases[] = {
        {levelEasy, 0, true},        {levelEasy, 100, true},    {levelEasy, 9999, true},
        {levelNormal, 99, true},     {levelNormal, 100, false}, {levelHard, 0, true},
        {levelHard, 99, true},       {levelHard, 100, false},   {levelVeryHard, 0, false},
        {levelVeryHard, 500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewShown(c.level, c.score), c.shown) << c.level << " " << c.score;
}

TEST(FieldRulesTest, VeryHardBottomRowIsSixToNine) {
    EXPECT_EQ(veryHardBottomNumber(0.0), 6);
    EXPECT_EQ(veryHardBottomNumber(0.2499), 6);
    EXPECT_EQ(veryHardBottomNumber(0.25), 7);
    EXPECT_EQ(veryHardBottomNumber(0.5), 8);
    EXPECT_EQ(veryHardBottomNumber(0.75), 9);
    EXPECT_EQ(veryHardBottomNumber(0.99999), 9);
    EXPECT_EQ(veryHardBottomNumber(1.0), 9);
}

TEST(FieldRulesTest, GeometryOfCellsAndRows) {
    EXPECT_EQ(cellX(0), 40);
    EXPECT_EQ(cellX(4), 360);
    EXPECT_EQ(cellY(0), 640);
    EXPECT_EQ(cellY(6), 160);
    const std::pair<double, int> rows[] = {{0, 8},   {159.5, 6}, {160, 6}, {160.5, 5}, {240, 5},
                                           {560, 1}, {560.5, 0}, {640, 0}, {645, -1}};
    for (auto [y, row] : rows)
        EXPECT_EQ(rowOfBottom(y), row) << y;
}

TEST(FieldRulesTest, FallSettlesOnTheFirstBlockItMeets) {
    const Grid g = field({"1111.", "1111", "111", "11", "1", "1"}); // heights 6 4 3 2 0
    struct Case {
        int column;
        double y, speed;
        bool settles;
        int row;
        double after;
    };
    const Case cases[] = {
        {4, 620, 20, true, 0, 640},  // reaches the floor exactly
        {4, 630, 20, true, 0, 650},  // goes past the floor, snapped back by the caller
        {4, 600, 20, false, 0, 620}, // still in row 0, floor not reached
        {3, 460, 20, false, 2, 480}, // bottom edge on top of a stack of 2
        {3, 470, 20, true, 2, 490},  // 10 into the stack's top block
        {3, 480, 20, true, 2, 500},  // at speed 20, at most 20 into it
        {2, 399, 6, true, 3, 405},   // stack of 3
        {0, 140, 20, false, 0, 160}, // full column: edge on the field's top edge, not yet in
        {0, 150, 20, true, 6, 170},  // past it: settles above the top row
    };
    for (const Case& c : cases) {
        const FallStep step = fallStep(g, c.column, c.y, c.speed);
        EXPECT_EQ(step.settles, c.settles) << c.column << " " << c.y;
        EXPECT_DOUBLE_EQ(step.y, c.after) << c.column << " " << c.y;
        if (c.settles) {
            EXPECT_EQ(step.settleRow, c.row) << c.column << " " << c.y;
        }
    }
    // A new block from y = 0 at top speed settles in an empty column in row 0.
    double y = fieldFrameStartY;
    FallStep step;
    int frames = 0;
    do {
        step = fallStep(g, 4, y, 20);
        y = step.y;
        ++frames;
    } while (!step.settles && frames < 1000);
    EXPECT_EQ(step.settleRow, 0);
    EXPECT_EQ(step.posY, 0);
    EXPECT_EQ(frames, 32);
}

TEST(FieldRulesTest, SidewaysMovesStopAtEdgesAndStacks) {
    const Grid g = field({"1111.", "1111", "111", "11", "1", "1"}); // heights 6 4 3 2 0
    struct Case {
        int column;
        double y;
        int direction, target;
    };
    const Case cases[] = {
        {4, 300, 0, 4}, // right at the right edge
        {0, 100, 1, 0}, // left at the left edge
        {4, 480, 1, 3}, // bottom edge exactly on the stack of 2: allowed
        {4, 481, 1, 4}, // just below its top: refused
        {3, 400, 1, 2}, // above a stack of 3 (top at 400)
        {3, 401, 1, 3}, // into its top block
        {1, 160, 1, 0}, // at the field's top edge into a full column: allowed
        {1, 100, 1, 0}, // above the field: allowed
        {1, 161, 1, 1}, // inside the top row beside a full column: refused
        {3, 620, 0, 4}, // empty column beside
        {4, 640, 1, 4}, // resting on the floor beside a block
    };
    for (const Case& c : cases) {
        EXPECT_EQ(moveTargetColumn(g, c.column, c.y, c.direction), c.target)
            << c.column << " " << c.y << " " << c.direction;
    }
}

TEST(FieldRulesTest, DropFindsTheLowestEmptyRow) {
    const Grid g = field({"1111.", "1111", "111", "11", "1", "1"}); // heights 6 4 3 2 0
    EXPECT_EQ(dropRow(g, 0), std::nullopt);
    EXPECT_EQ(dropRow(g, 1), 4);
    EXPECT_EQ(dropRow(g, 2), 3);
    EXPECT_EQ(dropRow(g, 3), 2);
    EXPECT_EQ(dropRow(g, 4), 0);
}

} // namespace
} // namespace tf
