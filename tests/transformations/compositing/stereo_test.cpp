// Stereo through its run entry: the kept width, the anaglyphs, the layouts with their band, the
// pair checks in their order and offsets that keep nothing; and its window's background swatch.
#include "tests/transformations/compositing/compositing_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/strip_runner.h"

namespace
{

// base serves as the left image and second, through inputs[0], as the right one. Every test runs
// the real entry with a command line and then reads result->output or the error text.
class stereo_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Stereo", 0, 1);
        result->inputs[0] = second;
    }

    uint8_t stereo(const std::u16string &keys) { return run(u"stereo", u"stereo 0 " + keys); }

    // Column x of the left image holds x, of the right image 100 + x, in every channel.
    void make_pair(uint32_t type, int32_t width, int32_t height)
    {
        // 257 maps 8-bit levels evenly onto 16 bits (255 * 257 = 65535), so narrowing gives the
        // 8-bit value back. The right image's 100 + x stays within 255 up to a width of 156; wider
        // pairs are only compared run against run.
        const int scale = is_wide_type(type) ? 257 : 1;
        fill(base->output, type, width, height, 0);
        fill(second->output, type, width, height, 0);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < channels_of_type(type); c++)
                {
                    set(base->output, x, y, c, x * scale);
                    set(second->output, x, y, c, (100 + x) * scale);
                }
    }
};

TEST_F(stereo_test, offsets_keep_the_shared_columns_of_each_method)
{
    // Offsets and spacing are fractions of the image diagonal, so 60 x 80 makes them easy to read:
    // 0.1 is 10 pixels and 0.05 is 5. Each image loses 10 columns at both ends of the shift, which
    // leaves 60 - 2 * 10 = 40.
    make_pair(pixel_type_rgb24, 60, 80); // diagonal 100: dx 0.1 is 10 pixels
    ASSERT_EQ(stereo(u"method 6 dx 0.1"), 0);
    EXPECT_EQ(result->output.width, 40);
    EXPECT_EQ(get(result->output, 0, 0), 10) << "the first image from its column 10";
    ASSERT_EQ(stereo(u"method 3 dx 0.1 spacing 0.05 bgcolor 0000ff"), 0);
    // Columns 0 to 39 hold the right image, 40 to 44 the band and 45 to 84 the left one, so column
    // 42 is the middle of the band.
    ASSERT_EQ(result->output.width, 2 * 40 + 5);
    EXPECT_EQ(get(result->output, 0, 0), 110) << "Right - Left: the right image from column 10";
    // The low byte of bgcolor goes to channel 2, which holds red, so 0000ff is pure red and leaves
    // channel 0 at zero.
    EXPECT_EQ(get(result->output, 42, 0, 2), 255) << "the band in the background colour";
    EXPECT_EQ(get(result->output, 42, 0, 0), 0);
    EXPECT_EQ(get(result->output, 45, 0), 0) << "the left image from column 0";
    ASSERT_EQ(stereo(u"method 4"), 0);
    // Without a spacing key the two 80-row images touch. Rows 0 to 79 are the lower image, so row
    // 100 is already in the upper one, where column 7 holds 107.
    ASSERT_EQ(result->output.height, 160);
    EXPECT_EQ(get(result->output, 7, 0), 7) << "Right over Left: the left image at the bottom";
    EXPECT_EQ(get(result->output, 7, 100), 107);

    // A B&W anaglyph: red the left's gray level, green and blue the right's.
    ASSERT_EQ(stereo(u"method 0"), 0);
    EXPECT_EQ(get(result->output, 5, 5, 2), get_luma8(5, 5, 5));
    EXPECT_EQ(get(result->output, 5, 5, 0), get_luma8(105, 105, 105));

    // Offsets that keep no column fail with a message instead of a negative size.
    ASSERT_EQ(stereo(u"method 6 dx 0.125 dy 0.125"), 0);
    // 0.125 of the diagonal is 12.5 pixels, which rounds away from zero to 13.
    EXPECT_EQ(result->output.width, 60 - 2 * 13);
    // 40 pixels off either side of 60 columns would leave a width of -20.
    EXPECT_NE(stereo(u"method 6 dx 0.4"), 0);
    EXPECT_EQ(error(), u"The offsets leave no part of the images");
    // Such an offset fits no 32-bit integer, and converting it would be undefined in C++, so it
    // has to be refused while it is still a floating-point number.
    EXPECT_NE(stereo(u"method 6 dx 1e300"), 0);
}

