// The room a limit on the address space (ulimit -v, as batch systems set it) leaves the program.
#pragma once

#include <cstdint>

// The bytes of address space this process may still map under its limit; -1 without a limit.
int64_t get_address_space_left();

// What drawing a picture through cairo may take: its antialiasing rasteriser meets a failed
// allocation by jumping through a jump buffer it has not yet set, which ends the program by a
// crash, so it is asked to draw only with this much room to spare.
constexpr int64_t cairo_drawing_room = int64_t(2) << 20;
// Throws std::bad_alloc (the program then ends for lack of memory, and says so) when the limit
// leaves less than cairo_drawing_room.
void require_cairo_drawing_room();
