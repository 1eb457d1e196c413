/*
 * Writes a replay as text, reads it back and plays it through a fresh GameSim to find the score
 * and play time it really leads to. Checking a sent score goes through all of it: the text is
 * decoded, the game is run input by input and then on to its end, and the outcome is compared with
 * what was sent. Stretches in which nothing can happen are counted in one go instead of stepped,
 * and limits stop a game that goes on too long. Failures come back as an empty result with a
 * reason in the caller's string.
 */
#include "gamecore/replay.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tf {

namespace {

constexpr std::string_view kTag = "T1";

// Must stay the inverse of opOf(). The letters are upper case and the base-36 digits lower case,
// which is how the decoder sees where a frame count ends and its input begins.
char opLetter(GameInput op) {
    switch (op) {
    case GameInput::Right:
        return 'R';
    case GameInput::Left:
        return 'L';
    case GameInput::Drop:
        return 'D';
    case GameInput::Pause:
        return 'P';
    case GameInput::Resume:
        return 'G';
    }
    return '?';
}

std::optional<GameInput> opOf(char c) {
    switch (c) {
    case 'R':
        return GameInput::Right;
    case 'L':
        return GameInput::Left;
    case 'D':
        return GameInput::Drop;
    case 'P':
        return GameInput::Pause;
    case 'G':
        return GameInput::Resume;
    default:
        return std::nullopt;
    }
}

// Digits come out lowest first, so they are buffered and written backwards: 60 is 1 * 36 + 24 and
// becomes "1o". The do loop makes 0 come out as "0", and the largest 64-bit value needs 13 digits,
// so the buffer has room.
void appendBase36(std::string& out, uint64_t v) {
    char digits[16];
    int n = 0;
    do {
        const int d = int(v % 36);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        v /= 36;
    } while (v != 0);
    while (n > 0)
        out.push_back(digits[--n]);
}

int digitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// A base-36 number of one or more digits; nothing on an empty text, a stray character or overflow.
std::optional<uint64_t> parseBase36(std::string_view s) {
    // No 64-bit value needs more than 13 digits, so a longer text is refused even if it only has
    // leading zeros.
    if (s.empty() || s.size() > 13) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = digitOf(c);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, because unsigned arithmetic would wrap silently: v * 36 + d
        // fits exactly when v is at most (max - d) / 36.
        if (v > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / 36) return std::nullopt;
        v = v * 36 + uint64_t(d);
    }
    return v;
}

// T cannot be deduced from the arguments, so callers name it. A null error just drops the reason.
template <class T> std::optional<T> fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

} // namespace

std::string encodeReplay(const Replay& r) {
    std::string out(kTag);
    out += '.';
    appendBase36(out, uint64_t(std::clamp(r.level, 0, 3)));
    out += '.';
    appendBase36(out, r.seed);
    out += '.';
    int64_t at = 0;
    for (const ReplayInput& in : r.inputs) {
        // An input earlier than the one before it is written with a distance of 0, so the text
        // never holds a negative count. Right and Left at frame 60 and Drop at 96 give "1oRL10D".
        const int64_t delta = std::max<int64_t>(0, in.frame - at);
        if (delta > 0) appendBase36(out, uint64_t(delta));
        out += opLetter(in.op);
        at += delta;
    }
    out += '.';
    appendBase36(out, r.inputs.size());
    return out;
}

std::optional<Replay> decodeReplay(std::string_view text, std::string* error) {
    if (text.size() > maxReplayBytes)
        return fail<Replay>(error, "the replay is longer than " + std::to_string(maxReplayBytes) + " bytes");
    // A file saved by an editor or by echo ends in a line break; it is no part of the replay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty()) return fail<Replay>(error, "the replay is empty");
    // Four dots split it into tag, level, seed, inputs and count.
    std::string_view part[5];
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.', from);
        if (dot == std::string_view::npos) return fail<Replay>(error, "the replay is truncated");
        part[i] = text.substr(from, dot - from);
        from = dot + 1;
    }
    // Any further dot stays in this last part, where parseBase36() refuses it as a stray
    // character.
    part[4] = text.substr(from);
    if (part[0] != kTag) return fail<Replay>(error, "the replay is not of version " + std::string(kTag));
    Replay r;
    std::optional<uint64_t> level = parseBase36(part[1]);
    if (!level || *level > 3) return fail<Replay>(error, "the replay's level is not a level");
    r.level = int(*level);
    std::optional<uint64_t> seed = parseBase36(part[2]);
    if (!seed) return fail<Replay>(error, "the replay's seed is malformed");
    r.seed = *seed;
    // A text cut right after its fourth dot ends up here, so it is reported as truncated and not
    // as malformed.
    if (part[4].empty()) return fail<Replay>(error, "the replay is truncated");
    std::optional<uint64_t> count = parseBase36(part[4]);
    if (!count) return fail<Replay>(error, "the replay's input count is malformed");

    int64_t at = 0;
    std::size_t i = 0;
    const std::string_view in = part[3];
    while (i < in.size()) {
        // A minus sign would also fail as an unknown input; it is caught first to give the more
        // fitting reason.
        if (in[i] == '-') return fail<Replay>(error, "the replay's inputs are out of order");
        std::size_t j = i;
        while (j < in.size() && digitOf(in[j]) >= 0)
            ++j;
        // Digits with no letter after them mean that the text stops in the middle of an input.
        if (j == in.size()) return fail<Replay>(error, "the replay is truncated");
        std::optional<GameInput> op = opOf(in[j]);
        if (!op) return fail<Replay>(error, "the replay has an unknown input at byte " + std::to_string(j));
        uint64_t delta = 0;
        if (j > i) {
            std::optional<uint64_t> d = parseBase36(in.substr(i, j - i));
            // With each distance held to 32 bits and the sum checked after every addition, at
            // cannot overflow.
            if (!d || *d > uint64_t(std::numeric_limits<int32_t>::max()))
                return fail<Replay>(error, "the replay's inputs lie beyond the frame limit");
            delta = *d;
        }
        at += int64_t(delta);
        if (at > std::numeric_limits<int64_t>::max() / 4)
            return fail<Replay>(error, "the replay's inputs lie beyond the frame limit");
        r.inputs.push_back(ReplayInput{at, *op});
        i = j + 1;
    }
    // Fewer inputs than counted points to a cut-off text, so that case gets its own reason before
    // the general mismatch.
    if (r.inputs.size() < *count) return fail<Replay>(error, "the replay is truncated");
    if (r.inputs.size() != *count) return fail<Replay>(error, "the replay's input count does not match");
    return r;
}

