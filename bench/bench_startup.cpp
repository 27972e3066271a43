// The whole road as a person meets it: "lumora photo.jpg" started on a private Xvfb display,
// timed from the start of the process to the first screen on which the pane shows the photo (a
// 24-megapixel JPEG, photo-like with a magenta square at its centre).  Once with a settings
// folder a first start has filled, once with an empty one.  Every process started here has a
// time limit and is ended by its id.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "files/wic_writers.h"
#include "platform/unicode.h"

extern char **environ;

namespace
{

using clock_type = std::chrono::steady_clock;

constexpr int screen_width = 1600, screen_height = 1000;

// The photo: photo-like, with a square of this colour over its middle third.
constexpr unsigned char mark_r = 230, mark_g = 20, mark_b = 190;

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extra_env)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> keep;
    for (char **e = environ; *e; e++)
    {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string &x : extra_env)
            replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            keep.push_back(entry);
    }
    keep.insert(keep.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> envp;
    for (std::string &e : keep)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0;
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; i++)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A private display for the whole run, ended when the program ends.
struct private_display
{
    pid_t server = 0;
    std::string name;
    Display *connection = nullptr;
    private_display()
    {
        int n = 160;
        for (; n < 220; n++)
            if (!std::filesystem::exists(std::string("/tmp/.X11-unix/X").append(std::to_string(n))) &&
                !std::filesystem::exists(std::string("/tmp/.X").append(std::to_string(n)).append("-lock")))
                break;
        name = std::string(":").append(std::to_string(n));
        server = spawn({"timeout", "3600", "Xvfb", name, "-screen", "0",
                        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24", "-nolisten", "tcp"},
                       {});
        for (int i = 0; i < 200 && server && !connection; i++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connection = XOpenDisplay(name.c_str());
        }
    }
    ~private_display()
    {
        if (connection)
            XCloseDisplay(connection);
        stop(server);
    }
};

private_display &get_display()
{
    static private_display display;
    return display;
}

const std::string &get_photo_path()
{
    static const std::string path = []
    {
        const std::string p = bench_folder() + "/photo.jpg";
        pixel_buffer photo{};
        if (alloc_pixel_buffer(&photo, pixel_type_rgb24, bench_width, bench_height, 300))
            return std::string();
        fill_photo_like(&photo);
        for (int32_t y = bench_height / 3; y < 2 * bench_height / 3; y++)
            for (int32_t x = bench_width / 3; x < 2 * bench_width / 3; x++)
            {
                uint8_t *px = photo.rows[y] + 3 * x;
                px[0] = mark_b, px[1] = mark_g, px[2] = mark_r;
            }
        const bool failed = write_jpeg_file(utf8_to_utf16(p).c_str(), &photo, true, 90, 0) != outcome::ok;
        free_pixel_buffer(&photo);
        return failed ? std::string() : p;
    }();
    return path;
}

bool is_mark(unsigned long pixel, const XImage *image)
{
    const int r = int((pixel & image->red_mask) >> 16), g = int((pixel & image->green_mask) >> 8),
              b = int(pixel & image->blue_mask);
    return std::abs(r - mark_r) < 24 && std::abs(g - mark_g) < 24 && std::abs(b - mark_b) < 24;
}

// Whether a row of the screen through its middle shows enough of the square.
bool shows_photo(Display *d)
{
    XImage *row = XGetImage(d, DefaultRootWindow(d), 0, screen_height / 2, screen_width, 1, AllPlanes, ZPixmap);
    if (!row)
        return false;
    int count = 0;
    for (int x = 0; x < screen_width; x++)
        count += is_mark(XGetPixel(row, x, 0), row);
    XDestroyImage(row);
    return count >= 20;
}

std::string get_program_path()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
}

// Starts the program on the photo with the settings folder; the seconds until the photo
// shows (negative when it did not within a minute).  The program is ended after linger.
double time_start(const std::string &settings, std::chrono::milliseconds linger)
{
    private_display &display = get_display();
    std::filesystem::create_directories(settings);
    chmod(settings.c_str(), 0700);
    const auto start = clock_type::now();
    const pid_t program = spawn({"timeout", "120", get_program_path(), get_photo_path()},
                                {"DISPLAY=" + display.name, "XDG_CONFIG_HOME=" + settings,
                                 "XDG_RUNTIME_DIR=" + settings, "XDG_DOCUMENTS_DIR=" + settings + "/Documents",
                                 "GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
    double seconds = -1;
    while (program && clock_type::now() - start < std::chrono::seconds(60))
    {
        if (shows_photo(display.connection))
        {
            seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(linger);
    stop(program);
    // Ended by a signal, the program keeps its recovery file, and the next start would ask about
    // it first: leave the folder as a clean exit does.
    std::error_code ignored;
    std::filesystem::remove(settings + "/Lumora/Crash Recovery.workspace", ignored);
    return seconds;
}

bool is_ready(benchmark::State &state)
{
    if (!get_display().connection)
        state.SkipWithError("no Xvfb display");
    else if (get_photo_path().empty())
        state.SkipWithError("the photo could not be written");
    else if (!std::filesystem::exists(get_program_path()))
        state.SkipWithError("the lumora program is not built");
    else
        return true;
    return false;
}

void BM_start_to_painted_photo(benchmark::State &state, bool filled)
{
    if (!is_ready(state))
        return;
    const std::string filled_folder = bench_folder() + "/filled";
    // The filled folder is what one whole first start leaves, its bitmaps written.
    if (filled && !std::filesystem::exists(filled_folder))
        time_start(filled_folder, std::chrono::seconds(15));
    int run = 0;
    for (auto _ : state)
    {
        const std::string folder = filled ? filled_folder : bench_folder() + "/empty-" + std::to_string(run++);
        const double seconds = time_start(folder, std::chrono::milliseconds(200));
        if (seconds < 0)
        {
            state.SkipWithError("the photo did not show within a minute");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK_CAPTURE(BM_start_to_painted_photo, filled_settings, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_start_to_painted_photo, empty_settings, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