// Both anaglyphs against their definitions at every pixel: widths around the 32-pixel steps
// of the vector rows and below them, offsets either way (rows read from odd columns), 16-bit
// pairs narrowed first, at one thread and several.
TEST_F(stereo_test, anaglyphs_follow_their_definitions_at_every_width)
{
    // The offsets turn into whole pixels at each size: 33 x 9 with 0.02 gives 1, 97 x 9 with -0.03
    // gives -3. At 4096 x 16, dx 0.0001 rounds to 0 and only dy moves the images, by 4 rows.
    struct anaglyph_case
    {
        uint32_t type;
        int32_t width;
        const char16_t *offset;
    } cases[] = {{pixel_type_rgb24, 1, u""},         {pixel_type_rgb24, 31, u""},
                 {pixel_type_rgb24, 32, u""},        {pixel_type_rgb24, 33, u" dx 0.02"},
                 {pixel_type_rgb24, 97, u" dx -0.03"}, {pixel_type_rgb24, 4096, u" dx 0.0001 dy 0.001"},
                 {pixel_type_rgb48, 75, u" dx 0.02"}};
    for (const anaglyph_case &c : cases)
        for (int method = 0; method <= 1; method++)
            for (int32_t threads : {1, 3})
            {
                SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width << " method " << method);
                // The 4096-wide case loses 8 rows to its vertical offset; 9 rows would leave a
                // single one to check.
                const int32_t height = c.width > 1000 ? 16 : 9;
                fill(base->output, c.type, c.width, height, 0);
                fill(second->output, c.type, c.width, height, 0);
                fill_pattern(&base->output, 1);
                fill_pattern(&second->output, 2);
                set_processor_count(threads);
                ASSERT_EQ(stereo(u"method " + std::u16string(1, char16_t(u'0' + method)) + c.offset), 0);
                // The count is global, so 0 puts it back before the checks and the next case.
                set_processor_count(0);
                const double diagonal = std::hypot(double(c.width), double(height));
                const std::u16string keys(c.offset);
                double dx = 0, dy = 0;
                // A case with only dx stops the scan after the first number, and dy keeps its
                // initial 0.
                if (!keys.empty())
                    std::sscanf(std::string(keys.begin(), keys.end()).c_str(), " dx %lf dy %lf", &dx, &dy);
                // The expected size is worked out here independently of the run, with the same
                // diagonal and rounding to the nearest pixel.
                const int32_t ox = int32_t(std::lround(diagonal * dx)), oy = int32_t(std::lround(diagonal * dy));
                ASSERT_EQ(result->output.width, c.width - 2 * std::abs(ox));
                ASSERT_EQ(result->output.height, height - 2 * std::abs(oy));
                const auto sample = [&](pixel_buffer &b, int32_t x, int32_t y, int ch)
                {
                    const int v = get(b, x, y, ch);
                    // Narrowing comes before any luma is taken, as a luma of the 16-bit samples
                    // narrowed afterwards could differ by one.
                    return c.type == pixel_type_rgb48 ? int(narrow_16_to_8(uint32_t(v))) : v;
                };
                for (int32_t y = 0; y < result->output.height; y++)
                    for (int32_t x = 0; x < result->output.width; x++)
                    {
                        // A positive offset moves the start of the left image, a negative one that
                        // of the right. With ox = -3, output column 0 pairs left column 0 with
                        // right column 3.
                        const int32_t lx = x + std::max(ox, 0), ly = y + std::max(oy, 0);
                        const int32_t rx = x + std::max(-ox, 0), ry = y + std::max(-oy, 0);
                        int expected[3];
                        if (method == 1)
                            for (int ch = 0; ch < 3; ch++)
                                expected[ch] =
                                    ch == 2 ? sample(base->output, lx, ly, 2) : sample(second->output, rx, ry, ch);
                        else
                        {
                            // get_luma8 takes red, green, blue, while the pixels are stored blue
                            // first, so the channels are passed as 2, 1, 0.
                            const auto luma = [&](pixel_buffer &b, int32_t px, int32_t py)
                            { return get_luma8(sample(b, px, py, 2), sample(b, px, py, 1), sample(b, px, py, 0)); };
                            const int l = luma(base->output, lx, ly), r = luma(second->output, rx, ry);
                            expected[0] = expected[1] = r, expected[2] = l;
                        }
                        for (int ch = 0; ch < 3; ch++)
                            ASSERT_EQ(get(result->output, x, y, ch), expected[ch]) << x << "," << y << " " << ch;
                    }
            }
}

