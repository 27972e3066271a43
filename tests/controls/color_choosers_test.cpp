// The filter pack, the colour swatch and the colour picker on the headless backend, driven by
// injected clicks, typed fields and the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "color/color_settings.h"
#include "controls/color_select.h"
#include "controls/color_swatch.h"
#include "controls/filter_pack.h"
#include "controls/filter_table.h"
#include "controls/image_bar.h"
#include "display/palette.h"
#include "foundation/preferences.h"
#include "controls/slider.h"
#include "tests/color/profile_fixtures.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// The tests create a control as a child or owned window of the fixture's parent, act on it with
// injected clicks or messages, and compare the notifications the parent received. Reading them
// with take_sent also empties the record, so many calls serve only to drop messages from setup.
// The picker reports its opening colour and typed fields through timers, which run on a virtual
// clock: a test must advance the clock and then pump before it looks. Expected colours are
// COLORREF values, with red in the low byte, so (12, 34, 56) is 0x38220C.
constexpr int pack_id = 71, swatch_id = 72, picker_id = 73;

// The expected notification in the form the fixture records it: the sender's control id, then the
// colour.
sent_message color_changed(WPARAM id, LPARAM color)
{
    return {color_changed_message, id, color};
}

// Only the colour notifications, in order.
std::vector<sent_message> colors_of(const std::vector<sent_message> &sent)
{
    std::vector<sent_message> out;
    for (const sent_message &m : sent)
        if (m.message == color_changed_message || m.message == filter_pack_changed_message)
            out.push_back(m);
    return out;
}

class color_choosers_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        // With the virtual clock, timers become due only through headless_advance_clock, so no
        // test depends on real time.
        headless_use_virtual_clock(true);
        // The palette is shared by the tests and one of them changes entry 10, so each starts from
        // the defaults.
        reset_palette();
    }

    // A click on the middle of a filter's swatch, scrolled into view first.
    void click_filter(HWND pack, int index)
    {
        filter_pack_state *s = get_filter_pack_state(pack);
        // Filters fill the rows from left to right: with 4 columns, index 10 is in row 2, column
        // 2.
        const int row = index / s->columns;
        if (row < s->first_row || row >= s->first_row + s->visible_rows)
        {
            // Sent as the scroll bar itself would send it, with the target row in the high word.
            // The pack's state is read through a pointer, so first_row below is the value after
            // scrolling, even if the pack stopped short of the wanted row.
            SendMessageW(pack, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, row), (LPARAM)s->scroll_bar);
            pump();
        }
        // p is the distance from one column to the next and q from one row to the next; half a
        // line height then leads to the middle of the swatch at the cell's corner.
        const int p = s->font.spacing + s->font.line_height + s->name_width, q = s->font.spacing + s->font.line_height;
        click(pack, (index % s->columns) * p + s->font.line_height / 2,
              (row - s->first_row) * q + s->font.line_height / 2);
    }

    HWND open_picker(int r, int g, int b, int mode)
    {
        HWND picker = open_color_select(u"Pick", parent, picker_id, r, g, b, mode, 0);
        // An ASSERT cannot be used here, since it returns without a value and this function
        // returns a window.
        EXPECT_NE(picker, nullptr);
        pump();
        return picker;
    }

    // Text typed into the fields and committed by the field timer.
    void type_fields(HWND picker, const char16_t *a, const char16_t *b, const char16_t *c)
    {
        // The three texts are set before the clock moves, so the timer finds them together and the
        // picker commits one colour, not three.
        const char16_t *texts[3] = {a, b, c};
        for (int i = 0; i < 3; i++)
            SetWindowTextW(GetDlgItem(picker, picker_first_field_id + i), texts[i]);
        // Just past the configured delay, so the timer is due; the pump then delivers it.
        headless_advance_clock(uint32_t(preferences.text_delay) + 10);
        pump();
    }

    static std::u16string field(HWND picker, int i)
    {
        char16_t text[32] = u"";
        GetWindowTextW(GetDlgItem(picker, picker_first_field_id + i), text, 32);
        return text;
    }
};

int find_filter(const char16_t *name)
{
    // The table ends at an entry with a null name. The first match wins, and -1 means there is
    // none.
    for (int i = 0; filter_pack_table[i].name; i++)
        if (std::u16string(filter_pack_table[i].name) == name)
            return i;
    return -1;
}

} // namespace

