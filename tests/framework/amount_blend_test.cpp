/*
 * Checks the blending of a full-strength effect with its input against formulas worked out sample
 * by sample. Typically make fills buffers with patterns that differ by salt, the blend runs, and
 * sample reads the result for comparison with converted, mix8, mix8_table or mix16. Amounts run
 * from 0 (input only) to 10008 (effect only); a mask moves each pixel between a first amount at
 * black and a second at white. apply_amount takes the effect from its output buffer and overwrites
 * it, while apply_amount_to_output reads it from a separate one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/amount_blend.h"
#include "image/bit_depth.h"
#include "image/pixel_primitives.h"
#include "tests/framework/amount_test_support.h"
#include "tests/image/pixel_test_support.h"

namespace
{

const uint32_t blend_types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};

bool wide(uint32_t t)
{
    return t == pixel_type_gray16 || t == pixel_type_rgb48;
}
int channels(uint32_t t)
{
    return t == pixel_type_rgb24 || t == pixel_type_rgb48 ? 3 : 1;
}

// Samples of a pixel lie side by side, so the index is channels * x + c; 16-bit rows are reached
// through byte pointers and have to be viewed as uint16_t before indexing.
int sample(const pixel_buffer &b, int x, int y, int c)
{
    int ch = channels(b.type);
    if (wide(b.type))
        return reinterpret_cast<const uint16_t *>(b.rows[y])[ch * x + c];
    return b.rows[y][ch * x + c];
}

// The input sample in the output's form, straight from the conversion table.
int converted(const pixel_buffer &in, uint32_t out_type, int x, int y, int c)
{
    // The weights add up to 1024, so the shift by 10 keeps white at 255 or 65535. A gray input
    // gives its one sample to every output channel.
    int v;
    if (channels(in.type) == 3 && channels(out_type) == 1)
        v = (306 * sample(in, x, y, 2) + 601 * sample(in, x, y, 1) + 117 * sample(in, x, y, 0)) >> 10;
    else
        v = sample(in, x, y, channels(in.type) == 3 ? c : 0);
    // Depth changes after the reduction to gray; the other order could round differently.
    if (wide(in.type) && !wide(out_type))
        return bit_depth_16_to_8[size_t(v)];
    // Multiplying by 257 maps 255 exactly to 65535.
    if (!wide(in.type) && wide(out_type))
        return v * 257;
    return v;
}

void make(test_buffer &b, uint32_t type, int w, int h, uint32_t salt)
{
    ASSERT_FALSE(alloc_pixel_buffer(&b.b, type, w, h, 72));
    fill_pattern(&b.b, salt);
}

} // namespace

TEST(apply_amount, every_pair_without_mask_mixes_the_converted_input)
{
    for (uint32_t out_type : blend_types)
        for (uint32_t in_type : blend_types)
        {
            test_buffer in, full, out;
            make(in, in_type, 13, 5, 1);
            make(full, out_type, 13, 5, 2);
            make(out, out_type, 13, 5, 3);
            // The second amount matters only under a mask, and -1 goes with having none.
            amount_settings s = make_amount(3000, -1);
            ASSERT_FALSE(apply_amount_to_output(&in.b, &full.b, &out.b, &s)) << out_type << " " << in_type;
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 13; x++)
                    for (int c = 0; c < channels(out_type); c++)
                    {
                        int a = converted(in.b, out_type, x, y, c), f = sample(full.b, x, y, c);
                        // The output's depth, not the input's, picks the weight and the mix.
                        // Multiplying before dividing keeps precision: 3000 becomes 19644 of 65535
                        // or 76 of 255.
                        int want =
                            wide(out_type) ? mix16(a, f, 3000 * 65535 / 10008) : mix8_table(a, f, 3000 * 255 / 10008);
                        ASSERT_EQ(sample(out.b, x, y, c), want) << out_type << " " << in_type << " " << x << "," << y;
                    }
        }
}

TEST(apply_amount, full_and_zero_amounts)
{
    test_buffer in, full, out;
    make(in, pixel_type_rgb48, 9, 4, 1);
    make(full, pixel_type_rgb48, 9, 4, 2);
    amount_settings s = make_amount(10008, -1);
    // apply_amount blends in place, so out has to hold the effect beforehand.
    ASSERT_FALSE(copy_pixel_buffer(&full.b, &out.b));
    EXPECT_FALSE(apply_amount(&in.b, &out.b, &s));
    EXPECT_TRUE(same_rows(out.b, full.b));
    // Not allocated by the test, so the call itself has to give it type and rows.
    test_buffer copied;
    EXPECT_FALSE(apply_amount_to_output(&in.b, &full.b, &copied.b, &s));
    EXPECT_TRUE(same_rows(copied.b, full.b));

    // out still holds the full effect, so matching in shows that the rows were rewritten.
    s.amount = 0;
    EXPECT_FALSE(apply_amount(&in.b, &out.b, &s));
    EXPECT_TRUE(same_rows(out.b, in.b));

    test_buffer in8, out8;
    ASSERT_FALSE(alloc_pixel_buffer(&in8.b, pixel_type_gray8, 1, 1, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&out8.b, pixel_type_gray8, 1, 1, 72));
    out8.b.rows[0][0] = 255;
    // 5004 * 255 / 10008 = 127.5, cut to 127. in8 is never filled, so the result also rests on new
    // buffers starting at zero.
    s.amount = 5004;
    EXPECT_FALSE(apply_amount(&in8.b, &out8.b, &s));
    EXPECT_EQ(out8.b.rows[0][0], 127);
}

TEST(apply_amount, mask_takes_first_amount_on_black_and_second_on_white)
{
    for (uint32_t mask_type : {pixel_type_gray8, pixel_type_gray16})
        for (uint32_t out_type : blend_types)
            for (uint32_t in_type : blend_types)
            {
                // Colour input with gray output is refused under a mask, which the refusals test
                // covers.
                if (channels(out_type) == 1 && channels(in_type) == 3)
                    continue;
                masked_image m;
                int top = mask_type == pixel_type_gray16 ? 65535 : 255;
                // The left three columns are black and the right three white, so with amounts 0
                // and 10008 they must give exactly the converted input and the effect.
                m.set_mask(mask_type, 6, 3, [top](int x, int) { return x < 3 ? 0 : top; });
                test_buffer in, full, out;
                make(in, in_type, 6, 3, 5);
                make(full, out_type, 6, 3, 6);
                make(out, out_type, 6, 3, 7);
                amount_settings s = make_amount(0, 10008, m.img);
                ASSERT_FALSE(apply_amount_to_output(&in.b, &full.b, &out.b, &s));
                for (int y = 0; y < 3; y++)
                    for (int x = 0; x < 6; x++)
                        for (int c = 0; c < channels(out_type); c++)
                            ASSERT_EQ(sample(out.b, x, y, c),
                                      x < 3 ? converted(in.b, out_type, x, y, c) : sample(full.b, x, y, c))
                                << mask_type << " " << out_type << " " << in_type;
            }
}

// Whole rows of every same-type blend, without a mask and under varied masks of both depths,
// into a third buffer and in place, at a width that leaves a ragged end after any vector
// width: each sample is the per-sample formula.
TEST(apply_amount, rows_match_the_per_sample_mix_in_place_and_into_a_third_buffer)
{
    const int w = 77, h = 3;
    for (uint32_t type : blend_types)
        for (uint32_t mask_type : {pixel_type_none, pixel_type_gray8, pixel_type_gray16})
        {
            masked_image m;
            const bool masked = mask_type != pixel_type_none;
            if (masked)
                m.set_mask(mask_type, w, h, [mask_type](int x, int y) {
                    // In an 8-bit mask neighbouring columns differ by 37 and wrap at 256 (in row
                    // 0, x = 7 gives 259, so 3); for 16-bit masks the factor 331 spreads the
                    // values over the wider range.
                    return (x * 37 + y * 101) * (mask_type == pixel_type_gray16 ? 331 : 1) %
                           (mask_type == pixel_type_gray16 ? 65536 : 256);
                });
            const amount_settings s = make_amount(2345, masked ? 8765 : -1, masked ? m.img : nullptr);
            test_buffer in, full, out, in_place;
            make(in, type, w, h, 11);
            make(full, type, w, h, 12);
            make(out, type, w, h, 13);
            ASSERT_FALSE(copy_pixel_buffer(&full.b, &in_place.b));
            ASSERT_FALSE(apply_amount_to_output(&in.b, &full.b, &out.b, &s));
            ASSERT_FALSE(apply_amount(&in.b, &in_place.b, &s));
            // The weights come to 59 and 223 of 255, and 15355 and 57395 of 65535. Without a mask
            // only the first of each pair counts.
            const int a8 = 2345 * 255 / 10008, s8 = 8765 * 255 / 10008;
            const int a16 = 2345 * 65535 / 10008, s16 = 8765 * 65535 / 10008;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    for (int c = 0; c < channels(type); c++)
                    {
                        const int a = sample(in.b, x, y, c), f = sample(full.b, x, y, c);
                        int want;
                        if (!masked)
                            want = wide(type) ? mix16(a, f, a16) : mix8_table(a, f, a8);
                        else
                        {
                            const pixel_buffer &mp = m.slot->mask_pixels;
                            const int mv = mask_type == pixel_type_gray16
                                               ? reinterpret_cast<const uint16_t *>(mp.rows[y])[x]
                                               : mp.rows[y][x];
                            // The image's depth decides first. An 8-bit image reduces a 16-bit
                            // mask value to 8 bits; a 16-bit image under an 8-bit mask keeps an
                            // 8-bit weight and mixes with mix8; only when both are 16-bit does the
                            // weight have 16 bits. In each case mask 0 yields the first weight and
                            // full white the second.
                            if (!wide(type))
                                want = mix8_table(a, f,
                                                  mix8_table(a8, s8, mask_type == pixel_type_gray16
                                                                         ? bit_depth_16_to_8[size_t(mv)]
                                                                         : mv));
                            else if (mask_type == pixel_type_gray8)
                                want = mix8(a, f, mix8_table(a8, s8, mv));
                            else
                                want = mix16(a, f, mix16(a16, s16, mv));
                        }
                        ASSERT_EQ(sample(out.b, x, y, c), want) << type << " " << mask_type << " " << x << "," << y;
                        ASSERT_EQ(sample(in_place.b, x, y, c), want) << type << " " << mask_type << " in place";
                    }
        }
}

TEST(apply_amount, sixteen_bit_output_with_masks_of_both_depths)
{
    masked_image m;
    m.set_mask(pixel_type_gray16, 1, 1, [](int, int) { return 30000; });
    test_buffer in, full, out;
    make(in, pixel_type_gray16, 1, 1, 0);
    make(full, pixel_type_gray16, 1, 1, 0);
    make(out, pixel_type_gray16, 1, 1, 0);
    px16(in.b, 0, 0)[0] = 1000;
    px16(full.b, 0, 0)[0] = 60000;
    amount_settings s = make_amount(2000, 9000, m.img);
    ASSERT_FALSE(apply_amount_to_output(&in.b, &full.b, &out.b, &s));
    // The mask picks a weight between 13096 and 58934, and 30000 of 65535 lies a little under
    // halfway.
    int w = mix16(2000 * 65535 / 10008, 9000 * 65535 / 10008, 30000);
    EXPECT_EQ(px16(out.b, 0, 0)[0], mix16(1000, 60000, w));

    // s still points at m.img, so the settings see the new mask without being rebuilt.
    m.set_mask(pixel_type_gray8, 1, 1, [](int, int) { return 100; });
    ASSERT_FALSE(apply_amount_to_output(&in.b, &full.b, &out.b, &s));
    // With an 8-bit mask the weight lies between 50 and 229 of 255, although the samples have 16
    // bits.
    int w8 = mix8_table(2000 * 255 / 10008, 9000 * 255 / 10008, 100);
    EXPECT_EQ(px16(out.b, 0, 0)[0], mix8(1000, 60000, w8));
}

TEST(apply_amount, black_and_white_results)
{
    masked_image m;
    m.set_mask(pixel_type_gray8, 3, 1, [](int x, int) { return x == 0 ? 0 : x == 1 ? 255 : 128; });
    test_buffer in, black, white, out;
    make(in, pixel_type_rgb24, 3, 1, 1);
    make(black, pixel_type_rgb24, 3, 1, 2);
    make(white, pixel_type_rgb24, 3, 1, 3);
    ASSERT_FALSE(alloc_pixel_buffer(&out.b, pixel_type_rgb24, 3, 1, 72));
    // Both amounts are full, so in adds nothing and the mask alone chooses: 0 gives black, 255
    // white, and 128 a mix of the two.
    amount_settings s = make_amount(10008, 10008, m.img);
    ASSERT_FALSE(apply_amount_black_white(&in.b, &black.b, &white.b, &out.b, &s));
    for (int c = 0; c < 3; c++)
    {
        EXPECT_EQ(sample(out.b, 0, 0, c), sample(black.b, 0, 0, c));
        EXPECT_EQ(sample(out.b, 1, 0, c), sample(white.b, 1, 0, c));
        EXPECT_EQ(sample(out.b, 2, 0, c), mix8_table(sample(black.b, 2, 0, c), sample(white.b, 2, 0, c), 128));
    }
}

TEST(apply_amount, refusals_are_reported_and_leave_the_output)
{
    struct refusal
    {
        uint32_t in_type, out_type, mask_type;
        int mask_w;
        bool black_white;
        const char *message;
    };
    // The cases in order: colour into gray under a mask, a 16-bit gray input for an 8-bit colour
    // output in the black and white call, a bilevel output, a colour mask, a mask one column too
    // narrow, and the black and white call without a mask.
    std::vector<refusal> cases = {
        {pixel_type_rgb24, pixel_type_gray8, pixel_type_gray8, 4, false, "apply_amount error"},
        {pixel_type_gray16, pixel_type_rgb24, pixel_type_gray8, 4, true, "apply_amount error"},
        {pixel_type_gray8, pixel_type_bilevel, 0, 4, false, "apply_amount error"},
        {pixel_type_gray8, pixel_type_gray8, pixel_type_rgb24, 4, false, "apply_amount error"},
        {pixel_type_gray8, pixel_type_gray8, pixel_type_gray8, 3, false,
         "Amount Apply - Amount mask does not match image dimensions"},
        {pixel_type_gray8, pixel_type_gray8, 0, 4, true, "Amount Apply - missing mask"},
    };
    for (const auto &c : cases)
    {
        masked_image m;
        if (c.mask_type)
        {
            alloc_pixel_buffer(&m.slot->mask_pixels, c.mask_type, c.mask_w, 2, 72);
        }
        test_buffer in, full, out, before;
        make(in, c.in_type, 4, 2, 1);
        make(full, c.out_type, 4, 2, 2);
        make(out, c.out_type, 4, 2, 3);
        copy_pixel_buffer(&out.b, &before.b);
        amount_settings s = make_amount(0, 10008, m.img);
        testing::internal::CaptureStderr();
        bool failed = c.black_white ? apply_amount_black_white(&in.b, &full.b, &full.b, &out.b, &s)
                                    : apply_amount(&in.b, &out.b, &s);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(failed) << c.message;
        // An exact match also proves that nothing else was printed.
        EXPECT_EQ(shown, std::string("Error: ") + c.message + "\n");
        EXPECT_TRUE(same_rows(out.b, before.b)) << c.message;
    }

    test_buffer in, small, out;
    make(in, pixel_type_gray8, 4, 2, 1);
    make(small, pixel_type_gray8, 3, 2, 1);
    make(out, pixel_type_gray16, 4, 2, 1);
    amount_settings s = make_amount(5004, -1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(apply_amount(&in.b, &small.b, &s));
    // in serves as both input and effect; only the 16-bit output differs, and it is refused rather
    // than converted.
    EXPECT_TRUE(apply_amount_to_output(&in.b, &in.b, &out.b, &s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Amount Apply - input image does not match output image dimensions\n"
              "Error: Amount Apply - temp and output images must be same type\n");
}

TEST(blend_by_amount, previews)
{
    test_buffer in, full, out;
    make(in, pixel_type_gray8, 5, 3, 1);
    make(full, pixel_type_rgb24, 5, 3, 2);
    // Amount 0 without a mask gives back the gray input, although the effect is colour; the second
    // amount of 10008 is ignored.
    EXPECT_FALSE(blend_by_amount(&in.b, &full.b, nullptr, 0, 10008, &out.b));
    EXPECT_TRUE(same_rows(out.b, in.b));

    // out is reused and turns from gray to colour. The single gray sample feeds all three
    // channels, and 5004 again weighs 127 of 255.
    EXPECT_FALSE(blend_by_amount(&in.b, &full.b, nullptr, 5004, 0, &out.b));
    ASSERT_EQ(out.b.type, pixel_type_rgb24);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(sample(out.b, 2, 1, c), mix8_table(sample(in.b, 2, 1, 0), sample(full.b, 2, 1, c), 127));

    // With a mask both levels 0 still blend, giving the input.
    test_buffer mask, gray_full;
    make(mask, pixel_type_gray8, 5, 3, 9);
    make(gray_full, pixel_type_gray8, 5, 3, 4);
    // Zero at both ends gives a weight of 0 whatever the mask holds.
    EXPECT_FALSE(blend_by_amount(&in.b, &gray_full.b, &mask.b, 0, 0, &out.b));
    EXPECT_TRUE(same_rows(out.b, in.b));
}
