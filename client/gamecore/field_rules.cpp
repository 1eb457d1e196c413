/*
 * Computes the puzzle's rules from the grid, level, score or random draw passed in, keeping no
 * state between calls. Level and column arguments are held to their range before they index a
 * table or the grid. The fall and the sideways move both turn the block's bottom edge into a row
 * through rowOfBottom, so they agree on which cells it meets; rows from fieldY up lie above the
 * grid and must be ruled out before reading it.
 */
#include "gamecore/field_rules.h"

#include <algorithm>
#include <cmath>

namespace tf {
namespace {

bool isBlock(int n) {
    return n != 0;
}

int heldColumn(int column) {
    return std::clamp(column, 0, fieldX - 1);
}

int heldLevel(int level) {
    return std::clamp(level, levelEasy, levelVeryHard);
}

// Integer division truncates toward zero, so negative scores are rounded down by hand: -1 gives
// -(10 / 10) = -1, not 0.
int floorDiv10(int score) {
    return score >= 0 ? score / 10 : -((-score + 9) / 10);
}

} // namespace

CloseResult closeArray(const Grid& grid) {
    CloseResult result;
    for (auto& row : result.grid)
        row.fill(0);
    for (int column = 0; column < fieldX; ++column) {
        int k = 0;
        for (int row = 0; row < fieldY; ++row) {
            const int n = grid[row][column];
            if (!isBlock(n)) continue;
            result.grid[k][column] = n;
            if (k != row) result.moves.push_back(BlockMove{Cell{column, row}, Cell{column, k}});
            ++k;
        }
    }
    return result;
}

bool columnsPacked(const Grid& grid) {
    for (int column = 0; column < fieldX; ++column) {
        bool gap = false;
        for (int row = 0; row < fieldY; ++row) {
            if (!isBlock(grid[row][column])) {
                gap = true;
            } else if (gap) {
                return false;
            }
        }
    }
    return true;
}

int levelBaseSpeed(int level) {
    static constexpr int base[] = {6, 7, 8, 10};
    return base[heldLevel(level)];
}

int setDropSpeed(int level, int score) {
    return std::min(floorDiv10(score) + levelBaseSpeed(level), maxDropSpeed);
}

NumberWeights numberWeights(int level, int score) {
    //                                          1   2   3   4   5   6   7   8   9
    static constexpr NumberWeights easyLow{{15, 15, 10, 10, 10, 10, 10, 10, 10}};
    static constexpr NumberWeights easyHigh{{5, 5, 10, 10, 10, 15, 15, 15, 15}};
    static constexpr NumberWeights hardLow{{10, 10, 10, 10, 10, 15, 15, 10, 10}};
    static constexpr NumberWeights hardMid{{5, 5, 10, 10, 10, 20, 15, 15, 10}};
    static constexpr NumberWeights hardHigh{{5, 5, 5, 10, 10, 20, 20, 15, 10}};
    if (heldLevel(level) <= levelNormal) return score < 70 ? easyLow : easyHigh;
    if (score < 30) return hardLow;
    return score < 50 ? hardMid : hardHigh;
}

int drawNumber(int level, int score, int r) {
    const NumberWeights weights = numberWeights(level, score);
    // A draw of exactly 1.0 would arrive as 100 and is held to 99. With easyLow, r = 25 passes 15
    // but not 30, so it gives 2.
    r = std::clamp(r, 0, 99);
    int sum = 0;
    for (int n = 1; n <= 9; ++n) {
        sum += weights[n - 1];
        if (r < sum) return n;
    }
    return 9; // not reached: every row adds up to 100
}

int drawNumberFromRandom(int level, int score, double random) {
    return drawNumber(level, score, int(std::floor(random * 100)));
}

bool previewShown(int level, int score) {
    switch (heldLevel(level)) {
    case levelEasy:
        return true;
    case levelVeryHard:
        return false;
    default:
        return score < 100;
    }
}

int veryHardBottomNumber(double random) {
    return std::clamp(int(std::floor(random * 4)) + 6, 6, 9);
}

int rowOfBottom(double y) {
    return int(std::floor((fieldFrameBottomY - y) / blockSizeH));
}

FallStep fallStep(const Grid& grid, int column, double y, double speed) {
    column = heldColumn(column);
    FallStep step;
    step.y = y + speed;
    step.posY = rowOfBottom(step.y);
    if (step.y < fieldFrameBottomY) {
        // Only the row reached is tested; steps up to maxDropSpeed are far shorter than a cell, so
        // none is skipped. From y 390 at speed 20 the edge enters row 2 (230 / 80), and if that is
        // filled the block settles in row 3.
        if (step.posY < fieldY && isBlock(grid[step.posY][column])) {
            step.settles = true;
            step.settleRow = step.posY + 1;
        }
    } else {
        step.posY = 0;
        step.settles = true;
        step.settleRow = 0;
    }
    return step;
}

int moveTargetColumn(const Grid& grid, int column, double y, int direction) {
    column = heldColumn(column);
    // At the field's edge the target is the current column, so either return leaves the block in
    // place.
    const int target = heldColumn(direction == 0 ? column + 1 : column - 1);
    // A bottom edge below the floor only exists on the frame the block settles; test row 0 then.
    const int row = std::max(rowOfBottom(y), 0);
    if (row < fieldY && isBlock(grid[row][target])) return column;
    return target;
}

std::optional<int> dropRow(const Grid& grid, int column) {
    column = heldColumn(column);
    // The lowest empty cell is the landing cell only in a packed column; with a gap under a block,
    // the gap would be returned.
    for (int row = 0; row < fieldY; ++row) {
        if (!isBlock(grid[row][column])) return row;
    }
    return std::nullopt;
}

} // namespace tf
