/*
 * Runs apply_lens_corrections on small synthetic images and compares the result with what can be
 * worked out independently. Ramps, whose values encode positions, show where a corrected pixel was
 * sampled; flat images show darkening and gain. Distortion and vignetting are held against the
 * Lensfun library within a tolerance, and vignetting also against its formula sample by sample.
 * Other tests cover the choice of a calibration entry by focal length, the default shooting
 * parameters and the settings that must leave an image unchanged.
 */
#include "raw/lens_corrections.h"

#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/test_buffer.h"

namespace
{

// An entry with -1 for aperture and distance, which a distortion calibration does not use, and a
// crop factor of 1. Models 0, 1 and 2 are poly3, poly5 and ptlens, as the table in the library
// comparison pairs them.
lens_entry lens_distortion(int32_t model, double focal, double c1, double c2, double c3)
{
    return {model, focal, -1, -1, 1.0, {c1, c2, c3}};
}

// A gray 16 ramp whose value is 100 times the column (or the row): bilinear sampling gives back
// the position it sampled.
void fill_ramp(pixel_buffer *b, bool rows)
{
    // The added 100 keeps the first column apart from black, so a position is value / 100 - 1 and
    // has a resolution of a hundredth of a pixel. The largest value is 100 times the side, so a
    // side may be 655 at most before 16 bits overflow.
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            reinterpret_cast<uint16_t *>(b->rows[y])[x] = uint16_t(100 * (rows ? y : x) + 100);
}

// Valid for gray 16 buffers alone, because a pixel is taken to be one 16-bit sample.
uint16_t gray_at(const pixel_buffer &b, int x, int y)
{
    return reinterpret_cast<const uint16_t *>(b.rows[y])[x];
}

// Exact equality. Type and size are compared first, since the row comparison takes its length and
// row count from a and would otherwise read b with the wrong shape.
bool same_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], size_t(get_pixel_row_bytes(a.type, a.width))) != 0)
            return false;
    return true;
}

} // namespace

TEST(lens_corrections, EntriesAreChosenByNearestFocalLengthEarlierFirst)
{
    lens_entry list[2] = {lens_distortion(0, 18, 0.01, 1, 1), lens_distortion(0, 55, 0.02, 1, 1)};
    lens_profile profile{};
    profile.distortion = list;
    profile.distortion_count = 2;
    // 36.5 lies 18.5 from both 18 and 55, and the earlier entry wins the tie. 37 is 19 from one
    // and 18 from the other, so it goes to 55. 10 lies below the list and still gets the nearest.
    for (double focal : {36.0, 36.5, 10.0})
        EXPECT_EQ(choose_distortion_entry(&profile, focal, 8)->focal, 18) << focal;
    EXPECT_EQ(choose_distortion_entry(&profile, 37, 8)->focal, 55);
    profile.distortion_count = 1;
    // There is no limit to the distance: a single entry at 18 serves even a focal length of 300.
    EXPECT_EQ(choose_distortion_entry(&profile, 300, 8)->focal, 18);
    profile.distortion_count = 0;
    EXPECT_EQ(choose_distortion_entry(&profile, 36, 8), nullptr);
    profile.distortion = nullptr;

    // A buffer without shooting data yields the defaults 50, 8 and 1, which must replace the zeros
    // set here.
    test_buffer bare(pixel_type_gray16, 4, 4);
    double focal = 0, aperture = 0, distance = 0;
    get_lens_shooting_parameters(bare.get(), &focal, &aperture, &distance);
    EXPECT_EQ(focal, 50);
    EXPECT_EQ(aperture, 8);
    EXPECT_EQ(distance, 1);
}

