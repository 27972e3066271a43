// The Layout window on the headless backend: the panel bar edits the panels, the Run button
// follows the output's state, clicks on the preview choose the front panel and drags land on the
// snap grid; the Create Grid fields are checked with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "files/text_macros.h"
#include "platform/unicode.h"
#include "foundation/args.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/control_layout.h"
#include "transformations/generated/layout_window.h"
#include "transformations/transformation_descriptor.h"

// Opens the Layout window through layout_transformation on the headless backend and drives it with
// the messages its controls, timers and mouse would send. The tests read the outcome from the
// image's command line, from the computed page and from the message boxes gathered in boxes. The
// plain fixture starts with an empty image tree, and the one derived from it opens a page that
// already has two image panels. OK or Cancel must close the window before a test ends, and the
// image outlives its window.
TRANSFORMATION_DESCRIPTOR(layout);

namespace
{

// Keeps in made the image whose window is under test. The image belongs to the tree and goes with
// the tree's root, so tests do not free it.
class layout_window_test : public control_test
{
protected:
    image *made = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        ASSERT_FALSE(create_image_root());
    }
    void TearDown() override
    {
        // The images go before the control fixture is taken down, the reverse of the order in
        // SetUp.
        destroy_image_root();
        control_test::TearDown();
    }

    // Opening with a null image returns only a result code, so the new image is found by its
    // having a window. Null comes back if no window was opened. Tests keep one window open at a
    // time, which makes the answer unique.
    static image *window_image()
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

    // Returns a copy, so the text stays valid when a later edit replaces the command line.
    std::u16string line() const { return made && made->command_line ? made->command_line : u""; }
    // Reads the disabled flag of the first button on bar 119, where Run is. The window must still
    // be open.
    bool run_active() const { return !get_image_bar(GetDlgItem(made->window, 119))->button_disabled[0]; }
    // The message is sent, not posted, so the panel change is finished when the call returns.
    void bar(int button) { SendMessageW(made->window, image_bar_click_message, 110, button); }
};

