#include "shell/frame_commands.h"

#include "foundation/format_text.h"

void run_frame_command(HWND, int)
{
    report_not_available_yet(u"This command");
}
