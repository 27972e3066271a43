// The menu bar of the running program: a click on "File" opens the File menu under it, with its
// items and their shortcuts.  The screenshot of the frame with the open menu is kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

void write_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            p.rows[y][3 * x] = 40;
            p.rows[y][3 * x + 1] = static_cast<uint8_t>(x * 255 / 320);
            p.rows[y][3 * x + 2] = 200;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

int geometry_value(const std::string &geometry, const std::string &key)
{
    const size_t at = geometry.find("\n" + key + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + key.size() + 2));
}

struct rgb
{
    int r, g, b;
    bool dark() const { return r < 120 && g < 120 && b < 120; }
};

// The pixels of a rectangle of a screenshot, row by row.
std::vector<rgb> pixels_of(const std::string &png, int x, int y, int w, int h)
{
    const std::string text = run_output("convert " + png + " -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                        "+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:-");
    std::vector<rgb> out;
    size_t line = text.find('\n'); // past the header
    while (line != std::string::npos && line + 1 < text.size())
    {
        const size_t open = text.find('(', line);
        rgb c{};
        if (open == std::string::npos || std::sscanf(text.c_str() + open, "(%d,%d,%d", &c.r, &c.g, &c.b) != 3)
            break;
        out.push_back(c);
        line = text.find('\n', open);
    }
    return out;
}

} // namespace

TEST(menu_bar, a_click_on_file_opens_the_file_menu_with_its_shortcuts)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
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
    const std::string window = id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string geometry = "\n" + run_output("xdotool getwindowgeometry --shell " + window);
    const int x = geometry_value(geometry, "X");
    const int y = geometry_value(geometry, "Y");
    ASSERT_GE(x, 0);

    // "File" is the first title at the left of the bar, at the top of the client area.
    run_output("xdotool mousemove --window " + window + " 14 8");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run_output("xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string png = test_output_path("screenshots/frame_with_file_menu.png");
    ASSERT_EQ(std::system(("timeout 20 import -window root " + png).c_str()), 0);

    // Below the title the menu's light background; its first item's row holds dark text at
    // the left (the name "New...") and, past a gap, at the right (its shortcut "Ctrl-N").
    const std::vector<rgb> below = pixels_of(png, x + 6, y + 45, 1, 1);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_TRUE(below[0].r == 249 && below[0].g == 249 && below[0].b == 249) << "the File menu is open under its title";
    const int w = 300, h = 50;
    const std::vector<rgb> band = pixels_of(png, x, y + 40, w, h);
    ASSERT_EQ(band.size(), static_cast<size_t>(w * h));
    bool name_and_shortcut = false;
    for (int row = 0; row < h && !name_and_shortcut; row++)
    {
        bool name = false, shortcut = false;
        for (int column = 20; column < 120; column++)
            name = name || band[row * w + column].dark();
        for (int column = 200; column < w; column++)
            shortcut = shortcut || band[row * w + column].dark();
        name_and_shortcut = name && shortcut;
    }
    EXPECT_TRUE(name_and_shortcut) << "an item and its shortcut on one row";

    run_output("xdotool key Escape");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
