// Speck Removal: the falloff, the end points of the directional lines, each method on light and
// dark specks with the Remove choices, the patch search (against a plain search of its own
// definition), and the settings text with its older forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "image/image_tree.h"
#include "tools/speck.h"
#include "transformations/transformation_table.h"

namespace
{

// A gray 8-bit picture: 100 everywhere but a 3 x 3 speck of value v around (20, 20).
void speck_picture(pixel_buffer *b, int v)
{
    ASSERT_FALSE(alloc_pixel_buffer(b, pixel_type_gray8, 41, 41, 72));
    for (int y = 0; y < 41; y++)
        for (int x = 0; x < 41; x++)
            b->rows[y][x] = uint8_t(std::abs(x - 20) <= 1 && std::abs(y - 20) <= 1 ? v : 100);
}

class speck_test : public ::testing::Test
{
protected:
    image *source = nullptr, *step = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
        ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 0, bypass_active, u"Speck Removal"));
    }
    void TearDown() override { destroy_image_root(); }

    uint8_t run(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        const uint8_t failed = find_transformation(u"speck")->run(source, step, args.count, args.tokens);
        free_args(&args);
        return failed;
    }
};

} // namespace

TEST(speck, falloff_is_flat_then_falls_linearly_to_the_rim)
{
    EXPECT_EQ(compute_speck_falloff(9, 0, 10, 0), 1) << "softness 0: a hard edge";
    EXPECT_EQ(compute_speck_falloff(11, 0, 10, 0), 0);
    EXPECT_EQ(compute_speck_falloff(5, 0, 10, 0.5), 1) << "flat out to (1 - f) r";
    EXPECT_NEAR(compute_speck_falloff(6, 8, 10, 0.5), 0, 1e-12) << "0 at r";
    EXPECT_NEAR(compute_speck_falloff(0, 5, 10, 1), 0.5, 1e-12) << "softness 1: linear from the centre";
}

TEST(speck, end_points_lie_on_the_circle_and_the_centre_takes_their_mean)
{
    pixel_buffer b{};
    speck_picture(&b, 0);
    double p1x, p1y, p2x, p2y, w1, w2;
    ASSERT_FALSE(get_speck_sample_points(&b, 20, 20, 5, 0.3, 20, 20, &p1x, &p1y, &p2x, &p2y, &w1, &w2));
    EXPECT_NEAR(std::hypot(p1x - 20, p1y - 20), 5, 1e-9);
    EXPECT_NEAR(p1x + p2x, 40, 1e-9) << "opposite ends";
    EXPECT_EQ(w1, 0.5);
    EXPECT_EQ(w2, 0.5);
    // Horizontal lines: a pixel right of the centre leans on the right end.
    ASSERT_FALSE(get_speck_sample_points(&b, 20, 20, 5, 0, 22, 20, &p1x, &p1y, &p2x, &p2y, &w1, &w2));
    EXPECT_DOUBLE_EQ(p1x, 25);
    EXPECT_DOUBLE_EQ(w1, 0.7) << "3 from the right end, 7 from the left";
    // At the left edge the end outside the image weighs nothing.
    ASSERT_FALSE(get_speck_sample_points(&b, 2, 20, 5, 0, 1, 20, &p1x, &p1y, &p2x, &p2y, &w1, &w2));
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(w1, 1);
    EXPECT_TRUE(get_speck_sample_points(&b, 20, 20, 5, 0, 25, 20, &p1x, &p1y, &p2x, &p2y, &w1, &w2))
        << "on the circle the pixel is skipped";
    free_pixel_buffer(&b);
}

TEST(speck, every_method_removes_a_speck_and_the_remove_choice_spares_the_other_kind)
{
    for (int method = 0; method <= 3; method++)
        for (int light : {0, 1})
        {
            const int v = light ? 250 : 10;
            // Mode 0 removes both kinds; mode 1 spares dark specks, mode 2 light ones.
            for (int mode = 0; mode <= 3; mode++)
            {
                pixel_buffer b{};
                speck_picture(&b, v);
                speck_entry s;
                s.x = s.y = 20, s.radius = 3, s.outer_factor = 2, s.strength = 1, s.softness = 0;
                s.mode = mode, s.method = method;
                remove_speck(&b, s);
                const bool removes = mode == 0 || (mode == 1 && light) || (mode == 2 && !light);
                SCOPED_TRACE(testing::Message() << "method " << method << " light " << light << " mode " << mode);
                if (removes)
                    EXPECT_NEAR(b.rows[20][20], 100, 2);
                else
                    EXPECT_EQ(b.rows[20][20], v);
                EXPECT_EQ(b.rows[20][30], 100) << "outside the speck nothing moves";
                // Strength 0 changes nothing.
                speck_picture(&b, v);
                s.strength = 0;
                remove_speck(&b, s);
                EXPECT_EQ(b.rows[20][20], v);
                free_pixel_buffer(&b);
            }
        }
}

