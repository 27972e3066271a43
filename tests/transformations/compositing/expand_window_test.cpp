// The Expand Dynamic Range window on the headless backend: the slider laws, what shows for the
// method, the exposures and the tab, exposures of another size let go, and a change of the
// amount alone giving what a full run gives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_select.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/transformation_window.h"

namespace
{

// Drives the window of the expand entry with no user at hand, over three 200 x 90 ramps that
// differ only in brightness. The fixture opens the window on the photo and keeps the child image
// this makes. A test then sets a control's state, sends the message that control would send, and
// reads the result from the child's command line, inputs, output or visible controls. The state
// has to be set before the message goes out. Every step works on the same child image, so the
// steps inside a test build on one another.
void expand_ramp(pixel_buffer *b, int32_t w, int32_t h, double factor)
{
    ASSERT_FALSE(alloc_pixel_buffer(b, pixel_type_rgb24, w, h, 72));
    // The level depends on x alone, and w must be at least 2 because of the division by w - 1. At
    // width 200 a factor of 0.5 ends at 128 (127.5 rounded up), while a factor of 3 gives 254 at
    // column 66 and stays clipped at 255 from column 67 on.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                b->rows[y][3 * x + c] = uint8_t(std::min(255L, std::lround(x * 255.0 / (w - 1) * factor)));
}

class expand_window_test : public control_test
{
protected:
    // These pointers are borrowed from the image tree, so TearDown only has to destroy the root.
    // The made image is the first child the open entry adds to photo.
    image *photo = nullptr, *dark = nullptr, *light = nullptr, *made = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        for (auto [img, factor] : {std::pair{&photo, 1.0}, {&dark, 0.5}, {&light, 3.0}})
        {
            ASSERT_FALSE(create_top_level_image(img, 0, 0, 0, 0, bypass_top_level, u"Exposure"));
            expand_ramp(&(*img)->output, 200, 90, factor);
        }
        ASSERT_EQ(open_entry_of(u"expand")(photo, 0, nullptr), 0);
        made = photo->children[0];
        ASSERT_NE(made->window, nullptr);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    HWND item(int id) { return GetDlgItem(made->window, id); }
    bool shown(int id) { return IsWindowVisible(item(id)) != 0; }

    // Control 102 fills inputs[0] and 103 fills inputs[1]. The choice is stored in the control
    // first, and the message then makes the window take it up.
    void choose(int id, image *img)
    {
        set_image_select_choice(item(id), -1, 0, 0, img);
        SendMessageW(made->window, image_select_changed_message, WPARAM(id), 0);
    }

    // Reads a number back from the command line the window keeps. NAN equals nothing, itself
    // included, so a value that was not found cannot pass an EXPECT_EQ by chance.
    double key(const char16_t *name)
    {
        arg_list args;
        split_args(&args, made->command_line);
        double v = NAN;
        get_double_arg(args.count, args.tokens, name, &v);
        free_args(&args);
        return v;
    }
};

} // namespace

TEST_F(expand_window_test, sliders_follow_their_laws)
{
    const int defaults[7] = {3002, 3002, 10008, 10008, 10008, 5004, 800};
    for (int k = 0; k < 7; k++)
    {
        int v1 = -1, v2 = -1;
        // The seven sliders have the odd ids 105 to 117, so k = 6 reads 117 and expects 800.
        get_slider_values(item(105 + 2 * k), &v1, &v2);
        EXPECT_EQ(v1, defaults[k]) << k;
    }
    // The slider position travels in the message itself, so nothing is set in the control
    // beforehand. Position 10008 of slider 117 must come out as a radius of 100, and position 0 of
    // slider 115 as a strength of 0.1 rather than 0.
    SendMessageW(made->window, slider_released_message, 117, 10008);
    EXPECT_EQ(key(u"blur_radius"), 100);
    SendMessageW(made->window, slider_released_message, 115, 0);
    EXPECT_NEAR(key(u"strength"), 0.1, 1e-9);
}

