// The figures transformation windows draw on the image panes.
#include "transformations/geometry/pane_overlay.h"

#include "display/pane_hooks.h"
#include "image/current_image.h"
#include "image/image_record.h"

// Fills m with what the input side shows, its view and display states and the pane's rectangle,
// which both mapping directions below need. The result is inverted: true means there is nothing to
// map, so callers go on only when it is false.
bool get_input_mapping(input_mapping *m)
{
    pixel_buffer *overlay = nullptr;
    get_pane_input_view(current_image, -1, &m->shown, &m->view, &m->display, &overlay);
    m->pane = get_input_side_pane();
    return !m->shown || !m->display;
}

void map_input_to_window(double x, double y, int *wx, int *wy)
{
    input_mapping m;
    *wx = *wy = 0;
    if (!get_input_mapping(&m))
        map_pane_image_to_window(m.shown, m.view, m.display, &m.pane, x, y, wx, wy);
}

void map_window_to_input(int wx, int wy, double *x, double *y, bool clamp)
{
    input_mapping m;
    *x = *y = 0;
    if (!get_input_mapping(&m))
        map_pane_window_to_image(m.shown, m.view, m.display, &m.pane, wx, wy, x, y, clamp);
}

POINT input_window_point(double x, double y)
{
    int wx, wy;
    map_input_to_window(x, y, &wx, &wy);
    return POINT{wx, wy};
}

bool is_input_overlay_shown(const image *img, int32_t display)
{
    return img && img == current_image && display != 1;
}

// Keeps the inverted result of get_input_mapping. On the early return m is left untouched, so
// output_window_point may use m only after a false result.
bool get_output_mapping(const image *img, int32_t display, input_mapping *m)
{
    // A single pane with both shows the input.
    if (!img || img != current_image || display == 0 || (display == 2 && !is_side_by_side_display()))
        return true;
    pixel_buffer *overlay = nullptr;
    get_pane_own_view(const_cast<image *>(img), -1, &m->shown, &m->view, &m->display, &overlay);
    m->pane = get_output_side_pane();
    return !m->shown || !m->display;
}

POINT output_window_point(const input_mapping &m, double x, double y)
{
    int wx = 0, wy = 0;
    map_pane_image_to_window(m.shown, m.view, m.display, &m.pane, x, y, &wx, &wy);
    return POINT{wx, wy};
}

xor_overlay_pen::xor_overlay_pen(HDC dc, const ui_font *font) : xor_overlay_pen(dc, font, get_input_side_pane()) {}

xor_overlay_pen::xor_overlay_pen(HDC dc, const ui_font *font, const RECT &pane) : dc(dc)
{
    clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    SelectClipRgn(dc, clip);
    // XOR with 0x80 flips the top bit of each channel: 0x20 becomes 0xa0, and a second pass gives
    // 0x20 again.
    pen = CreatePen(PS_SOLID, font->line_width, 0x808080);
    old_pen = SelectObject(dc, pen);
    old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SetROP2(dc, R2_XORPEN);
}

// The old brush and pen go back first, because GDI must not delete a pen that is still selected.
// The raster mode and clipping return to copy and none, not to whatever the caller had set.
xor_overlay_pen::~xor_overlay_pen()
{
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

void set_pane_cursor(const char16_t *name)
{
    SetCursor(LoadCursorW(nullptr, name));
}
