// Split Trimap through its run entry: the checks of the trimap, the refinement by the samples of
// gray and colour inputs, and the dilation of the unknown band; and its window's radius field
// under the map holders.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/amount_settings.h"
#include "image/mask_slots.h"
#include "image/strip_runner.h"
#include "transformations/masks/matting_runs.h"
#include "tests/transformations/masks/matting_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

// Fixture whose trimap, White Map and Black Map are the mask slots 0, 1 and 2 of result, not its
// inputs. make_photo must run before mask, which takes its size from the photo.
class split_trimap_test : public matting_test
{
protected:
    // The mask of slot k, of the photo's size, every level v.
    pixel_buffer &mask(int k, int v = 0, uint32_t type = pixel_type_gray8)
    {
        // The reference points into result itself, so a test may change pixels after the call, or
        // between two runs, and the next run sees them.
        pixel_buffer &m = result->mask_slots[k]->mask_pixels;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(alloc_pixel_buffer(&m, type, photo->output.width, photo->output.height, 72.0));
        for (int32_t y = 0; y < m.height; y++)
            for (int32_t x = 0; x < m.width; x++)
                set(m, x, y, v);
        return m;
    }

    void make_photo(uint32_t type, int32_t width, int32_t height, int v = 100)
    {
        // Inputs are not used here; the second argument asks for the three mask slots.
        make_result(0, 3);
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, 72.0));
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                set(photo->output, x, y, v);
    }

    // rest is joined on as it stands and so needs its own leading space, as in " refine 0"; an
    // empty rest runs the defaults.
    uint8_t run_with(const char16_t *rest) { return run(std::u16string(u"split_trimap 0") + rest); }
    int out(int32_t x, int32_t y) { return result->output.rows[y][x]; }
};

} // namespace

// Each step mends the level named by the step before. An all-128 trimap lacks both white and
// black, and the message names white, so white is looked for first.
TEST_F(split_trimap_test, trimaps_without_every_level_stop_with_a_black_output)
{
    make_photo(pixel_type_gray8, 8, 6);
    expect_stopped(run_with(u""), u"No trimap");
    mask(0, 128);
    expect_stopped(run_with(u""), u"No white mask pixels in trimap");
    mask(0, 128).rows[0][0] = 255;
    expect_stopped(run_with(u""), u"No black mask pixels in trimap");
    pixel_buffer &t = mask(0, 0);
    t.rows[0][0] = 255;
    expect_stopped(run_with(u""), u"No gray mask pixels in trimap");
}

// Calls check_trimap_levels directly. The deciding pixels lie in the first, last and middle rows
// of 71, so that each falls into a different share of the rows as the thread count changes.
TEST(trimap_levels, a_level_in_any_one_row_is_found_at_every_thread_count)
{
    struct level_case
    {
        // Level of all pixels but those listed in rows.
        int fill;
        std::vector<std::pair<int32_t, int>> rows; // (row, level) of the first pixel
        // When false, a trimap of only black and white is accepted, as the third case shows.
        bool need_gray;
        // The expected message, or null when the trimap must be accepted.
        const char16_t *refused;
    };
    // Levels are on the 8-bit scale. Anything between 0 and 255 counts as gray, even 3, as in the
    // fifth case.
    const level_case cases[] = {
        {128, {{0, 255}, {36, 0}}, true, nullptr},
        {128, {{36, 255}, {0, 0}}, true, nullptr},
        {0, {{70, 255}}, false, nullptr},
        {0, {{70, 255}}, true, u"No gray mask pixels in trimap"},
        {0, {{0, 255}, {70, 3}}, true, nullptr},
        {128, {{70, 0}}, true, u"No white mask pixels in trimap"},
        {255, {{35, 60}}, true, u"No black mask pixels in trimap"},
    };
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
        for (const level_case &c : cases)
        {
            pixel_buffer t{};
            ASSERT_FALSE(alloc_pixel_buffer(&t, type, 5, 71, 72.0));
            // Writes one level at either depth. The factor 257 maps the ends exactly: 255 x 257 =
            // 65535 and 0 stays 0, so white and black mean the same in both types.
            const auto put = [&](int32_t x, int32_t y, int v)
            {
                if (type == pixel_type_gray16)
                    reinterpret_cast<uint16_t *>(t.rows[y])[x] = uint16_t(v * 257);
                else
                    t.rows[y][x] = uint8_t(v);
            };
            for (int32_t y = 0; y < t.height; y++)
                for (int32_t x = 0; x < t.width; x++)
                    put(x, y, c.fill);
            // Column 4 is the last of the five, so a scan that stops short of the row's end misses
            // the level.
            for (const auto &[row, level] : c.rows)
                put(4, row, level);
            for (int32_t threads : {1, 2, 3, 8, 0})
            {
                set_processor_count(threads);
                const char16_t *refused = check_trimap_levels(&t, c.need_gray);
                // Null becomes an empty string on both sides, so the texts are compared and not
                // the pointers.
                EXPECT_EQ(std::u16string(refused ? refused : u""), std::u16string(c.refused ? c.refused : u""))
                    << "fill " << c.fill << ", " << threads << " threads, type " << type;
            }
            // The buffer is local to this test and not held by an image, so it is freed here.
            free_pixel_buffer(&t);
        }
    set_processor_count(0);
}

