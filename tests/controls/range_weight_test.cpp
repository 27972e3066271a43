#include "controls/range_weight.h"

#include <gtest/gtest.h>

TEST(range_weight, normal_and_wrapped_ranges)
{
    struct weight_case
    {
        int v, outer_start, outer_end, inner_start, inner_end, weight;
    } cases[] = {
        {1000, 0, 10008, 2000, 4000, 127},
        {3000, 0, 10008, 2000, 4000, 255},
        {7004, 0, 10008, 2000, 4000, 128},
        {0, 0, 10008, 2000, 4000, 0},
        {10008, 0, 10008, 2000, 4000, 0},
        // No rising ramp when the outer start is the inner start, no falling one likewise.
        {1999, 2000, 10008, 2000, 4000, 0},
        {2000, 2000, 10008, 2000, 4000, 255},
        {4001, 0, 4000, 2000, 4000, 0},
        // Outer limits on the wrong side count as the inner ones.
        {1999, 3000, 10008, 2000, 4000, 0},
        // Wrapped: 0 between the inner limits, 255 beyond the outer ones.
        {5000, 9000, 1000, 8000, 2000, 0},
        {500, 9000, 1000, 8000, 2000, 255},
        {9500, 9000, 1000, 8000, 2000, 255},
        {1500, 9000, 1000, 8000, 2000, 128},
        {8500, 9000, 1000, 8000, 2000, 127},
        // A single point range is normal.
        {5000, 5000, 5000, 5000, 5000, 255},
        {5001, 5000, 5000, 5000, 5000, 0},
    };
    for (const weight_case &c : cases)
        EXPECT_EQ(get_range_weight(c.v, c.outer_start, c.outer_end, c.inner_start, c.inner_end), c.weight)
            << c.v << " " << c.outer_start << " " << c.outer_end << " " << c.inner_start << " " << c.inner_end;
}
