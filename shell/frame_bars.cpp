/*
 * Builds the frame window's rows of buttons, its zoom bars and its scroll bars, places them, and
 * acts on clicks in them. The window handles live in frame_bars; the choices behind the buttons
 * are shared variables such as frame_layout, tool_state and side_by_side, some of them copied into
 * session. create_frame_bars fills the handles and relayout_frame turns the client size into
 * rectangles and moves the panes' controls there. handle_frame_bar_click receives a bar id and a
 * button index, changes the matching state and then refreshes what depends on it. Sizes come from
 * frame_font, so a change of DPI destroys the bars and creates them again.
 */
#include "shell/frame_bars.h"

#include <cmath>

#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/display_render.h"
#include "color/profile_reader.h"
#include "controls/histogram_window.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/measure_window.h"
#include "controls/palette_window.h"
#include "controls/progress_windows.h"
#include "controls/readout_window.h"
#include "display/frame_layout.h"
#include "display/image_browser.h"
#include "display/magnifier.h"
#include "display/tool_windows.h"
#include "files/bmp.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/browser_window.h"
#include "shell/display_modes.h"
#include "shell/frame_state.h"
#include "shell/main_toolbar.h"
#include "shell/menu_bar.h"
#include "shell/panes.h"

namespace
{

// The order is the meaning: a button's index is the value stored in frame_layout, 0 both, 1 image
// only, 2 browser only, 3 browser in its own window.
const char16_t *const layout_bitmaps[] = {u"Browser and Image.bmp", u"Image.bmp", u"Browser.bmp",
                                          u"Separate Image and Browser.bmp"};
const char16_t *const layout_tips[] = {u"Show both image browser and image", u"Show image only", u"Show browser only",
                                       u"Show image browser in a separate window"};
// This order must match output_commands and input_commands in handle_frame_bar_click, which are
// indexed by the same button numbers.
const char16_t *const zoom_bitmaps[] = {u"Zoom In.bmp", u"Zoom Out.bmp", u"Fit.bmp", u"Zoom 1 to 1.bmp"};
const char16_t *const zoom_tips[] = {u"Zoom In", u"Zoom Out", u"Zoom to Fit", u"Zoom to 1:1"};
// A button's index is the tool_state it selects; 0 is plain scrolling and has no window, so
// close_tool_window looks up tool_state - 1.
const char16_t *const tool_bitmaps[] = {u"Scroll.bmp",    u"Magnifier.bmp", u"Readout.bmp",
                                        u"Histogram.bmp", u"Palette.bmp",   u"Measure.bmp"};
const char16_t *const tool_tips[] = {u"Drag to Scroll - Mouse Wheel to Zoom",
                                     u"Magnifier Tool",
                                     u"Readout Tool",
                                     u"Histogram Tool",
                                     u"Palette Tool",
                                     u"Measure Tool"};
const char16_t *const split_bitmaps[] = {u"Horizontal Split.bmp", u"Vertical Split.bmp", u"Auto Split.bmp"};
const char16_t *const split_tips[] = {u"Horizontal Split Screen", u"Vertical Split Screen",
                                      u"Auto Select Horizontal/Vertical Split Screen"};
// These names serve twice: make_clipping_bitmaps writes files under them, and the clipping bar is
// given the same names for its buttons.
const char16_t *const clipping_bitmaps[] = {u"Show Clipped Highlights.bmp", u"Show Clipped Shadows.bmp"};
const char16_t *const clipping_tips[] = {u"Show Clipped Highlights", u"Show Clipped Shadows"};
const char16_t *const channel_bitmaps[] = {u"Any Channel.bmp", u"All Channels.bmp"};
const char16_t *const channel_tips[] = {u"Any Channel Clipped", u"All Channels Clipped"};
// Indexed by border_choice and by the argument of draw_border_bitmap, so the three must keep one
// order: preferences, black, white.
const char16_t *const border_bitmaps[] = {u"Preferences Border.bmp", u"Black Border.bmp", u"White Border.bmp"};
const char16_t *const border_tips[] = {u"Set border color from preferences", u"Set border color to black",
                                       u"Set border color to white"};
const char16_t *const guide_bitmaps[] = {u"Grid.bmp"};
const char16_t *const guide_tips[] = {u"Grid"};
const char16_t *const curves_bitmaps[] = {u"Monitor Curves.bmp"};
const char16_t *const curves_tips[] = {u"Enable/Disable Monitor Curves"};
const char16_t *const proofing_bitmaps[] = {u"Enable Proofing.bmp", u"Enable Gamut Alarm.bmp"};
const char16_t *const proofing_tips[] = {u"Enable/Disable Proofing", u"Enable/Disable Gamut Alarm"};
const char16_t *const recalc_bitmaps[] = {u"Auto Recalc.bmp"};
const char16_t *const recalc_tips[] = {u"Auto Recalc"};

// A missing window measures 0, because the rectangle stays zeroed. The rectangle is in screen
// coordinates, but the difference is still the width.
int bar_width(HWND bar)
{
    RECT r{};
    if (bar)
        GetWindowRect(bar, &r);
    return r.right - r.left;
}

// Creates a one-row bar at *x and moves *x past it and one spacing. When creation fails *x stays
// put, so the next bar takes the place and no gap is left.
HWND add_bar(int *x, int y, int mode, int count, const char16_t *const *bitmaps, const char16_t *const *tips, int id)
{
    HWND bar = create_image_bar(*x, y, mode, frame_font.button_size, count, 1, bitmaps, tips, frame_window, id);
    if (bar)
        *x += bar_width(bar) + frame_font.spacing;
    return bar;
}

HWND make_scroll_bar(bool vertical, int id)
{
    // The 100 is only a starting length; position_pane_scroll_bars gives each bar the length of
    // its pane.
    const int w = vertical ? frame_font.vertical_scroll_width : 100;
    const int h = vertical ? 100 : frame_font.horizontal_scroll_height;
    // Created without WS_VISIBLE, so a bar stays hidden until something shows it. For a child
    // window the menu argument carries the control id.
    return CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | (vertical ? SBS_VERT : SBS_HORZ), 0, 0, w, h, frame_window,
                           (HMENU)(intptr_t)id, nullptr, nullptr);
}

