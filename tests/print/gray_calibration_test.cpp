/*
 * Turns typed gamma and density texts into a response and a correction curve and checks the
 * points, the refusals and the saved settings line. A gray_wedge holds the texts by patch, and its
 * pointers go to compute_gray_calibration_curves, which also writes the numbers it read into the
 * settings. That function returns true on a refusal, after one message.
 */
#include "print/gray_calibration.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"

namespace
{

// The pointers aim into the texts of the same object, so a wedge is filled and used in place, not
// copied.
struct gray_wedge
{
    std::u16string texts[gray_calibration_patches];
    const char16_t *pointers[gray_calibration_patches];
    gray_wedge()
    {
        // Patches that are not set point to an empty text, not to null.
        for (int i = 0; i < gray_calibration_patches; i++)
            pointers[i] = texts[i].c_str();
    }
    void set(int percent, const char16_t *text)
    {
        // Index 0 is 100% and index 20 is 0%: 45% gives (100 - 45) / 5 = 11. The percent must be a
        // multiple of 5 from 0 to 100.
        const int i = (100 - percent) / 5;
        texts[i] = text;
        // Assigning a text can move its characters, so the pointer is taken again.
        pointers[i] = texts[i].c_str();
    }
};

} // namespace

TEST(gray_calibration, two_patches_at_gamma_one_give_the_identity)
{
    gray_wedge wedge;
    wedge.set(100, u"2.0");
    wedge.set(0, u"0.1");
    gray_calibration_settings s;
    set_gray_calibration_defaults(&s);
    curve_record response{}, correction{};
    message_capture messages;
    ASSERT_FALSE(compute_gray_calibration_curves(u"1", wedge.pointers, &s, &response, &correction));
    ASSERT_EQ(response.count, 2);
    EXPECT_EQ(response.style, 2);
    EXPECT_EQ(response.x[0], 0);
    EXPECT_EQ(response.y[0], 0);
    EXPECT_EQ(response.x[1], 255);
    EXPECT_EQ(response.y[1], 255);
    EXPECT_EQ(correction.count, 2);

    // Three patches: x at 0, 127 and 255; a printer that follows the gamma gives y = x.
    wedge.set(50, u"-log(0.01 + 0.99 * (127 / 255) ^ 2.2)");
    // Densities 0 and 2 are reflectances 1 and 0.01, the ends of the formula above, which gives
    // about 0.224 at 50%, a density near 0.65.
    wedge.set(0, u"0");
    wedge.set(100, u"2");
    ASSERT_FALSE(compute_gray_calibration_curves(u"2.2", wedge.pointers, &s, &response, &correction));
    ASSERT_EQ(response.count, 3);
    // The 50% patch has index 10 of 20: 255 * 10 / 20 = 127.5, cut to 127.
    EXPECT_EQ(response.x[1], 127);
    EXPECT_NEAR(response.y[1], 127, 1);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(s.density[10] > 0, true);
    // Index 3 is the 85% patch, left empty; -1 marks a patch without a value, since 0 is a real
    // density.
    EXPECT_EQ(s.density[3], -1);
}

TEST(gray_calibration, refused_values_keep_the_curves)
{
    const struct
    {
        const char16_t *gamma;
        int percent;
        const char16_t *density;
        const char16_t *message;
    } cases[] = {
        {u"0.4", 100, u"2", u"Error: Gamma value out of range: 0.4"},
        {u"x", 100, u"2", u"Error: Bad gamma value: x"},
        {u"2.2", 50, u"11", u"Error: Density value out of range: 50% - 11"},
        {u"2.2", 45, u"(", u"Error: Bad density value: 45% - ("},
        {u"2.2", -1, nullptr, u"Error: No density values entered"},
        {u"2.2", 100, u"0", u"Error: No density values entered"},
        {u"2.2", 100, u"1.5", u"Error: At least two different density values are needed"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.message));
        gray_wedge wedge;
        // A percent of -1 leaves all the texts empty.
        if (c.percent >= 0)
            wedge.set(c.percent, c.density);
        gray_calibration_settings s;
        set_gray_calibration_defaults(&s);
        curve_record response{}, correction{};
        // A count the function would not give for these inputs, so that a write to the curve
        // before the refusal shows.
        response.count = 7;
        message_capture messages;
        EXPECT_TRUE(compute_gray_calibration_curves(c.gamma, wedge.pointers, &s, &response, &correction));
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{c.message});
        EXPECT_EQ(response.count, 7);
    }
    // 1/0.45 is an expression for 2.222...
    gray_wedge wedge;
    wedge.set(100, u"2");
    wedge.set(0, u"0.05");
    gray_calibration_settings s;
    curve_record response{}, correction{};
    EXPECT_FALSE(compute_gray_calibration_curves(u"1/0.45", wedge.pointers, &s, &response, &correction));
    EXPECT_NEAR(s.gamma, 2.2222222, 1e-6);
}

// A response with a flat stretch would give the correction two points at one x.
TEST(gray_calibration, equal_responses_never_repeat_an_x)
{
    gray_wedge wedge;
    wedge.set(100, u"2");
    wedge.set(95, u"2");
    wedge.set(90, u"1.9");
    wedge.set(0, u"0.1");
    gray_calibration_settings s;
    set_gray_calibration_defaults(&s);
    curve_record response{}, correction{};
    ASSERT_FALSE(compute_gray_calibration_curves(u"2.2", wedge.pointers, &s, &response, &correction));
    EXPECT_EQ(response.count, 4);
    EXPECT_EQ(response.y[0], response.y[1]);
    // The correction swaps x and y, so the two patches at density 2 would both land on one x; one
    // is dropped and four points become three.
    EXPECT_EQ(correction.count, 3);
    EXPECT_TRUE(is_curve_valid(&correction, 255));
}

TEST(gray_calibration, settings_round_trip)
{
    gray_calibration_settings s, back;
    set_gray_calibration_defaults(&s);
    set_gray_calibration_defaults(&back);
    s.density[0] = 2.05;
    s.density[20] = 0.08;
    const std::u16string line = format_gray_calibration_settings(&s);
    EXPECT_EQ(line.substr(0, 40), u"gray_calibration 0 gamma 2.2222 density0");
    arg_list args;
    split_args(&args, line.c_str());
    // Moved off the default, so that 2.2222 can come from nowhere but the line.
    back.gamma = 1;
    parse_gray_calibration_settings(args.count, args.tokens, &back);
    EXPECT_NEAR(back.gamma, 2.2222, 1e-9);
    EXPECT_NEAR(back.density[0], 2.05, 1e-9);
    EXPECT_EQ(back.density[5], -1);
}
