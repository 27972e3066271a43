// Texture, separate, colour range, gradients, median, pinholes and sample match on small images
// made in code, some against OpenCV; every one of them through its replay at several thread
// counts and both depths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/colorline.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

namespace
{

// Writes one 24-bit pixel in the order blue, green, red, as the buffers store it; y is the
// buffer's row index.
void set_rgb(pixel_buffer *b, int x, int y, int r, int g, int bl)
{
    uint8_t *p = b->rows[y] + 3 * x;
    p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r);
}

// Takes v in the mask's own depth: callers multiply an 8-bit level by 257 themselves when the mask
// has 16 bits.
void set_sample(pixel_buffer *m, int x, int y, int v)
{
    if (m->type == pixel_type_gray16)
        reinterpret_cast<uint16_t *>(m->rows[y])[x] = uint16_t(v);
    else
        m->rows[y][x] = uint8_t(v);
}

bool same_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    // Counts pixel bytes alone, so whatever follows the last pixel of a row cannot make two equal
    // images differ. The type and size were compared first, which makes one n valid for both.
    const size_t n = size_t(a.width) * size_t(get_pixel_size(a.type));
    for (int y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], n))
            return false;
    return true;
}

// Stands in for the hook that long runs poll; a nonzero answer asks them to stop.
uint8_t always_stop()
{
    return 1;
}

// Every run asks to stop at its first row while it lives.
struct stop_request
{
    // The member initializer runs before the constructor's body, so this holds the hooks as they
    // were, and the destructor puts the whole set back even when an ASSERT leaves the test early.
    strip_runner_hooks kept = strip_hooks;
    stop_request() { strip_hooks.batch_stop_request = always_stop; }
    ~stop_request() { strip_hooks = kept; }
};

// ---- texture ------------------------------------------------------------------------------------

TEST(mask_texture, one_white_pixel_thresholds_and_histogram_steps)
{
    // The source mask is empty and the join is add, so the destination shows the texture mask
    // itself.
    test_buffer base(pixel_type_gray8, 9, 9), src(pixel_type_gray8, 9, 9), dst(pixel_type_gray8, 9, 9);
    fill_gray8(base.get(), [](int x, int y) { return x == 4 && y == 4 ? 255 : 0; });
    auto s = std::make_unique<mask_window_state>();
    // Thresholds 0 and 255 make the ramp an identity (128 stays 128, as checked further down), so
    // the mask equals the raw statistic.
    s->texture_thresh0 = 0, s->texture_thresh1 = 255;
    const struct
    {
        // Method 0 takes the largest difference in the window, so the white pixel gives 255 at
        // itself and at its neighbours. For methods 1 and 2 the neighbour's 32 is 255 / 8 = 31.9
        // rounded.
        int method, centre, neighbour;
    } cases[] = {{0, 255, 255}, {1, 255, 32}, {2, 255, 32}};
    for (const auto &c : cases)
    {
        ASSERT_FALSE(mask_texture(base.get(), src.get(), dst.get(), c.method, 0, mask_combine_add, s.get()));
        EXPECT_EQ(mask_at(dst.get(), 4, 4), c.centre) << c.method;
        EXPECT_EQ(mask_at(dst.get(), 3, 5), c.neighbour) << c.method;
        EXPECT_EQ(mask_at(dst.get(), 5, 4), c.neighbour) << c.method;
        // Two columns away the 3 x 3 window of size 0 no longer reaches the white pixel.
        EXPECT_EQ(mask_at(dst.get(), 2, 4), 0) << c.method;
        // The statistic of a single pixel has to agree with what the whole-mask run wrote there.
        EXPECT_EQ(get_texture_statistic(base.get(), 3, 5, c.method, 0), c.neighbour);
    }
    uint8_t r8[256];
    uint16_t r16[256];
    // The 16-bit ramp is 257 times the 8-bit one at this point: 128 x 257 = 32896.
    build_texture_ramps(0, 255, r8, r16);
    EXPECT_EQ(r8[0], 0);
    EXPECT_EQ(r8[128], 128);
    EXPECT_EQ(r16[128], 32896);
    EXPECT_EQ(r8[255], 255);
    // Equal thresholds leave no slope to divide by, so the ramp becomes a step: 39 is empty and 40
    // is already full.
    build_texture_ramps(40, 40, r8, r16);
    EXPECT_EQ(r8[39], 0);
    EXPECT_EQ(r8[40], 255);
    EXPECT_EQ(r16[40], 65535);
    // Reversed thresholds also give a step, placed at the first one, 100; the second is without
    // effect on the two levels checked.
    build_texture_ramps(100, 50, r8, r16);
    EXPECT_EQ(r8[99], 0);
    EXPECT_EQ(r8[100], 255);
    int32_t rs = 0, cs = 0;
    // The first size sets the first step and the second size the second. In these three cases the
    // step is the size divided by 1000.
    texture_histogram_steps(2000, 1000, &rs, &cs);
    EXPECT_EQ(rs, 2);
    EXPECT_EQ(cs, 1);
    texture_histogram_steps(1000, 1000, &rs, &cs);
    EXPECT_EQ(rs, 1);
    EXPECT_EQ(cs, 1);
    texture_histogram_steps(3000, 2000, &rs, &cs);
    EXPECT_EQ(rs, 3);
    EXPECT_EQ(cs, 2);
    histogram_bins bins{};
    // The nine pixels whose window holds the white one read 255, the other 81 - 9 = 72 read 0.
    // Level v is counted in slot v + 1, and slot 0 holds 72, the highest count here.
    compute_texture_histogram(base.get(), 0, 0, &bins);
    EXPECT_EQ(bins.bins[1 + 255], 9);
    EXPECT_EQ(bins.bins[1 + 0], 72);
    EXPECT_EQ(bins.bins[0], 72);
}

// max(dilate - c, c - erode) with edge pixels repeated, for windows 3, 5 and 7.
const char *opencv_texture_script = R"(
import sys, numpy as np, cv2
path, h, w = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
m = np.fromfile(path, dtype=np.uint8).reshape((h, w)).astype(np.int16)
out = []
for n in (3, 5, 7):
    k = np.ones((n, n), np.uint8)
    d = cv2.dilate(m, k, borderType=cv2.BORDER_REPLICATE)
    e = cv2.erode(m, k, borderType=cv2.BORDER_REPLICATE)
    out.append(np.maximum(d - m, m - e).astype(np.uint8))
np.stack(out).tofile(path + '.out')
)";

