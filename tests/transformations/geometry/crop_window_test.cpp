// The Crop window on the headless backend: presets and readouts on a photo-sized input, typed
// margins and angles, the checks of OK, and the rectangle operations the mouse and the tools
// use: corner and edge drags, the turn by Shift and a corner, pans, fits and margin steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "controls/button_row.h"
#include "color/display_effects.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/geometry/crop.h"
#include "transformations/geometry/crop_window.h"
#include "transformations/transformation_window.h"

namespace
{

class crop_window_test : public control_test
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
    }

    void TearDown() override
    {
        clear_overlay();
        destroy_image_root();
        control_test::TearDown();
    }

    void make_photo(uint32_t type, int32_t width, int32_t height, double dpi = 300)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, dpi));
        fill_pattern(&photo->output, 5);
    }

    image *open_window()
    {
        EXPECT_EQ(open_entry_of(u"crop")(photo, 0, nullptr), 0);
        image *found = open_window_image();
        EXPECT_NE(found, nullptr);
        return found;
    }

    static crop_settings &settings_of(image *made) { return get_crop_window_state(made->window)->settings; }

    static std::u16string text_of(image *made, int id)
    {
        char16_t text[100] = u"";
        GetWindowTextW(GetDlgItem(made->window, id), text, 100);
        return text;
    }

    static void type_into(image *made, int id, const char16_t *text)
    {
        SetWindowTextW(GetDlgItem(made->window, id), text);
    }

    // The typed-value delay runs out.
    static void let_typed_values_apply(image *made) { SendMessageW(made->window, WM_TIMER, 200, 0); }

    // As the user picks an item: the list shows it, then tells the window.
    static void choose(image *made, int id, int index)
    {
        set_popup_list_selection(GetDlgItem(made->window, id), index);
        SendMessageW(made->window, popup_list_changed_message, id, index);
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

    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }
};

std::unique_ptr<crop_state> state_for(int32_t width, int32_t height)
{
    auto state = std::make_unique<crop_state>();
    set_crop_defaults(&state->settings);
    state->width = width;
    state->height = height;
    return state;
}

crop_pixel_rect pixel_rect(const crop_state *state)
{
    crop_pixel_rect r{};
    compute_crop_pixel_rect(&state->settings, state->width, state->height, &r);
    return r;
}

} // namespace

TEST_F(crop_window_test, presets_and_readouts_on_a_photo)
{
    make_photo(pixel_type_rgb24, 3000, 2000);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(same_rows(made->output, photo->output)) << "the whole image at first";
    EXPECT_EQ(text_of(made, 129), u"18MB");
    EXPECT_EQ(text_of(made, 127), u"3000");

    choose(made, 100, 6); // "2x3, 4x6, 6x9, 8x12, 10x15, 20x30"
    crop_settings &s = settings_of(made);
    EXPECT_EQ(s.orientation, 1);
    EXPECT_DOUBLE_EQ(s.propwidth, 3);
    EXPECT_DOUBLE_EQ(s.propheight, 2);
    crop_pixel_rect r{};
    compute_crop_pixel_rect(&s, 3000, 2000, &r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 2999);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.ymax, 1999);
    char16_t orientation[64] = u"";
    get_popup_list_text(GetDlgItem(made->window, 101), orientation, 63);
    EXPECT_EQ(std::u16string(orientation), u"Landscape");

    choose(made, 100, 1); // "Preserve Original"
    EXPECT_EQ(text_of(made, 102), u"1");
    EXPECT_EQ(text_of(made, 103), u"0.667");

    // Millimetres at 300 dpi: 3000 pixels are 254 mm.
    choose(made, 130, 3);
    EXPECT_EQ(text_of(made, 127), u"254");

    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(headless_save_png(made->window, test_output_path("screenshots/crop_window.png").c_str(), true));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(open_window_image(), nullptr) << "Cancel abandons the new image";
}

