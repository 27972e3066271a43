// The gradient engine and the linear, oval and sweep gradients: the cycle rule, the output type,
// every operation against its formula over a grid of input and gradient values, and the
// positions of the three shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/bit_depth.h"
#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/compositing/blend_operators.h"
#include "transformations/generated/gradient_render.h"

namespace
{

TEST(gradient_engine, cycle_rule)
{
    EXPECT_EQ(gradient_index(0.5, 3), 32768);
    EXPECT_EQ(gradient_index(1.0, 3), 65533);
    EXPECT_EQ(gradient_index(1.2, 3), 65535);
    EXPECT_EQ(gradient_index(-0.3, 3), 0);
    EXPECT_EQ(gradient_index(0.5, 1), 32768);
}

TEST(gradient_engine, output_type_table)
{
    gradient_settings g{};
    set_gradient_defaults(&g);
    amount_settings full = default_amount_settings, half = default_amount_settings;
    full.amount = 10008, half.amount = 5004;
    struct type_case
    {
        int32_t operation, is16bit;
        bool colour;
        const amount_settings *amount;
        uint32_t input, output;
    } cases[] = {
        // Fill at a plain 100 % ignores the input.
        {0, 0, false, &full, pixel_type_rgb48, pixel_type_gray8},
        {0, 1, false, &full, pixel_type_rgb24, pixel_type_gray16},
        {0, 0, true, &full, pixel_type_gray16, pixel_type_rgb24},
        {0, 0, false, &half, pixel_type_rgb24, pixel_type_rgb24},
        {1, 0, false, &full, pixel_type_gray8, pixel_type_gray8},
        {1, 1, false, &full, pixel_type_rgb24, pixel_type_rgb48},
        {1, 0, true, &full, pixel_type_gray16, pixel_type_rgb48},
        {9, 0, false, &full, pixel_type_bilevel, pixel_type_gray8},
    };
    for (const type_case &c : cases)
    {
        g.operation = c.operation, g.is16bit = c.is16bit;
        g.colorline.color[1][2] = c.colour ? 0 : 255;
        EXPECT_EQ(get_gradient_output_type(&g, c.input, c.amount), c.output)
            << c.operation << " " << c.is16bit << " " << c.colour << " " << c.input;
    }
}

// The operations as their formulas give them, at M = 255 or 65535.
int expected_operation(int op, int i, int g, int m, int exposure)
{
    const bool wide = m == 65535;
    const auto clamp = [m](double v) { return int(std::clamp(v, 0.0, double(m))); };
    const auto round = [](double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); };
    const double e = double((int64_t(exposure) * 65535) / 4096);
    switch (op)
    {
    case 0: return g;
    case 1: return wide ? clamp(round(double(i) * g / e)) : clamp((product_table[i][g] * 4096) / exposure);
    case 2:
        return wide ? clamp(round(65535 - double(65535 - i) * (65535 - g) / e))
                    : 255 - clamp((product_table[255 - i][255 - g] * 4096) / exposure);
    case 5: return wide ? blend_soft_light16(i, g) : blend_soft_light8(i, g);
    case 6: return wide ? blend_soft_light16(g, i) : blend_soft_light8(g, i);
    case 7: return wide ? blend_hard_light16(i, g) : blend_hard_light8(i, g);
    case 8: return wide ? blend_hard_light16(g, i) : blend_hard_light8(g, i);
    case 9: return std::max(i, g);
    case 10: return std::min(i, g);
    case 11: return clamp(i + g);
    case 12: return clamp(i - g);
    case 13: return clamp(g - i);
    case 14: return std::abs(i - g);
    case 15: return clamp(i - g + (m + 1) / 2);
    case 16:
        if (g == 0)
            return 0;
        return wide ? clamp(round(65535 - double(65535 - i) * 65535 / g)) : clamp((i - 255) * 255 / g + 255);
    case 17:
        if (i == m)
            return m;
        return wide ? clamp(round(double(g) * 65535 / (65535 - i))) : clamp(g * 255 / (255 - i));
    case 18: return clamp(i + g - m);
    case 19: return wide ? blend_linear_light16(i, g) : blend_linear_light8(i, g);
    case 20: return wide ? blend_vivid_light16(i, g) : blend_vivid_light8(i, g);
    case 21: return wide ? blend_pin_light16(i, g) : blend_pin_light8(i, g);
    default: return -1;
    }
}

