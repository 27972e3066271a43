// The program itself, run with nobody to answer (no display, "exit_when_done"): it must end on
// its own, say on the standard error stream what went wrong, and end with a failure status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/bmp.h"
#include "files/png.h"
#include "files/wic_writers.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/message_box.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/program_command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{

struct unattended_result
{
    bool ended = false;
    int status = 0;
    std::string errors; // its standard error stream
};

// What a run may change of the program's surroundings.
struct run_surroundings
{
    // "NAME=value" in place of the folder's own or the parent's, "NAME" alone unset.
    std::vector<std::string> environment;
    // Files the program writes cannot grow past it: a full disk without a full disk.
    rlim_t file_size_limit = RLIM_INFINITY;
    // The folder it starts in, when not this process's own.
    std::string working_folder = {};
};

// Starts the lumora program beside this test without a display, its settings under home (in
// the folder own_home when given, else in a fresh one) and its standard error stream into the
// file errors; with interrupts_ignored it starts as a shell's background job would.  Its
// process id, -1 when it did not start.
pid_t start_program(const temp_folder &home, std::vector<std::string> args, const std::string &errors,
                    bool interrupts_ignored = false, const run_surroundings &surroundings = {},
                    const std::string &own_home = "")
{
    // Settings of its own for each run: what one run leaves (a recovery file) is not asked
    // about by the next.
    static int run_number = 0;
    const std::string settings = own_home.empty() ? home.file("home" + std::to_string(++run_number)) : own_home;
    program_command command = make_program_command(settings, args, surroundings.environment);
    EXPECT_TRUE(std::filesystem::exists(command.program)) << command.program;
    std::vector<char *> argv = command.argv(), env = command.envp();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!surroundings.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, surroundings.working_folder.c_str());
    // An ignored signal stays ignored across exec.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    if (interrupts_ignored)
        sigaction(SIGINT, &ignore, &before);
    // The limit is inherited; this process writes nothing until it is lifted again.
    rlimit size_before{};
    getrlimit(RLIMIT_FSIZE, &size_before);
    rlimit size_limit{std::min(surroundings.file_size_limit, size_before.rlim_max), size_before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &size_limit);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), env.data());
    setrlimit(RLIMIT_FSIZE, &size_before);
    if (interrupts_ignored)
        sigaction(SIGINT, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? pid : -1;
}

// Runs the program as start_program starts it and waits until it has ended.  While it runs,
// poke is called every tenth of a second.
unattended_result run_unattended(const temp_folder &home, std::vector<std::string> args,
                                 bool interrupts_ignored = false, void (*poke)(pid_t) = nullptr,
                                 const run_surroundings &surroundings = {}, const std::string &own_home = "")
{
    unattended_result result;
    const std::string errors = home.file("stderr.txt");
    const pid_t pid = start_program(home, std::move(args), errors, interrupts_ignored, surroundings, own_home);
    if (pid < 0)
        return result;
    result.ended = wait_until(
        [&]
        {
            if (waitpid(pid, &result.status, WNOHANG) == pid)
                return true;
            if (poke)
                poke(pid);
            return false;
        },
        test_wait_seconds, std::chrono::milliseconds(100));
    if (!result.ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    result.errors = read_bytes(errors);
    return result;
}

bool failed_by_itself(const unattended_result &r)
{
    return r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0;
}

std::string quoted(const std::string &text)
{
    return "\u2033" + text + "\u2033";
}

std::string image_line(int index, int parent, const std::string &caption, const std::string &command)
{
    // An export step has no mask slots; the other steps of these scripts have one.
    const bool masked = parent >= 0 && command.rfind("export ", 0) != 0;
    return "image index " + std::to_string(index) + " caption " + quoted(caption) +
           " comment ″″ saved_as_pathname ″″ saved_on_date ″″ default_save_as_pathname ″″ parent " +
           std::to_string(parent) + " bypass 0 same_size " + (parent < 0 ? "0" : "1") +
           " hide_thumbnail 0 size_specific 0 breakpoint 0 n_inputs 0 n_masks " + (masked ? "1" : "0") +
           " command \u2034" + command + "\u2034\r\nend_image\r\n";
}

std::string file_open_command(const std::string &path)
{
    return "file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 " + quoted(path) + " time1 ″″";
}

// A script file: File Open of picture, then the steps one after another.
std::string write_script(const temp_folder &folder, const std::string &name, const std::string &picture,
                         const std::vector<std::string> &steps)
{
    std::string text = "\xEF\xBB\xBFscript 1.0\r\n" + image_line(1, -1, "File Open", file_open_command(picture));
    for (size_t i = 0; i < steps.size(); i++)
        text += image_line(int(i) + 2, int(i) + 1, "Step " + std::to_string(i + 1), steps[i]);
    text += "end\r\n";
    write_bytes(folder.file(name), text);
    return folder.file(name);
}

// A small picture; a larger one (any side over 6) is noise, which no writer can shrink.
std::string write_picture(const temp_folder &folder, const std::string &name, int width = 6, int height = 5)
{
    pixel_buffer picture = {};
    alloc_pixel_buffer(&picture, pixel_type_rgb24, width, height, 72.0);
    uint32_t noise = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < picture.row_bytes; x++)
        {
            noise = noise * 1103515245u + 12345u;
            picture.rows[y][x] = width > 6 ? uint8_t(noise >> 16) : uint8_t(40 + 7 * x + 11 * y);
        }
    const std::u16string path = folder.wide_file(name);
    EXPECT_FALSE(write_bmp_file(path.c_str(), &picture, false, false));
    free_pixel_buffer(&picture);
    return folder.file(name);
}

// An Export step writing a PNG named name into folder, replacing what is there.
std::string export_step(const std::string &folder, const std::string &name)
{
    return "export 0 destination 0 file_type 4 file_name 3 first_file_name " + quoted(name) +
           " if_exists 0 resize 0 png_ask 1 which_folder 1 folder " + quoted(folder) + " execute 1";
}

// An 8 x 4 gray LZW TIFF of one row a strip whose third strip's data ends after five of its
// eight pixels with no end code: the rows it does not hold would be read as zeros.
std::string write_lzw_strip_without_end_code(const temp_folder &folder, const std::string &name)
{
    const auto pack = [](const std::vector<uint32_t> &codes)
    {
        std::string out;
        uint64_t acc = 0;
        int bits = 0;
        for (uint32_t c : codes)
        {
            acc = acc << 9 | c;
            for (bits += 9; bits >= 8; bits -= 8)
                out.push_back(char(uint8_t(acc >> (bits - 8))));
        }
        if (bits)
            out.push_back(char(uint8_t(acc << (8 - bits))));
        return out;
    };
    constexpr uint32_t width = 8, height = 4;
    std::vector<std::string> strips;
    for (uint32_t y = 0; y < height; y++)
    {
        std::vector<uint32_t> codes{256};
        for (uint32_t x = 0; x < (y == 2 ? 5 : width); x++)
            codes.push_back((x * 30 + y * 7) % 256);
        if (y != 2)
            codes.push_back(257);
        strips.push_back(pack(codes));
    }
    std::string bytes("II*\0\0\0\0\0", 8);
    std::vector<uint32_t> offsets, counts;
    for (const std::string &strip : strips)
    {
        offsets.push_back(uint32_t(bytes.size()));
        counts.push_back(uint32_t(strip.size()));
        bytes += strip;
    }
    if (bytes.size() % 2)
        bytes.push_back(0);
    const auto put16 = [&](uint32_t v) { bytes += {char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    const auto put32 = [&](uint32_t v)
    {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t directory = uint32_t(bytes.size()), entries = 9, arrays = directory + 2 + 12 * entries + 4;
    bytes[4] = char(directory & 0xFF), bytes[5] = char(directory >> 8 & 0xFF);
    put16(entries);
    const uint32_t shorts[][2] = {{256, width}, {257, height}, {258, 8}, {259, 5}, {262, 1}};
    for (const auto &tag : shorts)
        put16(tag[0]), put16(3), put32(1), put32(tag[1]);
    put16(273), put16(4), put32(height), put32(arrays);
    put16(277), put16(3), put32(1), put32(1);
    put16(278), put16(3), put32(1), put32(1);
    put16(279), put16(4), put32(height), put32(arrays + 4 * height);
    put32(0);
    for (uint32_t v : offsets)
        put32(v);
    for (uint32_t v : counts)
        put32(v);
    write_bytes(folder.file(name), bytes);
    return folder.file(name);
}

bool unattended_dialog_started = false;

INT_PTR note_unattended_dialog(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
    {
        unattended_dialog_started = true;
        EndDialog(dialog, IDOK);
    }
    return FALSE;
}

} // namespace

TEST(unattended_run, every_box_takes_its_safe_answer_and_dialogs_are_cancelled_unseen)
{
    const bool was = set_unattended(true);
    const struct
    {
        UINT type;
        const char16_t *caption;
        int answer;
        bool failure;
    } cases[] = {
        {MB_OK, u"Warning", IDOK, false},
        {MB_OK, u"Error", IDOK, true},
        {MB_OKCANCEL, u"Alert", IDCANCEL, true},
        {MB_YESNOCANCEL, u"Confirm", IDCANCEL, true},
        {MB_YESNO, u"Alert", IDNO, true},
        {MB_RETRYCANCEL, u"Alert", IDCANCEL, true},
        {MB_ABORTRETRYIGNORE, u"Alert", IDABORT, true},
    };
    for (int batch : {0, 1})
    {
        // A batch's answer of OK would carry on with what was asked.
        batch_running = batch;
        for (const auto &c : cases)
        {
            const int before = get_unattended_failures();
            EXPECT_EQ(show_message_box(nullptr, u"Go on?", c.caption, c.type | MB_DEFBUTTON2), c.answer) << c.type;
            EXPECT_EQ(get_unattended_failures() - before, c.failure ? 1 : 0) << c.type;
        }
    }
    batch_running = 0;
    static const dialog_template asking = {0, u"Asking", WS_POPUP | WS_CAPTION, 0, 100, 40, nullptr, 0};
    const int before = get_unattended_failures();
    unattended_dialog_started = false;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &asking, nullptr, note_unattended_dialog, 0), IDCANCEL);
    EXPECT_FALSE(unattended_dialog_started);
    EXPECT_EQ(get_unattended_failures() - before, 1);
    set_unattended(was);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &asking, nullptr, note_unattended_dialog, 0), IDOK);
    EXPECT_TRUE(unattended_dialog_started);
}