// A gray buffer keeps only r, so callers pass equal components for it. A 24-bit row holds blue,
// green, red in that order, as in a BMP file. Nothing checks x and y against the buffer.
void set_pixel(pixel_buffer *b, int x, int y, int r, int g, int bl)
{
    uint8_t *p = b->rows[y];
    if (b->type == pixel_type_gray8)
        p[x] = uint8_t(r);
    else
    {
        p[3 * x] = uint8_t(bl);
        p[3 * x + 1] = uint8_t(g);
        p[3 * x + 2] = uint8_t(r);
    }
}

// Writes the buffer under the settings folder's Bitmaps folder, creating that folder if needed;
// true on failure. The result of creating the folder is not looked at, since a failure there shows
// up when the file is written.
bool write_bitmap(const char16_t *name, const pixel_buffer *buffer)
{
    char16_t folder[path_buffer_size], path[path_buffer_size];
    if (join_path(folder, settings_folder, u"Bitmaps"))
        return true;
    create_directory_path(folder);
    if (join_path(path, folder, name))
        return true;
    return write_own_bmp_file(path, buffer);
}

void move_to(HWND window, int x, int y, int w, int h)
{
    if (window)
        MoveWindow(window, x, y, w, h, TRUE);
}

void show(HWND window, bool on)
{
    if (window)
        ShowWindow(window, on ? SW_SHOW : SW_HIDE);
}

// Equal ends mean there is nothing to scroll; leave_white_screen uses this to decide which scroll
// bars come back.
bool has_range(HWND bar)
{
    int low = 0, high = 0;
    return bar && GetScrollRange(bar, SB_CTL, &low, &high) && high != low;
}

// Closes the window of the tool in tool_state but leaves tool_state itself alone, so the caller
// must set it afterwards.
void close_tool_window()
{
    HWND *tools[] = {&magnifier_window, &readout_window, &histogram_window, &palette_window, &measure_window};
    if (tool_state >= 1 && tool_state <= 5)
    {
        HWND *tool = tools[tool_state - 1];
        // The window may already be gone while its handle remains, so it is tested first, and the
        // handle is cleared in either case.
        if (*tool && IsWindow(*tool))
            DestroyWindow(*tool);
        *tool = nullptr;
    }
}

} // namespace

