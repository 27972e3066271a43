// The two-pass blur: the engine against the column-then-row scheme run literally with the line
// routines, known values, the colour-only mode and the edges of its contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/blur_engine.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/image/pixel_test_support.h"

namespace
{

// The tests change the processor count and the strip hooks, which are global. Resetting them here
// also covers a test that an ASSERT ends early.
class blur_engine : public testing::Test
{
protected:
    void TearDown() override
    {
        set_processor_count(0);
        strip_hooks = {};
    }
};

// The blur exactly as the line routines are meant to be used: every column of a buffer widened
// by 2r on each side, then every row.
void literal_blur(const pixel_buffer *in, pixel_buffer *out, int32_t r, int32_t mode)
{
    const int32_t w = in->width, h = in->height, size = get_pixel_size(in->type);
    pixel_buffer widened{};
    // Two boxes of radius r reach 2r pixels, so the row pass needs 2r extra columns on each side.
    // For a width of 37 and r = 3 the buffer is 49 wide.
    ASSERT_FALSE(alloc_pixel_buffer(&widened, in->type, w + 4 * r, h, in->resolution));
    ASSERT_FALSE(alloc_pixel_buffer(out, in->type, w, h, in->resolution));
    // The same two line buffers serve columns of h + 4r pixels and rows of w + 4r, so they are
    // sized for the longer one.
    const int32_t n = std::max(w, h) + 4 * r;
    std::vector<uint8_t> line(size_t(n) * size), scratch(size_t(n) * size);
    for (int32_t c = 0; c < w + 4 * r; c++)
    {
        // Column c of the widened buffer is source column c - 2r. Columns and rows outside the
        // image are filled by mirroring.
        get_column_mirrored(in, c - 2 * r, -2 * r, h + 2 * r, line.data());
        box_blur_line(in->type, line.data(), scratch.data(), h + 4 * r, r, mode);
        // The second box writes back into line, so that buffer holds the finished column.
        box_blur_line(in->type, scratch.data(), line.data(), h + 4 * r, r, mode);
        // Only the h rows after the first 2r are stored; the ends of the line were needed only as
        // input to the boxes.
        put_column(&widened, c, line.data(), h, 2 * r);
    }
    for (int32_t y = 0; y < h; y++)
    {
        box_blur_line(in->type, widened.rows[y], line.data(), w + 4 * r, r, mode);
        box_blur_line(in->type, line.data(), scratch.data(), w + 4 * r, r, mode);
        // Here the second box ends in scratch. Skipping 2r pixels drops the left margin: with w =
        // 37 and r = 3, pixels 6 to 42 are kept.
        std::memcpy(out->rows[y], scratch.data() + size_t(2 * r) * size, size_t(w) * size);
    }
    free_pixel_buffer(&widened);
}

// The seed is fixed by the caller, so a failing image is the same on every run.
void fill_random(pixel_buffer *b, uint32_t seed)
{
    std::mt19937 rng(seed);
    // Despite its name this counts bytes per row. The wider types therefore write only at each
    // second or fourth byte and divide the index to get the sample.
    const int32_t samples = b->width * get_pixel_size(b->type);
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t i = 0; i < samples; i++)
            switch (b->type)
            {
            case pixel_type_gray16:
            case pixel_type_rgb48:
                if (i % 2 == 0)
                    reinterpret_cast<uint16_t *>(b->rows[y])[i / 2] = uint16_t(rng());
                break;
            case pixel_type_float_gray:
            case pixel_type_float_rgb:
                // Values run from 0 to about 1.53, so floats above 1.0 are tested too.
                if (i % 4 == 0)
                    reinterpret_cast<float *>(b->rows[y])[i / 4] = float(rng() % 100000) / 65536.0f;
                break;
            default: b->rows[y][i] = uint8_t(rng());
            }
}

