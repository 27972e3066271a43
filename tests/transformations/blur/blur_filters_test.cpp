// Blur, Gaussian Blur and Median Blur through their run entries: known values on small images,
// the bit depths they keep or reduce, the amount and the types they refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "image/blur_engine.h"
#include "image/strip_runner.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/blur/rank_filter.h"

namespace
{

// Runs the three blur transformations through their run entries and compares the output with
// hand-worked values, with the engine functions they should agree with, or with OpenCV. Each test
// allocates source->output through input(), fills it, calls run() and reads result->output. The
// tests count on a newly allocated buffer being zero, since several set only a few bright samples.
// The processor count is global state that some tests change, so the fixture resets it after each
// one.
class blur_filters_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        // The base fixture has to build the tree first, as top() and after() work on it.
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Blur", 1);
    }
    void TearDown() override
    {
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method returns a reference.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    uint8_t run(transformation_run_entry entry, const std::u16string &line)
    {
        return run_line(entry, source, result, line);
    }
};

} // namespace

TEST_F(blur_filters_test, blur_spreads_a_dot_over_the_cross_or_the_box)
{
    struct dot_case
    {
        const char16_t *kernel;
        // The dot's 255 is shared evenly over the kernel. The cross has 5 pixels, so 255 / 5 = 51
        // and the diagonals get nothing; the box has 9, so 255 / 9 = 28.3 gives 28 everywhere in
        // it.
        int centre, edge, diagonal;
    } cases[] = {{u"0", 51, 51, 0}, {u"1", 28, 28, 28}};
    for (const dot_case &c : cases)
    {
        input(pixel_type_gray8, 5, 5);
        *px8(source->output, 2, 2) = 255;
        ASSERT_EQ(run(run_entry_of(u"blur"), u"blur 0 kernel " + std::u16string(c.kernel)), 0);
        EXPECT_EQ(*px8(result->output, 2, 2), c.centre);
        EXPECT_EQ(*px8(result->output, 1, 2), c.edge);
        EXPECT_EQ(*px8(result->output, 2, 3), c.edge);
        EXPECT_EQ(*px8(result->output, 3, 3), c.diagonal);
        EXPECT_EQ(*px8(result->output, 0, 0), 0);
    }
    // A single pixel is its own every neighbour, at either depth.
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray16})
        for (const char16_t *kernel : {u"0", u"1"})
        {
            input(type, 1, 1);
            // Filling all bytes of the pixel alike works at both depths: each 8-bit sample is
            // 0xb7, the 16-bit one 0xb7b7. An average of equal values must give that value back,
            // so weights that sum to less than one would show here.
            std::memset(source->output.rows[0], 0xb7, size_t(get_pixel_size(type)));
            ASSERT_EQ(run(run_entry_of(u"blur"), u"blur 0 kernel " + std::u16string(kernel)), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        }
}

