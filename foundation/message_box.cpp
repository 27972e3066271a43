#include "foundation/message_box.h"

#include "foundation/batch_state.h"
#include "platform/win/win_dialog.h"

modal_box_hooks modal_hooks = {};

void begin_modal_box()
{
    if (modal_hooks.disable_popups)
        modal_hooks.disable_popups();
}

void end_modal_box()
{
    if (modal_hooks.enable_popups)
        modal_hooks.enable_popups();
}

int show_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type)
{
    // Nobody to answer: the safe answer, before a batch's OK (which would carry on).
    if (is_unattended())
        return answer_unattended_box(text, caption, type);
    if (batch_running)
        return IDOK;
    begin_modal_box();
    const int answer = MessageBoxW(owner, text, caption, type);
    end_modal_box();
    return answer;
}
