// Color Lookup against an outside reference: ffmpeg reads the 17³ ".cube" file we write and its
// trilinear lut3d filter gives our 8-bit pixels within 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/files.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color_channels/lookup_table.h"

namespace
{

// A look with curvature on every axis, so that interpolation matters.
void fill_look(lookup_table *t)
{
    // Red runs fastest, then green, then blue, so i = r + n · g + n² · b. For n = 17, i = 308 is r
    // = 2, g = 1, b = 1. The table needs n of at least 2, or the division by n - 1 fails. Each
    // formula stays within 0..1, so clipping plays no part.
    const int n = t->n;
    for (int64_t i = 0; i < int64_t(n) * n * n; i++)
    {
        const double r = double(i % n) / (n - 1), g = double(i / n % n) / (n - 1), b = double(i / n / n) / (n - 1);
        t->entries[3 * i] = float(std::pow(r, 0.7) * 0.8 + 0.2 * b * g);
        t->entries[3 * i + 1] = float(0.5 * g + 0.5 * g * g * (1 - r * 0.3));
        t->entries[3 * i + 2] = float(std::sqrt(b) * 0.9 + 0.1 * r);
    }
}

// Binary PPM: top row first, R, G, B.
std::string to_ppm(const pixel_buffer &p)
{
    // Row 0 of a pixel_buffer is the bottom one and its bytes are blue, green, red; the row loop
    // runs backwards and the channels are swapped to suit.
    std::string text = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (int32_t y = p.height - 1; y >= 0; y--)
        for (int32_t x = 0; x < p.width; x++)
            text += {char(p.rows[y][3 * x + 2]), char(p.rows[y][3 * x + 1]), char(p.rows[y][3 * x])};
    return text;
}

bool has_program(const char *name)
{
    // The shell's "command -v" exits with 0 when it finds the program; its output is discarded.
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

class lookup_reference_test : public image_tree_test
{
};

} // namespace

TEST_F(lookup_reference_test, ffmpeg_lut3d_trilinear_reads_our_17_cube_and_agrees_within_1)
{
    if (!has_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    temp_folder folder;
    lookup_table look;
    ASSERT_FALSE(alloc_lookup_table(&look, 1, 17));
    fill_look(&look);
    ASSERT_FALSE(write_cube_file(folder.wide_file("look.cube").c_str(), &look, u"Look"));

    image *source = top();
    image *result = after(source, u"Color Lookup", 1);
    const int32_t width = 256, height = 64;
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, width, height, 72.0));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            uint8_t *p = source->output.rows[y] + 3 * x;
            // Red sweeps all 256 levels across a row, while green and blue wrap at 256, so the
            // pixels fall in many different cells of the table.
            p[2] = uint8_t(x), p[1] = uint8_t((x * 7 + y * 13) & 255), p[0] = uint8_t((y * 4 + x / 3) & 255);
        }
    write_bytes(folder.file("in.ppm"), to_ppm(source->output));

    // The same table through the command line, as a replay has it.
    std::u16string line = u"color_lookup 0 d 1 n 17 lut";
    {
        std::u16string values;
        // Writes 3 · 17³ = 14739 values, each with a space before it, in the order of the entries.
        for (int64_t i = 0; i < 3 * 17 * 17 * 17; i++)
            values += u' ', append_lut_value(&values, look.entries[i]);
        line += values;
    }
    ASSERT_EQ(run_line(run_entry_of(u"color_lookup"), source, result, line), 0);

    // The interpolation is named because the filter's default is a different one, which would not
    // agree as closely.
    const std::string command = "ffmpeg -v error -y -i " + folder.file("in.ppm") + " -vf lut3d=file=" +
                                folder.file("look.cube") + ":interp=trilinear -pix_fmt rgb24 " +
                                folder.file("out.ppm");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string out = read_bytes(folder.file("out.ppm"));
    const std::string header = "P6\n256 64\n255\n";
    // The pixel offsets below rest on this exact header and on the full size, so both are asserted
    // before any byte is read.
    ASSERT_EQ(out.substr(0, header.size()), header);
    ASSERT_EQ(out.size(), header.size() + size_t(width) * height * 3);
    int largest = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            // Undoes the row and channel order of our buffer: output row y is our row height - 1 -
            // y, and channel c is our byte 2 - c.
            const uint8_t *ours = result->output.rows[height - 1 - y] + 3 * x;
            const auto *theirs = reinterpret_cast<const uint8_t *>(out.data() + header.size() + 3 * (size_t(y) * width + x));
            for (int c = 0; c < 3; c++)
                largest = std::max(largest, std::abs(int(ours[2 - c]) - int(theirs[c])));
        }
    // One level is allowed, since the two programs may round the same value differently.
    EXPECT_LE(largest, 1);
    free_lookup_table(&look);
}
