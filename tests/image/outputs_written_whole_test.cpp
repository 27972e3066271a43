// The image routines whose outputs take blocks freed lately must write every sample: each runs
// twice, with the buffers taken for overwriting first filled with all bits clear and then all
// set, and the two outputs must match.  The cases reach the paths that write no source pixel:
// rectangles and masks partly outside the source, bilevel sources, float thumbnails.
#include <gtest/gtest.h>

#include <string>

#include "image/area_average.h"
#include "image/blur_engine.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "tests/image/pixel_test_support.h"

namespace
{

using image_routine = bool (*)(const pixel_buffer *, pixel_buffer *);

// Pairs one routine with the pixel types it is run on. Further arguments are fixed inside lambdas
// without captures, because only those convert to the plain function pointer in run.
struct written_whole_case
{
    const char *name;
    uint32_t types; // the inputs', as bits of their pixel types
    image_routine run;
};

// Lets a set of pixel types be kept in one uint32_t, so a type must stay below 32. For the
// constants below, a larger one would not compile.
constexpr uint32_t bit(uint32_t type)
{
    return uint32_t(1) << type;
}
constexpr uint32_t bilevel = bit(pixel_type_bilevel), integer = bit(pixel_type_gray8) | bit(pixel_type_rgb24) |
                                                                bit(pixel_type_gray16) | bit(pixel_type_rgb48);
constexpr uint32_t floats = bit(pixel_type_float_gray) | bit(pixel_type_float_rgb), all = bilevel | integer | floats;

// The second output of extract_rect8: the input taken as its own mask.
bool extract_mask8(const pixel_buffer *in, pixel_buffer *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // extract_rect8 writes the picture and the mask in one call. The picture is not wanted here,
    // so it goes into a scratch buffer that is freed whether or not the call failed, and only the
    // mask reaches out.
    pixel_buffer picture{};
    const bool failed = extract_rect8(in, in, x0, y0, x1, y1, &picture, out);
    free_pixel_buffer(&picture);
    return failed;
}

// The sizes are chosen against the 31 x 17 input. The rectangle from (-4, -3) to (40, 25)
// overhangs it on every side, while columns -9 to -2 and 35 to 44 miss it entirely, so those
// outputs hold nothing but filler. Resampling covers shrinking, enlarging and, with 40 x 9, both
// at once. Types that a routine refuses are left out of its mask, such as bilevel for add_fringe
// and floats for extract_rect. A new routine belongs here once its output takes reused blocks.
const written_whole_case written_whole_cases[] = {
    {"blur_two_pass", integer | floats,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return blur_two_pass(in, out, 2, blur_all_channels, false, false); }},
    {"blur_two_pass colour only", integer | floats,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return blur_two_pass(in, out, 3, blur_colour_only, false, false); }},
    {"gaussian_blur_image", integer | floats,
     [](const pixel_buffer *in, pixel_buffer *out) { return gaussian_blur_image(in, out, 2, blur_all_channels); }},
    {"mirror", all, mirror_pixel_buffer},
    {"rotate_180", all, rotate_pixel_buffer_180},
    {"flip", all, flip_pixel_buffer},
    {"transpose", all, transpose_pixel_buffer},
    {"rotate_90_cw", all, rotate_pixel_buffer_90_cw},
    {"transverse", all, transverse_pixel_buffer},
    {"rotate_90_ccw", all, rotate_pixel_buffer_90_ccw},
    {"invert", all, invert_pixel_buffer},
    {"copy", all, [](const pixel_buffer *in, pixel_buffer *out) { return copy_pixel_buffer(in, out); }},
    {"add_fringe", integer, [](const pixel_buffer *in, pixel_buffer *out) { return add_fringe(in, out, 3, 2, false); }},
    {"extract_rect inside", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return extract_rect(in, 2, 1, 20, 12, out); }},
    {"extract_rect over the edges", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return extract_rect(in, -4, -3, 40, 25, out); }},
    {"extract_rect8 over the edges", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return extract_rect8(in, nullptr, -4, -3, 40, 25, out, nullptr); }},
    {"extract_rect8 left of and below the source", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return extract_rect8(in, nullptr, -9, -6, -2, 3, out, nullptr); }},
    {"extract_rect8 mask over the edges", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return extract_mask8(in, out, -4, -3, 40, 25); }},
    {"extract_rect8 mask right of and above the source", bilevel | integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return extract_mask8(in, out, 35, 20, 44, 29); }},
    {"resample bilinear smaller", all,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return resample_image(in, out, 13, 11, 72, resample_bilinear, 0, false); }},
    {"resample bicubic larger", all,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return resample_image(in, out, 45, 23, 72, resample_bicubic, -0.5, false); }},
    {"resample nearest", all,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return resample_image(in, out, 40, 9, 72, resample_nearest, 0, false); }},
    {"resample_image_nearest", all,
     [](const pixel_buffer *in, pixel_buffer *out) { return resample_image_nearest(in, out, 47, 12); }},
    {"area_average", integer,
     [](const pixel_buffer *in, pixel_buffer *out) { return area_average_image(in, out, 12, 7); }},
    {"make_thumbnail", all, [](const pixel_buffer *in, pixel_buffer *out) { return make_thumbnail(in, out, 20, 20); }},
    {"scale_pixel_buffer_to_fit turned", all,
     [](const pixel_buffer *in, pixel_buffer *out)
     { return scale_pixel_buffer_to_fit(in, 3, 2, 28, 15, out, 16, 24, true); }},
    {"convert_rgb48_to_rgb24", bit(pixel_type_rgb48), convert_rgb48_to_rgb24},
    {"convert_rgb24_to_gray8", bit(pixel_type_rgb24), convert_rgb24_to_gray8},
    {"convert_gray16_to_float", bit(pixel_type_gray16), convert_gray16_to_float},
    {"convert_bilevel_to_rgb24", bilevel, convert_bilevel_to_rgb24},
};

