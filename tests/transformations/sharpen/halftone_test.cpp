// Halftone: the built-in screens and their dot levels, screening through the run entry (types,
// white paper, the default custom screen, random and noise that repeat on replay), error
// diffusion and its density beside ImageMagick's, and refused lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/sharpen/filter_run_fixture.h"
#include "transformations/sharpen/halftone_screens.h"

namespace
{

// Copies one row of a style's matrix, which is stored row after row: for the 6 x 6 style 5, row 1
// is ranks[6] up to but not including ranks[12].
std::vector<int> screen_row(int32_t style, int32_t row)
{
    const halftone_screen s = get_halftone_screen(style);
    return std::vector<int>(s.ranks + row * s.n, s.ranks + (row + 1) * s.n);
}

// Halftone takes one extra input and no mask. That input is the screen image a custom screen
// (style 0) reads, set through result->inputs[0].
class halftone_test : public filter_run_test
{
protected:
    const char16_t *command() const override { return u"halftone"; }
    const char16_t *caption() const override { return u"Halftone"; }
    int mask_count() const override { return 0; }
    int input_count() const override { return 1; }

    // Gives every sample of the source one value on the 0..255 scale. 16-bit samples get value *
    // 257, which hits both ends exactly: 255 becomes 65535 and 200 becomes 51400. The returned
    // reference is the source's own buffer, so a test can overwrite pixels in it before calling
    // run().
    pixel_buffer &flat(uint32_t type, int32_t width, int32_t height, int value)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        pixel_buffer &b = source->output;
        // Types other than the two RGB ones are filled as one channel, and as bytes unless they
        // are 16-bit, so float images are allocated directly instead of through here.
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < channels; c++)
                    if (type == pixel_type_gray16 || type == pixel_type_rgb48)
                        px16(b, x, y)[c] = uint16_t(value * 257);
                    else
                        px8(b, x, y)[c] = uint8_t(value);
        return b;
    }

    // Reads a packed bilevel row, leftmost pixel in the highest bit, where a set bit means white.
    // Pixel 10 is in byte 1, shifted right by 5. RGB results hold bytes, so they are read with px8
    // instead.
    bool white(int32_t x, int32_t y) { return (result->output.rows[y][x >> 3] >> (7 - (x & 7))) & 1; }

    double white_share()
    {
        int64_t count = 0;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
                count += white(x, y);
        return double(count) / (double(result->output.width) * result->output.height);
    }
};

} // namespace

