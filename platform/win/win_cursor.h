// Cursor objects for the backends.  LoadCursorW (win_window.h) hands out one shared record per
// system cursor (IDC_*) and per cursor of the program ("IDCROSSCURSOR", "IDHANDCURSOR",
// "IDROTATECURSOR", "IDPENCURSOR"); each has a hotspot and a drawn 32 x 32 image, so a
// desktop backend can show the system's own shape for a stock cursor and the image for the
// program's.
#pragma once

#include <cstdint>

#include "platform/win/win_window.h"

// Straight (not premultiplied) 0xAARRGGBB pixels, rows from the top; the mask has one byte per
// pixel, 1 where the cursor's shape is (alpha of at least half).
struct cursor_image
{
    int width;
    int height;
    int hotspot_x;
    int hotspot_y;
    const uint32_t *argb;
    const uint8_t *mask;
};

// The image of a cursor; true when the handle is no cursor.  The pixels live as long as the
// program.
bool get_cursor_image(HCURSOR cursor, cursor_image *image);
// The IDC_* number of a system cursor; 0 for the program's own cursors and for no cursor.
int get_cursor_system_id(HCURSOR cursor);
// The desktop's name for a system cursor ("default", "text", "crosshair", "ew-resize", ...);
// null for the program's own cursors and for system cursors the desktop has no name for.
const char *get_cursor_desktop_name(HCURSOR cursor);
