#pragma once
// What the histogram builders and the file readers call of the program-wide progress popup:
// its real declarations, so every caller agrees with its definition.  The amount record and
// its mask come from framework/amount_settings.h.

#include "controls/progress_windows.h"
#include "framework/amount_settings.h"

