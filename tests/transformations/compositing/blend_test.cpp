// Blend through its run entry: the operations' known values at both depths, the colour
// overlay, the type it chooses and its refusals.
#include "tests/transformations/compositing/compositing_fixture.h"

namespace
{

class blend_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Blend", 1, 1);
    }

    uint8_t blend(const std::u16string &keys) { return run(u"blend", u"blend 0 " + keys); }
};

TEST_F(blend_test, operations_give_their_known_values)
{
    result->inputs[0] = second;
    struct op_case
    {
        const char16_t *keys;
        int a, b, expected8, expected16; // 16-bit inputs are the 8-bit levels times 257
    };
    const op_case cases[] = {
        {u"operation 9", 200, 100, 172, 200 * 257 ^ 100 * 257},   // Negative: exclusive or
        {u"operation 15", 100, 200, 58, 14745},                   // Color Burn
        {u"operation 15", 100, 0, 0, 0},                          // Color Burn by black
        {u"operation 16", 255, 7, 255, 65535},                    // Color Dodge of white
        {u"operation 3 exposure 2", 200, 200, 255, 65535},        // Filter, clamped
        {u"operation 14 strength 3", 77, 77, 128, 32768},         // Offset Difference of equals
        {u"operation 18", 100, 200, 245, 62965},              // Linear Light
        {u"operation 21 strength 10", 100, 90, 200, 200 * 257},   // Increase Difference
    };
    for (uint32_t type : compositing_integer_types)
        for (const op_case &k : cases)
        {
            SCOPED_TRACE(::testing::Message() << type << " " << std::string(k.keys, k.keys + 8));
            const int scale = is_wide_type(type) ? 257 : 1;
            fill(base->output, type, 3, 2, k.a * scale);
            fill(second->output, type, 3, 2, k.b * scale);
            ASSERT_EQ(blend(k.keys), 0);
            ASSERT_EQ(result->output.type, type);
            for (int c = 0; c < channels_of_type(type); c++)
                EXPECT_EQ(get(result->output, 2, 1, c), is_wide_type(type) ? k.expected16 : k.expected8);
        }
}

TEST_F(blend_test, the_colour_overlay_and_the_type_it_gives)
{
    // The defaults: white, Blend, 100 %: white of the input's type; at 50 % halfway.
    for (uint32_t type : compositing_integer_types)
    {
        fill(base->output, type, 4, 3, is_wide_type(type) ? 1000 : 10);
        ASSERT_EQ(blend(u""), 0);
        EXPECT_EQ(result->output.type, type);
        EXPECT_EQ(get(result->output, 1, 1), is_wide_type(type) ? 65535 : 255);
    }
    fill(base->output, pixel_type_gray8, 4, 3, 55);
    ASSERT_EQ(blend(u"amount v1 0.5 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033"), 0);
    EXPECT_NEAR(get(result->output, 1, 1), (55 + 255) / 2.0, 1);

    // A gray 16 base with the colour 808080 blends 128 x 257; Lighten keeps the larger.
    fill(base->output, pixel_type_gray16, 4, 3, 100);
    ASSERT_EQ(blend(u"operation 1 overlay_color 808080"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_EQ(get(result->output, 0, 0), 32896);

    // A gray 8 base with red becomes RGB 24: B, G, R stored.
    fill(base->output, pixel_type_gray8, 4, 3, 40);
    ASSERT_EQ(blend(u"overlay_color 0000ff"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(get(result->output, 0, 0, 2), 255);
    EXPECT_EQ(get(result->output, 0, 0, 0), 0);
}

TEST_F(blend_test, refusals_leave_an_error_text)
{
    result->inputs[0] = second;
    fill(base->output, pixel_type_rgb24, 4, 3, 10);
    fill(second->output, pixel_type_rgb24, 5, 3, 10);
    EXPECT_NE(blend(u""), 0);
    EXPECT_EQ(error(), u"Image size mismatch");

    // A float input is refused rather than left unwritten.
    result->inputs[0] = nullptr;
    fill(base->output, pixel_type_float_rgb, 4, 3, 0);
    EXPECT_NE(blend(u""), 0);
    EXPECT_EQ(error(), u"Illegal input image type");
}

} // namespace
