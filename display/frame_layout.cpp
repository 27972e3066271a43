/*
 * Divides the frame's client rectangle by arithmetic alone. compute_frame_rects finds the split
 * column, derives the browser and image area from it, cuts two panes out of the image area, and
 * last takes a caption strip off the top of each. The panes have to be measured before the image
 * area is trimmed, or their tops would move down twice.
 */
#include "display/frame_layout.h"

#include <algorithm>
#include <cmath>

namespace
{

// The caption strip runs along the top right of the zoom bar, which stands a spacing in from
// the pane's left edge, with a spacing between them; the pane starts below it.
void layout_take_caption_strip(RECT *pane, RECT *strip, int zoom_width, int strip_height, int spacing)
{
    // Clamping to the right edge leaves a pane narrower than the bar with an empty strip instead
    // of an inverted one.
    const int left = std::min(pane->left + 2 * spacing + zoom_width, pane->right);
    *strip = RECT{left, pane->top, pane->right, pane->top + strip_height};
    pane->top += strip_height;
}

} // namespace

POINT pane_zoom_bar_origin(const RECT &pane, const RECT &strip, int spacing)
{
    return POINT{pane.left + spacing, strip.top};
}

void compute_frame_rects(const frame_layout_input *in, frame_layout_rects *out)
{
    *out = frame_layout_rects{};
    const RECT &c = in->client;
    const int s = in->spacing;
    double f = 0;
    if (in->layout == 0)
        f = std::clamp(in->separator, 0.1, 0.9);
    else if (in->layout == 2)
        f = 1;
    // For a client from 0 to 1000, separator 0.3 and spacing 4, the split is 300 and the browser
    // ends at 296.
    const int split = (int)std::lround((c.right - c.left) * f + c.left);
    out->split_x = split;
    out->menu_bar = RECT{0, 0, c.right, in->button_size};
    const int y0 = in->button_size + 2 * s + in->zoom_bar_height;
    out->work_top = y0;
    if (in->layout == 0 || in->layout == 2)
    {
        out->browser_shown = true;
        const int width = in->layout == 0 ? split - s : c.right - c.left;
        out->browser = RECT{0, y0, width, c.bottom};
        out->image_area = RECT{split, y0, c.right, c.bottom};
    }
    else
        out->image_area = RECT{s, y0, c.right, c.bottom};

    const RECT &a = out->image_area;
    if (!in->stacked)
    {
        const int first_right = (a.left + a.right) / 2 - s / 2;
        const int width = first_right - a.left;
        out->first_pane = RECT{a.left, a.top, first_right, a.bottom};
        // Measured back from the right edge with the first pane's width, so both stay equal and
        // the gap takes any odd pixel.
        out->second_pane = RECT{a.right - width, a.top, a.right, a.bottom};
    }
    else
    {
        const int first_bottom = (a.top + a.bottom) / 2 - s / 2;
        const int height = first_bottom - a.top;
        out->first_pane = RECT{a.left, a.top, a.right, first_bottom};
        out->second_pane = RECT{a.left, a.bottom - height, a.right, a.bottom};
    }
    layout_take_caption_strip(&out->image_area, &out->image_caption, in->zoom_bar_width, in->zoom_bar_height, s);
    layout_take_caption_strip(&out->first_pane, &out->first_caption, in->zoom_bar_width, in->zoom_bar_height, s);
    layout_take_caption_strip(&out->second_pane, &out->second_caption, in->zoom_bar_width, in->zoom_bar_height, s);
}
