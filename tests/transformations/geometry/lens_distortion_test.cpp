// Lens Distortion through its command line and its laws: neutral settings, the curvature's
// black corners, the degenerate centre, the markers' keys, the fit to straight markers and the
// polynomial against OpenCV's undistortion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/geometry/lens_model.h"

// Makes lens_distortion_transformation known to the rewrite_described_line calls below. It stands
// outside the unnamed namespace because a name declared inside would belong to this file alone.
TRANSFORMATION_DESCRIPTOR(lens_distortion);

namespace
{

class lens_distortion_test : public run_entry_test
{
protected:
    // Odd sides put the default centre on a whole pixel, (30, 20), which the curvature test reads
    // directly.
    lens_distortion_test() : run_entry_test(u"lens_distortion", u"Lens Distortion", 61, 41) {}
};

TEST_F(lens_distortion_test, neutral_settings_give_the_input_and_bilevel_comes_out_gray)
{
    // With the centre at 0 0 the result must equal the input even though a3 and kappa are far from
    // neutral. Both coefficients are given there, so the case holds whichever law the line falls
    // back to.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *keys : {u"", u" method 0 kappa 0", u" xc 0 yc 0 a3 0.3 kappa -0.2",
                                     u" method 0 xc 0 yc 0 kappa 0.3"})
        {
            input(type);
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(result->output, source->output)) << type << " " << utf16_to_utf8(keys);
        }
    // Bilevel input is accepted but the result is gray8, so the rows cannot be compared with the
    // source and only the type is checked.
    input(pixel_type_bilevel);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    input(pixel_type_float_gray);
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

TEST_F(lens_distortion_test, curvature_blackens_the_corners_and_keeps_the_centre)
{
    // A flat 200 replaces the fixture's content, so a 0 in the result can only mean that the point
    // read lay outside the input.
    pixel_buffer &in = input(pixel_type_gray8);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            in.rows[y][x] = 200;
    ASSERT_EQ(run(u" method 0 kappa -0.1"), 0);
    for (auto [x, y] : {std::pair{0, 0}, {60, 0}, {0, 40}, {60, 40}})
        EXPECT_EQ(sample_at(result->output, x, y), 0) << x << "," << y;
    EXPECT_EQ(sample_at(result->output, 30, 20), 200);
    // The opposite sign reads nearer the centre than the pixel itself, so a corner still finds
    // 200.
    ASSERT_EQ(run(u" method 0 kappa 0.1"), 0);
    EXPECT_EQ(sample_at(result->output, 0, 0), 200);
}

TEST(lens_model, factors_of_the_laws_and_the_table_past_its_end)
{
    lens_model m;
    prepare_lens_model(&m, 0, -0.1, 0, 0, 1, 100);
    // The point (60, 80) lies at radius 100, which is 1 after division by the normalising radius
    // 100. The expected factor is tan(1) = 1.557, above 1, so the source point moves outward; that
    // is what empties the corners in the test above. The positive kappa below gives atan(1) =
    // 0.785 and moves it inward.
    EXPECT_NEAR(get_lens_factor(&m, 60, 80), std::tan(1.0), 1e-12);
    prepare_lens_model(&m, 0, 0.1, 0, 0, 1, 100);
    EXPECT_NEAR(get_lens_factor(&m, 60, 80), std::atan(1.0), 1e-12);
    prepare_lens_model(&m, 1, 0, 0.2, 0.1, 1, 100);
    // Forward: a radius v lands at u = v + 0.2 v^3 + 0.1 v^5; the factor inverts it.
    for (double v : {0.3, 0.6, 0.8})
    {
        // For v = 0.6, u = 0.6 + 0.0432 + 0.0078 = 0.651, and the factor at u times u must return
        // 0.6. Even v = 0.8 gives u = 0.935, so these radii all stay within the table; the
        // tolerance of 1e-3 leaves room for its interpolation.
        const double u = v + 0.2 * v * v * v + 0.1 * std::pow(v, 5);
        EXPECT_NEAR(get_lens_factor(&m, 100 * u, 0) * u, v, 1e-3) << v;
    }
    // Past the table (u above 1) the last segment goes on, still rising.
    EXPECT_GT(get_lens_factor(&m, 200, 0) * 2, get_lens_factor(&m, 150, 0) * 1.5);
    // A huge radius must not index outside the table or turn into infinity or NaN.
    EXPECT_TRUE(std::isfinite(get_lens_factor(&m, 1e12, 0)));
}

