// The Three Zone and Two Zone windows on the headless backend: the lines they write back, the
// older keys they still read, what Cancel leaves on an edited image, and the zone graph's bar,
// handles, tabs and reset items.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/transformation_entries.h"
#include "transformations/tone/zone_window.h"

namespace
{

// Opens the zone windows on an edited image and works them as a user would, with clicks, drags and
// command messages, then checks the image's command line, its output type, the pixels drawn and
// which controls show. The fixture puts a 16-bit photo in the image tree with the edited image
// after it; open_with gives that image a line and opens the window the line names. The bar, strip
// and tabs rectangles are shared by the drag, click and pixel helpers, so read_layout has to run
// after a window opens and again after it is resized.
class zone_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    image *edited = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // Globals that an earlier test in the same process may have left set.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        // A 16-bit source lets the tests tell a preview from a final result by the output type
        // alone: rgb24 against rgb48.
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb48, 40, 30, 300.0));
        fill_pattern(&photo->output, 9);
        ASSERT_FALSE(insert_image_after(&edited, photo, 1, 0, 0, 0, bypass_active, u"Zones"));
        edited->editing = 1;
    }

    void TearDown() override
    {
        // The images go before the base fixture is torn down, as SetUp made them after it was set
        // up.
        destroy_image_root();
        control_test::TearDown();
    }

    // Opens the window on the edited image with the line.
    void open_with(const std::u16string &line)
    {
        // The line goes on the image as well as into the arguments, so key_value has something to
        // read even before the window writes its own.
        replace_text(&edited->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        // The first token names the command, so the same helper opens both three_zone and
        // two_zone.
        EXPECT_EQ(open_entry_of(args.tokens[0])(edited, args.count, args.tokens), 0);
        free_args(&args);
    }

    // The value of a key in the edited image's line, -1 when missing.
    int key_value(const char16_t *key) const
    {
        arg_list args;
        split_args(&args, edited->command_line ? edited->command_line : u"");
        // Since -1 also means a missing key, settings that may really be -1, such as a brightness,
        // are better checked against the whole line.
        int value = -1;
        get_int_arg(args.count, args.tokens, key, &value);
        free_args(&args);
        return value;
    }

    RECT bar{}, strip{}, tabs{};

    void read_layout() { ASSERT_TRUE(get_zone_graph_layout(edited->window, &bar, &strip, &tabs)); }

    // The right edge counts as a pixel of the strip, hence the + 1: a strip whose edges lie 256
    // apart is passed as 257 wide.
    int level_x(int v) const { return zone_level_x(strip.left, strip.right - strip.left + 1, v); }

    // Presses on the handle at level `from` and lets go at x.
    void drag_handle(int from, int x)
    {
        const int y = (strip.top + strip.bottom) / 2;
        // The press has to land on the handle, so `from` must be the level where it stands now,
        // not where it stood when the window opened.
        press(edited->window, level_x(from), y);
        drag(edited->window, x, y);
        release(edited->window, x, y);
    }

    void click_tab(int tab, int count)
    {
        const int width = tabs.right - tabs.left;
        // Aims at the middle of the tab: with 400 pixels and 4 tabs, tab 1 is clicked at 100 + 50
        // = 150 from the left. Multiplying before dividing keeps rounding from adding up over the
        // tabs.
        click(edited->window, tabs.left + tab * width / count + width / (2 * count), (tabs.top + tabs.bottom) / 2);
    }

    // The line the window writes back at OK.
    std::u16string rewritten(const std::u16string &line)
    {
        open_with(line);
        SendMessageW(edited->window, WM_COMMAND, button_ok, 1);
        return edited->command_line ? edited->command_line : u"";
    }
};

} // namespace

