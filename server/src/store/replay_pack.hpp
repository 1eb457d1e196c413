// A kept replay as the stores hold it: each input one varint of its frames and kind (one byte
// for most) instead of base-36 text and a letter, about 70% of the text, and back to the very text
// that was sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tfs {

// Bytes for a replay text that decodes. A text the packing would not give back as it stands (one
// written another way than the game writes it) is kept as it is, behind a mark.
std::string packReplay(std::string_view text);
// The text packReplay was given; nothing for bytes it cannot have made.
std::optional<std::string> unpackReplay(std::string_view bytes);

} // namespace tfs
