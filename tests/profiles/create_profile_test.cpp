// Building a camera profile from a photographed target: read back and applied by lcms2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color/color_convert.h"
#include "color/color_settings.h"
#include "foundation/args.h"
#include "foundation/strings.h"
#include "image/pixel_buffer_holder.h"
#include "lcms2.h"
#include "profiles/create_profile.h"
#include "profiles/icc_writer.h"
#include "profiles/profile_model.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Holds a synthetic target image, its reference file and the state that joins them. The state only
// points at the two buffers, which are members and so outlive the TearDown that frees the state's
// own data.
struct profile_build : ::testing::Test
{
    temp_folder folder;
    pixel_buffer_holder target, output;
    std::unique_ptr<create_profile_state> state{new create_profile_state{}};

    void SetUp() override
    {
        make_profile_fixture_image(&target.b, 618, 408);
        write_bytes(folder.file("checker.txt"), make_profile_fixture_reference());
        state->working_input = &target.b;
        state->output = &output.b;
    }
    void TearDown() override { free_create_profile_state(state.get()); }

    // Takes the settings through a command line, as text, rather than setting fields. It stops
    // short of building, so a test can still alter the state or the image before build_profile.
    void load(const std::u16string &keys)
    {
        // The first of two equal keys counts: the case's keys come first.
        const std::u16string line = u"create_profile 0 " + keys + u" target_type 1 description ″Test camera″ reference_file ″" +
                                    folder.wide_file("checker.txt") + u"″";
        arg_list args;
        split_args(&args, line.c_str());
        // Defaults go in before parsing and on each call, so a value from an earlier load does not
        // linger. The failure cases depend on this: an illegal fit order from one case must not
        // mask the gray smoothing error expected in the next.
        set_create_profile_defaults(&state->settings, target.b.width, target.b.height);
        parse_create_profile_settings(args.count, args.tokens, &state->settings, target.b.width, target.b.height);
        apply_target_type(state.get());
    }
};

// Plain Euclidean distance in L*a*b*, the 1976 colour difference, so a limit of 2.0 reads as two
// units of L* when a* and b* agree.
double delta_e(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ICC files store numbers with the most significant byte first, whatever the machine's own order.
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST_F(profile_build, lcms2_reads_the_profile_and_maps_the_patches_to_their_references)
{
    for (int stretch : {0, 1})
    {
        SCOPED_TRACE(stretch);
        load(stretch ? u"stretch 1" : u"stretch 0");
        ASSERT_FALSE(build_profile(state.get()));
        const int32_t size = state->profile_size;
        EXPECT_EQ(size, 284 + 60 + 92 + 32750); // copyright of 55 characters, description of 11
        cmsHPROFILE profile = cmsOpenProfileFromMem(state->profile_data, cmsUInt32Number(size));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigInputClass);
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        EXPECT_EQ(cmsGetPCS(profile), cmsSigLabData);
        // The encoded version holds the major number in the top byte and the minor in the next
        // half byte, so this is 2.4.
        EXPECT_EQ(cmsGetEncodedICCversion(profile), 0x02400000u);
        EXPECT_EQ(be32(state->profile_data), uint32_t(size));

        // A floating-point L*a*b* output avoids adding the rounding of an integer encoding to the
        // measured error.
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(t, nullptr);
        double total = 0, largest = 0;
        for (int i = 0; i < 24; i++)
        {
            uint16_t rgb[3];
            // The patch colour is encoded to RGB the way a camera file would carry it, then lcms2
            // maps it back through the new profile. What is compared is the reference the build
            // read from the file, not the fixture's own number.
            lab_to_srgb16(profile_fixture_patches[i].lab, rgb);
            cmsCIELab got;
            cmsDoTransform(t, rgb, &got, 1);
            const double out[3] = {got.L, got.a, got.b};
            // The references are kept in two arrays: patches 0 to 17 are colours and 18 to 23 are
            // grays, so patch 20 is gray_lab[2].
            const double *ref = i < 18 ? state->color_lab[i].v : state->gray_lab[i - 18].v;
            const double e = delta_e(out, ref);
            total += e, largest = std::max(largest, e);
        }
        // The mean guards the overall fit, while the separate limit on the largest error stops one
        // bad patch from hiding among 24.
        EXPECT_LT(total / 24, 2.0);
        EXPECT_LT(largest, 5.0);
        cmsDeleteTransform(t);
        cmsCloseProfile(lab);
        cmsCloseProfile(profile);
        // The output is the target through the profile, as RGB 16.
        EXPECT_EQ(output.b.type, pixel_type_rgb48);
        EXPECT_EQ(output.b.width, 618);
    }
}

