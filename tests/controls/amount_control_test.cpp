// The amount control: its label, its sliders as the mask comes and goes, the Shift and Ctrl
// previews, and the mask menu's choices.
#include "controls/amount_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/list_menu.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/control_layout.h"

namespace
{

// Amounts run from 0 to 10008, which stands for 100%. A second amount of -1 means a single value,
// not a range. Starting from the defaults supplies the label text and the remaining fields.
amount_settings make_record(int32_t amount, int32_t second, int32_t mode)
{
    amount_settings r = default_amount_settings;
    r.amount = amount;
    r.second_amount = second;
    r.mode = mode;
    r.version_flag = 1;
    return r;
}

// The extra 64 units leave room for the values that follow the label text.
std::u16string label_of(const amount_settings &r)
{
    char16_t text[amount_text_size + 64];
    format_amount_label(&r, text, amount_text_size + 64);
    return text;
}

// Gives each test an image tree with one top-level image, whose first mask slot is the one the
// amount control works with.
class amount_control_test : public control_test
{
protected:
    // Belongs to the image tree and goes with destroy_image_root, so tests must not free it.
    image *owner = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&owner, 0, 0, 1, 0, bypass_top_level, u"Owner"));
        // The helpers and tests use slot 0 without checking it, so setup stops here if it is
        // missing.
        ASSERT_NE(owner->mask_slots[0], nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the images go before the base fixture's own cleanup.
        destroy_image_root();
        control_test::TearDown();
    }

    amount_settings owned_record(int32_t amount, int32_t second, int32_t mode)
    {
        amount_settings r = make_record(amount, second, mode);
        r.owning_image = owner;
        r.base_image = owner;
        return r;
    }

    // Changes only the slot's pixels. A control that already exists learns of it when the test
    // sends mask_changed_message; otherwise the mask must be there before the control is created.
    void give_mask()
    {
        ASSERT_FALSE(alloc_pixel_buffer(&owner->mask_slots[0]->mask_pixels, pixel_type_gray8, 4, 4, 72.0));
    }

    // Reads the child label window, so tests check what is displayed and not just the stored
    // record.
    std::u16string label_text(HWND control)
    {
        char16_t text[400];
        GetWindowTextW(GetDlgItem(control, amount_label_id), text, 400);
        return text;
    }

    amount_settings settings_of(HWND control)
    {
        amount_settings r{};
        get_amount_control_settings(control, &r);
        return r;
    }

    // A point inside the swatch.
    POINT swatch_point(HWND control)
    {
        // Counts from the right edge of the client area: a client 300 wide gives the point (292,
        // 8).
        RECT r;
        GetClientRect(control, &r);
        return {r.right - 8, 8};
    }

    // Counts the change messages carrying 100, the id the tests give their control. take_sent also
    // empties the record, so each call covers only what was sent since the last one.
    int count_amount_changes()
    {
        int n = 0;
        for (const sent_message &m : take_sent())
            n += m.message == amount_changed_message && m.wparam == 100;
        return n;
    }
};

