// Stack Images through its command line: the placeholder, the operations on known values and
// against numpy, the refusals in their order, and the calibration curves from gray targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/compositing/stack_images.h"

namespace
{

// Runs the stack entry from command lines and compares its pixels with known values, with numpy
// and with its own 16-bit result, then tests the curves built from gray targets. One fixture keeps
// a result image whose input slots are filled with fresh images; run sends a line and leaves the
// outcome in the output or the error text. Slots keep their images between runs, so a test that
// changes type or size has to refill or clear them. The other fixture draws three targets from
// level arrays and hands them to the curve builder.
class stack_images_test : public image_tree_test
{
protected:
    image *stack = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        ASSERT_FALSE(create_top_level_image(&stack, 0, 0, 16, 16, bypass_top_level, u"Stack Images"));
    }

    // Each line gets the entry's name in front, so a test passes only its own keys. No source
    // image is given: the pixels come from the slots alone. 0 means success, and on failure the
    // text is in stack->error_text.
    uint8_t run(const std::u16string &line)
    {
        return run_line(run_entry_of(u"stack_images"), nullptr, stack, u"stack_images 0 " + line);
    }

    // Makes a new image on each call and points the slot at it. An image that was in the slot
    // before just loses its place there, so pointers to it held by a test are not touched.
    image *input(int slot, uint32_t type, int32_t w, int32_t h)
    {
        image *img = top(u"Input");
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, type, w, h, 72));
        stack->inputs[slot] = img;
        return img;
    }

    // Only for buffers of 16-bit samples. The index counts samples, not pixels: in an RGB row,
    // channel c of pixel x is at 3 * x + c.
    static uint16_t *row16(image *img, int32_t y) { return reinterpret_cast<uint16_t *>(img->output.rows[y]); }
};

} // namespace

TEST_F(stack_images_test, no_input_gives_the_placeholder_and_one_gray_input_comes_through_blend)
{
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(stack->output.type, pixel_type_gray8);
    EXPECT_EQ(stack->output.width, 320);
    EXPECT_EQ(stack->output.height, 240);

    image *one = input(0, pixel_type_gray8, 7, 3);
    fill_pattern(&one->output, 5);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(stack->output.type, pixel_type_gray16);
    // Factor 257 spreads 8 bits over the full 16: 0 stays 0, 1 becomes 257 and 255 becomes 65535.
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 7; x++)
            ASSERT_EQ(row16(stack, y)[x], one->output.rows[y][x] * 257);
    ASSERT_EQ(run(u"convert16 0"), 0);
    EXPECT_TRUE(same_rows(stack->output, one->output));

    // A disabled amount weighs nothing: only the second input counts.
    image *two = input(1, pixel_type_gray8, 7, 3);
    fill_pattern(&two->output, 9);
    // The number after v1 is the amount, and -1 there disables it. The double primes are the
    // quotation marks of a command line.
    ASSERT_EQ(run(u"convert16 0 amount1 v1 -1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033"), 0);
    EXPECT_TRUE(same_rows(stack->output, two->output));
}

TEST_F(stack_images_test, an_input_without_a_brightness_curve_keeps_its_levels_beside_one_with_a_curve)
{
    image *a = input(0, pixel_type_gray16, 1, 1), *b = input(1, pixel_type_gray16, 1, 1);
    row16(a, 0)[0] = 10000;
    row16(b, 0)[0] = 60000;
    // Only input 2 has a curve (halving); Pick Lightest and Pick Darkest see input 1 as it is.
    ASSERT_EQ(run(u"operation 2 precurve2 2 1 0 0 255 127"), 0);
    // The curve takes 60000 to about 29882, still above the 10000 of input 1, so the lightest
    // value must come from the curved input. The tolerance of 300 leaves room for the precision of
    // the curve.
    EXPECT_NEAR(row16(stack, 0)[0], 60000 * 127 / 255, 300);
    ASSERT_EQ(run(u"operation 1 precurve2 2 1 0 0 255 127"), 0);
    // An exact match is asked for here, since 10000 has passed through no curve at all.
    EXPECT_EQ(row16(stack, 0)[0], 10000);
}

