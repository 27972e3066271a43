// The program as a person starts it: "lumora picture.bmp" on the desktop shows the frame with
// the picture in its pane.  The screenshot is kept with the test output.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

extern char **environ;

namespace
{

// Runs a command under a time limit and gives its standard output.
std::string run_output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(("timeout 20 " + command).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string program_path()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
}

// A 400 x 300 picture: a blue top half over an orange bottom half.
void write_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            const bool top = y >= 150; // rows count from the bottom
            p.rows[y][3 * x] = top ? 200 : 40;
            p.rows[y][3 * x + 1] = top ? 90 : 140;
            p.rows[y][3 * x + 2] = top ? 30 : 240;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// The RGB of a screen pixel in a saved screenshot.
std::string pixel_at(const std::string &png, int x, int y)
{
    return run_output("convert " + png + " -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                      "}]' info:");
}

} // namespace

TEST(program_start, the_frame_shows_the_picture_named_on_the_command_line)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    const std::string program = program_path();
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    std::string config = "XDG_CONFIG_HOME=" + folder.path;
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(*e);
    env.push_back(config.data());
    env.push_back(nullptr);
    std::string limit = "60", timeout = "timeout", p = program, arg = picture;
    char *argv[] = {timeout.data(), limit.data(), p.data(), arg.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "timeout", nullptr, nullptr, argv, env.data()), 0);

    const std::string id = run_output("xdotool search --sync --onlyvisible --name 'Lumora 8.0.582'");
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string window = id.substr(0, id.find('\n'));
    const std::string geometry = run_output("xdotool getwindowgeometry --shell " + window);
    int x = 0, y = 0, w = 0, h = 0;
    for (const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="})
    {
        const size_t at = geometry.find(key);
        ASSERT_NE(at, std::string::npos);
        const int value = std::stoi(geometry.substr(at + std::string(key).size()));
        (key[0] == 'X' ? x : key[0] == 'Y' ? y : key[0] == 'W' ? w : h) = value;
    }
    const std::string png = screenshot_path("frame_with_picture.png");
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    ASSERT_EQ(std::system(("timeout 20 import -window root " + png).c_str()), 0);

    // The menu bar light grey at the top, the workspace grey along the left edge; the
    // picture's two halves in the pane, whose centre lies right of the browser's quarter and
    // below the bars.
    const std::string column = run_output("convert " + png + " -crop 1x80+" + std::to_string(x + w - 10) + "+" +
                                          std::to_string(std::max(0, y - 40)) + " -unique-colors txt:");
    EXPECT_NE(column.find("#C0C0C0"), std::string::npos) << column;
    EXPECT_EQ(pixel_at(png, x + 2, y + h / 2), "srgb(64,64,64)");
    const int cx = x + w / 4 + (w - w / 4) / 2;
    const int cy = y + h / 2 + 20;
    EXPECT_EQ(pixel_at(png, cx, cy - 40), "srgb(30,90,200)");
    EXPECT_EQ(pixel_at(png, cx, cy + 40), "srgb(240,140,40)");

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
