// A replay: the level, the seed and the inputs with their frames, enough to play a game again
// through GameSim exactly. Text form, for files and a form field:
//
//   T1.<level>.<seed>.<inputs>.<count>
//
// T1 is the version tag, level 0..3, seed the generator's seed in base 36 (lowercase), count the
// number of inputs in base 36 so that a cut-off replay is told from a short game. Inputs are
// written one after the other, each as the frames since the previous input in base 36 (nothing
// for 0) followed by its letter: R right, L left, D drop, P pause, G go on. An input at frame f
// happened after the f-th frame was stepped. A long game comes to a few hundred bytes.
#pragma once

#include "gamecore/game_sim.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct ReplayInput {
    int64_t frame = 0;
    GameInput op = GameInput::Drop;
    friend bool operator==(const ReplayInput&, const ReplayInput&) = default;
};

struct Replay {
    int level = 0;
    uint64_t seed = 0;
    std::vector<ReplayInput> inputs; // frames never decrease
    friend bool operator==(const Replay&, const Replay&) = default;
};

// Limits of what a replay may ask of whoever plays it.
// A score request carries it in a body of at most 16 KiB, beside the other fields.
inline constexpr std::size_t maxReplayBytes = 12 * 1024;
// The play time the ranking accepts, 3599999 ms, in frames (rounded up).
inline constexpr int64_t maxReplayPlayFrames = 216000;
// Frames actually stepped (paused frames with a cycle under way included); idle stretches are
// skipped without stepping and do not count.
inline constexpr int64_t maxReplayStepFrames = 2 * maxReplayPlayFrames;

std::string encodeReplay(const Replay& r);
// Nothing and a reason when the text is not a replay. Line breaks at the end are ignored.
std::optional<Replay> decodeReplay(std::string_view text, std::string* error = nullptr);

struct ReplayOutcome {
    int level = 0;
    int score = 0;
    int64_t frames = 0;     // the frame at which the game ended
    int64_t playFrames = 0; // unpaused frames from set-up to game over
    int64_t steppedFrames = 0;
    GameSim end; // the simulation at game over
    int64_t playMs() const { return playFrames * 1000 / 60; }
};

struct ReplayLimits {
    int64_t playFrames = maxReplayPlayFrames;
    int64_t stepFrames = maxReplayStepFrames;
};

// Plays the replay to its game over. Nothing and a reason when an input comes out of order or
// after the game's end, or the game never ends within the limits.
std::optional<ReplayOutcome> runReplay(const Replay& r, std::string* error = nullptr,
                                       ReplayLimits limits = {});

// The server's check of a sent score: the replay must decode, be of the sent level, end with the
// sent score, and its play time must agree with the sent time within replayTimeToleranceMs(time).
// An empty text when it holds, else the reason for the player.
std::string verifyReplay(std::string_view text, int level, int score, int64_t timeMs);
// The same for a replay already decoded.
std::string verifyReplay(const Replay& replay, int level, int score, int64_t timeMs);

// A seed as replays and the server's seed lists write it (base 36), and back; nothing when the
// text is not one.
std::string seedText(uint64_t seed);
std::optional<uint64_t> readSeedText(std::string_view text);

// One second plus one percent: a frame of slack at every pause and the gap between the app's
// millisecond clock and its frames.
int64_t replayTimeToleranceMs(int64_t timeMs);

} // namespace tf
