/*
 * Implements the main window: its window procedure, painting, mouse, wheel and keyboard input,
 * file drops and the queue of files waiting to open. Messages reach frame_window_proc, which hands
 * them to the helpers above it. Mouse input is offered in turn to the menu bar, the browser
 * splitter, the probe and the overlay before it pans a pane, and one static drag record carries a
 * splitter drag or pan from press to release. Queued files are opened from a one-second timer once
 * is_frame_busy reports nothing under way. is_frame_working asks a narrower question: whether work
 * has begun since the program last stopped to wait for a person.
 */
#include "shell/frame.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/popup_windows.h"
#include "controls/progress_windows.h"
#include "display/image_browser.h"
#include "display/palette.h"
#include "display/tool_windows.h"
#include "display/tree_view.h"
#include "files/clipboard_images.h"
#include "files/file_metadata_reads.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/tablet.h"
#include "foundation/theme.h"
#include "foundation/utilities.h"
#include "framework/probe.h"
#include "framework/recompute.h"
#include "image/busy_indicator.h"
#include "image/current_image.h"
#include "image/display_bitmap.h"
#include "image/image_tree.h"
#include "image/tree_move.h"
#include "image/tree_selection.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "platform/win/win_modal.h"
#include "platform/win/win_pen.h"
#include "shell/autosave.h"
#include "shell/browser_window.h"
#include "shell/context_menus.h"
#include "shell/display_modes.h"
#include "shell/frame_bars.h"
#include "shell/frame_commands.h"
#include "shell/frame_state.h"
#include "shell/hand_over.h"
#include "shell/image_views.h"
#include "shell/main_toolbar.h"
#include "shell/menu_bar.h"
#include "shell/panes.h"
#include "shell/quick_pick.h"
#include "shell/startup.h"

// Tick count of the last wheel notch. Creating and resizing the frame set it as well, so a notch
// within two seconds of either is accepted.
uint32_t last_wheel_time = 0;
// Each entry may be null, so handle_wheel tests it before calling.
pane_zoom_hooks pane_zoom_calls{};

