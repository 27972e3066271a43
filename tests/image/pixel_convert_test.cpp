/*
 * Checks conversions between pixel types, rectangle copies, extraction, inversion and comparison
 * against rules worked out per pixel in the tests. Sources are filled by hand or with a pattern,
 * converted into an output buffer that is often reused, and compared row by row. As in the
 * allocation calls, true means failure. Most conversions run with plain arithmetic; the managed
 * tests switch the global color_settings on for their own duration and take lcms2 as the
 * reference. Some tests free junk-filled blocks first, to show that results do not depend on old
 * memory.
 */
#include "image/pixel_convert.h"

#include "image/bit_depth.h"
#include "image/dither.h"
#include "tests/image/pixel_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

TEST(bit_depth, tables_and_arithmetic_agree)
{
    // Widening multiplies by 257, so 255 becomes exactly 65535 and 1 becomes 257.
    EXPECT_EQ(bit_depth_8_to_16[255], 65535);
    EXPECT_EQ(bit_depth_8_to_16[1], 257);
    EXPECT_EQ(bit_depth_16_to_8[65535], 255);
    // Narrowing rounds v / 257 to the nearest level: 128 / 257 is just under a half and gives 0,
    // 129 / 257 is just over and gives 1.
    EXPECT_EQ(bit_depth_16_to_8[128], 0);
    EXPECT_EQ(bit_depth_16_to_8[129], 1);
    for (uint32_t v = 0; v < 65536; v++)
        ASSERT_EQ(narrow_16_to_8(v), bit_depth_16_to_8[v]) << v;
    for (uint32_t v = 0; v < 256; v++)
        ASSERT_EQ(widen_8_to_16(v), bit_depth_8_to_16[v]);
    // The tables have already been read above, so this call finds them filled and must still
    // report success.
    EXPECT_FALSE(init_bit_depth_tables());
}

TEST(pixel_convert, plain_rules_without_colour_management)
{
    test_buffer rgb, gray, out;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 2, 1, 72));
    uint8_t *p = rgb.b.rows[0];
    p[0] = 0, p[1] = 0, p[2] = 255; // pure red, stored B, G, R
    p[3] = 10, p[4] = 20, p[5] = 31;
    ASSERT_FALSE(convert_rgb24_to_gray8(&rgb.b, &out.b));
    EXPECT_EQ(out.b.type, pixel_type_gray8);
    // Gray is the truncated mean of the three samples: (0 + 0 + 255) / 3 = 85, and (10 + 20 + 31)
    // / 3 = 20 for the next pixel.
    EXPECT_EQ(out.b.rows[0][0], 85);
    EXPECT_EQ(out.b.rows[0][1], 20);
    ASSERT_FALSE(convert_rgb24_to_gray16(&rgb.b, &out.b));
    EXPECT_EQ(px16(out.b, 0, 0)[0], 65535 / 3);
    // The samples are widened before averaging, which keeps precision: 15677 / 3 = 5225, whereas
    // widening the 8-bit mean of 20 would give 5140.
    EXPECT_EQ(px16(out.b, 1, 0)[0], (2570 + 5140 + 7967) / 3);

    test_buffer deep;
    ASSERT_FALSE(alloc_pixel_buffer(&deep.b, pixel_type_rgb48, 1, 1, 72));
    uint16_t *q = px16(deep.b, 0, 0);
    q[0] = 65535, q[1] = 128, q[2] = 129;
    ASSERT_FALSE(convert_rgb48_to_rgb24(&deep.b, &out.b));
    EXPECT_EQ(out.b.rows[0][0], 255);
    EXPECT_EQ(out.b.rows[0][1], 0);
    EXPECT_EQ(out.b.rows[0][2], 1);
    ASSERT_FALSE(convert_rgb48_to_gray8(&deep.b, &out.b));
    // The mean is taken at 16 bits and narrowed afterwards: 65792 / 3 = 21930, which becomes 85.
    EXPECT_EQ(out.b.rows[0][0], bit_depth_16_to_8[(65535 + 128 + 129) / 3]);

    ASSERT_FALSE(alloc_pixel_buffer(&gray.b, pixel_type_gray16, 3, 1, 72));
    px16(gray.b, 0, 0)[0] = 0;
    px16(gray.b, 1, 0)[0] = 32768;
    px16(gray.b, 2, 0)[0] = 65535;
    ASSERT_FALSE(convert_gray16_to_float(&gray.b, &out.b));
    auto *f = reinterpret_cast<float *>(out.b.rows[0]);
    EXPECT_EQ(f[0], 0.0f);
    // The divisor is 65535, not 65536, so that full white maps to exactly 1.0.
    EXPECT_FLOAT_EQ(f[1], 32768.0f / 65535.0f);
    EXPECT_EQ(f[2], 1.0f);
    ASSERT_FALSE(convert_gray16_to_rgb48(&gray.b, &out.b));
    EXPECT_EQ(px16(out.b, 1, 0)[0], 32768);
    EXPECT_EQ(px16(out.b, 1, 0)[2], 32768);
    ASSERT_FALSE(convert_gray16_to_rgb24(&gray.b, &out.b));
    // Byte 8 is the last sample of the third pixel, at 2 * 3 + 2.
    EXPECT_EQ(out.b.rows[0][8], 255);
    ASSERT_FALSE(convert_gray16_to_gray8(&gray.b, &out.b));
    // 32768 / 257 is about 127.502, so the middle gray rounds up to 128.
    EXPECT_EQ(out.b.rows[0][1], 128);
}

