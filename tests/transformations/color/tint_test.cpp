// Tint through its run entry: the luminance of the defaults, Color Balance under palette
// rotation (whole turns being none), gray inputs, and the modes' ends.
#include <gtest/gtest.h>

#include <string>

#include "image/color_models.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class tint_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Tint", 2, 1);
    }

    uint8_t run(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"tint"), source, result, u"tint 0" + keys);
    }

    static std::u16string rotation(const char16_t *fraction)
    {
        return std::u16string(u" rotation v1 ") + fraction +
               u" -1 1 1 \u2033Palette Rotation: \u2033 \u2033Palette Rotation\u2033 \u2033\u2033";
    }

    void levels(std::initializer_list<int> values)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, int32_t(values.size()), 1, 72.0));
        int x = 0;
        for (int v : values)
        {
            uint8_t *p = px8(source->output, x++, 0);
            p[0] = p[1] = p[2] = uint8_t(v);
        }
    }
};

} // namespace

TEST_F(tint_test, defaults_give_the_luminance_gray_in_colour)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 9, 4, 72.0));
    fill_pattern(&source->output, 2);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    for (int32_t x = 0; x < 9; x++)
    {
        const uint8_t *p = px8(source->output, x, 2), *o = px8(result->output, x, 2);
        const int gray = get_luma8(p[2], p[1], p[0]);
        EXPECT_EQ(o[0], gray);
        EXPECT_EQ(o[2], gray);
    }
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 3, 2, 72.0));
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
}

TEST_F(tint_test, color_balance_turns_the_line_by_the_rotation)
{
    levels({200, 100});
    struct
    {
        const char16_t *fraction;
        int first, second;
    } cases[] = {{u"0.75", 72, 228}, {u"0.25", 72, 228}, {u"0.5", 200, 100}, {u"1", 200, 100}, {u"0", 200, 100}};
    for (const auto &c : cases)
    {
        ASSERT_EQ(run(u" blending_mode 0" + rotation(c.fraction)), 0);
        EXPECT_EQ(px8(result->output, 0, 0)[1], c.first) << utf16_to_utf8(c.fraction);
        EXPECT_EQ(px8(result->output, 1, 0)[1], c.second) << utf16_to_utf8(c.fraction);
    }
}

TEST_F(tint_test, modes_at_their_ends)
{
    levels({0, 90, 255});
    const std::u16string white = u" colorline 2 0 5 3 ffffff 1 0 0 ffffff", black = u" colorline 2 0 5 3 0 1 0 0 0";
    struct
    {
        std::u16string keys;
        int out[3];
    } cases[] = {
        {white + u" blending_mode 10", {255, 165, 0}}, // Negative with white inverts
        {black + u" blending_mode 10", {0, 90, 255}},  // and with black keeps
        {black + u" blending_mode 16", {0, 0, 0}},     // Color Burn of a black tint
        {black + u" blending_mode 17", {0, 0, 255}},   // Color Dodge of full scale
    };
    for (const auto &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(px8(result->output, x, 0)[1], c.out[x]) << x;
    }
}

// Colour pixels are blended a run of samples at a time; gray pixels go one at a time.  A gray
// photo in colour must come out as the same photo in gray does, in every mode, at both depths,
// across a run's end, and with a line whose channels differ.
TEST_F(tint_test, colour_rows_blend_as_gray_rows_do)
{
    const std::u16string line = u" colorline 2 0 5 3 c04020 1 0 0 10a0f0";
    image *gray = top(u"Gray");
    image *gray_result = after(gray, u"Tint", 2, 1);
    for (const uint32_t colour_type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        const bool wide = colour_type == pixel_type_rgb48;
        const int32_t width = 1100;
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, colour_type, width, 2, 72.0));
        ASSERT_FALSE(alloc_pixel_buffer(&gray->output, wide ? pixel_type_gray16 : pixel_type_gray8, width, 2, 72.0));
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < width; x++)
            {
                const int v = wide ? (x * 1409 + y * 7) % 65536 : (x * 7 + y) % 256;
                for (int c = 0; c < 3; c++)
                    if (wide)
                        reinterpret_cast<uint16_t *>(source->output.rows[y])[3 * x + c] = uint16_t(v);
                    else
                        source->output.rows[y][3 * x + c] = uint8_t(v);
                if (wide)
                    reinterpret_cast<uint16_t *>(gray->output.rows[y])[x] = uint16_t(v);
                else
                    gray->output.rows[y][x] = uint8_t(v);
            }
        // Colour rows read tints turned once for the whole picture: unturned and turned.
        for (const char16_t *turn : {u"0.5", u"0.3"})
            for (int mode = 1; mode < 22; mode++)
            {
                const std::u16string keys = u"tint 0" + line + u" blending_mode " +
                                            utf8_to_utf16(std::to_string(mode)) + u" exposure 1.7 strength 2.5" +
                                            rotation(turn);
                ASSERT_EQ(run_line(run_entry_of(u"tint"), source, result, keys), 0);
                ASSERT_EQ(run_line(run_entry_of(u"tint"), gray, gray_result, keys), 0);
                EXPECT_TRUE(same_rows(result->output, gray_result->output))
                    << "mode " << mode << (wide ? " at 16 bits" : "") << " turn " << utf16_to_utf8(turn);
            }
    }
}
