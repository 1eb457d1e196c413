// The puzzle's other rules as plain functions: compaction, fall speed, number draws, the preview,
// the falling block's geometry and the Very Hard bottom row.
#pragma once

#include "gamecore/field_geometry.h"
#include "gamecore/field_search.h"

#include <array>
#include <optional>
#include <vector>

namespace tf {

// Levels (gameLevel).
inline constexpr int levelEasy = 0;
inline constexpr int levelNormal = 1;
inline constexpr int levelHard = 2;
inline constexpr int levelVeryHard = 3;

inline constexpr int maxDropSpeed = 20;

// ---- Compaction -----------------------------------------------------------------------------

struct BlockMove {
    Cell from;
    Cell to;
};

struct CloseResult {
    Grid grid;                    // every column packed from row 0 up, order kept
    std::vector<BlockMove> moves; // blocks that changed cell, column by column, bottom up
};

// Applying `moves` in order renames views safely: a move's target cell is always free by then.
CloseResult closeArray(const Grid& grid);

// True when every column's blocks sit from row 0 up with no gap.
bool columnsPacked(const Grid& grid);

// ---- Fall speed -----------------------------------------------------------------------------

// Easy 6, Normal 7, Hard 8, Very Hard 10; levels outside 0..3 are held to that range.
int levelBaseSpeed(int level);

// floor(score / 10) + the level's base, at most 20.
int setDropSpeed(int level, int score);

// ---- Number draws and the preview -----------------------------------------------------------

// Percent weights of the numbers 1..9 for a block drawn at this level and score; they add up to 100.
using NumberWeights = std::array<int, 9>;
NumberWeights numberWeights(int level, int score);

// The first n in 1..9 with r < w1 + ... + wn, for r = floor(random * 100) in 0..99 (held to that).
int drawNumber(int level, int score, int r);

// The same from a uniform draw in [0, 1).
int drawNumberFromRandom(int level, int score, double random);

// Easy always, Normal and Hard below 100 points, Very Hard never.
bool previewShown(int level, int score);

// A Very Hard bottom row block: floor(random * 4) + 6, 6..9.
int veryHardBottomNumber(double random);

// ---- The falling block ----------------------------------------------------------------------

// The row whose span holds a bottom edge at y: floor((640 - y) / 80). 6 or more at or above the
// field's top edge (y <= 160), 0 for 560 < y <= 640, negative below the field.
int rowOfBottom(double y);

// One display frame of fall (dropHandler without the pause test).
struct FallStep {
    double y = 0; // the bottom edge after the step (before any snap onto a cell)
    int posY = 0; // the row of that edge; 0 once the field's bottom is reached
    bool settles = false;
    int settleRow = 0; // when it settles; 6 means above the top row, the game is over
};
FallStep fallStep(const Grid& grid, int column, double y, double speed);

// The column after moveBlock(direction): 0 right, 1 left. The current column when the move is
// held at the field's edge or refused by a block beside the falling block's bottom edge.
int moveTargetColumn(const Grid& grid, int column, double y, int direction);

// The lowest empty row of the column (moveDrop), or nothing when the column is full.
std::optional<int> dropRow(const Grid& grid, int column);

} // namespace tf
