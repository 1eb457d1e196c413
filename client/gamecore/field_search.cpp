#include "gamecore/field_search.h"

#include <algorithm>

// How this stays exact while doing far less work than the step search as stated:
//
// * A step on chain P (last cell C, sum t of P's numbers) reads the field's numbers and which cells
//   are in P, and only around cells its sub-steps stand on while their sum is below 10. A cell that
//   the cheapest path of numbers from C reaches with w is stood on with a sum of at least t + w, so
//   the step can see only the neighbours of cells reached with w < 10 - t, and take only cells
//   reached with w <= 10 - t. Its success and whether it records anything are a function of
//   (C, t, the free cells it can see): that is the cache key.
// * Every group a step records is P's cells plus cells it took itself, and the cells it took were
//   recorded the first time its result was worked out, earlier in the same field search. Met again
//   with all of P's cells already cleared, it would record nothing new and is skipped. If a cell
//   of P is not cleared yet and the step records something, its first group is new: it is worked
//   out again, which clears all of P. So a cached step is redone at most once per cleared cell.
// * Once neither P nor anything the step could take holds an uncleared cell, its sub-searches can
//   only decide its success, which the first candidate alone gives: they are made lazily, in
//   order, until the first candidate is known.
// * The second search of a first candidate repeats the search just made: same result, repeated
//   groups only. It is not run again.
// The cache is bounded: a result that no longer fits is simply worked out again.

namespace tf {
namespace {

constexpr int noCell = -1;

// Neighbours of each cell in the order the search looks at them: left, right, below, above.
using Around = std::array<std::array<int, 4>, fieldCells>;

constexpr Around makeAround() {
    Around around{};
    for (int i = 0; i < fieldCells; ++i) {
        const int x = i % fieldX;
        const int y = i / fieldX;
        around[i][0] = x > 0 ? i - 1 : noCell;
        around[i][1] = x < fieldX - 1 ? i + 1 : noCell;
        around[i][2] = y > 0 ? i - fieldX : noCell;
        around[i][3] = y < fieldY - 1 ? i + fieldX : noCell;
    }
    return around;
}

constexpr Around aroundCell = makeAround();

constexpr std::uint32_t columnMask(int column) {
    std::uint32_t mask = 0;
    for (int row = 0; row < fieldY; ++row)
        mask |= std::uint32_t{1} << (row * fieldX + column);
    return mask;
}
constexpr std::uint32_t firstColumn = columnMask(0);
constexpr std::uint32_t lastColumn = columnMask(fieldX - 1);

// Step results: success; whether the step (with everything it searches) records a group, which is
// known only when every search it makes was carried out.
constexpr unsigned succeeded = 1;
constexpr unsigned recorded = 2;
constexpr unsigned recordedKnown = 4;

// Steps whose sum is above this are cheaper to redo than to look up.
constexpr int cacheMaxSum = 7;

// Open addressing over 64-bit words: key << 3 | result, 0 for a free slot (no key is 0, t >= 1).
class StepCache {
  public:
    StepCache() : slots_(initialSlots, 0), peakBytes_(initialSlots * sizeof(std::uint64_t)) {}

    static std::uint64_t makeKey(int cell, int sum, std::uint32_t nearCells) {
        return (std::uint64_t(sum) << 35) | (std::uint64_t(cell) << 30) | nearCells;
    }

    bool find(std::uint64_t key, unsigned& result) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = home(key);
        for (int probe = 0; probe < maxProbes; ++probe, i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) return false;
            if ((slot >> 3) == key) {
                result = unsigned(slot & 7);
                return true;
            }
        }
        return false;
    }

