// How many cores the process may run on.
#pragma once

namespace tfs {

// The cores of the process's affinity (taskset, a container's cpuset), not of the machine: a
// server pinned to four cores that starts a thread for each of the machine's spends its time
// switching between them. At least 1.
int usableCores();

} // namespace tfs
