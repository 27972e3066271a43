// Masks through its run entry: each output, the masks rebuilt from the line's mask tail, and the
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "image/mask_slots.h"
#include "tests/transformations/masks/matting_fixture.h"

namespace
{

// Each test builds a masks line, runs it over a 6 by 4 colour photo and checks the result's pixels
// or its error text. SetUp gives the result four mask slots with nothing in them, and mask fills
// one with a single flat value, so one sample is enough to tell which mask or combination came
// out. A run reads the slots as they are at that moment, so tests fill them between runs.
class masks_test : public matting_test
{
protected:
    void SetUp() override
    {
        matting_test::SetUp();
        make_result(0, 4);
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 6, 4, 72.0));
        fill_pattern(&photo->output, 3);
    }

    pixel_buffer &mask(int k, int v, uint32_t type = pixel_type_gray8)
    {
        pixel_buffer &m = result->mask_slots[k]->mask_pixels;
        EXPECT_FALSE(alloc_pixel_buffer(&m, type, 6, 4, 72.0));
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 6; x++)
                set(m, x, y, v);
        return m;
    }

    // The number is written as one character, so n must stay within 0 to 9.
    uint8_t output(int n) { return run(u"masks 0 output " + std::u16string(1, char16_t(u'0' + n))); }
};

} // namespace

TEST_F(masks_test, outputs_copy_the_input_a_mask_or_combine_masks_one_and_two)
{
    ASSERT_EQ(output(0), 0);
    EXPECT_TRUE(same_rows(photo->output, result->output));
    mask(0, 90);
    mask(1, 140);
    mask(2, 30, pixel_type_gray16);
    ASSERT_EQ(output(3), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16) << "the mask's own depth";
    struct combined
    {
        int output, want;
    };
    // From 90 and 140, output 5 gives the larger, 7 the smaller, and 6 gives 90 - 140 held at 0,
    // where a wrapped byte would read 206.
    for (const combined &c : {combined{1, 90}, combined{5, 140}, combined{6, 0}, combined{7, 90}})
    {
        ASSERT_EQ(output(c.output), 0) << c.output;
        EXPECT_EQ(get(result->output, 4, 3), c.want) << c.output;
    }
    // Both masks go to 16 bits together, since a pair of unlike depths is refused.
    mask(0, 60000, pixel_type_gray16);
    mask(1, 10000, pixel_type_gray16);
    ASSERT_EQ(output(6), 0);
    EXPECT_EQ(get(result->output, 2, 1), 50000);
}

TEST_F(masks_test, missing_or_unlike_masks_and_unknown_outputs_fail_with_a_message)
{
    EXPECT_EQ(output(3), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Missing Mask 3");
    mask(0, 10);
    EXPECT_EQ(output(7), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Missing Mask 2");
    mask(1, 10, pixel_type_gray16);
    EXPECT_EQ(output(5), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Masks 1 and 2 have different bit depths");
    EXPECT_EQ(output(9), 1);
}

TEST_F(masks_test, a_replay_rebuilds_its_masks_from_the_lines_mask_tail)
{
    // No slot is filled beforehand, so the 77 can only come from the quoted text.
    ASSERT_EQ(run(u"masks 0 output 2 mask_nm_ni 0 0 mask_settings2 \u2033mask 0 initial_level 77 n_op 0\u2033"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(get(result->output, 1, 1), 77);
}
