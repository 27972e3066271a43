// Size to Fit through its command line and size_image_to_fit: the border of Scale to fit, the
// sizes of the methods, autorotate, tiling, Crop to fill and the refused targets.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/geometry/fit_and_level.h"

// Checks resizing to a target size along two routes. Some tests make a source picture with
// input(), pass a string of keys to run() and read result->output or result->error_text. Others
// call size_image_to_fit directly with an output buffer of their own, which they free after a
// success. A zero or false return means success on both routes. The last test resizes nothing: it
// sends a settings line through the descriptor and compares the text that comes back. Rows are
// stored bottom first, so row 0 is the bottom of the picture.
TRANSFORMATION_DESCRIPTOR(size_to_fit);

namespace
{

class size_to_fit_test : public run_entry_test
{
protected:
    size_to_fit_test() : run_entry_test(u"size_to_fit", u"Size to Fit", 300, 200) {}

    // Fills the picture with one level, so that resampling cannot change a sample and any other
    // value must come from the border. The loop writes one byte per sample, so type must be gray8
    // or rgb24.
    pixel_buffer &flat_input(uint32_t type, int32_t w, int32_t h, uint8_t level)
    {
        pixel_buffer &in = input(type, w, h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w * (type == pixel_type_rgb24 ? 3 : 1); x++)
                in.rows[y][x] = level;
        return in;
    }
};

TEST_F(size_to_fit_test, scale_to_fit_centres_the_image_between_border_rows)
{
    pixel_buffer &in = flat_input(pixel_type_gray8, 3000, 2000, 100);
    pixel_buffer out{};
    // 3000 x 2000 shrinks by 3 to 1000 x 666, the fraction dropped; the 334 rows left over split
    // into 167 and 167.
    ASSERT_FALSE(size_image_to_fit(&in, &out, fit_scale_to_fit, 255, 255, 255, 1000, 1000, 150));
    EXPECT_EQ(out.width, 1000);
    EXPECT_EQ(out.height, 1000);
    EXPECT_EQ(out.resolution, 150);
    // 666 rows of image with 167 border rows below and 167 above.
    for (int32_t y : {0, 166, 833, 999})
        EXPECT_EQ(out.rows[y][500], 255) << y;
    // 167 and 832 are the first and last image rows, next to the border rows 166 and 833 tested
    // above.
    for (int32_t y : {167, 500, 832})
        EXPECT_EQ(out.rows[y][500], 100) << y;
    free_pixel_buffer(&out);
}

TEST_F(size_to_fit_test, output_sizes_by_method_and_autorotate)
{
    struct size_case
    {
        const char16_t *keys;
        int32_t width, height;
    } cases[] = {
        {u" method 4 nx 1000 ny 1000", 1000, 666},
        {u" method 1 nx 1000 ny 1000 autorotate 0", 1000, 1000},
        {u" method 3 nx 50 ny 70 autorotate 0", 50, 70},
        {u" method 0 nx 1200 ny 1800", 1800, 1200},
        {u" method 0 nx 1200 ny 1800 autorotate 0", 1200, 1800},
        {u" method 0 nx 900 ny 900", 900, 900},
        // Crop to fill is always the target, whatever box the line holds.
        {u" method 5 nx 100 ny 80 cx0 0.1 cx1 0.9", 100, 80},
        {u" method 5 nx 4000 ny 2500", 4000, 2500},
        // Outside the list: a copy.
        {u" method 9 nx 10 ny 10", 3000, 2000},
    };
    // The input is landscape, so with autorotate left on a 1200 x 1800 target turns into 1800 x
    // 1200, while a square one stays as it is.
    flat_input(pixel_type_gray8, 3000, 2000, 100);
    for (const size_case &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.width, c.width) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.height, c.height) << utf16_to_utf8(c.keys);
    }
}

TEST_F(size_to_fit_test, defaults_copy_the_input)
{
    // With no keys the target is the input's own size and the method is 0, so the samples must
    // come through unchanged.
    input(pixel_type_rgb48, 30, 20);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
}

TEST_F(size_to_fit_test, tile_repeats_the_box_from_the_bottom_left_corner)
{
    pixel_buffer &in = input(pixel_type_rgb24, 401, 201);
    // Box fractions span the size less one and both ends count: 0.2475 * 400 = 99 gives columns 0
    // to 99, and 0.245 * 200 = 49 gives rows 0 to 49, a cell of 100 x 50.
    ASSERT_EQ(run(u" method 2 nx 250 ny 120 autorotate 0 cx0 0 cy0 0 cx1 0.2475 cy1 0.245"), 0);
    const pixel_buffer &out = result->output;
    ASSERT_EQ(out.width, 250);
    ASSERT_EQ(out.height, 120);
    // 49/50 and 99/100 lie on either side of a seam; 119 and 249 fall in a third copy that is cut
    // short, at cell row 19 and column 49.
    for (int32_t y : {0, 49, 50, 119})
        for (int32_t x : {0, 99, 100, 249})
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(sample_at(out, x, y, c), sample_at(in, x % 100, y % 50, c)) << x << "," << y;
}