TEST(lens_corrections, NeutralModelsAndGrayChromaticAberrationLeaveTheImageExactly)
{
    test_buffer in(pixel_type_rgb48, 31, 20);
    // Neighbouring samples differ widely, so even a small shift or interpolation would change the
    // picture.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 31 * 3; x++)
            reinterpret_cast<uint16_t *>(in.b.rows[y])[x] = uint16_t((x * 977 + y * 131) & 0xFFFF);
    // Neutral means a zero first coefficient for poly3 and three zeros for ptlens. The ones in the
    // other two places of the poly3 entry must have no effect.
    const lens_entry poly3 = lens_distortion(0, 50, 0, 1, 1), ptlens = lens_distortion(2, 50, 0, 0, 0);
    for (const lens_entry *e : {&poly3, &ptlens})
    {
        test_buffer out;
        // After the two buffers come the switches for vignetting, distortion, trim and chromatic
        // aberration, then the two scale factors for the latter, and at the end the entries,
        // vignetting first and distortion second.
        ASSERT_FALSE(apply_lens_corrections(in.get(), out.get(), 0, 1, 0, 0, 1, 1, nullptr, e, nullptr));
        EXPECT_TRUE(same_pixels(in.b, out.b)) << e->model;
    }
    test_buffer gray(pixel_type_gray16, 20, 14);
    fill_ramp(gray.get(), false);
    test_buffer out;
    // Scales of 1.01 and 0.99 would move a pixel at the left or right edge by about 0.095 of a
    // pixel, some 9 steps of the ramp. With a single channel there is nothing to align, so the
    // image must come back unchanged.
    ASSERT_FALSE(apply_lens_corrections(gray.get(), out.get(), 0, 0, 0, 2, 1.01, 0.99, nullptr, nullptr, nullptr));
    EXPECT_TRUE(same_pixels(gray.b, out.b));
}

TEST(lens_corrections, TrimLeavesNoBlackCorner)
{
    test_buffer in(pixel_type_gray16, 60, 40);
    // On a flat picture a value below 40000 can come only from mixing in the black outside.
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++)
            reinterpret_cast<uint16_t *>(in.b.rows[y])[x] = 40000;
    // Barrel correction: F grows towards the edges, so the corners sample outside.
    const lens_entry barrel = lens_distortion(0, 50, 0.08, 1, 1);
    test_buffer untrimmed, trimmed;
    ASSERT_FALSE(apply_lens_corrections(in.get(), untrimmed.get(), 0, 1, 0, 0, 1, 1, nullptr, &barrel, nullptr));
    ASSERT_FALSE(apply_lens_corrections(in.get(), trimmed.get(), 0, 1, 1, 0, 1, 1, nullptr, &barrel, nullptr));
    // Shows that this lens does pull in black without the trim; otherwise the check below would
    // pass for no reason.
    EXPECT_LT(gray_at(untrimmed.b, 0, 0), 40000);
    // The corners lie farthest from the center, where the correction reaches out most, so it is
    // enough to test these four.
    for (int y : {0, 39})
        for (int x : {0, 59})
            EXPECT_EQ(gray_at(trimmed.b, x, y), 40000) << x << "," << y;
}

