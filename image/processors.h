#pragma once
// How many processors the program may use.

#include <cstdint>

// The processors the calling thread may run on (its CPU affinity, so a taskset or a container's
// limit counts), read afresh, 1..1024.  The strip runner reads it once.
int32_t count_usable_processors();
