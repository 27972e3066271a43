// Multipoint Gradient through its lines: exact colours on the points, the refused systems and
// point counts, and Normalize of an evenly lit input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/generated/multipoint_gradient.h"

namespace
{

class multipoint_test : public run_entry_test
{
protected:
    multipoint_test() : run_entry_test(u"multipoint_gradient", u"Multipoint Gradient", 21, 11) {}

    std::u16string error() const { return result->error_text; }
};

TEST_F(multipoint_test, fill_takes_the_point_colours_on_the_points)
{
    input(pixel_type_rgb24);
    for (const char16_t *method : {u"0", u"1", u"2", u"4"})
    {
        SCOPED_TRACE(utf16_to_utf8(method));
        ASSERT_EQ(run(std::u16string(u" operation 0 mptrack 0 npoints 3 method ") + method +
                      u" p0 0 0 ff p1 1 0 ff00 p2 0.5 1 ff0000"),
                  0)
            << utf16_to_utf8(error());
        const pixel_buffer &out = result->output;
        ASSERT_EQ(out.type, pixel_type_rgb24);
        EXPECT_EQ(out.rows[0][2], 255);              // red at the bottom-left
        EXPECT_EQ(out.rows[0][3 * 20 + 1], 255);     // green at the bottom-right
        EXPECT_EQ(out.rows[10][3 * 10 + 0], 255);    // blue at the top centre
        EXPECT_EQ(out.rows[10][3 * 10 + 2], 0);
    }
}

// Shepard's surface, pixel for pixel, is the inverse-square mean of the point colours rounded
// half up, at both depths, across a row longer than the pieces the rows are worked in, with a
// point off the grid and one on a pixel (which takes its own colour).
TEST_F(multipoint_test, shepard_pixels_are_the_weighted_mean_of_the_points)
{
    constexpr int32_t width = 301, height = 3;
    input(pixel_type_rgb24, width, height);
    const double px[3] = {0.1 * 300, 0.5 * 300, 0.77 * 300}, py[3] = {0.3 * 2, 1 * 2, 0};
    const int colour[3][3] = {{255, 0, 0}, {0, 128, 0}, {10, 20, 255}};
    for (int sixteen = 0; sixteen < 2; sixteen++)
    {
        SCOPED_TRACE(sixteen);
        ASSERT_EQ(run(std::u16string(u" operation 0 mptrack 0 method 0 npoints 3 is_16bit ") + (sixteen ? u"1" : u"0") +
                      u" p0 0.1 0.3 ff p1 0.5 1 8000 p2 0.77 0 ff140a"),
                  0)
            << utf16_to_utf8(error());
        const pixel_buffer &out = result->output;
        ASSERT_EQ(out.type, sixteen ? pixel_type_rgb48 : pixel_type_rgb24);
        int wrong = 0;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width && wrong < 3; x++)
                for (int c = 0; c < 3; c++)
                {
                    double sum = 0, weights = 0;
                    int on = -1;
                    for (int i = 0; i < 3 && on < 0; i++)
                    {
                        const double dx = x - px[i], dy = y - py[i], r2 = dx * dx + dy * dy;
                        if (r2 == 0)
                            on = i;
                        const double w = 1 / r2;
                        sum += w * colour[i][c], weights += w;
                    }
                    const int want = on >= 0 ? colour[on][c] * (sixteen ? 257 : 1)
                                             : int(sum * (sixteen ? 257 : 1) / weights + 0.5);
                    const int got = sixteen ? reinterpret_cast<const uint16_t *>(out.rows[y])[3 * x + 2 - c]
                                            : out.rows[y][3 * x + 2 - c];
                    if (got != want)
                        ADD_FAILURE() << x << ", " << y << " channel " << c << ": " << got << " not " << want, wrong++;
                }
    }
}

TEST_F(multipoint_test, refused_systems_and_counts)
{
    input(pixel_type_gray8);
    struct refused_case
    {
        const char16_t *keys, *message;
    } cases[] = {
        {u" method 1 npoints 2 mptrack 0", u"Not enough points"},
        {u" method 0 npoints 0", u"Not enough points"},
        {u" method 1 npoints 3 mptrack 0 p0 0.5 0.5 ff p1 0.5 0.5 ff00 p2 0 0 ff0000",
         u"Singular equations - try moving points"},
        {u" method 4 npoints 3 mptrack 0 p0 0.5 0.5 ff p1 0.5 0.5 ff00 p2 0 0 ff0000",
         u"Singular equations - try moving points"},
    };
    for (const refused_case &c : cases)
    {
        EXPECT_EQ(run(c.keys), 1) << utf16_to_utf8(c.keys);
        EXPECT_EQ(error(), c.message) << utf16_to_utf8(c.keys);
    }
    // Thin Plate with two points on one spot takes 0 ln 0 as 0: the system stays solvable.
    EXPECT_EQ(run(u" operation 0 method 2 npoints 3 mptrack 0 p0 0.5 0.5 ff p1 0.5 0.5 ff p2 0 0 0"), 0);
    EXPECT_EQ(result->output.rows[5][10 * 3 + 2], 255);

    message_capture boxes;
    ASSERT_EQ(run(u" operation 0 npoints 150"), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Too many points"), std::u16string::npos);
}

TEST_F(multipoint_test, normalize_of_flat_gray_changes_nothing)
{
    pixel_buffer &in = input(pixel_type_gray8);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            in.rows[y][x] = 140;
    // Shepard's surface through equal colours is flat, so the division leaves the input.
    ASSERT_EQ(run(u" operation 22 method 0"), 0) << utf16_to_utf8(error());
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            ASSERT_EQ(result->output.rows[y][x], 140) << x << " " << y;

    pixel_buffer out{};
    const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    // Thin Plate has no constant term: the surface sags between the points, and the input
    // divided by it is brightest where it sags most; the points keep their values.
    ASSERT_FALSE(render_multipoint_gradient(&in, &out, xs, ys, 1, 4));
    EXPECT_EQ(out.type, pixel_type_gray8);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.rows[0][0], 140);
    EXPECT_GT(out.rows[5][10], 140);
    free_pixel_buffer(&out);
    EXPECT_TRUE(render_multipoint_gradient(&in, &out, xs, ys, 1, 2));
}

} // namespace

