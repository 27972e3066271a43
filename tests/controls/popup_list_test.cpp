/*
 * Drives the popup list control, both its closed box and the list it opens, with simulated keys
 * and mouse input. An open list runs a modal loop, so a test cannot simply go on after the click:
 * it queues steps, and the fixture's idle hook runs the next one whenever the loop waits. Steps
 * look at the live list through open_state, while the outcome is read afterwards from the notices
 * logged for the parent window. When the steps run out, the hook presses far outside, which closes
 * a list still open.
 */
#include "controls/popup_list.h"

#include "foundation/pixel_math.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/controls/modal_control_fixture.h"

namespace
{

// An item list: the label, then the items, then the end mark.
std::u16string make_items(const std::u16string &label, const std::vector<std::u16string> &items)
{
    // The parts are separated by zero characters, so the list has zeros inside it and ends only at
    // the mark 0x0001. "Mode:" with items A and B becomes Mode: 0 A 0 B 0 1. An empty label still
    // leaves its zero at the front.
    std::u16string list = label;
    list.push_back(0);
    for (const std::u16string &item : items)
    {
        list += item;
        list.push_back(0);
    }
    list.push_back(0x0001);
    return list;
}

std::vector<std::u16string> numbered(int n)
{
    // The letter comes from i % 26 and the character after it from i / 26, which keeps the texts
    // distinct: item 0 is "Item A0", item 26 is "Item A1" and item 27 is "Item B1".
    std::vector<std::u16string> items;
    for (int i = 0; i < n; i++)
        items.push_back(u"Item " + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26));
    return items;
}

// Gives the state of the list now open, which its window keeps in extra data at offset 0, or null
// when no list is open. Steps fetch it again each time and do not hold on to it, as it belongs to
// an open list.
open_list_state *open_state()
{
    HWND list = get_open_popup_list_window();
    return list ? (open_list_state *)GetWindowLongPtrW(list, 0) : nullptr;
}

class popup_list_test : public control_window_test
{
protected:
    HWND top = nullptr;
    void SetUp() override
    {
        control_window_test::SetUp();
        top = make_top(100, 100, 600, 500);
        // Lets the idle hook post its waking message straight to this window instead of searching
        // for one by title.
        wake_window = top;
    }
    HWND make_box(int count, int selected, int y = 10, const std::u16string &label = u"Mode:")
    {
        const std::u16string items = make_items(label, numbered(count));
        // 42 is the control id, which comes back as the wparam of the notices that changes()
        // collects.
        return create_popup_list(10, y, top, selected, items.c_str(), 42);
    }
    // Opens the box's list by a click; the steps run while it is open.
    void open_and_run(HWND box, std::vector<std::function<void()>> script)
    {
        steps = std::move(script);
        // Steps of an earlier run must not count, so the script starts again from its first entry.
        next_step = 0;
        click_at(box, 5, 5);
        // The click only queues input. pump delivers it, the box opens its list, and the call
        // comes back once the modal loop has ended. The steps have then run, which is why they may
        // capture the test's locals by reference.
        pump();
        EXPECT_EQ(get_open_popup_list_window(), nullptr);
        EXPECT_EQ(popup_list_open, 0);
    }
    // Collects what has been logged since the log was last cleared, so several runs in one test
    // add up.
    std::vector<std::pair<WPARAM, LPARAM>> changes() { return params_of(top, popup_list_changed_message); }
};

} // namespace

