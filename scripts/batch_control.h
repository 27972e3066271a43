// Flags of a running batch that recompute reads besides batch_running.
#pragma once

extern int batch_stop_request;
extern int breakpoints_disabled;
// 0 Process, 1 Skip to next, 2 Skip to previous, 4 Process remaining.
extern int process_or_skip_answer;

void show_batch_window();