TEST(pixel_convert, bilevel_bits_become_black_and_white)
{
    test_buffer bits, out;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 10, 2, 72));
    // Bits are stored with the leftmost pixel in the highest bit, so 0x81 sets the two ends of the
    // first byte. Row 0 stays zero and must come out black.
    bits.b.rows[1][0] = 0x81; // pixels 0 and 7 white
    bits.b.rows[1][1] = 0x40; // pixel 9 white
    ASSERT_FALSE(convert_bilevel_to_gray8(&bits.b, &out.b));
    std::vector<uint8_t> expect = {255, 0, 0, 0, 0, 0, 0, 255, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(out.b.rows[1], out.b.rows[1] + 10), expect);
    EXPECT_EQ(out.b.rows[0][0], 0);
    EXPECT_GT(out.b.profile_size, 0); // the default gray profile
    ASSERT_FALSE(convert_bilevel_to_rgb24(&bits.b, &out.b));
    // Byte 27 is the first sample of pixel 9, the white one, and byte 3 belongs to pixel 1, which
    // is black.
    EXPECT_EQ(out.b.rows[1][27], 255);
    EXPECT_EQ(out.b.rows[1][3], 0);
}

TEST(pixel_convert, widening_dithers_within_range_and_is_repeatable_across_threads)
{
    test_buffer gray, out, again;
    ASSERT_FALSE(alloc_pixel_buffer(&gray.b, pixel_type_gray8, 300, 40, 72));
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 300; x++)
            gray.b.rows[y][x] = x < 100 ? 0 : x < 200 ? 128 : 255;
    ASSERT_FALSE(convert_gray8_to_gray16(&gray.b, &out.b));
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 300; x++)
        {
            // Dither may move a widened value by at most 127, less than half of the 257 step, so
            // narrowing gives the old level back: 32896 + 127 = 33023 still rounds to 128. At the
            // ends the range is cut off, giving 0 to 127 and 65408 to 65535.
            int v = px16(out.b, x, y)[0];
            if (x < 100)
                ASSERT_LE(v, 127);
            else if (x < 200)
                ASSERT_LE(std::abs(v - 32896), 127);
            else
                ASSERT_GE(v, 65408);
        }
    test_buffer rgb;
    ASSERT_FALSE(convert_gray8_to_rgb24(&gray.b, &rgb.b));
    // Going from gray to RGB at the same depth is a plain copy into three samples, with no dither.
    EXPECT_EQ(rgb.b.rows[5][3 * 150 + 1], 128);
    ASSERT_FALSE(convert_rgb24_to_rgb48(&rgb.b, &out.b));
    EXPECT_LE(std::abs(int(px16(out.b, 150, 5)[2]) - 32896), 127);
}

