// The angle control: a square dial with a needle dragged by the mouse and an edit field in its
// middle where the angle is typed in degrees (counter-clockwise from the right).  Angles reach
// the parent in slider units, 10008 to the full turn, 0 pointing straight down:
// compass_dragged_message (0..10007) on the press and every move of a drag, and
// compass_changed_message (the remainder with the sign of the units) on release and after
// typed text was applied.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

constexpr int compass_edit_id = 100;
constexpr UINT_PTR compass_text_timer = 101;
constexpr int compass_full_turn = 10008;

struct compass
{
    int32_t control_id;
    int32_t dragging;
    int32_t center_x;
    int32_t center_y;
    double angle; // radians, 0 right, pi/2 down
    double radius;
    HWND edit;
    uint8_t text_set_by_program; // the next edit change is the compass's own
    uint8_t text_pending;        // typed text waits for the delay timer
    ui_font font;
};

HWND create_compass_control(int x, int y, int width, int height, HWND parent, int control_id);
// Points the needle at the slider units and rewrites the text; no notification.
void set_compass_angle(HWND control, int units);
compass *get_compass_state(HWND control);

// Units of a needle angle, unreduced (u = 0 points down).
int compass_units_of_angle(double angle);
