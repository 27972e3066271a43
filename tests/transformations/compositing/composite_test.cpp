// Composite through its run entry and its parts: the alignment fits (against OpenCV's), the
// operations at both depths, the placement's antialiased edge, the multi-point warp and the
// command line's odd keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/amount_blend.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "tests/transformations/compositing/compositing_fixture.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/compositing/composite.h"
#include "transformations/compositing/compositing_operations.h"
#include "transformations/compositing/overlay_compositing.h"

namespace
{

// ---- alignment fits --------------------------------------------------------------------------

TEST(alignment_transform_test, fits_place_points_as_each_kind_promises)
{
    // The eight coefficients map base coordinates to overlay coordinates. A shift is overlay minus
    // base, 15 - 10 = 5 and 18 - 20 = -2, so the base's origin lands at (5, -2). The fit returns
    // true on failure, which is why a successful one is wrapped in ASSERT_FALSE.
    double c[8];
    const double bx[1] = {10}, by[1] = {20}, ox[1] = {15}, oy[1] = {18};
    ASSERT_FALSE(fit_alignment_transform(alignment_shift, 1, bx, by, ox, oy, c));
    double x, y;
    map_alignment_point(0, 0, c, &x, &y);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, -2);

    // The overlay's points twice as far apart: kind 2 turns but keeps the size, kind 3 scales.
    const double b2x[2] = {10, 30}, b2y[2] = {10, 10}, o2x[2] = {20, 20}, o2y[2] = {20, 60};
    ASSERT_FALSE(fit_alignment_transform(alignment_shift_rotate, 2, b2x, b2y, o2x, o2y, c));
    // The base pair lies 20 apart along x and the overlay pair 40 apart along y, a quarter turn.
    // Kind 2 holds the first pair, (10, 10) to (20, 20), and carries the base's own distance of 20
    // down from there, giving (20, 40). Centring on the midpoints instead would give (20, 50).
    map_alignment_point(30, 10, c, &x, &y);
    EXPECT_NEAR(x, 20, 1e-12);
    EXPECT_NEAR(y, 40, 1e-12);
    ASSERT_FALSE(fit_alignment_transform(alignment_shift_rotate_scale, 2, b2x, b2y, o2x, o2y, c));
    // With the scale of 40 / 20 = 2 included, the second base point reaches its overlay partner
    // (20, 60) exactly, apart from rounding.
    map_alignment_point(30, 10, c, &x, &y);
    EXPECT_NEAR(x, 20, 1e-9);
    EXPECT_NEAR(y, 60, 1e-9);

    // Kind 6 is the affine map of its first three points, whatever follows.
    const double fx[5] = {10, 200, 50, 180, 90}, fy[5] = {20, 30, 150, 170, 90};
    // The last pair sends (90, 90) to (3, 7), far from where the other points would put it, so a
    // fit that let it take part would differ clearly from the three-point affine map.
    const double tx[5] = {15, 190, 60, 170, 3}, ty[5] = {18, 45, 160, 190, 7};
    double affine[8], multi[8];
    ASSERT_FALSE(fit_alignment_transform(alignment_affine, 3, fx, fy, tx, ty, affine));
    ASSERT_FALSE(fit_alignment_transform(alignment_multipoint, 5, fx, fy, tx, ty, multi));
    // The comparison is exact and covers the last two coefficients too, so both kinds have to fill
    // the whole array and not just the six affine entries.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(affine[i], multi[i]) << i;

    // cv2.getAffineTransform and cv2.getPerspectiveTransform of the same points.
    const double cv_affine[6] = {0.91769547325102896, 0.063786008230452676, 4.5473251028806585,
                                 0.086008230452674916, 1.0658436213991769, -4.17695473251029};
    // Order of the coefficients: x' = (c0 x + c1 y + c2) / (c6 x + c7 y + 1), and y' has c3, c4,
    // c5 over the same divisor. As a check on the affine set, the point (10, 20) gives 9.177 +
    // 1.276 + 4.547 = 15 for x', the first overlay point.
    const double cv_perspective[8] = {0.92374122289882454,   0.10710431051472066,    3.8200677856675487,
                                      0.080418577578269451,  1.1902911188290306,     -6.3705286824230578,
                                      -5.7192506207108569e-05, 0.00069381700293757759};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(affine[i], cv_affine[i], 1e-9) << i;
    ASSERT_FALSE(fit_alignment_transform(alignment_perspective, 4, fx, fy, tx, ty, c));
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(c[i], cv_perspective[i], 1e-9) << i;

    // Two equal base points fail the kinds that solve a system, without a message.
    const double sx[4] = {10, 10, 50, 180}, sy[4] = {20, 20, 150, 170};
    // Points 0 and 1 are both (10, 20). Two equal points leave no distance to take a scale from,
    // and they repeat a row in the affine and perspective systems. Plain shift-and-rotate is not
    // in the list.
    for (int32_t kind : {alignment_shift_rotate_scale, alignment_affine, alignment_perspective})
        EXPECT_TRUE(fit_alignment_transform(kind, 4, sx, sy, tx, ty, c)) << kind;
    // The affine kind needs three pairs. The count is what gets checked here, since the arrays
    // themselves hold five values.
    EXPECT_TRUE(fit_alignment_transform(alignment_affine, 2, fx, fy, tx, ty, c)) << "too few points";
    // A kind outside the known codes is an error as well, and does not fall back to the identity.
    EXPECT_TRUE(fit_alignment_transform(7, 4, fx, fy, tx, ty, c));