// Brings both proofing buttons in line with the colour settings: disabled or not, picture, pressed
// state and tooltip. Call it after anything that changes proofing, the gamut alarm or the proof
// profile.
void update_proofing_buttons()
{
    HWND bar = frame_bars.proofing;
    if (!bar)
        return;
    // Both buttons need colour handling switched on and a proof profile loaded; with either one
    // lacking they are disabled.
    const bool usable = color_settings.enabled == 1 && color_settings.proofprofile.size != 0;
    set_image_bar_button_disabled(bar, 0, !usable);
    set_image_bar_button_disabled(bar, 1, !usable);
    set_image_bar_button_bitmap(bar, 0, is_proofing_enabled() ? u"Enable Proofing Down.bmp" : u"Enable Proofing.bmp");
    set_image_bar_button_bitmap(bar, 1,
                                is_gamut_alarm_enabled() ? u"Enable Gamut Alarm Down.bmp" : u"Enable Gamut Alarm.bmp");
    set_image_bar_button_down(bar, 0, is_proofing_enabled());
    set_image_bar_button_down(bar, 1, is_gamut_alarm_enabled());
    char16_t description[256] = u"None", tip[300];
    // A true result counts as failure here and puts "None" back, since the call may have written
    // part of the description. With no profile the initial "None" stands.
    if (color_settings.proofprofile.size > 0 &&
        get_profile_description(color_settings.proofprofile.bytes, color_settings.proofprofile.size, description, 255))
        copy_text(u"None", description, 256);
    format_text(tip, 300, u"Enable/Disable Proofing: %s", description);
    set_image_bar_tooltip(bar, 0, tip);
}

// The menu bar takes the first button_size pixels of the client area (see relayout_frame), so the
// row starts one spacing below it.
int get_bar_row_top()
{
    return frame_font.spacing + frame_font.button_size;
}

int get_bar_row_height()
{
    // An image bar is its buttons plus their frames.
    return frame_font.button_size + 7;
}

// Lays the bars out from left to right, with *x as the running position; on return it is where the
// next control could go. Expects frame_window and frame_font to be ready and the handles to be
// empty, as destroy_frame_bars leaves them.
void create_frame_bars(int *x, int *y)
{
    // The border and clipping pictures depend on the preferences, so their files are written
    // before the bars that name them are created.
    make_border_bitmaps();
    make_clipping_bitmaps();
    frame_bar_windows &b = frame_bars;
    b.main_toolbar = create_main_toolbar(frame_window, *x, *y, main_toolbar_id);
    if (b.main_toolbar)
        *x += bar_width(b.main_toolbar) + frame_font.spacing;
    b.layout = add_bar(x, *y, image_bar_radio, 4, layout_bitmaps, layout_tips, layout_bar_id);
    select_image_bar_button(b.layout, frame_layout);
    // The zoom bars belong to the panes and not to the row, so they use a position of their own
    // and leave *x alone. relayout_frame moves them to their captions.
    int zoom_x = frame_font.spacing;
    b.output_zoom = add_bar(&zoom_x, 0, image_bar_plain, 4, zoom_bitmaps, zoom_tips, output_zoom_bar_id);
    zoom_x = frame_font.spacing;
    b.input_zoom = add_bar(&zoom_x, 0, image_bar_plain, 4, zoom_bitmaps, zoom_tips, input_zoom_bar_id);
    // A second copy of the handle, like the two for the input scroll bars below;
    // destroy_frame_bars has to clear these as well.
    input_zoom_bar = b.input_zoom;
    show(b.input_zoom, side_by_side);
    b.tools = add_bar(x, *y, image_bar_radio, 6, tool_bitmaps, tool_tips, tools_bar_id);
    select_image_bar_button(b.tools, tool_state);
    b.split = add_bar(x, *y, image_bar_radio, 3, split_bitmaps, split_tips, split_bar_id);
    select_image_bar_button(b.split, split_setting);
    // The split direction matters only with two panes, so its buttons are disabled otherwise;
    // set_side_by_side keeps this up later.
    for (int i = 0; i < 3; i++)
        set_image_bar_button_disabled(b.split, i, !side_by_side);
    b.clipping = add_bar(x, *y, image_bar_toggle, 2, clipping_bitmaps, clipping_tips, clipping_bar_id);
    set_image_bar_button_down(b.clipping, 0, show_clipped_highlights);
    set_image_bar_button_down(b.clipping, 1, show_clipped_shadows);
    // The channel bar takes its place only while a clipping display is on.
    const int channel_x = *x;
    b.clipping_channel = add_bar(x, *y, image_bar_radio, 2, channel_bitmaps, channel_tips, clipping_channel_bar_id);
    select_image_bar_button(b.clipping_channel, clipping_channel_mode);
    if (!show_clipped_highlights && !show_clipped_shadows)
    {
        // The bar is created even when it is not wanted, so that a later click can simply show it.
        // Setting *x back gives its room to the border bar.
        show(b.clipping_channel, false);
        *x = channel_x;
    }
    b.border = add_bar(x, *y, image_bar_radio, 3, border_bitmaps, border_tips, border_bar_id);
    select_image_bar_button(b.border, border_choice);
    guide_bar_x = *x;
    b.guide = add_bar(x, *y, image_bar_plain, 1, guide_bitmaps, guide_tips, guide_bar_id);
    // Wide enough for the largest allowed value, 999, with a spacing on either side.
    const int edit_width = get_text_width(u"999", frame_window, &frame_font) + 2 * frame_font.spacing;
    b.guide_size = create_integer_control(*x, *y, edit_width, frame_window, u"", 0, 2, 999, guide_size_field_id);
    if (b.guide_size)
        *x += bar_width(b.guide_size) + frame_font.spacing;
    b.monitor_curves = add_bar(x, *y, image_bar_toggle, 1, curves_bitmaps, curves_tips, monitor_curves_bar_id);
    set_image_bar_button_disabled(b.monitor_curves, 0, monitor_curves_are_identity());
    set_image_bar_button_down(b.monitor_curves, 0, monitor_curves.enabled != 0);
    b.proofing = add_bar(x, *y, image_bar_toggle, 2, proofing_bitmaps, proofing_tips, proofing_bar_id);
    update_proofing_buttons();
    b.auto_recalc = add_bar(x, *y, image_bar_toggle, 1, recalc_bitmaps, recalc_tips, auto_recalc_bar_id);
    set_image_bar_button_down(b.auto_recalc, 0, auto_recalc);
    // Its button shows "Busy" while anything computes.
    set_busy_indicator_bar(b.auto_recalc, frame_font.button_size);

    b.horizontal_scroll = make_scroll_bar(false, horizontal_scroll_id);
    b.vertical_scroll = make_scroll_bar(true, vertical_scroll_id);
    b.input_horizontal_scroll = make_scroll_bar(false, input_horizontal_scroll_id);
    b.input_vertical_scroll = make_scroll_bar(true, input_vertical_scroll_id);
    input_horizontal_scroll_bar = b.input_horizontal_scroll;
    input_vertical_scroll_bar = b.input_vertical_scroll;
    update_toolbar_buttons();
    update_guide_size_field();
}

