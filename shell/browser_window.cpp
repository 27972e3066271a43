/*
 * Runs the image browser window, either as a child of the frame or as a popup of its own: it sets
 * up the tool bars and scroll bars around the image tree and turns clicks, drags and bar buttons
 * into changes to that tree. Messages enter at browser_window_proc, which passes presses to
 * handle_browser_click and bar notifications to browser_on_bar_click. Both work on shared state
 * (tree_view, session, the current image and the selection) and then ask for a layout or a
 * repaint. The order of set-up matters: the font gives the bars their size, and the bars give the
 * tree its top edge. During a script load, layouts are put off and paints thinned out.
 */
#include "shell/browser_window.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/image_info_window.h"
#include "controls/image_select.h"
#include "controls/interface_bitmaps.h"
#include "controls/popup_windows.h"
#include "controls/progress_windows.h"
#include "controls/ui_font.h"
#include "display/image_browser.h"
#include "display/tree_view.h"
#include "files/bmp.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "foundation/one_shot_output.h"
#include "foundation/monitor_area.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/theme.h"
#include "foundation/utilities.h"
#include "foundation/window_class.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/tree_hooks.h"
#include "image/tree_selection.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "scripts/script_state.h"
#include "shell/caption_dialog.h"
#include "shell/context_menus.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/window_position.h"
#include "transformations/transformation_window.h"

namespace
{

// What the window itself keeps between messages. It is cleared as a whole on create and on
// destroy, so nothing carries over from one browser window to the next.
struct browser_window_state
{
    ui_font font;
    HWND bars[6]; // 102 .. 107
    bool dragging;
    POINT drag_start;
    // Scroll position when the drag began. Each move is worked out from here and not from the move
    // before, so clamping at an edge does not shift the rest of the drag.
    int drag_scroll_x, drag_scroll_y;
};

browser_window_state browser{};

// The place in this list is the index into tree_view.marks, so the order has to agree with the
// mark numbers.
const char16_t *const browser_mark_names[browser_mark_count] = {
    u"On.bmp", u"Off.bmp", u"Close.bmp", u"Saved.bmp", u"Modified.bmp", u"Selected.bmp", u"Edit.bmp"};

// In the lists from here on, entry n of the bitmaps, entry n of the tips and button n in
// browser_on_bar_click belong together. The button counts passed in create_browser_bars have to
// match the lists too.
const char16_t *const browser_zoom_bitmaps[] = {u"Zoom In.bmp", u"Zoom Out.bmp", u"Help.bmp"};
const char16_t *const browser_zoom_tips[] = {u"Make browser thumbnails larger", u"Make browser thumbnails smaller",
                                             u"Image browser help"};
const char16_t *const browser_thumbnail_bitmaps[] = {u"Collapse Thumbnails.bmp", u"Expand Histogram.bmp"};
const char16_t *const browser_thumbnail_tips[] = {u"Hide thumbnails for selected images",
                                                  u"Show thumbnails for selected images"};
const char16_t *const browser_toggle_bitmaps[] = {u"Down Arrow.bmp"};
const char16_t *const browser_toggle_tips[] = {u"Show or hide selection tool bar"};
const char16_t *const browser_align_bitmaps[] = {u"Align Left.bmp"};
const char16_t *const browser_align_tips[] = {u"Scroll current thumbnail to the left"};
// load_browser_bitmaps replaces buttons 2 and 3 by number, so Downstream and Upstream must keep
// these places.
const char16_t *const browser_select_bitmaps[] = {u"Select Single.bmp", u"Select Branch.bmp", u"Select Downstream.bmp",
                                                  u"Select Upstream.bmp", u"Select All.bmp"};
const char16_t *const browser_select_tips[] = {
    u"Select/deselect the current transformation", u"Select/deselect the branch below the current transformation",
    u"Select/deselect all transformations downstream from the current transformation",
    u"Select/deselect all transformations upstream from the current transformation",
    u"Select/deselect all transformations"};
const char16_t *const browser_selection_bitmaps[] = {u"Trash.bmp", u"Copy1.bmp", u"Off.bmp",
                                                     u"On.bmp",    u"Snip.bmp",  u"Insert Snippet.bmp"};
const char16_t *const browser_selection_tips[] = {u"Close selected transformations",
                                                  u"Copy selected transformations after current",
                                                  u"Set bypass for selected transformations",
                                                  u"Clear bypass for selected transformations",
                                                  u"Save selected transformations as a snippet",
                                                  u"Insert Snippet"};

// Takes one of the six bar ids, which run in sequence from browser_zoom_bar_id: 104 is slot 2. The
// result is null until create_browser_bars has filled the slot.
HWND browser_bar(int id)
{
    return browser.bars[id - browser_zoom_bar_id];
}

// A null window counts as zero wide, so a bar that could not be created takes up nothing but its
// spacing in the row.
int browser_window_width(HWND w)
{
    RECT r{};
    if (w)
        GetWindowRect(w, &r);
    return r.right - r.left;
}

int browser_window_height(HWND w)
{
    RECT r{};
    if (w)
        GetWindowRect(w, &r);
    return r.bottom - r.top;
}

// The tree starts below one row of bars, or below two while the selection tools are shown. With a
// spacing of 4 and bars 24 high, t1 is 8 + 24 = 32 and t2 is 32 + 4 + 24 = 60. The bars must exist
// already, because their real heights are measured.
void browser_set_tree_top()
{
    const int s = browser.font.spacing;
    const int t1 = 2 * s + browser_window_height(browser_bar(browser_align_bar_id));
    const int t2 = t1 + s + browser_window_height(browser_bar(browser_selection_bar_id));
    tree_view.tree_top = session.show_select ? t2 : t1;
}

void browser_load_marks()
{
    const int h = browser.font.text_height;
    for (int i = 0; i < browser_mark_count; i++)
    {
        // This runs again after a DPI change, so the old pixels are released before the mark is
        // loaded at the new text height.
        free_pixel_buffer(&tree_view.marks[i]);
        load_ui_bitmap(&tree_view.marks[i], browser_mark_names[i], h, h);
    }
}

} // namespace

