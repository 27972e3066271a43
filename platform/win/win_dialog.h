// Message boxes.  (Dialog templates come with the controls.)
#pragma once

#include "platform/win/win_input.h"

// Buttons and answers; the same words the program's message-box wrapper declares.
#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_ABORTRETRYIGNORE 0x0002u
#define MB_YESNOCANCEL 0x0003u
#define MB_YESNO 0x0004u
#define MB_RETRYCANCEL 0x0005u
#define MB_TYPEMASK 0x000Fu
#define MB_DEFBUTTON2 0x0100u
#define MB_DEFBUTTON3 0x0200u
#define MB_APPLMODAL 0x0000u
#define MB_SYSTEMMODAL 0x1000u
#define MB_TASKMODAL 0x2000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a modal message box owned by owner (disabled while the box is up) and returns the
// button chosen.  The headless backend answers through a hook set by a test, else with the
// box's default button.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
