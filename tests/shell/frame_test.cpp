// The frame window headless: its layout and painting with an image open, the wheel, the bars'
// bitmaps, display modes, closing, crash recovery and the hand-over of a second copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/interface_bitmaps.h"
#include "controls/popup_windows.h"
#include "controls/progress_windows.h"
#include "image/busy_indicator.h"
#include "image/display_bitmap.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "platform/win/win_internal.h"
#include "display/magnifier.h"
#include "display/palette.h"
#include "display/tool_windows.h"
#include "files/bmp.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/theme.h"
#include "files/open_image.h"
#include "foundation/batch_state.h"
#include "framework/probe.h"
#include "scripts/script_state.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_services.h"
#include "shell/frame_state.h"
#include "foundation/processes.h"
#include "shell/hand_over.h"
#include "shell/hand_over_files.h"
#include "shell/menu_bar.h"
#include "shell/panes.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/startup.h"
#include "shell/theme.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/wait_until.h"

// Handed to posix_spawn so that the child gets this process's environment. POSIX leaves it to the
// program to declare this variable.
extern char **environ;

namespace
{

// Gives each test a shown frame window of its own, with its settings in a temporary folder. Tests
// drive the frame by messages and then look at globals, pixels or files. SetUp builds upon the
// image tree fixture, and TearDown undoes things in the opposite order.
struct frame_test : image_tree_test
{
    temp_folder folder;
    HWND frame = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        // Comes before the defaults and the window, so that anything read or written later lands
        // in the temporary folder and not in the user's settings.
        set_settings_folder(folder.wide().c_str());
        set_default_theme();
        set_default_preferences();
        set_default_session_state();
        // These are globals that other tests change. Layout 1 has no browser, so the single pane
        // starts at the left edge plus a spacing.
        frame_layout = 1;
        side_by_side = false;
        split_setting = 0;
        split_orientation = 0;
        border_choice = 0;
        display_mode = 1;
        exit_when_done = false;
        // With false, a line that is handed over stays with its sender. Tests of the hand-over
        // switch this on when they reach the state of a running message loop.
        take_handed_over_lines(false);
        install_display_mode_calls();
        // The class has to be known before the window can be created from it.
        register_frame_class();
        frame = CreateWindowExW(0, frame_class_name, u"Lumora 8.0.582", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_TRUE(frame);
        ShowWindow(frame, SW_SHOW);
    }

    void TearDown() override
    {
        // Asks the global frame_window and not the member frame, since several tests destroy the
        // frame themselves and leave the member holding a dead handle.
        if (frame_window)
            DestroyWindow(frame_window);
        take_handed_over_lines(false);
        // Flags a test may have left set, also when a failing ASSERT ended it early. They must not
        // make the next test's frame appear busy or keep its recovery file.
        modal_box_up = 0;
        recovery_file_kept = false;
        current_image_calls = {};
        image_tree_test::TearDown();
    }

    // A BMP of w x h filled with one colour.
    std::u16string write_bmp(const std::string &name, int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        pixel_buffer p{};
        EXPECT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, w, h, 72));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                // A pixel takes three bytes in the order blue, green, red, so pixel x starts at
                // byte 3 * x and red is the last of the three.
                p.rows[y][3 * x] = b;
                p.rows[y][3 * x + 1] = g;
                p.rows[y][3 * x + 2] = r;
            }
        const std::u16string path = folder.wide_file(name);
        EXPECT_FALSE(write_bmp_file(path.c_str(), &p, false, false));
        free_pixel_buffer(&p);
        return path;
    }

    // The hand-over file of a sender, where the copies find each other.
    static std::string hand_over_file(uint32_t sender)
    {
        // The path depends on the sender's process id, which keeps two senders apart. The answer
        // to an unattended sender goes to the same path with .result added.
        char16_t path[path_buffer_size];
        EXPECT_FALSE(get_hand_over_path(sender, path));
        return utf16_to_utf8(path);
    }

    // Empties the queue without waiting: PeekMessageW returns zero when nothing is left, where
    // GetMessageW would block. It paints before and after, because the messages handled in between
    // can make parts of the frame invalid again.
    void pump()
    {
        UpdateWindow(frame);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        UpdateWindow(frame);
    }
};

} // namespace

TEST_F(frame_test, an_opened_image_is_painted_in_its_pane_under_the_workspace_band)
{
    const std::u16string path = write_bmp("red.bmp", 300, 200, 200, 30, 40);
    open_command_line_files(path.c_str());
    pump();
    ASSERT_TRUE(current_image);
    EXPECT_EQ(current_image->output.width, 300);
    // The band above the panes in the theme's workspace colour.
    EXPECT_EQ(headless_get_pixel(frame, 5, single_caption_rect.top - 2), RGB(64, 64, 64));
    const RECT &p = single_pane_rect;
    // The picture is centred in what the scroll bars leave free, so their width and height come
    // off before halving. The plain middle of the pane would be a little off the picture's middle.
    const int cx = (p.left + p.right - frame_font.vertical_scroll_width) / 2;
    const int cy = (p.top + p.bottom - frame_font.horizontal_scroll_height) / 2;
    EXPECT_EQ(headless_get_pixel(frame, cx, cy), RGB(200, 30, 40));
    // Around the fitted picture the preferences' border colour.
    EXPECT_EQ(headless_get_pixel(frame, p.left + 1, p.bottom - 2),
              RGB(preferences.border_color[0], preferences.border_color[1], preferences.border_color[2]));
    // Opening autosaves, with the crash-recovery copy beside the settings.
    EXPECT_TRUE(std::filesystem::exists(folder.file("Crash Recovery.workspace")));
    // A proper end removes the recovery copy; that it is still there at the next start is the sign
    // of a crash.
    DestroyWindow(frame);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Crash Recovery.workspace")));
}

TEST_F(frame_test, a_missing_command_line_file_is_reported_once_and_the_others_open)
{
    const std::u16string good = write_bmp("good.bmp", 8, 8, 1, 2, 3);
    // The path of the missing file is quoted, the good one is not, and the option is in capitals:
    // all three forms have to be understood in one line.
    const std::u16string line = u"\"" + folder.wide_file("gone.bmp") + u"\" " + good + u" EXIT_WHEN_DONE";
    open_command_line_files(line.c_str());
    const std::string text = reported_text();
    EXPECT_NE(text.find("Cannot open file: "), std::string::npos);
    // Searches again from one character past the first hit. Finding nothing there means the
    // message came exactly once.
    EXPECT_EQ(text.find("Cannot open file: ", text.find("Cannot open file: ") + 1), std::string::npos);
    EXPECT_EQ(count_children(image_root), 1);
    EXPECT_TRUE(exit_when_done);
}

TEST_F(frame_test, files_asked_to_open_while_busy_wait_for_the_timer)
{
    const std::u16string path = write_bmp("later.bmp", 4, 4, 9, 9, 9);
    const std::u16string newer = write_bmp("newer.bmp", 6, 6, 9, 9, 9);
    // With this flag set the frame counts as busy: both calls return false, and the paths go to
    // the queue while the tree stays empty.
    handing_over = true;
    EXPECT_FALSE(open_image_file_or_queue(path.c_str()));
    EXPECT_FALSE(open_image_file_or_queue(newer.c_str()));
    EXPECT_EQ(count_queued_files(), 2);
    EXPECT_TRUE(is_image_tree_empty());
    handing_over = false;
    // The timer message is sent directly, so the test does not depend on real time passing.
    SendMessageW(frame, WM_TIMER, frame_timer_id, 0);
    EXPECT_EQ(count_queued_files(), 0);
    EXPECT_EQ(count_children(image_root), 2);
    // Oldest first: the file asked for last is opened last and is current.
    ASSERT_TRUE(current_image);
    EXPECT_EQ(current_image->output.width, 6);
}