    // No alignment needs no points and still writes its coefficients. They have to be the exact
    // identity, as the point is compared without a tolerance.
    ASSERT_FALSE(fit_alignment_transform(alignment_none, 0, fx, fy, tx, ty, c));
    map_alignment_point(12.5, -3, c, &x, &y);
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(y, -3);
    // Here the divisor is 1 * x + 0 * y + 1, which is 0 at x = -1. Such a point maps to (0, 0)
    // instead of an infinity or NaN, so a caller gets finite coordinates even on the horizon line.
    const double horizon[8] = {1, 0, 0, 0, 1, 0, 1, 0};
    map_alignment_point(-1, 5, horizon, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// ---- the transformation ----------------------------------------------------------------------

const auto &integer_types = compositing_integer_types;

bool is_wide(uint32_t type)
{
    return is_wide_type(type);
}

int channels_of(uint32_t type)
{
    return channels_of_type(type);
}

// Fixture for runs through the command line: base and overlay are source images, and result
// receives the output. A test calls use_overlay() to attach the second image before run(); the
// test of the plain colour leaves that out and passes overlay_color instead.
class composite_test : public compositing_test
{
protected:
    // An alias of the fixture's second image, not owned here, so nothing in this class frees it.
    image *overlay = nullptr;

    // The alias is taken after make_images has run; copied earlier, it would keep whatever second
    // held before the images of this test were set up.
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Composite", 2, 1);
        overlay = second;
    }

    void use_overlay() { result->inputs[0] = overlay; }

    // Puts the given keys after the fixed head "composite 0 " and runs the line on base and
    // result. It returns 0 on success and something else when the input is refused; the pixels are
    // then read from result->output and the message from result->error_text.
    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"composite"), base, result, u"composite 0 " + keys);
    }
};

// Formats a value for a command line with ten significant digits, so 0.0625 stays exact and an
// integer such as 3 comes out as "3" without a decimal point. What snprintf writes for a finite
// number is plain ASCII, so widening it character by character is enough.
std::u16string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    std::u16string s;
    for (const char *p = text; *p; p++)
        s += char16_t(*p);
    return s;
}

// The same serialized amount under two different keys, so that one loop can set either side. The
// leading space lets the text be appended directly after other keys.
const char16_t *const zero_amount = u" amount v1 0 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033";
const char16_t *const zero_overlay_amount = u" overlay_amount v1 0 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033";

TEST_F(composite_test, operations_give_their_values_at_both_depths)
{
    use_overlay();
    for (uint32_t type : integer_types)
    {
        SCOPED_TRACE(type);
        // 257 is 65535 / 255, so multiplying carries an 8-bit level to its 16-bit equal with no
        // rounding: 200 becomes 51400 and 255 becomes 65535.
        const int top = is_wide(type) ? 65535 : 255, scale = is_wide(type) ? 257 : 1;
        struct op_case
        {
            // a is the level of the base and b that of the overlay. A negative expected value is a
            // marker for a result that differs between the depths by more than the factor 257.
            const char16_t *keys;
            int a, b, expected; // 8-bit levels; 16-bit ones are them times 257
        };
        // The two strength cases work on the difference 100 - 90 = 10, scaled by 10 to 100:
        // Subtract gives that 100 itself, while the 200 of Increase Difference is the base's 100
        // plus the scaled 100. At 16 bits both the levels and the results are 257 times as large.
        const op_case cases[] = {
            {u"operation1 0", 30, 200, 200},
            {u"operation1 9", 30, 255, 225},                      // Negative with white inverts
            {u"operation1 9", 30, 0, 30},                         // with black leaves the base
            {u"operation1 14", 77, 77, -1},                       // Offset Difference: the half
            {u"operation1 11 strength 10", 100, 90, 100},         // Subtract at 1000 %
            {u"operation1 22 strength 10", 100, 90, 200},         // Increase Difference
            {u"operation1 7", 100, 200, -2},                      // Hard Light
            {u"operation1 18", 30, 200, 200},                     // Register, fully covering
            {u"operation 6", 100, 200, -2},                       // the old code of Hard Light
            {u"operation1 99", 30, 200, 200},                     // unknown: Blend
            {u"operation1 3 exposure 1e308", 200, 200, 255},      // a huge exposure clamps
        };
        for (const op_case &k : cases)
        {
            SCOPED_TRACE(std::string(k.keys, k.keys + std::char_traits<char16_t>::length(k.keys)));
            fill(base->output, type, 3, 2, k.a * scale);
            fill(overlay->output, type, 3, 2, k.b * scale);
            ASSERT_EQ(run(k.keys), 0);
            // The markers are resolved per depth because scaling would miss: the 8-bit half 128
            // times 257 is 32896, not 32768, and the 189 of Hard Light times 257 is 48573, not
            // 48351.
            int expected = k.expected * scale;
            if (k.expected == -1)
                expected = is_wide(type) ? 32768 : 128;
            if (k.expected == -2)
                expected = is_wide(type) ? 48351 : 189;
            if (k.expected == 255)
                expected = top;
            ASSERT_EQ(result->output.type, type);
            // Both inputs are flat, so one pixel stands for the image. The one read is the last of
            // the 3 by 2, which a loop that ended early would not have written.
            for (int c = 0; c < channels_of(type); c++)
                EXPECT_EQ(get(result->output, 2, 1, c), expected);
        }
        // Either amount at 0 copies the base exactly, for Register too.
        fill(base->output, type, 3, 2, 40 * scale);
        fill(overlay->output, type, 3, 2, 90 * scale);
        // Base 40 and overlay 90 differ, so any trace of the overlay would show. Register is the
        // hard case, as without an amount it replaces the base by the overlay.
        for (const char16_t *amount : {zero_amount, zero_overlay_amount})
        {
            ASSERT_EQ(run(std::u16string(u"operation1 18") + amount), 0);
            EXPECT_TRUE(same_rows(base->output, result->output));
        }
    }
}