TEST_F(amount_control_test, label_shows_percent_with_one_decimal_by_mode)
{
    // Mode 0 maps 0 to 10008 onto 0 to 100%. Mode 1 is centred, so 5004 reads 0.0% and 0 reads
    // -100.0%. Mode 2 reads like mode 0 here: 2502 / 10008 is 25.0%. An amount of -1 leaves the
    // value blank.
    const struct
    {
        int32_t amount, second, mode;
        const char16_t *text;
    } cases[] = {
        {10008, -1, 0, u"Amount: 100.0%"}, {0, 10008, 0, u"Amount: 0.0% .. 100.0%"}, {5004, -1, 1, u"Amount: 0.0%"},
        {10008, -1, 1, u"Amount: 100.0%"}, {0, -1, 1, u"Amount: -100.0%"},           {2502, -1, 2, u"Amount: 25.0%"},
        {-1, -1, 0, u"Amount: "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(label_of(make_record(c.amount, c.second, c.mode)), c.text);
    // A label without its blank ("Amount:", as Composite's) is not run into the value.
    amount_settings bare = make_record(10008, -1, 0);
    copy_text(u"Amount:", bare.label, amount_text_size - 1);
    EXPECT_EQ(label_of(bare), u"Amount: 100.0%");
}

TEST_F(amount_control_test, mask_arrival_switches_to_a_range_and_its_loss_back)
{
    const amount_settings start = owned_record(10008, -1, 0);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(label_text(control), u"Amount: 100.0%");
    paint_all();
    const POINT p = swatch_point(control);
    // A full amount without a mask paints the swatch white. paint_all must come first, because the
    // pixel is read from what has been drawn.
    EXPECT_EQ(headless_get_pixel(control, p.x, p.y), 0xFFFFFFu);
    // Drops the messages from creation, so that the count below covers only the mask's arrival.
    take_sent();

    give_mask();
    SendMessageW(control, mask_changed_message, (WPARAM)owner, 0);
    EXPECT_EQ(label_text(control), u"Amount: 0.0% .. 100.0%");
    // The single value becomes the upper end of the range and the lower end starts at 0, so 10008
    // turns into 0 .. 10008.
    EXPECT_EQ(settings_of(control).second_amount, 10008);
    EXPECT_EQ(count_amount_changes(), 1);
    int v1, v2;
    get_slider_values(GetDlgItem(control, amount_first_slider_id), &v1, &v2);
    EXPECT_EQ(v1, 0);
    EXPECT_EQ(v2, 10008);

    // Pixels go first, then the message, as the control judges by the slot's present state. The
    // range 0 .. 10008 falls back to the single value 10008, with the second amount at -1 again.
    free_pixel_buffer(&owner->mask_slots[0]->mask_pixels);
    SendMessageW(control, mask_changed_message, (WPARAM)owner, 0);
    EXPECT_EQ(label_text(control), u"Amount: 100.0%");
    EXPECT_EQ(settings_of(control).second_amount, -1);
}

TEST_F(amount_control_test, shift_and_ctrl_previews_restore_the_record_exactly)
{
    // Shift previews zero and Ctrl the full amount, on both ends when there is a range. Mode 1
    // differs: both keys show 0.0%, its neutral middle.
    const struct
    {
        int32_t amount, second, mode;
        int key;
        const char16_t *previewed;
    } cases[] = {
        {7000, -1, 0, VK_SHIFT, u"Amount: 0.0%"},           {7000, -1, 0, VK_CONTROL, u"Amount: 100.0%"},
        {7000, -1, 1, VK_SHIFT, u"Amount: 0.0%"},           {7000, -1, 1, VK_CONTROL, u"Amount: 0.0%"},
        {3000, 9000, 2, VK_SHIFT, u"Amount: 0.0% .. 0.0%"}, {3000, 9000, 2, VK_CONTROL, u"Amount: 100.0% .. 100.0%"},
    };
    for (const auto &c : cases)
    {
        const amount_settings start = owned_record(c.amount, c.second, c.mode);
        HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
        ASSERT_NE(control, nullptr);
        // Taken from the control, not from start, so that before and after are both records the
        // control handed out.
        const amount_settings before = settings_of(control);
        take_sent();
        const POINT p = swatch_point(control);
        // The key must be down before the press, which starts the preview, and stays down until
        // the button is released.
        with_key(c.key, true);
        press(control, p.x, p.y);
        EXPECT_EQ(label_text(control), c.previewed);
        EXPECT_EQ(count_amount_changes(), 1);
        release(control, p.x, p.y);
        with_key(c.key, false);
        const amount_settings after = settings_of(control);
        // Compares the whole record, so a preview that altered the mode, a name or an image
        // pointer would also fail.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.mode;
        // Two notices in all: one when the preview starts, counted above, and one when the release
        // restores the values.
        EXPECT_EQ(count_amount_changes(), 1);
        DestroyWindow(control);
    }
}

TEST_F(amount_control_test, reverse_swaps_the_range_and_reset_discards_the_mask)
{
    // The mask must exist before the control is created, so that the range in start matches the
    // slot.
    give_mask();
    const amount_settings start = owned_record(0, 10008, 0);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    // Sends the choice straight to the control, with the menu's id and the entry's key, so no menu
    // has to be opened.
    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_reverse);
    EXPECT_EQ(label_text(control), u"Amount: 100.0% .. 0.0%");

    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_reset);
    // Reset asks before discarding. The size is asserted first because the next line indexes the
    // box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Reset Mask?\nAll mask operations for this amount control will be discarded.");
    boxes.clear();
    // Reset ends the range as well as the mask: 100.0% .. 0.0% becomes a single value, and the
    // slot's pixel type returns to none.
    EXPECT_EQ(label_text(control), u"Amount: 100.0%");
    EXPECT_EQ(owner->mask_slots[0]->mask_pixels.type, (uint32_t)pixel_type_none);
}