TEST(unattended_run, a_script_naming_a_file_it_cannot_open_ends_with_the_reason)
{
    temp_folder folder;
    std::filesystem::create_directory(folder.file("a folder"));
    ASSERT_EQ(mkfifo(folder.file("pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder.file("loop2.bmp"), folder.file("loop1.bmp"));
    std::filesystem::create_symlink(folder.file("loop1.bmp"), folder.file("loop2.bmp"));
    std::filesystem::create_symlink(folder.file("nowhere.bmp"), folder.file("dangling.bmp"));
    const struct
    {
        std::string file, reason;
    } cases[] = {
        {folder.file("gone.bmp"), "No such file or directory"},
        {folder.file("a folder"), "Not a regular file"},
        {folder.file("pipe.bmp"), "Not a regular file"},
        {folder.file("loop1.bmp"), "Too many levels of symbolic links"},
        {folder.file("dangling.bmp"), "No such file or directory"},
        {"/dev/zero", "Not a regular file"},
    };
    for (const auto &c : cases)
    {
        const std::string script = write_script(folder, "missing.script", c.file, {});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.file << " ended " << r.ended << " status " << r.status;
        EXPECT_NE(r.errors.find("1 missing files in script"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(c.reason + ": " + c.file), std::string::npos) << r.errors;
    }
}

TEST(unattended_run, a_refused_blur_line_in_a_replay_ends_the_run)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    // Values that are no numbers are refused as ones out of range are, not read as absent.
    for (const char *line :
         {"spin_blur 0 blur 400 xc 0.5 yc 0.5", "zoom_blur 0 blur 0.9 xc 1e9", "spin_blur 0 blur nan xc 0.5 yc 0.5",
          "spin_blur 0 blur inf", "zoom_blur 0 blur 1e999", "star 0 nx 64 ny 48 dpi nan nrays 8"})
    {
        const std::string script = write_script(folder, "blur.script", picture, {line});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << line << " ended " << r.ended << " status " << r.status;
        EXPECT_NE(r.errors.find("Error"), std::string::npos) << line << "\n" << r.errors;
    }
}

TEST(unattended_run, a_step_that_fails_without_a_box_says_which_and_why_and_fails_the_run)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    const struct
    {
        std::string line, reason;
    } cases[] = {
        {"star 0 nx 0 ny 10 dpi 72 nrays 8", "\"Step 1\" (star): Illegal image size 0 x 10"},
        {"arrow 0 nx 6 ny 5 narrows 1 arrow0 3 5 0 ffffff 0 0 0 1001", "\"Step 1\" (arrow): Too many control points"},
        // Refused by the processing, then the question about the cancelled run goes unanswered.
        {"multipass_sharpen 0 method 0 what 0 passa1 1 200 0 0 0 3 1 1",
         "\"Step 1\" (multipass_sharpen): Pass 1: radius 200 is outside 0..128"},
        // A profile that is not there fails without a box; the run says which it was.
        {"change_profile 0 input_profile \u2033None\u2033 output_profile \u2033No Such Profile\u2033 use_original 1 "
         "action 0 render_intent 0",
         "\"Step 1\" (change_profile): Profile not found: No Such Profile"},
    };
    for (const auto &c : cases)
    {
        const std::string script =
            write_script(folder, "failing.script", picture, {c.line, export_step(folder.file("out"), "done")});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.line << " ended " << r.ended << " status " << r.status;
        EXPECT_NE(r.errors.find("Step failed: " + c.reason + "\n"), std::string::npos) << c.line << "\n" << r.errors;
        // The export below it did not run, and says so.
        EXPECT_NE(r.errors.find("Step failed: \"Step 2\" (export): Bad input image\n"), std::string::npos) << r.errors;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out/done.png"))) << c.line;
    }
}

TEST(unattended_run, files_of_the_command_line_set_the_exit_status)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    unattended_result r = run_unattended(folder, {picture, "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;

    // The word stands first here: it holds for every file of the line.
    r = run_unattended(folder, {"exit_when_done", picture, folder.file("gone.bmp")});
    EXPECT_TRUE(failed_by_itself(r)) << r.status;
    EXPECT_NE(r.errors.find("Cannot open file"), std::string::npos) << r.errors;
}

TEST(unattended_run, without_a_display_a_line_that_does_not_end_by_itself_says_how_to_run_and_ends)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    // Not told it runs headless on purpose, as a test's copy is.
    const run_surroundings nobody{{"LUMORA_HEADLESS"}};
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{picture}, std::vector<std::string>{"--help"}})
    {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
        const unattended_result r = run_unattended(folder, args, false, nullptr, nobody);
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status << "\n" << r.errors;
        EXPECT_NE(r.errors.find("no display could be opened"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("lumora file.script exit_when_done"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("Cannot open file"), std::string::npos) << r.errors;
    }
}

TEST(unattended_run, a_line_handed_to_the_running_copy_ends_as_its_work_went_there)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    const std::string shared = folder.file("shared"), missing = folder.file("missing");
    const run_surroundings headless{{"LUMORA_HEADLESS=1"}};
    const pid_t running = start_program(folder, {}, folder.file("running.txt"), false, headless, shared);
    ASSERT_GT(running, 0);
    // Its frame is listed once it holds the lock: every copy below hands its line to it.
    int status = 0;
    ASSERT_TRUE(wait_until(
        [&]
        {
            return std::filesystem::exists(shared + "/lumora/" + std::to_string(running) + ".windows") ||
                   waitpid(running, &status, WNOHANG) == running;
        }));
    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{write_script(folder, "good.script", picture, {export_step(folder.file("out"), "done")}), "exit_when_done"},
         0,
         ""},
        // What went wrong there is said here too.
        {{write_script(folder, "bad.script", picture, {export_step(missing, "done")}), "exit_when_done"},
         2,
         "Error exporting file: " + missing + "/done.png\nNo such file or directory"},
        // A line that does not end by itself ends once it is taken.
        {{picture}, 0, ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        const unattended_result r = run_unattended(folder, c.args, false, nullptr, headless, shared);
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.status) << r.status << "\n"
                                                                                         << r.errors;
        // Nothing said where nothing went wrong.
        if (c.said.empty())
            EXPECT_EQ(r.errors, "");
        else
            EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png")));
    // The running copy did the work and runs on.
    const std::string running_said = read_bytes(folder.file("running.txt"));
    EXPECT_NE(running_said.find(cases[1].said), std::string::npos) << running_said;
    EXPECT_EQ(waitpid(running, &status, WNOHANG), 0) << running_said;
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

TEST(unattended_run, names_holding_quotes_reach_the_program_and_its_workspace_whole)
{
    // A name that, written raw, would hide a command of its own, leave a quote open, name a
    // parent that is not there, or (on the command line) hold both quotes of an argument.
    for (const std::string name : {"q″ command ‴invert 0‴ c″.bmp", "q‴.bmp", "q″ parent 7 x″.bmp", "r″\".bmp"})
    {
        SCOPED_TRACE(name);
        temp_folder folder;
        const std::string picture = write_picture(folder, name);
        unattended_result r = run_unattended(folder, {picture, "exit_when_done"});
        ASSERT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;

        // The autosave of that run records the File Open of the file, as the reader takes it.
        std::string workspace;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.file("")))
            if (entry.path().filename() == "Autosave.workspace")
                workspace = entry.path().string();
        ASSERT_FALSE(workspace.empty());
        std::string text = read_bytes(workspace);
        const size_t at = text.find("\r\nimage index ");
        ASSERT_NE(at, std::string::npos) << text;
        arg_list record;
        split_args(&record, utf8_to_utf16(text.substr(at + 2, text.find("\r\nend_image", at) - at - 2)).c_str());
        char16_t caption[256] = {}, command[4096] = {}, file[261] = {};
        EXPECT_FALSE(get_string_arg(record.count, record.tokens, u"caption", caption, 255));
        EXPECT_EQ(utf16_to_utf8(caption), "File Open - " + name);
        EXPECT_FALSE(get_string_arg(record.count, record.tokens, u"command", command, 4095));
        arg_list command_args;
        split_args(&command_args, command);
        ASSERT_GT(command_args.count, 0) << text;
        EXPECT_EQ(utf16_to_utf8(command_args.tokens[0]), "file_open") << text;
        EXPECT_FALSE(get_string_arg(command_args.count, command_args.tokens, u"file1", file, 260));
        EXPECT_EQ(utf16_to_utf8(file), picture);

        // And the workspace loads again without a complaint.
        r = run_unattended(folder, {workspace, "exit_when_done"});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
        EXPECT_EQ(r.errors.find("Missing"), std::string::npos) << r.errors;
    }
}

