// Motion Blur through its run entry and its window: a shift by one point, what leaves the image
// as it is, a straight path against OpenCV's filter2D, the line's offsets (every point, however
// many, and a broken pair ending the path), and the pad's Shift-click, Ctrl-click and hover over
// a path of several blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "controls/button_row.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "image/point_samplers.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/blur/rounded_mean.h"
#include "transformations/transformation_window.h"

namespace
{

class motion_blur_test : public control_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(insert_image_after(&result, source, 1, 0, 1, 0, bypass_active, u"Motion Blur"));
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"motion_blur"), source, result, u"motion_blur 0" + rest);
    }

    // "noffsets n offsets" and the points.
    static std::u16string path_of(const std::vector<std::pair<int, int>> &points)
    {
        std::string text = " noffsets " + std::to_string(points.size()) + " offsets";
        for (auto [dx, dy] : points)
            text += " " + std::to_string(dx) + " " + std::to_string(dy);
        return std::u16string(text.begin(), text.end());
    }
};

} // namespace

TEST_F(motion_blur_test, one_point_moves_the_image_and_carries_black_in)
{
    pixel_buffer &in = input(pixel_type_rgb24, 30, 6);
    fill_pattern(&in, 3);
    ASSERT_EQ(run(path_of({{10, 0}})), 0);
    for (int32_t y = 0; y < 6; y++)
    {
        for (int32_t x = 0; x < 10; x++)
            EXPECT_EQ(px8(result->output, x, y)[1], 0) << x;
        EXPECT_EQ(std::memcmp(px8(result->output, 10, y), px8(in, 0, y), 20 * 3), 0) << y;
    }
    // Down on the pad is down the picture: rows count from the bottom.
    ASSERT_EQ(run(path_of({{0, 2}})), 0);
    EXPECT_EQ(std::memcmp(result->output.rows[0], in.rows[2], 30 * 3), 0);
}

TEST_F(motion_blur_test, no_live_point_no_strength_or_the_centre_alone_change_nothing)
{
    pixel_buffer &in = input(pixel_type_gray16, 25, 9);
    fill_pattern(&in, 7);
    for (const std::u16string &line : {std::u16string(u""), path_of({{0, 0}}), u" amt 0" + path_of({{4, 1}, {-3, 2}}),
                                       path_of({{0, 0}, {0, 0}, {0, 0}})})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(in, result->output)) << std::string(line.begin(), line.end());
    }
}

TEST_F(motion_blur_test, a_broken_pair_ends_the_path_and_long_paths_read_whole)
{
    pixel_buffer &in = input(pixel_type_gray8, 40, 10);
    fill_pattern(&in, 2);
    ASSERT_EQ(run(path_of({{3, 0}})), 0);
    test_buffer one;
    ASSERT_FALSE(copy_pixel_buffer(&result->output, one.get()));
    // The pair after the first is not two numbers: the first point alone is the path.
    ASSERT_EQ(run(u" noffsets 3 offsets 3 0 x 1 5 5"), 0);
    EXPECT_TRUE(same_rows(one.b, result->output));
    // A count beyond the tokens stops at the end of the line.
    ASSERT_EQ(run(u" noffsets 1000000 offsets 3 0"), 0);
    EXPECT_TRUE(same_rows(one.b, result->output));
    // 5,000 points at the same offset are that offset.
    ASSERT_EQ(run(path_of(std::vector<std::pair<int, int>>(5000, {3, 0}))), 0);
    EXPECT_TRUE(same_rows(one.b, result->output));
}

TEST_F(motion_blur_test, the_rounded_means_by_multiply_are_the_division_for_every_count)
{
    // The 8-bit form: every sum an 8-bit path of up to 257 points can reach.
    for (uint32_t n = 1; n <= 257; n++)
    {
        const byte_mean_divider divider(n);
        for (uint32_t sum = 0; sum <= 255 * n; sum++)
            ASSERT_EQ(divider.mean(sum), (sum * 2 + n) / (n * 2)) << n << " " << sum;
    }
    for (uint32_t n = 1; n <= 65535; n++)
    {
        const rounded_mean_divider divider(n);
        // Around every multiple of n the quotient steps; the largest sums are those of 16-bit white.
        const uint32_t top = n * 65535;
        for (uint32_t sum : {0u, 1u, n - 1, n, n + 1, n / 2 - (n > 1), n / 2, n / 2 + 1, 3 * n - 1, 3 * n, top - n,
                             top - 1, top, n * 257 + n / 2, (top / 7) * 3})
            ASSERT_EQ(divider.mean(sum), (uint64_t(sum) * 2 + n) / (uint64_t(n) * 2)) << n << " " << sum;
        ASSERT_EQ(divider.quotient(UINT32_MAX), UINT32_MAX / n) << n;
    }
}