TEST_F(stack_images_test, darkest_filter_and_subtractive_filter_on_known_values)
{
    image *a = input(0, pixel_type_rgb48, 1, 1), *b = input(1, pixel_type_rgb48, 1, 1);
    // The smallest values come from the first, the second and the first image in turn, so choosing
    // whole pixels instead of single channels would fail.
    const uint16_t pa[3] = {10, 200, 30}, pb[3] = {50, 20, 90};
    std::memcpy(a->output.rows[0], pa, 6);
    std::memcpy(b->output.rows[0], pb, 6);
    ASSERT_EQ(run(u"operation 1"), 0);
    EXPECT_EQ(row16(stack, 0)[0], 10);
    EXPECT_EQ(row16(stack, 0)[1], 20);
    EXPECT_EQ(row16(stack, 0)[2], 30);

    // 8 bits in and out: the byte-wise smallest and largest of the inputs.
    image *c = input(0, pixel_type_rgb24, 9, 4), *d = input(1, pixel_type_rgb24, 9, 4);
    fill_pattern(&c->output, 1);
    fill_pattern(&d->output, 2);
    for (int op = 1; op <= 2; op++)
    {
        ASSERT_EQ(run(u"convert16 0 operation " + std::u16string(1, char16_t(u'0' + op))), 0);
        for (int32_t y = 0; y < 4; y++)
            for (int32_t i = 0; i < 27; i++)
            {
                const uint8_t u = c->output.rows[y][i], v = d->output.rows[y][i];
                ASSERT_EQ(stack->output.rows[y][i], op == 1 ? std::min(u, v) : std::max(u, v)) << op;
            }
    }

    // The 8-bit image in slot 1 has to go, or the next run would fail because its type differs
    // from the gray16 input.
    stack->inputs[0] = stack->inputs[1] = nullptr;
    image *g = input(0, pixel_type_gray16, 256, 1);
    for (int32_t x = 0; x < 256; x++)
        row16(g, 0)[x] = uint16_t(x * 257);
    // Puts two samples on either side of the point where doubling overflows: 32767 gives 65534,
    // while 32768 would give 65536 and is held at 65535.
    row16(g, 0)[100] = 32767, row16(g, 0)[101] = 32768;
    // With a single input and no exposure key, both filter operations must hand the input back
    // unchanged.
    for (const char16_t *line : {u"operation 4", u"operation 5"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(stack->output, g->output)) << utf16_to_utf8(line);
    }
    ASSERT_EQ(run(u"operation 4 exposure 2"), 0);
    for (int32_t x = 0; x < 256; x++)
    {
        const int v = row16(g, 0)[x];
        ASSERT_EQ(row16(stack, 0)[x], v > 32767 ? 65535 : 2 * v) << x;
    }
    // Out of range: the last operation; a non-positive exposure is 1.
    ASSERT_EQ(run(u"operation 9 exposure -2"), 0);
    EXPECT_TRUE(same_rows(stack->output, g->output));
}

// min, max, median (even counts: the floor of the mean of the middle two) and the mean weighted
// by the 8-bit amounts, per sample, by numpy.
const char *stack_script = R"(
import sys, numpy as np
k, n = int(sys.argv[2]), int(sys.argv[3])
v = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(k, n).astype(np.int64)
w = np.fromfile(sys.argv[4], dtype=np.int64)
s = np.sort(v, axis=0)
med = s[k // 2] if k % 2 else (s[k // 2 - 1] + s[k // 2]) // 2
mean = (v * w[:, None]).sum(axis=0) // w.sum()
np.stack([v.min(axis=0), v.max(axis=0), med, mean]).astype(np.uint16).tofile(sys.argv[5])
)";

