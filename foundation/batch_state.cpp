/*
 * Defines the program-wide batch flags, all starting at zero or null for an idle program.
 */
#include "foundation/batch_state.h"

int batch_running = 0;
int batch_stop_request = 0;
int breakpoints_disabled = 0;
int process_or_skip_answer = 0;
HWND batch_window = nullptr;
int last_batch_stopped = 0;
int saved_auto_recalc = 0;
int batch_position = 0;
int menu_lock = 0;
