// Multipass Sharpen through its run entry and Adjust's single pass: the default chain, the
// passes that are skipped, the dynamic range, the method's old default, lines cut short and the
// choice after a failed replay.
#include <gtest/gtest.h>

#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/transformations/sharpen/sharpening_fixture.h"
#include "transformations/tone/adjust_services.h"
#include "transformations/transformation_table.h"

namespace
{

class multipass_test : public sharpening_test
{
protected:
    void TearDown() override
    {
        headless_set_idle_hook(nullptr, nullptr);
        sharpening_test::TearDown();
    }

    pixel_buffer &pattern(uint32_t type)
    {
        pixel_buffer &b = input(type, 30, 20);
        fill_pattern(&b, 6);
        return b;
    }
};

// Presses a button of the dialog the replay asks with.
void press_dialog_button(void *context)
{
    HWND dialog = GetActiveWindow();
    if (dialog)
        SendMessageW(dialog, WM_COMMAND, (WPARAM)(intptr_t)context, (LPARAM)GetDlgItem(dialog, int((intptr_t)context)));
}

} // namespace

TEST_F(multipass_test, the_defaults_are_one_guided_pass_as_adjust_runs_it)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_rgb48})
    {
        // The window's defaults; a line without the method key means the range mean.
        pixel_buffer &b = pattern(type);
        ASSERT_EQ(run(u"multipass_sharpen", u" method 1"), 0);
        pixel_buffer single{};
        ASSERT_FALSE(sharpen_single_pass(&b, &single, 5, 100, 1.5, 0.04, 0.04, 0.1, 0.1, 1));
        EXPECT_TRUE(same_rows(single, result->output)) << type;
        EXPECT_FALSE(same_rows(b, result->output)) << type;
        free_pixel_buffer(&single);
    }
    pixel_buffer float_input{}, out{};
    ASSERT_FALSE(alloc_pixel_buffer(&float_input, pixel_type_float_gray, 3, 3, 72));
    EXPECT_TRUE(sharpen_single_pass(&float_input, &out, 5, 100, 1.5, 0.04, 0.04, 0.1, 0.1, 1));
    free_pixel_buffer(&float_input);
}

TEST_F(multipass_test, passes_that_change_nothing_are_skipped_and_the_input_copied)
{
    for (const char16_t *pass : {u" passa1 1 5 100 0.04 0.04 1 0.1 0.1", u" passa1 1 0 100 0.04 0.04 1.5 0.1 0.1",
                                 u" passa1 1 5 100 0.04 0.04 1.5 0 0", u" passa1 1 5 100 1 1 1.5 0.1 0.1",
                                 u" passa1 0 5 100 0.04 0.04 1.5 0.1 0.1"})
    {
        // A remap that would invert stays unused while no pass runs.
        pixel_buffer &b = pattern(pixel_type_rgb24);
        ASSERT_EQ(run(u"multipass_sharpen", std::u16string(u" drv1 255 drv2 0") + pass), 0);
        EXPECT_TRUE(same_rows(b, result->output));
    }
}

TEST_F(multipass_test, a_reversed_dynamic_range_inverts_before_sharpening)
{
    // Uniform 100: the mean is 100, the remapped sample 155; the factor 2 would reach 210, but
    // no rise is allowed above the remapped sample.
    pixel_buffer &b = input(pixel_type_gray8, 12, 12);
    fill(b, 100);
    ASSERT_EQ(run(u"multipass_sharpen", u" drv1 255 drv2 0 passa1 1 2 100 0 0 2 0 1"), 0);
    EXPECT_EQ(*px8(result->output, 5, 5), 155);
    input(pixel_type_gray16, 12, 12);
    fill(source->output, 100 * 257);
    ASSERT_EQ(run(u"multipass_sharpen", u" drv1 255 drv2 0 passa1 1 2 100 0 0 2 0 1"), 0);
    EXPECT_EQ(*px16(result->output, 5, 5), 155 * 257);
}