TEST_F(color_choosers_test, the_filter_pack_reports_white_light_through_the_stacked_filters)
{
    HWND pack = create_filter_pack(0, 0, 600, 380, parent, pack_id);
    ASSERT_NE(pack, nullptr);
    pump();
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{{filter_pack_changed_message, pack_id, 0xFFFFFF}}))
        << "white at creation";
    const double gamma = get_filter_pack_gamma();
    ASSERT_NEAR(gamma, 2.2222, 0.01) << "an sRGB working space";
    // Each step builds on the stack the earlier ones left. Transmissions multiply, and the product
    // is raised to 1/gamma, about 0.45. For the third step red is 0.501 x 0.93 = 0.466, which
    // gives 181 (0xB5), and green is 0.501 x 0.882 = 0.442, which gives 177 (0xB1).
    const struct
    {
        const char16_t *filter;
        LPARAM color; // after the click, the stack so far
    } steps[] = {
        {u"CC30C", 0xFFFFBB}, // red round(0.501^0.45 x 255) = 187
        {u"CC30R", 0xBBBBBB}, // (0.501, 0.501, 0.501)
        {u"8", 0x00B1B5},     // (0.93, 0.882, 0): blue passes nothing
        {u"8", 0xBBBBBB},     // deselected: the colour before it
    };
    for (const auto &step : steps)
    {
        click_filter(pack, find_filter(step.filter));
        EXPECT_EQ(colors_of(take_sent()),
                  (std::vector<sent_message>{{filter_pack_changed_message, pack_id, step.color}}))
            << utf16_to_utf8(step.filter);
    }
    clear_filter_pack(pack);
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{{filter_pack_changed_message, pack_id, 0xFFFFFF}}));
    // A click right of the last column or below the last whole row is no filter.
    filter_pack_state *s = get_filter_pack_state(pack);
    // One pixel past the right edge of the last column, where a missing column check would wrap to
    // a filter of the next row.
    click(pack, s->columns * (s->font.spacing + s->font.line_height + s->name_width) + 1, 5);
    EXPECT_TRUE(colors_of(take_sent()).empty());
    EXPECT_TRUE(IsWindowVisible(s->scroll_bar)) << "131 filters do not fit";

    // Too narrow for one column still shows one; all rows in view hide the scroll bar.
    MoveWindow(pack, 0, 0, 20, 20000, TRUE);
    pump();
    // The column count must not fall to 0, since rows are found by dividing by it. With one column
    // the row count equals the filter count.
    EXPECT_EQ(s->columns, 1);
    EXPECT_EQ(s->total_rows, 131);
    EXPECT_FALSE(IsWindowVisible(s->scroll_bar));
    DestroyWindow(pack);
}

TEST_F(color_choosers_test, the_swatch_opens_one_picker_and_passes_its_colours_on)
{
    HWND swatch = create_color_swatch(10, 10, parent, u"Color:", u"Text Color", 255, 0, 0, swatch_id, 1, 0);
    ASSERT_NE(swatch, nullptr);
    color_swatch *s = get_color_swatch(swatch);
    pump();
    take_sent();

    // A right click is told to the parent and opens nothing.
    const int bx = (s->box.left + s->box.right) / 2, by = (s->box.top + s->box.bottom) / 2;
    // Injected mouse input takes screen coordinates, while the box is known in client ones.
    const POINT p = to_screen(swatch, bx, by);
    headless_click(p.x, p.y, 1);
    pump();
    // The general click notice comes first, then the swatch's own message; the comparison checks
    // that order too.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{control_clicked_message, 0, 0},
                                                      {color_swatch_right_click_message, swatch_id, 0}}));
    EXPECT_EQ(s->picker, nullptr);

    // Without a picker a new colour only repaints the box.
    set_color_swatch_rgb(swatch, 0, 0, 255);
    pump();
    EXPECT_TRUE(colors_of(take_sent()).empty());
    // Blue sits in the high byte of a COLORREF.
    EXPECT_EQ(headless_get_pixel(swatch, bx, by), COLORREF(0xFF0000));

    click(swatch, bx, by);
    HWND picker = s->picker;
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(get_color_select_state(picker)->color.current[2], 255) << "the picker starts at the swatch's colour";
    click(swatch, bx, by);
    EXPECT_EQ(s->picker, picker) << "a second click raises the same picker";
    take_sent();

    // With the picker open the colour goes through it and reaches the parent.
    set_color_swatch_rgb(swatch, 0, 128, 0);
    pump();
    // The notification carries the swatch's id, not the picker's: the swatch receives the picker's
    // message and sends its own to the parent.
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(swatch_id, 0x008000)}));

    DestroyWindow(picker);
    pump();
    // The swatch must forget a picker that was closed, or the next click would try to raise a
    // window that no longer exists.
    EXPECT_EQ(s->picker, nullptr);
    click(swatch, bx, by);
    ASSERT_NE(s->picker, nullptr);
    EXPECT_EQ(get_color_select_state(s->picker)->color.current[1], 128) << "a new picker with the current colour";

    // Grey mode closes the picker and turns red white.
    set_color_swatch_rgb_ex(swatch, 255, 0, 0, false);
    set_color_swatch_mode(swatch, 2);
    pump();
    EXPECT_EQ(s->picker, nullptr);
    EXPECT_EQ(s->color, 0xFFFFFFu);
    EXPECT_EQ(headless_get_pixel(swatch, bx, by), COLORREF(0xFFFFFF));
    DestroyWindow(swatch);
}

