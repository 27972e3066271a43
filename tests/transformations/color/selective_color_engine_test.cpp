// The selective colour engine: the defaults change nothing, a colour on a point's source takes
// its target and brightness change in either brightness mode, 16-bit input keeps its brightness
// precision, the affected mask, the settings text, and Adjust's stage equals the engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color/profile_reader.h"
#include "controls/opponent_plane.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_buffer.h"
#include "transformations/color/selective_color_engine.h"

namespace
{

std::unique_ptr<selective_color_settings> defaults()
{
    auto s = std::make_unique<selective_color_settings>();
    init_selective_color_settings(s.get());
    return s;
}

// One point of source (255, 127, 127) and the given brightness change, alone.
std::unique_ptr<selective_color_settings> one_point(double brightness, int nonlinear)
{
    auto s = defaults();
    s->npts = 1;
    s->nonlinear = nonlinear;
    selective_color_point &p = s->points[0];
    p = {{255, 127, 127}, {255, 127, 127}, brightness, 1.0};
    return s;
}

std::vector<int> correct_one(const selective_color_settings *s, uint32_t type, int r, int g, int b,
                             bool final_run = true)
{
    test_buffer in(type, 1, 1), out;
    if (type == pixel_type_rgb24)
    {
        uint8_t *p = px8(in.b, 0, 0);
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    }
    else
    {
        uint16_t *p = px16(in.b, 0, 0);
        p[0] = uint16_t(b), p[1] = uint16_t(g), p[2] = uint16_t(r);
    }
    EXPECT_FALSE(apply_selective_color(&in.b, &out.b, s, final_run));
    if (out.b.type == pixel_type_gray8)
        return {px8(out.b, 0, 0)[0]};
    if (out.b.type == pixel_type_rgb24)
        return {px8(out.b, 0, 0)[2], px8(out.b, 0, 0)[1], px8(out.b, 0, 0)[0]};
    return {px16(out.b, 0, 0)[2], px16(out.b, 0, 0)[1], px16(out.b, 0, 0)[0]};
}

} // namespace

TEST(selective_color_engine, default_points_give_a_copy)
{
    auto s = defaults();
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        test_buffer in(type, 37, 11), out;
        fill_pattern(&in.b, 5);
        ASSERT_FALSE(apply_selective_color(&in.b, &out.b, s.get(), true));
        EXPECT_TRUE(same_rows(in.b, out.b)) << type;
    }
}

TEST(selective_color_engine, a_source_colour_takes_the_brightness_change_in_either_mode)
{
    struct row
    {
        double change;
        int nonlinear;
        std::vector<int> expected;
    };
    const row rows[] = {
        {1.0, 0, {200, 100, 100}}, // ten times brighter
        {1.0, 1, {255, 127, 127}}, // all the way to full
        {-1.0, 0, {2, 1, 1}},      // a tenth
        {-1.0, 1, {0, 0, 0}},      // all the way to black
    };
    for (const row &r : rows)
        EXPECT_EQ(correct_one(one_point(r.change, r.nonlinear).get(), pixel_type_rgb24, 20, 10, 10), r.expected)
            << r.change << " " << r.nonlinear;
}

TEST(selective_color_engine, black_and_moved_colours)
{
    // Black lies at the centre: it stays black in "Preserve Black", and a raise lifts it in the
    // other mode while white stays white.
    auto s = defaults();
    s->points[0].brightness = 0.5;
    s->nonlinear = 0;
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 0, 0, 0), (std::vector<int>{0, 0, 0}));
    s->nonlinear = 1;
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 0, 0, 0), (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 255, 255, 255), (std::vector<int>{255, 255, 255}));

    // Red moved to yellow: a darker red becomes an equally dark yellow (the plane's yellow is
    // (255, 254, 0)); green stays green but for the plane's rounding.
    s->points[0].brightness = 0;
    s->points[1].target[1] = 255;
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 200, 0, 0), (std::vector<int>{200, 199, 0}));
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 0, 255, 0), (std::vector<int>{1, 255, 0}));
    // 16 bits keep their brightness steps; only the hue is looked up at 8 bits.
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb48, 51401, 0, 0), (std::vector<int>{51401, 51199, 0}));

    // With no points and own weights every colour stays.
    s->npts = 0;
    s->current = -1;
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 90, 40, 10), (std::vector<int>{90, 40, 10}));
}

TEST(selective_color_engine, older_radius_form_pulls_far_colours_less)
{
    auto s = defaults();
    s->points[1].target[1] = 255; // red to yellow
    s->nonlinear = 1;
    const int own = correct_one(s.get(), pixel_type_rgb24, 255, 100, 100)[1];
    s->r = 0.01;
    const int small = correct_one(s.get(), pixel_type_rgb24, 255, 100, 100)[1];
    s->r = 1.0;
    const int large = correct_one(s.get(), pixel_type_rgb24, 255, 100, 100)[1];
    EXPECT_LT(small, large);
    EXPECT_LT(large, own);
}

