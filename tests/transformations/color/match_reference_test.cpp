// Match Reference: a target rendered from its own wanted colours analyses cleanly, its curves
// pass through the patch points and it changes the image little; patches that are not uniform
// are named; no reference gives a copy; the gray scale applies curves only; and the colour
// match tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/pixel_color.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color/color_match_tables.h"
#include "transformations/color/match_reference_analysis.h"

namespace
{

// The corners and densities here repeat those in default_match_settings, so a run through the
// entry and a direct analyze_target call look for the patches in the same places. Keep the two in
// step.
std::u16string match_line(int target_type, int do_color)
{
    const std::string line = "match_reference 0 target_type " + std::to_string(target_type) + " do_color " +
                             std::to_string(do_color) +
                             " black_density 2.3000 white_density 0.0500 cx0 0.0000 cy0 0.0000 cx1 0.0000 cy1 1.0000 "
                             "cx2 1.0000 cy2 1.0000 cx3 1.0000 cy3 0.0000 display 2 sync_scroll 1 auto_preview 1";
    // The text is plain ASCII, so widening each char to a char16_t gives correct UTF-16 without a
    // converter.
    return std::u16string(line.begin(), line.end());
}

match_reference_settings default_match_settings(int target_type)
{
    // Value-initialising clears the fields that are not set below, so no setting is left
    // indeterminate.
    match_reference_settings s{};
    s.target_type = target_type;
    s.do_color = 2;
    s.black_density = 2.3;
    s.white_density = 0.05;
    // The corners go round the unit square: (0,0), (0,1), (1,1), (1,0). They span the whole image,
    // which is how render_target draws the target.
    const double cx[4] = {0, 0, 1, 1}, cy[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; k++)
        s.cx[k] = cx[k], s.cy[k] = cy[k];
    return s;
}

class match_reference_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *reference = nullptr;
    image *result = nullptr;
    // Holds the matrix and gamma that render_target draws with. It is kept apart from the state a
    // test analyses into, so measuring cannot alter the colours being drawn.
    std::unique_ptr<match_analysis> wanted_state = std::make_unique<match_analysis>();

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top(u"Photo");
        reference = top(u"Target");
        // The reference is not linked here. A test that wants one sets result->inputs[0] itself,
        // and without_a_usable_reference depends on the first run having none.
        result = after(source, u"Match Reference", 0, 1);
        const profile_view working = get_working_profile(true);
        // Must run before render_target, which reads both the matrix and the gamma from
        // wanted_state.
        compute_xyz_to_rgb_matrix(wanted_state.get(), working.bytes, working.size);
    }

    // The target drawn over the whole image, every pixel the wanted colour of its nearest
    // patch; the patches listed are noise instead.
    void render_target(int target_type, const std::vector<int> &noisy = {})
    {
        const match_reference_settings s = default_match_settings(target_type);
        const target_layout &t = get_target_layout(target_type);
        const double(*lab)[3] = get_target_lab(target_type);
        pixel_buffer &b = reference->output;
        // Tests call this helper repeatedly on the same image, so the earlier drawing is released
        // first.
        free_pixel_buffer(&b);
        // The allocator returns true on failure. A failed ASSERT in a helper leaves only the
        // helper, so the calling test would still go on.
        ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb24, 240, 160, 72.0));
        for (int y = 0; y < b.height; y++)
            for (int x = 0; x < b.width; x++)
            {
                // Dividing by width - 1 and height - 1 puts the last pixel at exactly 1, the far
                // corner. Column and row are then searched separately, and the strict comparison
                // leaves a tie with the lower index.
                const double u = x / double(b.width - 1), v = y / double(b.height - 1);
                int column = 0, row = 0;
                for (int i = 0; i < t.columns; i++)
                    if (std::abs(t.u[i] - u) < std::abs(t.u[column] - u))
                        column = i;
                for (int i = 0; i < t.rows; i++)
                    if (std::abs(t.v[i] - v) < std::abs(t.v[row] - v))
                        row = i;
                // Patch numbers start at 1, hence the number - 1 when indexing the Lab table.
                // Column-major targets have six patches to a column: column 2, row 3 is 6 * 2 + 3
                // + 1 = 16.
                const int number = t.column_major ? 6 * column + row + 1 : t.columns * row + column + 1;
                int c[3];
                if (lab)
                    reference_to_rgb(wanted_state.get(), &s, lab[number - 1][0], lab[number - 1][1], lab[number - 1][2],
                                     &c[0], &c[1], &c[2]);
                else
                {
                    // Without a Lab table the patches form a gray scale in density steps of 0.1.
                    // The reflectance is rescaled so that density 2.3 gives 0 and 0.05 gives 1:
                    // patch 4 has density 0.3, so (0.501 - 0.005) / (0.891 - 0.005) is about 0.56
                    // before gamma. Patch 1 comes out above 1 and is clamped to white; patches
                    // after 24 would clamp to black.
                    const double e = std::pow(10.0, -2.3), f = std::pow(10.0, -0.05);
                    const double level = std::clamp((std::pow(10.0, -0.1 * (number - 1)) - e) / (f - e), 0.0, 1.0);
                    c[0] = c[1] = c[2] = int(std::lround(255 * std::pow(level, 1 / wanted_state->gamma)));
                }
                // Alternating black and white pixels replace the colour worked out above, giving
                // the patch the widest possible spread.
                for (int n : noisy)
                    if (n == number)
                        c[0] = c[1] = c[2] = (x + y) % 2 ? 255 : 0;
                uint8_t *p = px8(b, x, y);
                // Pixels are stored B, G, R, while c holds R, G, B.
                p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
            }
    }

    // Returns 0 on success; after a failure the message is in result->error_text.
    uint8_t run(const std::u16string &line) { return run_line(run_entry_of(u"match_reference"), source, result, line); }

    void photo()
    {
        free_pixel_buffer(&source->output);
        // The photograph is 50 by 30 and the reference 240 by 160, so these runs also show that
        // the two sizes need not match.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 50, 30, 72.0));
        fill_pattern(&source->output, 4);
    }
};

