#include "scripts/batch_control.h"

void show_batch_window() {}
