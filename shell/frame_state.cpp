#include "shell/frame_state.h"

HWND frame_window = nullptr;
bool frame_shutting_down = false;
HACCEL frame_accelerators = nullptr;

bool handle_tab_key(const MSG *)
{
    return false;
}

void update_toolbar_buttons() {}