class gradient_operations : public run_entry_test
{
protected:
    gradient_operations() : run_entry_test(u"linear_gradient", u"Linear Gradient", 256, 256) {}

    // I = the column and G = the row on a 256 x 256 gray grid: a straight black-to-white line
    // from the bottom row (G 0) to the top row (G 255).
    void grid(bool wide)
    {
        pixel_buffer &in = input(wide ? pixel_type_gray16 : pixel_type_gray8, 256, 256);
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                if (wide)
                    reinterpret_cast<uint16_t *>(in.rows[y])[x] = uint16_t(x * 257);
                else
                    in.rows[y][x] = uint8_t(x);
    }
};

TEST_F(gradient_operations, every_operation_follows_its_formula_at_8_and_16_bits)
{
    for (bool wide : {false, true})
        for (int exposure : {4096, 2048})
            for (int op = 0; op < gradient_operation_count; op++)
            {
                if (op == 3 || op == 4 || (exposure != 4096 && op != 1 && op != 2))
                    continue;
                SCOPED_TRACE(testing::Message() << "op " << op << " wide " << wide << " exposure " << exposure);
                grid(wide);
                ASSERT_EQ(run(u" operation " + utf8_to_utf16(std::to_string(op)) +
                              u" lx0 0 ly0 0 lx1 0 ly1 1 is16bit " + (wide ? u"1" : u"0") + u" exposure " +
                              utf8_to_utf16(std::to_string(exposure)) +
                              u" colorline 2 0 5 3 0 1 0 0 ffffff"),
                          0);
                const pixel_buffer &out = result->output;
                ASSERT_EQ(out.type, wide ? pixel_type_gray16 : pixel_type_gray8);
                int wrong = 0;
                for (int y = 0; y < 256 && wrong < 3; y++)
                    for (int x = 0; x < 256 && wrong < 3; x++)
                    {
                        const int m = wide ? 65535 : 255;
                        const int i = wide ? x * 257 : x, g = wide ? y * 257 : y;
                        const int got = wide ? reinterpret_cast<const uint16_t *>(out.rows[y])[x] : out.rows[y][x];
                        const int want = expected_operation(op, i, g, m, exposure);
                        if (got != want)
                        {
                            ADD_FAILURE() << "I " << i << " G " << g << ": " << got << " not " << want;
                            wrong++;
                        }
                    }
            }
}

TEST_F(gradient_operations, brightness_levels_and_exposure_examples)
{
    // Filter of 128 by white: 128 at exposure 4096, clamped 255 at 2048.
    grid(false);
    ASSERT_EQ(run(u" operation 1 lx0 0 ly0 0 lx1 0 ly1 1 exposure 2048 colorline 2 0 5 3 0 1 0 0 ffffff"), 0);
    EXPECT_EQ(result->output.rows[255][128], 255);
    // Adjust Brightness (HSV) at level 127 leaves the input, at 0 makes it black.
    pixel_buffer &in = input(pixel_type_rgb24, 4, 2);
    for (int x = 0; x < 4; x++)
        in.rows[0][3 * x] = 40, in.rows[0][3 * x + 1] = 90, in.rows[0][3 * x + 2] = 200;
    ASSERT_EQ(run(u" operation 3 colorline 2 0 5 3 7f7f7f 1 0 0 7f7f7f"), 0);
    EXPECT_EQ(result->output.rows[0][0], 40);
    EXPECT_EQ(result->output.rows[0][2], 200);
    ASSERT_EQ(run(u" operation 3 colorline 2 0 5 3 0 1 0 0 0"), 0);
    EXPECT_EQ(result->output.rows[0][2], 0);
}