TEST(halftone_screens, each_matrix_holds_every_rank_once_and_reads_as_the_tables)
{
    for (int32_t style = 1; style <= 19; style++)
    {
        const halftone_screen s = get_halftone_screen(style);
        ASSERT_TRUE(s.n == 6 || s.n == 8 || s.n == 10) << style;
        // Ranks start at 1, so the vector has one slot more than the matrix and slot 0 goes
        // unused.
        std::vector<int> seen(size_t(s.n * s.n) + 1, 0);
        for (int32_t i = 0; i < s.n * s.n; i++)
            seen[s.ranks[i]]++;
        for (int32_t k = 1; k <= s.n * s.n; k++)
            ASSERT_EQ(seen[size_t(k)], 1) << "style " << style << " rank " << k;
    }
    // Custom (0), error diffusion (20) and random (21) have no built-in matrix, which a size of 0
    // tells the caller.
    for (int32_t style : {0, 20, 21})
        EXPECT_EQ(get_halftone_screen(style).n, 0);
    EXPECT_EQ(screen_row(1, 0), (std::vector<int>{1, 33, 9, 41, 3, 35, 11, 43}));
    EXPECT_EQ(screen_row(5, 0), (std::vector<int>{1, 5, 3, 2, 6, 4}));
    // Ranks 7..18 alternate between rows 5 and 1: 7, 9, 11 here and 8, 10, 12 there. As the matrix
    // repeats, both rows touch row 0, so a line thickens on its two sides in turn.
    EXPECT_EQ(screen_row(5, 5), (std::vector<int>{7, 15, 11, 9, 17, 13}));
    EXPECT_EQ(screen_row(5, 1), (std::vector<int>{8, 16, 12, 10, 18, 14}));
    EXPECT_EQ(screen_row(5, 3), (std::vector<int>{31, 35, 33, 32, 36, 34}));
    EXPECT_EQ(screen_row(11, 0), (std::vector<int>{1, 7, 13, 19, 25, 31}));
    EXPECT_EQ(screen_row(11, 1), (std::vector<int>{35, 5, 11, 17, 23, 29}));
    EXPECT_EQ(screen_row(17, 2), (std::vector<int>{24, 12, 1, 2, 7, 19}));
    // Vertical and Right Diagonal: transposes and mirrors of the same size.
    for (int32_t size = 0; size < 3; size++)
    {
        // Each family has three sizes at consecutive style numbers: 5..7 horizontal, 8..10
        // vertical, 11..13 left and 14..16 right diagonal. Indexing all four by h.n relies on the
        // same offset giving the same size.
        const halftone_screen h = get_halftone_screen(5 + size), v = get_halftone_screen(8 + size);
        const halftone_screen l = get_halftone_screen(11 + size), r = get_halftone_screen(14 + size);
        for (int32_t i = 0; i < h.n; i++)
            for (int32_t j = 0; j < h.n; j++)
            {
                ASSERT_EQ(v.ranks[i * h.n + j], h.ranks[j * h.n + i]);
                // Mirrors the columns only: row 0 of style 11 is 1, 7, 13, 19, 25, 31, so row 0 of
                // style 14 must be 31, 25, 19, 13, 7, 1.
                ASSERT_EQ(r.ranks[i * h.n + j], l.ranks[i * h.n + h.n - 1 - j]);
            }
    }
}

// The index swap in the comparison is the transpose: our row 0, column 1 holds 33, which is the
// first entry of the second row in the reference table.
TEST(halftone_screens, ordered_8x8_is_the_transpose_of_imagemagicks_o8x8)
{
    // ImageMagick's o8x8 threshold levels (thresholds.xml), row by row.
    const int o8x8[64] = {1,  49, 13, 61, 4,  52, 16, 64, 33, 17, 45, 29, 36, 20, 48, 32, 9,  57, 5,  53, 12, 60,
                          8,  56, 41, 25, 37, 21, 44, 28, 40, 24, 3,  51, 15, 63, 2,  50, 14, 62, 35, 19, 47, 31,
                          34, 18, 46, 30, 11, 59, 7,  55, 10, 58, 6,  54, 43, 27, 39, 23, 42, 26, 38, 22};
    const halftone_screen s = get_halftone_screen(1);
    for (int32_t r = 0; r < 8; r++)
        for (int32_t c = 0; c < 8; c++)
            EXPECT_EQ(s.ranks[r * 8 + c], o8x8[c * 8 + r]) << r << "," << c;
}

