#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "framework/run_entry.h"
#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "transformations/transformation_table.h"

namespace
{

// A transformation whose full result is the negative of its input, with one key of its own.
struct invert_settings
{
    amount_settings amount;
    int32_t offset;
};

uint8_t invert_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const invert_settings *s = static_cast<const invert_settings *>(data);
    const int n = input->width * (input->type == pixel_type_rgb48 ? 3 : 1);
    for (int32_t y = first; y <= last; y++)
    {
        const uint16_t *in = reinterpret_cast<const uint16_t *>(input->rows[y]);
        uint16_t *out = reinterpret_cast<uint16_t *>(output->rows[y]);
        for (int i = 0; i < n; i++)
            out[i] = uint16_t(65535 - in[i] - s->offset);
        if (step_progress(progress))
            return 1;
    }
    return 0;
}

void invert_defaults(void *settings)
{
    static_cast<invert_settings *>(settings)->offset = 0;
}

bool invert_keys(void *settings, int count, const char16_t *const *tokens)
{
    int32_t *offset = &static_cast<invert_settings *>(settings)->offset;
    get_int_arg(count, tokens, u"offset", offset);
    // Read and not used: a reader with no range of its own.
    double gain = 1;
    get_double_arg(count, tokens, u"gain", &gain);
    return *offset < 0 || *offset > 1000;
}

uint8_t invert_process(transformation_run *run)
{
    return process_strips_with_amount(run, pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48),
                                      invert_rows, run->settings);
}

const transformation_steps invert_steps = {
    .command = u"invert_test",
    .title = u"Invert Test",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(invert_settings),
    .set_defaults = invert_defaults,
    .parse_keys = invert_keys,
    .process = invert_process,
};

uint8_t run_invert_test(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&invert_steps, input, output, count, tokens);
}

class run_entry_test : public image_tree_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        row = &transformation_table[0];
        saved_run = row->run;
        row->run = run_invert_test;
    }
    void TearDown() override
    {
        row->run = saved_run;
        image_tree_test::TearDown();
    }
    // Runs the table row on the line (after the command).
    uint8_t run_line(image *input, image *output, const std::u16string &rest)
    {
        std::u16string line = std::u16string(row->command) + u" " + rest;
        arg_list args;
        split_args(&args, line.c_str());
        uint8_t result = row->run(input, output, args.count, args.tokens);
        free_args(&args);
        return result;
    }
    transformation_entry *row = nullptr;
    transformation_run_entry saved_run = nullptr;
};

} // namespace

TEST_F(run_entry_test, half_amount_gives_the_mix_of_input_and_full_result)
{
    image *source = top();
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb48, 37, 11, 300));
    fill_pattern(&source->output, 7);
    image *step = after(source, u"Invert");
    ASSERT_EQ(
        run_line(source, step, u"0 amount v1 0.5 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 offset 3"),
        0);
    const pixel_buffer &in = source->output;
    pixel_buffer &out = step->output;
    ASSERT_EQ(out.type, pixel_type_rgb48);
    ASSERT_EQ(out.width, 37);
    ASSERT_EQ(out.height, 11);
    EXPECT_EQ(out.resolution, 300);
    const int a16 = 5004 * 65535 / 10008;
    for (int y = 0; y < 11; y++)
        for (int i = 0; i < 37 * 3; i++)
        {
            int v = reinterpret_cast<const uint16_t *>(in.rows[y])[i];
            ASSERT_EQ(reinterpret_cast<uint16_t *>(out.rows[y])[i], mix16(v, 65535 - v - 3, a16)) << y << " " << i;
        }
}

TEST_F(run_entry_test, defaults_missing_keys_and_refusals)
{
    image *source = top();
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray16, 3, 2, 72));
    fill_pattern(&source->output, 1);
    image *step = after(source, u"Invert");
    // No amount key: full strength.
    ASSERT_EQ(run_line(source, step, u"0"), 0);
    EXPECT_EQ(px16(step->output, 1, 1)[0], 65535 - px16(source->output, 1, 1)[0]);
    // Zero amount copies the input.
    ASSERT_EQ(run_line(source, step, u"0 amount v1 0 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033"), 0);
    EXPECT_TRUE(same_rows(step->output, source->output));
    reported_text();

    // A newer settings version warns and reads on.
    ASSERT_EQ(run_line(source, step, u"3"), 0);
    EXPECT_TRUE(reported("newer version"));
    // A rejected key fails the run with a message.
    EXPECT_NE(run_line(source, step, u"0 offset 5000"), 0);
    EXPECT_TRUE(reported("Illegal Invert Test command line"));
    // A value that is no finite number is refused by every reader, not read as absent or as 0.
    for (const char16_t *line : {u"0 offset nan", u"0 offset -inf", u"0 offset 99999999999", u"0 gain nan",
                                 u"0 gain Infinity", u"0 gain -1e999", u"0 gain 1.2.3", u"0 display inf"})
    {
        EXPECT_NE(run_line(source, step, line), 0) << utf16_to_utf8(line);
        EXPECT_TRUE(reported("Illegal Invert Test command line")) << utf16_to_utf8(line);
    }
    // Words that are no numbers at all keep the old reading, and the next line is not refused.
    for (const char16_t *line : {u"0 gain 2.5e3", u"0 gain none", u"0 offset 7"})
        EXPECT_EQ(run_line(source, step, line), 0) << utf16_to_utf8(line);

    // An 8-bit input is not accepted.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 3, 2, 72));
    EXPECT_NE(run_line(source, step, u"0"), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
}