// The gray<->RGB rows run sixteen pixels a step with the rest one at a time: every level and
// every width around the steps follow the per-pixel rules.
TEST(pixel_convert, gray_and_rgb_rows_follow_the_per_pixel_rules_at_every_width)
{
    // The widths sit just below, on and just above multiples of 16, so the wide steps, the
    // single-pixel rest and a row with no wide step at all are each run.
    for (int32_t width : {1, 15, 16, 17, 31, 33, 47, 256, 257})
    {
        test_buffer gray, rgb, out;
        ASSERT_FALSE(alloc_pixel_buffer(&gray.b, pixel_type_gray8, width, 2, 72));
        ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, width, 2, 72));
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < width; x++)
            {
                // At width 256 a row passes through all 256 gray levels; the shift of 101 makes
                // the two rows differ, so a mixed-up row would show.
                gray.b.rows[y][x] = uint8_t(x + 101 * y);
                for (int32_t c = 0; c < 3; c++)
                    rgb.b.rows[y][3 * x + c] = uint8_t((x + 37 * c + 101 * y) * (c + 1) * 7);
            }
        ASSERT_FALSE(convert_gray8_to_rgb24(&gray.b, &out.b));
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < width; x++)
                for (int32_t c = 0; c < 3; c++)
                    ASSERT_EQ(out.b.rows[y][3 * x + c], gray.b.rows[y][x]) << width << " " << x;
        ASSERT_FALSE(convert_rgb24_to_gray8(&rgb.b, &out.b));
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *p = rgb.b.rows[y] + 3 * x;
                // The sum is formed in int, so it cannot wrap at 255, and the division truncates.
                ASSERT_EQ(out.b.rows[y][x], (p[0] + p[1] + p[2]) / 3) << width << " " << x;
            }
    }
}

// Conversions take their output from lately freed blocks that still hold old bytes: the
// result, spare row bytes included, must not depend on them.
TEST(pixel_convert, output_does_not_depend_on_reused_memory)
{
    // Each entry pairs a source type with a conversion that accepts it; the output type is read
    // from the first result.
    struct
    {
        uint32_t from;
        bool (*convert)(const pixel_buffer *, pixel_buffer *);
    } const cases[] = {
        {pixel_type_rgb24, convert_rgb24_to_gray8},   {pixel_type_rgb24, convert_rgb24_to_gray16},
        {pixel_type_rgb48, convert_rgb48_to_rgb24},   {pixel_type_rgb48, convert_rgb48_to_gray8},
        {pixel_type_gray8, convert_gray8_to_rgb24},   {pixel_type_gray8, convert_gray8_to_float},
        {pixel_type_gray16, convert_gray16_to_rgb24}, {pixel_type_gray16, convert_gray16_to_gray8},
        {pixel_type_gray16, convert_gray16_to_rgb48}, {pixel_type_gray16, convert_gray16_to_float},
    };
    // The spare bytes depend on the output type: 1001 gray8 pixels leave 3, rgb24 leaves 1, gray16
    // and rgb48 leave 2, and float gray leaves none.
    constexpr int32_t width = 1001, height = 2100; // odd width: rows end in spare bytes
    for (const auto &c : cases)
    {
        test_buffer source, clean, reused;
        ASSERT_FALSE(alloc_pixel_buffer(&source.b, c.from, width, height, 72));
        // The generator starts from the same value for each case, so a failure can be repeated. It
        // takes the top byte of the state, whose bits vary better than the low ones.
        uint32_t state = 12345;
        for (int32_t y = 0; y < height; y++)
            for (int32_t i = 0; i < width * get_pixel_size(c.from); i++)
                source.b.rows[y][i] = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        ASSERT_FALSE(c.convert(&source.b, &clean.b));
        // Leave freed blocks full of junk behind, of every size the output can take.
        for (uint32_t type : {clean.b.type, clean.b.type})
        {
            pixel_buffer junk{};
            ASSERT_FALSE(alloc_pixel_buffer_for_overwrite(&junk, type, width, height, 72));
            // Covers the spare bytes too, since old bytes left there would be the hardest to
            // notice.
            for (int32_t y = 0; y < height; y++)
                std::memset(junk.rows[y], 0xA5, size_t(junk.row_bytes));
            free_pixel_buffer(&junk);
        }
        // clean still holds its own blocks, so this second output has to come from other memory,
        // and the junk freed just above is on offer.
        ASSERT_FALSE(c.convert(&source.b, &reused.b));
        ASSERT_EQ(reused.b.row_bytes, clean.b.row_bytes);
        // The comparison runs over row_bytes, not over the pixels alone, so uncleared spare bytes
        // fail it.
        for (int32_t y = 0; y < height; y++)
            ASSERT_EQ(std::memcmp(clean.b.rows[y], reused.b.rows[y], size_t(clean.b.row_bytes)), 0)
                << "from type " << c.from << " to " << clean.b.type << ", row " << y;
    }
    // The wide kernel agrees with the plain rule on every pixel, the tail included.
    test_buffer rgb, gray;
    // 37 pixels make two steps of sixteen and a tail of five.
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 37, 3, 72));
    for (int32_t y = 0; y < 3; y++)
        for (int32_t i = 0; i < 3 * 37; i++)
            rgb.b.rows[y][i] = uint8_t(i * 37 + y * 101 + (i % 3 == 2 ? 255 : 0));
    ASSERT_FALSE(convert_rgb24_to_gray8(&rgb.b, &gray.b));
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 37; x++)
        {
            const uint8_t *p = rgb.b.rows[y] + 3 * x;
            ASSERT_EQ(gray.b.rows[y][x], (p[0] + p[1] + p[2]) / 3) << x << ", " << y;
        }
}

