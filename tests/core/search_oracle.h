// The field search written step by step as the rule states it: every first candidate searched twice,
// every group recorded. Slow on purpose; the shipped search is checked against it.
#pragma once

#include "gamecore/field_search.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tf::oracle {

struct LiteralResult {
    bool delCheck = false;
    std::vector<Group> delBlockArray; // every recorded group, repeats included, in recorded order
    std::uint32_t succeededStarts = 0;
    std::size_t calls = 0; // CountNum calls
};

LiteralResult literalCheckField(const Grid& grid);

// Union of the cells of the groups, as cellIndex bits.
std::uint32_t coveredMask(const std::vector<Group>& groups);

// The groups that add at least one cell not in an earlier group, in order.
std::vector<Group> newCellGroups(const std::vector<Group>& groups);

} // namespace tf::oracle
