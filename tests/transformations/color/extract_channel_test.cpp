// Extract Channel through its run entry: the value of every channel code on known colours at
// both depths, gray and bilevel inputs, codes outside the list, the gray profile of the output,
// and refused types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/pixel_color.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class extract_channel_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Extract Channel");
    }

    // Every call hands back the same source->output, so a reference from an earlier call sees the
    // new buffer, while row pointers taken before it no longer apply. The pattern is only a filler
    // that tests overwrite when they need known samples.
    pixel_buffer &input(uint32_t type, int32_t width = 1, int32_t height = 1)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. The allocator returns false on success.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // Returns the entry's status, 0 for success. The channel code goes into the command line as
    // decimal text, so a negative code passes through as well.
    uint8_t run(int code)
    {
        return run_line(run_entry_of(u"extract_channel"), source, result,
                        u"extract_channel 0 channelcode " + utf8_to_utf16(std::to_string(code)));
    }

    // The first output sample after each code in turn.
    std::vector<int> every_code(int first, int last)
    {
        std::vector<int> values;
        for (int code = first; code <= last; code++)
        {
            EXPECT_EQ(run(code), 0) << code;
            if (result->output.type == pixel_type_gray16)
                values.push_back(px16(result->output, 0, 0)[0]);
            else
                values.push_back(result->output.rows[0][0]);
        }
        return values;
    }

    // Scans row_bytes and not just the width, so padding at the end of a row has to be zero too.
    static bool all_zero(const pixel_buffer &b)
    {
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t i = 0; i < b.row_bytes; i++)
                if (b.rows[y][i])
                    return false;
        return true;
    }
};

} // namespace

TEST_F(extract_channel_test, each_code_gives_its_channel_of_known_colours)
{
    pixel_buffer &red = input(pixel_type_rgb24);
    red.rows[0][0] = 0, red.rows[0][1] = 0, red.rows[0][2] = 255;
    // Luma of pure red is 306 * 255 >> 10 = 76, codes 1 to 3 read red, green and blue, and code 9
    // is the mean of the largest and smallest sample, (255 + 0) / 2 = 127.
    EXPECT_EQ(every_code(0, 9), (std::vector<int>{76, 255, 0, 0, 255, 255, 255, 255, 255, 127}));
    EXPECT_EQ(result->output.type, pixel_type_gray8);

    pixel_buffer &white = input(pixel_type_rgb24);
    white.rows[0][0] = white.rows[0][1] = white.rows[0][2] = 255;
    // White has no spread between its channels, so codes 4, 5, 7 and 8 drop to 0 while the luma
    // and brightness codes reach 255.
    EXPECT_EQ(every_code(0, 9), (std::vector<int>{255, 255, 255, 255, 0, 0, 255, 0, 0, 255}));

    // 16 bits stay 16 bits: red, green and blue exactly, the others on the 16-bit scale.
    pixel_buffer &deep = input(pixel_type_rgb48);
    uint16_t *p = px16(deep, 0, 0);
    p[0] = 1000, p[1] = 30000, p[2] = 60001;
    const std::vector<int> values = every_code(0, 9);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_EQ(values[0], (306 * 60001 + 601 * 30000 + 117 * 1000) >> 10);
    EXPECT_EQ(std::vector<int>(values.begin() + 1, values.begin() + 4), (std::vector<int>{60001, 30000, 1000}));
    // Code 5 is the spread over the maximum: 59001 * 65535 / 60001 = 64442. The product passes the
    // 32-bit int range, hence int64_t.
    EXPECT_EQ(values[5], int(int64_t(60001 - 1000) * 65535 / 60001));
    EXPECT_EQ(values[6], 60001);
    EXPECT_EQ(values[9], (60001 + 1000) / 2);
}

TEST_F(extract_channel_test, gray_inputs_have_no_hue_or_saturation)
{
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_gray16})
    {
        const uint32_t gray = type == pixel_type_gray16 ? pixel_type_gray16 : pixel_type_gray8;
        input(type, 19, 4);
        for (int code : {4, 5, 7, 8})
        {
            ASSERT_EQ(run(code), 0);
            EXPECT_EQ(result->output.type, gray);
            EXPECT_TRUE(all_zero(result->output)) << type << " code " << code;
        }
        // With equal channels the luma, the maximum and the mean all equal the sample, so the
        // input comes back unchanged. Code 12 does so too for gray input, unlike the RGB case in
        // the next test, where it gives black.
        for (int code : {0, 1, 6, 9, 12})
        {
            ASSERT_EQ(run(code), 0);
            EXPECT_EQ(result->output.type, gray);
            // The leftmost pixel sits in the top bit of the byte.
            if (type == pixel_type_bilevel)
                EXPECT_EQ(result->output.rows[0][0], (source->output.rows[0][0] & 0x80) ? 255 : 0);
            else
                EXPECT_TRUE(same_rows(source->output, result->output)) << type << " code " << code;
        }
    }
}

TEST_F(extract_channel_test, a_code_outside_the_list_gives_black_over_any_old_pixels)
{
    // A first run leaves its blocks to be reused by the next output of the same size.
    input(pixel_type_rgb48, 300, 200);
    ASSERT_EQ(run(6), 0);
    ASSERT_EQ(run(12), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_TRUE(all_zero(result->output));
    ASSERT_EQ(run(-3), 0);
    EXPECT_TRUE(all_zero(result->output));
}

TEST_F(extract_channel_test, colour_output_carries_the_working_gray_profile_and_floats_are_refused)
{
    const pixel_color_hooks saved = pixel_color;
    pixel_color.working_profile = [](bool rgb)
    {
        // Static, because the returned views still point at these arrays after the lambda has
        // ended. The lengths 4 and 2, and 3 for the source's own profile, tell which profile
        // reached the output.
        static const uint8_t gray[] = {1, 2, 3, 4}, colour[] = {9, 9};
        return rgb ? profile_view{colour, 2} : profile_view{gray, 4};
    };
    pixel_buffer &in = input(pixel_type_rgb24, 4, 4);
    const uint8_t rgb_profile[] = {7, 7, 7};
    ASSERT_FALSE(set_pixel_buffer_profile(&in, rgb_profile, 3));
    ASSERT_EQ(run(1), 0);
    pixel_color = saved;
    ASSERT_EQ(result->output.profile_size, 4);
    EXPECT_EQ(result->output.profile[3], 4);

    input(pixel_type_float_gray, 2, 2);
    EXPECT_NE(run(0), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