TEST_F(zone_windows_test, every_key_reads_back_as_written)
{
    // Compared as a whole string, so the keys must stand in the order the window writes them, and
    // a key added to the window has to be added here too.
    const std::u16string three =
        u"three_zone 0 whichtab 2 display_mode 1 histexpand 2 hsl 0 b 10 w 240 bm 60 mw 190 bmblur 12 mwblur 40 "
        u"highlight_amount 200 shadow_amount 100 midtone_amount 50 bm_amount1 30 mw_amount1 20 "
        u"highlight_brightness 10 highlight_contrast -20 highlight_saturation 30 highlight_add 102030 "
        u"highlight_remove 405060 shadow_brightness -40 shadow_contrast 50 shadow_saturation -60 shadow_add 708090 "
        u"shadow_remove a0b0c0 midtone_brightness 70 midtone_contrast -80 midtone_saturation 90 midtone_add d0e0f0 "
        u"midtone_remove 123456 display 2 sync_scroll 0 auto_preview 0";
    EXPECT_EQ(rewritten(three), three);
    // Colours are written in hex without leading zeros, so 10203 stands for 010203 and must be
    // given in the short form to match.
    const std::u16string two =
        u"two_zone 0 whichtab 1 display_mode 2 histexpand 1 hsl 0 b 5 w 250 bw 100 blur 7 highlight_amount 10 "
        u"shadow_amount 20 transition_amount1 30 highlight_brightness 1 highlight_contrast 2 highlight_saturation 3 "
        u"highlight_add 10203 highlight_remove 40506 shadow_brightness -1 shadow_contrast -2 shadow_saturation -3 "
        u"shadow_add 70809 shadow_remove a0b0c display 1 sync_scroll 1 auto_preview 1";
    EXPECT_EQ(rewritten(two), two);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(zone_windows_test, old_lines_read_hsv_highlights_and_the_former_transition_keys)
{
    // The old keys count the other way round: bm_amount 40 becomes 255 - 40 = 215, and
    // transition_amount 55 below becomes 200. The spaces around each searched text make it match a
    // whole key and value.
    const std::u16string three = rewritten(u"three_zone 0 bm_amount 40");
    EXPECT_NE(three.find(u" hsl 0 "), std::u16string::npos) << utf16_to_utf8(three);
    EXPECT_NE(three.find(u" bm_amount1 215 "), std::u16string::npos);
    EXPECT_NE(three.find(u" mw_amount1 0 "), std::u16string::npos) << "neither key: 255 minus the default";
    const std::u16string two = rewritten(u"two_zone 0 transition_amount 55");
    EXPECT_NE(two.find(u" hsl 0 "), std::u16string::npos);
    EXPECT_NE(two.find(u" transition_amount1 200 "), std::u16string::npos) << utf16_to_utf8(two);
}

TEST_F(zone_windows_test, cancel_of_an_unchanged_edit_keeps_the_sixteen_bit_output)
{
    // The first pass through OK turns the short line into the full one the window writes, so the
    // second opening starts from a line that already holds every setting.
    open_with(rewritten(u"three_zone 0 whichtab 3 display_mode 2 midtone_brightness 40"));
    ASSERT_NE(edited->window, nullptr);
    // Another tab and back: previews, but the settings end as they began.
    read_layout();
    click_tab(1, 4);
    EXPECT_EQ(key_value(u"whichtab"), 1);
    click_tab(3, 4);
    EXPECT_EQ(key_value(u"whichtab"), 3);
    EXPECT_EQ(edited->output.type, pixel_type_rgb24) << "previews work at 8 bits";
    // The tab previews have replaced the output with an 8-bit one, so Cancel can't just close the
    // window because the settings are unchanged; the 16-bit output has to be back.
    SendMessageW(edited->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(edited->window, nullptr);
    EXPECT_EQ(edited->output.type, pixel_type_rgb48);
}

// A handle pushed onto or past a neighbour stops one level short of it, and the outer ones stay
// within 0 to 255. Two meetings are allowed: the second handle may sit on b, and mw may sit on w.
// The first holds only for an exact hit: with b at 10, a drag to 10 gives 10 but a drag to 3 gives
// 11. In the two-zone set bw may not sit on w, so 240 gives 239.
TEST(zone_handle_limits, each_handle_stops_short_of_its_neighbours)
{
    struct limit_case
    {
        int count;
        // Cases with three levels fill the last place with 0, which lies past their count.
        int32_t levels[4];
        int handle;
        int32_t v, expected;
    };
    const limit_case cases[] = {
        {4, {0, 51, 204, 255}, 0, -5, 0},      // b below 0
        {4, {0, 51, 204, 255}, 0, 60, 50},     // b onto bm
        {4, {0, 51, 204, 255}, 1, 204, 203},   // bm onto mw
        {4, {10, 51, 204, 255}, 1, 3, 11},     // bm below b
        {4, {10, 51, 204, 255}, 1, 10, 10},    // bm on b is accepted
        {4, {0, 51, 204, 255}, 2, 255, 255},   // mw onto w stays
        {4, {0, 51, 204, 240}, 2, 250, 239},   // mw past w
        {4, {0, 51, 204, 255}, 2, 51, 52},     // mw onto bm
        {4, {0, 51, 204, 255}, 3, 100, 205},   // w below mw
        {3, {10, 128, 240, 0}, 1, 5, 11},      // bw below b
        {3, {10, 128, 240, 0}, 1, 10, 10},     // bw on b
        {3, {10, 128, 240, 0}, 1, 240, 239},   // bw onto w
        {3, {10, 128, 240, 0}, 0, 200, 127},   // b past bw
        {3, {10, 128, 240, 0}, 2, 300, 255},   // w past 255
    };
    for (const limit_case &c : cases)
        EXPECT_EQ(limit_zone_level(c.count, c.levels, c.handle, c.v), c.expected)
            << c.count << " levels, handle " << c.handle << " to " << c.v;
}

TEST_F(zone_windows_test, the_zone_bar_shows_each_zone_between_its_handles)
{
    open_with(u"three_zone 0 b 20 w 230 bm 80 mw 180");
    read_layout();
    // The window has to be painted before its pixels are read.
    UpdateWindow(edited->window);
    pump();
    const int y = (bar.top + bar.bottom) / 2;
    // One level well inside each band: below b at 20, between b and bm at 80, up to mw at 180, up
    // to w at 230, and above w.
    const struct
    {
        int level;
        COLORREF color;
    } bands[] = {{10, 0x000000}, {50, 0x404040}, {130, 0x808080}, {205, 0xC0C0C0}, {243, 0xFFFFFF}};
    for (const auto &band : bands)
        EXPECT_EQ(headless_get_pixel(edited->window, level_x(band.level), y), band.color) << "level " << band.level;
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);

    open_with(u"two_zone 0 b 0 w 255 bw 100");
    read_layout();
    UpdateWindow(edited->window);
    pump();
    EXPECT_EQ(headless_get_pixel(edited->window, level_x(50), y), 0x404040u);
    EXPECT_EQ(headless_get_pixel(edited->window, level_x(180), y), 0xC0C0C0u);
    // With b at 0 nothing lies below the black point, so the very start of the bar already has the
    // shadow gray.
    EXPECT_EQ(headless_get_pixel(edited->window, bar.left + 1, y), 0x404040u) << "no black band at b 0";
}

TEST_F(zone_windows_test, dragged_handles_stop_at_their_neighbours_and_preview_on_release)
{
    open_with(u"three_zone 0 b 10 w 255 bm 51 mw 204 display_mode 2");
    read_layout();
    // Moving mw to 255 first leaves bm the longest way to go, so the next drag can show it
    // stopping at 254.
    drag_handle(204, level_x(255));
    EXPECT_EQ(key_value(u"mw"), 255) << "mw may sit on w";
    // The pointer is let go outside the strip, which must count as its last level and not lose the
    // drag; the drag of b past the left edge checks the same at 0.
    drag_handle(51, strip.right + 30);
    EXPECT_EQ(key_value(u"bm"), 254) << "bm dragged onto mw stops one short";
    drag_handle(10, strip.left - 40);
    EXPECT_EQ(key_value(u"b"), 0);
    // The releases ran previews with the handles at these extremes, and none may have marked the
    // image as failed.
    EXPECT_FALSE(edited->failed);
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);

    open_with(u"two_zone 0 b 40 w 255 bw 128");
    read_layout();
    drag_handle(128, level_x(5));
    EXPECT_EQ(key_value(u"bw"), 41) << "bw dragged below b";
}

