// The Frame window on the headless backend: Tab through the Image page's fields, typed lengths
// read once after the delay, units shown and read in centimetres, a show toggle and the line
// the window writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/preferences.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/control_layout.h"
#include "tests/support/transformation_entries.h"

namespace
{

class frame_window_test : public control_test
{
protected:
    image *photo = nullptr;
    std::vector<std::u16string> shown;

    static int answer_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
    {
        static_cast<frame_window_test *>(context)->shown.push_back(text);
        return IDOK;
    }

    void SetUp() override
    {
        control_test::SetUp();
        headless_set_message_box_hook(answer_box, this);
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 60, 40, 20));
        fill_pattern(&photo->output, 5);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    static image *open_window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    static std::u16string text_of(image *made, int id)
    {
        char16_t text[200] = {};
        GetWindowTextW(GetDlgItem(made->window, id), text, 200);
        return text;
    }

    static bool line_has(image *made, const std::u16string &key_and_value)
    {
        const std::u16string line = made->command_line ? made->command_line : u"";
        return (line + u" ").find(u" " + key_and_value + u" ") != std::u16string::npos;
    }
};

TEST_F(frame_window_test, tab_order_typed_fields_and_units)
{
    ASSERT_EQ(open_entry_of(u"frame")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(u"10.0000", text_of(made, 104));

    // Tab from Top wraps to Target Width, and skips Target Height under Fixed Image Width.
    struct
    {
        int from;
        bool back;
        int to;
    } tabs[] = {{163, false, 104}, {104, false, 168}, {168, true, 104}, {104, true, 161}};
    for (const auto &t : tabs)
    {
        SetFocus(GetDlgItem(made->window, t.from));
        SendMessageW(made->window, t.back ? tab_previous_field_message : tab_next_field_message, t.from, 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(made->window, t.to)) << t.from;
    }

    // Two fields typed before the delay ends are read together; a refused one keeps its value.
    SetWindowTextW(GetDlgItem(made->window, 104), u"6");
    SetWindowTextW(GetDlgItem(made->window, 168), u"50");
    SendMessageW(made->window, WM_TIMER, 300, 0);
    EXPECT_TRUE(line_has(made, u"target_width 6.0000"));
    EXPECT_TRUE(line_has(made, u"odpi 50.0000"));
    EXPECT_TRUE(shown.empty());
    SetWindowTextW(GetDlgItem(made->window, 104), u"0");
    SendMessageW(made->window, WM_TIMER, 300, 0);
    EXPECT_EQ(std::vector<std::u16string>{u"Illegal Width"}, shown);
    EXPECT_EQ(u"6.0000", text_of(made, 104));

    // Centimetres shown and read.
    SendMessageW(made->window, popup_list_changed_message, 107, 1);
    EXPECT_EQ(u"15.240", text_of(made, 104));
    SetWindowTextW(GetDlgItem(made->window, 104), u"2.54");
    SendMessageW(made->window, WM_TIMER, 300, 0);
    EXPECT_TRUE(line_has(made, u"target_width 1.0000"));
    EXPECT_TRUE(line_has(made, u"units 1"));

    // The inner mat shown by its toggle.
    SendMessageW(made->window, image_bar_click_message, 109, 0);
    EXPECT_TRUE(line_has(made, u"show_inner_mat 1"));
    SendMessageW(made->window, WM_COMMAND, 2, 1);
}

// A new monitor density rebuilds the controls: a length typed within the delay is kept and the
// new fields work.
TEST_F(frame_window_test, density_change_keeps_typed_lengths)
{
    ASSERT_EQ(open_entry_of(u"frame")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND old_field = GetDlgItem(made->window, 104);
    SetWindowTextW(old_field, u"7");
    RECT suggested{40, 40, 900, 700};
    SendMessageW(made->window, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested);
    EXPECT_FALSE(IsWindow(old_field));
    EXPECT_TRUE(line_has(made, u"target_width 7.0000"));
    EXPECT_EQ(u"7.0000", text_of(made, 104));
    SetWindowTextW(GetDlgItem(made->window, 168), u"50");
    SendMessageW(made->window, WM_TIMER, 300, 0);
    EXPECT_TRUE(line_has(made, u"odpi 50.0000"));
    EXPECT_TRUE(shown.empty());
    SendMessageW(made->window, WM_COMMAND, 2, 1);
}

} // namespace

// Each page's controls stand clear of each other and inside the window, the mats' taller image
// select above its Bevel Color list among them, at both densities.
TEST_F(frame_window_test, each_page_shows_its_controls_clear_of_each_other)
{
    for (const UINT dpi : {96u, 144u})
    {
        headless_set_monitor_dpi(0, dpi);
        ASSERT_EQ(open_entry_of(u"frame")(photo, 0, nullptr), 0);
        image *made = open_window_image();
        ASSERT_NE(made, nullptr);
        const std::u16string line = made->command_line;
        SendMessageW(made->window, WM_COMMAND, 2, 1);
        pump();
        const size_t at = line.find(u"current_tab 0");
        ASSERT_NE(at, std::u16string::npos);
        for (int tab = 0; tab < 5; tab++)
        {
            SCOPED_TRACE("tab " + std::to_string(tab) + " at " + std::to_string(dpi));
            std::u16string edited = line;
            edited.replace(at, 13, u"current_tab " + std::u16string(1, char16_t(u'0' + tab)));
            image *step = nullptr;
            ASSERT_FALSE(insert_image_after(&step, photo, 1, 0, 0, 0, bypass_active, u"Framed"));
            ASSERT_FALSE(replace_text(&step->command_line, edited.c_str()));
            arg_list args;
            split_args(&args, edited.c_str());
            EXPECT_EQ(open_entry_of(u"frame")(step, args.count, args.tokens), 0);
            free_args(&args);
            ASSERT_NE(step->window, nullptr);
            // The bars of the button row touch their neighbours by a pixel, as in every window.
            for (const std::string &fault : find_control_layout_faults(step->window, {}, 1))
                ADD_FAILURE() << fault;
            SendMessageW(step->window, WM_COMMAND, 2, 1);
            pump();
        }
    }
}