TEST(unattended_run, an_export_step_writes_during_a_script_and_refuses_names_that_leave_its_folder)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    const auto export_line = [&](const std::string &name) { return export_step(folder.file("out"), name); };
    std::string script = write_script(folder, "export.script", picture, {export_line("done")});
    unattended_result r = run_unattended(folder, {script, "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png"))) << r.errors;

    // A NUL cuts the line itself, which the reader refuses.
    const struct
    {
        std::string name, message;
    } refused[] = {{"../up", "Illegal export file name"},
                   {folder.file("elsewhere"), "Illegal export file name"},
                   {"two\nlines", "Illegal export file name"},
                   {std::string("nul\0name", 8), "Line 4 of the script holds a NUL character"}};
    for (const auto &c : refused)
    {
        script = write_script(folder, "export.script", picture, {export_line(c.name)});
        r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.name << " " << r.status;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.name << "\n" << r.errors;
    }
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(folder.file("out")), {}),
              std::vector<std::filesystem::path>{folder.file("out/done.png")});
    EXPECT_FALSE(std::filesystem::exists(folder.file("up.png")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere.png")));
}

TEST(unattended_run, many_lines_of_a_newer_version_warn_once)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    const std::string script =
        write_script(folder, "newer.script", picture, std::vector<std::string>(40, "invert 99.0"));
    const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
    ASSERT_TRUE(r.ended);
    size_t count = 0;
    for (size_t at = r.errors.find("newer version"); at != std::string::npos;
         at = r.errors.find("newer version", at + 1))
        count++;
    EXPECT_EQ(count, 1u) << r.errors;
}

TEST(unattended_run, an_interrupt_ends_the_program_when_started_with_interrupts_ignored)
{
    temp_folder folder;
    // Without "exit_when_done" the program, told it runs headless on purpose, would run until
    // stopped; the interrupt is sent again until it takes, since the program sets its handling
    // only once it has started.
    const unattended_result r =
        run_unattended(folder, {}, true, [](pid_t pid) { kill(pid, SIGINT); }, {{"LUMORA_HEADLESS=1"}});
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT) << r.status;
}

// Settings that an earlier version kept in "Lumora" in Documents move into the settings folder
// at start-up, once and without a question; settings already in the settings folder stay.
TEST(unattended_run, settings_in_an_old_documents_folder_move_into_the_settings_folder)
{
    temp_folder folder;
    const std::string home = folder.file("home"), old = home + "/Documents/Lumora";
    // No old folder: nothing is made in Documents.
    unattended_result r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_FALSE(std::filesystem::exists(home + "/Documents"));
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Lumora"));

    // Older settings never replace those of a settings folder that holds any.
    write_bytes(home + "/Lumora/notes.txt", "mine");
    write_bytes(old + "/notes.txt", "older");
    r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/notes.txt"), "mine");
    EXPECT_EQ(read_bytes(old + "/notes.txt"), "older");

    // A fresh settings folder takes them, and the old folder goes.
    const std::string fresh = folder.file("fresh");
    write_bytes(fresh + "/Documents/Lumora/notes.txt", "moved");
    write_bytes(fresh + "/Documents/Lumora/Workspace Scripts/a.workspace", "kept");
    r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, fresh);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(fresh + "/Lumora/notes.txt"), "moved");
    EXPECT_EQ(read_bytes(fresh + "/Lumora/Workspace Scripts/a.workspace"), "kept");
    EXPECT_FALSE(std::filesystem::exists(fresh + "/Documents/Lumora"));
}

// ---- Old settings that a start finds: nothing lost, nothing left without a word ----

