/*
 * Checks the batch message pump by setting the two global batch flags, posting one message to the
 * thread's own queue and looking whether it is still there, and checks the values a script state
 * reset leaves.
 */
#include <gtest/gtest.h>

#include "foundation/batch_state.h"
#include "platform/win/win_messages.h"
#include "scripts/script_state.h"

namespace
{

// Filters on a single message number, so other messages in the queue are not disturbed.
bool take_posted_message()
{
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE);
}

} // namespace

TEST(script_state_test, pump_dispatches_only_while_a_batch_runs_without_stop)
{
    struct
    {
        int running, stop;
        int result;
        bool left_pending;
    } cases[] = {{0, 0, 0, true}, {0, 1, 0, true}, {1, 1, 1, true}, {1, 0, 0, false}};
    for (auto &c : cases)
    {
        batch_running = c.running;
        batch_stop_request = c.stop;
        PostMessageW(nullptr, WM_APP + 7, 0, 0);
        EXPECT_EQ(pump_batch_messages(), c.result) << c.running << c.stop;
        EXPECT_EQ(take_posted_message(), c.left_pending) << c.running << c.stop;
        // Empties the queue, so a message left by one case cannot count in the next.
        while (take_posted_message())
        {
        }
    }
    batch_running = 0;
    batch_stop_request = 0;
}

TEST(script_state_test, reset_gives_start_values)
{
    script_state.script_running = 1;
    script_state.top_level_index = 5;
    reset_script_state();
    EXPECT_EQ(script_state.script_running, 0);
    EXPECT_EQ(script_state.top_level_index, -1);
    EXPECT_EQ(script_state.associated_original_type, -1);
    EXPECT_EQ(script_state.workspace_to_recover, 2);
}
