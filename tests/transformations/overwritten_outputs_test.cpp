// Outputs taken from blocks freed lately hold old bytes until the rows are written: the paths
// that take them must give the same pixels whatever those bytes were.  Each line runs twice, with
// the blocks filled with two different bytes, over the pixel types and settings whose rows take
// different paths (turned and straight axes, luminance only, the variable window, mask views).
#include <gtest/gtest.h>

#include <string>

#include "framework/run_entry.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class overwritten_outputs_test : public image_tree_test
{
protected:
    void TearDown() override
    {
        set_overwrite_fill(-1);
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    // The line's output over a fresh pattern input, with blocks taken for overwriting filled
    // with fill.
    bool run_filled(const char16_t *command, const std::u16string &line, uint32_t type, int fill, pixel_buffer *out)
    {
        set_overwrite_fill(fill);
        image *source = top();
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 37, 23, 72.0));
        fill_pattern(&source->output, type);
        image *result = after(source, u"Result", 1);
        const uint8_t failed = run_line(run_entry_of(command), source, result, line);
        EXPECT_EQ(failed, 0) << std::string(line.begin(), line.end());
        const bool copied = !failed && !copy_pixel_buffer(&result->output, out);
        set_overwrite_fill(-1);
        return copied;
    }
};

TEST_F(overwritten_outputs_test, outputs_do_not_depend_on_the_bytes_a_block_held)
{
    constexpr uint32_t gray8 = pixel_type_bit(pixel_type_gray8), rgb24 = pixel_type_bit(pixel_type_rgb24),
                       gray16 = pixel_type_bit(pixel_type_gray16), rgb48 = pixel_type_bit(pixel_type_rgb48);
    constexpr uint32_t all = gray8 | rgb24 | gray16 | rgb48;
    const struct
    {
        const char16_t *command;
        const char16_t *line;
        uint32_t types;
    } cases[] = {
        {u"linear_blur", u"linear_blur 0 radius 3 angle 0", all},
        {u"linear_blur", u"linear_blur 0 radius 3 angle 90", all},
        {u"linear_blur", u"linear_blur 0 radius 2 angle 30", all},
        {u"linear_blur", u"linear_blur 0 radius 5 angle 200", rgb24},
        {u"median_blur", u"median_blur 0 kernel 0", all},
        {u"median_blur", u"median_blur 0 kernel 1", all},
        {u"median_blur", u"median_blur 0 kernel 2 radius 2", gray8 | rgb24 | rgb48},
        {u"blur", u"blur 0 kernel 0", all},
        {u"blur", u"blur 0 kernel 1", all},
        {u"precise_gaussian_blur", u"precise_gaussian_blur 0 radius1 2", all},
        {u"precise_gaussian_blur", u"precise_gaussian_blur 0 radius1 2 blurwhat 1", rgb24 | rgb48},
        {u"zoom_blur", u"zoom_blur 0 blur 0.2 xc 0.3 yc 0.6", all},
        {u"zoom_blur", u"zoom_blur 0 blur 0.5 direction 2 xc 1.4 yc -0.2", rgb24},
        {u"spin_blur", u"spin_blur 0 blur 20 xc 0.2 yc 0.7", all},
        {u"orton", u"orton 0 method 0", all},
        {u"orton", u"orton 0 method 1 colorspace 1", rgb24 | rgb48},
        {u"glow", u"glow 0 what 1", all},
        {u"glow", u"glow 0 what 0 colorspace 1", rgb24},
        {u"unsharp_mask", u"unsharp_mask 0 radius 2 what 1", rgb24 | rgb48},
        {u"multipass_sharpen", u"multipass_sharpen 0 method 0 what 1", rgb24 | rgb48},
        {u"multipass_sharpen", u"multipass_sharpen 0 method 1", gray8 | rgb24 | gray16},
    };
    for (const auto &c : cases)
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        {
            if (!(c.types & pixel_type_bit(type)))
                continue;
            const std::u16string line = c.line;
            SCOPED_TRACE(std::string(line.begin(), line.end()) + " type " + std::to_string(type));
            pixel_buffer first{}, second{};
            ASSERT_TRUE(run_filled(c.command, line, type, 0xa5, &first));
            ASSERT_TRUE(run_filled(c.command, line, type, 0x5a, &second));
            EXPECT_TRUE(same_rows(first, second));
            free_pixel_buffer(&first);
            free_pixel_buffer(&second);
        }
}

} // namespace