TEST_F(size_to_fit_test, a_box_from_the_line_outside_the_input_is_clamped_before_tiling)
{
    pixel_buffer &in = input(pixel_type_gray16, 40, 30);
    // cx1 7 is held at 1 and cy0 -3 at 0. The left edge is 0.5 * 39 = 19.5, rounded to 20, so the
    // box covers columns 20 to 39, exactly the 20 columns asked for.
    ASSERT_EQ(run(u" method 2 nx 20 ny 20 cx0 0.5 cy0 -3 cx1 7 cy1 0.5"), 0);
    EXPECT_EQ(sample_at(result->output, 0, 0), sample_at(in, 20, 0));
    EXPECT_EQ(sample_at(result->output, 19, 0), sample_at(in, 39, 0));
}

TEST_F(size_to_fit_test, every_integer_type_fits_a_video_frame_and_floats_are_refused)
{
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        pixel_buffer &in = input(type, 64, 48);
        pixel_buffer out{};
        // 64 x 48 halves to 32 x 24, which leaves 4 border rows at the bottom and 4 at the top;
        // row 0, sampled below, is therefore border.
        ASSERT_FALSE(size_image_to_fit(&in, &out, fit_scale_to_fit, 0, 0, 0, 32, 32, 100)) << type;
        // Bilevel input comes out as gray8, which also lets sample_at read it, as that helper does
        // not handle bilevel rows.
        EXPECT_EQ(out.type, type == pixel_type_bilevel ? pixel_type_gray8 : type);
        EXPECT_EQ(out.width, 32);
        EXPECT_EQ(out.height, 32);
        EXPECT_EQ(out.resolution, 100);
        EXPECT_EQ(sample_at(out, 16, 0), 0) << "black border";
        free_pixel_buffer(&out);
    }
    for (int32_t method : {fit_scale_to_fit, fit_tile, fit_crop_to_fill})
    {
        input(pixel_type_float_gray, 16, 16);
        // The method is written as a single character, which works only for values 0 to 9.
        EXPECT_NE(run(u" method " + std::u16string(1, char16_t(u'0' + method)) + u" nx 8 ny 8"), 0);
        EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
    }
}

TEST_F(size_to_fit_test, a_target_below_one_pixel_fails_with_its_reason)
{
    struct target_case
    {
        const char16_t *keys, *error;
    } cases[] = {
        {u" nx 0 ny 10", u"Illegal image width: 0"},
        {u" nx 10 ny -4", u"Illegal image height: -4"},
        {u" method 2 nx 0 ny 10", u"Illegal image width: 0"},
    };
    input(pixel_type_gray8, 20, 20);
    for (const target_case &c : cases)
    {
        EXPECT_NE(run(c.keys), 0);
        EXPECT_EQ(std::u16string(result->error_text), c.error);
    }
    pixel_buffer out{};
    // The direct call must fail too and leave the zeroed buffer without rows, so there is nothing
    // to free here.
    EXPECT_TRUE(size_image_to_fit(&source->output, &out, fit_scale_to_fit, 0, 0, 0, 0, 5, 72));
    EXPECT_EQ(out.rows, nullptr);
}

TEST_F(size_to_fit_test, the_line_reads_back_as_written)
{
    input(pixel_type_rgb24, 300, 200);
    // Nearly all the values differ from the defaults listed below, so a key that was dropped or
    // not read would show up in the comparison.
    const std::u16string line = u"size_to_fit 0 method 5 nx 120 ny 80 units 2 dpi 254 autorotate 0 border_color ff8040 "
                                u"cx0 0.1 cy0 0.2 cx1 0.7 cy1 0.9 display 2 auto_preview 1";
    EXPECT_EQ(rewrite_described_line(size_to_fit_transformation, source, line), line);
    // A bare line comes back with all its keys written out; nx and ny are taken from the 300 x 200
    // input.
    EXPECT_EQ(rewrite_described_line(size_to_fit_transformation, source, u"size_to_fit 0"),
              u"size_to_fit 0 method 0 nx 300 ny 200 units 0 dpi 72 autorotate 1 border_color ffffff cx0 0 cy0 0 "
              u"cx1 1 cy1 1 display 2 auto_preview 1");
}

} // namespace