// Loops over the size of a and reads three 8-bit channels, so b must be at least as large and both
// must be rgb24.
int largest_difference(const pixel_buffer &a, const pixel_buffer &b)
{
    int worst = 0;
    for (int y = 0; y < a.height; y++)
        for (int i = 0; i < 3 * a.width; i++)
            worst = std::max(worst, std::abs(a.rows[y][i] - b.rows[y][i]));
    return worst;
}

} // namespace

TEST_F(match_reference_test, a_target_rendered_from_its_wanted_colours_changes_little)
{
    // Type 2 is the gray scale and has its own test. The body below indexes the Lab table without
    // the null check that render_target makes.
    for (int target_type : {1, 3, 4})
    {
        render_target(target_type);
        match_reference_settings s = default_match_settings(target_type);
        auto state = std::make_unique<match_analysis>();
        ASSERT_FALSE(alloc_color_match_tables(&state->match_tables));
        // No profile is passed here, while the target was drawn with the working profile. The
        // curve check below holds only if both give the same colours.
        compute_xyz_to_rgb_matrix(state.get(), nullptr, 0);
        ASSERT_FALSE(analyze_target(&reference->output, state.get(), &s)) << target_type;
        EXPECT_EQ(std::u16string(state->status), u"All patches OK");
        EXPECT_EQ(state->pair_count, target_type == 4 ? 36 : 18);
        // The curves pass through the gray patches.
        const target_layout &t = get_target_layout(target_type);
        for (int i = 0; i < t.gray_count; i++)
        {
            int c[3];
            const double(*lab)[3] = get_target_lab(target_type);
            reference_to_rgb(state.get(), &s, lab[t.grays[i] - 1][0], lab[t.grays[i] - 1][1], lab[t.grays[i] - 1][2],
                             &c[0], &c[1], &c[2]);
            // The measured level of a gray patch already equals the wanted one, so the curve has
            // to map that level to itself in each channel.
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(state->curve_lut8[k][c[k]], c[k]) << target_type << " patch " << t.grays[i];
        }
        // Corrected by itself, the target stays within a few levels.
        free_pixel_buffer(&source->output);
        ASSERT_FALSE(copy_pixel_buffer(&reference->output, &source->output));
        result->inputs[0] = reference;
        ASSERT_EQ(run(match_line(target_type, 2)), 0) << std::u16string(result->error_text).size();
        // The gray patches are exact, but colours between them also go through the rounded tables,
        // so a few levels are allowed.
        EXPECT_LE(largest_difference(source->output, result->output), 3) << target_type;
        free_pixel_buffer(&source->output);
    }
}

TEST_F(match_reference_test, patches_that_are_not_uniform_are_named)
{
    photo();
    result->inputs[0] = reference;
    struct row
    {
        std::vector<int> noisy;
        const char16_t *message;
    };
    // One bad patch gets the singular wording. Seven show that the list stops after five numbers
    // and ends in dots.
    const row rows[] = {
        {{7}, u"Non-uniform patch: 7"},
        {{1, 2, 3, 4, 5, 6, 7}, u"Non-uniform patches: 1, 2, 3, 4, 5..."},
    };
    for (const row &r : rows)
    {
        render_target(1, r.noisy);
        EXPECT_NE(run(match_line(1, 2)), 0);
        EXPECT_EQ(std::u16string(result->error_text), r.message);
    }
    // A patch off the photograph has nothing to measure: black, and spread too far to pass.
    match_reference_settings off = default_match_settings(1);
    // Moving each corner by 2 puts the target between x = 2 and x = 3, wholly right of the image,
    // so its centre lands at 2.5.
    for (int k = 0; k < 4; k++)
        off.cx[k] += 2;
    // The starting values differ from the expected ones, so a measure_patch that wrote nothing
    // would fail the comparison.
    int r = 1, g = 1, b = 1, spread = 0;
    measure_patch(&off, &reference->output, 0.5, 0.5, 0.03, 0.05, &r, &g, &b, &spread);
    EXPECT_EQ(std::vector<int>({r, g, b, spread}), (std::vector<int>{0, 0, 0, 1000}));
}

