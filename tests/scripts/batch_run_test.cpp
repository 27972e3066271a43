// Batches over File Open lists: which files run and in what order, the refusals, the multiple
// batch, Process or Skip answers, breakpoints, and the slides collected and played at the end.
#include "scripts/batch/batch_run.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "files/file_dialogs.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "image/tree_dependencies.h"
#include "platform/unicode.h"
#include "platform/win/win_dialog.h"
#include "scripts/batch/process_or_skip.h"
#include "scripts/batch/slide_show.h"
#include "scripts/batch/video.h"
#include "scripts/batch_control.h"
#include "tests/color/color_test_support.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/control_table.h"
#include "tests/support/temp_folder.h"

namespace
{

// Script and log of one batch run in a single place: a test fills in the answers and actions
// beforehand, the test steps and act_as_user write down what happened, and the test compares
// afterwards. Assigning a fresh batch_record resets both halves, so a test with several runs does
// that between them.
struct batch_record
{
    std::vector<int> widths;       // input widths seen by record_test, in run order
    int stop_at_width = -1;        // record_test raises the stop request there
    std::vector<std::u16string> answers; // Process or Skip answers: u"\r", u"\x1b" or a button id
    std::vector<std::pair<bool, bool>> skip_buttons; // enabled "Skip to previous", "Skip to next"
    std::string skip_window_faults;                  // the question's window against its rows, once
    std::vector<std::pair<int, int>> slides;          // sizes of the slides the viewer played
    // Client size of the slide viewer when act_as_user last saw it.
    SIZE viewer_size{};
    // Counts windows opened by open_breakpoint_test, that is, how often the batch really halted at
    // a breakpoint.
    int breakpoint_opens = 0;
    // Runs at the next wait that shows neither a question nor the viewer, and only once, since
    // act_as_user clears it first.
    std::function<void()> at_breakpoint;
    // Zero after a run means that the thread never had to wait for the user.
    int idle_calls = 0;
};

// One shared instance, because the step functions below have fixed signatures with no room for a
// context pointer.
batch_record &record()
{
    static batch_record r;
    return r;
}

// Logs the input's width, or -1 without an input, and passes the picture on so that later steps
// such as slide_show have something to work with. The stop request is raised while the step still
// succeeds, so the width at which a batch stops is itself in the log.
uint8_t run_record_test(image *input, image *output, int, char16_t **)
{
    const int width = input ? input->output.width : -1;
    record().widths.push_back(width);
    if (width == record().stop_at_width)
        batch_stop_request = 1;
    if (input)
        copy_pixel_buffer(&input->output, &output->output);
    return 0;
}

// Opens a tiny real window and leaves its handle in the image. The batch then waits at the step,
// and a test ends that wait by destroying the window or terminating the batch.
uint8_t open_breakpoint_test(image *img, int, char16_t **)
{
    record().breakpoint_opens++;
    img->window =
        CreateWindowExW(0, u"tree test window", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// The command table the fixture installs in place of the program's own. The rows are static, so
// returned pointers stay valid. breakpoint_test shares record_test's run function, which puts its
// runs in the same width log; a command without a row gives null.
const transformation_entry *find_batch_row(const char16_t *command)
{
    static const transformation_entry rows[] = {
        {.command = u"record_test", .run = run_record_test},
        {.command = u"breakpoint_test", .run = run_record_test, .open = open_breakpoint_test},
        {.command = u"slide_show", .run = run_slide_show},
        {.command = u"video", .run = run_video},
        {.command = u"process_or_skip", .run = run_process_or_skip, .no_edit = 1},
        {.command = u"file_open"},
    };
    for (const transformation_entry &row : rows)
        if (std::u16string(command) == row.command)
            return &row;
    return nullptr;
}

// Stands in for the user whenever the thread would wait: answers Process or Skip, acts at a
// breakpoint, notes and closes the slide show.
void act_as_user(void *)
{
    // The checks below go in a fixed order, question, viewer, breakpoint, and each call deals with
    // just one of them. Stopping the batch is the last resort.
    batch_record &r = record();
    r.idle_calls++;
    if (process_or_skip_window)
    {
        HWND w = process_or_skip_window;
        // The list is still empty only at the first question, as the push comes further down, so
        // the controls are compared once per record.
        if (r.skip_buttons.empty())
        {
            static const std::vector<expected_control> rows = {
                {u"Process or Skip", 100, "push", "Process current (Enter)", "", ""},
                {u"Process or Skip", 101, "push", "Process remaining", "", ""},
                {u"Process or Skip", 102, "push", "Skip to previous", "", ""},
                {u"Process or Skip", 103, "push", "Skip to next (Esc)", "", ""},
            };
            char16_t title[100] = u"";
            GetWindowTextW(w, title, 100);
            r.skip_window_faults = utf16_to_utf8(title) == "Process or Skip" ? "" : "titled " + utf16_to_utf8(title) + "\n";
            r.skip_window_faults +=
                control_faults(w, "Process or Skip", rows, true, [](const listed_control &) { return false; });
        }
        // Read before the answer is posted, since answering ends this question and its buttons
        // with it.
        r.skip_buttons.push_back(
            {IsWindowEnabled(GetDlgItem(w, skip_previous_id)) != 0, IsWindowEnabled(GetDlgItem(w, skip_next_id)) != 0});
        // With the script used up the answer is Enter, so a test lists answers only as far as they
        // differ from processing each file.
        std::u16string answer = r.answers.empty() ? u"\r" : r.answers.front();
        if (!r.answers.empty())
            r.answers.erase(r.answers.begin());
        // Enter and Esc travel as typed characters. Anything else is a button id in decimal, so
        // u"101" presses Process remaining. Both are posted, not sent, so the waiting loop handles
        // them after this function has returned.
        if (answer == u"\r" || answer == u"\x1b")
            PostMessageW(w, WM_CHAR, answer[0], 0);
        else
            PostMessageW(w, WM_COMMAND, std::stoi(std::string(answer.begin(), answer.end())), 0);
        return;
    }
    if (HWND viewer = FindWindowW(u"slide show window", nullptr))
    {
        // The sizes must be noted while the viewer is open, because the slide list is empty once
        // the batch has ended.
        for (slide *s = get_slide_list(); s; s = s->next)
            r.slides.push_back({s->picture->width, s->picture->height});
        RECT client{};
        GetClientRect(viewer, &client);
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        r.viewer_size = {client.right, client.bottom};
        PostMessageW(viewer, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    if (r.at_breakpoint)
    {
        // The action is copied out and the member cleared before the call. The running function
        // thus outlives the reset, and a wait that happens again later falls through to the stop
        // below instead of repeating it.
        auto act = r.at_breakpoint;
        r.at_breakpoint = nullptr;
        act();
        return;
    }
    // Nothing left to answer: end the batch rather than wait for ever.
    batch_stop_request = 1;
    // A thread message that does nothing but wake the message loop, so that it gets to look at the
    // stop request.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

} // namespace

// Fixture for batches over real files: make_list builds a File Open image with its list, step
// hangs transformations under it, and start_file_list_batch(&state) runs them with act_as_user
// playing the user. The images belong to the tree of the base class, while the file lists have to
// be deleted here.
class batch_run_test : public image_tree_test
{
protected:
    temp_folder folder;
    // Null until make_list, and owned by the fixture. A test that deletes it must build another or
    // set it to null, or TearDown deletes it a second time.
    file_list *list = nullptr;
    file_open_window_state state{};
    // The File Open image of the first list, at the root of the steps under test.
    image *opened = nullptr;

    // These are globals that outlive a test. A breakpoint switch or a Process or Skip answer left
    // over from an earlier test would otherwise change which steps run or ask.
    void SetUp() override
    {
        image_tree_test::SetUp();
        record() = batch_record();
        installed_transformation_finder = find_batch_row;
        headless_set_idle_hook(act_as_user, nullptr);
        headless_use_virtual_clock(true);
        breakpoints_disabled = 0;
        process_or_skip_answer = 0;
    }

    void TearDown() override
    {
        delete_file_list(list);
        for (file_list *other : others)
            delete_file_list(other);
        image_tree_test::TearDown();
    }

    // An 8 x 6 gray file per width, so a run tells by its input's width which file it read.
    std::u16string write_file(int width)
    {
        pixel_buffer b{};
        alloc_pixel_buffer(&b, pixel_type_gray8, width, 6, 72.0);
        const std::u16string path = folder.wide_file("f" + std::to_string(width) + ".bmp");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns the path.
        EXPECT_FALSE(write_bmp_file(path.c_str(), &b, false, false));
        free_pixel_buffer(&b);
        return path;
    }

    // Further lists of the multiple batch tests. A test puts them here so that TearDown frees
    // them.
    std::vector<file_list *> others;

    // A File Open image over files of widths first, first + 1, ...; marks one per entry.
    image *file_open_image(const std::vector<int> &marks, int first, file_open_window_state *s)
    {
        image *img = top(u"File Open");
        file_list *l = new_file_list();
        // Entry i is the file of width first + i. Marks {0, 1, 1} with first = 20 write f20, f21
        // and f22 and select the last two. The timestamp is read after the file is written, so the
        // list entry agrees with the disk.
        for (size_t i = 0; i < marks.size(); i++)
        {
            const std::u16string path = write_file(first + int(i));
            char16_t time[32] = {};
            format_file_timestamp(path.c_str(), time);
            append_list_file(l, path.c_str(), time);
            l->selected[i] = uint8_t(marks[i]);
        }
        l->from_default = 0;
        *s = {};
        // The command line is formatted from the state, so the list, its marks and the image must
        // all be in place before the call below.
        s->list = l;
        s->edited_image = img;
        s->output = &img->output;
        format_file_open_command(s);
        return img;
    }

    // Numbers the files from width 10 and makes the new list the fixture's own. It does not free
    // an earlier one: a test that calls it twice deletes the old list and subtree first.
    void make_list(const std::vector<int> &marks)
    {
        opened = file_open_image(marks, 10, &state);
        list = state.list;
    }

    // Returns the new image so that calls can be nested: step(step(a, x), y) makes the chain a, x,
    // y, whereas two calls on the same parent make two branches.
    image *step(image *parent, const char16_t *line)
    {
        image *img = after(parent, u"Step");
        replace_text(&img->command_line, line);
        return img;
    }

    // The texts of the message boxes shown so far, as a copy. Clear tree_test().boxes itself to
    // start afresh between runs.
    std::vector<std::u16string> boxes() { return tree_test().boxes; }
};

TEST_F(batch_run_test, runs_the_marked_entries_from_the_current_one_and_then_shows_the_first)
{
    // Entries 0, 2 and 4 are marked, with widths 10, 12 and 14. Starting at 3, an unmarked entry,
    // goes on to the next mark and gives 14 alone.
    struct
    {
        int start;
        std::vector<int> widths;
    } cases[] = {{0, {10, 12, 14}}, {2, {12, 14}}, {3, {14}}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.start);
        record() = batch_record();
        tree_test().boxes.clear();
        // The list is null in the first round and the previous round's list in the others.
        delete_file_list(list);
        make_list({1, 0, 1, 0, 1});
        step(step(opened, u"record_test"), u"slide_show 0 delay 5 window_size 2");
        // Set after make_list, which starts each round with a new list.
        list->current = c.start;
        start_file_list_batch(&state);
        EXPECT_EQ(record().widths, c.widths);
        // Must stop the test on a mismatch, as slides[0] is read next. The height is cut to a
        // whole number: 6144 / 12 = 512 when starting at 2, and 6144 / 14 = 438 when starting at
        // 3.
        ASSERT_EQ(record().slides.size(), c.widths.size());
        // 10 x 6 in 1024 x 768: 1024 x 614, one slide per file in list order.
        EXPECT_EQ(record().slides[0], std::make_pair(1024, 1024 * 6 / c.widths[0]));
        EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Batch Completed"});
        EXPECT_EQ(list->current, 0);
        EXPECT_EQ(count_slides(), 0);
        EXPECT_FALSE(batch_running);
        EXPECT_EQ(batch_window, nullptr);
        // Otherwise the next round would add a second File Open image beside this one.
        delete_image_subtree(opened);
    }
}

TEST_F(batch_run_test, terminate_keeps_the_start_entry_and_a_missing_file_is_skipped_silently)
{
    make_list({1, 1, 1, 1, 1});
    step(opened, u"slide_show 0 window_size 1");
    step(opened, u"record_test");
    list->current = 1;
    // Starting at entry 1 the widths are 11 and 12. The stop comes during 12, so 13 and 14 never
    // run, and the current entry goes back to where the batch started.
    record().stop_at_width = 12;
    start_file_list_batch(&state);
    EXPECT_EQ(record().widths, (std::vector<int>{11, 12}));
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Batch Terminated"});
    EXPECT_EQ(list->current, 1);
    EXPECT_EQ(last_batch_stopped, 1);

    // The fresh record also takes back stop_at_width, so the second run can reach the end.
    record() = batch_record();
    tree_test().boxes.clear();
    delete_file(list->paths[2]);
    // No keeps the mark on f12.bmp, the file just deleted. The batch then passes over it without
    // an error box and runs the other four.
    tree_test().answers = {IDNO};
    list->current = 0;
    start_file_list_batch(&state);
    EXPECT_EQ(record().widths, (std::vector<int>{10, 11, 13, 14}));
    EXPECT_EQ(boxes(), (std::vector<std::u16string>{u"Deselect 1 missing files in list?", u"Batch Completed"}));
    EXPECT_EQ(list->current, 0);
}

TEST_F(batch_run_test, refuses_without_marks_and_asks_without_an_output_step)
{
    make_list({0, 0, 0});
    step(opened, u"record_test");
    start_file_list_batch(&state);
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"File list has no selected entries"});
    EXPECT_TRUE(record().widths.empty());

    // One mark is enough to get past the refusal. The tree has no slide_show or video step, so the
    // batch asks first: Cancel runs nothing, OK runs the marked file of width 11.
    list->selected[1] = 1;
    tree_test().boxes.clear();
    tree_test().answers = {IDCANCEL};
    start_file_list_batch(&state);
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"No batch transformations"});
    EXPECT_TRUE(record().widths.empty());