TEST_F(composite_test, a_same_size_overlay_with_blend_is_reproduced_exactly)
{
    use_overlay();
    for (uint32_t type : integer_types)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&base->output, type, 17, 9, 72.0));
        ASSERT_FALSE(alloc_pixel_buffer(&overlay->output, type, 17, 9, 72.0));
        // The two seeds differ so that the images differ: a result that was merely a copy of the
        // base could not pass for the overlay.
        fill_pattern(&base->output, 3);
        fill_pattern(&overlay->output, 11);
        ASSERT_EQ(run(u"operation1 0 alignment 0"), 0);
        EXPECT_TRUE(same_rows(overlay->output, result->output)) << type;
    }
}

TEST_F(composite_test, a_half_pixel_shift_mixes_neighbours_and_fades_the_last_column)
{
    use_overlay();
    const int32_t w = 9;
    fill(base->output, pixel_type_gray8, w, 2, 0);
    fill(overlay->output, pixel_type_gray8, w, 2, 0);
    // A ramp of 10, 30, 50 up to 170 in column 8. Neighbours are 20 apart, so a half-pixel shift
    // moves each mixed value by exactly 10.
    for (int32_t x = 0; x < w; x++)
        for (int32_t y = 0; y < 2; y++)
            set(overlay->output, x, y, 0, 20 * x + 10);
    // Base point 0 lies at the overlay's 0.5: x' = x + 0.5.
    const std::u16string shift = u"operation1 0 alignment 1 nalign 1 ix1 0 iy1 0 ox1 " + number(0.5 / (w - 1)) +
                                 u" oy1 0";
    // Point positions on the line are fractions of the width less one. With w = 9 the offset is
    // written as 0.5 / 8 = 0.0625 and turns back into 0.5 pixels.
    ASSERT_EQ(run(shift), 0);
    // Column 0 mixes 10 and 30 to 20, and column 7 mixes 150 and 170 to 160. The last column has
    // no right neighbour, so it is left out of the loop; it keeps its level of 170 but fades into
    // the black base: (170 * 127 + 127) / 255 = 85.
    for (int32_t x = 0; x < w - 1; x++)
        EXPECT_EQ(get(result->output, x, 0), (20 * x + 10) + 10) << x; // weight 128 between the two
    // Column W - 1 is half covered: coverage 127 over black.
    EXPECT_EQ(get(result->output, w - 1, 0), (170 * 127 + 127) / 255);
}

TEST_F(composite_test, register_is_black_outside_a_partial_overlay)
{
    use_overlay();
    fill(base->output, pixel_type_rgb24, 12, 6, 200);
    fill(overlay->output, pixel_type_rgb24, 4, 3, 90);
    ASSERT_EQ(run(u"operation1 18 alignment 0"), 0);
    // The overlay covers columns 0 to 3 and rows 0 to 2. The first point is inside it; (10, 5) is
    // outside in both directions and (1, 5) only below it. The uncovered ones are 0 and not the
    // base's 200, unlike an operation that leaves the base showing.
    EXPECT_EQ(get(result->output, 1, 1, 1), 90);
    EXPECT_EQ(get(result->output, 10, 5, 2), 0);
    EXPECT_EQ(get(result->output, 1, 5, 0), 0);
}

// The largest difference of two buffers of one type and size.
int max_difference(pixel_buffer &a, pixel_buffer &b)
{
    // Rows are read byte by byte and x counts samples, so the buffers must be 8-bit. For 16-bit
    // ones this would compare single bytes, and just the first half of each row.
    int most = 0;
    for (int32_t y = 0; y < a.height; y++)
        for (int32_t x = 0; x < a.width * channels_of(a.type); x++)
        {
            const int d = std::abs(int(a.rows[y][x]) - int(b.rows[y][x]));
            most = d > most ? d : most;
        }
    return most;
}

// The affine placement steps along each row, the multi-point one maps each column: they agree
// within the last unit of the weights.
TEST_F(composite_test, multi_point_with_three_points_is_the_affine_placement)
{
    use_overlay();
    ASSERT_FALSE(alloc_pixel_buffer(&base->output, pixel_type_rgb24, 40, 30, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&overlay->output, pixel_type_rgb24, 40, 30, 72.0));
    fill_pattern(&base->output, 2);
    fill_pattern(&overlay->output, 5);
    // Positions are fractions of each image's size less one: in the 40 by 30 base, 0.1 stands for
    // x = 3.9 and y = 2.9. Using points off the pixel grid makes the interpolation weights matter.
    const std::u16string points = u" ix1 0.1 iy1 0.1 ox1 0.15 oy1 0.05 ix2 0.9 iy2 0.2 ox2 0.8 oy2 0.3 ix3 0.3 iy3 "
                                  u"0.9 ox3 0.35 oy3 0.8";
    ASSERT_EQ(run(u"operation1 0 alignment 4 nalign 3" + points), 0);
    // The affine result has to be copied out, because the runs below write to the same
    // result->output.
    pixel_buffer affine{};
    clear_pixel_buffer(&affine);
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &affine));
    // Three pairs fix an affine map completely and leave no residue for a warp to spread, so the
    // choice of method should make no difference beyond rounding.
    for (int method = 0; method < 6; method++)
    {
        ASSERT_EQ(run(u"operation1 0 alignment 6 nalign 3 multimethod " + number(method) + points), 0);
        EXPECT_LE(max_difference(affine, result->output), 1) << method;
    }
    free_pixel_buffer(&affine);
}