namespace
{

bool ended_well(const unattended_result &r)
{
    return r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(unattended_run, a_resumed_settings_move_removes_from_the_old_folder_only_what_was_copied)
{
    temp_folder folder;
    const std::string home = folder.file("home"), old = home + "/Documents/Lumora";
    // A start ended while the whole copy moved in; a file was written to the old folder since.
    write_bytes(old + "/Preferences.txt", "p");
    write_bytes(home + "/Lumora/.old settings moving in/Preferences.txt", "p");
    write_bytes(old + "/added-later.txt", "mine");
    unattended_result r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/Preferences.txt"), "p");
    EXPECT_FALSE(std::filesystem::exists(home + "/Lumora/.old settings moving in"));
    EXPECT_EQ(names_in(old), std::vector<std::string>{"added-later.txt"});
    EXPECT_EQ(read_bytes(old + "/added-later.txt"), "mine");
    EXPECT_NE(r.errors.find("except what is left in " + old + ": added-later.txt"), std::string::npos) << r.errors;
    // The next start moves it in.
    r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/added-later.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST(unattended_run, a_settings_move_that_failed_is_finished_by_the_next_start)
{
    temp_folder folder;
    const std::string home = folder.file("home"), old = home + "/Documents/Lumora";
    write_bytes(old + "/Workspace Scripts/mine.workspace", "mine");
    write_bytes(old + "/large.bin", std::string(3 << 20, 'x'));
    // What a killed writer left where this session keeps its settings goes.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = old + "/.notes.~lumora-" + std::to_string(gone) + "-Ab3dE9";
    write_bytes(stale, "half");
    // The disk is full for the copy: this session keeps its settings in the old folder and
    // makes nothing in the settings folder that would stand in the move's way.  The failure
    // names the file and why, once, and is no failure of the run, whose export went well.
    run_surroundings full_disk;
    full_disk.file_size_limit = 1 << 20;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    const std::string script =
        write_script(folder, "export.script", picture, {export_step(folder.file("out"), "done")});
    unattended_result r = run_unattended(folder, {script, "exit_when_done"}, false, nullptr, full_disk, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png")));
    const std::string why = "could not all be copied to " + home + "/Lumora (" + old + "/large.bin: File too large)";
    const size_t named = r.errors.find(why);
    EXPECT_NE(named, std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("large.bin", named + why.size()), std::string::npos) << "named once\n" << r.errors;
    EXPECT_EQ(r.errors.find("Write error"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("this session keeps its settings in " + old), std::string::npos) << r.errors;
    EXPECT_EQ(read_bytes(old + "/Workspace Scripts/mine.workspace"), "mine");
    EXPECT_TRUE(std::filesystem::is_directory(old + "/Session State")) << "the session wrote where its settings are";
    EXPECT_FALSE(std::filesystem::exists(stale));
    r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/Workspace Scripts/mine.workspace"), "mine");
    EXPECT_EQ(read_bytes(home + "/Lumora/large.bin").size(), size_t(3 << 20));
    EXPECT_FALSE(std::filesystem::exists(old));

    // Old settings that a start does not move are named, with the reason.
    write_bytes(old + "/Workspace Scripts/other.workspace", "other");
    r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    const std::string refusal = "the settings in " + old + " are not moved: " + home + "/Lumora already holds ";
    EXPECT_NE(r.errors.find(refusal + "Workspace Scripts"), std::string::npos) << r.errors;
    EXPECT_EQ(read_bytes(old + "/Workspace Scripts/other.workspace"), "other");
}

TEST(unattended_run, a_special_file_in_old_settings_is_named_where_it_stays)
{
    temp_folder folder;
    const std::string home = folder.file("home"), old = home + "/Documents/Lumora";
    write_bytes(old + "/notes.txt", "notes");
    ASSERT_EQ(mkfifo((old + "/pipe").c_str(), 0600), 0);
    const unattended_result r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/notes.txt"), "notes");
    EXPECT_EQ(names_in(old), std::vector<std::string>{"pipe"});
    EXPECT_NE(r.errors.find("except what is left in " + old + ": pipe"), std::string::npos) << r.errors;
}

TEST(unattended_run, a_start_killed_while_old_settings_are_removed_leaves_the_rest_to_the_next_start)
{
    temp_folder folder;
    const std::string home = folder.file("home"), old = home + "/Documents/Lumora";
    write_bytes(old + "/notes.txt", "notes");
    constexpr int count = 1000;
    for (int i = 0; i < count; i++)
        write_bytes(old + "/many/" + std::to_string(i), "x");
    // Killed at the first removal from the old folder.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (old + "/many").c_str(), IN_DELETE), 0);
    const pid_t pid = start_program(folder, {"exit_when_done"}, folder.file("stderr.txt"), false, {}, home);
    ASSERT_GT(pid, 0);
    pollfd wait_for{watch, POLLIN, 0};
    const bool removing = poll(&wait_for, 1, 120000) == 1;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(watch);
    ASSERT_TRUE(removing) << read_bytes(folder.file("stderr.txt"));
    ASSERT_TRUE(std::filesystem::exists(old + "/many")) << "the removal ended before the kill";

    const unattended_result r = run_unattended(folder, {"exit_when_done"}, false, nullptr, {}, home);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_FALSE(std::filesystem::exists(old)) << r.errors;
    EXPECT_EQ(read_bytes(home + "/Lumora/notes.txt"), "notes");
    EXPECT_EQ(names_in(home + "/Lumora/many").size(), size_t(count));
}

TEST(unattended_run, a_settings_file_left_unreadable_is_reset_once_and_named_and_the_run_succeeds)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    const std::string settings = folder.file("config/Lumora");
    const struct
    {
        std::string file, text, warning;
    } files[] = {
        {"Themes/Default.theme", "\xEF\xBB\xBFTheme 1.0\r\nbackground \u2033Clo", "Error loading theme."},
        {"Session State/Session.state", "\xEF\xBB\xBFSession 1.0\r\ndefault_folder \u2033Clo",
         "Error loading settings from last session."},
        {"Favorites/Default.favorites",
         "\xEF\xBB\xBF"
         "Favorites 1.0\r\nfavorite 0  \u2033Clo",
         "Error loading favorites file."},
        {"Preferences/Settings.Preferences", "\xEF\xBB\xBFPreferences 1.0\r\nupdate_site \u2033Clo",
         "Error loading preferences.\nPreferences read before the error kept, the others reset to defaults."},
        {"Color Management/Settings.Color Management", "garbage \u2033 unclosed",
         "Error loading color management settings."},
        {"Search List/Default.search list", "garbage \u2033 unclosed", "Error loading search list."},
    };
    for (const auto &f : files)
        write_bytes(settings + "/" + f.file, f.text);
    const run_surroundings own_settings{{"XDG_CONFIG_HOME=" + folder.file("config")}};
    std::filesystem::create_directory(folder.file("out"));
    const std::string script =
        write_script(folder, "export.script", picture, {export_step(folder.file("out"), "done")});
    unattended_result r = run_unattended(folder, {script, "exit_when_done"}, false, nullptr, own_settings);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png")));
    EXPECT_EQ(r.errors.find("Missing quote"), std::string::npos) << r.errors;
    for (const auto &f : files)
    {
        const size_t at = r.errors.find("Warning: " + f.warning);
        ASSERT_NE(at, std::string::npos) << f.file << "\n" << r.errors;
        EXPECT_EQ(r.errors.find("Warning: " + f.warning, at + 1), std::string::npos) << f.file;
        EXPECT_NE(r.errors.find(settings + "/" + f.file, at), std::string::npos) << f.file << "\n" << r.errors;
        // What the user had in it is kept beside it, and the warning says where.
        EXPECT_EQ(read_bytes(settings + "/" + f.file + ".damaged"), f.text) << f.file;
        EXPECT_NE(r.errors.find("The damaged file is kept as " + settings + "/" + f.file + ".damaged", at),
                  std::string::npos)
            << f.file << "\n" << r.errors;
    }
    // Reset whole: the next run says nothing of them.
    r = run_unattended(folder, {script, "exit_when_done"}, false, nullptr, own_settings);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    EXPECT_EQ(r.errors.find("Error loading"), std::string::npos) << r.errors;

    // A value cut by a NUL, or a first line with more than the version, refuses the file whole:
    // none of it is taken and it is kept as it was.
    const std::string nul(1, '\0');
    const struct
    {
        std::string file, text, warning;
    } cut[] = {
        {"Favorites/Default.favorites", "Favorites 1.0\r\nn_favorites 1" + nul + "6\r\nend\r\n",
         "Error loading favorites file."},
        {"Preferences/Settings.Preferences", "Preferences 1.0 x\r\nsilent 1\r\nend\r\n", "Error loading preferences."},
        {"Themes/Default.theme", "Theme 1.0\r\nbackground 1" + nul + "0\r\nend\r\n", "Error loading theme."},
        {"Session State/Session.state", "Session 1.0\r\nbuttons_per_column 1" + nul + "2\r\nend\r\n",
         "Error loading settings from last session."},
    };
    for (const auto &f : cut)
        write_bytes(settings + "/" + f.file, f.text);
    r = run_unattended(folder, {script, "exit_when_done"}, false, nullptr, own_settings);
    EXPECT_TRUE(ended_well(r)) << r.status << "\n" << r.errors;
    for (const auto &f : cut)
    {
        EXPECT_NE(r.errors.find("Warning: " + f.warning), std::string::npos) << f.file << "\n" << r.errors;
        EXPECT_EQ(read_bytes(settings + "/" + f.file + ".damaged"), f.text) << f.file;
    }
}

// ---- end of the old settings block ----

TEST(unattended_run, an_export_replaces_a_link_in_its_folder_never_the_file_it_points_to)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    write_bytes(folder.file("victim/notes.txt"), "notes");
    std::filesystem::create_symlink("../victim/notes.txt", folder.file("out/done.png"));
    std::filesystem::create_symlink("../victim/new.png", folder.file("out/dangling.png"));
    for (const char *name : {"done", "dangling"})
    {
        const std::string script =
            write_script(folder, "export.script", picture, {export_step(folder.file("out"), name)});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
        const std::string written = folder.file("out/" + std::string(name) + ".png");
        EXPECT_EQ(std::filesystem::symlink_status(written).type(), std::filesystem::file_type::regular) << name;
        EXPECT_EQ(read_bytes(written).substr(1, 3), "PNG") << name;
    }
    EXPECT_EQ(read_bytes(folder.file("victim/notes.txt")), "notes");
    EXPECT_FALSE(std::filesystem::exists(folder.file("victim/new.png")));
}

TEST(unattended_run, a_failed_export_says_why)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp"), large = write_picture(folder, "large.bmp", 300, 200);
    write_bytes(folder.file("plain"), "a file");
    std::filesystem::create_directories(folder.file("out/done.png"));
    std::filesystem::create_directories(folder.file("full"));
    struct export_failure
    {
        std::string picture, folder, reason;
        rlim_t file_size_limit = RLIM_INFINITY;
    };
    std::vector<export_failure> cases = {
        {picture, folder.file("missing"), "No such file or directory"},
        {picture, folder.file("plain"), "Not a directory"},
        {picture, folder.file("out"), "Is a directory"},
        // The export is larger than the files may grow; the program's settings are not.
        {large, folder.file("full"), "File too large", 60000},
    };
    // Permissions do not stop the superuser.
    if (geteuid() != 0)
    {
        std::filesystem::create_directories(folder.file("locked"));
        std::filesystem::permissions(folder.file("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({picture, folder.file("locked"), "Permission denied"});
    }
    for (const export_failure &c : cases)
    {
        const std::string script = write_script(folder, "export.script", c.picture, {export_step(c.folder, "done")});
        const unattended_result r =
            run_unattended(folder, {script, "exit_when_done"}, false, nullptr, {{}, c.file_size_limit});
        EXPECT_TRUE(failed_by_itself(r)) << c.folder << " " << r.status;
        EXPECT_NE(r.errors.find("Error exporting file: " + c.folder + "/done.png\n" + c.reason), std::string::npos)
            << c.folder << "\n"
            << r.errors;
        // The step's own line carries the reason on one line.
        EXPECT_NE(r.errors.find("Step failed: \"Step 1\" (export): Error exporting file: " + c.folder +
                                "/done.png: " + c.reason + "\n"),
                  std::string::npos)
            << r.errors;
    }
    // Nothing half-written stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("full")));
}

TEST(unattended_run, a_step_refused_for_its_size_or_memory_says_so)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "wide.bmp", 64, 48);
    std::filesystem::create_directory(folder.file("out"));
    // 40,000 x 30,000 is past what every reader takes; 200,000 x 150,000 past any memory.
    for (const char *width : {"40000", "200000"})
    {
        const std::string height = std::to_string(std::stoi(width) * 3 / 4);
        const std::string script =
            write_script(folder, "resize.script", picture,
                         {std::string("resize 0 set 0 pixel_w ") + width, export_step(folder.file("out"), "big")});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << width << " " << r.status;
        EXPECT_NE(r.errors.find(std::string("Step failed: \"Step 1\" (resize): Output image is too large (") + width +
                                " x " + height + ")\n"),
                  std::string::npos)
            << r.errors;
        EXPECT_EQ(r.errors.find("no reason given"), std::string::npos) << r.errors;
    }
}

TEST(unattended_run, a_picture_read_through_damage_says_so_and_fails_the_run)
{
    temp_folder folder;
    // Smooth enough to compress, varied enough that every strip and block holds data.
    pixel_buffer picture = {};
    ASSERT_FALSE(alloc_pixel_buffer(&picture, pixel_type_rgb24, 240, 160, 72.0));
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.row_bytes; x++)
            picture.rows[y][x] = uint8_t(x * 3 + y * 5 + (x * y) % 11);
    const std::string jpeg = folder.file("good.jpg"), lzw = folder.file("good_lzw.tif"),
                      zip = folder.file("good_zip.tif");
    ASSERT_EQ(write_jpeg_file(utf8_to_utf16(jpeg).c_str(), &picture, true, 90, jpeg_chroma_420), outcome::ok);
    ASSERT_FALSE(write_tiff_file(utf8_to_utf16(lzw).c_str(), &picture, true, tiff_compression_lzw));
    ASSERT_FALSE(write_tiff_file(utf8_to_utf16(zip).c_str(), &picture, true, tiff_compression_zip));
    const std::string png = folder.file("good.png");
    ASSERT_FALSE(write_png_file(utf8_to_utf16(png).c_str(), &picture, true, nullptr));
    free_pixel_buffer(&picture);

    // A copy cut after the share of its bytes, or with count bytes from the share on changed.
    const auto damaged = [&](const std::string &good, const std::string &name, double share, size_t count)
    {
        std::string bytes = read_bytes(good);
        const size_t at = size_t(double(bytes.size()) * share);
        if (count == 0)
            bytes.resize(at);
        else
            for (size_t i = 0; i < count; i++)
                bytes[at + i] = char(0x5A ^ uint8_t(bytes[at + i]) ^ uint8_t(i * 37));
        write_bytes(folder.file(name), bytes);
        return folder.file(name);
    };
    for (const std::string &good : {jpeg, lzw, zip, png})
    {
        const unattended_result r = run_unattended(folder, {good, "exit_when_done"});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << good << "\n" << r.errors;
        EXPECT_EQ(r.errors, "") << good;
    }
    struct damaged_case
    {
        std::string file, message;
    };
    const damaged_case cases[] = {
        // Read as far as the data goes, and said so.
        {damaged(jpeg, "cut.jpg", 0.5, 0), "The file is cut short: part of the picture is missing: "},
        {damaged(jpeg, "changed.jpg", 0.5, 40), "The image data is damaged: part of the picture may be wrong: "},
        // Refused, as damaged rather than as a kind of file not read.
        {damaged(lzw, "changed_lzw.tif", 0.4, 40), "The image data is damaged: "},
        {damaged(zip, "changed_zip.tif", 0.4, 40), "The image data is damaged: "},
    };
    for (const auto &c : cases)
    {
        const unattended_result r = run_unattended(folder, {c.file, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.file << " " << r.status << "\n" << r.errors;
        EXPECT_NE(r.errors.find(c.message + c.file + "\n"), std::string::npos) << c.file << "\n" << r.errors;
        EXPECT_EQ(r.errors.find("not supported"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("nsupported"), std::string::npos) << r.errors;
    }

    // Opened by a script's File Open, a file refused for its damage is named with the damage
    // before the question that follows.
    const damaged_case opened[] = {
        {damaged(lzw, "changed_lzw.tif", 0.4, 40), "The image data is damaged: "},
        {damaged(zip, "cut_zip.tif", 0.5, 0), ""},
        {damaged(png, "cut.png", 0.5, 0), ""},
        {damaged(png, "crc.png", 0.5, 4), ""},
        {write_lzw_strip_without_end_code(folder, "open_lzw.tif"), "The image data is damaged: "},
    };
    for (const auto &c : opened)
    {
        const std::string script = write_script(folder, "open.script", c.file, {});
        const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.file << " " << r.status << "\n" << r.errors;
        const size_t named = r.errors.find(c.message + c.file + "\n"),
                     asked = r.errors.find("No files selected");
        EXPECT_NE(named, std::string::npos) << c.file << "\n" << r.errors;
        EXPECT_LT(named, asked) << c.file << "\n" << r.errors;
    }
}

TEST(unattended_run, a_script_line_the_reader_refuses_is_not_run_and_is_named)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    // Line 4 is the blur's: its value cut by a NUL would otherwise run with the default radius.
    const std::string blur = std::string("gaussian_blur 0 radius ") + '\0' + "2 what 0";
    std::string script = write_script(folder, "nul.script", picture, {blur, export_step(folder.file("out"), "nul")});
    unattended_result r = run_unattended(folder, {script, "exit_when_done"});
    EXPECT_TRUE(failed_by_itself(r)) << r.status;
    EXPECT_NE(r.errors.find("Line 4 of the script holds a NUL character"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/nul.png")));

    // A quote opened inside the command value: said once with its line and file, the step not run.
    script = write_script(folder, "quote.script", picture,
                          {"gaussian_blur 0 radius \u2033" "2 what 0", export_step(folder.file("out"), "quote")});
    r = run_unattended(folder, {script, "exit_when_done"});
    EXPECT_TRUE(failed_by_itself(r)) << r.status;
    const std::string said = "Missing quote in the command of line 4 of the script " + script;
    const size_t quote_at = r.errors.find(said);
    EXPECT_NE(quote_at, std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("Missing quote", quote_at + 1), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("Error: Missing quote\n"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/quote.png")));

    // Each fault is said once, and says what it is.
    const std::string body = image_line(1, -1, "File Open", file_open_command(picture));
    pixel_buffer small = {};
    ASSERT_FALSE(alloc_pixel_buffer(&small, pixel_type_rgb24, 8, 6, 72.0));
    ASSERT_FALSE(write_png_file(folder.wide_file("a.png").c_str(), &small, true, nullptr));
    free_pixel_buffer(&small);
    const std::string png_bytes = read_bytes(folder.file("a.png"));
    const struct
    {
        std::string text, message;
    } faults[] = {
        {"\xEF\xBB\xBFscript 1.0 extra\r\n" + body + "end\r\n", "Illegal script file header"},
        {"\xEF\xBB\xBF\r\n \r\nscripts 1.0\r\n" + body + "end\r\n", "Illegal script file header"},
        {png_bytes, "Illegal script file header"},
        {"\xEF\xBB\xBFscript 1.0\r\n" + body, "Missing end statement"},
        {"\xEF\xBB\xBFscript 1.0\r\n" + body.substr(0, body.size() - 20) + "\r\nend\r\n", "Missing quote in line 2"},
    };
    for (const auto &c : faults)
    {
        write_bytes(folder.file("fault.script"), c.text);
        r = run_unattended(folder, {folder.file("fault.script"), "exit_when_done"});
        EXPECT_TRUE(failed_by_itself(r)) << c.message << " " << r.status;
        const size_t at = r.errors.find(c.message);
        EXPECT_NE(at, std::string::npos) << c.message << "\n" << r.errors;
        EXPECT_EQ(r.errors.find(c.message, at + 1), std::string::npos) << c.message << "\n" << r.errors;
    }
}

TEST(unattended_run, an_export_that_copies_metadata_from_a_file_without_any_says_nothing)
{
    temp_folder folder;
    pixel_buffer picture = {};
    ASSERT_FALSE(alloc_pixel_buffer(&picture, pixel_type_rgb24, 8, 6, 72.0));
    ASSERT_FALSE(write_png_file(folder.wide_file("written.png").c_str(), &picture, true, nullptr));
    free_pixel_buffer(&picture);
    // Only the chunks of the pixels: no resolution, no text.
    const std::string written = read_bytes(folder.file("written.png"));
    std::string plain = written.substr(0, 8);
    for (size_t at = 8; at + 12 <= written.size();)
    {
        const size_t length = size_t(uint8_t(written[at])) << 24 | size_t(uint8_t(written[at + 1])) << 16 |
                              size_t(uint8_t(written[at + 2])) << 8 | size_t(uint8_t(written[at + 3]));
        const std::string type = written.substr(at + 4, 4);
        if (type == "IHDR" || type == "IDAT" || type == "IEND")
            plain += written.substr(at, length + 12);
        at += length + 12;
    }
    write_bytes(folder.file("plain.png"), plain);
    std::filesystem::create_directory(folder.file("out"));
    // Every tag of the source copied, of which it has none.
    const std::string script = write_script(folder, "plain.script", folder.file("plain.png"),
                                            {export_step(folder.file("out"), "done") + " png_metadata 0"});
    const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png")));
    EXPECT_EQ(r.errors, "");
}

TEST(unattended_run, an_export_removes_the_temporaries_that_killed_writers_left)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    // A process that has ended: its number names what it left.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = folder.file("out/.done.~lumora-" + std::to_string(gone) + "-Ab3dE9.png");
    write_bytes(stale, std::string(1000, 'x'));
    const std::string script =
        write_script(folder, "export.script", picture, {export_step(folder.file("out"), "done")});
    const unattended_result r = run_unattended(folder, {script, "exit_when_done"});
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::exists(folder.file("out/done.png")));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(unattended_run, without_a_home_the_settings_stay_private_and_a_bad_settings_folder_says_why)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    const std::string runtime = folder.file("runtime");
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    for (const char *home : {"HOME", "HOME=relative"})
    {
        const unattended_result r = run_unattended(folder, {picture, "exit_when_done"}, false, nullptr,
                                                   {{home, "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR=" + runtime}});
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
        EXPECT_NE(r.errors.find("HOME is not set to an absolute path"), std::string::npos) << home << "\n" << r.errors;
        EXPECT_TRUE(std::filesystem::is_directory(runtime + "/lumora/settings/Lumora/Session State")) << home;
        EXPECT_EQ(std::filesystem::status(runtime + "/lumora/settings").permissions(),
                  std::filesystem::perms::owner_all);
    }

    write_bytes(folder.file("a file"), "not a folder");
    const unattended_result r = run_unattended(folder, {picture, "exit_when_done"}, false, nullptr,
                                               {{"XDG_CONFIG_HOME=" + folder.file("a file")}});
    EXPECT_TRUE(failed_by_itself(r)) << r.status;
    EXPECT_NE(r.errors.find("Cannot create settings folder: " + folder.file("a file") + "/Lumora\nNot a directory"),
              std::string::npos)
        << r.errors;
}

TEST(unattended_run, a_corrupt_theme_session_or_favorites_file_is_reset_once)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    const std::string settings = folder.file("config/Lumora");
    write_bytes(settings + "/Themes/Default.theme", "");
    write_bytes(settings + "/Session State/Session.state", "\xEF\xBB\xBFSession 1.0\r\nbroken");
    write_bytes(settings + "/Favorites/Default.favorites", "garbage");
    const run_surroundings own_settings{{"XDG_CONFIG_HOME=" + folder.file("config")}};
    // The run warns of each, and its status speaks of its steps, which all succeed.
    std::filesystem::create_directory(folder.file("out"));
    const std::string script =
        write_script(folder, "export.script", picture, {export_step(folder.file("out"), "done")});
    unattended_result r = run_unattended(folder, {script, "exit_when_done"}, false, nullptr, own_settings);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("out/done.png")));
    for (const char *message : {"Warning: Error loading theme.\nTheme settings reset to defaults",
                                "Warning: Error loading settings from last session.\nSettings reset to defaults",
                                "Warning: Error loading favorites file.\nFavorites reset to defaults"})
        EXPECT_NE(r.errors.find(message), std::string::npos) << message << "\n" << r.errors;
    // The defaults were written back whole: the next run says nothing.
    r = run_unattended(folder, {picture, "exit_when_done"}, false, nullptr, own_settings);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_EQ(r.errors.find("reset to defaults"), std::string::npos) << r.errors;
}

namespace
{

// Where the stand-in ExifTool notes each of its processes.
std::string exiftool_pid_folder;

std::vector<pid_t> noted_exiftool_pids()
{
    std::vector<pid_t> pids;
    for (const auto &entry : std::filesystem::directory_iterator(exiftool_pid_folder))
        if (entry.path().extension() != ".tmp")
            pids.push_back(pid_t(std::stol(entry.path().filename().string())));
    return pids;
}

// Gone, or ended and not yet reaped by whoever took it over.
bool has_ended(pid_t pid)
{
    const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z' ||
           stat[name_end + 2] == 'X';
}

} // namespace

TEST(unattended_run, an_exiftool_run_ends_with_the_program_that_was_killed)
{
    temp_folder folder;
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::create_directory(folder.file("out"));
    exiftool_pid_folder = folder.file("pids");
    std::filesystem::create_directory(exiftool_pid_folder);
    // An ExifTool that notes its process and then works on and on.
    const std::string note = exiftool_pid_folder + "/$$";
    write_bytes(folder.file("bin/exiftool"), "#!/bin/sh\necho $$ > \"" + note + ".tmp\" && mv \"" + note + ".tmp\" \"" +
                                                 note + "\"\nexec sleep 1000\n");
    std::filesystem::permissions(folder.file("bin/exiftool"), std::filesystem::perms::owner_all);
    // The export copies the picture's metadata to its temporary through ExifTool.
    const std::string script =
        write_script(folder, "export.script", picture, {export_step(folder.file("out"), "done")});
    const char *path = std::getenv("PATH");
    const unattended_result r =
        run_unattended(folder, {script, "exit_when_done"}, false,
                       [](pid_t pid)
                       {
                           if (!noted_exiftool_pids().empty())
                               kill(pid, SIGKILL);
                       },
                       {{"PATH=" + folder.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(r.ended && WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL) << r.status << "\n" << r.errors;
    const std::vector<pid_t> pids = noted_exiftool_pids();
    ASSERT_FALSE(pids.empty());
    EXPECT_TRUE(wait_until([&] { return std::all_of(pids.begin(), pids.end(), has_ended); }));
    for (pid_t pid : pids)
        if (!has_ended(pid))
            kill(pid, SIGKILL);
}

TEST(unattended_run, a_raw_file_the_raw_library_refuses_gives_its_reason)
{
    temp_folder folder;
    write_bytes(folder.file("bad.cr2"), std::string(4096, 'x'));
    const unattended_result r = run_unattended(folder, {folder.file("bad.cr2"), "exit_when_done"});
    EXPECT_TRUE(failed_by_itself(r)) << r.status;
    EXPECT_NE(r.errors.find("Error reading file: " + folder.file("bad.cr2") + "\nUnsupported file format"),
              std::string::npos)
        << r.errors;
}

// ---------------------------------------------------------------------------------------------
// A line handed to a running copy from another folder, with other settings, or by a sender
// that is interrupted.

namespace
{

// A running copy without a display, its runtime and settings folders under shared, started in
// working_folder with args and the environment's extra entries; its process id once its frame is
// listed, -1 when it did not come up.
pid_t start_running_copy(const temp_folder &folder, const std::string &shared, const std::string &working_folder,
                         const std::vector<std::string> &args = {}, const std::vector<std::string> &extra = {})
{
    run_surroundings headless{{"LUMORA_HEADLESS=1"}};
    headless.environment.insert(headless.environment.end(), extra.begin(), extra.end());
    headless.working_folder = working_folder;
    const pid_t running = start_program(folder, args, folder.file("running.txt"), false, headless, shared);
    int status = 0;
    const bool listed = running > 0 && wait_until(
                                           [&]
                                           {
                                               return std::filesystem::exists(shared + "/lumora/" +
                                                                              std::to_string(running) + ".windows") ||
                                                      waitpid(running, &status, WNOHANG) == running;
                                           });
    return listed && std::filesystem::exists(shared + "/lumora/" + std::to_string(running) + ".windows") ? running
                                                                                                           : -1;
}

void end_running_copy(pid_t running)
{
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// The hand-over files left in the runtime folder.
std::vector<std::string> hand_over_files_in(const std::string &shared)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(shared + "/lumora"))
        if (entry.path().filename().string().rfind("cmdline-", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

} // namespace

TEST(unattended_run, a_handed_over_line_means_what_it_meant_in_the_senders_folder_with_its_own_settings)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), running_folder = folder.file("A"),
                      sender_folder = folder.file("B"), out = folder.file("out");
    for (const std::string &f : {running_folder + "/s", sender_folder + "/s", sender_folder + "/img", out})
        std::filesystem::create_directories(f);
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::copy_file(picture, sender_folder + "/img/photo.bmp");
    // The same relative name in both folders: only the sender's is meant.
    temp_folder unused;
    write_bytes(running_folder + "/s/c3.script",
                read_bytes(write_script(unused, "c3.script", picture, {export_step(out, "wrong")})));
    write_bytes(sender_folder + "/s/c3.script",
                read_bytes(write_script(unused, "c3.script", picture, {export_step(out, "right")})));
    const pid_t running = start_running_copy(folder, shared, running_folder);
    ASSERT_GT(running, 0);
    // The sender finds the running copy through the runtime folder they share, its settings
    // elsewhere.
    const std::string own_settings = folder.file("own settings");
    run_surroundings sender{{"LUMORA_HEADLESS=1", "XDG_CONFIG_HOME=" + own_settings, "XDG_DATA_HOME=" + own_settings}};
    sender.working_folder = sender_folder;
    const struct
    {
        std::vector<std::string> args;
    } cases[] = {
        {{"img/photo.bmp"}},
        {{"s/c3.script", "exit_when_done"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        const unattended_result r = run_unattended(folder, c.args, false, nullptr, sender, shared);
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
        EXPECT_EQ(r.errors, "");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/right.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/wrong.png"));
    // The picture opened there too: lines are acted on in turn, so it was before the script.
    const std::string running_said = read_bytes(folder.file("running.txt"));
    EXPECT_EQ(running_said.find("Cannot open"), std::string::npos) << running_said;
    EXPECT_TRUE(hand_over_files_in(shared).empty());
    end_running_copy(running);
}

// One file named from two folders, once through "..": both lines name it by the same full path,
// so it opens once and the workspace records that path.
TEST(unattended_run, a_name_through_dot_dot_and_the_same_name_from_its_folder_open_one_file)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), a = folder.file("A"), b = folder.file("B");
    for (const std::string &f : {a + "/img", b})
        std::filesystem::create_directories(f);
    std::filesystem::copy_file(write_picture(folder, "y.bmp"), a + "/img/y.bmp");
    const pid_t running = start_running_copy(folder, shared, "");
    ASSERT_GT(running, 0);
    // Unattended: each sender ends once its line is done.
    const struct
    {
        std::string working_folder;
        std::vector<std::string> args;
    } cases[] = {{b, {"../A/img/y.bmp", "exit_when_done"}}, {a, {"img/y.bmp", "exit_when_done"}}};
    for (const auto &c : cases)
    {
        run_surroundings sender{{"LUMORA_HEADLESS=1"}};
        sender.working_folder = c.working_folder;
        const unattended_result r = run_unattended(folder, c.args, false, nullptr, sender, shared);
        EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    }
    const std::string saved = read_bytes(shared + "/Lumora/Workspace Scripts/Autosave.workspace");
    EXPECT_NE(saved.find(quoted(std::filesystem::canonical(a).string() + "/img/y.bmp")), std::string::npos) << saved;
    EXPECT_EQ(saved.find("file_open"), saved.rfind("file_open")) << "the file opened twice:\n" << saved;
    EXPECT_EQ(saved.find(".."), std::string::npos) << saved;
    end_running_copy(running);
}

TEST(unattended_run, a_sender_interrupted_while_its_line_waits_leaves_nothing_and_its_line_does_not_run)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), out = folder.file("out");
    std::filesystem::create_directories(out);
    const std::string picture = write_picture(folder, "a.bmp");
    const pid_t running = start_running_copy(folder, shared, "");
    ASSERT_GT(running, 0);
    // Held still, the running copy takes nothing: the sender waits with its file written.
    kill(running, SIGSTOP);
    const run_surroundings headless{{"LUMORA_HEADLESS=1"}};
    const pid_t sender = start_program(
        folder, {write_script(folder, "late.script", picture, {export_step(out, "late")}), "exit_when_done"},
        folder.file("sender.txt"), false, headless, shared);
    ASSERT_GT(sender, 0);
    const std::string hand_over = shared + "/lumora/cmdline-" + std::to_string(sender);
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(hand_over); }));
    kill(sender, SIGINT);
    int status = 0;
    waitpid(sender, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(std::filesystem::exists(hand_over));
    kill(running, SIGCONT);
    // A line after it is done once the running copy has come to the interrupted one.
    const unattended_result r = run_unattended(
        folder, {write_script(folder, "next.script", picture, {export_step(out, "next")}), "exit_when_done"}, false,
        nullptr, headless, shared);
    EXPECT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/next.png"));
    EXPECT_FALSE(std::filesystem::exists(out + "/late.png"));
    EXPECT_TRUE(hand_over_files_in(shared).empty());
    end_running_copy(running);
}

namespace
{

// The exit status of a child once it has ended, -1 when it runs on past the limit (it is then
// killed).
int exit_code_of(pid_t pid)
{
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, test_wait_seconds,
                    std::chrono::milliseconds(20)))
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process has ended (it is then reaped).
bool has_exited(pid_t pid, int *code)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return false;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// An ExifTool that holds an export's copy of the metadata until the test lets it go: a run that
// lasts as long as the test needs, on any machine.  Its other calls end at once.
struct held_exiftool
{
    std::string bin, holding, release;
    int release_end = -1;

    explicit held_exiftool(const temp_folder &folder)
        : bin(folder.file("held bin")), holding(folder.file("exiftool holding")), release(folder.file("release"))
    {
        std::filesystem::create_directories(bin);
        EXPECT_EQ(mkfifo(release.c_str(), 0600), 0);
        // Kept open here: the stand-in's read waits for a line, never for a writer, and ends at
        // once should the test end first.
        release_end = open(release.c_str(), O_RDWR | O_CLOEXEC);
        // The two names beside its folder.
        write_bytes(bin + "/exiftool", "#!/bin/sh\n"
                                       "for a in \"$@\"; do\n"
                                       "  if [ \"$a\" = -overwrite_original ]; then\n"
                                       "    : > \"$(dirname \"$0\")/../exiftool holding\"\n"
                                       "    read line < \"$(dirname \"$0\")/../release\"\n"
                                       "    exit 0\n"
                                       "  fi\n"
                                       "done\n");
        std::filesystem::permissions(bin + "/exiftool", std::filesystem::perms::owner_all);
    }
    ~held_exiftool()
    {
        if (release_end >= 0)
            close(release_end);
    }
    held_exiftool(const held_exiftool &) = delete;
    held_exiftool &operator=(const held_exiftool &) = delete;

    std::string path_entry() const
    {
        const char *path = std::getenv("PATH");
        return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
    }
    // Until an export waits on it.
    bool wait_until_holding() const
    {
        return wait_until([&] { return std::filesystem::exists(holding); });
    }
    void let_go() const { EXPECT_EQ(write(release_end, "go\n", 3), 3); }
};

// The copies of the program listed in the runtime folder.
std::vector<pid_t> listed_copies(const std::string &shared)
{
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator(shared + "/lumora"))
        if (entry.path().extension() == ".windows")
            found.push_back(pid_t(std::stol(entry.path().stem().string())));
    return found;
}

} // namespace

