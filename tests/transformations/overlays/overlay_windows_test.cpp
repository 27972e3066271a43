// The Add Border and Drop Shadow windows on the headless backend: their defaults, the width
// fields and units, the shape-dependent sliders, the compass and the lines they write.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "foundation/args.h"
#include "framework/settings_files.h"
#include "transformations/overlays/arrow.h"
#include "transformations/transformation_window.h"

namespace
{

class overlay_windows_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 600, 400, 300));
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
        char16_t text[200] = u"";
        GetWindowTextW(GetDlgItem(made->window, id), text, 200);
        return text;
    }
    static bool visible(image *made, int id) { return IsWindowVisible(GetDlgItem(made->window, id)); }
    static bool enabled(image *made, int id) { return IsWindowEnabled(GetDlgItem(made->window, id)); }
    static std::u16string line_of(image *made) { return made->command_line ? made->command_line : u""; }
    static bool line_has(image *made, const std::u16string &part)
    {
        return (line_of(made) + u" ").find(u" " + part + u" ") != std::u16string::npos;
    }
};

TEST_F(overlay_windows_test, add_border_widths_units_and_shape_controls)
{
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Defaults: white, widths 0, Equal, pixels; only Left is enabled.
    EXPECT_TRUE(line_has(made, u"units 1 constrain 1 left 0 top 0 right 0 bottom 0 color ffffff"));
    EXPECT_TRUE(enabled(made, 100));
    EXPECT_FALSE(enabled(made, 101));
    EXPECT_FALSE(enabled(made, 102));
    EXPECT_FALSE(enabled(made, 103));
    EXPECT_FALSE(visible(made, 111)) << "no Scale without a border image";

    // Left typed with Equal: all four after the delay.
    SetWindowTextW(GetDlgItem(made->window, 100), u"150");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_TRUE(line_has(made, u"left 150 top 150 right 150 bottom 150"));
    EXPECT_EQ(made->output.width, 900);
    // Inches at 300 dpi show 0.5; pixels again 150.
    SendMessageW(made->window, popup_list_changed_message, 105, 2);
    EXPECT_EQ(text_of(made, 100), u"0.5");
    SendMessageW(made->window, popup_list_changed_message, 105, 1);
    EXPECT_EQ(text_of(made, 100), u"150");

    // Oval shows Roundness in place of Corner Radius; Rectangle shows neither.
    SendMessageW(made->window, popup_list_changed_message, 107, 1);
    EXPECT_TRUE(visible(made, 113));
    EXPECT_FALSE(visible(made, 115));
    SendMessageW(made->window, popup_list_changed_message, 107, 5);
    EXPECT_FALSE(visible(made, 113));
    EXPECT_TRUE(visible(made, 115));
    SendMessageW(made->window, popup_list_changed_message, 107, 0);
    EXPECT_FALSE(visible(made, 113));
    EXPECT_FALSE(visible(made, 115));
    // The periodic roughness types hide Randomize Outline.
    EXPECT_TRUE(visible(made, 121));
    SendMessageW(made->window, popup_list_changed_message, 116, 2);
    EXPECT_FALSE(visible(made, 121));
    SendMessageW(made->window, popup_list_changed_message, 116, 1);
    EXPECT_TRUE(visible(made, 121));

    // A bad typed width stops OK with its message.
    SetWindowTextW(GetDlgItem(made->window, 100), u"-1");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_NE(made->window, nullptr);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), u"Negative values are illegal: -1");
    boxes.clear();
    SetWindowTextW(GetDlgItem(made->window, 100), u"20");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(line_has(made, u"left 20 top 20 right 20 bottom 20"));
}

TEST_F(overlay_windows_test, drop_shadow_compass_and_sliders_write_the_line)
{
    ASSERT_EQ(open_entry_of(u"drop_shadow")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(line_has(made, u"radius 6 color 0 display 1 sync_scroll 1 auto_preview 1"));
    SendMessageW(made->window, compass_changed_message, 107, 3753);
    EXPECT_TRUE(line_has(made, u"angle 135.0000"));
    SendMessageW(made->window, compass_changed_message, 107, 2502);
    EXPECT_TRUE(line_has(made, u"angle 90.0000"));
    // Blur Radius: slider positions truncate.
    for (auto [position, radius] : {std::pair{10008, u"radius 100"}, {5004, u"radius 50"}, {100, u"radius 0"}})
    {
        SendMessageW(made->window, slider_moved_message, 104, position);
        SendMessageW(made->window, slider_released_message, 104, position);
        EXPECT_TRUE(line_has(made, radius)) << position;
    }
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(overlay_windows_test, lines_save_as_default_keeps_the_lines_out_of_the_file)
{
    ASSERT_EQ(open_entry_of(u"arrow")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    arg_list line;
    split_args(&line, u"arrow 0 nx 40 ny 30 line_width 3 head_size 4 transparency 20 color 2080ff heads 3 style 1 "
                      u"narrows 1 arrow0 3 4 20 2080ff 3 1 0 3 0.1 0.2 0 0 100 100 0.5 0.8 0 0 100 100 0.9 0.3 0 0 "
                      u"100 100 has_text0 0 text_location0 0 text_info0 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 "
                      u"ffffff 0 255 255 8 0 0 0 0 0 0 -45 50 0 0.5 0.5 0 2 0");
    ASSERT_FALSE(parse_arrow_keys(static_cast<arrow_settings *>(w->run.settings), line.count, line.tokens, false));
    serialize_transformation(w);
    ASSERT_TRUE(line_has(made, u"narrows 1"));

    SendMessageW(made->window, WM_COMMAND, menu_save_default, 0);
    arg_list saved;
    ASSERT_EQ(outcome::ok,
              load_settings_file(&saved, u"arrow", u"Default", u"Lines, Arrows, Text", u".arrow", nullptr));
    std::u16string text;
    for (int i = 0; i < saved.count; i++)
        text += std::u16string(saved.tokens[i]) + u" ";
    EXPECT_NE(text.find(u"narrows 0 "), std::u16string::npos) << "no lines in the Default file";
    EXPECT_NE(text.find(u"color 2080ff "), std::u16string::npos) << "the colour kept";
    EXPECT_TRUE(line_has(made, u"narrows 1")) << "the image keeps its line";
    clear_default_settings(u"Lines, Arrows, Text", u".arrow");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
