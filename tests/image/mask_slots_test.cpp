// Emptying mask slots and telling the windows concerned.
#include "image/mask_slots.h"

#include "tests/image/image_tree_fixture.h"

namespace
{

// Fills the text, pixels, thumbnail, source and window of one slot, so that a single reset has to
// clear each of them.
TEST_F(image_tree_test, resetting_a_slot_closes_its_mask_window_then_tells_the_owner)
{
    image *owner = after(top(u"T"), u"Owner", 1, 0);
    owner->window = open_window();
    mask_slot *slot = get_mask_slot(owner, 0);
    slot->owning_image = owner; // as the amount control leaves it
    replace_text(&slot->mask_settings_text, u"mask 0 n_op 0");
    alloc_pixel_buffer(&slot->mask_pixels, pixel_type_gray8, 4, 3, 72.0);
    alloc_pixel_buffer(&slot->mask_thumbnail, pixel_type_gray8, 4, 3, 72.0);
    slot->source_image = owner->parent;
    // The handle is kept in a local because the reset clears slot->mask_window, while the checks
    // below still need to know which window was closed.
    HWND mask_window = open_window();
    slot->mask_window = mask_window;

    reset_mask_slot(slot);
    EXPECT_TRUE(is_mask_slot_empty(slot));
    EXPECT_EQ(slot->mask_settings_text, nullptr);
    EXPECT_EQ(slot->mask_pixels.type, pixel_type_none);
    EXPECT_EQ(slot->mask_thumbnail.type, pixel_type_none);
    EXPECT_FALSE(IsWindow(mask_window));
    // The mask window is closed before the owner hears that the slot is empty.
    const std::vector<recorded_message> &all = tree_test().messages;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].hwnd, mask_window);
    EXPECT_EQ(all[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(all[1].hwnd, owner->window);
    EXPECT_EQ(all[1].message, mask_changed_message);
    EXPECT_EQ(all[1].wparam, 0u);

    // Without a window for the owner nothing is sent.
    owner->window = nullptr;
    // The total stays at two for both reasons: the first reset already cleared mask_window, so
    // there is nothing to close, and the owner has no window to tell.
    reset_mask_slot(slot);
    EXPECT_EQ(tree_test().messages.size(), 2u);
}

TEST_F(image_tree_test, slot_is_empty_only_without_text_pixels_source_or_window)
{
    image *owner = after(top(u"T"), u"Owner", 1, 0);
    mask_slot *slot = get_mask_slot(owner, 0);
    EXPECT_TRUE(is_mask_slot_empty(slot));
    // A null slot counts as empty.
    EXPECT_TRUE(is_mask_slot_empty(nullptr));
    // Text of length zero still makes the slot occupied, since what counts is whether a text is
    // present. The reset in between leaves the window as the only thing set in the next check.
    replace_text(&slot->mask_settings_text, u"");
    EXPECT_FALSE(is_mask_slot_empty(slot));
    reset_mask_slot(slot);
    slot->mask_window = open_window();
    EXPECT_FALSE(is_mask_slot_empty(slot));
    reset_mask_slot(slot);
    EXPECT_TRUE(is_mask_slot_empty(slot));
}

} // namespace
