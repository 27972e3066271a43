/*
 * Checks which menu commands are greyed as the current image, the batch flag, the clipboard and
 * the saved file change. The first test moves current_image through a small image tree and
 * compares is_command_disabled with a list of id and expected state at each stop. The second puts
 * one clipboard format at a time in place and asks about the two commands that depend on it. The
 * third builds up the conditions of is_current_file_unchanged one by one, then breaks one again.
 * The tests share the fixture's frame, its image tree and the global current_image.
 */
#include "shell/command_availability.h"

#include <cstdio>
#include <cstring>

#include "foundation/paths.h"
#include "foundation/strings.h"

#include "tests/shell/frame_command_fixture.h"

namespace
{

using command_availability_test = frame_command_test;

// Leaves the clipboard holding just the given format, or empty when format is 0. The block is
// moveable because SetClipboardData requires that, and it is not freed here because the clipboard
// owns it after a successful call. The content is 64 zero bytes: the test asks which formats are
// present, not what they hold.
void put_on_clipboard(HWND owner, UINT format)
{
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    if (format)
    {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
        std::memset(GlobalLock(block), 0, 64);
        GlobalUnlock(block);
        SetClipboardData(format, block);
    }
    CloseClipboard();
}

struct availability_case
{
    int id;
    bool disabled;
};

// Uses EXPECT, so one wrong command does not hide the others. The situation and the id go into the
// message because the loop gives every case the same source line.
void expect_availability(const char *situation, std::initializer_list<availability_case> cases)
{
    for (const availability_case &c : cases)
        EXPECT_EQ(is_command_disabled(c.id), c.disabled) << situation << ": command " << c.id;
}

} // namespace

TEST_F(command_availability_test, rows_follow_the_image_kind_and_pixel_type)
{
    expect_availability("no image", {{1212, true},
                                     {1276, false},
                                     {1315, false},
                                     {1261, false},
                                     {1000, false},
                                     {1002, true},
                                     {1012, true},
                                     {1030, true},
                                     {1102, true},
                                     {1113, true},
                                     {1701, true},
                                     {9999, false}});

    current_image = top(pixel_type_float_rgb);
    expect_availability("float RGB", {{1212, true}, {1002, true}, {1012, true}, {1276, false}, {1242, false}});

    image *t = top(pixel_type_gray16);
    current_image = t;
    expect_availability("gray 16-bit top", {{1212, false}, {1002, false}, {1102, true}, {1104, true}});

    // The chain is now t, a, b. At b the commands 1102 and 1104 are enabled; one step back, at a,
    // 1103 and 1105 are enabled and 1104 is not.
    image *a = after(t);
    image *b = after(a);
    current_image = b;
    expect_availability("two steps down", {{1102, false}, {1103, true}, {1104, false}, {1105, true}});
    current_image = a;
    expect_availability("one step down", {{1103, false}, {1104, true}, {1105, false}});

    image *splitter = splitter_after(b);
    current_image = splitter;
    expect_availability("splitter", {{1012, false}, {1200, true}, {1113, false}, {1112, true}});
    current_image = splitter->children[1];
    expect_availability("side branch", {{1200, false}, {1002, true}, {1113, false}, {1701, true}});

    batch_running = 1;
    expect_availability("batch", {{1000, true}, {1276, true}, {1315, true}});
}

TEST_F(command_availability_test, paste_and_drop_follow_the_clipboard)
{
    put_on_clipboard(frame, 0);
    EXPECT_TRUE(is_command_disabled(1101));
    EXPECT_TRUE(is_command_disabled(1121));
    put_on_clipboard(frame, CF_HDROP);
    EXPECT_FALSE(is_command_disabled(1101));
    EXPECT_FALSE(is_command_disabled(1121));
    put_on_clipboard(frame, CF_DIB);
    EXPECT_FALSE(is_command_disabled(1101));
    EXPECT_TRUE(is_command_disabled(1121));
}

TEST_F(command_availability_test, re_save_needs_the_saved_file_and_the_same_source)
{
    image *t = top();
    EXPECT_FALSE(is_current_file_unchanged(nullptr));
    EXPECT_FALSE(is_current_file_unchanged(t));
    const std::u16string saved = settings.wide_file("saved.jpg");
    copy_text(saved.c_str(), t->saved_as_pathname, max_path_length);
    EXPECT_FALSE(is_current_file_unchanged(t)) << "the saved file does not exist";
    // Opening for writing and closing at once leaves an empty file, so the expectations below
    // depend on its existence and not on its content.
    FILE *f = std::fopen(settings.file("saved.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A generated image has no source file: an empty path and no type, as recorded.
    t->associated_original_file_type = -1;
    // The question is asked of the step after t although the saved path and the file type were set
    // on t, so the answer has to come from the top of the branch.
    current_image = after(t);
    EXPECT_TRUE(is_current_file_unchanged(current_image));
    EXPECT_FALSE(is_command_disabled(1030));
    // Only the recorded type changes here, while the saved file still exists, so this alone turns
    // the answer to false.
    t->associated_original_file_type = 1;
    EXPECT_FALSE(is_current_file_unchanged(current_image));
}
