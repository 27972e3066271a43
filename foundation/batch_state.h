// State of a running batch, read program-wide.
#pragma once

#include "platform/win/win_types.h"

// Nonzero while a batch runs: message boxes show nothing and commands are refused.
extern int batch_running;
// Flags of a running batch that recompute reads besides batch_running.
extern int batch_stop_request;
extern int breakpoints_disabled;
// 0 Process, 1 Skip to next, 2 Skip to previous, 4 Process remaining.
extern int process_or_skip_answer;
// The batch window while a batch runs (null otherwise): its Stop button must answer even
// while a strip run holds the user-interface thread.
extern HWND batch_window;
// Whether the last batch ended on a stop request.
extern int last_batch_stopped;
// Auto Recalc as it was before the batch turned it on.
extern int saved_auto_recalc;
// Set before each file or pass: 1 when it is the first, plus 2 when it is the last.
extern int batch_position;
// The frame's menu bar refuses clicks (a batch or the slide show after it is running).
extern int menu_lock;
