// 16-bit PCM WAV output, and writing the sound files.
#pragma once

#include "sounds.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tf::soundgen {

// The whole file: a RIFF header with one format and one data chunk, little-endian samples.
std::vector<std::uint8_t> encodeWav(const Sound& sound);

enum class SoundFormat { Ogg, Wav };

// Renders every sound into dir (created if missing) as NAME.ogg, the form the game ships (or
// NAME.wav, for a look in an audio editor). Each file is written beside its final name and then
// renamed, so a failed run never leaves a half-written sound behind. On failure returns false and
// says why in error.
bool writeAllSounds(const std::filesystem::path& dir, std::string& error,
                    SoundFormat format = SoundFormat::Ogg);

} // namespace tf::soundgen