TEST_F(popup_list_test, box_geometry_and_the_scroll_bar_from_eleven_items)
{
    // Ten items are the most that fit without a scroll bar; the eleventh brings one. The third box
    // differs from the first only in its empty label.
    HWND ten = make_box(10, 0);
    HWND eleven = make_box(11, 0, 60);
    HWND unlabelled = make_box(10, 0, 110, u"");
    popup_list *a = get_popup_list(ten);
    popup_list *b = get_popup_list(eleven);
    ASSERT_TRUE(a && b);
    const ui_font &f = a->font;
    RECT ra, rb, ru;
    GetWindowRect(ten, &ra);
    GetWindowRect(eleven, &rb);
    GetWindowRect(unlabelled, &ru);
    EXPECT_EQ(ra.bottom - ra.top, f.button_size);
    EXPECT_EQ(a->has_scroll_bar, 0);
    EXPECT_EQ(b->has_scroll_bar, 1);
    EXPECT_EQ(a->list_height, 10 * f.text_height);
    // The list stays ten rows high however many items it has.
    EXPECT_EQ(b->list_height, 10 * f.text_height);
    // The bar's width, button_size + 2, is added to the box itself, so the whole control grows by
    // the same amount.
    EXPECT_EQ((rb.right - rb.left) - (ra.right - ra.left), f.button_size + 2);
    EXPECT_EQ(b->box_width - a->box_width, f.button_size + 2);
    EXPECT_EQ(ra.right - ra.left, a->label_width + a->box_width + f.button_size);
    EXPECT_EQ(get_popup_list(unlabelled)->label_width, 0);
    // With the same items, leaving out the label saves exactly the label's width.
    EXPECT_EQ(ra.right - ra.left - (ru.right - ru.left), a->label_width);
    EXPECT_EQ(a->down_arrow.width, f.button_size - 8);
    EXPECT_TRUE(boxes.empty());
    // A window that is not a popup list gives null.
    EXPECT_EQ(get_popup_list(top), nullptr);
}

TEST_F(popup_list_test, the_open_list_shows_the_selection_in_the_sixth_row_when_it_can)
{
    struct row
    {
        int count, selected, top;
    };
    // The top row is selected - 5, kept between 0 and count - 10. For 30 items, 15 gives 10, 2
    // gives 0, and 27 would give 22 but stops at 20. With 11 items, 6 gives 1; with 10 the top
    // stays 0.
    const row rows[] = {{30, 15, 10}, {30, 2, 0}, {30, 27, 20}, {11, 5, 0}, {11, 6, 1}, {10, 8, 0}};
    for (const row &r : rows)
    {
        HWND box = make_box(r.count, r.selected);
        // The -1 values remain if the step never runs, so a list that failed to open cannot pass.
        int seen_top = -1, seen_highlight = -1, seen_bar = -1;
        open_and_run(box, {[&]
                           {
                               open_list_state *s = open_state();
                               // A fatal assertion in a lambda leaves only that lambda; the test
                               // goes on and the -1 values then fail it.
                               ASSERT_NE(s, nullptr);
                               seen_top = s->top;
                               seen_highlight = s->highlighted;
                               seen_bar = s->scroll_bar_width;
                           }});
        EXPECT_EQ(seen_top, r.top) << r.count << " " << r.selected;
        EXPECT_EQ(seen_highlight, r.selected);
        EXPECT_EQ(seen_bar, r.count > 10 ? get_popup_list(box)->font.button_size + 2 : 0);
        DestroyWindow(box);
    }
    // With the steps used up, each of these lists was closed by a press outside, which chooses
    // nothing.
    EXPECT_TRUE(changes().empty());
}

