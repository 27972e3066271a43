// The Split Trimap and Masks windows on the headless backend: Reset All But Masks keeps every
// map's mask and text while the other settings go back to their defaults; Reset All empties them.
// The Split family's status line tells why the first preview failed.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"

namespace
{

// Opens real editing windows on images placed after a small grey photo, sends them menu and button
// commands, and reads the outcome from the image's command line, mask slots and status text. SetUp
// builds a fresh image tree for each test and TearDown destroys it. Tests of an existing image go
// through open_with, which must come before line or any use of edited; tests of a new image call
// the open entry on the photo with no arguments and find the new image among the photo's children.
class matting_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    image *edited = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // The frame window and the batch flag are globals, so a value left by an earlier test
        // would carry over into this one.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_gray8, 12, 8, 300.0));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Opens the window on a new edited image with that many mask slots, each holding a mask.
    void open_with(const std::u16string &line, int masks)
    {
        ASSERT_FALSE(insert_image_after(&edited, photo, 1, 0, masks, 0, bypass_active, u"Edited"));
        edited->editing = 1;
        for (int k = 0; k < masks; k++)
        {
            // Masks match the photo's 12 by 8 size, and each slot gets its own pattern seed.
            pixel_buffer &m = edited->mask_slots[k]->mask_pixels;
            ASSERT_FALSE(alloc_pixel_buffer(&m, pixel_type_gray8, 12, 8, 300.0));
            fill_pattern(&m, 5 + k);
        }
        // The image and the argument list get the same line, and its first word picks the open
        // entry, so split_trimap and masks share this helper.
        replace_text(&edited->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        ASSERT_EQ(open_entry_of(args.tokens[0])(edited, args.count, args.tokens), 0);
        free_args(&args);
        ASSERT_NE(edited->window, nullptr);
    }

    // A null command line reads as empty text, because a std::u16string can't be built from a null
    // pointer.
    std::u16string line() const { return edited->command_line ? edited->command_line : u""; }
};

// Writes one map's piece of a command line, with its leading blank: the key, five fixed fields,
// then label, label and description in double-prime quotes. An empty description still keeps its
// pair of quotes, which is how an emptied map is expected to look.
std::u16string map_text(const char16_t *key, const char16_t *label, const char16_t *description)
{
    return std::u16string(u" ") + key + u" v1 -1 -1 0 1 \u2033" + label + u": \u2033 \u2033" + label + u"\u2033 \u2033" +
           description + u"\u2033";
}

} // namespace

TEST_F(matting_windows_test, reset_all_but_masks_keeps_the_maps_and_reset_all_empties_them)
{
    const std::u16string maps = map_text(u"trimap", u"Trimap", u"Drawn") +
                                map_text(u"whitemap", u"White Map", u"Painted") +
                                map_text(u"blackmap", u"Black Map", u"Brushed");
    // Refine 0 and dilate 7 both differ from the defaults 1 and 0, so the reset has something
    // visible to undo. Display, sync_scroll and auto_preview aren't given, yet the line written
    // back spells them out.
    open_with(u"split_trimap 0" + maps + u" refine 0 dilate 7", 3);
    SendMessageW(edited->window, WM_COMMAND, menu_reset_but_masks, 0);
    EXPECT_EQ(line(), u"split_trimap 0" + maps + u" refine 1 dilate 0 display 2 sync_scroll 1 auto_preview 1");
    for (int k = 0; k < 3; k++)
        EXPECT_TRUE(has_pixels(&edited->mask_slots[k]->mask_pixels)) << "map " << k;

    // The masks were just shown to have survived the first reset, so finding them gone below is
    // the work of this command alone.
    SendMessageW(edited->window, WM_COMMAND, menu_reset, 0);
    const std::u16string empty_maps =
        map_text(u"trimap", u"Trimap", u"") + map_text(u"whitemap", u"White Map", u"") +
        map_text(u"blackmap", u"Black Map", u"");
    EXPECT_EQ(line(), u"split_trimap 0" + empty_maps + u" refine 1 dilate 0 display 2 sync_scroll 1 auto_preview 1");
    for (int k = 0; k < 3; k++)
        EXPECT_FALSE(has_pixels(&edited->mask_slots[k]->mask_pixels)) << "map " << k;
}