TEST_F(zone_windows_test, a_dragged_handle_lands_under_the_pointer_on_a_narrow_or_widened_graph)
{
    open_with(u"three_zone 0 b 10 w 250 bm 60 mw 200");
    // Both passes use the same window: the first at the size it opened with, the second 173 pixels
    // wider.
    for (int wider : {0, 173})
    {
        RECT outer{};
        GetWindowRect(edited->window, &outer);
        SetWindowPos(edited->window, nullptr, 0, 0, outer.right - outer.left + wider, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        read_layout();
        ASSERT_EQ(strip.right - strip.left, 256 + wider);
        // The moves depend on their order. Each `from` is where the move before left that handle,
        // mw goes down to 131 before bm comes up to 130 right beside it, and all four end where
        // they began (b 10, bm 60, mw 200, w 250), so the wider pass can run the same list.
        const struct
        {
            const char16_t *key;
            int from, to;
        } moves[] = {{u"mw", 200, 249}, {u"mw", 249, 131}, {u"bm", 60, 130}, {u"bm", 130, 61}, {u"b", 10, 1},
                     {u"w", 250, 254}, {u"w", 254, 250}, {u"b", 1, 10}, {u"mw", 131, 200}, {u"bm", 61, 60}};
        for (const auto &m : moves)
        {
            drag_handle(m.from, level_x(m.to));
            EXPECT_EQ(key_value(m.key), m.to) << utf16_to_utf8(m.key) << " from " << m.from << ", " << wider
                                              << " wider";
        }
    }
    // Level to pixel and back must give the same level at any strip width with a pixel for each of
    // the 256 levels; the left edge of 7 shows that the offset is taken off again.
    for (int v = 0; v <= 255; v++)
        for (int width : {257, 300, 512})
            ASSERT_EQ(zone_x_level(7, width, zone_level_x(7, width, v)), v) << "width " << width;
}

TEST_F(zone_windows_test, tabs_show_their_own_rows_and_swatches)
{
    open_with(u"three_zone 0 whichtab 0");
    read_layout();
    click_tab(1, 4);
    EXPECT_EQ(key_value(u"whichtab"), 1);
    // 207 and 212 are a row and a swatch of the tab just clicked; 407 and 412 are their
    // counterparts on another tab and must be hidden.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(edited->window, 207)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(edited->window, 407)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(edited->window, 212))) << "colour input shows the swatches";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(edited->window, 412)));
    click_tab(3, 4);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(edited->window, 502)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(edited->window, 212))) << "Blend has no swatches";
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);

    open_with(u"two_zone 0 whichtab 0");
    read_layout();
    // Two zones have three tabs, so the blend is tab 2 here and not 3.
    click_tab(2, 3);
    EXPECT_EQ(key_value(u"whichtab"), 2);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(edited->window, 505)));
}

