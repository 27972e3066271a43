// Fill: the colour test, the 4-connected region against a plain search, and the run entry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "image/image_tree.h"
#include "tests/support/test_buffer.h"
#include "tools/fill.h"
#include "transformations/transformation_table.h"

namespace
{

// The region found by a breadth-first search: the reference for the scanline walk.
std::vector<uint8_t> search_region(const pixel_buffer *in, int sx, int sy, double threshold, int r, int g, int b)
{
    const int w = in->width, h = in->height;
    std::vector<uint8_t> seen(size_t(w * h), 0);
    // A seed that fails its own colour test gives an all-zero result, the same shape that grown
    // returns when nothing grows.
    if (!is_fill_color_within(in, sx, sy, threshold, r, g, b))
        return seen;
    std::vector<std::pair<int, int>> queue{{sx, sy}};
    seen[size_t(sy * w + sx)] = 1;
    // The queue grows while it is walked, so the loop goes by index; push_back may move the
    // storage and would invalidate iterators.
    for (size_t i = 0; i < queue.size(); i++)
    {
        // The pair is copied, not referenced, for the same reason: x and y must outlive a
        // reallocation.
        const auto [x, y] = queue[i];
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto &n : next)
            if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && !seen[size_t(n[1] * w + n[0])] &&
                is_fill_color_within(in, n[0], n[1], threshold, r, g, b))
            {
                // Marking on entry to the queue, not on leaving it, keeps a pixel reached from two
                // sides from being queued twice.
                seen[size_t(n[1] * w + n[0])] = 1;
                queue.push_back({n[0], n[1]});
            }
    }
    return seen;
}

// Runs grow_fill_region and turns its map into one 0 or 1 per pixel, row by row. The map is new
// for each call, so all of it is read and the box x0..x1, y0..y1 is ignored. A false return gives
// all zeros.
std::vector<uint8_t> grown(const pixel_buffer *in, const fill_point &p)
{
    test_buffer map;
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<uint8_t> out(size_t(in->width * in->height), 0);
    if (!grow_fill_region(in, p, map.get(), &x0, &x1, &y0, &y1))
        return out;
    for (int y = 0; y < in->height; y++)
        for (int x = 0; x < in->width; x++)
            out[size_t(y * in->width + x)] = map.b.rows[y][x] == 255;
    return out;
}

} // namespace

TEST(fill, the_colour_test_and_what_joins_a_region)
{
    test_buffer gray(pixel_type_gray8, 6, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            gray.b.rows[y][x] = uint8_t(x < 3 ? 100 : 101);
    fill_point p;
    p.x = 1, p.y = 1, p.threshold = 0;
    // Index 3 is column 3 of row 0, the first pixel of level 101.
    std::vector<uint8_t> left = grown(gray.get(), p);
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(left[3], 0) << "threshold 0 takes exactly the seed colour";
    p.threshold = 1;
    for (uint8_t v : grown(gray.get(), p))
        EXPECT_EQ(v, 1) << "threshold 1 on gray takes the whole connected image";

    // Diagonal neighbours never join.
    test_buffer checker(pixel_type_gray8, 3, 3);
    // The centre has the corner's level 10 but touches it only diagonally; the neighbours at 200
    // differ by 190 / 255, about 0.75, far over 0.1.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            checker.b.rows[y][x] = uint8_t((x + y) % 2 ? 200 : 10);
    p.x = 0, p.y = 0, p.threshold = 0.1;
    const std::vector<uint8_t> corner = grown(checker.get(), p);
    EXPECT_EQ(corner, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A plain cast to int would turn -0.6 into 0 and grow the corner again, so the empty result
    // rules out truncation toward zero.
    p.x = -0.6;
    EXPECT_EQ(grown(checker.get(), p), std::vector<uint8_t>(9, 0)) << "a seed off the image grows nothing";

    // The RGB distance is Euclidean in units of full scale: 0.2 of one channel passes 0.2.
    test_buffer rgb(pixel_type_rgb24, 2, 1);
    // Only the last byte of the second pixel differs from black, and 51 / 255 = 0.2.
    const uint8_t pixels[] = {0, 0, 0, 0, 0, 51};
    std::memcpy(rgb.b.rows[0], pixels, sizeof pixels);
    EXPECT_TRUE(is_fill_color_within(rgb.get(), 1, 0, 0.2, 0, 0, 0));
    EXPECT_FALSE(is_fill_color_within(rgb.get(), 1, 0, 0.19, 0, 0, 0));
}

TEST(fill, the_scanline_walk_finds_the_same_region_as_a_plain_search)
{
    // Levels 51 apart: one channel off by 51 lies exactly on the threshold 0.2 and joins.
    // One map serves every trial of a type, so what an earlier region left must not show.
    std::mt19937 random(7);
    // The generator has a fixed seed, so a failing type and trial can be reproduced.
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16, pixel_type_rgb24, pixel_type_rgb48})
    {
        test_buffer map;
        for (int trial = 0; trial < 4; trial++)
        {
            const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
            const int channels = type == pixel_type_gray8 || type == pixel_type_gray16 ? 1 : 3;
            test_buffer in(type, 61, 47);
            for (int y = 0; y < 47; y++)
                for (int x = 0; x < 61 * channels; x++)
                {
                    // About two thirds of the samples are 60, a sixth 111 and a sixth 200. In RGB
                    // each channel is drawn separately, and two channels off by 51 are about 72
                    // apart, over the threshold of 51.
                    const int level = random() % 3 ? 60 : random() % 2 ? 111 : 200;
                    // 16-bit gray strays round its level, to reach both ends of each level's run.
                    const int stray = type == pixel_type_gray16 ? int(random() % 257) - 128 : 0;
                    if (wide)
                        reinterpret_cast<uint16_t *>(in.b.rows[y])[x] = uint16_t(level * 257 + stray);
                    else
                        in.b.rows[y][x] = uint8_t(level);
                }
            fill_point p;
            p.x = random() % 61, p.y = random() % 47, p.threshold = 0.2;
            if (type == pixel_type_gray16)
            {
                // Puts the seed back on its exact level, whatever its stray: 60 * 257 - 128 =
                // 15292, plus 128 is 15420, and 15420 / 257 * 257 is 15420 again. Without this a
                // negative stray would divide down to 59 below, and the two searches would start
                // from different colours.
                uint16_t &seed = reinterpret_cast<uint16_t *>(in.b.rows[int(p.y)])[int(p.x)];
                seed = uint16_t((seed + 128) / 257 * 257);
            }
            int rgb[3];
            // Samples lie in the order B, G, R, so channel 0 goes to rgb[2]; dividing by 257
            // brings 16-bit samples back to 8-bit levels. Gray fills only rgb[2], which is then
            // copied to the other two.
            for (int c = 0; c < channels; c++)
                rgb[2 - c] = wide ? reinterpret_cast<uint16_t *>(in.b.rows[int(p.y)])[channels * int(p.x) + c] / 257
                                 : in.b.rows[int(p.y)][channels * int(p.x) + c];
            if (channels == 1)
                rgb[0] = rgb[1] = rgb[2];
            const std::vector<uint8_t> expected =
                search_region(in.get(), int(p.x), int(p.y), 0.2, rgb[0], rgb[1], rgb[2]);
            int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
            // An empty box makes every pixel count as outside, so the map is not read at all after
            // a false return.
            if (!grow_fill_region(in.get(), p, map.get(), &x0, &x1, &y0, &y1))
                x1 = y1 = -1;
            for (int y = 0; y < 47; y++)
                for (int x = 0; x < 61; x++)
                {
                    // The map is shared between trials, so its values count only inside the box of
                    // this one.
                    const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                    ASSERT_EQ(inside && map.b.rows[y][x] == 255, expected[size_t(y * 61 + x)] == 1)
                        << type << " trial " << trial << " at " << x << "," << y;
                }
        }
    }
}