// Destroys the windows and empties every handle, so it can be called again or with bars that were
// never created. A control added to create_frame_bars must be added to this list too, or it
// outlives a DPI change.
void destroy_frame_bars()
{
    HWND *all[] = {&frame_bars.main_toolbar,
                   &frame_bars.layout,
                   &frame_bars.output_zoom,
                   &frame_bars.input_zoom,
                   &frame_bars.tools,
                   &frame_bars.split,
                   &frame_bars.clipping,
                   &frame_bars.clipping_channel,
                   &frame_bars.border,
                   &frame_bars.guide,
                   &frame_bars.guide_size,
                   &frame_bars.monitor_curves,
                   &frame_bars.proofing,
                   &frame_bars.auto_recalc,
                   &frame_bars.horizontal_scroll,
                   &frame_bars.vertical_scroll,
                   &frame_bars.input_horizontal_scroll,
                   &frame_bars.input_vertical_scroll};
    for (HWND *w : all)
    {
        if (*w && IsWindow(*w))
            DestroyWindow(*w);
        *w = nullptr;
    }
    input_zoom_bar = nullptr;
    input_horizontal_scroll_bar = nullptr;
    input_vertical_scroll_bar = nullptr;
}

// Gathers the layout state and stores the resulting rectangles in the shared pane variables. It
// moves no window; relayout_frame does that afterwards.
void compute_frame_layout(int width, int height)
{
    frame_layout_input in{};
    in.client = RECT{0, 0, width, height};
    in.layout = frame_layout;
    in.separator = browser_fraction;
    in.before_after = side_by_side;
    in.stacked = split_orientation != 0;
    in.button_size = frame_font.button_size;
    in.spacing = frame_font.spacing;
    // The zoom bars are one-row image bars: four buttons and their frames.
    in.zoom_bar_width = frame_bars.output_zoom ? bar_width(frame_bars.output_zoom) : 4 * frame_font.button_size + 7;
    in.zoom_bar_height = frame_font.tall_button_height;
    frame_layout_rects r{};
    compute_frame_rects(&in, &r);
    single_caption_rect = r.image_caption;
    single_pane_rect = r.image_area;
    input_caption_rect = r.first_caption;
    input_pane_rect = r.first_pane;
    output_caption_rect = r.second_caption;
    output_pane_rect = r.second_pane;
    browser_rect = r.browser;
}