TEST_F(expand_window_test, the_method_exposures_and_tab_choose_what_shows)
{
    EXPECT_TRUE(shown(101));
    EXPECT_FALSE(shown(105));
    EXPECT_FALSE(shown(107));
    choose(102, dark);
    EXPECT_EQ(made->inputs[0], dark);
    EXPECT_TRUE(shown(105)) << "White Point with an underexposed image";
    EXPECT_FALSE(shown(107)) << "no Black Point without an overexposed one";
    EXPECT_FALSE(shown(118));
    // Picks entry 1 of the method list, which swaps slider 105 for the five sliders 109 to 117.
    SendMessageW(made->window, popup_list_changed_message, 101, 1);
    EXPECT_FALSE(shown(105));
    for (int id = 109; id <= 117; id += 2)
        EXPECT_TRUE(shown(id)) << id;

    // The Final Curve tab: the curve editor alone below the method list.
    std::u16string line = made->command_line;
    // The search text is 13 characters long and only its last digit changes. The key has to be in
    // the line already, since replace throws when find returns npos.
    line.replace(line.find(u"current_tab 0"), 13, u"current_tab 1");
    // OK ends this window, and the entry is then opened on the made image itself with the edited
    // line. The helpers look up made->window on each call, so they reach the new window.
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    arg_list args;
    split_args(&args, line.c_str());
    ASSERT_EQ(open_entry_of(u"expand")(made, args.count, args.tokens), 0);
    free_args(&args);
    EXPECT_TRUE(shown(118));
    EXPECT_TRUE(shown(101));
    for (int id = 102; id <= 117; id++)
        EXPECT_FALSE(shown(id)) << id;
}

TEST_F(expand_window_test, an_input_of_another_size_lets_both_exposures_go)
{
    choose(102, dark);
    choose(103, light);
    ASSERT_EQ(made->inputs[1], light);
    // The photo becomes 120 x 60 while both exposures stay 200 x 90, so neither can be merged with
    // it any longer.
    expand_ramp(&photo->output, 120, 60, 1.0);
    SendMessageW(made->window, input_replaced_message, WPARAM(photo), 0);
    EXPECT_EQ(made->inputs[0], nullptr);
    EXPECT_EQ(made->inputs[1], nullptr);
}

TEST_F(expand_window_test, a_change_of_the_amount_alone_gives_what_a_full_run_gives)
{
    choose(102, dark);
    choose(103, light);
    ASSERT_FALSE(made->failed) << utf16_to_utf8(made->error_text);
    amount_settings half{};
    // The settings are read first so that only the amount changes and the other fields go back as
    // they were. 5004 is half of 10008.
    get_amount_control_settings(item(100), &half);
    half.amount = 5004;
    set_amount_control_settings(item(100), &half);
    SendMessageW(made->window, amount_changed_message, 100, 0);
    const std::u16string line = made->command_line;
    pixel_buffer shown_output{};
    // A copy of the pixels keeps the result of the quick path for the comparison with the full
    // run.
    ASSERT_FALSE(copy_pixel_buffer(&made->output, &shown_output));

    image *replay = nullptr;
    ASSERT_FALSE(insert_image_after(&replay, photo, 1, 0, 1, 2, bypass_active, u"Replay"));
    // The replay image starts without exposures, so it is given the same two by hand before the
    // line is run from the start.
    replay->inputs[0] = dark, replay->inputs[1] = light;
    ASSERT_EQ(run_line(run_entry_of(u"expand"), photo, replay, line), 0);
    EXPECT_TRUE(same_rows(replay->output, shown_output));
    free_pixel_buffer(&shown_output);
}

