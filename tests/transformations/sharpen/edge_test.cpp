// Edge through its run entry and apply_edge_filter: the operators on a step, uniform images,
// the colour spaces and their gray output, refused lines, and OpenCV's operators at strength 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "platform/unicode.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/sharpen/filter_run_fixture.h"
#include "transformations/sharpen/edge.h"

namespace
{

// Runs the edge command on small pictures and compares exact output levels, with the fixture
// supplying the command name and a two-level step image. Expected values come from three sources:
// arithmetic on the step, the library call apply_edge_filter, and OpenCV run in a Python process.
// The OpenCV test exchanges tightly packed raw files with the script, so its file layout and
// argument order must stay in step with the script text.
class edge_test : public filter_run_test
{
protected:
    const char16_t *command() const override { return u"edge"; }
    const char16_t *caption() const override { return u"Edge"; }

    // Columns 0..3 at low, the rest at high, in every channel.
    void step(uint32_t type, int low, int high)
    {
        pixel_buffer &b = input(type, 8, 5);
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                for (int c = 0; c < channels; c++)
                    set(b, x, y, c, x < 4 ? low : high);
    }

    // Names the two 16-bit types outright and treats every other type as bytes, so it suits only
    // the integer types with whole-byte samples.
    static void set(pixel_buffer &b, int32_t x, int32_t y, int c, int v)
    {
        if (b.type == pixel_type_gray16 || b.type == pixel_type_rgb48)
            px16(b, x, y)[c] = uint16_t(v);
        else
            px8(b, x, y)[c] = uint8_t(v);
    }
    static int get(pixel_buffer &b, int32_t x, int32_t y, int c = 0)
    {
        return b.type == pixel_type_gray16 || b.type == pixel_type_rgb48 ? px16(b, x, y)[c] : px8(b, x, y)[c];
    }
};

} // namespace

TEST_F(edge_test, operators_on_a_step_from_0_to_100)
{
    struct step_case
    {
        const char16_t *line;
        int dark_side, bright_side, far; // columns 3, 4 and 0
    };
    // Sobel weighs the three rows 1, 2, 1, so a step of 100 gives 400. Strength applies before the
    // limit: 400 * 0.25 = 100, not a quarter of 255. The Laplacian gives 4 * 100 - 300 = 100 on
    // the bright side and -100 on the dark side, which is cut to 0; strength -1 swaps the two.
    // Lighten adds the response to the pixel, so 100 becomes 200.
    const step_case cases[] = {
        {u" kernel 1", 255, 255, 0}, // Sobel 400, clamped
        {u" kernel 0", 200, 200, 0}, // Roberts: two diagonals
        {u" kernel 2", 0, 100, 0},   // Laplacian, signed
        {u" kernel 1 strength 0.25", 100, 100, 0},
        {u" kernel 0 strength 0", 0, 0, 0},
        {u" kernel 2 strength -1", 100, 0, 0}, // only negative responses survive
        {u" kernel 0 action 1", 0, 0, 0},      // darken: 0 - 200, 100 - 200
        {u" kernel 2 action 2", 0, 200, 0},    // lighten
    };
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
        for (const step_case &c : cases)
        {
            step(type, 0, 100);
            ASSERT_EQ(run(c.line), 0);
            ASSERT_EQ(result->output.type, type);
            for (int32_t y = 0; y < 5; y++)
            {
                EXPECT_EQ(get(result->output, 3, y), c.dark_side) << type << " " << utf16_to_utf8(c.line);
                EXPECT_EQ(get(result->output, 4, y), c.bright_side) << type << " " << utf16_to_utf8(c.line);
                EXPECT_EQ(get(result->output, 0, y), c.far) << type << " " << utf16_to_utf8(c.line);
            }
        }
    // 16-bit: nothing clamps Sobel's 400 x 257.
    step(pixel_type_gray16, 0, 100 * 257);
    ASSERT_EQ(run(u" kernel 1"), 0);
    // 400 * 257 is 102800, more than a 16-bit sample holds, so the stored value is the top level.
    EXPECT_EQ(get(result->output, 3, 2), 65535);
    ASSERT_EQ(run(u" kernel 1 strength 0.5"), 0);
    // Half of 102800 is 51400. Halving an already limited 65535 would give about 32768, so this
    // shows that strength comes first in 16 bits too.
    EXPECT_EQ(get(result->output, 4, 2), 51400);
}

TEST_F(edge_test, uniform_images_give_black_edges_and_unchanged_darken_and_lighten)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *space : {u"0", u"1"})
            for (const char16_t *kernel : {u"0", u"1", u"2"})
            {
                const std::u16string settings = u" kernel " + std::u16string(kernel) + u" colorspace " + space;
                pixel_buffer &b = input(type, 6, 4);
                for (int32_t y = 0; y < 4; y++)
                    for (int32_t x = 0; x < 6; x++)
                        for (int c = 0; c < (type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1); c++)
                            set(b, x, y, c, 90 + 20 * c);
                // A flat picture has no response, so strength 2 has nothing to scale. Only channel
                // 0 is read below because the output may be gray in colour space 1.
                ASSERT_EQ(run(settings + u" action 0 strength 2"), 0);
                for (int32_t y = 0; y < 4; y++)
                    for (int32_t x = 0; x < 6; x++)
                        ASSERT_EQ(get(result->output, x, y), 0) << type;
                for (const char16_t *action : {u" action 1", u" action 2"})
                {
                    // Subtracting or adding a zero edge must give back every byte, including after
                    // the trip through the HSV value.
                    ASSERT_EQ(run(settings + action), 0);
                    EXPECT_TRUE(same_rows(source->output, result->output)) << type;
                }
            }
}

