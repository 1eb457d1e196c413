// Laying out one text with the real fonts (SDL2_ttf, HarfBuzz), by its length in characters:
// the time per character stays flat (BigO reports N) up to the cap of kMaxTextChars, and past
// the cap a text costs what the cap's length costs. Drawing the first band of a long news item
// is measured too.
#include "platform/sdl/text_render.h"
#include "tenfall_version.h"
#include "textlayout/styled_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

tf::TextRenderer& fonts() {
    static tf::TextRenderer r("en");
    return r;
}

std::string repeated(const std::string& piece, size_t chars) {
    std::string s;
    while (s.size() < chars)
        s += piece;
    s.resize(chars);
    return s;
}

void layOut(benchmark::State& state, const std::string& piece, bool html) {
    const auto chars = static_cast<size_t>(state.range(0));
    tf::View v("news", tf::ViewKind::Text);
    v.w = 396;
    v.html = html;
    v.style.size = 19;
    v.style.leading = 10;
    const std::string text = repeated(piece, chars);
    int round = 0;
    for (auto _ : state) {
        // A new text each round, so that the renderer's layout cache does not answer.
        v.text = text + std::to_string(++round);
        benchmark::DoNotOptimize(fonts().layout(v).height);
    }
    state.SetComplexityN(static_cast<int64_t>(chars));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars));
}

void BM_UnbrokenWord(benchmark::State& state) {
    layOut(state, "x", false);
}
void BM_ShortWords(benchmark::State& state) {
    layOut(state, "word ", false);
}
void BM_Markup(benchmark::State& state) {
    layOut(state, "<b>bold</b> <font color=\"#c0622f\">red</font> ", true);
}

// Lengths within the cap, where the cost grows as N; past it a text costs what the cap costs.
#define TEXT_LENGTHS RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN)
BENCHMARK(BM_UnbrokenWord)->TEXT_LENGTHS;
BENCHMARK(BM_ShortWords)->TEXT_LENGTHS;
BENCHMARK(BM_Markup)->TEXT_LENGTHS;
BENCHMARK(BM_UnbrokenWord)->Arg(100000)->Arg(1000000)->Name("BM_UnbrokenWordPastTheCap");

void BM_DrawFirstBand(benchmark::State& state) {
    tf::View v("news", tf::ViewKind::Text);
    v.w = 396;
    v.style.size = 19;
    v.style.leading = 10;
    v.text = repeated("word ", tf::kMaxTextChars);
    for (auto _ : state) {
        SDL_Surface* s = fonts().renderSurface(v, 2, 0);
        benchmark::DoNotOptimize(s);
        SDL_FreeSurface(s);
    }
}
BENCHMARK(BM_DrawFirstBand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Google Benchmark answers --help itself.
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-text")) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
