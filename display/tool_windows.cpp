#include "display/tool_windows.h"

HWND readout_window = nullptr;
HWND magnifier_window = nullptr;
HWND histogram_window = nullptr;
HWND measure_window = nullptr;
HWND preview_window = nullptr;
image *preview_image = nullptr;
HWND image_info_window = nullptr;

void notify_tool_windows() {}
