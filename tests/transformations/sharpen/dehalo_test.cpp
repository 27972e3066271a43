// Dehalo through its run entry: a white line between black and mid gray is a light halo of the
// gray side, found in the 16 directions and flattened or painted on the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/transformations/sharpen/sharpening_fixture.h"

namespace
{

// Builds images with a known halo, sends them through the run entry with a settings line and
// checks the picture or map left in result->output. The hand-made cases use one edge picture, so
// the expected levels can be read off its three flat areas. The last test takes the opposite
// approach: a slow per-pixel reference, kept independent of the command's own code, computes the
// whole expected image for noisy input. Its helpers build on each other, from reading a stored
// sample, to blending a sample between pixels, to choosing among 16 directions.
class dehalo_test : public sharpening_test
{
protected:
    // Black columns 0..4, the halo column 5, mid gray 6..10.
    pixel_buffer &edge(uint32_t type, int halo)
    {
        pixel_buffer &b = input(type, 11, 9);
        // The depth test relies on the order of the type constants: the 16-bit types used here
        // compare at or above gray16. Multiplying by 257 carries 8-bit levels to 16 bits exactly,
        // so 255 becomes 65535 and 128 becomes 32896.
        const bool wide = type >= pixel_type_gray16;
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                for (int c = 0; c < channels; c++)
                    set(b, x, y, c, x < 5 ? 0 : x == 5 ? (wide ? halo * 257 : halo) : (wide ? 128 * 257 : 128));
        return b;
    }
};

} // namespace

TEST_F(dehalo_test, a_light_line_beside_gray_takes_the_gray_and_nothing_else_moves)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        const int mid = type >= pixel_type_gray16 ? 128 * 257 : 128;
        pixel_buffer &b = edge(type, 255);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        // The points sampled lie 2 * radius away, so for column 5 at radius 1 the horizontal pair
        // is column 7 (128) and column 3 (0). The line at 255 is above both and takes the nearer
        // level, 128.
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                ASSERT_EQ(get(result->output, x, y), x == 5 ? mid : get(b, x, y)) << type << " " << x << "," << y;
        // Looking for dark halos finds none; nor does radius 0.
        for (const char16_t *line : {u" remove 1 radius 1 halo_detect 0", u" remove 0 radius 0 halo_detect 0"})
        {
            // At radius 0 both points fall on the pixel itself, so neither can lie strictly
            // between it and the other.
            ASSERT_EQ(run(u"dehalo", line), 0);
            EXPECT_TRUE(same_rows(b, result->output)) << type;
        }
    }
}

TEST_F(dehalo_test, the_map_paints_light_red_and_dark_green_and_both_shows_dark)
{
    pixel_buffer &b = edge(pixel_type_gray8, 255);
    ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    // Pixels are stored blue, green, red, so index 2 is the red that marks a light halo and index
    // 1 the green of a dark one.
    EXPECT_EQ(px8(result->output, 5, 4)[2], 255);
    EXPECT_EQ(px8(result->output, 5, 4)[1], 0);
    EXPECT_EQ(px8(result->output, 2, 4)[2], 0);
    // A dark line between white and gray is a dark halo of the gray side.
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < 5; x++)
            *px8(b, x, y) = 255;
    for (int32_t y = 0; y < b.height; y++)
        *px8(b, 5, y) = 0;
    // Column 5 is now 0 with 255 on its left and 128 on its right, so 128 is the nearer level and
    // the pixel counts as dark. Remove 2 looks for both kinds.
    ASSERT_EQ(run(u"dehalo", u" remove 2 radius 1 halo_detect 1"), 0);
    EXPECT_EQ(px8(result->output, 5, 4)[1], 255);
    EXPECT_EQ(px8(result->output, 5, 4)[2], 0);
    // At amount 0 the map stays black.
    ASSERT_EQ(run(u"dehalo", u" remove 2 radius 1 halo_detect 1" + amount_key(u"0", u"-1", 0)), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(px8(result->output, 5, 4)[c], 0);
}