    tree_test().boxes.clear();
    tree_test().answers = {IDOK};
    start_file_list_batch(&state);
    EXPECT_EQ(boxes(), (std::vector<std::u16string>{u"No batch transformations", u"Batch Completed"}));
    EXPECT_EQ(record().widths, std::vector<int>{11});
}

TEST_F(batch_run_test, multiple_batch_takes_the_kth_selected_file_of_each_list_per_pass)
{
    make_list({1, 0, 1, 1});                                   // 3 selected: widths 10, 12, 13
    file_open_window_state b{}, c{};
    image *second = file_open_image({0, 1, 1, 1, 0, 1, 1}, 20, &b); // 5: 21, 22, 23, 25, 26
    image *third = file_open_image({1, 1, 0, 0, 1, 1}, 40, &c);     // 4: 40, 41, 44, 45
    others = {b.list, c.list};
    step(opened, u"record_test");
    step(second, u"record_test");
    step(third, u"slide_show 0 window_size 1");
    // Set on the starting list alone, yet the files of all three lists are processed.
    list->multiple = 1;
    ASSERT_EQ(count_file_lists(), 3);
    start_file_list_batch(&state);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().front(),
              u"Some file lists have more selected files than others.\nProcessing will stop when the shortest list "
              u"runs out.");
    EXPECT_EQ(boxes().back(), u"Batch Completed");
    // Within a pass the lists' steps run in tree order, whichever comes first.
    std::vector<int> widths = record().widths;
    // The shortest list has three marks, so there are three passes, and two lists have a
    // record_test step: 3 x 2 = 6. The third list ends in slide_show and shows up as slides
    // instead. The loop below relies on this even count.
    ASSERT_EQ(widths.size(), 6u);
    // Sorts each pass's pair by itself, which allows either order within a pass but still catches
    // a file that ran in the wrong pass.
    for (size_t i = 0; i < widths.size(); i += 2)
        std::sort(widths.begin() + i, widths.begin() + i + 2);
    EXPECT_EQ(widths, (std::vector<int>{10, 21, 12, 22, 13, 23}));
    EXPECT_EQ(record().slides.size(), 3u);
    // Each list ends on its first selected file.
    EXPECT_EQ(opened->output.width, 10);
    EXPECT_EQ(second->output.width, 21);
    EXPECT_EQ(third->output.width, 40);
    // Entries count from 0 and entry 0 of this list is not marked, so its first selected file is
    // entry 1. The space after the number keeps 10 or 12 from matching.
    EXPECT_NE(std::u16string(second->command_line).find(u"current 1 "), std::u16string::npos);
}