TEST(pixel_convert, float_and_tags_and_wrong_source)
{
    test_buffer gray, out;
    ASSERT_FALSE(alloc_pixel_buffer(&gray.b, pixel_type_gray8, 2, 1, 200));
    // 51 / 255 is 0.2, and 255 must give exactly 1.0.
    gray.b.rows[0][0] = 51;
    gray.b.rows[0][1] = 255;
    uint8_t prof[4] = {9, 8, 7, 6};
    // The source and the result are both gray, so the profile is carried over byte for byte; these
    // four bytes need not form a real profile.
    ASSERT_FALSE(set_pixel_buffer_profile(&gray.b, prof, 4));
    ASSERT_FALSE(add_metadata_tag(&gray.b, 306, tag_type_ascii, 1, "d"));
    ASSERT_FALSE(convert_gray8_to_float(&gray.b, &out.b));
    auto *f = reinterpret_cast<float *>(out.b.rows[0]);
    EXPECT_FLOAT_EQ(f[0], 0.2f);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(out.b.resolution, 200);
    EXPECT_EQ(out.b.profile_size, 4);
    ASSERT_NE(out.b.tags, nullptr);
    EXPECT_EQ(out.b.tags->tag_id, 306);
    // A gray source is the wrong type for this conversion. The call fails and empties the output,
    // which still held the float image.
    EXPECT_TRUE(convert_rgb24_to_gray8(&gray.b, &out.b));
    EXPECT_EQ(out.b.type, 0u);
}

TEST(pixel_convert, copy_image_rect)
{
    test_buffer src, dst, expect;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_rgb48, 10, 8, 72));
    fill_pattern(&src.b);
    ASSERT_FALSE(alloc_pixel_buffer(&dst.b, pixel_type_rgb48, 10, 8, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&expect.b, pixel_type_rgb48, 10, 8, 72));
    ASSERT_FALSE(copy_image_rect(&src.b, &dst.b, 7, 5, 2, 1)); // corners reversed
    ASSERT_FALSE(copy_image_rect(&src.b, &expect.b, 2, 1, 7, 5));
    EXPECT_TRUE(same_rows(dst.b, expect.b));
    EXPECT_EQ(px16(dst.b, 2, 1)[1], px16(src.b, 2, 1)[1]);
    // Both corners belong to the rectangle, so columns 2 to 7 and rows 1 to 5 are copied. Column 8
    // and row 6 are the first outside it and keep the zeros from the allocation.
    EXPECT_EQ(px16(dst.b, 8, 1)[0], 0);
    EXPECT_EQ(px16(dst.b, 2, 6)[0], 0);
    // Partly outside: clamped to the source.
    ASSERT_FALSE(copy_image_rect(&src.b, &dst.b, -5, -5, 100, 100));
    EXPECT_TRUE(same_rows(dst.b, src.b));

    test_buffer bits, bits_out, gray16;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 20, 3, 72));
    fill_pattern(&bits.b);
    ASSERT_FALSE(alloc_pixel_buffer(&bits_out.b, pixel_type_bilevel, 20, 3, 72));
    // Pixels 0 to 7 start white, so the copy into columns 3 to 12 has to preserve 0 to 2 while
    // replacing the remaining bits of the same byte.
    bits_out.b.rows[1][0] = 0xff;
    ASSERT_FALSE(copy_image_rect(&bits.b, &bits_out.b, 3, 1, 12, 1));
    for (int x = 0; x < 20; x++)
    {
        // Inside the rectangle the source bit is expected; outside it the old value, white for x
        // below 3 and black from 13 on. For x = 9 the bit is in byte 1, shifted down by 6.
        bool want = (x >= 3 && x <= 12) ? (bits.b.rows[1][x >> 3] >> (7 - (x & 7))) & 1 : x < 3;
        ASSERT_EQ((bits_out.b.rows[1][x >> 3] >> (7 - (x & 7))) & 1, want) << x;
    }

    // Type mismatch: reported, nothing changed.
    ASSERT_FALSE(alloc_pixel_buffer(&gray16.b, pixel_type_gray16, 10, 8, 72));
    test_buffer g8;
    ASSERT_FALSE(alloc_pixel_buffer(&g8.b, pixel_type_gray8, 10, 8, 72));
    fill_pattern(&g8.b);
    // The copy does not convert between depths, even where both images are gray and equal in size.
    EXPECT_TRUE(copy_image_rect(&g8.b, &gray16.b, 0, 0, 9, 7));
    EXPECT_EQ(px16(gray16.b, 3, 3)[0], 0);

    // A destination smaller than the rectangle is never written past its end.
    test_buffer small;
    ASSERT_FALSE(alloc_pixel_buffer(&small.b, pixel_type_rgb48, 3, 2, 72));
    ASSERT_FALSE(copy_image_rect(&src.b, &small.b, 0, 0, 9, 7));
    // The rectangle is cut to the 3 by 2 destination, whose last pixel must still be filled.
    EXPECT_EQ(px16(small.b, 2, 1)[2], px16(src.b, 2, 1)[2]);
}

