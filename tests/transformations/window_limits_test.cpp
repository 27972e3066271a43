// How far a person may size every transformation window: each row of the table opened on a small
// picture, its sizing border and its WM_GETMINMAXINFO answer against what the window promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "tests/transformations/photo_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "transformations/transformation_table.h"

namespace
{

class window_limits_test : public photo_window_test
{
protected:
    window_limits_test() : photo_window_test(120, 90, 300.0) {}
};

// How a window may be sized by a person.
enum window_sizing : uint8_t
{
    sizing_none,  // opening makes no window
    sizing_grows, // a sizing border; never smaller than it opens, its height free
    sizing_wide,  // a sizing border; never smaller than it opens, and its height fixed
    sizing_fixed, // no sizing border
    sizing_own,   // a sizing border and limits computed from its layout, which its own tests check
};

struct window_limits_row
{
    const char16_t *command;
    window_sizing sizing;
    // The least size as a share of the first: num / den of the width, then of the height.
    int width_share[2] = {1, 1};
    int height_share[2] = {1, 1};
};

const window_limits_row window_limits_rows[] = {
    {u"add_border", sizing_wide},
    {u"add_texture", sizing_grows},
    {u"adjust", sizing_grows},
    {u"advanced_sharpen", sizing_grows},
    {u"arrow", sizing_wide},
    {u"autorange", sizing_grows},
    {u"blend", sizing_wide},
    {u"blur", sizing_wide},
    {u"blur_tool", sizing_grows},
    {u"brightness", sizing_wide},
    {u"brightness_curve", sizing_grows},
    {u"bypass", sizing_none},
    {u"calendar", sizing_fixed},
    {u"change_profile", sizing_grows},
    {u"channel_mixer", sizing_wide},
    {u"checkerboard", sizing_fixed},
    {u"chromatic_aberration", sizing_wide},
    {u"clone", sizing_grows},
    {u"color_balance", sizing_grows},
    {u"color_chart", sizing_none},
    {u"color_curves", sizing_own},
    {u"color_lookup", sizing_wide},
    {u"color_negative", sizing_wide},
    {u"color_remap", sizing_wide, {2, 3}},
    {u"color_spin", sizing_none},
    {u"color_wheel", sizing_fixed},
    {u"color_zones", sizing_wide},
    {u"combine_channels", sizing_wide},
    {u"compare", sizing_own},
    {u"composite", sizing_grows},
    {u"conditional_curve", sizing_grows},
    {u"conformal_mapping", sizing_wide},
    {u"contour", sizing_grows},
    {u"convert", sizing_fixed},
    {u"copy", sizing_fixed},
    {u"cosine_falloff", sizing_wide},
    {u"create_profile", sizing_fixed},
    {u"crop", sizing_fixed},
    {u"crop_marks", sizing_fixed},
    {u"defringe", sizing_wide},
    {u"dehalo", sizing_wide},
    {u"dehaze", sizing_wide},
    {u"denoise", sizing_grows},
    {u"detail", sizing_grows},
    {u"difference", sizing_grows},
    {u"displace", sizing_wide},
    {u"distort", sizing_wide},
    {u"drop_shadow", sizing_wide},
    {u"edge", sizing_grows},
    {u"emboss", sizing_grows},
    {u"equalize", sizing_grows},
    {u"expand", sizing_grows},
    {u"export", sizing_wide},
    {u"extract_channel", sizing_fixed},
    {u"fan", sizing_grows},
    {u"file_new", sizing_grows},
    {u"file_open", sizing_grows},
    {u"fill", sizing_wide},
    {u"filter", sizing_wide},
    {u"fractal", sizing_wide},
    {u"frame", sizing_own},
    {u"gamma_adjust", sizing_wide},
    {u"gamma_test", sizing_wide},
    {u"gaussian_blur", sizing_grows},
    {u"glow", sizing_wide},
    {u"gray_discrimination", sizing_fixed},
    {u"grid", sizing_wide},
    {u"halftone", sizing_grows},
    {u"high_contrast", sizing_grows},
    {u"high_pass", sizing_grows},
    {u"hotspot", sizing_grows},
    {u"hue_saturation", sizing_grows, {1, 1}, {3, 4}},
    {u"hue_saturation_chart", sizing_none},
    {u"invert", sizing_grows},
    {u"kaleidoscope", sizing_fixed},
    {u"layout", sizing_own},
    {u"lctool", sizing_wide},
    {u"lens_distortion", sizing_wide},
    {u"linear_blur", sizing_grows},
    {u"level", sizing_grows},
    {u"levels_and_color", sizing_grows},
    {u"light_falloff", sizing_wide},
    {u"linear_gradient", sizing_wide},
    {u"magnify", sizing_wide},
    {u"masks", sizing_fixed},
    {u"match_reference", sizing_wide},
    {u"median_blur", sizing_grows},
    {u"mobius", sizing_grows},
    {u"monochrome", sizing_grows},
    {u"monocolor", sizing_grows},
    {u"motion_blur", sizing_grows},
    {u"multipass_sharpen", sizing_grows},
    {u"multipoint_gradient", sizing_fixed},
    {u"multi_color_balance", sizing_grows},
    {u"notecard", sizing_grows},
    {u"orton", sizing_grows},
    {u"oval_gradient", sizing_wide},
    {u"paint", sizing_grows},
    {u"paste", sizing_none},
    {u"posterize", sizing_grows},
    {u"precise_gaussian_blur", sizing_grows},
    {u"primaries", sizing_grows},
    {u"print", sizing_grows},
    {u"projection", sizing_grows},
    {u"Q13", sizing_none},
    {u"raw_develop", sizing_grows},
    {u"redeye", sizing_grows},
    {u"repeat", sizing_wide},
    {u"replace_channel", sizing_wide},
    {u"resize", sizing_wide},
    {u"resolution_chart", sizing_none},
    {u"rgb_cube", sizing_fixed},
    {u"rotref", sizing_fixed},
    {u"ruler", sizing_wide},
    {u"saturation", sizing_grows},
    {u"scratch", sizing_wide},
    {u"selective_correction", sizing_grows},
    {u"sharpen", sizing_wide},
    {u"sharpen_test", sizing_none},
    {u"star", sizing_wide},
    {u"size_to_fit", sizing_grows},
    {u"slide_show", sizing_grows},
    {u"process_or_skip", sizing_none},
    {u"smudge", sizing_grows},
    {u"speck", sizing_wide},
    {u"spin_blur", sizing_wide},
    {u"spiral", sizing_grows},
    {u"split", sizing_fixed},
    {u"split_mask", sizing_fixed},
    {u"split_trimap", sizing_fixed},
    {u"stack_images", sizing_grows},
    {u"starfield", sizing_wide},
    {u"step_wedge", sizing_fixed},
    {u"stereo", sizing_grows},
    {u"stretch", sizing_wide},
    {u"swap_channels", sizing_fixed},
    {u"sweep_gradient", sizing_wide},
    {u"text", sizing_wide},
    {u"texture", sizing_wide},
    {u"three_zone", sizing_wide},
    {u"tile", sizing_grows},
    {u"tint", sizing_grows},
    {u"transparent_png", sizing_fixed},
    {u"two_zone", sizing_wide},
    {u"unsharp_mask", sizing_grows},
    {u"video", sizing_fixed},
    {u"warp", sizing_grows},
    {u"watercolor", sizing_grows},
    {u"watermark", sizing_wide},
    {u"wave", sizing_wide},
    {u"zoom_blur", sizing_wide},
};

const window_limits_row *find_window_limits_row(const char16_t *command)
{
    for (const window_limits_row &row : window_limits_rows)
        if (std::u16string_view(row.command) == command)
            return &row;
    return nullptr;
}

} // namespace