TEST_F(batch_run_test, multiple_batch_reports_each_failed_pass_and_goes_on_with_the_next)
{
    make_list({1, 1, 1}); // widths 10, 11, 12
    file_open_window_state b{};
    image *second = file_open_image({1, 1, 1}, 20, &b);
    others = {b.list};
    // The first list's step takes an extra input from below itself: no pass can be ordered.
    image *looped = step(opened, u"record_test");
    image *below = step(looped, u"record_test");
    // Gives the step one extra input slot. Filling it with its own child closes the loop: each of
    // the two would have to run before the other.
    add_image_inputs(looped, 1);
    looped->inputs[0] = below;
    step(second, u"record_test");
    list->multiple = 1;
    // A batch shows no error box; a run with nobody to answer writes each on the error stream.
    const bool attended = !set_unattended(true);
    start_file_list_batch(&state);
    // Puts back the mode found before the run, since the setting is global.
    set_unattended(!attended);
    const std::string text = reported_text();
    EXPECT_NE(text.find("Batch Completed"), std::string::npos) << text;
    // Each pass is reported under the first list's file, so three passes leave three separate
    // errors, and the batch still counts as completed.
    for (const char *name : {"f10.bmp", "f11.bmp", "f12.bmp"})
        EXPECT_NE(text.find("Error processing images: " + utf16_to_utf8(folder.wide_file(name))), std::string::npos)
            << name << " in " << text;
    // The other list's step, which is not in the loop, still runs at every pass.
    EXPECT_EQ(record().widths, (std::vector<int>{20, 21, 22}));
}

