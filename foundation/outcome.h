// The result of opening, writing and checking, where the user may cancel as well as the work
// fail. Calls that can only fail return bool, true on failure.
#pragma once

enum class outcome
{
    ok,
    cancelled,
    failed,
};
