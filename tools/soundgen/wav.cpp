/*
 * Serialises sounds as 16-bit WAV bytes and saves the whole set to a folder. The small put helpers
 * append to a growing byte vector, from which encodeWav builds header and samples in memory. The
 * writer loop then takes each sound through encoding, a temporary file and a rename, stopping at
 * the first failure and leaving sounds already finished in place.
 */
#include "wav.h"

#include "ogg.h"
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace tf::soundgen {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// Low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// The array size admits only four-character literals; their terminating zero is not written.
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

} // namespace

std::vector<std::uint8_t> encodeWav(const Sound& sound) {
    constexpr std::uint32_t bytesPerSample = 2;
    const auto channels = static_cast<std::uint32_t>(sound.channels);
    const auto dataBytes = static_cast<std::uint32_t>(sound.frames() * channels * bytesPerSample);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8 is 36.
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, channels);
    put32(out, kSampleRate);
    put32(out, kSampleRate * channels * bytesPerSample);
    put16(out, channels * bytesPerSample);
    put16(out, 8 * bytesPerSample);
    putTag(out, "data");
    put32(out, dataBytes);
    const std::size_t count = sound.frames() * channels;
    for (std::size_t i = 0; i < count; ++i) {
        // Clamping first keeps the scaled value within 16 bits: 1.0 gives 32767, -1.0 gives
        // -32767, and 0.5 gives 16384.
        const float s = std::clamp(sound.samples[i], -1.0f, 1.0f);
        const auto v = static_cast<std::int16_t>(std::lround(s * 32767.0f));
        put16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

bool writeAllSounds(const std::filesystem::path& dir, std::string& error, SoundFormat format) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        error = "cannot create folder " + dir.string() + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    for (const Sound& sound : makeAllSounds()) {
        const bool ogg = format == SoundFormat::Ogg;
        const std::vector<std::uint8_t> bytes = ogg ? encodeOgg(sound, kOggQuality, error) : encodeWav(sound);
        // A WAV has at least its 44 header bytes, so only the Ogg encoder can end the run here.
        if (bytes.empty()) return false;
        const std::filesystem::path target = dir / (sound.name + (ogg ? ".ogg" : ".wav"));
        std::filesystem::path partial = target;
        partial += ".part";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // Closing flushes buffered data, so the check below also catches late write errors,
            // and the file is no longer open when renamed.
            file.close();
            if (!file) {
                std::filesystem::remove(partial, ec);
                error = "cannot write " + partial.string();
                return false;
            }
        }
        std::filesystem::rename(partial, target, ec);
        if (ec) {
            std::filesystem::remove(partial, ec);
            error = "cannot rename " + partial.string() + " to " + target.string();
            return false;
        }
    }
    return true;
}

} // namespace tf::soundgen
