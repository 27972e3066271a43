// The update check against a version file served from this machine (a file address and a
// one-shot HTTP server on 127.0.0.1), and the portable installation with its launcher.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/strings.h"
#include "shell/portable_install.h"
#include "shell/update_check.h"
#include "tests/shell/frame_command_fixture.h"

namespace
{

// Filled by record_opened_page and emptied before each case of the version table, so an empty
// string means that the check opened no page. It is a global because the hook is a plain function
// pointer and can carry no state of its own.
std::u16string opened_page;
void record_opened_page(const char16_t *url)
{
    opened_page = url;
}

class update_check_test : public frame_command_test
{
protected:
    temp_folder site;
    void SetUp() override
    {
        frame_command_test::SetUp();
        opened_page.clear();
        open_download_page = record_opened_page;
        // The address ends in a slash here, while the HTTP test gives one without; both forms have
        // to lead to the version file.
        copy_text((u"file://" + site.wide() + u"/").c_str(), preferences.update_site, 260);
    }
    void TearDown() override
    {
        // The hook is global, so it is taken away again before other tests run in the same
        // process.
        open_download_page = nullptr;
        frame_command_test::TearDown();
    }
    // Looks in the settings folder, not on the site: the check must leave no downloaded version
    // file there, whether it succeeded or failed.
    bool local_copy_left() { return std::filesystem::exists(settings.file("LMA_Version.txt")); }
};

// Answers one request on 127.0.0.1 with the body, then ends; gives up after a few seconds.
struct one_shot_server
{
    // Stays -1 when no socket could be made, which tells the destructor that there is nothing to
    // close.
    int listener = -1;
    // Stays 0 when any step of the setup fails. A constructor cannot return an error, so the test
    // has to check this before it uses the server.
    int port = 0;
    std::thread worker;

    explicit one_shot_server(std::string body)
    {
        // The address leaves the port at 0, so the system picks a free one at bind, and
        // getsockname then reports which it was. This keeps test runs side by side from fighting
        // over a fixed port.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, (sockaddr *)&address, &length) != 0)
            return;
        port = ntohs(address.sin_port);
        // The thread works on a copy of the body but reads listener through this, so the object
        // must stay in place until the thread has ended.
        worker = std::thread(
            [this, body]
            {
                pollfd waiting{listener, POLLIN, 0};
                // Without this limit a check that never connects would leave the destructor
                // waiting in join for good.
                if (poll(&waiting, 1, 10000) != 1)
                    return;
                const int client = accept(listener, nullptr, nullptr);
                if (client < 0)
                    return;
                char request[2048];
                pollfd reading{client, POLLIN, 0};
                // The request is read but not looked at, since every request gets the same answer.
                // Closing a socket with unread input can reset the connection, and the client
                // could then lose the answer.
                if (poll(&reading, 1, 5000) == 1)
                    (void)read(client, request, sizeof request);
                const std::string answer =
                    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
                (void)write(client, answer.data(), answer.size());
                close(client);
            });
    }
    ~one_shot_server()
    {
        // The thread still uses the listener, so it is joined before the socket is closed. After a
        // failed setup no thread was started and joinable is false.
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            close(listener);
    }
};

} // namespace