// levels[k - 1] belongs to rank k, and a sample t is white where 255 - t is below that level. A
// level of 0 therefore prints black even at t = 255, while a level of 255 turns white from t = 1
// and leaves only pure black black.
TEST(halftone_screens, dot_levels_at_gamma_2_2222_rise_from_zero)
{
    // Room for the largest matrix, 10 x 10; smaller screens fill only the first n * n entries.
    uint8_t levels[100];
    compute_dot_levels(get_halftone_screen(1), 2.2222222222222223, 1.414, levels);
    EXPECT_EQ(std::vector<int>(levels, levels + 6), (std::vector<int>{0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(levels[63], 255);
    compute_dot_levels(get_halftone_screen(2), 2.2222222222222223, 1.414, levels);
    EXPECT_EQ(std::vector<int>(levels, levels + 6), (std::vector<int>{1, 2, 5, 6, 8, 13}));
    for (int32_t style = 1; style <= 19; style++)
    {
        const halftone_screen s = get_halftone_screen(style);
        compute_dot_levels(s, 2.2222222222222223, 1.414, levels);
        // Neighbouring ranks may share a level, as ranks 1 to 3 of style 1 do at 0, so the check
        // is for no fall and not for a strict rise.
        for (int32_t k = 1; k < s.n * s.n; k++)
            ASSERT_LE(levels[k - 1], levels[k]) << style;
    }
}

TEST_F(halftone_test, ordered_screens_black_exactly_below_their_levels_even_on_pure_white)
{
    uint8_t levels[64];
    compute_dot_levels(get_halftone_screen(1), 2.2222222222222223, 1.414, levels);
    const halftone_screen s = get_halftone_screen(1);
    for (int t : {0, 1, 100, 200, 254, 255})
    {
        // 19 x 11 is no multiple of 8, so the screen must also repeat correctly into cut-off cells
        // at the right and bottom, and each row ends in a partly used byte.
        flat(pixel_type_gray8, 19, 11, t);
        ASSERT_EQ(run(u""), 0);
        ASSERT_EQ(result->output.type, pixel_type_bilevel);
        for (int32_t y = 0; y < 11; y++)
            for (int32_t x = 0; x < 19; x++)
            {
                // The matrix tiles from the top left corner. At t = 255 the left side of the rule
                // is 0: rank 3 with level 0 gives black, rank 4 with level 1 gives white.
                const int level = levels[s.ranks[(y % 8) * 8 + x % 8] - 1];
                ASSERT_EQ(white(x, y), 255 - t < level) << t << " at " << x << "," << y;
            }
    }
    // The settings every_transformation_test records, on its 96 x 64 inputs: pure white on Ordered
    // 8x8 leaves the positions of ranks 1..3 (level 0) black in every cell at either depth; pure
    // black stays black; the pattern follows the rule sample by sample.
    struct screen_case
    {
        int32_t style;
        uint32_t type;
        int level;  // -1: the pattern
        // Counts samples, not pixels. A 96 x 64 image holds 12 x 8 cells of 8 x 8, and three black
        // ranks in each make 288 for gray and 864 over three channels.
        int blacks; // -1: not counted
    } screen_cases[] = {{1, pixel_type_gray8, 255, 12 * 8 * 3},
                        {1, pixel_type_rgb48, 255, 12 * 8 * 3 * 3},
                        {17, pixel_type_rgb24, 0, 96 * 64 * 3},
                        {3, pixel_type_gray8, -1, -1}};
    for (const screen_case &c : screen_cases)
    {
        const halftone_screen screen = get_halftone_screen(c.style);
        uint8_t screen_levels[100];
        compute_dot_levels(screen, 2.2222222222222223, 1.414, screen_levels);
        // For the pattern case flat() only supplies the buffer, whose samples are then replaced.
        // The reference is read again after the run to work out what each output sample should be.
        pixel_buffer &in = flat(c.type, 96, 64, c.level < 0 ? 0 : c.level);
        if (c.level < 0)
            fill_pattern(&in, 0x5eed);
        ASSERT_EQ(run(u" style " + utf8_to_utf16(std::to_string(c.style)) + u" noise 0"), 0);
        const int channels = c.type == pixel_type_gray8 ? 1 : 3;
        int blacks = 0;
        for (int32_t y = 0; y < 64; y++)
            for (int32_t x = 0; x < 96; x++)
                for (int k = 0; k < channels; k++)
                {
                    const int rank = screen.ranks[(y % screen.n) * screen.n + x % screen.n];
                    // The one 16-bit case is pure white, so only 65535 needs a matching 8-bit
                    // value. With -1 the rule would compare 256 with a level of at most 255 and
                    // expect black.
                    const int t =
                        c.type == pixel_type_rgb48 ? (px16(in, x, y)[k] == 65535 ? 255 : -1) : px8(in, x, y)[k];
                    // Gray input gives a packed bilevel result, while RGB input gives a byte of 0
                    // or 255 for each channel.
                    const bool is_white = channels == 1 ? white(x, y) : px8(result->output, x, y)[k] == 255;
                    ASSERT_EQ(is_white, 255 - t < screen_levels[rank - 1]) << c.style << " at " << x << "," << y;
                    blacks += !is_white;
                    if (c.style == 1 && !is_white)
                        ASSERT_LE(rank, 3);
                }
        if (c.blacks >= 0)
            EXPECT_EQ(blacks, c.blacks) << c.style;
    }
    // RGB: 8-bit RGB of 0 and 255; 16-bit goes through 8 bits.
    flat(pixel_type_rgb48, 8, 8, 200);
    ASSERT_EQ(run(u" style 3"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    int whites = 0;
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 8; x++)
        {
            const uint8_t *p = px8(result->output, x, y);
            ASSERT_TRUE(p[0] == 0 || p[0] == 255);
            // The three channels are equal on input and meet the same matrix position, so they
            // must also switch together.
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
            whites += p[0] == 255;
        }
    // The bounds are loose because the dot levels bend the density: level 200 must be more than
    // half white but not solid.
    EXPECT_GT(whites, 32);
    EXPECT_LT(whites, 64);
}

TEST_F(halftone_test, a_ramp_gives_a_density_that_follows_it)
{
    pixel_buffer &b = flat(pixel_type_gray8, 256, 64, 0);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 256; x++)
            px8(b, x, y)[0] = uint8_t(x);
    // One line each for the default ordered screen, error diffusion, the custom screen and random.
    for (const char16_t *style : {u"", u" style 20", u" style 0", u" style 21"})
    {
        ASSERT_EQ(run(style), 0);
        double previous = -1;
        for (int32_t band = 0; band < 256; band += 32)
        {
            int count = 0;
            for (int32_t y = 0; y < 64; y++)
                for (int32_t x = band; x < band + 32; x++)
                    count += white(x, y);
            const double share = count / (32.0 * 64);
            // Compares with the band just before, and -1 lets the first band pass. The 0.03 slack
            // is about 61 of a band's 2048 pixels, room for dots that fall unevenly across a band
            // edge.
            EXPECT_GE(share, previous - 0.03) << utf16_to_utf8(style) << " band " << band;
            previous = share;
        }
        EXPECT_EQ(white(0, 10), false) << "pure black stays black";
        // The position matters for the ordered screen, which leaves ranks 1 to 3 black on pure
        // white. Column 255 and row 10 fall on cell column 7, row 2, which is rank 39.
        EXPECT_EQ(white(255, 10), true) << "pure white stays white";
    }
}

TEST_F(halftone_test, custom_without_a_screen_uses_the_16_by_16_ramp)
{
    // Level 100: white where 255 - 100 < 16 r + c, so the rows of the ramp act as lines.
    flat(pixel_type_gray8, 32, 32, 100);
    ASSERT_EQ(run(u" style 0"), 0);
    // 155 is 16 * 9 + 11, so in each 16 x 16 cell rows 0 to 8 are black, row 9 turns white at
    // column 12, and the rows below it are white.
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++)
            ASSERT_EQ(white(x, y), 155 < 16 * (y % 16) + x % 16) << x << "," << y;
    // A screen image on the input, and one that is not gray.
    image *screen = top(u"Screen");
    ASSERT_FALSE(alloc_pixel_buffer(&screen->output, pixel_type_gray8, 2, 1, 72.0));
    px8(screen->output, 0, 0)[0] = 0, px8(screen->output, 1, 0)[0] = 255;
    // The source is still level 100, so the two screen samples act as thresholds: 155 < 0 fails
    // and gives black, 155 < 255 holds and gives white.
    result->inputs[0] = screen;
    ASSERT_EQ(run(u" style 0"), 0);
    EXPECT_FALSE(white(0, 0));
    EXPECT_TRUE(white(1, 0));
    ASSERT_EQ(run(u" style 1"), 0);
    EXPECT_EQ(result->inputs[0], screen) << "a replay leaves the screen input alone";
    ASSERT_FALSE(alloc_pixel_buffer(&screen->output, pixel_type_rgb24, 2, 1, 72.0));
    EXPECT_EQ(run(u" style 0"), 1);
}

TEST_F(halftone_test, random_and_noise_repeat_on_replay_and_keep_black_and_white)
{
    // Custom and Random keep pure white white; the built-in screens keep only pure black black: with
    // noise, a white sample is black wherever the moved threshold reaches 0.
    for (const char16_t *line : {u" style 21", u" style 1 noise 0.5", u" style 0 noise 1", u" style 20 noise 1",
                                 u" style 3 noise 1e200", u" style 20 noise -1e200"})
    {
        // Row 0 stays black, row 4 is a ramp from 0 to 234 and row 8 is white, so one run shows
        // both extremes and the grays between them.
        pixel_buffer &b = flat(pixel_type_gray8, 40, 9, 0);
        for (int32_t x = 0; x < 40; x++)
            px8(b, x, 4)[0] = uint8_t(x * 6);
        for (int32_t x = 0; x < 40; x++)
            px8(b, x, 8)[0] = 255;
        ASSERT_EQ(run(line), 0);
        // The second run writes to the same result, so the first image has to be copied
        // beforehand. The copy belongs to the test and is freed after the comparison.
        pixel_buffer first{};
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &first));
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(first, result->output)) << utf16_to_utf8(line);
        free_pixel_buffer(&first);
        const std::u16string text = line;
        const bool keeps_white = text.find(u"style 21") != text.npos || text.find(u"style 0") != text.npos;
        int white_blacks = 0;
        // With noise, error diffusion is held only to success and an identical replay; its black
        // and white rows are not checked.
        if (text.find(u"style 20") == text.npos)
            for (int32_t x = 0; x < 40; x++)
            {
                EXPECT_FALSE(white(x, 0)) << utf16_to_utf8(line);
                white_blacks += !white(x, 8);
            }
        if (keeps_white)
            EXPECT_EQ(white_blacks, 0) << utf16_to_utf8(line);
        else if (text.find(u"1e200") != text.npos && text.find(u"style 20") == text.npos)
            EXPECT_GT(white_blacks, 0) << utf16_to_utf8(line);
    }
}