namespace
{

// Paths still to be opened, first in, first out.
std::deque<std::u16string> file_queue;

// 0 none, 1 the browser splitter, 2 panning a pane.
struct drag_record
{
    int state;
    POINT start;
    // The scroll position at the press. Each move is worked out from it and from start, so
    // rounding does not add up over a long pan.
    int scroll_x;
    int scroll_y;
    int pane; // 0 input, 1 output, 255 the single pane
    // The pointers are borrowed, not owned. They are taken at the press and used until the
    // release, so a pan stays with the pane it began in even when the pointer leaves it.
    image *shown;
    view_state *view;
    display_state *display;
    RECT rect;
    // Used by the splitter drag alone, to skip moves that leave x unchanged.
    int last_x;
} drag{};

HCURSOR hand_cursor()
{
    return LoadCursorW(nullptr, u"IDHANDCURSOR");
}

// Holding Alt gives the hand whatever the tool is, matching the mouse code, where Alt suspends the
// probe and overlay so that a press pans.
void set_hover_cursor()
{
    SetCursor(tool_state == 0 || is_alt_down() ? hand_cursor() : LoadCursorW(nullptr, IDC_ARROW));
}

// A client width of 1600 with a browser fraction of 0.25 puts the splitter at x = 400.
int splitter_x()
{
    RECT client{};
    GetClientRect(frame_window, &client);
    return (int)std::lround(client.right * browser_fraction);
}

// The splitter can be grabbed only near the middle of the pane's height. With a spacing of 8 that
// is 8 pixels to either side of it and 16 above or below the midpoint.
bool over_splitter(int x, int y)
{
    const int s = frame_font.spacing;
    return frame_layout == 0 && std::abs(x - splitter_x()) <= s &&
           std::abs(y - (single_pane_rect.top + single_pane_rect.bottom) / 2) <= 2 * s;
}

// The image, records and rectangle shown in the pane at a point; false when none.
bool find_pane_view(int x, int y, int *pane, image **shown, view_state **view, display_state **display, RECT *rect)
{
    if (!current_image)
        return false;
    const int hit = hit_test_pane(x, y);
    if (hit < 0)
        return false;
    if (hit == 1)
    {
        get_input_view(current_image, shown_input, shown, view, display, nullptr);
        *rect = input_pane_rect;
        *pane = 0;
    }
    else if (hit == 2)
    {
        get_own_view(current_image, -1, shown, view, display, nullptr);
        *rect = output_pane_rect;
        *pane = 1;
    }
    else
    {
        get_image_view(current_image, shown_input, shown, view, display, nullptr);
        *rect = single_pane_rect;
        *pane = 255;
    }
    // The rectangle and pane number are already written when this is false, so callers must go by
    // the result or by the image pointer, not by those two.
    return *shown && *view && *display;
}

// Without an installed hook only the repaint is requested. The bitmap has to be rendered first,
// because the invalidated area is painted from it later.
void rerender(image *shown, view_state *view, display_state *display, const RECT *rect)
{
    if (display_bitmap_hooks_installed.render_display_view)
        display_bitmap_hooks_installed.render_display_view(shown, view, display, rect, -1.0, -1.0);
    InvalidateRect(frame_window, rect, FALSE);
}

// "Select X" of the keyboard: commit the open transformation, show X's own output.
void select_by_key(image *x)
{
    // Null and the current image are ignored, so callers can pass the result of a search without
    // checking it.
    if (!x || x == current_image)
        return;
    // Has to come before the selection changes, because it addresses the window of whichever image
    // is current.
    commit_current_transformation();
    select_image_ex(x, -1, true);
    if (!is_thumbnail_visible(x))
        relayout_frame();
    clear_all_display_caches();
}

// Moves to the neighbouring branch of the nearest ancestor that has more than one child, however
// far up that is. With no such ancestor nothing happens.
void walk_branches(bool right)
{
    image *img = current_image;
    image *ancestor = img->parent;
    image *child = img;
    while (ancestor && ancestor->child_count <= 1)
    {
        child = ancestor;
        ancestor = ancestor->parent;
    }
    (void)child;
    if (!ancestor)
        return;
    // Wraps at both ends: with three branches, right from branch 2 goes to 0 and left from branch
    // 0 goes to 2.
    int branch = ancestor->current_branch + (right ? 1 : -1);
    if (branch < 0)
        branch = ancestor->child_count - 1;
    if (branch >= ancestor->child_count)
        branch = 0;
    ancestor->current_branch = branch;
    image *x = ancestor->children[branch];
    // Follows first children down to the end of the branch, stopping above a splitter. A walk that
    // started on a side branch or a top-level image stays at the head of the new branch instead.
    if (img->kind != image_kind_side_branch && !is_top_level_image(img))
        while (x->child_count > 0 && x->children[0]->kind != image_kind_splitter)
            x = x->children[0];
    select_by_key(x);
}

void handle_key_down(WPARAM key)
{
    image *img = current_image;
    if (!img)
        return;
    const bool shift = is_shift_down();
    switch (key)
    {
    case VK_END:
    {
        // Follows the current child at each level, so End reaches the end of the branch in use and
        // not of some other one.
        image *x = img;
        while (image *next = peek_current_child(x))
            x = next;
        select_by_key(x);
        break;
    }
    case VK_HOME:
    {
        image *x = img;
        while (x && !is_top_level_image(x))
            x = get_parent_image(x);
        select_by_key(x);
        break;
    }
    case VK_UP:
        if (is_top_level_image(img))
            break;
        // Shift moves the image itself through the tree; without it the arrow only changes which
        // image is selected.
        if (shift)
            move_image_up(img);
        else
            select_by_key(get_parent_image(img));
        break;
    case VK_DOWN:
        if (shift)
        {
            if (peek_current_child(img))
                move_image_down(img);
        }
        else
            select_by_key(peek_current_child(img));
        break;
    case VK_LEFT:
    case VK_RIGHT:
        if (shift)
        {
            if (key == VK_LEFT)
                move_image_left(img);
            else
                move_image_right(img);
        }
        else if (count_selected() >= 2)
        {
            // With two or more images selected, left and right step through the selection instead
            // of the branches. The view is copied over before the target is selected, so that it
            // is in place when the target is shown.
            image *x = key == VK_LEFT ? find_previous_selected_image(img) : find_next_selected_image(img);
            if (x)
                copy_view_to_image(x, -1);
            select_by_key(x);
        }
        else
            walk_branches(key == VK_RIGHT);
        break;
    default: break;
    }
}

// Scrolls the view belonging to the bar's pane. Positions and ranges are in image pixels, not
// screen pixels.
void handle_scroll(HWND bar, int code, int thumb, bool horizontal)
{
    const int id = GetDlgCtrlID(bar);
    bool input_side = id == input_horizontal_scroll_id || id == input_vertical_scroll_id;
    // With synchronised panes the output view is the one scrolled, whichever bar was used, and
    // sync_input_view brings the input along at the end.
    if (side_by_side && sync_scroll)
        input_side = false;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT rect{};
    if (!current_image)
        return;
    if (side_by_side && input_side)
    {
        get_input_view(current_image, shown_input, &shown, &view, &display, nullptr);
        rect = input_pane_rect;
    }
    else if (side_by_side)
    {
        get_own_view(current_image, -1, &shown, &view, &display, nullptr);
        rect = output_pane_rect;
    }
    else
    {
        get_image_view(current_image, shown_input, &shown, &view, &display, nullptr);
        rect = single_pane_rect;
    }
    if (!shown || !view)
        return;
    const int range = horizontal ? view->scroll_range_x : view->scroll_range_y;
    const int old = horizontal ? view->scroll_x : view->scroll_y;
    const int pane_extent = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
    // The image pixels that fit in the pane. A pane 800 wide at zoom 2 shows 400, so a line step
    // is 50 and a page step 350. A zoom of zero makes both steps zero.
    const int visible = view->zoom > 0 ? (int)std::lround(pane_extent / view->zoom) : 0;
    int position = old;
    switch (code)
    {
    case SB_LINEUP: position = old - visible / 8; break;
    case SB_LINEDOWN: position = old + visible / 8; break;
    case SB_PAGEUP: position = old - 7 * visible / 8; break;
    case SB_PAGEDOWN: position = old + 7 * visible / 8; break;
    // The thumb counts only when it is let go; the tracking codes sent during the drag fall to the
    // default and change nothing.
    case SB_THUMBPOSITION: position = thumb; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = range; break;
    default: break;
    }
    // A negative range is treated as zero, which keeps the bounds of the clamp in order.
    position = std::clamp(position, 0, std::max(0, range));
    if (position == old)
        return;
    (horizontal ? view->scroll_x : view->scroll_y) = position;
    SetScrollPos(bar, SB_CTL, position, TRUE);
    rerender(shown, view, display, &rect);
    if (side_by_side && sync_scroll)
        sync_input_view(current_image);
}

// Offers the wheel to the magnifier, then to the overlay, and only then zooms the pane under the
// pointer.
void handle_wheel(HWND hwnd, WPARAM wparam, LPARAM lparam)
{
    const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
    if (tool_state == 1 && !is_alt_down() && magnifier_window)
    {
        SendMessageW(magnifier_window, WM_MOUSEWHEEL, wparam, lparam);
        return;
    }
    if (delta == 0)
        return;
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages, so they are
    // converted before any hit test.
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd, &p);
    // A tool drawing over the panes may take the wheel for its own shape.
    if (is_probe_point(p.x, p.y) && draw_overlay(hwnd, WM_MOUSEWHEEL, wparam, MAKELPARAM(p.x, p.y)))
        return;
    if (!current_image)
        return;
    int pane = 0;
    double ix = 0, iy = 0;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT rect{};
    int found = 0;
    if (find_pane_view(p.x, p.y, &found, &shown, &view, &display, &rect))
        map_window_to_image(shown, view, display, &rect, p.x, p.y, &ix, &iy, true);
    // The zoom hooks number the panes differently from find_pane_view: 1 is the input, 2 the
    // output and -1 neither. A single pane keeps 0.
    if (side_by_side)
        pane = found == 0 && shown ? 1 : found == 1 && shown ? 2 : -1;
    const bool modifier = is_alt_down() || is_shift_down() || is_ctrl_down();
    if (!take_wheel_notch(GetTickCount(), modifier))
        return;
    if (delta > 0 && pane >= 0)
    {
        // The factor is the fourth root of two, so four such steps multiply to 2.
        if (pane_zoom_calls.zoom_display_at)
            pane_zoom_calls.zoom_display_at(pane, ix, iy, 1.189207115002721, true);
    }
    else if (pane_zoom_calls.zoom_display_out_at)
        pane_zoom_calls.zoom_display_out_at(pane, ix, iy);
}

