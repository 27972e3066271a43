// Hue Saturation through its run entry: what copies the input, the ends of the saturation,
// brightness and hue changes, a weight of 1 acting as 255, the mix of two selections, the
// colour balance at both depths and the amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "controls/range_weight.h"
#include "image/color_models.h"
#include "image/pixel_primitives.h"
#include "masks/mask_hs_weights.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "image/row_vector_limit.h"
#include "tests/support/long_checks.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color_channels/color_models8.h"

namespace
{

// Every cell of the wheel selected.
std::u16string all_cells(int k)
{
    const std::u16string n(1, char16_t(u'0' + k));
    std::u16string line = u" n_selection" + n + u" 103 selection" + n;
    for (int i = 0; i < 103; i++)
        line += i == 102 ? u" 80" : u" ff";
    return line;
}

struct rgb
{
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

class hue_saturation_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Hue Saturation", 1);
    }

    // A row of the given colours (8-bit values, widened for 16-bit images).
    void input(uint32_t type, const std::vector<rgb> &colours)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, int32_t(colours.size()), 1, 72.0));
        for (size_t x = 0; x < colours.size(); x++)
            set(source->output, int32_t(x), colours[x]);
    }

    static void set(pixel_buffer &b, int32_t x, const rgb &c) { set(b, x, 0, c); }

    static void set(pixel_buffer &b, int32_t x, int32_t y, const rgb &c)
    {
        if (b.type == pixel_type_rgb48)
        {
            uint16_t *p = px16(b, x, y);
            p[0] = uint16_t(c.b * 257), p[1] = uint16_t(c.g * 257), p[2] = uint16_t(c.r * 257);
        }
        else
        {
            uint8_t *p = px8(b, x, y);
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        }
    }

    // The output pixel, 16-bit samples as they are.
    rgb out(int32_t x)
    {
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, x, 0);
            return {p[2], p[1], p[0]};
        }
        const uint8_t *p = px8(result->output, x, 0);
        return {p[2], p[1], p[0]};
    }

    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"hue_saturation"), source, result, u"hue_saturation 0" + rest);
    }
};

} // namespace

TEST_F(hue_saturation_test, settings_that_change_nothing_copy_the_input)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 31, 9, 72.0));
    fill_pattern(&source->output, 3);
    const std::vector<std::u16string> lines = {u"", u" deltas1 -0.5 deltah1 0.3", all_cells(1),
                                               all_cells(1) + u" enable_flags 2 deltas1 -1",
                                               u" enable_flags 0 deltas1 1"};
    for (const std::u16string &line : lines)
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << std::string(line.begin(), line.end());
    }
}

TEST_F(hue_saturation_test, the_ends_of_the_saturation_brightness_and_hue_changes)
{
    const std::vector<rgb> colours = {{200, 40, 90}, {90, 90, 90}, {255, 0, 0}, {10, 200, 30}};
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, colours);
        const int unit = type == pixel_type_rgb48 ? 257 : 1;
        ASSERT_EQ(run(all_cells(1) + u" deltas1 -1"), 0);
        for (size_t x = 0; x < colours.size(); x++)
        {
            const int value = std::max({colours[x].r, colours[x].g, colours[x].b}) * unit;
            EXPECT_EQ(out(int32_t(x)), (rgb{value, value, value})) << "gray at its value " << x;
        }
        ASSERT_EQ(run(all_cells(1) + u" deltab1 -1"), 0);
        for (size_t x = 0; x < colours.size(); x++)
            EXPECT_EQ(out(int32_t(x)), (rgb{0, 0, 0})) << x;
        // Gray has hue 0: a full saturation turns it red, anything less keeps it gray.
        ASSERT_EQ(run(all_cells(1) + u" deltas1 1"), 0);
        EXPECT_EQ(out(1), (rgb{90 * unit, 0, 0}));
        ASSERT_EQ(run(all_cells(1) + u" deltas1 0.999"), 0);
        EXPECT_EQ(out(1), (rgb{90 * unit, 90 * unit, 90 * unit}));
        for (const char16_t *turn : {u" deltah1 1", u" deltah1 -1"})
        {
            // Half a turn on the 16-bit hue scale lands a few steps short of cyan's blue.
            ASSERT_EQ(run(all_cells(1) + turn), 0);
            EXPECT_EQ(out(2).r, 0);
            EXPECT_EQ(out(2).g, 255 * unit);
            EXPECT_NEAR(out(2).b, 255 * unit, unit == 1 ? 0 : 4) << "red becomes cyan";
        }
    }
}

