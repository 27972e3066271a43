// Octree colour reduction: the palette of few cells, of one colour and of one entry, the merge
// order of equal totals, masks, 16-bit inputs, the mapping with and without diffusion, calls
// side by side, and ImageMagick's reduction of the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/bit_depth.h"
#include "tests/support/test_output.h"
#include "transformations/color_channels/reduce_colors.h"

namespace
{

// Checks the octree reduction by drawing small or generated pictures, reducing them and comparing
// the palette, and in some tests the index image, with values worked out by hand or by
// ImageMagick. Pixels are written with put(), and reduce() hands the palette back as a vector of
// this type, whose equality lets whole palettes be compared at once. Palette order matters in
// those comparisons. Buffers live in owned, which frees them when a test ends, early exits
// included.
struct rgb
{
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

// Owns one pixel buffer. The buffer is cleared before anything else, so the destructor also has a
// defined state to free when nothing was allocated. Copying is deleted because two owners would
// free the same rows.
struct owned
{
    pixel_buffer b{};
    owned() { clear_pixel_buffer(&b); }
    owned(uint32_t type, int32_t w, int32_t h)
    {
        clear_pixel_buffer(&b);
        EXPECT_FALSE(alloc_pixel_buffer(&b, type, w, h, 72.0));
    }
    ~owned() { free_pixel_buffer(&b); }
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
};

// Writes blue first in either depth. Components have to be 0 to 255, since the 16-bit branch uses
// them as table indexes and the 8-bit branch would wrap them.
void put(pixel_buffer &b, int32_t x, int32_t y, rgb c)
{
    if (b.type == pixel_type_rgb48)
    {
        // Rows are addressed as bytes, so the cast has to come before the step of three samples
        // per pixel.
        auto *p = reinterpret_cast<uint16_t *>(b.rows[y]) + 3 * x;
        p[0] = bit_depth_8_to_16[c.b], p[1] = bit_depth_8_to_16[c.g], p[2] = bit_depth_8_to_16[c.r];
    }
    else
    {
        uint8_t *p = b.rows[y] + 3 * x;
        p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
    }
}

// Reads three bytes per pixel, so it fits rgb24 buffers only; on rgb48 it would pick up halves of
// samples.
rgb get(const pixel_buffer &b, int32_t x, int32_t y)
{
    const uint8_t *p = b.rows[y] + 3 * x;
    return {p[2], p[1], p[0]};
}

// Cells are 8 levels wide in each channel: clearing the low three bits gives the cell's start, and
// adding 4 its centre. So 10 becomes 12, 200 becomes 204, 0 becomes 4 and 255 becomes 252.
rgb centre_of(rgb c)
{
    return {(c.r & 0xF8) + 4, (c.g & 0xF8) + 4, (c.b & 0xF8) + 4};
}

// One row of the colours.
void fill_row(owned &image, uint32_t type, const std::vector<rgb> &colours)
{
    // Expects an image without pixels yet, and makes it as wide as the list is long.
    EXPECT_FALSE(alloc_pixel_buffer(&image.b, type, int32_t(colours.size()), 1, 72.0));
    for (size_t i = 0; i < colours.size(); i++)
        put(image.b, int32_t(i), 0, colours[i]);
}

std::vector<rgb> palette_of(const palette_entry *palette, int count)
{
    std::vector<rgb> out;
    for (int i = 0; i < count; i++)
        out.push_back({palette[i].red, palette[i].green, palette[i].blue});
    return out;
}

std::vector<rgb> reduce(const pixel_buffer &image, int n, const pixel_buffer *mask = nullptr)
{
    palette_entry palette[256];
    // If the call left the count unwritten, -1 would give an empty palette instead of reading
    // entries that were never set.
    int count = -1;
    EXPECT_FALSE(reduce_colors(&image, mask, nullptr, n, false, palette, &count, false));
    return palette_of(palette, count);
}

// A picture with smooth gradients, edges and some noise.
void fill_photo(pixel_buffer &b, uint32_t seed)
{
    // The generator starts from the seed on each call, so two buffers of one size get the same
    // picture from the same seed. The 16-bit test depends on that.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.width; x++)
        {
            const double u = double(x) / b.width, v = double(y) / b.height;
            int r = int(255 * u), g = int(255 * (0.5 + 0.5 * std::sin(6 * v + 3 * u))), bl = int(255 * (1 - u * v));
            // Blocks of 40 by 30 pixels, every fifth along the diagonals, get inverted red and
            // halved green. This puts hard edges into the smooth gradients.
            if ((x / 40 + y / 30) % 5 == 0)
                r = 255 - r, g = g / 2;
            // The braces evaluate left to right, so red, green and blue take their noise in a
            // fixed order.
            put(b, x, y,
                {std::clamp(r + noise(random), 0, 255), std::clamp(g + noise(random), 0, 255),
                 std::clamp(bl + noise(random), 0, 255)});
        }
}

} // namespace

TEST(reduce_colors, few_occupied_cells_keep_their_centres_by_decreasing_cell_index)
{
    // The first and last colours share a cell: both have the centre 12, 204, 28. Five pixels
    // therefore occupy four cells.
    const std::vector<rgb> colours = {{10, 200, 30}, {250, 0, 0}, {0, 0, 255}, {128, 128, 128}, {10, 201, 31}};
    owned image;
    fill_row(image, pixel_type_rgb24, colours);
    std::vector<rgb> expected;
    for (rgb c : colours)
        if (std::find(expected.begin(), expected.end(), centre_of(c)) == expected.end())
            expected.push_back(centre_of(c));
    // The palette is expected from the highest cell index down. A centre lies in its own cell, so
    // it gives the same index as the pixels it stands for.
    std::sort(expected.begin(), expected.end(), [](rgb a, rgb b)
              { return get_octree_cell(a.r, a.g, a.b) > get_octree_cell(b.r, b.g, b.b); });
    // Four entries are just enough for the four cells, so no merge is needed at 4 or at 256.
    EXPECT_EQ(reduce(image.b, 4), expected);
    EXPECT_EQ(reduce(image.b, 256), expected);
}

TEST(reduce_colors, palettes_of_one_colour_one_entry_and_equal_totals)
{
    // Each case lists the pixels, the number of colours asked for and the palette in its exact
    // order. Where n is 0 one entry remains: one centre at 4 and three at 252 give (4 + 3 x 252) /
    // 4 = 190 in red.
    const struct
    {
        std::vector<rgb> pixels;
        int n;
        std::vector<rgb> palette;
    } cases[] = {
        {{{255, 255, 255}, {255, 255, 255}}, 8, {{252, 252, 252}}},
        // The pixel-weighted mean of the centres: (3 x 4 + 252 + 2) / 4 = 66.
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 0, 0}}, 1, {{66, 4, 4}}},
        // Three cells of one pixel each under three children of the root.  The first cell by
        // index goes first, climbs to the root, and the second folds into it; the third stays.
        {{{255, 0, 0}, {0, 0, 255}, {0, 0, 0}}, 2, {{252, 4, 4}, {4, 4, 128}}},
        // n is held to 1..256.
        {{{0, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, 0, {{190, 4, 4}}},
        {{{0, 0, 0}, {255, 0, 0}}, 1000, {{252, 4, 4}, {4, 4, 4}}},
    };
    for (const auto &c : cases)
    {
        owned image;
        fill_row(image, pixel_type_rgb24, c.pixels);
        EXPECT_EQ(reduce(image.b, c.n), c.palette) << "n " << c.n;
    }
}

