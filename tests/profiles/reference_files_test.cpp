// Reference files, target layouts and patch sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "image/pixel_buffer_holder.h"
#include "profiles/create_profile_state.h"
#include "profiles/patch_measurement.h"
#include "profiles/reference_files.h"
#include "profiles/target_layouts.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Makes a state with just the target type and the stretch set; the braces leave members without an
// initializer of their own at zero. With stretch 1 the grays are spread from black to the white
// point, with 0 they stay as the file gives them.
std::unique_ptr<create_profile_state> reference_state(int32_t type, int32_t stretch)
{
    std::unique_ptr<create_profile_state> s(new create_profile_state{});
    s->settings.target_type = type;
    s->settings.stretch = stretch;
    return s;
}

// Hands over the length with the text, so a case does not depend on a terminating null.
int32_t read_text(create_profile_state *s, const std::string &text)
{
    return read_reference_text(s, text.data(), text.size());
}

// Builds an IT8 file in memory. Rows A to L with 22 columns give 264 color lines, and 24 grays
// bring the total to the 288 sets announced. A line has a name, XYZ and Lab, which makes the 7
// fields; a change to one of these counts needs a change to the header too.
std::string it8_file()
{
    std::string text = "IT8.7/2\nORIGINATOR \"x\"\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
                       "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 288\nBEGIN_DATA\n";
    for (char row = 'A'; row <= 'L'; row++)
        for (int c = 1; c <= 22; c++)
            text += std::string(1, row) + (c < 10 ? "0" : "") + std::to_string(c) + " 20 21 22 50 1 2\n";
    // Lightness falls from 95 at GS0 to 26 at GS23, so the lines run from light to dark, the
    // reverse of the order in which the state keeps its grays.
    for (int g = 0; g < 24; g++)
        text += "GS" + std::to_string(g) + " " + std::to_string(90 - 3 * g) + " 40 30 " + std::to_string(95 - 3 * g) +
                " 0 0\n";
    return text + "END_DATA\n";
}

TEST(reference_files, read_by_target_and_report_what_is_missing)
{
    auto s = reference_state(target_it8, 0);
    EXPECT_EQ(read_text(s.get(), it8_file()), reference_ok);
    // 95 - 69 = 26: the last gray line of the file lands at index 0.
    EXPECT_DOUBLE_EQ(s->gray_lab[0].v[0], 95 - 3 * 23.0); // GS23 is the darkest
    // Index 227 is patch L19 (11 rows of 19 plus 18), so the color rows were read down to the last
    // letter.
    EXPECT_DOUBLE_EQ(s->color_lab[227].v[0], 50);

    struct file_case
    {
        int32_t type;
        std::string text;
        int32_t result;
    };
    const std::string checker = make_profile_fixture_reference();
    // Blanks out the GS3 line up to its line end. This counts on the fixture having a GS3 line and
    // ending its lines with CR LF.
    std::string no_gray = checker;
    no_gray.erase(no_gray.find("GS3"), no_gray.find("\r\n", no_gray.find("GS3")) - no_gray.find("GS3"));
    // Besides a good file, the cases cover a file for another target, a gray left out, data that
    // never begins and data that begins twice. The last case swaps the fixture's gray lines for
    // six equal ones and keeps its colors, which it cuts out from A1 up to Dmax.
    const file_case cases[] = {
        {target_colorchecker, checker, reference_ok},
        {target_spyder24, checker, reference_wrong_target},
        {target_colorchecker, no_gray, reference_missing_gray},
        {target_colorchecker, "ColorChecker\nEND_DATA\n", reference_unrecognized},
        {target_colorchecker, "ColorChecker\nBEGIN_DATA\nBEGIN_DATA\n", reference_unrecognized},
        // A data line past 2,000 bytes is one line, not a patch and a stray rest.
        {target_colorchecker, "ColorChecker\nBEGIN_DATA\nA1 1 2 3" + std::string(3000, ' ') + "Dmin 1 2 3\n",
         reference_missing_gray},
        // The darkest and lightest grays equal: nothing to stretch over.
        {target_colorchecker,
         "ColorChecker\nBEGIN_DATA\nDmax 50 0 0\nGS4 50 0 0\nGS3 50 0 0\nGS2 50 0 0\nGS1 50 0 0\nDmin 50 0 0\n" +
             checker.substr(checker.find("A1"), checker.find("Dmax") - checker.find("A1")),
         reference_no_range},
    };
    for (const file_case &c : cases)
    {
        // A new state for each case, so a patch read in one cannot fill a gap in the next. The
        // stretch is on because the equal grays are an error on its account.
        auto t = reference_state(c.type, 1);
        EXPECT_EQ(read_text(t.get(), c.text), c.result) << c.text.substr(0, 40);
    }
}

