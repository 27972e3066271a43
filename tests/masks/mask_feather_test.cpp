// Feather: known stamps on small masks, the kernel rows, the slider map, and square Step and
// round Linear feathers against OpenCV's morphology and distance transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

namespace
{

// Puts one odd pixel at (4, 3) of an otherwise uniform mask, so the output around it shows the
// kernel itself, or its complement when the width is negative. Style 0 with corners 0 is the
// linear round kernel, whose weight at distance d is 1 - d / (r + 1).
TEST(feather, one_pixel_grows_and_one_hole_shrinks_by_the_kernel)
{
    const struct
    {
        // Radius 1 worked through: beside is 255 x (1 - 1/2) = 127.5, rounded to 128, and diagonal
        // is 255 x (1 - 1.414/2) = 74.7, so 75. Shrinking gives 255 minus these, 127 and 180. A
        // centre of 128 scales them: 128 x 128 / 255 = 64 and 128 x 75 / 255 = 38.
        int width, background, centre; // 8-bit values
        int at_centre, beside, diagonal;
    } cases[] = {
        {1, 0, 255, 255, 128, 75},   // grow a full pixel
        {-1, 255, 0, 0, 127, 180},   // shrink around a hole
        {1, 0, 128, 128, 64, 38},    // a half pixel stamps the product
        {2, 0, 255, 255, 170, 135},  // r = 2: 1 - 1/3 and 1 - hypot(1, 1)/3
        {0, 0, 255, 255, 0, 0},      // width 0 copies
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const auto &c : cases)
        {
            test_buffer src(sixteen ? pixel_type_gray16 : pixel_type_gray8, 9, 7);
            fill_gray8(src.get(), [&](int, int) { return 0; });
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < 9; x++)
                {
                    const int v = x == 4 && y == 3 ? c.centre : c.background;
                    if (sixteen)
                        reinterpret_cast<uint16_t *>(src.get()->rows[y])[x] = uint16_t(v * 257);
                    else
                        src.get()->rows[y][x] = uint8_t(v);
                }
            pixel_buffer out{};
            // The call returns true on failure. It fills the zeroed out, which the test then owns
            // and has to free.
            ASSERT_FALSE(feather_mask(src.get(), &out, c.width, 0, 0));
            // Times 257 maps 0..255 exactly onto 0..65535, so one table of 8-bit expectations
            // serves both depths.
            const int scale = sixteen ? 257 : 1;
            EXPECT_EQ(mask_at(&out, 4, 3), c.at_centre * scale) << c.width << " 16:" << sixteen;
            // 16-bit stamps of a partial value truncate c x k / 255.
            if (!sixteen || c.centre == 255 || c.centre == 0)
            {
                EXPECT_EQ(mask_at(&out, 5, 3), c.beside * scale) << c.width << " 16:" << sixteen;
                EXPECT_EQ(mask_at(&out, 4, 2), c.beside * scale) << c.width << " 16:" << sixteen;
                EXPECT_EQ(mask_at(&out, 3, 4), c.diagonal * scale) << c.width << " 16:" << sixteen;
            }
            // The corner lies four columns from the odd pixel, beyond the largest radius of 2, so
            // it must keep the background.
            EXPECT_EQ(mask_at(&out, 0, 0), c.background * scale);
            free_pixel_buffer(&out);
        }
}