TEST_F(composite_test, coinciding_multi_point_base_points_are_singular_and_processing_goes_on)
{
    use_overlay();
    fill(base->output, pixel_type_gray8, 20, 20, 10);
    fill(overlay->output, pixel_type_gray8, 20, 20, 60);
    for (int method : {1, 2, 3, 4, 5})
    {
        // The return value is dropped. The call stands here so that the message looked for after
        // the run belongs to this method and not to the one before it.
        reported_text();
        // Points 4 and 5 share the base position (0.5, 0.5) but ask for overlay x of 0.6 and 0.4,
        // which no map can satisfy. The first three pairs map corners onto themselves. Method 0 is
        // not among those tested.
        const std::u16string line = u"operation1 0 alignment 6 multimethod " + number(method) +
                                    u" nalign 5 ix1 0 iy1 0 ox1 0 oy1 0 ix2 1 iy2 0 ox2 1 oy2 0 ix3 0 iy3 1 ox3 0 oy3 "
                                    u"1 ix4 0.5 iy4 0.5 ox4 0.6 oy4 0.5 ix5 0.5 iy5 0.5 ox5 0.4 oy5 0.5";
        // The singular system is reported but the run still returns 0, so a caller cannot tell
        // from the code alone. The pixel check then sees the overlay's flat 60 and not the base's
        // 10, which shows that the overlay was still placed.
        EXPECT_EQ(run(line), 0) << method;
        EXPECT_TRUE(reported("Equations are singular -- try different control point locations")) << method;
        EXPECT_EQ(get(result->output, 3, 3), 60) << method; // warped with zero weights, never NaN
    }
}