TEST(reduce_colors, a_16_bit_image_counts_through_its_8_bit_reduction)
{
    // Both buffers get the same seed and size, so they differ only in depth. The wide one holds
    // each 8-bit sample expanded by the table, and its palettes have to match at each n.
    owned narrow(pixel_type_rgb24, 64, 48), wide(pixel_type_rgb48, 64, 48);
    fill_photo(narrow.b, 3);
    fill_photo(wide.b, 3);
    for (int n : {1, 16, 256})
        EXPECT_EQ(reduce(wide.b, n), reduce(narrow.b, n)) << n;
}

TEST(reduce_colors, a_mask_counts_only_full_pixels_and_cells_outside_map_to_the_nearest_entry)
{
    owned image, mask(pixel_type_gray8, 3, 1), index;
    fill_row(image, pixel_type_rgb24, {{0, 0, 0}, {255, 255, 255}, {200, 200, 200}});
    mask.b.rows[0][0] = mask.b.rows[0][1] = 255;
    // 254 is one short of full, so the gray pixel is left out of the count although it still gets
    // an index.
    mask.b.rows[0][2] = 254;
    palette_entry palette[256];
    int count = -1;
    for (bool dither : {false, true})
    {
        ASSERT_FALSE(reduce_colors(&image.b, &mask.b, &index.b, 256, dither, palette, &count, false));
        // White has the higher cell index and comes first, hence index 0 for white and 1 for
        // black.
        ASSERT_EQ(palette_of(palette, count), (std::vector<rgb>{{252, 252, 252}, {4, 4, 4}}));
        EXPECT_EQ(index.b.rows[0][0], 1);
        EXPECT_EQ(index.b.rows[0][1], 0);
        // The gray's cell has no entry of its own. Its centre 204 is 48 away from 252 but 200 away
        // from 4, so it maps to white, with diffusion as well.
        EXPECT_EQ(index.b.rows[0][2], 0) << dither;
    }
    // Now no mask pixel is 255. That is not a failure: the call succeeds with an empty palette.
    mask.b.rows[0][0] = mask.b.rows[0][1] = 0;
    count = -1;
    ASSERT_FALSE(reduce_colors(&image.b, &mask.b, nullptr, 256, false, palette, &count, false));
    EXPECT_EQ(count, 0);
    // A mask of another size or an input of another type is refused and writes nothing.
    owned small(pixel_type_gray8, 2, 1), gray(pixel_type_gray8, 3, 1);
    // The count is preset to -1 so that a refused call which wrote to it would show.
    count = -1;
    EXPECT_TRUE(reduce_colors(&image.b, &small.b, nullptr, 16, false, palette, &count, false));
    EXPECT_TRUE(reduce_colors(&gray.b, nullptr, nullptr, 16, false, palette, &count, false));
    EXPECT_EQ(count, -1);
}