TEST_F(gradient_operations, linear_defaults_and_degenerate_line)
{
    input(pixel_type_rgb24, 5, 9);
    ASSERT_EQ(run(u" operation 0"), 0);
    const pixel_buffer &out = result->output;
    ASSERT_EQ(out.type, pixel_type_gray8);
    EXPECT_EQ(out.rows[8][2], 0);   // top row black
    EXPECT_EQ(out.rows[0][2], 255); // bottom row white
    EXPECT_EQ(out.rows[4][2], 128); // the sine segment's middle
    // Horizontal: black at the left, white at the right.
    ASSERT_EQ(run(u" operation 0 style 0 lx0 0 ly0 0.5 lx1 1 ly1 0.5"), 0);
    EXPECT_EQ(out.rows[3][0], 0);
    EXPECT_EQ(out.rows[3][4], 255);
    // Start on the end: the first colour everywhere.
    ASSERT_EQ(run(u" operation 0 lx0 0.3 ly0 0.3 lx1 0.3 ly1 0.3 colorline 2 0 5 3 ff 1 0 0 ffffff"), 0);
    ASSERT_EQ(out.type, pixel_type_rgb24);
    for (int y : {0, 8})
        for (int x : {0, 4})
            EXPECT_EQ(out.rows[y][3 * x + 2], 255) << x << " " << y;
}

// Past the end the last colour continues at every cycle count: a red line whose last entry alone
// is blue, so that an index cycled past the end shows red.  Every pixel is red, or blue where the
// single-value cycle rule gives the last entry: linear rows (by runs and by index), ovals by
// estimates and exactly, at 8 and 16 bits, on the 96 x 64 image every_transformation_test
// records these lines on.
TEST_F(gradient_operations, past_the_end_the_last_colour_continues_at_every_cycle_count)
{
    struct past_case
    {
        bool oval;
        double x0, y0, x1, y1, roundness;
    } cases[] = {
        {false, 0, 0.5, 0.5, 0.5, 0},
        {false, 0.1, 0.9, 0.6, 0.3, 0},
        {true, 0.3, 0.3, 0.7, 0.7, 1},
        {true, 0.3, 0.3, 0.7, 0.7, 0.5},
    };
    for (const past_case &c : cases)
        for (int cycle : {1, 2, 3, 100})
            for (int wide : {0, 1})
            {
                char keys[200];
                if (c.oval)
                    std::snprintf(keys, sizeof keys,
                                  "oval_gradient 0 shape %g shape1 0 operation 0 rx0 %g ry0 %g rx1 %g ry1 %g angle 0",
                                  c.roundness, c.x0, c.y0, c.x1, c.y1);
                else
                    std::snprintf(keys, sizeof keys,
                                  "linear_gradient 0 style 2 operation 0 lx0 %g ly0 %g lx1 %g ly1 %g", c.x0, c.y0, c.x1,
                                  c.y1);
                const std::u16string line = utf8_to_utf16(keys) + u" cycle " + utf8_to_utf16(std::to_string(cycle)) +
                                            u" oversample 1 is16bit " + (wide ? u"1" : u"0") +
                                            u" colorline 2 0 5 2 ff 1 5 2 ff0000";
                SCOPED_TRACE(utf16_to_utf8(line));
                pixel_buffer &in = input(pixel_type_rgb24, 96, 64);
                const char16_t *command = c.oval ? u"oval_gradient" : u"linear_gradient";
                ASSERT_EQ(run_line(run_entry_of(command), source, result, line), 0);
                pixel_buffer &out = result->output;
                ASSERT_EQ(out.type, wide ? pixel_type_rgb48 : pixel_type_rgb24);
                gradient_shape shape{};
                if (c.oval)
                    set_oval_shape(&shape, &in, c.x0, c.y0, c.x1, c.y1, 0, c.roundness, 0);
                else
                    set_linear_shape(&shape, &in, c.x0, c.y0, c.x1, c.y1);
                const int full = wide ? 65535 : 255;
                int wrong = 0, blues = 0;
                for (int32_t y = 0; y < 64; y++)
                    for (int32_t x = 0; x < 96 && wrong < 3; x++)
                    {
                        const bool last = gradient_index(gradient_position(&shape, x, y), cycle) == 65535;
                        const int got[3] = {wide ? px16(out, x, y)[0] : px8(out, x, y)[0],
                                            wide ? px16(out, x, y)[1] : px8(out, x, y)[1],
                                            wide ? px16(out, x, y)[2] : px8(out, x, y)[2]};
                        blues += last;
                        if (got[0] != (last ? full : 0) || got[1] != 0 || got[2] != (last ? 0 : full))
                            ADD_FAILURE() << x << "," << y << ": " << got[2] << " " << got[1] << " " << got[0], wrong++;
                    }
                EXPECT_GT(blues, 0);
            }
}

