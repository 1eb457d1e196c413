// What every fuzz target shares.
#pragma once

#include <cstdlib>

namespace tf::fuzz {

// A broken promise is a fault even when nothing crashes; abort so that libFuzzer keeps the input.
inline void require(bool ok) {
    if (!ok) std::abort();
}

} // namespace tf::fuzz