// Compares with numpy bit for bit, so the rounding has to agree too: the median of an even count
// and the weighted mean are both rounded down. It needs python3 with numpy at the path in the
// command.
TEST_F(stack_images_test, min_max_median_and_weighted_mean_equal_numpys)
{
    temp_folder folder;
    std::ofstream(folder.file("stack.py")) << stack_script;
    // A fixed seed gives the same images and amounts on each run, so a failure can be repeated.
    std::mt19937 rng(67);
    const int32_t w = 23, h = 9, samples = w * h * 3;
    // An even count, an odd count and all 16 slots, as the median takes a different path for even
    // and odd counts.
    for (int k : {2, 3, 16})
    {
        for (int i = 0; i < 16; i++)
            stack->inputs[i] = nullptr;
        std::u16string amounts;
        std::vector<int64_t> weights;
        {
            // The stream lives in its own block so that it is flushed and closed before the script
            // reads the file.
            std::ofstream raw(folder.file("in.raw"), std::ios::binary);
            for (int i = 0; i < k; i++)
            {
                image *img = input(i, pixel_type_rgb48, w, h);
                for (int32_t y = 0; y < h; y++)
                {
                    for (int32_t x = 0; x < w * 3; x++)
                        row16(img, y)[x] = uint16_t(rng() % 65536);
                    // Written row by row with w * 6 bytes each, which leaves out any padding
                    // between rows; the script expects the samples without gaps.
                    raw.write(reinterpret_cast<const char *>(img->output.rows[y]), w * 6);
                }
                // Runs from 10 to 100, so no input drops out and the sum of the weights is never
                // 0.
                const int percent = 10 + int(rng() % 91);
                amounts += u" amount" + std::u16string(utf8_to_utf16(std::to_string(i + 1))) + u" v1 " +
                           utf8_to_utf16(std::to_string(percent / 100.0)) +
                           u" -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
                // Follows the amount to a slider position out of 10008 and from there, rounded, to
                // 8 bits. 50 percent gives position 5004 and weight 128; 100 percent gives 255.
                weights.push_back((std::lround(percent / 100.0 * 10008) * 255 + 5004) / 10008);
            }
        }
        // The temporary stream closes at the end of this statement, before the script starts.
        // Eight bytes per weight match the int64 the script reads.
        std::ofstream(folder.file("w.raw"), std::ios::binary)
            .write(reinterpret_cast<const char *>(weights.data()), std::streamsize(weights.size() * 8));
        const std::string command = "/usr/bin/python3 " + folder.file("stack.py") + " " + folder.file("in.raw") + " " +
                                    std::to_string(k) + " " + std::to_string(samples) + " " + folder.file("w.raw") +
                                    " " + folder.file("out.raw");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder.file("out.raw"), std::ios::binary);
        std::vector<uint16_t> expected(size_t(4 * samples));
        in.read(reinterpret_cast<char *>(expected.data()), std::streamsize(expected.size() * 2));
        // In the order of the script's four blocks: smallest, largest, median, mean. The mean is
        // operation 0 and so comes last here.
        const char16_t *operations[4] = {u"operation 1", u"operation 2", u"operation 3", u"operation 0"};
        for (int op = 0; op < 4; op++)
        {
            ASSERT_EQ(run(operations[op] + amounts), 0);
            // A block holds 23 * 9 * 3 = 621 samples, so row 1 of the median (op 2) starts at 2 *
            // 621 + 69 = 1311.
            for (int32_t y = 0; y < h; y++)
                ASSERT_EQ(std::memcmp(stack->output.rows[y], &expected[size_t(op * samples + y * w * 3)], w * 6), 0)
                    << k << " inputs, " << utf16_to_utf8(operations[op]) << ", row " << y;
        }
    }
}

