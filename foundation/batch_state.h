// State of a running batch, read program-wide.
#pragma once

// Nonzero while a batch runs: message boxes show nothing and commands are refused.
extern int batch_running;
// Flags of a running batch that recompute reads besides batch_running.
extern int batch_stop_request;
extern int breakpoints_disabled;
// 0 Process, 1 Skip to next, 2 Skip to previous, 4 Process remaining.
extern int process_or_skip_answer;