TEST_F(layout_window_test, panel_bar_run_state_and_clicks)
{
    ASSERT_EQ(layout_transformation.open(nullptr, 0, nullptr), 0);
    made = window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->output.width, 2400);
    EXPECT_FALSE(run_active()); // off at open
    bar(0);                     // add: the top left quarter
    EXPECT_NE(line().find(u"nobjects 1 curobject 0"), std::u16string::npos);
    EXPECT_TRUE(run_active());
    // Running brings the page up to date with the settings, which turns the button off until the
    // next change.
    SendMessageW(made->window, image_bar_click_message, 119, 0);
    EXPECT_FALSE(run_active());
    bar(0); // a second panel beside the first
    EXPECT_NE(line().find(u"nobjects 2 curobject 1"), std::u16string::npos);
    // The second panel has the first one's width of 4 inches and starts where that ends. In dx01
    // the last digit is the panel number.
    EXPECT_NE(line().find(u"dx01 4 dy01 5"), std::u16string::npos);
    bar(4); // cycle by number
    EXPECT_NE(line().find(u"curobject 0"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, IDOK, 0);
    // OK destroys the window but keeps the image and its computed output, so made can still be
    // read.
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(made->output.type, pixel_type_gray8);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(layout_window_test, click_selects_the_front_panel_and_drags_snap)
{
    arg_list args;
    // The panels overlap between 2 and 6 inches both ways. The sequence keys put panel 1 at the
    // back and panel 0 in front.
    split_args(&args, u"layout 0 nobjects 2 curobject -1 sequence0 1 sequence1 0 dx00 0 dy00 0 dx10 6 dy10 6 "
                      u"dx01 2 dy01 2 dx11 8 dy11 10");
    image *img = nullptr;
    ASSERT_FALSE(create_top_level_image(&img, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                        u"Layout"));
    // The stored line differs from the arguments used to open the window, so the check after
    // Cancel can tell which of the two is put back.
    replace_text(&img->command_line, u"layout 0");
    ASSERT_EQ(layout_transformation.open(img, args.count, args.tokens), 0);
    free_args(&args);
    made = img;
    ASSERT_NE(made->window, nullptr);
    layout_preview_rect r{};
    ASSERT_TRUE(get_layout_preview_rect(made->window, &r));
    // This block serves only to turn inches into window positions. Its page size and resolution
    // must equal those of the window's page, or the clicks would land elsewhere.
    layout_settings *page = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    page->nx = 2400, page->ny = 3000, page->dpi = 300;
    // Each press is followed by its release, so that no drag stays open for the next click.
    // Positions are page inches measured from the lower left.
    auto click = [&](double x, double y, UINT down = WM_LBUTTONDOWN)
    {
        int wx = 0, wy = 0;
        page_to_preview_point(page, &r, x, y, &wx, &wy);
        SendMessageW(made->window, down, MK_LBUTTON, MAKELPARAM(wx, wy));
        SendMessageW(made->window, down == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_RBUTTONUP, 0, MAKELPARAM(wx, wy));
    };
    // Panel 0 is drawn last, in front: where both lie it is chosen.
    click(3, 3, WM_RBUTTONDOWN);
    EXPECT_NE(line().find(u"curobject 0"), std::u16string::npos);
    // Panel 0 ends at 6 inches, so only panel 1 lies under this point, although it is behind.
    click(7.5, 9.5, WM_RBUTTONDOWN);
    EXPECT_NE(line().find(u"curobject 1"), std::u16string::npos);
    // Three pixels left of the preview is off the page, which leaves no panel current.
    SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left - 3, r.top + r.height / 2));
    SendMessageW(made->window, WM_LBUTTONUP, 0, MAKELPARAM(r.left - 3, r.top + r.height / 2));
    EXPECT_NE(line().find(u"curobject -1"), std::u16string::npos);
    // Dragging panel 1's upper right corner lands on quarter inches.
    click(7.5, 9.5, WM_RBUTTONDOWN);
    int cx = 0, cy = 0, tx = 0, ty = 0;
    page_to_preview_point(page, &r, 8, 10, &cx, &cy);
    page_to_preview_point(page, &r, 7.05, 9.2, &tx, &ty);
    // The press is exactly on the corner at 8, 10. The release at 7.05, 9.2 is nearest to 7 and
    // 9.25 on the quarter inch grid.
    SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
    SendMessageW(made->window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(tx, ty));
    SendMessageW(made->window, WM_LBUTTONUP, 0, MAKELPARAM(tx, ty));
    EXPECT_NE(line().find(u"dx11 7 dy11 9.25"), std::u16string::npos) << utf16_to_utf8(line());
    std::free(page);
    SendMessageW(made->window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(line(), u"layout 0"); // Cancel puts the line back, once asked
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Abandon changes to settings?");
    boxes.clear();
}

