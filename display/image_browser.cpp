#include "display/image_browser.h"

HWND image_browser_window = nullptr;

// The browser and panes are not built yet: with no window there is nothing to lay out or paint.
void relayout_browser() {}
void scroll_browser_to_current() {}
void save_browser_scroll() {}
void restore_browser_scroll() {}
