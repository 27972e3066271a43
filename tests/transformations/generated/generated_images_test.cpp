// Texture, Wave and Grid through their lines: sizes, types, repeats and the marks of the lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/utilities.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/generated/generator_fields.h"

namespace
{

// Runs texture, wave and grid as typed lines into result and checks sizes, pixel types and the
// geometry of what is drawn. Texture and wave generate from nothing, so their tests look for
// repeats between distant pixels with same_pixel(), or compare whole outputs. Grid draws over a
// source, which flat_input() fills with one gray value so that every changed pixel stands out.
// Some tests skip the commands and call the functions that check typed sizes directly.
class generated_images_test : public run_entry_test
{
protected:
    generated_images_test() : run_entry_test(u"grid", u"Generated", 401, 301) {}

    // Keys need a leading space because they follow the 0 directly; grid passes source as from,
    // the other two commands leave it null.
    uint8_t run_command(const char16_t *command, const std::u16string &keys, image *from = nullptr)
    {
        return run_line(run_entry_of(command), from, result, std::u16string(command) + u" 0" + keys);
    }
    int channels() const
    {
        return result->output.type == pixel_type_rgb24 || result->output.type == pixel_type_rgb48 ? 3 : 1;
    }
    // Steps one byte per channel, so it suits 8-bit outputs; x and y are not checked against the
    // size.
    const uint8_t *at(int32_t x, int32_t y) const { return result->output.rows[y] + x * channels(); }
    bool same_pixel(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        return std::memcmp(at(x0, y0), at(x1, y1), size_t(channels())) == 0;
    }
    // A gray 8 input of one value.
    void flat_input(int32_t w, int32_t h, uint8_t v = 200)
    {
        pixel_buffer &in = input(pixel_type_gray8, w, h);
        for (int32_t y = 0; y < h; y++)
            std::memset(in.rows[y], v, size_t(w));
    }
};

TEST_F(generated_images_test, texture_sizes_types_and_repeats)
{
    ASSERT_EQ(run_command(u"texture", u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(result->output.width, 1024);
    EXPECT_EQ(result->output.height, 1024);
    EXPECT_EQ(result->output.resolution, 100.0);

    ASSERT_EQ(run_command(u"texture", u" onx 3000 ony 2000 n 256"), 0);
    // Every point plus 256 stays inside 3000 by 2000; the furthest reaches column 2956 and row
    // 1956.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{17, 1500}, std::pair{2700, 1700}, std::pair{255, 255}})
    {
        EXPECT_TRUE(same_pixel(x, y, x + 256, y)) << x << "," << y;
        EXPECT_TRUE(same_pixel(x, y, x, y + 256)) << x << "," << y;
    }
    // A flat image would pass all the repeat checks, so at least one of three pixels within the
    // tile has to differ.
    EXPECT_FALSE(same_pixel(0, 0, 128, 0) && same_pixel(0, 0, 0, 128) && same_pixel(0, 0, 77, 91));

    // The type follows from the keys: a colour line between two grays stays gray, one ending in
    // red makes it RGB, and do16 widens either to 16 bits.
    struct type_case
    {
        const char16_t *keys;
        uint32_t type;
    } types[] = {
        {u" onx 64 ony 32 n 32 colorline 2 0 5 3 404040 1 0 0 c0c0c0", pixel_type_gray8},
        {u" onx 64 ony 32 n 32 colorline 2 0 5 3 0 1 0 0 ff", pixel_type_rgb24},
        {u" onx 64 ony 32 n 32 do16 1", pixel_type_gray16},
        {u" onx 64 ony 32 n 32 do16 1 colorline 2 0 5 3 0 1 0 0 ff", pixel_type_rgb48},
        {u" onx 64 ony 32 n 32 equalize 1", pixel_type_gray8},
    };
    for (const type_case &c : types)
    {
        ASSERT_EQ(run_command(u"texture", c.keys), 0) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.type, c.type) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.width, 64);
    }
}

TEST_F(generated_images_test, texture_seed_and_tile_size_of_a_line)
{
    auto texture_of = [&](const std::u16string &keys) {
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(run_command(u"texture", u" onx 40 ony 40" + keys), 0);
        std::string bytes;
        for (int32_t y = 0; y < result->output.height; y++)
            bytes.append(reinterpret_cast<const char *>(result->output.rows[y]), size_t(result->output.width));
        return bytes;
    };
    // The Run button's seed is the generator's next value; its line replays the same texture.
    const int32_t next = next_random_seed(1234567);
    // Pins the generator's arithmetic: if this value changed, a seed would no longer lead to the
    // same successor.
    ASSERT_EQ(next, 1667098105);
    const std::string again = texture_of(u" n 64 seed " + utf8_to_utf16(std::to_string(next)));
    EXPECT_EQ(texture_of(u" n 64 seed 1667098105"), again);
    EXPECT_NE(texture_of(u" n 64"), again);
    // A tile size that is not a power of two in 8..8192 is taken to the nearest one.
    EXPECT_EQ(texture_of(u" n 70"), texture_of(u" n 64"));
    // 70 is nearer to 64 than to 128, and 3 is raised to the lower limit. These comparisons also
    // rely on a line without a seed giving the same texture each time.
    EXPECT_EQ(texture_of(u" n 3"), texture_of(u" n 8"));
}

TEST_F(generated_images_test, texture_typed_sizes)
{
    struct length_case
    {
        const char16_t *text;
        int32_t units;
        bool refused;
        int32_t pixels;
    } cases[] = {
        {u"0", units_pixels, false, 1}, {u"-3", units_pixels, true, 77},    {u"2.5", units_inches, false, 750},
        {u"x+", units_pixels, true, 77}, {u"25.4", units_mm, false, 300},    {u"640", units_pixels, false, 640},
    };
    for (const length_case &c : cases)
    {
        // 77 is a marker that no accepted case produces, so finding it afterwards proves a refusal
        // wrote nothing. A typed 0 is accepted and becomes 1, and 25.4 mm at 300 dpi is one inch,
        // 300 pixels.
        int32_t pixels = 77;
        EXPECT_EQ(read_typed_length(c.text, c.units, 300, false, &pixels), c.refused) << utf16_to_utf8(c.text);
        EXPECT_EQ(pixels, c.pixels) << utf16_to_utf8(c.text);
    }
}

TEST_F(generated_images_test, wave_periods_and_repeats)
{
    ASSERT_EQ(run_command(u"wave", u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(result->output.width, 1024);
    EXPECT_EQ(result->output.height, 512);
    EXPECT_EQ(result->output.resolution, 1024.0);
    // Ring discs 1024 across, rows 256 apart, each shifted by 512: the rows of copies
    // repeat every 256 rows with a shift of 512.
    for (auto [x, y] : {std::pair{3, 10}, std::pair{600, 100}, std::pair{1000, 200}})
        EXPECT_TRUE(same_pixel(x, y, (x + 512) % 1024, y + 256)) << x << "," << y;
    EXPECT_LE(at(511, 0)[0], 8) << "the bottom row of discs is centred on row 0 and covers the row above";

    ASSERT_EQ(run_command(u"wave", u" size 0.5"), 0);
    EXPECT_EQ(result->output.width, 1024);
    // The size factor scales the height alone: 512 * 0.5 = 256, with the width left at 1024.
    EXPECT_EQ(result->output.height, 256);

    ASSERT_EQ(run_command(u"wave", u" htile 3 vtile 2 nx 64 ny 32"), 0);
    // nx and ny describe one tile, so three across and two up make 3 * 64 by 2 * 32.
    EXPECT_EQ(result->output.width, 192);
    EXPECT_EQ(result->output.height, 64);
    // Steps of 5 and 3 sample the first tile, and the offsets compare it with the tile beside it,
    // the one above and the far corner one.
    for (int32_t y = 0; y < 32; y += 5)
        for (int32_t x = 0; x < 64; x += 3)
            for (auto [dx, dy] : {std::pair{64, 0}, std::pair{128, 32}, std::pair{0, 32}})
                ASSERT_TRUE(same_pixel(x, y, x + dx, y + dy)) << x << "," << y;

    // Custom Image without an image: the background alone.
    ASSERT_EQ(run_command(u"wave", u" style 4 nx 40 ny 20 bgcolor ff"), 0);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 40; x++)
            ASSERT_EQ(at(x, y)[2] << 16 | at(x, y)[1] << 8 | at(x, y)[0], 0xff0000) << x << "," << y;
    // A period or a row pitch that rounds to 0 still ends.
    ASSERT_EQ(run_command(u"wave", u" ny 20 size 0.05"), 0);
    // 20 * 0.05 is a single row, the smallest height that can still be drawn.
    EXPECT_EQ(result->output.height, 1);
    // A negative cycle from a typed line runs the colour line backwards, within its samples.
    ASSERT_EQ(run_command(u"wave", u" cycle -3 nx 64 ny 32"), 0);
    ASSERT_EQ(result->output.width, 64);
}

// The tile's shapes at odd and even sizes, over cycles that put ring edges at many distances
// (and none at all for cycle 0), against the outputs recorded before its drawing was sped up.
TEST_F(generated_images_test, wave_tiles_keep_their_recorded_outputs)
{
    struct tile_case
    {
        const char16_t *keys;
        uint64_t checksum;
    };
    const tile_case cases[] = {
        {u" nx 97 ny 61 style 0 cycle 7", 12600461263554232342ull},
        {u" nx 128 ny 64 style 0 cycle 100 offset 3", 11253073076959590987ull},
        {u" nx 150 ny 90 style 0 cycle 0", 737645110866675127ull},
        {u" nx 150 ny 90 style 0 cycle -3 size 0.75", 9465810716888898049ull},
        {u" nx 80 ny 40 style 0 cycle 5000", 17225340210589238367ull},
        {u" nx 97 ny 61 style 1 cycle 3", 646831423596305447ull},
        {u" nx 64 ny 48 style 2 cycle 5 offset 2", 4212503780397484866ull},
        {u" nx 101 ny 77 style 3 cycle 2 size 1.3", 13106824230567394735ull},
    };
    for (const tile_case &c : cases)
    {
        ASSERT_EQ(run_command(u"wave", c.keys), 0) << utf16_to_utf8(c.keys);
        // Each byte is xored in and the sum multiplied, wrapping at 64 bits, so both values and
        // their order count. The recorded checksums hold just for this start value, multiplier and
        // row order; changing one means recording them all again.
        uint64_t sum = 1469598103934665603ull;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < 3 * result->output.width; x++)
                sum = (sum ^ result->output.rows[y][x]) * 1099511628211ull;
        EXPECT_EQ(sum, c.checksum) << utf16_to_utf8(c.keys);
    }
}

TEST_F(generated_images_test, wave_typed_fields_refuse_all_three)
{
    message_capture boxes;
    // A value too small, one too large and one that does not parse; each must leave all three
    // variables as they were and show one box.
    for (const char16_t *width : {u"1.5", u"40001", u"2+"})
    {
        int32_t nx = 1024, ny = 512;
        double dpi = 1024;
        EXPECT_TRUE(apply_wave_size_texts(width, u"300", u"72", &nx, &ny, &dpi));
        EXPECT_EQ(nx, 1024);
        EXPECT_EQ(ny, 512);
        EXPECT_EQ(dpi, 1024);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(u"Bad width entry: " + std::u16string(width)), std::u16string::npos);
        boxes.texts.clear();
    }
    int32_t nx = 0, ny = 0;
    double dpi = 0;
    // Both sizes are valid here, so nx staying 0 shows that nothing is stored until the resolution
    // has passed as well.
    EXPECT_TRUE(apply_wave_size_texts(u"100", u"300", u"0", &nx, &ny, &dpi));
    EXPECT_EQ(nx, 0) << "a refused resolution keeps the sizes too";
    // Texts may be expressions and sizes are rounded, 99.6 to 100, while the resolution keeps its
    // fraction.
    EXPECT_FALSE(apply_wave_size_texts(u"99.6", u"2*150", u"72.5", &nx, &ny, &dpi));
    EXPECT_EQ(nx, 100);
    EXPECT_EQ(ny, 300);
    EXPECT_EQ(dpi, 72.5);
}