TEST_F(layout_window_test, typed_fields_follow_the_units_and_their_timers)
{
    ASSERT_EQ(layout_transformation.open(nullptr, 0, nullptr), 0);
    made = window_image();
    ASSERT_NE(made, nullptr);
    HWND win = made->window;
    // The tests do not wait for a field's timer but send its message by hand. Timer 0 leaves the
    // text typed but not yet taken over.
    auto type = [&](int id, const char16_t *text, int timer)
    {
        SetWindowTextW(GetDlgItem(win, id), text);
        if (timer)
            SendMessageW(win, WM_TIMER, WPARAM(timer), 0);
    };
    auto text_of = [&](int id)
    {
        char16_t text[200] = {};
        GetWindowTextW(GetDlgItem(win, id), text, 200);
        return std::u16string(text);
    };
    SendMessageW(win, popup_list_changed_message, 104, 3); // mm
    // 2400 pixels at 300 dpi are 8 inches, or 203.2 mm. In centimeters the label shows one decimal
    // while the field shows two.
    EXPECT_EQ(text_of(105), u"Page Size: 203.2 x 254mm");
    SendMessageW(win, popup_list_changed_message, 104, 2); // cm
    EXPECT_EQ(text_of(101), u"20.32");
    EXPECT_EQ(text_of(105), u"Page Size: 20.3 x 25.4cm");
    type(101, u"10", 111);
    // 10 cm at 300 dpi is 1181.1 pixels. At 150 dpi the same length is 591, so changing the
    // resolution changes the pixel count.
    EXPECT_NE(line().find(u" nx 1181 "), std::u16string::npos) << utf16_to_utf8(line());
    type(103, u"150", 113); // the page keeps its size in centimetres
    EXPECT_NE(line().find(u" nx 591 "), std::u16string::npos) << utf16_to_utf8(line());
    type(101, u"-5", 111); // refused: the field shows the width again
    // 591 pixels at 150 dpi are 10.008 cm. The field is filled again from the stored pixel width,
    // not from the 10 typed earlier.
    EXPECT_EQ(text_of(101), u"10.01");
    type(107, u"", 114); // an empty snap grid turns snapping off
    SendMessageW(win, popup_list_changed_message, 104, 1); // in
    EXPECT_NE(line().find(u" snapgrid 0 "), std::u16string::npos);
    bar(0);
    // A border of 150 inches is out of range, and the timer itself shows the message. The valid
    // width follows only after the box has been counted.
    type(206, u"150", 217);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Border Width value out of range: 150");
    boxes.clear();
    type(206, u"0.01", 217);
    EXPECT_NE(line().find(u"borderwidth0 0.01 "), std::u16string::npos);
    SendMessageW(win, popup_list_changed_message, 104, 2); // written in cm, the width reads back the same
    // Switching units rewrites the field as 0.0254 cm, and the timer reads that text again. With
    // fewer digits in the field, the stored 0.01 inch would drift just from changing the units.
    SendMessageW(win, WM_TIMER, 217, 0);
    EXPECT_NE(line().find(u"borderwidth0 0.01 "), std::u16string::npos);
    type(212, u"5000", 215); // ignored by the timer
    // The timer passes over a size beyond the limit without a message, so the panel keeps 36
    // points while the text stays in the field.
    EXPECT_NE(line().find(u"fontsize0 36 "), std::u16string::npos);
    type(212, u"5000", 0); // pending when OK comes: clamped and kept
    // Command 52 takes over pending text at once and leaves the window open. It does not ignore
    // the size as the timer did but limits it to 4000, and it leaves the page up to date.
    SendMessageW(win, WM_COMMAND, 52, 0);
    EXPECT_NE(line().find(u"fontsize0 4000 "), std::u16string::npos);
    EXPECT_FALSE(run_active());
    SendMessageW(win, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(made->window, nullptr);
}

TEST_F(layout_window_test, grid_questions_reduce_the_cells)
{
    layout_grid g{3, 3, 0, 0, 0, 0, 3, 1};
    // Three columns of 3 inches need 9 of the 8 available. The result 2 tells the caller that the
    // grid was changed and has to be checked again.
    EXPECT_EQ(ask_grid_fits(&g, 8, 10), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Grid layout too wide for available space\nReduce subpanel widths to fit?");
    EXPECT_DOUBLE_EQ(g.width, 8.0 / 3);
    // Three times 8 / 3 fills the space exactly and must count as fitting, or the same question
    // would come up again.
    EXPECT_EQ(ask_grid_fits(&g, 8, 10), 0);
    g.rows = 4;
    EXPECT_EQ(ask_grid_fits(&g, 8, 10), 2);
    // Four rows of 3 inches need 12 of 10, so the height becomes 10 / 4.
    EXPECT_DOUBLE_EQ(g.height, 2.5);
    // One column sits at the left margin whatever the spare width.
    EXPECT_DOUBLE_EQ(layout_grid_gap(1, 2, 1, 8), 5);
    boxes.clear();
}

TEST_F(layout_window_test, create_grid_fields_are_checked)
{
    layout_settings *s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    // Units 1 are inches, and the page is 8 x 10 inches. Only the fields that the check needs are
    // set; the rest stay zero.
    s->nx = 2400, s->ny = 3000, s->dpi = 300, s->units = 1, s->curobject = -1;
    // The texts start with panel width and height and end with the numbers of columns and rows.
    // The first row is valid, and the others have one fault each, so exactly one message is
    // expected: no columns, more than 100 rows, a panel wider than the page, and a broken number.
    struct field_case
    {
        const char16_t *texts[8];
        const char16_t *message;
    } cases[] = {
        {{u"4", u"5", u"0", u"0", u"0", u"0", u"2", u"2"}, nullptr},
        {{u"4", u"5", u"0", u"0", u"0", u"0", u"0", u"2"}, u"Illegal Number of Columns: 0"},
        {{u"4", u"5", u"0", u"0", u"0", u"0", u"2", u"101"}, u"Illegal Number of Rows: 101"},
        {{u"9", u"5", u"0", u"0", u"0", u"0", u"2", u"2"}, u"Panel Width value out of range: 9"},
        {{u"4", u"x+", u"0", u"0", u"0", u"0", u"2", u"2"}, u"Illegal value for Panel Height: x+"},
    };
    for (const field_case &c : cases)
    {
        // The boxes are emptied for each row because the count below must cover this row's message
        // alone.
        boxes.clear();
        layout_grid g{};
        // True means refused, so the result has to agree with whether the row names a message.
        EXPECT_EQ(read_create_grid_fields(c.texts, s, &g), c.message != nullptr);
        if (c.message)
        {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.message);
        }
        else
        {
            EXPECT_EQ(g.width, 4);
            EXPECT_EQ(g.columns, 2);
        }
    }
    std::free(s);
    boxes.clear();
}

} // namespace

