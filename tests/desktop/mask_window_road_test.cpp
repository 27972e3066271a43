// The mask window as a person opens it: "lumora gray.png", "Saturation" typed into the frame, a
// click on the amount control's mask swatch and "New mask...".  "Mask Top Half" then lays the
// red overlay at 50 % over the upper half of the panes, and still after the switch to 16 bits.
// The screenshots are kept with the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// A press and a release with a pause between them, as a hand gives them.
void click_at(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
}

struct overlay_counts
{
    int red = -1;  // gray 128 under the red overlay at 50 %
    int gray = -1; // gray 128 as it is
};

// Counts the pixels of the screen rectangle, taken afresh into the screenshot.
overlay_counts count_overlay(const std::string &png, const screen_rect &r)
{
    overlay_counts counts;
    const std::string raw = test_scratch_path("mask_screen.rgb");
    if (!take_screenshot(png) ||
        run_tool_output("convert " + png + " -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                        std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage -depth 8 rgb:" + raw +
                        " && echo ok") != "ok\n")
        return counts;
    const std::string bytes = read_bytes(raw);
    std::remove(raw.c_str());
    if (bytes.size() != size_t(r.width) * r.height * 3)
        return counts;
    counts.red = counts.gray = 0;
    auto near = [](int value, int target) { return value >= target - 2 && value <= target + 2; };
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const int red = uint8_t(bytes[i]), green = uint8_t(bytes[i + 1]), blue = uint8_t(bytes[i + 2]);
        counts.red += near(red, 191) && near(green, 64) && near(blue, 64) ? 1 : 0;
        counts.gray += near(red, 128) && near(green, 128) && near(blue, 128) ? 1 : 0;
    }
    return counts;
}

} // namespace

TEST(mask_window_road, a_new_mask_from_the_swatch_masks_the_top_half_at_both_depths)
{
    temp_folder folder;
    const std::string photo = folder.file("gray.png");
    ASSERT_EQ(run_tool_output("convert -size 600x400 xc:'gray(128)' " + photo + " && echo ok"), "ok\n");

    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect frame = get_screen_rect(frame_window);
    ASSERT_GE(frame.x, 0);

    const std::string saturation = open_by_title(program, frame_window, "Saturation");
    ASSERT_FALSE(saturation.empty()) << "the Saturation window opened";
    EXPECT_TRUE(wait_until_idle(program));
    // The mask swatch stands at the right end of the amount slider's row; its menu opens at the
    // click, "New mask..." second after "Help".
    const screen_rect window = get_screen_rect(saturation);
    const int swatch_x = window.x + window.width - 22, swatch_y = window.y + 51;
    click_at(swatch_x, swatch_y);
    EXPECT_TRUE(wait_until_idle(program));
    click_at(swatch_x + 112, swatch_y + 67);
    const std::string mask = find_program_window(program, "^Mask$");
    ASSERT_FALSE(mask.empty()) << "the mask window opened";
    // Below the frame, so that it hides none of the panes.
    EXPECT_TRUE(move_window(program, mask, frame.x, frame.y + frame.height + 40));
    const overlay_counts opened = count_overlay(screenshot_path("mask_window_opened.png"), frame);
    ASSERT_GE(opened.red, 0);
    EXPECT_LT(opened.red, 100) << "a new mask is black: nothing is overlaid";
    EXPECT_GT(opened.gray, 100000) << "both panes show the picture";

    // The fill bar's seventh button: "Mask Top Half".
    const screen_rect bars = get_screen_rect(mask);
    click_at(bars.x + 334, bars.y + 21);
    EXPECT_TRUE(wait_until_idle(program));
    const overlay_counts top = count_overlay(screenshot_path("mask_window_top_half.png"), frame);
    EXPECT_GT(top.red, 50000) << "the upper halves are overlaid";
    EXPECT_GT(top.gray, 50000) << "the lower halves are not";
    EXPECT_LT(top.gray, opened.gray);

    // "Create 16-bit mask": the same mask, the same overlay.
    click_at(bars.x + 429, bars.y + 21);
    EXPECT_TRUE(wait_until_idle(program));
    const overlay_counts deep = count_overlay(screenshot_path("mask_window_16_bits.png"), frame);
    EXPECT_NEAR(deep.red, top.red, top.red / 50);
    EXPECT_NEAR(deep.gray, top.gray, top.gray / 50);
}
