// The game's own random source: splitmix64, so that the app and the server draw the very same
// numbers from a seed on every platform and library version (std:: distributions do not).
#pragma once

#include <cstdint>

namespace tf {

class GameRandom {
  public:
    explicit GameRandom(uint64_t seed = 0) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1): the top 53 bits, exact in a double.
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

  private:
    uint64_t state_;
};

} // namespace tf