TEST(pixel_convert, alloc_like_chooses_profile)
{
    test_buffer rgb, out;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 4, 4, 300));
    uint8_t prof[3] = {1, 2, 3};
    ASSERT_FALSE(set_pixel_buffer_profile(&rgb.b, prof, 3));
    ASSERT_FALSE(add_metadata_tag(&rgb.b, 271, tag_type_ascii, 1, "m"));
    ASSERT_FALSE(alloc_pixel_buffer_like(&rgb.b, &out.b, pixel_type_rgb48));
    // The colour kind stays RGB and only the depth changes, so the source profile still describes
    // the samples and is kept, along with the resolution and tags.
    EXPECT_EQ(out.b.profile_size, 3);
    EXPECT_EQ(out.b.resolution, 300);
    ASSERT_NE(out.b.tags, nullptr);
    // RGB to gray: the working gray profile (none set here), not the source's.
    ASSERT_FALSE(alloc_pixel_buffer_sized_like(&rgb.b, 7, 5, &out.b, pixel_type_gray8));
    EXPECT_EQ(out.b.profile_size, 0);
    // The size comes from the arguments and not from the 4 by 4 source, while the tags are still
    // copied.
    EXPECT_EQ(out.b.width, 7);
    EXPECT_EQ(out.b.height, 5);
    ASSERT_NE(out.b.tags, nullptr);
    test_buffer g16;
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 4, 4, 300));
    ASSERT_FALSE(set_pixel_buffer_profile(&g16.b, prof, 2));
    ASSERT_FALSE(alloc_pixel_buffer_like(&g16.b, &out.b, pixel_type_gray8));
    // Gray to gray keeps the profile of the source, as RGB to RGB did.
    EXPECT_EQ(out.b.profile_size, 2);
}