TEST_F(dehalo_test, the_map_blends_with_gray_and_deep_inputs_as_colour)
{
    // At half amount the map meets the input converted to 8-bit RGB: a gray 16-bit line of
    // 255 * 257 blends with red to (255, 128, 128) give or take the rounding.
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16, pixel_type_rgb48})
    {
        edge(type, 255);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 1" + amount_key(u"0.5", u"-1", 0)), 0);
        ASSERT_EQ(result->output.type, pixel_type_rgb24);
        // Red is 255 in both the map and the line, so it survives the blend; green and blue meet a
        // 0 in the map and fall to about 128.
        EXPECT_EQ(px8(result->output, 5, 4)[2], 255) << type;
        EXPECT_NEAR(px8(result->output, 5, 4)[1], 128, 1) << type;
        // Column 8 has no halo, so its map pixel is black and half of the gray 128 is left.
        EXPECT_NEAR(px8(result->output, 8, 4)[0], 64, 1) << type;
    }
}

TEST_F(dehalo_test, thresholds_in_levels_and_refused_settings)
{
    // A line 13 levels above the gray passes the 8-bit threshold 0.05 (13); 12 does not.
    for (auto [halo, moved] : {std::pair{141, true}, {140, false}})
    {
        // The share 0.05 of 255 is 12.75, which rounds to 13 levels. 141 - 128 = 13 just meets it,
        // while 140 - 128 = 12 falls short and the line stays as it was.
        edge(pixel_type_gray8, halo);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        EXPECT_EQ(*px8(result->output, 5, 4), moved ? 128 : halo) << halo;
    }
    // 16-bit: 3277 levels.
    for (auto [step, moved] : {std::pair{3277, true}, {3276, false}})
    {
        pixel_buffer &b = edge(pixel_type_gray16, 0);
        // The halo argument of edge moves in steps of 257 on deep types, so the column is
        // rewritten here to set it a single level apart. 0.05 of 65535 is 3276.75, rounded to
        // 3277.
        for (int32_t y = 0; y < b.height; y++)
            *px16(b, 5, y) = uint16_t(128 * 257 + step);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        EXPECT_EQ(*px16(result->output, 5, 4), moved ? 128 * 257 : 128 * 257 + step) << step;
    }
    for (const char16_t *line : {u" radius -1", u" halo_threshold -0.1", u" difference_threshold -1"})
    {
        edge(pixel_type_gray8, 255);
        EXPECT_EQ(run(u"dehalo", line), 1);
        EXPECT_NE(std::u16string(result->error_text).find(u"negative"), std::u16string::npos);
    }
}

