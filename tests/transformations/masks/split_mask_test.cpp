// Split Mask through its run entry: the alpha at known and unknown trimap pixels, on gray and
// colour at both depths, and every input it refuses.
#include <gtest/gtest.h>

#include "tests/transformations/masks/matting_fixture.h"

namespace
{

// Fixture for the tests below: a run reads the photo and the three inputs of result, in slot order
// trimap, White, Black, and the tests then read the 8-bit alpha in result->output.
class split_mask_test : public matting_test
{
protected:
    // Photo, White and Black of one type, 6 x 4; a trimap white at (0, 0), black at (1, 0),
    // unknown elsewhere.
    void make_inputs(uint32_t type, int i, int w, int b)
    {
        // Comes first, as the lines below fill the photo and the input slots of result.
        make_result(3);
        // alloc_pixel_buffer returns true on failure. ASSERT_FALSE returns from the enclosing
        // function, so it fits only a function that returns void.
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, 6, 4, 72.0));
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 6; x++)
                set(photo->output, x, y, i);
        // One white and one black pixel are set by hand because a trimap without a black pixel is
        // refused, as a later test shows.
        image *trimap = solid(pixel_type_gray8, 6, 4, 128, u"Trimap");
        trimap->output.rows[0][0] = 255;
        trimap->output.rows[0][1] = 0;
        result->inputs[0] = trimap;
        result->inputs[1] = solid(type, 6, 4, w, u"White");
        result->inputs[2] = solid(type, 6, 4, b, u"Black");
    }

    // The default (3, 2) lies in the unknown part of the trimap. The pixel is read as one byte,
    // which holds for a gray8 output only.
    int alpha(int32_t x = 3, int32_t y = 2) { return result->output.rows[y][x]; }
};

} // namespace

// The alpha follows (I - B) / (W - B), held to 0 to 1 and scaled to 255. I 125 between B 50 and W
// 200 gives 75 / 150, 127.5, rounded to 128. W may be darker than B: I 210, W 50, B 200 gives 10 /
// -150, held to 0.
TEST_F(split_mask_test, unknown_pixels_lie_between_black_and_white_and_known_ones_keep_the_trimap)
{
    struct known
    {
        uint32_t type;
        int i, w, b, want;
    };
    // Equal W and B leave nothing to divide by, and the pixel stays at the unknown level 128. For
    // rgb24, 60 / 150 gives 0.4 and so 102. The 16-bit cases still give an alpha on the 8-bit
    // scale.
    for (const known &k : {known{pixel_type_gray8, 125, 200, 50, 128}, known{pixel_type_gray8, 210, 200, 50, 255},
                           known{pixel_type_gray8, 40, 200, 50, 0}, known{pixel_type_gray8, 125, 50, 200, 128},
                           known{pixel_type_gray8, 210, 50, 200, 0}, known{pixel_type_gray8, 40, 50, 200, 255},
                           known{pixel_type_gray8, 99, 77, 77, 128}, known{pixel_type_gray16, 35000, 60000, 10000, 128},
                           known{pixel_type_rgb24, 110, 200, 50, 102}, known{pixel_type_rgb24, 30, 30, 30, 128},
                           known{pixel_type_rgb48, 60000, 50000, 10000, 255}})
    {
        make_inputs(k.type, k.i, k.w, k.b);
        ASSERT_EQ(run(u"split_mask 0"), 0) << k.type << " " << k.i;
        EXPECT_EQ(result->output.type, pixel_type_gray8);
        EXPECT_EQ(alpha(), k.want) << k.type << " I " << k.i << " W " << k.w << " B " << k.b;
        EXPECT_EQ(alpha(0, 0), 255);
        EXPECT_EQ(alpha(1, 0), 0);
    }
}

// The projection of (100, 100, 160) on the line to (200, 200, 200) is the mean 120, so the alpha
// is 0.6 x 255 = 153. Taking one channel alone would give 128 or 204.
TEST_F(split_mask_test, a_colour_off_the_line_counts_by_its_projection)
{
    make_inputs(pixel_type_rgb24, 0, 200, 0);
    // B = black, W = (200, 200, 200): (100, 100, 160) projects to 120 / 200.
    px8(photo->output, 3, 2)[0] = 160, px8(photo->output, 3, 2)[1] = 100, px8(photo->output, 3, 2)[2] = 100;
    ASSERT_EQ(run(u"split_mask 0"), 0);
    EXPECT_EQ(alpha(), 153);
}