TEST_F(motion_blur_test, the_longest_short_path_and_the_next_give_the_one_point_shift_of_white)
{
    // 16-bit near white: the sums of the longest path that sums in 32 bits come near their limit.
    pixel_buffer &in = input(pixel_type_rgb48, 6, 3);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t i = 0; i < 18; i++)
            reinterpret_cast<uint16_t *>(in.rows[y])[i] = uint16_t(65535 - (y * 18 + i) % 3);
    ASSERT_EQ(run(path_of({{1, 0}})), 0);
    test_buffer one;
    ASSERT_FALSE(copy_pixel_buffer(&result->output, one.get()));
    for (size_t points : {size_t(65535), size_t(65536)})
    {
        ASSERT_EQ(run(path_of(std::vector<std::pair<int, int>>(points, {1, 0}))), 0);
        EXPECT_TRUE(same_rows(one.b, result->output)) << points << " points";
    }
}

// The mean of the point samples, pixel by pixel, as the sampler gives them; a sample outside the
// picture counts as zero.
std::vector<int> per_pixel_means(const pixel_buffer &in, const std::vector<std::pair<int, int>> &points, double amt)
{
    const int channels = in.type == pixel_type_rgb24 || in.type == pixel_type_rgb48 ? 3 : 1;
    std::vector<int> means;
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
        {
            uint64_t sums[3] = {};
            for (auto [dx, dy] : points)
            {
                const double sx = x - dx * amt, sy = y + dy * amt;
                if (!(sx >= 0 && sx < in.width && sy >= 0 && sy < in.height))
                    continue;
                int v[3];
                switch (in.type)
                {
                case pixel_type_gray8: v[0] = sample_gray8(&in, sx, sy, 0); break;
                case pixel_type_gray16: v[0] = sample_gray16(&in, sx, sy, 0); break;
                case pixel_type_rgb24: sample_rgb24(&in, sx, sy, &v[2], &v[1], &v[0], 0, 0, 0); break;
                default: sample_rgb48(&in, sx, sy, &v[2], &v[1], &v[0], 0, 0, 0); break;
                }
                for (int c = 0; c < channels; c++)
                    sums[c] += uint64_t(v[c]);
            }
            for (int c = 0; c < channels; c++)
                means.push_back(int((2 * sums[c] + points.size()) / (2 * points.size())));
        }
    return means;
}

