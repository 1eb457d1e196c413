/*
 * Searches a grid for chains of numbers that add up to ten, by plain recursion from every filled
 * cell, and keeps a record of what it found. One search object serves one run: the field scan
 * starts a recursion per cell, the recursion appends finished chains to the shared result, and the
 * result is moved out at the end. Two helpers then work on lists of groups through cell bit masks,
 * one to join them and one to drop those that add no new cell.
 */
#include "search_oracle.h"

#include <optional>

namespace tf::oracle {
namespace {

struct StepResult {
    int sum = 0;
    std::vector<Cell> chain;
};

struct Candidate {
    int sum = 0;
    std::vector<Cell> chain;
};

class LiteralSearch {
  public:
    // The grid is held by reference, so it must outlive the search.
    explicit LiteralSearch(const Grid& grid) : blockArray_(grid) {}

    LiteralResult run() {
        checkField();
        return std::move(result_);
    }

  private:
    // Values outside 1 to 9 count as 0, which the search treats as an empty cell: it neither
    // starts there nor steps onto it.
    int numberAt(Cell c) const {
        const int n = blockArray_[c.row][c.column];
        return n >= 1 && n <= 9 ? n : 0;
    }

    static bool checkArrayInclude(const std::vector<Cell>& chain, Cell cell) {
        for (const Cell& c : chain) {
            if (c.column == cell.column && c.row == cell.row) return true;
        }
        return false;
    }

    void checkField() {
        result_.delCheck = false;
        result_.delBlockArray.clear();
        for (int row = 0; row < fieldY; ++row) {
            for (int column = 0; column < fieldX; ++column) {
                if (numberAt(Cell{column, row}) != 0) checkBlock(column, row);
            }
        }
    }

    void checkBlock(int column, int row) {
        if (CountNum(0, std::vector<Cell>{Cell{column, row}})) {
            result_.delCheck = true;
            result_.succeededStarts |= cellBit(Cell{column, row});
        }
    }

    // The sum s leaves out the chain's last cell, whose number is added here. Each step adds at
    // least 1, so the recursion ends at ten or beyond. With a lone 4 beside a 6, the call for 4
    // passes s = 4 and the chain 4, 6, which makes 10.
    std::optional<StepResult> CountNum(int s, std::vector<Cell> chain) {
        ++result_.calls;
        const Cell c = chain.back();
        if (c.row >= fieldY) return std::nullopt;
        const int t = s + numberAt(c);
        if (t > 10) return std::nullopt;
        if (t == 10) {
            result_.delBlockArray.push_back(chain);
            result_.delCheck = true;
            return StepResult{10, chain};
        }

        // Left, right, below, above.
        const Cell around[4] = {
            {c.column - 1, c.row}, {c.column + 1, c.row}, {c.column, c.row - 1}, {c.column, c.row + 1}};
        std::vector<Cell> open;
        for (const Cell& m : around) {
            const bool inside = m.column >= 0 && m.column < fieldX && m.row >= 0 && m.row < fieldY;
            if (inside && numberAt(m) != 0 && !checkArrayInclude(chain, m)) open.push_back(m);
        }

        std::vector<Candidate> candidates;
        for (const Cell& n : open) {
            std::vector<Cell> withN = chain;
            withN.push_back(n);
            // This call is more than a test: chains that reach ten below it are recorded at once,
            // whatever this level returns later.
            if (CountNum(t, withN)) candidates.push_back(Candidate{t, withN});
            for (const Cell& m : open) {
                if (m == n) continue;
                // Both cells are neighbours of c, not necessarily of each other. The sum takes in
                // m but not n, which goes last so that the next call adds it; it must stay under
                // 10 because n brings at least 1.
                const int pairSum = t + numberAt(m);
                if (pairSum < 10) {
                    std::vector<Cell> withMN = chain;
                    withMN.push_back(m);
                    withMN.push_back(n);
                    candidates.push_back(Candidate{pairSum, withMN});
                }
            }
        }
        if (candidates.empty()) return std::nullopt;
        // The first candidate alone decides the outcome. Around a 4 with 9 left, 3 right and 6
        // above, that is 4, 3, 9, which overshoots: the start does not count as succeeded, though
        // 4, 6 is already recorded. A single step that comes first is walked a second time, so its
        // chains are recorded twice.
        return CountNum(candidates.front().sum, candidates.front().chain);
    }

    const Grid& blockArray_;
    LiteralResult result_;
};

} // namespace

LiteralResult literalCheckField(const Grid& grid) {
    return LiteralSearch(grid).run();
}

std::uint32_t coveredMask(const std::vector<Group>& groups) {
    std::uint32_t mask = 0;
    for (const Group& g : groups) {
        for (const Cell& c : g)
            mask |= cellBit(c);
    }
    return mask;
}

// Order matters, since a group is measured against those kept before it. After {A, B} and {B, C},
// a group {A, C} is dropped, and so are repeats and empty groups.
std::vector<Group> newCellGroups(const std::vector<Group>& groups) {
    std::vector<Group> kept;
    std::uint32_t covered = 0;
    for (const Group& g : groups) {
        std::uint32_t mask = 0;
        for (const Cell& c : g)
            mask |= cellBit(c);
        if ((mask & ~covered) != 0) {
            kept.push_back(g);
            covered |= mask;
        }
    }
    return kept;
}

} // namespace tf::oracle
