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

// Number of code points of a player name when it is printable (as above), not blank and free of
// the format characters that would change how neighbouring rows read; nullopt otherwise. Blank
// means every character is Unicode White_Space (U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Refused anywhere in a name: the bidirectional marks, embeddings,
// overrides and isolates U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069, and the zero-width
// U+200B-U+200D, U+2060 and U+FEFF.
std::optional<std::size_t> nameLength(std::string_view s);

// Well-formed UTF-8 in which the only controls are tab, line feed and carriage return (news texts).
bool isXmlSafeUtf8(std::string_view s);

using Form = std::map<std::string, std::string, std::less<>>;
// application/x-www-form-urlencoded. Nullopt for a bad escape or a field given twice.
std::optional<Form> parseForm(std::string_view body);

// A plain decimal with at most `maxDigits` digits: no sign, blanks or fraction.
std::optional<std::int64_t> parseDecimal(std::string_view s, std::size_t maxDigits = 9);

// Exactly `length` characters, each a digit or a lower-case ASCII letter.
bool isToken(std::string_view s, std::size_t length, bool digitsOnly = false);

// A path or method made safe for one log line: printable ASCII kept, the rest escaped, capped;
// `spaces` keeps spaces too (a text that ends its line).
std::string logSafe(std::string_view s, std::size_t cap = 120, bool spaces = false);
// The same, appended to `out` (a log line built in place).
void appendLogSafe(std::string& out, std::string_view s, std::size_t cap = 120, bool spaces = false);

} // namespace tfs
