/*
 * Paints the image area of the frame with GDI and marks the parts that need a new paint.
 * paint_panes picks the image, view and display records for one pane, or for the input and output
 * pair, and hands each set to paint_pane for the picture and to paint_pane_caption for the strip.
 * The layout rectangles, border choice, guide setting and splitter fraction are shared frame state
 * and must be set before painting. The invalidate functions draw nothing themselves; they mark
 * rectangles for a later paint.
 */
#include "shell/panes.h"

#include <algorithm>
#include <cmath>

#include "color/image_color.h"
#include "display/composition_guides.h"
#include "display/image_browser.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/session.h"
#include "foundation/theme.h"
#include "image/buffer_drawing.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/display_bitmap.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/frame_state.h"
#include "shell/image_views.h"

// A y position in client coordinates, 0 until paint_browser_splitter has run once.
int splitter_handle_center = 0;

namespace
{

COLORREF workspace_color()
{
    return RGB(theme.workspace_background.r, theme.workspace_background.g, theme.workspace_background.b);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    // A picture that fills or exceeds its room leaves border strips of zero or negative size, and
    // those draw nothing.
    if (right <= left || bottom <= top)
        return;
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws the composition guide over a copy of the drawn bitmap, so that the XOR lines stay
// inside the picture and never build up in the cached bitmap.
void draw_guide(HDC dc, image *img, view_state *view, display_state *display, const RECT *pane,
                const pixel_buffer *drawn, int left, int top)
{
    pixel_buffer copy{};
    if (copy_pixel_buffer(drawn, &copy))
        return;
    POINT corners[4];
    // The image's corners come back in window coordinates and are then made relative to the copy,
    // whose first pixel lands at left, top. An image edge at window x 130 with left at 100 becomes
    // x 30 in the copy.
    int x0, y0, x1, y1;
    map_image_to_window(img, view, display, pane, 0, 0, &x0, &y0);
    map_image_to_window(img, view, display, pane, img->output.width, img->output.height, &x1, &y1);
    corners[0] = POINT{x0 - left, y0 - top};
    corners[1] = POINT{x1 - left, y0 - top};
    corners[2] = POINT{x1 - left, y1 - top};
    corners[3] = POINT{x0 - left, y1 - top};
    // One setting packs two numbers: 2005 passes 5 as the remainder and 2 as the thousands. A
    // remainder of 0 means no guide, which paint_pane tests before it calls here.
    draw_composition_guide(&copy, guide_setting % 1000, guide_setting / 1000, corners, nullptr, nullptr);
    draw_pixel_buffer_centered(dc, &copy, left, top, copy.width, copy.height);
    free_pixel_buffer(&copy);
}

pixel_buffer *overlay_if_shown(pixel_buffer *overlay)
{
    return session.mask_transparency != 0 ? overlay : nullptr;
}

// What the single pane shows of the current image.
void get_single_pane_view(image *img, image **shown, view_state **view, display_state **display, pixel_buffer **overlay)
{
    // An image with its window set shows its own view in a nonzero display mode and its input in
    // mode 0. An image without one shows its input while it is bypassed, and otherwise its own
    // view with shown_input passed on.
    if (img->window && display_mode != 0)
        get_own_view(img, -1, shown, view, display, overlay);
    else if ((img->window && display_mode == 0) || (!img->window && is_image_bypassed(img)))
        get_input_view(img, shown_input, shown, view, display, overlay);
    else
        get_own_view(img, shown_input, shown, view, display, overlay);
}

// Reads one channel as a level from 0 to 255 whatever the pixel type; grey types ignore the
// channel, and an unlisted type gives 0. The position is not checked, so the caller must keep x
// and y inside the buffer.
double sample_level(const pixel_buffer *b, int x, int y, int channel)
{
    const uint8_t *row = b->rows[y];
    switch (b->type)
    {
    // Eight pixels share a byte, the leftmost in the top bit: x = 10 reads byte 1 and shifts by 7
    // - 2 = 5.
    case pixel_type_bilevel: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case pixel_type_gray8: return row[x];
    case pixel_type_rgb24: return row[3 * x + channel];
    // Dividing by 257 maps the 16-bit range exactly onto the 8-bit one, as 65535 / 257 = 255.
    case pixel_type_gray16: return reinterpret_cast<const uint16_t *>(row)[x] / 257.0;
    case pixel_type_rgb48: return reinterpret_cast<const uint16_t *>(row)[3 * x + channel] / 257.0;
    // Float samples can lie outside 0 to 1, and without the clamp they would wrap when the caller
    // rounds them to a byte.
    case pixel_type_float_gray: return std::clamp(reinterpret_cast<const float *>(row)[x], 0.0f, 1.0f) * 255.0;
    case pixel_type_float_rgb:
        return std::clamp(reinterpret_cast<const float *>(row)[3 * x + channel], 0.0f, 1.0f) * 255.0;
    default: return 0;
    }
}

} // namespace

// Choice 1 is black and 2 is white; any other value takes the three components from the
// preferences.
COLORREF get_pane_border_color()
{
    if (border_choice == 1)
        return RGB(0, 0, 0);
    if (border_choice == 2)
        return RGB(255, 255, 255);
    return RGB(preferences.border_color[0], preferences.border_color[1], preferences.border_color[2]);
}

// Rebuilds the display bitmap at a size that fits the pane less its scroll bar strips, then
// records that the whole image is visible. An empty image, a pane without room or a failed
// allocation returns early and leaves the view's zoom and scroll values as they were.
void render_fitted_view(image *img, view_state *view, display_state *display, const RECT *pane, double, double)
{
    const pixel_buffer &src = img->output;
    const int room_w = pane->right - pane->left - frame_font.vertical_scroll_width;
    const int room_h = pane->bottom - pane->top - frame_font.horizontal_scroll_height;
    if (src.width < 1 || src.height < 1 || room_w < 1 || room_h < 1)
        return;
    // The 1.0 keeps small images from being enlarged. A 2000 x 1000 image in a room of 1000 x 600
    // gets min(1, 0.5, 0.6) = 0.5 and is drawn at 1000 x 500.
    const double zoom = std::min({1.0, double(room_w) / src.width, double(room_h) / src.height});
    // A long, thin image could round down to zero rows or columns, so each side keeps at least one
    // pixel.
    const int w = std::max(1, (int)(src.width * zoom)), h = std::max(1, (int)(src.height * zoom));
    note_display_caches(display);
    if (alloc_pixel_buffer(&display->display_bitmap, pixel_type_rgb24, w, h, src.resolution))
        return;
    const bool gray = src.type == pixel_type_bilevel || src.type == pixel_type_gray8 || src.type == pixel_type_gray16 ||
                      src.type == pixel_type_float_gray;
    for (int y = 0; y < h; y++)
    {
        // The added half samples the middle of the source rows that an output row covers: with
        // 1000 rows shown in 500, row 0 reads 1 and row 499 reads 999. The minimum holds the index
        // inside the buffer.
        const int sy = std::min(src.height - 1, (int)((y + 0.5) * src.height / h));
        uint8_t *out = display->display_bitmap.rows[y];
        for (int x = 0; x < w; x++)
        {
            const int sx = std::min(src.width - 1, (int)((x + 0.5) * src.width / w));
            for (int c = 0; c < 3; c++)
                out[3 * x + c] = uint8_t(std::lround(sample_level(&src, sx, sy, gray ? 0 : c)));
        }
    }
    // Nothing can scroll in a fitted view, and the visible range is inclusive, so a width of 1000
    // ends at column 999.
    view->zoom = zoom;
    view->scroll_x = view->scroll_y = view->scroll_range_x = view->scroll_range_y = 0;
    display->first_x = 0;
    display->last_x = src.width - 1;
    display->low_y = 0;
    display->high_y = src.height - 1;
}

namespace
{

// The name a caption shows: the image's caption, or its file's name (or path).
void get_caption_name(const image *img, char16_t *name)
{
    // Only an image without a save path uses its own caption. Callers pass a buffer of
    // image_path_size characters.
    if (!img->default_save_as_pathname[0])
        copy_text_limited(name, img->caption, image_path_size - 1);
    else if (preferences.full_path_in_captions)
        copy_text_limited(name, img->default_save_as_pathname, image_path_size - 1);
    else
        get_file_name(img->default_save_as_pathname, name);
}

// Writes the index and name, and on request the zoom and output size. A zoom of 1 or more is given
// as a ratio to one and a smaller one by its inverse, so 2 passes 2 and 0.25 passes 4.
void format_named_caption(const image *img, const char16_t *name, double zoom, char16_t *text, size_t size,
                          bool with_zoom)
{
    if (!with_zoom)
        format_text(text, size, u"%d - %s", img->index, name);
    else if (zoom >= 1.0)
        format_text(text, size, u"%d - %s (%2zf:1 - %d x %d)", img->index, name, zoom, img->output.width,
                    img->output.height);
    else
        format_text(text, size, u"%d - %s (1:%2zf - %d x %d)", img->index, name, zoom > 0 ? 1.0 / zoom : 0.0,
                    img->output.width, img->output.height);
}

} // namespace

// Leaves an empty text for no image and an error text for a failed one, whatever with_zoom says.
// With a size of 0 there is no room even for the terminator, so nothing is written.
void format_pane_caption(const image *img, double zoom, char16_t *text, size_t size, bool with_zoom)
{
    if (!size)
        return;
    text[0] = 0;
    if (!img)
        return;
    if (img->failed)
    {
        if (img->error_text[0])
            format_text(text, size, u"Error: %s", img->error_text);
        else
            format_text(text, size, u"Error");
        return;
    }
    char16_t name[image_path_size];
    get_caption_name(img, name);
    format_named_caption(img, name, zoom, text, size, with_zoom);
}

namespace
{

// A caption wider than its strip keeps its number, zoom and size and gives up the end of the
// name, so that what shows is never cut at the strip's edges.
void fit_pane_caption(HDC dc, const image *img, double zoom, char16_t *text, size_t size, int width)
{
    // Measures with the font selected in dc, so the caption font must be selected before this
    // function is called.
    auto fits = [&](const char16_t *t)
    {
        SIZE extent{};
        GetTextExtentPoint32W(dc, t, (int)get_text_length(t), &extent);
        return extent.cx <= width;
    };
    // A failed image's caption is an error message with no name in it to shorten.
    if (!img || img->failed || fits(text))
        return;
    char16_t name[image_path_size];
    get_caption_name(img, name);
    // Takes one more character off the end each round and measures the whole caption again. The
    // last round has only the dots left for the name, and that text stays even if it is still too
    // wide.
    for (size_t keep = get_text_length(name); keep > 0; keep--)
    {
        name[keep - 1] = 0;
        // Four extra characters cover the three dots and the terminator.
        char16_t shortened[image_path_size + 4];
        format_text(shortened, u"%s...", name);
        format_named_caption(img, shortened, zoom, text, size, true);
        if (fits(text))
            return;
    }
}

} // namespace

void paint_pane_caption(HDC dc, image *img, const view_state *view, const RECT *strip)
{
    char16_t text[600];
    format_pane_caption(img, view ? view->zoom : 0.0, text, 600, true);
    COLORREF background, foreground;
    if (border_choice == 1)
        background = RGB(0, 0, 0), foreground = RGB(255, 255, 255);
    else if (border_choice == 2)
        background = RGB(255, 255, 255), foreground = RGB(0, 0, 0);
    else
    {
        const int *c = preferences.border_color;
        background = RGB(c[0], c[1], c[2]);
        // Text on a custom border is black above a luma of 128 and white from 128 down, so that it
        // stands out from the background.
        foreground = get_luma8(c[0], c[1], c[2]) > 128 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    }
    fill(dc, strip->left, strip->top, strip->right, strip->bottom, background);
    // The strip is filled before this test, so an empty caption still wipes the one shown before.
    if (!text[0])
        return;
    HGDIOBJ old_font = SelectObject(dc, frame_font.font);
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_color = SetTextColor(dc, foreground);
    // Keeps one spacing free at each side, and runs after the font is selected because it measures
    // with it.
    fit_pane_caption(dc, img, view ? view->zoom : 0.0, text, 600, strip->right - strip->left - 2 * frame_font.spacing);
    RECT r = *strip;
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The device context belongs to the caller, so its colour, mode and font are put back.
    SetTextColor(dc, old_color);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
}

// Draws one picture centred in its pane, the border around it and the depth tag. If the image,
// view or display record is missing, the pane is plain border. With force set, a failed image
// shows its pixels instead of its error message.
void paint_pane(HDC dc, image *img, const RECT *pane, view_state *view, display_state *display, pixel_buffer *, HWND,
                HWND, bool force)
{
    const RECT &r = *pane;
    const COLORREF border = get_pane_border_color();
    if (!img || !view || !display)
    {
        fill(dc, r.left, r.top, r.right, r.bottom, border);
        return;
    }
    // There are no pixels to show, so bitmaps cached from an earlier output are released. This
    // test comes before the failure test: a failed image without output gets a bare border here
    // and its error only in the caption.
    if (!img->output.type)
    {
        fill(dc, r.left, r.top, r.right, r.bottom, border);
        free_pixel_buffer(&display->display_bitmap);
        free_pixel_buffer(&display->monitor_copy);
        free_pixel_buffer(&display->mask_overlay);
        return;
    }
    if (img->failed && !force)
    {
        fill(dc, r.left, r.top, r.right, r.bottom, border);
        // The 8 extra characters hold the seven of the prefix and the terminator.
        char16_t text[image_text_size + 8];
        if (img->error_text[0])
            format_text(text, image_text_size + 8, u"Error: %s", img->error_text);
        else
            format_text(text, image_text_size + 8, u"Error");
        HGDIOBJ old_font = SelectObject(dc, frame_font.font);
        const int old_mode = SetBkMode(dc, TRANSPARENT);
        RECT t = r;
        DrawTextW(dc, text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SetBkMode(dc, old_mode);
        SelectObject(dc, old_font);
        return;
    }
    // Both calls must come before the size is read, because the position and the border strips
    // below are worked out from it.
    ensure_display_bitmap(img, view, display, pane);
    update_display_bitmap(img, 0, display);
    // The monitor copy takes precedence whenever it exists. If neither bitmap has a type, the size
    // is 0 x 0 and the strips below cover the whole pane.
    const pixel_buffer *drawn = display->monitor_copy.type ? &display->monitor_copy : &display->display_bitmap;
    const int w = drawn->type ? drawn->width : 0, h = drawn->type ? drawn->height : 0;
    // Centres in the room left beside the scroll bars: a pane from 0 to 1000 with a 20 wide bar
    // and a 600 wide bitmap gives (1000 - 20 - 600) / 2 = 190.
    const int left = r.left + (r.right - r.left - frame_font.vertical_scroll_width - w) / 2;
    const int top = r.top + (r.bottom - r.top - frame_font.horizontal_scroll_height - h) / 2;
    if (w && h)
    {
        if (guide_setting % 1000 != 0)
            draw_guide(dc, img, view, display, pane, drawn, left, top);
        else
            draw_pixel_buffer_centered(dc, drawn, left, top, w, h);
    }
    // Filling four strips around the picture, rather than the pane beneath it, avoids a flash of
    // border colour. Top and bottom span the full width; the sides fill only the height between
    // them.
    fill(dc, r.left, r.top, r.right, top, border);
    fill(dc, r.left, top + h, r.right, r.bottom, border);
    fill(dc, r.left, top, left, top + h, border);
    fill(dc, left + w, top, r.right, top + h, border);

    // The bit depth of the shown pixels, in red for colour.
    static const char16_t *const tags[] = {u"", u"1", u"8", u"24", u"16", u"48", u"  ", u"  "};
    // The table is indexed by the pixel type's value, and the bound keeps larger values from
    // reading past its eight entries.
    const char16_t *tag = img->output.type < 8 ? tags[img->output.type] : u"  ";
    SIZE extent{};
    HGDIOBJ old_font = SelectObject(dc, frame_font.font);
    GetTextExtentPoint32W(dc, u"99", 2, &extent);
    RECT tag_rect{r.left + 2 * frame_font.spacing, single_caption_rect.bottom,
                  r.left + 2 * frame_font.spacing + extent.cx, single_caption_rect.bottom + frame_font.text_height};
    const bool colour = img->output.type == pixel_type_rgb24 || img->output.type == pixel_type_rgb48;
    const COLORREF tag_color = colour ? RGB(255, 0, 0) : border_choice == 2 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_color = SetTextColor(dc, tag_color);
    DrawTextW(dc, tag, -1, &tag_rect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, old_color);
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
}

// Chooses what each pane shows and paints pane and caption together, so both use the same view. A
// minimised frame returns at once and leaves display_caches_dropped as it was.
void paint_panes(HDC dc)
{
    if (frame_window && IsIconic(frame_window))
        return;
    image *img = current_image;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    pixel_buffer *overlay = nullptr;
    if (side_by_side)
    {
        const RECT &in = input_pane_rect, &out = output_pane_rect;
        const COLORREF gap = RGB(preferences.border_color[0], preferences.border_color[1], preferences.border_color[2]);
        // Orientation 0 puts the panes side by side with an upright gap; any other value stacks
        // them.
        if (split_orientation == 0)
            fill(dc, in.right, in.top, out.left, in.bottom, gap);
        else
            fill(dc, in.left, in.bottom, in.right, out.top, gap);
        if (img)
            get_input_view(img, shown_input, &shown, &view, &display, &overlay);
        // Without a positive zoom the view has no usable scale, so the bitmap cached for it is
        // dropped before paint_pane asks for one.
        if (view && view->zoom <= 0 && display)
            free_pixel_buffer(&display->display_bitmap);
        // The last argument forces the input's pixels to show even if that image failed; the
        // output pane below shows the error instead.
        paint_pane(dc, shown, &in, view, display, overlay_if_shown(overlay), input_horizontal_scroll_bar,
                   input_vertical_scroll_bar, true);
        paint_pane_caption(dc, shown, view, &input_caption_rect);
        // Cleared so that nothing of the input pane can carry over into the output pane.
        shown = nullptr, view = nullptr, display = nullptr, overlay = nullptr;
        if (img)
            get_own_view(img, -1, &shown, &view, &display, &overlay);
        if (view && view->zoom <= 0 && display)
            free_pixel_buffer(&display->display_bitmap);
        paint_pane(dc, shown, &out, view, display, overlay_if_shown(overlay), frame_bars.horizontal_scroll,
                   frame_bars.vertical_scroll, false);
        paint_pane_caption(dc, shown, view, &output_caption_rect);
    }
    else
    {
        if (img)
            get_single_pane_view(img, &shown, &view, &display, &overlay);
        if (view && view->zoom <= 0 && display)
            free_pixel_buffer(&display->display_bitmap);
        paint_pane(dc, shown, &single_pane_rect, view, display, overlay_if_shown(overlay), frame_bars.horizontal_scroll,
                   frame_bars.vertical_scroll, img && is_image_bypassed(img));
        paint_pane_caption(dc, shown, view, &single_caption_rect);
    }
    display_caches_dropped = false;
}

// Paints the bar, its light and dark edges and the diamond handle around the browser's share of
// the client width: 1600 pixels at a fraction of 0.25 centre it on x = 400. The frame window must
// exist.
void paint_browser_splitter(HDC dc)
{
    RECT client{};
    GetClientRect(frame_window, &client);
    const int c = (int)std::lround(client.right * browser_fraction);
    const int s = frame_font.spacing, w = std::max(1, frame_font.line_width);
    const int top = single_caption_rect.top, bottom = single_pane_rect.bottom;
    splitter_handle_center = (single_pane_rect.top + single_pane_rect.bottom) / 2;
    fill(dc, c - s, top, c + s, bottom, workspace_color());
    auto line = [&](int x, COLORREF color)
    {
        HPEN pen = CreatePen(PS_SOLID, w, color);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, x, top, nullptr);
        LineTo(dc, x, bottom);
        // A pen cannot be deleted properly while it is selected, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    line(c - (w + 1) / 2, RGB(0xC0, 0xC0, 0xC0));
    line(c + (w + 1) / 2, RGB(0x40, 0x40, 0x40));
    const int m = splitter_handle_center;
    // Top, right, bottom and left corners. With c = 400, m = 300 and s = 4 they are (399, 296),
    // (403, 300), (399, 304) and (395, 300).
    POINT diamond[4] = {{c - 1, m - s}, {c + s - 1, m}, {c - 1, m + s}, {c - s - 1, m}};
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Polygon(dc, diamond, 4);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

// Uses the same x as the light edge in paint_browser_splitter. To erase a line, call this again
// before browser_fraction or the pane rectangles change, or the second line misses the first.
void draw_splitter_drag_line(HDC dc)
{
    RECT client{};
    GetClientRect(frame_window, &client);
    const int w = std::max(1, frame_font.line_width);
    const int x = (int)std::lround(client.right * browser_fraction) - (w + 1) / 2;
    HPEN pen = CreatePen(PS_SOLID, w, RGB(0x80, 0x80, 0x80));
    HGDIOBJ old = SelectObject(dc, pen);
    const int old_rop = SetROP2(dc, R2_XORPEN);
    MoveToEx(dc, x, single_caption_rect.top, nullptr);
    LineTo(dc, x, single_pane_rect.bottom);
    SetROP2(dc, old_rop);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void invalidate_image_panes(bool erase)
{
    // The window test matters because InvalidateRect with a null handle marks every window on the
    // desktop.
    if (frame_layout == 2 || !frame_window)
        return;
    if (side_by_side)
    {
        InvalidateRect(frame_window, &input_pane_rect, erase);
        InvalidateRect(frame_window, &output_pane_rect, erase);
    }
    else
        InvalidateRect(frame_window, &single_pane_rect, erase);
}

void invalidate_input_pane(bool erase)
{
    if (frame_layout == 2 || !frame_window)
        return;
    if (side_by_side)
        InvalidateRect(frame_window, &input_pane_rect, erase);
    else if (current_image && (is_image_bypassed(current_image) || shown_input != -1))
        InvalidateRect(frame_window, &single_pane_rect, erase);
}

void invalidate_output_pane(bool erase)
{
    if (frame_layout == 2 || !frame_window)
        return;
    if (side_by_side)
        InvalidateRect(frame_window, &output_pane_rect, erase);
    else if (!current_image || !is_image_bypassed(current_image))
        InvalidateRect(frame_window, &single_pane_rect, erase);
}

void invalidate_browser(bool erase)
{
    // The handle can outlive its window, hence the IsWindow test.
    if (frame_layout != 1 && image_browser_window && IsWindow(image_browser_window))
        InvalidateRect(image_browser_window, nullptr, erase);
}

void refresh_image_panes(bool erase)
{
    // The layout runs first so that the rectangles marked are the ones in force afterwards.
    relayout_browser();
    invalidate_image_panes(erase);
}

int hit_test_pane(int x, int y)
{
    // Right and bottom edges count as inside, unlike in PtInRect. The input pane is tested first,
    // so a point on an edge shared by both panes gives 1.
    auto inside = [x, y](const RECT &r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
    if (side_by_side)
        return inside(input_pane_rect) ? 1 : inside(output_pane_rect) ? 2 : -1;
    return inside(single_pane_rect) ? 0 : -1;
}
