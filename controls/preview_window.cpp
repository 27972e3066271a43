/*
 * Shows one image in a floating window at its own zoom, converted to monitor colours. One state
 * object belongs to the window and is also reached through open_preview, so the zoom and fit
 * functions need no handle and do nothing while no window is open. Messages change the zoom or the
 * centre; render_preview then cuts the visible part from the image's output, converts and scales
 * it into a bitmap, and WM_PAINT only draws that bitmap. Image rows count from the bottom and
 * window rows from the top, so vertical positions are flipped wherever the two meet.
 */
#include "controls/preview_window.h"

#include <algorithm>
#include <cmath>

#include "color/color_convert.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "image/tree_messages.h"
#include "lcms2.h"
#include "platform/win/win.h"

namespace
{
namespace preview_parts
{

constexpr DWORD preview_style =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_HSCROLL | WS_VSCROLL | WS_VISIBLE;
// Four steps double the zoom: from 1 it goes through about 1.19, 1.41 and 1.68 to 2.
constexpr double preview_window_zoom_step = 1.189207115002721;
constexpr int preview_help_topic = 1860;

struct preview_window_state
{
    preview_state s;
    ui_font font;
    pixel_buffer bitmap;
    // Kept from one render to the next so that zooming and scrolling need not rebuild the
    // conversion; drop_transform releases them.
    cmsHPROFILE input_profile, monitor_profile;
    cmsHTRANSFORM transform;
};

// Set in WM_CREATE and cleared in WM_DESTROY, where the state is also deleted.
preview_window_state *open_preview = nullptr;

// Must run whenever the image or its profile may have changed, since the transform is tied to the
// input profile it was built from. The handles are nulled, so a second call does nothing and the
// next render starts afresh.
void drop_transform(preview_window_state *p)
{
    if (p->transform)
        cmsDeleteTransform(p->transform);
    if (p->input_profile)
        cmsCloseProfile(p->input_profile);
    if (p->monitor_profile)
        cmsCloseProfile(p->monitor_profile);
    p->transform = nullptr;
    p->input_profile = p->monitor_profile = nullptr;
}

int display_width(const preview_state &s)
{
    return s.display.right - s.display.left;
}

int display_height(const preview_state &s)
{
    return s.display.bottom - s.display.top;
}

// The centre is a pixel position counted from 0: a width of 101 gives column 50, a width of 100
// gives 49.5.
void centre_image(preview_state &s)
{
    if (!preview_image)
        return;
    s.cx = (preview_image->output.width - 1) / 2.0;
    s.cy = (preview_image->output.height - 1) / 2.0;
}

// Puts the display below the button bars. The font must be set up first, as both distances come
// from it.
void set_display_corner(preview_window_state *p)
{
    const int s = p->font.spacing;
    p->s.display.left = s;
    p->s.display.top = 2 * s + p->font.button_size + 7;
}

void set_display_size(preview_window_state *p)
{
    RECT client{};
    GetClientRect(preview_window, &client);
    const int s = p->font.spacing, h = p->font.text_height;
    // The display is kept at least one pixel wide and high, so the fit and the visible part are
    // never worked out for an empty rectangle. set_display_corner must have run before, because
    // left and top are the lower limits.
    p->s.display.right = std::max(p->s.display.left + 1, int(client.right) - h - s);
    p->s.display.bottom = std::max(p->s.display.top + 1, int(client.bottom) - h - s);
}

void make_bars(preview_window_state *p)
{
    const int s = p->font.spacing;
    const char16_t *zoom_bitmaps[] = {u"Zoom In.bmp", u"Zoom Out.bmp", u"Fit.bmp", u"Zoom 1 to 1.bmp"};
    const char16_t *zoom_tips[] = {u"Zoom In", u"Zoom Out", u"Zoom to Fit", u"Zoom to 1:1"};
    p->s.zoom_bar = create_image_bar(s, s, image_bar_plain, p->font.button_size, 4, 1, zoom_bitmaps, zoom_tips,
                                     preview_window, preview_zoom_bar_id);
    // The zoom bar sets its own width, so it is measured to place the help bar one spacing to its
    // right. The rectangle is in screen coordinates, but only its width is used.
    RECT r{};
    GetWindowRect(p->s.zoom_bar, &r);
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    p->s.help_bar = create_image_bar(2 * s + (r.right - r.left), s, image_bar_plain, p->font.button_size, 1, 1,
                                     help_bitmap, help_tip, preview_window, preview_help_id);
}

// Converts the visible part to monitor colours and scales it to the zoom.
void render_preview(preview_window_state *p, bool own_part)
{
    preview_state &s = p->s;
    if (!preview_image || !preview_image->output.rows)
    {
        free_pixel_buffer(&p->bitmap);
        return;
    }
    const pixel_buffer &out = preview_image->output;
    if (own_part)
    {
        // An output whose size differs from the one last fitted makes the old zoom and centre
        // meaningless, so it is fitted again. With own_part false this is skipped and the part
        // left in s.visible by the scroll code is used as it stands.
        if (out.width != s.fit_width || out.height != s.fit_height)
            fit_preview();
        s.visible = get_preview_visible(out.width, out.height, display_width(s), display_height(s), s.zoom, s.cx, s.cy);
    }
    const preview_visible &v = s.visible;
    // Showing or hiding a scroll bar changes the client area and can send WM_SIZE, which enters
    // this function again before it returns.
    ShowScrollBar(preview_window, SB_HORZ, v.range_x > 0);
    if (v.range_x > 0)
    {
        SetScrollRange(preview_window, SB_HORZ, 0, v.range_x, FALSE);
        SetScrollPos(preview_window, SB_HORZ, v.x0, TRUE);
    }
    ShowScrollBar(preview_window, SB_VERT, v.range_y > 0);
    if (v.range_y > 0)
    {
        SetScrollRange(preview_window, SB_VERT, 0, v.range_y, FALSE);
        // The scroll bar counts from the top and y0 from the bottom: with a range of 600, y0 = 0
        // puts the thumb at 600, its lowest place.
        SetScrollPos(preview_window, SB_VERT, v.range_y - v.y0, TRUE);
    }
    pixel_buffer part{}, monitor{};
    // The corners passed are the last pixels wanted, hence x1 - 1 and y1 - 1; the max keeps at
    // least one column and row when the part is very thin.
    bool failed =
        extract_rect8(&out, nullptr, v.x0, v.y0, std::max(v.x0, v.x1 - 1), std::max(v.y0, v.y1 - 1), &part, nullptr);
    if (!failed)
    {
        // The cut-out part needs the output's profile attached before the conversion, which reads
        // its colours through it.
        set_pixel_buffer_profile(&part, out.profile, out.profile_size);
        failed =
            convert_to_monitor_rgb_cached(&part, &monitor, &p->input_profile, &p->monitor_profile, &p->transform, true);
    }
    free_pixel_buffer(&part);
    free_pixel_buffer(&p->bitmap);
    if (!failed)
    {
        // The bitmap size follows from the visible part: 200 columns at zoom 2 give 400 pixels. A
        // tiny part still gets one pixel each way.
        const int w = std::max(1, round_to_int((v.x1 - v.x0) * s.zoom)),
                  h = std::max(1, round_to_int((v.y1 - v.y0) * s.zoom));
        if (resample_image(&monitor, &p->bitmap, w, h, 100, 2, -1.0, false))
            free_pixel_buffer(&p->bitmap);
    }
    free_pixel_buffer(&monitor);
    char16_t caption[400], title[480];
    format_image_caption(preview_image, caption);
    format_preview_title(title, 480, caption, s.zoom);
    SetWindowTextW(preview_window, title);
    // No background erase is asked for, because WM_PAINT fills the whole client area itself.
    InvalidateRect(preview_window, nullptr, FALSE);
}

// The zooming flag stays up during the render so that a WM_SIZE caused by a scroll bar appearing
// does not refit the image and undo the step.
void zoom_steps(preview_window_state *p, bool in)
{
    p->s.zooming = true;
    if (in)
        preview_zoom_in();
    else
        preview_zoom_out();
    p->s.zooming = false;
}

// Maps the middle of the display to the middle of the visible part and scales distances from
// there. With a display from 0 to 400, zoom 2 and columns 100 to 300 visible, x = 300 gives (300 -
// 200) / 2 + 200 = 250. The result is clamped to the image. Callers must make sure that
// preview_image is set.
void window_to_image(const preview_state &s, int x, int y, double *ix, double *iy)
{
    const pixel_buffer &out = preview_image->output;
    const preview_visible &v = s.visible;
    *ix = (x - (s.display.left + s.display.right) / 2.0) / s.zoom + (v.x0 + v.x1) / 2.0;
    *iy = (v.y0 + v.y1) / 2.0 - (y - (s.display.top + s.display.bottom) / 2.0) / s.zoom;
    *ix = std::clamp(*ix, 0.0, double(out.width - 1));
    *iy = std::clamp(*iy, 0.0, double(out.height - 1));
}

// The reverse of window_to_image, clamped to the display so that a cursor placed there stays over
// the image area.
POINT image_to_window(const preview_state &s, double ix, double iy)
{
    const preview_visible &v = s.visible;
    POINT p;
    p.x = round_to_int((ix - (v.x0 + v.x1) / 2.0) * s.zoom + (s.display.left + s.display.right) / 2.0);
    p.y = round_to_int(((v.y0 + v.y1) / 2.0 - iy) * s.zoom + (s.display.top + s.display.bottom) / 2.0);
    p.x = std::clamp(p.x, s.display.left, s.display.right - 1);
    p.y = std::clamp(p.y, s.display.top, s.display.bottom - 1);
    return p;
}

bool in_display(const preview_state &s, int x, int y)
{
    return x >= s.display.left && x < s.display.right && y >= s.display.top && y < s.display.bottom;
}

void preview_window_scroll(preview_window_state *p, bool horizontal, int code, int thumb)
{
    preview_state &s = p->s;
    preview_visible &v = s.visible;
    const int range = horizontal ? v.range_x : v.range_y;
    if (range == 0 || !preview_image)
        return;
    int first = horizontal ? v.x0 : v.y0;
    // A line moves an eighth of the range and a page three eighths: a range of 800 gives 100 and
    // 300.
    const int step = range / 8, page = 3 * range / 8;
    if (horizontal)
    {
        switch (code)
        {
        case SB_LINELEFT: first -= step; break;
        case SB_LINERIGHT: first += step; break;
        case SB_PAGELEFT: first -= page; break;
        case SB_PAGERIGHT: first += page; break;
        case SB_THUMBPOSITION: first = thumb; break;
        case SB_LEFT: first = 0; break;
        case SB_RIGHT: first = range; break;
        default: break;
        }
    }
    else
    {
        // The signs are the reverse of the horizontal case, as scrolling up means going to higher
        // rows; the thumb is mirrored the same way as in render_preview.
        switch (code)
        {
        case SB_LINEUP: first += step; break;
        case SB_LINEDOWN: first -= step; break;
        case SB_PAGEUP: first += page; break;
        case SB_PAGEDOWN: first -= page; break;
        case SB_THUMBPOSITION: first = range - thumb; break;
        case SB_TOP: first = range; break;
        case SB_BOTTOM: first = 0; break;
        default: break;
        }
    }
    first = std::max(first, 0);
    const int size = horizontal ? preview_image->output.width : preview_image->output.height;
    int &lo = horizontal ? v.x0 : v.y0, &hi = horizontal ? v.x1 : v.y1;
    const int span = hi - lo;
    lo = first;
    hi = first + span;
    // The part keeps its length when it is pushed back from the edge: with size 1000, length 400
    // and first 700, the end 1100 becomes 999 and the start 599.
    if (hi > size - 1)
    {
        hi = size - 1;
        lo = std::max(0, hi - span);
    }
    (horizontal ? s.cx : s.cy) = (lo + hi) / 2;
    if (code == SB_THUMBPOSITION)
        s.render_pending = true;
    // A vertical thumb move is not drawn here; render_pending leaves that to the next
    // WM_LBUTTONUP. The others draw the part just computed, without deriving it again from the
    // centre.
    if (horizontal || code != SB_THUMBPOSITION)
        render_preview(p, false);
}

void preview_window_on_create(HWND window)
{
    auto *p = new (std::nothrow) preview_window_state{};
    if (!p)
        return;
    // State and globals are set before anything else, because make_bars needs preview_window as
    // parent, fit_preview works on open_preview, and placing the window can already send WM_SIZE.
    set_window_state(window, p);
    open_preview = p;
    preview_window = window;
    ShowScrollBar(window, SB_HORZ, FALSE);
    ShowScrollBar(window, SB_VERT, FALSE);
    init_ui_font(window, &p->font);
    make_bars(p);
    set_display_corner(p);
    const WINDOWPLACEMENT &saved = session.preview_window_placement;
    // The length field doubles as the mark that a placement was stored earlier in the session.
    if (saved.length == sizeof(WINDOWPLACEMENT))
    {
        WINDOWPLACEMENT w = saved;
        // A window that was closed while minimized or maximized opens again at its normal size.
        w.showCmd = SW_SHOWNORMAL;
        SetWindowPlacement(window, &w);
        fit_tool_window_on_monitor(window);
    }
    else
        move_tool_to_input_pane(window);
    // Measured only after the window has its final place and size; the fit then depends on this
    // rectangle, and the render on the fit.
    set_display_size(p);
    fit_preview();
    render_preview(p, true);
}

void preview_window_on_destroy(HWND window)
{
    preview_window_state *p = get_window_state<preview_window_state>(window);
    WINDOWPLACEMENT w{};
    w.length = sizeof(w);
    // The placement has to be read while the window still exists.
    if (GetWindowPlacement(window, &w))
        session.preview_window_placement = w;
    if (p)
    {
        drop_transform(p);
        free_pixel_buffer(&p->bitmap);
        delete_gdi_object((HGDIOBJ *)&p->font.font);
        delete p;
        // Messages that arrive after WM_DESTROY, such as WM_NCDESTROY, must not find the deleted
        // state.
        set_window_state(window, nullptr);
    }
    // Only the pointer is dropped; the image itself is not freed here.
    preview_image = nullptr;
    remove_popup_window(window);
    open_preview = nullptr;
    if (preview_window == window)
        preview_window = nullptr;
}

} // namespace preview_parts
} // namespace