// The resize controls show with Resize checked, the resolution and method only with Resample
// too; a choice in the size's lists checks Resize, and pixels check Resample.
TEST_F(crop_window_test, resize_controls_show_by_their_check_boxes_and_the_size_lists_check_them)
{
    make_photo(pixel_type_gray8, 401, 301, 100);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    const crop_settings &s = settings_of(made);
    // "Resample " and its box, "To:", the size, its units and side; "@", the dpi, "dpi",
    // "Method:" and the method list.
    const int resize_group[] = {170, 161, 171, 162, 163, 164};
    const int resample_group[] = {172, 165, 173, 174, 166};
    auto shown = [made](const int *ids, size_t count)
    {
        std::string out;
        for (size_t i = 0; i < count; i++)
            out += IsWindowVisible(GetDlgItem(made->window, ids[i])) ? '1' : '0';
        return out;
    };
    auto click = [made](int id)
    { SendMessageW(made->window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(made->window, id)); };
    auto checked = [made](int id) { return SendMessageW(GetDlgItem(made->window, id), BM_GETCHECK, 0, 0); };
    auto expect = [&](const char *resize, const char *resample, const char *when)
    {
        EXPECT_EQ(shown(resize_group, std::size(resize_group)), resize) << when;
        EXPECT_EQ(shown(resample_group, std::size(resample_group)), resample) << when;
        EXPECT_EQ(checked(160), s.resize) << when;
        EXPECT_EQ(checked(161), s.resample) << when;
    };
    expect("000000", "00000", "at opening");
    click(160);
    expect("111111", "00000", "Resize");
    click(161);
    expect("111111", "11111", "Resize and Resample");
    click(160);
    expect("000000", "00000", "Resample alone");
    choose(made, 164, 2);
    EXPECT_EQ(s.resize, 1);
    expect("111111", "11111", "a side chosen");
    click(161);
    click(160);
    choose(made, 163, 0);
    EXPECT_EQ(s.resize, 1);
    EXPECT_EQ(s.resample, 1);
    expect("111111", "11111", "pixels chosen");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(crop_window_test, typed_values_and_the_checks_of_ok)
{
    make_photo(pixel_type_gray8, 401, 301, 100);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    crop_settings &s = settings_of(made);

    // A left margin of 100 pixels moves the left edge there; the right edge stays.
    type_into(made, 104, u"100");
    let_typed_values_apply(made);
    crop_pixel_rect r{};
    compute_crop_pixel_rect(&s, 401, 301, &r);
    EXPECT_EQ(r.xmin, 100);
    EXPECT_EQ(r.xmax, 400);
    EXPECT_EQ(made->output.width, 301) << "previewed";
    // Beyond the image: ignored without a message.
    type_into(made, 105, u"5000");
    let_typed_values_apply(made);
    compute_crop_pixel_rect(&s, 401, 301, &r);
    EXPECT_EQ(r.xmax, 400);
    EXPECT_EQ(take_boxes(), "");
    type_into(made, 108, u"abc");
    let_typed_values_apply(made);
    EXPECT_EQ(take_boxes(), "Illegal angle: abc\n");
    EXPECT_DOUBLE_EQ(s.angle, 0);
    type_into(made, 108, u"2*15");
    let_typed_values_apply(made);
    EXPECT_DOUBLE_EQ(s.angle, 30);
    // Turned, the margins are read-only and may be negative.
    EXPECT_NE(GetWindowLongW(GetDlgItem(made->window, 104), GWL_STYLE) & ES_READONLY, 0);

    // OK with resampling and an empty size stops with the message and restores the field.
    SendMessageW(made->window, WM_COMMAND, MAKEWPARAM(160, BN_CLICKED), (LPARAM)GetDlgItem(made->window, 160));
    SendMessageW(made->window, WM_COMMAND, MAKEWPARAM(161, BN_CLICKED), (LPARAM)GetDlgItem(made->window, 161));
    EXPECT_EQ(s.resize, 1);
    EXPECT_EQ(s.resample, 1);
    type_into(made, 162, u"");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(take_boxes(), "Invalid resize dimension: \n");
    ASSERT_NE(made->window, nullptr) << "the window stays";
    EXPECT_EQ(text_of(made, 162), u"8.000");
    type_into(made, 165, u"0.5");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(take_boxes(), "Resize dpi out of range: 0.5\n");

    // A good size: OK computes the resized output.
    type_into(made, 162, u"2");
    type_into(made, 165, u"50");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(made->output.width, 100);
    EXPECT_DOUBLE_EQ(made->output.resolution, 50);
    EXPECT_NE(std::u16string(made->command_line).find(u" resize 1 resample 1 resamplesize 2 "), std::u16string::npos)
        << utf16_to_utf8(made->command_line);
}

TEST(crop_rect_tools, drags_turns_and_pans)
{
    // A 200 x 100 rectangle about (500, 250) of a 1001 x 501 input.
    auto state = state_for(1001, 501);
    crop_settings &s = state->settings;
    s.w = 0.2;
    s.h = 0.2;
    const crop_drag_start start{500, 250, 200, 100, 600, 300};

    // A corner drag scales about the centre and keeps the proportions.
    drag_crop_rect(state.get(), &start, 2, 700, 350);
    EXPECT_NEAR(s.w * 1000, 400, 1e-9);
    EXPECT_NEAR(s.h * 500, 200, 1e-9);
    EXPECT_NEAR(s.cx * 1000, 500, 1e-9);

    // An edge drag moves that side alone; the proportions follow in the readouts.
    drag_crop_rect(state.get(), &start, 4, 650, 310);
    EXPECT_NEAR(s.w * 1000, 150, 1e-9);
    EXPECT_NEAR(s.cx * 1000, 525, 1e-9);
    EXPECT_NEAR(s.h * 500, 100, 1e-9);
    crop_readout r{};
    get_crop_readout(state.get(), nullptr, &r);
    EXPECT_NEAR(r.propheight, 101.0 / 151, 1e-12);

    // With fixed proportions the other side follows, limited to the image by the edge modes.
    s.proportions = 3;
    drag_crop_rect(state.get(), &start, 6, 1500, 300);
    EXPECT_NEAR(s.h * 500, 500, 1e-9);
    EXPECT_NEAR(s.w * 1000, 500, 1e-9);
    s.proportions = 0;

    // A move past the border stops there; a turned rectangle may leave the image.
    drag_crop_rect(state.get(), &start, 8, 2000, 300);
    EXPECT_NEAR((s.cx + s.w / 2) * 1000, 1000, 1e-9);
    s.angle = 30;
    drag_crop_rect(state.get(), &start, 8, 2000, 300);
    EXPECT_NEAR(s.cx * 1000, 1900, 1e-9);

    // A turned edge drag keeps the opposite edge in place: the right edge of a rectangle turned
    // by 90 degrees lies below its centre, so a drag downwards widens it.
    s.angle = 90;
    drag_crop_rect(state.get(), &start, 6, 600, 290);
    EXPECT_NEAR(s.w * 1000, 210, 1e-9);
    EXPECT_NEAR(s.cy * 500, 245, 1e-9);
    EXPECT_NEAR(s.cx * 1000, 500, 1e-9);

    // Turning wraps at 180 degrees.
    for (auto [in, out] : {std::pair{190.0, -170.0}, {-181.0, 179.0}, {540.0, 180.0}, {45.0, 45.0}})
        EXPECT_DOUBLE_EQ(wrap_crop_angle(in), out) << in;

    // A pan moves the unrotated rectangle against the pointer and keeps it on the image.
    s.angle = 0;
    s.cx = 0.5;
    s.cy = 0.5;
    s.w = 0.2;
    s.h = 0.2;
    pan_crop_rect(state.get(), 30, -20);
    EXPECT_NEAR(s.cx * 1000, 470, 1e-9);
    EXPECT_NEAR(s.cy * 500, 270, 1e-9);
    pan_crop_rect(state.get(), -5000, 0);
    EXPECT_NEAR((s.cx + s.w / 2) * 1000, 1000, 1e-9);
}

TEST(crop_rect_tools, margins_fits_and_extents)
{
    auto state = state_for(101, 51);
    crop_settings &s = state->settings;
    s.cx = 0.5;
    s.cy = 0.5;
    s.w = 0.5;
    s.h = 0.5;
    // Columns 25..75 and rows 13..38; each step moves one edge by one pixel.
    const crop_pixel_rect before = pixel_rect(state.get());
    struct step_case
    {
        int edge;
        bool plus;
        int dx0, dx1, dy0, dy1;
    };
    const step_case cases[] = {
        {0, false, -1, 0, 0, 0}, {0, true, 1, 0, 0, 0},  {1, false, 0, 1, 0, 0},
        {1, true, 0, -1, 0, 0},  {2, false, 0, 0, 0, 1}, {3, false, 0, 0, -1, 0},
    };
    for (const step_case &c : cases)
    {
        auto copy = state_for(101, 51);
        copy->settings = s;
        step_crop_margin(copy.get(), c.edge, c.plus);
        const crop_pixel_rect r = pixel_rect(copy.get());
        EXPECT_EQ(r.xmin - before.xmin, c.dx0) << c.edge << c.plus;
        EXPECT_EQ(r.xmax - before.xmax, c.dx1) << c.edge << c.plus;
        EXPECT_EQ(r.ymin - before.ymin, c.dy0) << c.edge << c.plus;
        EXPECT_EQ(r.ymax - before.ymax, c.dy1) << c.edge << c.plus;
    }

    // Turned by 90 degrees the bounding box swaps its sides, and the margins go negative where
    // it leaves the image.
    s.angle = 90;
    s.w = 0.8;
    int32_t left, bottom, right, top;
    get_crop_rect_extent(state.get(), &left, &bottom, &right, &top);
    EXPECT_EQ(left, 38);
    EXPECT_EQ(right, 63);
    EXPECT_EQ(bottom, -15);
    EXPECT_EQ(top, 65);
    crop_readout r{};
    get_crop_readout(state.get(), nullptr, &r);
    EXPECT_EQ(r.bottom, -15);
    EXPECT_EQ(r.top, -15);

    // Just fitting within the image: the bounding box is scaled to the image's height in pixels
    // and moved back over it.
    s.cy = 0.6;
    fit_crop_rect_within_image(state.get());
    double x[4], y[4];
    get_crop_rect_corner_points(state.get(), x, y);
    EXPECT_NEAR(*std::max_element(y, y + 4) - *std::min_element(y, y + 4), 51, 1e-9);
    EXPECT_NEAR(s.cy * 50, 24.5, 1e-9);
    EXPECT_NEAR(s.cx * 100, 50, 1e-9);
    EXPECT_DOUBLE_EQ(s.angle, 90);

    // Presets follow the input's orientation.
    auto portrait = state_for(2000, 3000);
    choose_crop_proportion(portrait.get(), 6);
    EXPECT_EQ(portrait->settings.orientation, 0);
    EXPECT_DOUBLE_EQ(portrait->settings.propwidth, 2);
    EXPECT_DOUBLE_EQ(portrait->settings.propheight, 3);
}

TEST(crop_rect_tools, custom_proportions_are_checked)
{
    struct custom_case
    {
        const char16_t *texts[8];
        const char *message; // null: accepted
    };
    const custom_case cases[] = {
        {{u"4", u"5", u"0", u"0", u"16", u"9", u"10000", u"1"}, nullptr},
        {{u"-1", u"5", u"0", u"0", u"0", u"0", u"0", u"0"}, "Width value out of range: -1"},
        {{u"4", u"10001", u"0", u"0", u"0", u"0", u"0", u"0"}, "Height value out of range: 10001"},
        {{u"4", u"5", u"x", u"0", u"0", u"0", u"0", u"0"}, "Illegal width value: x"},
        {{u"4", u"5", u"1", u"", u"0", u"0", u"0", u"0"}, "Illegal height value: "},
    };
    for (const custom_case &c : cases)
    {
        double widths[4] = {7, 7, 7, 7}, heights[4] = {7, 7, 7, 7};
        testing::internal::CaptureStderr();
        const bool failed = read_crop_custom_proportions(c.texts, widths, heights);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failed, c.message != nullptr) << utf16_to_utf8(c.texts[0]);
        if (c.message)
        {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            EXPECT_DOUBLE_EQ(widths[0], 7) << "nothing taken";
        }
        else
        {
            EXPECT_DOUBLE_EQ(widths[3], 10000);
            EXPECT_DOUBLE_EQ(heights[2], 9);
        }
    }
}

