// The Three Zone and Two Zone windows on the headless backend: the lines they write back, the
// older keys they still read, and what Cancel leaves on an edited image.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"

namespace
{

class zone_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    image *edited = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb48, 40, 30, 300.0));
        fill_pattern(&photo->output, 9);
        ASSERT_FALSE(insert_image_after(&edited, photo, 1, 0, 0, 0, bypass_active, u"Zones"));
        edited->editing = 1;
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Opens the window on the edited image with the line.
    void open_with(const std::u16string &line)
    {
        replace_text(&edited->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(open_entry_of(args.tokens[0])(edited, args.count, args.tokens), 0);
        free_args(&args);
    }

    // The line the window writes back at OK.
    std::u16string rewritten(const std::u16string &line)
    {
        open_with(line);
        SendMessageW(edited->window, WM_COMMAND, button_ok, 1);
        return edited->command_line ? edited->command_line : u"";
    }
};

} // namespace

TEST_F(zone_windows_test, every_key_reads_back_as_written)
{
    const std::u16string three =
        u"three_zone 0 whichtab 2 display_mode 1 histexpand 2 hsl 0 b 10 w 240 bm 60 mw 190 bmblur 12 mwblur 40 "
        u"highlight_amount 200 shadow_amount 100 midtone_amount 50 bm_amount1 30 mw_amount1 20 "
        u"highlight_brightness 10 highlight_contrast -20 highlight_saturation 30 highlight_add 102030 "
        u"highlight_remove 405060 shadow_brightness -40 shadow_contrast 50 shadow_saturation -60 shadow_add 708090 "
        u"shadow_remove a0b0c0 midtone_brightness 70 midtone_contrast -80 midtone_saturation 90 midtone_add d0e0f0 "
        u"midtone_remove 123456 display 2 sync_scroll 0 auto_preview 0";
    EXPECT_EQ(rewritten(three), three);
    const std::u16string two =
        u"two_zone 0 whichtab 1 display_mode 2 histexpand 1 hsl 0 b 5 w 250 bw 100 blur 7 highlight_amount 10 "
        u"shadow_amount 20 transition_amount1 30 highlight_brightness 1 highlight_contrast 2 highlight_saturation 3 "
        u"highlight_add 10203 highlight_remove 40506 shadow_brightness -1 shadow_contrast -2 shadow_saturation -3 "
        u"shadow_add 70809 shadow_remove a0b0c display 1 sync_scroll 1 auto_preview 1";
    EXPECT_EQ(rewritten(two), two);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(zone_windows_test, old_lines_read_hsv_highlights_and_the_former_transition_keys)
{
    const std::u16string three = rewritten(u"three_zone 0 bm_amount 40");
    EXPECT_NE(three.find(u" hsl 0 "), std::u16string::npos) << utf16_to_utf8(three);
    EXPECT_NE(three.find(u" bm_amount1 215 "), std::u16string::npos);
    EXPECT_NE(three.find(u" mw_amount1 0 "), std::u16string::npos) << "neither key: 255 minus the default";
    const std::u16string two = rewritten(u"two_zone 0 transition_amount 55");
    EXPECT_NE(two.find(u" hsl 0 "), std::u16string::npos);
    EXPECT_NE(two.find(u" transition_amount1 200 "), std::u16string::npos) << utf16_to_utf8(two);
}

TEST_F(zone_windows_test, cancel_of_an_unchanged_edit_keeps_the_sixteen_bit_output)
{
    open_with(rewritten(u"three_zone 0 whichtab 3 display_mode 2 midtone_brightness 40"));
    ASSERT_NE(edited->window, nullptr);
    // Another tab and back: previews, but the settings end as they began.
    SendMessageW(edited->window, popup_list_changed_message, 112, 1);
    SendMessageW(edited->window, popup_list_changed_message, 112, 3);
    EXPECT_EQ(edited->output.type, pixel_type_rgb24) << "previews work at 8 bits";
    SendMessageW(edited->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(edited->window, nullptr);
    EXPECT_EQ(edited->output.type, pixel_type_rgb48);
}