TEST_F(frame_test, a_second_copy_hands_its_command_line_over_through_its_own_file)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    const std::u16string b = write_bmp("b.bmp", 4, 4, 2, 2, 2);
    // The test's own process id serves as the second sender, since a sender that waits for an
    // answer has to be a running process.
    const uint32_t self = uint32_t(getpid());
    // Before the message loop runs the line is left with its sender, and no file stays behind.
    EXPECT_EQ(hand_over_command_line(frame, a.c_str(), 111), hand_over_offer::later);
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(111)));
    EXPECT_TRUE(is_image_tree_empty());
    take_handed_over_lines(true);
    // Two copies started together write different files; neither line is lost.
    EXPECT_EQ(hand_over_command_line(frame, a.c_str(), 111), hand_over_offer::taken);
    EXPECT_EQ(hand_over_command_line(frame, (b + u" exit_when_done").c_str(), self), hand_over_offer::taken);
    pump();
    // Taking a line and acting on it are two steps. The lines are acted on here, and the timer
    // message after it opens whatever they left in the queue.
    act_on_handed_over_lines();
    SendMessageW(frame, WM_TIMER, frame_timer_id, 0);
    EXPECT_EQ(count_children(image_root), 2);
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(111)));
    // The line with exit_when_done makes its sender wait for a result; 0 means the work went well.
    // Reading it also clears away the sender's files.
    EXPECT_EQ(wait_for_hand_over_result(self, 60000), 0);
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(self)));
    // exit_when_done from a second copy minimizes the running frame; it keeps running, and its
    // own way of ending is unchanged.
    EXPECT_TRUE(IsIconic(frame));
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_FALSE(exit_when_done);
    // Without arguments nothing is written.
    EXPECT_EQ(hand_over_command_line(frame, u"", 333), hand_over_offer::taken);
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(333)));
}

// The line is taken in whatever loop runs when it comes (a box, a dialog, a batch's pump, a
// run serving the windows), but acted on only from the frame's own loop, once nothing is
// underway that it would disturb or that would hold its work back: an unattended sender hears
// how its work went once it is done, however long that takes.
TEST_F(frame_test, a_line_handed_over_while_the_frame_is_busy_is_acted_on_once_it_is_free)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    const uint32_t self = uint32_t(getpid());
    const std::string result = hand_over_file(self) + ".result";
    take_handed_over_lines(true);
    // Opens one picture first, because the last of the busy cases needs a current image to attach
    // its window to.
    open_command_line_files(a.c_str());
    ASSERT_TRUE(current_image);
    HWND transformation_window = CreateWindowExW(0, u"tree test window", u"Invert", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                                 100, nullptr, nullptr, nullptr, nullptr);
    // Each case switches one reason for being busy on and off. The functions are plain pointers,
    // so the window is passed in rather than captured; just the transformation case uses it.
    struct busy_case
    {
        const char *what;
        void (*set)(bool busy, HWND window);
    };
    const busy_case cases[] = {
        {"a box", [](bool busy, HWND) { modal_box_up = busy; }},
        {"a dialog", [](bool busy, HWND) { modal_depth += busy ? 1 : -1; }},
        {"a batch", [](bool busy, HWND) { batch_running = busy; }},
        {"a script replay", [](bool busy, HWND) { script_state.script_running = busy; }},
        {"a file opening", [](bool busy, HWND) { file_open_in_progress = busy; }},
        {"a transformation window", [](bool busy, HWND w) { current_image->window = busy ? w : nullptr; }},
    };
    // Starts at 1 for a.bmp and goes up with each case. It also numbers the file names, busy1.bmp,
    // busy2.bmp and so on, so each round has a picture of its own to open.
    int images = count_children(image_root);
    for (const busy_case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::u16string line = write_bmp("busy" + std::to_string(images) + ".bmp", 4, 4, 1, 1, 1) + u" exit_when_done";
        c.set(true, transformation_window);
        // Taken at once: the sender is not kept offering it.
        EXPECT_EQ(hand_over_command_line(frame, line.c_str(), self), hand_over_offer::taken);
        pump();
        // Acting is tried while the frame is busy and must change nothing: the line still waits,
        // no result has been written and no image has been added.
        act_on_handed_over_lines();
        EXPECT_EQ(count_handed_over_lines(), 1);
        EXPECT_FALSE(std::filesystem::exists(result));
        EXPECT_EQ(count_children(image_root), images);
        // No image was opened in the meantime, so current_image is still the one that was given
        // the window, and that same image loses it here.
        c.set(false, transformation_window);
        act_on_handed_over_lines();
        EXPECT_EQ(count_handed_over_lines(), 0);
        // Its picture opened now, not later from the queue, and the sender told so.
        EXPECT_EQ(count_children(image_root), ++images);
        EXPECT_EQ(wait_for_hand_over_result(self, 60000), 0);
        // Acting on exit_when_done has minimized the frame, so it is restored for the next case.
        ShowWindow(frame, SW_RESTORE);
    }
    DestroyWindow(transformation_window);

    // A run serving the windows between its rows.
    const std::u16string line = write_bmp("run.bmp", 4, 4, 1, 1, 1) + u" exit_when_done";
    // Carries the frame and the line into the row callback, which can capture nothing, and brings
    // out what happened there, to be checked after the run.
    struct offer
    {
        HWND frame;
        const std::u16string *line;
        bool taken = false, acted = false;
    } during{frame, &line};
    // Offers a line from inside a running job and at once tries to act on it. Taken has to become
    // true and acted has to stay false, because the run is still underway.
    const rows_callback offer_line = [](progress_state *, int32_t, int32_t, void *data) -> uint8_t
    {
        auto *o = static_cast<offer *>(data);
        o->taken = hand_over_command_line(o->frame, o->line->c_str(), uint32_t(getpid())) == hand_over_offer::taken;
        act_on_handed_over_lines();
        o->acted = count_handed_over_lines() == 0;
        return 0;
    };
    ASSERT_EQ(run_rows(1, offer_line, nullptr, 1, 1, 1, true, false, false, &during), 0);
    EXPECT_TRUE(during.taken);
    EXPECT_FALSE(during.acted);
    // The same call that did nothing inside the run now opens the picture, as the run is over.
    act_on_handed_over_lines();
    EXPECT_EQ(count_children(image_root), ++images);
    EXPECT_EQ(wait_for_hand_over_result(self, 60000), 0);
}

