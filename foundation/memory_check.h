// Large allocations are first checked against the memory the system can give, so that an
// oversized request is refused with a message instead of the system ending the program.
#pragma once

#include <cstdint>

constexpr int64_t checked_allocation_bytes = int64_t(256) << 20;
// The memory the system can give now ("MemAvailable" of /proc/meminfo), in bytes; -1 when
// unknown.  A test sets the override (0: none) to stand for a small machine.
extern int64_t available_memory_override;
int64_t get_available_memory();
// True when bytes is above checked_allocation_bytes and more than the system can give.
bool exceeds_available_memory(int64_t bytes);
