// The selective colour pane (class "selective color correct"): the control points of a
// selective_color_settings record on a colour wheel, each a marker at its source colour with an
// arrow to its target.  Shift-click adds a point, a drag moves the grabbed end, Ctrl-click
// removes a point, the right button opens the point menu, the mouse wheel zooms; the selected
// point's brightness change and weight have sliders; zoom buttons with scroll bars, a drag mode
// that keeps saturation or hue, the palette's swatches and the probe add points.  Every change reaches the parent as
// selective_color_changed_message (wparam the pane's id, lparam 1 when only the selected point
// changed).
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"
#include "transformations/color/selective_color_engine.h"

constexpr UINT selective_color_changed_message = WM_APP + 22;

// in_window: the pane of the Selective Color window, whose own Settings, Help and point check
// boxes stand in for the pane's; the pane then shows the hue and saturation under the pointer.
HWND create_selective_color_pane(int x, int y, const char16_t *name, HWND parent, int id,
                                 const selective_color_settings *record, bool in_window = false);
// A copy of the pane's record.
void get_selective_color_pane(HWND pane, selective_color_settings *record);
void set_selective_color_pane(HWND pane, const selective_color_settings *record);
// In the Selective Color window the pane's zoom, drag-mode, "Show Modified Color Wheel", readout
// and point controls are the window's own (ids 107, 108, 101, 112 and 103..106), around the pane:
// the window passes their messages here; false for any other message.
bool pass_selective_color_pane_message(HWND pane, UINT message, WPARAM wparam, LPARAM lparam);
// Whether the pane shows the modified wheel, and what a drag changes: 0 hue and saturation, 1 hue
// only, 2 saturation only.
void get_selective_color_pane_view(HWND pane, int32_t *show_modified, int32_t *hs);
void set_selective_color_pane_view(HWND pane, int32_t show_modified, int32_t hs);
// The probe's square, 0..4 for 1x1 .. 9x9, from the window's own setting.
void set_selective_color_pane_probe_size(HWND pane, int32_t size);

// Where the pane shows point k's source (end 0) or target (end 1), in its client coordinates.
POINT get_selective_point_position(HWND pane, int k, int end);
// The palette strip's rectangle in the pane's client coordinates.
RECT get_selective_palette_rect(HWND pane);
