// How the frame's client area is divided among the menu bar, the bar row, the image browser and
// the image panes for the four frame layouts.  Pure geometry: the shell moves the windows.
#pragma once

#include "platform/win/win_types.h"

struct frame_layout_input
{
    RECT client;
    int layout;          // 0 browser and panes, 1 panes only, 2 browser only, 3 browser apart
    double separator;    // the browser's share of the width in layout 0
    bool before_after;   // two panes
    bool stacked;        // the two panes one above the other
    int button_size;     // b
    int spacing;         // s
    int zoom_bar_width;  // Z
    int zoom_bar_height; // H
};

struct frame_layout_rects
{
    int split_x;
    int work_top; // y0
    RECT menu_bar;
    bool browser_shown; // as a child of the frame
    RECT browser;
    RECT image_area, first_pane, second_pane;
    RECT image_caption, first_caption, second_caption;
};

void compute_frame_rects(const frame_layout_input *in, frame_layout_rects *out);

// Where a pane's zoom bar stands: a spacing in from the pane's left edge, at the top of its
// caption strip, which starts right of the bar.
POINT pane_zoom_bar_origin(const RECT &pane, const RECT &strip, int spacing);
