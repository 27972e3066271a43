// The three-way result of opening, writing and checking.
#pragma once

enum class outcome
{
    ok,
    cancelled,
    failed,
};
