// The click tools' shared window pieces.
#include "tools/click_tool_window.h"

#include <algorithm>
#include <cmath>

#include "controls/button_row.h"
#include "display/pane_hooks.h"
#include "framework/mask_settings.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

// Gates both mapping functions below: the run's image must be the current one, and the display
// must be side by side or the image bypassed. On an early false none of the out parameters is
// written, so callers preset them and choose their own fallback.
bool get_click_tool_view(transformation_window *w, image **shown, view_state **view, display_state **display,
                         RECT *pane)
{
    image *img = w->run.img;
    if (!img || img != current_image || (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    get_pane_input_view(img, -1, shown, view, display, nullptr);
    *pane = get_input_side_pane();
    // The callers start with null pointers, so one that the lookup left unset also turns the
    // result into false.
    return *shown && *view && *display;
}

void map_click_tool_point(transformation_window *w, int x, int y, double *ix, double *iy)
{
    // The result starts at -1e9, far outside any image, and keeps that value when neither the pane
    // nor the hook can map the point. A caller can therefore treat the result as a point on no
    // pixel.
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    *ix = *iy = -1e9;
    if (get_click_tool_view(w, &shown, &view, &display, &pane))
        map_pane_window_to_image(shown, view, display, &pane, x, y, ix, iy, false);
    else if (pane_hooks.map_window_to_image_auto)
        pane_hooks.map_window_to_image_auto(w->run.img, x, y, ix, iy, false);
}

bool map_click_tool_image_point(transformation_window *w, double ix, double iy, int *x, int *y)
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    if (!get_click_tool_view(w, &shown, &view, &display, &pane))
    {
        // Without panes (headless) image and frame points are the same.
        *x = int(ix + 0.5), *y = int(iy + 0.5);
        return true;
    }
    map_pane_image_to_window(shown, view, display, &pane, ix, iy, x, y);
    return true;
}

int click_tool_hit_radius(const transformation_window *w)
{
    // Three quarters of the text height, so the target grows with the font: a height of 16 gives
    // 12. Integer division turns a height of 1 into 0, and 6 pixels then stand in.
    const int r = 3 * w->font.text_height / 4;
    return r > 0 ? r : 6;
}

void retake_click_tool_overlay(transformation_window *w, bool (*overlay)(void *, HWND, UINT, WPARAM, LPARAM),
                               int32_t pane_mode)
{
    // Returning here keeps repeated calls free of mask commits and repaints while the overlay is
    // already in place.
    if (is_current_overlay(overlay))
        return;
    if (window_hooks.commit_mask_windows && w->run.img)
        window_hooks.commit_mask_windows(w->run.img);
    set_overlay(overlay, w, pane_mode);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
}

void free_click_tool_state(transformation_run *run)
{
    auto *state = static_cast<click_tool_state *>(run->state);
    // Both sides must agree: the state has to record an overlay, and that overlay must still be
    // the installed one. An overlay that has since taken the panes stays.
    if (state && state->window_made && state->overlay &&
        is_current_overlay(reinterpret_cast<bool (*)(void *, HWND, UINT, WPARAM, LPARAM)>(state->overlay)))
        clear_overlay();
}

void save_click_tool_default(transformation_window *w, const std::u16string &line)
{
    image *img = w->run.img;
    if (!img)
        return;
    if (window_hooks.commit_mask_windows)
        window_hooks.commit_mask_windows(img);
    // This replaces the whole line, so the mask settings have to be appended after it and the file
    // written after both.
    replace_text(&img->command_line, line.c_str());
    append_mask_settings(img, true);
    char16_t extension[300];
    extension_of(w->window_steps, extension);
    save_image_settings_file(img, u"Default", settings_title_of(w->window_steps), extension, nullptr);
    // The image's command line still holds the text without points here; this step builds the full
    // line again.
    serialize_transformation(w);
}

void set_click_tool_cursor(bool over_point)
{
    // The cross is a resource of the program's own module, while the system's arrow has to be
    // loaded with a null module.
    SetCursor(over_point ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, IDC_ARROW));
}

int copy_click_tool_line(const std::u16string &line, char16_t *out, size_t size)
{
    // One place is kept for the terminator: a line of 10 into a buffer of 8 copies 7 characters
    // and still returns 10, which tells the caller it was cut. With size 0 nothing is written.
    const size_t n = std::min(line.size(), size ? size - 1 : 0);
    std::copy(line.begin(), line.begin() + std::ptrdiff_t(n), out);
    if (size)
        out[n] = 0;
    return int(line.size());
}

bool handle_click_tool_save_default(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                    LRESULT *result, std::u16string (*write_line)(const transformation_run *, bool))
{
    // A menu choice has a zero high word and a zero lparam. An accelerator sets the high word to 1
    // and a control passes its handle in lparam, so neither is taken for the menu item.
    if (message != WM_COMMAND || LOWORD(wparam) != menu_save_default || HIWORD(wparam) != 0 || lparam)
        return false;
    save_click_tool_default(w, write_line(&w->run, true));
    *result = 0;
    return true;
}

void begin_click_tool_drag(HWND frame)
{
    set_click_tool_cursor(true);
    if (frame)
        SetCapture(frame);
}

bool end_click_tool_drag(int32_t *dragged, HWND frame)
{
    if (*dragged < 0)
        return false;
    *dragged = -1;
    // The entry is already reset, so a capture-change message sent from within ReleaseCapture
    // finds no drag if it leads back here. Capture held by another window is left alone.
    if (frame && GetCapture() == frame)
        ReleaseCapture();
    set_click_tool_cursor(false);
    return true;
}

void move_click_tool_markers(transformation_window *w, HWND frame, void (*draw)(transformation_window *, HDC),
                             const std::function<void()> &move)
{
    HDC dc = frame ? GetDC(frame) : nullptr;
    if (!dc)
    {
        move();
        invalidate_panes();
        return;
    }
    draw(w, dc);
    move();
    draw(w, dc);
    ReleaseDC(frame, dc);
}

double scale_radius_by_wheel(double radius, WPARAM wparam, double low, double high)
{
    // A notch of 120 is 4 steps, so a radius of 10 becomes about 11.26 turning up and 8.85 turning
    // down. Turns below 30 units give no step, and low must not exceed high.
    const int steps = GET_WHEEL_DELTA_WPARAM(wparam) / 30;
    for (int i = 0; i < std::abs(steps); i++)
        radius *= steps > 0 ? 1.03 : 0.97;
    return std::clamp(radius, low, high);
}

click_tool_marks::click_tool_marks(HDC dc_, const RECT &pane, int stock_brush)
    : dc(dc_), clip(CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom)),
      pen(CreatePen(PS_SOLID, std::max(1, get_frame_line_width()), RGB(128, 128, 128)))
{
    // The DC takes a copy of the region, so clip still belongs to this object and the destructor
    // deletes it.
    SelectClipRgn(dc, clip);
    old_pen = SelectObject(dc, pen);
    old_brush = SelectObject(dc, GetStockObject(stock_brush));
    // XOR with 128 flips the top bit of each channel: 200 becomes 72, and the same stroke again
    // brings back 200.
    old_mode = SetROP2(dc, R2_XORPEN);
}

click_tool_marks::~click_tool_marks()
{
    // The old pen goes back in before the deletes, because GDI objects must not be deleted while
    // selected into a DC.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
}