TEST(speck, patch_search_finds_the_matching_surroundings_and_tells_no_candidate_apart)
{
    // Noise, and the 13 x 13 neighbourhood of (60, 30) copied around (30, 30).
    pixel_buffer b{};
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb24, 80, 60, 72));
    uint32_t seed = 7;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 240; x++)
            b.rows[y][x] = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    for (int y = -6; y <= 6; y++)
        for (int x = 0; x < 39; x++)
            b.rows[30 + y][3 * 24 + x] = b.rows[30 + y][3 * 54 + x];
    int32_t sx = 0, sy = 0;
    ASSERT_TRUE(find_speck_patch(&b, 30, 30, 4, 36, &sx, &sy));
    EXPECT_EQ(sx, 60);
    EXPECT_EQ(sy, 30);
    free_pixel_buffer(&b);

    // One pixel: it is the speck's own, so no pair can count.
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_gray8, 1, 1, 72));
    EXPECT_FALSE(find_speck_patch(&b, 0, 0, 1, 3, &sx, &sy));
    free_pixel_buffer(&b);
}

namespace
{

// The search by its definition: every pair of the two windows that lies on the image and
// outside the speck's square from either centre, scored pixel by pixel; the first lowest wins.
bool plain_speck_search(const pixel_buffer *b, int cx, int cy, int r, int outer, int *bx, int *by)
{
    const int c = outer - r + 1, e = int(std::lround(r * 1.1));
    const int channels = b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48 ? 3 : 1;
    const bool wide = b->type == pixel_type_gray16 || b->type == pixel_type_rgb48;
    const auto at = [&](int x, int y, int k) -> double
    {
        return wide ? double(reinterpret_cast<const uint16_t *>(b->rows[y])[x * channels + k])
                    : double(b->rows[y][x * channels + k]);
    };
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < b->width && y < b->height; };
    double best = -1;
    for (int sy = std::max(cy - c, -e); sy <= std::min(cy + c, b->height - 1 + e); sy++)
        for (int sx = std::max(cx - c, -e); sx <= std::min(cx + c, b->width - 1 + e); sx++)
        {
            if (std::abs(sx - cx) <= r && std::abs(sy - cy) <= r)
                continue;
            double sum = 0;
            int n = 0;
            for (int oy = -e; oy <= e; oy++)
                for (int ox = -e; ox <= e; ox++)
                {
                    if (!inside(cx + ox, cy + oy) || !inside(sx + ox, sy + oy) ||
                        (std::abs(ox) < r && std::abs(oy) < r) ||
                        (std::abs(sx + ox - cx) < r && std::abs(sy + oy - cy) < r))
                        continue;
                    for (int k = 0; k < channels; k++)
                        sum += (at(cx + ox, cy + oy, k) - at(sx + ox, sy + oy, k)) *
                               (at(cx + ox, cy + oy, k) - at(sx + ox, sy + oy, k));
                    n++;
                }
            const double v = n > 0 ? std::sqrt(sum / n) : -1;
            if (v >= 0 && (best < 0 || v < best))
                best = v, *bx = sx, *by = sy;
        }
    return best >= 0;
}

} // namespace

