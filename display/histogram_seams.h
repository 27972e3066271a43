#pragma once
// What the histogram builders and the file readers call of the program-wide progress popup
// (through the hooks of framework/progress_popup.h).  The amount record and
// its mask come from framework/amount_settings.h.

#include "framework/progress_popup.h"
#include "framework/amount_settings.h"