// The running copy works through a long script that an unattended line handed it: a plain line
// sent meanwhile from another folder is taken at once and its sender ends, an unattended one is
// taken too and its sender says what it waits for, and both are done once the run is over.
TEST(unattended_run, lines_handed_over_during_a_long_run_are_taken_at_once_and_done_after_it)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), out = folder.file("out"), sender_folder = folder.file("B");
    for (const std::string &f : {out, sender_folder + "/img", sender_folder + "/s"})
        std::filesystem::create_directories(f);
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::copy_file(picture, sender_folder + "/img/photo.bmp");
    temp_folder unused;
    write_bytes(sender_folder + "/s/after.script",
                read_bytes(write_script(unused, "after.script", picture, {export_step(out, "after")})));
    // The run lasts until the test lets its export go, past the time after which senders say
    // what they wait for.
    const held_exiftool exiftool(folder);
    const std::string long_script = write_script(folder, "long.script", picture, {export_step(out, "long")});
    const pid_t running = start_running_copy(folder, shared, "", {}, {exiftool.path_entry()});
    ASSERT_GT(running, 0);
    run_surroundings sender{{"LUMORA_HEADLESS=1"}};
    const pid_t long_sender =
        start_program(folder, {long_script, "exit_when_done"}, folder.file("long.txt"), false, sender, shared);
    ASSERT_GT(long_sender, 0);
    // Taken by the idle copy, which begins with it at once.
    ASSERT_TRUE(exiftool.wait_until_holding());

    sender.working_folder = sender_folder;
    const pid_t plain = start_program(folder, {"img/photo.bmp"}, folder.file("plain.txt"), false, sender, shared);
    EXPECT_EQ(exit_code_of(plain), 0) << read_bytes(folder.file("plain.txt"));
    const pid_t unattended =
        start_program(folder, {"s/after.script", "exit_when_done"}, folder.file("after.txt"), false, sender, shared);
    ASSERT_GT(unattended, 0);
    // What each unattended sender waits for is said: the one whose line runs waits for it to
    // finish, the other for the window to be free.
    int code = -1;
    EXPECT_TRUE(wait_until(
        [&]
        {
            return read_bytes(folder.file("after.txt")).find("starts once its window is free") != std::string::npos ||
                   has_exited(unattended, &code);
        }))
        << read_bytes(folder.file("after.txt"));
    EXPECT_EQ(code, -1) << "ended before the run did: " << read_bytes(folder.file("after.txt"));
    EXPECT_TRUE(wait_until([&] { return !read_bytes(folder.file("long.txt")).empty(); }));
    EXPECT_NE(read_bytes(folder.file("long.txt")).find("finish this command line"), std::string::npos);
    EXPECT_EQ(read_bytes(folder.file("long.txt")).find("window is free"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out + "/long.png"));
    // The long run's export, then the unattended script's.
    exiftool.let_go();
    exiftool.let_go();

    EXPECT_EQ(exit_code_of(long_sender), 0) << read_bytes(folder.file("long.txt"));
    if (code < 0)
        code = exit_code_of(unattended);
    EXPECT_EQ(code, 0) << read_bytes(folder.file("after.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/long.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/after.png"));
    // The photo opened there, by its name in the sender's folder.
    const std::string autosave = shared + "/Lumora/Workspace Scripts/Autosave.workspace";
    EXPECT_TRUE(wait_until([&] { return read_bytes(autosave).find(sender_folder + "/img/photo.bmp") != std::string::npos; }))
        << read_bytes(autosave);
    EXPECT_TRUE(hand_over_files_in(shared).empty());
    end_running_copy(running);
}