// The same calibrations through the lens database's own library, at the camera's crop factor.
TEST(lens_corrections, PositionsAndVignettingAgreeWithTheLensLibrary)
{
    const int width = 150, height = 100;
    struct row
    {
        // The same model in the library's numbering and in ours. The terms are floats, as the
        // library takes them, so both sides start from identical values.
        lfDistortionModel lf_model;
        int32_t model;
        float terms[3];
    };
    const row rows[] = {
        {LF_DIST_MODEL_POLY3, 0, {-0.03f, 0, 0}},
        {LF_DIST_MODEL_POLY5, 1, {-0.02f, 0.01f, 0}},
        {LF_DIST_MODEL_PTLENS, 2, {0.01f, -0.03f, 0.02f}},
    };
    // Portrait swaps the sides, so a radius scaled by the wrong side shows up as a position error.
    for (bool portrait : {false, true})
        for (const row &r : rows)
        {
            const int w = portrait ? height : width, h = portrait ? width : height;
            lfLens lens;
            lens.Type = LF_RECTILINEAR;
            lens.CropFactor = 1.5f;
            lens.AspectRatio = 1.5f;
            lfLensCalibDistortion calibration = {r.lf_model, 50.0f, {r.terms[0], r.terms[1], r.terms[2]}};
            lens.AddCalibDistortion(&calibration);
            lfModifier modifier(&lens, 1.5f, w, h);
            // The library is set to correct rather than simulate the distortion (the final false),
            // with a scale of 1.0 so that it does not enlarge the picture. Lens and camera share
            // the crop factor 1.5, which leaves nothing to convert between them.
            modifier.Initialize(&lens, LF_PF_U16, 50.0f, 8.0f, 1000.0f, 1.0f, LF_RECTILINEAR, LF_MODIFY_DISTORTION,
                                false);
            // Two floats for each pixel: the x and y at which the library would sample the source.
            std::vector<float> positions(size_t(w) * h * 2);
            ASSERT_TRUE(modifier.ApplyGeometryDistortion(0, 0, w, h, positions.data()));
            const lens_entry entry = lens_distortion(r.model, 50, r.terms[0], r.terms[1], r.terms[2]);
            // The column ramp reveals the x of a sampled position and the row ramp its y, so the
            // correction runs once on each.
            test_buffer columns(pixel_type_gray16, w, h), lines(pixel_type_gray16, w, h), out_x, out_y;
            fill_ramp(columns.get(), false);
            fill_ramp(lines.get(), true);
            ASSERT_FALSE(apply_lens_corrections(columns.get(), out_x.get(), 0, 1, 0, 0, 1, 1, nullptr, &entry, nullptr));
            ASSERT_FALSE(apply_lens_corrections(lines.get(), out_y.get(), 0, 1, 0, 0, 1, 1, nullptr, &entry, nullptr));
            double worst = 0;
            for (int row_index = 0; row_index < h; row_index++)
                for (int x = 0; x < w; x++)
                {
                    const int y = h - 1 - row_index; // image rows run downward
                    const float *p = &positions[(size_t(y) * w + x) * 2];
                    // Only where both sample inside the image.
                    if (p[0] < 1 || p[1] < 1 || p[0] > w - 2 || p[1] > h - 2)
                        continue;
                    // Turns a ramp value back into a position: 1300 means column 12.
                    const double sx = gray_at(out_x.b, x, row_index) / 100.0 - 1;
                    // The library's y is counted from the other end here, so the sampled row is
                    // flipped as well. With 100 rows, a value of 300 is row 2, which is y = 97.
                    const double sy = h - 1 - (gray_at(out_y.b, x, row_index) / 100.0 - 1);
                    worst = std::max(worst, std::hypot(sx - p[0], sy - p[1]));
                }
            // The largest distance between the two sampled positions must stay under half a pixel.
            EXPECT_LT(worst, 0.5) << "model " << r.model << (portrait ? " portrait" : " landscape");
        }

    lfLens lens;
    lens.Type = LF_RECTILINEAR;
    lens.CropFactor = 1.5f;
    lens.AspectRatio = 1.5f;
    // Focal length, aperture and distance are the very ones passed to Initialize, so the
    // comparison does not depend on how the library interpolates between calibrations.
    lfLensCalibVignetting calibration = {LF_VIGNETTING_MODEL_PA, 50.0f, 8.0f, 1000.0f, {-0.4f, 0.1f, -0.05f}};
    lens.AddCalibVignetting(&calibration);
    lfModifier modifier(&lens, 1.5f, width, height);
    modifier.Initialize(&lens, LF_PF_U16, 50.0f, 8.0f, 1000.0f, 1.0f, LF_RECTILINEAR, LF_MODIFY_VIGNETTING, false);
    // The library works on this buffer in place. The gain in the corner is 1 / (1 - 0.4 + 0.1 -
    // 0.05), about 1.54, which takes 30000 to some 46000, so clipping does not blur the
    // comparison.
    std::vector<uint16_t> reference(size_t(width) * height * 3, 30000);
    ASSERT_TRUE(modifier.ApplyColorModification(reference.data(), 0, 0, width, height,
                                                LF_CR_3(RED, GREEN, BLUE), width * 3 * 2));
    test_buffer flat(pixel_type_rgb48, width, height), out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width * 3; x++)
            reinterpret_cast<uint16_t *>(flat.b.rows[y])[x] = 30000;
    const lens_entry vignette = {0, 50, 8, 1000, 1.5, {-0.4, 0.1, -0.05}};
    ASSERT_FALSE(apply_lens_corrections(flat.get(), out.get(), 1, 0, 0, 0, 1, 1, &vignette, nullptr, nullptr));
    double worst = 0;
    for (int row_index = 0; row_index < height; row_index++)
        for (int x = 0; x < width; x++)
        {
            // The three channels start out equal, so the first one stands for the pixel.
            const double ours = reinterpret_cast<const uint16_t *>(out.b.rows[row_index])[3 * x];
            // The same flip of rows as for the distortion, on a buffer packed without gaps.
            const double theirs = reference[(size_t(height - 1 - row_index) * width + x) * 3];
            worst = std::max(worst, std::fabs(ours - theirs) / theirs);
        }
    EXPECT_LT(worst, 0.01);
}