// The running version is 8.0.582. Any difference counts as another version, so 8.0.500 is offered
// just like 8.0.583. The order of the major, minor and build lines does not matter, and a build
// line without a number leaves the 582 read before it in force. A file without its end line is
// refused even when its numbers are complete, and so is a web page sent in place of the file.
TEST_F(update_check_test, version_files_are_compared_and_the_page_offered)
{
    struct version_case
    {
        const char *file; // null: no file on the site
        std::u16string box;
        int answer;
        bool page_opened;
    };
    const std::u16string newer = u"Another version available.\n\nCurrent version -- 8.0.582\n\nLatest downloadable "
                                 u"version -- 8.0.583\n\nLaunch Download Page?";
    const version_case cases[] = {
        {"Version 1.0\r\nmajor 8\r\nminor 0\r\nbuild 583\r\nend\r\n", newer, IDYES, true},
        {"Version 1.0\r\nbuild 500\r\nminor 0\r\nmajor 8\r\nend\r\n",
         u"Another version available.\n\nCurrent version -- 8.0.582\n\nLatest downloadable version -- 8.0.500"
         u"\n\nLaunch Download Page?",
         IDNO, false},
        {"Version 1.0\r\nmajor 8\r\nminor 0\r\nbuild 582\r\nbuild\r\nend\r\n", u"Lumora is up to date", IDOK, false},
        {"<html><body>Not Found</body></html>\r\n", u"Error downloading version information", IDOK, false},
        {"Version 1.0\r\nmajor 8\r\nminor 0\r\nbuild 583\r\n", u"Error downloading version information", IDOK, false},
        {nullptr, u"Could not access version information - please check your internet connection", IDOK, false},
    };
    for (const version_case &c : cases)
    {
        // Clears the file of the case before, so that the case with a null file really finds
        // nothing on the site.
        std::filesystem::remove(site.file("LMA_Version.txt"));
        if (c.file)
            write_bytes(site.file("LMA_Version.txt"), c.file);
        opened_page.clear();
        answers = {c.answer};
        command(1605);
        EXPECT_EQ(take_boxes(), std::vector<std::u16string>{c.box}) << (c.file ? c.file : "no file");
        EXPECT_EQ(!opened_page.empty(), c.page_opened);
        EXPECT_FALSE(local_copy_left());
    }
    // The last case of the table left the site empty, so this check fails once more and must still
    // leave no local copy.
    command(1605);
    EXPECT_FALSE(local_copy_left());
    answers = {IDYES};
    // Only the build is named here. A file without major and minor lines is still accepted and,
    // with build 600, counts as another version.
    write_bytes(site.file("LMA_Version.txt"), "Version 1.0\r\nbuild 600\r\nend\r\n");
    // Drops the box of the failed check above.
    take_boxes();
    command(1605);
    EXPECT_EQ(opened_page, u"file://" + site.wide() + u"/LMA_Download.html");
}

// An unknown format number brings a warning box first, and the comparison then goes on: build 582
// equals the running one, so the second box says up to date.
TEST_F(update_check_test, another_format_version_warns_and_still_compares)
{
    write_bytes(site.file("LMA_Version.txt"), "Version 2.0\r\nmajor 8\r\nminor 0\r\nbuild 582\r\nend\r\n");
    command(1605);
    const std::vector<std::u16string> boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(u"Version Information"), std::u16string::npos);
    EXPECT_EQ(boxes[1], u"Lumora is up to date");
}

TEST_F(update_check_test, the_version_file_comes_over_http)
{
    // Answers a single request, so the check has to get all it needs with one. Its destructor
    // waits for the thread at the end of the test.
    one_shot_server server("Version 1.0\r\nmajor 8\r\nminor 0\r\nbuild 583\r\nend\r\n");
    ASSERT_GT(server.port, 0);
    copy_text(utf8_to_utf16("http://127.0.0.1:" + std::to_string(server.port)).c_str(), preferences.update_site, 260);
    answers = {IDNO};
    command(1605);
    const std::vector<std::u16string> boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"Latest downloadable version -- 8.0.583"), std::u16string::npos);
}

// save_preferences returns false on success. The update_site entry is written while a site is set,
// survives loading, and is missing from the file once the defaults are back.
TEST_F(update_check_test, the_site_is_kept_in_the_preferences_only_when_named)
{
    ASSERT_FALSE(save_preferences(false));
    EXPECT_NE(read_bytes(settings.file("Preferences/Settings.Preferences")).find("update_site"), std::string::npos);
    load_preferences(false);
    EXPECT_EQ(std::u16string(preferences.update_site), u"file://" + site.wide() + u"/");
    set_default_preferences();
    ASSERT_FALSE(save_preferences(false));
    EXPECT_EQ(read_bytes(settings.file("Preferences/Settings.Preferences")).find("update_site"), std::string::npos);
}

namespace
{

// Sets up a small program folder and settings folder to be copied, with destination as the target.
// The global program_folder is turned to the temporary one for the length of a test, so that the
// real program is never copied.
class portable_install_test : public frame_command_test
{
protected:
    temp_folder program;
    temp_folder destination;
    char16_t saved_program_folder[path_buffer_size];
    std::string program_name;