// From 65,536 pixels on, 8-bit operations go through a table of all pairs straight from the
// input row: a one-colour gradient over a large image gives each pixel what the per-sample
// operation gives the same pixel of a small image.
TEST_F(gradient_operations, pair_table_rows_equal_the_per_sample_operation)
{
    auto fill = [](pixel_buffer &b, int channels) {
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width * channels; x++)
                b.rows[y][x] = uint8_t((x * 37 + y * 101 + (x * y) % 13) & 255);
    };
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8})
        for (int op : {1, 2, 5, 12, 17, 20})
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " op " << op);
            const int channels = type == pixel_type_rgb24 ? 3 : 1;
            const std::u16string keys = u" operation " + utf8_to_utf16(std::to_string(op)) +
                                        u" lx0 0.1 ly0 0.2 lx1 0.9 ly1 0.7 colorline 2 0 5 3 c08040 1 0 0 c08040";
            fill(input(type, 40, 30), channels);
            ASSERT_EQ(run(keys), 0);
            pixel_buffer small{};
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &small));
            fill(input(type, 300, 240), channels);
            ASSERT_EQ(run(keys), 0);
            ASSERT_EQ(result->output.type, pixel_type_rgb24);
            int wrong = 0;
            for (int32_t y = 0; y < 30 && wrong < 3; y++)
                if (std::memcmp(small.rows[y], result->output.rows[y], 3 * 40) != 0)
                    ADD_FAILURE() << "row " << y, wrong++;
            free_pixel_buffer(&small);
        }
}