// The order of the steps shows the order of the checks: from the all-white trimap on, White and
// Black still mismatch the photo, but the trimap's message is the one expected.
TEST_F(split_mask_test, missing_or_mismatched_inputs_stop_the_run_with_a_black_output)
{
    make_inputs(pixel_type_gray8, 100, 200, 50);
    // Kept so that the next step can put the good White back and fail on Black alone.
    image *white = result->inputs[1];
    result->inputs[1] = nullptr;
    expect_stopped(run(u"split_mask 0"), u"No white image");
    result->inputs[1] = white;
    result->inputs[2] = solid(pixel_type_gray16, 6, 4, 0, u"Wide black");
    expect_stopped(run(u"split_mask 0"), u"Black and White images must be the same type");
    result->inputs[2] = solid(pixel_type_gray8, 5, 4, 0, u"Narrow black");
    expect_stopped(run(u"split_mask 0"), u"Black and White images must be the same dimemensions");
    // White and Black now agree with each other in type and size, so only the comparison with the
    // gray photo is left to fail.
    result->inputs[1] = solid(pixel_type_rgb24, 6, 4, 0, u"Colour white");
    result->inputs[2] = solid(pixel_type_rgb24, 6, 4, 0, u"Colour black");
    expect_stopped(run(u"split_mask 0"), u"Black and White images must be the same type as the input image");
    result->inputs[0] = solid(pixel_type_gray8, 6, 4, 255, u"All white");
    expect_stopped(run(u"split_mask 0"), u"No black mask pixels in trimap");
    // This trimap has no white pixel either, so the type must be checked before the levels are
    // looked for. The same holds for the size in the next step.
    result->inputs[0] = solid(pixel_type_gray16, 6, 4, 0, u"Wide trimap");
    expect_stopped(run(u"split_mask 0"), u"Trimap must be an 8-bit mask");
    result->inputs[0] = solid(pixel_type_gray8, 9, 4, 0, u"Wide trimap");
    expect_stopped(run(u"split_mask 0"), u"Trimap must be the same size as the input image");
    result->inputs[0] = nullptr;
    expect_stopped(run(u"split_mask 0"), u"No trimap");
}

TEST_F(split_mask_test, sure_runs_and_lone_unknown_pixels_in_a_wide_row)
{
    // 21 wide: sure pixels in runs longer than eight and in mixes of 0 and 255, unknown pixels
    // at the ends of runs and in the last few pixels.  White 255 and Black 0 make the alpha of an
    // unknown pixel its photo level.
    const char *rows[3] = {"11111111102222222220?", "010101011100110000111", "0000000?111111111?11?"};
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        // Everything is built afresh for each type, since White and Black must have the photo's
        // type.
        make_result(3);
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, 21, 3, 72.0));
        image *trimap = solid(pixel_type_gray8, 21, 3, 0, u"Trimap");
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < 21; x++)
            {
                set(photo->output, x, y, 10 * x + y + 1);
                // Any character but 1 and 0 means unknown, so 2 and ? both become 128.
                const char c = rows[y][x];
                trimap->output.rows[y][x] = c == '1' ? 255 : c == '0' ? 0 : 128;
            }
        result->inputs[0] = trimap;
        result->inputs[1] = solid(type, 21, 3, 255, u"White");
        result->inputs[2] = solid(type, 21, 3, 0, u"Black");
        ASSERT_EQ(run(u"split_mask 0"), 0) << type;
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < 21; x++)
            {
                const char c = rows[y][x];
                // Photo levels run from 1 to 10 x 20 + 2 + 1 = 203, so an unknown pixel never
                // expects 0 or 255 and cannot pass by being taken for a sure one.
                const int want = c == '1' ? 255 : c == '0' ? 0 : 10 * x + y + 1;
                EXPECT_EQ(alpha(x, y), want) << type << " at " << x << ", " << y;
            }
    }
}