TEST(speck, patch_search_equals_the_plain_search_near_edges_and_its_own_square)
{
    // A gentle slope with noise: the nearest candidates win, and their windows overlap the
    // speck's square, so a miscounted pair moves the winner.
    struct search_case
    {
        uint32_t type;
        int cx, cy, r, outer;
    };
    // Centres on the edges and corners and inside, reaches short and past the image.
    std::vector<search_case> cases = {
        {pixel_type_rgb24, 20, 15, 3, 9},  {pixel_type_rgb24, 1, 2, 4, 12},  {pixel_type_gray8, 38, 28, 2, 7},
        {pixel_type_gray8, 20, 15, 5, 15}, {pixel_type_rgb48, 3, 27, 3, 10}, {pixel_type_gray16, 20, 15, 1, 6},
        {pixel_type_rgb24, 20, 15, 1, 2},  {pixel_type_rgb24, 0, 0, 2, 40},  {pixel_type_gray8, 39, 0, 3, 30},
    };
    uint32_t pick = 5;
    const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    for (int i = 0; i < 24; i++)
    {
        const auto next = [&pick](uint32_t n) { return int((pick = pick * 1664525 + 1013904223) >> 8) % int(n); };
        const int r = 1 + next(5);
        cases.push_back({types[i % 4], next(40), next(30), r, r + 1 + next(3 * r)});
    }
    for (const search_case &t : cases)
    {
        pixel_buffer b{};
        ASSERT_FALSE(alloc_pixel_buffer(&b, t.type, 40, 30, 72));
        const bool wide = t.type == pixel_type_gray16 || t.type == pixel_type_rgb48;
        const int samples = 40 * (t.type == pixel_type_rgb24 || t.type == pixel_type_rgb48 ? 3 : 1);
        uint32_t seed = 11;
        for (int y = 0; y < 30; y++)
            for (int i = 0; i < samples; i++)
            {
                const int v = 40 + i + y * 2 + int((seed = seed * 1664525 + 1013904223) >> 28);
                if (wide)
                    reinterpret_cast<uint16_t *>(b.rows[y])[i] = uint16_t(v * 257 + (seed >> 20) % 200);
                else
                    b.rows[y][i] = uint8_t(v);
            }
        int32_t sx = -9, sy = -9;
        int ex = -9, ey = -9;
        const bool found = find_speck_patch(&b, t.cx, t.cy, t.r, t.outer, &sx, &sy);
        EXPECT_EQ(found, plain_speck_search(&b, t.cx, t.cy, t.r, t.outer, &ex, &ey)) << t.type << " " << t.cx;
        if (found)
        {
            EXPECT_EQ(sx, ex) << t.type << " at " << t.cx << "," << t.cy << " r " << t.r;
            EXPECT_EQ(sy, ey) << t.type << " at " << t.cx << "," << t.cy << " r " << t.r;
        }
        free_pixel_buffer(&b);
    }
}

TEST_F(speck_test, lines_replay_in_the_present_form_and_older_forms_read_as_they_were)
{
    speck_picture(&source->output, 250);
    ASSERT_EQ(run(u"speck 0 nx 41 ny 41 radius 5 nspecks 1 speck_v40 0.5 0.5 3 1 1 0 0 2"), 0);
    EXPECT_NEAR(step->output.rows[20][20], 100, 2);
    const std::u16string written = step->command_line;
    EXPECT_NE(written.find(u"softness 0 mode 0 method 1 display 2"), std::u16string::npos)
        << "a missing softness reads as 0";
    EXPECT_NE(written.find(u"nspecks 1  speck_v40 0.5 0.5 3 1 1 0 0 2"), std::u16string::npos);

    // The oldest form of index 0 comes first: Directional Interpolation, softness 0, reach 1.
    ASSERT_EQ(run(u"speck 0 nx 41 ny 41 nspecks 1 speck0 0.5 0.5 3 1 0 speck_v40 0.5 0.5 3 2 1 0.5 0 1"), 0);
    EXPECT_NE(std::u16string(step->command_line).find(u"speck_v40 0.5 0.5 3 1 1 0 0 0"), std::u16string::npos);

    // A count beyond the list reads 1000 specks; radius and reach keep their ranges.
    ASSERT_EQ(run(u"speck 0 nx 41 ny 41 nspecks 5000 speck_v40 0.5 0.5 900 9 1 0 0 1"), 0);
    const std::u16string capped = step->command_line;
    EXPECT_NE(capped.find(u"nspecks 1000 "), std::u16string::npos);
    EXPECT_NE(capped.find(u"speck_v40 0.5 0.5 250 4 1 0 0 1"), std::u16string::npos);

    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 8, 8, 72));
    EXPECT_NE(run(u"speck 0"), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
}