TEST_F(edge_test, hsv_and_hsl_compute_at_full_amount_gives_gray_of_the_input_depth)
{
    struct type_case
    {
        uint32_t in, gray;
    };
    for (type_case t : {type_case{pixel_type_rgb24, pixel_type_gray8}, {pixel_type_rgb48, pixel_type_gray16}})
    {
        step(t.in, 0, t.in == pixel_type_rgb24 ? 100 : 100 * 257);
        ASSERT_EQ(run(u" kernel 0 colorspace 1"), 0);
        EXPECT_EQ(result->output.type, t.gray);
        ASSERT_EQ(run(u" kernel 0 colorspace 2"), 0);
        EXPECT_EQ(result->output.type, t.gray);
        // A partial amount mixes the edge map with the colour input, so the result has to keep the
        // input's type.
        ASSERT_EQ(run(u" kernel 0 colorspace 1" + amount_key(u"0.5", u"-1", 0)), 0);
        EXPECT_EQ(result->output.type, t.in) << "blended with the input";
        ASSERT_EQ(run(u" kernel 0 colorspace 0"), 0);
        EXPECT_EQ(result->output.type, t.in);
    }
    // The gray edge map carries the input's level change and is blended half way.
    step(pixel_type_rgb24, 0, 100);
    ASSERT_EQ(run(u" kernel 0 colorspace 1" + amount_key(u"0.5", u"-1", 0)), 0);
    // The step in level gives an edge of 200, and half of it with half of the input's 100 makes
    // 150.
    EXPECT_NEAR(get(result->output, 4, 2, 1), 150, 1);
}

TEST_F(edge_test, hsv_darken_and_lighten_keep_hue_and_black_lightens_to_gray)
{
    // One row of three pixels, with black on both sides of a colour, exercises the repeated border
    // above and below as well as the case of a pixel without hue.
    pixel_buffer &b = input(pixel_type_rgb24, 3, 1);
    const uint8_t pixels[3][3] = {{0, 0, 0}, {40, 80, 120}, {0, 0, 0}}; // B, G, R
    for (int32_t x = 0; x < 3; x++)
        std::memcpy(px8(b, x, 0), pixels[x], 3);
    // Laplacian at the middle: 4 * 120 - 2 * 120 (its own value repeated above and below) = 240.
    ASSERT_EQ(run(u" kernel 2 colorspace 1 action 2 strength 0.1"), 0);
    // Level 120 + round(24) = 144: every channel times 144 / 120.
    EXPECT_EQ(get(result->output, 1, 0, 0), 48);
    EXPECT_EQ(get(result->output, 1, 0, 1), 96);
    EXPECT_EQ(get(result->output, 1, 0, 2), 144);
    ASSERT_EQ(run(u" kernel 0 colorspace 1 action 2"), 0);
    // The black neighbours gain their edge value as gray.
    const int v = get(result->output, 0, 0, 0);
    // Black has no channel ratios to scale, so the new level goes to all three channels alike.
    EXPECT_GT(v, 0);
    EXPECT_EQ(get(result->output, 0, 0, 1), v);
    EXPECT_EQ(get(result->output, 0, 0, 2), v);
    // Darkening takes the edge away from level 0, which cannot go lower.
    ASSERT_EQ(run(u" kernel 0 colorspace 1 action 1"), 0);
    EXPECT_EQ(get(result->output, 0, 0, 2), 0) << "black stays black";
}

TEST_F(edge_test, values_outside_the_lists_refuse_the_line_and_floats_are_refused)
{
    step(pixel_type_gray8, 0, 100);
    for (const char16_t *line : {u" kernel 3", u" action -1", u" colorspace 7"})
    {
        EXPECT_EQ(run(line), 1);
        EXPECT_TRUE(reported("Illegal Edge command line"));
    }
    // The line itself is valid here, so the refusal comes from the input type and is read from
    // error_text.
    input(pixel_type_float_gray, 4, 4);
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(utf16_to_utf8(result->error_text), "Illegal input image type");
}

