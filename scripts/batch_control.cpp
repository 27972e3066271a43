#include "scripts/batch_control.h"

int batch_stop_request = 0;
int breakpoints_disabled = 0;
int process_or_skip_answer = 0;

void show_batch_window() {}
