// The Save dialog on a real desktop: an extension typed in the name box chooses the format over
// the preselected row, and Enter on the name it proposes saves under the image's own name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void save_names_pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool save_names_wait_for_file(const std::string &path, int seconds)
{
    // The save renames a finished temporary file into place: once the name is there it is whole.
    for (int i = 0; i < 5 * seconds && !std::filesystem::exists(path); i++)
        save_names_pause(200);
    return std::filesystem::exists(path);
}

std::string save_names_first_bytes(const std::string &path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), std::streamsize(count));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Waits until the frame's pane shows more than the empty workspace: the photo has been read.
bool save_names_wait_for_picture(const screen_rect &frame)
{
    const std::string png = test_output_path("screenshots/save_dialog_names_opened.png");
    const int cx = frame.x + frame.width / 4 + (frame.width - frame.width / 4) / 2;
    const int cy = frame.y + frame.height / 2 + 20;
    for (int tries = 0; tries < 120; tries++)
    {
        if (take_screenshot(png))
        {
            const std::vector<screen_rgb> centre = screenshot_pixels(png, cx, cy, 1, 1);
            if (centre.size() == 1 && !(centre[0].r == 64 && centre[0].g == 64 && centre[0].b == 64))
                return true;
        }
        save_names_pause(500);
    }
    return false;
}

// Ctrl+S on the frame until the chooser shows, laid out.
std::string save_names_open_chooser(const desktop_program &program, const std::string &frame)
{
    run_tool_output("xdotool windowactivate --sync " + frame + " key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$", 60);
    screen_rect box;
    for (int tries = 0; tries < 20 && !chooser.empty(); tries++)
    {
        save_names_pause(500);
        const screen_rect now = get_screen_rect(chooser);
        if (now.width == box.width && now.height == box.height && now.width > 200)
            break;
        box = now;
    }
    return chooser;
}

} // namespace

TEST(save_dialog_names, a_typed_extension_chooses_the_type_and_the_proposed_name_is_the_images_own)
{
    temp_folder folder;
    const std::string photo = folder.file("harbour.jpg");
    ASSERT_EQ(std::system(("timeout 20 convert -size 160x120 gradient:orange-navy '" + photo + "'").c_str()), 0);

    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame.empty());
    ASSERT_TRUE(save_names_wait_for_picture(get_screen_rect(frame)));

    // "edit.png" typed while JPEG is the chosen row (the photo's type): a PNG file of that name.
    std::string chooser = save_names_open_chooser(program, frame);
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    const std::string edit = folder.file("edit.png");
    type_chooser_name(chooser, edit);
    run_tool_output("xdotool key Return");
    const std::string png_options = find_program_window(program, "^PNG Options$", 300);
    ASSERT_FALSE(png_options.empty()) << "the typed extension did not choose PNG";
    save_names_pause(500);
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(save_names_wait_for_file(edit, 60));
    EXPECT_EQ(save_names_first_bytes(edit, 4), "\x89PNG");
    EXPECT_FALSE(std::filesystem::exists(folder.file("edit.jpg")));

    // Enter takes the proposal: the photo's own name in a new version, as JPEG, in the folder
    // saved to last.
    chooser = save_names_open_chooser(program, frame);
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    save_names_pause(1500);
    take_screenshot(test_output_path("screenshots/save_dialog_proposal.png"));
    run_tool_output("xdotool windowactivate --sync " + chooser + " key Return");
    const std::string jpeg_options = find_program_window(program, "^JPEG Options$", 300);
    ASSERT_FALSE(jpeg_options.empty()) << "the proposed name was not accepted as a file name";
    save_names_pause(500);
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(save_names_wait_for_file(folder.file("harbour v1.jpg"), 60));
    EXPECT_EQ(save_names_first_bytes(folder.file("harbour v1.jpg"), 3), "\xff\xd8\xff");
}