TEST_F(motion_blur_test, rows_wider_than_a_tile_and_paths_of_every_length_are_the_per_pixel_means)
{
    // Whole-pixel points go in groups over the columns they share; fractional ones blend; points
    // past the edges and rows of one pixel go through the sampler.  8-bit paths of up to 257
    // points sum in 16 bits: white at the limit and one point more.
    std::vector<std::pair<int, int>> line, near;
    for (int i = -7; i <= 7; i++)
        line.push_back({i * 3, i % 3 == 0 ? i / 3 : 0});
    for (int i = 0; i < 11; i++)
        near.push_back({i - 5, (i * 7) % 5 - 2});
    const std::vector<std::pair<int, int>> white_257(257, {1, 0}), white_258(258, {1, 0});
    struct case_row
    {
        uint32_t type;
        int32_t width, height;
        double amt;
        const std::vector<std::pair<int, int>> *points;
        bool white;
    };
    const case_row cases[] = {
        {pixel_type_rgb24, 4200, 3, 1, &line, false},   {pixel_type_rgb24, 2100, 4, 0.37, &line, false},
        {pixel_type_gray8, 2060, 5, 1, &near, false},   {pixel_type_gray8, 2060, 3, 2.6, &near, false},
        {pixel_type_rgb24, 7, 1, 1, &near, false},      {pixel_type_gray16, 2050, 3, 1, &near, false},
        {pixel_type_rgb48, 90, 4, 0.61, &line, false},  {pixel_type_gray8, 2080, 2, 1, &white_257, true},
        {pixel_type_gray8, 90, 2, 1, &white_258, true},
    };
    for (const case_row &c : cases)
    {
        pixel_buffer &in = input(c.type, c.width, c.height);
        fill_pattern(&in, uint32_t(c.width + c.height));
        if (c.white)
            for (int32_t y = 0; y < c.height; y++)
                std::memset(in.rows[y], 255, size_t(c.width));
        std::ostringstream amt;
        amt << " amt " << c.amt;
        const std::string prefix = amt.str();
        ASSERT_EQ(run(std::u16string(prefix.begin(), prefix.end()) + path_of(*c.points)), 0);
        const std::vector<int> expected = per_pixel_means(in, *c.points, c.amt);
        const bool wide = c.type == pixel_type_gray16 || c.type == pixel_type_rgb48;
        const size_t per_row = expected.size() / size_t(c.height);
        size_t differ = 0;
        for (int32_t y = 0; y < c.height; y++)
            for (size_t i = 0; i < per_row; i++)
            {
                const int got =
                    wide ? reinterpret_cast<const uint16_t *>(result->output.rows[y])[i] : result->output.rows[y][i];
                differ += got != expected[size_t(y) * per_row + i];
            }
        EXPECT_EQ(differ, 0u) << c.type << " " << c.width << "x" << c.height << " amt " << c.amt << " "
                              << c.points->size() << " points";
    }
}

// OpenCV's correlation with the path's kernel, zero outside the picture; the means agree to a
// level or two.
const char *filter2d_script = R"(
import sys, numpy as np, cv2
h, w = int(sys.argv[2]), int(sys.argv[3])
points = [(int(a), int(b)) for a, b in zip(sys.argv[5::2], sys.argv[6::2])]
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)
ax, ay = max(p[0] for p in points), max(p[1] for p in points)
k = np.zeros((ay - min(p[1] for p in points) + 1, ax - min(p[0] for p in points) + 1), np.float32)
for dx, dy in points:
    k[ay - dy, ax - dx] += 1.0 / len(points)
cv2.filter2D(img, -1, k, anchor=(ax, ay), borderType=cv2.BORDER_CONSTANT).tofile(sys.argv[4])
)";

TEST_F(motion_blur_test, a_straight_path_is_opencvs_filter2d_with_its_kernel)
{
    temp_folder folder;
    std::ofstream(folder.file("path.py")) << filter2d_script;
    const int32_t w = 64, h = 48;
    pixel_buffer &in = input(pixel_type_rgb24, w, h);
    fill_pattern(&in, 13);
    std::vector<std::pair<int, int>> points;
    std::string args;
    for (int i = 0; i < 20; i++)
    {
        points.push_back({i - 6, (i - 6) / 2});
        args += " " + std::to_string(i - 6) + " " + std::to_string((i - 6) / 2);
    }
    {
        // numpy's rows run from the top.
        std::ofstream raw(folder.file("in.raw"), std::ios::binary);
        for (int32_t y = h - 1; y >= 0; y--)
            raw.write(reinterpret_cast<const char *>(in.rows[y]), w * 3);
    }
    const std::string command = "/usr/bin/python3 " + folder.file("path.py") + " " + folder.file("in.raw") + " " +
                                std::to_string(h) + " " + std::to_string(w) + " " + folder.file("out.raw") + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_bytes(folder.file("out.raw"));
    ASSERT_EQ(expected.size(), size_t(w * h * 3));
    ASSERT_EQ(run(path_of(points)), 0);
    int worst = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t i = 0; i < w * 3; i++)
            worst = std::max(worst, std::abs(int(result->output.rows[y][i]) -
                                             int(uint8_t(expected[size_t((h - 1 - y) * w * 3 + i)]))));
    EXPECT_LE(worst, 2);
}