// The radial basis surfaces against numpy: weights from numpy.linalg.solve of the same system,
// the surface evaluated at every pixel; the 16-bit Fill output may differ by the last level only.
const char *multipoint_numpy_script = R"(
import sys, numpy as np
method, scale, w, h = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
fx = np.array([0.0, 1.0, 0.5, 0.2, 0.9]); fy = np.array([0.0, 0.1, 1.0, 0.6, 0.7])
col = np.array([[255, 0, 0], [0, 255, 0], [0, 0, 255], [200, 200, 30], [10, 90, 160]], float)
px, py = fx * (w - 1), fy * (h - 1)
n = len(px); D = np.hypot(w, h); c2 = (scale * 1.25 * D / np.sqrt(n)) ** 2; s2 = (scale * 0.2 * D) ** 2
def phi(r2):
    if method == 1: return np.sqrt(r2 + c2)
    if method == 2: return np.where(r2 > 0, r2 * np.log(np.where(r2 > 0, r2, 1)), 0)
    if method == 3: return 1 / np.sqrt(r2 + c2)
    if method == 4: return np.exp(-r2 / s2)
    t = r2 / s2; return np.where(t != 0, np.sin(t) / np.where(t != 0, t, 1), 1)
diag = {1: np.sqrt(c2), 2: 1.0, 3: 1 / np.sqrt(c2), 4: 1.0, 5: 1.0}[method]
A = phi((px[:, None] - px[None, :]) ** 2 + (py[:, None] - py[None, :]) ** 2)
np.fill_diagonal(A, diag)
wts = np.linalg.solve(A, col)
X, Y = np.meshgrid(np.arange(w), np.arange(h))
r2 = (X[..., None] - px) ** 2 + (Y[..., None] - py) ** 2
S = phi(r2) @ wts
out = np.clip(np.floor(S * 65535 / 255 + 0.5), 0, 65535)
for i in range(n):
    hit = r2[..., i] == 0
    out[hit] = col[i] * 257
out.astype(np.uint16).tofile(sys.argv[1])
)";

TEST_F(multipoint_test, basis_surfaces_equal_numpys_solve)
{
    input(pixel_type_rgb24);
    temp_folder folder;
    std::ofstream(folder.file("rbf.py")) << multipoint_numpy_script;
    for (int method = 1; method <= 5; method++)
    {
        SCOPED_TRACE(method);
        const std::string command = "/usr/bin/python3 " + folder.file("rbf.py") + " " + folder.file("out.raw") + " " +
                                    std::to_string(method) + " 0.7 21 11";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder.file("out.raw"), std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(expected.size(), size_t(21 * 11 * 3 * 2));
        ASSERT_EQ(run(u" operation 0 mptrack 0 is_16bit 1 scale 0.7 npoints 5 method " +
                      utf8_to_utf16(std::to_string(method)) +
                      u" p0 0 0 ff p1 1 0.1 ff00 p2 0.5 1 ff0000 p3 0.2 0.6 1ec8c8 p4 0.9 0.7 a05a0a"),
                  0)
            << utf16_to_utf8(error());
        const pixel_buffer &out = result->output;
        ASSERT_EQ(out.type, pixel_type_rgb48);
        const auto *numpy = reinterpret_cast<const uint16_t *>(expected.data());
        int worst = 0;
        for (int y = 0; y < 11; y++)
            for (int x = 0; x < 21; x++)
            {
                const auto *px = reinterpret_cast<const uint16_t *>(out.rows[y]) + 3 * x; // B, G, R
                const uint16_t *ref = numpy + 3 * (y * 21 + x);                          // R, G, B
                for (int c = 0; c < 3; c++)
                    worst = std::max(worst, std::abs(int(px[2 - c]) - int(ref[c])));
            }
        EXPECT_LE(worst, 1);
    }
}