TEST_F(batch_run_test, process_or_skip_copies_outside_a_batch_and_skips_the_rest_of_the_branch)
{
    make_list({1});
    image *p = step(opened, u"process_or_skip");
    // Called directly with no batch running: the input is copied through, and the zero idle calls
    // below show that nobody was asked.
    EXPECT_EQ(run_process_or_skip(opened, p, 0, nullptr), 0);
    EXPECT_EQ(p->output.width, opened->output.width);
    EXPECT_EQ(record().idle_calls, 0);

    delete_file_list(list);
    delete_image_subtree(opened);
    make_list({1, 1, 1});
    // The chain is question, record_test, question, slide_show, so a file that is never skipped
    // asks twice.
    image *first = step(opened, u"process_or_skip");
    image *second = step(step(first, u"record_test"), u"process_or_skip");
    step(second, u"slide_show 0 window_size 1");
    // File 1: skip at the first question, so neither the step nor the second question comes.
    record().answers = {u"\x1b", u"\r", u"\r", u"\r", u"\r"};
    // File 10 uses one answer, Esc. Files 11 and 12 use two Enters each, which makes five
    // questions, two recorded widths and two slides.
    start_file_list_batch(&state);
    EXPECT_EQ(record().widths, (std::vector<int>{11, 12}));
    EXPECT_EQ(record().slides.size(), 2u);
    EXPECT_EQ(record().skip_buttons.size(), 5u);
}