TEST_F(stack_images_test, mismatched_and_unusable_inputs_fail_with_the_first_difference)
{
    const uint8_t profile[4] = {1, 2, 3, 4};
    struct mismatch_case
    {
        uint32_t type2;
        int32_t w2;
        bool other_profile;
        const char *message;
    } cases[] = {
        {pixel_type_gray16, 5, true, "Images are not all the same type"},
        {pixel_type_gray8, 5, true, "Images are not all the same size"},
        {pixel_type_gray8, 4, true, "Images do not all have the same profile"},
        {pixel_type_float_gray, 4, false, "Illegal input image type"},
    };
    // The first case differs in type, size and profile, the second in size and profile, the third
    // in profile alone, which fixes the order of the checks. The float case also differs in type
    // from input 1, yet the illegal type is what gets reported.
    for (const mismatch_case &c : cases)
    {
        input(0, pixel_type_gray8, 4, 4);
        // Slot 3 leaves slots 1 and 2 empty, so the comparison has to skip the gaps.
        image *second = input(3, c.type2, c.w2, 4);
        if (c.other_profile)
            ASSERT_FALSE(set_pixel_buffer_profile(&second->output, profile, 4));
        EXPECT_EQ(run(u""), 1) << c.message;
        EXPECT_EQ(utf16_to_utf8(stack->error_text), c.message);
    }
}

namespace
{

// A gray target of n patches 30 columns wide, patch 0 (the darkest when in order) rightmost.
void draw_target(pixel_buffer *b, int n, const int *levels)
{
    ASSERT_FALSE(alloc_pixel_buffer(b, pixel_type_gray8, 30 * n, 40, 72));
    // Counts columns from the right edge: with 21 patches the width is 630, so x = 629 gives patch
    // 0 and x = 0 gives 629 / 30 = 20.
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 30 * n; x++)
            b->rows[y][x] = uint8_t(levels[(30 * n - 1 - x) / 30]);
}

// Holds the levels of the three exposures and the settings the curves are written to. The members
// are public because the lambdas in the table of bad targets change them through a plain fixture
// pointer.
class stack_curves_test : public image_tree_test
{
public:
    stack_images_settings s{};
    pixel_buffer under{}, over{}, normal{};
    int u[21], o[21], nl[21];

    void SetUp() override
    {
        image_tree_test::SetUp();
        set_stack_images_defaults(&s);
        reset_levels();
    }
    // Restores all three series, which a test may have altered. The normal one runs from 20 to 240
    // in steps of 11, and the overexposed one reaches 252 at patch 16 and is clipped to 255 from
    // patch 17 on.
    void reset_levels()
    {
        for (int i = 0; i < 21; i++)
            nl[i] = 20 + 11 * i, u[i] = 4 * i, o[i] = std::min(255, 60 + 12 * i);
        // Repeated, clipped and falling levels at the ends of the underexposed series.
        u[0] = 0, u[1] = 0, u[17] = 250, u[18] = 255, u[19] = 254, u[20] = 255;
    }
    void TearDown() override
    {
        free_pixel_buffer(&under), free_pixel_buffer(&over), free_pixel_buffer(&normal);
        image_tree_test::TearDown();
    }
    // Draws the targets from the current arrays, so levels must be changed before the call.
    // Returns true on failure, as the builder does.
    bool build()
    {
        draw_target(&under, 21, u), draw_target(&over, 21, o), draw_target(&normal, 21, nl);
        return build_stack_curves(&s, &under, &over, &normal);
    }
};

} // namespace

TEST_F(stack_curves_test, the_normal_exposure_maps_onto_the_black_and_white_points)
{
    ASSERT_FALSE(build()) << reported_text();
    const curve_record &c3 = s.brightness[2];
    ASSERT_EQ(c3.count, 2);
    EXPECT_EQ(c3.x[0], 0); EXPECT_EQ(c3.y[0], 22);
    EXPECT_EQ(c3.x[1], 255); EXPECT_EQ(c3.y[1], 229);
    // Curve 1 rises strictly: the repeated 0, the 254 after 255 and the added 255 are dropped.
    const curve_record &c1 = s.brightness[0];
    for (int i = 1; i < c1.count; i++)
        ASSERT_GT(c1.x[i], c1.x[i - 1]) << i;
    EXPECT_EQ(c1.x[0], 0); EXPECT_EQ(c1.y[0], 0);
    EXPECT_EQ(c1.x[c1.count - 1], 255);
    // The line from 0,22 to 255,229 takes the normal levels 20 and 240 to about 38 and 217, a span
    // of 179. Patch 18 is the first at 255; its normal level is 218, which is 198 of the 220
    // levels above the darkest, so y is 38 + 161 = 199.
    EXPECT_EQ(c1.y[c1.count - 1], 38 + 198 * 179 / 220); // the first patch to read 255
    EXPECT_TRUE(is_curve_valid(&c1, 255));
    EXPECT_TRUE(is_curve_valid(&s.brightness[1], 255));
    EXPECT_EQ(s.density[0].y[3], 255); EXPECT_EQ(s.density[1].y[0], 255); EXPECT_EQ(s.density[2].y[1], 255);
    EXPECT_TRUE(is_identity_curve(&s.final_curve));
}

