#include "display/tool_windows.h"

#include <initializer_list>

#include "image/tree_messages.h"
#include "platform/win/win.h"

HWND readout_window = nullptr;
HWND magnifier_window = nullptr;
HWND histogram_window = nullptr;
HWND measure_window = nullptr;
HWND preview_window = nullptr;
image *preview_image = nullptr;
HWND image_info_window = nullptr;

void notify_tool_windows()
{
    // In this order: Histogram, Magnifier, Readout, Measure, then Image Info.
    for (HWND window : {histogram_window, magnifier_window, readout_window, measure_window, image_info_window})
        if (window && IsWindow(window))
            SendMessageW(window, tool_refresh_message, 0, 0);
}
