/*
 * Drives a number field with arrows and a labelled text field through simulated typing, clicks and
 * a virtual clock, and checks both their state and the messages their owner gets. A typed number
 * stays pending until the text delay passes, the value is read, an arrow is clicked or Enter is
 * typed. Only then is it clamped, shown and reported. The list of sent messages is emptied between
 * steps, so each expectation covers what happened since the last take_sent. Advancing the clock
 * has to be followed by pumping, so that a due timer message is delivered.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/integer_field.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// The two ids differ so that a message can be traced to the control that sent it.
constexpr int integer_id = 31;
constexpr int pedit_id = 32;

// Reads what a window shows, cut to 63 characters and the terminating zero.
std::u16string text_of(HWND hwnd)
{
    char16_t buffer[64] = {};
    GetWindowTextW(hwnd, buffer, 64);
    return buffer;
}

class integer_field_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        // With the virtual clock the text delay passes only when a test advances it, so pending
        // text can be examined without a race.
        headless_use_virtual_clock(true);
    }

    // Creates the number field and throws away the messages its creation caused, so that a test
    // starts with an empty list.
    HWND make_integer(int value, int minimum, int maximum)
    {
        HWND c = create_integer_control(10, 10, 60, parent, u"Radius:", value, minimum, maximum, integer_id);
        EXPECT_NE(c, nullptr);
        pump();
        take_sent();
        return c;
    }

    // Types into the control's edit field over its whole text.
    void type_over(HWND control, const char16_t *text)
    {
        // The focus is handled before typing, because gaining it selects the old text and the
        // first character then replaces it. An empty text types nothing and so leaves the field as
        // it was.
        SetFocus(control);
        pump();
        headless_type_text(text);
        pump();
    }

    // Lets the text delay pass.
    void wait_delay()
    {
        // One millisecond beyond the delay makes sure the timer is due.
        headless_advance_clock((uint32_t)preferences.text_delay + 1);
        pump();
    }

    // The two messages that an applied change produces: first the click notice, which carries no
    // id, then the new value with the control's id.
    static sent_message changed(int v) { return {integer_changed_message, integer_id, v}; }
    static sent_message clicked() { return {control_clicked_message, 0, 0}; }
};

TEST_F(integer_field_test, typed_numbers_apply_after_the_delay_clamped_and_bad_text_restores)
{
    HWND c = make_integer(5, 0, 10);
    integer_control *s = get_integer_control_state(c);
    ASSERT_NE(s->edit, nullptr);
    EXPECT_EQ(text_of(s->edit), u"5");

    struct row
    {
        // The rows run on one control and build on each other. "abc" brings back 0 because "-3"
        // was clamped to 0 just before, and the second "7" is silent because the value is 7
        // already.
        const char16_t *typed;
        const char16_t *shown;
        int value;
        bool reported;
    };
    const row rows[] = {
        {u"12", u"10", 10, true},                           // above the maximum: clamped and shown clamped
        {u"-3", u"0", 0, true},   {u"abc", u"0", 0, false}, // not a number: the last value comes back, nothing sent
        {u"", u"0", 0, false},    {u"7", u"7", 7, true},    {u"7", u"7", 7, false}, // the same number again
    };
    for (const row &r : rows)
    {
        type_over(c, r.typed);
        if (!r.typed[0])
        {
            // An emptied field: select all and delete.
            headless_key(VK_DELETE, true);
            headless_key(VK_DELETE, false);
            pump();
        }
        EXPECT_EQ(s->text_pending, 1);
        EXPECT_TRUE(take_sent().empty()) << "nothing before the delay";
        wait_delay();
        EXPECT_EQ(s->text_pending, 0);
        EXPECT_EQ(text_of(s->edit), r.shown);
        EXPECT_EQ(s->value, r.value);
        const std::vector<sent_message> sent = take_sent();
        // The click notice comes together with the change, after the delay. Text that leaves the
        // value as it was sends neither.
        if (r.reported)
            EXPECT_EQ(sent, (std::vector<sent_message>{clicked(), changed(r.value)}));
        else
            EXPECT_TRUE(sent.empty());
    }
}

TEST_F(integer_field_test, reading_the_value_applies_pending_text_at_once)
{
    HWND c = make_integer(3, 0, 100);
    integer_control *s = get_integer_control_state(c);
    type_over(c, u"42");
    ASSERT_EQ(s->text_pending, 1);
    // Reading must not return the stale 3 while 42 stands in the field, so it applies the text
    // first and reports it like the timer would.
    EXPECT_EQ(get_integer_control_value(c), 42);
    EXPECT_EQ(s->text_pending, 0);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed(42)}));
    wait_delay();
    EXPECT_TRUE(take_sent().empty()) << "the delay timer was stopped";

    int held = 42;
    // The result tells whether the caller's copy was out of date. It is false while both are 42,
    // and true once 43 is typed, when the copy is updated as well.
    EXPECT_FALSE(fetch_integer_control_value(c, &held));
    type_over(c, u"43");
    EXPECT_TRUE(fetch_integer_control_value(c, &held));
    EXPECT_EQ(held, 43);

    // Setting clamps and reports nothing.
    set_integer_control_value(c, 500);
    EXPECT_EQ(get_integer_control_value(c), 100);
    EXPECT_EQ(text_of(s->edit), u"100");
    wait_delay();
    // Drops the report of the typed 43, so that the last check covers only the setting to -5.
    take_sent();
    set_integer_control_value(c, -5);
    wait_delay();
    EXPECT_EQ(get_integer_control_value(c), 0);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(integer_field_test, arrow_clicks_step_by_one_and_report_even_at_the_limit)
{
    HWND c = make_integer(9, 0, 10);
    const integer_control *s = get_integer_control_state(c);
    const int size = s->font.button_size;
    // The arrows share one square of the button size. Two pixels from its top hits the up arrow,
    // two pixels from its bottom the down arrow.
    const int up_y = 2, down_y = size - 2;
    const int x = s->arrows_x + size / 2;

    struct row
    {
        int y;
        int value;
    };
    // The second step up starts at the maximum of 10. The value stays, yet the owner is still
    // told.
    const row rows[] = {{up_y, 10}, {up_y, 10}, {down_y, 9}, {down_y, 8}};
    for (const row &r : rows)
    {
        headless_advance_clock(1000); // no double clicks
        click(c, x, r.y);
        EXPECT_EQ(s->value, r.value);
        EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed(r.value)}));
    }
    EXPECT_EQ(text_of(s->edit), u"8");

    // Pending text is applied before the step.
    type_over(c, u"3");
    headless_advance_clock(1000);
    click(c, x, up_y);
    EXPECT_EQ(s->value, 4);
    // Both click notices come first, one for the press and one for the text being applied. The
    // typed 3 is then reported before the step to 4, so the owner sees both values in order.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), clicked(), changed(3), changed(4)}));

    // A press on the label only tells of the click.
    headless_advance_clock(1000);
    click(c, 2, up_y);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked()}));
    EXPECT_EQ(s->value, 4);
}

TEST_F(integer_field_test, closing_with_pending_text_drops_it)
{
    HWND c = make_integer(1, 0, 10);
    type_over(c, u"8");
    DestroyWindow(c);
    // The delay is allowed to pass after the window is gone, to show that no late timer reports
    // the 8.
    wait_delay();
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(integer_field_test, pedit_reports_typing_but_not_text_set_by_the_program)
{
    HWND p = create_pedit(10, 60, 200, parent, u"Caption:", u"first", 255, pedit_id);
    ASSERT_NE(p, nullptr);
    pump();
    EXPECT_TRUE(take_sent().empty());
    char16_t buffer[64];
    get_pedit_text(p, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"first");
    // The capacity counts the terminating zero, so 4 leaves room for three letters.
    get_pedit_text(p, buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"fir");

    set_pedit_text(p, u"second");
    pump();
    EXPECT_TRUE(take_sent().empty());
    get_pedit_text(p, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"second");

    SetFocus(p);
    pump();
    headless_type_text(u"x");
    pump();
    EXPECT_EQ(take_sent(),
              (std::vector<sent_message>{{control_clicked_message, 0, 0}, {pedit_changed_message, pedit_id, 0}}));
    get_pedit_text(p, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"x") << "the focus selected all the text";

    // Setting the same text again must not swallow the next keystroke.
    set_pedit_text(p, u"x");
    headless_type_text(u"y");
    pump();
    EXPECT_EQ(take_sent().size(), 2u);

    // The edit field follows the control's width.
    const pedit_control *s = get_pedit_state(p);
    // The control is made 300 pixels wider than its label, and the edit field has to take up
    // exactly that rest.
    MoveWindow(p, 10, 60, s->label_width + 300, s->font.button_size, TRUE);
    RECT rc;
    GetWindowRect(s->edit, &rc);
    EXPECT_EQ(rc.right - rc.left, 300);
}

// The window answers Enter and Escape as OK and Cancel: typed into the field of either control
// they reach it, Enter after taking the number still waiting for the delay.
TEST_F(integer_field_test, enter_and_escape_typed_into_a_field_reach_the_window)
{
    HWND number = make_integer(3, 0, 100);
    HWND text = create_pedit(10, 60, 200, parent, u"Caption:", u"", 255, pedit_id);
    ASSERT_NE(text, nullptr);
    pump();
    take_sent();
    // The 1 is the repeat count that a character message carries in its low word.
    const sent_message enter{WM_CHAR, 13, 1}, escape{WM_CHAR, 27, 1};

    // Return applies the waiting 42 before it is passed on, so a window that closes on Enter
    // already has the number.
    type_over(number, u"42\r");
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{clicked(), changed(42), enter}));
    EXPECT_EQ(get_integer_control_state(number)->text_pending, 0);
    // Escape is passed on alone. The 7 is not applied, so cancelling does not change the value.
    type_over(number, u"7\x1b");
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{escape})) << "Escape takes nothing typed";

    // Neither character may end up in the text itself, so the field is still empty afterwards.
    type_over(text, u"\r\x1b");
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{enter, escape}));
    char16_t buffer[8];
    get_pedit_text(text, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"");
}

TEST_F(integer_field_test, fields_draw_the_label_on_grey_and_the_edit_on_light_grey)
{
    HWND c = make_integer(5, 0, 10);
    paint_all();
    const integer_control *s = get_integer_control_state(c);
    EXPECT_EQ(headless_get_pixel(c, s->label_width - 1, s->font.button_size / 2), 0x808080u);
    // Four pixels from the right edge lies clear of the single digit, so the background is
    // measured and not the text.
    EXPECT_EQ(headless_get_pixel(s->edit, s->edit_width - 4, s->font.button_size / 2), 0xC0C0C0u);
    // Counts the pixels in the arrow square that differ from the grey behind them, leaving out a
    // border of one pixel. The exact shape is not checked, just that something is drawn there.
    int arrow_pixels = 0;
    for (int y = 1; y < s->font.button_size - 1; y++)
        for (int x = s->arrows_x + 1; x < s->arrows_x + s->font.button_size - 1; x++)
            arrow_pixels += headless_get_pixel(c, x, y) != 0x808080u;
    EXPECT_GT(arrow_pixels, 10) << "the up and down arrows";
}

} // namespace