// The routine's output over a pattern input, with blocks taken for overwriting filled with fill.
bool run_filled(const written_whole_case &c, const pixel_buffer *in, int fill, pixel_buffer *out)
{
    // The fill must be set before the routine runs, since it is applied when a block is handed
    // out.
    set_overwrite_fill(fill);
    pixel_buffer made{};
    const bool failed = c.run(in, &made);
    // The fill is a global setting, so it is switched off right after the routine, before the
    // result is copied and before any check. Otherwise it would carry over into later allocations
    // and tests.
    set_overwrite_fill(-1);
    EXPECT_FALSE(failed);
    // The caller gets a copy, made only after a successful run, and the routine's own buffer is
    // freed in both cases. That leaves its blocks free for reuse by the next run.
    const bool copied = !failed && !copy_pixel_buffer(&made, out);
    free_pixel_buffer(&made);
    return copied;
}

TEST(image_outputs_written_whole, no_sample_keeps_the_old_bytes_of_a_reused_block)
{
    // Counts through the types by value, which relies on their numbers running without a gap from
    // bilevel to float RGB.
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_float_rgb; type++)
    {
        // A width of 31 is not a multiple of 8, so bilevel rows end in a partly used byte, and 17
        // rows leave a remainder for code that works in steps.
        test_buffer in(type, 31, 17);
        fill_pattern(in.get(), type);
        for (const written_whole_case &c : written_whole_cases)
        {
            if (!(c.types & bit(type)))
                continue;
            // run_filled reports failures without naming the routine, so the trace adds the case
            // and type to each message.
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
            pixel_buffer low{}, high{};
            ASSERT_TRUE(run_filled(c, in.get(), 0x00, &low));
            ASSERT_TRUE(run_filled(c, in.get(), 0xff, &high));
            // Two empty outputs would match without proving anything, so the result must have
            // pixels as well.
            EXPECT_TRUE(has_pixels(&low));
            // A sample that was not written holds 0x00 bytes in one output and 0xff bytes in the
            // other: a 16-bit gray sample would read 0 against 65535. Samples that were written
            // depend only on the input, which is the same for both runs.
            EXPECT_TRUE(same_rows(low, high));
            free_pixel_buffer(&low);
            free_pixel_buffer(&high);
        }
    }
}

} // namespace
