/*
 * Defines the program-wide batch flag, zero until a batch sets it.
 */
#include "scripts/batch_state.h"

int batch_running = 0;
