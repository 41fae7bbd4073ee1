// How many processors the work of one job may spread over.
#pragma once

namespace kestrova {

// The processors this process may run on (its affinity on Linux, so a run
// pinned to two cores makes two workers rather than one per processor of
// the machine); at least 1.
unsigned usableCores();

}  // namespace kestrova