    void SetUp() override
    {
        frame_command_test::SetUp();
        copy_text(program_folder, saved_program_folder, max_path_length);
        copy_text(program.wide().c_str(), program_folder, max_path_length);
        program_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
        // A stand-in program that notes how it was started.
        write_bytes(program.file(program_name), "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
        std::filesystem::create_directories(program.file("Bitmaps"));
        write_bytes(program.file("Bitmaps/a.bmp"), "bmp");
        std::filesystem::create_directories(settings.file("Preferences"));
        write_bytes(settings.file("Preferences/Settings.Preferences"), "prefs");
        std::filesystem::create_directories(settings.file("Favorites"));
        write_bytes(settings.file("Favorites/Default.favorites"), "favs");
    }
    void TearDown() override
    {
        // program_folder belongs to the whole process, so the old value has to be back before the
        // next test.
        copy_text(saved_program_folder, program_folder, max_path_length);
        frame_command_test::TearDown();
    }
};

} // namespace

TEST_F(portable_install_test, copies_program_and_settings_with_a_launcher_beside)
{
    // An older copy already stands at the destination, so the install has to write over existing
    // files: "older" must become "bmp".
    std::filesystem::create_directories(destination.file("Lumora 8.0.582/Bitmaps"));
    write_bytes(destination.file("Lumora 8.0.582/Bitmaps/a.bmp"), "older");
    ASSERT_FALSE(install_portable_copy(destination.wide().c_str()));
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Finished"});
    const std::string copy = destination.file("Lumora 8.0.582");
    EXPECT_EQ(read_bytes(copy + "/Bitmaps/a.bmp"), "bmp");
    EXPECT_EQ(read_bytes(copy + "/Settings/Preferences/Settings.Preferences"), "prefs");
    EXPECT_EQ(read_bytes(copy + "/Settings/Favorites/Default.favorites"), "favs");
    // The struct keyword is needed because stat is also the name of a function.
    struct stat info
    {
    };
    ASSERT_EQ(stat((copy + "/" + program_name).c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    // The launcher starts the copied program with its arguments, from a folder with a blank.
    const std::u16string launcher = destination.wide_file("Lumora");
    const char16_t *argv[] = {launcher.c_str(), u"a b", nullptr};
    int exit_code = -1;
    ASSERT_FALSE(run_program(argv, &exit_code, 20));
    EXPECT_EQ(exit_code, 0);
    // The script writes started.txt beside itself, so finding it in this folder shows that the
    // copy ran and not the original.
    EXPECT_EQ(read_bytes(copy + "/started.txt"), "a b\n");
}

// The launcher takes its name whatever stands there: a link is replaced, never written
// through, and an older launcher is written over.
TEST_F(portable_install_test, the_launcher_replaces_a_link_or_a_file_at_its_name)
{
    temp_folder elsewhere;
    const std::string precious = elsewhere.file("notes.txt"), launcher = destination.file("Lumora");
    write_bytes(precious, "mine");
    // Fixes the mode at 0644, so that a launcher's 0755 set through the link would show up below.
    chmod(precious.c_str(), 0644);
    for (const bool link : {true, false})
    {
        SCOPED_TRACE(link ? "a link" : "a file");
        // Removes the link itself and not the file it points to, so the notes are still there for
        // the second round.
        std::filesystem::remove(launcher);
        if (link)
            std::filesystem::create_symlink(precious, launcher);
        else
            write_bytes(launcher, "an older launcher");
        ASSERT_FALSE(install_portable_copy(destination.wide().c_str()));
        EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Finished"});
        EXPECT_EQ(read_bytes(precious), "mine");
        struct stat info
        {
        };
        ASSERT_EQ(stat(precious.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        // lstat looks at the name itself; stat would follow a link left standing and report the
        // regular file behind it.
        ASSERT_EQ(lstat(launcher.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0755u);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the file begins with the shell line.
        EXPECT_EQ(read_bytes(launcher).rfind("#!/bin/sh\n", 0), 0u);
    }
}

// install_portable_copy returns true on failure. The single box must name the step that failed, so
// a later Finished would break the count.
TEST_F(portable_install_test, a_failing_step_is_named_and_nothing_says_finished)
{
    // A file where the folder should go.
    write_bytes(destination.file("Lumora 8.0.582"), "in the way");
    EXPECT_TRUE(install_portable_copy(destination.wide().c_str()));
    std::vector<std::u16string> boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"could not create the folder"), std::u16string::npos);

    // Into the program folder itself: it would copy itself without end.
    EXPECT_TRUE(install_portable_copy(program.wide().c_str()));
    boxes = take_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"inside the program or settings folder"), std::u16string::npos);
    // The refusal has to come before the folder is made, or an empty one would be left in the
    // program folder.
    EXPECT_FALSE(std::filesystem::exists(program.file("Lumora 8.0.582")));
}

TEST_F(portable_install_test, the_command_asks_for_the_folder_first)
{
    // No folder is handed over here, so the command must end without any box, neither Finished nor
    // an error.
    command(1606);
    EXPECT_TRUE(take_boxes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(destination.path));
}
