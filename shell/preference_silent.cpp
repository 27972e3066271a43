/*
 * Defines the flag at zero, so beeps sound until it is set.
 */
#include "shell/preference_silent.h"

int preference_silent = 0;