TEST_F(zone_windows_test, reset_items_reset_only_their_own_settings)
{
    open_with(u"three_zone 0 whichtab 1 bmblur 60 mwblur 70 shadow_brightness 40 shadow_add 102030 "
              u"shadow_remove 405060 highlight_brightness 30 shadow_amount 10 midtone_amount 20 hsl 1");
    SendMessageW(edited->window, WM_COMMAND, 153, 0); // Reset Shadow Adjustment Settings
    EXPECT_EQ(key_value(u"shadow_brightness"), 0);
    EXPECT_EQ(key_value(u"highlight_brightness"), 30);
    // The reset has to reach the controls too: the add and remove swatches go from 102030 and
    // 405060 back to white.
    EXPECT_EQ(get_color_swatch(GetDlgItem(edited->window, 212))->color, 0xFFFFFFu);
    EXPECT_EQ(get_color_swatch(GetDlgItem(edited->window, 213))->color, 0xFFFFFFu);
    // Sent while the shadow tab is still open, so a reset acts on its own group of settings and
    // not on the tab that shows.
    SendMessageW(edited->window, WM_COMMAND, 155, 0); // Reset Blend Settings
    EXPECT_EQ(key_value(u"shadow_amount"), 255);
    EXPECT_EQ(key_value(u"midtone_amount"), 255);
    SendMessageW(edited->window, WM_COMMAND, 151, 0); // Reset Mask Settings
    EXPECT_EQ(key_value(u"bmblur"), 25);
    EXPECT_EQ(key_value(u"mwblur"), 25);
    // Only the colour model changes, hsl from 1 to 0; the highlight brightness set in the line has
    // outlived this and all the resets before it.
    SendMessageW(edited->window, WM_COMMAND, 157, 0); // HSV
    EXPECT_EQ(key_value(u"hsl"), 0);
    EXPECT_EQ(key_value(u"highlight_brightness"), 30);
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);

    open_with(u"two_zone 0 blur 90 highlight_amount 5 transition_amount1 7 highlight_contrast 50");
    // The two-zone window has one adjustment fewer, so its blend reset is 154 where the three-zone
    // window has 155.
    SendMessageW(edited->window, WM_COMMAND, 154, 0); // Reset Blend Amount Settings
    EXPECT_EQ(key_value(u"highlight_amount"), 255);
    EXPECT_EQ(key_value(u"transition_amount1"), 255);
    EXPECT_EQ(key_value(u"highlight_contrast"), 50) << "the highlight adjustment stays";
    SendMessageW(edited->window, WM_COMMAND, 151, 0);
    EXPECT_EQ(key_value(u"blur"), 25);
}