// Puts the scroll bars inside the right and lower edges of their panes. Needs the rectangles from
// compute_frame_layout.
void position_pane_scroll_bars()
{
    const int v = frame_font.vertical_scroll_width, h = frame_font.horizontal_scroll_height;
    // Each bar stops short of the other, which leaves the corner free. For a pane of 500 by 400 at
    // 0,0 and bars 17 thick, the horizontal one is at 0,383 and 483 wide, the vertical one at
    // 483,0 and 383 high.
    auto place = [&](HWND horizontal, HWND vertical, const RECT &pane)
    {
        move_to(horizontal, pane.left, pane.bottom - h, pane.right - pane.left - v, h);
        move_to(vertical, pane.right - v, pane.top, v, pane.bottom - pane.top - h);
    };
    // The main pair of bars serves the output pane when two panes are shown and the single pane
    // otherwise; the input pair always goes to the input pane.
    place(frame_bars.horizontal_scroll, frame_bars.vertical_scroll, side_by_side ? output_pane_rect : single_pane_rect);
    place(frame_bars.input_horizontal_scroll, frame_bars.input_vertical_scroll, input_pane_rect);
}

// Recomputes the rectangles for the current client size and moves the browser, zoom bars and
// scroll bars to them. Call it after changing frame_layout, side_by_side or the split, as none of
// these moves a window by itself.
void relayout_frame()
{
    // Moving the browser sizes it, and its WM_SIZE lays the frame out again.
    static bool busy = false;
    // The flag turns away the nested call that MoveWindow causes below; without it the two would
    // call each other over and over.
    if (!frame_window || frame_shutting_down || busy)
        return;
    busy = true;
    RECT client{};
    GetClientRect(frame_window, &client);
    set_menu_bar_rect(0, 0, client.right, frame_font.button_size);
    compute_frame_layout(client.right, client.bottom);
    const int s = frame_font.spacing;
    const bool browser_child = frame_layout == 0 || frame_layout == 2;
    // In layout 3 the browser is a window of its own that the user places, so it is neither moved
    // nor hidden here.
    if (image_browser_window && IsWindow(image_browser_window) && frame_layout != 3)
    {
        if (browser_child)
            move_to(image_browser_window, browser_rect.left, browser_rect.top, browser_rect.right - browser_rect.left,
                    browser_rect.bottom - browser_rect.top);
        show(image_browser_window, browser_child);
    }
    RECT r{};
    if (frame_bars.output_zoom)
    {
        const RECT &pane = side_by_side ? output_pane_rect : single_pane_rect;
        const RECT &strip = side_by_side ? output_caption_rect : single_caption_rect;
        // The bar keeps its size; only its origin is new.
        GetWindowRect(frame_bars.output_zoom, &r);
        const POINT at = pane_zoom_bar_origin(pane, strip, s);
        move_to(frame_bars.output_zoom, at.x, at.y, r.right - r.left, r.bottom - r.top);
        // The white screen hides the zoom bars, and this test keeps a relayout during it from
        // bringing them back.
        show(frame_bars.output_zoom, !white_screen && frame_layout != 2);
    }
    if (frame_bars.input_zoom)
    {
        GetWindowRect(frame_bars.input_zoom, &r);
        const POINT at = pane_zoom_bar_origin(input_pane_rect, input_caption_rect, s);
        move_to(frame_bars.input_zoom, at.x, at.y, r.right - r.left, r.bottom - r.top);
        show(frame_bars.input_zoom, !white_screen && side_by_side && frame_layout != 2);
    }
    position_pane_scroll_bars();
    // Cleared before relayout_browser, so a relayout that call leads to is not turned away.
    busy = false;
    relayout_browser();
}

