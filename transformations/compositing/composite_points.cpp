// Composite's alignment points on the image panes: the base points on the pane that shows the
// base, the overlay points while the overlay image is shown.  Everything is drawn in
// exclusive-or, so drawing twice erases; a drag erases, moves and draws again, and the preview
// follows once, on release.
#include "transformations/compositing/composite_points.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "controls/marker_drawing.h"
#include "display/pane_hooks.h"
#include "display/pane_zoom.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/transformation_window.h"

namespace
{

// The three drag commands are consecutive because composite_point_command subtracts the first to
// get drag_mode: 300 gives 0 (one point), 301 gives 1 (all), 302 gives 2 (rotate).
constexpr int drag_one_command = 300;
constexpr int drag_all_command = 301;
constexpr int drag_rotate_command = 302;
constexpr int copy_base_points_command = 303;
constexpr int copy_overlay_points_command = 304;

// Interaction state, held in w->own from install to release. The points themselves live in the
// composite settings; only the selection and the drag in progress are kept here.
struct composite_point_state
{
    int32_t selected; // -1 none
    int32_t dragging;
    int32_t drag_kind; // the point, -1 all, -2 rotate all
    // Press, centroid and start are window pixels, recorded at button-down. Each move is computed
    // from them and not from the previous move, so rounding does not build up during a long drag.
    POINT press;
    POINT centroid;
    POINT start[max_alignment_points];
};

composite_settings *point_settings(transformation_window *w)
{
    return static_cast<composite_settings *>(w->run.settings);
}

composite_point_state *point_state(transformation_window *w)
{
    return static_cast<composite_point_state *>(w->own);
}

// The overlay is the first input of the window's image; null when there is no image or it has no
// inputs.
image *overlay_image(transformation_window *w)
{
    image *img = w->run.img;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

// The side the panes show: the base (-1) or the overlay image (0).
bool overlay_side_shown(transformation_window *w)
{
    return w->run.img == current_image && shown_input == 0;
}

// The shown side's points, its pane and view; false when nothing is to be drawn or edited.
struct point_view
{
    image *shown;
    view_state *view;
    display_state *display;
    RECT pane;
    // These point straight into the settings' arrays, so writing through them moves the real
    // alignment points.
    double *x, *y;
    bool overlay_side;
};

// Gate for all drawing and editing: callers go on only when it returns true, and then use the
// pane, view and point arrays it filled in. It is looked up again for every message, so it follows
// changes of the shown side or the alignment kind.
bool find_point_view(transformation_window *w, point_view *v)
{
    composite_settings *s = point_settings(w);
    image *img = w->run.img;
    if (!img || img != current_image || s->alignment == alignment_none || !overlay_image(w) || !w->run.working_input)
        return false;
    v->overlay_side = overlay_side_shown(w);
    if (!v->overlay_side && shown_input != -1)
        return false;
    // With a single pane, the base points appear only while the image is bypassed; side by side,
    // they have the input-side pane to themselves.
    if (!v->overlay_side && !is_side_by_side_display() && !is_image_bypassed(img))
        return false;
    // Cleared first so that the test after the call can tell whether a view and display were
    // really supplied.
    v->shown = nullptr, v->view = nullptr, v->display = nullptr;
    get_pane_input_view(img, shown_input, &v->shown, &v->view, &v->display, nullptr);
    if (!v->view || !v->display)
        return false;
    v->pane = get_input_side_pane();
    v->x = v->overlay_side ? s->ox : s->ix;
    v->y = v->overlay_side ? s->oy : s->iy;
    return true;
}

void to_window(const point_view &v, double x, double y, int *wx, int *wy)
{
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, x, y, wx, wy);
}

void to_image(const point_view &v, int wx, int wy, double *x, double *y)
{
    map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, wx, wy, x, y, false);
}

// Labels run 1 to 9, then a to z, then A to Z: index 8 gives "9", 9 gives "a", 34 gives "z" and 35
// gives "A". label_index is the inverse and must change along with it.
void point_label(int i, char16_t *text)
{
    text[0] = char16_t(i < 9 ? u'1' + i : i < 35 ? u'a' + (i - 9) : u'A' + (i - 35));
    text[1] = 0;
}

// Case matters here: "b" is index 10 but "B" is index 36. Other keys give -1; the result is not
// checked against the number of points in use.
int label_index(WPARAM key)
{
    if (key >= u'1' && key <= u'9')
        return int(key - u'1');
    if (key >= u'a' && key <= u'z')
        return int(key - u'a') + 9;
    if (key >= u'A' && key <= u'Z')
        return int(key - u'A') + 35;
    return -1;
}

