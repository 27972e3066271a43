// A batch in the running program: a workspace with a File Open list of three pictures, a
// Process or Skip step and a Video step; the File Open window opened from the Edit menu, its
// Run button, Batch Progress and Process or Skip answered by keys, the video read back with
// ffprobe; then the Video window and the plug-in folders dialog opened from their menus.  Each
// window is kept as a screenshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/bmp.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "scripts/workspace_scripts.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

void write_batch_picture(const std::string &path, uint8_t r, uint8_t g, uint8_t b)
{
    write_test_bmp(
        path, 320, 240, [&](int x, int, uint8_t *px) { px[0] = b, px[1] = g, px[2] = uint8_t(r + x / 8); }, 100);
}

image *batch_step(image *parent, const char16_t *caption, const std::u16string &line)
{
    image *img = nullptr;
    EXPECT_FALSE(insert_image_after(&img, parent, 1, 0, 0, 0, bypass_active, caption));
    replace_text(&img->command_line, line.c_str());
    return img;
}

// The workspace the program starts with: three pictures below one File Open image, every entry
// marked, then Process or Skip and a 480p video of 0.25 s an image.
void write_batch_workspace(const std::string &workspace, const std::vector<std::string> &pictures,
                           const std::string &video)
{
    ASSERT_FALSE(create_image_root());
    image *opened = nullptr;
    ASSERT_FALSE(create_top_level_image(&opened, 0, 0, 0, 0, bypass_top_level, u"File Open"));
    std::u16string line = u"file_open 0 n_files " + utf8_to_utf16(std::to_string(pictures.size())) +
                          u" current 0 from_default 0 multiple 0 prompt ″″";
    for (size_t i = 0; i < pictures.size(); i++)
    {
        const std::u16string k = utf8_to_utf16(std::to_string(i + 1)), path = utf8_to_utf16(pictures[i]);
        char16_t time[32] = {};
        format_file_timestamp(path.c_str(), time);
        line += u" file" + k + u" ″" + path + u"″ time" + k + u" ″" + time + u"″ selected" + k + u" 1";
    }
    replace_text(&opened->command_line, line.c_str());
    image *skip = batch_step(opened, u"Process or Skip", u"process_or_skip");
    batch_step(skip, u"Video",
               u"video 0 video_format 0 video_type 0 frame_rate 24 duration 0.25 blend 0 pathname ″" +
                   utf8_to_utf16(video) + u"″ display 1 sync_scroll 1 auto_preview 1");
    current_image = opened;
    ASSERT_FALSE(save_workspace_script(utf8_to_utf16(workspace).c_str()));
    destroy_image_root();
}

struct batch_desktop
{
    temp_folder folder;
    desktop_program program;
    program_frame frame;

    // Clicks menu title k and presses the keys that lead to the item.
    void menu(size_t k, const std::string &keys)
    {
        run_tool_output("xdotool mousemove " + std::to_string(frame.title_x(k)) + " " +
                        std::to_string(frame.bar_top + 8) + " click 1");
        EXPECT_TRUE(wait_until_idle(program));
        run_tool_output("xdotool key --delay 150 " + keys);
    }

    void key(const std::string &window, const std::string &keys)
    {
        activate_and_run(window, "key --delay 150 " + keys);
    }

    bool shot(const std::string &name) { return take_screenshot(test_output_path("screenshots/" + name + ".png")); }

    // Opens a window from the menu, keeps its screenshot and closes it with Esc; true when all
    // of that happened.
    bool shoot_and_cancel(size_t title, const std::string &keys, const std::string &caption, const std::string &name)
    {
        const std::string window = open_from_menu(program, frame, title, keys, caption);
        if (window.empty())
            return false;
        EXPECT_TRUE(wait_until_idle(program));
        if (!shot(name))
            return false;
        key(window, "Escape");
        EXPECT_TRUE(wait_until_idle(program));
        return program_window_gone(program, "^" + caption + "$");
    }
};