// With refine 0 the output takes the trimap's type, gray16, though the photo is rgb24. The level
// 77 x 257 must come through unchanged and not turn into the usual unknown level.
TEST_F(split_trimap_test, without_refinement_the_output_is_the_trimap_itself)
{
    make_photo(pixel_type_rgb24, 8, 6);
    pixel_buffer &t = mask(0, 77 * 257, pixel_type_gray16);
    set(t, 0, 0, 65535), set(t, 1, 0, 0);
    ASSERT_EQ(run_with(u" refine 0"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_TRUE(same_rows(t, result->output));
}

// A level's share in one map's sample is weighed against its share in the other's. Level 7 fills
// 20 / 20 of the white sample; against 1 / 20 in black the ratio is exactly 20, which is not
// enough, and against 1 / 21 it is 21, which is.
TEST_F(split_trimap_test, a_level_21_times_likelier_in_the_white_sample_becomes_white_and_20_times_stays_unknown)
{
    // Row 0: the White Map's 20 pixels, row 1: the Black Map's 20; the probes in row 2.
    make_photo(pixel_type_gray8, 20, 4, 50);
    pixel_buffer &t = mask(0, 128);
    // A white and a black pixel let the trimap pass its level checks; they lie in row 3, away from
    // both samples and the probe.
    t.rows[3][0] = 255, t.rows[3][1] = 0;
    pixel_buffer &white = mask(1, 0), &black = mask(2, 0);
    for (int32_t x = 0; x < 20; x++)
        white.rows[0][x] = 255, black.rows[1][x] = 255;
    // Level 7: 21 of 20 white-sample pixels ... scaled: white 21/20 x 20 is not possible, so
    // white holds 20 of level 7 against 1 in black with 21 black pixels.
    for (int32_t x = 0; x < 20; x++)
        px8(photo->output, x, 0)[0] = 7;
    // One of the 20 black samples now shares level 7; the other 19 keep level 50.
    px8(photo->output, 0, 1)[0] = 7;
    px8(photo->output, 3, 2)[0] = 7;
    ASSERT_EQ(run_with(u""), 0);
    EXPECT_EQ(out(3, 2), 128) << "20 / 20 against 1 / 20: exactly 20 times";
    // The pixel (2, 3) has level 50, so it lengthens the black sample without adding to its count
    // of level 7.
    black.rows[3][2] = 255; // one more black sample, of level 50
    ASSERT_EQ(run_with(u""), 0);
    EXPECT_EQ(out(3, 2), 255) << "20 / 20 against 1 / 21: 21 times";
    // This pixel has level 50, found in the black sample and not in the white one, yet it stays
    // white: refinement changes unknown pixels only.
    EXPECT_EQ(out(0, 3), 255);
    EXPECT_EQ(out(1, 3), 0);
}

// Without maps each sample gives a box of colours. At 8 bits the white box holds only the colour
// 200 and the black box only 20; at 16 bits both are drawn from the whole image and so cannot tell
// any pixel apart.
TEST_F(split_trimap_test, colour_without_maps_samples_the_trimaps_sure_pixels_at_8_bits_and_every_pixel_at_16)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        make_photo(type, 10, 4, wide(photo->output) ? 100 * 257 : 100);
        const int k = type == pixel_type_rgb48 ? 257 : 1;
        pixel_buffer &t = mask(0, 128);
        // These two are the only sure pixels, so at 8 bits they alone make up the samples.
        t.rows[0][0] = 255, t.rows[0][1] = 0;
        set(photo->output, 0, 0, 200 * k); // the object's colour
        set(photo->output, 1, 0, 20 * k);  // the background's
        set(photo->output, 5, 2, 200 * k);
        set(photo->output, 6, 2, 20 * k);
        ASSERT_EQ(run_with(u""), 0) << type;
        if (type == pixel_type_rgb24)
        {
            // (5, 2) repeats the object's colour and (6, 2) the background's, so each falls into
            // one box and takes that side's level.
            EXPECT_EQ(out(5, 2), 255);
            EXPECT_EQ(out(6, 2), 0);
            EXPECT_EQ(out(8, 3), 128) << "in neither box";
            continue;
        }
        // Both boxes hold every colour of the image: no unknown pixel becomes sure.
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 10; x++)
                if (x > 1 || y > 0)
                    EXPECT_EQ(out(x, y), 128) << x << ", " << y;
        EXPECT_EQ(out(0, 0), 255);
        EXPECT_EQ(out(1, 0), 0);
    }
}

