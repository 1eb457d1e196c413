// Runs the shipped field search and the literal step search on the same fields and prints:
//
//   worst_field_ms       the shipped search's slowest field (median of 5 runs of that field)
//   worst_field_speedup  literal time / shipped time on the field the literal search is slowest on
//   peak_search_bytes    the most heap the shipped search held at once (counted by this program's
//                        operator new), its result included
//   outcome_mismatches   fields where cleared cells, delCheck, the starts that succeeded or the
//                        recorded groups (less those that add no cell) differ; any exits 1
//
// Fields, all from fixed seeds:
// * the rule's own cases;
// * adversarial fields: thirty 1s, thirty 2s, full fields of random 1s and 2s, of 1..3, of 1..4,
//   and of 1s with a few random numbers among them;
// * 100,000 game fields: packed columns of random height (a quarter of them full), numbers drawn
//   with the game's weights at a random level and score, Very Hard with its row of 6..9 at the
//   bottom. The literal search is quick on these because game weights make long runs of small
//   numbers rare; the small-number fields it is slow on are the adversarial set above.
// Figures go to stdout, one per line; details go to stderr. --short measures 2,000 game fields.
#include "core/search_oracle.h"
#include "gamecore/field_rules.h"
#include "gamecore/field_search.h"
#include "tenfall_version.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- Counting heap ----------------------------------------------------------------------------

std::size_t heapNow = 0;
std::size_t heapPeak = 0;

constexpr std::size_t headerSize = alignof(std::max_align_t);

void* countedAlloc(std::size_t size) {
    void* block = std::malloc(size + headerSize);
    if (!block) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    heapNow += size;
    heapPeak = std::max(heapPeak, heapNow);
    return static_cast<char*>(block) + headerSize;
}

void countedFree(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - headerSize;
    heapNow -= *static_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAlloc(size);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}

