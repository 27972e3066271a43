// Fractal and Starfield through their lines: escape counts against numpy, the palettes and the
// antialias mean; star fields and the program's generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/utilities.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/generated/generator_fields.h"

namespace
{

// Runs the fractal and starfield commands as typed lines into result and checks the pixels.
// Fractal is compared byte for byte with a Python script that computes the same plane
// independently, then by spot values, palettes and field checks. Starfield draws from a global
// random generator, so its tests call reset_random_seed() before each run that must repeat an
// earlier one.
class fractal_starfield_test : public run_entry_test
{
protected:
    fractal_starfield_test() : run_entry_test(u"starfield", u"Generated", 60, 40) {}

    // Runs the named command whatever the base fixture was set up with. Keys need a leading space,
    // and from stays null for fractal, which takes no input image here.
    uint8_t run_command(const char16_t *command, const std::u16string &keys, image *from = nullptr)
    {
        return run_line(run_entry_of(command), from, result, std::u16string(command) + u" 0" + keys);
    }
    std::string output_bytes() const
    {
        // Rows are joined at the length this function gives, so code that indexes the returned
        // string must use the same function for its stride.
        const int64_t row = get_pixel_row_bytes(result->output.type, result->output.width);
        std::string bytes;
        for (int32_t y = 0; y < result->output.height; y++)
            bytes.append(reinterpret_cast<const char *>(result->output.rows[y]), size_t(row));
        return bytes;
    }
};

// Gray counts (palette Gray, counts below 256) and the Binary antialias means, rows from the
// bottom, as the escape loop defines them.
const char *fractal_script = R"(
import sys, numpy as np
nx, ny, it = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
cx, cy, w = float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
h = w * ny / nx
dx, dy = w / (nx - 1), h / (ny - 1)
def counts(cr, ci):
    zr = np.zeros_like(cr); zi = np.zeros_like(ci)
    n = np.full(cr.shape, it, dtype=np.int64); alive = np.ones(cr.shape, bool)
    for k in range(it):
        zr, zi = np.where(alive, zr * zr - zi * zi + cr, zr), np.where(alive, 2 * zr * zi + ci, zi)
        out = alive & (zr * zr + zi * zi >= 4)
        n[out] = k; alive &= ~out
    return n
u, v = np.meshgrid(np.arange(nx), np.arange(ny))
cr, ci = cx - w / 2 + u * dx, cy - h / 2 + v * dy
gray = counts(cr, ci) & 255
binary = np.zeros(cr.shape, np.int64)
for m in range(-2, 3):
    for k in range(-2, 3):
        binary += np.where((counts(cr + k * dx / 2, ci + m * dy / 2) & 255) % 2 == 0, 255, 0)
np.concatenate([gray.ravel(), (binary // 25).ravel()]).astype(np.uint8).tofile(sys.argv[1])
)";

TEST_F(fractal_starfield_test, fractal_counts_and_antialias_equal_numpys_escape_loop)
{
    temp_folder folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(folder.file("fractal.py")) << fractal_script;
    // The arguments after the output path are columns, rows, iterations, centre x, centre y and
    // width; they must match the keys in the loop below.
    const std::string command = "/usr/bin/python3 " + folder.file("fractal.py") + " " + folder.file("out.raw") +
                                " 40 30 200 -0.6 0.2 2.6";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expected;
    {
        std::ifstream in(folder.file("out.raw"), std::ios::binary);
        expected.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Two planes of 40 * 30 = 1200 bytes: the gray counts first, then the antialiased Binary
    // means.
    ASSERT_EQ(expected.size(), 2u * 40 * 30);
    for (int antialias = 0; antialias < 2; antialias++)
    {
        // The plain run names no palette and so relies on Gray being the default. The other
        // averages 25 samples spaced half a pixel apart, each 255 for an even count and 0 for an
        // odd one: 13 even samples give 13 * 255 / 25 = 132 after truncation.
        ASSERT_EQ(run_command(u"fractal", antialias ? u" nx 40 ny 30 maxiterations 200 cx -0.6 cy 0.2 width 2.6 "
                                                      u"palette 0 antialias 1"
                                                    : u" nx 40 ny 30 maxiterations 200 cx -0.6 cy 0.2 width 2.6"),
                  0);
        ASSERT_EQ(result->output.type, pixel_type_gray8);
        // Counting the differences yields one failure with a total, not up to 1200 separate ones.
        int mismatches = 0;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                mismatches += result->output.rows[y][x] != uint8_t(expected[size_t(antialias * 1200 + y * 40 + x)]);
        EXPECT_EQ(mismatches, 0) << "antialias " << antialias;
    }
}

TEST_F(fractal_starfield_test, fractal_defaults_palettes_and_typed_fields)
{
    ASSERT_EQ(run_command(u"fractal", u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(result->output.width, 1000);
    EXPECT_EQ(result->output.height, 1000);
    EXPECT_EQ(result->output.resolution, 360.0);
    // -3..1 x -2..2: the corner escapes at once, the centre of the plane lies in the set.
    EXPECT_EQ(result->output.rows[0][0], 0);
    // Zero for a different reason than the corner: column 750 is x = -3 + 750 * 4 / 999, about
    // 0.003, which never escapes and so keeps the full step count.
    EXPECT_EQ(result->output.rows[500][750], 0) << "2048 steps: 2048 mod 256";
    ASSERT_EQ(run_command(u"fractal", u" nx 20 ny 20 palette 0"), 0);
    // Column 15 and row 10 give about 0.16 + 0.11i, inside the set; its count of 2048 is even, and
    // even counts are white.
    EXPECT_EQ(result->output.rows[10][15], 255) << "in the set: white in Binary";
    EXPECT_EQ(result->output.rows[0][0], 255) << "count 0";
    ASSERT_EQ(run_command(u"fractal", u" nx 20 ny 20 palette 2"), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    ASSERT_EQ(run_command(u"fractal", u" nx 20 ny 10 palette 1"), 0);
    const std::string gray = output_bytes();
    ASSERT_EQ(run_command(u"fractal", u" nx 20 ny 10 palette 7"), 0);
    EXPECT_EQ(output_bytes(), gray) << "a palette outside 0..2 draws as Gray";

    message_capture boxes;
    // A null message marks texts that must be accepted. The limits are not symmetric for x: 2
    // passes in the last case while -2 is refused.
    struct field_case
    {
        const char16_t *dpi, *cx, *cy, *width, *message;
    } cases[] = {
        {u"300", u"-2", u"0", u"4", u"Illegal center x coord: -2"},
        {u"300", u"2", u"0", u"0", u"Illegal width: 0"},
        {u"300", u"2", u"3", u"4", u"Illegal center y coord: 3"},
        {u"0", u"1", u"0", u"4", u"Illegal image resolution: 0"},
        {u"300", u"2", u"-1.99", u"4", nullptr},
    };
    for (const field_case &c : cases)
    {
        double values[4] = {1, 1, 1, 1};
        EXPECT_EQ(check_fractal_texts(c.dpi, c.cx, c.cy, c.width, values), c.message != nullptr);
        // Exactly one box for each refusal; the ASSERT also guards the texts[0] access below.
        ASSERT_EQ(boxes.texts.size(), c.message ? 1u : 0u) << utf16_to_utf8(c.cx);
        if (c.message)
            EXPECT_NE(boxes.texts[0].find(c.message), std::u16string::npos) << utf16_to_utf8(boxes.texts[0]);
        boxes.texts.clear();
    }
}

TEST_F(fractal_starfield_test, starfield_copies_repeats_and_takes_the_largest_component)
{
    pixel_buffer &in = input(pixel_type_gray8);
    for (int32_t y = 0; y < in.height; y++)
        std::memset(in.rows[y], 0, size_t(in.width));
    // With an amount of 0 no star may show, so the black input has to come through unchanged.
    const std::u16string none = u" amount v1 0 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
    ASSERT_EQ(run_command(u"starfield", none, source), 0);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            ASSERT_EQ(result->output.rows[y][x], 0);

    // Red to yellow: every star's largest component is its red, also where stars overlap.
    const std::u16string red_to_yellow = u" n_stars 40 max_radius 12 star_colors 2 0 5 3 ff 1 0 0 ffff";
    // Star placement depends on the generator's state, so the two runs being compared must both
    // start from a reset.
    reset_random_seed();
    ASSERT_EQ(run_command(u"starfield", red_to_yellow, source), 0);
    const std::string gray = output_bytes();
    reset_random_seed();
    ASSERT_EQ(run_command(u"starfield", red_to_yellow, source), 0);
    EXPECT_EQ(output_bytes(), gray) << "the same seed, the same field";
    // No reset before this run, so it continues from where the second one left the generator.
    ASSERT_EQ(run_command(u"starfield", red_to_yellow, source), 0);
    EXPECT_NE(output_bytes(), gray) << "the generator runs on";
    EXPECT_NE(gray.find('\xff'), std::string::npos) << "full red reads as white";

    // The same stars on an RGB input: the gray value is the largest component, not the luma.
    pixel_buffer &rgb = input(pixel_type_rgb24);
    for (int32_t y = 0; y < rgb.height; y++)
        std::memset(rgb.rows[y], 0, size_t(rgb.width) * 3);
    // The same seed and the same image size reproduce the stars held in gray, which allows a pixel
    // by pixel comparison.
    reset_random_seed();
    ASSERT_EQ(run_command(u"starfield", red_to_yellow, source), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    int differ = 0;
    for (int32_t y = 0; y < rgb.height; y++)
        for (int32_t x = 0; x < rgb.width; x++)
        {
            const uint8_t *p = result->output.rows[y] + 3 * x;
            // Red is the third byte of a pixel and the largest component of this colour line, so
            // it must equal the gray value; luma would turn a full red of 255 into 76. The cast is
            // needed because a plain char may be signed, making 0xff compare as -1.
            differ += uint8_t(gray[size_t(y) * size_t(get_pixel_row_bytes(pixel_type_gray8, rgb.width)) + size_t(x)]) !=
                      p[2];
        }
    EXPECT_EQ(differ, 0);
}

} // namespace