TEST(fill, the_run_entry_paints_each_region_caps_the_points_and_refuses_float)
{
    ASSERT_FALSE(create_image_root());
    image *source = nullptr, *step = nullptr;
    ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
    // Only the wall is written below, so the black expected elsewhere relies on the new buffer
    // being zeroed.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 10, 5, 72));
    // A wall at column 5 parts the left from the right.
    for (int y = 0; y < 5; y++)
        source->output.rows[y][3 * 5] = source->output.rows[y][3 * 5 + 1] = source->output.rows[y][3 * 5 + 2] = 255;
    ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 0, bypass_active, u"Fill"));
    const transformation_entry *row = find_transformation(u"fill");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->run, nullptr);
    // Point 0 red on the left; point 1 at the same place but green: the later point wins.
    // Point 2 lies on the wall with threshold 0 and paints only the wall blue.
    const std::u16string line = u"fill 0 nx 10 ny 5 threshold 0.25 color ffffff n_fill_points 3 "
                                u"fill_point0 0 0 0.1 255 fill_point1 0.1 0.5 0.1 65280 "
                                u"fill_point2 0.5555555556 1 0 16711680";
    // Positions are fractions of the last index: 0.5555555556 * 9 is column 5 and 1 * 4 is row 4.
    // Colours hold red in the low byte, so 255 is red, 65280 green and 16711680 blue.
    arg_list args;
    split_args(&args, line.c_str());
    ASSERT_EQ(row->run(source, step, args.count, args.tokens), 0);
    // Byte 15 is column 5, the wall, and byte 18 is column 6. The wall's point lies in row 4, so
    // blue in row 0 shows that the region climbed the whole column.
    const uint8_t *r0 = step->output.rows[0];
    EXPECT_EQ(std::vector<int>(r0, r0 + 3), (std::vector<int>{0, 255, 0})) << "B, G, R of the later point";
    EXPECT_EQ(std::vector<int>(r0 + 15, r0 + 18), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(r0 + 18, r0 + 21), (std::vector<int>{0, 0, 0})) << "right of the wall is untouched";
    free_args(&args);

    // More points than the list holds, none of them in the text: nothing is painted.
    split_args(&args, u"fill 0 n_fill_points 300");
    // The step still holds the painted picture of the first run, so equality with the source shows
    // that the output was written afresh.
    EXPECT_EQ(row->run(source, step, args.count, args.tokens), 0);
    EXPECT_EQ(std::memcmp(step->output.rows[0], source->output.rows[0], 30), 0);
    free_args(&args);

    // The line is the one that succeeded before, so only the pixel type can cause the refusal; the
    // message is left on the step, not on the source.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 4, 4, 72));
    split_args(&args, line.c_str());
    EXPECT_NE(row->run(source, step, args.count, args.tokens), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
    free_args(&args);
    destroy_image_root();
}