TEST(feather, kernels_of_radius_one_and_the_slider_map)
{
    const struct
    {
        // Style 0 is linear, 1 step and 2 cosine. With round corners the kernel's corner lies at
        // distance 1.414: cosine gives 255 x (1 + cos(pi x 1.414 / 2)) / 2 = 50. With square
        // corners it counts as distance 1, like the edge, so both read 128.
        int style, corners;
        int corner, edge, centre;
    } kernels[] = {
        {0, 0, 75, 128, 255}, {2, 0, 50, 128, 255}, {1, 0, 255, 255, 255},
        {0, 1, 128, 128, 255}, {2, 1, 128, 128, 255}, {1, 1, 255, 255, 255},
    };
    for (const auto &k : kernels)
    {
        pixel_buffer kernel{};
        ASSERT_FALSE(build_feather_kernel(&kernel, 1, false, k.style, k.corners));
        EXPECT_EQ(kernel.rows[0][0], k.corner) << k.style << "/" << k.corners;
        EXPECT_EQ(kernel.rows[0][1], k.edge) << k.style << "/" << k.corners;
        EXPECT_EQ(kernel.rows[1][1], k.centre) << k.style << "/" << k.corners;
        // The true flag asks for the complement, 255 - k, which is what a shrinking feather works
        // with. It is built into the same struct as the first kernel, which is freed once after
        // both.
        ASSERT_FALSE(build_feather_kernel(&kernel, 1, true, k.style, k.corners));
        EXPECT_EQ(kernel.rows[0][0], 255 - k.corner);
        free_pixel_buffer(&kernel);
    }
    // Widths -1000..1000 map onto 0..10008 with 0 in the middle at 5004. The two inequalities
    // below make sure that a width of one pixel already leaves the middle.
    EXPECT_EQ(feather_width_to_slider(1000), 10008);
    EXPECT_EQ(feather_width_to_slider(-1000), 0);
    EXPECT_EQ(feather_width_to_slider(0), 5004);
    EXPECT_LT(feather_width_to_slider(-1), 5004);
    EXPECT_GT(feather_width_to_slider(1), 5004);
}

// Runs the same feather with one thread and with several and compares bytes, so a pixel near a
// band's edge must not depend on where the rows were split.
TEST(feather, every_band_split_gives_the_single_thread_result)
{
    std::mt19937 rng(3);
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
        // -25: a square wider and taller than the mask.
        for (int width : {3, -4, 9, -25})
        {
            test_buffer src(type, 41, 37);
            for (int y = 0; y < 37; y++)
                for (int x = 0; x < 41; x++)
                {
                    // One pixel in five is a random level; the rest are tiles of 7 x 5 pixels,
                    // alternately 0 and 255, which give long runs as well as hard edges.
                    const int v = rng() % 5 == 0 ? int(rng() % 256) : (x / 7 + y / 5) % 2 * 255;
                    if (type == pixel_type_gray16)
                        reinterpret_cast<uint16_t *>(src.get()->rows[y])[x] = uint16_t(v * 257 + (v ? rng() % 200 : 0));
                    else
                        src.get()->rows[y][x] = uint8_t(v);
                }
            // Cosine round, and Step square (its separable pass splits columns).
            for (int style : {2, 1})
            {
                pixel_buffer one{};
                set_processor_count(1);
                ASSERT_FALSE(feather_mask(src.get(), &one, width, style, style == 1));
                // All weights of the square step kernel are 255, so the feather reduces to the
                // largest level in the square when growing and the smallest when shrinking, and
                // can be checked by brute force.
                if (style == 1)
                {
                    // The square's extreme, clipped at the edges, at both depths.
                    const int r = std::abs(width);
                    for (int y = 0; y < 37; y++)
                        for (int x = 0; x < 41; x++)
                        {
                            // Both start values lie outside the 16-bit range, so the first pixel
                            // visited replaces them.
                            int want = width < 0 ? 65536 : -1;
                            for (int v = std::max(0, y - r); v <= std::min(36, y + r); v++)
                                for (int u = std::max(0, x - r); u <= std::min(40, x + r); u++)
                                    want = width < 0 ? std::min(want, mask_at(src.get(), u, v))
                                                     : std::max(want, mask_at(src.get(), u, v));
                            ASSERT_EQ(mask_at(&one, x, y), want) << "type " << type << " width " << width << " at " << x
                                                                 << "," << y;
                        }
                }
                // 37 is as many threads as the mask has rows.
                for (int threads : {2, 3, 8, 37})
                {
                    set_processor_count(threads);
                    pixel_buffer many{};
                    ASSERT_FALSE(feather_mask(src.get(), &many, width, style, style == 1));
                    for (int y = 0; y < 37; y++)
                        ASSERT_EQ(std::memcmp(one.rows[y], many.rows[y], size_t(one.row_bytes)), 0)
                            << "type " << type << " width " << width << " style " << style << " threads " << threads
                            << " row " << y;
                    free_pixel_buffer(&many);
                }
                free_pixel_buffer(&one);
            }
        }
    // The count set above stays in force between calls, so the test ends by setting it to 0 and
    // does not leave 37 behind for later tests.
    set_processor_count(0);
}

