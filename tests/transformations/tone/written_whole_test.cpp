// Outputs that may take blocks freed lately must not depend on what those blocks held: each line
// runs twice, its fresh buffers first filled with one byte and then another, and the outputs
// must match byte for byte, on settings and types beyond the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "foundation/utilities.h"
#include "image/pixel_buffer.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Feeds each row of the table through run_with_fill twice and compares the two copies it hands
// back, row by row. The fixture sets up two process-wide hooks, the random seed and the fill byte
// for fresh buffers, so that the fill is the only thing that differs between the runs. Each run
// builds its own source and result images; the test owns the copies and frees them.
struct written_whole_case
{
    const char16_t *command;
    // Appended straight after the command and u" 0", so non-empty keys begin with a space:
    // u"monocolor" with u" channel 1 method 1" runs as "monocolor 0 channel 1 method 1".
    const char16_t *keys;
    uint32_t type;
};

// Built by joining adjacent literals, so the argument has to be a u"" literal and not a variable.
#define AMOUNT(a) u" amount v1 " a u" -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033"

const written_whole_case written_whole_cases[] = {
    {u"saturation", u" amount v1 0.75 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0",
     pixel_type_rgb24},
    {u"saturation", u" amount v1 0.2 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 1",
     pixel_type_rgb48},
    {u"monocolor", u" channel 1 method 1", pixel_type_rgb48},
    {u"monocolor", u" channel 2 method 0", pixel_type_rgb24},
    {u"filter", u" filter_color 4080c0 exposure 2048", pixel_type_gray8},
    {u"filter", u" filter_color 4080c0 exposure 2048 method 1 complement 1", pixel_type_rgb48},
    {u"light_falloff", u" darken_lighten 2", pixel_type_gray16},
    {u"light_falloff", u"", pixel_type_rgb24},
    {u"autorange", u" colorspace 1 black_threshold 0.05", pixel_type_rgb24},
    {u"autorange", u" black_threshold 0.05", pixel_type_gray16},
    {u"hotspot", u" radius 0.5 strength 0.4 xc 0.1 yc 0.9", pixel_type_gray8},
    {u"hotspot", u" radius 0.7 strength 0.3 color 4080c0", pixel_type_rgb48},
    {u"high_contrast", u" method 1", pixel_type_rgb24},
    {u"high_contrast", AMOUNT(u"0.6"), pixel_type_gray16},
    {u"add_texture", u" method 1 operation 3 colorspace 1 strength 0.7", pixel_type_rgb48},
    {u"add_texture", u" method 0 operation 1", pixel_type_gray8},
    {u"brightness_curve", u" advanced 1 radius 3 threshold 100 detail 2 curve 2 2 0 40 255 255", pixel_type_rgb24},
    {u"brightness_curve", u" advanced 1 radius 2 threshold 0.5 detail 0.5 curve 2 2 0 0 255 200", pixel_type_gray16},
};

// The value itself doesn't matter, only that both runs get the same one; otherwise different
// random numbers would look like leftover bytes.
int32_t fixed_seed()
{
    return 99;
}

class written_whole_test : public image_tree_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        // Add Texture draws the same numbers on both runs.
        random_seed_hook = fixed_seed;
    }

    void TearDown() override
    {
        random_seed_hook = nullptr;
        // An ASSERT that fails inside run_with_fill returns before the fill is switched off there,
        // so it is switched off again here for the tests that follow.
        set_overwrite_fill(-1);
        image_tree_test::TearDown();
    }

    // The line's output with fresh buffers holding fill first.
    void run_with_fill(const written_whole_case &c, int fill, pixel_buffer *out)
    {
        image *source = top();
        image *result = after(source, c.command, 1);
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, c.type, 37, 23, 72.0));
        fill_pattern(&source->output, c.type);
        // Switched on only after the source has its pattern and off again before the copy, so the
        // fill reaches just the buffers taken during the run.
        set_overwrite_fill(fill);
        ASSERT_EQ(run_line(run_entry_of(c.command), source, result, std::u16string(c.command) + u" 0" + c.keys), 0);
        set_overwrite_fill(-1);
        ASSERT_FALSE(copy_pixel_buffer(&result->output, out));
    }
};

} // namespace

TEST_F(written_whole_test, outputs_do_not_depend_on_the_bytes_their_buffers_held)
{
    for (size_t i = 0; i < std::size(written_whole_cases); i++)
    {
        const written_whole_case &c = written_whole_cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        pixel_buffer low{}, high{};
        run_with_fill(c, 0x00, &low);
        run_with_fill(c, 0xff, &high);
        ASSERT_EQ(low.type, high.type);
        ASSERT_EQ(low.height, high.height);
        // Only the pixels are compared, not padding at the end of a row: 37 pixels of rgb24 make
        // 111 bytes.
        const size_t bytes = size_t(low.width) * size_t(get_pixel_size(low.type));
        int32_t differing = 0;
        for (int32_t y = 0; y < low.height; y++)
            differing += std::memcmp(low.rows[y], high.rows[y], bytes) != 0;
        EXPECT_EQ(differing, 0) << "rows that kept old bytes";
        free_pixel_buffer(&low);
        free_pixel_buffer(&high);
    }
}