TEST(selective_color_engine, affected_region_as_mask_and_in_previews)
{
    auto s = defaults();
    s->current = 1; // red
    s->showaffected = 1;
    // Previews darken what red does not reach; a final run does not.
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 255, 0, 0, false), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 0, 255, 255, false), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(correct_one(s.get(), pixel_type_rgb24, 0, 255, 255, true), (std::vector<int>{0, 255, 255}));

    // The mask: gray 8 with the gray profile from a 16-bit input, at any amount.
    selective_correction_state state;
    state.settings = s.get();
    state.saveasmask = 1;
    compute_point_coordinates(&state);
    init_brightness_factors(&state);
    ASSERT_FALSE(alloc_selective_tables(&state));
    test_buffer in(pixel_type_rgb48, 2, 1), out;
    px16(in.b, 0, 0)[2] = 65535;
    px16(in.b, 1, 0)[1] = 65535;
    ASSERT_EQ(process_selective_correction(&state, &in.b, &out.b, nullptr, 0), 0);
    ASSERT_EQ(out.b.type, uint32_t(pixel_type_gray8));
    EXPECT_EQ(px8(out.b, 0, 0)[0], 255);
    EXPECT_EQ(px8(out.b, 1, 0)[0], 0);
    char16_t name[80] = u"";
    ASSERT_TRUE(out.b.profile);
    get_profile_description(out.b.profile, out.b.profile_size, name, 80);
    EXPECT_EQ(std::u16string(name), u"Gray Gamma 2.2");

    test_buffer gray(pixel_type_gray8, 2, 1);
    char16_t error[256] = u"";
    EXPECT_NE(process_selective_correction(&state, &gray.b, &out.b, error, 256), 0);
    EXPECT_EQ(std::u16string(error), u"Input image must be color");
}

TEST(selective_color_engine, full_brightness_colours_lie_inside_the_plane)
{
    for (int a = 0; a < 256; a += 5)
        for (int b = 0; b < 256; b += 5)
        {
            const int colors[6][3] = {{255, a, b},   {a, 255, b},   {a, b, 255},
                                      {255, 255, a}, {a, 255, 255}, {255, a, 255}};
            for (const auto &c : colors)
            {
                int x, y, r, g, bl;
                rgb_to_opponent(c[0], c[1], c[2], &x, &y);
                ASSERT_EQ(opponent_to_rgb(x, y, &r, &g, &bl), 0) << c[0] << " " << c[1] << " " << c[2];
            }
        }
}

TEST(selective_color_engine, settings_text)
{
    auto s = defaults();
    char16_t text[20000];
    format_selective_color_settings(text, 20000, s.get());
    EXPECT_EQ(std::u16string(text),
              u"npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ffffff ffffff 0.0000 "
              u"1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 "
              u"ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 "
              u"1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000");

    // A moved point writes its target first.
    s->npts = 1;
    s->points[0] = {{255, 0, 0}, {0, 255, 0}, 0.25, 2.0};
    format_selective_color_settings(text, 20000, s.get());
    EXPECT_NE(std::u16string(text).find(u"control_point0 ff ff00 0.2500 2.0000"), std::u16string::npos);
    auto back = defaults();
    ASSERT_FALSE(parse_selective_color_settings(text, back.get()));
    EXPECT_EQ(back->points[0].target[0], 255);
    EXPECT_EQ(back->points[0].source[1], 255);

    // 256 points round-trip.
    s->npts = 256;
    for (int i = 0; i < 256; i++)
        s->points[i] = {{i, 255, 0}, {255, i, 0}, 0, 1.0};
    std::u16string big(20000, u'\0');
    big.resize(size_t(format_selective_color_settings(big.data(), big.size(), s.get())));
    ASSERT_FALSE(parse_selective_color_settings(big.c_str(), back.get()));
    EXPECT_EQ(back->npts, 256);
    EXPECT_EQ(back->points[255].target[0], 255);

    const std::u16string head = u"npts 2 showaffected 0 nonlinear 1 colorspace 0 current -1 r 0.5";
    // Older point keys keep the radius and weigh 1; one newer key makes the weights own.
    ASSERT_FALSE(parse_selective_color_settings((head + u" point0 ff ff 0.1 point1 ffff ffff 0").c_str(), back.get()));
    EXPECT_EQ(back->r, 0.5);
    EXPECT_EQ(back->points[0].weight, 1.0);
    EXPECT_EQ(back->points[0].brightness, 0.1);
    ASSERT_FALSE(
        parse_selective_color_settings((head + u" point0 ff ff 0 control_point1 ff ff 0 3").c_str(), back.get()));
    EXPECT_EQ(back->r, -1.0);
    EXPECT_EQ(back->points[1].weight, 3.0);

    const char16_t *const refused[] = {
        u"npts 257 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1",
        u"npts 0 nonlinear 1 colorspace 0 current -1 r -1",                // no showaffected
        u"npts 1 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1", // no point key
        u"npts 1 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ff zz 0 1",
    };
    for (const char16_t *line : refused)
    {
        auto kept = defaults();
        EXPECT_TRUE(parse_selective_color_settings(line, kept.get())) << std::u16string(line).size();
        EXPECT_EQ(kept->npts, 7);
    }
}
