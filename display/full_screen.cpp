/*
 * Shows one image of the tree over the whole screen and runs a message loop of its own until the
 * view ends. show_full_screen picks the image and creates the window; the window procedure renders
 * the bitmap, paints it and turns arrow keys into steps through the tree. The shared view record
 * carries the image, its bitmap and the brush from message to message, and a non-null
 * full_screen_window marks a running view. prepare_slide works on its arguments alone, so the
 * slide show can use it too.
 */
#include "display/full_screen.h"

#include "color/color_convert.h"
#include "display/pane_hooks.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "image/tree_selection.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

HWND full_screen_window = nullptr;

namespace
{
namespace full_screen_parts
{

// The image is borrowed from the tree, while the bitmap and the brush belong to the view and are
// released in WM_DESTROY.
struct full_screen_state
{
    image *shown;
    pixel_buffer bitmap;
    HBRUSH background;
};

full_screen_state view{};

void screen_size(int *w, int *h)
{
    *w = GetSystemMetrics(SM_CXSCREEN);
    *h = GetSystemMetrics(SM_CYSCREEN);
}

COLORREF border_colour()
{
    switch (session.border_color)
    {
    case 1: return RGB(0, 0, 0);
    case 2: return RGB(255, 255, 255);
    default:
        return RGB(preferences.border_color[0] & 255, preferences.border_color[1] & 255,
                   preferences.border_color[2] & 255);
    }
}

bool can_show(const image *img)
{
    return img && !img->failed && img->output.rows && img->output.type >= pixel_type_bilevel &&
           img->output.type <= pixel_type_rgb48;
}

// From a branch's first node down through first children to the last node before a splitter
// or the end.
image *last_down_branch(image *first)
{
    image *c = first;
    while (c->child_count > 0 && c->children[0] && c->children[0]->kind != image_kind_splitter)
        c = c->children[0];
    return c;
}

// Climbs to the nearest ancestor with more than one child, makes the neighbouring branch current
// there and returns a node of that branch. The change of current_branch stays in the tree after
// the view closes.
image *step_branch(image *shown, bool forward)
{
    image *node = get_parent_image(shown);
    image *below = shown;
    while (node && node->child_count <= 1)
    {
        below = node;
        node = get_parent_image(node);
    }
    // When the climb runs out of parents below a top-level image, the root itself acts as the
    // splitter, so Left and Right move between top-level images.
    if (!node && image_root && image_root->child_count > 1 && is_top_level_image(below))
        node = image_root;
    if (!node || node->child_count <= 1)
        return shown;
    const int n = node->child_count;
    // Adding n before the second remainder keeps the index in range when stepping back: with 3
    // branches, from 0 backward gives -1, then 2.
    node->current_branch = ((node->current_branch + (forward ? 1 : -1)) % n + n) % n;
    image *first = node->children[node->current_branch];
    if (!first)
        return shown;
    if (shown->kind == image_kind_side_branch || is_top_level_image(shown))
        return first;
    return last_down_branch(first);
}

void rerender(HWND window)
{
    int sw, sh;
    screen_size(&sw, &sh);
    free_pixel_buffer(&view.bitmap);
    if (can_show(view.shown))
        prepare_slide(&view.shown->output, &view.bitmap, sw, sh);
    InvalidateRect(window, nullptr, TRUE);
}

} // namespace full_screen_parts
} // namespace

using namespace full_screen_parts;

// Tries the full screen width first and switches to the full height if the result is too tall. On
// 1920 x 1080, a 3000 x 2000 image would need height 1280, so it becomes 1620 x 1080. Smaller
// images are enlarged by the same rule.
void fit_full_screen_size(int sw, int sh, int iw, int ih, int *width, int *height)
{
    if (iw <= 0 || ih <= 0)
    {
        *width = *height = 0;
        return;
    }
    // The products are formed in 64 bits because a screen size times an image size may not fit in
    // an int.
    const int64_t e = int64_t(sw) * ih / iw;
    if (e > sh)
    {
        *width = int(int64_t(sh) * iw / ih);
        *height = sh;
    }
    else
    {
        *width = sw;
        *height = int(e);
    }
}

bool prepare_slide(const pixel_buffer *source, pixel_buffer *destination, int box_width, int box_height)
{
    if (!has_pixels(source))
        return true;
    int w = 0, h = 0;
    fit_full_screen_size(box_width, box_height, source->width, source->height, &w, &h);
    // Division truncates, so an extremely flat or narrow picture can come out with a zero side:
    // 10000 x 1 on a width of 1920 gives height 0, which counts as a failure.
    if (w <= 0 || h <= 0)
        return true;
    // Fitted first, in the picture's own samples and profile: the colour conversion then
    // touches only the slide's pixels.  Bilevel pictures come out of it as 8-bit gray.
    pixel_buffer_holder fitted, gray;
    if (resample_image(source, &fitted.b, w, h, 100, 1, 0, false))
        return true;
    const pixel_buffer *from = &fitted.b;
    if (fitted.b.type == pixel_type_bilevel)
    {
        if (convert_bilevel_to_gray8(&fitted.b, &gray.b))
            return true;
        // The gray copy takes over the fitted picture's profile, so that both routes enter the
        // monitor conversion with the same one.
        set_pixel_buffer_profile(&gray.b, fitted.b.profile, fitted.b.profile_size);
        from = &gray.b;
    }
    // Monitor samples carry no profile, whatever an earlier slide left in the destination.
    return convert_to_monitor_rgb(from, destination) || set_pixel_buffer_profile(destination, nullptr, 0);
}

