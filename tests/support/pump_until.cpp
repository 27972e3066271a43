#include "tests/support/pump_until.h"

#include <chrono>

#include "framework/recompute.h"
#include "image/busy_indicator.h"
#include "platform/backend/gtk.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"

bool pump_until(const std::function<bool()> &seen, int seconds)
{
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool shown = seen();
    while (!shown && std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        shown = seen();
    }
    KillTimer(nullptr, timer);
    return shown || seen();
}

namespace
{

unsigned questions_asked = 0, questions_answered = 0;

// The loop asks only when it is about to wait with nothing to take and every window drawn.
bool answer_idle(unsigned questions)
{
    if (busy_count > 0 || recompute_running)
        return false;
    questions_answered = questions;
    return true;
}

} // namespace

bool pump_until_idle(int seconds)
{
    // The layer keeps the first answer it is given; this process gives no other.
    listen_for_idle_questions(answer_idle);
    note_idle_question();
    const unsigned asked = ++questions_asked;
    return pump_until([asked] { return questions_answered >= asked; }, seconds);
}