TEST(reduce_colors, without_diffusion_few_cells_map_every_pixel_to_its_own_centre)
{
    owned image(pixel_type_rgb48, 50, 40), index;
    std::mt19937 random(9);
    std::vector<rgb> colours;
    // Forty colours occupy at most 40 cells, fewer than the 64 entries asked for, so nothing has
    // to be merged and each cell can keep its centre.
    for (int i = 0; i < 40; i++)
        colours.push_back({int(random() & 255), int(random() & 255), int(random() & 255)});
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 50; x++)
            put(image.b, x, y, colours[size_t(x * 7 + y) % colours.size()]);
    palette_entry palette[256];
    int count = 0;
    ASSERT_FALSE(reduce_colors(&image.b, nullptr, &index.b, 64, false, palette, &count, true));
    ASSERT_EQ(index.b.type, pixel_type_gray8);
    int wrong = 0;
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 50; x++)
        {
            const palette_entry &p = palette[index.b.rows[y][x]];
            // Mismatches are added up and asserted once, which avoids up to 2000 separate
            // messages. The source colour is worked out again from the position, because get()
            // can't read this 16-bit image.
            wrong += rgb{p.red, p.green, p.blue} != centre_of(colours[size_t(x * 7 + y) % colours.size()]);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(reduce_colors, a_dithered_gray_ramp_keeps_its_block_means)
{
    // Each column has its own gray, so the ramp covers 32 cells of 8 levels and has to be merged
    // down to 16 entries.
    owned image(pixel_type_rgb24, 256, 64), index;
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 256; x++)
            put(image.b, x, y, {x, x, x});
    palette_entry palette[256];
    int count = 0;
    ASSERT_FALSE(reduce_colors(&image.b, nullptr, &index.b, 16, true, palette, &count, false));
    EXPECT_EQ(count, 16);
    double worst = 0;
    for (int32_t by = 0; by < 64; by += 16)
        for (int32_t bx = 0; bx < 256; bx += 16)
        {
            double in = 0, out = 0;
            // Single pixels may be far off under diffusion, so means over 16 x 16 blocks are
            // compared. The first block holds 0 to 15 with mean 7.5, and its output mean may lie
            // between 3.5 and 11.5. Green alone is enough because the input is gray.
            for (int32_t y = by; y < by + 16; y++)
                for (int32_t x = bx; x < bx + 16; x++)
                    in += x, out += palette[index.b.rows[y][x]].green;
            worst = std::max(worst, std::abs(in - out) / 256);
        }
    EXPECT_LE(worst, 4.0);
}