void open_dropped_image(const char16_t *path)
{
    // A true result ends the matter here; only after false does the file's folder become the
    // session's last opened folder.
    if (open_image_file_or_queue(path))
        return;
    get_folder_of(path, session.last_file_open_folder);
}

// Takes files dropped on the pane area. Each way out calls DragFinish, which frees the drop
// handle.
void handle_drop(HWND hwnd, HDROP drop)
{
    POINT p{};
    // The call reports false for a drop outside the client area.
    if (!DragQueryPoint(drop, &p))
    {
        DragFinish(drop);
        return;
    }
    (void)hwnd;
    const RECT &area = single_pane_rect;
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom)
    {
        DragFinish(drop);
        return;
    }
    autosave_workspace();
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    char16_t name[1000];
    // Only a file dropped alone is tried as a script or workspace; several files at once are each
    // opened as images.
    if (count == 1)
    {
        DragQueryFileW(drop, 0, name, 1000);
        if (open_script_or_workspace(name))
            ;
        else
            open_dropped_image(name);
    }
    else
        for (UINT i = 0; i < count; i++)
        {
            DragQueryFileW(drop, i, name, 1000);
            open_dropped_image(name);
        }
    DragFinish(drop);
    autosave_workspace();
}

// Paints from back to front: the workspace colour, the menu bar, the empty browser area, the
// panes, the splitter, and last the overlay and the palette strip, so that the overlay lies on top
// of the pictures.
void paint_frame(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
    {
        report_error(u"Internal error: hDC is NULL");
        EndPaint(hwnd, &ps);
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    if (white_screen)
    {
        FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
        EndPaint(hwnd, &ps);
        return;
    }
    HBRUSH workspace =
        CreateSolidBrush(RGB(theme.workspace_background.r, theme.workspace_background.g, theme.workspace_background.b));
    // The panes paint every pixel of their own, after their new picture is ready: the workspace
    // colour stays off them, so that the screen keeps the old picture while the new one renders
    // rather than showing a flat pane.
    if (frame_layout != 2)
    {
        // With a single pane both entries are the same rectangle, and excluding it twice changes
        // nothing.
        const RECT *panes[] = {side_by_side ? &input_pane_rect : &single_pane_rect,
                               side_by_side ? &output_pane_rect : &single_pane_rect};
        for (const RECT *pane : panes)
            ExcludeClipRect(dc, pane->left, pane->top, pane->right, pane->bottom);
    }
    RECT band{0, 0, client.right, single_caption_rect.bottom + frame_font.spacing};
    FillRect(dc, &band, workspace);
    // Around the panes and the browser the workspace colour too, so no stale pixels stay.
    RECT rest{0, band.bottom, client.right, client.bottom};
    FillRect(dc, &rest, workspace);
    DeleteObject(workspace);
    // The panes were cut out of the clip region for the fills above. It must be lifted here or
    // paint_panes could not draw on them.
    SelectClipRgn(dc, nullptr);
    paint_menu_bar(dc);
    if (frame_layout == 0 && !(image_browser_window && IsWindow(image_browser_window)))
    {
        // No browser window yet: its place in the browser's own colour.
        HBRUSH browser = CreateSolidBrush(
            RGB(theme.image_browser_background.r, theme.image_browser_background.g, theme.image_browser_background.b));
        RECT r{frame_font.spacing, single_caption_rect.top, splitter_x() - frame_font.spacing, single_pane_rect.bottom};
        FillRect(dc, &r, browser);
        DeleteObject(browser);
    }
    if (frame_layout != 2)
        paint_panes(dc);
    if (frame_layout == 0)
        paint_browser_splitter(dc);
    if (frame_layout != 2)
        draw_overlay(hwnd, WM_PAINT, (WPARAM)dc, 0);
    draw_palette_strip(dc);
    EndPaint(hwnd, &ps);
}

void on_create(HWND hwnd)
{
    // Set before anything else, since layout code such as splitter_x reads frame_window instead of
    // taking a handle.
    frame_window = hwnd;
    session_frame_window = hwnd;
    // A frame made after another was released is live again: its layout must run.
    frame_shutting_down = false;
    set_message_owner(hwnd);
    EnableNonClientDpiScaling(hwnd);
    // The bars are placed by this font's spacing, so it has to exist before them.
    create_ui_font(hwnd, &frame_font);
    int x = frame_font.spacing, y = get_bar_row_top();
    create_frame_bars(&x, &y);
    create_image_browser(frame_layout != 3);
    set_display_mode(nullptr, 0);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    DragAcceptFiles(hwnd, TRUE);
    // The timer drains the file queue, and the clipboard listener registered next brings the
    // WM_CLIPBOARDUPDATE messages that refresh the toolbar buttons.
    SetTimer(hwnd, frame_timer_id, 1000, nullptr);
    AddClipboardFormatListener(hwnd);
    last_wheel_time = GetTickCount();
    open_tablet(hwnd);
}

void on_size(HWND hwnd, WPARAM wparam)
{
    // A minimised window has no useful client area, so the layout it had is kept for when it is
    // restored.
    if (wparam == SIZE_MINIMIZED)
        return;
    HDC dc = GetDC(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    ReleaseDC(hwnd, dc);
    // The new layout comes first: the cached bitmaps are dropped and the display refreshed for the
    // new pane rectangles.
    relayout_frame();
    clear_all_display_caches();
    refresh_current_display();
    last_wheel_time = GetTickCount();
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The first taker wins: the white screen, the menu bar, the splitter, the probe, the overlay, and
// last the pane, which begins a pan.
void on_mouse_down(HWND hwnd, WPARAM wparam, int x, int y)
{
    if (white_screen)
    {
        leave_white_screen();
        return;
    }
    if (handle_menu_bar_click(x, y))
        return;
    if (over_splitter(x, y))
    {
        drag.state = 1;
        // The browser window would cover the line drawn on the frame during the drag. on_mouse_up
        // shows it again once the layout is done.
        if (image_browser_window)
            ShowWindow(image_browser_window, SW_HIDE);
        drag.last_x = x;
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        SetCapture(hwnd);
        HDC dc = GetDC(hwnd);
        draw_splitter_drag_line(dc);
        ReleaseDC(hwnd, dc);
        return;
    }
    if (is_image_tree_empty())
        return;
    // A tool that owns the probe or the overlay takes the press before the pane scrolls.
    probe_frame_hooks.frame = hwnd;
    if (send_probe_down(wparam, x, y))
        return;
    if (is_probe_point(x, y) && draw_overlay(hwnd, WM_LBUTTONDOWN, wparam, MAKELPARAM(x, y)))
    {
        // The overlay holds the mouse until the release.
        SetCapture(hwnd);
        set_overlay_button_down(true);
        return;
    }
    int pane = 0;
    // A miss may leave some of the drag fields overwritten, but the state stays 0, and they are
    // read only while a pan is under way.
    if (!find_pane_view(x, y, &pane, &drag.shown, &drag.view, &drag.display, &drag.rect))
        return;
    drag.state = 2;
    drag.pane = pane;
    drag.start = POINT{x, y};
    drag.scroll_x = drag.view->scroll_x;
    drag.scroll_y = drag.view->scroll_y;
    SetCursor(hand_cursor());
    // Capture keeps the moves and the release coming here when the pointer leaves the frame during
    // the pan.
    SetCapture(hwnd);
}

// Whether the overlay last saw the pointer on its points: it hears WM_MOUSELEAVE when the
// pointer moves off them or off the frame, so that outlines drawn at the pointer go with it.
bool overlay_has_pointer = false;

// Leave tracking lasts for one WM_MOUSELEAVE only, so it is asked for again on each move over the
// overlay's points. During a drag the pointer counts as gone from the overlay.
void note_overlay_pointer(HWND hwnd, int x, int y)
{
    if (drag.state == 0 && is_probe_point(x, y))
    {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        overlay_has_pointer = true;
    }
    else if (overlay_has_pointer)
    {
        // Cleared before the call, so the overlay hears of each departure once, whether it is
        // noticed here or by WM_MOUSELEAVE.
        overlay_has_pointer = false;
        draw_overlay(hwnd, WM_MOUSELEAVE, 0, 0);
    }
}

void on_mouse_move(HWND hwnd, WPARAM wparam, int x, int y)
{
    note_overlay_pointer(hwnd, x, y);
    if (!white_screen && track_menu_bar_hover(x, y))
        return;
    if (drag.state == 1)
    {
        if (x == drag.last_x)
            return;
        HDC dc = GetDC(hwnd);
        draw_splitter_drag_line(dc);
        RECT client{};
        GetClientRect(hwnd, &client);
        // The fraction stays within 0.1..0.9: at a client width of 1000, x = 50 would be 0.05 and
        // becomes 0.1. A width of zero falls back to 0.25. The assignment must stay between the
        // two line drawing calls, which serve the old and the new position.
        browser_fraction = client.right > 0 ? std::clamp(double(x) / client.right, 0.1, 0.9) : 0.25;
        session.separator = browser_fraction;
        draw_splitter_drag_line(dc);
        ReleaseDC(hwnd, dc);
        drag.last_x = x;
        return;
    }
    // Alt held suspends both; the overlay sees only points that are the probe's.
    if (drag.state == 0 && send_probe_drag(wparam, x, y))
        return;
    if (drag.state == 0 && is_probe_point(x, y) && draw_overlay(hwnd, WM_MOUSEMOVE, wparam, MAKELPARAM(x, y)))
        return;
    if (drag.state == 2)
    {
        view_state *v = drag.view;
        if (v->zoom > 0)
        {
            // The picture follows the pointer: moving 60 pixels to the right at zoom 2 lowers the
            // scroll position by 30 from where it stood at the press. An axis with no scroll range
            // is left alone.
            if (v->scroll_range_x > 0)
                v->scroll_x =
                    std::clamp(drag.scroll_x - (int)std::lround((x - drag.start.x) / v->zoom), 0, v->scroll_range_x);
            if (v->scroll_range_y > 0)
                v->scroll_y =
                    std::clamp(drag.scroll_y - (int)std::lround((y - drag.start.y) / v->zoom), 0, v->scroll_range_y);
        }
        // Pane 0 has scroll bars of its own; the output and the single pane share the other pair.
        const bool input = drag.pane == 0;
        SetScrollPos(input ? frame_bars.input_horizontal_scroll : frame_bars.horizontal_scroll, SB_CTL, v->scroll_x,
                     TRUE);
        SetScrollPos(input ? frame_bars.input_vertical_scroll : frame_bars.vertical_scroll, SB_CTL, v->scroll_y, TRUE);
        rerender(drag.shown, drag.view, drag.display, &drag.rect);
        if (side_by_side && sync_scroll && current_image)
            sync_input_view(current_image);
        SetCursor(hand_cursor());
        return;
    }
    if (over_splitter(x, y))
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    else
        set_hover_cursor();
}

// In one pane, a release goes to the overlay only when that pane is the one it draws on.
bool single_pane_matches_probe()
{
    if (side_by_side)
        return true;
    const int32_t mode = get_probe_pane_mode();
    // Only two pairs are refused, probe mode 0 with display mode 1 and probe mode 1 with display
    // mode 0; other modes match whatever is shown.
    return !(mode == 0 && display_mode == 1) && !(mode == 1 && display_mode == 0);
}

void on_mouse_up(HWND hwnd, WPARAM wparam, int x, int y)
{
    // The probe and the overlay get the release only when no drag is running, so a pan that ends
    // over their points still ends as a pan.
    if (drag.state == 0 && send_probe_up(wparam, x, y))
        return;
    if (drag.state == 0 && is_probe_point(x, y) && single_pane_matches_probe())
    {
        ReleaseCapture();
        set_overlay_button_down(false);
        const bool taken = draw_overlay(hwnd, WM_LBUTTONUP, wparam, MAKELPARAM(x, y));
        // A release off the panes (over another window, or none of ours) brings no later move
        // here, so the overlay hears now that the pointer has gone.
        note_overlay_pointer(hwnd, x, y);
        if (taken)
            return;
    }
    if (drag.state == 2)
    {
        rerender(drag.shown, drag.view, drag.display, &drag.rect);
        drag.state = 0;
        ReleaseCapture();
        set_hover_cursor();
        return;
    }
    if (drag.state == 1)
    {
        // The moves only updated the fraction. The costly layout of panes and browser runs once,
        // here, before the browser window is shown again.
        drag.state = 0;
        clear_all_display_caches();
        relayout_frame();
        relayout_browser();
        if (image_browser_window)
        {
            ShowWindow(image_browser_window, SW_SHOW);
            UpdateWindow(image_browser_window);
        }
        refresh_current_display();
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        ReleaseCapture();
    }
}

// Offers a character to the overlay, then to the quick pick and command keys, and last to the open
// transformation's window.
void on_char(WPARAM ch)
{
    // Leaving the white screen does not use up the character; it goes on to the steps below.
    if (white_screen)
        leave_white_screen();
    if (draw_overlay(frame_window, WM_CHAR, ch, 0))
        return;
    if (!batch_running)
    {
        // Only unaccented letters and the space begin a quick pick. Digits, Enter and Escape go on
        // to the checks below.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == ' ')
        {
            start_quick_pick((char16_t)ch);
            return;
        }
        if (ch == '.' || ch == '/')
        {
            run_frame_command(frame_window, 1501);
            return;
        }
    }
    if (current_image && current_image->window)
    {
        // Escape sends command 2 and Enter command 1, the standard cancel and OK identifiers.
        // Command 1 is also what commit_current_transformation sends.
        if (ch == 27)
            SendMessageW(current_image->window, WM_COMMAND, 2, 1);
        else if (ch == 13)
            SendMessageW(current_image->window, WM_COMMAND, 1, 1);
    }
}

} // namespace

// Accepts a notch within two seconds of the last one, or with a modifier key held. The time is
// stored even when the notch is refused, so after a pause the first notch only wakes the wheel and
// the next one acts.
bool take_wheel_notch(uint32_t now, bool modifier)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
    // 512 ms.
    const uint32_t since = now - last_wheel_time;
    last_wheel_time = now;
    return since <= 2000 || modifier;
}

// An open transformation window counts as busy by itself, so queued files wait until it is closed.
bool is_frame_busy()
{
    return file_open_in_progress || busy_count > 0 || recompute_running || modal_depth > 0 || modal_box_up ||
           batch_running || handing_over || working_flag || (current_image && current_image->window);
}

namespace
{

// A snapshot of the work under way. The counters let nested work be told from work that was
// already running, which flags alone could not do.
struct work_level
{
    bool opening = false, recomputing = false, batch = false;
    int busy = 0, progress = 0;
};

work_level current_work()
{
    // The values are matched by position, so their order has to follow the members of work_level.
    return {file_open_in_progress, recompute_running, batch_running != 0, busy_count, transformation_progress_count};
}

// The work under way as each loop waiting for a person started, innermost last.
std::vector<work_level> work_at_person_waits;

} // namespace

// Calls must come in pairs, one as the wait starts and one as it ends, and waits may nest. An end
// with nothing recorded is ignored.
void note_person_wait(bool starts)
{
    if (starts)
        work_at_person_waits.push_back(current_work());
    else if (!work_at_person_waits.empty())
        work_at_person_waits.pop_back();
}

bool is_frame_working()
{
    // Work that asks a person (a missing file, a batch's question) stands still until the answer
    // comes: only work begun since counts.
    const work_level now = current_work();
    // With no wait recorded the baseline is all zero, so any work counts.
    const work_level before = work_at_person_waits.empty() ? work_level{} : work_at_person_waits.back();
    // If busy_count was 1 when the question appeared, it counts as work again only from 2 upwards.
    // Queued files count while the frame is idle, since the next timer tick will open them.
    return (now.opening && !before.opening) || (now.recomputing && !before.recomputing) ||
           (now.batch && !before.batch) || now.busy > before.busy || now.progress > before.progress ||
           (!file_queue.empty() && !is_frame_busy());
}

void queue_file_open(const char16_t *path)
{
    // The deque stores its own copy of the text, so the caller's buffer may be reused at once.
    file_queue.emplace_back(path);
}

int count_queued_files()
{
    return (int)file_queue.size();
}

void open_queued_files()
{
    // Checked again before each file, since opening one can leave the frame busy; the rest then
    // wait for a later tick.
    while (!file_queue.empty() && !is_frame_busy())
    {
        // This must be a copy, because pop_front destroys the string that front refers to.
        const std::u16string path = file_queue.front();
        file_queue.pop_front();
        if (open_image_file_or_queue(path.c_str()))
            continue;
        char16_t folder[path_buffer_size];
        get_folder_of(path.c_str(), folder);
        copy_text_limited(session.last_file_open_folder, folder, max_path_length);
        autosave_workspace();
    }
}

// SendMessageW returns only when the window has handled the command, so callers can change the
// selection straight afterwards. The result is 0 when no transformation is open.
LRESULT commit_current_transformation()
{
    if (current_image && current_image->window && IsWindow(current_image->window))
        return SendMessageW(current_image->window, WM_COMMAND, 1, 1);
    return 0;
}

bool register_frame_class()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = frame_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = frame_class_name;
    // True means that registering the class failed.
    return RegisterClassExW(&wc) == 0;
}