TEST_F(hue_saturation_test, a_pixel_of_weight_one_changes_as_much_as_one_of_255)
{
    // The brightness range rises from 0 at value 0 to 255 at the top, so a dark red weighs
    // next to nothing and a bright one in full.
    int dark = 1;
    for (int h, s, v; dark < 20; dark++)
    {
        convert_rgb8_to_hsv12(dark, 0, 0, &h, &s, &v);
        if (get_range_weight(v * 10008 / 4096, 0, 10008, 10008, 10008) == 1)
            break;
    }
    ASSERT_LT(dark, 20);
    input(pixel_type_rgb24, {{dark, 0, 0}, {255, 0, 0}});
    ASSERT_EQ(run(all_cells(1) + u" deltah1 1 t10 0 t11 10008 t12 10008 t13 10008"), 0);
    EXPECT_EQ(out(0), (rgb{0, dark, dark}));
    EXPECT_EQ(out(1), (rgb{0, 255, 255}));
}

// One selection of half the wheel over a picture wider than a pass's chunk of pixels, its width
// no multiple of the vector steps: each pixel in a selected cell changes as the pixel formulas
// change it, and the others stay.
TEST_F(hue_saturation_test, half_the_wheel_changes_its_pixels_as_the_pixel_formulas_do)
{
    constexpr int32_t width = 301, height = 7;
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, width, height, 72.0));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            set(source->output, x, y,
                {(x * 37 + y * 101) & 255, (x * 11 + y * 59 + 80) & 255, (x * 5 + y * 13 + 160) & 255});
    uint8_t cells[hs_selection_bytes] = {}, weights[hs_wheel_cell_count];
    std::u16string half = u" n_selection1 103 selection1";
    for (int i = 0; i < hs_selection_bytes; i++)
    {
        cells[i] = i < 51 ? 0xff : 0;
        half += i < 51 ? u" ff" : u" 0";
    }
    compute_hs_cell_weights(cells, weights, 0);
    struct change
    {
        const char16_t *line;
        int hue_shift;         // on the 4096 circle
        int saturation, value; // -1 kept, else the level every changed pixel takes
    };
    const change changes[] = {{u" deltah1 0.25", 512, -1, -1},
                              {u" deltah1 -0.4 deltas1 1", -819, 4096, -1},
                              {u" deltas1 -1 deltab1 1", 0, 0, 4096}};
    for (int form = 0; form < 9; form++)
    {
        // Each change with the rows' vectors of 512, 256 and 0 bits (where the processor has them).
        const change &c = changes[form / 3];
        const int bits = 256 * (2 - form % 3);
        limit_row_vectors(bits);
        const uint8_t failed = run(half + c.line);
        limit_row_vectors(512);
        ASSERT_EQ(failed, 0);
        int wrong = 0, changed = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *p = px8(source->output, x, y);
                int h, s, v, r = p[2], g = p[1], b = p[0];
                convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
                if (weights[get_hs_wheel_cell(h, s)] != 0)
                {
                    const int shifted = h + c.hue_shift;
                    convert_hsv12_to_rgb8(shifted < 0      ? shifted + 4096
                                          : shifted > 4096 ? shifted - 4096
                                                           : shifted,
                                          c.saturation < 0 ? s : c.saturation, c.value < 0 ? v : c.value, &r, &g, &b);
                    changed++;
                }
                const uint8_t *q = px8(result->output, x, y);
                wrong += q[0] != b || q[1] != g || q[2] != r;
            }
        EXPECT_EQ(wrong, 0) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)) << ", " << bits
                            << " bits";
        EXPECT_GT(changed, width * height / 4);
        EXPECT_LT(changed, width * height * 3 / 4);
    }
}
// 16-bit pixels of one HSV selection go through vectors where the processor has them: the same
// samples as pixel by pixel, over a dense spread of colours with grays, equal and neighbouring
// channels and both ends among them, and runs of one colour, in rows that end past whole vectors
// and chunks.
TEST_F(hue_saturation_test, sixteen_bit_rows_change_as_pixel_by_pixel)
{
    constexpr int32_t width = 1021, height = sanitizer_tree ? 97 : 601;
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb48, width, height, 72.0));
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    constexpr uint16_t ends[] = {0, 1, 2, 255, 256, 257, 32767, 32768, 65279, 65534, 65535};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            uint16_t *p = px16(source->output, x, y);
            if (y % 3 == 2 && x % 40 != 0)
            {
                // Runs of one colour, whole vectors of pixels in or out of the selection.
                std::copy(p - 3, p, p);
                continue;
            }
            for (int c = 0; c < 3; c++)
                p[c] = uint16_t(next());
            switch (next() % 8)
            {
            case 0: p[1] = p[2]; break;
            case 1: p[0] = p[1] = p[2]; break;
            case 2:
                for (int c = 0; c < 3; c++)
                    p[c] = ends[next() % std::size(ends)];
                break;
            case 3: p[0] = uint16_t(std::min(p[2] + 1, 65535)), p[1] = p[2]; break;
            case 4: p[0] = uint16_t(std::max(p[1] - 1, 0)); break;
            default: break;
            }
        }
    std::u16string half = u" n_selection1 103 selection1";
    for (int i = 0; i < hs_selection_bytes; i++)
        half += i < 51 ? u" ff" : u" 0";
    const char16_t *changes[] = {u" deltas1 0.3 deltab1 0.1 deltah1 0.1", u" deltah1 -0.4 deltas1 1",
                                 u" deltas1 -1 deltab1 1", u" deltah1 0.5 deltas1 -0.7 deltab1 -0.5 t10 2000 t12 3000",
                                 u" deltas1 0.2 remove1 c8c8c8 add1 ffffff"};
    for (const char16_t *change : changes)
    {
        std::vector<uint16_t> planar;
        ASSERT_EQ(run(half + change), 0);
        for (int32_t y = 0; y < height; y++)
            planar.insert(planar.end(), px16(result->output, 0, y), px16(result->output, 0, y) + 3 * width);
        limit_row_vectors(0);
        const uint8_t failed = run(half + change);
        limit_row_vectors(512);
        ASSERT_EQ(failed, 0);
        size_t wrong = 0, changed = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t i = 0; i < 3 * width; i++)
            {
                const uint16_t pixelwise = px16(result->output, 0, y)[i];
                wrong += planar[size_t(y) * size_t(3 * width) + size_t(i)] != pixelwise;
                changed += pixelwise != px16(source->output, 0, y)[i];
            }
        const std::string name(change, change + std::char_traits<char16_t>::length(change));
        EXPECT_EQ(wrong, 0u) << name;
        EXPECT_GT(changed, size_t(width) * size_t(height) / 4) << name;
    }
}