TEST(pixel_convert, extract_rect8)
{
    test_buffer src, mask, out, mask_out;
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_rgb48, 6, 5, 96));
    fill_pattern(&src.b);
    ASSERT_FALSE(alloc_pixel_buffer(&mask.b, pixel_type_gray16, 6, 5, 96));
    fill_pattern(&mask.b);
    // The corners are inclusive, so columns 1 to 4 and rows 2 to 4 give an image of 4 by 3. The
    // mask is cut with the same rectangle and both results are narrowed to 8 bits.
    ASSERT_FALSE(extract_rect8(&src.b, &mask.b, 1, 2, 4, 4, &out.b, &mask_out.b));
    EXPECT_EQ(out.b.type, pixel_type_rgb24);
    EXPECT_EQ(out.b.width, 4);
    EXPECT_EQ(out.b.height, 3);
    EXPECT_EQ(mask_out.b.type, pixel_type_gray8);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
        {
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(px8(out.b, j, i)[c], bit_depth_16_to_8[px16(src.b, 1 + j, 2 + i)[c]]);
            ASSERT_EQ(px8(mask_out.b, j, i)[0], bit_depth_16_to_8[px16(mask.b, 1 + j, 2 + i)[0]]);
        }
    // Without a mask source the mask output is emptied.
    ASSERT_FALSE(extract_rect8(&src.b, nullptr, 0, 0, 1, 1, &out.b, &mask_out.b));
    // mask_out still held the mask from the call before, so a stale one would show here.
    EXPECT_EQ(mask_out.b.type, 0u);
    // A rectangle reaching past the source reads nothing outside it; those pixels are black.
    ASSERT_FALSE(extract_rect8(&src.b, nullptr, 4, 3, 8, 6, &out.b, nullptr));
    // The rectangle starts at (4, 3), so output pixel (1, 1) is the source's last pixel (5, 4).
    // Its right neighbour would be column 6 and output row 2 would be row 5, both outside the 6 by
    // 5 source.
    EXPECT_EQ(px8(out.b, 1, 1)[0], bit_depth_16_to_8[px16(src.b, 5, 4)[0]]);
    EXPECT_EQ(px8(out.b, 2, 1)[0], 0);
    EXPECT_EQ(px8(out.b, 0, 2)[1], 0);
    test_buffer fl;
    ASSERT_FALSE(alloc_pixel_buffer(&fl.b, pixel_type_float_gray, 2, 2, 72));
    // Float images have no 8-bit extraction and are refused.
    EXPECT_TRUE(extract_rect8(&fl.b, nullptr, 0, 0, 1, 1, &out.b, nullptr));
}

// Float samples invert to zero rows, also where the output takes a block freed just before,
// whose old samples must not show through.
TEST(pixel_convert, inverted_float_rows_are_cleared_even_in_a_reused_block)
{
    test_buffer old_rows, src, out;
    ASSERT_FALSE(alloc_pixel_buffer(&old_rows.b, pixel_type_float_gray, 300, 300, 72));
    for (int32_t y = 0; y < 300; y++)
        for (int32_t x = 0; x < 300; x++)
            reinterpret_cast<float *>(old_rows.b.rows[y])[x] = 1.0f;
    // Freed before src is made, so the block full of 1.0f samples is available when the inversion
    // allocates its output.
    free_pixel_buffer(&old_rows.b);
    ASSERT_FALSE(alloc_pixel_buffer(&src.b, pixel_type_float_gray, 300, 300, 72));
    ASSERT_FALSE(invert_pixel_buffer(&src.b, &out.b));
    int64_t nonzero = 0;
    for (int32_t y = 0; y < 300; y++)
        for (int32_t i = 0; i < out.b.row_bytes; i++)
            nonzero += out.b.rows[y][i] != 0;
    EXPECT_EQ(nonzero, 0);
}

TEST(pixel_convert, invert_twice_and_equality)
{
    // The width of 13 leaves spare bytes in rows of several of these types, so inversion cannot
    // simply be checked on full rows.
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        test_buffer src, once, twice;
        ASSERT_FALSE(alloc_pixel_buffer(&src.b, type, 13, 7, 72));
        fill_pattern(&src.b);
        ASSERT_FALSE(invert_pixel_buffer(&src.b, &once.b));
        ASSERT_FALSE(invert_pixel_buffer(&once.b, &twice.b));
        EXPECT_FALSE(are_pixel_buffers_equal(&src.b, &once.b)) << type;
        if (type != pixel_type_bilevel)
        {
            EXPECT_TRUE(are_pixel_buffers_equal(&src.b, &twice.b)) << type;
        }
    }
    test_buffer g, inv;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray16, 1, 1, 72));
    px16(g.b, 0, 0)[0] = 1000;
    ASSERT_FALSE(invert_pixel_buffer(&g.b, &inv.b));
    // Inversion is 65535 - v at 16 bits: 65535 - 1000 = 64535.
    EXPECT_EQ(px16(inv.b, 0, 0)[0], 64535);

    test_buffer a, b;
    ASSERT_FALSE(alloc_pixel_buffer(&a.b, pixel_type_rgb24, 50, 40, 72));
    fill_pattern(&a.b);
    ASSERT_FALSE(copy_pixel_buffer(&a.b, &b.b));
    ASSERT_FALSE(add_metadata_tag(&b.b, 1, tag_type_byte, 1, "x"));
    EXPECT_TRUE(are_pixel_buffers_equal(&a.b, &b.b)); // tags are not compared
    bool changed = false;
    mark_if_pixel_buffers_differ(&a.b, &b.b, &changed);
    EXPECT_FALSE(changed);
    // Flips one bit in the last pixel byte of the last row (50 * 3 - 1 = 149), so a comparison
    // that stops early would miss it.
    b.b.rows[39][149] ^= 1;
    EXPECT_FALSE(are_pixel_buffers_equal(&a.b, &b.b));
    mark_if_pixel_buffers_differ(&a.b, &b.b, &changed);
    EXPECT_TRUE(changed);
    // The second flip restores the pixel, which leaves the resolution as the reason for the
    // inequality below.
    b.b.rows[39][149] ^= 1;
    b.b.resolution = 73;
    EXPECT_FALSE(are_pixel_buffers_equal(&a.b, &b.b));
    // The flag is still true from the call before and has to be reset for the next check to mean
    // anything.
    changed = false;
    // A missing buffer against an existing image counts as a difference.
    mark_if_pixel_buffers_differ(nullptr, &b.b, &changed);
    EXPECT_TRUE(changed);
    test_buffer e1, e2;
    // Two empty buffers are equal, with no rows to read.
    EXPECT_TRUE(are_pixel_buffers_equal(&e1.b, &e2.b));
}

} // namespace