int hit_radius(transformation_window *w)
{
    return w->font.half_button_size > 0 ? w->font.half_button_size : 6;
}

// Draws markers, labels, centroid and overlay outline in one pass. To erase, it must be called
// with exactly the points, selection and settings of the previous drawing, so callers draw, change
// the state, then draw again. A device context passed in is used as it is and not released;
// otherwise one is taken from the frame.
void draw_points(transformation_window *w, HWND frame, HDC paint_dc = nullptr)
{
    point_view v{};
    if ((!frame && !paint_dc) || !find_point_view(w, &v))
        return;
    composite_settings *s = point_settings(w);
    composite_point_state *ps = point_state(w);
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    HRGN clip = CreateRectRgn(v.pane.left, v.pane.top, v.pane.right, v.pane.bottom);
    SelectClipRgn(dc, clip);
    // Under exclusive-or, 128 flips the top bit of each channel, so the line shows on dark and
    // light alike: 0 becomes 128 and 255 becomes 127.
    HPEN pen = CreatePen(PS_SOLID, get_frame_line_width() > 0 ? get_frame_line_width() : 1, RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // Black is zero, so under exclusive-or a filled shape leaves the pixels inside it unchanged.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const int old_mode = SetROP2(dc, R2_XORPEN);
    const int n = s->nalign;
    double mx = 0, my = 0;
    for (int i = 0; i < n; i++)
    {
        int x = 0, y = 0;
        to_window(v, v.x[i], v.y[i], &x, &y);
        // The selected point gets a different marker, which is why a change of selection also
        // needs the erase and redraw pair.
        draw_marker(dc, x, y, ps && ps->selected == i ? 4 : 1, &w->font);
        if (s->label == 1)
        {
            char16_t text[2];
            point_label(i, text);
            xor_text(frame, dc, x, y - (w->font.text_height + w->font.spacing), text, &w->font);
        }
        mx += v.x[i], my += v.y[i];
    }
    // The centroid is averaged in image coordinates and then mapped; with a single point it would
    // coincide with that point.
    if (n >= 2)
    {
        int x = 0, y = 0;
        to_window(v, mx / n, my / n, &x, &y);
        draw_marker(dc, x, y, 2, &w->font);
    }
    const pixel_buffer *overlay = get_first_input_pixel_buffer(w->run.img);
    const pixel_buffer *base = w->run.working_input;
    double c[8];
    // On the base side the overlay's outline is shown where the current points would put it. The
    // fit maps overlay points to base points and returns true on failure, in which case the
    // outline is left out.
    if (!v.overlay_side && overlay && has_pixels(overlay) &&
        !fit_alignment_transform(s->alignment, s->nalign, s->ox, s->oy, s->ix, s->iy, c))
    {
        // Corners are pixel positions, so a width of 100 runs from 0 to 99.
        const double cw = overlay->width - 1, ch = overlay->height - 1;
        const double corners[4][2] = {{0, 0}, {cw, 0}, {cw, ch}, {0, ch}};
        double px[4], py[4];
        for (int i = 0; i < 4; i++)
            map_alignment_point(corners[i][0], corners[i][1], c, &px[i], &py[i]);
        // Edges are clipped to ten times the base's extent in each direction before they become
        // integer window positions, since a fit can throw corners very far out. A base 101 wide
        // gives limits of -1000 and 1000.
        const double lx = 10.0 * (base->width - 1), ly = 10.0 * (base->height - 1);
        for (int i = 0; i < 4; i++)
        {
            const int j = (i + 1) % 4;
            double x1, y1, x2, y2;
            if (!clip_segment_to_rect(px[i], py[i], px[j], py[j], -lx, -ly, lx, ly, &x1, &y1, &x2, &y2))
                continue;
            int a = 0, b = 0, e = 0, f = 0;
            to_window(v, x1, y1, &a, &b);
            to_window(v, x2, y2, &e, &f);
            draw_line(dc, a, b, e, f);
        }
    }
    // The old objects go back before the pen is deleted, as GDI objects must not be deleted while
    // selected. The clip region was copied by SelectClipRgn, so it can go too.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

// Compares in window pixels, so the catch distance stays the same at any zoom. Where points
// overlap, the lowest index wins; -1 means none is near.
int point_under(transformation_window *w, const point_view &v, int mx, int my)
{
    for (int i = 0; i < point_settings(w)->nalign; i++)
    {
        int x = 0, y = 0;
        to_window(v, v.x[i], v.y[i], &x, &y);
        if (is_point_near(mx, my, x, y, hit_radius(w)))
            return i;
    }
    return -1;
}

// An edit by hand switches automatic alignment off and drops a pending one, so that it does not
// replace the user's points.
void points_changed(transformation_window *w)
{
    composite_settings *s = point_settings(w);
    s->auto_align = 0;
    s->auto_align_pending = 0;
    preview_transformation(w);
}

// A system cursor (IDC_*) or one of the program's own, by name.
void set_points_cursor(const char16_t *name)
{
    SetCursor(LoadCursorW(IS_INTRESOURCE(name) ? nullptr : GetModuleHandleW(nullptr), name));
}

// Handles a button press in order: clear the selection, add a point with Shift, delete one with
// Control, or start a drag. Adding and deleting need multipoint alignment and the base side. False
// means the press was not used, though the selection may have been cleared.
bool press_points(transformation_window *w, HWND frame, WPARAM keys, int mx, int my)
{
    point_view v{};
    if (!find_point_view(w, &v))
        return false;
    composite_settings *s = point_settings(w);
    composite_point_state *ps = point_state(w);
    if (ps->selected >= 0)
    {
        draw_points(w, frame);
        ps->selected = -1;
        draw_points(w, frame);
    }
    if (!v.overlay_side && s->alignment == alignment_multipoint && (keys & MK_SHIFT))
    {
        // When the arrays are full the click is still consumed, so it does not turn into a drag.
        if (s->nalign >= max_alignment_points)
            return true;
        draw_points(w, frame);
        // The new point is written just past the end and counted only once both sides are filled
        // in, so the drawing never includes a half-made point.
        const int n = s->nalign;
        to_image(v, mx, my, &s->ix[n], &s->iy[n]);
        // The first three pairs give an affine map from base to overlay, so the new overlay point
        // starts at the place matching the click.
        double c[8];
        if (fit_alignment_transform(alignment_affine, 3, s->ix, s->iy, s->ox, s->oy, c))
            s->ox[n] = s->ix[n], s->oy[n] = s->iy[n]; // no affine map: the same position
        else
            map_alignment_point(s->ix[n], s->iy[n], c, &s->ox[n], &s->oy[n]);
        s->nalign++;
        draw_points(w, frame);
        points_changed(w);
        return true;
    }
    if (!v.overlay_side && s->alignment == alignment_multipoint && (keys & MK_CONTROL))
    {
        const int i = point_under(w, v, mx, my);
        // The first three points cannot be deleted; the same test covers a miss, where the index
        // is -1.
        if (i < 3)
            return true;
        draw_points(w, frame);
        // Later points move down one place on both sides to keep the pairs matched. Deleting index
        // 3 of 5 copies index 4 into 3, and that point then takes the label "4".
        for (int k = i; k + 1 < s->nalign; k++)
            s->ix[k] = s->ix[k + 1], s->iy[k] = s->iy[k + 1], s->ox[k] = s->ox[k + 1], s->oy[k] = s->oy[k + 1];
        s->nalign--;
        draw_points(w, frame);
        points_changed(w);
        return true;
    }
    ps->press = {mx, my};
    if (s->drag_mode == 0)
    {
        const int i = point_under(w, v, mx, my);
        if (i < 0)
            return false;
        draw_points(w, frame);
        ps->selected = i;
        draw_points(w, frame);
        ps->drag_kind = i;
    }
    else if (s->drag_mode == 2 && s->nalign < 2)
        return false;
    else
        ps->drag_kind = s->drag_mode == 1 ? -1 : -2;
    // Record where every point stands in the window before the drag; the integer mean is the pivot
    // for rotation.
    long sx = 0, sy = 0;
    for (int i = 0; i < s->nalign; i++)
    {
        int x = 0, y = 0;
        to_window(v, v.x[i], v.y[i], &x, &y);
        ps->start[i] = {x, y};
        sx += x, sy += y;
    }
    if (s->nalign > 0)
        ps->centroid = {int(sx / s->nalign), int(sy / s->nalign)};
    ps->dragging = 1;
    set_points_cursor(ps->drag_kind >= 0 ? u"IDCROSSCURSOR" : ps->drag_kind == -1 ? IDC_SIZEALL : u"IDROTATECURSOR");
    // Capture keeps moves and the release coming to the frame when the pointer leaves it.
    if (frame)
        SetCapture(frame);
    return true;
}

// One step of a drag: erase, move the points, draw. The settings change at each step, but no
// preview is asked for here.
void drag_points(transformation_window *w, HWND frame, int mx, int my)
{
    point_view v{};
    if (!find_point_view(w, &v))
        return;
    composite_settings *s = point_settings(w);
    composite_point_state *ps = point_state(w);
    draw_points(w, frame);
    // A single point jumps to the pointer itself, without keeping the offset between the press and
    // the point.
    if (ps->drag_kind >= 0)
        to_image(v, mx, my, &v.x[ps->drag_kind], &v.y[ps->drag_kind]);
    else
    {
        double turn = 0;
        if (ps->drag_kind == -2)
        {
            const int cx = ps->centroid.x, cy = ps->centroid.y;
            // The turn is the pointer's angle about the centroid now, less its angle at the press;
            // a pointer exactly on the centroid counts as angle 0. Pressing 10 pixels right of it
            // and moving to 10 below gives a quarter turn, which takes a point at offset (10, 0)
            // to (0, 10), clockwise on screen.
            const double a0 = ps->press.x == cx && ps->press.y == cy ? 0 : std::atan2(ps->press.y - cy, ps->press.x - cx);
            const double a1 = mx == cx && my == cy ? 0 : std::atan2(my - cy, mx - cx);
            turn = a1 - a0;
        }
        for (int i = 0; i < s->nalign; i++)
        {
            int x, y;
            if (ps->drag_kind == -1)
                x = ps->start[i].x + mx - ps->press.x, y = ps->start[i].y + my - ps->press.y;
            else
            {
                const double dx = ps->start[i].x - ps->centroid.x, dy = ps->start[i].y - ps->centroid.y;
                x = ps->centroid.x + round_to_int(dx * std::cos(turn) - dy * std::sin(turn));
                y = ps->centroid.y + round_to_int(dx * std::sin(turn) + dy * std::cos(turn));
            }
            to_image(v, x, y, &v.x[i], &v.y[i]);
        }
    }
    draw_points(w, frame);
}

// Overlay callback; data is the window given to set_overlay. It returns true for messages it has
// used up.
bool composite_point_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    composite_point_state *ps = point_state(w);
    if (!ps)
        return false;
    switch (message)
    {
    // For painting, wparam carries the device context. False is returned although the points were
    // drawn.
    case WM_PAINT: draw_points(w, frame, reinterpret_cast<HDC>(wparam)); return false;
    case WM_CHAR: return composite_point_key(w, wparam);
    case WM_MOUSEMOVE:
    {
        const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
        if (ps->dragging)
        {
            drag_points(w, frame, mx, my);
            set_points_cursor(ps->drag_kind >= 0    ? IDC_SIZEALL
                              : ps->drag_kind == -1 ? IDC_SIZENESW
                                                    : u"IDROTATECURSOR");
            return true;
        }
        point_view v{};
        if (!find_point_view(w, &v))
            return false;
        const bool near = point_under(w, v, mx, my) >= 0;
        set_points_cursor(near ? u"IDCROSSCURSOR" : IDC_ARROW);
        return near;
    }
    case WM_LBUTTONDOWN: return press_points(w, frame, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    case WM_LBUTTONUP:
        // Capture is given up before the dragging test, so it is not left held when no drag is
        // under way.
        if (GetCapture() == frame && frame)
            ReleaseCapture();
        if (!ps->dragging)
            return false;
        ps->dragging = 0;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        points_changed(w);
        return true;
    case WM_RBUTTONDOWN:
    {
        point_view v{};
        if (!find_point_view(w, &v))
            return false;
        HMENU menu = CreatePopupMenu();
        const int32_t mode = point_settings(w)->drag_mode;
        AppendMenuW(menu, MF_STRING | (mode == 0 ? MF_CHECKED : 0), drag_one_command,
                    u"Drag shifts one alignment point");
        AppendMenuW(menu, MF_STRING | (mode == 1 ? MF_CHECKED : 0), drag_all_command,
                    u"Drag shifts all alignment points");
        AppendMenuW(menu, MF_STRING | (mode == 2 ? MF_CHECKED : 0), drag_rotate_command,
                    u"Drag rotates all alignment points");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        if (v.overlay_side)
            AppendMenuW(menu, MF_STRING, copy_overlay_points_command, u"Copy overlay image alignment points to base image");
        else
            AppendMenuW(menu, MF_STRING, copy_base_points_command, u"Copy base image alignment points to overlay image");
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (frame)
            ClientToScreen(frame, &at);
        // Without a return-command flag the choice arrives as WM_COMMAND at w->window, not here;
        // composite_point_command handles these commands.
        TrackPopupMenu(menu, TPM_LEFTALIGN, at.x, at.y, 0, w->window, nullptr);
        DestroyMenu(menu);
        return true;
    }
    default: return false;
    }
}

} // namespace

// Fills four points row by row: 100 by 50 gives (0,0), (99,0), (0,49), (99,49). This is not the
// order around the edge that the outline drawing uses. A size of zero or less collapses to 0.
void set_corner_points(double *x, double *y, int32_t width, int32_t height)
{
    const double r = width > 0 ? width - 1 : 0, t = height > 0 ? height - 1 : 0;
    const double xs[4] = {0, r, 0, r}, ys[4] = {0, 0, t, t};
    for (int i = 0; i < 4; i++)
        x[i] = xs[i], y[i] = ys[i];
}

// Can be called repeatedly: existing state is kept and the overlay is set only if it is not
// already current. If allocation fails, no overlay is installed.
void install_composite_point_overlay(transformation_window *w)
{
    if (!w->own)
    {
        auto *ps = static_cast<composite_point_state *>(std::calloc(1, sizeof(composite_point_state)));
        if (!ps)
            return;
        // Zeroed memory would mean that the first point is selected.
        ps->selected = -1;
        w->own = ps;
    }
    if (!is_current_overlay(composite_point_overlay))
        set_overlay(composite_point_overlay, w, 2);
}

void release_composite_point_overlay(transformation_window *w)
{
    // The overlay is removed before the state is freed, because its callback reads that state.
    if (is_current_overlay(composite_point_overlay))
        clear_overlay();
    std::free(w->own);
    w->own = nullptr;
}

void repaint_composite_points(transformation_window *)
{
    invalidate_panes();
}

// Returns true only when points were copied. Changing the label or drag mode returns false as
// well, so false does not mean the command was ignored.
bool composite_point_command(transformation_window *w, UINT message, WPARAM wparam)
{
    if (message != WM_COMMAND || HIWORD(wparam) != 0)
        return false;
    composite_settings *s = point_settings(w);
    switch (LOWORD(wparam))
    {
    case composite_label_command:
        s->label = s->label == 1 ? 0 : 1;
        invalidate_panes();
        return false;
    case drag_one_command:
    case drag_all_command:
    case drag_rotate_command: s->drag_mode = LOWORD(wparam) - drag_one_command; return false;
    case copy_base_points_command:
    case copy_overlay_points_command:
    {
        const bool to_overlay = LOWORD(wparam) == copy_base_points_command;
        // Every slot is copied, not just those in use, so the sides also agree in slots beyond the
        // current count.
        for (int i = 0; i < max_alignment_points; i++)
            if (to_overlay)
                s->ox[i] = s->ix[i], s->oy[i] = s->iy[i];
            else
                s->ix[i] = s->ox[i], s->iy[i] = s->oy[i];
        invalidate_panes();
        s->auto_align = 0;
        s->auto_align_pending = 0;
        return true;
    }
    default: return false;
    }
}

// Enter and Escape act as the window's OK and Cancel. A label key selects its point and centres
// the zoom call on it; pressing it again zooms further.
bool composite_point_key(transformation_window *w, WPARAM key)
{
    composite_point_state *ps = point_state(w);
    point_view v{};
    if (!ps || !find_point_view(w, &v))
        return false;
    if (key == VK_RETURN || key == VK_ESCAPE)
    {
        // Posted, not sent, so the command is handled only after this callback has returned.
        PostMessageW(w->window, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
        return true;
    }
    const int i = label_index(key);
    if (i < 0 || i >= point_settings(w)->nalign)
        return false;
    const bool zoomable = w->run.display == 0 || is_side_by_side_display();
    const int pane = is_side_by_side_display() ? 1 : 0;
    if (ps->selected == i)
    {
        // The factor is the fourth root of 2, so four such steps multiply to 2.
        if (zoomable)
            zoom_display_at(pane, v.x[i], v.y[i], 1.189207115002721, false);
        return true;
    }
    ps->selected = i;
    if (zoomable)
        zoom_display_at(pane, v.x[i], v.y[i], 1.0, false);
    // The selection changed without an exclusive-or erase, so the panes have to be repainted in
    // full.
    invalidate_panes();
    return true;
}

// Also -1 when no state is installed.
int32_t get_selected_composite_point(transformation_window *w)
{
    composite_point_state *ps = point_state(w);
    return ps ? ps->selected : -1;
}

bool is_composite_overlay_shown(transformation_window *w)
{
    return overlay_side_shown(w);
}