namespace
{

TEST_F(layout_window_test, panel_size_fields_are_checked_and_set_the_corners)
{
    layout_settings *s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    s->nx = 2400, s->ny = 3000, s->dpi = 300, s->units = 1, s->nobjects = 1, s->curobject = 0;
    // The four texts are width, height, left and bottom. The width alone is held to the 8 inch
    // page.
    const char16_t *wide[4] = {u"9", u"2", u"1", u"1"};
    EXPECT_TRUE(apply_panel_size_fields(wide, s));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Panel Width value out of range: 9");
    // The sums are not held to the page: a panel may reach past its edge.
    const char16_t *beyond[4] = {u"4", u"2", u"6", u"1"};
    EXPECT_FALSE(apply_panel_size_fields(beyond, s));
    EXPECT_EQ(s->panels[0].dx0, 6);
    // The far corner is the position plus the size: 6 + 4 gives 10, two inches past the page, and
    // 1 + 2 gives 3.
    EXPECT_EQ(s->panels[0].dx1, 10);
    EXPECT_EQ(s->panels[0].dy1, 3);
    s->units = 0;
    const char16_t *pixels[4] = {u"600", u"300", u"0", u"0"};
    EXPECT_FALSE(apply_panel_size_fields(pixels, s));
    // With units 0 the same fields are pixels, and 600 at 300 dpi are stored as 2 inches.
    EXPECT_EQ(s->panels[0].dx1, 2);
    std::free(s);
    boxes.clear();
}

// A re-edited page with two image panels side by side: panel 0 on a black photo, panel 1 on
// a white one.
class layout_panels_test : public layout_window_test
{
protected:
    image *black = nullptr, *white = nullptr;
    std::u16string opened_with;

    void SetUp() override
    {
        layout_window_test::SetUp();
        ASSERT_FALSE(create_top_level_image(&black, 0, 0, 0, 0, bypass_top_level, u"Black"));
        ASSERT_FALSE(create_top_level_image(&white, 0, 0, 0, 0, bypass_top_level, u"White"));
        ASSERT_FALSE(alloc_pixel_buffer(&black->output, pixel_type_gray8, 40, 40, 100));
        ASSERT_FALSE(alloc_pixel_buffer(&white->output, pixel_type_gray8, 40, 40, 100));
        fill_gray(black, 0);
        fill_gray(white, 255);
        ASSERT_FALSE(create_top_level_image(&made, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                            u"Layout"));
        // Panel k takes its image from input k + 1; input 0 stays empty, so there is no
        // background.
        made->inputs[1] = black, made->inputs[2] = white;
        // At 100 dpi the page is 2 x 1 inches and each panel a one inch square. Column 50 is the
        // middle of panel 0 and column 150 the middle of panel 1.
        const char16_t *text = u"layout 0 nx 200 ny 100 dpi 100 nobjects 2 curobject 0 dx00 0 dy00 0 dx10 1 "
                               u"dy10 1 dx01 1 dy01 0 dx11 2 dy11 1";
        replace_text(&made->command_line, text);
        // Kept so that the Cancel test can compare the final line with the one the window was
        // opened with.
        opened_with = text;
        arg_list args;
        split_args(&args, text);
        ASSERT_EQ(layout_transformation.open(made, args.count, args.tokens), 0);
        free_args(&args);
        ASSERT_NE(made->window, nullptr);
    }

