// Posterize through its run entry and its palette: the colour tree against a brute-force
// search, the lookup grid against the tree, Auto Palette and Refine Palette, antialiasing, the
// output types and the colour count brought into range, and the same bytes at every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/long_checks.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color/posterize_palette.h"

namespace
{

// Tests posterizing from the palette search up to whole runs. The tree's search is first compared
// with a plain search over all the colours. It then serves as the reference for the two table
// forms, the lookup grid and the per-channel tables, and for the pixels of a run with a grid
// palette. The remaining tests cover palettes computed from a picture, antialiasing, output types,
// the colour count and threads. A fault in the tree can therefore make several tests fail, so the
// first test is the one to look at first.
class posterize_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Posterize", 1);
    }
    // googletest calls this even after a failed ASSERT_ has ended a test early, so a processor
    // count set in one test does not reach the next.
    void TearDown() override
    {
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"posterize"), source, result, u"posterize 0" + keys);
    }
};

// Squared distance between a palette colour and r, g, b. It stays in whole numbers, so ties are
// exact, and for 8-bit levels it is at most 3 * 255 * 255 = 195075, far from overflowing.
int squared(const int32_t *a, int r, int g, int b)
{
    return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

} // namespace

TEST_F(posterize_test, the_colour_tree_finds_a_colour_at_the_nearest_distance)
{
    // A fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int count = 2; count <= posterize_max_colors; count++)
    {
        posterize_palette_entry palette[posterize_max_colors] = {};
        for (int k = 0; k < count; k++)
            for (int c = 0; c < 3; c++)
                palette[k].color[c] = int32_t(random() % 256);
        palette_tree tree;
        prepare_palette_tree(&tree, palette, count, false);
        for (int i = 0; i < 300; i++)
        {
            const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            // The start value lies above the largest distance, 195075, so the first colour
            // replaces it. The strict comparison below keeps the lowest number when distances tie.
            int best = 1 << 30, lowest = -1;
            for (int k = 0; k < count; k++)
                if (squared(palette[k].color, r, g, b) < best)
                    best = squared(palette[k].color, r, g, b), lowest = k;
            const palette_search_entry &found = find_nearest_palette_color(&tree, r, g, b);
            ASSERT_EQ(squared(found.color, r, g, b), best) << count << " colours";
            // Up to four colours the tree must also settle ties by number. Above that a different
            // colour at the same distance is accepted.
            if (count <= 4)
                ASSERT_EQ(found.number, lowest) << "ties go to the lower number";
        }
    }
}

// The lookup grid must give, for every 8-bit colour, an entry of the colour and output the tree
// finds: on grids, an octree palette, random colours, equal colours with equal and with other
// outputs, and colours at equal distances from many points.
TEST_F(posterize_test, the_lookup_grid_gives_the_trees_colour_for_every_colour)
{
    std::vector<std::vector<posterize_palette_entry>> palettes;
    auto add = [&](std::vector<posterize_palette_entry> p) { palettes.push_back(std::move(p)); };
    // A colour that is its own output.
    auto plain = [](int r, int g, int b) { return posterize_palette_entry{{r, g, b}, {r, g, b}}; };
    for (int levels : {4, 3})
    {
        std::vector<posterize_palette_entry> grid;
        // k is read as three digits in base levels, red first. With 4 levels, k = 27 has the
        // digits 3, 2, 1 and gives (255, 170, 85); with 3 levels the steps are 0, 127 and 255.
        for (int k = 0; k < levels * levels * levels; k++)
            grid.push_back(plain(k % levels * 255 / (levels - 1), k / levels % levels * 255 / (levels - 1),
                                 k / levels / levels * 255 / (levels - 1)));
        add(grid);
    }
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 64, 48, 72.0));
    fill_pattern(&source->output, 5);
    std::vector<posterize_palette_entry> octree(posterize_max_colors);
    ASSERT_FALSE(compute_auto_palette(&source->output, octree.data(), posterize_max_colors));
    add(octree);
    std::mt19937 random(11);
    std::vector<posterize_palette_entry> scattered;
    // Values in braces are evaluated from left to right, so the order of the random calls is
    // fixed. The outputs are drawn apart from the colours, which makes a wrong entry show up in
    // its output.
    for (int k = 0; k < 40; k++)
        scattered.push_back(posterize_palette_entry{{int(random() % 256), int(random() % 256), int(random() % 256)},
                                                    {int(random() % 256), int(random() % 256), int(random() % 256)}});
    add(scattered);
    add({plain(0, 0, 0), plain(255, 255, 255)});
    add({{{90, 20, 200}, {1, 2, 3}}, {{90, 20, 200}, {4, 5, 6}}}); // one colour, two outputs
    // The defaults' many blacks, one of them remapped elsewhere, beside even steps that tie.
    std::vector<posterize_palette_entry> ties(posterize_max_colors, plain(0, 0, 0));
    ties[1] = plain(255, 255, 255);
    // Entry 5 is still black but now has another output than the other blacks, so it matters which
    // of these equal colours is found.
    ties[5].remapped[0] = 77;
    // Red takes 0, 64 or 128, green 2, 66 or 130, and blue rises by 8: k = 7 gives (64, 130, 56).
    // Even gaps between levels leave whole values midway, where distances tie.
    for (int k = 6; k < 30; k++)
        ties[size_t(k)] = plain(k % 3 * 64, k / 3 % 3 * 64 + 2, k * 8);
    add(ties);
    for (size_t p = 0; p < palettes.size(); p++)
    {
        palette_tree tree;
        prepare_palette_tree(&tree, palettes[p].data(), int(palettes[p].size()), true);
        palette_lookup lookup;
        ASSERT_FALSE(build_palette_lookup(&tree, &lookup));
        int64_t differing = 0;
        // Green and blue take each of their 256 values, so one step of red covers 65536 colours.
        for (int r = 0; r < 256; r += red_sweep_step)
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++)
                {
                    const palette_search_entry &want = find_nearest_palette_color(&tree, r, g, b);
                    // The lookup gives an index into the tree's own entries, so the tree has to
                    // outlive it. Colour and output are compared, not the index, since entries
                    // equal in both are interchangeable.
                    const palette_search_entry &got = tree.entries[look_up_palette_entry(lookup, r, g, b)];
                    differing += !std::equal(want.color, want.color + 3, got.color) ||
                                 !std::equal(want.output, want.output + 3, got.output);
                }
        EXPECT_EQ(differing, 0) << "palette " << p;
    }
}