TEST_F(halftone_test, error_diffusion_keeps_half_gray_half_white_and_one_column_passes_down)
{
    struct share_case
    {
        int value;
        double low, high;
    };
    // Mid gray gets a range, while white and black have equal bounds and so must come out solid.
    for (share_case c : {share_case{128, 0.45, 0.55}, {255, 1, 1}, {0, 0, 0}})
    {
        flat(pixel_type_gray8, 64, 64, c.value);
        ASSERT_EQ(run(u" style 20"), 0);
        const double share = white_share();
        EXPECT_GE(share, c.low) << c.value;
        EXPECT_LE(share, c.high) << c.value;
    }
    // One column: only 5/16 of each error reaches the next row.  Level 200: D = 55 (white,
    // E 55), then 55 + 17 = 72 ... stays white until the carried part grows to 128.
    flat(pixel_type_gray8, 1, 6, 200);
    ASSERT_EQ(run(u" style 20"), 0);
    // Follows the diffusion in whole numbers, with the division dropping the fraction: 55 * 5 / 16
    // is 17. The totals run 55, 72, 77, 79, 79, 79, all below 128, so all six rows are expected
    // white.
    int d = 55, carried = 0;
    for (int32_t y = 0; y < 6; y++)
    {
        const int total = d + carried;
        const bool expect_white = total < 128;
        EXPECT_EQ(white(0, y), expect_white) << y;
        // A white pixel passes on all its darkness, while a black one has printed 255 and passes
        // on the remainder, which is negative when the total is below 255.
        const int e = expect_white ? total : total - 255;
        carried = e * 5 / 16;
    }
}

