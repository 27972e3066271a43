#include "shell/frame_state.h"

#include "image/current_image.h"
#include "platform/win/win.h"
#include "controls/control_messages.h"

ui_font frame_font{};
bool side_by_side = false;
RECT single_pane_rect{};
RECT input_pane_rect{};
RECT output_pane_rect{};
RECT single_caption_rect{};
RECT input_caption_rect{};
RECT output_caption_rect{};
RECT browser_rect{};
bool sync_scroll = false;
HWND input_zoom_bar = nullptr;
HWND input_horizontal_scroll_bar = nullptr;
HWND input_vertical_scroll_bar = nullptr;
bool display_needs_redraw = false;
mask_slot *open_mask_slot = nullptr;
bool open_mask_shown = false;

int frame_layout = 0;
double browser_fraction = 0.25;
int split_setting = 0;
int split_orientation = 0;
int tool_state = 0;
int border_choice = 0;
int guide_setting = 0;
bool show_clipped_highlights = false;
bool show_clipped_shadows = false;
int clipping_channel_mode = 0;
bool white_screen = false;
int white_screen_layout = 0;
bool program_clipboard = false;
bool handing_over = false;
bool recovery_file_kept = false;
bool exit_when_done = false;
frame_bar_windows frame_bars{};
int guide_bar_x = 0;

bool handle_tab_key(const MSG *msg)
{
    if (!msg || msg->message != WM_CHAR || msg->wParam != 9)
        return false;
    HWND focus = GetFocus();
    if (!focus || !current_image || !current_image->window)
        return false;
    HWND parent = GetParent(focus);
    if (!parent)
        return false;
    const UINT message = GetKeyState(VK_SHIFT) < 0 ? tab_previous_field_message : tab_next_field_message;
    SendMessageW(parent, message, (WPARAM)GetWindowLongW(focus, GWL_ID), 0);
    return true;
}