// A palette taken as a grid must give the tree's output for every 8-bit colour; palettes whose
// nearest colour is not the nearest level per channel (levels with a tie between them, a
// missing or repeated combination, outputs that do not follow their channel) are not grids.
TEST_F(posterize_test, a_grid_palette_maps_each_channel_as_the_tree_does)
{
    // Builds each combination of the levels, with red changing fastest and blue slowest. The entry
    // at red i, green j and blue k has the index i + nr * (j + ng * k), where nr and ng are the
    // numbers of red and green levels; the edits further down rely on this order.
    auto grid = [](std::vector<int> rl, std::vector<int> gl, std::vector<int> bl, bool remap_blue)
    {
        std::vector<posterize_palette_entry> p;
        for (int b : bl)
            for (int g : gl)
                for (int r : rl)
                    p.push_back(posterize_palette_entry{{r, g, b}, {r, g, remap_blue ? 255 - b : b}});
        return p;
    };
    struct grid_case
    {
        std::vector<posterize_palette_entry> palette;
        bool is_grid;
    };
    // Two levels an odd distance apart have no whole value midway, so 0, 85, 170, 255 is free of
    // ties. An even distance has one: 127 and 255 are 128 apart and tie at 191, which rules out
    // the last palette.
    std::vector<grid_case> cases = {
        {grid({0, 85, 170, 255}, {0, 85, 170, 255}, {0, 85, 170, 255}, false), true},
        {grid({10, 201}, {0, 51, 100, 255}, {3}, true), true},           // outputs remapped per channel
        {grid({0, 85, 170, 255}, {0, 64, 255}, {0, 255}, false), false}, // 0 and 64 tie at 32
        {grid({0, 127, 255}, {0, 127, 255}, {0, 127, 255}, false), false},
    };
    std::vector<posterize_palette_entry> missing = grid({0, 85, 170, 255}, {0, 255}, {0, 255}, false);
    // Drops (255, 255, 255), leaving 15 of the 16 combinations.
    missing.pop_back();
    cases.push_back({missing, false});
    std::vector<posterize_palette_entry> repeated = grid({0, 255}, {0, 255}, {0, 255}, false);
    // The count stays at 8, but (0, 255, 255) is now there twice and (255, 255, 255) is gone, so a
    // check of the count alone would not notice.
    repeated[7] = repeated[6];
    cases.push_back({repeated, false});
    std::vector<posterize_palette_entry> crossed = grid({0, 255}, {0, 255}, {0, 255}, false);
    // Entry 3 is (255, 255, 0). Entry 1, (255, 0, 0), has the same red but keeps 255 as its red
    // output.
    crossed[3].remapped[0] = 9; // red's output no longer follows red alone
    cases.push_back({crossed, false});
    for (size_t k = 0; k < cases.size(); k++)
    {
        palette_tree tree;
        prepare_palette_tree(&tree, cases[k].palette.data(), int(cases[k].palette.size()), true);
        uint8_t table[3][256];
        ASSERT_EQ(build_palette_grid(&tree, table), cases[k].is_grid) << "case " << k;
        // The tables are read further down just for palettes accepted as grids.
        if (!cases[k].is_grid)
            continue;
        int64_t differing = 0;
        for (int r = 0; r < 256; r += red_sweep_step)
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++)
                {
                    const int32_t *want = find_nearest_palette_color(&tree, r, g, b).output;
                    // Each channel is looked up on its own: table 0 by red, 1 by green, 2 by blue,
                    // in the order of the tree's output.
                    differing += want[0] != table[0][r] || want[1] != table[1][g] || want[2] != table[2][b];
                }
        EXPECT_EQ(differing, 0) << "case " << k;
    }
}

