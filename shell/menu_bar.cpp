#include "shell/menu_bar.h"

void set_menu_bar_rect(int, int, int, int) {}

void paint_menu_bar(HDC) {}

bool track_menu_bar_hover(int, int)
{
    return false;
}

bool handle_menu_bar_click(int, int)
{
    return false;
}