TEST(reduce_colors, two_reductions_at_the_same_time_give_what_each_gives_alone)
{
    owned first(pixel_type_rgb24, 300, 200), second(pixel_type_rgb24, 300, 200);
    fill_photo(first.b, 1);
    fill_photo(second.b, 2);
    const std::vector<rgb> alone1 = reduce(first.b, 37), alone2 = reduce(second.b, 200);
    std::vector<rgb> together1, together2;
    for (int round = 0; round < 5; round++)
    {
        // The other thread writes only together2, which is read after join(). Palettes are local
        // to reduce(), so a difference from the lone runs would point to state shared inside the
        // reduction. Several rounds give the calls more chances to overlap.
        std::thread other([&] { together2 = reduce(second.b, 200); });
        together1 = reduce(first.b, 37);
        other.join();
        EXPECT_EQ(together1, alone1);
        EXPECT_EQ(together2, alone2);
    }
}

// ImageMagick's reduction of the same picture to 256 colours without dithering: no more colours
// in the picture and a PSNR at most 2 dB below.
TEST(reduce_colors, compares_with_imagemagick_without_dithering)
{
    if (std::system("convert -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    const int32_t w = 320, h = 240;
    owned image(pixel_type_rgb24, w, h), index;
    fill_photo(image.b, 11);
    const std::string in = test_scratch_path("reduce_in.ppm"), out = test_scratch_path("reduce_out.ppm");
    {
        // The block closes the stream, so the whole file is written before convert opens it.
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        // PPM stores the top row first while the buffer's row 0 is taken as the bottom one, so
        // rows go out in reverse.
        for (int32_t y = h - 1; y >= 0; y--)
            for (int32_t x = 0; x < w; x++)
            {
                const rgb c = get(image.b, x, y);
                f.put(char(c.r)).put(char(c.g)).put(char(c.b));
            }
    }
    const std::string command = "convert " + in + " -dither None -colors 256 " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    int rw = 0, rh = 0, top = 0;
    f >> magic >> rw >> rh >> top;
    // One whitespace byte separates the header from the pixels. Left unread, it would shift each
    // sample by one.
    f.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    std::vector<unsigned char> reference(size_t(w) * h * 3);
    f.read(reinterpret_cast<char *>(reference.data()), std::streamsize(reference.size()));
    std::remove(in.c_str());
    std::remove(out.c_str());

    palette_entry palette[256];
    int count = 0;
    ASSERT_FALSE(reduce_colors(&image.b, nullptr, &index.b, 256, false, palette, &count, false));
    std::set<int> reference_colours, used;
    double ours = 0, theirs = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
        {
            const rgb c = get(image.b, x, y);
            // Undoes the reversed row order: buffer row 0 is found at file row h - 1.
            const unsigned char *q = &reference[(size_t(h - 1 - y) * w + x) * 3];
            reference_colours.insert(q[0] << 16 | q[1] << 8 | q[2]);
            const palette_entry &p = palette[index.b.rows[y][x]];
            // Colours are packed into one integer and collected from the pixels, so palette
            // entries that no pixel uses, or that repeat, don't count.
            used.insert(p.red << 16 | p.green << 8 | p.blue);
            ours += (c.r - p.red) * (c.r - p.red) + (c.g - p.green) * (c.g - p.green) + (c.b - p.blue) * (c.b - p.blue);
            theirs += (c.r - q[0]) * (c.r - q[0]) + (c.g - q[1]) * (c.g - q[1]) + (c.b - q[2]) * (c.b - q[2]);
        }
    // The squared error is averaged over all three channels of the picture. A mean of 65.025 gives
    // 10 x log10(65025 / 65.025) = 30 dB.
    auto psnr = [&](double squares) { return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * w * h))); };
    // Both counted as the colours the reduced picture holds.
    EXPECT_LE(count, 256);
    EXPECT_LE(used.size(), reference_colours.size());
    // Being 2 dB lower allows a mean squared error about 1.58 times that of ImageMagick.
    EXPECT_GE(psnr(ours), psnr(theirs) - 2) << "ours " << psnr(ours) << " dB, ImageMagick " << psnr(theirs) << " dB";
}
