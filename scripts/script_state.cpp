/*
 * Holds the single replay state record and lets a running batch dispatch its thread's window
 * messages.
 */
#include "scripts/script_state.h"

#include "foundation/batch_state.h"
#include "platform/win/win_messages.h"

script_state_record script_state;

void reset_script_state()
{
    script_state = script_state_record{};
}

int pump_batch_messages()
{
    if (!batch_running)
        return 0;
    if (batch_stop_request)
        return batch_stop_request;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // PM_NOREMOVE leaves any message that has just arrived in the queue; the flag is read again
    // because a handler may have raised it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return batch_stop_request;
}
