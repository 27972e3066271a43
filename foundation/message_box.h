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

// Shows text with caption and buttons owned by owner; returns the answer.  With nobody to
// answer (is_unattended) it takes the box's safe answer at once; while a batch runs it shows
// nothing and answers IDOK at once.
int show_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type);

// What the user interface does around every modal box: its floating popup windows step aside
// while the box is shown.  The shell fills the members at start-up; a null member does nothing.
struct modal_box_hooks
{
    void (*disable_popups)();
    void (*enable_popups)();
};

extern modal_box_hooks modal_hooks;

// Called around a modal box or dialog of any kind, so popups step aside while it is shown.
void begin_modal_box();
void end_modal_box();
