// Difference through its run entry: the defaults, the five operations and the type a colour
// gives.
#include "tests/transformations/compositing/compositing_fixture.h"

namespace
{

// Runs Difference on small uniform images and compares single samples with values worked out by
// hand. SetUp builds the base, the second image and the result once; a test then refills the
// pixels and calls difference, which puts its keys behind the command name and runs the line. The
// second image takes part only after a test connects it as input 0.
class difference_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Difference", 1, 1);
    }

    uint8_t difference(const std::u16string &keys) { return run(u"difference", u"difference 0 " + keys); }
};

TEST_F(difference_test, the_defaults_double_the_input_against_black)
{
    for (uint32_t type : compositing_integer_types)
    {
        // 257 maps 0..255 exactly onto 0..65535 (255 * 257 = 65535), so one set of 8-bit figures
        // serves both depths.
        const int scale = is_wide_type(type) ? 257 : 1;
        // One sample of 20 among 100s shows that pixels are treated separately: 20 doubles to 40
        // and 100 to 200. The later fill of 200 would give 400 and stops at 255.
        fill(base->output, type, 3, 2, 100 * scale);
        set(base->output, 0, 0, 0, 20 * scale);
        ASSERT_EQ(difference(u""), 0);
        EXPECT_EQ(get(result->output, 0, 0), 40 * scale) << type;
        EXPECT_EQ(get(result->output, 1, 0), 200 * scale) << type;
        fill(base->output, type, 3, 2, 200 * scale);
        ASSERT_EQ(difference(u""), 0);
        EXPECT_EQ(get(result->output, 1, 1), 255 * scale) << type << " clamps";
    }
}

TEST_F(difference_test, operations_against_an_image)
{
    result->inputs[0] = second;
    struct op_case
    {
        const char16_t *keys;
        // Levels of the base and the second image, then the level expected. Offset Reverse, for
        // example, gives 100 - 90 + 128 = 138.
        int b, s, expected;
    };
    const op_case cases[] = {
        {u"operation 2", 90, 90, 128},                 // Offset Difference of itself: the middle
        {u"operation 2 strength 0.5", 90, 91, 127},    // -0.5 rounds away from zero, then the offset
        {u"operation 3 strength 1", 90, 100, 138},     // Offset Reverse
        {u"operation 1 strength 1", 90, 100, 10},      // Reverse
        {u"operation 4 strength 1", 90, 100, 10},      // Absolute
        {u"operation 4 strength 0", 90, 200, 0},       // Absolute at strength 0: black
        {u"operation 0 strength 1", 90, 100, 0},       // Difference clamps below
    };
    for (const op_case &k : cases)
    {
        fill(base->output, pixel_type_rgb24, 3, 2, k.b);
        fill(second->output, pixel_type_rgb24, 3, 2, k.s);
        ASSERT_EQ(difference(k.keys), 0);
        // Every key string starts with "operation " and one digit, 11 characters in all; a shorter
        // one would be read past its end here.
        EXPECT_EQ(get(result->output, 2, 1, 1), k.expected) << std::string(k.keys, k.keys + 11);
    }
    fill(base->output, pixel_type_gray16, 3, 2, 4000);
    fill(second->output, pixel_type_gray16, 3, 2, 4000);
    ASSERT_EQ(difference(u"operation 2"), 0);
    // The middle in 16 bits is 32768, not the 8-bit middle scaled up, which would be 128 * 257 =
    // 32896.
    EXPECT_EQ(get(result->output, 0, 0), 32768);

    fill(second->output, pixel_type_gray16, 2, 2, 4000);
    EXPECT_NE(difference(u""), 0);
    EXPECT_EQ(error(), u"Image size mismatch");
}

TEST_F(difference_test, a_gray_input_with_a_red_colour_becomes_rgb)
{
    fill(base->output, pixel_type_gray8, 3, 2, 100);
    ASSERT_EQ(difference(u"strength 1 diff_color 0000ff"), 0);
    // Fatal on purpose: channel 2 exists only in an RGB pixel, so the reads below depend on this
    // type.
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(get(result->output, 0, 0, 2), 0);   // red: 100 - 255
    EXPECT_EQ(get(result->output, 0, 0, 0), 100); // blue: 100 - 0
}

} // namespace