    void store(std::uint64_t key, unsigned result) {
        if (used_ * 2 >= slots_.size() && slots_.size() < maxSlots) grow();
        const std::uint64_t word = (key << 3) | result;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = home(key);
        for (int probe = 0; probe < maxProbes; ++probe, i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                slots_[i] = word;
                ++used_;
                return;
            }
            if ((slot >> 3) == key) {
                slots_[i] = word;
                return;
            }
        }
        // Full neighbourhood in a full-size table: give up the oldest resident of the home slot.
        slots_[home(key)] = word;
    }

    std::size_t entries() const { return used_; }
    std::size_t peakBytes() const { return peakBytes_; }

  private:
    static constexpr std::size_t initialSlots = 256;
    static constexpr std::size_t maxSlots = std::size_t{1} << 15; // 256 KiB
    static constexpr int maxProbes = 32;

    std::size_t home(std::uint64_t key) const {
        const std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
        return std::size_t(h >> 40) & (slots_.size() - 1);
    }

    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        peakBytes_ = std::max(peakBytes_, (old.capacity() + slots_.capacity()) * sizeof(std::uint64_t));
        used_ = 0;
        for (std::uint64_t word : old) {
            if (word != 0) store(word >> 3, unsigned(word & 7));
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
    std::size_t peakBytes_;
};

class Searcher {
  public:
    Searcher(const Grid& grid, FieldSearchResult& out, FieldSearchStats& stats) : out_(out), stats_(stats) {
        for (int i = 0; i < fieldCells; ++i) {
            const int n = grid[i / fieldX][i % fieldX];
            number_[i] = n >= 1 && n <= 9 ? n : 0;
            if (number_[i] != 0) occupied_ |= std::uint32_t{1} << i;
            numberCells_[number_[i]] |= std::uint32_t{1} << i;
        }
    }

    void run() {
        for (int i = 0; i < fieldCells; ++i) {
            if (number_[i] == 0) continue;
            push(i);
            if (step(i, 0) & succeeded) out_.succeededStarts |= std::uint32_t{1} << i;
            pop(i);
        }
        out_.delCheck = out_.clearedMask != 0;
        stats_.cacheEntries = cache_.entries();
        stats_.peakCacheBytes = cache_.peakBytes();
    }

  private:
    static std::uint32_t expand(std::uint32_t cells) {
        return ((cells >> 1) & ~lastColumn) | ((cells << 1) & ~firstColumn) | (cells >> fieldX) |
               (cells << fieldX);
    }

    struct Near {
        std::uint32_t seen = 0;       // free cells the step can look at
        std::uint32_t recordable = 0; // free cells a group recorded by the step can hold
    };

    // Layered search over the free cells (occupied, not in the chain) by the cheapest sum of
    // numbers from `cell`: a sub-step standing on a cell reached with sum w has w more on its own
    // sum, so it looks around only while w < room, and takes cells only up to w = room.
    Near near(int cell, int room) const {
        const std::uint32_t free = occupied_ & ~inChain_;
        std::uint32_t layer[11];
        std::uint32_t around[11];
        layer[0] = std::uint32_t{1} << cell;
        around[0] = expand(layer[0]) & free;
        for (int w = 1; w <= room; ++w) {
            std::uint32_t reached = layer[w - 1];
            for (int n = 1; n <= w; ++n)
                reached |= around[w - n] & numberCells_[n];
            layer[w] = reached;
            around[w] = expand(reached) & free;
        }
        return Near{around[room - 1], layer[room] & free};
    }

    void push(int cell) {
        chain_[length_++] = cell;
        inChain_ |= std::uint32_t{1} << cell;
    }
    void pop(int cell) {
        --length_;
        inChain_ &= ~(std::uint32_t{1} << cell);
    }

    void record() {
        if ((inChain_ & ~out_.clearedMask) == 0) return;
        out_.clearedMask |= inChain_;
        Group group;
        group.reserve(std::size_t(length_));
        for (int k = 0; k < length_; ++k)
            group.push_back(cellAt(chain_[k]));
        out_.delBlockArray.push_back(std::move(group));
    }