// Compares the whole picture, borders included. Repeating edge pixels adds no new level to a
// window, so the largest and smallest levels are the same as in a window clipped at the edge. The
// script works in signed 16 bits so that its subtractions cannot wrap.
TEST(mask_texture, max_difference_on_gray_is_opencvs_dilate_and_erode)
{
    temp_folder folder;
    std::ofstream(folder.file("texture.py")) << opencv_texture_script;
    const int w = 37, h = 29;
    std::mt19937 rng(5);
    std::string pixels(size_t(w * h), '\0');
    test_buffer base(pixel_type_gray8, w, h), src(pixel_type_gray8, w, h), dst(pixel_type_gray8, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const int v = int(rng() % 256);
            // Rows go bottom-up in the buffer and top-down in the raw file, hence the mirrored
            // index here and in the comparison.
            base.get()->rows[h - 1 - y][x] = uint8_t(v);
            pixels[size_t(y * w + x)] = char(v);
        }
    std::ofstream(folder.file("t.raw"), std::ios::binary) << pixels;
    const std::string command = "/usr/bin/python3 " + folder.file("texture.py") + " " + folder.file("t.raw") + " " +
                                std::to_string(h) + " " + std::to_string(w);
    // The test needs python3 with numpy and OpenCV; any other exit status than 0 ends it here,
    // before the output is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string ref = read_bytes(folder.file("t.raw.out"));
    ASSERT_EQ(ref.size(), size_t(3 * w * h));
    auto s = std::make_unique<mask_window_state>();
    s->texture_thresh0 = 0, s->texture_thresh1 = 255;
    // Size 0, 1 and 2 stand for windows of 3, 5 and 7 pixels, and also number the planes of the
    // script's output.
    for (int size = 0; size < 3; size++)
    {
        ASSERT_FALSE(mask_texture(base.get(), src.get(), dst.get(), 0, size, mask_combine_add, s.get()));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(dst.get()->rows[h - 1 - y][x], uint8_t(ref[size_t(size * w * h + y * w + x)]))
                    << "size " << size << " at " << x << "," << y;
    }
}

// ---- separate -------------------------------------------------------------------------------------

struct separate_fixture
{
    // Nonzero marks an entry as empty. Entries 0 to 7 are the colours that become white in the
    // mask, 8 to 15 those that become black.
    int32_t off[16];
    // Red, green and blue of the entries, each 0 to 255 whatever the depth of the base.
    int32_t rgb[16][3];
    separate_fixture()
    {
        // By default one entry a row takes part: 0, which is black, and 8, which is white. Dark
        // pixels therefore become full and light ones empty, a negative of the base.
        for (int i = 0; i < 16; i++)
        {
            off[i] = i == 0 || i == 8 ? 0 : 1;
            rgb[i][0] = rgb[i][1] = rgb[i][2] = i < 8 ? 0 : 255;
        }
    }
};

// With the default pair a gray base yields 255 minus its level. On 16 bits level 100 gives 155 x
// 65535 / 255 = 39835, computed at full depth.
TEST(mask_separate, gray_negative_rows_that_always_count_and_equal_rows)
{
    test_buffer base(pixel_type_gray8, 4, 1);
    const int levels[4] = {0, 100, 200, 255};
    fill_gray8(base.get(), [&](int x, int) { return levels[x]; });
    separate_fixture f;
    for (int sixteen = 0; sixteen < 2; sixteen++)
    {
        test_buffer src(sixteen ? pixel_type_gray16 : pixel_type_gray8, 4, 1),
            dst(sixteen ? pixel_type_gray16 : pixel_type_gray8, 4, 1);
        // Entries 0 and 8 take part even when marked empty.
        f.off[0] = f.off[8] = 1;
        ASSERT_FALSE(mask_separate(base.get(), src.get(), dst.get(), f.off, f.rgb, mask_combine_add));
        const int expected8[4] = {255, 155, 55, 0};
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(mask_at(dst.get(), x, 0),
                      sixteen ? clamp_u16(round_to_int((255.0 - levels[x]) * 65535 / 255)) : expected8[x]);
        // Both rows the same colour: 128, or by level on 16 bits.
        separate_fixture same;
        same.rgb[8][0] = same.rgb[8][1] = same.rgb[8][2] = 0;
        same.rgb[0][0] = same.rgb[0][1] = same.rgb[0][2] = 100;
        same.rgb[8][0] = same.rgb[8][1] = same.rgb[8][2] = 100;
        // With both colours at 100 there is no distance to grade over. The 8-bit mask is a flat
        // 128, while the 16-bit one cuts at the colour: level 0 gives 0, and 100, 200 and 255 give
        // 65535.
        ASSERT_FALSE(mask_separate(base.get(), src.get(), dst.get(), same.off, same.rgb, mask_combine_add));
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(mask_at(dst.get(), x, 0), sixteen ? (levels[x] >= 100 ? 65535 : 0) : 128) << x;
    }
}

TEST(mask_separate, rgb_pixels_take_the_nearest_colour_of_each_row)
{
    separate_fixture f;
    // White row: black (entry 0) and three more; black row: white.
    f.off[1] = f.off[2] = 0;
    const int32_t whites[3][3] = {{0, 0, 0}, {90, 90, 90}, {60, 60, 60}};
    // Fills entries 0 to 2 in one go, which relies on both arrays holding rows of three 32-bit
    // values.
    std::memcpy(f.rgb, whites, sizeof whites);
    test_buffer base(pixel_type_rgb24, 4, 1), src(pixel_type_gray8, 4, 1), dst(pixel_type_gray8, 4, 1);
    set_rgb(base.get(), 0, 0, 80, 80, 80);    // nearest white 90, between 90 and 255 in every channel
    set_rgb(base.get(), 1, 0, 100, 10, 200);  // not between: nearer white (90, 90, 90)
    set_rgb(base.get(), 2, 0, 255, 250, 255); // not strictly between in red: nearer black
    set_rgb(base.get(), 3, 0, 90, 90, 90);    // on the white colour
    // First the nearest colour of each row is found. The pixel is graded between the two if its
    // three channels all lie strictly between them; otherwise it goes entirely to the nearer one.
    ASSERT_FALSE(mask_separate(base.get(), src.get(), dst.get(), f.off, f.rgb, mask_combine_add));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 255); // 80 lies beyond 90 from 255: outside the box, nearer white
    // The nearest white is 90, at a squared distance of 18600 against 23700 for 60. Green 10 lies
    // outside 90..255, so there is no grading, and white is nearer than black.
    EXPECT_EQ(mask_at(dst.get(), 1, 0), 255);
    EXPECT_EQ(mask_at(dst.get(), 2, 0), 0);
    EXPECT_EQ(mask_at(dst.get(), 3, 0), 255);
    set_rgb(base.get(), 0, 0, 170, 170, 170); // between 90 and 255: graded
    ASSERT_FALSE(mask_separate(base.get(), src.get(), dst.get(), f.off, f.rgb, mask_combine_add));
    // (255 - 170) / 165 x 255 = 131.4, so the mask reads 131.
    EXPECT_EQ(mask_at(dst.get(), 0, 0), round_to_int((255.0 - 170) / (255 - 90) * 255));
    test_buffer bilevel(pixel_type_bilevel, 4, 1);
    // A bilevel base is refused, which the return value true reports.
    EXPECT_TRUE(mask_separate(bilevel.get(), src.get(), dst.get(), f.off, f.rgb, mask_combine_add));
}

