// The refusals the game server is known to send, as the keys of the app's own texts: a player
// reads them in their language, and any other server text as it came.
#pragma once

#include <string_view>

namespace tf {

// The screen text key for a server's error_msg, or nullptr when the app does not know it.
const char* serverMessageKey(std::string_view errorMsg);

// The server says the account this device holds is gone (moved away or never there).
inline constexpr std::string_view kUnknownAccountMessage = "Unknown account. Please register again.";
// The player asked about their own ID.
inline constexpr std::string_view kSelfMessage = "This is your own ID.";

} // namespace tf
