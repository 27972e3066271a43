// Quick pick (matching, starting at once, the dialog narrowing as the user types) and the
// Favorites window (grid, choosing, moving, removing, its files).
#include <gtest/gtest.h>

#include "controls/popup_windows.h"
#include "files/file_dialogs.h"
#include "shell/favorites_window.h"
#include "shell/quick_pick.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/shell/shell_window_steps.h"
#include "tests/support/test_output.h"
#include "transformations/transformation_table.h"

namespace
{

// The frame records the commands sent to it instead of carrying them out.
class picking_test : public frame_command_test
{
protected:
    modal_steps steps;
    std::vector<int> sent;

    void SetUp() override
    {
        frame_command_test::SetUp();
        init_popup_window_list();
        link_interface_bitmaps(settings);
        // Usage counts live in a global table and decide which button a digit picks, so counts
        // left by another test would change the outcome.
        for (int i = 0; i < transformation_count; i++)
            transformation_table[i].usage_count = 0;
        // The handler is a lambda without captures, so it finds the list through a static pointer.
        // The pointer is aimed again in every set-up, because each test has its own fixture object
        // and the previous list is gone.
        static std::vector<int> *record = nullptr;
        record = &sent;
        test_state().handler = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM, LRESULT *)
        {
            // Only commands to the frame itself are recorded and stopped. Those for the dialog or
            // the Favorites window pass, or their own controls would stop working. LOWORD drops
            // the notification code that shares wparam with the id.
            if (message != WM_COMMAND || hwnd != frame_window)
                return false;
            record->push_back(LOWORD(wparam));
            return true;
        };
    }
    void TearDown() override
    {
        file_dialog_answer_hook = nullptr;
        frame_command_test::TearDown();
    }

    int row_index(int menu_id)
    {
        for (int i = 0; i < transformation_count; i++)
            if (transformation_table[i].menu_id == menu_id)
                return i;
        return -1;
    }
    // A button's id is its transformation's row added to quick_pick_first_button_id, so the row is
    // looked up from the menu id at the time of the call.
    HWND button_of(HWND dialog, int menu_id)
    {
        return GetDlgItem(dialog, quick_pick_first_button_id + row_index(menu_id));
    }
    // Replaces the whole field at once, so "bq" after "b" stands for typing a q behind the b.
    void type_into(HWND dialog, const char16_t *text) { SetWindowTextW(GetDlgItem(dialog, quick_pick_edit_id), text); }
};

} // namespace

TEST(quick_pick_match, first_letter_of_a_word_then_one_run_inside)
{
    struct match_case
    {
        const char16_t *text;
        const char16_t *title;
        bool matches;
    };
    // The first typed letter has to begin a word, in either case, and the rest is looked for
    // behind it: "cp" finds the p at the end of Crop, while "cc" fails because the only c is used
    // up. "lb" fails since no word starts with l. The full word "blur" does not match Blur here; a
    // typed whole title is covered by the dialog test below.
    const match_case cases[] = {
        {u"gb", u"Gaussian Blur", true},
        {u"bl", u"Blur", true},
        {u"bl", u"Gaussian Blur", true},
        {u"bl", u"Color Balance", true},
        {u"BL", u"color balance", true},
        {u"", u"Crop", true},
        {u"z", u"Color Zones", true},
        {u"lb", u"Gaussian Blur", false},
        {u"x", u"Blur", false},
        {u"blur", u"Blur", false},
        {u"bu", u"Blur", true},
        {u"bz", u"Blur", false},
        {u"b", u"Ab", false},
        {u"cr", u"Crop", true},
        {u"cp", u"Crop", true},
        {u"cc", u"Crop", false},
    };
    for (const match_case &c : cases)
        EXPECT_EQ(match_quick_pick(c.text, c.title), c.matches)
            << utf16_to_utf8(c.text) << " / " << utf16_to_utf8(c.title);
}

TEST_F(picking_test, a_single_usable_match_starts_at_once_without_an_image)
{
    start_quick_pick(u'q');
    start_quick_pick(u'd');
    EXPECT_EQ(sent, (std::vector<int>{1280, 1314}));
    int32_t first = 0, usable = 0, unusable = 0;
    count_quick_pick_matches(u"d", &first, &usable, &unusable);
    // One usable match out of twelve is enough to start it; the eleven that are not usable without
    // an image do not force a dialog.
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(usable + unusable, 12);
}