// Two routes to the same answer are compared: with one colour a row the engine uses tables, with
// more it searches. Listing the colour twice forces the search without changing which colour is
// nearest.
TEST(mask_separate, one_colour_a_row_gives_what_the_nearest_search_gives)
{
    // The same pair listed twice takes the search; listed once, the tables over the projection.
    std::mt19937 rng(5);
    const int w = 64, h = 16;
    // Trials 6 and up: pixels strewn along the segment, the first pair's squared length 510
    // putting 255 dot / len on halves.
    const int segments[2][2][3] = {{{0, 0, 0}, {22, 5, 1}}, {{200, 100, 50}, {100, 150, 60}}};
    for (int trial = 0; trial < 10; trial++)
        for (int sixteen = 0; sixteen < 2; sixteen++)
        {
            separate_fixture once;
            for (int c = 0; c < 3; c++)
                once.rgb[0][c] = int(rng() % 256), once.rgb[8][c] = int(rng() % 256);
            // With equal greens no pixel can lie strictly between the two colours, so trial 0
            // covers the route without grading.
            if (trial == 0)
                once.rgb[8][1] = once.rgb[0][1]; // one channel never strictly between
            const bool along = trial >= 6;
            // Trials 6 and 7 use the first pair, 8 and 9 the second, since trial / 8 is 0 and then
            // 1.
            if (along)
                for (int c = 0; c < 3; c++)
                    once.rgb[0][c] = segments[trial / 8][0][c], once.rgb[8][c] = segments[trial / 8][1][c];
            separate_fixture twice = once;
            // Entries 1 and 9 become active copies of 0 and 8, one in each row.
            twice.off[1] = twice.off[9] = 0;
            std::memcpy(twice.rgb[1], once.rgb[0], sizeof once.rgb[0]);
            std::memcpy(twice.rgb[9], once.rgb[8], sizeof once.rgb[8]);
            const uint32_t mask_type = sixteen ? pixel_type_gray16 : pixel_type_gray8;
            // Odd trials use a 48-bit base, even ones 24 bits, so both base depths occur in the
            // random trials as well as in those along the segment.
            test_buffer base(trial % 2 ? pixel_type_rgb48 : pixel_type_rgb24, w, h), src(mask_type, w, h),
                a(mask_type, w, h), b(mask_type, w, h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    int q[3];
                    // Along the segment the colour moves with x from the first end to the second,
                    // plus a jitter of -2 to 2. For the first pair at x = 32 red is 22 x 32 / 63 =
                    // 11, so 9 to 13. Without it most random colours would fall outside the box
                    // and never be graded.
                    for (int c = 0; c < 3; c++)
                        q[c] = !along ? int(rng() % 256)
                                      : std::clamp(once.rgb[0][c] + (once.rgb[8][c] - once.rgb[0][c]) * x / (w - 1) +
                                                       int(rng() % 5) - 2,
                                                   0, 255);
                    const int r = q[0], g = q[1], bl = q[2];
                    if (trial % 2)
                    {
                        uint16_t *p = reinterpret_cast<uint16_t *>(base.get()->rows[y]) + 3 * x;
                        p[0] = uint16_t(bl * 257), p[1] = uint16_t(g * 257), p[2] = uint16_t(r * 257);
                    }
                    else
                        set_rgb(base.get(), x, y, r, g, bl);
                }
            // The mask before is noise, so the join modes work on real values and not on an empty
            // mask.
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    if (sixteen)
                        reinterpret_cast<uint16_t *>(src.get()->rows[y])[x] = uint16_t(rng());
                    else
                        src.get()->rows[y][x] = uint8_t(rng());
            for (int mode : {mask_combine_add, mask_combine_subtract, mask_combine_overlap, mask_combine_invert})
            {
                // Equality is exact and holds for four join modes; a difference of one level
                // between the tables and the search is a failure.
                ASSERT_FALSE(mask_separate(base.get(), src.get(), a.get(), once.off, once.rgb, mode));
                ASSERT_FALSE(mask_separate(base.get(), src.get(), b.get(), twice.off, twice.rgb, mode));
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++)
                        ASSERT_EQ(mask_at(a.get(), x, y), mask_at(b.get(), x, y))
                            << "trial " << trial << " 16:" << sixteen << " mode " << mode << " at " << x << "," << y;
            }
        }
}

// Every colour strictly between black and (11, 11, 2): ten of the quotients 255 dot / len lie
// so near a half that a float estimate alone rounds them the other way.
TEST(mask_separate, one_colour_a_row_rounds_near_halves_as_the_search)
{
    // Entry 0 stays black from the fixture, and the loop below changes entry 8 from white to (11,
    // 11, 2).
    separate_fixture once;
    for (int c = 0; c < 3; c++)
        once.rgb[8][c] = c < 2 ? 11 : 2;
    separate_fixture twice = once;
    twice.off[1] = twice.off[9] = 0;
    std::memcpy(twice.rgb[1], once.rgb[0], sizeof once.rgb[0]);
    std::memcpy(twice.rgb[9], once.rgb[8], sizeof once.rgb[8]);
    test_buffer base(pixel_type_rgb24, 10, 10), src(pixel_type_gray8, 10, 10), a(pixel_type_gray8, 10, 10),
        b(pixel_type_gray8, 10, 10);
    // Red and green run from 1 to 10 and blue is 1, the values strictly inside the box, so 100
    // pixels cover it. Where red and green add up to 11, dot is 11 x 11 + 2 = 123, the squared
    // length is 246, and 255 x 123 / 246 is exactly 127.5.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            set_rgb(base.get(), x, y, x + 1, y + 1, 1);
    ASSERT_FALSE(mask_separate(base.get(), src.get(), a.get(), once.off, once.rgb, mask_combine_add));
    ASSERT_FALSE(mask_separate(base.get(), src.get(), b.get(), twice.off, twice.rgb, mask_combine_add));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(mask_at(a.get(), x, y), mask_at(b.get(), x, y)) << x << "," << y;
}

// ---- colour range and sampling ----------------------------------------------------------------------