TEST_F(amount_control_test, a_new_mask_links_its_slot_even_without_a_base_to_open_over)
{
    const amount_settings start = owned_record(10008, -1, 0);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    // The slot must get its owner even though no mask window opens and base_input_index is -1, and
    // the user must see no message box.
    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_new);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(owner->mask_slots[0]->owning_image, owner);
    EXPECT_EQ(owner->mask_slots[0]->base_input_index, -1);
    EXPECT_EQ(owner->mask_slots[0]->mask_window, nullptr);
}

TEST_F(amount_control_test, no_amount_means_no_sliders_and_a_black_swatch)
{
    // An amount of -1 means there is none, which is not the same as 0: the label has no value and
    // the slider child does not exist.
    const amount_settings start = owned_record(-1, -1, 0);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    EXPECT_EQ(GetDlgItem(control, amount_first_slider_id), nullptr);
    EXPECT_EQ(label_text(control), u"Amount: ");
    paint_all();
    const POINT p = swatch_point(control);
    EXPECT_EQ(headless_get_pixel(control, p.x, p.y), 0u);
}

} // namespace

TEST_F(amount_control_test, the_mask_menu_offers_gray_outputs_transparencies_and_masks_of_other_images)
{
    // The owner's 8 by 6 output sets the size that candidates must match. The 4 by 4 image below
    // is therefore left out of the menu, as are the owner's own buffers.
    ASSERT_FALSE(alloc_pixel_buffer(&owner->output, pixel_type_gray8, 8, 6, 72.0));
    image *other = nullptr, *wrong_size = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 1, 0, bypass_top_level, u"Other"));
    // A 16-bit gray output is offered too, although the owner's is 8-bit.
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_gray16, 8, 6, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&other->transparency, pixel_type_gray8, 8, 6, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&other->mask_slots[0]->mask_pixels, pixel_type_gray8, 8, 6, 72.0));
    copy_text_limited(other->mask_slots[0]->name, u"Sky", 10);
    ASSERT_FALSE(create_top_level_image(&wrong_size, 0, 0, 0, 0, bypass_top_level, u"Small"));
    ASSERT_FALSE(alloc_pixel_buffer(&wrong_size->output, pixel_type_gray8, 4, 4, 72.0));

    const amount_settings start = owned_record(10008, -1, 0);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    const POINT p = swatch_point(control);
    // A plain click, with neither Shift nor Ctrl held, opens the menu as a window of its own,
    // found by its class name.
    press(control, p.x, p.y);
    release(control, p.x, p.y);
    HWND menu = FindWindowW(u"maskmenu", nullptr);
    ASSERT_NE(menu, nullptr);
    const list_menu *m = get_list_menu(menu);
    ASSERT_NE(m, nullptr);
    char16_t caption[400];
    // The expected texts are built from the same caption function, so the test does not depend on
    // the caption's exact form.
    format_image_caption(other, caption);
    const std::u16string name = caption;
    std::vector<std::u16string> texts;
    std::vector<bool> thumbnails;
    for (int i = 0; i < m->count; i++)
    {
        texts.push_back(m->entries[i].text);
        thumbnails.push_back(m->entries[i].source != nullptr);
    }
    // The other image contributes its transparency, then its output, then its mask, which is
    // listed by name. Only these entries have a thumbnail source; the two commands have none.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Help", u"New mask...", name + u" - Transparency", name,
                                                   name + u" - Sky"}));
    EXPECT_EQ(thumbnails, (std::vector<bool>{false, false, true, true, true}));
    // The choice below goes straight to the control, so the menu can close first. The first
    // candidate is the entry after Help and "New mask...", here the transparency.
    DestroyWindow(menu);

    // Taking the transparency links the slot to it and names its source.
    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_first_candidate);
    const mask_slot *slot = owner->mask_slots[0];
    EXPECT_EQ(slot->source_image, other);
    EXPECT_EQ(slot->source_part, mask_source_transparency);
    EXPECT_EQ(std::u16string(slot->source_description), name + u" - Transparency");
    EXPECT_EQ(slot->owning_image, owner);
    DestroyWindow(control);
}