TEST_F(batch_run_test, process_remaining_stops_asking_and_the_skip_buttons_grey_at_the_ends)
{
    make_list(std::vector<int>(10, 1));
    step(step(step(opened, u"process_or_skip"), u"record_test"), u"slide_show 0 window_size 1");
    // Enter processes the first file alone, and button 101 at the second file covers it and the
    // eight after it. Ten files thus run on two questions.
    record().answers = {u"\r", u"101"};
    start_file_list_batch(&state);
    EXPECT_EQ(record().widths.size(), 10u);
    ASSERT_EQ(record().skip_buttons.size(), 2u);
    EXPECT_EQ(record().skip_window_faults, ""); // its four buttons, as the first question shows them
    // The first file has nothing before it, so Skip to previous is grey. The second has neighbours
    // on both sides.
    EXPECT_EQ(record().skip_buttons[0], std::make_pair(false, true));
    EXPECT_EQ(record().skip_buttons[1], std::make_pair(true, true));

    delete_file_list(list);
    delete_image_subtree(opened);
    // Each pair holds the marks and the expected buttons at the last question. With {1, 0, 1} the
    // last file can only go back. With {0, 1, 0} both are grey, as unmarked neighbours do not
    // count. That questions appear at all shows that Process remaining does not carry over into
    // the next batch.
    for (auto [marks, last] : {std::pair{std::vector<int>{1, 0, 1}, std::make_pair(true, false)},
                               std::pair{std::vector<int>{0, 1, 0}, std::make_pair(false, false)}})
    {
        record() = batch_record();
        make_list(marks);
        step(step(opened, u"process_or_skip"), u"slide_show 0 window_size 1");
        start_file_list_batch(&state);
        ASSERT_FALSE(record().skip_buttons.empty());
        EXPECT_EQ(record().skip_buttons.back(), last);
        delete_file_list(list);
        // The list is already freed, and TearDown would otherwise delete it again.
        list = nullptr;
        delete_image_subtree(opened);
    }
}

TEST_F(batch_run_test, breakpoints_toggle_only_on_steps_with_settings)
{
    image *t = top();
    // Its row in find_batch_row has no_edit set, which is what makes the toggle refuse with a box
    // and leave the flag at 0.
    image *skip = step(t, u"process_or_skip");
    image *invert = step(t, u"invert 0 amount 100");
    toggle_breakpoint(skip);
    EXPECT_EQ(skip->breakpoint, 0);
    EXPECT_EQ(boxes(),
              std::vector<std::u16string>{u"You cannot set a breakpoint here. This transformation has no settings."});
    toggle_breakpoint(invert);
    EXPECT_EQ(invert->breakpoint, 1);
    delete_all_breakpoints();
    EXPECT_EQ(invert->breakpoint, 0);
}

