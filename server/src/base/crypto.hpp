// Randomness from the kernel's CSPRNG, SHA-256 digests and HMAC-SHA-256 for stored keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tfs {

using Digest = std::array<unsigned char, 32>;

// Throws std::runtime_error if the kernel cannot deliver.
void randomBytes(unsigned char* out, std::size_t n);
// Uniform over the alphabet (rejection sampling, no modulo bias).
std::string randomToken(std::string_view alphabet, std::size_t length);
std::uint64_t randomBelow(std::uint64_t bound);

Digest sha256(std::string_view data);
Digest hmacSha256(const Digest& key, std::string_view data);

// The 32-byte key in the file at `path`; a missing file is made with a fresh key, mode 0600, and
// appears whole or not at all. Throws std::runtime_error when the file cannot be read or made, or
// holds anything but 32 bytes.
Digest loadOrCreateKey(const std::string& path);

inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kDigitsLower = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace tfs