// Builds the tool bars and scroll bars from the current font metrics. It first destroys those from
// an earlier call, so it can be run again when the DPI changes; browser_take_font has to come
// before it.
void create_browser_bars(HWND window)
{
    for (HWND &bar : browser.bars)
    {
        if (bar && IsWindow(bar))
            DestroyWindow(bar);
        bar = nullptr;
    }
    for (HWND *bar : {&tree_view.horizontal_bar, &tree_view.vertical_bar})
    {
        if (*bar && IsWindow(*bar))
            DestroyWindow(*bar);
        *bar = nullptr;
    }
    const int s = browser.font.spacing, b = browser.font.button_size;
    int x = s;
    // Puts a bar at the running x, files it under its id and moves x past it. With a spacing of 4,
    // a bar 72 wide placed at 4 leaves x at 80 for the next one.
    auto add = [&](int id, int y, int mode, int count, const char16_t *const *names, const char16_t *const *tips)
    {
        HWND w = create_image_bar(x, y, mode, b, count, 1, names, tips, window, id);
        browser.bars[id - browser_zoom_bar_id] = w;
        x += browser_window_width(w) + s;
        return w;
    };
    add(browser_zoom_bar_id, s, image_bar_plain, 3, browser_zoom_bitmaps, browser_zoom_tips);
    add(browser_thumbnail_bar_id, s, image_bar_plain, 2, browser_thumbnail_bitmaps, browser_thumbnail_tips);
    HWND toggle =
        add(browser_select_toggle_bar_id, s, image_bar_toggle, 1, browser_toggle_bitmaps, browser_toggle_tips);
    // The new button is set from the session, so the toggle agrees with the selection bars shown
    // or hidden below.
    set_image_bar_button_down(toggle, 0, session.show_select != 0);
    HWND align = add(browser_align_bar_id, s, image_bar_plain, 1, browser_align_bitmaps, browser_align_tips);
    // A scroll_x of -1 is what browser_on_create stores before there is a scroll position; with
    // nothing to align, the button stays hidden.
    ShowWindow(align, current_image && tree_view.scroll_x != -1 ? SW_SHOW : SW_HIDE);
    // The second row starts at the height that browser_set_tree_top gives the tree when this row
    // is hidden, so the tree moves up into its place.
    const int t1 = 2 * s + browser_window_height(align);
    x = s;
    // Written before the select bar is made, because that bar names two of these bitmaps.
    make_select_stream_bitmaps();
    HWND select = add(browser_select_bar_id, t1, image_bar_plain, 5, browser_select_bitmaps, browser_select_tips);
    HWND selection =
        add(browser_selection_bar_id, t1, image_bar_plain, 6, browser_selection_bitmaps, browser_selection_tips);
    // The selection bars are created even when they are not wanted. The toggle then has just to
    // show or hide them, and their height can be measured at any time.
    ShowWindow(select, session.show_select ? SW_SHOW : SW_HIDE);
    ShowWindow(selection, session.show_select ? SW_SHOW : SW_HIDE);
    const int h = browser.font.text_height;
    // Position and length here are provisional; browser_place_browser_scroll_bars sets the real
    // ones from the client area.
    tree_view.horizontal_bar = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_HORZ, 0, 0, 100, h, window,
                                               (HMENU)(intptr_t)browser_horizontal_scroll_id, nullptr, nullptr);
    tree_view.vertical_bar = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, h, 100, window,
                                             (HMENU)(intptr_t)browser_vertical_scroll_id, nullptr, nullptr);
    // Comes last, as it measures the align and selection bars made above.
    browser_set_tree_top();
}

