// The game server the player chose (on the command line or the settings screen), kept in a
// store entry of its own so that choosing one never rewrites the saved record:
//
//   {"baseUrl": "https://games.example.org/tenfall/"}     "" for the built-in server
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tf {

inline constexpr const char* serverChoiceEntryName = "server";

// The chosen base address in a stored entry, "" for the built-in server; nothing when the entry
// is not one of ours.
std::optional<std::string> chosenServerIn(const nlohmann::json& entry);

nlohmann::json serverChoiceEntry(const std::string& baseUrl);

} // namespace tf
