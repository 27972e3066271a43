/*
 * Checks small helpers by known values: rounding and clamping, the random sequence, bit rows,
 * rectangle geometry, dates, and the key and beep helpers. The random seed and preferences.silent
 * are state that outlives a test, so the tests that change them reset them at the end. The key
 * test drives the headless window layer, where a key press counts once its message is taken from
 * the queue.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "platform/backend/headless.h"
#include "platform/win/win_input.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"
#include "shell/preferences.h"

TEST(rounding, helpers)
{
    // Halves round away from zero, values beyond int saturate, and NaN becomes 0.
    EXPECT_EQ(round_to_int(2.5), 3);
    EXPECT_EQ(round_to_int(-2.5), -3);
    EXPECT_EQ(round_to_int(2.4999), 2);
    EXPECT_EQ(round_to_int(-0.4), 0);
    EXPECT_EQ(round_to_int(1e12), INT_MAX);
    EXPECT_EQ(round_to_int(-1e12), INT_MIN);
    EXPECT_EQ(round_to_int(0.0 / 0.0), 0);
    EXPECT_EQ(abs_int(-5), 5);
    // INT_MIN has no positive counterpart in int, so it comes back unchanged.
    EXPECT_EQ(abs_int(INT_MIN), INT_MIN);
    EXPECT_EQ(clamp_u8(-1), 0);
    EXPECT_EQ(clamp_u8(256), 255);
    EXPECT_EQ(clamp_u8(17), 17);
    EXPECT_EQ(clamp_u16(70000), 65535);
    EXPECT_EQ(clamp_u16(-70000), 0);
    EXPECT_EQ(sinc(0), 1);
    // The argument is in radians: sin(pi/2) / (pi/2) = 2/pi.
    EXPECT_NEAR(sinc(M_PI / 2), 2 / M_PI, 1e-15);
    EXPECT_EQ(raised_cosine(0), 0);
    EXPECT_NEAR(raised_cosine(1), 1, 1e-15);
    EXPECT_NEAR(raised_cosine(0.5), 0.5, 1e-15);
}

TEST(random_numbers, lehmer_sequence)
{
    reset_random_seed();
    EXPECT_EQ(get_random_int(), 1667098105);
    reset_random_seed();
    // Wide enough for state * 41358. The first step is 1234567 * 41358 = 51059221986, which leaves
    // 1667098105 modulo 2147483647.
    long long state = 1234567;
    for (int i = 0; i < 100000; i++)
    {
        state = state * 41358 % 2147483647;
        ASSERT_EQ(get_random_int(), state) << i;
    }
    reset_random_seed();
    double u = get_random_unit();
    EXPECT_EQ(u, 1667098105 / 2147483648.0);
    for (int i = 0; i < 1000; i++)
    {
        // States run from 1 to 2147483646, so dividing by 2147483648 can give neither 0 nor 1.
        u = get_random_unit();
        ASSERT_GT(u, 0);
        ASSERT_LT(u, 1);
    }
    for (int i = 0; i < 20; i++)
    {
        // A state of 0 would stay 0 for good, so a seed from the clock must not reduce to it.
        reseed_random_from_time();
        int v = get_random_int();
        ASSERT_GT(v, 0);
        ASSERT_LT(v, 2147483647);
    }
    reset_random_seed();
}

TEST(bit_rows, most_significant_bit_first)
{
    uint8_t row[2] = {0x80, 0};
    EXPECT_EQ(test_bit(row, 0), 255);
    EXPECT_EQ(test_bit(row, 7), 0);
    // Bit 9 is in byte 1, second from the top: 0x80 >> 1 = 0x40.
    set_bit(row, 9);
    EXPECT_EQ(row[1], 0x40);
    toggle_bit(row, 9);
    toggle_bit(row, 15);
    EXPECT_EQ(row[1], 0x01);
    clear_bit(row, 0);
    EXPECT_EQ(row[0], 0);
}

TEST(geometry, point_in_rect_and_segment_clipping)
{
    // Corners may come in either order, and points on the edge count as inside.
    EXPECT_TRUE(is_point_in_rect(5, 5, 10, 10, 0, 0));
    EXPECT_TRUE(is_point_in_rect(10, 0, 0, 10, 10, 0));
    EXPECT_FALSE(is_point_in_rect(10.5, 5, 0, 0, 10, 10));

    double x1, y1, x2, y2;
    EXPECT_TRUE(clip_segment_to_rect(-10, 5, 10, 5, 0, 0, 20, 20, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 5);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 5);
    EXPECT_FALSE(clip_segment_to_rect(-10, 5, -1, 7, 0, 0, 20, 20, &x1, &y1, &x2, &y2));
    EXPECT_TRUE(clip_segment_to_rect(-10, -10, 30, 30, 0, 0, 20, 20, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 20);
    EXPECT_EQ(y2, 20);
    // Vertical: both ends share one x, so the clipping cannot divide by their difference.
    EXPECT_TRUE(clip_segment_to_rect(5, -10, 5, 30, 0, 0, 20, 20, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(y2, 20);
    EXPECT_TRUE(clip_segment_to_rect(0, 0, 20, 0, 0, 0, 20, 20, &x1, &y1, &x2, &y2)); // on the edge
}

TEST(dates, local_date_and_time_as_integers)
{
    int today = get_today_yyyymmdd();
    EXPECT_GT(today, 20000101);
    EXPECT_GE(today % 100, 1);
    int now = get_now_hhmmss();
    EXPECT_LT(now, 240000);
    // Below 61 leaves room for a leap second, 60.
    EXPECT_LT(now % 100, 61);
}

TEST(keys_and_beep, read_the_window_layer)
{
    headless_reset();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"keys test";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"keys test", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    SetFocus(w);
    EXPECT_TRUE(is_ctrl_up());
    // Key state as of the last key message taken from the queue.
    headless_key(VK_CONTROL, true);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(is_ctrl_down());
    EXPECT_FALSE(is_ctrl_up());
    EXPECT_FALSE(is_alt_down());
    EXPECT_FALSE(is_shift_down());
    headless_key(VK_CONTROL, false);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(is_ctrl_up());

    int before = headless_beep_count();
    beep();
    EXPECT_EQ(headless_beep_count(), before + 1);
    preferences.silent = 1;
    beep();
    EXPECT_EQ(headless_beep_count(), before + 1);
    preferences.silent = 0;
    headless_reset();
}