// The target shown through the profile takes the precalculated table: within about one 8-bit
// step of the exact conversion on every sample, and a small fraction of one on average.
TEST_F(profile_build, the_shown_target_stays_close_to_the_exact_conversion)
{
    load(u"stretch 1");
    ASSERT_FALSE(build_profile(state.get()));
    const int32_t was = color_settings.enabled;
    // Colour management is switched on for both conversions, so that they take place whatever the
    // global setting was.
    color_settings.enabled = 1;
    pixel_buffer_holder quick, exact;
    const bool quick_failed = convert_through_profile(&target.b, &quick.b, state->profile_data, state->profile_size);
    const bool exact_failed =
        convert_image_to_working_rgb(&target.b, &exact.b, state->profile_data, state->profile_size);
    // Restored ahead of the assertions, because a failing ASSERT returns from the test at once and
    // would leave the global changed. This is also why the two results are kept in variables.
    color_settings.enabled = was;
    ASSERT_FALSE(quick_failed);
    ASSERT_FALSE(exact_failed);
    ASSERT_EQ(quick.b.type, pixel_type_rgb48);
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < target.b.height; y++)
    {
        const auto *q = reinterpret_cast<const uint16_t *>(quick.b.rows[y]);
        const auto *e = reinterpret_cast<const uint16_t *>(exact.b.rows[y]);
        for (int x = 0; x < 3 * target.b.width; x++)
        {
            const int d = std::abs(int(q[x]) - int(e[x]));
            worst = std::max(worst, d);
            sum += d;
        }
    }
    const double mean = sum / (3.0 * target.b.width * target.b.height);
    // One 8-bit step is 257 in 16 bits, so 300 is about 1.2 steps and the mean limit of 24 is
    // about a tenth of one.
    EXPECT_LE(worst, 300);
    EXPECT_LE(mean, 24.0);
    EXPECT_EQ(quick.b.profile_size, exact.b.profile_size) << "tagged with the working profile";
}

TEST_F(profile_build, the_lut_holds_the_grid_and_the_header_follows_the_texts)
{
    load(u"stretch 1");
    ASSERT_FALSE(build_profile(state.get()));
    // With the gray curves made the identity, an input of r / 16 reaches grid node r unbent, so
    // the value read through lcms2 can be compared with the stored node directly. This has to come
    // after build_profile, which sets up the rest of the state.
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 65536; v++)
            state->gray_curves[c][v] = uint16_t(v);
    // Only the file is written again, from the altered state and with a fixed date and time in
    // place of the clock.
    build_icc_profile(state.get(), 20261215, 101010);
    cmsHPROFILE profile = cmsOpenProfileFromMem(state->profile_data, cmsUInt32Number(state->profile_size));
    ASSERT_NE(profile, nullptr);
    cmsPipeline *lut = static_cast<cmsPipeline *>(cmsReadTag(profile, cmsSigAToB0Tag));
    ASSERT_NE(lut, nullptr);
    double worst = 0;
    for (int r = 0; r < 17; r++)
        for (int g = 0; g < 17; g++)
            for (int b = 0; b < 17; b++)
            {
                // Seventeen nodes span 0 to 1 in sixteen intervals, so these inputs fall on nodes
                // and no interpolation between them enters the comparison.
                const float in[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
                float out[3];
                cmsPipelineEvalFloat(in, out, lut);
                // lut16 L*a*b* in the float encoding of version 2: L 0..100 on 0..65280/65535.
                const double got[3] = {out[0] * 65535 / 652.8, out[1] * 65535 / 256 - 128, out[2] * 65535 / 256 - 128};
                const uint16_t *node = state->profile_grid[r][g][b];
                // A node of (65280, 32768, 32768) decodes to 65280 / 652.8 = 100 and 32768 / 256 -
                // 128 = 0, which is white.
                const double want[3] = {node[0] / 652.8, node[1] / 256.0 - 128, node[2] / 256.0 - 128};
                worst = std::max(worst, delta_e(got, want));
            }
    EXPECT_LT(worst, 0.05);
    cmsCloseProfile(profile);

    // The bytes are copied because the next build replaces what the state holds.
    std::vector<uint8_t> first(state->profile_data, state->profile_data + state->profile_size);
    build_icc_profile(state.get(), 20270101, 235959);
    int differing_outside = 0;
    // Bytes 24 to 35 of an ICC header are the creation date and time, six 16-bit numbers. They
    // must differ between the two builds, and the rest must not.
    for (int32_t i = 0; i < state->profile_size; i++)
        if (first[size_t(i)] != state->profile_data[i] && (i < 24 || i > 35))
            differing_outside++;
    EXPECT_EQ(differing_outside, 0);
    EXPECT_NE(std::memcmp(first.data() + 24, state->profile_data + 24, 12), 0);

    struct text_case
    {
        const char16_t *copyright;
        uint32_t desc_offset;
    };
    for (const text_case &c : {text_case{u"", 276}, text_case{u"abc", 276}, text_case{u"abcd", 280}})
    {
        copy_text(c.copyright, state->settings.copyright, 255);
        build_icc_profile(state.get(), 20261215, 0);
        // The tag table starts at 132, after the 128-byte header and the tag count. Entries are 12
        // bytes with the offset in the second word, so 132 + 12 + 4 = 148 is the offset of the
        // second tag.
        EXPECT_EQ(be32(state->profile_data + 148), c.desc_offset);
    }
    // Non-ASCII text is stored as '?'; a transparent target sets bit 0 of the attributes.
    copy_text(u"Caf\u00e9 \u4e2d", state->settings.description, 255);
    state->settings.reflective = 0;
    build_icc_profile(state.get(), 20261215, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(state->profile_data) + 280 + 12), "Caf? ?");
    // The attributes are the 8 bytes from 56 on, high byte first, so bit 0 of the whole field sits
    // in byte 63. Byte 59 ends the upper half, which has to stay clear.
    EXPECT_EQ(state->profile_data[63], 1);
    EXPECT_EQ(state->profile_data[59], 0);
    // White point: the model maps (1, 1, 1) to L* 100, i.e. D50 as s15Fixed16.
    const uint32_t wtpt = be32(state->profile_data + 132 + 2 * 12 + 4);
    // An XYZ tag has 8 bytes ahead of X, so Y is at 12. As s15Fixed16, 65536 stands for 1.0, the Y
    // of white.
    EXPECT_NEAR(be32(state->profile_data + wtpt + 12) / 65536.0, 1.0, 0.0001);
}

