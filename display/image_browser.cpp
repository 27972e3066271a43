/*
 * Holds the browser's window handle, which starts out null.
 */
#include "display/image_browser.h"

HWND image_browser_window = nullptr;
