// The "Confirm Profile Conversion" dialog: its timed answer during a batch, and what its
// buttons do to the image.
#include "controls/profile_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "color/builtin_profiles.h"
#include "color/color_management.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "tests/color/color_test_support.h"
#include "tests/controls/modal_control_fixture.h"

namespace
{

// Sets up a profile mismatch: the working profile is sRGB and the image carries Adobe RGB (1998),
// so a conversion shows up in both the pixels and the embedded profile. The dialog call blocks
// until it is answered, so tests queue their actions in steps, which run one after another while
// it is open.
class profile_dialog_test : public control_window_test
{
protected:
    color_settings_guard guard;
    pixel_buffer pixels{};
    profile_check_image image{};
    char16_t *saved_list = nullptr;

    void SetUp() override
    {
        control_window_test::SetUp();
        // Time moves only when a step advances it, so the timeout is tested without waiting.
        headless_use_virtual_clock(true);
        saved_list = rgb_input_profile_list;
        // Static because a global pointer refers to it until TearDown puts the old list back.
        static char16_t empty_list[] = u"\0None\0\u0001";
        rgb_input_profile_list = empty_list;
        color_settings.enabled = 1;
        const profile_bytes srgb = get_builtin_srgb_profile();
        set_slot(&color_settings.wcsprofile, srgb.bytes, srgb.size);
        pixels = make_pattern_buffer(pixel_type_rgb24, 8, 4);
        const profile_bytes adobe = get_builtin_adobe_rgb_profile();
        set_pixel_buffer_profile(&pixels, adobe.bytes, adobe.size);
        image.pixels = &pixels;
        image.path = u"/pictures/wide gamut.jpg";
    }
    void TearDown() override
    {
        rgb_input_profile_list = saved_list;
        free_pixel_buffer(&pixels);
        headless_use_virtual_clock(false);
        control_window_test::TearDown();
    }
    std::u16string profile_of_image() const
    {
        char16_t text[256] = {};
        // A nonzero result means the description could not be read; that is reported as "None",
        // just like an image without a profile.
        if (!pixels.profile || get_profile_description(pixels.profile, pixels.profile_size, text, 255))
            return u"None";
        return text;
    }
};

} // namespace

TEST_F(profile_dialog_test, during_a_batch_it_converts_from_the_embedded_profile_after_thirty_seconds)
{
    // Same pattern and size as the fixture's image, kept unconverted for the comparison at the
    // end.
    pixel_buffer before = make_pattern_buffer(pixel_type_rgb24, 8, 4);
    steps.push_back([] { ASSERT_NE(profile_conversion_dialog, nullptr); });
    // Stops one second short of the timeout. The next step proves that the dialog is still open,
    // and the 2000 ms after it cross the limit.
    steps.push_back([] { headless_advance_clock(profile_dialog_timeout_ms - 1000); });
    steps.push_back([] { ASSERT_NE(profile_conversion_dialog, nullptr) << "not yet"; });
    steps.push_back([] { headless_advance_clock(2000); });
    EXPECT_EQ(show_profile_conversion_dialog(&image, true), outcome::ok);
    EXPECT_EQ(profile_conversion_dialog, nullptr);
    EXPECT_EQ(profile_of_image(), u"sRGB IEC61966-2.1");
    EXPECT_FALSE(same_pixels(pixels, before)) << "the pixels were converted";
    free_pixel_buffer(&before);
}

// Choosing a radio button means somebody is present, so the automatic answer is called off even in
// a batch. Cancel then has to leave the embedded profile in place.
TEST_F(profile_dialog_test, a_radio_button_stops_the_timer_and_the_buttons_decide)
{
    steps.push_back([] { SendMessageW(profile_conversion_dialog, WM_COMMAND, profile_dialog_custom_id, 0); });
    steps.push_back([] { headless_advance_clock(2 * profile_dialog_timeout_ms); });
    steps.push_back(
        []
        {
            ASSERT_NE(profile_conversion_dialog, nullptr) << "the timer was stopped";
            SendMessageW(profile_conversion_dialog, WM_COMMAND, profile_dialog_cancel, 0);
        });
    EXPECT_EQ(show_profile_conversion_dialog(&image, true), outcome::cancelled);
    EXPECT_EQ(profile_of_image(), u"Adobe RGB (1998)");

    // Don't Convert keeps pixels and profile; no timer without a batch.
    next_step = 0;
    // Starts without the batch flag and waits twice the timeout. Had a timer answered, the image
    // would have been converted to sRGB, so the unchanged profile shows that the button decided.
    steps = {[] { headless_advance_clock(2 * profile_dialog_timeout_ms); },
             [] { SendMessageW(profile_conversion_dialog, WM_COMMAND, profile_dialog_dont_convert, 0); }};
    EXPECT_EQ(show_profile_conversion_dialog(&image, false), outcome::ok);
    EXPECT_EQ(profile_of_image(), u"Adobe RGB (1998)");
}