// However long the work is held up (a person's box here), the sender waits while the running
// copy holds the lock, says what it waits for, and ends as the work went.
TEST_F(frame_test, an_unattended_sender_waits_for_its_work_as_long_as_it_takes_and_says_for_what)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    const uint32_t self = uint32_t(getpid());
    take_handed_over_lines(true);
    // The sender looks for this name to see whether a running copy exists. Without it the sender
    // would conclude that the copy had ended and stop waiting.
    HANDLE running = CreateMutexW(nullptr, FALSE, u"Lumora.mutex");
    modal_box_up = 1;
    EXPECT_EQ(hand_over_command_line(frame, (a + u" exit_when_done").c_str(), self), hand_over_offer::taken);
    // Reading the reports also empties them, so the text gathered below begins with the sender's
    // own words.
    reported_text();
    // The sender waits on a second thread while this one plays the running copy. The async policy
    // is needed: a deferred call would not start before sender.get(), and the message looked for
    // below would not come.
    std::future<int> sender = std::async(std::launch::async, [self] { return wait_for_hand_over_result(self, 0); });
    std::string said;
    EXPECT_TRUE(wait_until(
        [&]
        {
            // Each call returns just what is new, so the pieces are joined; the message might
            // otherwise be split between two looks.
            said += reported_text();
            return said.find("waiting for the running copy") != std::string::npos;
        }));
    act_on_handed_over_lines();
    // A wait of zero merely asks for the state. Timeout means the sender is still waiting,
    // although the running copy has just tried to act with the box up.
    EXPECT_EQ(sender.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    modal_box_up = 0;
    act_on_handed_over_lines();
    EXPECT_EQ(sender.get(), 0);
    EXPECT_EQ(count_children(image_root), 1);
    // The lock is held until the sender has its answer, so that it cannot take the copy for ended
    // too early.
    CloseHandle(running);
}

// A sender interrupted while its line waits: the line is dropped and nothing of it stays.
TEST_F(frame_test, an_unattended_line_whose_sender_has_ended_is_dropped)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    take_handed_over_lines(true);
    modal_box_up = 1;
    pid_t sender = -1;
    char sleep_path[] = "/bin/sleep", forever[] = "1000";
    char *argv[] = {sleep_path, forever, nullptr};
    // Starts a separate process to be the sender, since its end is what this test is about. The
    // sleep lasts far longer than the test and ends by the signal below.
    ASSERT_EQ(posix_spawn(&sender, sleep_path, nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(hand_over_command_line(frame, (a + u" exit_when_done").c_str(), uint32_t(sender)), hand_over_offer::taken);
    act_on_handed_over_lines();
    // As long as the sender lives, a line held up by the box is kept.
    EXPECT_EQ(count_handed_over_lines(), 1);
    // The signal that Ctrl+C sends, so the process ends the way an interrupted sender does.
    kill(sender, SIGINT);
    // Ended, not yet reaped by its parent: gone all the same.
    EXPECT_TRUE(wait_until([&] { return !is_same_process_running(uint32_t(sender), 0); }));
    modal_box_up = 0;
    // The box is gone and the line could now be acted on, but its sender has ended: the line is
    // dropped, no picture opens and no result is written.
    act_on_handed_over_lines();
    EXPECT_EQ(count_handed_over_lines(), 0);
    EXPECT_TRUE(is_image_tree_empty());
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(uint32_t(sender)) + ".result"));
    // Reaped last on purpose. Until then the system cannot give the process id to another process,
    // so the checks above are sure to concern this sender.
    waitpid(sender, nullptr, 0);
}

// The frame goes before it could act on a line: a sender that waits is told, and offers the
// line again (to run it itself once this copy is gone).
TEST_F(frame_test, an_unattended_line_left_when_the_frame_goes_is_given_back_to_its_sender)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    const uint32_t self = uint32_t(getpid());
    take_handed_over_lines(true);
    modal_box_up = 1;
    EXPECT_EQ(hand_over_command_line(frame, (a + u" exit_when_done").c_str(), self), hand_over_offer::taken);
    // The box is still up, so the line cannot have been acted on before the frame goes. The flag
    // is cleared afterwards and plays no further part.
    DestroyWindow(frame);
    modal_box_up = 0;
    // A value of its own, apart from 0 for success and the statuses of failure, tells the sender
    // that its line was not dealt with and may be offered again.
    EXPECT_EQ(wait_for_hand_over_result(self, 60000), hand_over_given_back);
    EXPECT_EQ(count_handed_over_lines(), 0);
    EXPECT_TRUE(is_image_tree_empty());
    EXPECT_FALSE(std::filesystem::exists(hand_over_file(self) + ".result"));
    // Gone, the copy takes nothing more.
    EXPECT_EQ(take_handed_over_line(nullptr, self, 0), 2);
}

TEST_F(frame_test, an_unattended_line_handed_over_tells_its_sender_how_it_went)
{
    const std::u16string a = write_bmp("a.bmp", 4, 4, 1, 1, 1);
    const uint32_t sender = uint32_t(getpid());
    const std::string result = hand_over_file(sender) + ".result";
    take_handed_over_lines(true);
    // One line that succeeds and says nothing, and one whose file is missing, which must end with
    // status 2 and the message naming the file.
    const struct
    {
        std::u16string line;
        int status;
        std::string said;
    } cases[] = {
        {a + u" exit_when_done", 0, ""},
        {folder.wide_file("gone.bmp") + u" exit_when_done", 2, "Cannot open file: " + folder.file("gone.bmp")},
    };
    for (const auto &c : cases)
    {
        // Drops whatever was reported so far, so that the text read below belongs to this case
        // alone.
        reported_text();
        EXPECT_EQ(hand_over_command_line(frame, c.line.c_str(), sender), hand_over_offer::taken);
        act_on_handed_over_lines();
        EXPECT_EQ(wait_for_hand_over_result(sender, 60000), c.status);
        // Said by the running copy, and again on the sender's standard error stream.
        const std::string text = reported_text();
        // The message has to turn up twice, so the second search starts one character after the
        // first hit. For the silent case the whole text must be empty instead.
        const size_t first = text.find(c.said);
        if (!c.said.empty())
            EXPECT_TRUE(first != std::string::npos && text.find(c.said, first + 1) != std::string::npos) << text;
        else
            EXPECT_EQ(text, "");
        // The result file is gone once the sender has read it, so a later wait cannot pick up an
        // old answer.
        EXPECT_FALSE(std::filesystem::exists(result));
    }
    // Its picture opened at once, not later from the queue.
    EXPECT_EQ(count_children(image_root), 1);
    EXPECT_EQ(count_queued_files(), 0);
    // A running copy that ends first: the sender says so.
    EXPECT_EQ(wait_for_hand_over_result(sender, 60000), 1);
    // Both results have been used up and no copy holds the lock, so the third wait finds neither
    // an answer nor anyone to give one, and ends with 1.
    EXPECT_TRUE(reported("ended before it told"));
}

