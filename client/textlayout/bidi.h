// Right-to-left text in its order: the embedding levels of the Unicode bidirectional algorithm
// (ICU's) and the visual order of the runs of one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tf {

// One level per character; odd levels run right to left. Each paragraph (split at '\n') takes
// its direction from its first strong character, left to right when it has none. A text without
// right-to-left characters is all level 0 and costs one look at each character.
std::vector<uint8_t> bidiLevels(std::u32string_view text);

// The visual order of the runs of one line, given their levels in logical order: indices into
// levels, the leftmost first.
std::vector<size_t> visualOrder(const std::vector<uint8_t>& levels);

} // namespace tf