TEST(mask_color_range, defaults_wrap_gray_bases_and_match_weights)
{
    // The colours sit close to red on both sides, on green and on blue, with a gray last, so that
    // hue ranges around 0 can be told apart.
    test_buffer base(pixel_type_rgb24, 6, 1), src(pixel_type_gray8, 6, 1), dst(pixel_type_gray8, 6, 1);
    const int hues[6][3] = {{255, 0, 0}, {255, 0, 10}, {0, 255, 0}, {0, 0, 255}, {255, 10, 0}, {128, 128, 128}};
    for (int x = 0; x < 6; x++)
        set_rgb(base.get(), x, 0, hues[x][0], hues[x][1], hues[x][2]);
    // Six outer limits for three channels, then six inner ones, on a scale of 0 to 1024. Fully
    // open like this they must select each pixel whatever the colour space.
    int32_t limits[12] = {0, 1024, 0, 1024, 0, 1024, 0, 1024, 0, 1024, 0, 1024};
    for (int cs = 0; cs < 3; cs++)
    {
        ASSERT_FALSE(mask_color_range(src.get(), dst.get(), pixel_type_rgb24, cs, limits, base.get(), mask_combine_add));
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(mask_at(dst.get(), x, 0), 255) << cs;
    }
    // Hue inner range 1000..24 of 1024 wraps through red; the outer one reaches 990..34.
    int32_t wrap[12] = {34, 990, 0, 1024, 0, 1024, 1000, 24, 0, 1024, 0, 1024};
    ASSERT_FALSE(mask_color_range(src.get(), dst.get(), pixel_type_rgb24, 0, wrap, base.get(), mask_combine_add));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 255); // red, hue 0
    EXPECT_EQ(mask_at(dst.get(), 1, 0), 255); // a little toward magenta
    EXPECT_EQ(mask_at(dst.get(), 2, 0), 0);   // green
    EXPECT_EQ(mask_at(dst.get(), 3, 0), 0);   // blue
    EXPECT_EQ(mask_at(dst.get(), 4, 0), 255); // a little toward yellow
    // A gray base reads channel 1 as the level in every colour space.
    test_buffer gray(pixel_type_gray8, 3, 1);
    fill_gray8(gray.get(), [](int x, int) { return x * 120; });
    // Channel 1 is full up to 256 and ends at 512; the other channels have empty ranges, which
    // would shut pixels out if a gray base read them. Level 0 is therefore full, while 240, about
    // 960 on this scale, is out.
    int32_t low[12] = {0, 512, 0, 0, 0, 0, 0, 256, 0, 0, 0, 0};
    for (int cs = 0; cs < 3; cs++)
    {
        test_buffer s(pixel_type_gray8, 3, 1), d(pixel_type_gray8, 3, 1);
        ASSERT_FALSE(mask_color_range(s.get(), d.get(), pixel_type_gray8, cs, low, gray.get(), mask_combine_add));
        EXPECT_EQ(mask_at(d.get(), 0, 0), 255) << cs;
        EXPECT_EQ(mask_at(d.get(), 2, 0), 0) << cs;
    }
    // Matching weights with threshold 10.
    test_buffer one(pixel_type_rgb24, 2, 2);
    set_rgb(one.get(), 0, 1, 10, 20, 30);
    const struct
    {
        // Only red differs from the pixel's 10. A difference of 9 is below the threshold and gives
        // full weight, 15 is half way to twice the threshold and gives 128, and 20 gives 0.
        int r, weight;
    } weights[] = {{19, 255}, {25, 128}, {30, 0}, {10 + 0, 255}};
    for (const auto &w : weights)
        EXPECT_EQ(get_color_match_weight(one.get(), 0, 1, w.r, 20, 30, 10), w.weight) << w.r;
    // A threshold of 0 matches nothing, not even the pixel's own colour.
    EXPECT_EQ(get_color_match_weight(one.get(), 0, 1, 10, 20, 30, 0), 0);
    int32_t r = -1, g = -1, b = -1;
    // Coordinates outside the image are clamped to it: -3.2 becomes column 0 and 1e9 the last row,
    // 1, which is the pixel set above.
    sample_pixel_rgb8(one.get(), -3.2, 1e9, &r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

// ---- gradients and median -------------------------------------------------------------------------

TEST(mask_gradients, equal_points_leave_the_mask_and_subtract_empties_where_full)
{
    test_buffer src(pixel_type_gray8, 11, 5), dst(pixel_type_gray8, 11, 5);
    fill_gray8(src.get(), [](int, int) { return 200; });
    // 7 is a marker: it occurs neither in the source nor in a finished join, so finding it later
    // proves that the destination was left alone.
    fill_gray8(dst.get(), [](int, int) { return 7; });
    auto s = std::make_unique<mask_window_state>();
    colorline_record line;
    init_default_colorline(&line);
    // White at the start and black at the end make the gradient full at its first point and empty
    // at its second.
    for (int c = 0; c < 3; c++)
        line.color[0][c] = 255, line.color[1][c] = 0;
    // Two equal points give no direction. The call still reports success, but writes nothing.
    EXPECT_FALSE(mask_linear_gradient(3, 2, 3, 2, &line, src.get(), dst.get(), mask_combine_add, s.get()));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 7);
    // Full at column 0, empty from column 10: subtract gives 0 there and keeps 200 at the end.
    ASSERT_FALSE(mask_linear_gradient(0, 2, 10, 2, &line, src.get(), dst.get(), mask_combine_subtract, s.get()));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 0);
    EXPECT_EQ(mask_at(dst.get(), 10, 4), 200);
    // Subtracting a gradient that fades to the right leaves more of the 200 the further right the
    // pixel lies.
    EXPECT_GT(mask_at(dst.get(), 6, 1), mask_at(dst.get(), 4, 1));
    // The oval: full at the centre, empty on and beyond the outline.
    ASSERT_FALSE(mask_oval_gradient(0, 0, 10, 4, 0, 1, 0, &line, src.get(), dst.get(), mask_combine_add, s.get()));
    // The box from (0, 0) to (10, 4) has its centre at (5, 2). There 200 plus a full gradient is
    // capped at 255; the corner lies outside the oval and keeps 200.
    EXPECT_EQ(mask_at(dst.get(), 5, 2), 255);
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 200);
    // A cancelled render or join fails and leaves the mask before.
    fill_gray8(dst.get(), [](int, int) { return 7; });
    {
        // The block limits the life of the request, so the hooks are back in place before the
        // 16-bit run below, which has to finish.
        stop_request stop;
        EXPECT_TRUE(mask_linear_gradient(0, 2, 10, 2, &line, src.get(), dst.get(), mask_combine_add, s.get()));
        EXPECT_TRUE(mask_oval_gradient(0, 0, 10, 4, 0, 1, 0, &line, src.get(), dst.get(), mask_combine_add, s.get()));
    }
    EXPECT_EQ(mask_at(dst.get(), 5, 2), 7);
    // 16-bit masks take the 16-bit gradient.
    s->mask_16bit = 1;
    test_buffer src16(pixel_type_gray16, 11, 5), dst16(pixel_type_gray16, 11, 5);
    ASSERT_FALSE(mask_linear_gradient(0, 2, 10, 2, &line, src16.get(), dst16.get(), mask_combine_add, s.get()));
    EXPECT_EQ(mask_at(dst16.get(), 0, 0), 65535);
    EXPECT_EQ(mask_at(dst16.get(), 10, 0), 0);
}

// The median of a 7 x 7 window.
const char *opencv_median_script = R"(
import sys, numpy as np, cv2
path, h, w = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
m = np.fromfile(path, dtype=np.uint8).reshape((h, w))
cv2.medianBlur(m, 7).tofile(path + '.out')
)";