namespace
{

// Dehalo worked out pixel by pixel: each direction's two points sampled bilinearly, their
// levels tested against the pixel's own, the best pass by the difference across the edge.
int dehalo_reference_at(const pixel_buffer &b, int32_t x, int32_t y, int c)
{
    const int channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    // The index counts samples, not bytes, so the row pointer must be cast to 16 bits before it is
    // applied.
    const size_t i = size_t(x) * channels + c;
    return b.type >= pixel_type_gray16 ? reinterpret_cast<const uint16_t *>(b.rows[y])[i] : b.rows[y][i];
}

// Blends the four pixels around a fractional point with integer weights. The flag tells the caller
// whether the point lies in the image; the 0 returned outside is no level and must not be used.
int dehalo_reference_sample(const pixel_buffer &b, double fx, double fy, int c, bool *inside)
{
    *inside = fx >= 0 && fx <= b.width - 1 && fy >= 0 && fy <= b.height - 1;
    if (!*inside)
        return 0;
    auto axis = [](double f, int32_t size, int *lo, int *hi)
    {
        // Truncation equals rounding down here because negative positions have already been turned
        // away. At f = 2.828 the pair is 2 and 3 with weight int(0.828 * 256) = 211.
        const int i = int(f);
        int w = std::min(255, int((f - i) * 256));
        *lo = i, *hi = i + 1;
        // The pair must stay inside the image: a single-pixel axis uses pixel 0 twice, and a point
        // on the last pixel uses the last two with the top weight 255 instead of reading one past
        // the end.
        if (size == 1)
            *lo = *hi = 0;
        else if (i == size - 1)
            *lo = size - 2, *hi = size - 1, w = 255;
        return w;
    };
    int xa, xb, ya, yb;
    const int wx = axis(fx, b.width, &xa, &xb), wy = axis(fy, b.height, &ya, &yb);
    const bool wide = b.type >= pixel_type_gray16;
    // The two depths use different mixing functions, and the reference has to follow that choice
    // or its rounding would differ.
    auto mix = [wide](int p, int q, int w) { return wide ? mix8(p, q, w) : mix8_table(p, q, w); };
    // Each mix gives a rounded integer, so the order counts: first along both rows, then between
    // them.
    return mix(mix(dehalo_reference_at(b, xa, ya, c), dehalo_reference_at(b, xb, ya, c), wx),
               mix(dehalo_reference_at(b, xa, yb, c), dehalo_reference_at(b, xb, yb, c), wx), wy);
}

// The corrected image (map off) or the map, at full amount, as the run entry makes it.
void dehalo_reference(const pixel_buffer &in, int remove, double radius, double ht_share, double dt_share,
                      bool map, pixel_buffer *out)
{
    const int channels = in.type == pixel_type_rgb24 || in.type == pixel_type_rgb48 ? 3 : 1;
    const int full = in.type >= pixel_type_gray16 ? 65535 : 255;
    // Shares become whole levels of the input's depth. The 1.5 used in the last case gives 383 for
    // 8-bit samples, more than two levels can differ.
    const int ht = int(std::lround(ht_share * full)), dt = int(std::lround(dt_share * full));
    // Pixels without a halo are never written below, so they keep the copied input, or the black
    // that the map needs from its allocation.
    ASSERT_FALSE(map ? alloc_pixel_buffer(out, pixel_type_rgb24, in.width, in.height, 72.0)
                     : copy_pixel_buffer(&in, out));
    // A colour pixel is judged by the truncated mean of its channels: 100, 101 and 103 give 304 /
    // 3 = 101.
    auto level = [&](const int *v) { return channels == 1 ? v[0] : (v[0] + v[1] + v[2]) / 3; };
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
        {
            int own[3];
            for (int c = 0; c < channels; c++)
                own[c] = dehalo_reference_at(in, x, y, c);
            const int o = level(own);
            int best[2] = {0, 0}, chosen[2][3] = {};
            // Steps of 22.5 degrees go round the full circle, so each pair of opposite points is
            // met twice with its roles swapped. That is why only the first point needs to be
            // considered as the replacement.
            for (int i = 0; i < 16; i++)
            {
                const double angle = (90.0 - 22.5 * i) * 3.14159265358979323846 / 180.0;
                // Rounding to thousandths turns the tiny cosine of 90 degrees into a true 0.
                // Without it, column 0 minus that remainder would count as outside the image. It
                // also fixes the diagonal at radius 1 to 1.414 pixels.
                const double ox = 2 * radius * (std::round(std::cos(angle) * 1000) / 1000),
                             oy = 2 * radius * (std::round(std::sin(angle) * 1000) / 1000);
                int first[3], second[3];
                bool in1 = true, in2 = true;
                for (int c = 0; c < channels; c++)
                {
                    // The vertical offset is subtracted because rows are numbered downwards while
                    // angles turn upwards.
                    first[c] = dehalo_reference_sample(in, x + ox, y - oy, c, &in1);
                    second[c] = dehalo_reference_sample(in, x - ox, y + oy, c, &in2);
                }
                // A direction counts only when both points are in the image, so pixels near the
                // border have fewer directions to choose from.
                if (!in1 || !in2)
                    continue;
                const int a = level(first), b = level(second), score = std::abs(a - b);
                // The first point must lie strictly between the far side and the pixel. With 0,
                // 128 and 255 the edge is 128 levels and the halo 127, both over a threshold of
                // 13.
                const bool light = remove != 1 && b < a && a < o && a - b >= dt && o - a >= ht;
                const bool dark = remove != 0 && o < a && a < b && b - a >= dt && a - o >= ht;
                // Light and dark candidates are ranked apart. The strict comparison keeps the
                // earliest direction when scores are equal.
                for (int kind : {0, 1})
                    if ((kind ? dark : light) && score > best[kind])
                    {
                        best[kind] = score;
                        std::copy(first, first + channels, chosen[kind]);
                    }
            }
            // A dark halo wins when both kinds pass, whatever their scores.
            const int kind = best[1] ? 1 : best[0] ? 0 : -1;
            if (kind < 0)
                continue;
            if (map)
            {
                uint8_t *q = px8(*out, x, y);
                q[1] = kind == 1 ? 255 : 0, q[2] = kind == 0 ? 255 : 0;
            }
            else
                for (int c = 0; c < channels; c++)
                    if (in.type >= pixel_type_gray16)
                        reinterpret_cast<uint16_t *>(out->rows[y])[size_t(x) * channels + c] = uint16_t(chosen[kind][c]);
                    else
                        out->rows[y][size_t(x) * channels + c] = uint8_t(chosen[kind][c]);
        }
}

} // namespace