// Samples equal; float samples within a few units of the last place (the order of the float
// additions is free).
::testing::AssertionResult same_samples(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "shape differs";
    const bool is_float = a.type == pixel_type_float_gray || a.type == pixel_type_float_rgb;
    // Counts only the pixels of a row, so padding bytes at its end do not matter.
    const size_t bytes = size_t(a.width) * get_pixel_size(a.type);
    for (int32_t y = 0; y < a.height; y++)
    {
        if (!is_float)
        {
            if (std::memcmp(a.rows[y], b.rows[y], bytes))
                return ::testing::AssertionFailure() << "row " << y << " differs";
            continue;
        }
        const auto *p = reinterpret_cast<const float *>(a.rows[y]);
        const auto *q = reinterpret_cast<const float *>(b.rows[y]);
        // The tolerance is 0.00001 for values up to 1 and grows in proportion above that.
        for (size_t i = 0; i < bytes / 4; i++)
            if (std::fabs(p[i] - q[i]) > 1e-5f * std::max(1.0f, std::fabs(p[i])))
                return ::testing::AssertionFailure() << "row " << y << " sample " << i << ": " << p[i] << " " << q[i];
    }
    return ::testing::AssertionSuccess();
}

TEST_F(blur_engine, equals_the_column_then_row_scheme_for_every_type_mode_radius_and_thread_count)
{
    struct shape
    {
        int32_t w, h, r;
    };
    // Odd sizes, a single row and column, radii larger than the image; 8-bit sums in 16 bits up
    // to radius 127, in 32 from 128 (the widest radii for 8-bit types only).
    const shape shapes[] = {{37, 29, 1}, {37, 29, 3}, {23, 41, 6}, {16, 1, 2},
                            {1, 12, 2},  {5, 4, 9},   {6, 5, 127}, {6, 5, 128}};
    // Stepping through the types relies on their constants being consecutive from gray8 to
    // float_rgb.
    for (uint32_t type = pixel_type_gray8; type <= pixel_type_float_rgb; type++)
        for (const shape &s : shapes)
            for (int32_t mode = 0; mode <= 1; mode++)
            {
                // At radius 127 the largest 8-bit box sum is 255 * 255 = 65025. At 128 it is 257 *
                // 255 = 65535, the last 16-bit value, which leaves no room for a rounding term.
                if (s.r > 100 && type != pixel_type_gray8 && type != pixel_type_rgb24)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " " << s.w << "x" << s.h << " r " << s.r << " mode " << mode);
                test_buffer in(type, s.w, s.h);
                fill_random(in.get(), type * 1000 + uint32_t(s.w * s.r + mode));
                test_buffer expected;
                literal_blur(in.get(), expected.get(), s.r, mode);
                test_buffer one, many, strips;
                // The single-thread result is the reference for the other two. It is compared with
                // the literal blur with a tolerance for floats, but eight threads and the strip
                // version must match it byte for byte.
                set_processor_count(1);
                ASSERT_FALSE(blur_two_pass(in.get(), one.get(), s.r, mode, false, false));
                set_processor_count(8);
                ASSERT_FALSE(blur_two_pass(in.get(), many.get(), s.r, mode, false, false));
                ASSERT_FALSE(gaussian_blur_image(in.get(), strips.get(), s.r, mode));
                EXPECT_TRUE(same_samples(expected.b, one.b));
                EXPECT_TRUE(same_rows(one.b, many.b));
                EXPECT_TRUE(same_rows(one.b, strips.b));
            }
}

TEST_F(blur_engine, a_white_dot_spreads_as_a_tent_rounded_after_each_box)
{
    test_buffer in(pixel_type_gray8, 9, 9);
    *px8(in.b, 4, 4) = 255;
    test_buffer out;
    ASSERT_FALSE(blur_two_pass(in.get(), out.get(), 1, 0, false, false));
    // The column pass turns 255 into 28, 57, 85, 57, 28 down column 4. In the centre row 85
    // spreads to 28, 28, 28 after one box and to 9, 19, 28, 19, 9 after the second. Rounding only
    // once at the end would not give exactly these steps.
    EXPECT_EQ(*px8(out.b, 4, 4), 28);
    EXPECT_EQ(*px8(out.b, 3, 4), 19);
    EXPECT_EQ(*px8(out.b, 4, 5), 19);
    // Row 5 starts from 57, which becomes 19, 19, 19. The second box then gives (19 + 19) / 3 =
    // 12.67, rounded to 13, one pixel beside the centre.
    EXPECT_EQ(*px8(out.b, 5, 5), 13);
    EXPECT_EQ(*px8(out.b, 3, 3), 13);
    EXPECT_EQ(*px8(out.b, 6, 4), 9);
    EXPECT_EQ(*px8(out.b, 4, 2), 9);
    // Two boxes of radius 1 reach two pixels, so nothing arrives at a distance of three.
    EXPECT_EQ(*px8(out.b, 7, 4), 0);
}

