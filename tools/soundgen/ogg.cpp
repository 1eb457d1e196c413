/*
 * Encodes a Sound as a complete Ogg Vorbis file in memory. Samples pass in chunks through
 * libvorbis's analysis, leave it as packets, are gathered into pages by the Ogg stream, and each
 * finished page is appended to the result. Encoder owns the library state for one call, and the
 * order is fixed: set-up, the header packets, the audio, then the end-of-stream mark that brings
 * out the last pages.
 */
#include "ogg.h"

#include "synth.h"

#include <algorithm>
#include <vorbis/vorbisenc.h>

namespace tf::soundgen {

namespace {

void append(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

int serialFor(const std::string& name) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    // Masking the top bit keeps the value within a positive int, so the cast cannot change it.
    return static_cast<int>(h & 0x7fffffff);
}

// libvorbis's state, released on every way out.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // These flags tell the destructor which of the later structures were set up, since an early
    // return may leave them uninitialised.
    bool analysing = false;
    bool streaming = false;

    Encoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder() {
        if (streaming) ogg_stream_clear(&stream);
        // The block and the analysis state go before info, because libvorbis keeps a pointer to
        // info inside dsp and reads it while clearing.
        if (analysing) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // A copy would make two destructors free the same library memory.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

} // namespace

std::vector<std::uint8_t> encodeOgg(const Sound& sound, float quality, std::string& error) {
    std::vector<std::uint8_t> out;
    if (sound.channels < 1 || sound.channels > 2) {
        error = sound.name + ": cannot encode " + std::to_string(sound.channels) + " channels";
        return {};
    }
    Encoder e;
    if (vorbis_encode_init_vbr(&e.info, sound.channels, kSampleRate, quality) != 0) {
        error = sound.name + ": the Vorbis encoder refused its settings";
        return {};
    }
    vorbis_comment_add_tag(&e.comment, "TITLE", sound.name.c_str());
    vorbis_analysis_init(&e.dsp, &e.info);
    vorbis_block_init(&e.dsp, &e.block);
    e.analysing = true;
    ogg_stream_init(&e.stream, serialFor(sound.name));
    e.streaming = true;

    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &id, &comments, &codebooks);
    ogg_stream_packetin(&e.stream, &id);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &codebooks);
    ogg_page page;
    // The headers end on a page of their own, as decoders expect.
    while (ogg_stream_flush(&e.stream, &page) != 0)
        append(out, page);

    const std::size_t frames = sound.frames();
    const auto ch = static_cast<std::size_t>(sound.channels);
    constexpr std::size_t kChunk = 4096;
    std::size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 10000 frames go in as 4096, 4096 and 1808; the next pass finds n at 0 and marks the end.
        // An empty sound starts with that pass.
        const std::size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&e.dsp, 0); // end of stream
        } else {
            // libvorbis wants one array per channel, so the interleaved samples are split here:
            // the right sample of stereo frame 5 is samples[11].
            float** buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < ch; ++c)
                    buffer[c][i] = std::clamp(sound.samples[(done + i) * ch + c], -1.0f, 1.0f);
            vorbis_analysis_wrote(&e.dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
            vorbis_analysis(&e.block, nullptr);
            vorbis_bitrate_addblock(&e.block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&e.dsp, &packet) == 1) {
                ogg_stream_packetin(&e.stream, &packet);
                // Gives a page only once enough data has gathered, so packets may wait in the
                // stream over several chunks.
                while (ogg_stream_pageout(&e.stream, &page) != 0) {
                    append(out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        if (n == 0 && !ended) {
            // Whatever the encoder still held is out; close the last page.
            while (ogg_stream_flush(&e.stream, &page) != 0) {
                append(out, page);
                if (ogg_page_eos(&page)) ended = true;
            }
            // Without this exit the loop would run again with n still 0 and might never finish.
            if (!ended) {
                error = sound.name + ": the Vorbis stream did not end";
                return {};
            }
        }
    }
    return out;
}

} // namespace tf::soundgen
