// Other processes of this user as /proc tells of them: whether one still runs, and when it
// started, so that a number taken again by a newer process is not mistaken for the old one.
#pragma once

#include <cstdint>

// When the process started (clock ticks since boot); 0 when that cannot be read or it has ended.
uint64_t get_process_start(uint32_t pid);
// Whether the process runs (an ended one waiting for its parent does not), and, when started is
// not 0, is the one that started then.  A process that cannot be looked at counts as running.
bool is_same_process_running(uint32_t pid, uint64_t started);
