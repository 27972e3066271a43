// The program-wide message box.
#pragma once

#include "platform/win/win_types.h"

// Message-box types and answers used by the program.
#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_YESNOCANCEL 0x0003u
#define MB_YESNO 0x0004u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Shows text with caption and buttons owned by owner; returns the answer.  While a batch runs
// it shows nothing and answers IDOK at once.
int show_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type);