TEST_F(generated_images_test, grid_lines_on_401_by_301)
{
    flat_input(401, 301);
    ASSERT_EQ(run_command(u"grid", u"", source), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    // Four cells over 400 steps put lines at multiples of 100, each two pixels wide and covering
    // the column before it too: 99 and 100. At column 0 the other half falls outside the image.
    auto is_line_column = [](int32_t x) {
        for (int32_t c : {0, 99, 100, 199, 200, 299, 300, 399, 400})
            if (x == c)
                return true;
        return false;
    };
    // The same rule for rows: 300 / 4 = 75, so a line covers 74 and 75.
    auto is_line_row = [](int32_t y) {
        for (int32_t r : {0, 74, 75, 149, 150, 224, 225, 299, 300})
            if (y == r)
                return true;
        return false;
    };
    for (int32_t y = 0; y < 301; y++)
        for (int32_t x = 0; x < 401; x++)
            ASSERT_EQ(*at(x, y), is_line_column(x) || is_line_row(y) ? 0 : 200) << x << "," << y;
}

TEST_F(generated_images_test, grid_output_types_edges_and_corners)
{
    input(pixel_type_rgb48, 40, 30);
    ASSERT_EQ(run_command(u"grid", u" transparent 3", source), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8) << "Colored Background";

    flat_input(40, 30);
    // One coloured line is enough to turn a gray input's output into RGB.
    ASSERT_EQ(run_command(u"grid", u" majorcolor ff", source), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    ASSERT_EQ(run_command(u"grid", u" minorcolor ff minorlinewidth 0", source), 0);
    // A red minor line of width 0 is never drawn, so its colour does not force RGB.
    EXPECT_EQ(result->output.type, pixel_type_gray8);

    // Omit Edges with one major cell each way: no line at all, the interior still covered.
    ASSERT_EQ(run_command(u"grid", u" xmajor 1 ymajor 1 omit_edges 1 transparent 2 insidecolor 808080", source), 0);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++)
            ASSERT_EQ(*at(x, y), 0x80) << x << "," << y;

    // Minor lines without major ones; divisions below 1 count as 1.
    ASSERT_EQ(run_command(u"grid", u" xmajor 0 ymajor 1 xminor 3 majorlinewidth 0", source), 0);
    int dark = 0;
    for (int32_t x = 0; x < 40; x++)
        dark += *at(x, 15) == 0;
    // Columns 0 to 39 split in three give 39 / 3 = 13 and 26. Counting the whole row also proves
    // that the zero-width major lines left no mark at either edge.
    EXPECT_EQ(dark, 2) << "minor lines at 13 and 26";
    EXPECT_EQ(*at(13, 15), 0);
    EXPECT_EQ(*at(26, 15), 0);

    // cx1 0.5 on 101 columns: the last major line at column 50.
    flat_input(101, 11);
    ASSERT_EQ(run_command(u"grid", u" cx1 0.5 xmajor 1 ymajor 1", source), 0);
    // Half of the 100 steps is column 50; the two-pixel line covers 49 and 50, and 51 keeps the
    // input's value.
    EXPECT_EQ(*at(50, 5), 0);
    EXPECT_EQ(*at(49, 5), 0);
    EXPECT_EQ(*at(51, 5), 200);
}

} // namespace