namespace
{

// Handed to tree_view as a hook in browser_on_create, so the tree code can show or hide the align
// button without knowing about the bars.
void browser_show_align_left(bool on)
{
    if (HWND align = browser_bar(browser_align_bar_id))
        ShowWindow(align, on ? SW_SHOW : SW_HIDE);
}

// Places the browser's own scroll bars along its client edges.
void browser_place_browser_scroll_bars(HWND window)
{
    // Both bars are h thick and leave the bottom right corner free. In a 500 by 400 client area
    // with h 16 and the tree top at 60, the horizontal bar is 484 long at y 384, and the vertical
    // one is 324 high at x 484.
    RECT client{};
    GetClientRect(window, &client);
    const int h = tree_view.text_height;
    if (tree_view.horizontal_bar)
        MoveWindow(tree_view.horizontal_bar, 0, client.bottom - h, client.right - h, h, TRUE);
    if (tree_view.vertical_bar)
        MoveWindow(tree_view.vertical_bar, client.right - h, tree_view.tree_top, h,
                   client.bottom - h - tree_view.tree_top, TRUE);
}

// The font, the metrics and the marks at the DPI of the window the browser measures by: its
// own apart from the frame, else the frame's.
void browser_take_font(HWND hwnd, double zoom)
{
    const HWND measured = frame_layout == 3 || !frame_window ? hwnd : frame_window;
    // The old font goes first, since init_ui_font fills the same record and its handle would be
    // lost.
    delete_gdi_object((HGDIOBJ *)&browser.font.font);
    init_ui_font(measured, &browser.font);
    // A font scale of zero or less counts as 1, which keeps the caption height from collapsing.
    tree_view.caption_base_height =
        (int)std::lround(get_ui_font_height(measured) * (session.font_scale > 0 ? session.font_scale : 1.0));
    set_tree_view_metrics(browser.font.text_height, zoom);
    browser_load_marks();
}

// The temporary image of File > Print... or Export... goes with its window, not from here.
bool browser_node_closable(const image *img)
{
    // The two captions matter just while a one-shot output is open; at other times an image that
    // happens to be called Print can be closed like others.
    if (!one_shot_output_open || !img)
        return true;
    const std::u16string_view caption(img->caption);
    return caption != u"Print" && caption != u"Export";
}

void browser_on_create(HWND hwnd)
{
    browser = browser_window_state{};
    // Set here because WM_CREATE arrives before CreateWindowExW returns, and the code called from
    // here on may already need the handle.
    image_browser_window = hwnd;
    tree_view.hooks = tree_view_hooks{update_browser_buttons, browser_show_align_left, browser_node_closable};
    // A stored zoom outside the range that step_thumbnail_zoom keeps, such as 0 in a fresh
    // session, is replaced by 1.
    const double z =
        session.thumbnail_zoom_factor > 0.1 && session.thumbnail_zoom_factor < 10 ? session.thumbnail_zoom_factor : 1.0;
    browser_take_font(hwnd, z);
    // -1 stands for no scroll position yet, as distinct from 0, the left or top edge. Readers that
    // need a real offset raise it to 0.
    tree_view.scroll_x = tree_view.scroll_y = -1;
    clear_all_display_caches();
    create_browser_bars(hwnd);
}

// Remakes whatever depends on the DPI. The font comes before the bars, which are sized from it,
// and the scroll bars are placed after the bars are rebuilt, because the new ones have provisional
// positions and the tree top may have moved.
void browser_on_dpi_changed(HWND hwnd, const RECT *suggested)
{
    auto move_to_suggested = [&]
    {
        if (suggested)
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    move_to_suggested();
    browser_take_font(hwnd, tree_view.zoom);
    create_browser_bars(hwnd);
    clear_all_display_caches();
    move_to_suggested();
    browser_place_browser_scroll_bars(hwnd);
    relayout_frame();
    if (frame_layout == 3)
        keep_window_on_monitor(hwnd);
}

void browser_on_destroy(HWND hwnd)
{
    delete_gdi_object((HGDIOBJ *)&browser.font.font);
    char16_t title[64] = {};
    GetWindowTextW(hwnd, title, 63);
    // The title tells the two kinds of window apart: create_image_browser gives it to the popup
    // and leaves the child's empty, and it is the popup that was added to the popup list.
    if (std::u16string_view(title) == u"Image Browser")
        remove_popup_window(hwnd);
    if (image_browser_window == hwnd)
        image_browser_window = nullptr;
    // Just the handles are forgotten here; Windows destroys the child windows along with their
    // parent.
    tree_view.horizontal_bar = tree_view.vertical_bar = nullptr;
    tree_view.hooks = tree_view_hooks{};
    free_tree_view();
    browser = browser_window_state{};
}

// A load grows the tree by one image a step and each step lays out and repaints: doing that
// for the whole tree every time made loading quadratic.  While a load runs the layout waits
// for the next paint, and the tree is painted again once the images read since its last paint
// number a sixteenth of all read so far, so that a load's layouts and paints cost a fixed
// multiple of its length; the load's end lays out and paints the finished tree.
bool browser_layout_owed = false;

// Tells whether this paint should be skipped, and notes the image count when it is not. After a
// paint at 320 images, 340 loaded still waits, since 20 is below 340 / 16 = 21, while 341 paints.
// Below 32 images the step is 1, so each new image may be painted.
bool is_paint_deferred_by_load()
{
    // -1 means this load has not been painted yet, so its first paint goes through. It is set back
    // whenever a paint finds no load running.
    static int painted_at = -1;
    if (!script_state.script_loading)
    {
        painted_at = -1;
        return false;
    }
    const int loaded = script_state.images_loaded;
    // A count lower than the noted one means the counter has started again; the old note is then
    // no use and the paint goes ahead.
    if (painted_at >= 0 && painted_at <= loaded && loaded - painted_at < std::max(1, loaded / 16))
        return true;
    painted_at = loaded;
    return false;
}

void browser_on_paint(HWND hwnd)
{
    const bool deferred = is_paint_deferred_by_load();
    // The owed layout is done before BeginPaint, so that the tree is drawn at its new places in
    // this same paint.
    if (!deferred && browser_layout_owed)
    {
        browser_layout_owed = false;
        relayout_browser();
    }
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even for a skipped paint: they mark the window as valid, and
    // without them Windows would send WM_PAINT over and over.
    HDC dc = BeginPaint(hwnd, &ps);
    if (!IsIconic(hwnd) && !deferred)
    {
        RECT client{};
        GetClientRect(hwnd, &client);
        const theme_color &c = theme.image_browser_background;
        HBRUSH brush = CreateSolidBrush(RGB(c.r, c.g, c.b));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        paint_tree_view(dc);
    }
    EndPaint(hwnd, &ps);
}

// The commit has to come before the switch, while the image being left is still the current one.
// Clicking the image that is already current commits nothing. The index -1 asks for the image
// itself, not one of its inputs.
void browser_make_current(image *img)
{
    if (img != current_image)
        commit_current_transformation();
    select_image_input(img, -1);
}

// Does nothing for an image without an open window, so callers need not check first. The message
// is sent, not posted, and so has been handled by the time this returns.
void browser_send_to_window(image *img, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (img && img->window && IsWindow(img->window))
        SendMessageW(img->window, message, wparam, lparam);
}

// Carries out a tool bar click; button is the position in that bar's list of bitmaps. An unknown
// button on the select or selection bar returns at once, without the refresh that follows the
// known ones.
void browser_on_bar_click(int id, int button)
{
    switch (id)
    {
    case browser_zoom_bar_id:
        if (button == 2)
        {
            show_help_topic(30);
            break;
        }
        if (button == 0 || button == 1)
        {
            double z = tree_view.zoom;
            // At either end of the zoom range the step is refused, and the thumbnails are kept as
            // they are.
            if (!step_thumbnail_zoom(&z, button == 0))
                break;
            // The zoom is kept twice: tree_view holds it for the window now open, and the session
            // hands it to the next one in browser_on_create.
            tree_view.zoom = z;
            session.thumbnail_zoom_factor = z;
            // Thumbnails made at the old size are dropped before the layout asks for new ones.
            drop_all_thumbnails();
            drop_browser_thumbnails();
            relayout_browser();
        }
        break;
    case browser_thumbnail_bar_id:
    {
        if (button != 0 && button != 1)
            break;
        // The callback captures nothing, so its two settings travel through the context pointer.
        // With no image selected the button applies to the whole tree, otherwise to the selected
        // images.
        struct hide_request
        {
            bool any_selected;
            uint8_t hide;
        } request{count_selected() > 0, uint8_t(button == 0)};
        for_each_image(
            [](image *img, void *context)
            {
                const hide_request *r = static_cast<hide_request *>(context);
                if (!r->any_selected || img->selected)
                    img->hide_thumbnail = r->hide;
                return false;
            },
            &request);
        relayout_browser();
        break;
    }
    case browser_align_bar_id:
        if (current_image && tree_view.scroll_x != -1)
        {
            RECT r{};
            if (get_browser_thumbnail_rect(current_image, -1, &r))
            {
                // The rectangle is measured from the window's edge, so adding the present scroll
                // gives the place in the tree. At scroll 100, a thumbnail at 250 with a spacing of
                // 10 asks for 340, cut back to range_x if the tree ends sooner.
                tree_view.scroll_x = std::min(tree_view.scroll_x + r.left - tree_view.spacing, tree_view.range_x);
                SetScrollPos(tree_view.horizontal_bar, SB_CTL, std::max(tree_view.scroll_x, 0), TRUE);
                InvalidateRect(image_browser_window, nullptr, TRUE);
            }
        }
        break;
    case browser_select_toggle_bar_id:
    {
        // The session takes its value from the button's own state, so the two cannot drift apart.
        session.show_select = is_image_bar_button_down(browser_bar(id), 0) ? 1 : 0;
        ShowWindow(browser_bar(browser_select_bar_id), session.show_select ? SW_SHOW : SW_HIDE);
        ShowWindow(browser_bar(browser_selection_bar_id), session.show_select ? SW_SHOW : SW_HIDE);
        // The tree top is worked out first, because the vertical scroll bar starts there.
        browser_set_tree_top();
        browser_place_browser_scroll_bars(image_browser_window);
        InvalidateRect(image_browser_window, nullptr, TRUE);
        break;
    }
    case browser_select_bar_id:
        switch (button)
        {
        case 0: toggle_image_selected(current_image); break;
        case 1: toggle_selection_with_descendants(current_image); break;
        case 2: toggle_selection_downstream(); break;
        case 3: toggle_selection_upstream(); break;
        case 4: toggle_select_all(); break;
        default: return;
        }
        // A new selection changes colours and enabled buttons but moves nothing, so a repaint is
        // enough here. The selection bar below can alter the tree itself and asks for a layout.
        update_browser_buttons();
        InvalidateRect(image_browser_window, nullptr, FALSE);
        break;
    case browser_selection_bar_id:
        switch (button)
        {
        case 0:
            close_selected_images();
            call_autosave_workspace();
            break;
        case 1:
            copy_selected_images(false);
            call_autosave_workspace();
            break;
        case 2: set_bypass_of_selected(1); break;
        case 3: set_bypass_of_selected(0); break;
        case 4: snip_selected_images(); break;
        case 5:
            // Inserting a snippet is left to the frame, reached through its command number.
            if (frame_window)
                SendMessageW(frame_window, WM_COMMAND, 1402, 0);
            break;
        default: return;
        }
        update_browser_buttons();
        relayout_browser();
        break;
    default: break;
    }
}

// Moves the tree with the pointer: dragging left scrolls right. From scroll 50, a drag that began
// at x 200 and is now at 170 gives 80, held between 0 and the range. An axis with range 0 has
// nothing to scroll and keeps its value.
void browser_scroll_by_drag(int x, int y)
{
    if (tree_view.range_x != 0)
        tree_view.scroll_x = std::clamp(browser.drag_scroll_x + browser.drag_start.x - x, 0, tree_view.range_x);
    if (tree_view.range_y != 0)
        tree_view.scroll_y = std::clamp(browser.drag_scroll_y + browser.drag_start.y - y, 0, tree_view.range_y);
    if (tree_view.horizontal_bar && tree_view.range_x != 0)
        SetScrollPos(tree_view.horizontal_bar, SB_CTL, tree_view.scroll_x, TRUE);
    if (tree_view.vertical_bar && tree_view.range_y != 0)
        SetScrollPos(tree_view.vertical_bar, SB_CTL, tree_view.scroll_y, TRUE);
    InvalidateRect(image_browser_window, nullptr, TRUE);
}

// While a batch, a script load or a progress window runs the browser takes no clicks.
bool browser_input_is_blocked()
{
    return batch_running != 0 || working_flag != 0 || script_state.script_loading != 0;
}

// The zoomed bitmaps of both display records are made again for a new view.
void browser_drop_zoomed_bitmaps(image *img)
{
    free_pixel_buffer(&img->own_display.display_bitmap);
    free_pixel_buffer(&img->input_display.display_bitmap);
}

// A missing image never matches, so callers can pass a null input or current image straight in.
bool browser_same_output_size(const image *a, const image *b)
{
    return a && b && a->output.width == b->output.width && a->output.height == b->output.height;
}

} // namespace

// Lays out at once, except during a load with the window open. Then it notes the debt and asks for
// a paint, and browser_on_paint settles it at the next paint that is not deferred.
void relayout_browser_unless_loading()
{
    if (!script_state.script_loading || !image_browser_window)
    {
        browser_layout_owed = false;
        relayout_browser();
        return;
    }
    browser_layout_owed = true;
    InvalidateRect(image_browser_window, nullptr, TRUE);
}

// Four steps double the zoom: 1, 1.19, 1.41, 1.68, 2. A step that would reach 10 or 0.1 is
// refused, leaving the value alone and returning false; from 8 one step gives about 9.5, and the
// next is refused.
bool step_thumbnail_zoom(double *zoom, bool larger)
{
    constexpr double step = 1.189207115002721; // 2^(1/4)
    const double next = larger ? *zoom * step : *zoom / step;
    if (larger ? next >= 10 : next <= 0.1)
        return false;
    *zoom = next;
    return true;
}

// Makes the Upstream and Downstream button pictures by recolouring the Select Single one with the
// theme's caption colours, then writes them to the Bitmaps settings folder. A path or read failure
// ends it early, and the files there stay as they were.
void make_select_stream_bitmaps()
{
    char16_t folder[path_buffer_size], source[path_buffer_size];
    if (join_path(folder, settings_folder, u"Bitmaps"))
        return;
    find_ui_bitmap_path(folder, u"Select Single.bmp", source);
    const struct
    {
        const char16_t *name;
        const theme_color *color;
    } outputs[] = {{u"Select Upstream.bmp", &theme.thumbnail_upstream_caption_background},
                   {u"Select Downstream.bmp", &theme.thumbnail_downstream_caption_background}};
    for (const auto &o : outputs)
    {
        // The source is read afresh for each output, since the recolouring below overwrites its
        // pixels.
        pixel_buffer read{}, rgb{};
        if (read_bmp_file(source, &read, false))
            return;
        // An rgb24 picture is handed over, not copied, so just rgb is freed at the end. A gray8
        // one is converted and its original freed here; other types leave rgb empty, and nothing
        // is written.
        if (read.type == pixel_type_rgb24)
            rgb = read;
        else
        {
            if (read.type == pixel_type_gray8)
                convert_gray8_to_rgb24(&read, &rgb);
            free_pixel_buffer(&read);
        }
        if (rgb.type == pixel_type_rgb24)
        {
            // The coloured parts take the theme's colour; the gray ones stay.
            for (int y = 0; y < rgb.height; y++)
                for (uint8_t *p = rgb.rows[y], *end = p + 3 * rgb.width; p < end; p += 3)
                    if (p[1] != p[0])
                    {
                        // Bytes are stored blue, green, red. A pixel of 128, 128, 128 is left
                        // alone, while one with blue 200 and green 120 takes the theme colour.
                        p[0] = o.color->b;
                        p[1] = o.color->g;
                        p[2] = o.color->r;
                    }
            char16_t target[path_buffer_size];
            if (!join_path(target, folder, o.name))
                write_own_bmp_file(target, &rgb);
        }
        free_pixel_buffer(&rgb);
    }
}

// Makes the two pictures again and swaps them into the live select bar. With no bar open the files
// are still written, ready for the next create_browser_bars.
void load_browser_bitmaps()
{
    make_select_stream_bitmaps();
    if (HWND bar = browser_bar(browser_select_bar_id))
    {
        set_image_bar_button_bitmap(bar, 2, u"Select Downstream.bmp");
        set_image_bar_button_bitmap(bar, 3, u"Select Upstream.bmp");
    }
}

// Gives img the zoom and position of the current image. It must run before img becomes current, as
// current_image is the source. Nothing is copied if an input is being shown or the outputs differ
// in size, since a view fits just a picture of the same size.
void copy_view_to_image(image *img, int index)
{
    image *from = current_image;
    if (index != -1 || shown_input != -1 || !from || img == from || !browser_same_output_size(img, from))
        return;
    // A bypassed image is being looked at through its input view, so that is the one to pass on.
    const view_state view = is_image_bypassed(from) ? from->input_view : from->own_view;
    img->own_view = view;
    img->input_view = view;
    browser_drop_zoomed_bitmaps(img);
}

// Keeps the view steady when the display moves between an image and one of its inputs. From -1 to
// 0 the image's view goes to input 0; from 0 to -1, or from 0 to 1, the view of input 0 comes back
// to the image.
void share_view_with_input(image *img, int old_index, int new_index)
{
    if (!img || old_index == new_index)
        return;
    const int involved = old_index == -1 ? new_index : old_index;
    // The index is checked against the input count before the input is fetched. A bad one leaves
    // null, which the size test below turns away.
    image *input = involved >= 0 && involved < img->input_count ? get_image_input(img, involved) : nullptr;
    if (!browser_same_output_size(img, input))
        return;
    if (old_index == -1)
    {
        // With the two pictures side by side, the image's input view is the one passed on.
        const view_state view = side_by_side ? img->input_view : img->own_view;
        input->own_view = view;
        input->input_view = view;
        browser_drop_zoomed_bitmaps(input);
    }
    else
    {
        const view_state view = input->input_view;
        img->own_view = view;
        img->input_view = view;
        browser_drop_zoomed_bitmaps(img);
    }
}

// Enables each button just when it has something to act on. It has to be called after changes to
// the current image, the selection or the bypass states, as nothing here watches for them;
// tree_view also reaches it as a hook.
void update_browser_buttons()
{
    if (!image_browser_window)
        return;
    selection_counts counts{};
    count_selected_images(&counts);
    int can_bypass = 0, bypassed = 0;
    count_selected_bypass_states(&can_bypass, &bypassed);
    const bool current = current_image != nullptr;
    for (int i = 0; i < 5; i++)
        set_image_bar_button_disabled(browser_bar(browser_select_bar_id), i, !current);
    HWND selection = browser_bar(browser_selection_bar_id);
    set_image_bar_button_disabled(selection, 0, !(current && counts.selected > 0));
    set_image_bar_button_disabled(selection, 1, counts.selected == 0);
    set_image_bar_button_disabled(selection, 2, can_bypass == 0);
    set_image_bar_button_disabled(selection, 3, bypassed == 0);
    // A snippet needs a selection free of top-level images. With three selected and one of them
    // top-level, this button is off while copying stays on.
    set_image_bar_button_disabled(selection, 4, !(current && counts.selected > 0 && counts.top_level == 0));
    set_image_bar_button_disabled(selection, 5, false);
}

// Finds what lies under the point and acts on it; click is 0 for a left press, 1 for a double
// click and 2 for a right press. Null means the click was not used up as a hit, which lets
// WM_LBUTTONDOWN go on to start a drag.
image *handle_browser_click(int x, int y, int click)
{
    if (browser_input_is_blocked() || has_no_top_level_images())
        return nullptr;
    browser_pass_result hit{};
    // The same pass that knows the tree's layout is run in hit mode, with no drawing surface, and
    // fills in the image, the zone and the index.
    if (!run_browser_pass(browser_pass_hit, nullptr, x, y, nullptr, -1, &hit))
        return nullptr;
    image *img = hit.img;
    // While an image menu is open the click answers its question instead, and the current image
    // and selection are left alone here.
    if (open_image_menu_window && IsWindow(open_image_menu_window))
    {
        SendMessageW(open_image_menu_window, pick_image_message, (WPARAM)img, 0);
        return nullptr;
    }
    switch (hit.zone)
    {
    case browser_zone_cell:
    case browser_zone_caption:
        if (click == 2)
        {
            browser_make_current(img);
            show_image_tree_menu();
            break;
        }
        // With Ctrl or Shift held, a double click falls through to the branch below and counts as
        // another single click, so quick toggling loses no press.
        if (click == 1 && !is_shift_down() && !is_ctrl_down())
        {
            browser_make_current(img);
            if (img->kind != image_kind_image)
                show_caption_dialog();
            else if (img->command_line)
                edit_image_transformation(img);
            break;
        }
        // Clicks with Ctrl or Shift change the selection and stop here, without making the clicked
        // image current.
        if (is_ctrl_down() || is_shift_down())
        {
            if (is_ctrl_down() && is_shift_down())
                toggle_selection_with_descendants(img);
            else if (is_ctrl_down())
                toggle_image_selected(img);
            else
                select_image_range(current_image, img);
            update_browser_buttons();
            InvalidateRect(image_browser_window, nullptr, FALSE);
            break;
        }
        if (img != current_image)
            commit_current_transformation();
        else if (shown_input != -1 && img->window && img->mask_count > 0)
            browser_send_to_window(img, close_mask_windows_message, 0, 0);
        // Has to come before the selection below, because copy_view_to_image reads its view from
        // the image that is still current.
        if (is_alt_down())
            copy_view_to_image(img, -1);
        select_image_input(img, -1);
        if (!is_thumbnail_visible(img))
            call_relayout_frame();
        clear_all_display_caches();
        break;
    case browser_zone_small_cell:
        if (click == 0 && hit.index >= 0 && img->window)
            select_mask_slot(img, hit.index);
        else if (click == 1)
        {
            // An image without a window is opened for editing first, so that the message below has
            // a window to reach.
            if (!img->window)
                edit_image_transformation(img);
            browser_send_to_window(img, reopen_mask_message, (WPARAM)hit.index, 0);
        }
        break;
    case browser_zone_close:
        // The current image's window is told first, before select_image makes another image
        // current.
        if (current_image)
            browser_send_to_window(current_image, WM_COMMAND, 1, 1);
        select_image(img);
        // close_selected_images works on the selection, so the selection is narrowed to this one
        // image. Whatever was selected before is dropped, here and not restored afterwards.
        clear_image_selection();
        img->selected = 1;
        close_selected_images();
        clear_image_selection();
        call_autosave_workspace();
        if (has_no_top_level_images())
            call_close_image_info();
        break;
    case browser_zone_bypass:
        // In other bypass states there is nothing to toggle, and the click is treated as a miss.
        if (img->bypass_state != bypass_active && img->bypass_state != bypass_on)
            return nullptr;
        // A right press toggles the bypass without calling select_image; a left press or double
        // click makes the image current first.
        if (click == 2)
        {
            if (current_image)
                browser_send_to_window(current_image, WM_CLOSE, 0, 0);
            toggle_bypass_and_refresh(img, true);
        }
        else
        {
            select_image(img);
            toggle_bypass_and_refresh(img, true);
        }
        break;
    case browser_zone_input:
        // The first press of the double click has already shown this input, so the second adds
        // nothing.
        if (click == 1)
            break;
        if (img->window && hit.index != shown_input && img->mask_count > 0)
            browser_send_to_window(img, close_mask_windows_message, 0, 0);
        // Shift goes to the input image itself; a plain click stays with this image and shows its
        // input.
        if (click == 0 && is_shift_down())
            select_image_input(get_image_input(img, hit.index), -1);
        else
            select_image_input(img, hit.index);
        if (!is_alt_down())
            call_refresh_current_display();
        if (click == 2)
            open_image_info();
        break;
    case browser_zone_comment:
        browser_make_current(img);
        show_caption_dialog();
        break;
    default: break;
    }
    // After a close, use the result just as a yes or no, as browser_window_proc does, and not to
    // reach the image.
    return img;
}

// Sends each message to its handler. Mouse positions are cast to short because they are signed:
// during a captured drag the pointer can be left of or above the window, and -5 would otherwise
// arrive as 65531.
LRESULT browser_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE: browser_on_create(hwnd); return 0;
    case WM_DESTROY: browser_on_destroy(hwnd); return 0;
    case WM_SIZE:
        browser_place_browser_scroll_bars(hwnd);
        // In layout 3 the browser stands apart, so its new size concerns itself alone; in the
        // others the frame has to fit its parts together again.
        if (frame_layout == 3)
            relayout_browser();
        else
            relayout_frame();
        return 0;
    case WM_PAINT: browser_on_paint(hwnd); return 0;
    // Claims the background is erased, since browser_on_paint fills it. The old picture therefore
    // stays up while a load skips paints, instead of going blank.
    case WM_ERASEBKGND: return 1;
    case WM_DPICHANGED: browser_on_dpi_changed(hwnd, (const RECT *)lparam); return 0;
    case WM_CLOSE:
        // Closing the popup changes the frame layout and does not destroy the window directly; in
        // other layouts the message is ignored.
        if (frame_layout == 3)
            set_frame_layout(1);
        return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
        // The browser has no keys of its own; they go to the frame, so its keyboard handling works
        // while the browser has the focus.
        if (frame_window)
            return SendMessageW(frame_window, message, wparam, lparam);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: scroll_browser(message == WM_VSCROLL, LOWORD(wparam), (short)HIWORD(wparam)); return 0;
    case WM_MOUSEWHEEL:
    {
        // Each wheel message scrolls by one line, whatever its size; just the sign counts.
        // SB_LINEUP and SB_LINEDOWN have the same values as the left and right codes, so they
        // serve for horizontal scrolling too.
        const bool up = GET_WHEEL_DELTA_WPARAM(wparam) > 0;
        PostMessageW(hwnd, is_shift_down() ? WM_HSCROLL : WM_VSCROLL, up ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    }
    case WM_LBUTTONDOWN:
    {
        const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
        if (handle_browser_click(x, y, 0))
            return 0;
        if (open_image_menu_window && IsWindow(open_image_menu_window))
            SendMessageW(open_image_menu_window, pick_image_message, 0, 0);
        // A press that hit no image starts a drag, provided the tree is larger than the window in
        // some direction.
        if (tree_view.range_x != 0 || tree_view.range_y != 0)
        {
            browser.dragging = true;
            browser.drag_start = POINT{x, y};
            browser.drag_scroll_x = std::max(tree_view.scroll_x, 0);
            browser.drag_scroll_y = std::max(tree_view.scroll_y, 0);
            SetCursor(LoadCursorW(nullptr, u"IDHANDCURSOR"));
            // Capture keeps the moves and the button release coming here when the pointer leaves
            // the window; without it a drag could be left hanging.
            SetCapture(hwnd);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (browser.dragging)
        {
            browser_scroll_by_drag((short)LOWORD(lparam), (short)HIWORD(lparam));
            SetCursor(LoadCursorW(nullptr, u"IDHANDCURSOR"));
        }
        else
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return 0;
    case WM_LBUTTONUP:
        if (browser.dragging)
        {
            browser.dragging = false;
            ReleaseCapture();
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDBLCLK: handle_browser_click((short)LOWORD(lparam), (short)HIWORD(lparam), 1); return 0;
    case WM_RBUTTONDOWN: handle_browser_click((short)LOWORD(lparam), (short)HIWORD(lparam), 2); return 0;
    default:
        if (message == image_bar_click_message)
        {
            browser_on_bar_click((int)wparam, (int)lparam);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND create_image_browser(bool as_child)
{
    // CS_DBLCLKS is needed for Windows to send WM_LBUTTONDBLCLK, on which the double click actions
    // rest.
    register_window_class(
        {.name = u"image browser", .proc = browser_window_proc, .style = CS_DBLCLKS, .extra_bytes = 0});
    // The old window goes before the new one is made: its WM_DESTROY clears browser and tree_view,
    // which the new WM_CREATE then fills.
    if (image_browser_window && IsWindow(image_browser_window))
        DestroyWindow(image_browser_window);
    image_browser_window = nullptr;
    HWND window;
    if (as_child)
        window = CreateWindowExW(0, u"image browser", u"", WS_CHILD | WS_VISIBLE, 100, 100, 500, 500, frame_window,
                                 nullptr, nullptr, nullptr);
    else
    {
        window = CreateWindowExW(0, u"image browser", u"Image Browser",
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, 100, 100, 500,
                                 500, frame_window, nullptr, nullptr, nullptr);
        if (window)
        {
            // A saved placement comes back shown normal; a maximized one fills its monitor's work area.
            const WINDOWPLACEMENT &saved = session.browser_window_placement;
            ShowWindow(window, SW_SHOWNORMAL);
            // 44 is the size of WINDOWPLACEMENT, which its length field holds once filled in. A
            // record that was never saved has another length, such as 0, and the default place is
            // kept.
            if (saved.length == 44)
            {
                const RECT &r = saved.rcNormalPosition;
                MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
                if (saved.showCmd == SW_SHOWMAXIMIZED)
                {
                    RECT work{};
                    get_monitor_work_area(window, &work);
                    MoveWindow(window, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
                }
            }
            // The saved place may lie on a monitor that is no longer there, so the window is
            // brought back into view.
            keep_window_on_monitor(window);
            add_popup_window(window);
        }
    }
    // The first layout waits until the window has its final size and place.
    if (window)
        relayout_browser();
    return window;
}