// Acts on a click, given the bar's id and the button's index from 0. Toggles work from the stored
// state, not from how the button looks, and an index outside a bar's range mostly does nothing.
void handle_frame_bar_click(int bar_id, int button)
{
    switch (bar_id)
    {
    case main_toolbar_id: send_toolbar_command(button, false); break;
    case layout_bar_id: set_frame_layout(button); break;
    case output_zoom_bar_id:
    case input_zoom_bar_id:
    {
        // Indexed by button: in, out, fit, 1 to 1. The third entry is out of numeric order in both
        // tables, so they can't be replaced by adding the index to a base.
        static const int output_commands[] = {1126, 1127, 1132, 1128};
        static const int input_commands[] = {1129, 1130, 1133, 1131};
        if (button < 0 || button > 3)
            break;
        // With two panes scrolling together, the input bar's buttons send the output commands, so
        // one zoom drives both panes.
        const bool as_output = bar_id == output_zoom_bar_id || (side_by_side && sync_scroll);
        // Posted, so the command runs after this click has been dealt with.
        PostMessageW(frame_window, WM_COMMAND, as_output ? output_commands[button] : input_commands[button], 0);
        break;
    }
    case tools_bar_id:
    {
        // Kept because the tool that was active decides whether the click opens a window or only
        // closes one.
        const int previous = tool_state;
        close_tool_window();
        // Clicking the active tool switches it off. With tool_state 3, a click on 3 closes the
        // histogram and returns to scrolling; a click on 4 closes it and opens the palette.
        if (button <= 0 || button > 5 || button == previous)
        {
            tool_state = 0;
            select_image_bar_button(frame_bars.tools, 0);
            break;
        }
        // Entry 0 is never called, because the test above has already dealt with button 0.
        static void (*const open_tool[])() = {
            nullptr, open_magnifier, open_readout, open_histogram_window, open_palette_window, open_measure_tool};
        tool_state = button;
        open_tool[button]();
        break;
    }
    case split_bar_id:
        if (button == split_setting || button < 0 || button > 2)
            break;
        split_setting = button;
        session.horizontal_split = button;
        // The orientation is settled before relayout_frame, which reads split_orientation to stack
        // the panes or set them side by side.
        choose_split_orientation(current_image);
        relayout_frame();
        refresh_current_display();
        refresh_all_images();
        break;
    case clipping_bar_id:
        if (button == 0)
            show_clipped_highlights = !show_clipped_highlights;
        else if (button == 1)
            show_clipped_shadows = !show_clipped_shadows;
        else
            break;
        session.show_clipped_highlights = show_clipped_highlights;
        session.show_clipped_shadows = show_clipped_shadows;
        set_image_bar_button_down(frame_bars.clipping, button,
                                  button == 0 ? show_clipped_highlights : show_clipped_shadows);
        // The any/all choice means something only while clipped pixels are displayed, so its bar
        // follows the two toggles.
        show(frame_bars.clipping_channel, show_clipped_highlights || show_clipped_shadows);
        refresh_all_images();
        break;
    case guide_bar_id:
    {
        if (!current_image)
            break;
        HMENU menu = CreatePopupMenu();
        static const struct
        {
            int id;
            const char16_t *text;
        } items[] = {{200, u"None"},
                     {201, u"N x N"},
                     {203, u"Diagonal"},
                     {204, u"Golden Mean"},
                     {205, u"Westhoff Diagonal"},
                     {206, u"Golden Triangle Left"},
                     {207, u"Golden Triangle Right"},
                     {208, u"Circular"},
                     {209, u"Dynamic Symmetry"}};
        // The last three digits of guide_setting are the guide's type, and menu ids are that type
        // plus 200: a setting of 1003 gives type 3 and checks 203, Diagonal. Id 202 is not in the
        // menu, so type 2 checks nothing.
        const int type = guide_setting % 1000;
        for (const auto &item : items)
            AppendMenuW(menu, MF_STRING | (item.id - 200 == type ? MF_CHECKED : 0), item.id, item.text);
        POINT p{};
        GetCursorPos(&p);
        // Without TPM_RETURNCMD the choice is not returned here but reaches the frame as a
        // WM_COMMAND with the item's id. The menu can be destroyed at once.
        TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, frame_window, nullptr);
        DestroyMenu(menu);
        break;
    }
    case monitor_curves_bar_id:
        set_monitor_curves_enabled(monitor_curves.enabled ? 0 : 1);
        break;
    case proofing_bar_id:
        if (button == 0)
        {
            if (is_proofing_enabled())
                disable_proofing();
            else
                enable_proofing();
        }
        else if (button == 1)
        {
            if (is_gamut_alarm_enabled())
                disable_gamut_alarm();
            else
            {
                // The answer decides only about proofing; the alarm is turned on after either one.
                if (!is_proofing_enabled() &&
                    show_message_box(frame_window, u"Proofing is currently disabled. Enable it now?", u"Alert",
                                     MB_YESNO) == IDYES)
                    enable_proofing();
                enable_gamut_alarm();
            }
        }
        else
            break;
        update_proofing_buttons();
        refresh_all_images();
        break;
    case border_bar_id:
        if (button < 0 || button > 2)
            break;
        border_choice = button;
        session.border_color = button;
        // Erasing the background is asked for, since the border colour covers the area around the
        // image.
        InvalidateRect(frame_window, nullptr, TRUE);
        if (image_browser_window)
            InvalidateRect(image_browser_window, nullptr, TRUE);
        break;
    case clipping_channel_bar_id:
        if (button < 0 || button > 1)
            break;
        clipping_channel_mode = button;
        // With both clipping displays off the new mode changes nothing on screen, so it is only
        // remembered.
        if (show_clipped_highlights || show_clipped_shadows)
            refresh_all_images();
        break;
    case auto_recalc_bar_id:
        auto_recalc = !auto_recalc;
        set_image_bar_button_down(frame_bars.auto_recalc, 0, auto_recalc);
        if (auto_recalc)
        {
            // Images that went stale while the switch was off are brought up to date now. The
            // browser is then redrawn, except in the image-only layout.
            recompute_stale_images();
            if (frame_layout != 1 && image_browser_window)
                InvalidateRect(image_browser_window, nullptr, FALSE);
        }
        break;
    default: break;
    }
}

