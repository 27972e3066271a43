// A photo opened from the command line and saved through Save As as JPEG and as TIFF, the way a
// person does it: Ctrl+S, the file chooser, the format's options dialog.  Both files keep the
// camera's Make, Model and DateTimeOriginal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Waits until the frame's pane shows more than the empty workspace: the photo has been read.
bool wait_for_picture(const desktop_program &program, const screen_rect &frame, const std::string &png)
{
    const int cx = frame.x + frame.width / 4 + (frame.width - frame.width / 4) / 2;
    const int cy = frame.y + frame.height / 2 + 20;
    if (!wait_until_idle(program) || !take_screenshot(png))
        return false;
    const std::vector<screen_rgb> centre = screenshot_pixels(png, cx, cy, 1, 1);
    return centre.size() == 1 && !(centre[0].r == 64 && centre[0].g == 64 && centre[0].b == 64);
}

std::string tags_of(const std::string &path)
{
    return run_tool_output("exiftool -s -s -s -Make -Model -DateTimeOriginal '" + path + "'");
}

// Ctrl+S on the frame, the chooser's type list moved by the given number of wheel steps up
// (the types run TIFF, JPEG, BMP, PNG, GIF), its name box replaced by path, then the format's
// options confirmed with Enter.
void save_as(const desktop_program &program, const std::string &frame, const std::string &path, int type_steps_up,
             const std::string &options_title)
{
    activate_and_run(frame, "key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    // The chooser settles its size once it has laid itself out.
    screen_rect box;
    for (int tries = 0; tries < 20; tries++)
    {
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect now = get_screen_rect(chooser);
        if (now.width == box.width && now.height == box.height && now.width > 200)
            break;
        box = now;
    }
    if (type_steps_up > 0)
    {
        // The type list sits at the chooser's lower right; it takes the wheel once it knows
        // the pointer is over it.
        run_tool_output("xdotool mousemove " + std::to_string(box.x + box.width - 70) + " " +
                        std::to_string(box.y + box.height - 72));
        EXPECT_TRUE(wait_until_idle(program));
        for (int i = 0; i < type_steps_up; i++)
        {
            run_tool_output("xdotool click 4");
            EXPECT_TRUE(wait_until_idle(program));
        }
    }
    ASSERT_TRUE(type_chooser_name(program, chooser, path)) << "the chooser's name field holds " << path;
    ASSERT_TRUE(accept_chooser(program, chooser)) << "Return closed the chooser";
    const std::string options = find_program_window(program, "^" + options_title + "$");
    ASSERT_FALSE(options.empty()) << options_title;
    EXPECT_TRUE(wait_until_idle(program));
    take_screenshot(test_output_path("screenshots/" + options_title + ".png"));
    run_tool_output("xdotool key Return");
}

} // namespace

TEST(save_roads, a_photo_from_the_command_line_saved_as_jpeg_and_tiff_keeps_its_camera_tags)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.jpg");
    ASSERT_EQ(run_tool({"convert", "-size", "320x240", "gradient:orange-navy", photo}), 0);
    ASSERT_EQ(run_tool({"exiftool", "-q", "-overwrite_original", "-Make=Lumicam", "-Model=LX 7",
                        "-DateTimeOriginal=2021:07:04 18:30:12", photo}),
              0);
    const std::string original = tags_of(photo);
    ASSERT_EQ(original, "Lumicam\nLX 7\n2021:07:04 18:30:12\n");

    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame.empty());
    ASSERT_TRUE(wait_for_picture(program, get_screen_rect(frame), test_output_path("screenshots/photo_opened.png")));

    const std::string as_jpeg = folder.file("copy.jpg");
    ASSERT_NO_FATAL_FAILURE(save_as(program, frame, as_jpeg, 0, "JPEG Options"));
    ASSERT_TRUE(wait_for_file(as_jpeg));
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_EQ(tags_of(as_jpeg), original);
    // The companion script is written once the picture is.
    EXPECT_TRUE(wait_for_file(as_jpeg + ".script")) << "the default options write a companion script";

    const std::string as_tiff = folder.file("copy.tif");
    ASSERT_NO_FATAL_FAILURE(save_as(program, frame, as_tiff, 1, "TIFF Options"));
    ASSERT_TRUE(wait_for_file(as_tiff));
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_EQ(tags_of(as_tiff), original);
    EXPECT_EQ(run_tool_output("exiftool -s -s -s -FileType '" + as_tiff + "'"), "TIFF\n");
    // The chooser's type, not a second extension, decided the format.
    EXPECT_FALSE(std::filesystem::exists(as_tiff + ".jpg"));
}
