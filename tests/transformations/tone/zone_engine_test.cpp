// The zone engine on its own: the zone curves at their limits, the preview displays of 8- and
// 16-bit inputs, and the expansion between the black and white points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "controls/curve_record.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/zone_engine.h"

namespace
{

// Calls build_zone_curve and process_zones directly, without a window. The tests start from the
// neutral settings made here, change a few fields, and look at curve points or at single output
// pixels. With ramp() as input a pixel's column is also its level, so an expected value can be
// read off from x. The engine state lives as long as one test, so several process() calls in a
// test share whatever buffers it holds.
zone_setup make_setup(int zone_count)
{
    zone_setup s = {};
    s.zone_count = zone_count;
    // Zones are numbered from 0, so the tab equal to the count is the one after the last zone, the
    // blend.
    s.tab = zone_count;
    s.display_mode = zones_after_display;
    s.hsl = 1;
    s.w = 255;
    // Three zones split at a fifth and four fifths of 255 (51 and 204); two zones have a single
    // boundary, so low and high are both 128.
    s.low = zone_count == 3 ? 51 : 128;
    s.high = zone_count == 3 ? 204 : 128;
    s.low_blur = s.high_blur = 25;
    for (int z = 0; z < 3; z++)
    {
        s.amounts[z] = 255;
        set_zone_neutral(&s.zones[z]);
    }
    s.low_transition = s.high_transition = 255;
    return s;
}

class zone_engine_test : public tone_test
{
protected:
    // Starts zeroed by calloc. The deleter must discard the buffers before freeing the state,
    // since it finds them through the state.
    std::unique_ptr<zone_state, void (*)(zone_state *)> state{
        static_cast<zone_state *>(std::calloc(1, sizeof(zone_state))), [](zone_state *s)
        {
            discard_zone_buffers(s);
            std::free(s);
        }};

    uint8_t process(const zone_setup &setup, bool final)
    {
        transformation_run run = {};
        run.input = source;
        run.img = result;
        run.working_input = &source->output;
        run.output = &result->output;
        run.final = final ? 1 : 0;
        return process_zones(&run, setup, state.get());
    }

    // A gray ramp across the width: x at 8 bits, x * 257 at 16.
    void ramp(uint32_t type)
    {
        input(type, 256, 2);
        // Multiplying by 257 repeats the byte, so 128 becomes 0x8080 and 255 becomes 65535; the
        // high byte is still x, and both depths share the same expected levels.
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 256; x++)
                put(source->output, x, y,
                    std::vector<int>(size_t(channels(source->output)), wide(source->output) ? x * 257 : x));
    }
};

} // namespace

TEST_F(zone_engine_test, highlight_contrast_stretches_the_curve_from_the_shadow_boundary)
{
    zone_setup s = make_setup(3);
    s.zones[zone_highlight].contrast = 255;
    curve_record c;
    build_zone_curve(s, zone_highlight, &c);
    ASSERT_EQ(c.count, 4);
    // Full contrast sends the low boundary, 51, to 0 and keeps 255 at 255. The point between them
    // is halfway on both axes: (51 + 255) / 2 = 153 and 255 / 2 = 127, rounded down.
    const int32_t want[4][2] = {{0, 0}, {51, 0}, {153, 127}, {255, 255}};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(c.x[i] == want[i][0] && c.y[i] == want[i][1]) << i << ": " << c.x[i] << ", " << c.y[i];
}