TEST_F(multipass_test, lines_without_a_method_use_the_range_mean_and_short_pass_keys_keep_the_rest)
{
    pattern(pixel_type_rgb24);
    ASSERT_EQ(run(u"multipass_sharpen", u" passa1 1 3 60 0.02 0.02 2 0.2 0.2"), 0);
    pixel_buffer without = result->output;
    clear_pixel_buffer(&result->output);
    ASSERT_EQ(run(u"multipass_sharpen", u" method 0 passa1 1 3 60 0.02 0.02 2 0.2 0.2"), 0);
    EXPECT_TRUE(same_rows(without, result->output));
    ASSERT_EQ(run(u"multipass_sharpen", u" method 1 passa1 1 3 60 0.02 0.02 2 0.2 0.2"), 0);
    EXPECT_FALSE(same_rows(without, result->output));
    free_pixel_buffer(&without);
    // The key cut off after its radius: the other fields keep their defaults.
    ASSERT_EQ(run(u"multipass_sharpen", u" method 1 passa1 1 3"), 0);
    pixel_buffer cut = result->output;
    clear_pixel_buffer(&result->output);
    ASSERT_EQ(run(u"multipass_sharpen", u" method 1 passa1 1 3 100 0.04 0.04 1.5 0.1 0.1"), 0);
    EXPECT_TRUE(same_rows(cut, result->output));
    free_pixel_buffer(&cut);
    // The old pass key with one threshold on 0..255, and the old command name.
    ASSERT_EQ(run(u"multipass_sharpen", u" method 1 pass1 1 3 100 10 1.5 0.1 0.1"), 0);
    pixel_buffer old = result->output;
    clear_pixel_buffer(&result->output);
    ASSERT_EQ(run(u"multipass_sharpen",
                  u" method 1 passa1 1 3 100 0.0392156862745098 0.0392156862745098 1.5 0.1 0.1"),
              0);
    EXPECT_TRUE(same_rows(old, result->output));
    free_pixel_buffer(&old);
    EXPECT_EQ(find_transformation_by_alias(u"bilateral_sharpen"), find_transformation(u"multipass_sharpen"));
}

TEST_F(multipass_test, a_failed_replay_is_flagged_or_passed_through_as_the_user_chooses)
{
    // 101 "Flag as Error", 103 "Bypass and Continue".
    pixel_buffer &b = pattern(pixel_type_gray8);
    headless_set_idle_hook(press_dialog_button, (void *)(intptr_t)101);
    EXPECT_EQ(run(u"multipass_sharpen", u" passa1 1 -4 100 0.04 0.04 1.5 0.1 0.1"), 1);
    EXPECT_NE(std::u16string(result->error_text).find(u"radius -4"), std::u16string::npos);
    EXPECT_EQ(result->failed, 1);
    headless_set_idle_hook(press_dialog_button, (void *)(intptr_t)103);
    EXPECT_EQ(run(u"multipass_sharpen", u" passa1 1 -4 100 0.04 0.04 1.5 0.1 0.1"), 0);
    EXPECT_EQ(result->bypass_state, 1);
    EXPECT_TRUE(same_rows(b, result->output));
}

TEST_F(multipass_test, radii_past_the_window_range_are_refused_at_once)
{
    // A damaged line's huge radius would cost hours of range means; it is refused before any
    // work, like a negative one.  The top of the range still runs, with the range mean.
    pattern(pixel_type_rgb24);
    headless_set_idle_hook(press_dialog_button, (void *)(intptr_t)101);
    const struct
    {
        const char16_t *pass;
        const char16_t *text;
    } refused[] = {
        {u" passa1 1 -4 100 0.04 0.04 1.5 0.1 0.1", u"Pass 1: radius -4 is outside 0..128"},
        {u" passa1 1 99999 1e9 9 9 9 9 9", u"Pass 1: radius 99999 is outside 0..128"},
        {u" passa3 1 129 100 0.04 0.04 1.5 0.1 0.1", u"Pass 3: radius 129 is outside 0..128"},
    };
    for (const auto &c : refused)
    {
        EXPECT_EQ(run(u"multipass_sharpen", std::u16string(u" method 0") + c.pass), 1);
        EXPECT_EQ(std::u16string(result->error_text), c.text);
    }
    EXPECT_EQ(run(u"multipass_sharpen", u" method 0 passa1 1 128 100 0.04 0.04 1.5 0.1 0.1"), 0);
    pixel_buffer out{};
    EXPECT_TRUE(sharpen_single_pass(&pattern(pixel_type_gray8), &out, 99999, 100, 1.5, 0.04, 0.04, 0.1, 0.1, 0));
    EXPECT_EQ(out.rows, nullptr);
}