// Radius r means a window of 2r + 1 pixels, so radius 3 is compared with OpenCV's 7 x 7 median.
TEST(mask_median, radius_zero_filters_with_one_and_eight_bits_equal_opencv_off_the_border)
{
    const int w = 31, h = 23;
    std::mt19937 rng(9);
    test_buffer src(pixel_type_gray8, w, h);
    fill_gray8(src.get(), [&](int, int) { return int(rng() % 256); });
    pixel_buffer zero{}, one{};
    // A radius of 0 is not a copy: it has to give the same pixels as radius 1.
    ASSERT_FALSE(median_filter_mask(0, 1.0, src.get(), &zero));
    ASSERT_FALSE(median_filter_mask(1, 1.0, src.get(), &one));
    EXPECT_TRUE(same_pixels(zero, one));
    temp_folder folder;
    std::ofstream(folder.file("median.py")) << opencv_median_script;
    std::string pixels(size_t(w * h), '\0');
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[size_t(y * w + x)] = char(src.get()->rows[h - 1 - y][x]);
    std::ofstream(folder.file("m.raw"), std::ios::binary) << pixels;
    const std::string command = "/usr/bin/python3 " + folder.file("median.py") + " " + folder.file("m.raw") + " " +
                                std::to_string(h) + " " + std::to_string(w);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string ref = read_bytes(folder.file("m.raw.out"));
    ASSERT_EQ(ref.size(), size_t(w * h));
    pixel_buffer seven{};
    ASSERT_FALSE(median_filter_mask(3, 1.0, src.get(), &seven));
    // Leaves out the frame of three pixels where the window would reach beyond the image, because
    // there the result depends on how a filter treats the border.
    for (int y = 3; y < h - 3; y++)
        for (int x = 3; x < w - 3; x++)
            ASSERT_EQ(seven.rows[h - 1 - y][x], uint8_t(ref[size_t(y * w + x)])) << x << "," << y;
    // 16 bits: the 8-bit median widened with a dither of at most 127 either way.
    test_buffer wide(pixel_type_gray16, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            set_sample(wide.get(), x, y, src.get()->rows[y][x] * 257);
    pixel_buffer wide_out{};
    ASSERT_FALSE(median_filter_mask(3, 1.0, wide.get(), &wide_out));
    ASSERT_EQ(wide_out.type, pixel_type_gray16);
    // The frame counts here too, since both sides come from the same engine. 127 is less than half
    // of 257, so the dither never carries a value nearer to another 8-bit level.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ASSERT_NEAR(mask_at(&wide_out, x, y), 257 * seven.rows[y][x], 127) << x << "," << y;
    free_pixel_buffer(&zero), free_pixel_buffer(&one), free_pixel_buffer(&seven), free_pixel_buffer(&wide_out);
}

// ---- pinholes, mask rows and the brush tip ------------------------------------------------------------

TEST(mask_pinholes, specks_take_the_ring_mean_and_small_ones_stay)
{
    const struct
    {
        // which selects what is removed: 0 white specks, 1 black ones, 2 both. The threshold is 32
        // in all of these calls, and expected is an 8-bit level like level.
        int speck, which, level, expected;
    } cases[] = {
        {1, 0, 255, 0}, // a white pixel on black: the ring's maximum is 0
        {1, 0, 20, 20}, // not brighter than the ring by more than 32
        {1, 1, 255, 255}, // black pinholes never brighten
        {1, 2, 255, 0},
        {0, 2, 255, 255}, // speck size 0 copies
    };
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const auto &c : cases)
        {
            test_buffer src(sixteen ? pixel_type_gray16 : pixel_type_gray8, 9, 9);
            // The buffer starts out black, so this pixel is the one speck, and a ring around it
            // consists of zeros.
            set_sample(src.get(), 4, 4, sixteen ? c.level * 257 : c.level);
            pixel_buffer out{};
            ASSERT_FALSE(remove_mask_pinholes(c.speck, 32, c.which, src.get(), &out));
            EXPECT_EQ(mask_at(&out, 4, 4), sixteen ? c.expected * 257 : c.expected) << c.speck << "/" << c.which;
            free_pixel_buffer(&out);
        }
    // A dark speck in a ring of levels 200..210: 16-bit replacements are 257 x the 8-bit mean.
    test_buffer wide(pixel_type_gray16, 7, 7);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++)
            set_sample(wide.get(), x, y, (200 + (x + y) % 11) * 257);
    // 0 is darker than the ring's darkest level, 200 or more, by far more than the threshold of
    // 32, so the speck counts as a black pinhole.
    set_sample(wide.get(), 3, 3, 0);
    pixel_buffer out{};
    ASSERT_FALSE(remove_mask_pinholes(1, 32, 1, wide.get(), &out));
    // The scan reaches the speck first in the box centred on (2, 2): its ring's mean replaces it.
    int sum = 0;
    // The box around (2, 2) covers 1 to 3 in both directions and its ring runs along 0 and 4, so
    // the speck itself is not in the mean. The sum is 16 x 200 + 64 = 3264, which gives 204.
    for (int y = 0; y <= 4; y++)
        for (int x = 0; x <= 4; x++)
            if (y == 0 || y == 4 || x == 0 || x == 4)
                sum += 200 + (x + y) % 11;
    EXPECT_EQ(mask_at(&out, 3, 3), 257 * (sum / 16));
    free_pixel_buffer(&out);
}

namespace
{
// The pass as its definition reads: one in-place scan in row order over 8-bit levels.
void pinhole_reference_scan(int s, int a, int which, std::vector<std::vector<int>> &m)
{
    // The width is read from row 0, so m must have at least one row.
    const int h = int(m.size()), w = int(m[0].size());
    // Centres keep s + 1 pixels from the border so that the ring fits. With 53 rows and s = 7 they
    // run from 8 to 44, and the last ring ends at row 52.
    for (int y = s + 1; y <= h - s - 2; y++)
        for (int x = s + 1; x <= w - s - 2; x++)
        {
            // e, f and sum collect the ring's darkest level, brightest level and total.
            int e = 255, f = 0, sum = 0;
            for (int yy = y - s - 1; yy <= y + s + 1; yy++)
                for (int xx = x - s - 1; xx <= x + s + 1; xx++)
                    if (std::abs(yy - y) == s + 1 || std::abs(xx - x) == s + 1)
                        e = std::min(e, m[yy][xx]), f = std::max(f, m[yy][xx]), sum += m[yy][xx];
            // The box is changed in place. Its own ring lies outside it and is unaffected, but
            // boxes visited later read the new levels, so the order of the scan is part of the
            // result.
            for (int yy = y - s; yy <= y + s; yy++)
                for (int xx = x - s; xx <= x + s; xx++)
                {
                    // Both comparisons are strict and are made before the write. The ring has (2s
                    // + 3) squared minus (2s + 1) squared = 8s + 8 pixels, 16 for s = 1, and the
                    // division truncates.
                    const bool white = m[yy][xx] > f + a, black = m[yy][xx] < e - a;
                    if ((which != 1 && white) || (which != 0 && black))
                        m[yy][xx] = sum / (8 * s + 8);
                }
        }
}
} // namespace

// First the single-thread result is held against the plain scan above, then other thread counts
// against that result. Replacements feed later boxes, so splitting the rows must still respect the
// order of the scan.
TEST(mask_pinholes, any_thread_count_gives_the_single_scan_and_a_cancel_leaves_the_mask)
{
    std::mt19937 rng(21);
    // Speck sizes on both sides of the widest window read in one load (6: 15 bytes, 7: 17),
    // one-sided removal, and thresholds below 0 and above 255.
    const struct
    {
        // With a = 300 no pixel can be far enough from its ring, so the mask must come back
        // unchanged. With a = -5 and black only, a pixel up to four levels above the ring's
        // darkest one is still replaced.
        int speck, a, which;
        bool sparse; // lone dots on black, so that single pixels of a ring decide
    } cases[] = {{1, 20, 2, false}, {2, 20, 2, false}, {3, 20, 2, false}, {2, 0, 0, false}, {2, -5, 1, false},
                 {6, 10, 2, false}, {7, 10, 2, false}, {2, 300, 2, false}, {1, 20, 2, true}, {2, 20, 2, true}};
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
        for (const auto &c : cases)
        {
            const int speck = c.speck;
            test_buffer src(type, 67, 53);
            // Specks close together, so that replacements feed later rings.
            for (int y = 0; y < 53; y++)
                for (int x = 0; x < 67; x++)
                {
                    // Sparse masks have a white dot in one pixel of nine. The others mix one
                    // random level in seven into tiles of 9 x 7 pixels that are alternately 0 and
                    // 200.
                    const int v = c.sparse             ? (rng() % 9 == 0 ? 255 : 0)
                                  : rng() % 7 == 0 ? int(rng() % 256)
                                                   : (x / 9 + y / 7) % 2 * 200;
                    set_sample(src.get(), x, y, type == pixel_type_gray16 ? v * 257 : v);
                }
            pixel_buffer one{};
            set_processor_count(1);
            ASSERT_FALSE(remove_mask_pinholes(speck, c.a, c.which, src.get(), &one));
            // The reference works on 8-bit levels. The 16-bit samples were written as 257 times a
            // level, so dividing by 257 is exact.
            std::vector<std::vector<int>> expected(53, std::vector<int>(67));
            for (int y = 0; y < 53; y++)
                for (int x = 0; x < 67; x++)
                    expected[size_t(y)][size_t(x)] = type == pixel_type_gray16 ? mask_at(src.get(), x, y) / 257
                                                                               : mask_at(src.get(), x, y);
            pinhole_reference_scan(speck, c.a, c.which, expected);
            // Differences are counted and reported once a case instead of once a pixel.
            int wrong = 0;
            for (int y = 0; y < 53; y++)
                for (int x = 0; x < 67; x++)
                {
                    const int got = mask_at(&one, x, y), at = expected[size_t(y)][size_t(x)];
                    wrong += got != (type == pixel_type_gray16 ? at * 257 : at);
                }
            EXPECT_EQ(wrong, 0) << "type " << type << " speck " << speck << " a " << c.a << " which " << c.which;
            for (int threads : {2, 3, 8})
            {
                set_processor_count(threads);
                pixel_buffer many{};
                ASSERT_FALSE(remove_mask_pinholes(speck, c.a, c.which, src.get(), &many));
                EXPECT_TRUE(same_pixels(one, many)) << "type " << type << " speck " << speck << " threads " << threads;
                free_pixel_buffer(&many);
            }
            free_pixel_buffer(&one);
            // Lives until the end of this pass of the loop, so the normal runs above are over
            // before stopping is requested and the next case starts with the hooks restored.
            stop_request stop;
            test_buffer before(type, 67, 53);
            pixel_buffer kept{};
            // The destination begins as a copy of the mask. The cancelled call has to return true
            // and leave that copy as it was, not partly cleaned.
            copy_pixel_buffer(src.get(), &kept);
            EXPECT_TRUE(remove_mask_pinholes(speck, c.a, c.which, src.get(), &kept));
            EXPECT_TRUE(same_pixels(kept, *src.get()));
            free_pixel_buffer(&kept);
        }
    // Ends on 0 instead of the 8 threads that the last case set.
    set_processor_count(0);
}