namespace
{

// Side by side: the input pane from (0, 0) to (2000, 1100), image pixels one to one with y
// turned down and row 0 at y = 1000.
display_state overlay_display{};

void overlay_pane_rect(int pane, RECT *rect)
{
    *rect = pane == 2 ? RECT{2000, 0, 4000, 1100} : RECT{0, 0, 2000, 1100};
}

bool overlay_side_by_side()
{
    return true;
}

void overlay_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    *shown = img && img->parent ? get_effective_image(img->parent) : img;
    *view = nullptr;
    *display = &overlay_display;
    if (mask)
        *mask = nullptr;
}

void overlay_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                       int *wx, int *wy)
{
    *wx = int(std::lround(x));
    *wy = int(std::lround(1000 - y));
}

void overlay_to_image(const image *, const view_state *, const display_state *, const RECT *, int wx, int wy, double *x,
                      double *y, bool)
{
    *x = wx;
    *y = 1000 - wy;
}

LPARAM at(int x, int y)
{
    return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y)));
}

} // namespace

TEST_F(crop_window_test, mouse_on_the_input_pane_turns_scales_and_ignores_the_outside)
{
    const pane_frame_hooks saved = pane_hooks;
    pane_hooks.get_pane_rect = overlay_pane_rect;
    pane_hooks.is_side_by_side = overlay_side_by_side;
    pane_hooks.get_input_view = overlay_view;
    pane_hooks.get_own_view = overlay_view;
    pane_hooks.map_image_to_window = overlay_to_window;
    pane_hooks.map_window_to_image = overlay_to_image;
    make_photo(pixel_type_rgb24, 401, 301);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    crop_settings &s = settings_of(made);

    // The corners of the whole image: P3, the right-top one, at (400, 700); the corners'
    // centre at (200, 850).  Shift turns the rectangle by the angle swept about that centre.
    EXPECT_TRUE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_SHIFT | MK_LBUTTON, at(400, 700)));
    draw_overlay(nullptr, WM_MOUSEMOVE, MK_SHIFT | MK_LBUTTON, at(350, 1050));
    EXPECT_NEAR(s.angle, 90, 0.5);
    // Past 180 degrees it goes on from -180.
    draw_overlay(nullptr, WM_MOUSEMOVE, MK_SHIFT | MK_LBUTTON, at(-23, 963));
    EXPECT_NEAR(s.angle, -170, 0.5);
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(-23, 963));
    EXPECT_EQ(made->output.width, 401) << "recomputed at the release";

    // Without Shift a corner scales about the centre and keeps the proportions.
    SendMessageW(made->window, WM_COMMAND, 181, 0);
    EXPECT_DOUBLE_EQ(s.angle, 0);
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(400, 700));
    draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(300, 775));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(300, 775));
    EXPECT_NEAR(s.w * 400, 200, 1e-9);
    EXPECT_NEAR(s.h * 300, 150, 1e-9);
    EXPECT_EQ(made->output.width, 201);
    EXPECT_EQ(made->output.height, 151);

    // A press away from the rectangle and its handles does nothing.
    const crop_settings before = s;
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(1500, 200));
    draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(1600, 300));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(1600, 300));
    EXPECT_DOUBLE_EQ(s.cx, before.cx);
    EXPECT_DOUBLE_EQ(s.w, before.w);

    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    pane_hooks = saved;
}

