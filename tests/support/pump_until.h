// The waits of a test that owns windows: it serves them (timers included) while it looks for
// the state it waits for, under the one limit of every wait.
#pragma once

#include <functional>

#include "tests/support/wait_until.h"

// Takes and dispatches this thread's messages, a short timer keeping the loop turning, until
// seen() holds (then true) or the limit has passed (then false, after a last look).
bool pump_until(const std::function<bool()> &seen, int seconds = test_wait_seconds);

// Pumps until this thread is idle as the program's own idle answer has it: every message
// taken, no short timer set a moment ago still to fire for the first time, every shown window
// mapped and drawn, and nothing busy (no progress popup, no recompute). False at the limit.
bool pump_until_idle(int seconds = test_wait_seconds);