TEST_F(picking_test, greyed_matches_open_the_dialog_and_a_whole_title_still_chooses)
{
    bool zoom_disabled = false, zones_disabled = false;
    steps.steps = {[&](HWND d)
                   {
                       EXPECT_EQ(window_text(d), u"Quick Pick");
                       EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDOK)));
                       HWND zoom = button_of(d, 1265), zones = button_of(d, 1328);
                       ASSERT_TRUE(zoom && zones);
                       zoom_disabled = !IsWindowEnabled(zoom);
                       zones_disabled = !IsWindowEnabled(zones);
                       // No button is clicked: the finished title ends the dialog by itself,
                       // whatever its case, and sends 1265 although that button is greyed.
                       type_into(d, u"ZOOM blur");
                   }};
    steps.install();
    start_quick_pick(u'z');
    EXPECT_TRUE(zoom_disabled);
    EXPECT_TRUE(zones_disabled);
    EXPECT_EQ(sent, std::vector<int>{1265});
}

TEST_F(picking_test, typing_narrows_refuses_dead_ends_and_digits_pick_the_numbered)
{
    current_image = top();
    // Five used transformations, most used first.
    const int used[] = {1212, 1268, 1209, 1218, 1221};
    // The uses are 10, 9, 8, 7 and 6, so no two tie and the digit 2 must mean 1268.
    for (int k = 0; k < 5; k++)
        for (int n = 0; n < 10 - k; n++)
            count_transformation_use(used[k]);
    int all_buttons = 0, after_b = 0, kept_after_refusal = 0;
    std::u16string field_after_refusal, field_after_digit;
    int beeps = 0;
    steps.steps = {[&](HWND d)
                   {
                       for (int i = 0; i < transformation_count; i++)
                           all_buttons += GetDlgItem(d, quick_pick_first_button_id + i) != nullptr;
                       type_into(d, u"b");
                       for (int i = 0; i < transformation_count; i++)
                           after_b += GetDlgItem(d, quick_pick_first_button_id + i) != nullptr;
                       // No title matches "bq". The dialog puts the field back to "b" and keeps
                       // its buttons instead of showing an empty choice.
                       type_into(d, u"bq");
                       field_after_refusal = item_text(d, quick_pick_edit_id);
                       for (int i = 0; i < transformation_count; i++)
                           kept_after_refusal += GetDlgItem(d, quick_pick_first_button_id + i) != nullptr;
                       type_into(d, u"");
                       // Only five transformations have been used, so 7 stands for none: one beep
                       // and an empty field. The count is taken as a difference because the
                       // refusal above may have beeped too.
                       const int before = headless_beep_count();
                       type_into(d, u"7");
                       beeps = headless_beep_count() - before;
                       field_after_digit = item_text(d, quick_pick_edit_id);
                       type_into(d, u"2");
                   }};
    steps.install();
    start_quick_pick(u' ');
    EXPECT_GT(all_buttons, 100);
    EXPECT_LT(after_b, all_buttons);
    EXPECT_GT(after_b, 1);
    EXPECT_EQ(field_after_refusal, u"b");
    EXPECT_EQ(kept_after_refusal, after_b);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(field_after_digit, u"");
    // The second most used.
    EXPECT_EQ(sent, std::vector<int>{1268});
    EXPECT_EQ(transformation_table[0].menu_id, 1212);
}