TEST_F(matting_windows_test, masks_keep_their_texts_through_reset_all_but_masks_and_reset_all_empties_them)
{
    const std::u16string masks = map_text(u"amount1", u"Mask 1", u"One") + map_text(u"amount2", u"Mask 2", u"Two") +
                                 map_text(u"amount3", u"Mask 3", u"Three") + map_text(u"amount4", u"Mask 4", u"Four");
    // Output 5 is a non-default choice; both resets must bring it back to 0, while only the second
    // may touch the four descriptions.
    open_with(u"masks 0" + masks + u" output 5", 4);
    SendMessageW(edited->window, WM_COMMAND, menu_reset_but_masks, 0);
    EXPECT_EQ(line(), u"masks 0" + masks + u" output 0 display 1 sync_scroll 1");
    SendMessageW(edited->window, WM_COMMAND, menu_reset, 0);
    const std::u16string empty = map_text(u"amount1", u"Mask 1", u"") + map_text(u"amount2", u"Mask 2", u"") +
                                 map_text(u"amount3", u"Mask 3", u"") + map_text(u"amount4", u"Mask 4", u"");
    EXPECT_EQ(line(), u"masks 0" + empty + u" output 0 display 1 sync_scroll 1") << "Reset All empties the texts";
}

TEST_F(matting_windows_test, the_status_line_tells_why_the_first_preview_failed)
{
    // A new image previews while its window is being made, before the image knows the window.
    ASSERT_EQ(open_entry_of(u"split_trimap")(photo, 0, nullptr), 0);
    // This test doesn't call open_with, so the new image is the photo's first child.
    image *made = photo->children[0];
    ASSERT_NE(made->window, nullptr);
    ASSERT_TRUE(made->failed);
    // The window is painted and its waiting messages are handled before the status text is read.
    UpdateWindow(made->window);
    pump();
    char16_t status[256] = {};
    GetWindowTextW(GetDlgItem(made->window, 990), status, 256);
    EXPECT_EQ(std::u16string(status), u"No trimap");
}

// Save As Default keeps the four masks in the file's mask tail: a new Masks window opened
// without a line gets them back, and Reset All empties them even so.
TEST_F(matting_windows_test, a_default_file_brings_the_masks_back_and_reset_empties_them)
{
    open_with(u"masks 0 output 3", 4);
    for (int k = 0; k < 4; k++)
    {
        mask_slot *slot = edited->mask_slots[k];
        // The levels are 40, 90, 140 and 190: all different, so swapped masks would show, and all
        // within 8 bits. The number goes through UTF-8 because the standard library has no
        // to_string for char16_t text.
        const std::u16string text = u"mask 0 initial_level " + utf8_to_utf16(std::to_string(40 + 50 * k)) + u" n_op 0";
        replace_text(&slot->mask_settings_text, text.c_str());
        slot->base_input_index = -1;
    }
    // The default has to be saved before the window is closed with OK, as the command is sent to
    // that window.
    SendMessageW(edited->window, WM_COMMAND, menu_save_default, 0);
    EXPECT_EQ(line().find(u"mask_"), std::u16string::npos) << "the image's own line keeps no mask tail";
    SendMessageW(edited->window, WM_COMMAND, button_ok, 1);

    ASSERT_EQ(open_entry_of(u"masks")(photo, 0, nullptr), 0);
    // The last child is taken, not the first, because open_with has already put an image after the
    // photo.
    image *made = photo->children[photo->child_count - 1];
    ASSERT_NE(made->window, nullptr);
    for (int k = 0; k < 4; k++)
    {
        SCOPED_TRACE(k);
        const mask_slot *slot = made->mask_slots[k];
        ASSERT_NE(slot->mask_settings_text, nullptr);
        EXPECT_NE(std::u16string(slot->mask_settings_text).find(u"initial_level " + utf8_to_utf16(std::to_string(40 + 50 * k))),
                  std::u16string::npos);
        // The text alone isn't enough: the pixels must be there too, and mask 3, for one, must
        // read 40 + 50 * 2 = 140.
        ASSERT_TRUE(has_pixels(&slot->mask_pixels));
        EXPECT_EQ(slot->mask_pixels.rows[2][3], 40 + 50 * k) << "rebuilt from its text";
    }
    EXPECT_NE(std::u16string(made->command_line).find(u"output 3"), std::u16string::npos);
    EXPECT_FALSE(made->failed) << "mask 3 is there to show";

    SendMessageW(made->window, WM_COMMAND, menu_reset, 0);
    // The saved default still holds four masks, so a reset that merely loaded it again would leave
    // these slots filled.
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(is_mask_slot_empty(made->mask_slots[k])) << "mask " << k;
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}
