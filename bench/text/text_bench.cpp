// Laying out one text with the real fonts (SDL2_ttf, HarfBuzz), by its length in characters:
// the time per character stays flat (BigO reports N) up to the cap of kMaxTextChars, and past
// the cap a text costs what the cap's length costs. Drawing the first band of a long news item
// is measured too. Prints one figure a line (the CPU time of each case, the complexity fits);
// --short runs each case briefly, as the test command does, and exits 1 when one could not be
// measured (no fonts lay out the text).
#include "platform/sdl/text_render.h"
#include "tenfall_version.h"
#include "textlayout/styled_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
        const float height = fonts().layout(v).height;
        if (height <= 0) {
            state.SkipWithError("the fonts laid out nothing");
            break;
        }
        benchmark::DoNotOptimize(height);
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
        if (!s) {
            state.SkipWithError("the fonts drew nothing");
            break;
        }
        benchmark::DoNotOptimize(s);
        SDL_FreeSurface(s);
    }
}
BENCHMARK(BM_DrawFirstBand)->Unit(benchmark::kMillisecond);

// One figure a line, NAME_cpu_UNIT: VALUE (or NAME_big_o / NAME_rms for the fits); a case that
// could not be measured is counted and named on stderr.
class FigureReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (r.error_occurred) {
                ++failed;
                std::fprintf(stderr, "%s: %s\n", name.c_str(), r.error_message.c_str());
            } else if (r.report_big_o) {
                std::printf("%s_coefficient_%s: %.3f\n", name.c_str(),
                            benchmark::GetTimeUnitString(r.time_unit), r.GetAdjustedCPUTime());
            } else if (r.report_rms) {
                std::printf("%s_pct: %.1f\n", name.c_str(), r.GetAdjustedCPUTime() * 100);
            } else {
                ++measured;
                std::printf("%s_cpu_%s: %.3f\n", name.c_str(), benchmark::GetTimeUnitString(r.time_unit),
                            r.GetAdjustedCPUTime());
            }
        }
        std::fflush(stdout);
    }
    int measured = 0, failed = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-bench-text")) return 0;
    std::vector<char*> args{argv[0]};
    char shortTime[] = "--benchmark_min_time=0.002";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: %s [--short] [--benchmark_...]\n"
                        "  laying out and drawing one text with the real fonts, by its length;\n"
                        "  --short: each case briefly; Google Benchmark's own options pass through\n",
                        argv[0]);
            return 0;
        }
        args.push_back(!std::strcmp(argv[i], "--short") ? shortTime : argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    FigureReporter figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();
    if (figures.failed > 0 || figures.measured == 0) {
        std::fprintf(stderr, "%d cases measured, %d could not be\n", figures.measured, figures.failed);
        return 1;
    }
    return 0;
}