// A run with a grid palette, remapped per channel, gives every pixel the tree's output at 8-bit
// and 16-bit input.
TEST_F(posterize_test, a_run_with_a_grid_palette_gives_the_trees_colours)
{
    posterize_palette_entry palette[8];
    std::u16string keys = u" ncolors 8 remap 1";
    for (int k = 0; k < 8; k++)
    {
        // The three bits of k choose red, green and blue, which gives all eight corners of the
        // colour cube and thus a grid of two levels per channel.
        const int r = k & 1 ? 255 : 0, g = k & 2 ? 255 : 0, b = k & 4 ? 255 : 0;
        palette[k] = {{r, g, b}, {r ? 200 : 40, g, 255 - b}};
        char text[64];
        // Keys count from 1 and hold red in the lowest byte. For k = 3 the colour (255, 255, 0)
        // becomes (200, 255, 255), written as color4 ffff rcolor4 ffffc8.
        std::snprintf(text, sizeof text, " color%d %x rcolor%d %x", k + 1, r | g << 8 | b << 16, k + 1,
                      palette[k].remapped[0] | palette[k].remapped[1] << 8 | palette[k].remapped[2] << 16);
        keys.append(text, text + std::strlen(text));
    }
    palette_tree tree;
    prepare_palette_tree(&tree, palette, 8, true);
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 23, 9, 72.0));
        fill_pattern(&source->output, 4);
        ASSERT_EQ(run(keys), 0);
        ASSERT_EQ(result->output.type, pixel_type_rgb24);
        int64_t differing = 0;
        for (int32_t y = 0; y < 9; y++)
            for (int32_t x = 0; x < 23; x++)
            {
                int level[3]; // B, G, R
                // A 16-bit source is brought to 8 bits through the table before the search, which
                // is how the run is expected to choose its colours.
                for (int c = 0; c < 3; c++)
                    level[c] = type == pixel_type_rgb24 ? px8(source->output, x, y)[c]
                                                        : bit_depth_16_to_8[px16(source->output, x, y)[c]];
                // The pixel is B, G, R while the search and its output are R, G, B, so the indices
                // are reversed here and in the comparison below.
                const int32_t *want = find_nearest_palette_color(&tree, level[2], level[1], level[0]).output;
                const uint8_t *got = px8(result->output, x, y);
                differing += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
            }
        EXPECT_EQ(differing, 0) << int(type);
    }
}

TEST_F(posterize_test, auto_palette_spaces_grays_and_refine_keeps_a_colour_nobody_is_nearest_to)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 4, 2, 72.0));
    posterize_palette_entry palette[posterize_max_colors] = {};
    ASSERT_FALSE(compute_auto_palette(&source->output, palette, 5));
    // Even steps of k * 255 / 4, rounded down: 63.75 gives 63 and 191.25 gives 191.
    const int grays[5] = {0, 63, 127, 191, 255};
    for (int k = 0; k < 5; k++)
    {
        EXPECT_EQ(palette[k].color[1], grays[k]);
        EXPECT_EQ(palette[k].remapped[2], grays[k]);
    }
    // Pixels 10 and 30 go to black, 250 to white, nothing to the red colour 3.
    const uint8_t levels[8] = {10, 30, 10, 30, 250, 250, 250, 250};
    for (int i = 0; i < 8; i++)
        px8(source->output, i % 4, i / 4)[0] = levels[i];
    // Entry 0 stays black from the zero fill, and so it takes the dark pixels: 10, 30, 10 and 30
    // average to 20. The four pixels of 250 move white to 250.
    posterize_palette_entry three[posterize_max_colors] = {};
    three[1] = {{255, 255, 255}, {0, 0, 0}};
    three[2] = {{200, 0, 0}, {1, 2, 3}};
    ASSERT_FALSE(refine_palette(&source->output, three, 3));
    EXPECT_EQ(three[0].color[0], 20);
    EXPECT_EQ(three[1].color[0], 250);
    EXPECT_EQ(three[2].color[0], 200);
    EXPECT_EQ(three[2].color[1], 0);
    EXPECT_EQ(three[1].remapped[0], 250) << "remapped colours follow their colours";
}