TEST_F(frame_test, an_unattended_start_keeps_the_recovery_file_and_acts_on_its_own_line)
{
    // A byte order mark and a bare first line. The exact bytes are kept to show later that the
    // file was not even rewritten.
    const std::string kept = "\xEF\xBB\xBFworkspace\r\n";
    write_bytes(folder.file("Crash Recovery.workspace"), kept);
    const std::u16string path = write_bmp("c.bmp", 4, 4, 5, 5, 5);
    // Because of exit_when_done nobody is there to answer, so the question about restoring is not
    // asked and the command line is acted on straight away.
    recover_or_open((path + u" exit_when_done").c_str());
    const std::string text = reported_text();
    EXPECT_NE(text.find("Crash Recovery.workspace is left for the next start"), std::string::npos);
    EXPECT_EQ(text.find("Last session terminated abnormally"), std::string::npos);
    EXPECT_EQ(count_children(image_root), 1);
    EXPECT_TRUE(exit_when_done);
    // Neither the run's autosave nor its clean end touches the file left for a person.
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), kept);
    EXPECT_TRUE(std::filesystem::exists(folder.file("Workspace Scripts/Autosave.workspace")));
    // The first test showed that a proper end deletes the recovery file. Here it must survive,
    // because it belongs to the earlier session.
    DestroyWindow(frame);
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), kept);
}

TEST_F(frame_test, crash_recovery_declined_acts_on_the_command_line_and_deletes_the_file)
{
    write_bytes(folder.file("Crash Recovery.workspace"), "\xEF\xBB\xBFworkspace\r\n");
    const std::u16string path = write_bmp("c.bmp", 4, 4, 5, 5, 5);
    // Answers the restore question with No, which must still lead on to the file in the command
    // line.
    tree_test().answers = {IDNO};
    recover_or_open(path.c_str());
    EXPECT_TRUE(reported("Last session terminated abnormally -- restore last autosaved workspace?"));
    EXPECT_EQ(count_children(image_root), 1);
    // The declined file went; the autosave after opening wrote this session's own, which stays
    // so that a second crash can still be recovered.
    ASSERT_TRUE(std::filesystem::exists(folder.file("Crash Recovery.workspace")));
    // The name is the same but the content is not: what is there now was written by this session's
    // autosave and not left over from the crash.
    EXPECT_NE(read_bytes(folder.file("Crash Recovery.workspace")), "\xEF\xBB\xBFworkspace\r\n");
}

TEST_F(frame_test, closing_is_refused_during_a_batch_and_saves_the_session_otherwise)
{
    // While a batch runs, the close request has no effect and the window stays. The same message
    // is sent again after the flag is cleared, so the flag is the one difference.
    batch_running = 1;
    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame));
    batch_running = 0;
    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(std::filesystem::exists(folder.file("Session State/Session.state")));
}

TEST_F(frame_test, closing_with_images_open_writes_the_previous_workspace)
{
    std::filesystem::create_directories(folder.file("Workspace Scripts"));
    // Runs once as a close by hand and once as the close at the end of an unattended run; both
    // have to write the workspace.
    for (const bool exiting : {false, true})
    {
        // Removes what the earlier round wrote, so that finding the file proves that this round
        // wrote it.
        std::filesystem::remove(folder.file("Workspace Scripts/Previous.workspace"));
        // The first round destroyed the frame that SetUp made, so the second needs a new one.
        if (!frame_window)
        {
            frame = CreateWindowExW(0, frame_class_name, u"Lumora 8.0.582", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700,
                                    nullptr, nullptr, nullptr, nullptr);
            ASSERT_TRUE(frame);
        }
        top(u"Kept");
        exit_when_done = exiting;
        SendMessageW(frame, WM_CLOSE, 0, 0);
        // Cleared before the checks, as the flag is global and a failing check should not leave it
        // set.
        exit_when_done = false;
        EXPECT_FALSE(IsWindow(frame));
        EXPECT_TRUE(std::filesystem::exists(folder.file("Workspace Scripts/Previous.workspace"))) << exiting;
    }
}

TEST_F(frame_test, close_with_the_programs_image_on_the_clipboard_asks_to_leave_it)
{
    // Claims the clipboard's image for this program, which is what makes closing ask. With Yes the
    // image stays there and the close goes through.
    program_clipboard = true;
    tree_test().answers = {IDYES};
    SendMessageW(frame, WM_CLOSE, 0, 0);
    program_clipboard = false;
    EXPECT_TRUE(reported("Leave image on clipboard?"));
    EXPECT_FALSE(IsWindow(frame));
}

TEST_F(frame_test, display_mode_off_bypasses_and_on_restores)
{
    image *t = top(u"T");
    image *step = nullptr;
    ASSERT_FALSE(insert_image_after(&step, t, 0, 0, 0, 0, bypass_active, u"Step"));
    select_image(step);
    // Mode 0 is off, 1 is on and 2 is before and after. Off works by bypassing the step itself, so
    // both 1 and 2 must lift the bypass; 2 also shows the panes side by side.
    set_display_mode(step, 0);
    EXPECT_TRUE(is_image_bypassed(step));
    EXPECT_EQ(display_mode, 0);
    set_display_mode(step, 1);
    EXPECT_FALSE(is_image_bypassed(step));
    set_display_mode(step, 2);
    EXPECT_TRUE(side_by_side);
    EXPECT_FALSE(is_image_bypassed(step));
    set_display_mode(step, 2); // a second time changes nothing
    EXPECT_TRUE(side_by_side);
    set_display_mode(step, 1);
    EXPECT_FALSE(side_by_side);
}

