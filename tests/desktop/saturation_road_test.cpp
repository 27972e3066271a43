// The whole road as a person takes it: "lumora photo.jpg", Transformation > Color >
// Saturation, a slider moved, OK, then Save As to a JPEG.  The saved pixels are those of the
// same command line run through the run entry and the JPEG writer here, and the photo's camera
// tags are still in the file.  Screenshots of the frame, the window and the result are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/file_dialogs.h"
#include "tests/support/transformation_entries.h"
#include "files/save_image.h"
#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "shell/preferences.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// A 480 x 320 photo with smooth colours of every hue and some grays, and camera tags.
void write_photo(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 480, 320, 72));
    for (int y = 0; y < 320; y++)
        for (int x = 0; x < 480; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = static_cast<uint8_t>(x * 255 / 479);
            px[1] = static_cast<uint8_t>(y * 255 / 319);
            px[2] = static_cast<uint8_t>(y < 40 ? px[1] : 255 - (x + y) * 255 / 798);
        }
    ASSERT_EQ(write_jpeg_file(utf8_to_utf16(path).c_str(), &p, true, 90, jpeg_chroma_444), outcome::ok);
    free_pixel_buffer(&p);
    ASSERT_EQ(run_tool({"exiftool", "-q", "-overwrite_original", "-Make=Lumora-Test-Camera", "-Model=LT-1",
                        "-DateTimeOriginal=2024:05:06 07:08:09", path}),
              0);
}

// The first line of a settings file (UTF-8 with a byte-order mark) found under folder.
std::string find_settings_line(const std::string &folder, const std::string &file_name)
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename() == file_name)
        {
            std::string text = read_bytes(entry.path().string());
            if (text.rfind("\xEF\xBB\xBF", 0) == 0)
                text.erase(0, 3);
            return text.substr(0, text.find_first_of("\r\n"));
        }
    return {};
}

// The file's pixels as the program reads them.
bool read_jpeg_pixels(const std::string &path, pixel_buffer *pixels)
{
    return read_wic_image(utf8_to_utf16(path).c_str(), pixels, nullptr);
}

bool same_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    for (int32_t y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], size_t(a.width) * 3) != 0)
            return false;
    return true;
}

} // namespace

TEST(saturation_road, menu_slider_ok_and_save_as_give_the_run_entry_pixels_with_the_camera_tags)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.jpg"), saved = folder.file("saved.jpg");
    write_photo(photo);
    desktop_program program;
    program_frame pf;
    const std::string started = start_program_frame(&program, folder.path, {photo}, "road_frame_with_photo", &pf);
    ASSERT_TRUE(started.empty()) << started;
    const std::string frame_window = pf.window;
    // Batch, Blur, Color; in Color, Saturation is the fourth from the end.
    const std::string window =
        open_from_menu(program, pf, "Transformation", "Down Down Down Right End Up Up Up", "Saturation",
                       test_output_path("screenshots/road_transformation_menu.png"));
    ASSERT_FALSE(window.empty()) << "the Saturation window opened";
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string window_png = test_output_path("screenshots/road_saturation_opened.png");
    ASSERT_TRUE(take_screenshot(window_png));
    // The amount slider's track is the row with the longest dark line; a click left of the
    // thumb, which stands in the middle, moves it.
    const std::vector<screen_rgb> area = screenshot_pixels(window_png, box.x, box.y, box.width, box.height);
    ASSERT_EQ(area.size(), size_t(box.width * box.height));
    int track = -1, longest = 0;
    for (int y = 0; y < box.height; y++)
    {
        int dark = 0;
        for (int x = box.width / 10; x < box.width * 8 / 10; x++)
            dark += area[size_t(y * box.width + x)].dark() ? 1 : 0;
        if (dark > longest)
            longest = dark, track = y;
    }
    ASSERT_GT(longest, box.width / 2) << "the slider's track";
    run_tool_output("xdotool mousemove " + std::to_string(box.x + box.width / 5) + " " + std::to_string(box.y + track) +
                    " click 1");
    ASSERT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/road_saturation_window.png")));
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, "^Saturation$")) << "OK closed the window";
    const std::string line = find_settings_line(folder.path, "Previous.saturation");
    ASSERT_FALSE(line.empty()) << "OK wrote the Previous settings";
    EXPECT_EQ(line.find("amount v1 0.5 "), std::string::npos) << "the slider moved: " << line;

    activate_and_run(frame_window, "key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$");
    ASSERT_FALSE(chooser.empty()) << "the Save As chooser opened";
    ASSERT_TRUE(type_chooser_name(program, chooser, saved)) << "the chooser's name field holds " << saved;
    ASSERT_TRUE(accept_chooser(program, chooser)) << "Return closed the chooser";
    // The stored options ask at every save: JPEG Options comes first.
    ASSERT_FALSE(find_program_window(program, "^JPEG Options$").empty()) << "the JPEG Options dialog";
    ASSERT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key Return");
    ASSERT_TRUE(wait_for_file(saved));
    ASSERT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/road_result.png")));

    // The same command line through the run entry and the JPEG writer.
    ASSERT_FALSE(create_image_root());
    image *source = nullptr, *made = nullptr;
    ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    ASSERT_FALSE(read_jpeg_pixels(photo, &source->output));
    ASSERT_FALSE(insert_image_after(&made, source, 1, 0, 1, 0, bypass_active, u"Saturation"));
    arg_list args;
    split_args(&args, utf8_to_utf16(line).c_str());
    EXPECT_EQ(run_entry_of(u"saturation")(source, made, args.count, args.tokens), 0);
    free_args(&args);
    const std::string expected = folder.file("expected.jpg");
    set_default_preferences(); // the save options of a fresh settings folder, as the program had
    // The program's JPEG Options were confirmed unchanged; here they are taken without asking.
    preferences.jpeg_options.ask = 1;
    EXPECT_EQ(write_image_by_type(utf8_to_utf16(expected).c_str(), &made->output, save_type_jpeg), outcome::ok);
    pixel_buffer want{}, got{}, original{};
    ASSERT_FALSE(read_jpeg_pixels(expected, &want));
    ASSERT_FALSE(read_jpeg_pixels(saved, &got));
    ASSERT_FALSE(read_jpeg_pixels(photo, &original));
    EXPECT_TRUE(same_pixels(want, got)) << "the saved pixels are the run entry's";

    EXPECT_FALSE(same_pixels(original, got)) << "the saturation changed them";
    free_pixel_buffer(&want);
    free_pixel_buffer(&got);
    free_pixel_buffer(&original);
    destroy_image_root();

    const std::string tags = run_tool_output("exiftool -s -s -s -Make -Model -DateTimeOriginal " + saved);
    EXPECT_EQ(tags, "Lumora-Test-Camera\nLT-1\n2024:05:06 07:08:09\n");
}
