// The gradient operations and the Shepard surface against ImageMagick, which nobody here wrote:
// its compose operators over the same input and gradient grid, and its Shepards sparse colour
// through the same points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

// A binary PGM or PPM (8-bit) of width x height x channels samples, rows from the top.
bool write_pnm(const std::string &path, int width, int height, int channels, const std::vector<uint8_t> &samples)
{
    // Binary mode keeps the samples byte for byte; text mode on Windows would write a carriage
    // return before each byte of value 10.
    std::ofstream out(path, std::ios::binary);
    out << (channels == 1 ? "P5\n" : "P6\n") << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size()));
    // True means failure, so callers wrap the call in ASSERT_FALSE.
    return !out;
}

// Gives the samples in file order, top row first, one byte each; callers ask ImageMagick for
// -depth 8 to match.
std::vector<uint8_t> read_pnm(const std::string &path, int *width, int *height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int top = 0;
    in >> magic >> *width >> *height >> top;
    // Exactly one whitespace byte ends the header. Another >> would also swallow leading samples
    // whose values happen to be whitespace, such as 10 or 32.
    in.get();
    const size_t channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> samples(size_t(*width) * size_t(*height) * channels);
    in.read(reinterpret_cast<char *>(samples.data()), std::streamsize(samples.size()));
    // A missing or short file gives an empty vector, which the callers' size assertions catch
    // before they index it.
    return in ? samples : std::vector<uint8_t>{};
}

class gradient_references : public run_entry_test
{
protected:
    gradient_references() : run_entry_test(u"linear_gradient", u"Gradient", 256, 256) {}
    temp_folder folder;
};

// I the column and G the row (from the bottom) on a 256 x 256 gray grid, as in the formula test.
TEST_F(gradient_references, operations_are_within_one_of_imagemagick_compose)
{
    pixel_buffer &in = input(pixel_type_gray8, 256, 256);
    std::vector<uint8_t> image(256 * 256), gradient(256 * 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
        {
            in.rows[y][x] = uint8_t(x);
            // Buffer rows count from the bottom and PGM rows from the top, so row y = 0 goes to
            // file row 255.
            image[size_t(255 - y) * 256 + size_t(x)] = uint8_t(x);
            gradient[size_t(255 - y) * 256 + size_t(x)] = uint8_t(y);
        }
    ASSERT_FALSE(write_pnm(folder.file("i.pgm"), 256, 256, 1, image));
    ASSERT_FALSE(write_pnm(folder.file("g.pgm"), 256, 256, 1, gradient));
    // Pairs the number sent as the operation key with ImageMagick's name for the same formula. All
    // six give the same result with the operands swapped, so the order of the two files in the
    // command doesn't matter.
    struct compose_case
    {
        int operation;
        const char *compose;
    } cases[] = {
        {1, "Multiply"}, {2, "Screen"}, {9, "Lighten"}, {10, "Darken"}, {14, "Difference"}, {18, "LinearBurn"},
    };
    for (const compose_case &c : cases)
    {
        SCOPED_TRACE(c.compose);
        const std::string out = folder.file(std::string(c.compose) + ".pgm");
        const std::string command = "convert " + folder.file("i.pgm") + " " + folder.file("g.pgm") + " -compose " +
                                    c.compose + " -composite -depth 8 " + out;
        // The shell must find ImageMagick's convert, or the test ends here.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        int width = 0, height = 0;
        const std::vector<uint8_t> expected = read_pnm(out, &width, &height);
        ASSERT_EQ(expected.size(), 256u * 256u);
        // The line runs from the bottom edge to the top, so the ramp's level at row y should be y,
        // as in g.pgm. At x = 100, y = 200, Multiply then gives 100 * 200 / 255, about 78.
        ASSERT_EQ(run(u" operation " + utf8_to_utf16(std::to_string(c.operation)) +
                      u" lx0 0 ly0 0 lx1 0 ly1 1 colorline 2 0 5 3 0 1 0 0 ffffff"),
                  0);
        int worst = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
            {
                const int want = expected[size_t(255 - y) * 256 + size_t(x)];
                // The grid holds each pair of 8-bit levels once, so this covers the operation's
                // whole input range.
                worst = std::max(worst, std::abs(result->output.rows[y][x] - want));
            }
        // EXPECT rather than ASSERT, so one operator out of range doesn't hide the results of the
        // rest.
        EXPECT_LE(worst, 1);
    }
}

// Five coloured points on a 64 x 48 picture: the Shepard surface equals the point colours on the
// points and ImageMagick's Shepards within one level on average.
TEST_F(gradient_references, shepard_surface_is_imagemagicks_shepards)
{
    constexpr int w = 64, h = 48;
    input(pixel_type_rgb24, w, h);
    const struct
    {
        int x, y, r, g, b; // pixels, y from the bottom
    } points[] = {
        {0, 0, 255, 0, 0}, {63, 0, 0, 255, 0}, {63, 47, 0, 0, 255}, {0, 47, 255, 255, 0}, {20, 30, 40, 200, 90},
    };
    std::u16string keys = u" operation 0 method 0 mptrack 0 npoints 5";
    std::ostringstream sparse;
    for (int i = 0; i < 5; i++)
    {
        // Positions become fractions of the last pixel index and red sits in the colour's low
        // byte: the fifth point is written as p4 0.31746 0.638298 5ac828.
        const auto &p = points[i];
        std::ostringstream key;
        key << " p" << i << " " << double(p.x) / (w - 1) << " " << double(p.y) / (h - 1) << " " << std::hex
            << (p.r | p.g << 8 | p.b << 16);
        keys += utf8_to_utf16(key.str());
        // ImageMagick counts y from the top, so the fifth point's 30 becomes 17.
        sparse << (i ? " " : "") << p.x << "," << (h - 1 - p.y) << " rgb(" << p.r << "," << p.g << "," << p.b << ")";
    }
    const std::string out = folder.file("shepards.ppm");
    // The single quotes keep the shell from interpreting the parentheses in rgb(...). The size is
    // spelled out here and must change together with w and h.
    const std::string command = "convert -size 64x48 xc:black -sparse-color Shepards '" + sparse.str() +
                                "' -depth 8 " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int width = 0, height = 0;
    const std::vector<uint8_t> expected = read_pnm(out, &width, &height);
    ASSERT_EQ(expected.size(), size_t(w * h * 3));
    // The fixture is set up for linear_gradient, so the multipoint entry is looked up and run
    // explicitly.
    ASSERT_EQ(run_line(run_entry_of(u"multipoint_gradient"), source, result, u"multipoint_gradient 0" + keys), 0);
    const pixel_buffer &got = result->output;
    ASSERT_EQ(got.type, pixel_type_rgb24);
    for (const auto &p : points)
    {
        const uint8_t *px = got.rows[p.y] + 3 * p.x;
        // The buffer stores blue first, so red is at offset 2. The match must be exact on the
        // points themselves.
        EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
        EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
    }
    double total = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
            {
                // The PPM has red first, hence 2 - c on the buffer side.
                const int want = expected[(size_t(h - 1 - y) * w + size_t(x)) * 3 + size_t(c)];
                total += std::abs(got.rows[y][3 * x + 2 - c] - want);
            }
    // This bounds the mean over 9216 samples, so single samples may differ by more than one level.
    EXPECT_LE(total / (w * h * 3), 1.0);
}

} // namespace
