// Randomness from the kernel's CSPRNG and SHA-256 digests for stored keys.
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

inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kDigitsLower = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace tfs
