// Player IDs and one-time passes that a player reads off one screen and types on another.
#pragma once

#include <string>
#include <string_view>

namespace tf {

// What was typed, as the server issued it: blanks and dashes (also the wide ones of an input
// method) left out, full-width letters and digits made plain, capitals made small. Anything else
// stays, for the server to refuse.
std::string normalizedCode(std::string_view typed);

// A code in groups of four for reading out and copying by hand: "l4994njzxt26" is shown as
// "l499 4njz xt26".
std::string groupedCode(std::string_view code);

} // namespace tf