TEST_F(picking_test, many_buttons_stay_within_nine_tenths_of_the_frame)
{
    RECT frame_client;
    GetClientRect(frame, &frame_client);
    int lowest = 0, columns = 0;
    steps.steps = {[&](HWND d)
                   {
                       std::vector<int> lefts;
                       for (int i = 0; i < transformation_count; i++)
                           if (HWND b = GetDlgItem(d, quick_pick_first_button_id + i))
                           {
                               const RECT r = get_child_rect(b);
                               lowest = std::max<int>(lowest, r.bottom);
                               // Buttons of a column share their left edge, so the number of
                               // different left edges is the number of columns.
                               if (std::find(lefts.begin(), lefts.end(), r.left) == lefts.end())
                                   lefts.push_back(r.left);
                           }
                       columns = int(lefts.size());
                       SendMessageW(d, WM_CLOSE, 0, 0);
                   }};
    steps.install();
    start_quick_pick(u' ');
    // The extra pixel allows for rounding: a client height of 755 gives 6795 / 10 = 679, and 680
    // still passes.
    EXPECT_LE(lowest, frame_client.bottom * 9 / 10 + 1);
    EXPECT_GT(columns, 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(picking_test, favorites_window_shows_the_sorted_defaults_and_chooses_by_click_or_digit)
{
    current_image = top();
    set_favorites_to_defaults();
    session.sort_favorites = 1;
    session.close_favorites_after_choice = 1;
    show_favorites(false);
    HWND window = favorites_window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::u16string(favorites[0].title), u"Brightness Curve");
    EXPECT_EQ(get_popup_window_count(), 1);
    pump();
    EXPECT_FALSE(headless_save_png(window, screenshot_path("favorites_window.png").c_str(), true));

    // Three favorites: 5 does nothing, 2 starts the second and closes the window.
    n_favorites = 3;
    SendMessageW(window, WM_CHAR, '5', 0);
    EXPECT_TRUE(sent.empty());
    SendMessageW(window, WM_CHAR, '2', 0);
    // A command the window posts would still be waiting, so the queue is emptied before the check.
    // Comparing the whole list would also show a late command from the 5.
    pump();
    EXPECT_EQ(sent, std::vector<int>{favorites[1].command_id});
    EXPECT_EQ(session.last_favorite, favorites[1].command_id);
    EXPECT_EQ(favorites_window, nullptr);

    // The repeat command starts the last favorite without a window.
    sent.clear();
    show_favorites(true);
    EXPECT_EQ(sent, std::vector<int>{favorites[1].command_id});
    EXPECT_EQ(favorites_window, nullptr);

    // A click on the first button with the window left open.
    session.close_favorites_after_choice = 0;
    show_favorites(false);
    sent.clear();
    const RECT first = get_favorite_button_rect(0);
    SendMessageW(favorites_window, WM_LBUTTONDOWN, 0, MAKELPARAM(first.left + 2, first.top + 2));
    pump();
    EXPECT_EQ(sent, std::vector<int>{favorites[0].command_id});
    EXPECT_NE(favorites_window, nullptr);
}

TEST_F(picking_test, favorites_move_only_unsorted_and_shrink_after_a_removal)
{
    set_favorites_to_defaults();
    // Eleven favorites at ten per column need a second column. Removing one leaves ten, which fit
    // in one, and that is why the window must end up narrower.
    n_favorites = 11;
    session.sort_favorites = 0;
    session.buttons_per_column = 10;
    show_favorites(false);
    HWND window = favorites_window;
    ASSERT_NE(window, nullptr);
    const std::u16string first = favorites[0].title, second = favorites[1].title, last = favorites[10].title;
    // Arrow keys and Remove act on the highlighted button, and moving the mouse over a button
    // highlights it.
    auto highlight = [&](int i)
    {
        const RECT r = get_favorite_button_rect(i);
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 1, r.top + 1));
    };
    highlight(0);
    SendMessageW(window, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(std::u16string(favorites[0].title), first);
    highlight(10);
    SendMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(std::u16string(favorites[10].title), last);
    highlight(1);
    SendMessageW(window, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(std::u16string(favorites[0].title), second);
    EXPECT_EQ(std::u16string(favorites[1].title), first);

    RECT before;
    GetClientRect(window, &before);
    highlight(10);
    SendMessageW(window, WM_COMMAND, favorites_remove_id, 0);
    RECT after;
    GetClientRect(window, &after);
    EXPECT_EQ(n_favorites, 10);
    EXPECT_LT(after.right, before.right);
    EXPECT_TRUE(take_boxes().empty());
}

TEST_F(picking_test, favorites_save_as_insists_on_the_extension)
{
    set_favorites_to_defaults();
    show_favorites(false);
    // The hook is a plain function pointer, so the lambda cannot capture, and what it uses has to
    // be static. Both are set again below, so a repeated run starts from the beginning.
    static std::vector<std::u16string> answers_given;
    static int calls = 0;
    calls = 0;
    // "mine.txt" is refused with the message and the name is asked for again; "mine" has no
    // extension and is saved as mine.favorites.
    answers_given = {settings.wide_file("mine.txt"), settings.wide_file("mine")};
    file_dialog_answer_hook = [](const char16_t *, char16_t *path, size_t) -> bool
    {
        // Reporting a cancel once the answers run out ends the asking, should the window ask more
        // often than expected.
        if (calls >= int(answers_given.size()))
            return true;
        copy_text(answers_given[size_t(calls++)].c_str(), path, max_path_length);
        return false;
    };
    SendMessageW(favorites_window, WM_COMMAND, favorites_save_as_id, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Favorites files must have an extension of .favorites"});
    // rfind with position 0 tests the beginning only. The literal is split because a hex escape
    // takes as many hex digits as follow, and the F and a of Favorites would join the last byte.
    EXPECT_EQ(read_bytes(settings.file("mine.favorites"))
                  .rfind("\xEF\xBB\xBF"
                         "Favorites 1.0",
                         0),
              0u);
}