TEST_F(blur_filters_test, blur_refuses_float_even_at_amount_zero_and_makes_bilevel_gray)
{
    input(pixel_type_float_rgb, 4, 4);
    // Amount 0 would otherwise be a plain copy, so this shows that the type is checked before that
    // shortcut is taken.
    EXPECT_NE(run(run_entry_of(u"blur"), u"blur 0" + amount_key(u"0", u"-1", 0)), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");

    input(pixel_type_bilevel, 9, 3);
    // One byte holds eight bilevel pixels, so this sets x = 0 to 7 in the middle row and leaves
    // the ninth pixel clear.
    source->output.rows[1][0] = 0xff;
    ASSERT_EQ(run(run_entry_of(u"blur"), u"blur 0 kernel 1"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    // At the left edge the missing column repeats column 0, so the box sees three white pixels in
    // the middle row and none above or below: 255 * 3 / 9 = 85.
    EXPECT_EQ(*px8(result->output, 0, 1), 255 * 3 / 9);

    input(pixel_type_rgb48, 6, 4);
    fill_pattern(&source->output);
    ASSERT_EQ(run(run_entry_of(u"blur"), u"blur 0" + amount_key(u"0", u"-1", 0)), 0);
    // At amount 0 the 16-bit samples come through bit for bit.
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(blur_filters_test, gaussian_blur_is_the_engine_at_any_thread_count)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray16, pixel_type_float_gray})
        for (const char16_t *what : {u"0", u"1"})
        {
            input(type, 45, 33);
            fill_pattern(&source->output, type);
            pixel_buffer expected{};
            // The engine's own result is the reference; what[0] - u'0' turns the digit of the
            // settings text into the number the engine takes.
            ASSERT_FALSE(blur_two_pass(&source->output, &expected, 4, what[0] - u'0', false, false));
            for (int32_t threads : {1, 8})
            {
                set_processor_count(threads);
                ASSERT_EQ(run(run_entry_of(u"gaussian_blur"), u"gaussian_blur 0 radius 4 what " + std::u16string(what)), 0);
                // The comparison is exact, for float too: dividing the rows among threads must not
                // change a single sample.
                EXPECT_TRUE(same_rows(expected, result->output)) << type << " threads " << threads;
            }
            free_pixel_buffer(&expected);
        }
    // Radius 0 copies whatever the amount.
    input(pixel_type_rgb24, 8, 8);
    fill_pattern(&source->output);
    ASSERT_EQ(run(run_entry_of(u"gaussian_blur"), u"gaussian_blur 0 radius 0" + amount_key(u"0.5", u"-1", 0)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(blur_filters_test, median_3x3_removes_specks_lines_and_small_blocks)
{
    struct bright_shape
    {
        const char *name;
        int32_t x0, y0, x1, y1; // inclusive
    } shapes[] = {{"dot", 5, 5, 5, 5}, {"line", 0, 4, 11, 4}, {"block", 4, 4, 5, 5}};
    for (const bright_shape &s : shapes)
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        {
            pixel_buffer &in = input(type, 12, 10);
            for (int32_t y = s.y0; y <= s.y1; y++)
                for (int32_t x = s.x0; x <= s.x1; x++)
                    std::memset(in.rows[y] + x * get_pixel_size(type), 0xff, size_t(get_pixel_size(type)));
            ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel 0"), 0);
            EXPECT_EQ(result->output.type, type);
            // Checks bytes rather than pixels, so one loop serves both depths and all channels.
            for (int32_t y = 0; y < 10; y++)
                for (int32_t i = 0; i < 12 * get_pixel_size(type); i++)
                    ASSERT_EQ(result->output.rows[y][i], 0) << s.name << " type " << type;
        }
}

TEST_F(blur_filters_test, median_keeps_sixteen_bits_except_the_variable_window)
{
    for (const char16_t *kernel : {u"0", u"1"})
    {
        input(pixel_type_gray16, 17, 11);
        fill_pattern(&source->output);
        ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel " + std::u16string(kernel)), 0);
        EXPECT_EQ(result->output.type, pixel_type_gray16);
        // Guards against a run that keeps the type merely by copying its input.
        EXPECT_FALSE(same_rows(source->output, result->output));
    }
    input(pixel_type_rgb48, 17, 11);
    fill_pattern(&source->output);
    ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel 2 radius 3"), 0);
    pixel_buffer expected{};
    // Kernel 2 is the variable window, and its result has to match the rank filter called directly
    // with the same radius in both directions.
    ASSERT_FALSE(rank_filter_image(&source->output, &expected, 3, 3, 1024, false, false));
    EXPECT_TRUE(same_rows(expected, result->output));
    free_pixel_buffer(&expected);
    // Amount 0 copies at the input's depth whatever the method.
    ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel 2" + amount_key(u"0", u"-1", 0)), 0);
    // The source is still the 48-bit picture from above, so this also shows that the copy doesn't
    // pass through the reduced depth of the variable window.
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(blur_filters_test, median_5x5_equals_the_histogram_median_on_noise)
{
    // Both are exact medians with repeated edges: the network and the histogram must agree.
    for (int32_t radius : {1, 2})
    {
        input(pixel_type_rgb24, 33, 21);
        fill_pattern(&source->output, 17);
        // A radius r means a window of 2r + 1 pixels: radius 1 pairs with kernel 0 (3 x 3) and
        // radius 2 with kernel 1 (5 x 5).
        ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel " + std::u16string(radius == 1 ? u"0" : u"1")), 0);
        pixel_buffer expected{};
        ASSERT_FALSE(rank_filter_image(&source->output, &expected, radius, radius, 1024, false, false));
        EXPECT_TRUE(same_rows(expected, result->output)) << radius;
        free_pixel_buffer(&expected);
    }
}

// OpenCV's 3 x 3 and 5 x 5 medians repeat the edge pixels as ours do, at 8 and 16 bits.  Each
// argument is a raw file with its height, width, channels and bits; the medians go beside it.
const char *opencv_median_script = R"(
import sys, numpy as np, cv2
for arg in sys.argv[1:]:
    path, h, w, c, bits = arg.split(',')
    h, w, c = int(h), int(w), int(c)
    img = np.fromfile(path, dtype=np.uint8 if bits == '8' else np.uint16).reshape((h, w, c) if c > 1 else (h, w))
    np.stack([cv2.medianBlur(img, 3), cv2.medianBlur(img, 5)]).tofile(path + '.out')
)";

TEST_F(blur_filters_test, median_networks_equal_opencvs_median_at_both_depths)
{
    temp_folder folder;
    // The stream is a temporary that closes at the end of the statement, so the script is fully on
    // disk before Python starts.
    std::ofstream(folder.file("median.py")) << opencv_median_script;
    struct median_case
    {
        uint32_t type;
        int32_t width, height; // narrower and wider than the vectors, with and without a part vector
        // The samples stay in memory after being written, so the filter under test later gets the
        // same bytes that OpenCV read.
        std::string file, pixels;
    };
    std::vector<median_case> cases;
    // Four types by four sizes make 16 cases. The 1 x 7 and 2 x 2 images are smaller than the 5 x
    // 5 window, so their medians depend heavily on the repeated edges.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (auto [width, height] : {std::pair{1, 7}, {2, 2}, {11, 6}, {45, 9}})
            cases.push_back({type, width, height, folder.file("in" + std::to_string(cases.size()) + ".raw"), {}});
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string command = "/usr/bin/python3 " + folder.file("median.py");
    for (median_case &c : cases)
    {
        // A few levels give ties; the full range reaches the top bits of 16-bit samples.
        c.pixels.resize(size_t(c.height * c.width * get_pixel_size(c.type)));
        // At width 11 a byte takes only the values 0, 100 and 200, which makes many equal samples;
        // the other widths use the whole byte range.
        for (char &sample : c.pixels)
            sample = char(c.width == 11 ? rng() % 3 * 100 : rng());
        std::ofstream(c.file, std::ios::binary) << c.pixels;
        const bool wide = c.type == pixel_type_gray16 || c.type == pixel_type_rgb48;
        // The order must match the script's split: path, height, width, channels, bits. Channels
        // are the pixel size over the sample size, for example 6 / 2 = 3 for 48-bit colour. All
        // cases go on one command line, so Python starts only once.
        command += " " + c.file + "," + std::to_string(c.height) + "," + std::to_string(c.width) + "," +
                   std::to_string(get_pixel_size(c.type) / (wide ? 2 : 1)) + "," + (wide ? "16" : "8");
    }
    // A missing Python or cv2 module makes the command return nonzero, so the test fails rather
    // than being skipped.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const median_case &c : cases)
    {
        const size_t row_bytes = size_t(c.width * get_pixel_size(c.type));
        const std::string expected = read_bytes(c.file + ".out");
        // The script stacks the 3 x 3 result and then the 5 x 5 one, hence twice the input's size.
        // The check comes before the offsets below are used to index into the data.
        ASSERT_EQ(expected.size(), 2 * c.pixels.size());
        pixel_buffer &in = input(c.type, c.width, c.height);
        // The file's rows follow each other without gaps, while the buffer is reached through its
        // row pointers, so rows are copied one at a time.
        for (int32_t y = 0; y < c.height; y++)
            std::memcpy(in.rows[y], c.pixels.data() + y * row_bytes, row_bytes);
        for (int kernel : {0, 1})
        {
            // The 5 x 5 median runs with a count of three and the 3 x 3 with the default setting,
            // so OpenCV's result is also compared with a threaded run.
            set_processor_count(kernel ? 3 : 0);
            ASSERT_EQ(run(run_entry_of(u"median_blur"), u"median_blur 0 kernel " + std::u16string(1, char16_t(u'0' + kernel))), 0);
            ASSERT_EQ(result->output.type, c.type);
            // The 5 x 5 rows begin after c.height rows of the first median: with height 6, row 2
            // of kernel 1 is row 1 * 6 + 2 = 8 of the output file.
            for (int32_t y = 0; y < c.height; y++)
                ASSERT_EQ(std::memcmp(result->output.rows[y],
                                      expected.data() + (size_t(kernel * c.height + y)) * row_bytes, row_bytes),
                          0)
                    << "type " << c.type << " width " << c.width << " kernel " << kernel << " row " << y;
        }
    }
}
