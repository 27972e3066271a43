// The program-wide busy counts and their indicator.
#pragma once

#include <cstdint>

// Raised by begin_progress, recompute_from and set_image_busy.
extern int busy_count;
// Raised while a strip runner's progress window is open.
extern int32_t transformation_progress_count;
// Raised by show_status.
extern int32_t status_count;
extern bool last_busy_state;

// Shows "Busy" while any count is above 0, through the hook the frame installs (null:
// nothing to show).
void update_busy_indicator();
extern void (*show_busy_indicator)(bool busy);