TEST_F(batch_run_test, a_breakpoint_opens_the_window_and_disable_or_terminate_answer_from_the_batch_window)
{
    make_list({1, 1, 1});
    image *bp = step(opened, u"breakpoint_test");
    step(bp, u"slide_show 0 window_size 1");
    bp->breakpoint = 1;
    // Sent, not posted, so breakpoints are already disabled by the time the window is destroyed
    // and the batch moves on. The handle is read when the action runs, as the window does not
    // exist yet here.
    record().at_breakpoint = [bp]
    {
        SendMessageW(batch_window, WM_COMMAND, batch_breakpoints_id, 0);
        DestroyWindow(bp->window);
    };
    start_file_list_batch(&state);
    EXPECT_EQ(record().breakpoint_opens, 1);
    // File 10 halts at the breakpoint, where the open window takes the place of the run, so its
    // width is not logged. Files 11 and 12 then run the step normally.
    EXPECT_EQ(record().widths, (std::vector<int>{11, 12}));
    EXPECT_EQ(breakpoints_disabled, 1);
    EXPECT_EQ(boxes().back(), u"Batch Completed");

    // The first run left breakpoints disabled, and the second would not halt at all.
    breakpoints_disabled = 0;
    record() = batch_record();
    tree_test().boxes.clear();
    // Terminating from the batch window leaves the step's window open, so the last check makes
    // sure that the batch closed it.
    record().at_breakpoint = [] { SendMessageW(batch_window, WM_COMMAND, batch_terminate_id, 0); };
    start_file_list_batch(&state);
    EXPECT_EQ(record().breakpoint_opens, 1);
    EXPECT_TRUE(record().widths.empty());
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Batch Terminated"});
    EXPECT_FALSE(bp->window && IsWindow(bp->window));
}

TEST_F(batch_run_test, the_viewer_shows_each_slide_centred_on_black_until_a_key_when_the_delay_is_zero)
{
    // Slides go through the monitor transform: unmanaged, gray 128 shows as 128 whatever an
    // earlier test left in the colour settings.
    color_settings_guard guard;
    // The guard above restores the colour settings when the test ends.
    color_settings.enabled = 0;
    pixel_buffer white{}, gray{};
    alloc_pixel_buffer(&white, pixel_type_gray8, 1000, 1000, 72.0);
    alloc_pixel_buffer(&gray, pixel_type_gray8, 1000, 1000, 72.0);
    for (int y = 0; y < 1000; y++)
        for (int x = 0; x < 1000; x++)
            white.rows[y][x] = 255, gray.rows[y][x] = 128;
    ASSERT_FALSE(add_slide(&white, 0, 1));
    ASSERT_FALSE(add_slide(&gray, 0, 1));
    // Freed before the viewer opens, so the slides must hold pixels of their own.
    free_pixel_buffer(&white);
    free_pixel_buffer(&gray);
    std::vector<COLORREF> seen[2];
    // The hook is a plain function pointer and its lambda cannot capture, so the two logs are
    // passed as the context: seen[0] for the centre, seen[1] for the border.
    headless_set_idle_hook(
        [](void *context)
        {
            auto *s = static_cast<std::vector<COLORREF> *>(context);
            HWND viewer = FindWindowW(u"slide show window", nullptr);
            if (!viewer)
                return;
            // The viewer is 640 x 480 and the square slide fills 480 x 480 of it, from x = 80 to
            // 560. x = 320 is therefore inside the slide and x = 40 on the black border.
            s[0].push_back(headless_get_pixel(viewer, 320, 240));
            s[1].push_back(headless_get_pixel(viewer, 40, 240));
            // One key per wait, picked by how many pixels are logged. White, Right, gray, Right at
            // the last slide stays on gray, Left goes back to white, Esc closes. From the fourth
            // wait on the key is always Esc.
            const WPARAM keys[] = {VK_RIGHT, VK_RIGHT, VK_LEFT, VK_ESCAPE};
            PostMessageW(viewer, WM_KEYDOWN, keys[std::min<size_t>(s[0].size() - 1, 3)], 0);
        },
        seen);
    slide_window_size = 1;
    // Plays the slides until the viewer closes and then frees them, so both logs are complete on
    // return.
    free_slide_list();
    EXPECT_EQ(seen[0], (std::vector<COLORREF>{0xFFFFFF, 0x808080, 0x808080, 0xFFFFFF}));
    EXPECT_EQ(seen[1], std::vector<COLORREF>(4, 0));
    EXPECT_EQ(FindWindowW(u"slide show window", nullptr), nullptr);
    EXPECT_EQ(count_slides(), 0);

    // Timed slides advance by themselves and the last one closes the viewer.
    alloc_pixel_buffer(&white, pixel_type_gray8, 10, 10, 72.0);
    ASSERT_FALSE(add_slide(&white, 2, 1));
    ASSERT_FALSE(add_slide(&white, 0.5, 1));
    free_pixel_buffer(&white);
    // Nobody presses a key this time, and the old hook would close the viewer with its own keys.
    // The call below can return only if the delays of 2 and 0.5 seconds run out by themselves.
    headless_set_idle_hook([](void *) {}, nullptr);
    free_slide_list();
    EXPECT_EQ(FindWindowW(u"slide show window", nullptr), nullptr);
}

