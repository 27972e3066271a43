// The difference view: twice the change around the mid level, clamped, for the integer types.
#include <gtest/gtest.h>

#include "tests/image/pixel_test_support.h"
#include "transformations/sharpen/sharpen_core.h"

namespace
{

// Checks make_difference_image by writing single samples into two equal pictures and reading the
// view it allocates. The two helpers touch only pixel (0, 0), so the remaining pixels serve as the
// unchanged background. Integer types are checked for exact values, and the other types for an
// output that has the right shape but holds only zeros.
int sample_of(pixel_buffer &b, int c)
{
    return b.type >= pixel_type_gray16 ? px16(b, 0, 0)[c] : px8(b, 0, 0)[c];
}

void set_sample(pixel_buffer &b, int c, int v)
{
    if (b.type >= pixel_type_gray16)
        px16(b, 0, 0)[c] = uint16_t(v);
    else
        px8(b, 0, 0)[c] = uint8_t(v);
}

} // namespace

// The view is mid + 2 * (after - before), held to the type's range. 100 to 163 gives 128 + 126 =
// 254, and one level more would be 256 and stops at 255. In 16 bits, 20000 to 3616 lands exactly
// on 0.
TEST(difference_image, doubles_the_change_around_the_mid_level)
{
    struct change_case
    {
        uint32_t type;
        int before, after, shown;
    } cases[] = {
        {pixel_type_gray8, 100, 100, 128},       {pixel_type_gray8, 100, 163, 254},
        {pixel_type_gray8, 100, 164, 255},       {pixel_type_gray8, 100, 37, 2},
        {pixel_type_gray8, 100, 36, 0},          {pixel_type_gray16, 30000, 30000, 32768},
        {pixel_type_gray16, 20000, 36383, 65534}, {pixel_type_gray16, 20000, 36384, 65535},
        {pixel_type_gray16, 20000, 3616, 0},
    };
    for (const change_case &c : cases)
    {
        pixel_buffer before{}, after{}, out{};
        // Both pictures must start out with equal contents, or the background would not sit at the
        // mid level.
        ASSERT_FALSE(alloc_pixel_buffer(&before, c.type, 3, 2, 72));
        ASSERT_FALSE(alloc_pixel_buffer(&after, c.type, 3, 2, 72));
        set_sample(before, 0, c.before);
        set_sample(after, 0, c.after);
        make_difference_image(&before, &after, &out);
        EXPECT_EQ(sample_of(out, 0), c.shown) << c.type << " " << c.before << " -> " << c.after;
        // The unchanged rest of the picture sits at the mid level.
        EXPECT_EQ(c.type == pixel_type_gray8 ? px8(out, 2, 1)[0] : px16(out, 2, 1)[0],
                  c.type == pixel_type_gray8 ? 128 : 32768);
        for (pixel_buffer *b : {&before, &after, &out})
            free_pixel_buffer(b);
    }
}

TEST(difference_image, channels_are_apart_and_other_types_stay_zero)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        pixel_buffer before{}, after{}, out{};
        ASSERT_FALSE(alloc_pixel_buffer(&before, type, 1, 1, 72));
        ASSERT_FALSE(alloc_pixel_buffer(&after, type, 1, 1, 72));
        // Index 2 is red in the stored blue, green, red order.
        set_sample(after, 2, 10); // red alone
        make_difference_image(&before, &after, &out);
        const int mid = type == pixel_type_rgb24 ? 128 : 32768;
        EXPECT_EQ(sample_of(out, 0), mid);
        EXPECT_EQ(sample_of(out, 1), mid);
        // Only the changed channel moves, by twice its 10 levels.
        EXPECT_EQ(sample_of(out, 2), mid + 20);
        for (pixel_buffer *b : {&before, &after, &out})
            free_pixel_buffer(b);
    }
    for (uint32_t type : {pixel_type_bilevel, pixel_type_float_gray, pixel_type_float_rgb})
    {
        pixel_buffer before{}, after{}, out{};
        ASSERT_FALSE(alloc_pixel_buffer(&before, type, 4, 2, 72));
        ASSERT_FALSE(alloc_pixel_buffer(&after, type, 4, 2, 72));
        // Fills a whole row so that the inputs really differ; equal inputs would not show that
        // these types are left out.
        std::memset(after.rows[0], 0x5a, size_t(after.row_bytes));
        make_difference_image(&before, &after, &out);
        ASSERT_EQ(out.type, type);
        ASSERT_EQ(out.width, 4);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t i = 0; i < out.row_bytes; i++)
                EXPECT_EQ(out.rows[y][i], 0) << type;
        for (pixel_buffer *b : {&before, &after, &out})
            free_pixel_buffer(b);
    }
}