TEST_F(stack_curves_test, bad_targets_fail_with_their_message_and_leave_the_curves)
{
    // A copy of the defaults; comparing the whole struct with it later shows a change to any
    // curve, not just the one at fault.
    const stack_images_settings before = s;
    struct bad_case
    {
        const char *message;
        void (*spoil)(stack_curves_test *t);
    } cases[] = {
        {"Gray patches are out of order", [](stack_curves_test *t) { std::reverse(t->nl, t->nl + 21); }},
        {"Images are in the wrong order", [](stack_curves_test *t) { std::swap(t->u, t->o); }},
        {"all read the same level", [](stack_curves_test *t) { std::fill(t->nl, t->nl + 21, 30); }},
    };
    for (const bad_case &c : cases)
    {
        // Undoes what the previous case did to the arrays, so that each case has one defect only.
        reset_levels();
        c.spoil(this);
        EXPECT_TRUE(build()) << c.message;
        EXPECT_NE(reported_text().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.message;
        // Each round allocates its targets again, so the buffers are released here and not just in
        // TearDown.
        free_pixel_buffer(&under), free_pixel_buffer(&over), free_pixel_buffer(&normal);
    }
}

TEST(stack_images, the_exposure_slider_runs_from_1_to_16)
{
    EXPECT_DOUBLE_EQ(stack_exposure_from_slider(0), 1.0);
    EXPECT_DOUBLE_EQ(stack_exposure_from_slider(10008), 16.0);
    // The scale is not linear: an even spread from 1 to 16 would put 2.0 near position 667,
    // whereas it lies at about 40 percent of the travel.
    EXPECT_EQ(stack_exposure_to_slider(2.0), 3972);
}

TEST_F(stack_images_test, an_eight_bit_blend_is_the_sixteen_bit_blend_narrowed)
{
    const char16_t *amounts[3] = {u"1", u"0.4", u"0.75"};
    std::u16string line = u"operation 0";
    for (int i = 0; i < 3; i++)
    {
        // The seeds 3, 10 and 17 give three different images, and unequal amounts make rounding
        // matter in the blend.
        fill_pattern(&input(i, pixel_type_rgb24, 61, 9)->output, 3 + 7 * i);
        line += u" amount" + std::u16string(1, char16_t(u'1' + i)) + u" v1 " + amounts[i] +
                u" -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
    }
    ASSERT_EQ(run(line + u" convert16 1"), 0);
    pixel_buffer wide{};
    // The next run writes to the same output, so the 16-bit result is copied out first.
    ASSERT_FALSE(copy_pixel_buffer(&stack->output, &wide));
    ASSERT_EQ(run(line + u" convert16 0"), 0);
    ASSERT_EQ(stack->output.type, pixel_type_rgb24);
    // Each byte must equal its 16-bit sample passed through narrow_16_to_8, so a blend computed
    // directly in 8 bits with rounding of its own would show up here.
    for (int32_t y = 0; y < 9; y++)
        for (int32_t i = 0; i < 61 * 3; i++)
            ASSERT_EQ(stack->output.rows[y][i], narrow_16_to_8(reinterpret_cast<uint16_t *>(wide.rows[y])[i]))
                << y << ", " << i;
    free_pixel_buffer(&wide);
}