TEST_F(blur_engine, one_box_averages_rounded_and_copies_the_ends)
{
    struct line_case
    {
        std::vector<uint8_t> in, out;
    };
    // In the second case 11 / 3 rounds to 4, 2 / 3 to 1 and 8 / 3 to 3, while 9 and 7 at the ends
    // have no full window and are copied.
    const line_case cases[] = {
        {{0, 0, 255, 0, 0}, {0, 85, 85, 85, 0}},
        {{9, 1, 1, 0, 7}, {9, 4, 1, 3, 7}},
    };
    for (const line_case &c : cases)
    {
        // Filled with 99, which no expected line contains, so a sample left unwritten shows up.
        std::vector<uint8_t> out(c.in.size(), 99);
        box_blur_line(pixel_type_gray8, c.in.data(), out.data(), int32_t(c.in.size()), 1, 0);
        EXPECT_EQ(out, c.out);
    }
    const float in[] = {0.0f, 0.0f, 3.0f, 0.0f, 0.0f};
    float out[5];
    box_blur_line(pixel_type_float_gray, in, out, 5, 1, 0);
    // Float lines are averaged without rounding: 3 / 3 is 1.
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST_F(blur_engine, a_blur_keeps_the_mean_of_a_random_image_within_a_tenth_of_a_level)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_rgb48})
        for (int32_t r : {1, 3, 10})
        {
            test_buffer in(type, 300, 200);
            fill_random(in.get(), 77 + uint32_t(r));
            test_buffer out;
            ASSERT_FALSE(blur_two_pass(in.get(), out.get(), r, 0, false, false));
            const bool wide = type == pixel_type_rgb48;
            const int32_t samples = 300 * (type == pixel_type_gray8 ? 1 : 3);
            double before = 0, after = 0;
            for (int32_t y = 0; y < 200; y++)
                for (int32_t i = 0; i < samples; i++)
                {
                    before += wide ? reinterpret_cast<const uint16_t *>(in.b.rows[y])[i] : in.b.rows[y][i];
                    after += wide ? reinterpret_cast<const uint16_t *>(out.b.rows[y])[i] : out.b.rows[y][i];
                }
            // Dividing 16-bit sums by 257 brings them to the 8-bit scale, since 65535 / 257 = 255.
            // The limit of 0.1 then means the same for every type.
            const double levels = double(samples) * 200 * (wide ? 257.0 : 1.0);
            EXPECT_NEAR(after / levels, before / levels, 0.1) << "type " << type << " r " << r;
        }
}

TEST_F(blur_engine, radius_zero_copies_with_profile_and_tags_and_bilevel_is_refused)
{
    test_buffer in(pixel_type_rgb48, 7, 5);
    fill_random(in.get(), 3);
    const uint8_t profile[] = {1, 2, 3, 4};
    ASSERT_FALSE(set_pixel_buffer_profile(in.get(), profile, 4));
    // The length of 3 counts the terminating null of "ab".
    ASSERT_FALSE(add_metadata_tag(in.get(), 270, tag_type_ascii, 3, "ab"));
    for (bool strips : {false, true})
    {
        test_buffer out;
        // Both entry points go through the same checks; with radius zero each copies the pixels,
        // the profile and the tags.
        ASSERT_FALSE(strips ? gaussian_blur_image(in.get(), out.get(), 0, 0)
                            : blur_two_pass(in.get(), out.get(), 0, 0, false, false));
        EXPECT_TRUE(same_rows(in.b, out.b));
        ASSERT_EQ(out.b.profile_size, 4);
        EXPECT_EQ(std::memcmp(out.b.profile, profile, 4), 0);
        EXPECT_NE(find_metadata_tag(out.get(), 270), nullptr);
    }
    test_buffer blurred;
    ASSERT_FALSE(blur_two_pass(in.get(), blurred.get(), 2, 0, false, false));
    // With a real radius the two differ: blur_two_pass gives an output without the profile, while
    // gaussian_blur_image carries it over.
    EXPECT_EQ(blurred.b.profile, nullptr);
    test_buffer kept;
    ASSERT_FALSE(gaussian_blur_image(in.get(), kept.get(), 2, 0));
    EXPECT_EQ(kept.b.profile_size, 4);

    test_buffer bilevel(pixel_type_bilevel, 8, 8);
    // The output already holds an image, which shows that a refused type returns before the output
    // is touched.
    test_buffer untouched(pixel_type_gray8, 3, 3);
    *px8(untouched.b, 1, 1) = 42;
    EXPECT_TRUE(blur_two_pass(bilevel.get(), untouched.get(), 1, 0, false, false));
    EXPECT_EQ(untouched.b.width, 3);
    EXPECT_EQ(*px8(untouched.b, 1, 1), 42);
}

