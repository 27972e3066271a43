/*
 * Defines the shared flag, which starts as closed.
 */
#include "foundation/one_shot_output.h"

bool one_shot_output_open = false;
