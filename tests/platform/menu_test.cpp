// Popup menus: building, and choosing by keys and by the mouse in the tracking loop.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

namespace
{
// What a test does each time the tracking loop runs out of input; by default it presses Esc so
// that a menu left open ends the test instead of hanging it.
std::function<void(int)> &idle_action()
{
    static std::function<void(int)> f;
    return f;
}

int idle_calls = 0;

void on_idle(void *)
{
    int n = idle_calls++;
    if (idle_action())
        idle_action()(n);
    if (n > 20 || !idle_action())
    {
        headless_key(VK_ESCAPE, true);
        headless_key(VK_ESCAPE, false);
    }
}

void press(int vk)
{
    headless_key(vk, true);
    headless_key(vk, false);
}

POINT center_of(const RECT &r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class menus : public window_test
{
protected:
    HMENU menu = nullptr;
    HMENU sub = nullptr;
    HWND owner = nullptr;

    void SetUp() override
    {
        window_test::SetUp();
        idle_calls = 0;
        idle_action() = nullptr;
        headless_set_idle_hook(on_idle, nullptr);
        owner = make_top(100, 100, 400, 300);
        pump();
        // 0 Open, 1 Grey (greyed), 2 separator, 3 More > (First, Second checked), 4 Close
        menu = CreatePopupMenu();
        sub = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 101, u"&Open\tCtrl+O");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 102, u"&Grey");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sub, MF_STRING, 201, u"&First");
        AppendMenuW(sub, MF_STRING | MF_CHECKED, 202, u"&Second");
        AppendMenuW(menu, MF_POPUP, (UINT_PTR)sub, u"&More");
        AppendMenuW(menu, MF_STRING, 103, u"&Close\tAlt+F4");
        test_state().log.clear();
    }

    void TearDown() override
    {
        idle_action() = nullptr;
        DestroyMenu(menu);
        window_test::TearDown();
    }

    // The ids of the WM_COMMAND messages the owner received.
    std::vector<int> commands()
    {
        pump();
        std::vector<int> ids;
        for (const logged_message &m : test_state().log)
        {
            if (m.hwnd == owner && m.message == WM_COMMAND)
            {
                EXPECT_EQ(HIWORD(m.wparam), 0);
                EXPECT_EQ(m.lparam, 0);
                ids.push_back(LOWORD(m.wparam));
            }
        }
        return ids;
    }
};

TEST_F(menus, keys_choose_items_and_skip_grey_ones_and_separators)
{
    struct key_case
    {
        std::vector<int> keys;
        int expected; // 0: nothing chosen
    } cases[] = {
        {{VK_DOWN, VK_RETURN}, 101},
        {{VK_DOWN, VK_DOWN, VK_RETURN, VK_RETURN}, 201},                    // Enter on More opens it at First
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 202},            // submenu by keys
        {{VK_UP, VK_RETURN}, 103},                                          // Up starts at the bottom
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 101},             // wraps round
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN}, 103}, // Esc closes only the submenu
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 101},
        {{'C'}, 103},          // mnemonic
        {{'M', 'S'}, 202},     // mnemonic into the submenu
        {{'G', VK_RETURN}, 0}, // a grey item's letter does nothing
        {{VK_ESCAPE}, 0},
        {{VK_RETURN}, 0}, // nothing highlighted yet
    };
    for (const key_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case expecting " << c.expected << " after " << c.keys.size() << " keys");
        test_state().log.clear();
        idle_calls = 0;
        for (int k : c.keys)
            press(k);
        BOOL r = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, 300, 300, 0, owner, nullptr);
        EXPECT_EQ(r != 0, c.expected != 0);
        std::vector<int> got = commands();
        if (c.expected)
            EXPECT_EQ(got, std::vector<int>{c.expected});
        else
            EXPECT_TRUE(got.empty());
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_TRUE(IsMenu(sub));
    }
    // The loop told the owner that it ran, and prepared the menus it showed.
    EXPECT_GT(count_of(owner, WM_ENTERMENULOOP), 0);
    EXPECT_GT(count_of(owner, WM_EXITMENULOOP), 0);
}