using namespace preview_parts;

// Starts from the full display width and falls back to the height when the image would be too
// tall. For 2000 x 1000 in 500 x 200, the full width needs 250 rows, so the width becomes 2000 *
// 200 / 1000 = 400 and the zoom 0.2. The 64-bit products cannot overflow, and small images are not
// enlarged.
double fit_preview_zoom(int iw, int ih, int dw, int dh)
{
    if (iw <= 0 || ih <= 0 || dw <= 0 || dh <= 0)
        return 1;
    int64_t a = dw;
    if (dh < int64_t(ih) * a / iw)
        a = int64_t(iw) * dh / ih;
    return std::min(1.0, double(a) / iw);
}

// Below 1 the reciprocal is shown, so a zoom of 0.25 is written with the number 4 after the colon.
void format_preview_title(char16_t *text, int size, const char16_t *caption, double zoom)
{
    if (zoom >= 1)
        format_text(text, size_t(size), u"Preview: %s (%2zf : 1)", caption, zoom);
    else
        format_text(text, size_t(size), u"Preview: %s (1 : %2zf)", caption, 1 / zoom);
}

// The display holds dw / zoom columns around the centre, shifted back inside at the edges. With iw
// 1000, dw 400, zoom 2 and cx 900, 200 columns start at 800; the end 1000 is too far, so the part
// becomes 799 to 999, and range_x is 2000 - 400 = 1600. The zoom must not be 0.
preview_visible get_preview_visible(int iw, int ih, int dw, int dh, double zoom, double cx, double cy)
{
    preview_visible v{};
    const int vw = round_to_int(dw / zoom), vh = round_to_int(dh / zoom);
    v.x0 = std::max(0, round_to_int(cx) - vw / 2);
    v.x1 = v.x0 + vw;
    if (v.x1 >= iw)
    {
        v.x1 = iw - 1;
        v.x0 = iw - vw - 1;
    }
    v.y0 = std::max(0, round_to_int(cy) - vh / 2);
    v.y1 = v.y0 + vh;
    if (v.y1 >= ih)
    {
        v.y1 = ih - 1;
        v.y0 = ih - vh - 1;
    }
    // An image smaller than the display makes the shifted start negative: 300 columns with room
    // for 500 give -201, which becomes 0.
    v.x0 = std::max(0, v.x0);
    v.y0 = std::max(0, v.y0);
    v.range_x = std::max(0, round_to_int(iw * zoom) - dw);
    v.range_y = std::max(0, round_to_int(ih * zoom) - dh);
    return v;
}

