// libFuzzer target for the replay text, as the app reads it from its data folder (and from the
// command line) and the server from a score: decoding must neither crash nor hang, a decoded
// replay encodes to a text that decodes to it again, and playing it stays within its limits.
#include "fuzz_support.h"
#include "gamecore/replay.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::string why;
    const std::optional<tf::Replay> r = tf::decodeReplay(text, &why);
    if (!r) {
        require(!why.empty());
        return 0;
    }
    require(r->level >= 0 && r->level <= 3);
    for (std::size_t i = 1; i < r->inputs.size(); ++i)
        require(r->inputs[i - 1].frame <= r->inputs[i].frame);
    const std::string again = tf::encodeReplay(*r);
    require(tf::decodeReplay(again) == r);
    // Played with short limits so that each run stays quick; a refused one says why.
    tf::ReplayLimits limits;
    limits.playFrames = 3600;
    limits.stepFrames = 7200;
    std::string refused;
    if (const auto outcome = tf::runReplay(*r, &refused, limits)) {
        require(outcome->level == r->level);
        require(outcome->score >= 0);
        require(outcome->playFrames <= limits.playFrames);
    } else {
        require(!refused.empty());
    }
    return 0;
}
