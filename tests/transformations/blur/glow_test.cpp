// Glow through its run entry (the range table, the brightness level of 0, the gray mask views
// at any amount) and in its window (a replay gives the window's output, also after the input
// was replaced; OK keeps a mask view only with Shift held).
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "platform/win/win_internal.h"
#include "tests/transformations/blur/effect_window_fixture.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class glow_test : public run_entry_test
{
protected:
    glow_test() : run_entry_test(u"glow", u"Glow", 16, 1) {}

    // A gray ramp 0, 17, .. 255 across.
    void ramp(uint32_t type)
    {
        pixel_buffer &in = input(type);
        for (int32_t x = 0; x < 16; x++)
            for (int c = 0; c < (type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1); c++)
                if (type == pixel_type_gray8 || type == pixel_type_rgb24)
                    px8(in, x, 0)[c] = uint8_t(17 * x);
                else
                    px16(in, x, 0)[c] = uint16_t(17 * x * 257);
    }
};

} // namespace

TEST_F(glow_test, the_range_mask_follows_the_thresholds_and_is_gray_at_any_amount)
{
    struct range_case
    {
        const char *why;
        uint32_t type;
        const char16_t *keys;
        int expected[16];
    } const cases[] = {
        {"equal thresholds", pixel_type_gray8, u" wthresh 119 bthresh 119 mask_blur_radius 0",
         {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"a ramp", pixel_type_gray16, u" wthresh 170 bthresh 68 mask_blur_radius 0",
         {0, 0, 0, 0, 0, 42, 85, 127, 170, 212, 255, 255, 255, 255, 255, 255}},
        {"dark tones", pixel_type_gray8, u" wthresh 68 bthresh 170 mask_blur_radius 0",
         {255, 255, 255, 255, 255, 213, 170, 128, 85, 43, 0, 0, 0, 0, 0, 0}},
        {"RGB at half amount", pixel_type_rgb24, u" wthresh 119 bthresh 119 mask_blur_radius 0",
         {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"RGB 16 at half amount", pixel_type_rgb48, u" wthresh 119 bthresh 119 mask_blur_radius 0",
         {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const range_case &c : cases)
    {
        ramp(c.type);
        const bool colour = c.type == pixel_type_rgb24 || c.type == pixel_type_rgb48;
        ASSERT_EQ(run(c.keys + (colour ? amount_key(u"0.5", u"-1", 0) : u"") + u" what 1"), 0) << c.why;
        ASSERT_EQ(result->output.type, pixel_type_gray8) << c.why;
        for (int32_t x = 0; x < 16; x++)
            EXPECT_EQ(result->output.rows[0][x], c.expected[x]) << c.why << " at " << x;
    }
}

TEST_F(glow_test, strength_zero_still_applies_the_brightness_of_level_128)
{
    // Level 128 is close to the identity's 127: the change shows in 16-bit samples.
    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48})
    {
        pixel_buffer &in = input(type, 256, 1);
        const int channels = type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t x = 0; x < 256; x++)
            for (int c = 0; c < channels; c++)
                px16(in, x, 0)[c] = uint16_t(x * 257);
        ASSERT_EQ(run(u" wthresh 119 bthresh 119 mask_blur_radius 0 image_blur_radius 0 strength 0 lighten 0"), 0);
        int changed = 0;
        for (int32_t x = 0; x < 256; x++)
            for (int c = 0; c < channels; c++)
            {
                const int out = px16(result->output, x, 0)[c];
                if (x <= 119)
                    EXPECT_EQ(out, x * 257) << "no glow where the mask is empty, at " << x;
                else
                    changed += out != x * 257;
            }
        EXPECT_GT(changed, 0) << type;
    }
    // Both radii 0: the unblurred mask and input, so the glow stays inside the selected tones.
    ramp(pixel_type_gray8);
    ASSERT_EQ(run(u" wthresh 119 bthresh 119 mask_blur_radius 0 image_blur_radius 0 method 1 lighten 1"), 0);
    for (int32_t x = 0; x < 8; x++)
        EXPECT_EQ(result->output.rows[0][x], 17 * x);
}


TEST_F(effect_window_test, glow_replays_as_its_window_and_ok_keeps_a_mask_view_only_with_shift)
{
    image *made = open_new(u"glow");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    // Radii that change the caches, then the strength alone on the kept ones.
    const LPARAM radius_20 = LPARAM(20 * slider_scale / 128 + 1);
    SendMessageW(window, slider_moved_message, 106, radius_20);
    SendMessageW(window, slider_released_message, 106, radius_20);
    SendMessageW(window, popup_list_changed_message, 101, 1);
    SendMessageW(window, slider_moved_message, 110, slider_scale / 4);
    SendMessageW(window, slider_released_message, 110, slider_scale / 4);
    expect_replay_matches(u"glow", made, photo);

    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_rgb24, 60, 40, 72.0));
    fill_pattern(&other->output, 11);
    SendMessageW(window, input_replaced_message, (WPARAM)other, 0);
    expect_replay_matches(u"glow", made, other);

    // Apply with Shift up turns a mask view back into the result; with Shift down it stays.
    SendMessageW(window, popup_list_changed_message, 114, 1);
    EXPECT_EQ(made->output.type, pixel_type_gray8);
    SendMessageW(window, WM_COMMAND, button_apply, 1);
    EXPECT_EQ(made->output.type, pixel_type_rgb24);
    EXPECT_NE(std::u16string(made->command_line).find(u" what 0"), std::u16string::npos);
    SendMessageW(window, popup_list_changed_message, 114, 2);
    set_async_key(VK_SHIFT, true);
    sync_modifier_key_state();
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    set_async_key(VK_SHIFT, false);
    sync_modifier_key_state();
    EXPECT_EQ(made->output.type, pixel_type_gray8);
    EXPECT_NE(std::u16string(made->command_line).find(u" what 2"), std::u16string::npos);
}
