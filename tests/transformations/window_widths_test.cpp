// Every transformation window whose rows follow its width, grown by 160 x 80 px on the headless
// backend: the labels, sliders, colour lines and curves it stretches end one spacing inside the
// new client width, and a curve that takes the rest of the client reaches down to its bottom (or
// to the tab strip along it).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/support/widened_controls.h"
#include "transformations/transformation_window.h"

namespace
{

class window_widths_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }
};

// Where the filling curve ends: one spacing over the client's bottom, or one over the tab strip
// that stands one spacing over it.
enum class window_widths_fill : uint8_t
{
    none,
    bottom,
    tabs,
};

struct window_widths_case
{
    const char16_t *command;
    std::initializer_list<int> wide; // the controls that take the width
    int filling = 0;                 // the control that keeps to the bottom: a curve that takes the height too
    window_widths_fill fill = window_widths_fill::none;
    int popup = 0, choice = 0; // a popup choice that shows the curve first
};

} // namespace

TEST_F(window_widths_test, grown_windows_stretch_the_rows_that_follow_their_width)
{
    using enum window_widths_fill;
    const window_widths_case windows[] = {
        {u"distort", {101, 102, 103, 104, 106, 107}},
        {u"chromatic_aberration", {100, 101, 102, 103}},
        {u"magnify", {101, 102, 103, 104}},
        {u"projection", {102, 103}},
        {u"displace", {amount_control_id, 103, 104}},
        {u"fan", {100, 101}},
        {u"spiral", {101, 102, 103, 104}},
        {u"warp", {101, 102, 103, 104}},
        {u"stretch", {106, 107, 101, 108, 103, 109, 105}},
        {u"conformal_mapping", {102, 103, 104, 105}},
        {u"cosine_falloff", {103, 104}},
        {u"texture", {101, 106, 107, 108, 109, 110, 111}},
        {u"repeat", {101, 102, 103, 104}},
        {u"sharpen", {102, 103, 104, 105, 106, 107, 108}},
        {u"dehalo", {103, 104, 105, 106, 107, 108}},
        {u"dehaze", {103, 104, 105, 106}},
        {u"halftone", {102, 103, 104}, 102, bottom},
        {u"hotspot", {100, 101, 102, 103, 105}, 105, bottom, 104, 1},
        {u"watermark", {102, 103, 106, 107, 108, 109}},
        {u"stack_images", {105, 106, 300, 315, 104, 400, 415, 500, 515}, 104, tabs},
        {u"add_border", {108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120}},
        {u"arrow", {101, 102, 103, 104, 105, 106}},
        {u"drop_shadow", {101, 102, 103, 104, 105, 106, 109}},
        {u"starfield", {102, 103, 104}},
        {u"gamma_test", {100, 101}},
        {u"wave", {104, 105, 111}},
        {u"color_lookup", {104, 105}},
        {u"compare", {103, 104, 105, 106}},
        {u"multipoint_gradient", {104, 105, 106, 107}},
        {u"expand", {104, 105, 110, 111, 116, 117, 118}, 118, tabs},
        {u"gamma_adjust", {102, 103, 104, 105, 106, 107}},
        {u"match_reference", {103, 104, 105, 106, 107}},
        {u"spin_blur", {101, 102, 103, 104}},
        {u"zoom_blur", {101, 102, 103, 105}},
        {u"lens_distortion", {101, 102, 103, 104, 105, 106, 107, 108}},
        {u"ruler", {110, 111}},
        {u"orton", {101, 102, 103, 104, 105, 106, 107}, 107, bottom},
        {u"light_falloff", {100}},
        // The curve takes the height; the rows under it keep to the bottom.
        {u"conditional_curve", {103}, 105, bottom},
        {u"color_curves", {102}, 102, bottom},
        {u"autorange", {102, 103, 104, 105, 106, 107}},
        {u"equalize", {104}, 104, bottom},
    };
    for (const window_widths_case &c : windows)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *photo = nullptr;
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Shot"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 72.0));
        fill_pattern(&photo->output, 5);
        const int top_level_before = image_root->child_count;
        ASSERT_EQ(open_entry_of(c.command)(photo, 0, nullptr), 0);
        // A child of the photo, or a new top-level image (Stack Images).
        image *made = photo->child_count > 0                       ? photo->children[0]
                      : image_root->child_count > top_level_before ? image_root->children[top_level_before]
                                                                   : nullptr;
        ASSERT_TRUE(made && made->window);
        HWND window = made->window;
        const transformation_window *w = get_transformation_window(window);
        ASSERT_NE(w, nullptr);
        if (c.popup)
            SendMessageW(window, popup_list_changed_message, WPARAM(c.popup), c.choice);
        const int gap = c.fill == tabs ? 2 * w->font.spacing + w->font.button_size : w->font.spacing;
        if (c.filling)
            EXPECT_EQ(gap_under_control(window, c.filling), gap) << "as it opens";
        grow_window_by(window, 160, 80);
        pump();
        EXPECT_EQ(controls_short_of_width(window, c.wide, w->font.spacing), "");
        // A popup list's box takes its new width, the arrow at its right end.
        for (int id : c.wide)
            if (const popup_list *list = get_popup_list(GetDlgItem(window, id)))
                EXPECT_EQ(list->label_width + list->box_width + w->font.button_size,
                          child_client_rect(window, GetDlgItem(window, id)).right -
                              child_client_rect(window, GetDlgItem(window, id)).left)
                    << id;
        if (c.filling)
            EXPECT_EQ(gap_under_control(window, c.filling), gap) << "grown";
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        if (IsWindow(window))
            DestroyWindow(window);
        boxes.clear(); // warnings some windows give at opening are not this test's concern
    }
}