// Every row of the table opened anew on a small picture: whether it has a sizing border, and what
// it answers WM_GETMINMAXINFO, against the first size it opened at.
TEST_F(window_limits_test, every_window_keeps_the_limits_it_promises)
{
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &entry = transformation_table[i];
        const std::string name = utf16_to_utf8(entry.command);
        SCOPED_TRACE(name);
        const window_limits_row *row = find_window_limits_row(entry.command);
        if (!row)
        {
            ADD_FAILURE() << "no sizing is stated for the row";
            continue;
        }
        if (!entry.open)
        {
            EXPECT_EQ(row->sizing, sizing_none);
            continue;
        }
        // Create Profile asks for colour management before it opens.
        const color_management_settings colors = color_settings;
        if (name == "create_profile")
            color_settings.enabled = 1;
        // Print opens once a printer (here a file) is chosen.
        headless_set_print_dialog_hook(
            [](print_dialog *dialog, void *folder)
            {
                dialog->path = utf8_to_utf16(static_cast<temp_folder *>(folder)->file("print.pdf"));
                return int(print_dialog_accepted);
            },
            &settings);
        entry.open(photo, 0, nullptr);
        color_settings = colors;
        pump();
        // Warnings of the opening (an input without a profile) are answered; they are not the point.
        boxes.clear();
        image *made = window_image();
        if (!made)
        {
            EXPECT_EQ(row->sizing, sizing_none) << "no window opened";
            continue;
        }
        HWND window = made->window;
        RECT first{};
        GetWindowRect(window, &first);
        const int width = first.right - first.left, height = first.bottom - first.top;
        MINMAXINFO info{};
        info.ptMaxTrackSize = POINT{99999, 99999};
        SendMessageW(window, WM_GETMINMAXINFO, 0, LPARAM(&info));
        const bool border = (GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME) != 0;
        const std::string seen = "opened " + std::to_string(width) + " x " + std::to_string(height) + ", least " +
                                 std::to_string(info.ptMinTrackSize.x) + " x " + std::to_string(info.ptMinTrackSize.y) +
                                 ", highest " + std::to_string(info.ptMaxTrackSize.y);
        switch (row->sizing)
        {
        case sizing_none: ADD_FAILURE() << "a window opened: " << seen; break;
        case sizing_fixed: EXPECT_FALSE(border) << seen; break;
        case sizing_own: EXPECT_TRUE(border) << seen; break;
        case sizing_grows:
        case sizing_wide:
            EXPECT_TRUE(border) << seen;
            EXPECT_EQ(info.ptMinTrackSize.x, width * row->width_share[0] / row->width_share[1]) << seen;
            EXPECT_EQ(info.ptMinTrackSize.y, height * row->height_share[0] / row->height_share[1]) << seen;
            if (row->sizing == sizing_wide)
                EXPECT_EQ(info.ptMaxTrackSize.y, height) << "its height is fixed; " << seen;
            else
                EXPECT_GT(info.ptMaxTrackSize.y, height) << "its height is free; " << seen;
            break;
        }
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        pump();
        if (IsWindow(window))
            DestroyWindow(window);
        pump();
        EXPECT_EQ(window_image(), nullptr) << "the window stayed open";
    }
}

