// The program killed twice in a row: each start after a kill offers the autosaved workspace and
// brings the picture back, and no runtime file of a killed copy is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{
// 400 x 300, one orange colour.
void write_orange_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            p.rows[y][3 * x] = 40;
            p.rows[y][3 * x + 1] = 140;
            p.rows[y][3 * x + 2] = 240;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

void kill_program(desktop_program *program)
{
    kill(program->pid, SIGKILL);
    waitpid(program->pid, nullptr, 0);
    program->pid = -1;
}

// True once the pane of the frame shows the picture's orange.
bool frame_shows_picture(const desktop_program &program, const std::string &window, const std::string &png)
{
    for (int tries = 0; tries < 2; tries++)
    {
        if (!wait_until_idle(program))
            return false;
        const screen_rect frame = get_screen_rect(window);
        const int cx = frame.x + frame.width / 4 + (frame.width - frame.width / 4) / 2;
        const int cy = frame.y + frame.height / 2 + 20;
        if (frame.x >= 0 && take_screenshot(png) &&
            run_tool_output("convert " + png + " -format '%[pixel:p{" + std::to_string(cx) + "," + std::to_string(cy) +
                            "}]' info:") == "srgb(240,140,40)")
            return true;
    }
    return false;
}

} // namespace

TEST(crash_recovery, a_second_kill_before_any_edit_still_offers_the_images)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_orange_picture(picture);
    const std::string recovery = folder.file("Lumora/Crash Recovery.workspace");
    const std::string runtime = folder.file("lumora");
    {
        desktop_program program;
        ASSERT_TRUE(start_desktop_program(&program, folder.path, {picture}));
        const std::string window = find_program_window(program, "Lumora 8.0.582");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(frame_shows_picture(program, window, screenshot_path("crash_recovery_first.png")));
        ASSERT_TRUE(std::filesystem::exists(recovery));
        kill_program(&program);
    }
    for (int start = 0; start < 2; start++)
    {
        SCOPED_TRACE("start after kill " + std::to_string(start + 1));
        desktop_program program;
        ASSERT_TRUE(start_desktop_program(&program, folder.path, {}));
        const std::string alert = find_program_window(program, "^Alert$");
        ASSERT_FALSE(alert.empty()) << "the recovery question";
        activate_and_run(alert, "key Return");
        const std::string window = find_program_window(program, "Lumora 8.0.582");
        ASSERT_FALSE(window.empty());
        EXPECT_TRUE(frame_shows_picture(program, window, screenshot_path("crash_recovery_" + std::to_string(start) + ".png")));
        EXPECT_TRUE(std::filesystem::exists(recovery));
        // Only this copy's own runtime files are there: the killed copies' are gone.
        for (const auto &entry : std::filesystem::directory_iterator(runtime))
        {
            const std::string name = entry.path().filename().string();
            if (name.find(".sock") != std::string::npos || name.find(".windows") != std::string::npos)
            {
                EXPECT_EQ(name.rfind(std::to_string(program.pid) + ".", 0), 0u) << name;
            }
        }
        kill_program(&program);
    }
}