// Draws the picture for one border button: a frame in the border colour around a striped square
// that stands for an image. True on failure or for a which outside 0 to 2; otherwise the caller
// frees the buffer.
bool draw_border_bitmap(int which, pixel_buffer *buffer)
{
    if (which < 0 || which > 2)
        return true;
    // Only the preferences border can have a hue; black and white do with one byte a pixel.
    const uint32_t type = which == 0 ? pixel_type_rgb24 : pixel_type_gray8;
    if (alloc_pixel_buffer(buffer, type, 96, 96, 100.0))
        return true;
    int r = 0, g = 0, b = 0;
    if (which == 0)
    {
        r = preferences.border_color[0];
        g = preferences.border_color[1];
        b = preferences.border_color[2];
    }
    else if (which == 2)
        r = g = b = 255;
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 96; x++)
        {
            // The square covers 16 to 79 both ways, 64 pixels, and leaves a border of 16 on each
            // side.
            if (x >= 16 && x <= 79 && y >= 16 && y <= 79)
            {
                // Diagonal stripes 8 pixels wide: at 16,16 the sum 32 leaves 0 and is white, at
                // 24,16 the sum 40 leaves 8 and is black.
                const int level = (x + y) % 16 < 8 ? 255 : 0;
                set_pixel(buffer, x, y, level, level, level);
            }
            else
                set_pixel(buffer, x, y, r, g, b);
        }
    return false;
}

// Draws a gray ramp inside a light frame, with the clipping colour over its bright end for
// highlights (which 0) or its dark end for shadows (which 1). True on failure.
bool draw_clipping_bitmap(int which, pixel_buffer *buffer)
{
    if (which < 0 || which > 1 || alloc_pixel_buffer(buffer, pixel_type_rgb24, 96, 96, 100.0))
        return true;
    const int32_t *clip = which == 0 ? preferences.highlight_clipping_color : preferences.shadow_clipping_color;
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 96; x++)
        {
            if (x < 4 || x > 91 || y < 4 || y > 91)
                set_pixel(buffer, x, y, 192, 192, 192);
            else if ((which == 0 && y >= 85) || (which == 1 && y <= 11))
                set_pixel(buffer, x, y, clip[0], clip[1], clip[2]);
            else
            {
                // Runs from black at row 4 to (255 * 91 - 1020) / 88 = 252 at row 91, so the
                // result stays within a byte for the rows that get here.
                const int level = (255 * y - 1020) / 88;
                set_pixel(buffer, x, y, level, level, level);
            }
        }
    return false;
}

// Writes all three files even if one fails; true when any did.
bool make_border_bitmaps()
{
    bool failed = false;
    for (int i = 0; i < 3; i++)
    {
        pixel_buffer b{};
        // A picture that could not be drawn is not written. The buffer starts zeroed and is freed
        // on either path.
        failed |= draw_border_bitmap(i, &b) || write_bitmap(border_bitmaps[i], &b);
        free_pixel_buffer(&b);
    }
    return failed;
}

bool make_clipping_bitmaps()
{
    bool failed = false;
    for (int i = 0; i < 2; i++)
    {
        pixel_buffer b{};
        failed |= draw_clipping_bitmap(i, &b) || write_bitmap(clipping_bitmaps[i], &b);
        free_pixel_buffer(&b);
    }
    return failed;
}

// For a change of the border colour in the preferences: the files are rewritten first, then each
// button is given its name again to pick up the new picture.
void reload_border_bitmaps()
{
    make_border_bitmaps();
    for (int i = 0; i < 3; i++)
        set_image_bar_button_bitmap(frame_bars.border, i, border_bitmaps[i]);
}

void reload_clipping_bitmaps()
{
    make_clipping_bitmaps();
    for (int i = 0; i < 2; i++)
        set_image_bar_button_bitmap(frame_bars.clipping, i, clipping_bitmaps[i]);
}

// Blocks the controls that could start other work. There is no count of calls, so one
// enable_frame_bars undoes any number of these.
void disable_frame_bars()
{
    for (HWND w : {frame_bars.main_toolbar, frame_bars.auto_recalc, frame_bars.tools, image_browser_window})
        if (w)
            EnableWindow(w, FALSE);
}

void enable_frame_bars()
{
    for (HWND w : {frame_bars.main_toolbar, frame_bars.auto_recalc, frame_bars.tools, image_browser_window})
        if (w)
            EnableWindow(w, TRUE);
}

