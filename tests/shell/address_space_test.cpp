// The program under a limit on its address space (ulimit -v, as batch systems set it): it starts
// and does its work where the limit leaves room for it, and a step the limit leaves no room for
// says so.  The sanitizers reserve terabytes of shadow memory, so these run in the optimised tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "image/pixel_buffer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

extern char **environ;

namespace
{

struct limited_run
{
    bool ended = false;
    int status = 0;
    std::string errors;
};

// The lumora program beside this test, without a display and with settings of its own in
// folder, its address space limited to limit bytes.
limited_run run_with_address_space(const temp_folder &folder, rlim_t limit, std::vector<std::string> args)
{
    limited_run result;
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
    const std::string home = folder.file("home"), errors = folder.file("stderr.txt");
    std::filesystem::create_directories(home);
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++)
    {
        const std::string entry = *e;
        bool dropped = false;
        for (const char *name : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                 "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR="})
            dropped |= entry.rfind(name, 0) == 0;
        if (!dropped)
            env_text.push_back(entry);
    }
    for (const char *name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR="})
        env_text.push_back(name + home);
    args.insert(args.begin(), program);
    std::vector<char *> argv, env;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const rlimit as = {limit, limit};
        const int in = open("/dev/null", O_RDWR), err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_AS, &as) != 0 || in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return result;
    result.ended = wait_until([&] { return waitpid(pid, &result.status, WNOHANG) == pid; }, test_wait_seconds,
                              std::chrono::milliseconds(50));
    if (!result.ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.errors = read_bytes(errors);
    return result;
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

constexpr rlim_t address_space_gigabyte = rlim_t(1) << 30;

} // namespace

TEST(address_space, the_program_starts_and_opens_a_picture_under_a_limit_that_leaves_room)
{
#ifdef LUMORA_SANITIZED_TESTS
    GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than any limit leaves";
#endif
    temp_folder folder;
    const std::string picture = address_space_picture(folder);
    for (rlim_t limit : {6 * address_space_gigabyte, 4 * address_space_gigabyte, 2 * address_space_gigabyte, address_space_gigabyte})
    {
        const limited_run r = run_with_address_space(folder, limit, {picture, "exit_when_done"});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
            << limit / address_space_gigabyte << " GB: status " << r.status << "\n"
            << r.errors;
        EXPECT_EQ(r.errors, "") << limit / address_space_gigabyte << " GB";
    }
    // Tighter limits leave too little for a thread or the arenas: the run ends by itself all the
    // same, and a failure says why.
    for (rlim_t megabytes : {300, 150, 80})
    {
        const limited_run r = run_with_address_space(folder, megabytes << 20, {picture, "exit_when_done"});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status)) << megabytes << " MB: status " << r.status << "\n" << r.errors;
        if (WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0)
            EXPECT_NE(r.errors, "") << megabytes << " MB";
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
    const std::string script =
        "\xEF\xBB\xBFscript 1.0\r\nimage index 1 caption \u2033File Open\u2033 comment \u2033\u2033 saved_as_pathname "
        "\u2033\u2033 saved_on_date \u2033\u2033 default_save_as_pathname \u2033\u2033 parent -1 bypass 0 same_size 0 "
        "hide_thumbnail 0 size_specific 0 breakpoint 0 n_inputs 0 n_masks 0 command \u2034file_open 0 n_files 1 "
        "current 0 from_default 0 multiple 0 prompt \u2033\u2033 file1 \u2033" +
        picture +
        "\u2033 time1 \u2033\u2033\u2034\r\nend_image\r\nimage index 2 caption \u2033Step 1\u2033 comment \u2033\u2033 "
        "saved_as_pathname \u2033\u2033 saved_on_date \u2033\u2033 default_save_as_pathname \u2033\u2033 parent 1 "
        "bypass 0 same_size 1 hide_thumbnail 0 size_specific 0 breakpoint 0 n_inputs 0 n_masks 1 command "
        "\u2034resize 0 set 0 pixel_w 30000\u2034\r\nend_image\r\nend\r\n";
    write_bytes(folder.file("large.script"), script);
    const limited_run r = run_with_address_space(folder, address_space_gigabyte, {folder.file("large.script"), "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status << "\n" << r.errors;
    EXPECT_NE(r.errors.find("Step failed: \"Step 1\" (resize): Not enough memory for an image of 30000 x 22500 pixels"),
              std::string::npos)
        << r.errors;
}
