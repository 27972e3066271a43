#include "controls/popup_windows.h"

// No tool window is listed yet; only the nesting is kept.
static int disable_depth = 0;

void disable_popup_windows()
{
    disable_depth++;
}

void enable_popup_windows()
{
    if (disable_depth > 0)
        disable_depth--;
}