TEST_F(batch_run_test, two_slide_show_steps_add_two_slides_per_file_and_the_last_read_sizes_the_viewer)
{
    make_list({1, 1});
    step(step(opened, u"slide_show 0 delay 0 window_size 1"), u"slide_show 0 delay 0 window_size 2");
    start_file_list_batch(&state);
    // Two files through two chained steps. The first pair is the 10 x 6 file, once at width 640,
    // 640 x 6 / 10 = 384 high, and once at 1024. Each slide keeps the size of its own step, while
    // the viewer takes that of the second.
    ASSERT_EQ(record().slides.size(), 4u);
    EXPECT_EQ(record().slides[0], std::make_pair(640, 384));
    EXPECT_EQ(record().slides[1], std::make_pair(1024, 614));
    EXPECT_EQ(record().viewer_size.cx, 1024);
    EXPECT_EQ(record().viewer_size.cy, 768);
}

namespace
{

// Each title the dialog was asked with, in order, so a test can see both that it came up and how
// often.
std::vector<std::u16string> video_dialog_titles;
std::u16string video_dialog_answer; // empty: cancel

// Stands in for the save dialog, where true means cancelled. The size includes the closing null,
// so an answer of exactly that many characters is turned down too.
bool answer_video_dialog(const char16_t *title, char16_t *path, size_t size)
{
    video_dialog_titles.push_back(title);
    if (video_dialog_answer.empty() || video_dialog_answer.size() >= size)
        return true;
    std::copy(video_dialog_answer.begin(), video_dialog_answer.end(), path);
    path[video_dialog_answer.size()] = 0;
    return false;
}

// Lets ffprobe count the frames and returns its output as printed, newline included, so eight
// frames are "8\n". A video that does not exist gives an empty string, because the error text is
// discarded.
std::string count_video_frames(const std::string &path)
{
    std::string out;
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null";
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        char line[64] = {};
        if (fgets(line, sizeof line, pipe))
            out = line;
        pclose(pipe);
    }
    return out;
}

// Installs the dialog answer for as long as the object lives and starts with no recorded titles.
// The destructor sets the hook to null rather than to an earlier value, so two of these must not
// be nested.
struct video_dialog_scope
{
    video_dialog_scope(const std::u16string &answer)
    {
        video_dialog_titles.clear();
        video_dialog_answer = answer;
        file_dialog_answer_hook = answer_video_dialog;
    }
    ~video_dialog_scope() { file_dialog_answer_hook = nullptr; }
};

} // namespace

TEST_F(batch_run_test, video_outside_a_batch_copies_its_input_and_touches_no_file)
{
    video_dialog_scope dialogs(u"");
    image *in = top(u"In");
    ASSERT_FALSE(alloc_pixel_buffer(&in->output, pixel_type_gray8, 8, 6, 72.0));
    // One marked pixel shows that the picture itself was copied and not just its size.
    in->output.rows[2][3] = 99;
    image *out = after(in, u"Video");
    const std::u16string target = folder.wide_file("outside.mp4");
    // With and without a pathname: outside a batch the first must not write the file and the
    // second must not bring up the dialog.
    for (const std::u16string &line : {u"video 0 video_type 0 pathname " + quote_token(target.c_str()),
                                       std::u16string(u"video 0 video_type 0")})
    {
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(run_video(in, out, args.count, args.tokens), 0);
        EXPECT_EQ(out->output.width, 8);
        EXPECT_EQ(out->output.rows[2][3], 99);
    }
    EXPECT_FALSE(does_file_exist(target.c_str()));
    EXPECT_TRUE(video_dialog_titles.empty());
}