TEST_F(menus, clicks_choose_items_and_a_click_outside_chooses_nothing)
{
    enum target_kind
    {
        on_item,
        on_submenu_item, // hover over More, then click in the submenu
        outside,
    };
    struct click_case
    {
        target_kind where;
        int item;
        int button;
        UINT flags;
        int expected;
    } cases[] = {
        {on_item, 0, 0, TPM_LEFTBUTTON, 101},  {on_item, 4, 0, TPM_LEFTBUTTON, 103},
        {on_item, 1, 0, TPM_LEFTBUTTON, 0}, // grey: the menu stays up (Esc ends it)
        {on_item, 2, 0, TPM_LEFTBUTTON, 0}, // separator
        {on_item, 0, 1, TPM_LEFTBUTTON, 0}, // the right button chooses only with TPM_RIGHTBUTTON
        {on_item, 0, 1, TPM_RIGHTBUTTON, 101}, {on_submenu_item, 1, 0, TPM_LEFTBUTTON, 202},
        {outside, 0, 0, TPM_LEFTBUTTON, 0},
    };
    for (const click_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " expecting " << c.expected);
        test_state().log.clear();
        bool dismissed_by_click = false;
        idle_action() = [&](int n)
        {
            RECT r;
            if (n == 0)
            {
                if (c.where == outside)
                {
                    headless_click(150, 150, c.button); // over the owner, off the menu
                    dismissed_by_click = true;
                    return;
                }
                ASSERT_TRUE(GetMenuItemRect(owner, menu, c.where == on_item ? c.item : 3, &r));
                POINT p = center_of(r);
                if (c.where == on_item)
                    headless_click(p.x, p.y, c.button);
                else
                    headless_mouse_move(p.x, p.y);
            }
            else if (n == 1 && c.where == on_submenu_item)
            {
                ASSERT_TRUE(GetMenuItemRect(owner, sub, c.item, &r));
                POINT p = center_of(r);
                headless_click(p.x, p.y, c.button);
            }
            else
                press(VK_ESCAPE);
        };
        idle_calls = 0;
        BOOL r = TrackPopupMenu(menu, c.flags, 300, 300, 0, owner, nullptr);
        EXPECT_EQ(r != 0, c.expected != 0);
        std::vector<int> got = commands();
        if (c.expected)
            EXPECT_EQ(got, std::vector<int>{c.expected});
        else
            EXPECT_TRUE(got.empty());
        if (dismissed_by_click)
        {
            EXPECT_EQ(idle_calls, 1); // the click alone closed it
            EXPECT_EQ(count_of(owner, WM_LBUTTONDOWN), 0);
        }
    }
}

TEST_F(menus, return_cmd_gives_the_id_without_a_message)
{
    press(VK_UP);
    press(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 300, 300, 0, owner, nullptr), 103);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(count_of(owner, WM_ENTERMENULOOP), 0);
    press(VK_ESCAPE);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 300, 300, 0, owner, nullptr), 0);
    // No owner, no menu, or an empty menu: nothing to track.
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 300, 300, 0, nullptr, nullptr));
    EXPECT_FALSE(TrackPopupMenu(nullptr, 0, 300, 300, 0, owner, nullptr));
    HMENU empty = CreatePopupMenu();
    EXPECT_FALSE(TrackPopupMenu(empty, 0, 300, 300, 0, owner, nullptr));
    DestroyMenu(empty);
}

TEST_F(menus, menus_stay_inside_the_work_area_and_look_right)
{
    struct place_case
    {
        int x, y;
        UINT flags;
    } cases[] = {
        {1915, 1035, TPM_LEFTALIGN},  // bottom right corner: flips up and left
        {-50, -50, TPM_LEFTALIGN},    // off the top left
        {5, 500, TPM_RIGHTALIGN},     // right-aligned at the left edge
        {900, 1030, TPM_BOTTOMALIGN}, // bottom-aligned near the bar
    };
    for (const place_case &c : cases)
    {
        RECT seen{};
        idle_action() = [&](int n)
        {
            if (n == 0)
                GetWindowRect(GetCapture(), &seen);
            press(VK_ESCAPE);
        };
        idle_calls = 0;
        TrackPopupMenu(menu, c.flags, c.x, c.y, 0, owner, nullptr);
        EXPECT_GE(seen.left, 0);
        EXPECT_GE(seen.top, 0);
        EXPECT_LE(seen.right, 1920);
        EXPECT_LE(seen.bottom, 1040); // above the 40-pixel bar
        EXPECT_GT(seen.right - seen.left, 50);
    }

    // Looks: the hot item is highlighted, the grey item's text is lighter than the normal
    // text, the checked item carries a dark tick in its gutter.
    COLORREF background = 0, hot = 0;
    int dark_open = 0, dark_grey = 0, dark_check = 0;
    idle_action() = [&](int n)
    {
        if (n == 0)
        {
            RECT r;
            GetMenuItemRect(owner, menu, 3, &r);
            POINT p = center_of(r);
            headless_mouse_move(p.x, p.y); // opens More
            return;
        }
        if (n == 1)
        {
            HWND top = GetCapture();
            RECT wr, open, grey, more, second;
            GetWindowRect(top, &wr);
            GetMenuItemRect(owner, menu, 0, &open);
            GetMenuItemRect(owner, menu, 1, &grey);
            GetMenuItemRect(owner, menu, 3, &more);
            GetMenuItemRect(owner, sub, 1, &second);
            auto darkest = [](HWND w, const RECT &r, const RECT &window_rect, int x_end)
            {
                int dark = 255;
                for (int y = r.top; y < r.bottom; y++)
                    for (int x = r.left; x < x_end; x++)
                    {
                        COLORREF c = headless_get_pixel(w, x - window_rect.left, y - window_rect.top);
                        dark = std::min(dark, (int)GetGValue(c));
                    }
                return dark;
            };
            dark_open = darkest(top, open, wr, open.right);
            dark_grey = darkest(top, grey, wr, grey.right);
            background = headless_get_pixel(top, open.right - 8 - wr.left, open.top + 2 - wr.top);
            hot = headless_get_pixel(top, more.right - 40 - wr.left, more.top + 4 - wr.top);
            HWND subwin = WindowFromPoint(center_of(second));
            RECT sr;
            GetWindowRect(subwin, &sr);
            dark_check = darkest(subwin, second, sr, second.left + 24);
            EXPECT_FALSE(headless_save_png(top, screenshot_path("menu.png").c_str()));
            EXPECT_FALSE(headless_save_png(subwin, screenshot_path("menu_submenu.png").c_str()));
        }
        press(VK_ESCAPE);
        press(VK_ESCAPE);
    };
    idle_calls = 0;
    TrackPopupMenu(menu, TPM_LEFTALIGN, 300, 300, 0, owner, nullptr);
    EXPECT_NE(hot, background);
    EXPECT_GT(GetRValue(background), 0xE0);
    EXPECT_LT(dark_open, 0x60);
    EXPECT_GT(dark_grey, dark_open + 0x40);
    EXPECT_LT(dark_check, 0x80);
}