TEST(mask_pinholes, rows_are_classified_and_brush_tips_drawn)
{
    // Class 0 is a row of zeros, 1 a row of 255 and 2 anything else, including a uniform gray. In
    // the mixed row the last pixel alone differs, so the whole row has to be looked at.
    const uint8_t mixed[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 0},
                  gray[4] = {7, 7, 7, 7};
    EXPECT_EQ(classify_mask_row(mixed, 4), 2);
    EXPECT_EQ(classify_mask_row(white, 4), 1);
    EXPECT_EQ(classify_mask_row(black, 4), 0);
    EXPECT_EQ(classify_mask_row(gray, 4), 2);
    test_buffer base(pixel_type_gray8, 3, 3);
    test_mask_state t(base.get());
    mask_window_state *s = t.s;
    // The profile is built from these settings into brush_preview, so it has to be rebuilt after
    // each change before the preview is read.
    s->paint_radius = 0.5, s->paint_softness = 100, s->paint_transparency = 0;
    build_brush_profile(s);
    ASSERT_EQ(s->brush_preview.width, 3);
    EXPECT_EQ(mask_at(&s->brush_preview, 1, 1), 255);
    EXPECT_EQ(mask_at(&s->brush_preview, 0, 1), 0);
    s->paint_radius = 10, s->paint_softness = 0;
    build_brush_profile(s);
    // The widths 3 for radius 0.5 and 21 for radius 10 are odd, so the tip has a centre pixel,
    // here (10, 10).
    ASSERT_EQ(s->brush_preview.width, 21);
    EXPECT_EQ(mask_at(&s->brush_preview, 10, 10), 255);
    EXPECT_EQ(mask_at(&s->brush_preview, 20, 10), 255); // distance 10: still inside the hard disc
    // The corner is at distance 14.1, outside the disc of radius 10.
    EXPECT_EQ(mask_at(&s->brush_preview, 20, 20), 0);
    s->paint_softness = 100;
    build_brush_profile(s);
    EXPECT_EQ(mask_at(&s->brush_preview, 10, 10), 255);
    // At distance 5 of 10 the weight is (1 + cos(pi / 2)) / 2 = 0.5, or 127.5 of 255; the
    // tolerance allows for either rounding.
    EXPECT_NEAR(mask_at(&s->brush_preview, 15, 10), 128, 1); // raised cosine at half way
    EXPECT_EQ(mask_at(&s->brush_preview, 20, 10), 0);
    s->paint_transparency = 100;
    build_brush_profile(s);
    // Full transparency empties the tip even at its centre.
    EXPECT_EQ(mask_at(&s->brush_preview, 10, 10), 0);
}

// ---- sample match -------------------------------------------------------------------------------------

struct touch_fixture
{
    // Has to be declared before t: members are constructed in the order of declaration, and t is
    // given this buffer.
    test_buffer base{pixel_type_rgb24, 40, 30};
    test_buffer src{pixel_type_gray8, 40, 30};
    test_mask_state t{base.get()};
    touch_fixture()
    {
        // Red rises with x, green falls with y and blue follows their product, so neighbouring
        // pixels differ and the picture has many levels.
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++)
                set_rgb(base.get(), x, y, 40 + x * 4, 200 - y * 5, (x * y) % 256);
        // One sample point in the middle of the 40 x 30 picture; the tests change its settings
        // through t.s->touch.
        t.s->touch.count = 1;
        t.s->touch.x[0] = 20, t.s->touch.y[0] = 15;
    }
};