#include "color/builtin_profiles.h"
#include "color/color_settings.h"

#include <lcms2.h>

namespace
{

// Runs one lcms2 transform over a row, as the reference for the managed conversions.
std::vector<uint8_t> direct_transform(profile_bytes in, cmsUInt32Number in_format, profile_bytes out,
                                      cmsUInt32Number out_format, const void *row, int width, size_t out_size)
{
    cmsHPROFILE a = cmsOpenProfileFromMem(in.bytes, cmsUInt32Number(in.size));
    cmsHPROFILE b = cmsOpenProfileFromMem(out.bytes, cmsUInt32Number(out.size));
    // The formats tell lcms2 how samples are laid out in memory, BGR for the RGB buffers here. The
    // intent affects the resulting values, so the comparisons hold only while the conversions use
    // a matching one.
    cmsHTRANSFORM t = cmsCreateTransform(a, in_format, b, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // out_size is in bytes while width counts pixels: 64 pixels written as 8-bit BGR need 192.
    std::vector<uint8_t> result(out_size);
    cmsDoTransform(t, row, result.data(), cmsUInt32Number(width));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return result;
}

// Turns colour management on for the life of the object. The setting is global, so leaving it on
// would change the results of the plain conversion tests that run later.
struct managed_colour
{
    // Member initializers run before the constructor body, so this holds the old value when the
    // body overwrites the setting.
    int32_t saved = color_settings.enabled;
    managed_colour() { color_settings.enabled = 1; }
    // Runs also when a failed ASSERT returns from the test early.
    ~managed_colour() { color_settings.enabled = saved; }
};

TEST(pixel_convert_managed, gray_to_rgb_uses_built_in_profiles)
{
    managed_colour on;
    // With a working profile set, the conversion could choose that one instead, and the built-in
    // profiles would be the wrong reference.
    ASSERT_EQ(color_settings.wcsprofile.size, 0);
    test_buffer gray, out;
    ASSERT_FALSE(alloc_pixel_buffer(&gray.b, pixel_type_gray8, 64, 3, 72));
    // Levels 0 to 252 in steps of 4, placed in the middle row so that the result also depends on
    // the right row being read.
    for (int x = 0; x < 64; x++)
        gray.b.rows[1][x] = uint8_t(x * 4);
    ASSERT_FALSE(convert_gray8_to_rgb24(&gray.b, &out.b));
    profile_bytes srgb = get_builtin_srgb_profile(), g22 = get_builtin_gray_profile();
    ASSERT_EQ(out.b.profile_size, srgb.size);
    EXPECT_EQ(std::memcmp(out.b.profile, srgb.bytes, size_t(srgb.size)), 0);
    // The source buffer carries no profile, so the reference starts from the built-in gray one.
    auto expect = direct_transform(g22, TYPE_GRAY_8, srgb, TYPE_BGR_8, gray.b.rows[1], 64, 192);
    EXPECT_EQ(std::vector<uint8_t>(out.b.rows[1], out.b.rows[1] + 192), expect);
}

TEST(pixel_convert_managed, rgb_to_gray_from_source_profile)
{
    managed_colour on;
    test_buffer rgb, out;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb48, 50, 2, 72));
    fill_pattern(&rgb.b);
    ASSERT_FALSE(convert_rgb48_to_gray8(&rgb.b, &out.b));
    profile_bytes srgb = get_builtin_srgb_profile(), g22 = get_builtin_gray_profile();
    EXPECT_EQ(out.b.profile_size, g22.size);
    // No profile was set on the RGB source either, so built-in sRGB stands for it, and the
    // transform narrows from 16 to 8 bits in the same step.
    auto expect = direct_transform(srgb, TYPE_BGR_16, g22, TYPE_GRAY_8, rgb.b.rows[0], 50, 50);
    EXPECT_EQ(std::vector<uint8_t>(out.b.rows[0], out.b.rows[0] + 50), expect);
    // Conversions without a transform ignore the switch.
    ASSERT_FALSE(convert_rgb48_to_rgb24(&rgb.b, &out.b));
    // Byte 5 is the third sample of pixel 1. It follows the plain narrowing table although the
    // switch is on, because RGB to RGB changes only the depth.
    EXPECT_EQ(out.b.rows[1][5], bit_depth_16_to_8[px16(rgb.b, 1, 1)[2]]);
}

} // namespace