TEST_F(amount_control_test, a_right_click_on_the_swatch_edits_the_description_that_names_the_mask)
{
    give_mask();
    amount_settings start = owned_record(0, 10008, 0);
    copy_text_limited(start.mask_name, u"Mask 1", 10);
    HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
    // Static because the hook is a lambda without captures and can reach only variables of static
    // duration.
    static const char16_t *typed;
    static bool cancel;
    headless_set_idle_hook(
        [](void *)
        {
            HWND dialog = GetActiveWindow();
            char16_t title[64] = {};
            GetWindowTextW(dialog, title, 64);
            // The hook can run while another window is active, so it answers only the dialog with
            // this title.
            if (std::u16string(title) != u"Mask Description")
                return;
            // The text goes into field 101 before the button command, as OK takes what the field
            // holds at that moment.
            SetDlgItemTextW(dialog, 101, typed);
            SendMessageW(dialog, WM_COMMAND, cancel ? IDCANCEL : IDOK, 0);
        },
        nullptr);
    const POINT p = swatch_point(control);
    // The cases build on each other with one control. Cancel keeps "Sky only" from the first case.
    // Empty text clears the description, and the slot's name falls back to the record's mask name,
    // "Mask 1".
    const struct
    {
        const char16_t *typed;
        bool cancel;
        const char16_t *description, *slot_name;
    } cases[] = {
        {u"Sky only", false, u"Sky only", u"Sky only"},
        {u"Ignored", true, u"Sky only", u"Sky only"},
        {u"", false, u"", u"Mask 1"},
    };
    for (const auto &c : cases)
    {
        // Set before the right click, since the hook reads both when it answers the dialog.
        typed = c.typed;
        cancel = c.cancel;
        take_sent();
        SendMessageW(control, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
        pump();
        EXPECT_EQ(std::u16string(settings_of(control).description), c.description);
        EXPECT_EQ(std::u16string(owner->mask_slots[0]->name), c.slot_name);
        // A cancelled dialog must not report a change; an accepted one reports exactly one.
        EXPECT_EQ(count_amount_changes(), c.cancel ? 0 : 1);
    }
    headless_set_idle_hook(nullptr, nullptr);
    DestroyWindow(control);
}

// The description dialog at 96 and 144 dpi: its field and buttons inside the client.
TEST_F(amount_control_test, the_mask_description_dialog_shows_every_control_whole_at_each_density)
{
    give_mask();
    amount_settings start = owned_record(0, 10008, 0);
    static std::vector<std::string> faults;
    static bool seen;
    for (const UINT dpi : {96u, 144u})
    {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        // The density is set before the control and its dialog are created, so both are laid out
        // for it.
        headless_set_monitor_dpi(0, dpi);
        HWND control = create_amount_control(10, 10, 300, parent, 100, &start);
        // Both variables are shared by the two rounds, so the first round's findings must not
        // carry over.
        faults.clear();
        seen = false;
        headless_set_idle_hook(
            [](void *)
            {
                HWND dialog = GetActiveWindow();
                char16_t title[64] = {};
                GetWindowTextW(dialog, title, 64);
                // The hook may run again before the dialog has gone; seen keeps it from measuring
                // and cancelling twice.
                if (seen || std::u16string(title) != u"Mask Description")
                    return;
                seen = true;
                // The layout is measured before the cancel, while the dialog and its controls
                // still exist.
                faults = find_control_layout_faults(dialog);
                SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            },
            nullptr);
        const POINT p = swatch_point(control);
        SendMessageW(control, WM_RBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
        pump();
        headless_set_idle_hook(nullptr, nullptr);
        // If the dialog never appeared, faults would be empty and the check below would pass
        // without having tested anything.
        EXPECT_TRUE(seen);
        for (const std::string &fault : faults)
            ADD_FAILURE() << fault;
        DestroyWindow(control);
    }
    // The monitor density outlives this test, so it goes back to 96 for the tests that follow.
    headless_set_monitor_dpi(0, 96);
}