// A row of the polynomial law gives, column for column, the numbers of the factor itself,
// whether the centre mirrors columns (on a pixel or between two, near either side) or not.
TEST(lens_model, polynomial_rows_are_the_factor_at_every_column)
{
    struct row_case
    {
        int32_t n;
        double cx, scale;
    };
    // Centre 4 of 9 columns pairs column 0 with 8, and 4.5 of 10 pairs 0 with 9. Centre 1.5 of 11
    // pairs only columns 0 to 3, leaving 4 to 10 without a partner. At 3.25 no two columns mirror,
    // and -2 and 9.5 lie outside a row of 7.
    const row_case cases[] = {{9, 4, 1},   {10, 4.5, 1},    {10, 4.5, 0.7}, {11, 1.5, 1},  {11, 8, 1.3},
                              {12, 3.25, 1}, {7, 0, 1},     {7, 6, 1},      {7, -2, 1},    {7, 9.5, 1},
                              {1, 0, 1},   {200, 99.5, 1}};
    for (const row_case &c : cases)
        for (double dy : {0.0, 2.5, -7.0})
        {
            lens_model m;
            prepare_lens_model(&m, 1, 0, 0.2, -0.1, c.scale, 6.0);
            std::vector<double> sx(size_t(c.n)), sy(size_t(c.n));
            const double cy = 3;
            map_lens_polynomial_row(&m, c.cx, cy, dy, c.n, sx.data(), sy.data());
            for (int32_t i = 0; i < c.n; i++)
            {
                // The scale divides the distance only along x here, since dy is handed over as the
                // final offset from the centre.
                const double dx = (i - c.cx) / c.scale, f = get_lens_factor(&m, dx, dy);
                // The comparison is exact, not within a tolerance: a shortcut in the row function
                // may not change even the last bit of a coordinate.
                ASSERT_EQ(sx[size_t(i)], c.cx + dx * f) << c.n << " columns, centre " << c.cx << ", column " << i;
                ASSERT_EQ(sy[size_t(i)], cy + dy * f) << c.n << " columns, centre " << c.cx << ", column " << i;
            }
        }
}

TEST(lens_model, straight_markers_pick_the_neutral_polynomial)
{
    const double x[5] = {10, 30, 50, 70, 90}, y[5] = {80, 81, 82, 83, 84};
    // These markers already lie on a line, y rising by 1 for every 20 in x, so neither law has
    // anything to correct. The choice must then be the polynomial with zero coefficients.
    const lens_fit fit = fit_lens_model(50, 40, x, y);
    EXPECT_EQ(fit.method, 1);
    EXPECT_NEAR(fit.kappa, 0, 1e-6);
    EXPECT_NEAR(fit.a3, 0, 1e-12);
    EXPECT_NEAR(fit.a5, 0, 1e-12);
}

TEST(lens_model, bent_markers_are_straightened_by_the_fit)
{
    // Markers on a line, moved outward by a polynomial the fit must undo.
    double x[5], y[5];
    for (int k = 0; k < 5; k++)
    {
        // The first marker has dx = -40 and dy = 45, so rho squared is 3625 / 4100 = 0.884 and s =
        // 1.088: it moves to about (6.46, 88.98). The middle one only reaches y = 87.22, which
        // bends the row.
        const double px = 10 + 20 * k, py = 85, dx = px - 50, dy = py - 40;
        const double rho = std::hypot(dx, dy) / std::hypot(50.0, 40.0), s = 1 + 0.1 * rho * rho;
        x[k] = 50 + dx * s, y[k] = 40 + dy * s;
    }
    const lens_fit fit = fit_lens_model(50, 40, x, y);
    // Either law may do the straightening, so only the smaller residual has to vanish.
    EXPECT_LT(std::min(fit.curvature_residual, fit.polynomial_residual), 1e-3);
}

