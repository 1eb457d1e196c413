// tenfall-soundgen OUTDIR: renders the game's music and effects into OUTDIR as WAV files.
#include "wav.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tenfall-soundgen OUTDIR\n");
        return 2;
    }
    try {
        std::string error;
        if (!tf::soundgen::writeAllSounds(argv[1], error)) {
            std::fprintf(stderr, "tenfall-soundgen: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenfall-soundgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