TEST_F(zone_engine_test, boundaries_on_their_limits_still_give_usable_curves)
{
    struct limits
    {
        int zones, b, w, low, high;
    };
    // Boundaries lying on the black point, on the white point, on each other or all on one level,
    // where parts of a curve shrink to no width.
    for (const limits &l : {limits{3, 40, 200, 40, 120}, limits{3, 0, 255, 60, 255}, limits{3, 90, 90, 90, 90},
                            limits{2, 30, 220, 30, 30}, limits{2, 0, 255, 255, 255}, limits{3, 0, 255, 0, 0}})
        for (int contrast : {-255, 0, 255})
        {
            zone_setup s = make_setup(l.zones);
            s.b = l.b, s.w = l.w, s.low = l.low, s.high = l.high;
            for (int z = 0; z < l.zones; z++)
            {
                s.zones[z].contrast = contrast;
                // Opposite signs push brightness and contrast to their far ends together, the
                // hardest mix for keeping the points in order and in range.
                s.zones[z].brightness = -contrast;
                curve_record c;
                build_zone_curve(s, z, &c);
                EXPECT_TRUE(is_curve_valid(&c, 255))
                    << l.b << " " << l.w << " " << l.low << " " << l.high << " zone " << z;
            }
        }
}

TEST_F(zone_engine_test, zones_map_bands_the_raw_levels_and_previews_sixteen_bits_at_eight)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        for (int zones : {3, 2})
        {
            ramp(type);
            zone_setup s = make_setup(zones);
            s.display_mode = zones_map_display;
            s.b = 20, s.w = 230;
            ASSERT_EQ(process(s, false), 0);
            ASSERT_EQ(result->output.type, pixel_type_gray8);
            // Levels are taken on both sides of each edge: 20, 51, 128 and 204 already belong to
            // the band above, while 230 is still highlight and 231 is white.
            for (int x : {0, 19, 20, 50, 51, 127, 128, 203, 204, 230, 231, 255})
            {
                const int want = zones == 3 ? (x < 20    ? 0
                                               : x < 51  ? 54
                                               : x < 204 ? 128
                                               : x > 230 ? 255
                                                         : 192)
                                            : (x < 20    ? 0
                                               : x < 128 ? 64
                                               : x > 230 ? 255
                                                         : 192);
                EXPECT_EQ(at(result->output, x, 1)[0], want) << type << " zones " << zones << " level " << x;
            }
        }
}

TEST_F(zone_engine_test, sixteen_bit_input_previews_at_eight_bits_and_is_kept_at_sixteen)
{
    ramp(pixel_type_rgb48);
    zone_setup s = make_setup(3);
    s.zones[zone_midtone].brightness = 80;
    ASSERT_EQ(process(s, false), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    // Runs on the state the preview has just used, so its 8-bit work must not carry over into the
    // final output.
    ASSERT_EQ(process(s, true), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb48);
}

TEST_F(zone_engine_test, masks_display_tints_a_zone_red_and_shows_the_blend_in_mask_colours)
{
    ramp(pixel_type_gray8);
    zone_setup s = make_setup(3);
    s.display_mode = zones_masks_display;
    // Without blur the zones have hard edges at 51 and 204, so levels 250, 100 and 10 each lie
    // wholly in one zone.
    s.low_blur = s.high_blur = 0;
    s.tab = zone_highlight;
    ASSERT_EQ(process(s, false), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    // Channels are stored blue, green, red, so the last value is the red one.
    EXPECT_EQ(at(result->output, 250, 0), (std::vector<int>{0, 0, 255})) << "inside the highlight zone";
    EXPECT_EQ(at(result->output, 100, 0), (std::vector<int>{100, 100, 100})) << "outside it";
    s.tab = 3;
    ASSERT_EQ(process(s, false), 0);
    EXPECT_EQ(at(result->output, 250, 0), (std::vector<int>{255, 255, 255})) << "highlights white";
    EXPECT_EQ(at(result->output, 10, 0), (std::vector<int>{0, 0, 0})) << "shadows black";
    EXPECT_EQ(at(result->output, 100, 0), (std::vector<int>{128, 128, 128})) << "midtones middle gray";
}

TEST_F(zone_engine_test, a_float_input_is_refused)
{
    input(pixel_type_float_rgb, 4, 4);
    EXPECT_EQ(process(make_setup(3), true), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