TEST_F(posterize_test, antialias_averages_a_boundary_pixel_and_keeps_region_pixels)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 4, 3, 72.0));
    // White in column 0 and black elsewhere, so the boundary runs between columns 0 and 1.
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 4; x++)
            px8(source->output, x, y)[0] = x == 0 ? 255 : 0;
    ASSERT_EQ(run(u" ncolors 2 antialias 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    // 51 is 255 / 5, so white makes up a fifth of the average here. Column 3 has no white beside
    // it and stays 0.
    EXPECT_EQ(px8(result->output, 1, 1)[0], 51);
    EXPECT_EQ(px8(result->output, 3, 1)[0], 0);
}

TEST_F(posterize_test, output_type_follows_the_amount_and_the_output_colours)
{
    // Gray output colours give an 8-bit gray result even from a 16-bit or RGB source, while half
    // an amount keeps the source's 16-bit gray. One coloured output is enough for RGB: in the
    // fourth case no gray pixel is nearest to red, since black is nearer below 128 and white from
    // 128 on, yet the type changes.
    struct
    {
        uint32_t in;
        const char16_t *keys;
        uint32_t out;
    } cases[] = {
        {pixel_type_gray16, u" ncolors 2", pixel_type_gray8},
        {pixel_type_gray16, u" ncolors 2 amount v1 0.5 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
         pixel_type_gray16},
        {pixel_type_rgb24, u" ncolors 2", pixel_type_gray8},
        {pixel_type_gray8, u" ncolors 3 color3 ff rcolor3 ff", pixel_type_rgb24},
        {pixel_type_rgb48, u" ncolors 2 remap 1 rcolor2 ff00", pixel_type_rgb24},
    };
    for (const auto &c : cases)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, c.in, 5, 4, 72.0));
        fill_pattern(&source->output, 3);
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.type, c.out) << int(c.in);
    }
}

TEST_F(posterize_test, the_colour_count_is_brought_into_range_before_the_colours_are_read)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 1, 1, 72.0));
    uint8_t *p = px8(source->output, 0, 0);
    // A red of 250 is 5 away from pure red but 250 from black, so the result shows whether colour
    // 64 was read.
    p[0] = 0, p[1] = 0, p[2] = 250;
    // 100 colours read as 64, so colour 64 (pure red) is in use and nearest.
    std::u16string keys = u" ncolors 100";
    keys += u" color64 ff rcolor64 ff";
    ASSERT_EQ(run(keys), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(px8(result->output, 0, 0)[2], 255);
    // A count below the range is raised rather than refused. The gray output type shows that the
    // red of the run before is no longer in the palette.
    EXPECT_EQ(run(u" ncolors -5"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
}

TEST_F(posterize_test, antialias_and_refine_give_the_same_bytes_at_every_thread_count)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 37, 29, 72.0));
    fill_pattern(&source->output, 11);
    // Red and green as colours 3 and 4 keep the result in RGB, so all three channels are compared.
    const std::u16string keys = u" ncolors 4 antialias 1 color3 ff rcolor3 ff color4 ff00 rcolor4 ff00";
    pixel_buffer first{};
    posterize_palette_entry refined_once[posterize_max_colors] = {};
    // 1 has to stay first, since that pass stores the picture and the palette the others are
    // compared with.
    for (int threads : {1, 2, 3, 8})
    {
        set_processor_count(threads);
        ASSERT_EQ(run(keys), 0);
        // Cleared for each count, so that no pass starts from a palette already refined by the one
        // before.
        posterize_palette_entry palette[posterize_max_colors] = {};
        ASSERT_FALSE(compute_auto_palette(&source->output, palette, 6));
        ASSERT_FALSE(refine_palette(&source->output, palette, 6));
        if (threads == 1)
        {
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &first));
            std::copy(palette, palette + posterize_max_colors, refined_once);
            continue;
        }
        EXPECT_TRUE(same_rows(first, result->output)) << threads << " threads";
        // Six colours were computed and refined, so the comparison stops there.
        for (int k = 0; k < 6; k++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(palette[k].color[c], refined_once[k].color[c]) << threads << " threads";
    }
    free_pixel_buffer(&first);
}