// Over an image wider than the kernel's chunks of columns, with ridges and noise that make
// halos everywhere, every pixel is the reference's, for radii whole and fractional, both kinds
// of halo, the map, deep samples and thresholds no level can reach.
TEST_F(dehalo_test, every_pixel_matches_the_directions_worked_out_one_by_one)
{
    struct dehalo_case
    {
        uint32_t type;
        // 0 looks for light halos, 1 for dark ones and 2 for both.
        int remove;
        double radius, ht, dt;
        bool map;
    } cases[] = {
        {pixel_type_rgb24, 2, 1, 0.05, 0.05, false}, {pixel_type_rgb24, 0, 2.7, 0.02, 0.1, false},
        {pixel_type_rgb24, 2, 1.3, 0.05, 0.05, true}, {pixel_type_gray8, 1, 0.4, 0.01, 0.01, false},
        {pixel_type_rgb48, 2, 1, 0.05, 0.05, false},  {pixel_type_gray16, 2, 3.5, 0.03, 0.02, true},
        {pixel_type_rgb24, 2, 1, 0.05, 1.5, false},
    };
    for (const dehalo_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " radius " << c.radius << " remove " << c.remove);
        pixel_buffer &b = input(c.type, 601, 13);
        const int channels = c.type == pixel_type_rgb24 || c.type == pixel_type_rgb48 ? 3 : 1;
        const bool wide = c.type >= pixel_type_gray16;
        uint32_t seed = 12345;
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                for (int ch = 0; ch < channels; ch++)
                {
                    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same
                    // noise on every platform.
                    seed = seed * 1664525u + 1013904223u;
                    // Slanted stripes repeat every seven columns, a bright one next to a dark one
                    // on mid gray, and shift by two columns per row.
                    const int ridge = (x + 2 * y) % 7 == 0 ? 250 : (x + 2 * y) % 7 == 1 ? 10 : 128;
                    // The top four bits give noise from -8 to 7. Adding 20 per channel keeps the
                    // channels different, so a mix-up between them would show.
                    const int v = std::clamp(ridge + int(seed >> 28) - 8 + 20 * ch, 0, 255);
                    set(b, x, y, ch, wide ? v * 257 + int(seed >> 26 & 63) : v);
                }
        pixel_buffer expected{};
        dehalo_reference(b, c.remove, c.radius, c.ht, c.dt, c.map, &expected);
        std::u16string line = u" remove " + utf8_to_utf16(std::to_string(c.remove)) + u" radius " +
                              utf8_to_utf16(std::to_string(c.radius)) + u" halo_threshold " +
                              utf8_to_utf16(std::to_string(c.ht)) + u" difference_threshold " +
                              utf8_to_utf16(std::to_string(c.dt)) + u" halo_detect " + (c.map ? u"1" : u"0");
        ASSERT_EQ(run(u"dehalo", line), 0);
        ASSERT_EQ(result->output.type, expected.type);
        int differing = 0, moved = 0;
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                for (int ch = 0; ch < (c.map ? 3 : channels); ch++)
                {
                    differing += get(result->output, x, y, ch) != get(expected, x, y, ch);
                    // Counts what the reference itself changed, so that a case in which no halo
                    // occurs cannot pass unnoticed.
                    moved += c.map ? get(expected, x, y, ch) != 0 : get(expected, x, y, ch) != get(b, x, y, ch);
                }
        EXPECT_EQ(differing, 0);
        // Only the unreachable threshold finds nothing.
        EXPECT_EQ(moved > 0, c.dt <= 1) << moved;
        // The reference allocates a new buffer for each case, and the test owns it.
        free_pixel_buffer(&expected);
    }
}