void get_slide_box_size(int code, int *width, int *height)
{
    switch (code)
    {
    case 1: *width = 640, *height = 480; return;
    case 2: *width = 1024, *height = 768; return;
    case 3: *width = 1920, *height = 1200; return;
    default: screen_size(width, height); return;
    }
}

// Up and Down pass over nodes of other kinds until they meet an image node; Up also stops short of
// the root. Left and Right walk the selection when at least two images are selected, and otherwise
// change branch.
image *step_full_screen_image(image *shown, int key)
{
    if (!shown)
        return shown;
    switch (key)
    {
    case VK_UP:
    {
        if (is_top_level_image(shown))
            return shown;
        for (image *p = get_parent_image(shown); p && p != image_root; p = get_parent_image(p))
            if (p->kind == image_kind_image)
                return p;
        return shown;
    }
    case VK_DOWN:
        for (image *c = peek_current_child(shown); c; c = peek_current_child(c))
            if (c->kind == image_kind_image)
                return c;
        return shown;
    case VK_LEFT:
    case VK_RIGHT:
        if (count_selected() >= 2)
        {
            image *next = key == VK_RIGHT ? find_next_selected_image(shown) : find_previous_selected_image(shown);
            return next ? next : shown;
        }
        return step_branch(shown, key == VK_RIGHT);
    default: return shown;
    }
}

void show_full_screen()
{
    if (is_image_tree_empty() || full_screen_window)
        return;
    image *shown = nullptr;
    if (current_image && (current_image->kind == image_kind_splitter || current_image->kind == image_kind_side_branch))
        shown = get_effective_image(current_image);
    else
    {
        view_state *v = nullptr;
        display_state *d = nullptr;
        get_pane_image_view(current_image, shown_input, &shown, &v, &d, nullptr);
    }
    if (!can_show(shown))
        return;
    register_window_class({.name = u"full screen display",
                           .proc = full_screen_window_proc,
                           .style = CS_DBLCLKS,
                           .extra_bytes = 0,
                           .arrow_cursor = false});
    // Has to be set before CreateWindowExW, which sends WM_CREATE before it returns; that handler
    // already renders view.shown.
    view.shown = shown;
    int sw, sh;
    screen_size(&sw, &sh);
    full_screen_window = CreateWindowExW(0, u"full screen display", u"", WS_POPUP | WS_VISIBLE, 0, 0, sw, sh, nullptr,
                                         nullptr, nullptr, nullptr);
    // A local loop until the view ends.
    MSG msg;
    // WM_DESTROY clears full_screen_window, which ends the loop once that message has been
    // handled. A GetMessageW result of 0 or -1 ends it as well.
    while (full_screen_window && GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT full_screen_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        full_screen_window = window;
        view.background = CreateSolidBrush(border_colour());
        rerender(window);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetFocus(window);
        SetCursor(nullptr);
        // With the mouse captured, a click reaches this window and can end the view.
        SetCapture(window);
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        // The whole client area is filled first, which gives the border around the centred
        // picture. A 1620 wide bitmap on a 1920 wide screen starts at x = 150. Without an RGB24
        // bitmap the border colour is all that appears.
        FillRect(dc, &client, view.background);
        if (view.bitmap.type == pixel_type_rgb24)
            draw_rgb24_buffer(dc, &view.bitmap, (client.right - view.bitmap.width) / 2,
                              (client.bottom - view.bitmap.height) / 2);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_KEYDOWN:
    {
        const int key = int(wparam);
        if (key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT)
        {
            DestroyWindow(window);
            return 0;
        }
        image *next = step_full_screen_image(view.shown, key);
        // Left and Right render again even if the same image comes back; Up and Down do so only
        // when the image changes.
        if (next != view.shown || key == VK_LEFT || key == VK_RIGHT)
        {
            view.shown = next;
            rerender(window);
        }
        return 0;
    }
    case WM_LBUTTONDOWN: DestroyWindow(window); return 0;
    case WM_DESTROY:
        if (view.background)
            DeleteObject(view.background);
        view.background = nullptr;
        free_pixel_buffer(&view.bitmap);
        view.shown = nullptr;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        ReleaseCapture();
        // Clearing the handle releases the loop in show_full_screen and lets a later call open a
        // new view.
        full_screen_window = nullptr;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
