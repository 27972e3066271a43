#include "tests/support/desktop_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "files/png.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "tests/support/test_output.h"
#include "tests/support/wait_until.h"

// Last: its macros (None, Status, Bool) would meet our own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

std::string run_tool_output(const std::string &command)
{
    std::string out;
    // A busy machine can take many seconds for a screenshot: the limit only ends a tool that hangs.
    FILE *pipe = popen(("timeout " + std::to_string(test_wait_seconds) + " " + command).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

int run_tool(const std::vector<std::string> &args)
{
    std::vector<std::string> full = {"timeout", std::to_string(test_wait_seconds)};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : full)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "timeout", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> own_folders_environment(const std::string &folder)
{
    std::vector<std::string> entries{"XDG_CONFIG_HOME=" + folder, "XDG_RUNTIME_DIR=" + folder};
    if (!std::filesystem::exists(folder + "/user-dirs.dirs"))
        entries.push_back("XDG_DOCUMENTS_DIR=" + folder + "/Documents");
    return entries;
}

bool is_own_folder_entry(const std::string &entry)
{
    for (const char *name : {"XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "XDG_DOCUMENTS_DIR="})
        if (entry.rfind(name, 0) == 0)
            return true;
    return false;
}

bool start_desktop_program(desktop_program *program, const std::string &config_folder,
                           const std::vector<std::string> &args, const std::string &working_folder)
{
    const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
    if (!std::filesystem::exists(path))
        return false;
    // Its own settings, and its own runtime folder: other programs under test on the machine
    // are other copies that it would otherwise hand its command line to.
    std::vector<std::string> own = own_folders_environment(config_folder);
    program->idle_file = config_folder + "/idle-answers";
    std::error_code ignored;
    std::filesystem::remove(program->idle_file, ignored);
    std::string idle = "LUMORA_IDLE_FILE=" + program->idle_file;
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (!is_own_folder_entry(*e) && std::string(*e).rfind("LUMORA_IDLE_FILE=", 0) != 0)
            env.push_back(*e);
    for (std::string &entry : own)
        env.push_back(entry.data());
    env.push_back(idle.data());
    env.push_back(nullptr);
    // Started directly, not under timeout(1), so that its windows carry this very process id.
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    const bool started = posix_spawn(&program->pid, path.c_str(), &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

void stop_desktop_program(desktop_program *program)
{
    if (program->pid <= 0)
        return;
    kill(program->pid, SIGTERM);
    // A program that does not end on the request within a few seconds is killed.
    if (wait_until([&] { return waitpid(program->pid, nullptr, WNOHANG) == program->pid; }, 5))
    {
        program->pid = -1;
        return;
    }
    kill(program->pid, SIGKILL);
    waitpid(program->pid, nullptr, 0);
    program->pid = -1;
}

namespace
{

// The number of questions the program has answered; -1 before it listens.
long idle_answers(const std::string &file)
{
    FILE *f = std::fopen(file.c_str(), "r");
    if (!f)
        return -1;
    long n = -1;
    if (std::fscanf(f, "%ld", &n) != 1)
        n = -1;
    std::fclose(f);
    return n;
}

// Whether the process is still running (not ended, not a zombie waiting to be reaped).
bool program_running(pid_t pid)
{
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return false;
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char *close = std::strrchr(text, ')');
    return n > 0 && close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

} // namespace

bool wait_until_idle(const desktop_program &program, int seconds)
{
    if (program.pid <= 0 || program.idle_file.empty())
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const auto left = [&end]
    { return int(std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now()).count()); };
    // It listens once its frame is up; a question before that would end it.
    long before = -1;
    const bool listening = wait_until(
        [&]
        {
            before = idle_answers(program.idle_file);
            return before >= 0 || !program_running(program.pid);
        },
        seconds);
    if (!listening || before < 0 || kill(program.pid, SIGUSR1) != 0)
        return false;
    return wait_until([&] { return idle_answers(program.idle_file) > before || !program_running(program.pid); },
                      std::max(left(), 0)) &&
           idle_answers(program.idle_file) > before;
}

bool wait_for_file(const std::string &path, int seconds)
{
    std::error_code ignored;
    return wait_until([&] { return std::filesystem::exists(path, ignored); }, seconds);
}

std::string start_program_settled(desktop_program *program, const std::string &config_folder,
                                  const std::vector<std::string> &args)
{
    if (!start_desktop_program(program, config_folder, args))
        return {};
    const std::string frame = find_program_window(*program, "Lumora 8.0.582");
    if (frame.empty() || !wait_until_idle(*program))
        return {};
    return frame;
}

namespace
{

// The ids of the program's visible windows whose title matches the pattern, one a line.
std::string program_windows(const desktop_program &program, const std::string &title)
{
    return run_tool_output("xdotool search --all --onlyvisible --pid " + std::to_string(program.pid) + " --name '" +
                           title + "' 2>/dev/null");
}

} // namespace

std::string find_program_window(const desktop_program &program, const std::string &title, int seconds)
{
    std::string ids;
    wait_until([&] { return !(ids = program_windows(program, title)).empty(); }, seconds,
               std::chrono::milliseconds(100));
    return ids.substr(0, ids.find('\n'));
}

bool program_window_gone(const desktop_program &program, const std::string &title, int seconds)
{
    return wait_until([&] { return program_windows(program, title).empty(); }, seconds,
                      std::chrono::milliseconds(100));
}

bool window_gone(const std::string &window, int seconds)
{
    // xwininfo fails for a window destroyed; one unmapped counts as gone too.
    return wait_until(
        [&]
        {
            const std::string text = run_tool_output("xwininfo -id " + window + " 2>/dev/null");
            return text.find("IsViewable") == std::string::npos;
        },
        seconds, std::chrono::milliseconds(100));
}

screen_rect get_screen_rect(const std::string &window)
{
    // xwininfo gives the client area's own place; xdotool's can be off by the decoration.
    screen_rect r;
    const std::string text = run_tool_output("xwininfo -id " + window);
    auto value = [&text](const char *key)
    {
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::string(key).size());
    };
    r.x = value("Absolute upper-left X:");
    r.y = value("Absolute upper-left Y:");
    r.width = value("Width:");
    r.height = value("Height:");
    return r;
}

bool move_window(const desktop_program &program, const std::string &window, int x, int y, int seconds)
{
    run_tool_output("xdotool windowmove " + window + " " + std::to_string(x) + " " + std::to_string(y));
    // Window managers place by the frame (the client area then lies inside the decoration) or by
    // the client area itself.
    const bool placed = wait_until(
        [&]
        {
            const screen_rect r = get_screen_rect(window);
            return r.x >= x && r.x <= x + 16 && r.y >= y && r.y <= y + 64;
        },
        seconds, std::chrono::milliseconds(50));
    return wait_until_idle(program, seconds) && placed;
}

bool size_window(const desktop_program &program, const std::string &window, int width, int height, int seconds)
{
    run_tool_output("xdotool windowsize " + window + " " + std::to_string(width) + " " + std::to_string(height));
    const bool sized = wait_until(
        [&]
        {
            const screen_rect r = get_screen_rect(window);
            return std::abs(r.width - width) <= 4 && std::abs(r.height - height) <= 4;
        },
        seconds, std::chrono::milliseconds(50));
    return wait_until_idle(program, seconds) && sized;
}

namespace
{

// A path as one word of a shell command (screenshot names hold blanks).
std::string shell_word(const std::string &text)
{
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace

bool type_chooser_name(const desktop_program &program, const std::string &chooser, const std::string &path,
                       int seconds)
{
    // Pasted, as a person does with a long path: the chooser completes against the folder of its
    // field's text after every change, so a path typed key by key lists every folder on the way
    // once a key, and a crowded one (a shared /tmp) made each key cost seconds. Pasted, the
    // field changes once. xclip serves the clipboard from the background until another owner
    // takes it or the display ends; its output goes nowhere, so the command returns at once.
    run_tool_output("printf '%s' " + shell_word(path) + " | xclip -selection clipboard -i >/dev/null 2>&1");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do
    {
        activate_and_run(chooser, "key ctrl+a ctrl+v");
        // The pasted text comes from xclip after the keys, as a reply of its own: it may land
        // after the program first reports idle, and a late paste is read again below.
        if (!wait_until_idle(program))
            return false;
        // Selected whole, the field's text becomes the primary selection (a completion the
        // chooser offers is selected on the way, and may follow the pasted text).
        run_tool_output("xdotool key ctrl+a");
        if (!wait_until_idle(program))
            return false;
        const std::string held = run_tool_output("xclip -o -selection primary 2>/dev/null");
        if (held.rfind(path, 0) == 0)
            return true;
        std::fprintf(stderr, "the chooser's name field holds \"%s\", not \"%s\": pasted again\n", held.c_str(),
                     path.c_str());
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool activate_and_run(const std::string &window, const std::string &commands, int seconds)
{
    bool active = false;
    wait_until(
        [&]
        {
            active = run_tool({"xdotool", "windowactivate", "--sync", window}) == 0;
            return active || window_gone(window, 0);
        },
        seconds, std::chrono::milliseconds(100));
    if (!active)
        return false;
    if (!commands.empty())
        run_tool_output("xdotool " + commands);
    return true;
}

namespace
{

// The state letter of a process ('T' when stopped); 0 when it is gone.
char process_state(pid_t pid)
{
    char line[512] = {};
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // pid (name) state ...: the name may hold any character but ends at the last ')'.
    const char *end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' ? end[2] : 0;
}

} // namespace

bool run_while_held(const desktop_program &program, const std::string &commands, int seconds)
{
    if (program.pid <= 0 || kill(program.pid, SIGSTOP) != 0)
        return false;
    const bool held = wait_until([&] { return process_state(program.pid) == 'T'; }, seconds);
    if (held)
        run_tool_output("xdotool " + commands);
    return kill(program.pid, SIGCONT) == 0 && held;
}

bool accept_chooser(const desktop_program &program, const std::string &chooser, int seconds)
{
    // Once only, and to the chooser itself: a second Return would reach the dialog the first
    // one opens and answer it.
    activate_and_run(chooser, "key Return 2>/dev/null");
    return window_gone(chooser, seconds) && wait_until_idle(program);
}

namespace
{

struct decoded_screenshot
{
    std::string path;
    long long stamp = -1, bytes = -1; // the file's change time and size when decoded
    int width = 0, height = 0;
    std::string rgb; // 3 bytes a pixel, row by row
};

// Tests look at many rows and columns of one screenshot: its pixels are kept while its file
// stays the same.
decoded_screenshot screenshot_cache[4];
size_t next_cached = 0;

// The file's change time and size, as a cached screenshot keeps them; false when it is missing.
bool file_stamp(const std::string &path, long long *stamp, long long *bytes)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return false;
    *stamp = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    *bytes = (long long)st.st_size;
    return true;
}

void keep_screenshot(decoded_screenshot d)
{
    for (decoded_screenshot &slot : screenshot_cache)
        if (slot.path == d.path)
            slot.path.clear();
    screenshot_cache[next_cached++ % std::size(screenshot_cache)] = std::move(d);
}

const decoded_screenshot *decode_screenshot(const std::string &png)
{
    long long stamp, bytes;
    if (!file_stamp(png, &stamp, &bytes))
        return nullptr;
    for (const decoded_screenshot &d : screenshot_cache)
        if (d.path == png && d.stamp == stamp && d.bytes == bytes)
            return &d;
    pixel_buffer image{};
    if (read_png_file(utf8_to_utf16(png).c_str(), &image, nullptr) || image.type != pixel_type_rgb24)
    {
        free_pixel_buffer(&image);
        return nullptr;
    }
    decoded_screenshot d;
    // A buffer's first row is the picture's bottom one.
    d.width = image.width, d.height = image.height;
    d.rgb.resize(size_t(d.width) * size_t(d.height) * 3);
    for (int y = 0; y < d.height; y++)
        for (int x = 0; x < d.width; x++)
        {
            const uint8_t *p = image.rows[d.height - 1 - y] + 3 * x;
            char *q = &d.rgb[(size_t(y) * size_t(d.width) + size_t(x)) * 3];
            q[0] = char(p[2]), q[1] = char(p[1]), q[2] = char(p[0]);
        }
    free_pixel_buffer(&image);
    d.path = png, d.stamp = stamp, d.bytes = bytes;
    keep_screenshot(std::move(d));
    for (const decoded_screenshot &c : screenshot_cache)
        if (c.path == png)
            return &c;
    return nullptr;
}

// The bit position and width of a channel's mask in an X image's pixels.
void mask_shift(unsigned long mask, int *shift, int *bits)
{
    *shift = 0, *bits = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++*shift;
    while (mask & 1)
        mask >>= 1, ++*bits;
}

} // namespace

bool take_screenshot(const std::string &png)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(png).parent_path(), ignored);
    // Read from the server in this process: a screenshot program and two decoders started for
    // each look cost more processor time than the windows they look at.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XImage *grab = nullptr;
    if (XGetWindowAttributes(display, root, &attributes))
        grab = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                         ZPixmap);
    if (!grab)
    {
        XCloseDisplay(display);
        return false;
    }
    int shifts[3], bits[3];
    mask_shift(grab->red_mask, &shifts[0], &bits[0]);
    mask_shift(grab->green_mask, &shifts[1], &bits[1]);
    mask_shift(grab->blue_mask, &shifts[2], &bits[2]);
    decoded_screenshot d;
    d.width = grab->width, d.height = grab->height;
    d.rgb.resize(size_t(d.width) * size_t(d.height) * 3);
    pixel_buffer image{};
    bool failed = alloc_pixel_buffer(&image, pixel_type_rgb24, d.width, d.height, 72);
    for (int y = 0; !failed && y < d.height; y++)
        for (int x = 0; x < d.width; x++)
        {
            const unsigned long pixel = XGetPixel(grab, x, y);
            char *q = &d.rgb[(size_t(y) * size_t(d.width) + size_t(x)) * 3];
            uint8_t *p = image.rows[d.height - 1 - y] + 3 * x;
            for (int c = 0; c < 3; c++)
            {
                const unsigned long level = (pixel >> shifts[c]) & ((1ul << bits[c]) - 1);
                const uint8_t v = bits[c] >= 8 ? uint8_t(level >> (bits[c] - 8))
                                               : uint8_t(level * 255 / ((1ul << bits[c]) - 1));
                q[c] = char(v);
                p[2 - c] = v;
            }
        }
    XDestroyImage(grab);
    XCloseDisplay(display);
    // The writer writes aside and renames, so a reader never decodes half a file.
    failed = failed || write_png_file(utf8_to_utf16(png).c_str(), &image, true, nullptr);
    free_pixel_buffer(&image);
    if (failed || !file_stamp(png, &d.stamp, &d.bytes))
        return false;
    d.path = png;
    keep_screenshot(std::move(d));
    return true;
}

std::vector<screen_rgb> screenshot_pixels(const std::string &png, int x, int y, int width, int height)
{
    std::vector<screen_rgb> out;
    const decoded_screenshot *d = decode_screenshot(png);
    if (!d)
        return out;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, d->width), y1 = std::min(y + height, d->height);
    for (int row = y0; row < y1; row++)
        for (int column = x0; column < x1; column++)
        {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(d->rgb.data()) +
                                     (size_t(row) * size_t(d->width) + size_t(column)) * 3;
            out.push_back({p[0], p[1], p[2]});
        }
    return out;
}

// The screen row where the light grey menu bar starts, looked for right of its titles from a
// little above the frame's reported top (window managers differ in what they report).
int menu_bar_top(const std::string &png, const screen_rect &frame)
{
    const int from = std::max(0, frame.y - 60);
    const std::vector<screen_rgb> column = screenshot_pixels(png, frame.x + 600, from, 1, 120);
    for (size_t i = 0; i < column.size(); i++)
        if (column[i].r == 192 && column[i].g == 192 && column[i].b == 192)
            return from + int(i);
    return -1;
}

// The left and right ends of the dark runs along the menu bar: the titles' words, in screen
// columns counted from the frame's left.
std::vector<std::pair<int, int>> title_columns(const std::string &png, const screen_rect &frame, int bar_top)
{
    const int width = 500, top = bar_top + 2, rows = 14;
    const std::vector<screen_rgb> band = screenshot_pixels(png, frame.x, top, width, rows);
    std::vector<std::pair<int, int>> words;
    int gap = 1000;
    for (int x = 0; x < width && band.size() == size_t(width * rows); x++)
    {
        bool dark = false;
        for (int y = 0; y < rows; y++)
            dark = dark || band[size_t(y * width + x)].dark();
        if (!dark)
        {
            gap++;
            continue;
        }
        // Letters of one title stand closer than the spacing between titles.
        if (gap > 5 || words.empty())
            words.push_back({x, x});
        words.back().second = x;
        gap = 0;
    }
    return words;
}

std::string start_program_frame(desktop_program *program, const std::string &config_folder,
                                const std::vector<std::string> &args, const std::string &name, program_frame *out)
{
    out->window = start_program_settled(program, config_folder, args);
    if (out->window.empty())
        return "the program did not start, show its frame or settle";
    // A busy machine can show the frame before the window manager has placed it or before its
    // menu bar is painted: look again a few times before calling it a failure.
    std::string failure;
    for (int attempt = 0; attempt < 4; attempt++)
    {
        if (attempt > 0 && !wait_until_idle(*program))
            return "the program did not settle";
        out->frame = get_screen_rect(out->window);
        if (out->frame.x < 0)
        {
            failure = "the frame has no place on the screen";
            continue;
        }
        const std::string png = test_output_path("screenshots/" + name + ".png");
        if (!take_screenshot(png))
        {
            failure = "no screenshot of the frame";
            continue;
        }
        out->bar_top = menu_bar_top(png, out->frame);
        if (out->bar_top < 0)
        {
            failure = "no menu bar in " + png;
            continue;
        }
        out->titles = title_columns(png, out->frame, out->bar_top);
        if (out->titles.size() == 5)
            return {};
        failure = std::to_string(out->titles.size()) + " menu titles in " + png +
                  ", not File, Edit, Transformation, Script, Help";
    }
    return failure;
}

namespace
{

// A title as an xdotool name pattern that matches it alone.
std::string exact_title_pattern(const std::string &title)
{
    std::string pattern = "^";
    for (char c : title)
    {
        if (std::strchr(".[]()*+?{}|^$\\", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

} // namespace

std::string open_by_title(const desktop_program &program, const std::string &frame_window, const std::string &title)
{
    const std::string pattern = exact_title_pattern(title);
    for (int attempt = 0; attempt < 4; attempt++)
    {
        activate_and_run(frame_window, "type " + shell_word(title.substr(0, 1)));
        // The first letter opens the window itself when no other title starts with it.
        if (!wait_until_idle(program))
            return {};
        const std::string direct = find_program_window(program, pattern, 0);
        if (!direct.empty())
            return direct;
        const std::string pick = find_program_window(program, "^Quick Pick$", 0);
        if (!pick.empty())
        {
            activate_and_run(pick, "");
            // A letter at a time: Quick Pick closes as soon as the letters name one title, and
            // what was typed after that would reach the window it opened.
            for (size_t k = 1; k < title.size(); k++)
            {
                run_tool_output("xdotool type " + shell_word(title.substr(k, 1)));
                if (!wait_until_idle(program))
                    return {};
                if (program_window_gone(program, "^Quick Pick$", 0))
                    break;
            }
        }
        if (!wait_until_idle(program))
            return {};
        const std::string window = find_program_window(program, pattern, 0);
        if (!window.empty())
            return window;
        const std::string left = find_program_window(program, "^Quick Pick$", 0);
        if (!left.empty())
            close_with_escape(program, left, "^Quick Pick$");
    }
    return {};
}

bool walk_menu(const desktop_program &program, const program_frame &pf, size_t menu, const std::string &keys)
{
    run_tool_output("xdotool mousemove " + std::to_string(pf.title_x(menu)) + " " + std::to_string(pf.bar_top + 8) +
                    " click 1");
    if (!wait_until_idle(program))
        return false;
    run_tool_output("xdotool key --delay 50 " + keys);
    return wait_until_idle(program);
}

std::string open_from_menu(const desktop_program &program, const program_frame &pf, size_t menu,
                           const std::string &keys, const std::string &title, const std::string &menu_png)
{
    for (int attempt = 0; attempt < 4; attempt++)
    {
        if (!walk_menu(program, pf, menu, keys))
            return {};
        if (!menu_png.empty() && attempt == 0 && !take_screenshot(menu_png))
        {
            // The look at the open menu was asked for: without it the opening has failed.
            ADD_FAILURE() << "no screenshot of the open menu in " << menu_png;
            run_tool_output("xdotool key --delay 50 Escape Escape Escape");
            return {};
        }
        run_tool_output("xdotool key Return");
        if (!wait_until_idle(program))
            return {};
        const std::string window = find_program_window(program, exact_title_pattern(title), 0);
        if (!window.empty())
            return window;
        // Close whatever menus a walk that lost its keys left open.
        run_tool_output("xdotool key --delay 50 Escape Escape Escape");
        if (!wait_until_idle(program))
            return {};
    }
    return {};
}

std::string open_from_menu(const desktop_program &program, const program_frame &pf, const std::string &menu,
                           const std::string &keys, const std::string &title, const std::string &menu_png)
{
    static const char *const names[] = {"File", "Edit", "Transformation", "Script", "Help"};
    for (size_t k = 0; k < std::size(names); k++)
        if (menu == names[k] && k < pf.titles.size())
            return open_from_menu(program, pf, k, keys, title, menu_png);
    return {};
}

int count_screen_pixels(const std::string &png, const screen_rect &area,
                        const std::function<bool(const screen_rgb &)> &match)
{
    int n = 0;
    for (const screen_rgb &c : screenshot_pixels(png, area.x, area.y, area.width, area.height))
        n += match(c);
    return n;
}

bool close_with_escape(const desktop_program &program, const std::string &window, const std::string &title)
{
    std::string target = window;
    for (int attempt = 0; attempt < 3; attempt++)
    {
        activate_and_run(target, "key Escape 2>/dev/null");
        if (program_window_gone(program, title))
            return true;
        // A window the program made again under the same title (a generator's window once its
        // first render is done) has a new id: Escape goes to the one that shows now.
        const std::string now = find_program_window(program, title, 0);
        if (now.empty())
            return true;
        target = now;
    }
    return false;
}