TEST_F(motion_blur_test, the_pad_adds_erases_and_finds_points_in_every_block)
{
    pixel_buffer &in = input(pixel_type_rgb24, 50, 40);
    fill_pattern(&in, 1);
    // 1,100 points: the second block holds the last 76, at (30, 30).
    std::vector<std::pair<int, int>> points(1024, {5, 5});
    points.resize(1100, {30, 30});
    std::u16string line = u"motion_blur 0 stepsize 20 amt 1.0000" + path_of(points);
    replace_text(&result->command_line, line.c_str());
    arg_list args;
    split_args(&args, line.c_str());
    ASSERT_EQ(open_entry_of(u"motion_blur")(result, args.count, args.tokens), 0);
    free_args(&args);
    HWND window = result->window;
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    const RECT pad = *static_cast<const RECT *>(w->run.state);
    const int cx = (pad.left + pad.right) / 2, cy = (pad.top + pad.bottom) / 2;
    auto count_in_line = [&]
    {
        const std::u16string text = result->command_line;
        const size_t at = text.find(u"noffsets ") + 9;
        return std::stoi(std::string(text.begin() + long(at), text.begin() + long(text.find(u' ', at))));
    };
    EXPECT_EQ(count_in_line(), 1100);

    // Hovering over a point of the second block shows the cross.
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(cx + 30, cy + 30));
    EXPECT_EQ(GetCursor(), LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(cx - 30, cy - 30));
    EXPECT_NE(GetCursor(), LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));

    // Ctrl-click erases the second block's points, Shift-click adds one.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(cx + 31, cy + 29));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(cx + 31, cy + 29));
    EXPECT_EQ(count_in_line(), 1024);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(cx - 7, cy + 2));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(cx - 7, cy + 2));
    EXPECT_EQ(count_in_line(), 1025);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
    boxes.clear(); // Cancel asks whether to abandon the changes
}

TEST_F(motion_blur_test, a_drag_records_a_point_per_interval_and_the_pad_shows_it)
{
    headless_use_virtual_clock(true);
    pixel_buffer &in = input(pixel_type_rgb24, 50, 40);
    fill_pattern(&in, 1);
    replace_text(&result->command_line, u"motion_blur 0"); // recomputed below the new image at OK
    ASSERT_EQ(open_entry_of(u"motion_blur")(source, 0, nullptr), 0);
    image *made = nullptr;
    for (int32_t i = 0; i < source->child_count; i++)
        if (source->children[i]->window)
            made = source->children[i];
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    const RECT pad = *static_cast<const RECT *>(w->run.state);
    const int cx = (pad.left + pad.right) / 2, cy = (pad.top + pad.bottom) / 2;
    auto count_in_line = [&]
    {
        const std::u16string text = made->command_line;
        const size_t at = text.find(u"noffsets ") + 9;
        return std::stoi(std::string(text.begin() + long(at), text.begin() + long(text.find(u' ', at))));
    };
    // The first point comes one interval (20 ms) after the press, at the press.
    POINT screen{cx + 5, cy + 5};
    ClientToScreen(window, &screen);
    headless_mouse_move(screen.x, screen.y);
    pump();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx + 5, cy + 5));
    headless_advance_clock(19);
    pump();
    headless_advance_clock(1);
    pump();
    // The cursor leaves the pad; its movement still counts.
    headless_mouse_move(screen.x + 400, screen.y);
    pump();
    headless_advance_clock(20);
    pump();
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(cx + 5, cy + 5));
    const std::u16string line = made->command_line;
    EXPECT_EQ(count_in_line(), 2) << std::string(line.begin(), line.end());
    EXPECT_NE(line.find(u"offsets 5.0000 5.0000 405.0000 5.0000  display"), std::u16string::npos)
        << std::string(line.begin(), line.end());

    // Shift-click draws a red circle on the white pad with its dark frame.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(cx - 20, cy + 12));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(cx - 20, cy + 12));
    EXPECT_EQ(count_in_line(), 3);
    UpdateWindow(window);
    pump();
    const std::string png = test_output_path("screenshots/motion_blur_window.png");
    ASSERT_FALSE(headless_save_png(window, png.c_str(), false));
    // "Erase" clears the path.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(106, BN_CLICKED), (LPARAM)GetDlgItem(window, 106));
    EXPECT_EQ(count_in_line(), 0);
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    headless_use_virtual_clock(false);
}