TEST_F(color_choosers_test, the_picker_commits_after_opening_and_takes_typed_fields_in_range)
{
    // Grey mode: red becomes its luma, reported once the opening commit runs.
    HWND grey = open_picker(255, 0, 0, 2);
    EXPECT_TRUE(colors_of(take_sent()).empty());
    headless_advance_clock(110);
    pump();
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0x4C4C4C)}));
    DestroyWindow(grey);
    pump();
    take_sent();

    HWND picker = open_picker(10, 20, 30, 1);
    // Lets the opening commit happen and drops its message, so that the rows below see only their
    // own.
    headless_advance_clock(110);
    pump();
    take_sent();
    // One field out of range refuses the whole entry: 100.1 percent, 256 and -1 are just outside.
    // A field may hold an expression: 50*2 gives 100 percent, so with blue at 100 the result is
    // 0xFF00FF.
    const struct
    {
        int format; // 0 Percent, 1 Decimal, 2 Hex
        const char16_t *a, *b, *c;
        LPARAM color; // -1: refused, the fields show the colour again
    } rows[] = {
        {0, u"100.1", u"0", u"0", -1}, {0, u"50*2", u"0", u"100", 0xFF00FF}, {1, u"256", u"0", u"0", -1},
        {1, u"-1", u"0", u"0", -1},    {1, u"12", u"34", u"56", 0x38220C},   {2, u"ff", u"0", u"a", 0x0A00FF},
    };
    for (const auto &row : rows)
    {
        SendMessageW(picker, popup_list_changed_message, picker_format_list_id, row.format);
        pump();
        // Read after the format change has been handled, because a refused entry must return to
        // the text in the new format.
        const std::u16string before = field(picker, 0);
        type_fields(picker, row.a, row.b, row.c);
        const auto sent = colors_of(take_sent());
        if (row.color < 0)
        {
            EXPECT_TRUE(sent.empty()) << utf16_to_utf8(row.a);
            EXPECT_EQ(field(picker, 0), before) << utf16_to_utf8(row.a);
        }
        else
            EXPECT_EQ(sent, (std::vector<sent_message>{color_changed(picker_id, row.color)})) << utf16_to_utf8(row.a);
    }
    DestroyWindow(picker);
    pump();
    // Closing is reported last, after any colour message, and carries no colour.
    EXPECT_EQ(take_sent().back(), (sent_message{color_picker_closed_message, picker_id, 0}));
}

TEST_F(color_choosers_test, the_picker_zooms_within_limits_picks_the_palette_and_can_be_passive)
{
    HWND picker = open_picker(0, 0, 0, 0);
    color_select_state *s = get_color_select_state(picker);
    EXPECT_EQ(s->color.current[0] + s->color.current[1] + s->color.current[2], 3 * 255) << "black shows as white";
    // The first entry is the zoom at opening, so the loop starts at 1. The fourth click leaves the
    // zoom at its limit of 4.
    const int zooms[] = {1, 2, 3, 4, 4};
    for (int i = 1; i < 5; i++)
    {
        SendMessageW(picker, image_bar_click_message, picker_zoom_bar_id, 0);
        EXPECT_EQ(s->zoom, zooms[i]);
    }
    // One click more than the three needed to get from 4 to 1, to reach the lower limit as well.
    for (int i = 0; i < 4; i++)
        SendMessageW(picker, image_bar_click_message, picker_zoom_bar_id, 1);
    EXPECT_EQ(s->zoom, 1);
    EXPECT_EQ(s->scroll_x, 0);

    // The last column's right margin still picks column 10: yellow above, the user's below.
    headless_advance_clock(110);
    pump();
    take_sent();
    const RECT &pal = s->palette_rect;
    // The margin is derived from the width of the colour boxes, so the click positions follow the
    // picker's size.
    const int e = (s->boxes_rect.right - s->boxes_rect.left) / 30;
    click(picker, pal.right - e, pal.top + e + 1);
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0x00FFFF)}));
    set_palette_color(10, 0, 0, 200);
    click(picker, pal.right - e, pal.bottom - e - 1);
    // Mode 0 keeps the hue but not the brightness, so the stored blue of 200 is reported as 255.
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0xFF0000)}))
        << "full brightness of the user's colour in mode 0";

    // Passive: clicks do nothing, the owner's colour is still followed.
    set_color_select_probe_disabled(picker, true);
    click(picker, pal.right - e, pal.top + e + 1);
    EXPECT_TRUE(colors_of(take_sent()).empty());
    set_color_select_color(picker, 0, 255, 0);
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0x00FF00)}));
    DestroyWindow(picker);
    pump();

    // The wheel does not zoom a ramp.
    HWND ramp = open_picker(0, 0, 255, 3);
    const POINT centre = to_screen(ramp, 50, 50);
    // 120 is one notch of the wheel.
    headless_wheel(centre.x, centre.y, 120);
    pump();
    EXPECT_EQ(get_color_select_state(ramp)->zoom, 1);
    DestroyWindow(ramp);
    pump();
}