// Changes the flag and the split buttons only; the panes and the input zoom bar follow at the next
// relayout_frame.
void set_side_by_side(bool on)
{
    side_by_side = on;
    for (int i = 0; i < 3; i++)
        set_image_bar_button_disabled(frame_bars.split, i, !on);
}

// Switches the layout by destroying the browser window and creating it anew, as a child of the
// frame or, for layout 3, as a separate window. Any handle to the old browser is invalid
// afterwards.
void set_frame_layout(int layout)
{
    if (layout == frame_layout || layout < 0 || layout > 3)
        return;
    // Only a separate browser has a placement worth keeping, and it must be read while
    // frame_layout still holds the old value and the window exists.
    if (frame_layout == 3 && image_browser_window && IsWindow(image_browser_window))
    {
        // GetWindowPlacement requires the length to be set beforehand.
        session.browser_window_placement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(image_browser_window, &session.browser_window_placement);
    }
    frame_layout = layout;
    session.current_view = layout;
    select_image_bar_button(frame_bars.layout, layout);
    if (image_browser_window && IsWindow(image_browser_window))
        DestroyWindow(image_browser_window);
    image_browser_window = nullptr;
    if (frame_window)
        create_image_browser(layout != 3);
    // Comes after the creation so that the new child browser is given its rectangle.
    relayout_frame();
    refresh_current_display();
    clear_all_display_caches();
    InvalidateRect(frame_window, nullptr, TRUE);
}

// The order matters: the new font measures must be in frame_font before the bars are created from
// them. The panes are not laid out again here.
void handle_dpi_change(HWND frame)
{
    delete_gdi_object((HGDIOBJ *)&frame_font.font);
    create_ui_font(frame, &frame_font);
    destroy_frame_bars();
    int x = frame_font.spacing, y = get_bar_row_top();
    create_frame_bars(&x, &y);
    // Both parameters are zero, so the browser's procedure gets neither a DPI nor a suggested
    // rectangle and has to find its own measures.
    if (image_browser_window && IsWindow(image_browser_window))
        SendMessageW(image_browser_window, WM_DPICHANGED, 0, 0);
}

// Acts like a click on button 0 of the tools bar. Being posted, it closes the tool's window only
// after the caller has returned, so a tool may call this from its own code.
void select_scroll_tool()
{
    if (frame_window)
        PostMessageW(frame_window, image_bar_click_message, tools_bar_id, 0);
}

// Hides every bar and shows the image alone until leave_white_screen. A second call does nothing,
// which keeps white_screen_layout from being overwritten with 1.
void enter_white_screen()
{
    if (white_screen)
        return;
    // Set before set_frame_layout, whose relayout reads it to keep the zoom bars hidden.
    white_screen = true;
    // Walks the structure as an array, which holds only while main_toolbar is its first member and
    // all members are HWNDs.
    HWND *all = &frame_bars.main_toolbar;
    for (size_t i = 0; i < sizeof frame_bars / sizeof(HWND); i++)
        show(all[i], false);
    white_screen_layout = frame_layout;
    set_frame_layout(1);
    // set_frame_layout returns early when the layout was already 1, so the redraw is asked for
    // here as well.
    InvalidateRect(frame_window, nullptr, TRUE);
    // Sends mouse input to the frame wherever the pointer is over the program's windows;
    // leave_white_screen releases it.
    SetCapture(frame_window);
}

// Shows again what the white screen hid. Bars that depend on state are tested against it now
// rather than restored blindly, and the size field is left to update_guide_size_field.
void leave_white_screen()
{
    // Cleared first, or the relayout under set_frame_layout would hide the zoom bars again.
    white_screen = false;
    const frame_bar_windows &b = frame_bars;
    for (HWND w : {b.main_toolbar, b.auto_recalc, b.layout, b.tools, b.split, b.clipping})
        show(w, true);
    show(b.clipping_channel, show_clipped_highlights || show_clipped_shadows);
    show(b.guide, true);
    update_guide_size_field();
    for (HWND w : {b.monitor_curves, b.proofing, b.border, b.output_zoom})
        show(w, true);
    show(b.input_zoom, side_by_side);
    for (HWND w : {b.horizontal_scroll, b.vertical_scroll, b.input_horizontal_scroll, b.input_vertical_scroll})
        show(w, has_range(w));
    set_frame_layout(white_screen_layout);
    InvalidateRect(frame_window, nullptr, TRUE);
    ReleaseCapture();
}

// Changes only how the button looks; auto_recalc itself is left as it is.
void show_auto_recalc_button(bool on)
{
    if (frame_bars.auto_recalc && IsWindow(frame_bars.auto_recalc))
        set_image_bar_button_down(frame_bars.auto_recalc, 0, on);
}