namespace {

using tf::Grid;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Field {
    std::string kind;
    Grid grid{};
};

Grid rows(const std::vector<std::string>& bottomFirst) {
    Grid g{};
    for (std::size_t r = 0; r < bottomFirst.size(); ++r) {
        for (std::size_t c = 0; c < bottomFirst[r].size(); ++c) {
            g[r][c] = bottomFirst[r][c] == '.' ? 0 : bottomFirst[r][c] - '0';
        }
    }
    return g;
}

std::vector<Field> ruleCases() {
    return {
        {"rule", rows({"46"})},
        {"rule", rows({"3", "7"})},
        {"rule", rows({"235"})},
        {"rule", rows({"373"})},
        {"rule", rows({"213", ".4"})},
        {"rule", rows({".929", ".222", "..2"})},
        {"rule", rows({"11111", "1111"})},
        {"rule", rows({"333", "333", "333"})},
        {"rule", rows({"36", "7", "4"})},
        {"rule", rows({"4", "6"})},
        {"rule", rows({"65"})},
        {"rule", rows({"161", "444"})},
    };
}

std::vector<Field> adversarialFields() {
    std::vector<Field> fields;
    auto filled = [](auto number) {
        Grid g{};
        for (auto& row : g) {
            for (int& v : row)
                v = number();
        }
        return g;
    };
    fields.push_back({"thirty 1s", filled([] { return 1; })});
    fields.push_back({"thirty 2s", filled([] { return 2; })});
    std::mt19937_64 rng(1701);
    for (int i = 0; i < 30; ++i)
        fields.push_back({"1s and 2s", filled([&] { return 1 + int(rng() % 2); })});
    for (int i = 0; i < 30; ++i)
        fields.push_back({"1..3", filled([&] { return 1 + int(rng() % 3); })});
    for (int i = 0; i < 30; ++i)
        fields.push_back({"1..4", filled([&] { return 1 + int(rng() % 4); })});
    for (int i = 0; i < 20; ++i) {
        fields.push_back({"mostly 1s", filled([&] { return rng() % 6 == 0 ? 1 + int(rng() % 9) : 1; })});
    }
    return fields;
}

Grid gameField(std::mt19937_64& rng) {
    Grid g{};
    const int level = int(rng() % 4);
    const int score = int(rng() % 150);
    const bool full = rng() % 4 == 0;
    for (int c = 0; c < tf::fieldX; ++c) {
        const int height = full ? tf::fieldY : int(rng() % (tf::fieldY + 1));
        for (int r = 0; r < height; ++r) {
            g[r][c] = level == tf::levelVeryHard && r == 0
                          ? tf::veryHardBottomNumber(double(rng() % 1000) / 1000.0)
                          : tf::drawNumber(level, score, int(rng() % 100));
        }
    }
    return g;
}

bool sameOutcome(const tf::FieldSearchResult& shipped, const tf::oracle::LiteralResult& literal) {
    return shipped.delCheck == literal.delCheck &&
           shipped.clearedMask == tf::oracle::coveredMask(literal.delBlockArray) &&
           shipped.succeededStarts == literal.succeededStarts &&
           shipped.delBlockArray == tf::oracle::newCellGroups(literal.delBlockArray);
}

std::string show(const Grid& g) {
    std::string text;
    for (int r = tf::fieldY - 1; r >= 0; --r) {
        for (int c = 0; c < tf::fieldX; ++c)
            text += g[r][c] ? char('0' + g[r][c]) : '.';
        if (r) text += '/';
    }
    return text;
}

struct Totals {
    double worstShippedMs = 0;
    std::string worstShippedField;
    double worstLiteralMs = 0;
    double shippedOnWorstLiteralMs = 0;
    std::string worstLiteralField;
    std::size_t peakBytes = 0;
    long mismatches = 0;
    long fields = 0;
};

void measure(const Field& field, Totals& totals) {
    // The shipped search first, so the literal search's large heap does not sit in its way.
    double times[5];
    tf::FieldSearchResult shipped;
    for (double& t : times) {
        const std::size_t before = heapNow;
        heapPeak = heapNow;
        const double start = nowMs();
        shipped = tf::checkField(field.grid);
        t = nowMs() - start;
        totals.peakBytes = std::max(totals.peakBytes, heapPeak - before);
    }
    std::sort(std::begin(times), std::end(times));
    const double shippedMs = times[2];

    const double start = nowMs();
    const tf::oracle::LiteralResult literal = tf::oracle::literalCheckField(field.grid);
    const double literalMs = nowMs() - start;

    ++totals.fields;
    if (!sameOutcome(shipped, literal)) {
        ++totals.mismatches;
        std::fprintf(stderr, "mismatch (%s): %s\n", field.kind.c_str(), show(field.grid).c_str());
    }
    if (shippedMs > totals.worstShippedMs) {
        totals.worstShippedMs = shippedMs;
        totals.worstShippedField = field.kind + " " + show(field.grid);
    }
    if (literalMs > totals.worstLiteralMs) {
        totals.worstLiteralMs = literalMs;
        totals.shippedOnWorstLiteralMs = shippedMs;
        totals.worstLiteralField = field.kind + " " + show(field.grid);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-search")) return 0;
    int gameFields = 100'000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--short")) {
            gameFields = 2'000;
        } else {
            const bool help = !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h");
            std::fprintf(help ? stdout : stderr,
                         "usage: %s [--short]\n"
                         "  the field search against the literal step search; exits 1 when they differ;\n"
                         "  --short: 2,000 game fields in place of 100,000\n",
                         argv[0]);
            return help ? 0 : 2;
        }
    }
    const double begin = nowMs();
    Totals totals;
    for (const Field& f : ruleCases())
        measure(f, totals);
    for (const Field& f : adversarialFields())
        measure(f, totals);
    std::mt19937_64 rng(20240309);
    for (int i = 0; i < gameFields; ++i)
        measure(Field{"game", gameField(rng)}, totals);

    std::fprintf(stderr, "fields: %ld (%d game fields)\n", totals.fields, gameFields);
    std::fprintf(stderr, "shipped slowest: %s\n", totals.worstShippedField.c_str());
    std::fprintf(stderr, "literal slowest: %s, %.1f ms literal, %.4f ms shipped\n",
                 totals.worstLiteralField.c_str(), totals.worstLiteralMs, totals.shippedOnWorstLiteralMs);
    std::fprintf(stderr, "run time: %.1f s\n", (nowMs() - begin) / 1000.0);

    std::printf("worst_field_ms: %.4f\n", totals.worstShippedMs);
    std::printf("worst_field_speedup: %.0f\n", totals.worstLiteralMs / totals.shippedOnWorstLiteralMs);
    std::printf("peak_search_bytes: %zu\n", totals.peakBytes);
    std::printf("outcome_mismatches: %ld\n", totals.mismatches);
    return totals.mismatches == 0 ? 0 : 1;
}