TEST_F(popup_list_test, escape_and_a_press_outside_close_without_a_choice_and_the_next_escape_cancels)
{
    const struct
    {
        const char *name;
        std::function<void()> close;
    } closers[] = {{"Escape", [&] { key(VK_ESCAPE); }}, {"a press outside", [&] { click_at(top, 500, 400); }}};
    for (const auto &c : closers)
    {
        SCOPED_TRACE(c.name);
        HWND box = make_box(5, 1);
        // Cleared on each pass, so the counts below belong to one way of closing.
        test_state().log.clear();
        // The step after the closing one runs only while the list still waits.
        bool left_open = false;
        // Down first moves the highlight from 1 to 2, so closing has something to discard; the
        // selection must still be 1 afterwards.
        open_and_run(box, {[&] { key(VK_DOWN); }, [&] { c.close(); },
                           [&] { left_open = get_open_popup_list_window() != nullptr; }});
        EXPECT_FALSE(left_open);
        EXPECT_TRUE(changes().empty());
        EXPECT_EQ(count_of(top, control_clicked_message), 0);
        // The release of a closing press never reached the window under it.
        EXPECT_EQ(count_of(top, WM_LBUTTONUP), 0);
        EXPECT_EQ(get_popup_list(box)->selected, 1);
        // The open list must not keep the mouse captured once it is gone, or later clicks would go
        // astray.
        EXPECT_EQ(GetCapture(), nullptr);
        // The key that closed the list cancelled nothing; the next one reaches the window as
        // its Cancel, also from the closed box itself.
        EXPECT_EQ(params_of(top, WM_CHAR), (std::vector<std::pair<WPARAM, LPARAM>>{}));
        // The focus is set to the closed box, so the Escape that follows has to be passed on by
        // the box to its parent.
        SetFocus(box);
        key(VK_ESCAPE);
        pump();
        const auto chars = params_of(top, WM_CHAR);
        ASSERT_EQ(chars.size(), 1u);
        // 27 is the character code of Escape.
        EXPECT_EQ(chars[0].first, WPARAM(27));
        DestroyWindow(box);
    }
}

TEST_F(popup_list_test, alt_up_and_alt_down_close_the_list_on_the_highlighted_item)
{
    HWND box = make_box(5, 1);
    for (int arrow : {VK_UP, VK_DOWN})
    {
        open_and_run(box, {[&]
                           {
                               key(VK_DOWN);
                               // Alt is held only around the arrow, which makes the arrow close
                               // the list instead of moving the highlight.
                               headless_key(VK_MENU, true);
                               key(arrow);
                               headless_key(VK_MENU, false);
                           },
                           [&] { EXPECT_EQ(get_open_popup_list_window(), nullptr) << arrow; }});
    }
    // The second run starts from the result of the first: 1 moves to 2 and is chosen, then 2 moves
    // to 3 and is chosen.
    EXPECT_EQ(changes(), (std::vector<std::pair<WPARAM, LPARAM>>{{42, 2}, {42, 3}}));
}

TEST_F(popup_list_test, a_label_only_list_opens_empty_and_closes_on_a_press_outside)
{
    HWND box = make_box(0, 0);
    // Starts with a text of its own, so that the test shows the call writing an empty string. The
    // 19 leaves out the terminator.
    char16_t text[20] = u"x";
    get_popup_list_text(box, text, 19);
    EXPECT_EQ(std::u16string(text), u"");
    int rows_height = -1;
    open_and_run(box, {[&]
                       {
                           rows_height = open_state()->list_height;
                           // With no items there is nothing to highlight or choose, so these keys
                           // must send no change.
                           key(VK_DOWN);
                           key(VK_END);
                           key(VK_RETURN);
                       }});
    EXPECT_EQ(rows_height, 0);
    EXPECT_TRUE(changes().empty());
}