TEST_F(blur_engine, constant_images_stay_constant_to_every_edge)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (int32_t r : {1, 4, 30})
        {
            // Radius 30 is larger than both sides of the 19x11 image, so mirroring has to work
            // beyond one image length.
            test_buffer in(type, 19, 11);
            // Setting every byte alike makes each 16-bit sample 0x9d9d, so the byte comparison
            // below works for both depths.
            for (int32_t y = 0; y < 11; y++)
                std::memset(in.b.rows[y], 0x9d, size_t(in.b.row_bytes));
            test_buffer out;
            ASSERT_FALSE(blur_two_pass(in.get(), out.get(), r, 0, false, false));
            for (int32_t y = 0; y < 11; y++)
                for (int32_t i = 0; i < 19 * get_pixel_size(type); i++)
                    ASSERT_EQ(out.b.rows[y][i], 0x9d) << type << " r " << r;
        }
}

TEST_F(blur_engine, colour_only_keeps_every_largest_channel_and_leaves_grays_alone)
{
    test_buffer in(pixel_type_rgb24, 31, 23);
    fill_random(in.get(), 77);
    // A gray block: R = G = B there, and around it colour that must not leak in by value.
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
            std::memset(px8(in.b, x, y), 120, 3);
    test_buffer out;
    ASSERT_FALSE(blur_two_pass(in.get(), out.get(), 3, 1, false, false));
    for (int32_t y = 0; y < 23; y++)
        for (int32_t x = 0; x < 31; x++)
        {
            const uint8_t *a = px8(in.b, x, y), *b = px8(out.b, x, y);
            // Mode 1 may change the smaller channels, but the largest channel of each pixel has to
            // stay exactly as it was.
            ASSERT_EQ(std::max({a[0], a[1], a[2]}), std::max({b[0], b[1], b[2]})) << x << "," << y;
        }
    test_buffer gray(pixel_type_rgb48, 12, 9);
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 12; x++)
            std::fill_n(px16(gray.b, x, y), 3, uint16_t(x * 5000 + y * 300));
    test_buffer gray_out;
    ASSERT_FALSE(blur_two_pass(gray.get(), gray_out.get(), 2, 1, false, false));
    // The brightness varies from pixel to pixel, but with equal channels there is no colour to
    // blur, so the image comes back unchanged.
    EXPECT_TRUE(same_rows(gray.b, gray_out.b));

    // A single-channel image has no colour to separate, so mode 1 blurs it just as mode 0 does
    // instead of leaving it alone.
    test_buffer mono(pixel_type_gray16, 12, 9);
    fill_random(mono.get(), 5);
    test_buffer mode0, mode1;
    ASSERT_FALSE(blur_two_pass(mono.get(), mode0.get(), 2, 0, false, false));
    ASSERT_FALSE(blur_two_pass(mono.get(), mode1.get(), 2, 1, false, false));
    EXPECT_TRUE(same_rows(mode0.b, mode1.b));
}

// Any strip that asks whether to stop is told yes, because nonzero means stop.
uint8_t stop_now()
{
    return 1;
}

TEST_F(blur_engine, a_cancel_fails_and_frees_the_output)
{
    // The hook stays set for both calls below and is cleared by TearDown.
    strip_hooks.batch_stop_request = stop_now;
    test_buffer in(pixel_type_rgb24, 40, 30);
    test_buffer out, strips;
    EXPECT_TRUE(blur_two_pass(in.get(), out.get(), 2, 0, false, false));
    // A cancelled blur returns failure and leaves no partly filled image behind, so a caller must
    // not read the output.
    EXPECT_EQ(out.b.rows, nullptr);
    EXPECT_TRUE(gaussian_blur_image(in.get(), strips.get(), 2, 0));
    EXPECT_EQ(strips.b.rows, nullptr);
}

} // namespace