TEST_F(expand_window_test, reset_all_but_masks_keeps_the_amount_and_reset_all_restores_it)
{
    choose(102, dark);
    choose(103, light);
    SendMessageW(made->window, popup_list_changed_message, 101, 1);
    amount_settings half{};
    get_amount_control_settings(item(100), &half);
    half.amount = 5004;
    set_amount_control_settings(item(100), &half);
    SendMessageW(made->window, amount_changed_message, 100, 0);

    // Method, exposures and amount all differ from their defaults by now, so the test can tell
    // which of them this reset touches.
    SendMessageW(made->window, WM_COMMAND, menu_reset_but_masks, 0);
    EXPECT_EQ(key(u"method"), 0);
    EXPECT_EQ(made->inputs[0], nullptr) << "without a Default file the exposures go";
    EXPECT_EQ(made->inputs[1], nullptr);
    amount_settings now{};
    get_amount_control_settings(item(100), &now);
    EXPECT_EQ(now.amount, 5004);

    SendMessageW(made->window, WM_COMMAND, menu_reset, 0);
    get_amount_control_settings(item(100), &now);
    EXPECT_EQ(now.amount, amount_full);
    EXPECT_FALSE(made->failed) << utf16_to_utf8(made->error_text);
}

TEST_F(expand_window_test, the_final_curve_editor_counts_the_levels_its_curve_is_applied_to)
{
    const curve_control *editor = get_curve_control_state(item(118));
    ASSERT_NE(editor, nullptr);
    auto counted = [](const pixel_buffer *b)
    {
        histogram_bins bins{};
        // The sample count must be the one the editor's histogram was made with, or equal pixels
        // could still give different counts.
        compute_value_histogram(b, &bins, histogram_default_samples, false);
        return std::vector<int32_t>(bins.bins, bins.bins + 257);
    };
    auto shown_bins = [&]
    {
        // Read anew on each call, because the histogram changes with each run. Without one the
        // result is an empty vector, which cannot equal the 257 counts expected.
        const histogram_bins *h = editor->inputs[0];
        return h ? std::vector<int32_t>(h->bins, h->bins + 257) : std::vector<int32_t>();
    };
    // Without exposures the curve acts on the image itself.
    EXPECT_EQ(shown_bins(), counted(&photo->output));
    EXPECT_NE(editor->input_detail_source, nullptr) << "colour: value by hue beside the levels";

    // Merged with an underexposure: the merged levels (the output, under an identity curve).
    choose(102, dark);
    ASSERT_FALSE(made->failed) << utf16_to_utf8(made->error_text);
    const std::vector<int32_t> merged = counted(&made->output);
    EXPECT_EQ(shown_bins(), merged);
    // Makes sure the merge really moved the levels; otherwise the check before it would also pass
    // with the photo's own histogram.
    EXPECT_NE(merged, counted(&photo->output));

    // A new final curve changes the output, not what the curve is applied to.
    curve_record dark_curve{};
    get_curve_from_control(item(118), &dark_curve);
    // Two points make a straight line from 0,0 to 255,128, which about halves each level: 200
    // becomes about 100.
    dark_curve.count = 2;
    dark_curve.x[0] = 0, dark_curve.y[0] = 0;
    dark_curve.x[1] = 255, dark_curve.y[1] = 128;
    set_curve_in_control(item(118), &dark_curve);
    SendMessageW(made->window, curve_changed_message, 118, 0);
    ASSERT_FALSE(made->failed) << utf16_to_utf8(made->error_text);
    EXPECT_NE(counted(&made->output), merged);
    EXPECT_EQ(shown_bins(), merged);
}

TEST_F(expand_window_test, loaded_settings_name_the_mask_base_mask)
{
    ASSERT_FALSE(save_settings_file(u"expand 0 method 1", u"Previous", u"Expand Dynamic Range",
                                    u".expand dynamic range", nullptr));
    // The marks are part of the search, so this finds a mask named exactly Mask and does not match
    // inside Base Mask.
    EXPECT_NE(std::u16string(made->command_line).find(u"\u2033Mask\u2033"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, menu_reload_last, 0);
    // The saved line holds method 1 and no mask name, so this shows the file was read before the
    // name is checked.
    EXPECT_EQ(key(u"method"), 1);
    EXPECT_NE(std::u16string(made->command_line).find(u"\u2033Base Mask\u2033"), std::u16string::npos);
}
