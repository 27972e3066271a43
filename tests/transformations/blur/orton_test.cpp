// Orton through its run entry: the neutral settings of both methods, the curve still shaping
// the Blend method, a black colour pixel under HSV, and the exposure kept in its range.
#include <gtest/gtest.h>

#include <string>

#include "controls/control_messages.h"
#include "tests/transformations/blur/effect_window_fixture.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class orton_test : public run_entry_test
{
protected:
    orton_test() : run_entry_test(u"orton", u"Orton Effect", 23, 9) {}
};

} // namespace

TEST_F(orton_test, the_identity_curve_at_radius_0_gives_the_input_by_either_method)
{
    for (const char16_t *method : {u" method 1", u" method 0 exposure 0.5"})
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        {
            pixel_buffer &in = input(type);
            ASSERT_EQ(run(std::u16string(method) + u" radius 0 colorspace 0 curve 2 2 0 0 255 255"), 0);
            EXPECT_TRUE(same_rows(in, result->output)) << type;
        }
}

TEST_F(orton_test, the_blend_method_still_brightens_through_the_curve)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    for (int c = 0; c < 3; c++)
        px8(in, 4, 2)[c] = 0;
    ASSERT_EQ(run(u" method 1 radius 0 colorspace 0 curve 2 2 0 100 255 255"), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(px8(result->output, 4, 2)[c], 100) << "black becomes the gray of the curve's start";
    EXPECT_FALSE(same_rows(in, result->output));
}

// Filter raises the product of the blurred and the brightened copies to the exposure: on flat
// levels, where the blur keeps every sample, each level v becomes (v / F)^(2p) x F.
TEST_F(orton_test, the_filter_raises_the_product_of_its_copies_to_the_exposure)
{
    struct level_case
    {
        uint32_t type;
        const char16_t *exposure;
        int level, expected;
    } const cases[] = {{pixel_type_gray8, u"1", 51, 10},        {pixel_type_gray8, u"1", 128, 64},
                       {pixel_type_gray8, u"1", 200, 157},      {pixel_type_gray8, u"2", 200, 96},
                       {pixel_type_gray8, u"2", 255, 255},      {pixel_type_gray16, u"1", 32768, 16384},
                       {pixel_type_gray16, u"1", 1000, 15},     {pixel_type_gray16, u"2", 65535, 65535}};
    for (const level_case &c : cases)
    {
        pixel_buffer &in = input(c.type);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                if (c.type == pixel_type_gray8)
                    in.rows[y][x] = uint8_t(c.level);
                else
                    reinterpret_cast<uint16_t *>(in.rows[y])[x] = uint16_t(c.level);
        ASSERT_EQ(run(u" method 0 radius 3 colorspace 0 curve 2 2 0 0 255 255 exposure " + std::u16string(c.exposure)),
                  0);
        const pixel_buffer &out = result->output;
        const int got = c.type == pixel_type_gray8 ? out.rows[4][11] : reinterpret_cast<const uint16_t *>(out.rows[4])[11];
        EXPECT_EQ(got, c.expected) << c.level << " at exposure " << char(c.exposure[0]);
    }
}

TEST_F(orton_test, an_exposure_beyond_its_range_is_read_at_the_nearest_end)
{
    struct exposure_case
    {
        const char16_t *given, *read_as;
    } const cases[] = {{u"1000", u"2.718281828459045"}, {u"0", u"0.36787944117144233"},
                       {u"-3", u"0.36787944117144233"}};
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray16})
        for (const exposure_case &c : cases)
        {
            input(type);
            ASSERT_EQ(run(u" radius 2 exposure " + std::u16string(c.read_as)), 0);
            pixel_buffer expected{};
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &expected));
            ASSERT_EQ(run(u" radius 2 exposure " + std::u16string(c.given)), 0);
            EXPECT_TRUE(same_rows(expected, result->output)) << type;
            free_pixel_buffer(&expected);
        }
}

// Blend hides the curve, the exposure and the colour space, which act only as they shape the
// blurred copy; the window's output is what its line replays to.
TEST_F(effect_window_test, orton_blend_hides_the_filter_controls)
{
    image *made = open_new(u"orton");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    for (int id : {105, 106, 107})
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
    SendMessageW(window, popup_list_changed_message, 101, 1);
    for (int id : {104, 105, 106, 107})
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, id))) << id;
    expect_replay_matches(u"orton", made, photo);
    SendMessageW(window, popup_list_changed_message, 101, 0);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 107)));
}
