// Workspaces and scripts written with image copies: the folder beside the file, the copies'
// names and formats, and the Save Images As dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "files/wic_writers.h"
#include "foundation/folders.h"
#include "foundation/preferences.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/image_copies.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Answers each Save Images As dialog: picks the format, ticks the box when asked, presses OK.
struct copy_dialog_answer
{
    // Counted from 1, while the list in the dialog counts from 0: 7 here selects entry 6.
    // script_state.remembered_copy_choice keeps the count from 1.
    int format = 1;
    bool tick = false;
    std::vector<std::u16string> captions;
    // The dialog answered last. The idle hook can run several times while one dialog is up, and
    // this makes it act once per dialog.
    HWND last = nullptr;
};

void answer_copy_dialog(void *context)
{
    auto *answer = (copy_dialog_answer *)context;
    HWND dialog = GetActiveWindow();
    if (!dialog || dialog == answer->last)
        return;
    char16_t caption[200];
    GetWindowTextW(dialog, caption, 200);
    // Set before any message goes out, so if the hook is entered again while the dialog handles
    // one, the test above ends that call.
    answer->last = dialog;
    answer->captions.push_back(caption);
    set_popup_list_selection(GetDlgItem(dialog, 100), answer->format - 1);
    SendMessageW(dialog, popup_list_changed_message, 100, LPARAM(answer->format - 1));
    if (answer->tick)
        SendMessageW(dialog, WM_COMMAND, 101, (LPARAM)GetDlgItem(dialog, 101));
    SendMessageW(dialog, WM_COMMAND, IDOK, (LPARAM)GetDlgItem(dialog, IDOK));
}

// Gives the file's modification time in the form the scripts use for time1, in UTC, so the result
// doesn't depend on the machine's time zone. One second past the epoch reads 19700101 000001. The
// file must exist; the caller asserts that first.
std::string utc_stamp(const std::string &path)
{
    struct stat info
    {
    };
    stat(path.c_str(), &info);
    std::time_t t = info.st_mtime;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d %H%M%S", &utc);
    return text;
}

// Each test starts with three top-level images: a and b, both from a file called a.jpg, and
// pasted, which has no file. save() writes w.workspace in a temporary folder, and the copies go to
// w.images beside it.
struct image_copies_test : script_tree_test
{
    temp_folder folder;
    image *pasted = nullptr;
    copy_dialog_answer answer;

    void SetUp() override
    {
        script_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
        reset_script_state();
        std::filesystem::create_directories(folder.file("one"));
        std::filesystem::create_directories(folder.file("two"));
        // Two sources of one name in different folders, and a pasted image without a file.
        a = source(u"File Open - a.jpg", "one/a.jpg", 40);
        b = source(u"File Open - a.jpg", "two/a.jpg", 90);
        pasted = top(u"Pasted");
        replace_text(&pasted->command_line, u"paste 0");
        paint(pasted, 200);
        headless_set_idle_hook(answer_copy_dialog, &answer);
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture's answer, so it is taken off before the fixture
        // goes away.
        headless_set_idle_hook(nullptr, nullptr);
        preferences.script_images = 1;
        script_tree_test::TearDown();
    }

    // Fills a 4 by 3 RGB image whose 12 bytes per row run from level to level + 11, the same in
    // every row. Level 200 ends at 211, so no byte wraps around.
    static void paint(image *img, uint8_t level)
    {
        alloc_pixel_buffer(&img->output, pixel_type_rgb24, 4, 3, 72.0);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 12; x++)
                img->output.rows[y][x] = uint8_t(level + x);
    }

    // The pixels are painted in memory and then written out, not read back. JPEG is lossy, so the
    // file need not hold the exact bytes that the image does.
    image *source(const char16_t *caption, const std::string &name, uint8_t level)
    {
        image *img = file_open(caption, folder.wide_file(name).c_str());
        paint(img, level);
        EXPECT_EQ(write_jpeg_file(folder.wide_file(name).c_str(), &img->output, true, 90, jpeg_chroma_420),
                  outcome::ok);
        return img;
    }

    // Saves with copies and returns the workspace text. A preference of 0 brings up the format
    // dialog, while 1 names TIFF outright. The save returns true when it is cancelled, hence the
    // EXPECT_FALSE for one that must go through.
    std::u16string save(int format_preference)
    {
        preferences.script_images = format_preference;
        EXPECT_FALSE(save_workspace_script(folder.wide_file("w.workspace").c_str(), image_mode_with_copies, false,
                                           false, nullptr, nullptr, -1))
            << reported_text();
        return utf8_to_utf16(read_bytes(folder.file("w.workspace")));
    }

    std::string copy(const std::string &name) const { return folder.file("w.images/" + name); }
};

} // namespace