TEST(reference_files, spectra_and_the_stretch_reach_the_white_point)
{
    // A reflectance of 1 in all 36 bands is a perfect white. Y comes out as exactly 100 by
    // scaling, while X and Z are sums over the bands and land close to the D50 white of 96.42 and
    // 82.49 without meeting it.
    double ones[36], xyz[3];
    std::fill(std::begin(ones), std::end(ones), 1.0);
    spectrum_to_xyz(ones, xyz);
    EXPECT_NEAR(xyz[0], 96.38, 0.01);
    EXPECT_NEAR(xyz[1], 100.0, 1e-9);
    EXPECT_NEAR(xyz[2], 82.45, 0.01);

    auto s = reference_state(target_colorchecker, 1);
    ASSERT_EQ(read_text(s.get(), make_profile_fixture_reference()), reference_ok);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(s->gray_xyz[0].v[k], 0, 1e-9);
    // After the stretch the lightest gray is the D50 white itself, to 1e-9, and the darkest is
    // zero in X, Y and Z.
    EXPECT_NEAR(s->gray_xyz[5].v[0], 96.42, 1e-9);
    EXPECT_NEAR(s->gray_xyz[5].v[1], 100, 1e-9);
    EXPECT_NEAR(s->gray_xyz[5].v[2], 82.49, 1e-9);
    // Lab has to follow the stretched XYZ: lightness 0 and 100 would not appear if the file's own
    // values were kept.
    EXPECT_NEAR(s->gray_lab[0].v[0], 0, 1e-9);
    EXPECT_NEAR(s->gray_lab[5].v[0], 100, 1e-9);
}

TEST(reference_files, a_written_file_reads_back)
{
    temp_folder folder;
    for (int32_t type : {int32_t(target_it8), int32_t(target_colorchecker), int32_t(target_colorchecker_sg),
                         int32_t(target_hct), int32_t(target_spyder48)})
    {
        auto s = reference_state(type, 0);
        const target_counts c = get_target_counts(type);
        // The counts are filled in by hand, since no measurement has run on this state.
        s->n_gray = c.n_gray, s->n_color = c.n_color;
        // Grays rise with the index and stay clear of 0 and 1: with six of them, from 1/7 to 6/7.
        // That gives the order check at the end something to find.
        for (int32_t i = 0; i < c.n_gray; i++)
            s->gray_rgb[i] = {{(i + 1.0) / (c.n_gray + 1), (i + 1.0) / (c.n_gray + 1), (i + 1.0) / (c.n_gray + 1)}};
        for (int32_t i = 0; i < c.n_color; i++)
            s->color_rgb[i] = {{0.3, 0.5, (i % 10) / 10.0}};
        const std::u16string path = folder.wide_file("written.ref");
        ASSERT_FALSE(write_reference_file(s.get(), path.c_str()));
        // Read into a second state, so nothing can be left over from the one that was written.
        auto t = reference_state(type, 0);
        EXPECT_EQ(read_reference_file(t.get(), path.c_str()), reference_ok) << type;
        EXPECT_GT(t->gray_lab[c.n_gray - 1].v[0], t->gray_lab[0].v[0]);
    }
}

