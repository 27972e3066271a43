// The program-wide busy count and its indicator.
#pragma once

extern int busy_count;
extern bool last_busy_state;

// Shows "Busy" while the count is above 0.
void update_busy_indicator();
