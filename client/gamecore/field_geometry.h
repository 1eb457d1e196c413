// The field's geometry, the one home of these figures: its size in cells, a cell's size and
// where the field lies on the stage. Stage units, y growing downward; a block's position is its
// bottom-left corner. AppRoot, the rules, the layouts' placement code and the tests derive theirs.
#pragma once

namespace tf {

inline constexpr int fieldX = 5; // columns
inline constexpr int fieldY = 6; // rows, row 0 at the bottom
inline constexpr int fieldCells = fieldX * fieldY;

inline constexpr int blockSizeW = 80;
inline constexpr int blockSizeH = 80;
inline constexpr int fieldFrameX = 40;        // left edge of column 0
inline constexpr int fieldFrameBottomY = 640; // bottom edge of row 0
inline constexpr int fieldFrameStartY = 0;    // bottom edge of a new block, above the field
inline constexpr int fieldFrameTopY = fieldFrameBottomY - blockSizeH * fieldY; // 160

constexpr int cellX(int column) {
    return fieldFrameX + blockSizeW * column;
}
constexpr int cellY(int row) {
    return fieldFrameBottomY - blockSizeH * row;
}

} // namespace tf