TEST_F(image_copies_test, copies_are_named_after_their_sources_and_the_commands_name_them)
{
    const std::u16string text = save(1);
    for (const char *name : {"a.tif", "a (1).tif", "untitled 3.tif"})
    {
        const std::string path = copy(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        // II is the byte order mark of a little-endian TIFF file, so the contents are tested as
        // well as the extension.
        EXPECT_EQ(read_bytes(path).substr(0, 2), "II") << name;
        // The closing ‴ ends the command, so the match also proves that nothing follows time1. The
        // stamp is the copy's own time, not that of the source.
        const std::u16string line = u"prompt ″Open Image Files″ file1 ″" + utf8_to_utf16(path) + u"″ time1 ″" +
                                    utf8_to_utf16(utc_stamp(path)) + u"″‴";
        EXPECT_NE(text.find(u"‴file_open 0 n_files 1 current 0 from_default 0 multiple 0 " + line),
                  std::u16string::npos)
            << name;
    }
    EXPECT_TRUE(answer.captions.empty()) << "the preference names the format";
    EXPECT_EQ(std::filesystem::file_size(copy("a.tif")) > 0, true);
}

TEST_F(image_copies_test, the_dialog_picks_the_format_once_per_save_when_its_box_is_ticked)
{
    save(1);
    // The folder is replaced after the question; Cancel there keeps it and writes nothing.
    tree_test().answers = {IDCANCEL};
    preferences.script_images = 0;
    EXPECT_TRUE(save_workspace_script(folder.wide_file("w.workspace").c_str(), image_mode_with_copies, false, false,
                                      nullptr, nullptr, -1));
    EXPECT_TRUE(reported("Replace existing folder?"));
    EXPECT_TRUE(std::filesystem::exists(copy("a.tif")));
    // The folder question comes before the format question, so after Cancel no format is asked
    // for.
    EXPECT_TRUE(answer.captions.empty());

    answer.format = 7;
    answer.tick = true;
    std::u16string text = save(0);
    // One dialog, for the first image; the ticked box applies its format to the other two copies.
    EXPECT_EQ(answer.captions, std::vector<std::u16string>{u"File Open - a.jpg"});
    EXPECT_FALSE(std::filesystem::exists(copy("a.tif")));
    for (const char *name : {"a.jpg", "a (1).jpg", "untitled 3.jpg"})
        EXPECT_EQ(read_bytes(copy(name)).substr(0, 2), "\xFF\xD8") << name;
    EXPECT_EQ(script_state.remembered_copy_choice, 7);

    // The next save asks again; without the box ticked, for every copy.
    answer.captions.clear();
    answer.tick = false;
    answer.format = 2;
    text = save(0);
    // One dialog for each of the three copies, since the 7 remembered by the save before isn't
    // carried over.
    EXPECT_EQ(answer.captions.size(), 3u);
    EXPECT_EQ(answer.captions.back(), u"Pasted");
    EXPECT_TRUE(std::filesystem::exists(copy("untitled 3.tif")));
}

// The box "Replace existing folder?" answered OK for a folder that is a link replaces the link
// with a folder of its own and leaves what the link pointed to whole.
TEST_F(image_copies_test, replacing_a_copies_folder_that_is_a_link_keeps_what_it_points_to)
{
    write_bytes(folder.file("precious/notes.txt"), "n");
    // A nested file as well, so that a recursive delete running through the link would be noticed
    // at both levels.
    write_bytes(folder.file("precious/sub/inner.txt"), "inner");
    std::filesystem::create_directory_symlink(folder.file("precious"), folder.file("w.images"));
    tree_test().answers = {IDOK};
    save(1);
    EXPECT_TRUE(reported("Replace existing folder?"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file("w.images")));
    EXPECT_TRUE(std::filesystem::exists(copy("a.tif")));
    EXPECT_EQ(read_bytes(folder.file("precious/notes.txt")), "n");
    EXPECT_EQ(read_bytes(folder.file("precious/sub/inner.txt")), "inner");
    EXPECT_FALSE(std::filesystem::exists(folder.file("precious/a.tif")));
}

TEST_F(image_copies_test, a_script_names_its_folder_and_a_list_warns_that_only_its_current_file_is_copied)
{
    // Current 0 selects file1, so one/a.jpg is the file to copy; /x/y.jpg is there to make the
    // list longer than one.
    replace_text(&a->command_line, (u"file_open 0 n_files 2 current 0 from_default 0 multiple 0 prompt ″Pick″ file1 ″" +
                                    folder.wide_file("one/a.jpg") + u"″ time1 ″″ file2 ″/x/y.jpg″ time2 ″″")
                                       .c_str());
    // A child of a, so saving it takes in a and the step, while b and the pasted image stay out.
    image *step = after(a, u"Step");
    preferences.script_images = 4;
    ASSERT_FALSE(
        save_script(step, folder.wide_file("s.script").c_str(), image_mode_with_copies, false, nullptr, nullptr, -1))
        << reported_text();
    EXPECT_TRUE(reported("A File Open has more than one file in its file list.\nOnly the current file will be saved."));
    const std::u16string text = utf8_to_utf16(read_bytes(folder.file("s.script")));
    // The line names the folder that holds the script, not s.images. The line breaks on both sides
    // prove it is a whole line.
    EXPECT_NE(text.find(u"\r\nscript_directory ″" + folder.wide() + u"″\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"prompt ″Pick″ file1 ″" + folder.wide_file("s.images/a.jpg") + u"″"), std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.file("s.images/a.jpg")));
    // Only the chain of the image: the other sources are not copied.
    EXPECT_FALSE(std::filesystem::exists(folder.file("s.images/a (1).jpg")));
}

namespace
{

// Looks up the commands for the replay. file_open gets the real run_file_open, so the copies are
// read from disk; other names go to the table of the script tests. The entry is static because the
// caller gets a pointer to it.
const transformation_entry *find_copy_replay_row(const char16_t *command)
{
    static const transformation_entry open = {.command = u"file_open", .run = run_file_open};
    return std::u16string(command) == u"file_open" ? &open : find_script_test_row(command);
}

std::vector<uint8_t> output_bytes(const image *img)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; img && img->output.type && y < img->output.height; y++)
        bytes.insert(bytes.end(), img->output.rows[y], img->output.rows[y] + img->output.row_bytes);
    return bytes;
}

} // namespace

// Uncompressed TIFF copies give back the very pixels, also to what is computed from them.
TEST_F(image_copies_test, a_workspace_with_copies_replays_to_the_same_pixels_without_its_sources)
{
    image *step = after(a, u"Sum", 0, 1);
    step->inputs[0] = b;
    ASSERT_EQ(run_add_input(a, step, 0, nullptr), 0);
    // Taken before close_all_images, after which a, b, pasted and step must not be touched.
    const std::vector<uint8_t> expected_a = output_bytes(a), expected_step = output_bytes(step),
                               expected_pasted = output_bytes(pasted);
    save(1);
    // With both source folders gone, the file_open steps have only the copies in w.images to read.
    std::filesystem::remove_all(folder.file("one"));
    std::filesystem::remove_all(folder.file("two"));
    ASSERT_FALSE(close_all_images(false));

    installed_transformation_finder = find_copy_replay_row;
    preferences.ask_on_workspace_script_load = 0;
    ASSERT_FALSE(load_workspace_script(folder.wide_file("w.workspace").c_str(), false)) << reported_text();
    EXPECT_TRUE(tree_test().boxes.empty()) << "nothing is missing or changed";
    ASSERT_EQ(image_root->child_count, 3);
    image *sum = image_root->children[0]->children[0];
    EXPECT_EQ(output_bytes(image_root->children[0]), expected_a);
    EXPECT_EQ(output_bytes(sum), expected_step);
    EXPECT_EQ(output_bytes(image_root->children[2]), expected_pasted);
}
