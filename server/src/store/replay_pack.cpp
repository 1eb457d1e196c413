/*
 * Turns a replay's text into a compact byte form and back. packReplay writes a kind byte, then the
 * level, the seed, the input count and a varint per input; unpackReplay reads them in the same
 * order and has the gamecore encoder write the text again. Text that would not survive that round
 * trip byte for byte is stored verbatim behind the other kind byte.
 */
#include "store/replay_pack.hpp"

#include <cstdint>

#include "gamecore/replay.h"

namespace tfs {

namespace {

// The first byte: what follows.
constexpr char kText = 't';
constexpr char kPacked = 'p';
constexpr unsigned kOps = 5; // the inputs there are, as GameInput numbers them

// Low seven bits go first, and the high bit says that more follow: 300 becomes 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

bool takeVarint(std::string_view& in, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) return false;
        auto b = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        // Nine bytes have filled 63 bits, so the tenth may bring only the last one; a larger value
        // would overflow or ask for an eleventh byte.
        if (shift == 63 && b > 1) return false;
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80) return true;
    }
    return false;
}

} // namespace

std::string packReplay(std::string_view text) {
    std::optional<tf::Replay> r = tf::decodeReplay(text);
    if (!r || tf::encodeReplay(*r) != text) return kText + std::string(text);
    std::string out(1, kPacked);
    out += static_cast<char>(r->level);
    putVarint(out, r->seed);
    putVarint(out, r->inputs.size());
    std::int64_t at = 0;
    for (const tf::ReplayInput& in : r->inputs) {
        // A gap of 12 frames with input 3 gives 12 * 5 + 3 = 63, which splits again as 63 / 5 = 12
        // and 63 % 5 = 3. Gaps up to 24 frames stay below 128 and so take one byte.
        putVarint(out, static_cast<std::uint64_t>(in.frame - at) * kOps + static_cast<unsigned>(in.op));
        at = in.frame;
    }
    return out;
}

std::optional<std::string> unpackReplay(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const char kind = bytes.front();
    bytes.remove_prefix(1);
    if (kind == kText) return std::string(bytes);
    if (kind != kPacked || bytes.empty()) return std::nullopt;
    tf::Replay r;
    r.level = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    std::uint64_t count = 0;
    if (r.level > 3 || !takeVarint(bytes, r.seed) || !takeVarint(bytes, count)) return std::nullopt;
    // Every input takes a byte at least: a count past the bytes is damage, not a long game.
    if (count > bytes.size()) return std::nullopt;
    std::int64_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        // A sent replay's steps fit in 31 bits.
        if (!takeVarint(bytes, v) || v / kOps > 0x7FFFFFFFu) return std::nullopt;
        at += static_cast<std::int64_t>(v / kOps);
        r.inputs.push_back(tf::ReplayInput{at, static_cast<tf::GameInput>(v % kOps)});
    }
    // Bytes left over after the last input mean that packReplay did not write this.
    if (!bytes.empty()) return std::nullopt;
    return tf::encodeReplay(r);
}

} // namespace tfs
