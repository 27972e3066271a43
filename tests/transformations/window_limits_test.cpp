// How every transformation window sizes: each row of the table opened on a small picture, its
// sizing border and its WM_GETMINMAXINFO answer against what the window promises, and then grown
// by 200 x 100 px: the controls its row names (and the amount control) end one spacing inside the
// new client width, and a curve that takes the rest of the client keeps to its bottom (or to the
// tab strip along it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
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
#include "tests/support/widened_controls.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

class window_limits_test : public photo_window_test
{
protected:
    window_limits_test() : photo_window_test(120, 90, 300.0) {}

    // The row's window opened on the photo; null when none opened.
    image *open_row(const transformation_entry &entry)
    {
        // Create Profile asks for colour management before it opens.
        const color_management_settings colors = color_settings;
        if (std::u16string_view(entry.command) == u"create_profile")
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
        return window_image();
    }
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

// Where the filling control ends: one spacing over the client's bottom, one over the tab strip
// that stands one spacing over it, or as far over the bottom as it did at opening.
enum window_fill : uint8_t
{
    none,
    bottom,
    tabs,
    kept,
};

struct window_limits_row
{
    const char16_t *command;
    window_sizing sizing;
    std::vector<int> wide = {}; // the controls that take the width
    int filling = 0;            // the control that keeps to the bottom: a curve that takes the height too
    window_fill fill = none;
    int popup = 0, choice = 0; // a popup choice that shows the filling control first
    bool beside_view = false;  // its controls keep to a column beside a view of its own
    // The least size as a share of the first: num / den of the width, then of the height.
    int width_share[2] = {1, 1};
    int height_share[2] = {1, 1};
};

const window_limits_row window_limits_rows[] = {
    {u"add_border", sizing_wide, {108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120}},
    {u"add_texture", sizing_grows},
    {.command = u"adjust", .sizing = sizing_grows, .wide = {110, 112, 113, 114, 120, 122, 123, 124, 125, 126, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 150}, .filling = 110, .fill = kept},
    {u"advanced_sharpen", sizing_grows},
    {u"arrow", sizing_wide, {101, 102, 103, 104, 105, 106}},
    {u"autorange", sizing_grows, {102, 103, 104, 105, 106, 107}},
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
    {u"chromatic_aberration", sizing_wide, {101, 102, 103, 104}},
    {u"clone", sizing_grows},
    {.command = u"color_balance", .sizing = sizing_grows, .beside_view = true},
    {u"color_chart", sizing_none},
    {.command = u"color_curves", .sizing = sizing_own, .wide = {102}, .filling = 102, .fill = bottom},
    {u"color_lookup", sizing_wide, {104, 105}},
    {u"color_negative", sizing_wide},
    {.command = u"color_remap", .sizing = sizing_wide, .width_share = {2, 3}},
    {u"color_spin", sizing_none},
    {u"color_wheel", sizing_fixed},
    {u"color_zones", sizing_wide},
    {u"combine_channels", sizing_wide},
    {u"compare", sizing_own, {103, 104, 105, 106}},
    {u"composite", sizing_grows},
    {.command = u"conditional_curve", .sizing = sizing_grows, .wide = {103}, .filling = 105, .fill = bottom},
    {u"conformal_mapping", sizing_wide, {102, 103, 104, 105}},
    {u"contour", sizing_grows},
    {u"convert", sizing_fixed},
    {u"copy", sizing_fixed},
    {u"cosine_falloff", sizing_wide, {103, 104}},
    {u"create_profile", sizing_fixed},
    {u"crop", sizing_fixed},
    {u"crop_marks", sizing_fixed},
    {u"defringe", sizing_wide},
    {u"dehalo", sizing_wide, {103, 104, 105, 106, 107, 108}},
    {u"dehaze", sizing_wide, {103, 104, 105, 106}},
    {u"denoise", sizing_grows},
    {u"detail", sizing_grows},
    {u"difference", sizing_grows},
    {u"displace", sizing_wide, {amount_control_id, 103, 104}},
    {u"distort", sizing_wide, {101, 102, 103, 104, 106, 107}},
    {u"drop_shadow", sizing_wide, {101, 102, 103, 104, 105, 106, 110}},
    {u"edge", sizing_grows},
    {u"emboss", sizing_grows},
    {.command = u"equalize", .sizing = sizing_grows, .wide = {104}, .filling = 104, .fill = bottom},
    {.command = u"expand", .sizing = sizing_grows, .wide = {104, 105, 110, 111, 116, 117, 118}, .filling = 118, .fill = tabs},
    {u"export", sizing_wide},
    {u"extract_channel", sizing_fixed},
    {u"fan", sizing_grows, {100, 101}},
    {u"file_new", sizing_grows},
    {u"file_open", sizing_grows},
    {u"fill", sizing_wide},
    {u"filter", sizing_wide},
    {u"fractal", sizing_wide, {108}},
    {u"frame", sizing_own},
    {u"gamma_adjust", sizing_wide, {102, 103, 104, 105, 106, 107}},
    {u"gamma_test", sizing_wide, {100, 101}},
    {u"gaussian_blur", sizing_grows},
    {u"glow", sizing_wide, {103, 104, 105, 106, 107, 108, 109, 110, 111, 112}},
    {u"gray_discrimination", sizing_fixed},
    {u"grid", sizing_wide},
    {.command = u"halftone", .sizing = sizing_grows, .wide = {102, 103, 104}, .filling = 102, .fill = bottom},
    {u"high_contrast", sizing_wide, {101}},
    {u"high_pass", sizing_grows},
    {.command = u"hotspot", .sizing = sizing_grows, .wide = {100, 101, 102, 103, 105}, .filling = 105, .fill = bottom, .popup = 104, .choice = 1},
    {.command = u"hue_saturation",
     .sizing = sizing_grows,
     .wide = {101, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116},
     .height_share = {3, 4}},
    {u"hue_saturation_chart", sizing_none},
    {u"invert", sizing_grows},
    {u"kaleidoscope", sizing_fixed},
    {u"layout", sizing_own},
    {u"lctool", sizing_wide},
    {u"lens_distortion", sizing_wide, {101, 102, 103, 104, 105, 106, 107, 108}},
    {u"linear_blur", sizing_grows},
    {u"level", sizing_grows},
    {.command = u"levels_and_color", .sizing = sizing_grows, .wide = {102, 103, 104, 105, 106, 107, 108, 109, 115}, .filling = 115, .fill = bottom},
    {u"light_falloff", sizing_wide, {100}},
    {u"linear_gradient", sizing_wide},
    {u"magnify", sizing_wide, {102, 103, 104, 105}},
    {u"masks", sizing_fixed},
    {u"match_reference", sizing_wide, {103, 104, 105, 106, 107}},
    {u"median_blur", sizing_grows},
    {u"mobius", sizing_grows},
    {u"monochrome", sizing_grows},
    {u"monocolor", sizing_grows},
    {u"motion_blur", sizing_grows},
    {u"multipass_sharpen", sizing_grows},
    {u"multipoint_gradient", sizing_fixed, {104, 105, 106, 107}},
    {.command = u"multi_color_balance", .sizing = sizing_grows, .beside_view = true},
    {u"notecard", sizing_grows},
    {.command = u"orton", .sizing = sizing_grows, .wide = {101, 102, 103, 104, 105, 106, 107}, .filling = 107, .fill = bottom},
    {u"oval_gradient", sizing_wide},
    {u"paint", sizing_grows},
    {u"paste", sizing_none},
    {u"posterize", sizing_grows},
    {u"precise_gaussian_blur", sizing_grows},
    {u"primaries", sizing_grows},
    {u"print", sizing_grows},
    {u"projection", sizing_grows, {102, 103}},
    {u"Q13", sizing_none},
    {u"raw_develop", sizing_grows},
    {u"redeye", sizing_grows},
    {u"repeat", sizing_wide, {101, 102, 103, 104}},
    {u"replace_channel", sizing_wide},
    {u"resize", sizing_wide},
    {u"resolution_chart", sizing_none},
    {u"rgb_cube", sizing_fixed},
    {u"rotref", sizing_fixed},
    {u"ruler", sizing_wide, {110, 111}},
    {u"saturation", sizing_grows},
    {u"scratch", sizing_wide},
    {u"selective_correction", sizing_grows},
    {u"sharpen", sizing_wide, {102, 103, 104, 105, 106, 107, 108}},
    {u"sharpen_test", sizing_none},
    {u"star", sizing_wide},
    {u"size_to_fit", sizing_grows},
    {u"slide_show", sizing_grows},
    {u"process_or_skip", sizing_none},
    {u"smudge", sizing_grows},
    {u"speck", sizing_wide},
    {u"spin_blur", sizing_wide, {101, 102, 103, 104}},
    {u"spiral", sizing_grows, {101, 102, 103, 104}},
    {u"split", sizing_fixed},
    {u"split_mask", sizing_fixed},
    {u"split_trimap", sizing_fixed},
    {.command = u"stack_images", .sizing = sizing_grows, .wide = {105, 106, 300, 315, 104, 400, 415, 500, 515}, .filling = 104, .fill = tabs},
    {u"starfield", sizing_wide, {102, 103, 104}},
    {u"step_wedge", sizing_fixed},
    {u"stereo", sizing_grows},
    {u"stretch", sizing_wide, {106, 107, 101, 108, 103, 109, 105}},
    {u"swap_channels", sizing_fixed},
    {u"sweep_gradient", sizing_wide},
    {u"text", sizing_wide},
    {u"texture", sizing_wide, {101, 106, 107, 108, 109, 110, 111}},
    {u"three_zone", sizing_wide},
    {u"tile", sizing_grows},
    {u"tint", sizing_grows},
    {u"transparent_png", sizing_fixed},
    {u"two_zone", sizing_wide},
    {u"unsharp_mask", sizing_grows},
    {u"video", sizing_fixed},
    {u"warp", sizing_grows, {101, 102, 103, 104}},
    {u"watercolor", sizing_grows},
    {u"watermark", sizing_wide, {102, 103, 106, 107, 108, 109}},
    {u"wave", sizing_wide, {104, 105, 111}},
    {u"zoom_blur", sizing_wide, {101, 102, 103, 105}},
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
        image *made = open_row(entry);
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


// Every row with a common window grown by 200 x 100 px: what its row says follows the width does,
// the amount control too, and the filling control keeps to the bottom.
TEST_F(window_limits_test, every_grown_window_stretches_what_its_row_says)
{
    for (const window_limits_row &row : window_limits_rows)
    {
        const transformation_entry *entry = nullptr;
        for (int i = 0; i < transformation_count; i++)
            if (std::u16string_view(transformation_table[i].command) == row.command)
                entry = &transformation_table[i];
        if (row.sizing == sizing_none || !entry || !entry->open)
            continue;
        SCOPED_TRACE(utf16_to_utf8(row.command));
        image *made = open_row(*entry);
        ASSERT_NE(made, nullptr);
        HWND window = made->window;
        // A window of its own (Layout) is checked by its own tests, unless its row names controls.
        const transformation_window *w =
            row.sizing != sizing_own || !row.wide.empty() ? get_transformation_window(window) : nullptr;
        if (w)
        {
            if (row.popup)
                SendMessageW(window, popup_list_changed_message, WPARAM(row.popup), row.choice);
            const int sp = w->font.spacing;
            const int gap = row.fill == tabs ? 2 * sp + w->font.button_size : sp;
            const int opened_gap = gap_under_control(window, row.filling);
            if (row.filling && row.fill != kept)
                EXPECT_EQ(opened_gap, gap) << "as it opens";
            grow_window_by(window, 200, 100);
            pump();
            std::vector<int> wide = row.wide;
            // Beside a preview in the window the amount control keeps to the column of controls.
            if (w->amount && !w->split && !row.beside_view)
                wide.push_back(amount_control_id);
            EXPECT_EQ(controls_short_of_width(window, wide, sp), "");
            // A popup list's box takes its new width, the arrow at its right end.
            for (int id : row.wide)
                if (const popup_list *list = get_popup_list(GetDlgItem(window, id)))
                {
                    const RECT r = child_client_rect(window, GetDlgItem(window, id));
                    EXPECT_EQ(list->label_width + list->box_width + w->font.button_size, r.right - r.left) << id;
                }
            if (row.filling)
                EXPECT_EQ(gap_under_control(window, row.filling), row.fill == kept ? opened_gap : gap) << "grown";
        }
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        pump();
        if (IsWindow(window))
            DestroyWindow(window);
        pump();
        boxes.clear();
    }
}