// The temperature view takes its colours in the working RGB space: with a linear D50 one,
// 6500 K is bluish rather than white.
TEST_F(color_choosers_test, the_temperature_view_picks_lights_in_the_working_space)
{
    // An empty curve tag means identity, which makes the space linear; the white point is D50.
    std::vector<uint8_t> d50 = make_test_profile(2, "mntr", "RGB ",
                                                 {{"wtpt", make_xyz_tag(0.9642, 1, 0.8249)},
                                                  {"rXYZ", make_xyz_tag(0.4361, 0.2225, 0.0139)},
                                                  {"gXYZ", make_xyz_tag(0.3851, 0.7169, 0.0971)},
                                                  {"bXYZ", make_xyz_tag(0.1431, 0.0606, 0.7141)},
                                                  {"rTRC", make_curv_tag({})}});
    // Copies the slot together with its pointer, so the original bytes stay allocated and can be
    // put back at the end. The replacement has to be in place before the picker opens.
    profile_slot saved = color_settings.wcsprofile;
    color_settings.wcsprofile.bytes = (uint8_t *)std::malloc(d50.size());
    std::memcpy(color_settings.wcsprofile.bytes, d50.data(), d50.size());
    color_settings.wcsprofile.size = int32_t(d50.size());

    HWND picker = open_picker(10, 20, 30, 1);
    color_select_state *s = get_color_select_state(picker);
    headless_advance_clock(110);
    pump();
    take_sent();
    send_color_select_command(picker, picker_view_temperature);
    // Red is 0xD3 = 211 with green and blue at 255, the bluish white expected of 6500 K seen from
    // a D50 white.
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0xFFFFD3)}));
    EXPECT_EQ(s->color.brightness, 255);

    // Moving the thumb shows the colour; only the release tells the owner.
    set_slider_values(s->temperature_slider, 0, -1);
    // The move and the release are sent by hand, in the order a drag gives them, so the state can
    // be checked in between.
    SendMessageW(picker, slider_moved_message, picker_temperature_slider_id, 0);
    EXPECT_TRUE(colors_of(take_sent()).empty());
    EXPECT_EQ(s->color.current[0], 255);
    EXPECT_EQ(s->color.current[1], 15);
    SendMessageW(picker, slider_released_message, picker_temperature_slider_id, 0);
    // The same colour the move showed: red 255, green 15, blue 0.
    EXPECT_EQ(colors_of(take_sent()), (std::vector<sent_message>{color_changed(picker_id, 0x000FFF)}));
    char16_t label[64] = u"";
    GetWindowTextW(s->temperature_label, label, 64);
    EXPECT_EQ(std::u16string(label), u"Color Temperature: 1000\u00B0K");
    DestroyWindow(picker);
    pump();

    // The test's own buffer is freed before the saved slot overwrites the only pointer to it.
    std::free(color_settings.wcsprofile.bytes);
    color_settings.wcsprofile = saved;
}

TEST_F(color_choosers_test, a_denser_monitor_makes_the_picker_again_larger_with_its_colour)
{
    HWND picker = open_picker(200, 100, 50, 1);
    color_select_state *s = get_color_select_state(picker);
    // Copied as numbers, because the state behind s changes in place when the picker is made
    // again.
    const int width = s->min_window_width, wheel = s->wheel_size;
    const std::u16string red = field(picker, 0);
    // 192 DPI is twice the standard 96. The pump lets the picker react to the change before its
    // sizes are read.
    headless_set_monitor_dpi(0, 192);
    pump();
    EXPECT_GT(s->min_window_width, width);
    EXPECT_GT(s->wheel_size, wheel);
    RECT r{};
    GetWindowRect(picker, &r);
    EXPECT_GE(r.right - r.left, s->min_window_width);
    EXPECT_EQ(field(picker, 0), red);
    // The child controls must exist again after the change, including the filter pack, which this
    // picker is not showing at the time.
    EXPECT_NE(GetDlgItem(picker, picker_filter_pack_id), nullptr);
    DestroyWindow(picker);
    pump();
}
