// The frame's row of bitmap-button bars, the pane zoom bars and scroll bars, the frame layout
// that places them with the browser and the panes, and White Screen mode.
#pragma once

#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

// Bar ids.
constexpr int main_toolbar_id = 101;
constexpr int layout_bar_id = 104;
constexpr int output_zoom_bar_id = 105;
constexpr int input_zoom_bar_id = 106;
constexpr int tools_bar_id = 107;
constexpr int split_bar_id = 108;
constexpr int clipping_bar_id = 109;
constexpr int guide_bar_id = 110;
constexpr int guide_size_field_id = 111;
constexpr int monitor_curves_bar_id = 112;
constexpr int proofing_bar_id = 113;
constexpr int border_bar_id = 114;
constexpr int clipping_channel_bar_id = 115;
constexpr int auto_recalc_bar_id = 116;
constexpr int horizontal_scroll_id = 120;
constexpr int vertical_scroll_id = 121;
constexpr int input_horizontal_scroll_id = 122;
constexpr int input_vertical_scroll_id = 123;

// Creates every bar from x, y rightwards (each a spacing after the previous one), the
// guide-size field and the four hidden scroll bars; x ends past the last bar.
void create_frame_bars(int *x, int *y);
// Destroys what create_frame_bars made and clears the handles.
void destroy_frame_bars();

// The top of the row of bars and its height, from the frame font.
int get_bar_row_top();
int get_bar_row_height();
// Places the menu bar, the browser, the pane and caption rectangles, the zoom bars and the
// scroll bars for the frame's client size, layout and side-by-side state.
void relayout_frame();
// Computes the rectangles alone (no windows touched) for a client area of width x height.
void compute_frame_layout(int width, int height);
// Places the pane scroll bars along the bottom and right edges of their panes.
void position_pane_scroll_bars();

// A bar's click (image_bar_click_message: bar id, button index).
void handle_frame_bar_click(int bar_id, int button);

// The drawn button bitmaps (96 x 96 at 100 dpi): border 0 in the preferences' border colour,
// 1 black, 2 white, each with diagonal stripes in the centre square; clipping 0 highlights,
// 1 shadows, a grey ramp with the clipped end in the preferences' clipping colour.
bool draw_border_bitmap(int which, pixel_buffer *buffer);
bool draw_clipping_bitmap(int which, pixel_buffer *buffer);
// Write them into the "Bitmaps" folder; true when a file could not be written.
bool make_border_bitmaps();
bool make_clipping_bitmaps();
// Write them again and load them into their bars.
void reload_border_bitmaps();
void reload_clipping_bitmaps();

// Around a batch run: the main toolbar, Auto Recalc and tools bars and the browser.
void disable_frame_bars();
void enable_frame_bars();
// The Auto Recalc button shown pressed or released (the batch turns Auto Recalc on for its run).
void show_auto_recalc_button(bool on);
// The two-pane flag; the split bar's buttons are enabled only with two panes.
void set_side_by_side(bool on);
// Switches the frame layout (0..3) and re-creates the browser for it.
void set_frame_layout(int layout);
// Renews the frame font and rebuilds every bar at the new size after a DPI change.
void handle_dpi_change(HWND frame);
// Selects the scroll tool through the frame's queue (closing the open tool window).
void select_scroll_tool();
// The proofing toolbar shows the settings: both buttons usable only with colour management on
// and a proofing profile, each showing its switch, the first naming the proofing profile.
void update_proofing_buttons();
// White Screen: every bar hidden and the client area white until a click or a key.
void enter_white_screen();
void leave_white_screen();
