// The public page of a kept replay: who played, the level, score and play time, and the game
// itself, drawn here by playing the replay through the game's rules: the field after each clear
// and the moves as text. Plain HTML, no scripts; every text from a player is escaped.
#pragma once

#include <string>

#include "store/store.hpp"

namespace tfs {

// `created` is the record's date as the page shows it.
std::string watchPage(const KeptReplay& replay, const std::string& created);
std::string watchNotFoundPage();

} // namespace tfs
