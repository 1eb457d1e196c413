// The game's own PNG reading and writing: every picture file the build ships reads to the pixels
// SDL_image reads from it, a written capture reads back as drawn, and a file that is not a
// picture of ours is refused with a reason.
#include "platform/sdl/png_file.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace tf {
namespace {

namespace fs = std::filesystem;

// A PNG chunk's check, so that a test can rewrite a header that the reader still trusts.
std::uint32_t chunkCrc(const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// The picture with the width its header gives set to `width`, the header's check made again.
std::string withWidth(std::string png, std::uint32_t width) {
    for (int i = 0; i < 4; ++i)
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    const std::uint32_t crc = chunkCrc(png.substr(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}
const std::string kPictures = std::string(TENFALL_BINARY_DIR) + "/assets/pictures";

struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

// The pixels as RGBA bytes, row after row, with no padding.
std::string rgbaOf(SDL_Surface* s) {
    Surface rgba(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) return {};
    std::string out;
    for (int y = 0; y < rgba->h; ++y)
        out.append(static_cast<const char*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch),
                   size_t(rgba->w) * 4);
    return out;
}

TEST(PngFile, EveryShippedPictureReadsAsTheImageLibraryReadsIt) {
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(kPictures)) {
        if (e.path().extension() != ".png") continue;
        ++files;
        std::string why;
        Surface ours(loadPng(e.path().string(), &why));
        ASSERT_TRUE(ours) << e.path() << ": " << why;
        EXPECT_EQ(ours->format->format, Uint32(SDL_PIXELFORMAT_RGBA32)) << e.path();
        Surface theirs(IMG_Load(e.path().c_str()));
        ASSERT_TRUE(theirs) << e.path();
        ASSERT_EQ(ours->w, theirs->w) << e.path();
        ASSERT_EQ(ours->h, theirs->h) << e.path();
        EXPECT_TRUE(rgbaOf(ours.get()) == rgbaOf(theirs.get())) << e.path() << ": other pixels";
    }
    EXPECT_GT(files, 10) << "the build ships its pictures as PNG files";
}

TEST(PngFile, ACaptureReadsBackAsDrawnAndForeignFilesAreRefused) {
    const fs::path dir = fs::temp_directory_path() / ("tenfall-png-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Every alpha, clear to opaque, in a picture of an odd size.
    Surface drawn(SDL_CreateRGBSurfaceWithFormat(0, 37, 11, 32, SDL_PIXELFORMAT_ARGB8888));
    ASSERT_TRUE(drawn);
    for (int y = 0; y < drawn->h; ++y)
        for (int x = 0; x < drawn->w; ++x) {
            auto* px = reinterpret_cast<Uint32*>(static_cast<Uint8*>(drawn->pixels) + y * drawn->pitch) + x;
            *px = SDL_MapRGBA(drawn->format, Uint8(x * 7), Uint8(y * 23), Uint8(x * y),
                              Uint8((x * 11 + y) * 3));
        }
    const std::string file = (dir / "shot.png").string();
    std::string why;
    ASSERT_TRUE(savePng(drawn.get(), file, &why)) << why;
    Surface back(loadPng(file, &why));
    ASSERT_TRUE(back) << why;
    EXPECT_TRUE(rgbaOf(back.get()) == rgbaOf(drawn.get()));
    EXPECT_FALSE(savePng(drawn.get(), (dir / "no" / "such" / "dir.png").string(), &why));
    EXPECT_FALSE(why.empty());

    std::ifstream in(file, std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(in), {}};
    std::string huge = png; // the header's width, past any picture of ours
    huge[16] = 0x7f;
    // A header with a good check that asks for more than any picture of ours.
    const std::string wide = withWidth(png, 5000);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.png", ""},
        {"text.png", "not a picture at all"},
        {"head.png", png.substr(0, 8)},
        {"torn.png", png.substr(0, png.size() / 2)},
        {"huge.png", huge},
        {"wide.png", wide},
    };
    for (const Case& c : cases) {
        std::ofstream((dir / c.name).string(), std::ios::binary) << c.bytes;
        why.clear();
        Surface s(loadPng((dir / c.name).string(), &why));
        EXPECT_FALSE(s) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    why.clear();
    EXPECT_FALSE(Surface(loadPng((dir / "wide.png").string(), &why)));
    EXPECT_EQ(why, "no picture of a size we draw") << "refused by its header, before its pixels";
    why.clear();
    EXPECT_FALSE(Surface(loadPng((dir / "missing.png").string(), &why)));
    EXPECT_FALSE(why.empty());
    fs::remove_all(dir);
}

} // namespace
} // namespace tf