TEST_F(batch_run_test, two_video_steps_in_one_batch_write_one_file)
{
    video_dialog_scope dialogs(u"");
    make_list({1, 1});
    const std::string first = folder.file("first.mp4"), second = folder.file("second.mp4");
    const std::u16string first_line =
        u"video 0 video_type 0 duration 0.1 pathname " + quote_token(utf8_to_utf16(first).c_str());
    const std::u16string second_line =
        u"video 0 video_type 0 duration 0.5 pathname " + quote_token(utf8_to_utf16(second).c_str());
    step(step(opened, first_line.c_str()), second_line.c_str());
    start_file_list_batch(&state);
    // Two files through two steps, two frames each at the first step's 0.1 s.
    EXPECT_EQ(count_video_frames(first), "8\n");
    // The second step's frames went into the first step's file, so its own pathname and its 0.5 s
    // duration have no effect.
    EXPECT_FALSE(does_file_exist(utf8_to_utf16(second).c_str()));
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Batch Completed"});
}

TEST_F(batch_run_test, an_empty_video_pathname_is_asked_for_once_at_the_start_and_cancel_writes_nothing)
{
    const std::string chosen = folder.file("chosen.mp4");
    // Cancel comes first, while the chosen file cannot exist yet. In the other order its frame
    // count would find the video of the earlier round.
    for (const std::u16string &answer : {std::u16string(), utf8_to_utf16(chosen)})
    {
        SCOPED_TRACE(answer.empty() ? "cancel" : "answer");
        record() = batch_record();
        delete_file_list(list);
        make_list({1, 1, 1});
        // Made anew in each round, which sets the answer and empties the titles of the round
        // before.
        video_dialog_scope dialogs(answer);
        step(step(opened, u"video 0 video_type 0 duration 0.1"), u"record_test");
        start_file_list_batch(&state);
        // One title for three files: the question is not repeated for each file.
        EXPECT_EQ(video_dialog_titles, std::vector<std::u16string>{u"Save Image Sequence as Video"});
        // Cancelling the dialog gives up the video but not the batch, so all three files still
        // run.
        EXPECT_EQ(record().widths, (std::vector<int>{10, 11, 12}));
        // Three files at two frames each for 0.1 s make six.
        EXPECT_EQ(count_video_frames(chosen), answer.empty() ? "" : "6\n");
        delete_image_subtree(opened);
    }
}

// A line without settings runs with the Default file's, pathname included: no dialog.
TEST_F(batch_run_test, a_video_line_without_settings_takes_the_default_file)
{
    video_dialog_scope dialogs(u"");
    // A copy, because the call below changes the global folder. It is set back once the batch has
    // run.
    const std::u16string saved_folder = settings_folder;
    ASSERT_FALSE(set_settings_folder(folder.wide_file("settings").c_str()));
    const std::string target = folder.file("default.mp4");
    const std::u16string line =
        u"video 0 video_type 0 duration 0.25 pathname " + quote_token(utf8_to_utf16(target).c_str());
    ASSERT_FALSE(save_settings_file(line.c_str(), u"Default", u"Video", u".video", nullptr));
    make_list({1, 1});
    step(opened, u"video");
    start_file_list_batch(&state);
    set_settings_folder(saved_folder.c_str());
    EXPECT_TRUE(video_dialog_titles.empty());
    // Two files at 0.25 s give six frames each.
    EXPECT_EQ(count_video_frames(target), "12\n");
}

// The delay slider covers 0 to 120 seconds: its ends are written as those delays at Apply.
TEST_F(batch_run_test, the_slide_show_slider_ends_give_0_and_120_seconds)
{
    image *in = top(u"In");
    ASSERT_EQ(open_slide_show(in, 0, nullptr), 0);
    image *shown = in->children[0];
    ASSERT_TRUE(shown && shown->window);
    // The spaces around each number make the match exact, so " delay 0 " does not accept 0.5.
    // Going from the top end to the bottom one shows that the second Apply replaces the first
    // value.
    for (const auto &[position, delay] : {std::pair{10008, u" delay 120 "}, std::pair{0, u" delay 0 "}})
    {
        // A drag as the window sees it: the move, then the release at the same position. The
        // command line is read only after the Apply command that follows.
        SendMessageW(shown->window, slider_moved_message, 101, pack_slider_values(position, -1));
        SendMessageW(shown->window, slider_released_message, 101, pack_slider_values(position, -1));
        SendMessageW(shown->window, WM_COMMAND, 52, 1);
        EXPECT_NE(std::u16string(shown->command_line).find(delay), std::u16string::npos)
            << utf16_to_utf8(shown->command_line);
    }
    SendMessageW(shown->window, WM_COMMAND, 1, 1);
}