// Messages handled in full return at once; those that break out of the switch pass the comparisons
// below it and reach DefWindowProcW.
LRESULT frame_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE: on_create(hwnd); return 0;
    case WM_DESTROY: release_frame(hwnd); return 0;
    case WM_CLOSE:
        // A true answer keeps the window open; only false lets it be destroyed.
        if (!confirm_frame_close(hwnd))
            DestroyWindow(hwnd);
        return 0;
    case WM_SIZE: on_size(hwnd, wparam); return 0;
    case WM_ACTIVATE:
        enable_tablet_context(LOWORD(wparam) != WA_INACTIVE);
        if (LOWORD(wparam) != WA_INACTIVE)
            InvalidateRect(hwnd, nullptr, TRUE);
        // Goes on to DefWindowProcW, which gives the keyboard focus to a window being activated.
        break;
    case WT_PACKET: read_tablet_packet(uint32_t(wparam), uintptr_t(lparam)); return 0;
    case WT_PROXIMITY: set_pen_proximity(uintptr_t(wparam), uint32_t(lparam)); return 0;
    case WM_PAINT: paint_frame(hwnd); return 0;
    case WM_NCLBUTTONDOWN:
        if (white_screen)
        {
            leave_white_screen();
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wparam itself, so they are masked off before
        // comparing. Swallowing this command keeps the keyboard from entering the menu mode while
        // Alt serves as a modifier for the mouse.
        if ((wparam & 0xFFF0) == SC_KEYMENU && lparam < 0x10000)
            return 0;
        break;
    case WM_KEYDOWN:
        // Only these six keys are taken; any other key goes to the default handling.
        if (wparam == VK_END || wparam == VK_HOME || wparam == VK_UP || wparam == VK_DOWN || wparam == VK_LEFT ||
            wparam == VK_RIGHT)
        {
            handle_key_down(wparam);
            return 0;
        }
        break;
    case WM_CHAR: on_char(wparam); return 0;
    case WM_COMMAND: run_frame_command(hwnd, LOWORD(wparam)); return 0;
    case WM_TIMER:
        // The timer is stopped while files open, so that an open which runs its own message loop
        // is not entered again by the next tick.
        KillTimer(hwnd, frame_timer_id);
        open_queued_files();
        SetTimer(hwnd, frame_timer_id, 1000, nullptr);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // lparam is the scroll bar control; it is null for a window's built-in bars, which
        // handle_scroll could not identify.
        if (!display_caches_dropped && lparam)
            handle_scroll((HWND)lparam, LOWORD(wparam), (short)HIWORD(wparam), message == WM_HSCROLL);
        return 0;
    case WM_LBUTTONDOWN:
        // An open image menu takes a click on the frame as a pick of no image.
        if (open_image_menu_window && IsWindow(open_image_menu_window))
        {
            SendMessageW(open_image_menu_window, pick_image_message, 0, 0);
            return 0;
        }
        on_mouse_down(hwnd, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_MOUSEMOVE: on_mouse_move(hwnd, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return 0;
    case WM_MOUSELEAVE:
        if (overlay_has_pointer)
        {
            overlay_has_pointer = false;
            draw_overlay(hwnd, WM_MOUSELEAVE, 0, 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (open_image_menu_window && IsWindow(open_image_menu_window))
        {
            SendMessageW(open_image_menu_window, pick_image_message, 0, 0);
            return 0;
        }
        on_mouse_up(hwnd, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_LBUTTONDBLCLK:
        // A second quick click on a menu title comes as a double click: it opens the menu as
        // the first did, or a person who chose quickly and clicks again sees nothing happen.
        if (handle_menu_bar_click(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
            return 0;
        if (is_probe_point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
            draw_overlay(hwnd, WM_LBUTTONDBLCLK, wparam, lparam);
        return 0;
    case WM_RBUTTONDOWN:
        if (is_probe_point(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)) &&
            draw_overlay(hwnd, WM_RBUTTONDOWN, wparam, lparam))
            return 0;
        show_image_pane_menu(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_MOUSEWHEEL:
        if (!display_caches_dropped)
            handle_wheel(hwnd, wparam, lparam);
        return 0;
    case WM_DROPFILES: handle_drop(hwnd, (HDROP)wparam); return 0;
    case drop_file_list_message:
        if (lparam)
        {
            const char16_t *list = (const char16_t *)lparam;
            autosave_workspace();
            // Empty entries in the list are skipped instead of being passed on as file names.
            for (int i = 0, n = count_drop_list(list); i < n; i++)
                if (get_drop_list_item(list, i)[0])
                    open_dropped_image(get_drop_list_item(list, i));
            autosave_workspace();
        }
        return 0;
    case WM_DPICHANGED:
    {
        const RECT *suggested = (const RECT *)lparam;
        if (suggested)
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER);
        handle_dpi_change(hwnd);
        // Applied a second time so that the window ends at the suggested place and size whatever
        // handle_dpi_change did to it. The panes are laid out only after that.
        if (suggested)
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        relayout_frame();
        invalidate_image_panes(true);
        invalidate_browser(true);
        return 0;
    }
    case WM_CLIPBOARDUPDATE: update_toolbar_buttons(); return 0;
    default: break;
    }
    if (message == integer_changed_message)
    {
        if ((int)wparam == guide_size_field_id && current_image)
        {
            // One number holds two settings: the lowest three digits are kept and the field's
            // value goes in above them. A setting of 2005 with a new value of 12 becomes 12005.
            guide_setting = guide_setting % 1000 + 1000 * (int)lparam;
            invalidate_image_panes(false);
        }
        return 0;
    }
    if (message == image_bar_click_message)
    {
        handle_frame_bar_click((int)wparam, (int)lparam);
        return 0;
    }
    if (message == image_bar_right_click_message)
    {
        if ((int)wparam == main_toolbar_id)
            send_toolbar_command((int)lparam, true);
        return 0;
    }
    if (message == second_instance_message)
    {
        return take_handed_over_line(hwnd, (uint32_t)wparam, (uint64_t)lparam);
    }
    if (message == open_file_list_message)
    {
        const char16_t *list = (const char16_t *)lparam;
        if (list && list[0])
        {
            autosave_workspace();
            // The names lie one after another, each with its terminator, and an empty name ends
            // the list. A list without that final empty name would be read past its end.
            for (const char16_t *name = list; *name; name += std::char_traits<char16_t>::length(name) + 1)
                open_dropped_image(name);
        }
        autosave_workspace();
        return 0;
    }
    if (message == file_metadata_message)
    {
        take_arrived_file_metadata();
        return 0;
    }
    if (message == bypass_changed_message)
    {
        toggle_bypass_and_refresh(current_image, false);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
