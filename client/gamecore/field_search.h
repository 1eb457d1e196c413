// The sum-to-ten field search: which settled blocks touch in groups that add up to exactly ten.
//
// The rule is stated as a step search (checkField -> checkBlock -> CountNum) that searches the first
// candidate of every step twice and records every group it meets, which explodes on fields of small
// numbers. checkField below returns the same outcome without walking that tree: results of a step
// are cached by what they can depend on, and groups that add no new cell are not kept.
#pragma once

#include "gamecore/field_geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tf {

// blockArray[row][column]: 0 empty, 1..9 the number of a settled block.
using Grid = std::array<std::array<int, fieldX>, fieldY>;

struct Cell {
    int column = 0;
    int row = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// row * 5 + column: 0 bottom left .. 29 top right; the "b" + index view names use it.
constexpr int cellIndex(Cell c) {
    return c.row * fieldX + c.column;
}
constexpr Cell cellAt(int index) {
    return Cell{index % fieldX, index / fieldX};
}
constexpr std::uint32_t cellBit(Cell c) {
    return std::uint32_t{1} << cellIndex(c);
}

// A recorded group: the chain of touching cells, in the order the search took them.
using Group = std::vector<Cell>;

struct FieldSearchResult {
    bool delCheck = false;             // any group was recorded
    std::uint32_t clearedMask = 0;     // bit cellIndex: the cell lies in a recorded group
    std::uint32_t succeededStarts = 0; // bit cellIndex: checkBlock from that cell succeeded
    // The recorded groups in the order the search records them, leaving out every group whose
    // cells are all in earlier groups. Walking them in order marks exactly the cleared cells.
    std::vector<Group> delBlockArray;

    // The character's clear pose is shown when the search from any start cell succeeded.
    bool clearPose() const { return succeededStarts != 0; }
    // The cleared cells in index order.
    std::vector<Cell> clearedCells() const;
};

// Figures of one search, for the benchmark.
struct FieldSearchStats {
    std::size_t steps = 0;          // step evaluations actually carried out
    std::size_t cacheEntries = 0;   // distinct cached step results
    std::size_t peakCacheBytes = 0; // largest cache storage held at once (during a resize, old + new)
};

// Cells that are not 1..9 count as empty.
FieldSearchResult checkField(const Grid& grid, FieldSearchStats* stats = nullptr);

} // namespace tf
