// The one colour reader of the client, for layouts and for <font color> alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tf {

// "#rgb", "#rrggbb" or "#rrggbbaa" to RGBA; the "#" may be left out, as HTML attributes often
// do. The short forms take `alpha`. Nothing when the text is no colour.
std::optional<uint32_t> parseColor(std::string_view text, uint8_t alpha = 0xff);

} // namespace tf