// Runs ImageMagick's convert from the shell and compares the share of white in each patch, not the
// dot positions. Both sides get the same strip of patches, so error crossing from one patch into
// the next starts from the same layout.
TEST_F(halftone_test, error_diffusion_density_matches_imagemagicks_floyd_steinberg_on_flat_patches)
{
    temp_folder folder;
    const int32_t side = 64;
    std::vector<int> values;
    // Steps of 17 give 16 levels that include both 0 and 255, so the strip is 1024 pixels wide.
    for (int v = 0; v <= 255; v += 17)
        values.push_back(v);
    // One flat patch per level, side by side, as a plain PGM.
    const int32_t width = side * int32_t(values.size());
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(side) + "\n255\n";
    for (int32_t y = 0; y < side; y++)
        for (int v : values)
            pgm.append(size_t(side), char(v));
    // P5 stores samples as raw bytes, hence the binary mode. The unnamed stream closes at the end
    // of this statement, so the file is complete before convert opens it.
    std::ofstream(folder.file("in.pgm"), std::ios::binary) << pgm;
    // -monochrome picks its two levels from the image, which on flat patches are not black and
    // white; a black and white map gives the same diffusion with the two levels fixed.
    const std::string command = "convert xc:black xc:white +append " + folder.file("bw.pbm") + " && convert " +
                                folder.file("in.pgm") + " -dither FloydSteinberg -remap " + folder.file("bw.pbm") +
                                " -compress none " + folder.file("out.pbm");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream pbm(folder.file("out.pbm"));
    std::string magic;
    int32_t w = 0, h = 0;
    pbm >> magic >> w >> h;
    ASSERT_EQ(magic, "P1");
    ASSERT_EQ(w, width);
    std::vector<int> bits(size_t(w) * size_t(h));
    for (int &bit : bits)
    {
        char ch = 0;
        // Reads one character at a time, so it does not matter whether the digits are separated by
        // blanks or run together.
        do
            pbm >> ch;
        while (ch != '0' && ch != '1');
        bit = ch == '1' ? 0 : 1; // PBM 1 is black
    }
    pixel_buffer &b = flat(pixel_type_gray8, width, side, 0);
    for (int32_t y = 0; y < side; y++)
        for (size_t i = 0; i < values.size(); i++)
            for (int32_t x = 0; x < side; x++)
                px8(b, int32_t(i) * side + x, y)[0] = uint8_t(values[i]);
    ASSERT_EQ(run(u" style 20"), 0);
    for (size_t i = 0; i < values.size(); i++)
    {
        int ours = 0, theirs = 0;
        for (int32_t y = 0; y < side; y++)
            for (int32_t x = int32_t(i) * side; x < int32_t(i + 1) * side; x++)
            {
                ours += white(x, y);
                theirs += bits[size_t(y) * size_t(w) + size_t(x)];
            }
        // 0.01 allows a difference of about 40 of a patch's 4096 pixels.
        EXPECT_NEAR(ours / double(side * side), theirs / double(side * side), 0.01) << "level " << values[i];
    }
}

TEST_F(halftone_test, styles_outside_the_list_and_float_inputs_are_refused)
{
    // A valid gray image, so that the style number is the only reason to refuse the line. 22 and
    // -1 lie just outside the accepted 0..21.
    flat(pixel_type_gray8, 4, 4, 10);
    for (const char16_t *line : {u" style 22", u" style -1"})
    {
        EXPECT_EQ(run(line), 1);
        EXPECT_TRUE(reported("Illegal Halftone command line"));
    }
    EXPECT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 4, 4, 72.0));
    // The default line is accepted on gray8 input, so here the refusal comes from the float type,
    // and the error text on the result confirms it.
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(utf16_to_utf8(result->error_text), "Illegal input image type");
}