// While the first copy replays the script of its own command line, a plain line is taken at
// once (its sender ends) and opens once the replay is over.
TEST(unattended_run, a_plain_line_sent_during_the_first_copys_own_replay_is_taken_at_once_and_opens_after)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), out = folder.file("out"), sender_folder = folder.file("B");
    for (const std::string &f : {out, sender_folder + "/img"})
        std::filesystem::create_directories(f);
    const std::string picture = write_picture(folder, "a.bmp");
    std::filesystem::copy_file(picture, sender_folder + "/img/photo.bmp");
    const held_exiftool exiftool(folder);
    const pid_t running =
        start_running_copy(folder, shared, "", {write_script(folder, "own.script", picture, {export_step(out, "own")})},
                           {exiftool.path_entry()});
    ASSERT_GT(running, 0);
    ASSERT_TRUE(exiftool.wait_until_holding());
    run_surroundings sender{{"LUMORA_HEADLESS=1"}};
    sender.working_folder = sender_folder;
    const pid_t plain = start_program(folder, {"img/photo.bmp"}, folder.file("plain.txt"), false, sender, shared);
    EXPECT_EQ(exit_code_of(plain), 0) << read_bytes(folder.file("plain.txt"));
    EXPECT_EQ(read_bytes(folder.file("plain.txt")), "");
    EXPECT_FALSE(std::filesystem::exists(out + "/own.png"));
    exiftool.let_go();
    const std::string autosave = shared + "/Lumora/Workspace Scripts/Autosave.workspace";
    EXPECT_TRUE(
        wait_until([&] { return read_bytes(autosave).find(sender_folder + "/img/photo.bmp") != std::string::npos; }))
        << read_bytes(autosave);
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/own.png"));
    EXPECT_TRUE(hand_over_files_in(shared).empty());
    end_running_copy(running);
}