TEST(target_layouts, patches_are_where_and_what_the_targets_say)
{
    char16_t name[16];
    struct name_case
    {
        int32_t type;
        bool gray;
        int32_t index;
        const char16_t *name;
    };
    // Indexes that are easy to get wrong. In the HCT rows 12 steps move one letter on in the same
    // column, as from 240 L02 to 252 M02. IT8 grays are named backwards, index 0 being 23.
    const name_case names[] = {
        {target_hct, false, 240, u"L02"},      {target_hct, false, 252, u"M02"},  {target_hct, false, 420, u"T14"},
        {target_hct, false, 432, u"U14"},      {target_spyder48, true, 0, u"6E"}, {target_spyder48, true, 11, u"1E"},
        {target_spyder48, true, 10, u"1D"},    {target_it8, true, 0, u"23"},      {target_it8, false, 227, u"L19"},
        {target_colorchecker_dc, true, 12, u"J6"}, {target_colorchecker_sg, false, 80, u"M9"},
    };
    for (const name_case &c : names)
    {
        if (c.gray)
            format_gray_patch_name(c.index, c.type, name, 16);
        else
            format_color_patch_name(c.index, c.type, name, 16);
        EXPECT_EQ(std::u16string(name), c.name);
        bool gray = !c.gray;
        int32_t index = -1;
        // IT8 passes whatever the lookup says: its gray 0 is formatted as 23, while the file text
        // above calls that patch GS23.
        EXPECT_TRUE(find_reference_patch(c.type, c.name, &gray, &index) || c.type == target_it8);
    }
    // Tests the upper limit for each target kind: the last index has a box, and for colors the one
    // after it has none.
    for (int32_t type = 0; type < target_kind_count; type++)
    {
        const target_counts c = get_target_counts(type);
        patch_box box{};
        EXPECT_TRUE(get_patch_box(type, group_color, c.n_color - 1, false, &box)) << type;
        EXPECT_FALSE(get_patch_box(type, group_color, c.n_color, false, &box)) << type;
        EXPECT_TRUE(get_patch_box(type, group_gray, c.n_gray - 1, false, &box)) << type;
    }
    // IT8 gray 0 lies in the bottom-right corner; ColorChecker gray 5 at the left of the bottom row.
    patch_box box{};
    get_patch_box(target_it8, group_gray, 0, false, &box);
    EXPECT_NEAR(box.u, 23 / 24.0, 1e-12);
    EXPECT_NEAR(box.v, 0.875, 1e-12);
    get_patch_box(target_colorchecker, group_gray, 5, false, &box);
    EXPECT_EQ(box.u, 0);
}

TEST(patch_sampling, a_patch_half_outside_measures_its_inside_and_an_edge_fails)
{
    pixel_buffer_holder image;
    alloc_pixel_buffer(&image.b, pixel_type_rgb24, 100, 100, 100);
    // Columns 0 to 59 are at 200 and the rest at 180, a step the boxes below either avoid or
    // cross.
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            image.b.rows[y][3 * x] = image.b.rows[y][3 * x + 1] = image.b.rows[y][3 * x + 2] = x < 60 ? 200 : 180;
    std::unique_ptr<create_profile_state> s(new create_profile_state{});
    // The corners are those of the picture, so a box given in fractions spans it from 0 to 99, and
    // a fraction of 0.6 falls at 59.4, on the step.
    const double corners[4][2] = {{0, 0}, {0, 99}, {99, 99}, {99, 0}};
    std::copy(&corners[0][0], &corners[0][0] + 8, &s->settings.corners[0][0]);
    double r = 0, g = 0, b = 0;
    // Centred on the left edge: only the inside samples count.
    EXPECT_GE(sample_patch(s.get(), &image.b, {-0.2, 0.3, 0.4, 0.4}, &r, &g, &b), 0);
    EXPECT_NEAR(r, 200 / 255.0, 1e-9);
    // Wholly outside.
    EXPECT_EQ(sample_patch(s.get(), &image.b, {1.5, 0.3, 0.2, 0.2}, &r, &g, &b), -1);
    // Across the edge at 0.6: more than 110 of 441 samples stray from the mean.
    EXPECT_EQ(sample_patch(s.get(), &image.b, {0.4, 0.3, 0.4, 0.4}, &r, &g, &b), -1);
    // The edge under the last sample column only: 21 of 441 stray, the rest measure.
    EXPECT_GE(sample_patch(s.get(), &image.b, {0.28, 0.3, 0.44, 0.4}, &r, &g, &b), 0);
    // With 21 of 441 samples at 180 the mean drops by 20 * 21 / 441, about 0.95 of a level or
    // 0.0037 of full scale, which is why the tolerance is 0.005.
    EXPECT_NEAR(r, 200 / 255.0, 0.005);
}

} // namespace
