/*
 * Runs the system message box with the program's popup windows disabled until it closes, so the
 * two calls must stay paired.
 */
#include "controls/message_box.h"

#include "controls/popup_windows.h"
#include "platform/win/win_dialog.h"
#include "scripts/batch_state.h"

int show_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type)
{
    if (batch_running)
        return IDOK;
    disable_popup_windows();
    const int answer = MessageBoxW(owner, text, caption, type);
    enable_popup_windows();
    return answer;
}
