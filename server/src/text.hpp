// Checks and decoders for what arrives from the network.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tfs {

// Number of code points when `s` is well-formed UTF-8 (no overlongs, surrogates or values past
// U+10FFFF) without control characters (C0, DEL, C1) or U+FFFE/U+FFFF; nullopt otherwise.
std::optional<std::size_t> printableUtf8Length(std::string_view s);

// Well-formed UTF-8 in which the only controls are tab, line feed and carriage return (news texts).
bool isXmlSafeUtf8(std::string_view s);

using Form = std::map<std::string, std::string, std::less<>>;
// application/x-www-form-urlencoded. Nullopt for a bad escape or a field given twice.
std::optional<Form> parseForm(std::string_view body);

// A plain decimal with at most `maxDigits` digits: no sign, blanks or fraction.
std::optional<std::int64_t> parseDecimal(std::string_view s, std::size_t maxDigits = 9);

// Exactly `length` characters, each a digit or a lower-case ASCII letter.
bool isToken(std::string_view s, std::size_t length, bool digitsOnly = false);

// A path or method made safe for one log line: printable ASCII kept, the rest escaped, capped.
std::string logSafe(std::string_view s, std::size_t cap = 120);

} // namespace tfs
