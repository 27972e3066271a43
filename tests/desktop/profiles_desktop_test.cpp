// Create Profile and Monitor/Printer Curves opened from their menus in the running program:
// the target's outline and patch boxes on the photographed target, a profile built from its
// Default settings with the graph panel, and the curves editor's graph and test ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "color/color_management_file.h"
#include "color/color_settings.h"
#include "files/bmp.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

int profiles_count(const std::string &png, const screen_rect &box, const std::function<bool(const screen_rgb &)> &match)
{
    int n = 0;
    for (const screen_rgb &c : screenshot_pixels(png, box.x, box.y, box.width, box.height))
        n += match(c);
    return n;
}

void profiles_open_menu(const desktop_program &program, const program_frame &pf, int title, const std::string &keys)
{
    run_tool_output("xdotool mousemove " + std::to_string(pf.title_x(size_t(title))) + " " +
                    std::to_string(pf.bar_top + 8) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key --delay 50 " + keys);
}

} // namespace

TEST(profiles_desktop, create_profile_and_the_monitor_curves_open_from_their_menus)
{
    temp_folder folder;
    const std::string picture = folder.file("target.bmp");
    {
        pixel_buffer wide{}, narrow{};
        make_profile_fixture_image(&wide, 618, 408);
        ASSERT_FALSE(alloc_pixel_buffer(&narrow, pixel_type_rgb24, 618, 408, 72));
        for (int y = 0; y < 408; y++)
            for (int x = 0; x < 618 * 3; x++)
                narrow.rows[y][x] = uint8_t(reinterpret_cast<const uint16_t *>(wide.rows[y])[x] >> 8);
        ASSERT_FALSE(write_bmp_file(utf8_to_utf16(picture).c_str(), &narrow, false, false));
        free_pixel_buffer(&wide);
        free_pixel_buffer(&narrow);
    }
    write_bytes(folder.file("checker.txt"), make_profile_fixture_reference());
    ASSERT_FALSE(set_settings_folder(utf8_to_utf16(folder.file("Lumora")).c_str()));
    const std::u16string line = u"create_profile 0 target_type 1 description ″Desk camera″ reference_file ″" +
                                folder.wide_file("checker.txt") + u"″";
    ASSERT_FALSE(save_settings_file(line.c_str(), u"Default", u"Create Profile", u".create profile", nullptr));
    // Create Profile opens only with colour management on.
    color_settings.enabled = 1;
    ASSERT_FALSE(save_color_management_settings(utf8_to_utf16(folder.file("Lumora")).c_str()));
    color_settings.enabled = 0;

    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "profiles_frame", &pf), "");

    // Transformation > Color > Create Profile (Balance, Channel Mixer, Chromatic Aberration,
    // Conditional Curve, Create Profile).
    const std::string window =
        open_from_menu(program, pf, "Transformation", "Down Down Down Right Home Down Down Down Down", "Create Profile");
    ASSERT_FALSE(window.empty()) << "Create Profile opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const std::string opened = test_output_path("screenshots/profiles_create_profile_open.png");
    ASSERT_TRUE(take_screenshot(opened));
    const screen_rect narrow = get_screen_rect(window);
    ASSERT_GE(narrow.x, 0);

    // Build Profile: the first button under the button row.
    const int build_x = 40, build_y = narrow.height > 0 ? 52 : 0;
    run_tool_output("xdotool mousemove --window " + window + " " + std::to_string(build_x) + " " +
                    std::to_string(build_y) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    const std::string built = test_output_path("screenshots/profiles_create_profile_built.png");
    ASSERT_TRUE(take_screenshot(built));
    const screen_rect wide = get_screen_rect(window);
    EXPECT_GT(wide.width, narrow.width) << "the graph panel shows after the build";
    auto white = [](const screen_rgb &c) { return c.r > 240 && c.g > 240 && c.b > 240; };
    EXPECT_GT(profiles_count(built, wide, white), 40) << "the white primaries and labels";
    // The pressed Build button gave the focus back to the window: Esc closes it.
    EXPECT_TRUE(close_with_escape(program, window, "^Create Profile$")) << "Esc closed Create Profile";
    EXPECT_TRUE(wait_until_idle(program));

    // File > Monitor/Printer Curves (above 21-Step Gray Calibration, Card to Folder, White Screen, Quit).
    profiles_open_menu(program, pf, 0, "End Up Up Up Up Return");
    const std::string curves = find_program_window(program, "^Monitor/Printer Curves");
    ASSERT_FALSE(curves.empty()) << "Monitor/Printer Curves opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const std::string curves_png = test_output_path("screenshots/profiles_monitor_curves.png");
    ASSERT_TRUE(take_screenshot(curves_png));
    const screen_rect box = get_screen_rect(curves);
    auto black = [](const screen_rgb &c) { return c.r < 10 && c.g < 10 && c.b < 10; };
    EXPECT_GT(profiles_count(curves_png, box, black), box.width * box.width / 4) << "the black graph";
    activate_and_run(curves, "key alt+F4");
    EXPECT_TRUE(wait_until_idle(program));
    stop_desktop_program(&program);
}