// The centre of the Run button, the third of the file bar's buttons, found on the screenshot:
// the bar's first two buttons hold the orange folders, one cell apart.
bool find_run_button(const std::string &png, const screen_rect &client, int *x, int *y)
{
    for (int row = client.y + 4; row < client.y + 80; row += 2)
    {
        const std::vector<screen_rgb> line = screenshot_pixels(png, client.x, row, client.width, 1);
        std::vector<std::pair<int, int>> orange;
        for (int i = 0; i < int(line.size()); i++)
        {
            const screen_rgb &c = line[i];
            if (!(c.r > 200 && c.g > 110 && c.g < 190 && c.b < 90))
                continue;
            if (orange.empty() || orange.back().second < i - 2)
                orange.push_back({i, i});
            else
                orange.back().second = i;
        }
        if (orange.size() < 2)
            continue;
        const int first = (orange[0].first + orange[0].second) / 2;
        const int cell = orange[1].first - orange[0].first;
        *x = client.x + first + 2 * cell;
        *y = row;
        return true;
    }
    return false;
}

} // namespace

TEST(batch_windows_desktop, a_batch_from_the_file_open_window_writes_a_video_and_the_windows_open_from_menus)
{
    batch_desktop d;
    std::vector<std::string> pictures;
    const uint8_t colours[3][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
    for (int i = 0; i < 3; i++)
    {
        pictures.push_back(d.folder.file("picture" + std::to_string(i) + ".bmp"));
        write_batch_picture(pictures.back(), colours[i][0], colours[i][1], colours[i][2]);
    }
    const std::string workspace = d.folder.file("batch.workspace"), video = d.folder.file("batch.mp4");
    write_batch_workspace(workspace, pictures, video);
    const std::string started =
        start_program_frame(&d.program, d.folder.path, {workspace}, "batch_frame", &d.frame);
    ASSERT_TRUE(started.empty()) << started;

    // Edit > Edit Transformation on the File Open image.
    d.menu(1, "Down Down Return");
    const std::string file_open = find_program_window(d.program, "^File Open$");
    ASSERT_FALSE(file_open.empty()) << "the File Open window opened from the Edit menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    const std::string list_png = test_output_path("screenshots/file_open_window.png");
    ASSERT_TRUE(take_screenshot(list_png));
    const screen_rect client = get_screen_rect(file_open);
    int run_x = 0, run_y = 0;
    ASSERT_TRUE(find_run_button(list_png, client, &run_x, &run_y)) << list_png;

    // Run: the first file asks, Enter processes it; Esc at the second skips to the third,
    // which Enter processes.
    run_tool_output("xdotool mousemove " + std::to_string(run_x) + " " + std::to_string(run_y) + " click 1");
    std::string progress = find_program_window(d.program, "^Batch Progress$");
    std::string ask = find_program_window(d.program, "^Process or Skip$");
    ASSERT_FALSE(progress.empty()) << "Batch Progress showed";
    ASSERT_FALSE(ask.empty()) << "Process or Skip asked";
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(d.shot("batch_progress_and_process_or_skip"));
    for (const char *answer : {"Return", "Escape", "Return"})
    {
        ask = find_program_window(d.program, "^Process or Skip$");
        ASSERT_FALSE(ask.empty()) << answer;
        EXPECT_TRUE(wait_until_idle(d.program));
        d.key(ask, answer);
        EXPECT_TRUE(wait_until_idle(d.program));
    }
    const std::string status = find_program_window(d.program, "^Status$");
    ASSERT_FALSE(status.empty()) << "the batch ended with its status";
    ASSERT_TRUE(d.shot("batch_completed"));
    d.key(status, "Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(program_window_gone(d.program, "^Batch Progress$"));
    // Two pictures of six frames each.
    EXPECT_EQ(run_tool_output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                              video + "'"),
              "h264,640,480,12\n");
    d.key(file_open, "Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(program_window_gone(d.program, "^File Open$"));

    // Transformation > Batch > Video; File > Plug-ins > Setup, eight entries up from Quit.
    EXPECT_TRUE(d.shoot_and_cancel(2, "Down Right Down Down Down Down", "Video", "video_window"));
    EXPECT_TRUE(
        d.shoot_and_cancel(0, "End Up Up Up Up Up Up Up Up Right", "Plug-in Folders", "plugin_folders_dialog"));
    stop_desktop_program(&d.program);
}