TEST_F(composite_test, a_gray_base_with_a_colour_becomes_rgb_and_floats_are_refused)
{
    fill(base->output, pixel_type_gray16, 4, 4, 1000);
    // A colour with unequal channels cannot be held in gray, so the output widens to three
    // channels while keeping the 16-bit depth. ff in the last pair of digits goes to channel 2 as
    // 255 * 257 = 65535.
    ASSERT_EQ(run(u"operation1 0 overlay_color 0000ff"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(get(result->output, 0, 0, 2), 65535);
    EXPECT_EQ(get(result->output, 0, 0, 0), 0);
    // With three equal channels the colour is itself a gray, so the output keeps the base's type.
    ASSERT_EQ(run(u"operation1 0 overlay_color 808080"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);

    fill(base->output, pixel_type_float_gray, 4, 4, 0);
    // Floating-point input is refused with a nonzero code and a text on the result image, before
    // any output is asked about here.
    EXPECT_NE(run(u"operation1 0"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

// Every placement kind gives the same bytes at every thread count.
TEST_F(composite_test, placements_are_the_same_at_every_thread_count)
{
    use_overlay();
    // Odd sizes that differ between the images: 47 rows do not divide evenly among 2, 3 or 8
    // threads, so bands of unequal height are exercised, as are base pixels without overlay.
    ASSERT_FALSE(alloc_pixel_buffer(&base->output, pixel_type_rgb24, 61, 47, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&overlay->output, pixel_type_rgb24, 53, 41, 72.0));
    fill_pattern(&base->output, 7);
    fill_pattern(&overlay->output, 13);
    // Holds five pairs of points that the lines below share; nalign tells how many of them take
    // part, from one for the shift to five for the multi-point warp.
    const std::u16string four = u" ix1 0.1 iy1 0.1 ox1 0.15 oy1 0.05 ix2 0.9 iy2 0.2 ox2 0.8 oy2 0.3 ix3 0.3 iy3 0.9 "
                                u"ox3 0.35 oy3 0.8 ix4 0.8 iy4 0.85 ox4 0.9 oy4 0.9 ix5 0.5 iy5 0.5 ox5 0.55 oy5 0.45";
    const std::u16string lines[] = {
        u"operation1 7 alignment 0",
        u"operation1 7 alignment 1 nalign 1" + four,
        u"operation1 7 alignment 2 nalign 2" + four,
        u"operation1 7 alignment 3 nalign 2" + four,
        u"operation1 7 alignment 4 nalign 3" + four,
        u"operation1 7 alignment 5 nalign 4" + four,
        u"operation1 7 alignment 6 nalign 5 multimethod 0" + four,
        u"operation1 7 alignment 6 nalign 5 multimethod 2" + four,
    };
    for (const std::u16string &line : lines)
    {
        std::vector<std::vector<uint8_t>> outputs;
        for (int threads : {1, 2, 3, 8})
        {
            set_processor_count(threads);
            ASSERT_EQ(run(line), 0);
            std::vector<uint8_t> bytes;
            // Rows are gathered one by one through their pointers, and just the 3 * width pixel
            // bytes of each, so bytes that may lie between rows cannot cause a difference.
            for (int32_t y = 0; y < result->output.height; y++)
                bytes.insert(bytes.end(), result->output.rows[y], result->output.rows[y] + 3 * result->output.width);
            outputs.push_back(bytes);
        }
        // The processor count stays in force after the loop, so it is put back to 0 before the
        // next line or test runs.
        set_processor_count(0);
        // The single-thread run comes first and is the reference for the other three.
        for (size_t i = 1; i < outputs.size(); i++)
            EXPECT_EQ(outputs[i], outputs[0]);
    }
}

// ---- amounts mixed into the operation's rows ------------------------------------------------

int composite_sample_at(const pixel_buffer &b, int32_t x, int32_t y, int c)
{
    // Index of a sample in an interleaved row: channel 1 of pixel 2 in an RGB buffer is 3 * 2 + 1
    // = 7. For wide types the row is read as 16-bit units, so the same index works at both depths.
    // Nothing checks x, y or c against the buffer.
    const int ch = channels_of_type(b.type);
    return is_wide_type(b.type) ? reinterpret_cast<const uint16_t *>(b.rows[y])[ch * x + c] : b.rows[y][ch * x + c];
}

// One case of the amounts test: an operation code and the amount the overlay takes part with.
struct composite_amount_case
{
    int32_t operation;
    int32_t overlay_amount; // of amount_full
};

// The operation's sample of a and b by its own rule.
int operation_sample(int32_t operation, bool wide, int a, int b, const compositing_operations::op_context &k)
{
    using namespace compositing_operations;
    // with_composite_operation turns the run-time code into a type and hands it to the lambda,
    // which stores the value through its reference capture. Going through the operation's own
    // apply keeps the expected values independent of the row loops being tested.
    int result = 0;
    with_composite_operation(operation,
                             [&]<typename op>()
                             {
                                 result = wide ? op::template apply<uint16_t>(a, b, k)
                                               : op::template apply<uint8_t>(a, b, k);
                             });
    return result;
}

// The expected sample: the operation, then the mix toward it by the overlay's 0..255 weight.
int expected_composite_sample(int32_t operation, bool wide, int a, int b, int w)
{
    // The context is exposure, then strength, both neutral at 1. The operation is computed at full
    // effect first and mixed afterwards; weighting the overlay before a non-linear operation would
    // give other values. Each depth has its own mixing function, so the matching one must be used
    // for an exact comparison.
    const int result = operation_sample(operation, wide, a, b, {1, 1});
    return wide ? mix8(a, result, w) : mix8_table(a, result, w);
}

// Composite with the overlay in place and an overlay amount: every sample is the operation's,
// mixed by the overlay weight, at both depths, on rows long enough for whole vectors and an odd
// remainder.
TEST(composite_amounts_test, the_overlay_amount_mixes_every_sample_of_the_operation)
{
    const composite_amount_case cases[] = {{0, amount_half}, {1, amount_full}, {1, 3000}, {2, 7000},
                                           {7, amount_half}, {10, 9000},        {17, 1234}, {5, amount_half}};
    for (uint32_t type : compositing_integer_types)
        for (const composite_amount_case &k : cases)
        {
            SCOPED_TRACE(::testing::Message() << "type " << type << " operation " << k.operation << " amount "
                                              << k.overlay_amount);
            test_buffer base(type, 131, 37), overlay(type, 131, 37), out;
            fill_pattern(base.get(), 5);
            fill_pattern(overlay.get(), 29);
            amount_settings amount, over;
            init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
            init_amount_settings(&over, 1, 1, amount_mode_percent, nullptr, nullptr, nullptr, 0, nullptr);
            // Set after init_amount_settings, so that the chosen value is the one that stays. The
            // base side is at full amount, which leaves the overlay's weight as the sole thing
            // that mixes.
            amount.amount = amount_full;
            over.amount = k.overlay_amount;
            // The corners of the 131 by 37 images, given for both base and overlay. The call
            // passes kind 0 and a count of 0, so the overlay lies pixel on pixel over the base.
            const double ix[4] = {0, 130, 0, 130}, iy[4] = {0, 0, 36, 36};
            const int color[3] = {255, 255, 255};
            ASSERT_FALSE(composite_overlay(base.get(), &amount, overlay.get(), &over, color, 0, 0, k.operation, ix, iy,
                                           ix, iy, out.get()));
            const int w = amount_weight(k.overlay_amount);
            for (int32_t y = 0; y < 37; y++)
                for (int32_t x = 0; x < 131; x++)
                    for (int c = 0; c < channels_of_type(type); c++)
                        ASSERT_EQ(composite_sample_at(out.b, x, y, c),
                                  expected_composite_sample(k.operation, is_wide_type(type),
                                                            composite_sample_at(base.b, x, y, c),
                                                            composite_sample_at(overlay.b, x, y, c), w))
                            << x << ", " << y << " channel " << c;
        }
}

// 8-bit Blend by one overlay weight: every pair of base and overlay levels, at weights from the
// smallest to the largest, gives the per-sample mix (rows of 750 samples: whole vectors and a
// remainder).
TEST(composite_amounts_test, an_8_bit_blend_mixes_every_pair_of_levels_as_the_sample_mix)
{
    // 88 rows of 750 samples make 66000, just above the 65536 pairs that two 8-bit levels can
    // form. A smaller height would leave pairs untested: 87 rows hold 65250.
    constexpr int32_t width = 250, height = 88, row = 3 * width;
    test_buffer base(pixel_type_rgb24, width, height), overlay(pixel_type_rgb24, width, height), out;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < row; x++)
        {
            // The running index holds the pair: its low byte is the base level and the next byte
            // the overlay level. Index 1000 gives base 232 and overlay 3. From 65536 on, the pairs
            // start again at (0, 0).
            const int s = y * row + x;
            base.b.rows[y][x] = uint8_t(s), overlay.b.rows[y][x] = uint8_t(s >> 8);
        }
    for (int32_t amount_value : {1, 60, 1234, 3000, amount_half, 7000, 9960, 9999})
    {
        amount_settings amount, over;
        init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
        init_amount_settings(&over, 1, 1, amount_mode_percent, nullptr, nullptr, nullptr, 0, nullptr);
        amount.amount = amount_full;
        over.amount = amount_value;
        const double ix[4] = {0, width - 1, 0, width - 1}, iy[4] = {0, 0, height - 1, height - 1};
        const int color[3] = {255, 255, 255};
        ASSERT_FALSE(
            composite_overlay(base.get(), &amount, overlay.get(), &over, color, 0, 0, 0, ix, iy, ix, iy, out.get()));
        const int w = amount_weight(amount_value);
        // Differences are counted and checked once per amount, so a wrong rounding gives one
        // failure with its count instead of one for each of thousands of samples.
        int64_t differing = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < row; x++)
                differing += out.b.rows[y][x] != compositing_operations::mix_sample<uint8_t>(
                                                      base.b.rows[y][x], overlay.b.rows[y][x], w);
        EXPECT_EQ(differing, 0) << "amount " << amount_value << ", weight " << w;
    }
}

// Base and overlay combined by one operation at an exposure of 1, with an amount in percent
// (full until the caller sets it).
overlay_combination percent_combination(test_buffer &base, test_buffer &overlay, int32_t operation, double strength,
                                        amount_settings *amount)
{
    // The combination keeps pointers to the buffers and to the amount, so they must outlive it.
    // That also means a caller can change amount->amount afterwards and the combination sees the
    // new value, as the tests below do.
    init_amount_settings(amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
    overlay_combination c{};
    c.base = base.get();
    c.overlay = overlay.get();
    c.operation = operation;
    c.exposure = 1;
    c.strength = strength;
    c.amount = amount;
    return c;
}

// Subtract, Reverse Subtract and Absolute Difference at whole strengths take integer loops: every
// pair of 8-bit levels, and 16-bit pairs spread over the range, give the scaled-and-rounded rule's
// value, also mixed back by an amount (rows of 750 samples: whole vectors and a remainder); a
// strength with a fraction keeps the rule itself.
TEST(composite_amounts_test, whole_strength_differences_match_the_rounded_rule_for_every_pair)
{
    using namespace compositing_operations;
    constexpr int32_t width = 250, height = 88, row = 3 * width;
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        const bool wide = type == pixel_type_rgb48;
        test_buffer base(type, width, height), overlay(type, width, height);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < row; x++)
            {
                const int s = y * row + x;
                if (wide)
                {
                    // 37 is odd, so s * 37 taken modulo 65536 runs through each 16-bit base level
                    // once before repeating. The overlay's multipliers spread its levels
                    // differently, which pairs near and distant values of both signs of
                    // difference.
                    reinterpret_cast<uint16_t *>(base.b.rows[y])[x] = uint16_t(s * 37);
                    reinterpret_cast<uint16_t *>(overlay.b.rows[y])[x] = uint16_t(s * 101 + (s >> 3) * 7919);
                }
                else
                    base.b.rows[y][x] = uint8_t(s), overlay.b.rows[y][x] = uint8_t(s >> 8);
            }
        // Strength 0 wipes out the difference, and 256 takes an 8-bit difference of 1 past the top
        // level, so clamping is met almost everywhere. 1.5 is the one fractional strength, and
        // 3700 the amount that mixes the result back.
        for (int32_t operation : {11, 12, 13})
            for (const auto &[strength, amount_value] : {std::pair{1.0, amount_full}, std::pair{1.0, 3700},
                                                         std::pair{2.0, amount_full}, std::pair{3.0, 3700},
                                                         std::pair{0.0, amount_full}, std::pair{256.0, amount_full},
                                                         std::pair{1.5, amount_full}})
            {
                SCOPED_TRACE(::testing::Message() << "type " << type << " operation " << operation << " strength "
                                                  << strength << " amount " << amount_value);
                amount_settings amount;
                const overlay_combination c = percent_combination(base, overlay, operation, strength, &amount);
                amount.amount = amount_value;
                test_buffer out, converted_base, converted_overlay, expected;
                ASSERT_EQ(combine_with_overlay(c, converted_base.get(), converted_overlay.get(), out.get(), nullptr),
                          0);
                ASSERT_FALSE(alloc_pixel_buffer(expected.get(), type, width, height, 72.0));
                // Exposure comes first, then strength; the 1 matches the exposure that
                // percent_combination sets.
                const op_context k{1, strength};
                for (int32_t y = 0; y < height; y++)
                    for (int32_t x = 0; x < width; x++)
                        for (int ch = 0; ch < 3; ch++)
                        {
                            const int a = composite_sample_at(base.b, x, y, ch),
                                      b = composite_sample_at(overlay.b, x, y, ch);
                            const int v = operation_sample(operation, wide, a, b, k);
                            if (wide)
                                reinterpret_cast<uint16_t *>(expected.b.rows[y])[3 * x + ch] = uint16_t(v);
                            else
                                expected.b.rows[y][3 * x + ch] = uint8_t(v);
                        }
                // expected holds the operation at full effect up to here. The amount then mixes it
                // in place with the base, so this has to come after the loops and before the
                // comparison.
                ASSERT_FALSE(apply_amount(base.get(), expected.get(), &amount));
                EXPECT_TRUE(same_rows(out.b, expected.b));
            }
    }
}

// Filter and Subtractive Filter scale the product in floating lanes: every pair of 8-bit levels,
// and 16-bit pairs over the range with rows of ties at an exposure of 0.5, give the divided
// rule's value at exposures whose scaled products meet ties or none, over the top and outside
// the lanes, with no overlay weight, one weight and a masked weight (rows of 750 samples).
TEST(composite_amounts_test, filter_lanes_match_the_divided_rule_for_every_pair)
{
    using namespace compositing_operations;
    constexpr int32_t width = 250, height = 88, row = 3 * width;
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        const bool wide = type == pixel_type_rgb48;
        test_buffer base(type, width, height), overlay(type, width, height), mask(pixel_type_gray8, width, height);
        for (int32_t y = 0; y < height; y++)
        {
            for (int32_t x = 0; x < row; x++)
            {
                const int s = y * row + x;
                // The first eight rows aim at rounding. With the base at 65535 the divided product
                // is the overlay level itself, and an exposure of 0.5 makes an odd level a tie: 27
                // gives 13.5. Rows 4 to 7 use bases of 65532 to 65534, which fall just beside
                // those ties.
                if (wide && y < 8)
                {
                    reinterpret_cast<uint16_t *>(base.b.rows[y])[x] = uint16_t(y < 4 ? 65535 : 65534 - s % 3);
                    reinterpret_cast<uint16_t *>(overlay.b.rows[y])[x] = uint16_t(s * 13 + 1);
                }
                else if (wide)
                {
                    reinterpret_cast<uint16_t *>(base.b.rows[y])[x] = uint16_t(s * 37);
                    reinterpret_cast<uint16_t *>(overlay.b.rows[y])[x] = uint16_t(s * 101 + (s >> 3) * 7919);
                }
                else
                    base.b.rows[y][x] = uint8_t(s), overlay.b.rows[y][x] = uint8_t(s >> 8);
            }
            // The mask changes from pixel to pixel, and within a row its 250 values are distinct
            // because 7 is odd. The weight therefore varies inside a vector, not just between
            // vectors.
            for (int32_t x = 0; x < width; x++)
                mask.b.rows[y][x] = uint8_t(x * 7 + y);
        }
        // Weighting 0 is the full overlay, 1 a constant weight of 100, and 2 a mask that moves the
        // weight between 100 and 230.
        for (int32_t operation : {3, 4})
            for (double exposure : {1.0, 2.0, 0.0, 0.5, 1.37, 3.0 / 7.0, 16.0, 1024.0, 1500.0, -0.5})
                for (int weighting = 0; weighting < 3; weighting++)
                {
                    SCOPED_TRACE(::testing::Message() << "type " << type << " operation " << operation << " exposure "
                                                      << exposure << " weighting " << weighting);
                    // The job is filled by hand and given straight to composite_rows, so the
                    // choices composite_overlay would make are set here: output type, weights and
                    // placement.
                    overlay_composition job{};
                    job.base = base.get();
                    job.overlay = overlay.get();
                    job.output_type = type;
                    job.operation = operation;
                    job.exposure = exposure;
                    job.strength = 1;
                    job.kind = alignment_none;
                    // The remaining coefficients are 0 from the initializer, so these two ones
                    // make the identity map and the overlay lies exactly on the base.
                    job.c[0] = job.c[4] = 1;
                    job.base_amount = 255, job.base_amount2 = -1;
                    job.overlay_amount = weighting == 0 ? 255 : 100;
                    job.overlay_amount2 = weighting == 2 ? 230 : -1;
                    job.overlay_mask = weighting == 2 ? mask.get() : nullptr;
                    test_buffer out;
                    // composite_rows writes into a buffer that is allocated beforehand, unlike the
                    // calls of composite_overlay above, which are given an empty one.
                    ASSERT_FALSE(alloc_pixel_buffer(out.get(), type, width, height, 72.0));
                    ASSERT_EQ(composite_rows(&job, out.get(), nullptr), 0);
                    const op_context k{exposure, 1};
                    int64_t differing = 0;
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t x = 0; x < width; x++)
                        {
                            // Mask 0 gives the weight 100 and mask 255 gives 230, with values
                            // between for the rest. The weight is worked out once per pixel and
                            // shared by its three channels.
                            const int w = weighting == 2 ? mix8_table(100, 230, mask.b.rows[y][x]) : job.overlay_amount;
                            for (int ch = 0; ch < 3; ch++)
                            {
                                const int a = composite_sample_at(base.b, x, y, ch),
                                          b = composite_sample_at(overlay.b, x, y, ch);
                                const int v = operation_sample(operation, wide, a, b, k);
                                const int expected =
                                    wide ? mix_sample<uint16_t>(a, v, w) : mix_sample<uint8_t>(a, v, w);
                                differing += composite_sample_at(out.b, x, y, ch) != expected;
                            }
                        }
                    EXPECT_EQ(differing, 0);
                }
    }
}

// An 8-bit colour overlay placed by a perspective takes a vector sampler inside the overlay: each
// channel of the result is what the same placement gives on that channel alone as gray (the
// pixel-by-pixel sampler), across the edges, the antialiased border and the uncovered corners,
// on rows that are not whole multiples of the vector.
TEST(composite_amounts_test, a_perspective_colour_overlay_matches_its_channels_placed_as_gray)
{
    constexpr int32_t width = 157, height = 61, overlay_width = 131, overlay_height = 70;
    test_buffer base(pixel_type_rgb24, width, height), overlay(pixel_type_rgb24, overlay_width, overlay_height), out;
    fill_pattern(base.get(), 7);
    fill_pattern(overlay.get(), 41);
    amount_settings amount, over;
    init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
    init_amount_settings(&over, 1, 1, amount_mode_percent, nullptr, nullptr, nullptr, 0, nullptr);
    amount.amount = amount_full;
    const int color[3] = {255, 255, 255};
    // The base's corners onto the overlay's: a wide one inside it, and one partly outside.
    const double ix[4] = {0, width - 1, 0, width - 1}, iy[4] = {0, 0, height - 1, height - 1};
    // Each row holds four x values and then four y values, in the order of ix and iy. The first
    // placement sends base corner (156, 0) to (120.5, 5.75), inside the 131 by 70 overlay. The
    // second runs from -20 to 150 and from -9 to 80, so parts of the base stay uncovered.
    const double placements[2][8] = {{3.25, 120.5, 10, 127, 2, 5.75, 66, 60.5}, {-20, 150, 6, 100, -9, 3, 80, 75}};
    for (const double(&p)[8] : placements)
        for (int32_t operation : {0, 7})
            for (int32_t overlay_amount : {amount_half, amount_full})
            {
                SCOPED_TRACE(::testing::Message() << "placement " << p[0] << " operation " << operation << " amount "
                                                  << overlay_amount);
                over.amount = overlay_amount;
                const double ox[4] = {p[0], p[1], p[2], p[3]}, oy[4] = {p[4], p[5], p[6], p[7]};
                ASSERT_FALSE(composite_overlay(base.get(), &amount, overlay.get(), &over, color, alignment_perspective,
                                               4, operation, ix, iy, ox, oy, out.get()));
                for (int ch = 0; ch < 3; ch++)
                {
                    // Both images are split into single channels of unchanged size, so the same
                    // point pairs give the same placement and any difference comes from the
                    // sampling or the mixing.
                    test_buffer base_plane(pixel_type_gray8, width, height),
                        overlay_plane(pixel_type_gray8, overlay_width, overlay_height), plane;
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t x = 0; x < width; x++)
                            base_plane.b.rows[y][x] = base.b.rows[y][3 * x + ch];
                    for (int32_t y = 0; y < overlay_height; y++)
                        for (int32_t x = 0; x < overlay_width; x++)
                            overlay_plane.b.rows[y][x] = overlay.b.rows[y][3 * x + ch];
                    ASSERT_FALSE(composite_overlay(base_plane.get(), &amount, overlay_plane.get(), &over, color,
                                                   alignment_perspective, 4, operation, ix, iy, ox, oy, plane.get()));
                    int64_t differing = 0;
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t x = 0; x < width; x++)
                            differing += out.b.rows[y][3 * x + ch] != plane.b.rows[y][x];
                    EXPECT_EQ(differing, 0) << "channel " << ch;
                }
            }
}

