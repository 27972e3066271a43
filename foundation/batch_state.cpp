#include "foundation/batch_state.h"

int batch_running = 0;
int batch_stop_request = 0;
int breakpoints_disabled = 0;
int process_or_skip_answer = 0;
HWND batch_window = nullptr;
