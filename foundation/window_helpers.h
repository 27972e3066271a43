// Small helpers on windows that many controls share.
#pragma once

#include "platform/win/win_types.h"

// Gives an edit control the keyboard focus and selects all of its text.
void focus_and_select_all(HWND edit);