TEST_F(hue_saturation_test, two_selections_mix_by_their_weights)
{
    const std::vector<rgb> colours = {{200, 40, 90}, {90, 90, 90}, {10, 200, 30}};
    input(pixel_type_rgb24, colours);
    const std::u16string first = all_cells(1) + u" deltab1 -0.6", second = all_cells(2) + u" deltah2 0.5";
    std::vector<rgb> one, two;
    ASSERT_EQ(run(first + second + u" enable_flags 1"), 0);
    for (size_t x = 0; x < colours.size(); x++)
        one.push_back(out(int32_t(x)));
    ASSERT_EQ(run(first + second + u" enable_flags 2"), 0);
    for (size_t x = 0; x < colours.size(); x++)
        two.push_back(out(int32_t(x)));
    ASSERT_EQ(run(first + second + u" enable_flags 3"), 0);
    for (size_t x = 0; x < colours.size(); x++)
    {
        const rgb &a = one[x], &b = two[x];
        EXPECT_EQ(out(int32_t(x)), (rgb{mix8_table(a.r, b.r, 127), mix8_table(a.g, b.g, 127), mix8_table(a.b, b.b, 127)}))
            << x;
    }
    // Where the first weighs nothing the pixel is the second's result.
    ASSERT_EQ(run(u" deltab1 -0.6" + second + u" enable_flags 3"), 0);
    for (size_t x = 0; x < colours.size(); x++)
        EXPECT_EQ(out(int32_t(x)), two[x]) << x;
}

TEST_F(hue_saturation_test, the_colour_balance_at_both_depths)
{
    input(pixel_type_rgb24, {{200, 200, 200}, {100, 100, 100}});
    ASSERT_EQ(run(all_cells(1) + u" remove1 c8c8c8 add1 ffffff"), 0);
    EXPECT_EQ(out(0), (rgb{255, 255, 255}));
    EXPECT_EQ(out(1), (rgb{127, 127, 127}));
    // A remove component of 0 leaves its channel alone.
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, {{100, 100, 100}});
        ASSERT_EQ(run(all_cells(1) + u" remove1 000000 add1 808080"), 0);
        const int unit = type == pixel_type_rgb48 ? 257 : 1;
        EXPECT_EQ(out(0), (rgb{100 * unit, 100 * unit, 100 * unit})) << type;
        ASSERT_EQ(run(all_cells(1) + u" remove1 c8c800 add1 ffffff"), 0);
        const rgb got = out(0);
        EXPECT_EQ(got.r, 100 * unit) << type;
        EXPECT_GT(got.g, 100 * unit) << type;
    }
}

TEST_F(hue_saturation_test, the_amount_blends_and_float_inputs_are_refused)
{
    input(pixel_type_rgb24, {{255, 0, 0}});
    ASSERT_EQ(run(all_cells(1) + u" deltah1 1" + amount_key(u"0.5", u"-1", 0)), 0);
    EXPECT_EQ(out(0), (rgb{128, 127, 127}));
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_rgb, 2, 2, 72.0));
    EXPECT_NE(run(all_cells(1) + u" deltah1 1"), 0);
}
