// Parsing the JSON the app reads (its store entries, layouts and texts) with the nesting bounded:
// copying, walking and freeing a parsed document recurse once per level, so a file nested
// thousands deep would take the stack, not its length, to read.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tf {

// Deeper than any file of ours needs (a layout nests a few views deep).
inline constexpr int maxJsonDepth = 64;

// True when no array or object in text lies deeper than maxDepth; brackets inside strings do
// not count. One pass, no allocation; says nothing about whether text is valid JSON.
bool jsonNestingWithin(std::string_view text, int maxDepth = maxJsonDepth);

// The document, or a discarded value when text is not JSON or nests deeper than maxDepth.
nlohmann::json parseJsonText(std::string_view text, int maxDepth = maxJsonDepth);

} // namespace tf