TEST_F(popup_list_test, keys_move_past_grey_items_only_outside_the_visible_rows)
{
    std::vector<std::u16string> items = numbered(15);
    // A leading "-" makes an item grey: it is shown but cannot be chosen.
    items[10] = u"-Hidden";
    items[5] = u"-Separator";
    const std::u16string list = make_items(u"Mode:", items);
    HWND box = create_popup_list(10, 10, top, 0, list.c_str(), 42);
    std::vector<int> highlights, tops;
    // Records the highlight and the top row. It is queued as a step of its own after a key, so the
    // loop has handled that key before the values are read.
    auto note = [&]
    {
        highlights.push_back(open_state()->highlighted);
        tops.push_back(open_state()->top);
    };
    open_and_run(box, {[&]
                       {
                           for (int i = 0; i < 4; i++)
                               key(VK_DOWN);
                       },
                       note, // 4: the visible grey item 5 stops the move
                       [&]
                       {
                           // 9 is the last visible row while the top is 0. Down then passes the
                           // grey 10 and lands on 11, and the list scrolls to top 2 so that 11 is
                           // its last row.
                           open_state()->highlighted = 9;
                           key(VK_DOWN);
                       },
                       note, // 11: grey 10 lies outside the rows and is skipped; top 2
                       [&] { key(VK_UP); },
                       note, // 11: grey 10 is visible now and stops the move
                       [&] { key(VK_HOME); },
                       note, // 0
                       [&] { key(VK_END); },
                       note, // 14
                       [&] { SendMessageW(get_open_popup_list_window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0); },
                       note, // 13
                       [&] { key(VK_RETURN); }});
    EXPECT_EQ(highlights, (std::vector<int>{4, 11, 11, 0, 14, 13}));
    EXPECT_EQ(tops, (std::vector<int>{0, 2, 2, 2, 2, 2}));
    // The commit reaches the parent as the click notice, then the change.
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(changes()[0], (std::pair<WPARAM, LPARAM>{42, 13}));
    // Parents may rely on this order: the click notice first, then the change.
    EXPECT_EQ(messages_of(top, popup_list_changed_message, control_clicked_message),
              (std::vector<UINT>{control_clicked_message, popup_list_changed_message}));
    char16_t text[32];
    get_popup_list_text(box, text, 31);
    EXPECT_EQ(std::u16string(text), items[13]);

    // Up past a grey item above the rows.
    open_and_run(box, {[&]
                       {
                           // Item 6 is made the top row, so the grey item 5 lies just above the
                           // visible rows. Up passes over it to 4 and scrolls there.
                           open_state()->top = 6;
                           open_state()->highlighted = 6;
                           key(VK_UP);
                       },
                       note, // 4, and it becomes the top row
                       [&]
                       {
                           // Enter on the item selected at opening sends nothing.
                           open_state()->highlighted = 13;
                           key(VK_SPACE);
                       }});
    EXPECT_EQ(highlights.back(), 4);
    EXPECT_EQ(tops.back(), 4);
    // Item 13 became the selection in the first run, so ending on it again adds no second change.
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(popup_list_test, mouse_chooses_by_press_drag_and_release_but_not_grey_rows)
{
    std::vector<std::u16string> items = numbered(6);
    items[2] = u"-Grey";
    const std::u16string list = make_items(u"Mode:", items);
    HWND box = create_popup_list(10, 10, top, 0, list.c_str(), 7);
    // The rows have this height, so index i covers y from i * h up to (i + 1) * h in the list
    // window.
    const int h = get_popup_list(box)->font.text_height;
    // Press on the box, drag into the fourth row with the button held, release there.
    steps = {[&]
             {
                 HWND l = get_open_popup_list_window();
                 // Set while the button that opened the list is still held and the mouse has not
                 // yet entered the list.
                 EXPECT_EQ(open_state()->awaiting_entry, 1);
                 // The middle of the row with index 3, the fourth one.
                 move_to(l, 10, 3 * h + h / 2);
                 headless_mouse_button(0, false);
             }};
    // open_and_run is not used here, because its click would release the button at once; this
    // gesture needs it held from the box into the list.
    next_step = 0;
    POINT p = screen_point(box, 5, 5);
    headless_mouse_move(p.x, p.y);
    headless_mouse_button(0, true);
    pump();
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(changes()[0].second, 3);

    // A click on the grey row highlights nothing, so its release sends nothing.
    open_and_run(box, {[&] { click_at(get_open_popup_list_window(), 10, 2 * h + 1); }});
    // The grey row leaves the list open, so it is the fixture's press outside that ends this run.
    EXPECT_EQ(changes().size(), 1u);
    // A click on a plain row chooses it at once.
    open_and_run(box, {[&] { click_at(get_open_popup_list_window(), 10, 5 * h + 1); }});
    ASSERT_EQ(changes().size(), 2u);
    EXPECT_EQ(changes()[1].second, 5);
}

TEST_F(popup_list_test, the_scroll_bar_arrows_thumb_and_auto_scroll)
{
    // Timers follow a simulated clock, so holding the button does not depend on real time.
    headless_use_virtual_clock(true);
    // 40 items with 10 rows visible make 30 the largest top row.
    HWND box = make_box(40, 0);
    const ui_font &f = get_popup_list(box)->font;
    int after_arrow = -1, after_thumb = -1, after_hold = -1, highlight = -1;
    open_and_run(box, {[&]
                       {
                           HWND l = get_open_popup_list_window();
                           // The bar's rectangle is in the list window's client coordinates, as
                           // click_at expects.
                           const RECT bar = open_state()->scroll_bar_rect;
                           click_at(l, bar.left + 2, bar.bottom - 2); // down arrow
                       },
                       [&]
                       {
                           after_arrow = open_state()->top;
                           HWND l = get_open_popup_list_window();
                           const RECT bar = open_state()->scroll_bar_rect;
                           click_at(l, bar.left + 2, (bar.top + bar.bottom) / 2); // middle of the bar
                       },
                       [&]
                       {
                           after_thumb = open_state()->top;
                           HWND l = get_open_popup_list_window();
                           const RECT bar = open_state()->scroll_bar_rect;
                           POINT p = screen_point(l, bar.left + 2, bar.bottom - 2);
                           headless_mouse_move(p.x, p.y);
                           // The press has no release, so the list goes on scrolling by its timer.
                           // The empty steps that follow do nothing but let the loop wait again,
                           // which gives the timer its turns.
                           headless_mouse_button(0, true); // held: timer 102 runs
                       },
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&] {},
                       [&]
                       {
                           after_hold = open_state()->top;
                           highlight = open_state()->highlighted;
                           // The button comes up before the script ends, so the press that closes
                           // the list starts from a released button.
                           headless_mouse_button(0, false);
                       }});
    EXPECT_EQ(after_arrow, 1);
    // Halfway along the bar stands for half of the 30 possible top rows; a row either way is
    // allowed for rounding.
    EXPECT_NEAR(after_thumb, 15, 1);
    EXPECT_EQ(after_hold, 30); // held to the end
    EXPECT_EQ(highlight, 0);   // holding an arrow leaves the highlight
    EXPECT_TRUE(changes().empty());
    (void)f;
}