namespace
{

// The input pane 400 x 300 pixels, showing the view below.
view_state corner_view{};

void corner_pane_rect(int pane, RECT *rect)
{
    *rect = pane == 2 ? RECT{400, 0, 800, 300} : RECT{0, 0, 400, 300};
}

void corner_input_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    if (shown)
        *shown = img && img->parent ? get_effective_image(img->parent) : img;
    if (view)
        *view = &corner_view;
    if (display)
        *display = &overlay_display;
    if (mask)
        *mask = nullptr;
}

// The custom pairs the dialog is given, and what the user types into its first width.
struct custom_dialog_play
{
    const char16_t *first_width;
    int step = 0;
    std::u16string shown; // the first width field as the dialog filled it
};

void play_custom_dialog(void *context)
{
    auto *play = static_cast<custom_dialog_play *>(context);
    HWND dialog = FindWindowW(nullptr, u"Custom Proportions");
    if (!dialog)
        return;
    HWND width = GetDlgItem(dialog, 100);
    if (play->step == 0)
    {
        char16_t text[32] = u"";
        GetWindowTextW(width, text, 32);
        play->shown = text;
        SetWindowTextW(width, play->first_width);
        play->step = 1;
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    else if (play->step == 1)
    {
        // A refused value leaves the dialog open; Cancel ends it.
        play->step = 2;
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

} // namespace

TEST_F(crop_window_test, corner_keys_centre_the_input_then_zoom_by_the_fourth_root_of_two)
{
    const pane_frame_hooks saved = pane_hooks;
    pane_hooks.get_pane_rect = corner_pane_rect;
    pane_hooks.is_side_by_side = overlay_side_by_side;
    pane_hooks.get_input_view = corner_input_view;
    make_photo(pixel_type_rgb24, 401, 301);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    crop_settings &s = settings_of(made);
    // The middle half of the image: its right-top corner at (300, 225), left-top at (100, 225).
    s.w = s.h = 0.5;
    corner_view = view_state{};
    corner_view.zoom = 4;

    // The middle of what the pane shows beside its scroll bars, rows counted from the top.
    const RECT pane{0, 0, 400, 300};
    int32_t room_x = 0, room_y = 0;
    get_pane_available_size(&pane, &room_x, &room_y);
    auto centre_x = [&] { return corner_view.scroll_x + room_x / 2 / corner_view.zoom; };
    auto centre_y_from_top = [&] { return corner_view.scroll_y + room_y / 2 / corner_view.zoom; };
    SendMessageW(made->window, WM_CHAR, '3', 0);
    EXPECT_DOUBLE_EQ(corner_view.zoom, 4);
    EXPECT_NEAR(centre_x(), 300, 1.5);
    EXPECT_NEAR(centre_y_from_top(), 300 - 225, 1.5);
    SendMessageW(made->window, WM_CHAR, '3', 0);
    EXPECT_NEAR(corner_view.zoom, 4 * 1.189207115002721, 1e-12);
    EXPECT_NEAR(centre_x(), 300, 1.5);
    // Another key only centres, and becomes the key that zooms when pressed again.
    SendMessageW(made->window, WM_CHAR, '4', 0);
    EXPECT_NEAR(corner_view.zoom, 4 * 1.189207115002721, 1e-12);
    EXPECT_NEAR(centre_x(), 100, 1.5);
    SendMessageW(made->window, WM_CHAR, '4', 0);
    EXPECT_NEAR(corner_view.zoom, 4 * std::sqrt(2.0), 1e-12);

    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    pane_hooks = saved;
}

TEST_F(crop_window_test, custom_proportions_dialog_refuses_a_negative_width_and_cancel_keeps_the_list)
{
    make_photo(pixel_type_gray8, 60, 40);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    crop_settings &s = settings_of(made);
    s.custom_width[0] = 4;
    s.custom_height[0] = 5;

    custom_dialog_play play{u"-1", 0, {}};
    headless_set_idle_hook(play_custom_dialog, &play);
    SendMessageW(made->window, WM_COMMAND, 500, 0);
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(play.step, 2) << "the dialog stayed open after the refusal";
    EXPECT_EQ(play.shown, u"4");
    EXPECT_EQ(take_boxes(), "Width value out of range: -1\n");
    EXPECT_DOUBLE_EQ(s.custom_width[0], 4);
    EXPECT_DOUBLE_EQ(s.custom_height[0], 5);

    // A good value ends the dialog with the new list.
    custom_dialog_play good{u"16", 0, {}};
    headless_set_idle_hook(play_custom_dialog, &good);
    SendMessageW(made->window, WM_COMMAND, 500, 0);
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(good.step, 1);
    EXPECT_DOUBLE_EQ(s.custom_width[0], 16);
    EXPECT_DOUBLE_EQ(s.custom_height[0], 5);

    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST(crop_rect_tools, shading_mask_covers_what_is_cut_away)
{
    // An 11 x 9 input; the rectangle is columns 2..8 and rows 2..6.
    auto state = state_for(11, 9);
    crop_settings &s = state->settings;
    s.w = 0.6;
    s.h = 0.5;
    struct mask_case
    {
        double angle;
        int x, y;
        uint8_t value;
    };
    // Turned by 90 degrees about (5, 4) it covers columns 3..7 and rows 1..7.
    const mask_case cases[] = {
        {0, 2, 2, 0},    {0, 8, 6, 0},    {0, 5, 4, 0},    {0, 1, 4, 255}, {0, 9, 4, 255},
        {0, 5, 1, 255},  {0, 5, 7, 255},  {90, 5, 2, 0},   {90, 4, 6, 0},  {90, 2, 4, 255},
        {90, 8, 4, 255}, {90, 5, 0, 255}, {90, 5, 8, 255}, {-90, 5, 2, 0}, {-90, 2, 4, 255},
    };
    pixel_buffer mask{};
    for (const mask_case &c : cases)
    {
        s.angle = c.angle;
        ASSERT_FALSE(fill_crop_shading_mask(state.get(), &mask));
        ASSERT_EQ(mask.type, pixel_type_gray8);
        ASSERT_EQ(mask.width, 11);
        ASSERT_EQ(mask.height, 9);
        EXPECT_EQ(mask.rows[c.y][c.x], c.value) << c.angle << " at " << c.x << "," << c.y;
    }
    // Another input size makes the mask again.
    state->width = 20;
    s.angle = 0;
    ASSERT_FALSE(fill_crop_shading_mask(state.get(), &mask));
    EXPECT_EQ(mask.width, 20);
    free_pixel_buffer(&mask);
}

TEST_F(crop_window_test, shading_follows_the_window_and_preview_takes_typed_values_first)
{
    session.mask_transparency = 3;
    session.mask_overlay_color = 1;
    make_photo(pixel_type_gray8, 60, 40);
    image *made = open_window();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(session.mask_transparency, 0) << "the window's own choice: no shading";
    EXPECT_EQ(shading_mode, 2);

    SendMessageW(made->window, image_bar_click_message, 125, 2); // 50% opaque
    SendMessageW(made->window, image_bar_click_message, 126, 2); // blue
    EXPECT_EQ(session.mask_transparency, 2);
    EXPECT_EQ(mask_overlay.mask_transparency, 2);
    EXPECT_EQ(mask_overlay.mask_color, 2);
    ASSERT_NE(shading_source, nullptr);
    EXPECT_EQ(shading_source->base_image, made);
    EXPECT_EQ(shading_source->base_input_index, -1);
    ASSERT_EQ(shading_source->mask_pixels.width, 60);
    EXPECT_EQ(shading_source->mask_pixels.rows[20][5], 0) << "the whole image is kept";

    // Auto Preview off: Preview applies the typed margin at once and previews it, and the
    // shading follows.
    transformation_window *w = get_transformation_window(made->window);
    set_image_bar_button_down(w->auto_preview_bar, 0, false);
    SendMessageW(made->window, image_bar_click_message, button_auto_preview, 0);
    type_into(made, 104, u"10");
    SendMessageW(made->window, image_bar_click_message, button_preview, 0);
    EXPECT_EQ(made->output.width, 50);
    EXPECT_EQ(shading_source->mask_pixels.rows[20][5], 255);
    EXPECT_EQ(shading_source->mask_pixels.rows[20][15], 0);

    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(session.mask_transparency, 3) << "the program's shading comes back";
    EXPECT_EQ(session.mask_overlay_color, 1);
    EXPECT_EQ(shading_mode, 0);
    EXPECT_EQ(shading_source, nullptr);
}