namespace {

// Frames from now that can be counted without stepping: nothing falls and no step is due.
int64_t skippable(const GameSim& sim) {
    if (sim.falling.inAir && !sim.paused) return 0;
    // Stops one frame short so that step() itself reaches the due frame: at frame 100 with a step
    // due at 160, 59 frames are skipped and the next step() runs it.
    if (sim.pending != GameSim::Pending::None) return std::max<int64_t>(0, sim.pendingAt - sim.frame - 1);
    // No bound at all: without an input, nothing will ever change from here.
    return std::numeric_limits<int64_t>::max();
}

// Moves the simulation on to frame `to`, or until the game is over when `untilOver`.
bool advance(GameSim& sim, int64_t to, bool untilOver, int64_t& stepped, const ReplayLimits& limits,
             std::string* error) {
    while (untilOver ? !sim.over : sim.frame < to) {
        if (!untilOver && sim.over) {
            if (error) *error = "the replay has inputs beyond the game's end";
            return false;
        }
        const int64_t skip = skippable(sim);
        if (skip > 0) {
            // After the last input, an unbounded skip means no block will fall and no step is due,
            // for example in a game left paused.
            if (untilOver && skip == std::numeric_limits<int64_t>::max()) {
                if (error) *error = "the replay's game never ends";
                return false;
            }
            // Never skips past the frame of the next input, which has to be applied exactly there.
            sim.skipIdle(untilOver ? skip : std::min(skip, to - sim.frame));
        } else {
            sim.step();
            ++stepped;
        }
        // Checked after skips as well as steps, since skipped frames can add to the play time too.
        if (stepped > limits.stepFrames || sim.playFrames > limits.playFrames) {
            if (error) *error = "the replay runs longer than the play-time limit";
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<ReplayOutcome> runReplay(const Replay& r, std::string* error, ReplayLimits limits) {
    // GameSim would clamp such a level and play a different one, so it is refused first.
    if (r.level < levelEasy || r.level > levelVeryHard)
        return fail<ReplayOutcome>(error, "the replay's level is not a level");
    ReplayOutcome out;
    out.level = r.level;
    // Events are switched off because nobody takes them here and they would pile up over the whole
    // game.
    GameSim sim(r.level, r.seed, false);
    sim.enterFirstBlock();
    int64_t stepped = 0;
    for (const ReplayInput& in : r.inputs) {
        if (in.frame < sim.frame) return fail<ReplayOutcome>(error, "the replay's inputs are out of order");
        if (!advance(sim, in.frame, false, stepped, limits, error)) return std::nullopt;
        // advance() stops at the input's frame without looking at over, so a game that ended in
        // just that frame, or by a drop at the same frame, is caught here.
        if (sim.over) return fail<ReplayOutcome>(error, "the replay has inputs beyond the game's end");
        // The result is ignored: an input the game refuses, such as a move against the wall, does
        // not spoil the replay.
        sim.input(in.op);
    }
    if (!advance(sim, 0, true, stepped, limits, error)) return std::nullopt;
    out.score = sim.score;
    out.frames = sim.frame;
    out.playFrames = sim.playFrames;
    out.steppedFrames = stepped;
    // Moved last, after the figures above have been read from sim.
    out.end = std::move(sim);
    return out;
}

int64_t replayTimeToleranceMs(int64_t timeMs) {
    // A sent time of 90000 ms allows 1900 ms either way; a negative one counts as 0 and allows
    // 1000.
    return 1000 + std::max<int64_t>(0, timeMs) / 100;
}

std::string seedText(uint64_t seed) {
    std::string out;
    appendBase36(out, seed);
    return out;
}

std::optional<uint64_t> readSeedText(std::string_view text) {
    return parseBase36(text);
}

std::string verifyReplay(std::string_view text, int level, int score, int64_t timeMs) {
    std::string why;
    std::optional<Replay> r = decodeReplay(text, &why);
    if (!r) return why;
    return verifyReplay(*r, level, score, timeMs);
}

std::string verifyReplay(const Replay& replay, int level, int score, int64_t timeMs) {
    const Replay* r = &replay;
    std::string why;
    // Compared before the run, so a wrong level costs no simulation.
    if (r->level != level) return "the replay is of another level";
    std::optional<ReplayOutcome> out = runReplay(*r, &why);
    if (!out) return why;
    if (out->score != score)
        return "the replay ends with " + std::to_string(out->score) + " points, not " + std::to_string(score);
    const int64_t played = out->playMs();
    // 5400 play frames make 90000 ms. A sent time of 91500 allows 1915 ms, so the difference of
    // 1500 passes.
    if (std::abs(played - timeMs) > replayTimeToleranceMs(timeMs))
        return "the replay's play time of " + std::to_string(played) + " ms does not match " +
               std::to_string(timeMs) + " ms";
    return "";
}

} // namespace tf
