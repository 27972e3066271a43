// Crop as a person opens it: "lumora photo.png", "Crop" typed into the frame, and the window
// over the photo with its turned rectangle, its composition guide and the blue shading of the
// area it cuts away, as the Default settings ask.  The screenshot is kept with the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Pixels of the screen rectangle, taken afresh, that are bluer than red and green: the shading
// (blue laid half over the photo), which no pixel of the photo is.  -1 when the screen could not be read.
int count_blue(const std::string &png, const screen_rect &r)
{
    const std::string raw = test_scratch_path("crop_screen.rgb");
    if (!take_screenshot(png) ||
        run_tool_output("convert " + png + " -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                        std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage -depth 8 rgb:" + raw +
                        " && echo ok") != "ok\n")
        return -1;
    const std::string bytes = read_bytes(raw);
    std::remove(raw.c_str());
    if (bytes.size() != size_t(r.width) * r.height * 3)
        return -1;
    int n = 0;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const int red = uint8_t(bytes[i]), green = uint8_t(bytes[i + 1]), blue = uint8_t(bytes[i + 2]);
        n += blue > 110 && blue > red + 10 && blue > green + 10 ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(crop_window_road, the_window_opens_over_the_photo_with_its_rectangle_guide_and_shading)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.png");
    // A photograph-like picture of warm tones only, so that the blue shading stands apart.
    ASSERT_EQ(run_tool_output("convert -size 900x600 -seed 7 plasma:orange-brown -channel B -evaluate multiply 0.3 "
                              "+channel " +
                              photo + " && echo ok"),
              "ok\n");
    // The Default settings: a turned rectangle, the golden-mean guide and a half-opaque blue
    // shading outside it.
    ASSERT_FALSE(set_settings_folder(utf8_to_utf16(folder.file("Lumora")).c_str()));
    ASSERT_FALSE(save_settings_file(u"crop 0 cx 0.5 cy 0.45 w 0.6 h 0.55 angle 8 grid 4 mask_transparency 2 "
                                    u"mask_color 2 display 2",
                                    u"Default", u"Crop", u".crop", nullptr));

    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect frame = get_screen_rect(frame_window);
    ASSERT_GE(frame.x, 0);
    const std::string png = screenshot_path("crop_window_over_photo.png");
    // The frame's own blue: its icons.
    const int before = count_blue(png, frame);
    ASSERT_GE(before, 0);

    // Quick pick: the title typed into the frame starts the transformation.
    const std::string window = open_by_title(program, frame_window, "Crop");
    ASSERT_FALSE(window.empty()) << "the Crop window opened";
    // Beside the frame, so that it hides nothing of the panes.
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(move_window(program, window, frame.x + frame.width + 20, frame.y));
    // The input pane holds the shading around the rectangle; a third of the photo or so.
    EXPECT_GT(count_blue(png, frame) - before, 5000) << "the cut-away area is shaded";

    EXPECT_TRUE(close_with_escape(program, window, "^Crop$")) << "Esc cancelled the window";
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_LT(count_blue(screenshot_path("crop_window_cancelled.png"), frame) - before, 5000)
        << "the shading ends with the window";
}
