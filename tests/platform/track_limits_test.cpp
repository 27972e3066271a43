// The sizes a person may drag a top-level window to, as the layer gives them to the desktop: the
// window's own track sizes, asked again each time, and none for a window without a sizing border.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win_internal.h"
#include "tests/platform/window_fixture.h"

namespace
{

std::vector<HWND> track_limits_changed;

void track_limits_record_change(HWND top)
{
    track_limits_changed.push_back(top);
}

// The headless backend that also notes which top-level windows it was told changed.
struct track_limits_recording_backend
{
    platform_backend backend = *get_headless_backend();
    track_limits_recording_backend()
    {
        track_limits_changed.clear();
        backend.window_changed = track_limits_record_change;
        set_platform_backend(&backend);
    }
    ~track_limits_recording_backend() { set_platform_backend(get_headless_backend()); }
};

} // namespace

TEST_F(window_test, track_limits_follow_the_window_answer_and_its_sizing_border)
{
    SIZE answer_min{300, 200}, answer_max{900, 250};
    test_state().handler = [&](HWND, UINT m, WPARAM, LPARAM lp, LRESULT *)
    {
        if (m != WM_GETMINMAXINFO)
            return false;
        MINMAXINFO *info = (MINMAXINFO *)lp;
        info->ptMinTrackSize = POINT{answer_min.cx, answer_min.cy};
        info->ptMaxTrackSize = POINT{answer_max.cx, answer_max.cy};
        return true;
    };
    HWND w = make_top(100, 100, 400, 220);
    SIZE min{}, max{};
    ASSERT_TRUE(get_track_limits(w, &min, &max));
    EXPECT_EQ(min.cx, 300);
    EXPECT_EQ(min.cy, 200);
    EXPECT_EQ(max.cx, 900);
    EXPECT_EQ(max.cy, 250);

    // A window that changes its limits is asked again; a maximum below the minimum is the minimum.
    answer_min = SIZE{500, 260};
    ASSERT_TRUE(get_track_limits(w, &min, &max));
    EXPECT_EQ(min.cx, 500);
    EXPECT_EQ(min.cy, 260);
    EXPECT_EQ(max.cx, 900);
    EXPECT_EQ(max.cy, 260);

    // The layer's own sizing holds to the same limits.
    SetWindowPos(w, nullptr, 0, 0, 2000, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 900);
    EXPECT_EQ(r.bottom - r.top, 260);

    // Children and windows without a sizing border are sized by the program alone.
    HWND child = make_child(w, 0, 0, 50, 50);
    EXPECT_FALSE(get_track_limits(child, &min, &max));
    HWND fixed = make_top(100, 100, 400, 220, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    EXPECT_FALSE(get_track_limits(fixed, &min, &max));
    SetWindowPos(fixed, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(fixed, &r);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 90);
}

// A style changed and announced with SWP_FRAMECHANGED reaches the screen, even when the rectangle
// stays: the desktop must learn that the window lost or gained its sizing border.
TEST_F(window_test, frame_change_tells_the_screen_of_the_new_sizing_border)
{
    HWND w = make_top(100, 100, 400, 300);
    track_limits_recording_backend recording;
    SIZE min{}, max{};
    ASSERT_TRUE(get_track_limits(w, &min, &max));
    SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) & ~WS_THICKFRAME);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ASSERT_EQ(track_limits_changed, std::vector<HWND>{w});
    EXPECT_FALSE(get_track_limits(w, &min, &max));
}
