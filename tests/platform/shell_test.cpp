/*
 * Checks the Windows-style shell calls against the Linux facilities beneath them: named mutexes,
 * windows of another process, XDG folders, programs that open files or set the background, locale
 * texts and memory figures. Surroundings are steered through environment variables, which
 * scoped_env puts back at the end of its block, and through small scripts placed first on PATH
 * that log their arguments to a file. The two-process test forks and runs this same program again
 * with a filter; the child finds the parent's frame through the class name in its environment, and
 * the parent has to pump messages while the child waits for its answers.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/unicode.h"
#include "platform/win/win_desktop.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

using shell = window_test;

namespace
{
// Sets an environment variable for the life of the object.
struct scoped_env
{
    std::string name;
    // A copy, since the text getenv points to may change with the next setenv. had is needed
    // beside it because an unset variable and an empty one both leave this empty.
    std::string old;
    bool had;
    scoped_env(const char *n, const char *value) : name(n)
    {
        const char *o = std::getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    // Objects in one block are undone in reverse order, so two settings of the same name end with
    // the oldest value.
    ~scoped_env()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Failure gives an empty string, so comparing with u"" in the tests means that the folder is not
// known.
std::u16string known_folder(const KNOWNFOLDERID &id)
{
    LPWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        return u"";
    // The text must be copied before the next line frees the memory, which belongs to the caller.
    std::u16string s = path;
    CoTaskMemFree(path);
    return s;
}

// The frame lets this one through by name with ChangeWindowMessageFilterEx. The messages WM_APP +
// 5 and + 6 have no such permission, which is what the child compares.
const UINT handover_message = WM_APP + 0x1B;
} // namespace

TEST_F(shell, the_named_mutex_tells_a_second_holder_that_it_exists)
{
    // The process id keeps test runs at the same time from meeting in one name.
    std::u16string name = u"Lumora.test mutex " + utf8_to_utf16(std::to_string(getpid()));
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    // Both creations return a valid handle, so the last error is the sole sign of who came first.
    // It is read at once, before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    // With both holders gone the name is free again, and a third creation counts as the first.
    HANDLE third = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(third);
    // The handle was closed on the line before, so a second close has to fail.
    EXPECT_FALSE(CloseHandle(third));
}

// The second process of the cross-process test: this test program run again with the class
// name in the environment.
TEST(shell_second_copy, finds_the_first_copy_and_sends_it_a_message)
{
    const char *class_name = std::getenv("LUMORA_TEST_FRAME_CLASS");
    const char *marker = std::getenv("LUMORA_TEST_MARKER");
    // In an ordinary run of the whole program neither variable is set, and the test steps aside.
    if (!class_name || !marker)
        GTEST_SKIP() << "run by shell.a_second_process_finds_the_frame_and_waits_for_its_message";
    set_remote_call_timeout(20000);
    // A class that nobody registered must give null, so the success below is not just any window
    // returned.
    EXPECT_EQ(FindWindowW(u"no such frame class", nullptr), nullptr);
    HWND frame = FindWindowW(utf8_to_utf16(class_name).c_str(), nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_FALSE(IsIconic(frame));
    // A message with parameters that the first copy did not allow is refused without
    // reaching it; without parameters it passes.
    EXPECT_EQ(SendMessageW(frame, WM_APP + 5, 0, 1234), 0);
    // 66 and 77 are set by the handler in the first copy, so these values prove a round trip; the
    // 0 above is what the refused message returns.
    EXPECT_EQ(SendMessageW(frame, WM_APP + 6, 0, 0), 66);
    // The parent stores 3 and 4 and checks them after this process has ended.
    EXPECT_EQ(SendMessageW(frame, handover_message, 3, 4), 77);
    // The answer came after the first copy handled the message.
    struct stat st;
    // The handler writes the marker file before it returns 77. A send that came back without
    // waiting for the handler could find no file here.
    EXPECT_EQ(stat(marker, &st), 0);
}

TEST_F(shell, a_second_process_finds_the_frame_by_class_and_waits_for_its_message)
{
    temp_folder scratch;
    const std::string folder = scratch.path;
    std::string marker = folder + "/handled";
    // Holds the parent's process id, so the child cannot pick up the frame of another test run.
    std::string class_name = "LMA8 Test Frame " + std::to_string(getpid());
    WNDCLASSW wc{};
    wc.lpfnWndProc = test_window_proc;
    // wc keeps only a pointer into this string, so it has to live through the registration.
    std::u16string wide_class = utf8_to_utf16(class_name);
    wc.lpszClassName = wide_class.c_str();
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND frame = CreateWindowExW(0, wide_class.c_str(), u"Lumora", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Without this permission the child's message with 3 and 4 would be refused like WM_APP + 5.
    ChangeWindowMessageFilterEx(frame, handover_message, MSGFLT_ALLOW, nullptr);
    WPARAM got_w = 0;
    LPARAM got_l = 0;
    // Claims two messages of this frame by setting *r and returning true. For other windows and
    // messages it returns false.
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp, LRESULT *r)
    {
        if (hwnd == frame && m == WM_APP + 6)
        {
            *r = 66;
            return true;
        }
        if (hwnd != frame || m != handover_message)
            return false;
        got_w = wp;
        got_l = lp;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the answer goes back.
        std::ofstream(marker) << "x";
        *r = 77;
        return true;
    };
    // Everything the child needs is made before the fork: it only calls exec.
    std::vector<std::string> env_strings{"LUMORA_TEST_FRAME_CLASS=" + class_name, "LUMORA_TEST_MARKER=" + marker};
    // The rest of the environment is handed on, except old values of the two names set above and
    // the sharding variables. With those kept, the child's single test might fall to another
    // shard, and the child would end well without running it. The lengths include the equals sign,
    // as in 24 for the first name, so longer names with the same beginning are not caught.
    for (char **e = environ; *e; e++)
    {
        if (std::strncmp(*e, "LUMORA_TEST_FRAME_CLASS=", 24) && std::strncmp(*e, "LUMORA_TEST_MARKER=", 19) &&
            std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) && std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19))
            env_strings.push_back(*e);
    }
    // The pointers are taken only after the last push_back, because a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char *> envp;
    for (std::string &e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // This path leads to the running program whatever the working directory or the name it was
    // started by.
    char program[] = "/proc/self/exe";
    char name[] = "test_platform";
    char filter[] = "--gtest_filter=shell_second_copy.*";
    char *argv[] = {name, filter, nullptr};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        execve(program, argv, envp.data());
        // Reached only when execve failed; the code 127 then fails the exit check in the parent.
        _exit(127);
    }
    // Pump until the second copy ends; a bounded wait so that a hang fails the test.
    int status = 0;
    // The child's calls are answered by this thread, so waiting for it without pumping would leave
    // both sides stuck. WNOHANG makes waitpid return 0 at once while the child still runs.
    const bool ended = wait_until(
        [&]
        {
            pump();
            return waitpid(child, &status, WNOHANG) == child;
        },
        test_wait_seconds, std::chrono::milliseconds(1));
    if (!ended)
    {
        // The child is ended and waited for before the assertion leaves the test, so that none
        // stays behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A skipped child test also ends with code 0; the stored 3 and 4 show that the message really
    // arrived.
    EXPECT_EQ(got_w, 3u);
    EXPECT_EQ(got_l, 4);
    // Confirms from the receiving side that the refused message never got to the window.
    EXPECT_EQ(count_of(frame, WM_APP + 5), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(shell, known_folders_follow_the_xdg_settings)
{
    temp_folder scratch;
    const std::string folder = scratch.path;
    {
        scoped_env config("XDG_CONFIG_HOME", folder.c_str());
        EXPECT_EQ(known_folder(FOLDERID_LocalAppData), utf8_to_utf16(folder));
        std::ofstream(folder + "/user-dirs.dirs")
            << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"/data/docs/\"\n";
        // Set after the file was written: the file holds the literal text $HOME, which is replaced
        // on lookup. The documents entry loses its trailing slash, and the desktop, which has no
        // entry, becomes the home folder plus "Desktop".
        scoped_env home("HOME", "/home/someone");
        EXPECT_EQ(known_folder(FOLDERID_Pictures), u"/home/someone/Bilder");
        EXPECT_EQ(known_folder(FOLDERID_Documents), u"/data/docs");
        EXPECT_EQ(known_folder(FOLDERID_Desktop), u"/home/someone/Desktop");
    }
    {
        scoped_env config("XDG_CONFIG_HOME", nullptr);
        scoped_env home("HOME", "/home/someone");
        EXPECT_EQ(known_folder(FOLDERID_LocalAppData), u"/home/someone/.config");
        // A relative setting is ignored.
        scoped_env relative("XDG_CONFIG_HOME", "relative/path");
        EXPECT_EQ(known_folder(FOLDERID_LocalAppData), u"/home/someone/.config");
    }
    // Without a home the settings go to the user's private runtime folder, never to a shared
    // one; the user's folders are not known.
    const std::string runtime = folder + "/runtime";
    std::filesystem::create_directory(runtime);
    // The runtime folder has to be closed to other users, or it would not be accepted.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // An unset home and a relative one must be treated alike.
    for (const char *home_value : {static_cast<const char *>(nullptr), "relative home"})
    {
        SCOPED_TRACE(home_value ? home_value : "unset");
        // The cache variable names another usable folder, so settings wrongly placed there would
        // give a different path.
        scoped_env config("XDG_CONFIG_HOME", nullptr), home("HOME", home_value),
            runtime_env("XDG_RUNTIME_DIR", runtime.c_str()), cache("XDG_CACHE_HOME", folder.c_str());
        EXPECT_EQ(known_folder(FOLDERID_LocalAppData), utf8_to_utf16(runtime + "/lumora/settings"));
        // The settings folder is made by the lookup itself, with access for the owner alone.
        EXPECT_EQ(std::filesystem::status(runtime + "/lumora/settings").permissions(),
                  std::filesystem::perms::owner_all);
        for (const KNOWNFOLDERID *id : {&FOLDERID_Pictures, &FOLDERID_Documents, &FOLDERID_Desktop})
            EXPECT_EQ(known_folder(*id), u"");
    }
    char16_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(exe[0], u'/');
    EXPECT_NE(std::u16string(exe).find(u"test_platform"), std::u16string::npos);
    char16_t tiny[4];
    // Four units are too few for the path: the result equals the buffer size, and three characters
    // and a terminator are stored.
    EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 4), 4u);
    EXPECT_EQ(tiny[3], 0);
    std::filesystem::remove_all(folder);
}

// A fake xdg-open on PATH logs its arguments; the documents would leave a mark if run.
TEST_F(shell, shell_execute_opens_every_file_with_xdg_open_and_never_runs_it)
{
    temp_folder scratch;
    const std::string log = scratch.file("calls"), bin = scratch.file("bin"), mark = scratch.file("ran");
    std::filesystem::create_directories(bin);
    // The script ends each argument with a bar and each call with a new line. A log of the name,
    // one bar and a line end therefore proves one call with one argument, even for a name with
    // spaces.
    write_bytes(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"$LOG\"; done\n"
                                   "echo >> \"$LOG\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string document = scratch.file("notes.txt"), dashed = scratch.file("-x.txt");
    for (const std::string &file : {document, dashed})
    {
        // Both documents are scripts with the right to run, so executing one instead of opening it
        // would leave the mark file.
        write_bytes(file, "#!/bin/sh\ntouch " + mark + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    scoped_env log_env("LOG", log.c_str());
    // The folder with the fake comes first and hides a real xdg-open; the others supply the shell.
    const std::string on_path = bin + ":/usr/bin:/bin";
    scoped_env path_env("PATH", on_path.c_str());
    for (const std::string &file : {document, std::string("https://example.org/a b")})
    {
        // Removed in each round, so the log shows this call alone.
        std::filesystem::remove(log);
        const std::u16string wide = utf8_to_utf16(file);
        // By the convention of ShellExecuteW a value above 32 is success. The parameter text is
        // written like a shell command and must not show up in the log.
        EXPECT_GT((uintptr_t)ShellExecuteW(nullptr, u"open", wide.c_str(), u"; touch x", nullptr, SW_SHOWNORMAL), 32u);
        // The call does not wait for the program it starts, so the log is polled until the whole
        // line is there.
        EXPECT_TRUE(wait_until([&] { return read_bytes(log) == file + "|\n"; })) << read_bytes(log);
    }
    // A name that looks like an option stays a name, relative to the folder given.
    std::filesystem::remove(log);
    const std::u16string folder = utf8_to_utf16(scratch.path);
    // The log must show "./-x.txt": the added prefix keeps xdg-open from reading the name as an
    // option.
    EXPECT_GT((uintptr_t)ShellExecuteW(nullptr, u"open", u"-x.txt", nullptr, folder.c_str(), SW_SHOWNORMAL), 32u);
    EXPECT_TRUE(wait_until([&] { return read_bytes(log) == "./-x.txt|\n"; })) << read_bytes(log);
    EXPECT_FALSE(std::filesystem::exists(mark)) << "a document was run";
    EXPECT_FALSE(std::filesystem::exists(scratch.file("x")));

    // Another verb than "open" and, below, an empty name are both refused with a value of at most
    // 32.
    EXPECT_LE(
        (uintptr_t)ShellExecuteW(nullptr, u"print", utf8_to_utf16(document).c_str(), nullptr, nullptr, SW_SHOWNORMAL),
        32u);
    EXPECT_LE((uintptr_t)ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, SW_SHOWNORMAL), 32u);
}

// A fake gsettings on PATH logs its arguments, one call a line, and takes the schemas listed in
// $TAKEN.
TEST_F(shell, the_desktop_background_goes_to_every_desktop_that_takes_it_without_a_shell)
{
    temp_folder scratch;
    const std::string log = scratch.file("calls"), bin = scratch.file("bin");
    std::filesystem::create_directories(bin);
    // The second argument is the schema. Spaces are put round both the list and the name, so only
    // whole names match. The call is logged before the script decides, which is why refused
    // schemas appear in the log too.
    write_bytes(bin + "/gsettings", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"$LOG\"; done\n"
                                    "echo >> \"$LOG\"\ncase \" $TAKEN \" in *\" $2 \"*) exit 0;; esac\nexit 1\n");
    std::filesystem::permissions(bin + "/gsettings", std::filesystem::perms::owner_all);
    // A name a shell or the settings parser would read as code.
    const std::string picture = scratch.file("it's $(touch x) 100% \xc3\xa9t\xc3\xa9.png");
    write_bytes(picture, "picture");
    const std::u16string wide = utf8_to_utf16(picture);
    // Links in the temporary path are resolved, since the expected texts hold the final path.
    const std::string dir = std::filesystem::canonical(scratch.path).string();
    // Each byte outside the plain set becomes a percent sign and two hex digits: a space is %20,
    // and the two bytes of the accented letter become %C3%A9.
    const std::string uri = "file://" + dir + "/it%27s%20%24%28touch%20x%29%20100%25%20%C3%A9t%C3%A9.png";
    // The last setting takes a plain path in single quotes, so the quote inside the name is
    // escaped with a backslash instead.
    const std::string quoted_file = "'" + dir + "/it\\'s $(touch x) 100% \xc3\xa9t\xc3\xa9.png'";
    scoped_env log_env("LOG", log.c_str());
    struct background_case
    {
        const char *path_dirs, *taken;
        BOOL result;
        DWORD error;
        // False when no gsettings can be found on path_dirs, and then there is no log to compare.
        bool runs;
    };
    const std::string on_path = bin + ":/usr/bin:/bin";
    // One desktop that takes the picture is enough for success, as the second case shows; with
    // none, the call fails with ERROR_NOT_SUPPORTED.
    const background_case cases[] = {
        {on_path.c_str(), "org.gnome.desktop.background org.cinnamon.desktop.background org.mate.background", TRUE, 0,
         true},
        {on_path.c_str(), "org.mate.background", TRUE, 0, true},
        {on_path.c_str(), "", FALSE, ERROR_NOT_SUPPORTED, true},
        {scratch.path.c_str(), "", FALSE, ERROR_NOT_SUPPORTED, false}, // no gsettings at all
    };
    for (const background_case &c : cases)
    {
        SCOPED_TRACE(c.taken);
        std::filesystem::remove(log);
        scoped_env path_env("PATH", c.path_dirs), taken_env("TAKEN", c.taken);
        // Cleared so that an error left by an earlier call cannot pass for the result of this one.
        SetLastError(0);
        EXPECT_EQ(SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, (void *)wide.c_str(), SPIF_UPDATEINIFILE), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (!c.runs)
            continue;
        // Read without waiting, so the call must return only after the programs have ended. All
        // four settings are tried in this order even when the first ones are refused.
        EXPECT_EQ(read_bytes(log), "set|org.gnome.desktop.background|picture-uri|'" + uri + "'|\n"
                                   "set|org.gnome.desktop.background|picture-uri-dark|'" + uri + "'|\n"
                                   "set|org.cinnamon.desktop.background|picture-uri|'" + uri + "'|\n"
                                   "set|org.mate.background|picture-filename|" + quoted_file + "|\n");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.file("x"))) << "nothing ran the name";

    // A missing file or another action: refused before any program runs.
    std::filesystem::remove(log);
    // The fake is reachable and would accept, so a missing log means that no program was started.
    scoped_env path_env("PATH", on_path.c_str()), taken_env("TAKEN", "org.mate.background");
    const std::u16string missing = utf8_to_utf16(scratch.file("gone.png"));
    EXPECT_FALSE(SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, (void *)missing.c_str(), SPIF_UPDATEINIFILE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SystemParametersInfoW(0x0073, 0, (void *)wide.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(shell, locale_texts_and_dates)
{
    char16_t buf[80];
    // Without a buffer the call returns the size needed with the terminator, hence at least 2 for
    // a one-character separator.
    int needed = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0);
    EXPECT_GE(needed, 2);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 80), needed);
    // One unit has room for the terminator alone, so the call fails instead of cutting the text.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 80);
    EXPECT_NE(buf[0], 0); // never empty, even in the C locale
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, buf, 80);
    if (std::u16string(buf) != u"en-US")
        GTEST_SKIP() << "names checked in English locales only";
    // Day names count from Monday, which makes number 7 Sunday, unlike the weekday field of
    // SYSTEMTIME, where Sunday is 0.
    struct
    {
        LCTYPE type;
        std::u16string expected;
    } cases[] = {
        {LOCALE_SDAYNAME1, u"Monday"},    {LOCALE_SDAYNAME7, u"Sunday"},      {LOCALE_SABBREVDAYNAME7, u"Sun"},
        {LOCALE_SMONTHNAME1, u"January"}, {LOCALE_SMONTHNAME12, u"December"}, {LOCALE_SABBREVMONTHNAME1, u"Jan"},
        {LOCALE_SDECIMAL, u"."},          {LOCALE_STHOUSAND, u","},           {LOCALE_SLIST, u","},
    };
    for (auto &c : cases)
    {
        ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, c.type, buf, 80), 0);
        EXPECT_EQ(std::u16string(buf), c.expected) << c.type;
    }
    // The weekday field says 0, a Sunday, yet Tuesday is expected: the name is worked out from the
    // date.
    SYSTEMTIME date{2024, 3, 0, 5, 0, 0, 0, 0};
    ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, u"dddd, MMMM d, yyyy", buf, 80), 0);
    EXPECT_EQ(std::u16string(buf), u"Tuesday, March 5, 2024");
    // Doubled letters pad to two digits and a single M does not, so March gives 03 and then 3.
    // Text in single quotes is copied as it is.
    ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, u"ddd dd/MM/yy 'at' M", buf, 80), 0);
    EXPECT_EQ(std::u16string(buf), u"Tue 05/03/24 at 3");
    // Month 13 does not exist and must give 0 instead of a text.
    SYSTEMTIME bad{2024, 13, 0, 5, 0, 0, 0, 0};
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buf, 80), 0);
}

TEST_F(shell, memory_status_and_run_time_entry_points)
{
    MEMORYSTATUSEX m{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&m));
    // The caller has to state the size of the structure; with 0, as above, the call is refused.
    m.dwLength = sizeof m;
    ASSERT_TRUE(GlobalMemoryStatusEx(&m));
    EXPECT_GT(m.ullTotalPhys, 0u);
    EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
    EXPECT_LE(m.dwMemoryLoad, 100u);
    HMODULE user32 = LoadLibraryW(u"user32");
    ASSERT_NE(user32, nullptr);
    for (const char *name : {"SetThreadDpiAwarenessContext", "GetSystemMetricsForDpi", "AdjustWindowRectExForDpi",
                             "EnableNonClientDpiScaling", "GetDpiForWindow"})
        EXPECT_NE(GetProcAddress(user32, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(user32, "NoSuchEntry"), nullptr);
    // GetProcAddress returns an untyped function pointer, so the cast must match the real
    // signature exactly.
    auto adjust = (BOOL(*)(RECT *, DWORD, BOOL, DWORD, UINT))GetProcAddress(user32, "AdjustWindowRectExForDpi");
    RECT r{0, 0, 10, 10};
    adjust(&r, WS_POPUP | WS_BORDER, FALSE, 0, 96);
    // At 96 dpi the thin border is one pixel, which moves the left edge from 0 to -1.
    EXPECT_EQ(r.left, -1);
    FreeLibrary(user32);
    // A library that is not provided gives null, so callers can tell it from user32.
    EXPECT_EQ(LoadLibraryW(u"gdiplus"), nullptr);
}
