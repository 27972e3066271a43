// Convert through its run entry: the target proposed for each input type, a target outside
// the list, a conversion to the input's own type, and inputs it cannot take.
#include <gtest/gtest.h>

#include <string>

#include "color/color_settings.h"
#include "tests/support/transformation_entries.h"
#include "tests/color/color_test_support.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// A test sets the source type with input, runs a line and looks at the result. The same pair of
// images is reused across all types in a loop, so input must be called before each run to
// reallocate and refill the source.
class convert_test : public image_tree_test
{
protected:
    // Tests here write to the global color_settings. As a fixture member, the guard exists before
    // SetUp and until the test is over.
    color_settings_guard guard;
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Convert");
    }

    void input(uint32_t type)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 11, 6, 72.0));
        fill_pattern(&source->output, type);
    }
};

} // namespace

TEST_F(convert_test, the_default_target_follows_the_input_type)
{
    // Each pair is the input type and the expected output type. Gray 8 goes to colour and colour
    // to gray 8, while 16-bit images drop to 8 bits of the same kind.
    const uint32_t proposed[][2] = {
        {pixel_type_bilevel, pixel_type_gray8}, {pixel_type_gray8, pixel_type_rgb24},
        {pixel_type_rgb24, pixel_type_gray8},   {pixel_type_gray16, pixel_type_gray8},
        {pixel_type_rgb48, pixel_type_rgb24},
    };
    // A bare line, a zero, a code past the end and a negative code must all lead to the same
    // proposal.
    for (const auto &p : proposed)
        for (const char16_t *line : {u"convert", u"convert 0 otype 0", u"convert 0 otype 6", u"convert 0 otype -3"})
        {
            input(p[0]);
            ASSERT_EQ(run_line(run_entry_of(u"convert"), source, result, line), 0);
            EXPECT_EQ(result->output.type, p[1]) << p[0] << " " << utf16_to_utf8(line);
        }
}

TEST_F(convert_test, the_input_type_itself_gives_an_exact_copy_with_or_without_colour_management)
{
    // With colour management on, a real conversion could shift values, so equal rows in both
    // passes show that the pixels are left as they are.
    for (int managed = 0; managed <= 1; managed++)
        for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
        {
            color_settings.enabled = managed;
            input(type);
            // The code is written as one digit, which works only while the type numbers stay below
            // 10. The loop also relies on the types from bilevel to RGB 48 being consecutive.
            const std::u16string line = u"convert 0 otype " + std::u16string(1, char16_t(u'0' + type));
            ASSERT_EQ(run_line(run_entry_of(u"convert"), source, result, line), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << type << (managed ? " managed" : "");
        }
}

TEST_F(convert_test, float_inputs_are_refused)
{
    input(pixel_type_float_rgb);
    // Code 3 is a target that the copy test accepts, so the refusal must come from the float
    // input. The reason is left on the result image, not on the source.
    EXPECT_NE(run_line(run_entry_of(u"convert"), source, result, u"convert 0 otype 3"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
