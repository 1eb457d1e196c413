// Ogg Vorbis output: what the game ships, a fraction of the size of the PCM it comes from.
#pragma once

#include "sounds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tf::soundgen {

// Quality on libvorbis's scale from -0.1 to 1; 0.4 is near 128 kbit/s for stereo music and
// indistinguishable from the PCM for these sounds.
inline constexpr float kOggQuality = 0.4f;

// The whole file, one logical stream. The stream's serial number comes from the sound's name,
// so the same sound always gives the same bytes. On failure returns nothing and says why.
std::vector<std::uint8_t> encodeOgg(const Sound& sound, float quality, std::string& error);

} // namespace tf::soundgen