TEST_F(zone_windows_test, widening_stretches_the_graph_rows_and_tabs_and_moves_the_expansion_bar_with_the_graph)
{
    for (const char16_t *line : {u"three_zone 0 b 20 w 230 bm 80 mw 180", u"two_zone 0 b 20 w 230 bw 100"})
    {
        SCOPED_TRACE(utf16_to_utf8(line));
        open_with(line);
        HWND window = edited->window;
        read_layout();
        // Checked for both lines, so the second window must open at the normal width although the
        // one before it was closed 150 pixels wider.
        const int narrow = strip.right - strip.left;
        EXPECT_EQ(narrow, 256) << "as made, the graph gives each level one pixel";
        const int expansion_right = rect_in_parent(GetDlgItem(window, zone_expansion_bar_id)).right;
        RECT outer{};
        GetWindowRect(window, &outer);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 150, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        read_layout();
        RECT client{};
        GetClientRect(window, &client);
        // The graph takes all of the added width, so its right edge and everything lined up with
        // it move by the same 150.
        EXPECT_EQ(strip.right - strip.left, narrow + 150);
        EXPECT_EQ(bar.right, strip.right);
        // The tabs keep the same margin on the right as on the left.
        EXPECT_EQ(tabs.right, client.right - (tabs.left));
        const RECT expansion = rect_in_parent(GetDlgItem(window, zone_expansion_bar_id));
        EXPECT_EQ(expansion.right, expansion_right + 150) << "the expansion bar moves with the graph's edge";
        // The blur row's label and slider reach across too.
        for (int id : {200, 201})
            EXPECT_EQ(rect_in_parent(GetDlgItem(window, id)).right, tabs.right) << id;
        // The bar shows the same zones, spread over the new width.
        UpdateWindow(window);
        pump();
        // Levels 10, 60 and 243 fall in the black, shadow and white bands of both lines, so one
        // set of checks serves both windows.
        const int y = (bar.top + bar.bottom) / 2;
        EXPECT_EQ(headless_get_pixel(window, level_x(10), y), 0x000000u);
        EXPECT_EQ(headless_get_pixel(window, level_x(60), y), 0x404040u);
        EXPECT_EQ(headless_get_pixel(window, level_x(243), y), 0xFFFFFFu);
        SendMessageW(window, WM_COMMAND, button_ok, 1);
    }
}

// After Apply the window stays on its tab and display: the next preview shows the same masks
// view as before Apply, not the blended result Apply wrote.
TEST_F(zone_windows_test, apply_keeps_the_tab_and_the_display)
{
    open_with(u"three_zone 0 whichtab 2 display_mode 1 hsl 1 midtone_brightness 40");
    ASSERT_NE(edited->window, nullptr);
    // Changing hsl from 1 to 0 brings about a preview without touching the tab or the display,
    // which must stay as the line set them.
    SendMessageW(edited->window, WM_COMMAND, 157, 0); // HSV: previews the midtone mask
    ASSERT_EQ(edited->output.type, pixel_type_rgb24);
    pixel_buffer before{};
    // Apply and the later previews overwrite the output, so the view is kept in a copy that the
    // test frees itself.
    ASSERT_FALSE(copy_pixel_buffer(&edited->output, &before));

    SendMessageW(edited->window, WM_COMMAND, button_apply, 1);
    ASSERT_NE(edited->window, nullptr);
    EXPECT_EQ(edited->output.type, pixel_type_rgb48) << "Apply writes the blended 16-bit result";
    EXPECT_EQ(key_value(u"whichtab"), 2);
    EXPECT_EQ(key_value(u"display_mode"), 1);

    // Ends with hsl at 0 again, the setting the copy was taken with, so any difference in the rows
    // would come from Apply having changed the tab or display.
    SendMessageW(edited->window, WM_COMMAND, 156, 0); // HSL, then HSV again: two previews
    SendMessageW(edited->window, WM_COMMAND, 157, 0);
    ASSERT_EQ(edited->output.type, pixel_type_rgb24);
    EXPECT_TRUE(same_rows(edited->output, before)) << "the same masks view as before Apply";
    free_pixel_buffer(&before);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(edited->window, 307))) << "the midtone tab's rows still show";
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(edited->output.type, pixel_type_rgb48) << "so does OK";
}