TEST_F(profile_build, failures_name_their_cause)
{
    message_capture messages;
    struct failure_case
    {
        std::u16string keys;
        const char16_t *message;
    };
    // Each case breaks one setting of a line that otherwise builds, so the message can be traced
    // to that key.
    const failure_case cases[] = {
        {u"target_type 0", u"Incorrect reference file for target type: checker.txt"},
        {u"description ″My/Profile″", u"Illegal character in profile description"},
        {u"description ″″", u"Missing profile description"},
        {u"reference_file ″″", u"No reference file selected"},
        {u"fit_order 3", u"Illegal fit order"},
        {u"smooth_gray 7", u"Illegal gray curve smoothing"},
        {u"target_type 9", u"Illegal target type"},
    };
    for (const failure_case &c : cases)
    {
        messages.texts.clear();
        load(c.keys);
        EXPECT_TRUE(build_profile(state.get())) << std::string(c.keys.begin(), c.keys.end());
        ASSERT_FALSE(messages.texts.empty());
        // The cause is looked for in the last message here, and as part of the text, so wording
        // around it may change. The negative image below is judged by the first message instead.
        EXPECT_NE(messages.texts.back().find(c.message), std::u16string::npos)
            << std::string(messages.texts.back().begin(), messages.texts.back().end());
    }
    // A negative: the ramp runs from light to dark in every channel.
    load(u"");
    for (int32_t y = 0; y < target.b.height; y++)
    {
        uint16_t *p = reinterpret_cast<uint16_t *>(target.b.rows[y]);
        // Inverts the image in place. The target belongs to this test's own fixture object, so no
        // other test sees the negative.
        for (int32_t i = 0; i < target.b.width * 3; i++)
            p[i] = uint16_t(65535 - p[i]);
    }
    messages.texts.clear();
    EXPECT_TRUE(build_profile(state.get()));
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_NE(messages.texts.front().find(u"Gray patches are reversed - cannot profile negative images"),
              std::u16string::npos);
}

