// The real program started more than once: a second copy hands every file it names to the
// running one whatever the timing, on the desktop and headless, and unattended runs end
// cleanly without leaving or silently restoring the crash-recovery workspace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

extern char **environ;

namespace
{

void write_picture(const std::string &path, int width, int height)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, width, height, 72));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            p.rows[y][3 * x] = uint8_t(x);
            p.rows[y][3 * x + 1] = uint8_t(y);
            p.rows[y][3 * x + 2] = 200;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program with its settings and runtime files under folder, on the display or
// headless (no display named), its standard error into a file of the folder.
bool start_copy(desktop_program *program, const std::string &folder, const std::vector<std::string> &args,
                bool headless, const std::string &error_file)
{
    if (!headless && error_file.empty())
        return start_desktop_program(program, folder, args);
    const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumora").string();
    std::vector<std::string> settings = own_folders_environment(folder);
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
    {
        const std::string entry = *e;
        if (is_own_folder_entry(entry) ||
            (headless && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)))
            continue;
        env.push_back(*e);
    }
    for (std::string &s : settings)
        env.push_back(s.data());
    // A headless copy that does not end by itself runs so on purpose here.
    static char headless_on_purpose[] = "LUMORA_HEADLESS=1";
    if (headless)
        env.push_back(headless_on_purpose);
    env.push_back(nullptr);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool started = posix_spawn(&program->pid, path.c_str(), &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// The program's exit status when it has ended (it is then reaped), else -1.
int exit_status(desktop_program *program)
{
    int status = 0;
    if (program->pid <= 0 || waitpid(program->pid, &status, WNOHANG) != program->pid)
        return -1;
    program->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program's exit status once it has ended; -1 when it is still running after the limit.
int wait_for_exit(desktop_program *program)
{
    int code = -1;
    wait_until([&] { return (code = exit_status(program)) >= 0; });
    return code;
}

std::string autosave_of(const std::string &folder)
{
    return folder + "/Lumora/Workspace Scripts/Autosave.workspace";
}

// Waits until the running copy's autosave names every file: each open ends with an autosave.
bool autosave_names(const std::string &folder, const std::vector<std::string> &names)
{
    return wait_until(
        [&]
        {
            const std::string text = read_text(autosave_of(folder));
            return std::all_of(names.begin(), names.end(),
                               [&](const std::string &name) { return text.find(name) != std::string::npos; });
        },
        test_wait_seconds, std::chrono::milliseconds(50));
}

// The number of visible frames of any process on the display.
int count_frames()
{
    const std::string ids = run_tool_output("xdotool search --onlyvisible --name 'Lumora 8.0.582' 2>/dev/null");
    int count = 0;
    for (char c : ids)
        count += c == '\n';
    return count;
}

// How many times a file of the name was put in place in the watched folder since last asked.
int count_placed(int watch, const std::string &name)
{
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    ssize_t n;
    while ((n = read(watch, buffer, sizeof buffer)) > 0)
        for (char *at = buffer; at < buffer + n;)
        {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(at);
            if (event->len && name == event->name)
                count++;
            at += sizeof(inotify_event) + event->len;
        }
    return count;
}

} // namespace

TEST(second_copy, copies_started_together_leave_one_frame_with_every_file)
{
    for (const bool headless : {false, true})
    {
        SCOPED_TRACE(headless ? "headless" : "desktop");
        temp_folder folder;
        const std::string a = folder.file("together_a.bmp"), b = folder.file("together_b.bmp");
        write_picture(a, 64, 48);
        write_picture(b, 48, 64);
        desktop_program one, two;
        const std::string errors = headless ? folder.file("errors.txt") : std::string();
        ASSERT_TRUE(start_copy(&one, folder.path, {a}, headless, errors));
        ASSERT_TRUE(start_copy(&two, folder.path, {b}, headless, headless ? folder.file("errors2.txt") : errors));
        // Either may take the lock first; the other hands over and ends with 0 once it is taken.
        int code_one = -1, code_two = -1;
        wait_until(
            [&]
            {
                code_one = exit_status(&one);
                code_two = exit_status(&two);
                return code_one >= 0 || code_two >= 0;
            });
        EXPECT_EQ(std::max(code_one, code_two), 0);
        desktop_program &first = code_one < 0 ? one : two;
        ASSERT_EQ(exit_status(&first), -1) << "the first copy runs on";
        EXPECT_TRUE(autosave_names(folder.path, {"together_a.bmp", "together_b.bmp"}));
        if (!headless)
        {
            EXPECT_FALSE(find_program_window(first, "Lumora 8.0.582").empty());
            EXPECT_TRUE(wait_until([] { return count_frames() == 1; })) << count_frames() << " frames";
        }
    }
}

TEST(second_copy, copies_started_while_the_first_is_busy_or_idle_hand_their_files_over)
{
    temp_folder folder;
    const std::string big = folder.file("busy_big.bmp"), c = folder.file("busy_c.bmp"), d = folder.file("busy_d.bmp");
    write_picture(big, 5000, 4000);
    write_picture(c, 40, 30);
    write_picture(d, 30, 40);
    desktop_program first;
    ASSERT_TRUE(start_copy(&first, folder.path, {big}, false, {}));
    // The frame shows before the command line's files are read: the first copy is now opening
    // the large picture and not yet taking second copies.
    ASSERT_FALSE(find_program_window(first, "Lumora 8.0.582").empty());
    {
        desktop_program busy;
        ASSERT_TRUE(start_copy(&busy, folder.path, {c}, false, {}));
        EXPECT_EQ(wait_for_exit(&busy), 0);
    }
    EXPECT_TRUE(autosave_names(folder.path, {"busy_big.bmp", "busy_c.bmp"}));
    {
        desktop_program idle;
        ASSERT_TRUE(start_copy(&idle, folder.path, {d}, false, {}));
        EXPECT_EQ(wait_for_exit(&idle), 0);
    }
    EXPECT_TRUE(autosave_names(folder.path, {"busy_big.bmp", "busy_c.bmp", "busy_d.bmp"}));
    EXPECT_EQ(exit_status(&first), -1);
    EXPECT_TRUE(wait_until([] { return count_frames() == 1; })) << count_frames() << " frames";
    take_screenshot(screenshot_path("second_copy_busy.png"));
}

TEST(second_copy, a_copy_waiting_on_an_unattended_run_runs_its_own_line_once_that_run_ends)
{
    temp_folder folder;
    const std::string big = folder.file("run_big.bmp"), b = folder.file("run_b.bmp");
    write_picture(big, 3000, 2000);
    write_picture(b, 40, 30);
    desktop_program first, second;
    ASSERT_TRUE(start_copy(&first, folder.path, {big, "exit_when_done"}, true, folder.file("errors1.txt")));
    // Its frame is listed once it exists; it then reads its files and ends without a message
    // loop (on a fast machine perhaps before the list is seen).
    const std::string listed = folder.file("lumora/" + std::to_string(first.pid) + ".windows");
    int first_code = -1;
    wait_until([&] { return std::filesystem::exists(listed) || (first_code = exit_status(&first)) >= 0; });
    ASSERT_TRUE(start_copy(&second, folder.path, {b, "exit_when_done"}, true, folder.file("errors2.txt")));
    EXPECT_EQ(first_code < 0 ? wait_for_exit(&first) : first_code, 0);
    EXPECT_EQ(wait_for_exit(&second), 0) << read_text(folder.file("errors2.txt"));
    const std::string autosave = read_text(autosave_of(folder.path));
    EXPECT_NE(autosave.find("run_b.bmp"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Lumora/Crash Recovery.workspace")));
}

// The frame minimized (by a person, or by an unattended line handed over) hides the windows it
// owns; a second copy that raises it brings every one of them back where a person can reach it.
TEST(second_copy, the_frame_raised_by_a_second_copy_brings_back_the_windows_it_hid)
{
    temp_folder folder;
    const std::string picture = folder.file("raise_a.bmp"), other = folder.file("raise_b.bmp");
    write_picture(picture, 64, 48);
    write_picture(other, 40, 30);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "second_copy_raise_frame", &pf), "");
    const std::string invert = open_by_title(program, pf.window, "Invert");
    ASSERT_FALSE(invert.empty()) << "Invert opened";
    ASSERT_EQ(run_tool({"xdotool", "windowminimize", pf.window}), 0);
    EXPECT_TRUE(window_gone(pf.window)) << "the frame minimized";
    EXPECT_TRUE(window_gone(invert)) << "Invert hidden with it";
    {
        desktop_program second;
        ASSERT_TRUE(start_copy(&second, folder.path, {other}, false, {}));
        EXPECT_EQ(wait_for_exit(&second), 0);
    }
    EXPECT_FALSE(find_program_window(program, "Invert").empty()) << "Invert back with the frame";
    EXPECT_FALSE(find_program_window(program, "Lumora 8.0.582").empty());
    // Its line waited while Invert was open on the current image: closed, the picture opens.
    EXPECT_TRUE(close_with_escape(program, invert, "Invert"));
    EXPECT_TRUE(autosave_names(folder.path, {"raise_a.bmp", "raise_b.bmp"}));
    take_screenshot(screenshot_path("second_copy_raise.png"));
    stop_desktop_program(&program);
}

TEST(unattended_run, ends_cleanly_twice_and_keeps_a_recovery_file_for_a_person)
{
    temp_folder folder;
    const std::string a = folder.file("script_a.bmp"), b = folder.file("script_b.bmp");
    write_picture(a, 40, 30);
    write_picture(b, 30, 40);
    const std::string recovery = folder.file("Lumora/Crash Recovery.workspace");
    auto run = [&](const std::string &file, const std::string &errors)
    {
        desktop_program program;
        EXPECT_TRUE(start_copy(&program, folder.path, {file, "exit_when_done"}, true, errors));
        return wait_for_exit(&program);
    };
    // The program's own workspaces serve as the scripts: one naming each picture.
    ASSERT_EQ(run(b, folder.file("errors_b.txt")), 0) << read_text(folder.file("errors_b.txt"));
    std::filesystem::copy_file(autosave_of(folder.path), folder.file("b.workspace"));
    ASSERT_EQ(run(a, folder.file("errors_a.txt")), 0) << read_text(folder.file("errors_a.txt"));
    std::filesystem::copy_file(autosave_of(folder.path), folder.file("a.workspace"));
    EXPECT_FALSE(std::filesystem::exists(recovery));
    for (int time = 0; time < 2; time++)
    {
        SCOPED_TRACE("run " + std::to_string(time + 1));
        EXPECT_EQ(run(folder.file("a.workspace"), folder.file("errors.txt")), 0)
            << read_text(folder.file("errors.txt"));
        EXPECT_FALSE(std::filesystem::exists(recovery));
        EXPECT_NE(read_text(autosave_of(folder.path)).find("script_a.bmp"), std::string::npos);
    }
    // A recovery file of a session that died is left for a person; the run does its own work.
    std::filesystem::copy_file(folder.file("b.workspace"), recovery);
    const std::string kept = read_text(recovery);
    EXPECT_EQ(run(folder.file("a.workspace"), folder.file("errors.txt")), 0) << read_text(folder.file("errors.txt"));
    EXPECT_EQ(read_text(recovery), kept);
    const std::string autosave = read_text(autosave_of(folder.path));
    EXPECT_NE(autosave.find("script_a.bmp"), std::string::npos);
    EXPECT_EQ(autosave.find("script_b.bmp"), std::string::npos);
    EXPECT_NE(read_text(folder.file("errors.txt")).find("Crash Recovery.workspace is left for the next start"),
              std::string::npos);
}

// Closing has begun (its question is up): a line handed over now is not taken but offered
// again, and once the question is answered No and the copy has ended, its sender starts a copy
// of its own that opens it.
TEST(second_copy, a_line_handed_over_while_the_copy_closes_opens_in_a_copy_of_its_own)
{
    temp_folder folder;
    const std::string a = folder.file("closing_a.bmp"), b = folder.file("closing_b.bmp");
    write_picture(a, 64, 48);
    write_picture(b, 40, 30);
    desktop_program first;
    const std::string frame = start_program_settled(&first, folder.path, {a});
    ASSERT_FALSE(frame.empty());
    activate_and_run(frame, "key alt+F4");
    const std::string box = find_program_window(first, "^Confirm$");
    ASSERT_FALSE(box.empty()) << "the question on leaving";
    ASSERT_TRUE(wait_until_idle(first));
    // Each offer puts the sender's file in place: a second one shows the first was not taken.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, (folder.path + "/lumora").c_str(), IN_MOVED_TO | IN_CREATE), 0);
    desktop_program second;
    ASSERT_TRUE(start_desktop_program(&second, folder.path, {b}));
    const std::string offered = "cmdline-" + std::to_string(second.pid);
    int offers = 0, code = -1;
    wait_until([&] { return (offers += count_placed(watch, offered)) >= 2 || (code = exit_status(&second)) >= 0; });
    close(watch);
    EXPECT_GE(offers, 2);
    EXPECT_EQ(code, -1) << "the sender ended while the copy was closing";
    take_screenshot(screenshot_path("second_copy_closing_question.png"));
    activate_and_run(box, "key n");
    EXPECT_EQ(wait_for_exit(&first), 0);
    EXPECT_FALSE(find_program_window(second, "Lumora 8.0.582").empty()) << "the sender's own copy";
    EXPECT_TRUE(autosave_names(folder.path, {"closing_b.bmp"}));
    EXPECT_TRUE(wait_until_idle(second));
    take_screenshot(screenshot_path("second_copy_closing_own_copy.png"));
}

// A file named by a relative name is kept by its full path: in the recorded File Open line and
// the recent files, so that a later Restore Workspace (Ctrl+W) from another folder finds it.
// The full path is kept however deep the folder, over 260 characters too.
TEST(second_copy, a_relative_name_on_the_command_line_is_kept_by_its_full_path)
{
    for (const int depth : {0, 8})
    {
        SCOPED_TRACE(depth);
        temp_folder folder;
        std::string started_in = folder.file("A");
        for (int i = 0; i < depth; i++)
            started_in += "/" + std::string(40, char('a' + i));
        const std::string elsewhere = folder.file("B");
        std::filesystem::create_directories(started_in + "/img");
        std::filesystem::create_directories(elsewhere);
        const std::string full = started_in + "/img/relative_photo.bmp";
        ASSERT_TRUE(depth == 0 || full.size() > 260) << full;
        write_picture(full, 64, 48);
        const std::string quote = "\u2033";
        {
            desktop_program program;
            ASSERT_TRUE(start_desktop_program(&program, folder.path, {"img/relative_photo.bmp"}, started_in));
            const std::string frame = find_program_window(program, "Lumora 8.0.582");
            ASSERT_FALSE(frame.empty());
            EXPECT_TRUE(autosave_names(folder.path, {"file1 " + quote + full + quote}))
                << read_text(autosave_of(folder.path));
            ASSERT_TRUE(wait_until_idle(program));
            activate_and_run(frame, "key alt+F4");
            const std::string box = find_program_window(program, "^Confirm$");
            ASSERT_FALSE(box.empty()) << "the question on leaving";
            ASSERT_TRUE(wait_until_idle(program));
            activate_and_run(box, "key n");
            EXPECT_EQ(wait_for_exit(&program), 0);
        }
        const std::string session = read_text(folder.path + "/Lumora/Session State/Session.state");
        EXPECT_NE(session.find("openfile 0 " + quote + full + quote), std::string::npos) << session;

        desktop_program program;
        ASSERT_TRUE(start_desktop_program(&program, folder.path, {}, elsewhere));
        const std::string frame = find_program_window(program, "Lumora 8.0.582");
        ASSERT_FALSE(frame.empty());
        ASSERT_TRUE(wait_until_idle(program));
        // The start may offer the Recover Workspace dialog: declined here, as Ctrl+W is the road.
        const std::string recover = find_program_window(program, "^Recover Workspace$", 0);
        if (!recover.empty())
            ASSERT_TRUE(close_with_escape(program, recover, "^Recover Workspace$"));
        activate_and_run(frame, "key ctrl+w");
        ASSERT_TRUE(wait_until_idle(program));
        take_screenshot(screenshot_path("second_copy_restored_from_elsewhere_" + std::to_string(depth) + ".png"));
        EXPECT_TRUE(find_program_window(program, "^Alert$", 0).empty()) << "no file is missing";
        EXPECT_FALSE(find_program_window(program, "Autosave\\.workspace", 30).empty()) << "the workspace restored";
    }
}
