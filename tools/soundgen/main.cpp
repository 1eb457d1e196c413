// tenfall-soundgen [--wav] OUTDIR: renders the game's music and effects into OUTDIR as Ogg Vorbis
// files (or as WAV files, to check them in an audio editor).
#include "tenfall_version.h"
#include "wav.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-soundgen",
                                "Usage: tenfall-soundgen [--wav] OUTDIR\n"
                                "Renders the game's music and effects into OUTDIR (Ogg Vorbis, or WAV).\n"))
        return 0;
    const bool wav = argc == 3 && std::string(argv[1]) == "--wav";
    if (argc != 2 && !wav) {
        std::fprintf(stderr, "usage: tenfall-soundgen [--wav] OUTDIR\n");
        return 2;
    }
    try {
        std::string error;
        if (!tf::soundgen::writeAllSounds(argv[argc - 1], error,
                                          wav ? tf::soundgen::SoundFormat::Wav
                                              : tf::soundgen::SoundFormat::Ogg)) {
            std::fprintf(stderr, "tenfall-soundgen: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenfall-soundgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