// Square dilation and erosion, and the distance of every pixel to the nearest full one.
const char *opencv_feather_script = R"(
import sys, numpy as np, cv2
path, h, w = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
m = np.fromfile(path, dtype=np.uint8).reshape((h, w))
out = []
for r in (1, 4, 7):
    k = np.ones((2 * r + 1, 2 * r + 1), np.uint8)
    out += [cv2.dilate(m, k), cv2.erode(m, k)]
d = cv2.distanceTransform(np.where(m == 255, 0, 255).astype(np.uint8), cv2.DIST_L2, cv2.DIST_MASK_PRECISE)
np.concatenate([a.astype(np.float32).ravel() for a in out] + [d.ravel()]).tofile(path + '.out')
)";

TEST(feather, step_square_is_opencvs_morphology_and_linear_round_follows_the_distance)
{
    temp_folder folder;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before python reads it.
    std::ofstream(folder.file("feather.py")) << opencv_feather_script;
    const int w = 53, h = 47;
    test_buffer src(pixel_type_gray8, w, h);
    std::mt19937 rng(11);
    std::string pixels(size_t(w * h), '\0');
    // Blobs of full, some levels between, and empty; rows top-down for OpenCV.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // A disc of radius just under 9 around (20, 25) and a block in the top right corner,
            // which brings the mask's borders into the comparison.
            const int v = (x - 20) * (x - 20) + (y - 25) * (y - 25) < 80 || (x > 40 && y < 9) ? 255
                          : rng() % 40 == 0                                                  ? int(rng() % 256)
                                                                                             : 0;
            // The buffer's row 0 is the bottom one, so the row index is mirrored here and wherever
            // results are compared with the script's.
            src.get()->rows[h - 1 - y][x] = uint8_t(v);
            pixels[size_t(y * w + x)] = char(v);
        }
    std::ofstream(folder.file("m.raw"), std::ios::binary) << pixels;
    const std::string command = "/usr/bin/python3 " + folder.file("feather.py") + " " + folder.file("m.raw") + " " +
                                std::to_string(h) + " " + std::to_string(w);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string raw = read_bytes(folder.file("m.raw.out"));
    // Seven planes of floats: dilation and erosion for radii 1, 4 and 7, then the distances. Float
    // holds the 8-bit levels exactly.
    ASSERT_EQ(raw.size(), size_t(7 * w * h) * sizeof(float));
    const float *ref = reinterpret_cast<const float *>(raw.data());
    int k = 0;
    // The loops follow the script's order, dilation before erosion for each radius, so k counts
    // through planes 0 to 5.
    for (int r : {1, 4, 7})
        for (int sign : {1, -1})
        {
            pixel_buffer out{};
            ASSERT_FALSE(feather_mask(src.get(), &out, sign * r, 1, 1));
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    ASSERT_EQ(out.rows[h - 1 - y][x], int(ref[size_t(k * w * h + y * w + x)]))
                        << "r " << r << " sign " << sign << " at " << x << "," << y;
            free_pixel_buffer(&out);
            k++;
        }
    // Linear Round on the binary part: within 1 of 255 (1 - d / (r + 1)) where d <= r.
    test_buffer binary(pixel_type_gray8, w, h);
    fill_gray8(binary.get(), [&](int x, int y) { return src.get()->rows[y][x] == 255 ? 255 : 0; });
    const int r = 6;
    pixel_buffer out{};
    ASSERT_FALSE(feather_mask(binary.get(), &out, r, 0, 0));
    // The distances were taken with the scattered partial levels as empty, like the binary mask.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Plane 6 holds the distances. At d = 3 the expected level is 255 x (1 - 3/7) = 145.7,
            // so 145 and 146 both pass.
            const double d = ref[size_t(6 * w * h + y * w + x)];
            if (d > r)
                continue;
            EXPECT_NEAR(out.rows[h - 1 - y][x], 255 * (1 - d / (r + 1)), 1.0) << x << "," << y << " d " << d;
        }
    free_pixel_buffer(&out);
}

} // namespace