preview_state *get_preview_state()
{
    return open_preview ? &open_preview->s : nullptr;
}

const pixel_buffer *get_preview_bitmap()
{
    return open_preview ? &open_preview->bitmap : nullptr;
}

// Recentres but keeps the zoom; the next render refits only if the new output has another size.
// Nothing is drawn here.
void set_preview_image(image *img)
{
    preview_image = img;
    if (open_preview)
    {
        centre_image(open_preview->s);
        drop_transform(open_preview);
    }
}

// Sets zoom and centre without drawing, so callers render afterwards. The size is noted for
// render_preview to compare with.
void fit_preview()
{
    preview_window_state *p = open_preview;
    if (!p)
        return;
    if (!preview_image)
    {
        free_pixel_buffer(&p->bitmap);
        return;
    }
    const pixel_buffer &out = preview_image->output;
    p->s.fit_width = out.width;
    p->s.fit_height = out.height;
    p->s.zoom = fit_preview_zoom(out.width, out.height, display_width(p->s), display_height(p->s));
    centre_image(p->s);
}

void preview_zoom_in()
{
    if (!open_preview)
        return;
    open_preview->s.zoom *= preview_window_zoom_step;
    render_preview(open_preview, true);
}

void preview_zoom_out()
{
    if (!open_preview)
        return;
    open_preview->s.zoom /= preview_window_zoom_step;
    render_preview(open_preview, true);
}

