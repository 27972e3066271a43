// The program under a limit on its address space (ulimit -v, as batch systems set it): it starts
// and does its work where the limit leaves room for it, and a step the limit leaves no room for
// says so.  The sanitizers reserve terabytes of shadow memory, so these run in the optimised tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/bmp.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "tests/support/program_command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{

struct limited_run
{
    bool ended = false;
    int status = 0;
    std::string errors;
};

// Starts the lumora program beside this test as make_program_command gives it, with settings of
// its own under settings and its address space limited to limit bytes, its standard error
// stream into the file errors.  The limit is set in the child alone: under it, this process
// could not start another.  Its process id, -1 when it did not start.
pid_t start_with_address_space(const std::string &settings, rlim_t limit, const std::vector<std::string> &args,
                               const std::string &errors)
{
    // Fonts that cannot be read under the limit would leave fontconfig's cache of their folder
    // empty, and the system's cache is the one it writes for root: the run gets a cache of its own.
    const std::string fonts_conf = settings + "/fonts.conf";
    program_command command = make_program_command(settings, args, {"FONTCONFIG_FILE=" + fonts_conf});
    write_bytes(fonts_conf, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + settings +
                                "/fontconfig</cachedir><include>/etc/fonts/fonts.conf</include></fontconfig>\n");
    std::vector<char *> argv = command.argv(), env = command.envp();
    const pid_t pid = fork();
    if (pid == 0)
    {
        const rlimit as = {limit, limit};
        const int in = open("/dev/null", O_RDWR), err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_AS, &as) != 0 || in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(127);
        execve(command.program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

// Waits until the run has ended (it is killed when it does not end by itself).
limited_run wait_for_limited_run(pid_t pid, const std::string &errors)
{
    limited_run result;
    if (pid <= 0)
        return result;
    result.ended = wait_until([&] { return waitpid(pid, &result.status, WNOHANG) == pid; }, test_wait_seconds,
                              std::chrono::milliseconds(20));
    if (!result.ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.errors = read_bytes(errors);
    return result;
}

limited_run run_with_address_space(const temp_folder &folder, rlim_t limit, const std::vector<std::string> &args)
{
    const std::string errors = folder.file("stderr.txt");
    return wait_for_limited_run(start_with_address_space(folder.file("home"), limit, args, errors), errors);
}

std::string address_space_picture(const temp_folder &folder)
{
    pixel_buffer picture = {};
    EXPECT_FALSE(alloc_pixel_buffer(&picture, pixel_type_rgb24, 64, 48, 72.0));
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.row_bytes; x++)
            picture.rows[y][x] = uint8_t(x + 3 * y);
    EXPECT_FALSE(write_bmp_file(folder.wide_file("a.bmp").c_str(), &picture, false, false));
    free_pixel_buffer(&picture);
    return folder.file("a.bmp");
}

// A gray PNG of width x height zeros, written by rows: its pixels take width x height bytes
// once read, the file a thousandth of that.
std::string write_large_png(const temp_folder &folder, const std::string &name, uint32_t width, uint32_t height)
{
    const auto chunk = [](std::string *out, const char *type, const std::string &data)
    {
        const auto put32 = [&](uint32_t v)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                out->push_back(char(uint8_t(v >> shift)));
        };
        put32(uint32_t(data.size()));
        const std::string typed = type + data;
        *out += typed;
        put32(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()))));
    };
    std::string header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(char(uint8_t(v >> shift)));
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit gray, no interlace
    z_stream z = {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string row(width + 1, '\0'), data, out(1 << 16, '\0');
    for (uint32_t y = 0; y <= height; y++)
    {
        z.next_in = reinterpret_cast<Bytef *>(row.data());
        z.avail_in = y < height ? uInt(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do
        {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(&png, "IHDR", header);
    chunk(&png, "IDAT", data);
    chunk(&png, "IEND", "");
    write_bytes(folder.file(name), png);
    return folder.file(name);
}

// A script of one File Open of picture, and steps (command lines) after it.
std::string write_open_script(const temp_folder &folder, const std::string &picture,
                              const std::vector<std::string> &steps)
{
    std::string script =
        "\xEF\xBB\xBFscript 1.0\r\nimage index 1 caption \u2033File Open\u2033 comment \u2033\u2033 saved_as_pathname "
        "\u2033\u2033 saved_on_date \u2033\u2033 default_save_as_pathname \u2033\u2033 parent -1 bypass 0 same_size 0 "
        "hide_thumbnail 0 size_specific 0 breakpoint 0 n_inputs 0 n_masks 0 command \u2034file_open 0 n_files 1 "
        "current 0 from_default 0 multiple 0 prompt \u2033\u2033 file1 \u2033" +
        picture + "\u2033 time1 \u2033\u2033\u2034\r\nend_image\r\n";
    for (size_t i = 0; i < steps.size(); i++)
        script += "image index " + std::to_string(i + 2) + " caption \u2033Step " + std::to_string(i + 1) +
                  "\u2033 comment \u2033\u2033 saved_as_pathname \u2033\u2033 saved_on_date \u2033\u2033 "
                  "default_save_as_pathname \u2033\u2033 parent " + std::to_string(i + 1) +
                  " bypass 0 same_size 1 hide_thumbnail 0 size_specific 0 breakpoint 0 n_inputs 0 n_masks 1 "
                  "command \u2034" + steps[i] + "\u2034\r\nend_image\r\n";
    script += "end\r\n";
    write_bytes(folder.file("open.script"), script);
    return folder.file("open.script");
}

constexpr rlim_t address_space_gigabyte = rlim_t(1) << 30;

} // namespace

// Every limit ends by itself: the program starts and opens a picture where the limit leaves
// room, and says why where it does not.  The limits are dense where start-up meets them (its
// drawing through cairo, its arenas and threads) and sparse up to 8 GB.
TEST(address_space, every_limit_ends_the_run_by_itself_and_a_failure_says_why)
{
#ifdef LUMORA_SANITIZED_TESTS
    GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than any limit leaves";
#endif
    temp_folder folder;
    const std::string picture = address_space_picture(folder);
    constexpr rlim_t mib = rlim_t(1) << 20;
    std::vector<rlim_t> limits;
    for (rlim_t m = 64; m <= 160; m += 2)
        limits.push_back(m * mib);
    for (rlim_t quarter = 92 * 4; quarter <= 116 * 4; quarter++)
        if (quarter % 8 != 0)
            limits.push_back(quarter * mib / 4);
    for (rlim_t m : {192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192})
        limits.push_back(m * mib);
    // A few runs side by side, each with settings of its own.
    constexpr size_t side_by_side = 4;
    for (size_t first = 0; first < limits.size(); first += side_by_side)
    {
        std::vector<std::pair<pid_t, std::string>> runs;
        for (size_t i = first; i < limits.size() && i < first + side_by_side; i++)
        {
            const std::string name = std::to_string(limits[i] / 1024) + "k", errors = folder.file(name + ".txt");
            runs.emplace_back(
                start_with_address_space(folder.file(name), limits[i], {picture, "exit_when_done"}, errors), errors);
        }
        for (size_t i = 0; i < runs.size(); i++)
        {
            const rlim_t limit = limits[first + i];
            const limited_run r = wait_for_limited_run(runs[i].first, runs[i].second);
            const std::string at = std::to_string(limit / 1024) + " KiB";
            EXPECT_TRUE(r.ended && WIFEXITED(r.status)) << at << ": status " << r.status << "\n" << r.errors;
            if (!WIFEXITED(r.status))
                continue;
            if (limit >= 1024 * mib)
            {
                EXPECT_EQ(WEXITSTATUS(r.status), 0) << at << "\n" << r.errors;
                EXPECT_EQ(r.errors, "") << at;
            }
            else if (WEXITSTATUS(r.status) != 0)
                EXPECT_NE(r.errors, "") << at;
        }
    }
}

TEST(address_space, a_step_the_limit_leaves_no_room_for_says_so)
{
#ifdef LUMORA_SANITIZED_TESTS
    GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than any limit leaves";
#endif
    temp_folder folder;
    const std::string picture = address_space_picture(folder);
    // 30,000 x 22,500 pixels of 3 bytes need 2 GB, which the reader's bound allows and a limit
    // of 1 GB does not.
    const std::string script = write_open_script(folder, picture, {"resize 0 set 0 pixel_w 30000"});
    limited_run r = run_with_address_space(folder, address_space_gigabyte, {script, "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status << "\n" << r.errors;
    EXPECT_NE(r.errors.find("Step failed: \"Step 1\" (resize): Not enough memory for an image of 30000 x 22500 pixels"),
              std::string::npos)
        << r.errors;

    // A picture of 256 MB that a limit of 240 MB leaves no room for: the File Open step fails
    // for the memory it lacks and names its file, not for the questions that follow.
    const std::string large = write_large_png(folder, "large.png", 16000, 16000);
    r = run_with_address_space(folder, 240 << 20, {write_open_script(folder, large, {}), "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status << "\n" << r.errors;
    EXPECT_NE(r.errors.find("Step failed: \"File Open\" (file_open): Not enough memory: " + large + "\n"),
              std::string::npos)
        << r.errors;
}

// Under a limit the window handles come back no sooner than without one: a destroyed window's
// handle names none of the many windows made after it.  Run in a process of its own, started
// afresh, so the limit is there before its first window.
TEST(address_space, a_destroyed_window_handle_names_no_later_window)
{
#ifdef LUMORA_SANITIZED_TESTS
    GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than any limit leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto windows_under_limit = [](rlim_t limit)
    {
        const rlimit as = {limit, limit};
        if (setrlimit(RLIMIT_AS, &as) != 0)
            _exit(2);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"limited window";
        if (!RegisterClassW(&wc))
            _exit(3);
        HWND parent = CreateWindowExW(0, u"limited window", u"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                      nullptr, nullptr);
        const auto child = [&]
        {
            return CreateWindowExW(0, u"limited window", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr,
                                   nullptr);
        };
        HWND first = child();
        if (!parent || !first || !DestroyWindow(first))
            _exit(3);
        // Twice the slots an arena that shrank under the limit would have.
        for (int i = 0; i < 16384; i++)
        {
            HWND w = child();
            if (!w)
                _exit(3);
            if (w == first || IsWindow(first))
                _exit(1);
            DestroyWindow(w);
        }
        _exit(0);
    };
    EXPECT_EXIT(windows_under_limit(300 << 20), testing::ExitedWithCode(0), "") << "300 MB";
    EXPECT_EXIT(windows_under_limit(address_space_gigabyte), testing::ExitedWithCode(0), "") << "1 GB";
}