// A copy ends with a plain line it took and has not acted on: the line's sender has ended, so a
// copy of its own does it.
TEST(unattended_run, a_plain_line_still_queued_when_the_first_copy_ends_runs_in_a_copy_of_its_own)
{
    temp_folder folder;
    const std::string shared = folder.file("shared"), out = folder.file("out"), sender_folder = folder.file("B");
    for (const std::string &f : {out, sender_folder + "/s"})
        std::filesystem::create_directories(f);
    const std::string picture = write_picture(folder, "a.bmp");
    temp_folder unused;
    write_bytes(sender_folder + "/s/plain.script",
                read_bytes(write_script(unused, "plain.script", picture, {export_step(out, "plain")})));
    const held_exiftool exiftool(folder);
    const pid_t first = start_running_copy(
        folder, shared, "", {write_script(folder, "own.script", picture, {export_step(out, "own")}), "exit_when_done"},
        {exiftool.path_entry()});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(exiftool.wait_until_holding());
    run_surroundings sender{{"LUMORA_HEADLESS=1"}};
    sender.working_folder = sender_folder;
    const pid_t plain = start_program(folder, {"s/plain.script"}, folder.file("plain.txt"), false, sender, shared);
    EXPECT_EQ(exit_code_of(plain), 0) << read_bytes(folder.file("plain.txt"));
    // The held export lets go of its line, and of the plain script's after it.
    exiftool.let_go();
    exiftool.let_go();
    EXPECT_EQ(exit_code_of(first), 0) << read_bytes(folder.file("running.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/own.png"));
    EXPECT_TRUE(wait_until([&] { return std::filesystem::is_regular_file(out + "/plain.png"); }))
        << read_bytes(folder.file("running.txt"));
    // The copy that did it keeps running, as a plain line's copy does.
    const std::vector<pid_t> copies = listed_copies(shared);
    EXPECT_EQ(copies.size(), 1u);
    for (const pid_t copy : copies)
    {
        EXPECT_NE(copy, first);
        kill(copy, SIGKILL);
    }
    EXPECT_TRUE(hand_over_files_in(shared).empty());
}