TEST_F(edge_test, apply_edge_filter_equals_the_run_entry)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        pixel_buffer &b = input(type, 23, 9);
        fill_pattern(&b, 3);
        ASSERT_EQ(run(u" colorspace 1 kernel 0 action 1 strength 0.7"), 0);
        pixel_buffer out{};
        // The numbers repeat the settings line above in the same order: colour space 1, kernel 0,
        // action 1, strength 0.7. Changing one side means changing the other.
        ASSERT_EQ(apply_edge_filter(&b, &out, 1, 0, 1, 0.7), 0);
        EXPECT_TRUE(same_rows(out, result->output)) << type;
        free_pixel_buffer(&out);
    }
    pixel_buffer out{};
    // The first argument 3 is outside the list, so the direct call must refuse it just as the
    // command refuses a bad line.
    EXPECT_EQ(apply_edge_filter(&source->output, &out, 3, 0, 1, 1), 1);
    input(pixel_type_float_rgb, 3, 3);
    EXPECT_EQ(apply_edge_filter(&source->output, &out, 1, 0, 1, 1), 1);
}

// OpenCV's Sobel pair made absolute and added, and its 4-neighbour Laplacian, with repeated
// edges; each argument is a raw gray or BGR 8-bit file with its height, width and channels.
const char *opencv_edge_script = R"(
import sys, numpy as np, cv2
for arg in sys.argv[1:]:
    path, h, w, c = arg.split(',')
    h, w, c = int(h), int(w), int(c)
    img = np.fromfile(path, dtype=np.uint8).reshape((h, w, c) if c > 1 else (h, w))
    b = cv2.BORDER_REPLICATE
    gx = cv2.convertScaleAbs(cv2.Sobel(img, cv2.CV_16S, 1, 0, ksize=3, borderType=b))
    gy = cv2.convertScaleAbs(cv2.Sobel(img, cv2.CV_16S, 0, 1, ksize=3, borderType=b))
    k = np.array([[0, -1, 0], [-1, 4, -1], [0, -1, 0]], np.float32)
    np.stack([cv2.add(gx, gy), cv2.filter2D(img, -1, k, borderType=b)]).tofile(path + '.out')
)";

// OpenCV limits each absolute Sobel response to 255 and then limits their sum, which gives the
// same result as limiting the sum once. Its 8-bit filter2D output cuts negative Laplacian values
// to 0. Both therefore match the command byte for byte.
TEST_F(edge_test, strength_1_equals_opencvs_sobel_and_laplacian)
{
    temp_folder folder;
    // The temporary stream closes at the end of the statement, so the script is fully on disk
    // before Python opens it.
    std::ofstream(folder.file("edge.py")) << opencv_edge_script;
    struct raw_case
    {
        uint32_t type;
        int32_t width, height;
        std::string file, pixels;
    };
    std::vector<raw_case> cases;
    // Widths 1 and 2 are narrower than the 3 x 3 kernel, so border pixels are repeated there; 37 x
    // 11 has a proper interior.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
        for (auto [width, height] : {std::pair{1, 5}, {2, 2}, {37, 11}})
            cases.push_back({type, width, height, folder.file("in" + std::to_string(cases.size()) + ".raw"), {}});
    std::mt19937 rng(11);
    std::string command = "/usr/bin/python3 " + folder.file("edge.py");
    for (raw_case &c : cases)
    {
        c.pixels.resize(size_t(c.height * c.width * get_pixel_size(c.type)));
        // About a quarter of the samples are 255 and the others lie from 0 to 119, so there are
        // steep edges that reach the limit as well as mild ones that do not. The fixed seed
        // repeats the same pixels in each run.
        for (char &sample : c.pixels)
            sample = char(rng() % 4 == 0 ? 255 : rng() % 120);
        std::ofstream(c.file, std::ios::binary) << c.pixels;
        // The script splits each argument at commas and expects path, height, width and channels
        // in that order. For these 8-bit types the bytes per pixel equal the channel count.
        command += " " + c.file + "," + std::to_string(c.height) + "," + std::to_string(c.width) + "," +
                   std::to_string(get_pixel_size(c.type));
    }
    // Needs Python with NumPy and OpenCV; a nonzero exit stops the test here before any output is
    // read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const raw_case &c : cases)
    {
        const size_t row_bytes = size_t(c.width * get_pixel_size(c.type));
        const std::string expected = read_bytes(c.file + ".out");
        // The script stacks the Sobel image and then the Laplacian image, each as large as the
        // input.
        ASSERT_EQ(expected.size(), 2 * c.pixels.size());
        pixel_buffer &in = input(c.type, c.width, c.height);
        // The file has no gaps between rows, so rows are copied one at a time through the buffer's
        // own row pointers.
        for (int32_t y = 0; y < c.height; y++)
            std::memcpy(in.rows[y], c.pixels.data() + y * row_bytes, row_bytes);
        // Picture k starts k * height rows into the file: at height 11, the Laplacian's first row
        // is row 11.
        for (int k = 0; k < 2; k++)
        {
            ASSERT_EQ(run(k == 0 ? u" kernel 1" : u" kernel 2"), 0);
            for (int32_t y = 0; y < c.height; y++)
                ASSERT_EQ(std::memcmp(result->output.rows[y], expected.data() + size_t(k * c.height + y) * row_bytes,
                                      row_bytes),
                          0)
                    << "type " << c.type << " width " << c.width << " kernel " << k << " row " << y;
        }
    }
}
