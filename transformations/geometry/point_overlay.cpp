// The dragged point of a transformation window on the input pane.
#include "transformations/geometry/point_overlay.h"

#include <algorithm>
#include <cstdlib>

#include "controls/control_messages.h"
#include "foundation/numeric_kernels.h"
#include "framework/probe.h"
#include "image/tree_hooks.h"
#include "transformations/geometry/pane_overlay.h"

namespace
{

// Finds a fraction by its byte offset in the untyped settings, which lets one overlay serve
// windows with different settings records. The offset must be that of a double.
double *point_field(const transformation_window *w, size_t offset)
{
    return reinterpret_cast<double *>(static_cast<char *>(w->run.settings) + offset);
}

// The figure needs the window's image to be current with its input on screen, and the kind's own
// test, if there is one, to agree. Painting, grabbing and the hover cursor all ask here, so a
// hidden point cannot be grabbed.
bool is_point_active(const point_overlay *po)
{
    const transformation_window *w = po->w;
    return is_input_overlay_shown(w->run.img, w->run.display) && (!po->kind->active || po->kind->active(w));
}

// Compares in window pixels, after mapping the point to the pane, so the grab distance stays
// half_button_size at any zoom.
bool is_near_point(const point_overlay *po, int x, int y)
{
    double px, py;
    get_overlay_point(po->w, po->kind, &px, &py);
    const POINT p = input_window_point(px, py);
    return is_point_near(x, y, p.x, p.y, po->w->font.half_button_size);
}

// A press near the point sets dragging and captures the mouse, moves then rewrite the two
// fractions in the settings, and the release clears dragging and runs the preview. False is
// returned only without state or image, or for a message not handled here.
bool point_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *po = static_cast<point_overlay *>(data);
    if (!po || !po->w->run.img)
        return false;
    transformation_window *w = po->w;
    // The words are read as signed because a captured mouse can go left of or above the window:
    // 0xfffb is -5, not 65531.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT:
        // For this callback WM_PAINT carries the device context in wparam.
        if (HDC dc = (HDC)wparam; dc && is_point_active(po))
        {
            double px, py;
            get_overlay_point(w, po->kind, &px, &py);
            // The pen lives to the end of this block, so its clipping and XOR mode cover just the
            // draw call.
            xor_overlay_pen pen(dc, &w->font);
            po->kind->draw(w, dc, input_window_point(px, py));
        }
        return true;
    case WM_LBUTTONDOWN:
        po->dragging = is_point_active(po) && is_near_point(po, x, y);
        set_pane_cursor(po->dragging ? u"IDCROSSCURSOR" : IDC_ARROW);
        if (po->dragging)
            SetCapture(frame);
        else
            ReleaseCapture();
        return true;
    case WM_MOUSEMOVE:
        if (!po->dragging)
        {
            set_pane_cursor(is_point_active(po) && is_near_point(po, x, y) ? u"IDCROSSCURSOR" : IDC_ARROW);
            return true;
        }
        if (const pixel_buffer *in = w->run.working_input)
        {
            double ix, iy;
            map_window_to_input(x, y, &ix, &iy);
            // Inverts get_overlay_point: with a width of 401, ix = 100 gives 100 / 400 = 0.25. A
            // side of one pixel has no span to divide by and gives 0.
            double fx = in->width > 1 ? ix / (in->width - 1) : 0, fy = in->height > 1 ? iy / (in->height - 1) : 0;
            if (po->kind->clamp)
                fx = std::clamp(fx, 0.0, 1.0), fy = std::clamp(fy, 0.0, 1.0);
            *point_field(w, po->kind->x_offset) = fx;
            *point_field(w, po->kind->y_offset) = fy;
            // A move only repaints the figure; the transformation itself waits for the button to
            // come up.
            call_invalidate_image_panes();
        }
        return true;
    case WM_LBUTTONUP:
        if (po->dragging)
        {
            po->dragging = 0;
            preview_transformation(w);
            call_refresh_current_display();
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

// The windows share the callback: the one installed last holds the overlay while it is current.
point_overlay *installed_point_overlay = nullptr;

// Both tests are needed: the callback alone cannot tell two windows of this sort apart, and the
// pointer alone would still match after some other overlay had taken the panes.
bool is_own_overlay(const point_overlay *po)
{
    return is_current_overlay(point_overlay_proc) && installed_point_overlay == po;
}

void install_point_overlay(point_overlay *po)
{
    if (!is_own_overlay(po))
    {
        set_overlay(point_overlay_proc, po, 0);
        installed_point_overlay = po;
    }
}

} // namespace

void get_overlay_point(const transformation_window *w, const point_overlay_kind *kind, double *x, double *y)
{
    // Without a working input the point is (0, 0); otherwise 0.25 of a width of 401 is column 100.
    const pixel_buffer *in = w->run.working_input;
    *x = in ? (in->width - 1) * *point_field(w, kind->x_offset) : 0;
    *y = in ? (in->height - 1) * *point_field(w, kind->y_offset) : 0;
}

bool open_point_overlay(transformation_window *w, const point_overlay_kind *kind)
{
    // A second call reuses the state. The zeroed allocation starts with dragging off.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(point_overlay));
        if (!w->own)
            return false;
    }
    auto *po = static_cast<point_overlay *>(w->own);
    po->w = w;
    po->kind = kind;
    install_point_overlay(po);
    return true;
}

bool point_overlay_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    auto *po = static_cast<point_overlay *>(w->own);
    if (!po)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        // Clears the overlay only if it is this window's, so closing it leaves another window's
        // figure in place.
        if (is_own_overlay(po))
            clear_overlay();
        // Done even when another overlay is current, or the pointer would outlive the state freed
        // next and could match a later allocation at the same address.
        if (installed_point_overlay == po)
            installed_point_overlay = nullptr;
        std::free(po);
        w->own = nullptr;
        return false;
    case control_clicked_message: install_point_overlay(po); return false;
    case slider_moved_message:
    case slider_released_message:
    case popup_list_changed_message:
    case integer_changed_message: call_invalidate_image_panes(); return false;
    default: return false;
    }
}