TEST_F(popup_list_test, a_box_near_the_bottom_opens_its_list_above_unless_that_leaves_the_screen)
{
    // The box sits 440 pixels down a window 500 high, too low for ten rows to fit beneath it.
    HWND low = make_box(10, 0, 440);
    RECT box_rect, list_rect{};
    GetWindowRect(low, &box_rect);
    open_and_run(low, {[&] { GetWindowRect(get_open_popup_list_window(), &list_rect); }});
    // The list ends at the top of the box, with an overlap of up to 2 pixels allowed.
    EXPECT_LE(list_rect.bottom, box_rect.top + 2);

    // A short parent at the top of the screen: above would leave the work area.
    HWND shallow = make_top(0, 0, 400, 80);
    const std::u16string items = make_items(u"Mode:", numbered(10));
    HWND box = create_popup_list(10, 5, shallow, 0, items.c_str(), 1);
    GetWindowRect(box, &box_rect);
    open_and_run(box, {[&] { GetWindowRect(get_open_popup_list_window(), &list_rect); }});
    // The list opens below, although it then reaches past the bottom of its 80-pixel parent.
    EXPECT_GE(list_rect.top, box_rect.bottom - 2);
}

TEST_F(popup_list_test, set_and_select_change_the_selection_without_messages)
{
    HWND box = make_box(4, 9); // stored as given; shows no text
    char16_t text[8];
    get_popup_list_text(box, text, 7);
    EXPECT_EQ(std::u16string(text), u"");
    // Valid indexes are 0 to 3, so 4 is just past the end and the call changes nothing.
    set_popup_list_selection(box, 4);
    EXPECT_EQ(get_popup_list(box)->selected, 9);
    set_popup_list_selection(box, 2);
    EXPECT_EQ(get_popup_list(box)->selected, 2);
    // True means that no item has this text.
    EXPECT_TRUE(select_popup_list_text(box, u"Nothing"));
    EXPECT_FALSE(select_popup_list_text(box, u"Mode:")); // the label: no change
    EXPECT_EQ(get_popup_list(box)->selected, 2);
    EXPECT_FALSE(select_popup_list_text(box, u"Item A0"));
    EXPECT_EQ(get_popup_list(box)->selected, 0);
    // The limit counts characters without the terminator: 3 gives "Ite", and the buffer needs room
    // for one more.
    get_popup_list_text(box, text, 3);
    EXPECT_EQ(std::u16string(text), u"Ite");
    set_popup_list_item_disabled(box, 3, true);
    // Disabled items are kept as one bit per item, which is why the number of items has an upper
    // limit.
    EXPECT_TRUE(test_bit(get_popup_list(box)->disabled_items, 3));
    set_popup_list_item_disabled(box, 3, false);
    EXPECT_FALSE(test_bit(get_popup_list(box)->disabled_items, 3));
    EXPECT_TRUE(changes().empty());
    // Null and foreign windows are ignored.
    set_popup_list_selection(nullptr, 1);
    EXPECT_TRUE(select_popup_list_text(top, u"Item A0"));
}