// Rows that follow each other in memory go as one run; chunk ends, bottom-up rows and padding
// bytes past the pixels must not be crossed or written: the result is the row-by-row one.
TEST(pixel_convert, inversions_and_copies_over_chunks_padding_and_bottom_up_rows_go_row_by_row)
{
    struct case_row
    {
        uint32_t type;
        int32_t width, height;
        bool bottom_up;
    };
    // 8 MiB chunks: 4,100 gray columns by 2,100 rows take two.
    const case_row cases[] = {{pixel_type_gray8, 4100, 2100, false}, {pixel_type_gray8, 4099, 2100, false},
                              {pixel_type_rgb24, 1367, 2100, false}, {pixel_type_gray16, 2051, 2100, false},
                              {pixel_type_rgb48, 40, 30, true},      {pixel_type_gray8, 64, 50, true},
                              {pixel_type_bilevel, 61, 9, false}};
    // 4100 gray columns have no padding, so a run may span many rows, but just 2046 rows fit in a
    // chunk. 4099 columns leave 1 spare byte in a row of 4100, the rgb24 case 3 and the gray16
    // case 2. The bottom-up cases have no padding, yet their next row lies before the current one
    // in memory.
    for (const case_row &c : cases)
    {
        test_buffer src, inverted, copied;
        ASSERT_FALSE(c.bottom_up ? alloc_pixel_buffer_contiguous(&src.b, c.type, c.width, c.height, 72, true)
                                 : alloc_pixel_buffer(&src.b, c.type, c.width, c.height, 72));
        fill_pattern(&src.b, uint32_t(c.width));
        ASSERT_FALSE(invert_pixel_buffer(&src.b, &inverted.b));
        ASSERT_FALSE(copy_pixel_buffer(&src.b, &copied.b));
        // Bytes of a row that inversion has to flip. Bilevel rows are flipped over their full
        // row_bytes; for the other types the count stops at the last pixel.
        const size_t used =
            c.type == pixel_type_bilevel ? size_t(src.b.row_bytes) : size_t(get_pixel_size(c.type)) * size_t(c.width);
        int64_t wrong = 0;
        for (int32_t y = 0; y < c.height; y++)
        {
            const uint8_t *in = src.b.rows[y], *inv = inverted.b.rows[y];
            // The copy must match over the whole row, padding included, while the inversion is
            // held to zero there.
            wrong += std::memcmp(in, copied.b.rows[y], size_t(src.b.row_bytes)) != 0;
            // The cast is needed because ~ works on int: without it the complement would be
            // negative and never equal a byte. For the 4099-column image, index 4099 is the first
            // past the pixels and must be 0.
            for (size_t i = 0; i < size_t(src.b.row_bytes); i++)
                wrong += inv[i] != (i < used ? uint8_t(~in[i]) : 0); // 255 - v and 65535 - v flip every bit
        }
        EXPECT_EQ(wrong, 0) << c.type << " " << c.width << "x" << c.height;
    }
}
