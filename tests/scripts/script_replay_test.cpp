/*
 * Runs command chains on real files in a temporary folder and compares what they yield. In the
 * first test an image gets a file_open command line and two count_test steps, the chain is written
 * as a script without file names, and run_script_text replays it on a file chosen at that moment.
 * The finder supplies both commands; next_answer and dialog_titles carry data into and out of the
 * dialog hook, so the answer must be set before the script runs. The second test follows a
 * file_open that cannot yield a picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/bmp.h"
#include "files/file_dialogs.h"
#include "platform/unicode.h"
#include "platform/win/win_dialog.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/script_reader.h"
#include "scripts/script_state.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Adds 40 to each byte of a copy of the input and lets the sum wrap, so 250 becomes 34. The wrap
// does not disturb the comparison, because the chain built by hand and the replayed one go through
// the same arithmetic. Without an input picture it returns 1 and leaves the output alone.
uint8_t run_brighten(image *input, image *output, int, char16_t **)
{
    if (!input || !input->output.type)
        return 1;
    copy_pixel_buffer(&input->output, &output->output);
    for (int y = 0; y < output->output.height; y++)
        for (int x = 0; x < output->output.row_bytes; x++)
            output->output.rows[y][x] = uint8_t(output->output.rows[y][x] + 40);
    return 0;
}

// Both rows are static because the pointer handed back has to outlive the call. Any other command
// gets null.
const transformation_entry *find_replay_row(const char16_t *command)
{
    static const transformation_entry open = {.command = u"file_open", .run = run_file_open};
    static const transformation_entry step = {
        .command = u"count_test", .run = run_brighten, .mask_count = -1, .extra_input_count = -1};
    if (std::u16string(command) == u"file_open")
        return &open;
    return std::u16string(command) == u"count_test" ? &step : nullptr;
}

std::u16string next_answer;
std::vector<std::u16string> dialog_titles;

// Records the title, then fills in next_answer, cut to size - 1 characters to leave room for the
// terminator. False tells the caller that a file was chosen.
bool answer_dialog(const char16_t *title, char16_t *path, size_t size)
{
    dialog_titles.push_back(title);
    copy_text_limited(path, next_answer.c_str(), int(size) - 1);
    return false;
}

// An image without pixels gives an empty vector, so a caller that compares two results must first
// check that one of them holds something.
std::vector<uint8_t> pixels_of(const image *img)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; img->output.type && y < img->output.height; y++)
        bytes.insert(bytes.end(), img->output.rows[y], img->output.rows[y] + img->output.row_bytes);
    return bytes;
}

struct script_replay_test : script_tree_test
{
    temp_folder folder;

    void SetUp() override
    {
        script_tree_test::SetUp();
        // Set after the base SetUp, so this finder is the one in place when the test body starts.
        installed_transformation_finder = find_replay_row;
        file_dialog_answer_hook = answer_dialog;
        dialog_titles.clear();
    }
    void TearDown() override
    {
        file_dialog_answer_hook = nullptr;
        script_tree_test::TearDown();
    }

    // Each byte is shade + 3x + 17y modulo 256, with x counting bytes: shade 10 gives 33 at x = 2,
    // y = 1. Different shades therefore give different pictures, and a replay that opened the
    // wrong file would show in the pixels.
    std::u16string write_picture(const std::string &name, int shade)
    {
        pixel_buffer picture = {};
        alloc_pixel_buffer(&picture, pixel_type_rgb24, 5, 4, 72.0);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < picture.row_bytes; x++)
                picture.rows[y][x] = uint8_t(shade + 3 * x + 17 * y);
        std::u16string path = folder.wide_file(name);
        EXPECT_FALSE(write_bmp_file(path.c_str(), &picture, false, false));
        free_pixel_buffer(&picture);
        return path;
    }
};

} // namespace

TEST_F(script_replay_test, mode_one_script_replays_the_chain_on_each_chosen_file)
{
    const std::u16string first = write_picture("first.bmp", 0);
    // The chain as built by hand on the first file, then written without file names.
    image *opened = top(u"File Open - first.bmp");
    std::u16string line =
        u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″Pick one″ file1 ″" + first + u"″ time1 ″″";
    replace_text(&opened->command_line, line.c_str());
    // With the old pixels gone, the output can only come from running file_open.
    free_pixel_buffer(&opened->output);
    ASSERT_EQ(rerun_transformation(image_root, opened), 0);
    image *step1 = after(opened, u"Brighter");
    image *step2 = after(step1, u"Brighter still");
    rerun_transformation(opened, step1);
    rerun_transformation(step1, step2);
    text_lines lines;
    // Formatting from the last step takes in the images it depends on. The mode blanks the file
    // name, which is what makes the replay ask for one.
    ASSERT_FALSE(format_script(step2, &lines, u"/s.script", image_mode_without_names, u"", nullptr, nullptr, -1));
    write_bytes(folder.file("chain.script"), "\xEF\xBB\xBF" + utf16_to_utf8(lines.text));

    for (int shade : {10, 90, 200})
    {
        // Empties the tree, so the image built by hand comes first in it and the replayed one
        // second. The image pointers from before the loop are not used again.
        close_all_images(false);
        std::u16string picture = write_picture("p" + std::to_string(shade) + ".bmp", shade);
        // By hand.
        image *by_hand = top(u"By hand");
        free_pixel_buffer(&by_hand->output);
        line = u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 ″" + picture + u"″ time1 ″″";
        replace_text(&by_hand->command_line, line.c_str());
        rerun_transformation(image_root, by_hand);
        image *a = after(by_hand, u"A");
        image *b = after(a, u"B");
        rerun_transformation(by_hand, a);
        rerun_transformation(a, b);
        // The bytes are copied out before the script runs. At shade 200 the first one is 200 + 40
        // + 40 = 280, stored as 24.
        const std::vector<uint8_t> expected = pixels_of(b);
        ASSERT_GE(expected.size(), 5u * 4u * 3u);

        // Replayed, the user choosing the same file.
        next_answer = picture;
        script_state.script_running = 0;
        ASSERT_FALSE(run_script_text(folder.wide_file("chain.script").c_str(), false)) << reported_text();
        // Index 0 is the image built by hand; the script appends its own after it.
        image *replayed_top = image_root->children[1];
        EXPECT_EQ(std::u16string(replayed_top->caption),
                  u"File Open - p" + utf8_to_utf16(std::to_string(shade)) + u".bmp");
        EXPECT_EQ(pixels_of(replayed_top->children[0]->children[0]), expected) << shade;
    }
    // Three titles for three replays: the chains built by hand name their file and ask nothing.
    // The first title is the prompt that travelled through the script.
    ASSERT_EQ(dialog_titles.size(), 3u);
    EXPECT_EQ(dialog_titles[0], u"Pick one");
}

namespace
{

// Answers as a run with no person does (each box's default button), giving up after a few
// boxes so that a loop shows as a failure rather than a hang.
int answer_as_unattended(HWND, const char16_t *text, const char16_t *, UINT type, void *)
{
    tree_test_state &t = tree_test();
    t.boxes.push_back(text);
    if (t.boxes.size() > 10)
        return IDNO;
    // The low four bits hold the button set; the mask strips the icon and default-button flags
    // that share the value.
    if ((type & 0xF) == MB_YESNO)
        return (type & MB_DEFBUTTON2) ? IDNO : IDYES;
    return IDOK;
}

} // namespace

TEST_F(script_replay_test, a_file_that_is_no_image_fails_the_step_once_when_nobody_answers)
{
    write_bytes(folder.file("notes.txt"), "not a picture");
    headless_set_message_box_hook(answer_as_unattended, nullptr);
    image *opened = top(u"File Open - notes.txt");
    const std::u16string line = u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 ″" +
                                folder.wide_file("notes.txt") + u"″ time1 ″″";
    replace_text(&opened->command_line, line.c_str());
    free_pixel_buffer(&opened->output);
    rerun_transformation(image_root, opened);
    // The whole list is compared, so a second round of questions would fail the test. The last box
    // must be answered No, since Yes would clear the workspace that still holds the image read
    // below.
    EXPECT_EQ(tree_test().boxes,
              (std::vector<std::u16string>{
                  u"Not an image file: " + folder.wide_file("notes.txt"), u"No files selected -- try again?\n",
                  u"Abort and clear workspace?\nClick Yes to abort or No to continue with file open as error."}));
    EXPECT_TRUE(opened->failed);
}