TEST_F(stereo_test, gray_and_sixteen_bit_pairs_give_eight_bits)
{
    make_pair(pixel_type_gray16, 30, 20);
    ASSERT_EQ(stereo(u"method 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24) << "a gray Color Anaglyph is the B&W one";
    // Column 4 holds 4 * 257 = 1028 in the left image and narrows to 4; the right image's 104
    // comes back the same way.
    EXPECT_EQ(get(result->output, 4, 4, 2), 4);
    EXPECT_EQ(get(result->output, 4, 4, 1), 104);
    ASSERT_EQ(stereo(u"method 2"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    // Two images of 30 columns side by side, with no spacing given.
    EXPECT_EQ(result->output.width, 60);

    // No second image: a copy of the input.
    result->inputs[0] = nullptr;
    ASSERT_EQ(stereo(u"method 2"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output));
}

// The output may take a block freed lately that still holds old bytes: every method, with its
// band, must write every pixel, so a run after junk was left behind gives the same rows.
TEST_F(stereo_test, every_method_writes_every_output_pixel)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8})
    {
        make_pair(type, 1001, 300); // large enough for mapped blocks; odd width: spare row bytes
        for (int method = 0; method <= 7; method++)
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " method " << method);
            // A shift and a spacing are set for every method. At 1001 x 300 the diagonal is about
            // 1045, so the shift is 10 pixels and the band 21.
            const std::u16string keys =
                u"method " + std::u16string(1, char16_t(u'0' + method)) + u" dx 0.01 spacing 0.02 bgcolor 123456";
            ASSERT_EQ(stereo(keys), 0);
            pixel_buffer clean{};
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &clean));
            // With the output freed, the second run has to allocate again and may be given a junk
            // block.
            free_pixel_buffer(&result->output);
            for (int round = 0; round < 2; round++)
            {
                pixel_buffer junk{};
                ASSERT_FALSE(
                    alloc_pixel_buffer_for_overwrite(&junk, clean.type, clean.width, clean.height, clean.resolution));
                for (int32_t y = 0; y < junk.height; y++)
                    std::memset(junk.rows[y], 0xA5, size_t(junk.row_bytes));
                free_pixel_buffer(&junk);
            }
            ASSERT_EQ(stereo(keys), 0);
            EXPECT_TRUE(same_rows(clean, result->output));
            free_pixel_buffer(&clean);
        }
    }
}

// Each step mends only the fault just reported, so the next check is reached. The first pair
// differs in both width and type, which shows that dimensions are compared before types.
TEST_F(stereo_test, the_pair_checks_come_in_order)
{
    fill(base->output, pixel_type_gray8, 30, 20, 0);
    fill(second->output, pixel_type_rgb24, 31, 20, 0);
    EXPECT_NE(stereo(u""), 0);
    EXPECT_EQ(error(), u"Left and right images must have the same dimensions");
    fill(second->output, pixel_type_rgb24, 30, 20, 0);
    EXPECT_NE(stereo(u""), 0);
    EXPECT_EQ(error(), u"Left and right images must have the same type");
    fill(second->output, pixel_type_gray8, 30, 20, 0);
    const uint8_t profile[4] = {1, 2, 3, 4};
    // The left image has no profile at all, and that already counts as a different one.
    ASSERT_FALSE(set_pixel_buffer_profile(&second->output, profile, 4));
    EXPECT_NE(stereo(u""), 0);
    EXPECT_EQ(error(), u"Left and right images must have the same profile");
}

using stereo_window_test = schema_window_test;

TEST_F(stereo_window_test, the_background_swatch_shows_for_the_side_by_side_methods_and_picks_the_band)
{
    open(u"stereo");
    EXPECT_FALSE(shown(112)) << "B&W Anaglyph has no band";
    for (int method = 0; method < 8; method++)
    {
        choose(111, method);
        // The swatch belongs to methods 2 to 5, the layouts with a band between the images; the
        // methods on either side of that range hide it.
        EXPECT_EQ(shown(112), method >= 2 && method <= 5) << method;
    }
    // The loop ended on method 7, which hides the swatch, so a method that shows it is chosen
    // before it is used.
    choose(111, 2);
    expect_swatch_sets(112, u"Background Color:", u"Background Color", 0x112233, u"bgcolor 112233");
    EXPECT_LT(top_of(108), top_of(112));
}

} // namespace
