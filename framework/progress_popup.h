// The program-wide progress and status popups as the lower layers reach them: through hooks the
// shell installs at start.  Without hooks (headless tools, benchmarks) nothing is shown and
// nothing cancels.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct progress_popup_hooks
{
    HWND (*begin_progress)(int32_t minimum, int32_t maximum, const char16_t *title, bool cancellable);
    // Non-zero when the work must stop.
    int (*update_progress)(int32_t position);
    void (*end_progress)();
    void (*show_status)(const char16_t *text);
    void (*hide_status)();
};

extern progress_popup_hooks progress_popup_calls;

HWND popup_begin_progress(int32_t minimum, int32_t maximum, const char16_t *title, bool cancellable);
int popup_update_progress(int32_t position);
void popup_end_progress();
void popup_show_status(const char16_t *text);
void popup_hide_status();
