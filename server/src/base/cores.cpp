/*
 * Counts the CPUs in the calling thread's affinity mask, falling back to the hardware count and
 * then to 1.
 */
#include "base/cores.hpp"

#include <thread>

#include <sched.h>

namespace tfs {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace tfs