    // One step on the current chain, whose last cell is `cell`, carrying the sum `carried`.
    unsigned step(int cell, int carried) {
        const int t = carried + number_[cell];
        if (t > 10) return recordedKnown;
        ++stats_.steps;
        if (t == 10) {
            record();
            return succeeded | recorded | recordedKnown;
        }

        const Near reach = near(cell, 10 - t);
        const bool cacheable = t <= cacheMaxSum;
        std::uint64_t key = 0;
        if (cacheable) {
            key = StepCache::makeKey(cell, t, reach.seen);
            unsigned cached = 0;
            if (cache_.find(key, cached)) {
                // Repeats only groups already recorded, unless the chain holds an uncleared cell
                // and the step may record something: then its first group is new.
                const bool recordsNothing = (cached & (recorded | recordedKnown)) == recordedKnown;
                if ((inChain_ & ~out_.clearedMask) == 0 || recordsNothing) return cached;
            }
        }

        int open[4];
        int openCount = 0;
        for (int m : aroundCell[cell]) {
            if (m != noCell && number_[m] != 0 && !(inChain_ & (std::uint32_t{1} << m)))
                open[openCount++] = m;
        }

        unsigned first[4] = {};
        bool searched[4] = {};
        bool anyRecorded = false;
        bool allKnown = true;
        auto searchNeighbour = [&](int k) {
            push(open[k]);
            first[k] = step(open[k], t);
            pop(open[k]);
            searched[k] = true;
            anyRecorded = anyRecorded || (first[k] & recorded);
            allKnown = allKnown && (first[k] & recordedKnown);
        };

        // Every neighbour is searched first, in order, for the groups it records. Once nothing
        // within reach is left uncleared, those searches only matter for the first candidate.
        for (int k = 0; k < openCount; ++k) {
            if (((inChain_ | reach.recordable) & ~out_.clearedMask) == 0) break;
            searchNeighbour(k);
        }

        // The first candidate decides: the chain extended by the first neighbour that succeeded
        // (searching it again repeats the same groups), or else the first pair taken with a
        // neighbour that failed.
        unsigned result = 0;
        for (int k = 0; k < openCount; ++k) {
            if (!searched[k]) searchNeighbour(k);
            if (first[k] & succeeded) {
                result = succeeded;
                break;
            }
            int pair = noCell;
            for (int j = 0; j < openCount; ++j) {
                if (j != k && t + number_[open[j]] < 10) {
                    pair = open[j];
                    break;
                }
            }
            if (pair != noCell) {
                push(pair);
                push(open[k]);
                const unsigned r = step(open[k], t + number_[pair]);
                pop(open[k]);
                pop(pair);
                anyRecorded = anyRecorded || (r & recorded);
                allKnown = allKnown && (r & recordedKnown);
                result = r & succeeded;
                break;
            }
        }
        for (int k = 0; k < openCount; ++k)
            allKnown = allKnown && searched[k];

        if (anyRecorded) {
            result |= recorded | recordedKnown;
        } else if (allKnown) {
            result |= recordedKnown;
        }
        if (cacheable) cache_.store(key, result);
        return result;
    }

    FieldSearchResult& out_;
    FieldSearchStats& stats_;
    StepCache cache_;
    std::array<int, fieldCells> number_{};
    std::array<int, 12> chain_{};
    int length_ = 0;
    std::uint32_t inChain_ = 0;
    std::uint32_t occupied_ = 0;
    std::array<std::uint32_t, 10> numberCells_{}; // cells holding each number
};

} // namespace

std::vector<Cell> FieldSearchResult::clearedCells() const {
    std::vector<Cell> cells;
    for (int i = 0; i < fieldCells; ++i) {
        if (clearedMask & (std::uint32_t{1} << i)) cells.push_back(cellAt(i));
    }
    return cells;
}

FieldSearchResult checkField(const Grid& grid, FieldSearchStats* stats) {
    FieldSearchResult result;
    FieldSearchStats figures;
    Searcher(grid, result, figures).run();
    if (stats) *stats = figures;
    return result;
}

} // namespace tf