TEST_F(menus, building_changes_items_and_frees_submenus_with_their_menu)
{
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemID(menu, 0), 101u);
    EXPECT_EQ(GetMenuItemID(menu, 3), (UINT)-1);
    EXPECT_EQ(GetSubMenu(menu, 3), sub);
    // By command the search reaches the submenu.
    EXPECT_EQ(CheckMenuItem(menu, 202, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 201, MF_CHECKED), 0u);
    EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(EnableMenuItem(menu, 102, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), 0u);
    EXPECT_EQ(GetMenuState(menu, 101, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(CheckMenuItem(menu, 999, MF_CHECKED), (DWORD)-1);
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_GRAYED), (UINT)-1);
    EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION) >> 8, 2u); // a submenu's state holds its size

    EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 100, u"Zero"));
    EXPECT_TRUE(InsertMenuW(menu, 202, MF_BYCOMMAND | MF_STRING, 199, u"Before second"));
    EXPECT_EQ(GetMenuItemID(sub, 1), 199u);
    EXPECT_TRUE(InsertMenuW(menu, (UINT)-1, MF_BYPOSITION | MF_STRING, 104, u"Last"));
    EXPECT_FALSE(InsertMenuW(menu, 998, MF_BYCOMMAND | MF_STRING, 105, u"Nowhere"));
    EXPECT_EQ(GetMenuItemID(menu, GetMenuItemCount(menu) - 1), 104u);
    EXPECT_TRUE(ModifyMenuW(menu, 100, MF_BYCOMMAND | MF_STRING, 110, u"Renamed"));
    char16_t text[16];
    EXPECT_EQ(GetMenuStringW(menu, 110, text, 16, MF_BYCOMMAND), 7);
    EXPECT_EQ(std::u16string(text), u"Renamed");
    EXPECT_EQ(GetMenuStringW(menu, 110, text, 4, MF_BYCOMMAND), 3); // cut to the buffer

    // A menu cannot hold itself, nor a menu that holds it.
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, (UINT_PTR)menu, u"Self"));
    EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, (UINT_PTR)menu, u"Cycle"));
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, (UINT_PTR)(intptr_t)0x1234, u"Not a menu"));

    // RemoveMenu hands the submenu back; DeleteMenu and DestroyMenu free it.
    int more = 4;
    ASSERT_EQ(GetSubMenu(menu, more), sub);
    EXPECT_TRUE(RemoveMenu(menu, more, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    EXPECT_TRUE(InsertMenuW(menu, more, MF_BYPOSITION | MF_POPUP, (UINT_PTR)sub, u"&More"));
    EXPECT_TRUE(DeleteMenu(menu, more, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    HMENU sub2 = CreatePopupMenu();
    HMENU sub3 = CreatePopupMenu();
    AppendMenuW(sub2, MF_POPUP, (UINT_PTR)sub3, u"Deeper");
    AppendMenuW(menu, MF_POPUP, (UINT_PTR)sub2, u"Nested");
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(IsMenu(sub2));
    EXPECT_FALSE(IsMenu(sub3));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    menu = nullptr;
}
} // namespace