TEST_F(match_reference_test, without_a_usable_reference)
{
    photo();
    ASSERT_EQ(run(match_line(1, 2)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));

    // A gray reference is refused rather than measured as black.
    result->inputs[0] = reference;
    // render_target has not been called in this test yet, so the reference still has the output it
    // got from the fixture.
    EXPECT_NE(run(match_line(1, 2)), 0);
    EXPECT_NE(std::u16string(result->error_text), u"");

    // Densities beyond the sliders are kept within them.
    render_target(2);
    std::u16string line = match_line(2, 2);
    // The 20 is the length of "white_density 0.0500" and must change if match_line prints it
    // differently. A white density of 2.3 equals the black density, so taken as given the range
    // between them would be zero.
    line.replace(line.find(u"white_density 0.0500"), 20, u"white_density 2.3000");
    EXPECT_EQ(run(line), 0);
}

TEST_F(match_reference_test, the_gray_scale_applies_curves_only)
{
    render_target(2);
    photo();
    result->inputs[0] = reference;
    ASSERT_EQ(run(match_line(2, 2)), 0);
    // Takes over the pixels by copying the struct. Clearing result->output leaves a single owner,
    // so the second run cannot free or overwrite them, and they are freed by hand at the end.
    pixel_buffer curves_only = result->output;
    result->output = {};
    // Every channel passes the same curve, so grays stay gray and hue is not corrected.
    for (int y = 0; y < curves_only.height; y++)
        for (int x = 0; x < curves_only.width; x++)
        {
            const uint8_t *in = px8(source->output, x, y), *out = px8(curves_only, x, y);
            if (in[0] == in[1] && in[1] == in[2])
                ASSERT_TRUE(out[0] == out[1] && out[1] == out[2]);
        }
    // With do_color 0 the output must be identical, which shows that do_color 2 adds nothing to
    // the curves for this target.
    ASSERT_EQ(run(match_line(2, 0)), 0);
    EXPECT_TRUE(same_rows(curves_only, result->output));
    free_pixel_buffer(&curves_only);
}

TEST(color_match_tables, pairs_and_densities)
{
    color_match_tables t;
    ASSERT_FALSE(alloc_color_match_tables(&t));
    // With a count of 0 the pair arrays may be null, and the tables should leave colours nearly
    // unchanged.
    build_color_match_tables(&t, 1.0, 0, nullptr, nullptr, nullptr);
    // Steps of 3, 5 and 7 try about 165,000 colours instead of all 16.7 million.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7)
            {
                int o[3];
                apply_color_match8(&t, r, g, b, &o[0], &o[1], &o[2]);
                ASSERT_LE(std::abs(o[0] - r), 2);
                ASSERT_LE(std::abs(o[1] - g), 2);
                ASSERT_LE(std::abs(o[2] - b), 2);
            }

    // An exact hit takes its pair; black stays black; +-255 multiplies or divides by ten.
    const int reference[2][3] = {{0, 255, 255}, {255, 0, 255}};
    const int measured[2][3] = {{255, 0, 0}, {0, 255, 0}};
    const double density[2] = {1.0, -1.0};
    build_color_match_tables(&t, 1.0, 2, reference, measured, density);
    int o[3];
    // Measured red is paired with cyan at density 1, so level 20 becomes 20 * 10 = 200 in green
    // and blue. The second pair turns green into magenta at density -1: 200 / 10 = 20.
    apply_color_match8(&t, 20, 0, 0, &o[0], &o[1], &o[2]);
    EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{0, 200, 200}));
    apply_color_match8(&t, 0, 200, 0, &o[0], &o[1], &o[2]);
    EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{20, 0, 20}));
    apply_color_match8(&t, 0, 0, 0, &o[0], &o[1], &o[2]);
    EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{0, 0, 0}));
    // The same pair at 16 bits: 5140 is 20 * 257 and 51400 is 200 * 257.
    apply_color_match16(&t, 5140, 0, 0, &o[0], &o[1], &o[2]);
    EXPECT_EQ(std::vector<int>(o, o + 3), (std::vector<int>{0, 51400, 51400}));
}
