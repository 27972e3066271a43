// Export, copy and paste, Transparent PNG and the file dialogs of a file list, on the running
// program: File > Export... writes the picture beside itself and goes; Copy then Paste asks how
// to paste over the open image; Transparent PNG shows its checkerboard; a script naming a
// missing file brings the "File does not exist" dialog; the File Open window renames its file.
// Each window is photographed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void write_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(60 + x / 4), px[1] = uint8_t(90 + y / 3), px[2] = uint8_t(180 - x / 3);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// Opens menu title t of the frame and types the keys.
void choose_from_menu(const desktop_program &program, const program_frame &start, size_t t, const std::string &keys)
{
    activate_and_run(start.window, "mousemove " + std::to_string(start.title_x(t)) + " " +
                                       std::to_string(start.bar_top + 8) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key --delay 50 " + keys);
}

void click_at(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
}

std::string shot(const std::string &name)
{
    const std::string png = test_output_path("screenshots/" + name + ".png");
    EXPECT_TRUE(take_screenshot(png)) << name;
    return png;
}

int count_near(const std::vector<screen_rgb> &pixels, int r, int g, int b, int tolerance)
{
    int n = 0;
    for (const screen_rgb &c : pixels)
        n += std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
    return n;
}

} // namespace

TEST(export_paste_desktop, export_paste_and_transparent_png)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    desktop_program program;
    program_frame start;
    const std::string failed = start_program_frame(&program, folder.path, {picture}, "export_main", &start);
    ASSERT_TRUE(failed.empty()) << failed;

    // File > Export... is the fourteenth item up from Quit: the one-shot window with the short
    // button row; OK writes picture.jpg beside the picture and the window goes.
    std::string keys = "End";
    for (int i = 0; i < 14; i++)
        keys += " Up";
    std::string window = open_from_menu(program, start, "File", keys, "Export");
    ASSERT_FALSE(window.empty()) << "Export opened from the File menu";
    EXPECT_TRUE(wait_until_idle(program));
    shot("export_one_shot");
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_for_file(folder.file("picture.jpg"))) << "OK wrote the file";
    EXPECT_TRUE(program_window_gone(program, "^Export$")) << "and the window went";

    // Copy, Paste (a new Paste image), then Edit Transformation... on it: how to paste over the
    // existing image, with its three buttons.
    choose_from_menu(program, start, 1, "Home Down Down Down Return");
    EXPECT_TRUE(wait_until_idle(program));
    choose_from_menu(program, start, 1, "Home Down Down Down Down Return");
    EXPECT_TRUE(wait_until_idle(program));
    window = open_from_menu(program, start, "Edit", "Home Down", "Paste Over Existing Image");
    ASSERT_FALSE(window.empty()) << "Paste asks how to paste";
    EXPECT_TRUE(wait_until_idle(program));
    shot("paste_over_existing_image");
    EXPECT_TRUE(close_with_escape(program, window, "^Paste Over Existing Image$"));

    // Transparent PNG with a new mask whose top half is white: the picture shows in the top
    // half, the grey checkerboard in the bottom half (the mask swatch ends the amount row; "New
    // mask..." is its menu's second item; "Mask Top Half" the mask window's seventh fill button).
    window = open_by_title(program, start.window, "Transparent PNG");
    ASSERT_FALSE(window.empty()) << "Transparent PNG opened";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    click_at(box.x + box.width - 22, box.y + 51);
    EXPECT_TRUE(wait_until_idle(program));
    click_at(box.x + box.width - 22 + 112, box.y + 51 + 67);
    const std::string mask = find_program_window(program, "^Mask$");
    ASSERT_FALSE(mask.empty()) << "the mask window opened";
    EXPECT_TRUE(move_window(program, mask, start.frame.x, start.frame.y + start.frame.height + 40));
    const screen_rect bars = get_screen_rect(mask);
    click_at(bars.x + 334, bars.y + 21);
    EXPECT_TRUE(wait_until_idle(program));
    const std::string png = shot("transparent_png");
    const std::vector<screen_rgb> all = screenshot_pixels(png, start.frame.x, start.frame.y, start.frame.width,
                                                          start.frame.height);
    EXPECT_GT(count_near(all, 182, 182, 182, 1), 500) << "the checkerboard's dark squares";
    EXPECT_GT(count_near(all, 202, 202, 202, 1), 500) << "and its light ones";
    stop_desktop_program(&program);
}

// A script naming a missing file: the count of missing files, then "File does not exist" for it.
// The File Open window's Rename button (the fourth of the file bar, right of the button row)
// asks for the new name.
TEST(export_paste_desktop, missing_file_and_rename_dialogs)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    const std::string script = folder.file("trip.script");
    {
        std::ofstream out(script, std::ios::binary);
        out << "script 1.0\r\nimage index 1 caption \u2033File Open\u2033 parent -1 bypass 0 same_size 0 "
               "size_specific 0 n_inputs 0 n_masks 0 command \u2034file_open 0 n_files 1 current 0 from_default 0 "
               "multiple 0 prompt \u2033\u2033 file1 \u2033" + folder.file("gone/a.jpg") +
                   "\u2033 time1 \u2033\u2033\u2034\r\nend_image\r\nend\r\n";
    }
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {script}));
    const std::string alert = find_program_window(program, "^Alert$");
    ASSERT_FALSE(alert.empty()) << "the count of missing files";
    EXPECT_TRUE(wait_until_idle(program));
    shot("missing_files_alert");
    activate_and_run(alert, "key Return");
    const std::string missing = find_program_window(program, "^File does not exist");
    ASSERT_FALSE(missing.empty()) << "File does not exist";
    EXPECT_TRUE(wait_until_idle(program));
    shot("file_does_not_exist");
    EXPECT_TRUE(close_with_escape(program, missing, "^File does not exist"));
    stop_desktop_program(&program);

    program_frame start;
    const std::string failed = start_program_frame(&program, folder.path, {picture}, "rename_main", &start);
    ASSERT_TRUE(failed.empty()) << failed;
    // Edit Transformation... opens the File Open window of the picture.
    choose_from_menu(program, start, 1, "Home Down Return");
    const std::string open = find_program_window(program, "^File Open");
    ASSERT_FALSE(open.empty()) << "the File Open window";
    EXPECT_TRUE(wait_until_idle(program));
    shot("file_open_window");
    const screen_rect box = get_screen_rect(open);
    click_at(box.x + 337, box.y + 22);
    const std::string rename = find_program_window(program, "^File Rename$");
    ASSERT_FALSE(rename.empty()) << "File Rename";
    EXPECT_TRUE(wait_until_idle(program));
    shot("file_rename");
    EXPECT_TRUE(close_with_escape(program, rename, "^File Rename$"));
    stop_desktop_program(&program);
}
