#include "shell/main_toolbar.h"

HWND create_main_toolbar(HWND, int, int, int)
{
    return nullptr;
}

void update_toolbar_buttons() {}