TEST_F(frame_test, selecting_an_image_hides_the_previous_window_and_shows_the_new_one)
{
    image *a = top(u"A");
    image *b = top(u"B");
    // The first window starts visible and the second hidden, so that both checks of visibility
    // below show a change made by the selection.
    a->window = CreateWindowW(u"tree test window", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
    b->window =
        CreateWindowW(u"tree test window", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    select_image(a);
    // Selecting a has sent messages too. They are dropped, so that the first one in the log comes
    // from the change to b.
    tree_test().messages.clear();
    select_image(b);
    EXPECT_EQ(current_image, b);
    EXPECT_FALSE(IsWindowVisible(a->window));
    EXPECT_TRUE(IsWindowVisible(b->window));
    ASSERT_FALSE(tree_test().messages.empty());
    // The old image's window is told that it was deselected before anything else is sent to either
    // window.
    EXPECT_EQ(tree_test().messages[0].hwnd, a->window);
    EXPECT_EQ(tree_test().messages[0].message, image_deselected_message);
    DestroyWindow(a->window);
    DestroyWindow(b->window);
    // The images must not keep handles of destroyed windows when the fixture takes the tree down.
    a->window = b->window = nullptr;
}

TEST(frame_layout_rules, split_orientation_suits_the_picture)
{
    // A pane 1000 x 700: a tall narrow picture goes left and right, a wide one top and bottom.
    EXPECT_EQ(compute_split_orientation(300, 1200, 1000, 700), 0);
    // Side by side the 3000 x 1000 picture would have 500 x 700 and shrink to about 0.17; one
    // above the other it has 1000 x 350 and shrinks to about 0.33. For 300 x 1200 the figures are
    // 0.58 and 0.29, which is why that one goes left and right.
    EXPECT_EQ(compute_split_orientation(3000, 1000, 1000, 700), 1);
    EXPECT_EQ(compute_split_orientation(0, 10, 1000, 700), 0);
}

TEST(frame_layout_rules, the_wheel_zooms_only_within_two_seconds_or_with_a_modifier)
{
    // The first notch comes 2001 ms later, one too many, and is refused but remembered. The next
    // is 499 ms after it and zooms. A modifier zooms whatever the pause, and a gap of exactly 2000
    // ms still counts.
    last_wheel_time = 1000;
    EXPECT_FALSE(take_wheel_notch(3001, false)); // after a pause: only arms
    EXPECT_TRUE(take_wheel_notch(3500, false));
    EXPECT_TRUE(take_wheel_notch(9000, true));
    EXPECT_TRUE(take_wheel_notch(9000 + 2000, false));
    // The tick count wraps.
    last_wheel_time = 0xFFFFFF00u;
    // Unsigned subtraction gets over the wrap: 0x100 minus 0xFFFFFF00 is 0x200, or 512 ms, which
    // is within the two seconds.
    EXPECT_TRUE(take_wheel_notch(0x100, false));
}

TEST(frame_layout_rules, panes_sit_side_by_side_without_overlap_and_the_gap_hits_nothing)
{
    frame_font = ui_font{};
    // The layout is computed from these measures, so they are set by hand for a text height of 16
    // and no window is needed.
    set_ui_font_metrics(&frame_font, 16);
    side_by_side = true;
    for (int orientation : {0, 1})
    {
        split_orientation = orientation;
        frame_layout = 0;
        // A quarter of 1200 puts the split, and with it the pane's left edge, at 300.
        browser_fraction = 0.25;
        compute_frame_layout(1200, 800);
        EXPECT_EQ(single_pane_rect.left, 300); // the browser ends a spacing before the split
        EXPECT_EQ(input_caption_rect.bottom, input_pane_rect.top);
        if (orientation == 0)
        {
            EXPECT_LT(input_pane_rect.right, output_pane_rect.left);
            // The point halfway between the panes belongs to neither, and -1 says so. Panes are
            // numbered 0 for the single one, 1 for input and 2 for output.
            EXPECT_EQ(hit_test_pane((input_pane_rect.right + output_pane_rect.left) / 2, input_pane_rect.top + 5), -1);
        }
        else
            EXPECT_LT(input_pane_rect.bottom, output_caption_rect.top);
        EXPECT_EQ(hit_test_pane(input_pane_rect.left, input_pane_rect.top), 1);
        // The right and bottom edges themselves still count as part of the pane, unlike the usual
        // reading of a RECT.
        EXPECT_EQ(hit_test_pane(output_pane_rect.right, output_pane_rect.bottom), 2);
    }
    // The rectangles are left from the last split layout. With the flag off, the hit test looks at
    // the single pane alone.
    side_by_side = false;
    EXPECT_EQ(hit_test_pane(single_pane_rect.left + 1, single_pane_rect.top + 1), 0);
    frame_layout = 1;
    compute_frame_layout(1200, 800);
    EXPECT_EQ(single_pane_rect.left, frame_font.spacing);
    split_orientation = 0;
    // The font measures are global, so the values made up for this test are cleared again.
    frame_font = ui_font{};
}

TEST(frame_layout_rules, pane_captions_show_name_zoom_and_size)
{
    image img{};
    img.index = 3;
    copy_text_limited(img.caption, u"Gamma", 100);
    img.output.width = 640;
    img.output.height = 480;
    // Zoom is written as a ratio of screen to picture: 0.5 becomes 1:2 and 2.0 becomes 2:1.
    struct
    {
        double zoom;
        const char16_t *text;
    } cases[] = {{0.5, u"3 - Gamma (1:2 - 640 x 480)"},
                 {2.0, u"3 - Gamma (2:1 - 640 x 480)"},
                 {1.0, u"3 - Gamma (1:1 - 640 x 480)"}};
    char16_t text[300];
    for (const auto &c : cases)
    {
        format_pane_caption(&img, c.zoom, text, 300, true);
        EXPECT_EQ(std::u16string(text), c.text) << c.zoom;
    }
    copy_text_limited(img.default_save_as_pathname, u"/photos/beach.jpg", 100);
    // Two things change at once: the last part of the path replaces the caption Gamma, and false
    // leaves out the bracket with zoom and size.
    format_pane_caption(&img, 1.0, text, 300, false);
    EXPECT_EQ(std::u16string(text), u"3 - beach.jpg");
    // A failed image shows its error in place of name and size, and the bare word Error when no
    // text came with it.
    img.failed = 1;
    format_pane_caption(&img, 1.0, text, 300, true);
    EXPECT_EQ(std::u16string(text), u"Error");
    copy_text_limited(img.error_text, u"no memory", 100);
    format_pane_caption(&img, 1.0, text, 300, true);
    EXPECT_EQ(std::u16string(text), u"Error: no memory");
    // Without an image the text becomes empty, so the caption left by the call before does not
    // stay in the buffer.
    format_pane_caption(nullptr, 1.0, text, 300, true);
    EXPECT_EQ(text[0], 0);
}

TEST(frame_layout_rules, border_and_clipping_bitmaps_are_drawn_as_the_buttons_show_them)
{
    set_default_preferences();
    // One buffer serves all the drawings below and is freed once at the end.
    pixel_buffer b{};
    ASSERT_FALSE(draw_border_bitmap(2, &b));
    EXPECT_EQ(b.type, pixel_type_gray8);
    EXPECT_EQ(b.rows[0][0], 255);   // white border
    EXPECT_EQ(b.rows[16][16], 255); // stripes start white at the square's bottom-left corner
    EXPECT_EQ(b.rows[16][24], 0);   // x + y = 40: black
    EXPECT_EQ(b.rows[79][79], 0);   // x + y = 158, 14 past a multiple of 16
    ASSERT_FALSE(draw_border_bitmap(1, &b));
    EXPECT_EQ(b.rows[95][95], 0);
    ASSERT_FALSE(draw_clipping_bitmap(0, &b));
    EXPECT_EQ(b.rows[4][4 * 3], 0); // ramp starts black at row 4
    // The ramp grows by 255 over 88 rows from row 4: at row 84 it is (21420 - 1020) / 88, which is
    // 231 in whole numbers, and it would reach 255 at row 92.
    EXPECT_EQ(b.rows[84][50 * 3], (255 * 84 - 1020) / 88);
    EXPECT_EQ(b.rows[0][0], 192);
    const int32_t *high = preferences.highlight_clipping_color;
    // Offset 2 is the red byte of pixel 10, while the preference stores red first, at index 0.
    EXPECT_EQ(b.rows[91][10 * 3 + 2], high[0]);
    ASSERT_FALSE(draw_clipping_bitmap(1, &b));
    // The plain ramp continues here: (255 * 91 - 1020) / 88 is 252. In the highlights bitmap the
    // same row carries the clipping colour.
    EXPECT_EQ(b.rows[91][10 * 3], 252); // no clipping colour at the top of the shadows one
    // There are three border choices, 0 to 2, so 3 is refused with true.
    EXPECT_TRUE(draw_border_bitmap(3, &b));
    free_pixel_buffer(&b);
}

TEST_F(frame_test, a_cancelled_new_image_goes_and_its_top_level_image_becomes_current)
{
    image *t = top(u"T");
    image *x = nullptr;
    ASSERT_FALSE(insert_image_after(&x, t, 0, 0, 0, 0, bypass_active, u"New"));
    select_image(x);
    // Goes to before and after first, so that the removal has a display mode to undo: it must end
    // in mode 1 with a single pane and no child left below t.
    set_display_mode(x, 2);
    remove_image_and_reselect(x, true);
    EXPECT_EQ(current_image, t);
    EXPECT_EQ(count_children(t), 0);
    EXPECT_EQ(display_mode, 1);
    EXPECT_FALSE(side_by_side);
}

TEST_F(frame_test, saving_without_auto_recalc_asks_and_file_open_images_give_their_path)
{
    auto_recalc = true;
    EXPECT_FALSE(confirm_without_auto_recalc());
    EXPECT_FALSE(reported("Auto recalc"));
    auto_recalc = false;
    // The answers are used in order. Cancel gives true, meaning stop, and OK gives false, meaning
    // go on. With auto recalc on, false comes back without a question.
    tree_test().answers = {IDCANCEL, IDOK};
    EXPECT_TRUE(confirm_without_auto_recalc());
    EXPECT_FALSE(confirm_without_auto_recalc());
    auto_recalc = true;

    image *img = top(u"T");
    char16_t path[path_buffer_size];
    EXPECT_FALSE(get_file_open_path(img, path));
    // A command line of another kind has no path to give; just file_open with a file1 does. The
    // quoted path shows that a space does not cut it short.
    replace_text(&img->command_line, u"file_new width 10 height 10");
    EXPECT_FALSE(get_file_open_path(img, path));
    replace_text(&img->command_line, u"file_open file1 \"/photos/a b.jpg\" type 1");
    EXPECT_TRUE(get_file_open_path(img, path));
    EXPECT_EQ(std::u16string(path), u"/photos/a b.jpg");
    EXPECT_FALSE(get_file_open_path(nullptr, path));
}

TEST_F(frame_test, after_a_dpi_change_every_bar_exists_once_at_the_new_size_with_its_state)
{
    // Presses button 2 of the border bar, so that there is a state which could get lost when the
    // bars are made again.
    SendMessageW(frame, image_bar_click_message, border_bar_id, 2);
    EXPECT_EQ(border_choice, 2);
    RECT before{};
    GetWindowRect(GetDlgItem(frame, border_bar_id), &before);
    // 192 is twice the usual 96, so the bars have to be built anew at a larger size.
    headless_set_monitor_dpi(0, 192);
    pump();
    // Goes through the enumeration by pointer, as the callback can capture nothing. The frame is
    // included so that the callback can tell direct children from deeper ones.
    struct count_record
    {
        int id;
        int count;
        HWND frame;
    };
    for (int id : {main_toolbar_id, layout_bar_id, output_zoom_bar_id, input_zoom_bar_id, tools_bar_id, split_bar_id,
                   clipping_bar_id, border_bar_id, guide_bar_id, monitor_curves_bar_id, proofing_bar_id,
                   auto_recalc_bar_id, horizontal_scroll_id, input_vertical_scroll_id})
    {
        count_record record{id, 0, frame};
        // EnumChildWindows also visits the children of children, so the parent is compared as well
        // as the id.
        EnumChildWindows(
            frame,
            [](HWND child, LPARAM lparam)
            {
                auto *r = reinterpret_cast<count_record *>(lparam);
                // The browser's own bars have ids of their own numbering.
                r->count += GetParent(child) == r->frame && GetDlgCtrlID(child) == r->id;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&record));
        // A count of 2 would mean that an old bar was left behind by the change, and 0 that one
        // was not made again.
        EXPECT_EQ(record.count, 1) << id;
    }
    RECT after{};
    GetWindowRect(GetDlgItem(frame, border_bar_id), &after);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(get_image_bar_first_down(GetDlgItem(frame, border_bar_id)), 2);
}

TEST_F(frame_test, two_quick_clicks_on_a_menu_title_open_its_menu_twice)
{
    // The second press comes within the double-click time (the menus here close at once), as a
    // double click.
    pump();
    const RECT edit = get_menu_title_rect(1);
    POINT p{edit.left + 4, (edit.top + edit.bottom) / 2};
    // The title's place is known in client coordinates, but the headless mouse clicks at screen
    // coordinates.
    ClientToScreen(frame, &p);
    static int menus_shown;
    menus_shown = 0;
    // The menu's loop calls this while it waits. Ending the menu there lets the click return, and
    // the count tells how many menus were open.
    headless_set_idle_hook(
        [](void *)
        {
            menus_shown++;
            EndMenu();
        },
        nullptr);
    for (int click = 1; click <= 2; click++)
    {
        headless_click(p.x, p.y);
        pump();
        // Checked after each click: if the second press were passed over as a double click, the
        // count would stay at 1.
        EXPECT_EQ(menus_shown, click) << "click " << click;
    }
    headless_set_idle_hook(nullptr, nullptr);
}

TEST_F(frame_test, the_tools_bar_opens_the_magnifier_and_the_scroll_tool_closes_it)
{
    SendMessageW(frame, image_bar_click_message, tools_bar_id, 1);
    EXPECT_EQ(tool_state, 1);
    ASSERT_TRUE(magnifier_window);
    // Keeps the handle, because closing sets the global to null and the check that the window is
    // gone still needs it.
    HWND magnifier = magnifier_window;
    EXPECT_TRUE(IsWindow(magnifier));
    SendMessageW(frame, image_bar_click_message, tools_bar_id, 0);
    EXPECT_EQ(tool_state, 0);
    EXPECT_FALSE(IsWindow(magnifier));
    EXPECT_EQ(magnifier_window, nullptr);
}

TEST_F(frame_test, the_palette_tool_opens_closes_on_a_second_click_and_its_strip_draws_in_the_corner)
{
    SendMessageW(frame, image_bar_click_message, tools_bar_id, 4);
    EXPECT_EQ(tool_state, 4);
    ASSERT_TRUE(palette_window);
    HWND palette = palette_window;
    // Button 4 works as a switch: clicked while its tool is active, it closes the palette and goes
    // back to tool 0.
    SendMessageW(frame, image_bar_click_message, tools_bar_id, 4);
    EXPECT_EQ(tool_state, 0);
    EXPECT_FALSE(IsWindow(palette));
    EXPECT_EQ(palette_window, nullptr);

    // Closed by itself, it gives the tools bar back.
    SendMessageW(frame, image_bar_click_message, tools_bar_id, 4);
    ASSERT_TRUE(palette_window);
    SendMessageW(palette_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(tool_state, 0);
    // The bar must follow as well as the state. Otherwise button 4 would still look pressed with
    // no palette open.
    EXPECT_EQ(get_image_bar_first_down(frame_bars.tools), 0);

    session.show_palette = 1;
    // The strip's last button shows entry 10, so giving that entry a colour of its own makes it
    // easy to find half a button in from the right edge.
    set_palette_color(10, 1, 2, 3);
    InvalidateRect(frame, nullptr, TRUE);
    UpdateWindow(frame);
    RECT strip{};
    int button = 0, spacing = 0;
    ASSERT_FALSE(palette_view.get_strip_rect(&strip, &button, &spacing));
    EXPECT_EQ(headless_get_pixel(frame, strip.right - button / 2, (strip.top + strip.bottom) / 2), RGB(1, 2, 3));
    int r = 0, g = 0, b = 0;
    // The bottom right corner point itself still counts as part of the strip and gives back the
    // colour of the last button.
    EXPECT_TRUE(hit_test_palette_strip(strip.right, strip.bottom, &r, &g, &b));
    EXPECT_EQ(r, 1);
    session.show_palette = 0;
    reset_palette();
}

TEST_F(frame_test, the_auto_recalc_button_shows_busy_while_the_program_computes)
{
    write_missing_interface_bitmaps();
    init_progress_status(); // as the program does before the frame exists
    const int side = frame_font.button_size;
    pixel_buffer busy{};
    load_ui_bitmap(&busy, u"Busy.bmp", side, side);
    // If the bitmap failed to load, the comparison below would have nothing to compare with.
    ASSERT_EQ(busy.width, side);
    // A reference, not a copy, so that shows_busy sees the bar's bitmap as it is at each call.
    const pixel_buffer &shown = get_image_bar(frame_bars.auto_recalc)->bitmaps[0];
    // Compares sizes before pixels, as a row of a smaller bitmap must not be read past its end. Of
    // each row just the width * 3 bytes of pixels count, not any padding after them.
    auto shows_busy = [&]
    {
        if (shown.width != busy.width || shown.height != busy.height || !shown.rows)
            return false;
        for (int32_t y = 0; y < busy.height; y++)
            if (std::memcmp(shown.rows[y], busy.rows[y], size_t(busy.width) * 3) != 0)
                return false;
        return true;
    };
    EXPECT_FALSE(shows_busy());
    // Changing the count alone alters nothing on screen; update_busy_indicator carries it over to
    // the button. The count returns to its old value before the last check.
    busy_count++;
    update_busy_indicator();
    EXPECT_TRUE(shows_busy());
    busy_count--;
    update_busy_indicator();
    EXPECT_FALSE(shows_busy());
    free_pixel_buffer(&busy);
    // The callback is taken out before the progress state is freed, so that no later update goes
    // through it.
    show_busy_indicator = nullptr;
    free_progress_status();
}

TEST_F(frame_test, a_tool_drawing_over_the_panes_takes_the_wheel_there)
{
    const std::u16string path = write_bmp("red.bmp", 300, 200, 200, 30, 40);
    open_command_line_files(path.c_str());
    pump();
    ASSERT_TRUE(current_image);
    static int wheels;
    wheels = 0;
    // Returning true for the wheel says the message has been dealt with, so the pane must not
    // handle it too. Other messages are let through.
    set_overlay(
        [](void *, HWND, UINT message, WPARAM, LPARAM)
        {
            wheels += message == WM_MOUSEWHEEL;
            return message == WM_MOUSEWHEEL;
        },
        nullptr, 2);
    const double zoom = current_image->own_view.zoom;
    const RECT &p = single_pane_rect;
    POINT at{(p.left + p.right) / 2, (p.top + p.bottom) / 2};
    // The wheel message carries screen coordinates, unlike the button and move messages, so the
    // pane's middle is converted.
    ClientToScreen(frame, &at);
    // The high word holds the turn, and 120 is one notch.
    SendMessageW(frame, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(at.x, at.y));
    EXPECT_EQ(wheels, 1);
    EXPECT_EQ(current_image->own_view.zoom, zoom) << "the pane does not zoom as well";
    clear_overlay();
}

namespace
{

// The pane's middle as the screen shows it whenever the pane's picture is being rendered.
display_bitmap_hooks render_hooks_before{};
// In the frame's client coordinates, set by the test before the hook goes in.
POINT sampled_point{};
std::vector<COLORREF> shown_while_rendering;

// Samples the screen first and renders afterwards; the other way round it could no longer tell
// what was visible during the wait. The drawing itself is left to the function that was installed
// before.
void render_and_sample(image *img, view_state *view, display_state *display, const RECT *pane, double x, double y)
{
    shown_while_rendering.push_back(headless_get_pixel(frame_window, sampled_point.x, sampled_point.y));
    render_hooks_before.render_display_view(img, view, display, pane, x, y);
}

} // namespace

TEST_F(frame_test, a_new_picture_replaces_the_old_one_with_no_flat_pane_while_it_renders)
{
    const std::u16string path = write_bmp("red.bmp", 300, 200, 200, 30, 40);
    open_command_line_files(path.c_str());
    pump();
    ASSERT_TRUE(current_image);
    const RECT &p = single_pane_rect;
    sampled_point = POINT{(p.left + p.right - frame_font.vertical_scroll_width) / 2,
                          (p.top + p.bottom - frame_font.horizontal_scroll_height) / 2};
    ASSERT_EQ(headless_get_pixel(frame, sampled_point.x, sampled_point.y), RGB(200, 30, 40));
    // A recomputed output: green, as a preview brings it.
    pixel_buffer &out = current_image->output;
    // Writes into the output directly, as a computation would. The screen still shows red until
    // the frame is told of the change.
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
        {
            out.rows[y][3 * x] = 10;
            out.rows[y][3 * x + 1] = 180;
            out.rows[y][3 * x + 2] = 10;
        }
    // Saved before it is replaced, as render_and_sample passes the call on through this copy and
    // would otherwise call itself.
    render_hooks_before = display_bitmap_hooks_installed;
    display_bitmap_hooks_installed.render_display_view = render_and_sample;
    shown_while_rendering.clear();
    // Repaints once without and once with erasing the background. The second is where a flat
    // workspace colour would show through.
    for (bool erase : {false, true})
    {
        notify_image_changed(current_image, false);
        InvalidateRect(frame, nullptr, erase);
        pump();
    }
    // Put back before the checks, because a failing ASSERT leaves the test at once.
    display_bitmap_hooks_installed = render_hooks_before;
    // Without a sample the loop below would pass with nothing checked.
    ASSERT_FALSE(shown_while_rendering.empty()) << "the pane rendered its picture";
    EXPECT_EQ(shown_while_rendering.front(), RGB(200, 30, 40)) << "the old picture stays while the new one renders";
    for (COLORREF c : shown_while_rendering)
        EXPECT_NE(c, RGB(64, 64, 64)) << "the workspace colour over the pane";
    EXPECT_EQ(headless_get_pixel(frame, sampled_point.x, sampled_point.y), RGB(10, 180, 10));
}

TEST_F(frame_test, side_by_side_captions_stand_right_of_their_zoom_bars_and_are_never_cut)
{
    const std::u16string path =
        write_bmp("a photograph with a rather long file name from the camera card.bmp", 300, 200, 20, 130, 40);
    // Quoted, as a command line with spaces in a name is.
    open_command_line_files((u"\"" + path + u"\"").c_str());
    pump();
    ASSERT_TRUE(current_image);
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, current_image, 1, 0, 0, 0, bypass_active, u"Step"));
    // The new step has computed nothing, so it is given a copy of the picture and both panes have
    // something to show.
    ASSERT_FALSE(copy_pixel_buffer(&current_image->output, &made->output));
    select_image(made);
    // Window rectangles come in screen coordinates and the caption strips in those of the frame,
    // so the bar's edge is converted before the two are compared.
    auto bar_right_of = [&](int id)
    {
        RECT bar{};
        GetWindowRect(GetDlgItem(frame, id), &bar);
        POINT right{bar.right, bar.top};
        ScreenToClient(frame, &right);
        return right.x;
    };
    auto check_captions = [&](const char *route)
    {
        SCOPED_TRACE(route);
        // Takes the corner pixel of the output strip as the background and expects both strips to
        // have it along their first and last columns.
        const COLORREF strip_color = headless_get_pixel(frame, output_caption_rect.right - 1, output_caption_rect.top);
        for (const RECT *strip : {&input_caption_rect, &output_caption_rect})
        {
            EXPECT_GE(strip->left, bar_right_of(strip == &input_caption_rect ? input_zoom_bar_id : output_zoom_bar_id))
                << "the caption starts under the zoom bar";
            // The text is whole: the strip's first and last columns hold no text.
            for (int y = strip->top; y < strip->bottom; y++)
            {
                EXPECT_EQ(headless_get_pixel(frame, strip->left, y), strip_color) << y;
                // The right edge of a RECT lies outside it, so the last column is right - 1.
                EXPECT_EQ(headless_get_pixel(frame, strip->right - 1, y), strip_color) << y;
            }
        }
    };
    side_by_side = true;
    relayout_frame();
    InvalidateRect(frame, nullptr, TRUE);
    pump();
    check_captions("laid out side by side");
    // Leaves a picture of the frame for a person to look at; the test checks just that it could be
    // written.
    EXPECT_FALSE(headless_save_png(frame, screenshot_path("side_by_side_captions.png").c_str(), false));

    // Switched by the display modes, as a transformation window does.
    side_by_side = false;
    relayout_frame();
    // Reaches the same layout by another route. The frame was single again just before, so the
    // captions have to be placed anew by this call.
    set_display_mode(made, 2);
    pump();
    ASSERT_TRUE(side_by_side);
    check_captions("switched to before and after");
    set_display_mode(made, 1);
    pump();
    // With one pane, the caption stands beside the output zoom bar.
    EXPECT_GE(single_caption_rect.left, bar_right_of(output_zoom_bar_id));
    side_by_side = false;
}

namespace
{

struct overlay_call
{
    UINT message;
    WPARAM keys;
};
std::vector<overlay_call> overlay_calls;

// Takes everything but painting. Paints are neither noted nor taken, since how often they come
// would make the expected list uncertain.
bool record_overlay(void *, HWND, UINT message, WPARAM wparam, LPARAM)
{
    if (message != WM_PAINT)
        overlay_calls.push_back({message, wparam});
    return message != WM_PAINT;
}

// The keys are copied out of the event while the message is handled; the pointer in wparam is not
// kept.
struct probe_seen
{
    UINT message;
    int shift, ctrl;
};
std::vector<probe_seen> probe_events;

// Notes the three probe messages in the order they come and leaves the rest to the default
// procedure, which the window needs in order to be created.
LRESULT probe_owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == probe_down_message || message == probe_drag_message || message == probe_up_message)
    {
        const auto *e = reinterpret_cast<const probe_event *>(wparam);
        probe_events.push_back({message, e->shift, e->ctrl});
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

TEST_F(frame_test, the_mouse_reaches_the_overlay_and_the_probe_only_over_their_panes_with_its_keys)
{
    const std::u16string path = write_bmp("red.bmp", 300, 200, 200, 30, 40);
    open_command_line_files(path.c_str());
    pump();
    ASSERT_TRUE(current_image);
    const RECT &p = single_pane_rect;
    const LPARAM inside = MAKELPARAM((p.left + p.right) / 2, (p.top + p.bottom) / 2);
    // Four pixels above the pane's top edge, so still within the frame but off the pane.
    const LPARAM outside = MAKELPARAM(p.left + 2, p.top - 4);

    overlay_calls.clear();
    set_overlay(record_overlay, nullptr, 2);
    SendMessageW(frame, WM_MOUSEMOVE, MK_SHIFT, inside);
    // The first move off the pane is told as a leave. The release after it is not passed on, as
    // nothing was pressed over the pane.
    SendMessageW(frame, WM_MOUSEMOVE, 0, outside);
    SendMessageW(frame, WM_LBUTTONUP, 0, outside);
    // Were the pane menu to open instead, Escape closes it.
    headless_set_idle_hook(
        [](void *)
        {
            headless_key(VK_ESCAPE, true);
            headless_key(VK_ESCAPE, false);
        },
        nullptr);
    SendMessageW(frame, WM_RBUTTONDOWN, 0, inside);
    headless_set_idle_hook(nullptr, nullptr);
    SendMessageW(frame, WM_LBUTTONDBLCLK, MK_CONTROL, inside);
    // Alt held: neither moves nor releases reach it.
    set_async_key(VK_MENU, true);
    SendMessageW(frame, WM_MOUSEMOVE, 0, inside);
    SendMessageW(frame, WM_LBUTTONUP, 0, inside);
    set_async_key(VK_MENU, false);
    // A press it takes holds the mouse: the drag beyond the pane and the release follow it.
    SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    // The capture is what lets the drag go on past the edge: the same point outside that was
    // refused before is now reported as a move.
    EXPECT_EQ(GetCapture(), frame);
    SendMessageW(frame, WM_MOUSEMOVE, MK_LBUTTON, outside);
    SendMessageW(frame, WM_LBUTTONUP, 0, outside);
    EXPECT_EQ(GetCapture(), nullptr);
    // Released off the panes: the leave comes with the release, as no move may follow.
    ASSERT_FALSE(overlay_calls.empty());
    EXPECT_EQ(overlay_calls.back().message, WM_MOUSELEAVE);
    // The leave was already told with the release, so this further move outside must add nothing.
    SendMessageW(frame, WM_MOUSEMOVE, 0, outside);
    clear_overlay();
    // Leaving the panes is told once each time, so that a tool can take its outline away.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_MOUSEMOVE, MK_SHIFT},     {WM_MOUSELEAVE, 0},         {WM_RBUTTONDOWN, 0}, {WM_LBUTTONDBLCLK, MK_CONTROL},
        {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_MOUSEMOVE, MK_LBUTTON}, {WM_LBUTTONUP, 0},   {WM_MOUSELEAVE, 0}};
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (const overlay_call &c : overlay_calls)
        seen.emplace_back(c.message, c.keys);
    // Comparing the whole list also proves what is missing from it: the release outside, both
    // messages under Alt and the last move.
    EXPECT_EQ(seen, expected);

    // A probe owner's drags and release carry Shift and Ctrl.
    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_owner_proc;
    wc.lpszClassName = u"probe owner test";
    RegisterClassW(&wc);
    HWND owner =
        CreateWindowExW(0, u"probe owner test", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    probe_events.clear();
    // From here on a press in the pane goes to this window as a probe message, now that the
    // overlay has been cleared.
    set_probe_owner(owner, 0, 2);
    SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    // Shift is held just for the drag and Ctrl just for the release, so keys remembered from the
    // press or the drag would be noticed.
    SendMessageW(frame, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, inside);
    SendMessageW(frame, WM_LBUTTONUP, MK_CONTROL, inside);
    // The probe lets go of its owner before that window is destroyed, so nothing more is sent to
    // it.
    reset_probe();
    DestroyWindow(owner);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(probe_events.size(), 3u);
    EXPECT_EQ(probe_events[1].message, probe_drag_message);
    EXPECT_EQ(probe_events[1].shift, 1);
    EXPECT_EQ(probe_events[2].message, probe_up_message);
    EXPECT_EQ(probe_events[2].ctrl, 1);
    EXPECT_EQ(probe_events[2].shift, 0);
}