TEST(profile_model, neutral_patches_cannot_be_fitted_and_the_linear_model_keeps_white)
{
    std::unique_ptr<create_profile_state> s(new create_profile_state{});
    s->settings.target_type = 1;
    s->n_color = 18, s->n_gray = 6;
    // Red, green and blue are equal in each colour patch, so the three columns of the regression
    // are the same and the system has no unique solution. The fit has to report that instead of
    // returning arbitrary coefficients.
    for (int i = 0; i < 18; i++)
        s->color_rgb[i] = {{i / 17.0, i / 17.0, i / 17.0}}, s->color_lab[i] = {{i * 5.0, 0, 0}};
    for (int i = 0; i < 6; i++)
        s->gray_rgb[i] = {{i / 5.0, i / 5.0, i / 5.0}}, s->gray_lab[i] = {{i * 20.0, 0, 0}};
    message_capture messages;
    EXPECT_TRUE(fit_profile_model(s.get()));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Regression error"), std::u16string::npos);

    for (int i = 0; i < 18; i++)
    {
        // The three remainders spread the channels independently, which makes the fit solvable.
        // Patch 4 becomes (0.5, 0.5, 1), the colour evaluated further down.
        const double r = (i % 3) / 2.0, g = (i / 3 % 3) / 2.0, b = (i % 5) / 4.0;
        s->color_rgb[i] = {{r, g, b}};
        // The coefficients are chosen so that white lands on L* 100 and neutral: 40 + 50 + 10 =
        // 100, 60 - 70 + 10 = 0 and 30 + 20 - 50 = 0.
        s->color_lab[i] = {{40 * r + 50 * g + 10 * b, 60 * r - 70 * g + 10 * b, 30 * r + 20 * g - 50 * b}};
    }
    // The data are exactly linear, so a higher order must find the same answers as order 0 to
    // within rounding.
    for (int order : {0, 1, 2})
    {
        s->settings.fit_order = order;
        ASSERT_FALSE(fit_profile_model(s.get()));
        double lab[3];
        evaluate_linear_model(s.get(), 1, 1, 1, lab);
        EXPECT_NEAR(lab[0], 100, 1e-9);
        EXPECT_NEAR(lab[1], 0, 1e-9);
        EXPECT_NEAR(lab[2], 0, 1e-9);
        evaluate_profile_model(s.get(), 0.5, 0.5, 1, lab);
        // 40 * 0.5 + 50 * 0.5 + 10 * 1 = 55.
        EXPECT_NEAR(lab[0], 55, 1e-6);
        // The 24-patch targets fit quadratic where cubic is asked.
        EXPECT_EQ(get_effective_fit_order(s.get()), order == 2 ? 1 : order);
    }
    // Residuals at a patch's own values are that patch's.
    double d[3];
    interpolate_residuals(s.get(), s->color_rgb[4].v[0], s->color_rgb[4].v[1], s->color_rgb[4].v[2], d);
    double lab[3];
    evaluate_profile_model(s.get(), s->color_rgb[4].v[0], s->color_rgb[4].v[1], s->color_rgb[4].v[2], lab);
    // A residual is the reference minus the model, so adding it to the model's value gives the
    // measured colour back.
    EXPECT_NEAR(d[0], s->color_lab[4].v[0] - lab[0], 1e-12);
}

TEST(create_profile_settings, the_line_round_trips_and_corners_follow_the_size)
{
    create_profile_settings s{};
    set_create_profile_defaults(&s, 1000, 800);
    // Corners are pixel positions, not sizes, so the far corner is one less than the width and
    // height.
    EXPECT_EQ(s.corners[2][0], 999);
    EXPECT_EQ(s.corners[2][1], 799);
    EXPECT_EQ(std::u16string(s.copyright).find(u"Copyright (C) 20"), 0u);
    s.corners[1][0] = 100, s.corners[1][1] = 700;
    copy_text(std::u16string(300, u'd').c_str(), s.description, 255);
    const std::u16string line = make_create_profile_line(&s, 1000, 800);
    // Corners are written as fractions of the last pixel position: 100 / 999 = 0.1001 and 700 /
    // 799 = 0.8761.
    EXPECT_NE(line.find(u"cx1 0.1001 cy1 0.8761"), std::u16string::npos);
    create_profile_settings t{};
    set_create_profile_defaults(&t, 500, 400);
    arg_list args;
    split_args(&args, line.c_str());
    parse_create_profile_settings(args.count, args.tokens, &t, 500, 400);
    // Read back for a half-size image, the same fractions give 0.1001 * 499 = 49.9 and 0.8761 *
    // 399 = 349.6, rounded to 50 and 350. Four decimals are enough to hit the pixel here.
    EXPECT_EQ(t.corners[1][0], 50);
    EXPECT_EQ(t.corners[1][1], 350);
    // The 300 characters were cut to 255 on entry, and the line has to carry that longest
    // description without shortening it further.
    EXPECT_EQ(std::u16string(t.description).size(), 255u);
    EXPECT_EQ(make_create_profile_line(&t, 500, 400).find(u"create_profile 0 target_type 1 reflective 1 stretch 1"), 0u);
    // A one-pixel input writes its corners as 0 rather than dividing by zero.
    EXPECT_NE(make_create_profile_line(&t, 1, 1).find(u"cx2 0 cy2 0"), std::u16string::npos);
}

} // namespace
