// Scratch Removal: the band's path, Interpolate across a gradient, the Remove modes, the older
// settings form written back in the present one, and the run entry's refusal of float images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "framework/progress_popup.h"
#include "image/image_tree.h"
#include "tools/scratch.h"
#include "transformations/transformation_table.h"

namespace
{

// Tests scratch removal at two levels: the path built from a scratch's points, and whole runs from
// a settings line to pixels, popups and the line written back. The fixture allocates a gray ramp
// with one dark and one light scratch, so the right answer at column x is known to be 5 * x. Each
// run reads source->output and leaves its result in step->output, which at() samples. Runs within
// a test share the same damaged source, and the popup test also swaps global hooks that it must
// put back.
class scratch_test : public ::testing::Test
{
protected:
    image *source = nullptr, *step = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
        ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 0, bypass_active, u"Scratch Removal"));
        // 41 x 21 gray: a ramp of 5 a column, with a dark scratch down column 20 and a light one
        // at column 30.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 41, 21, 72));
        // The ramp ends at 5 * 40 = 200 and so fits a byte. Undamaged, column 20 would hold 100
        // and column 30 would hold 150; these are the values a good repair comes near.
        for (int y = 0; y < 21; y++)
            for (int x = 0; x < 41; x++)
                source->output.rows[y][x] = uint8_t(x == 20 ? 0 : x == 30 ? 255 : 5 * x);
    }
    void TearDown() override { destroy_image_root(); }

    uint8_t run(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        const uint8_t failed = find_transformation(u"scratch")->run(source, step, args.count, args.tokens);
        free_args(&args);
        return failed;
    }

    // Reads one byte a pixel, which holds only for 8-bit gray output.
    int at(int x, int y) const { return step->output.rows[y][x]; }
};

} // namespace

TEST(scratch_path, coincident_points_have_no_path_and_two_points_a_straight_band)
{
    scratch_polyline sc;
    sc.x = {0.5, 0.5}, sc.y = {0.5, 0.5};
    scratch_path path;
    build_scratch_path(sc, 101, 101, &path);
    // Points without any distance between them give an empty path rather than a dot, so a caller
    // has to accept a path with no samples.
    EXPECT_TRUE(path.x.empty());
    sc.x = {0.1, 0.9}, sc.y = {0.5, 0.5}, sc.radius = 3;
    build_scratch_path(sc, 101, 101, &path);
    // Positions are fractions of the size less one: 0.1 and 0.9 of 100 give x from 10 to 90, and
    // 0.5 gives y = 50. It is an ASSERT because front() and back() below need a path that isn't
    // empty.
    ASSERT_EQ(path.x.size(), 40u) << "about one sample every two pixels over 80";
    for (size_t k = 0; k < path.x.size(); k++)
        EXPECT_NEAR(path.y[k], 50, 1e-6);
    // The outline's first and last points lie on opposite edges of the band, at 50 - 3 and 50 + 3.
    EXPECT_NEAR(path.outline_y.front(), 47, 1e-6) << "the band's edges lie a radius off the line";
    EXPECT_NEAR(path.outline_y.back(), 53, 1e-6);
}

TEST_F(scratch_test, interpolate_rebuilds_the_ramp_and_coincident_points_change_nothing)
{
    // A vertical scratch over column 20, radius 3, strength 1, softness 0.
    ASSERT_EQ(run(u"scratch 1 nx 41 ny 21 scratch_softness 0 nscratches 1 scratchv11 3 1 0 0 0 2 0.5 -0.2 0.5 1.2"), 0);
    // Columns 18 to 22 lie within the band of radius 3 around column 20. The three rows nearest
    // the top and bottom are left out of the check.
    for (int y = 3; y < 18; y++)
        for (int x = 18; x <= 22; x++)
            EXPECT_LE(std::abs(at(x, y) - 5 * x), 1) << x << ", " << y;
    EXPECT_EQ(at(30, 10), 255) << "the other scratch stays";

    // Both points fall on (20, 10), so the path is empty: the run still succeeds and the dark
    // pixel keeps its 0.
    ASSERT_EQ(run(u"scratch 1 nx 41 ny 21 nscratches 1 scratchv11 3 1 0 0 0 2 0.5 0.5 0.5 0.5"), 0);
    EXPECT_EQ(at(20, 10), 0);
}

