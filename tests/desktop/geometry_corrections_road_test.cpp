// The geometry corrections as a person opens them: "lumora photo.png", each title typed into the
// frame, and its window over the photo with its figure on the input pane (Size to Fit's box,
// Level's numbered line, the lens markers, the distortion arrows, the loupe's outline).  A
// screenshot of each is kept with the test output; Esc closes each window again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

TEST(geometry_corrections_road, each_window_opens_from_its_title_over_the_photo_and_closes_with_esc)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.png");
    ASSERT_EQ(run_tool_output("convert -size 900x600 -seed 3 plasma:steelblue-wheat " + photo + " && echo ok"),
              "ok\n");
    desktop_program program;
    const std::string frame_window = start_program_settled(&program, folder.path, {photo});
    ASSERT_FALSE(frame_window.empty());
    const screen_rect frame = get_screen_rect(frame_window);
    struct road
    {
        const char *title, *shot;
    } roads[] = {
        {"Size to Fit", "size_to_fit_box.png"},       {"Level", "level_line.png"},
        {"Lens Distortion", "lens_markers.png"},      {"Distort", "distort_arrows.png"},
        {"Magnify", "magnify_outline.png"},           {"Chromatic Aberration", "chromatic_centre.png"},
        {"Projection", "projection.png"},
    };
    for (const road &r : roads)
    {
        const std::string window = open_by_title(program, frame_window, r.title);
        ASSERT_FALSE(window.empty()) << r.title << " opened";
        EXPECT_TRUE(move_window(program, window, frame.x + frame.width + 20, frame.y)) << r.title;
        EXPECT_TRUE(take_screenshot(screenshot_path(r.shot))) << r.title;
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + r.title + "$")) << "Esc closed " << r.title;
        EXPECT_TRUE(wait_until_idle(program));
    }
}