// Every sample of an operation follows its formula with the colour Fill gives the same pixel:
// a line across the rows (one colour a row: RGB 8 goes through a table of the input's levels a
// channel), a shallow one (8-bit rows by runs of one colour) and a steep one, over RGB and gray
// at 8 and 16 bits, whole blocks and a ragged tail.
TEST_F(gradient_operations, rows_follow_the_formula_per_channel_along_any_line)
{
    const char16_t *lines[] = {u" lx0 0.5 ly0 0 lx1 0.5 ly1 1", u" lx0 -10 ly0 0.2 lx1 12 ly1 0.6",
                               u" lx0 0.9 ly0 0.1 lx1 0.2 ly1 0.8"};
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8, pixel_type_rgb48})
        for (const char16_t *where : lines)
        {
            const bool wide = type == pixel_type_rgb48;
            const int channels = type == pixel_type_gray8 ? 1 : 3, m = wide ? 65535 : 255;
            pixel_buffer &in = input(type, 300, 240);
            for (int32_t y = 0; y < in.height; y++)
                for (int32_t k = 0; k < channels * in.width; k++)
                {
                    const int v = (k * 37 + y * 101 + (k * y) % 13) & 255;
                    if (wide)
                        reinterpret_cast<uint16_t *>(in.rows[y])[k] = uint16_t(v * 257 + (k * 7919 + y) % 257);
                    else
                        in.rows[y][k] = uint8_t(v);
                }
            const std::u16string line =
                where + std::u16string(u" is16bit ") + (wide ? u"1" : u"0") + u" colorline 2 0 5 3 c08040 1 0 0 2050f0";
            ASSERT_EQ(run(u" operation 0" + line), 0);
            pixel_buffer colours{};
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &colours));
            for (int exposure : {4096, 2048})
                for (int op : {1, 2, 5, 12, 17, 20})
                {
                    if (exposure != 4096 && op != 1 && op != 2)
                        continue;
                    SCOPED_TRACE(testing::Message() << "type " << type << " line" << std::string(where, where + 35)
                                                    << " op " << op << " exposure " << exposure);
                    ASSERT_EQ(run(u" operation " + utf8_to_utf16(std::to_string(op)) + u" exposure " +
                                  utf8_to_utf16(std::to_string(exposure)) + line),
                              0);
                    const pixel_buffer &out = result->output;
                    ASSERT_EQ(out.type, wide ? pixel_type_rgb48 : pixel_type_rgb24);
                    int wrong = 0;
                    for (int32_t y = 0; y < in.height && wrong < 3; y++)
                        for (int32_t k = 0; k < 3 * in.width && wrong < 3; k++)
                        {
                            const auto at = [&](const pixel_buffer &b, int32_t j) {
                                return wide ? int(reinterpret_cast<const uint16_t *>(b.rows[y])[j]) : int(b.rows[y][j]);
                            };
                            const int want =
                                expected_operation(op, at(in, channels == 3 ? k : k / 3), at(colours, k), m, exposure);
                            if (at(out, k) != want)
                                ADD_FAILURE() << "sample " << k << " of row " << y << ": " << at(out, k) << " not "
                                              << want,
                                    wrong++;
                        }
                }
            free_pixel_buffer(&colours);
        }
}