TEST_F(popup_list_test, items_beyond_the_disabled_bit_row_are_left_out)
{
    // Five items more than the limit, so the list has to be cut off while it is read.
    const std::u16string list = make_items(u"", numbered(popup_list_max_items + 5));
    HWND box = create_popup_list(0, 0, top, 0, list.c_str(), 1);
    ASSERT_NE(get_popup_list(box), nullptr);
    EXPECT_EQ(get_popup_list(box)->item_count, popup_list_max_items);
    // The last item kept can still be found by its text, so the cut falls exactly at the limit.
    EXPECT_FALSE(select_popup_list_text(box, numbered(popup_list_max_items)[popup_list_max_items - 1].c_str()));
    EXPECT_EQ(get_popup_list(box)->selected, popup_list_max_items - 1);
    EXPECT_EQ(get_popup_list(box)->selected, popup_list_max_items - 1);
    // Opening at the last item of a long list keeps the rows inside the list.
    int seen_top = -1;
    open_and_run(box, {[&] { seen_top = open_state()->top; }});
    // The last ten items fill the rows; the usual sixth-row position would leave empty rows at the
    // end.
    EXPECT_EQ(seen_top, popup_list_max_items - 10);
}

TEST_F(popup_list_test, scroll_bar_paints_both_arrows_and_the_thumb)
{
    ui_font f{};
    // Fixed metrics instead of the window's own font, so that the pixel positions below hold on
    // any system.
    set_ui_font_metrics(&f, 16); // arrow boxes of 24 pixels
    HDC dc = GetDC(top);
    // 26 pixels wide, which is the 24 of an arrow box plus the 2 that the list adds for its bar.
    const RECT bar{100, 0, 126, 160};
    paint_popup_menu_scroll_bar(dc, &bar, 0, 10, &f);
    ReleaseDC(top, dc);
    const COLORREF grey = RGB(128, 128, 128), light = RGB(192, 192, 192);
    // x = 113 is the middle of the bar. y = 14 and y = 146 lie equally far from its two ends, one
    // in each arrow box.
    EXPECT_EQ(headless_get_pixel(top, 113, 14), grey);  // up arrow
    EXPECT_EQ(headless_get_pixel(top, 113, 146), grey); // down arrow
    // The upper arrow box ends at 24, so 36 lies in the track just below it.
    EXPECT_EQ(headless_get_pixel(top, 113, 36), grey);  // thumb at the top of its track
    EXPECT_EQ(headless_get_pixel(top, 100, 36), light); // inset by a pixel
    // Further down the track the thumb has ended and the light background shows.
    EXPECT_EQ(headless_get_pixel(top, 113, 90), light);
}
