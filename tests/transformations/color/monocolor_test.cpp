// Monocolor through its run entry: the worked Soft and Hard values, gray pixels kept, both
// depths, the amount, and choices outside the lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class monocolor_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Monocolor", 1);
    }

    // R, G, B out for one pixel R, G, B in.
    std::vector<int> mono(uint32_t type, std::vector<int> rgb, const std::u16string &keys)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 1, 1, 72.0));
        std::vector<int> out(3);
        if (type == pixel_type_rgb24)
        {
            uint8_t *p = px8(source->output, 0, 0);
            p[0] = uint8_t(rgb[2]), p[1] = uint8_t(rgb[1]), p[2] = uint8_t(rgb[0]);
        }
        else
        {
            uint16_t *p = px16(source->output, 0, 0);
            p[0] = uint16_t(rgb[2]), p[1] = uint16_t(rgb[1]), p[2] = uint16_t(rgb[0]);
        }
        EXPECT_EQ(run_line(run_entry_of(u"monocolor"), source, result, u"monocolor 0" + keys), 0);
        for (int c = 0; c < 3; c++)
            out[size_t(c)] =
                type == pixel_type_rgb24 ? px8(result->output, 0, 0)[2 - c] : px16(result->output, 0, 0)[2 - c];
        return out;
    }
};

} // namespace

TEST_F(monocolor_test, worked_values_of_both_methods)
{
    struct worked
    {
        uint32_t type;
        const char16_t *keys;
        std::vector<int> in, out;
    } cases[] = {
        // h = 255, L = 76: R' = min(255, 76 + 70 * 255 / 100) = 254, G' = B' = 0
        {pixel_type_rgb24, u" channel 0 method 0", {255, 0, 0}, {254, 0, 0}},
        // green: h = 200 - (30 * 50 + 11 * 10) / 41 = 161, L = 133: G' = 133 + 41 * 161 / 100 = 199,
        // R' = B' = (255 - 161) * 199 / 255 = 73
        {pixel_type_rgb24, u" channel 1 method 0", {50, 200, 10}, {73, 199, 73}},
        // red below the gray of green and blue: all three that gray, (601 * 200 + 117 * 100) / 718
        {pixel_type_rgb24, u" channel 0 method 1", {100, 200, 100}, {183, 183, 183}},
        // blue: R' = G' = (306 * 100 + 601 * 20) / 907 = 46, B' = max(250, 46)
        {pixel_type_rgb24, u" channel 2 method 1", {100, 20, 250}, {46, 46, 250}},
        // 16 bits follow the same tables: Hard, red
        {pixel_type_rgb48, u" channel 0 method 1", {60000, 1000, 3000}, {60000, 1325, 1325}},
        // L = 19583: R' = 19583 + 70 * 65535 / 100
        {pixel_type_rgb48, u" channel 0 method 0", {65535, 0, 0}, {65457, 0, 0}},
    };
    for (const worked &c : cases)
        EXPECT_EQ(mono(c.type, c.in, c.keys), c.out) << utf16_to_utf8(c.keys);
}

TEST_F(monocolor_test, gray_pixels_and_unknown_choices_stay_unchanged)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (const char16_t *keys :
             {u" channel 0 method 0", u" channel 1 method 1", u" channel 2 method 0", u" channel 2 method 1"})
            for (int v : {0, 1, 77, 255})
                EXPECT_EQ(mono(type, {v, v, v}, keys), (std::vector<int>{v, v, v})) << utf16_to_utf8(keys);
    EXPECT_EQ(mono(pixel_type_rgb24, {10, 200, 30}, u" channel 3"), (std::vector<int>{10, 200, 30}));
    EXPECT_EQ(mono(pixel_type_rgb24, {10, 200, 30}, u" method 5"), (std::vector<int>{10, 200, 30}));
}

TEST_F(monocolor_test, amount_zero_copies_the_promoted_input)
{
    EXPECT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray16, 9, 4, 72.0));
    fill_pattern(&source->output, 6);
    ASSERT_EQ(run_line(run_entry_of(u"monocolor"), source, result, u"monocolor 0" + amount_key(u"0", u"-1", 0)), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    for (int32_t x = 0; x < 9; x++)
        EXPECT_EQ(px16(result->output, x, 2)[1], px16(source->output, x, 2)[0]);
}