// Without antialiasing every pixel is the table entry of gradient_index at its position, for
// rising and falling lines, ends outside the image and the cycle rule, at ragged widths and at
// both depths; a wide picture and shallow lines make 8-bit rows go by runs of one colour.
TEST(gradient_engine, fill_pixels_are_the_table_entry_of_their_position)
{
    gradient_settings g{};
    set_gradient_defaults(&g);
    g.operation = 0;
    std::vector<int> table8(size_t(65536) * 3), table16(size_t(65536) * 3);
    sample_colorline_rgb8(&g.colorline, reinterpret_cast<int(*)[3]>(table8.data()), 65536);
    sample_colorline_rgb32(&g.colorline, reinterpret_cast<int(*)[3]>(table16.data()), 65536);
    pixel_buffer in{}, out{};
    struct shape_case
    {
        int kind, cycle;
        double x0, y0, x1, y1;
        int32_t only_width; // 0: every width
    } cases[] = {
        {0, 1, 0.1, 0.2, 0.9, 0.7, 0},    {0, 3, 0.9, 0.1, 0.2, 0.8, 0},   {0, 1, -0.5, 0.3, 1.7, 0.4, 0},
        {0, 7, 0.5, 0.5, 0.5001, 0.5, 0}, {1, 2, 0.2, 0.1, 0.8, 0.9, 0},   {2, 1, 0.4, 0.6, 0, 0, 0},
        {0, 1, 0.1, 0.2, 1.0, 0.9, 0},    {0, 1, 0.95, 0.5, 0.02, 0.4, 0}, {0, 3, -9, 0.3, 12, 0.6, 0},
        {0, 1, 0.5, -40, 0.5001, 60, 0},
        // Ovals and sweeps off the grid and on it (a centre on a pixel puts pixels on its axes).
        {1, 1, 0.13, 0.07, 0.91, 0.77, 0}, {1, 5, -0.3, 0.2, 0.6, 1.4, 0},  {2, 3, 0.37, 0.61, 0, 0, 0},
        {2, 1, 0.5, 0.5, 0, 0, 37},       {2, 1, 0.6, 2.0 / 3, 0, 0, 0},
        // 51,000 columns from 0 to 1: the default line's level changes fall half way between
        // indices exactly on whole columns, rising and falling.
        {0, 1, 0, 0.5, 1, 0.5, 51001},    {0, 1, 1, 0.5, 0, 0.5, 51001},
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (int32_t width : {1, 6, 37, 5000, 51001})
            for (const shape_case &c : cases)
            {
                if ((c.only_width != 0 || width == 51001) && c.only_width != width)
                    continue;
                SCOPED_TRACE(testing::Message() << "16-bit " << sixteen << " width " << width << " kind " << c.kind
                                                << " cycle " << c.cycle << " from " << c.x0 << " to " << c.x1);
                const int32_t height = width > 100 ? 4 : 23;
                ASSERT_FALSE(alloc_pixel_buffer(&in, pixel_type_gray8, width, height, 72));
                gradient_shape shape{};
                if (c.kind == 0)
                    set_linear_shape(&shape, &in, c.x0, c.y0, c.x1, c.y1);
                else if (c.kind == 1)
                    set_oval_shape(&shape, &in, c.x0, c.y0, c.x1, c.y1, 0.4, 1, 0);
                else
                    set_sweep_shape(&shape, &in, c.x0, c.y0, 0.3);
                g.cycle = c.cycle, g.is16bit = sixteen;
                ASSERT_EQ(process_gradient(&in, &out, &g, &shape, nullptr, false, u"Gradient", nullptr, 0), 0);
                ASSERT_EQ(out.type, sixteen ? pixel_type_gray16 : pixel_type_gray8);
                const std::vector<int> &table = sixteen ? table16 : table8;
                int wrong = 0;
                for (int32_t y = 0; y < height; y++)
                    for (int32_t x = 0; x < width && wrong < 3; x++)
                    {
                        const int want = table[3 * size_t(gradient_index(gradient_position(&shape, x, y), c.cycle))];
                        const int got = sixteen ? reinterpret_cast<const uint16_t *>(out.rows[y])[x] : out.rows[y][x];
                        if (got != want)
                            ADD_FAILURE() << x << ", " << y << ": " << got << " not " << want, wrong++;
                    }
            }
    free_pixel_buffer(&in);
    free_pixel_buffer(&out);
}

// The gray rows the mask engine joins as it goes are the renderer's Fill, row for row.
TEST(gradient_engine, gray_rows_equal_the_rendered_fill)
{
    colorline_record line;
    init_default_colorline(&line);
    for (int c = 0; c < 3; c++)
        line.color[0][c] = 255, line.color[1][c] = 0;
    pixel_buffer in{}, rendered{};
    struct shape_case
    {
        bool oval;
        double x0, y0, x1, y1;
    } cases[] = {
        {false, 0, 0, 1, 1}, {false, 0.9, 0.2, 0.1, 0.3}, {false, -3, 0.5, 4, 0.6}, {false, 0.5, 0, 0.5, 1},
        {true, 0.2, 0.1, 0.8, 0.9},
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (int32_t width : {37, 3000})
            for (const shape_case &c : cases)
            {
                SCOPED_TRACE(testing::Message() << "16-bit " << sixteen << " width " << width << " oval " << c.oval
                                                << " from " << c.x0 << " to " << c.x1);
                const int32_t height = width > 100 ? 5 : 29;
                ASSERT_FALSE(alloc_pixel_buffer(&in, sixteen ? pixel_type_gray16 : pixel_type_gray8, width, height, 72));
                gradient_rows *rows =
                    c.oval ? oval_gradient_rows(&in, c.x0, c.y0, c.x1, c.y1, 0.5, 0.4, 0, &line, sixteen)
                           : linear_gradient_rows(&in, c.x0, c.y0, c.x1, c.y1, &line, sixteen);
                ASSERT_NE(rows, nullptr);
                ASSERT_FALSE(c.oval ? render_oval_gradient(&in, c.x0, c.y0, c.x1, c.y1, 0.5, 0.4, 0, &line, 0, sixteen,
                                                           1, 1, 1, &rendered)
                                    : render_linear_gradient(&in, c.x0, c.y0, c.x1, c.y1, &line, 0, sixteen, 1, 1, 1,
                                                             &rendered));
                EXPECT_EQ(rows->sixteen, rendered.type == pixel_type_gray16);
                std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
                std::vector<int32_t> scratch(static_cast<size_t>(width));
                for (int32_t y = 0; y < height; y++)
                {
                    rows->row(rows, y, row.data(), scratch.data());
                    EXPECT_EQ(std::memcmp(row.data(), rendered.rows[y], size_t(width) * (sixteen ? 2 : 1)), 0)
                        << "row " << y;
                }
                rows->release(rows);
            }
    // A colour line with colour has no gray rows.
    line.color[1][0] = 90;
    EXPECT_EQ(linear_gradient_rows(&in, 0, 0, 1, 1, &line, 0), nullptr);
    free_pixel_buffer(&in);
    free_pixel_buffer(&rendered);
}

TEST_F(gradient_operations, float_curve_colours_are_clamped_not_wrapped)
{
    input(pixel_type_gray8, 3, 65);
    // A spline through (0, 0), (0.5, 1.02), (1, 1) overshoots white in between.
    ASSERT_EQ(run(u" operation 0 iscurve 1 startcolor 0 endcolor ffffff floatcurve 3 2 0 0 0.5 1.02 1 1"), 0);
    // The top row is the start (black), the bottom the end (white); the overshoot in between
    // stays white instead of wrapping to black.
    for (int y = 30; y <= 34; y++)
        EXPECT_GE(result->output.rows[y][1], 245) << y;
}

TEST(gradient_shapes, oval_and_sweep_positions)
{
    pixel_buffer box{};
    box.width = 101, box.height = 101;
    gradient_shape oval{}, rect{}, rounded{};
    set_oval_shape(&oval, &box, 0, 0, 1, 1, 0, 0, 0);
    set_oval_shape(&rect, &box, 0, 0, 1, 1, 0, 0, 1);
    set_oval_shape(&rounded, &box, 0, 0, 1, 1, 0, 1, 1);
    for (double x = 0; x <= 100; x += 7)
        for (double y = 0; y <= 100; y += 11)
        {
            // Roundness 0 of both shapes is the same rectangle; a square rounded fully is a circle.
            EXPECT_DOUBLE_EQ(gradient_position(&oval, x, y), gradient_position(&rect, x, y));
            EXPECT_NEAR(gradient_position(&rounded, x, y), std::hypot(x - 50, y - 50) / 50, 1e-3) << x << " " << y;
        }
    gradient_shape sweep{};
    set_sweep_shape(&sweep, &box, 0.5, 0.5, M_PI / 2);
    EXPECT_EQ(gradient_position(&sweep, 50, 50), 0);       // the centre: the first colour
    EXPECT_NEAR(gradient_position(&sweep, 50, 90), 0, 1e-12); // angle 90: the start ray points up
    EXPECT_NEAR(gradient_position(&sweep, 90, 50), 0.25, 1e-12); // clockwise from there
}

class sweep_runs : public run_entry_test
{
protected:
    sweep_runs() : run_entry_test(u"sweep_gradient", u"Sweep Gradient", 9, 9) {}
};

TEST_F(sweep_runs, antialias_samples_whole_pixels)
{
    input(pixel_type_gray8, 9, 9);
    ASSERT_EQ(run(u" operation 0 oversample 1"), 0);
    EXPECT_EQ(result->output.rows[4][4], 0); // the centre takes the first colour
    // Two samples per side at offsets -1 and 0: the centre pixel mixes in its lower-left
    // neighbours, which lie on the far side of the turn.
    ASSERT_EQ(run(u" operation 0 oversample 2"), 0);
    EXPECT_GT(result->output.rows[4][4], 0);
}

} // namespace
