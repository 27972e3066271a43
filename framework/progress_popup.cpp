/*
 * Forwards each popup call to the matching hook in progress_popup_calls, whose members all start
 * null, and does nothing where the hook is null.
 */
#include "framework/progress_popup.h"

progress_popup_hooks progress_popup_calls = {};

HWND popup_begin_progress(int32_t minimum, int32_t maximum, const char16_t *title, bool cancellable)
{
    return progress_popup_calls.begin_progress
               ? progress_popup_calls.begin_progress(minimum, maximum, title, cancellable)
               : nullptr;
}

int popup_update_progress(int32_t position)
{
    // Without a hook the answer is 0, so work that polls for a stop runs to its end.
    return progress_popup_calls.update_progress ? progress_popup_calls.update_progress(position) : 0;
}

void popup_end_progress()
{
    if (progress_popup_calls.end_progress)
        progress_popup_calls.end_progress();
}

void popup_show_status(const char16_t *text)
{
    if (progress_popup_calls.show_status)
        progress_popup_calls.show_status(text);
}

void popup_hide_status()
{
    if (progress_popup_calls.hide_status)
        progress_popup_calls.hide_status();
}
