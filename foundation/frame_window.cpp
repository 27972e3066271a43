/*
 * Holds the shared frame state, at its values before start-up.
 */
#include "foundation/frame_window.h"

HWND frame_window = nullptr;
bool frame_shutting_down = false;
HACCEL frame_accelerators = nullptr;