TEST(mask_sample_match, thresholds_points_in_order_and_falloff)
{
    touch_fixture f;
    // A reference, so the settings changed below are those the engine reads from the state it is
    // given.
    sample_match_settings &touch = f.t.s->touch;
    pixel_buffer out{};
    // A brightness threshold of 0 selects nothing, not even the sampled pixel, although the other
    // thresholds stay open.
    touch.bthresh[0] = 0;
    ASSERT_FALSE(mask_sample_match(f.base.get(), f.src.get(), &out, f.t.s));
    EXPECT_EQ(mask_at(&out, 20, 15), 0);
    EXPECT_EQ(mask_at(&out, 0, 0), 0);
    // All thresholds 100 %, outer 0, inner 30: the whole image at full weight.
    touch.bthresh[0] = 100;
    // The corner farthest from (20, 15) is at distance 25, within the inner radius of 30, so no
    // falloff reduces the weight.
    ASSERT_FALSE(mask_sample_match(f.base.get(), f.src.get(), &out, f.t.s));
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(mask_at(&out, x, y), 255) << x << "," << y;
    // A second point subtracting everything works on the first one's result.
    touch.count = 2;
    // Mode 1 subtracts. The first point has filled the mask, and the second takes 255 away again;
    // applied to the source instead, it would leave the first point's result in place.
    touch.x[1] = 5, touch.y[1] = 5, touch.mode[1] = 1;
    ASSERT_FALSE(mask_sample_match(f.base.get(), f.src.get(), &out, f.t.s));
    EXPECT_EQ(mask_at(&out, 20, 15), 0);
    // Overlap keeps the smaller of mask and weight.
    touch.count = 1, touch.mode[0] = 2;
    // The weight is 255 across the picture, so the smaller of the two is the mask's own 90.
    fill_gray8(f.src.get(), [](int, int) { return 90; });
    ASSERT_FALSE(mask_sample_match(f.base.get(), f.src.get(), &out, f.t.s));
    EXPECT_EQ(mask_at(&out, 3, 3), 90);
    // An inner radius below 0.5 samples one pixel, which the smoothing wipes out.
    touch.mode[0] = 0, touch.inner[0] = 0.4;
    // The source goes back to empty, so that a nonzero result could come from the sample point
    // alone.
    fill_gray8(f.src.get(), [](int, int) { return 0; });
    ASSERT_FALSE(mask_sample_match(f.base.get(), f.src.get(), &out, f.t.s));
    EXPECT_EQ(mask_at(&out, 20, 15), 0);
    free_pixel_buffer(&out);
    // The last two arguments are softness and radius. Without softness the weight is 255 up to the
    // radius and 0 from it on: 9.9 is in, 10 is out.
    EXPECT_EQ(get_touch_falloff(0, 0, 0, 0, 0, 10), 255);
    EXPECT_EQ(get_touch_falloff(9.9, 0, 0, 0, 0, 10), 255);
    EXPECT_EQ(get_touch_falloff(10, 0, 0, 0, 0, 10), 0);
    // At full softness the weight follows a quarter cosine, cos(pi / 2 x d / r). Half way out that
    // is cos(pi / 4) x 255 = 180.
    EXPECT_EQ(get_touch_falloff(5, 0, 0, 0, 100, 10), round_to_int(std::cos(M_PI / 4) * 255));
    test_buffer flat(pixel_type_gray8, 6, 6);
    fill_gray8(flat.get(), [](int x, int) { return x % 2 * 100; });
    // The contrast is a standard deviation. With two fifths of the pixels at 100 it is 100 x
    // sqrt(0.4 x 0.6) = 48.99, hence 49.
    EXPECT_EQ(get_local_contrast(flat.get(), 2, 2, 2), 49); // mean 40 of 0, 100, 0, 100, 0
    // The window is clipped to columns 3 and 4, levels 100 and 0: the mean is 50 and so is the
    // deviation.
    EXPECT_EQ(get_local_contrast(flat.get(), 5, 5, 2), 50); // the last row and column never count
}

// The texture feature of every pixel, with the other three features opened wide (100 % selects
// every level), equals the window's own definition, get_local_contrast, through the point's
// table: at the picture's edges, the left-out last row and column, widths below a vector's four
// pixels, gray and colour bases and several thread counts.
TEST(mask_sample_match, texture_of_every_pixel_is_the_local_contrast)
{
    // In the 1 x 1 picture and the one with a single row the left-out last row and column leave no
    // pixel to count at all.
    const struct
    {
        uint32_t type;
        int w, h;
    } cases[] = {{pixel_type_rgb24, 1, 1},   {pixel_type_rgb24, 2, 3},   {pixel_type_rgb24, 5, 1},
                 {pixel_type_rgb24, 7, 6},   {pixel_type_rgb24, 45, 33}, {pixel_type_gray8, 3, 9},
                 {pixel_type_gray8, 38, 21}, {pixel_type_rgb48, 13, 8}};
    for (const auto &c : cases)
    {
        // Three colours scattered, so that lightness, hue and saturation each keep a few full
        // histogram bins through the smoothing while the contrast takes many values.
        test_buffer base(c.type, c.w, c.h), src(pixel_type_gray8, c.w, c.h);
        const int palette[3][3] = {{200, 40, 90}, {30, 160, 220}, {120, 120, 10}};
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
            {
                // Picks one of the three colours from the position, without a random generator;
                // the product term breaks up regular stripes, so local contrast varies from place
                // to place.
                const int *p = palette[(x * 7 + y * 3 + (x * y) % 5) % 3];
                if (c.type == pixel_type_gray8)
                    base.get()->rows[y][x] = uint8_t(p[0]);
                else if (c.type == pixel_type_rgb24)
                    set_rgb(base.get(), x, y, p[0], p[1], p[2]);
                else
                    for (int ch = 0; ch < 3; ch++)
                        reinterpret_cast<uint16_t *>(base.get()->rows[y])[3 * x + ch] = uint16_t(p[2 - ch] * 257);
            }
        test_mask_state t(base.get());
        sample_match_settings &touch = t.s->touch;
        // The inner radius of 30 covers the largest picture: from (22, 16) the farthest corner of
        // 45 x 33 is 27.2 away. The falloff is therefore full throughout and the result is the
        // table's value itself.
        touch.count = 1, touch.x[0] = c.w / 2, touch.y[0] = c.h / 2, touch.inner[0] = 30;
        touch.bthresh[0] = touch.sthresh[0] = touch.hthresh[0] = 100, touch.tthresh[0] = 30;
        int32_t histogram[256] = {};
        // Leaves out the last row and column, as the contrast window does. The histogram decides
        // which levels the table selects, so counting them would shift the selection.
        for (int y = 0; y <= c.h - 2; y++)
            for (int x = 0; x <= c.w - 2; x++)
                histogram[get_local_contrast(base.get(), x, y, 2)]++;
        uint8_t table[256];
        // The table comes from the program's own function. What is compared is thus the contrast
        // of the pixels and the histogram made from it, not how the table is built.
        build_touch_table(histogram, table, 30);
        int selected = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                selected += table[get_local_contrast(base.get(), x, y, 2)] != 0;
        // A guard for the comparison below: if the table selected nothing or everything, wrong
        // contrasts could pass unnoticed. Small pictures are exempt because they may have few
        // distinct contrasts.
        if (c.w * c.h > 200)
            EXPECT_TRUE(selected > 0 && selected < c.w * c.h) << c.w << "x" << c.h << ": " << selected;
        for (int threads : {1, 3, 0})
        {
            set_processor_count(threads);
            pixel_buffer out{};
            ASSERT_FALSE(mask_sample_match(base.get(), src.get(), &out, t.s));
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                    ASSERT_EQ(mask_at(&out, x, y), table[get_local_contrast(base.get(), x, y, 2)])
                        << c.w << "x" << c.h << " type " << c.type << " threads " << threads << " at " << x << "," << y;
            free_pixel_buffer(&out);
        }
        set_processor_count(0);
    }
}

// ---- every engine: thread counts, depths and replay ---------------------------------------------------

struct engine_case
{
    const char16_t *block; // one command block
    // Runs the engine without the command text: state, parsed record, mask before and result. Like
    // the engines it returns true on failure.
    std::function<bool(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *)> direct;
};