TEST_F(lens_distortion_test, marker_keys_read_two_numbers_or_keep_their_marker)
{
    input(pixel_type_gray8, 101, 101);
    // marker2 has both numbers and takes them. marker5 has only one, so the pair is dropped as a
    // whole and its default 0.95 0.95 is written back.
    const std::u16string written =
        rewrite_described_line(lens_distortion_transformation, source, u"lens_distortion 0 marker2 0.1 0.2 marker5 0.3");
    EXPECT_NE(written.find(u" marker2 0.1000 0.2000 "), written.npos) << utf16_to_utf8(written);
    EXPECT_NE(written.find(u" marker5 0.9500 0.9500 "), written.npos) << utf16_to_utf8(written);
    const std::u16string line = u"lens_distortion 0 method 0 xc 0.4000 yc 0.6000 kappa -0.1200 scale 1.5000 a3 0.0100 "
                                u"a5 -0.0200 marker1 0.1000 0.9000 marker2 0.3000 0.9100 marker3 0.5000 0.9200 marker4 "
                                u"0.7000 0.9300 marker5 0.9000 0.9400 display 1 sync_scroll 0 auto_preview 1";
    // A complete line must come back character for character, which fixes the order of the keys
    // and their four decimals.
    EXPECT_EQ(rewrite_described_line(lens_distortion_transformation, source, line), line);
}

TEST_F(lens_distortion_test, opencv_undistortion_of_the_output_gives_back_the_input)
{
    if (!has_python_opencv())
        GTEST_SKIP() << "python3 with OpenCV is not installed";
    // The waves are slow, so resampling the image twice, once here and once in OpenCV, costs only
    // a few gray levels.
    pixel_buffer &in = input(pixel_type_gray8, 161, 121);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            in.rows[y][x] = uint8_t(128 + 90 * std::sin(x * 0.11) * std::cos(y * 0.13));
    ASSERT_EQ(run(u" method 1 a3 0.12 a5 -0.04"), 0);
    temp_folder folder;
    // cv2.undistort fills a pixel at radius v from radius v + a3 v^3 + a5 v^5 of its source, which
    // is where the transformation put that pixel. Taking the half diagonal 100 as focal length
    // makes OpenCV's normalised radius equal to rho.
    write_raw8(result->output, folder.path + "/in.raw");
    // Rows top first: the centre (80, 60) is the same; R is the half diagonal.
    ASSERT_TRUE(run_opencv_script(folder.path, "a = np.fromfile(folder + '/in.raw', np.uint8).reshape(121, 161)\n"
                                               "r = np.hypot(80, 60)\n"
                                               "k = np.array([[r, 0, 80], [0, r, 60], [0, 0, 1]])\n"
                                               "d = np.array([0.12, -0.04, 0, 0, 0])\n"
                                               "cv2.undistort(a, k, d).tofile(folder + '/out.raw')\n"));
    const std::vector<uint8_t> back = read_raw(folder.path + "/out.raw");
    ASSERT_EQ(back.size(), size_t(161 * 121));
    int worst = 0, worst_x = 0, worst_y = 0;
    for (int32_t y = 0; y < 121; y++)
        for (int32_t x = 0; x < 161; x++)
        {
            // Where OpenCV's source point lies inside the output too.
            const double rho = std::hypot(x - 80, y - 60) / 100, f = 1 + 0.12 * rho * rho - 0.04 * std::pow(rho, 4);
            // At (120, 90) rho is 0.5 and f = 1 + 0.03 - 0.0025 = 1.0275, so OpenCV reads (121.1,
            // 90.8). Points whose source falls within a pixel of the border are left out, as black
            // would blend in.
            const double dx = 80 + (x - 80) * f, dy = 60 + (y - 60) * f;
            if (rho <= 0.9 && dx >= 1 && dx <= 159 && dy >= 1 && dy <= 119)
            {
                // The raw file starts with the top row while rows[0] is the bottom one, hence 120
                // - y.
                const int d = std::abs(back[size_t(120 - y) * 161 + size_t(x)] - in.rows[y][x]);
                if (d > worst)
                    worst = d, worst_x = x, worst_y = y;
            }
        }
    EXPECT_LE(worst, 3) << worst_x << "," << worst_y;
}

} // namespace
