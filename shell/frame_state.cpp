#include "shell/frame_state.h"

HWND frame_window = nullptr;
bool frame_shutting_down = false;
ui_font frame_font{};
HACCEL frame_accelerators = nullptr;

bool handle_tab_key(const MSG *)
{
    return false;
}

void update_toolbar_buttons() {}
