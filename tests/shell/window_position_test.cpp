/*
 * Checks where windows end up by moving them on a simulated desktop and reading their rectangles
 * back. The fixture builds a fresh desktop with one monitor and a frame window for every test,
 * then sets the globals the placement code works from: frame_window, frame_font, preferences and
 * current_image. A test changes one of these or the monitors, calls a placement function and
 * compares the result with sums made from the frame's edges, the window's size and the font
 * spacing of 6. The numbers therefore hold only as long as the fixture's frame and font stay as
 * they are.
 */
#include <gtest/gtest.h>

#include "foundation/monitor_area.h"
#include "image/current_image.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "shell/window_position.h"
#include "transformations/transformation_table.h"

namespace
{

// Leaves every message to the default handling, so that the tested functions alone decide where a
// window goes.
LRESULT plain_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A frame at 100,100 .. 1100,900 on the default 1920 x 1040 work area, s = 6.
struct placement_test : testing::Test
{
    void SetUp() override
    {
        // The class below is registered again under the same name for each test, which works only
        // on a desktop that has forgotten the earlier one.
        headless_reset();
        WNDCLASSW wc{};
        wc.lpfnWndProc = plain_window_proc;
        wc.lpszClassName = u"placement test";
        ASSERT_NE(RegisterClassW(&wc), 0);
        frame_window = make_window(100, 100, 1000, 800);
        frame_font = ui_font{};
        set_ui_font_metrics(&frame_font, 16);
        // The expected positions are worked out with this spacing, so the test stops here if the
        // font metrics give another.
        ASSERT_EQ(frame_font.spacing, 6);
        preferences.initial_dialog_position = 0;
    }
    void TearDown() override
    {
        frame_window = nullptr;
        // A test may have pointed this at an image on its own stack, which is gone by now.
        current_image = nullptr;
        preferences.initial_dialog_position = 0;
        headless_reset();
    }
    HWND make_window(int x, int y, int w, int h)
    {
        // A bare popup style has no caption or sizing border, so the outer rectangle is just the
        // numbers given.
        HWND window = CreateWindowExW(0, u"placement test", u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                      nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }
    static RECT rect_of(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }
};

// The second monitor ends where the first begins, so its x coordinates are negative. The first
// rectangle of each entry is the whole monitor and the second its work area, which is 40 shorter.
void set_two_monitors_second_on_the_left()
{
    headless_monitor monitors[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
                                   {{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, 96}};
    headless_set_monitors(monitors, 2);
}

} // namespace

// The left edge is 100 + 6 = 106, the right-hand place 1100 - 200 - 6 = 894 and the bottom one 900
// - 100 - 6 = 794. Centred places subtract half of the size less the spacing: (200 - 6) / 2 = 97
// and (100 - 6) / 2 = 47. Choices 2 to 5 want a second monitor and fall back to the frame's lower
// corners without one.
TEST_F(placement_test, tool_windows_go_where_the_preference_says_with_one_monitor)
{
    // Frame 100..1100 x 100..900; window 200 x 100.
    struct
    {
        int position, x, y;
    } cases[] = {
        {0, 106, 794},           // lower left
        {1, 894, 794},           // lower right
        {2, 106, 794},           // second monitor wanted: lower left of the frame
        {3, 894, 794},           // lower right, not the same side
        {4, 106, 794},           //
        {5, 894, 794},           //
        {6, 600 - 97, 794},      // bottom centre: (w - s) / 2 left of the middle
        {7, 600 - 97, 500 - 47}, // centre of the frame
        {42, 106, 794},          // out of range: lower left
    };
    // One window serves all cases, so each place must come out right from wherever the case before
    // left it.
    HWND window = make_window(0, 0, 200, 100);
    for (const auto &c : cases)
    {
        preferences.initial_dialog_position = c.position;
        place_tool_window_default(window);
        RECT r = rect_of(window);
        EXPECT_EQ(r.left, c.x) << c.position;
        EXPECT_EQ(r.top, c.y) << c.position;
        EXPECT_EQ(r.right - r.left, 200);
    }
}

TEST_F(placement_test, a_second_monitor_left_of_the_first_is_found)
{
    set_two_monitors_second_on_the_left();
    preferences.initial_dialog_position = 7;
    int x = 0, y = 0;
    // The middle of the second work area: -1280 / 2 = -640 and 984 / 2 = 492. A tool window of 200
    // x 100 is then set 97 and 47 back from that point.
    get_new_window_position(&x, &y);
    EXPECT_EQ(x, -640);
    EXPECT_EQ(y, 492);
    HWND window = make_window(0, 0, 200, 100);
    place_tool_window(window, nullptr);
    EXPECT_EQ(rect_of(window).left, -640 - 97);
    EXPECT_EQ(rect_of(window).top, 492 - 47);
    // Choice 5 is the upper left corner of the second monitor, one spacing in from both edges.
    preferences.initial_dialog_position = 5;
    place_tool_window(window, nullptr);
    EXPECT_EQ(rect_of(window).left, -1280 + 6);
    EXPECT_EQ(rect_of(window).top, 6);

    // The frame's corners ignore the second monitor; so does the new-window position.
    preferences.initial_dialog_position = 1;
    get_new_window_position(&x, &y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 500);
}

TEST_F(placement_test, windows_off_the_monitor_come_back_a_spacing_inside)
{
    // Reaches to 2100 x 1200, past both far edges, so it is pushed back to end at 1914 x 1034.
    HWND window = make_window(1800, 1000, 300, 200);
    keep_window_on_monitor(window);
    RECT r = rect_of(window);
    EXPECT_EQ(r.right, 1920 - 6);
    EXPECT_EQ(r.bottom, 1040 - 6);
    SetWindowPos(window, nullptr, -50, -20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    keep_window_on_monitor(window);
    EXPECT_EQ(rect_of(window).left, 6);
    EXPECT_EQ(rect_of(window).top, 6);

    // A maximized frame is left where it is.
    ShowWindow(frame_window, SW_SHOWMAXIMIZED);
    RECT before = rect_of(frame_window);
    keep_window_on_monitor(frame_window);
    EXPECT_EQ(rect_of(frame_window).left, before.left);
    EXPECT_EQ(rect_of(frame_window).bottom, before.bottom);
}

TEST_F(placement_test, popups_fit_four_pixels_inside_the_work_area)
{
    HWND window = make_window(1800, 1040 - 100, 50, 50);
    int x = 0, y = 0;
    // From 940 a popup 200 high would pass 1040, so it goes up to 1040 - 200 - 4 = 836, and
    // likewise left to 1920 - 300 - 4 = 1616.
    fit_popup_on_monitor(window, 300, 200, &x, &y);
    EXPECT_EQ(y, 1040 - 204);
    EXPECT_EQ(x, 1920 - 304);
    HWND inside = make_window(10, 10, 50, 50);
    // x and y still hold the last result and come back as 10, so they are pure outputs: the start
    // is the window's own corner.
    fit_popup_on_monitor(inside, 300, 200, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
}

TEST_F(placement_test, a_saved_placement_wins_and_a_minimized_window_goes_lower_left)
{
    transformation_entry *row = find_transformation(u"gamma_adjust");
    ASSERT_NE(row, nullptr);
    // The last rectangle is the restored position, 300,200 to 700,500. It brings its own size, so
    // the window grows from 200 x 100 to 400 x 300.
    WINDOWPLACEMENT saved{sizeof(WINDOWPLACEMENT), 0, SW_SHOWNORMAL, {0, 0}, {0, 0}, {300, 200, 700, 500}};
    set_initial_window_placement(u"gamma_adjust", &saved);
    preferences.initial_dialog_position = 1;
    HWND window = make_window(0, 0, 200, 100);
    place_tool_window(window, u"gamma_adjust");
    RECT r = rect_of(window);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    // An emptied placement counts as none saved, and preference 1 applies again. The window keeps
    // its width of 400, so its right edge is compared. The row also belongs to a shared table and
    // should not keep the test's values.
    row->initial_placement = WINDOWPLACEMENT{};
    place_tool_window(window, u"gamma_adjust");
    EXPECT_EQ(rect_of(window).right, 1100 - 6);

    // The preference still says lower right, yet the minimized window gets the lower left. The
    // place shows only once it is restored.
    ShowWindow(window, SW_MINIMIZE);
    place_tool_window(window, nullptr);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(rect_of(window).left, 106);
}

TEST_F(placement_test, sizes_follow_the_client_area_and_the_monitor)
{
    HWND window = make_window(50, 60, 10, 10);
    // The style passed in sets the border allowance, not the popup style the window was made with.
    set_client_size(window, WS_OVERLAPPEDWINDOW, 320, 240);
    RECT client{};
    GetClientRect(window, &client);
    RECT expected{0, 0, 320, 240};
    adjust_window_rect_dpi(&expected, WS_OVERLAPPEDWINDOW, window);
    EXPECT_EQ(rect_of(window).right - rect_of(window).left, expected.right - expected.left);
    EXPECT_EQ(rect_of(window).left, 50);

    // The fraction is taken of the work area: half of 1040 is 520, where the whole monitor would
    // give 540.
    size_window_to_monitor_fraction(window, 0.5);
    RECT r = rect_of(window);
    EXPECT_EQ(r.right - r.left, 960);
    EXPECT_EQ(r.bottom - r.top, 520);
    EXPECT_EQ(r.left, 50);

    RECT target{5, 6, 105, 206};
    set_window_rect(window, &target);
    // A null window must be accepted and do nothing.
    set_window_rect(nullptr, &target);
    EXPECT_EQ(rect_of(window).bottom, 206);
    center_window_on_frame(window);
    EXPECT_EQ(rect_of(window).left, 600 - 50);
    EXPECT_EQ(rect_of(window).top, 500 - 100);
}

TEST_F(placement_test, windows_beside_the_transformation_window)
{
    image img{};
    img.window = make_window(300, 250, 400, 300); // more room below it
    current_image = &img;
    HWND window = make_window(0, 0, 200, 100);
    // The window lines up with the image's left edge and sits one spacing above the frame's
    // bottom, at 794.
    place_near_current_window(window);
    EXPECT_EQ(rect_of(window).left, 300);
    EXPECT_EQ(rect_of(window).top, 900 - 6 - 100);
    // Above the image there is room: 250 - 6 - 100 = 144 is still below the frame's top at 100.
    // After the move to 120 it would be 14, so the window goes underneath, at 426.
    place_near_transformation_window(window);
    EXPECT_EQ(rect_of(window).top, 250 - 6 - 100);
    SetWindowPos(img.window, nullptr, 300, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    place_near_transformation_window(window); // no room above inside the frame
    EXPECT_EQ(rect_of(window).top, 120 + 300 + 6);

    // Without a transformation window the preference decides.
    current_image = nullptr;
    preferences.initial_dialog_position = 1;
    place_near_current_window(window);
    EXPECT_EQ(rect_of(window).left, 1100 - 200);
    EXPECT_EQ(rect_of(window).top, 100 + 2 * frame_font.button_size);
}

TEST_F(placement_test, popups_sticking_out_of_the_frame_move_inside_and_the_monitor_size_is_whole)
{
    // Owned by the frame (100,100 .. 1100,900): out at the bottom and right by 50.
    HWND popup = CreateWindowExW(0, u"placement test", u"", WS_POPUP | WS_VISIBLE, 900, 700, 250, 250, frame_window,
                                 nullptr, nullptr, nullptr);
    // The popup ends at 1150 x 950. It is brought back to eight spacings, 48 pixels, inside the
    // frame: 1052 x 852.
    keep_popup_inside_parent(popup);
    const RECT r = rect_of(popup);
    EXPECT_EQ(r.bottom, 900 - 8 * 6);
    EXPECT_EQ(r.right, 1100 - 8 * 6);
    // Inside already: not moved.
    SetWindowPos(popup, nullptr, 300, 300, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    keep_popup_inside_parent(popup);
    EXPECT_EQ(rect_of(popup).left, 300);
    EXPECT_EQ(rect_of(popup).top, 300);
    RECT monitor{};
    get_frame_monitor_size(&monitor);
    EXPECT_EQ(monitor.left, 0);
    EXPECT_EQ(monitor.right, 1920);
    EXPECT_EQ(monitor.bottom, 1080); // the whole monitor, not its work area
}
