/*
 * Collects the game's sounds into one list, rendering each afresh on every call, and derives a
 * sound's length from its frame count.
 */
#include "sounds.h"

#include "synth.h"

namespace tf::soundgen {

double Sound::seconds() const {
    return static_cast<double>(frames()) / kSampleRate;
}

std::vector<Sound> makeAllSounds() {
    std::vector<Sound> all;
    all.push_back(makeBgmMain());
    all.push_back(makeSeTap());
    all.push_back(makeSeFit());
    all.push_back(makeSeDecide());
    all.push_back(makeSeIncorrect());
    all.push_back(makeSeNext());
    // With kComboSounds at 4 this runs levels 2 to 5.
    for (int level = 2; level <= kComboSounds + 1; ++level)
        all.push_back(makeSeCombo(level));
    return all;
}

} // namespace tf::soundgen
