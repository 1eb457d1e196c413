// Fields written as text in tests: rows bottom first, cells from column 0 rightward; '.' is empty.
#pragma once

#include "gamecore/field_search.h"

#include <string>
#include <vector>

namespace tf {

inline Grid field(const std::vector<std::string>& rows) {
    Grid g{};
    for (std::size_t r = 0; r < rows.size() && r < g.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size() && c < g[r].size(); ++c)
            g[r][c] = rows[r][c] == '.' ? 0 : rows[r][c] - '0';
    return g;
}

} // namespace tf