void open_preview_tool(image *img)
{
    if (preview_window && IsWindow(preview_window))
        DestroyWindow(preview_window);
    // Destroying the old window clears preview_image, so it is set after that, and before the new
    // window, whose WM_CREATE already draws it.
    preview_image = img;
    create_frame_popup({.name = u"preview tool", .proc = preview_window_proc, .style = CS_DBLCLKS, .gray = false},
                       {.title = u"", .style = preview_style, .ex_style = WS_EX_APPWINDOW, .dx = -50, .dy = -50});
}

LRESULT preview_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    preview_window_state *p = get_window_state<preview_window_state>(window);
    switch (message)
    {
    // Without a state the -1 makes the window creation fail.
    case WM_CREATE: preview_window_on_create(window); return get_window_state<void>(window) ? 0 : -1;
    case WM_DESTROY: preview_window_on_destroy(window); return 0;
    case WM_GETMINMAXINFO:
    {
        MINMAXINFO *m = (MINMAXINFO *)lparam;
        m->ptMinTrackSize.x = 300;
        m->ptMinTrackSize.y = 300;
        return 0;
    }
    case WM_SIZE:
        // A minimized window has no useful client area, and before the font is ready the display
        // cannot be laid out, so both cases are skipped.
        if (p && wparam != SIZE_MINIMIZED && p->font.font)
        {
            set_display_size(p);
            if (!p->s.zooming)
                fit_preview();
            render_preview(p, true);
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (p && dc)
        {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
            FillRect(dc, &p->s.display, (HBRUSH)GetStockObject(BLACK_BRUSH));
            // The bitmap is centred, which leaves black borders around an image smaller than the
            // display.
            if (p->bitmap.type == pixel_type_rgb24)
                draw_rgb24_buffer(dc, &p->bitmap, p->s.display.left + display_width(p->s) / 2 - p->bitmap.width / 2,
                                  p->s.display.top + display_height(p->s) / 2 - p->bitmap.height / 2);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (p)
            preview_window_scroll(p, message == WM_HSCROLL, LOWORD(wparam), int(int16_t(HIWORD(wparam))));
        return 0;
    case WM_LBUTTONDOWN:
        if (p)
        {
            const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
            p->s.drag_start = POINT{x, y};
            // A drag is measured from the part visible at its start, so rounding does not add up
            // over many mouse moves.
            p->s.drag_x0 = p->s.visible.x0;
            p->s.drag_y0 = p->s.visible.y0;
            if (preview_image && in_display(p->s, x, y))
            {
                p->s.dragging = true;
                SetCapture(window);
            }
        }
        return 0;
    case WM_MOUSEMOVE:
        if (p)
        {
            const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
            SetCursor(LoadCursorW(nullptr, in_display(p->s, x, y) ? IDC_HAND : IDC_ARROW));
            if (p->s.dragging)
            {
                preview_state &s = p->s;
                // The image follows the hand: at zoom 0.5, moving 50 pixels left shifts the part
                // 100 columns right. Moving down goes to higher rows.
                const int dx = round_to_int((s.drag_start.x - x) / s.zoom),
                          dy = round_to_int((y - s.drag_start.y) / s.zoom);
                const int x0 = std::min(std::max(0, s.drag_x0 + dx), s.visible.range_x);
                const int y0 = std::min(std::max(0, s.drag_y0 + dy), s.visible.range_y);
                // Only the centre changes during the drag; the picture is rendered once, when the
                // button is released.
                s.cx = (2 * x0 + (s.visible.x1 - s.visible.x0)) / 2;
                s.cy = (2 * y0 + (s.visible.y1 - s.visible.y0)) / 2;
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (p)
        {
            if (p->s.render_pending)
            {
                p->s.render_pending = false;
                render_preview(p, true);
            }
            if (p->s.dragging)
            {
                ReleaseCapture();
                p->s.dragging = false;
                render_preview(p, true);
            }
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (p && preview_image)
        {
            POINT m{int(int16_t(LOWORD(lparam))), int(int16_t(HIWORD(lparam)))};
            // Wheel messages carry screen coordinates, unlike the button and move messages.
            ScreenToClient(window, &m);
            const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
            if (!in_display(p->s, m.x, m.y) || delta == 0)
                return 0;
            if (delta < 0)
                zoom_steps(p, false);
            else
            {
                // Zooming in centres the pixel under the pointer and then moves the pointer to
                // where that pixel landed, so further wheel steps close in on the same spot.
                // Zooming out keeps the centre.
                double ix, iy;
                window_to_image(p->s, m.x, m.y, &ix, &iy);
                p->s.cx = ix;
                p->s.cy = iy;
                zoom_steps(p, true);
                POINT to = image_to_window(p->s, ix, iy);
                ClientToScreen(window, &to);
                SetCursorPos(to.x, to.y);
            }
        }
        return 0;
    case image_bar_click_message:
        if (!p || lparam < 0)
            return 0;
        if (int(wparam) == preview_zoom_bar_id)
        {
            switch (int(lparam))
            {
            case 0: zoom_steps(p, true); break;
            case 1: zoom_steps(p, false); break;
            case 2:
                fit_preview();
                render_preview(p, true);
                break;
            case 3:
                // Scroll bars that appear resize the client area; that must not refit.
                p->s.zooming = true;
                p->s.zoom = 1;
                centre_image(p->s);
                render_preview(p, true);
                p->s.zooming = false;
                break;
            default: break;
            }
        }
        else if (int(wparam) == preview_help_id)
            show_help_topic(preview_help_topic);
        return 0;
    case input_replaced_message:
        if (!preview_image)
        {
            // Posted, so the window closes only after this message has been handled.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (p)
        {
            drop_transform(p);
            render_preview(p, true);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_DPICHANGED:
        if (p)
        {
            const RECT *r = (const RECT *)lparam;
            // Resizing sends WM_SIZE at once, still with the old font; bars, font and display are
            // therefore rebuilt below and the image rendered again.
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            for (HWND *bar : {&p->s.zoom_bar, &p->s.help_bar})
                if (*bar)
                {
                    DestroyWindow(*bar);
                    *bar = nullptr;
                }
            delete_gdi_object((HGDIOBJ *)&p->font.font);
            init_ui_font(window, &p->font);
            make_bars(p);
            set_display_corner(p);
            set_display_size(p);
            render_preview(p, true);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
