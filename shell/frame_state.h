// Frame-wide state that other subsystems read.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "image/image_record.h"
#include "platform/win/win_input.h"
#include "platform/win/win_types.h"

// The frame's interface font; its spacing and button size place the program's windows.
extern ui_font frame_font;

// The image panes in frame client coordinates: one pane, or input and output side by side.
extern bool side_by_side;
extern RECT single_pane_rect;
extern RECT input_pane_rect;
extern RECT output_pane_rect;
// The caption strip above each pane.
extern RECT single_caption_rect;
extern RECT input_caption_rect;
extern RECT output_caption_rect;
// Where the browser stands as a child of the frame (layouts 0 and 2).
extern RECT browser_rect;
// The input pane follows the output pane's zoom and scroll.
extern bool sync_scroll;
// The input pane's own controls; null until the frame makes them.
extern HWND input_zoom_bar;
extern HWND input_horizontal_scroll_bar;
extern HWND input_vertical_scroll_bar;
// Set when the panes' bitmaps must be drawn again.
extern bool display_needs_redraw;
// The mask slot whose window is open, and whether its mask is drawn over the image.
extern mask_slot *open_mask_slot;
extern bool open_mask_shown;

// 0 browser and image, 1 image only, 2 browser only, 3 browser in a separate window.
extern int frame_layout;
// Share of the client width the browser takes in layout 0 (0.1 .. 0.9).
extern double browser_fraction;
// The split bar's choice (0 left and right, 1 top and bottom, 2 automatic) and the
// orientation in use (0 or 1).
extern int split_setting;
extern int split_orientation;
// 0 scroll and zoom, 1 magnifier, 2 readout, 3 histogram, 4 palette, 5 measure.
extern int tool_state;
// 0 the preferences' border colour, 1 black, 2 white.
extern int border_choice;
// Composition guide type + 1000 x guide size; type 0 is none.
extern int guide_setting;
// Clipped highlights and shadows shown; channel mode 0 any channel, 1 all channels.
extern bool show_clipped_highlights;
extern bool show_clipped_shadows;
extern int clipping_channel_mode;
// White Screen mode and the layout it replaced.
extern bool white_screen;
extern int white_screen_layout;
// The clipboard holds an image this program put there.
extern bool program_clipboard;
// Set while the frame acts on a second copy's command line.
extern bool handing_over;
// Set when an unattended start found "Crash Recovery.workspace" and left it for a person: the
// run neither overwrites nor deletes it.
extern bool recovery_file_kept;
// Set by "exit_when_done" on a command line.
extern bool exit_when_done;
// Set while a file open runs; files asked to open meanwhile wait in the queue.  Defined by the
// open road (files/open_image.h).
extern bool file_open_in_progress;

// The frame's bars and scroll bars; null until create_frame_bars makes them.
struct frame_bar_windows
{
    HWND main_toolbar;
    HWND layout;
    HWND output_zoom;
    HWND input_zoom; // also input_zoom_bar
    HWND tools;
    HWND split;
    HWND clipping;
    HWND clipping_channel;
    HWND border;
    HWND guide;
    HWND guide_size;
    HWND monitor_curves;
    HWND proofing;
    HWND auto_recalc;
    HWND horizontal_scroll; // single or output pane
    HWND vertical_scroll;
    HWND input_horizontal_scroll;
    HWND input_vertical_scroll;
};
extern frame_bar_windows frame_bars;
// The x at which the guide bar stands; the guide-size field goes right of it.
extern int guide_bar_x;

// True when the message was a Tab turned into the program's own focus-moving message.
bool handle_tab_key(const MSG *msg);