    // Writes one byte per pixel, so it suits the gray8 photos made above and no other type. The
    // buffer stays the same and only its pixels change.
    static void fill_gray(image *img, uint8_t v)
    {
        for (int32_t y = 0; y < img->output.height; y++)
            std::fill(img->output.rows[y], img->output.rows[y] + img->output.width, v);
    }
    int page_at(int x, int y) const { return made->output.rows[y][x]; }
};

TEST_F(layout_panels_test, a_replaced_panel_image_recomputes_the_page)
{
    ASSERT_EQ(made->output.width, 200);
    EXPECT_EQ(page_at(50, 50), 0);
    EXPECT_EQ(page_at(150, 50), 255);
    // The black photo turns white: its panel's scaled copy must not survive.
    fill_gray(black, 255);
    // The input pointer is unchanged, so this message is the only sign that the photo has new
    // pixels. The page is computed again without a press of Run.
    SendMessageW(made->window, input_replaced_message, 0, 0);
    EXPECT_EQ(page_at(50, 50), 255);
    EXPECT_FALSE(run_active()); // up to date
    SendMessageW(made->window, WM_COMMAND, IDOK, 0);
}

TEST_F(layout_panels_test, showing_a_panel_image_makes_its_panel_current)
{
    current_image = made;
    // Input 2 belongs to panel 1. The window reads the current image and the shown input when the
    // message arrives, so both are set first.
    shown_input = 2;
    SendMessageW(made->window, layout_changed_message, 0, 0);
    EXPECT_NE(line().find(u"curobject 1"), std::u16string::npos);
    shown_input = 0; // the background: no panel
    SendMessageW(made->window, layout_changed_message, 0, 0);
    EXPECT_NE(line().find(u"curobject 1"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, IDOK, 0);
}

TEST_F(layout_panels_test, a_chosen_macro_replaces_the_text_selection)
{
    HWND text = GetDlgItem(made->window, 207);
    ASSERT_NE(text, nullptr);
    SetWindowTextW(text, u"Taken NAME");
    // Characters 6 to 10 are the word NAME. The macro must replace just these and leave "Taken "
    // in place.
    SendMessageW(text, EM_SETSEL, 6, 10);
    // The keys are queued before the macro button is pressed, because the list is answered while
    // that command is still being handled. Down moves to the first macro and Return takes it.
    headless_key(VK_DOWN, true);
    headless_key(VK_DOWN, false);
    headless_key(VK_RETURN, true);
    headless_key(VK_RETURN, false);
    SendMessageW(made->window, WM_COMMAND, 222, (LPARAM)GetDlgItem(made->window, 222));
    char16_t typed[200];
    GetWindowTextW(text, typed, 200);
    EXPECT_EQ(std::u16string(typed), u"Taken \u27ea" + std::u16string(text_macro_names[0]) + u"\u27eb");
    SendMessageW(made->window, WM_COMMAND, IDOK, 0);
}

TEST_F(layout_panels_test, cancel_puts_back_line_and_panel_images)
{
    bar(0); // a third panel
    // The input is switched directly, so the line does not show it. Cancel must put back the input
    // pointers as well as the text.
    made->inputs[1] = white; // and panel 0 on the white photo
    SendMessageW(made->window, WM_COMMAND, IDCANCEL, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Abandon changes to settings?");
    boxes.clear();
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line(), opened_with);
    EXPECT_EQ(made->inputs[1], black);
    // Black again in panel 0 shows that the page's pixels match the restored black photo too.
    EXPECT_EQ(page_at(50, 50), 0);
}

TEST_F(layout_panels_test, keeps_its_size_and_settings_through_a_new_screen_density)
{
    HWND win = made->window;
    RECT created{};
    GetWindowRect(win, &created);
    MINMAXINFO info{};
    SendMessageW(win, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_GT(info.ptMinTrackSize.x, 0);
    EXPECT_GT(info.ptMinTrackSize.y, 0);
    // A smallest size above the size at creation would make the window grow at the first resize.
    EXPECT_LE(info.ptMinTrackSize.x, created.right - created.left);
    EXPECT_LE(info.ptMinTrackSize.y, created.bottom - created.top);
    const std::u16string before = line();
    char16_t width_text[40]{};
    GetWindowTextW(GetDlgItem(win, 101), width_text, 40);
    RECT suggested{50, 60, 50 + created.right - created.left, 60 + created.bottom - created.top};
    // The density is the same as before and the suggested rectangle only moves the window, so the
    // settings, texts and smallest size must all come out unchanged.
    SendMessageW(win, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    // Every control is made again and shows the same settings.
    ASSERT_NE(GetDlgItem(win, 101), nullptr);
    ASSERT_NE(GetDlgItem(win, 110), nullptr);
    char16_t after_text[40]{};
    GetWindowTextW(GetDlgItem(win, 101), after_text, 40);
    EXPECT_EQ(std::u16string(after_text), std::u16string(width_text));
    EXPECT_EQ(line(), before);
    MINMAXINFO again{};
    SendMessageW(win, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&again));
    // Building the controls a second time must not add to the smallest size measured the first
    // time.
    EXPECT_EQ(again.ptMinTrackSize.x, info.ptMinTrackSize.x);
    EXPECT_EQ(again.ptMinTrackSize.y, info.ptMinTrackSize.y);
    SendMessageW(win, WM_COMMAND, IDOK, 0);
}

} // namespace

namespace
{

// What the open dialog showed, seen once from the idle hook, and the dialog closed.
struct layout_dialog_look
{
    std::u16string title;
    std::vector<std::string> faults;
    int wrong_label_backgrounds = 0;
};

// Called while the dialog runs its own message loop, when the test itself is still waiting inside
// SendMessageW. It leaves everything it finds in the layout_dialog_look passed as context.
void look_at_layout_dialog(void *context)
{
    auto *look = static_cast<layout_dialog_look *>(context);
    HWND dialog = GetActiveWindow();
    char16_t title[64] = {};
    GetWindowTextW(dialog, title, 64);
    // The hook can be called many times and with other windows active. A title already stored
    // means the look is done, and other windows are left alone.
    if (!look->title.empty() || (std::u16string(title) != u"Create Grid" &&
                                 std::u16string(title) != u"Set Panel Size and Location"))
        return;
    look->title = title;
    look->faults = find_control_layout_faults(dialog);
    // The labels stand on the dialog's gray, the fields on light gray.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        char16_t kind[16] = {};
        GetClassNameW(c, kind, 16);
        if (std::u16string(kind) != u"Static")
            continue;
        HDC dc = GetDC(c);
        // Asks the dialog for colors as a label does before it paints. The brush fills the label
        // and the background color lies behind its letters, so both must be the same gray, or the
        // text would stand on a patch of its own.
        const HBRUSH brush = HBRUSH(SendMessageW(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(c)));
        if (brush != HBRUSH(GetStockObject(GRAY_BRUSH)) || GetBkColor(dc) != 0x808080)
            look->wrong_label_backgrounds++;
        ReleaseDC(c, dc);
    }
    // Command 2 is IDCANCEL. Without it the dialog would stay open and the message that opened it
    // would not return to the test.
    SendMessageW(dialog, WM_COMMAND, 2, 0);
}

} // namespace

// Create Grid and Set Panel Size and Location at 96 and 144 dpi: every row inside the client,
// clear of the others, and the labels on gray.
TEST_F(layout_window_test, panel_dialogs_show_every_row_whole_at_each_density)
{
    for (const UINT dpi : {96u, 144u})
    {
        // The density is set before the window opens, so the window and its dialogs are laid out
        // for it from the start.
        headless_set_monitor_dpi(0, dpi);
        ASSERT_EQ(layout_transformation.open(nullptr, 0, nullptr), 0);
        made = window_image();
        ASSERT_NE(made, nullptr);
        bar(0); // a panel, for the size dialog
        // Each entry names the bar and the button that open a dialog. The title has to match
        // exactly, as the hook goes by it.
        const struct
        {
            const char16_t *title;
            int bar, button;
        } dialogs[] = {{u"Create Grid", 110, 8}, {u"Set Panel Size and Location", 115, 0}};
        for (const auto &d : dialogs)
        {
            SCOPED_TRACE(utf16_to_utf8(d.title) + " at " + std::to_string(dpi));
            layout_dialog_look look;
            headless_set_idle_hook(look_at_layout_dialog, &look);
            SendMessageW(made->window, image_bar_click_message, WPARAM(d.bar), d.button);
            // The hook holds a pointer to look, which ends with this pass of the loop, so it is
            // removed at once.
            headless_set_idle_hook(nullptr, nullptr);
            // An empty title here means that the dialog did not open. Without this check the empty
            // fault list would pass.
            EXPECT_EQ(look.title, d.title);
            for (const std::string &fault : look.faults)
                ADD_FAILURE() << fault;
            EXPECT_EQ(look.wrong_label_backgrounds, 0);
        }
        SendMessageW(made->window, WM_COMMAND, IDCANCEL, 0);
        pump();
    }
    // The monitor setting outlives the test, so the usual 96 dpi is put back for those that
    // follow.
    headless_set_monitor_dpi(0, 96);
}
