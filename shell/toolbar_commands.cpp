#include "shell/toolbar_commands.h"

#include "shell/frame_state.h"
#include "platform/win/win.h"

// Weak, so that the toolbar's own definitions take their place when they are linked in.
__attribute__((weak)) void send_toolbar_command(int, int) {}

__attribute__((weak)) void update_guide_size_field()
{
    if (!frame_bars.guide_size)
        return;
    const int type = guide_setting % 1000;
    ShowWindow(frame_bars.guide_size, !white_screen && (type == 1 || type == 8) ? SW_SHOW : SW_HIDE);
}