// Blend mixes its amount into the rows as it makes them: the same bytes as the full-strength
// result blended afterwards, at every thread count (bands of rows not a multiple of the blocks).
TEST(composite_amounts_test, blend_at_an_amount_equals_the_full_result_blended_afterwards)
{
    for (uint32_t type : compositing_integer_types)
        for (int32_t operation : {0, 1, 7, 13})
            for (int32_t amount_value : {3700, amount_half, 10000})
            {
                SCOPED_TRACE(::testing::Message() << "type " << type << " operation " << operation << " amount "
                                                  << amount_value);
                test_buffer base(type, 75, 53), overlay(type, 75, 53), full, expected, converted_base,
                    converted_overlay;
                fill_pattern(base.get(), 3);
                fill_pattern(overlay.get(), 17);
                amount_settings amount;
                const overlay_combination c = percent_combination(base, overlay, operation, 2, &amount);
                // The reference is made at full amount first. The amount is changed only after
                // that result has been copied, because the combination points to this same object.
                amount.amount = amount_full;
                ASSERT_EQ(combine_with_overlay(c, converted_base.get(), converted_overlay.get(), full.get(), nullptr),
                          0);
                // apply_amount works in place, so it gets a copy, and full stays as the operation
                // made it.
                ASSERT_FALSE(copy_pixel_buffer(full.get(), expected.get()));
                amount.amount = amount_value;
                ASSERT_FALSE(apply_amount(base.get(), expected.get(), &amount));
                for (int threads : {1, 3, 0})
                {
                    set_processor_count(threads);
                    // A fresh buffer for each thread count, so that rows left over from the
                    // previous run cannot hide a band that was never written.
                    test_buffer out;
                    ASSERT_EQ(combine_with_overlay(c, converted_base.get(), converted_overlay.get(), out.get(), nullptr),
                              0);
                    EXPECT_TRUE(same_rows(out.b, expected.b)) << threads << " threads";
                }
                set_processor_count(0);
            }
}

} // namespace
