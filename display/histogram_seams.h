#pragma once
// Stand-in for the program-wide progress popup the histogram builders and the file readers
// call, until it lands.  The functions are weak definitions: the real ones replace them at
// link time.  The amount record and its mask come from framework/amount_settings.h.

#include "framework/amount_settings.h"

// Program-wide progress popup.  The stand-ins show nothing and never cancel.
void begin_progress(int minimum, int maximum, const char16_t *title, bool cancellable);
bool update_progress(int position);
void end_progress();
