// Frame-wide state that other subsystems read.
#pragma once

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

// True when the message was a Tab turned into the program's own focus-moving message.
bool handle_tab_key(const MSG *msg);

