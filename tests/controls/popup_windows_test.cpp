/*
 * Exercises the list of popup windows and the disabling of its members while a message box is up.
 * A hook takes the place of real message boxes, so both the list's error reports and ordinary
 * boxes land in one log, which the tests compare by text and order. Each test starts with an
 * initialised list and must leave one behind, since teardown empties it entry by entry before
 * freeing it. The modal counters and the batch flag are globals shared with the code under test.
 */
#include "controls/popup_windows.h"

#include <string>
#include <vector>

#include "foundation/batch_state.h"
#include "foundation/message_box.h"
#include "tests/platform/window_fixture.h"

namespace
{

struct box_log
{
    std::vector<std::u16string> texts;
    // Starts at -1 so that a hook that was not called cannot pass for a box shown at depth 0.
    int depth_seen = -1;
    bool popup_enabled = true;
    HWND watched = nullptr;
};

int record_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
{
    box_log *log = (box_log *)context;
    log->texts.push_back(text);
    log->depth_seen = modal_depth;
    // The enabled state has to be sampled here, while the box counts as open; by the time
    // show_message_box returns, the window is enabled again.
    if (log->watched)
        log->popup_enabled = IsWindowEnabled(log->watched);
    return IDOK;
}

class popup_windows : public window_test
{
protected:
    box_log boxes;
    void SetUp() override
    {
        window_test::SetUp();
        headless_set_message_box_hook(record_box, &boxes);
        init_popup_window_list();
    }
    void TearDown() override
    {
        // Freeing a list that still has entries reports an error, so the entries go first. Taking
        // index 0 each time works because the rest move down.
        while (get_popup_window_count() > 0)
            remove_popup_window(get_popup_window(0));
        free_popup_window_list();
        window_test::TearDown();
    }
};

} // namespace

TEST_F(popup_windows, list_faults_are_reported_and_change_nothing)
{
    std::vector<HWND> windows;
    // One window more than the list holds: windows[100] is refused, and the list stays at 100
    // entries.
    for (int i = 0; i < 101; i++)
        windows.push_back(make_top(0, 0, 50, 50));
    add_popup_window(nullptr);
    for (int i = 0; i < 101; i++)
        add_popup_window(windows[i]);
    add_popup_window(windows[0]); // full, so not even the duplicate check is reached
    EXPECT_EQ(get_popup_window_count(), 100);
    remove_popup_window(windows[100]);
    remove_popup_window(windows[1]);
    add_popup_window(windows[0]);
    EXPECT_EQ((std::vector<std::u16string>{
                  u"Internal error: adding NULL to popup window list", u"Internal error: popup window list full",
                  u"Internal error: popup window list full", u"Internal error: window missing from popup window list",
                  u"Internal error: window already in popup window list"}),
              boxes.texts);
    // Removing keeps the order of the rest.
    ASSERT_EQ(get_popup_window_count(), 99);
    EXPECT_EQ(get_popup_window(0), windows[0]);
    EXPECT_EQ(get_popup_window(1), windows[2]);
    // With windows[1] gone, each later entry moved down one place, so windows[99] is now at index
    // 98.
    EXPECT_EQ(get_popup_window(98), windows[99]);
    boxes.texts.clear();
    free_popup_window_list();
    EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{u"Internal error: popup window list not empty"}));
    init_popup_window_list();
    remove_popup_window(windows[0]);
    EXPECT_EQ(boxes.texts.back(), u"Internal error: window missing from popup window list");
}

TEST_F(popup_windows, nested_disable_and_message_boxes)
{
    HWND a = make_top(0, 0, 50, 50), b = make_top(60, 0, 50, 50);
    add_popup_window(a);
    add_popup_window(b);
    disable_popup_windows();
    // Disabling nests: two calls need two enables, so after the single enable below both windows
    // are still disabled and the count is 1.
    disable_popup_windows();
    enable_popup_windows();
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_FALSE(IsWindowEnabled(b));
    EXPECT_EQ(modal_box_up, 1);
    // A window added while a box is up stays enabled.
    HWND late = make_top(120, 0, 50, 50);
    add_popup_window(late);
    EXPECT_TRUE(IsWindowEnabled(late));
    enable_popup_windows();
    EXPECT_TRUE(IsWindowEnabled(a));
    EXPECT_TRUE(IsWindowEnabled(b));
    EXPECT_EQ(modal_box_up, 0);
    enable_popup_windows(); // unmatched: the count stays at 0
    EXPECT_EQ(modal_depth, 0);

    boxes.watched = a;
    EXPECT_EQ(show_message_box(nullptr, u"Hello", u"Note", MB_OK), IDOK);
    EXPECT_EQ(boxes.depth_seen, 1);
    EXPECT_FALSE(boxes.popup_enabled);
    EXPECT_TRUE(IsWindowEnabled(a));
    EXPECT_EQ(modal_depth, 0);

    boxes.texts.clear();
    batch_running = 1;
    EXPECT_EQ(show_message_box(nullptr, u"Replace?", u"Confirm", MB_YESNO), IDOK);
    EXPECT_EQ(show_message_box(nullptr, u"Save?", u"Confirm", MB_YESNOCANCEL), IDOK);
    batch_running = 0;
    // The hook also returns IDOK, so the results above do not show who answered. The empty log
    // does: in a batch neither question reached the hook.
    EXPECT_TRUE(boxes.texts.empty());
}
