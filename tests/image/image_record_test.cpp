/*
 * Checks how image records are created, numbered and extended. Some tests build records inside the
 * fixture's tree through top and after; others call create_image directly and must release the
 * record with free_image. Failures are reported as true results, so ASSERT_FALSE guards the steps
 * the rest depends on.
 */
#include "tests/image/image_tree_fixture.h"

#include <string>

using image_record_test = image_tree_test;

TEST_F(image_record_test, indices_count_up_and_restart_when_the_tree_empties)
{
    image *a = top(u"A");
    image *b = after(a);
    image *c = after(b);
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(b->index, 2);
    EXPECT_EQ(c->index, 3);
    // The other two hang below a, so deleting its subtree empties the tree, which is what restarts
    // the numbering.
    delete_image_subtree(a);
    EXPECT_TRUE(is_image_tree_empty());
    EXPECT_EQ(top(u"Again")->index, 1);
}

TEST_F(image_record_test, new_record_has_zeroed_masks_and_null_inputs)
{
    image *img;
    ASSERT_FALSE(create_image(&img, 1, 0, 2, 1, bypass_active, u"Masked"));
    ASSERT_EQ(img->mask_count, 2);
    for (int n = 0; n < 2; n++)
    {
        ASSERT_NE(get_mask_slot(img, n), nullptr);
        EXPECT_EQ(get_mask_slot(img, n)->name[0], 0);
        EXPECT_EQ(get_mask_slot(img, n)->source_image, nullptr);
        EXPECT_EQ(get_mask_pixel_buffer(img, n)->type, 0u);
    }
    // Slot 0 is a valid mask, so -1 has to stand for no current mask.
    EXPECT_EQ(img->current_mask, -1);
    EXPECT_EQ(img->current_branch, -1);
    ASSERT_EQ(img->input_count, 1);
    EXPECT_EQ(img->inputs[0], nullptr);
    EXPECT_EQ(img->input_captions[0], nullptr);
    EXPECT_EQ(img->own_view.center_x, -1.0);
    EXPECT_EQ(img->input_view.center_y, -1.0);
    EXPECT_EQ(img->file_type, -1);
    free_image(img);
}

TEST_F(image_record_test, long_caption_keeps_its_first_255_characters)
{
    std::u16string caption(300, u'x');
    // Index 254 is the last character that fits; marking it shows a cut that comes one too early.
    caption[254] = u'y';
    image *img;
    ASSERT_FALSE(create_image(&img, 0, 0, 0, 0, bypass_active, caption.c_str()));
    EXPECT_EQ(std::u16string(img->caption), caption.substr(0, 255));
    free_image(img);
}

TEST_F(image_record_test, mask_lookups_without_masks_give_null)
{
    image *img;
    ASSERT_FALSE(create_image(&img, 0, 0, 0, 0, bypass_active, u"Plain"));
    // Index 0 is included because it would be valid if the image had a mask.
    for (int n : {-1, 0, 1, 5})
    {
        EXPECT_EQ(get_mask_slot(img, n), nullptr);
        EXPECT_EQ(get_mask_pixel_buffer(img, n), nullptr);
    }
    EXPECT_EQ(get_image_index(nullptr), -1);
    free_image(img);
}

TEST_F(image_record_test, adding_inputs_keeps_the_old_ones_in_place)
{
    image *img;
    ASSERT_FALSE(create_image(&img, 0, 0, 0, 1, bypass_active, u"Inputs"));
    image *source = top(u"Source");
    img->inputs[0] = source;
    ASSERT_FALSE(set_input_caption(img, 0, u"First"));
    // Zero and negative counts must leave the input list as it is.
    add_image_inputs(img, 0);
    add_image_inputs(img, -3);
    EXPECT_EQ(img->input_count, 1);
    add_image_inputs(img, 2);
    // Growing from 1 to 3 must carry over the existing pointer and caption and set the new entries
    // to null.
    ASSERT_EQ(img->input_count, 3);
    EXPECT_EQ(img->inputs[0], source);
    EXPECT_EQ(std::u16string(img->input_captions[0]), u"First");
    EXPECT_EQ(img->inputs[1], nullptr);
    EXPECT_EQ(img->input_captions[2], nullptr);
    // Valid indices are now 0 to 2, so 3 is refused with a true result.
    EXPECT_TRUE(set_input_caption(img, 3, u"Out of range"));
    free_image(img);
}