// The trimap is black left of column 15 and white from there on, so the widened band must
// overwrite sure pixels of both kinds.
TEST_F(split_trimap_test, dilation_widens_the_unknown_band_as_a_square_of_the_radius)
{
    make_photo(pixel_type_gray8, 30, 20);
    pixel_buffer &t = mask(0, 0);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 15; x < 30; x++)
            t.rows[y][x] = 255;
    t.rows[10][14] = 100; // the only unknown pixel; gray samples of the whole image leave it 128
    for (int32_t r : {0, 2, 5})
    {
        // Filled with zeros first, so the text copied in, at most nine characters, is always
        // terminated.
        char16_t line[40];
        for (int i = 0; i < 40; i++)
            line[i] = 0;
        const std::string text = " dilate " + std::to_string(r);
        // Widening one character at a time is enough because the text is plain ASCII.
        for (size_t i = 0; i < text.size(); i++)
            line[i] = char16_t(text[i]);
        ASSERT_EQ(run_with(line), 0);
        for (int32_t y = 0; y < 20; y++)
            for (int32_t x = 0; x < 30; x++)
            {
                // For radius 2 the square covers x 12 to 16 and y 8 to 12; radius 0 leaves the
                // single pixel. Inside it the expected level is 128, though the trimap held 100.
                const bool inside = x >= 14 - r && x <= 14 + r && y >= 10 - r && y <= 10 + r;
                EXPECT_EQ(out(x, y), inside ? 128 : x >= 15 ? 255 : 0) << r << " at " << x << ", " << y;
            }
    }
    // Bands reach into their neighbours' rows only by reading.
    t.rows[3][2] = 100, t.rows[17][20] = 100;
    // The two added pixels put unknown areas into rows 3 and 17 as well, so the widened squares
    // cross different band borders as the thread count changes.
    expect_same_at_every_thread_count(u"split_trimap 0 dilate 4");
}

namespace
{

using split_trimap_window_test = schema_window_test;

} // namespace

// Control 104 must hold 0 to 10, stand below the controls 100 to 103 and write the typed 7 back
// into the line as the dilate key.
TEST_F(split_trimap_window_test, the_dilation_radius_is_a_field_of_0_to_10_under_the_map_holders)
{
    open(u"split_trimap");
    expect_integer_field(104, u"Transition Dilation Radius:", 0, 10);
    EXPECT_EQ(text_of(101), u"Refine: ");
    // The trimap's holder, Refine, the White and Black Maps, then the radius.
    EXPECT_LT(top_of(100), top_of(101));
    EXPECT_LT(top_of(101), top_of(102));
    EXPECT_LT(top_of(102), top_of(103));
    EXPECT_LT(top_of(103), top_of(104));
    expect_typed_value_written(104, u"7", u"dilate 7");
}