TEST_F(scratch_test, the_remove_modes_spare_the_other_kind_of_scratch)
{
    // One band over both scratches, Clone method; mode 1 takes light scratches only.
    ASSERT_EQ(run(u"scratch 1 nx 41 ny 21 nscratches 2 scratchv11 3 1 0 1 1 2 0.5 -0.2 0.5 1.2 "
                  u"scratchv12 3 1 0 1 1 2 0.75 -0.2 0.75 1.2"),
              0);
    // In each scratchv entry the fourth number is the Remove mode and the fifth the method; 0.5
    // and 0.75 of 40 put the two bands on columns 20 and 30.
    EXPECT_EQ(at(20, 10), 0) << "a dark scratch is spared by Light Scratches Only";
    EXPECT_LT(at(30, 10), 200) << "the light one is rebuilt";
    ASSERT_EQ(run(u"scratch 1 nx 41 ny 21 nscratches 2 scratchv11 3 1 0 2 1 2 0.5 -0.2 0.5 1.2 "
                  u"scratchv12 3 1 0 2 1 2 0.75 -0.2 0.75 1.2"),
              0);
    // Mode 2 is the mirror case, dark scratches only. The bounds are loose: they show that a pixel
    // left 0 or 255 towards the ramp's 100 or 150, not that it matches it.
    EXPECT_GT(at(20, 10), 50);
    EXPECT_EQ(at(30, 10), 255);
}

// Each scratch has a popup of its own over the rows of its band; a cancel ends the removal.
TEST_F(scratch_test, each_scratch_counts_its_rows_under_its_own_popup)
{
    static std::vector<std::u16string> titles;
    static std::vector<int32_t> positions;
    static int cancel_at = -1;
    titles.clear(), positions.clear();
    const progress_popup_hooks saved = progress_popup_calls;
    progress_popup_calls.begin_progress = [](int32_t minimum, int32_t maximum, const char16_t *title, bool)
    {
        // Packs the range into the title as letters counted from A, so 0 to 20 reads "AU" and one
        // string comparison checks title and range together.
        titles.push_back(std::u16string(title) + u" " + std::u16string(1, char16_t(u'A' + minimum)) +
                         std::u16string(1, char16_t(u'A' + maximum)));
        return HWND(nullptr);
    };
    progress_popup_calls.update_progress = [](int32_t position)
    {
        positions.push_back(position);
        // The position is stored first, so the size counts the present call. A nonzero return asks
        // for a cancel; with cancel_at at -1 the two never match.
        return int(int(positions.size()) == cancel_at);
    };
    progress_popup_calls.end_progress = [] {};
    const std::u16string line = u"scratch 1 nx 41 ny 21 nscratches 2 scratchv11 3 1 0 0 1 2 0.5 -0.2 0.5 1.2 "
                                u"scratchv12 3 1 0 0 1 2 0.75 -0.2 0.75 1.2";
    EXPECT_EQ(run(line), 0);
    // Both bands run over all 21 rows, bottom row first.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Remove Scratch 1 of 2 AU", u"Remove Scratch 2 of 2 AU"}));
    // Two bands of 21 rows each make 42 updates.
    ASSERT_EQ(positions.size(), 42u);
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[20], 20);
    titles.clear(), positions.clear();
    cancel_at = 5;
    EXPECT_NE(run(line), 0) << "a cancelled removal is no result";
    // The fifth update cancels during the first scratch, so the second popup never opens and no
    // sixth update comes.
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(positions.size(), 5u);
    cancel_at = -1;
    progress_popup_calls = saved;
}

TEST_F(scratch_test, an_older_line_gives_two_point_scratches_written_back_in_the_present_form)
{
    ASSERT_EQ(run(u"scratch 0 nx 41 ny 21 radius 3 strength 1 mode 0 nscratches 1 scratch0 0.5 -0.2 0.5 1.2 3 1 0"), 0);
    EXPECT_LE(std::abs(at(20, 10) - 100), 1);
    const std::u16string line(step->command_line);
    // rfind from position 0 matches only at the start, so this tests the prefix: the form number 0
    // that was read is written back as 1.
    EXPECT_EQ(line.rfind(u"scratch 1 ", 0), 0u) << std::string(line.begin(), line.end());
    // The older entry lists its two points before radius, strength and softness; the present one
    // puts those three first, then mode, method, the point count and the points.
    EXPECT_NE(line.find(u" scratchv11 3 1 0 0 0 2 0.5 -0.2 0.5 1.2"), std::u16string::npos);

    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 4, 4, 72));
    EXPECT_NE(run(u"scratch 1"), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
}