// Every sample is its value times the gain at its radius, rounded and held within 0..65535: at
// both depths, on a ragged width, with gains above 1 that clip.
TEST(lens_corrections, VignettingRoundsAndClampsEverySample)
{
    // In the corner the divisor is 1 - 0.9 + 0.2 - 0.1 = 0.2, a gain of 5, so values above 13107
    // clip there.
    const lens_entry vignette = {0, 50, 8, 1000, 1, {-0.9, 0.2, -0.1}};
    for (uint32_t type : {pixel_type_rgb48, pixel_type_gray16})
    {
        const int width = 37, height = 11, channels = type == pixel_type_rgb48 ? 3 : 1;
        test_buffer in(type, width, height), out;
        // A fixed seed gives the same samples on each run. The 32-bit product is meant to wrap,
        // and the upper half is used because the low bits of such a generator repeat quickly.
        uint32_t seed = 7;
        for (int y = 0; y < height; y++)
            for (int i = 0; i < width * channels; i++)
            {
                seed = seed * 1664525u + 1013904223u;
                reinterpret_cast<uint16_t *>(in.b.rows[y])[i] = uint16_t(seed >> 16);
            }
        ASSERT_FALSE(apply_lens_corrections(in.get(), out.get(), 1, 0, 0, 0, 1, 1, &vignette, nullptr, nullptr));
        // The center lies between the first and last pixel, here at 18 and 5, and d2 is the
        // squared distance to a corner, 324 + 25 = 349. So t runs from 0 in the center to 1 in the
        // corners.
        const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, d2 = cx * cx + cy * cy;
        int clipped = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
            {
                const double t = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / d2;
                const double gain = 1.0 / (1 - 0.9 * t + 0.2 * t * t - 0.1 * t * t * t);
                for (int c = 0; c < channels; c++)
                {
                    const double v = std::round(reinterpret_cast<const uint16_t *>(in.b.rows[y])[channels * x + c] * gain);
                    clipped += v > 65535;
                    // No tolerance: the correction must round as std::round does, halves away from
                    // zero, and stop at 65535.
                    ASSERT_EQ(reinterpret_cast<const uint16_t *>(out.b.rows[y])[channels * x + c],
                              uint16_t(std::min(v, 65535.0)))
                        << type << " at " << x << "," << y << " channel " << c;
                }
            }
        // Makes sure the clamp was exercised at this depth; without a clipped sample the test
        // would say nothing about it.
        EXPECT_GT(clipped, 0);
    }
}
