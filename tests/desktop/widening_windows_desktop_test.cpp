// Windows that follow their size in the running program: Three Zone, Monochrome, Multi Color
// Balance, the Levels and Color Tool, Stretch, Expand Dynamic Range and Halftone are each made
// larger with the window manager, kept as a screenshot before and after, and must fill the new
// room with their controls rather than leave it as bare window gray.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// A colour ramp across, darker downwards: every histogram and curve has something to show.
void write_ramp_photo(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(255 - y), px[1] = uint8_t(x * 255 / 319), px[2] = uint8_t((x + y) / 2);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// Pixels of an area other than the window's own gray 0x808080.
int drawn_pixels(const std::string &png, const screen_rect &area)
{
    return count_screen_pixels(png, area, [](const screen_rgb &c)
                               { return std::abs(c.r - 128) > 6 || std::abs(c.g - 128) > 6 || std::abs(c.b - 128) > 6; });
}

} // namespace

TEST(widening_windows_desktop, stretched_windows_fill_their_new_room)
{
    temp_folder folder;
    const std::string picture = folder.file("ramp.bmp");
    write_ramp_photo(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "widening_frame", &pf), "");
    struct stretched
    {
        const char *title;
        const char *file;
        const char *keys; // in the Transformation menu; none: typed into Quick Pick
        int wider, taller; // the height of fixed-height windows stays whatever is asked
    };
    const stretched windows[] = {
        {"Three Zone Adjustment", "three_zone", "Down Down Down Down Down Down Right End Up Up", 240, 0},
        {"Monochrome", "monochrome", nullptr, 240, 160},
        {"Multi Color Balance", "multi_color_balance", nullptr, 320, 200},
        {"Levels and Color Tool", "lctool",
         "Down Down Down Down Down Down Down Down Down Down Down Right Home Down Down Down Down", 240, 0},
        {"Stretch", "stretch", nullptr, 240, 0},
        {"Expand Dynamic Range", "expand", nullptr, 240, 160},
        {"Halftone", "halftone", nullptr, 240, 160},
    };
    for (const stretched &s : windows)
    {
        const std::string window =
            s.keys ? open_from_menu(program, pf, 2, s.keys, s.title) : open_by_title(program, pf.window, s.title);
        ASSERT_FALSE(window.empty()) << s.title;
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect before = get_screen_rect(window);
        ASSERT_GE(before.x, 0) << s.title;
        ASSERT_TRUE(take_screenshot(test_output_path(std::string("screenshots/widening_") + s.file + "_before.png")));
        EXPECT_TRUE(size_window(program, window, before.width + s.wider, before.height + s.taller)) << s.title;
        const screen_rect after = get_screen_rect(window);
        EXPECT_GE(after.width, before.width + s.wider - 4) << s.title;
        const std::string large = test_output_path(std::string("screenshots/widening_") + s.file + "_after.png");
        ASSERT_TRUE(take_screenshot(large));
        // The new room on the right: left bare it stays window gray but for lines across the
        // window; stretched sliders, lists, graphs and curves draw into it.
        const screen_rect added{after.x + before.width, after.y, after.width - before.width - 10, after.height};
        EXPECT_GT(drawn_pixels(large, added), 1000) << s.title;
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + s.title + "$")) << s.title;
    }
    stop_desktop_program(&program);
}
