// The Monitor/Printer Curves window: the editor of the program-wide monitor curves, and the
// printer curves written as their inverse.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

void open_monitor_curves_window();
// The editor while open, else null.
HWND get_monitor_curves_window();

// The spline table of a point curve for the monitor curves' tables.
void compute_monitor_curve_lut8(int32_t count, const int32_t *x, const int32_t *y, uint8_t *lut);
// Hooks of the curves record: a load finished, and a repaint.
void monitor_curves_window_loaded(bool rebuild_ramp);
void invalidate_monitor_curves_window();

// Writes the monitor curves' inverse as a Color Curves file; refuses (beep and message, nothing
// written) when the scaled colours do not rise strictly from point to point.  True when
// nothing was written.
bool save_printer_curves_inverse(const char16_t *path);
// Save As: the monitor curves file, then its inverse in the Printer Curves folder as
// "<name>-inverse.cc".  True when the monitor curves file was not written.
bool save_monitor_and_printer_curves(const char16_t *path);