// Reads three commands from text, which replays them, and takes the last record's result. The
// single-thread result must equal a direct call of the engine on the mask before, and the other
// thread counts must equal the single-thread result.
TEST(mask_late_engines, replay_equals_a_direct_run_at_every_thread_count_and_depth)
{
    const int w = 45, h = 33;
    test_buffer base(pixel_type_rgb24, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            set_rgb(base.get(), x, y, (x * 9 + y) % 256, (y * 7) % 256, ((x - 20) * (x - 20) + y * y) % 256);
    colorline_record line;
    init_default_colorline(&line);
    for (int c = 0; c < 3; c++)
        line.color[0][c] = 255, line.color[1][c] = 0;
    // The colour line goes into the commands as text and to the direct calls as a record, so the
    // comparison also covers writing it out and reading it back.
    char16_t line_text[colorline_text_size];
    format_colorline(line_text, colorline_text_size, &line);
    const std::u16string lt = std::u16string(u" ") + line_text + u" ";
    // Both strings must outlive the cases, which keep bare pointers to their characters.
    const std::u16string linear = u"operation 13 mask_mode 0 linear_gradient 0.1 0.2 0.9 0.7" + lt;
    const std::u16string oval = u"operation 14 mask_mode 1 oval_gradient2 0.2 0.1 0.8 0.9 0.5 0.4 0" + lt;
    // Each block pairs with a call that spells out the same settings by hand, so a value changed
    // in one has to be changed in the other. mask_mode 0 to 3 correspond to add, subtract, overlap
    // and invert.
    const std::vector<engine_case> cases = {
        {u"operation 5 mask_mode 0 feather_radius 3 feather_style 2 feather_corners 0",
         [](mask_window_state *, const mask_operation *, const pixel_buffer *s, pixel_buffer *d) { return feather_mask(s, d, 3, 2, 0); }},
        {u"operation 5 mask_mode 0 feather_radius -2 feather_style 0 feather_corners 1",
         [](mask_window_state *, const mask_operation *, const pixel_buffer *s, pixel_buffer *d) { return feather_mask(s, d, -2, 0, 1); }},
        {u"operation 7 mask_mode 2 colorspace 1 sample ff minb1 0 maxb1 400 minb2 0 maxb2 1024 minb3 100 maxb3 900 "
         u"minw1 50 maxw1 300 minw2 0 maxw2 1024 minw3 200 maxw3 800",
         [&](mask_window_state *st, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         {
             // The same limits as in the command: the three minb and maxb pairs first, then the
             // three minw and maxw pairs.
             const int32_t l[12] = {0, 400, 0, 1024, 100, 900, 50, 300, 0, 1024, 200, 800};
             return prepare_mask_destination(s, d) ||
                    mask_color_range(s, d, pixel_type_rgb24, 1, l, st->base_pixels, mask_combine_overlap);
         }},
        {u"operation 11 mask_mode 0 separate_color2 808080 -1 -1 separate_color10 2040a0 -1 -1",
         [&](mask_window_state *st, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         {
             // The text numbers the entries from 1, the arrays from 0, so separate_color2 and
             // separate_color10 are entries 1 and 9. The colour's hex digits run blue, green, red:
             // 2040a0 is red a0, green 40 and blue 20.
             separate_fixture f;
             f.off[1] = f.off[9] = 0;
             f.rgb[1][0] = f.rgb[1][1] = f.rgb[1][2] = 128;
             f.rgb[9][0] = 0xa0, f.rgb[9][1] = 0x40, f.rgb[9][2] = 0x20;
             // This engine writes into a destination that must already exist, so it is prepared
             // from the source first; feather, pinholes, median and sample match get the empty
             // buffer directly.
             return prepare_mask_destination(s, d) ||
                    mask_separate(st->base_pixels, s, d, f.off, f.rgb, mask_combine_add);
         }},
        {u"operation 12 mask_mode 3 texture_method 1 texture_size 2 texture_thresh0 10 texture_thresh1 90",
         [&](mask_window_state *st, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         {
             // The texture engine reads its thresholds from the state, not from its arguments, so
             // they are set here before the call.
             st->texture_thresh0 = 10, st->texture_thresh1 = 90;
             return prepare_mask_destination(s, d) ||
                    mask_texture(st->base_pixels, s, d, 1, 2, mask_combine_invert, st);
         }},
        {linear.c_str(),
         [&](mask_window_state *st, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         {
             // The command gives the points as fractions of the picture, and the engine takes
             // pixels. The fraction is of w - 1 and h - 1, so 1 is the last pixel: 0.1 x 44 = 4.4.
             return prepare_mask_destination(s, d) ||
                    mask_linear_gradient(0.1 * (w - 1), 0.2 * (h - 1), 0.9 * (w - 1), 0.7 * (h - 1), &line, s, d,
                                         mask_combine_add, st);
         }},
        {oval.c_str(),
         [&](mask_window_state *st, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         {
             return prepare_mask_destination(s, d) ||
                    mask_oval_gradient(0.2 * (w - 1), 0.1 * (h - 1), 0.8 * (w - 1), 0.9 * (h - 1), 0.5, 0.4, 0, &line, s,
                                       d, mask_combine_subtract, st);
         }},
        {u"operation 15 mask_mode 0 pinhole 2 20 2",
         [](mask_window_state *, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         { return remove_mask_pinholes(2, 20, 2, s, d); }},
        {u"operation 16 mask_mode 0 median 2 1",
         [](mask_window_state *, const mask_operation *, const pixel_buffer *s, pixel_buffer *d)
         { return median_filter_mask(2, 1, s, d); }},
        {u"operation 31 mask_mode 0 touch_current 0 touch_npts 2 touch_feather 2 touch0_x 20 touch0_y 15 touch0_inner 6 "
         u"touch0_outer 20 touch0_mode 0 touch0_softness 50 touch0_bthresh 60 touch0_sthresh 100 touch0_hthresh 100 "
         u"touch0_tthresh 100 touch1_x 5 touch1_y 5 touch1_inner 3 touch1_mode 1 touch1_bthresh 100 touch1_sthresh 70 "
         u"touch1_hthresh 100 touch1_tthresh 100",
         [](mask_window_state *st, const mask_operation *op, const pixel_buffer *s, pixel_buffer *d)
         {
             // Takes the settings from the parsed record, since the command names only some of
             // them and the rest keep the values they had after parsing.
             st->touch = op->params.touch;
             return mask_sample_match(st->base_pixels, s, d, st);
         }},
    };
    // The mask before: a left half with a soft ramp and a few specks.
    const std::u16string before = u"command1 operation 20 mask_mode 0 command2 operation 13 mask_mode 3 "
                                  u"linear_gradient 0 0.5 1 0.5" + lt;
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (const engine_case &c : cases)
        {
            // The first two commands build the mask before, the third is the engine under test, so
            // n_op is 3.
            const std::u16string text = u"mask 0 mask16 " + std::u16string(sixteen ? u"1" : u"0") + u" n_op 3 " +
                                        before + u"command3 " + c.block;
            pixel_buffer first{};
            for (int threads : {1, 2, 3, 8})
            {
                set_processor_count(threads);
                // A fresh state for each thread count, so a run cannot pick up results or settings
                // that an earlier one left.
                test_mask_state t(base.get(), sixteen);
                t.read(text);
                // Makes sure that all three commands became records; otherwise last would not be
                // the engine under test.
                ASSERT_EQ(t.records(), 3) << std::string(text.begin(), text.end());
                const mask_operation *op = t.s->op_list->last;
                if (threads == 1)
                {
                    // The record belongs to t, which ends with this pass of the loop, so the
                    // reference for the other thread counts must be a copy. It also means that 1
                    // has to stay first in the list.
                    copy_pixel_buffer(&op->result, &first);
                    // The same engine run directly on the mask before gives the same bytes.
                    pixel_buffer direct{};
                    if (!c.direct(t.s, op, &op->prev->result, &direct))
                        EXPECT_TRUE(same_pixels(direct, op->result))
                            << "16:" << sixteen << " " << std::string(c.block, c.block + 14);
                    free_pixel_buffer(&direct);
                }
                else
                    EXPECT_TRUE(same_pixels(first, op->result))
                        << "threads " << threads << " 16:" << sixteen << " " << std::string(c.block, c.block + 14);
            }
            free_pixel_buffer(&first);
        }
    // Leaves the thread count at 0 and not at the 8 of the last run.
    set_processor_count(0);
}

} // namespace
