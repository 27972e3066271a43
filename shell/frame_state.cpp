#include "shell/frame_state.h"

ui_font frame_font{};
bool side_by_side = false;
RECT single_pane_rect{};
RECT input_pane_rect{};
RECT output_pane_rect{};
bool sync_scroll = false;
HWND input_zoom_bar = nullptr;
HWND input_horizontal_scroll_bar = nullptr;
HWND input_vertical_scroll_bar = nullptr;
bool display_needs_redraw = false;
mask_slot *open_mask_slot = nullptr;
bool open_mask_shown = false;

bool handle_tab_key(const MSG *)
{
    return false;
}
