/*
 * Builds the program's menus, toolbar and menu bar for different current images and checks what
 * they offer. Most tests set current_image, build a menu, flatten it into a list of entries with
 * take_menu and look entries up by id, text or depth. A built menu reflects the state at that
 * moment, so it is rebuilt after each change to the image or preferences. The last tests drive the
 * toolbar and menu bar through clipboard contents, pointer positions and simulated keys, and watch
 * the messages that reach the frame.
 */
#include <algorithm>
#include <set>

#include "controls/image_bar.h"
#include "shell/context_menus.h"
#include "shell/main_toolbar.h"
#include "shell/menu_bar.h"
#include "shell/recent_files.h"
#include "shell/transformation_menu.h"
#include "tests/shell/frame_command_fixture.h"
#include "transformations/transformation_table.h"

namespace
{

using menus_test = frame_command_test;

std::vector<std::u16string> texts_of(const std::vector<menu_entry> &items)
{
    std::vector<std::u16string> out;
    for (const menu_entry &item : items)
        out.push_back(item.text);
    return out;
}

std::vector<std::u16string> last_texts(const std::vector<menu_entry> &items, size_t n)
{
    std::vector<std::u16string> all = texts_of(items);
    // The count is capped at the list's length, as stepping back further than that would leave the
    // vector; a shorter list comes back whole.
    return std::vector<std::u16string>(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
}

} // namespace

TEST_F(menus_test, file_menu_without_an_image_offers_only_what_needs_none)
{
    add_recent_file(u"/pictures/one.jpg");
    std::vector<int> ids = available_ids(take_menu(build_file_menu()));
    // Sorted because the comparison is about which ids are available, not about their order in the
    // menu.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1000, 1001, 1004, 1008, 1010, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029,
                                     1050, 1700}));

    current_image = top();
    std::vector<menu_entry> items = take_menu(build_file_menu());
    // Having a current image enables these, while the two ids checked after the loop stay grey for
    // reasons of their own.
    for (int id : {1002, 1003, 1005, 1006, 1007, 1009, 1011, 1012, 1013, 1020})
        EXPECT_FALSE(find_menu_id(items, id)->grayed) << id;
    EXPECT_TRUE(find_menu_id(items, 1030)->grayed) << "never saved";
    EXPECT_TRUE(find_menu_id(items, 1701)->grayed) << "no plug-in editor found";
    EXPECT_EQ(find_menu_id(items, 1013)->text, u"Save - Copy Metadata...");
    EXPECT_EQ(find_menu_id(items, 1003)->text, u"Save As...\tCtrl-S");

    // A splitter as the current image greys Save As but leaves 1012 available, so having a current
    // image is not enough for each command.
    current_image = splitter_after(current_image);
    items = take_menu(build_file_menu());
    EXPECT_TRUE(find_menu_id(items, 1003)->grayed);
    EXPECT_FALSE(find_menu_id(items, 1012)->grayed);
}

TEST_F(menus_test, recent_files_show_in_the_submenu_or_at_the_bottom_up_to_the_preference)
{
    std::vector<menu_entry> items = take_menu(build_file_menu());
    auto recent =
        std::find_if(items.begin(), items.end(), [](const menu_entry &e) { return e.text == u"Open Recent..."; });
    ASSERT_NE(recent, items.end());
    // A submenu's entries follow its title in the flat list, one level deeper. With no recent
    // files there are just two of them, so the third entry after the title is back at the title's
    // own depth.
    EXPECT_EQ(recent[1].text, u"Clear History");
    EXPECT_EQ(recent[2].text, u"---");
    EXPECT_EQ(recent[3].depth, recent->depth) << "the submenu holds nothing else";

    for (const char16_t *path : {u"/a.jpg", u"/b.jpg", u"/c.jpg", u"/d.jpg"})
        add_recent_file(path);
    // Four paths were added and three are allowed, so the oldest, /a.jpg, drops out and the rest
    // appear newest first. Placement 1 puts them after Quit and removes the submenu altogether.
    preferences.recent_files_count = 3;
    preferences.recent_files_placement = 1;
    items = take_menu(build_file_menu());
    EXPECT_EQ(last_texts(items, 6), (std::vector<std::u16string>{u"Quit\tCtrl-Q", u"---", u"Clear History", u"/d.jpg",
                                                                 u"/c.jpg", u"/b.jpg"}));
    EXPECT_EQ(items.back().id, 1052);
    EXPECT_EQ(
        std::count_if(items.begin(), items.end(), [](const menu_entry &e) { return e.text == u"Open Recent..."; }), 0);
}

TEST_F(menus_test, edit_and_script_menus_follow_the_current_image)
{
    std::vector<menu_entry> items = take_menu(build_edit_menu());
    EXPECT_EQ(available_ids(items), (std::vector<int>{1118, 1119, 1141}));
    // The check mark follows the flag as it was when the menu was built, hence the rebuild. The
    // flag is cleared again so that it does not affect the menus below.
    breakpoints_disabled = 1;
    items = take_menu(build_edit_menu());
    EXPECT_TRUE(find_menu_id(items, 1119)->checked);
    breakpoints_disabled = 0;

    image *t = top();
    current_image = after(t);
    items = take_menu(build_edit_menu());
    EXPECT_TRUE(find_menu_id(items, 1113)->grayed);
    EXPECT_FALSE(find_menu_id(items, 1102)->grayed);
    EXPECT_TRUE(find_menu_id(items, 1104)->grayed) << "its parent is top-level";

    // On a branch of a splitter the answer for 1113 turns round: it was grey for the plain child
    // image above and is available here, while 1109 is grey.
    current_image = splitter_after(current_image)->children[1];
    items = take_menu(build_edit_menu());
    EXPECT_FALSE(find_menu_id(items, 1113)->grayed);
    EXPECT_TRUE(find_menu_id(items, 1109)->grayed);

    items = take_menu(build_script_menu());
    EXPECT_TRUE(find_menu_id(items, 1403)->grayed);
    EXPECT_FALSE(find_menu_id(items, 1408)->grayed);
    current_image = nullptr;
    items = take_menu(build_script_menu());
    EXPECT_EQ(available_ids(items), (std::vector<int>{1401, 1402, 1406, 1407, 1412}));
}

TEST_F(menus_test, transformation_menu_holds_every_transformation_once_in_its_groups)
{
    std::vector<menu_entry> items = take_menu(build_transformation_menu());
    std::vector<std::u16string> groups;
    // A multiset keeps duplicates, so an entry placed in two groups is counted twice and fails the
    // check for exactly one.
    std::multiset<int> ids;
    for (const menu_entry &item : items)
    {
        // Entries without an id at the outer level are submenu titles and the separator. The
        // separator therefore ends the expected list, and the outer entries after it carry ids and
        // are not collected here.
        if (item.depth == 0 && item.id < 0)
            groups.push_back(item.text);
        if (item.id >= 0)
        {
            ids.insert(item.id);
            EXPECT_NE(find_transformation_by_menu_id(item.id), nullptr) << item.id;
        }
    }
    EXPECT_EQ(groups,
              (std::vector<std::u16string>{u"Batch", u"Blur", u"Color", u"Geometry", u"Gradient", u"Gray", u"Sharpen",
                                           u"Special Effects", u"Split", u"Test Patterns", u"Tool", u"---"}));
    for (int i = 0; i < transformation_count; i++)
    {
        // These three ids are in the table but are not expected in this menu; 1000 and 1001 are
        // offered by the File menu instead.
        const int id = transformation_table[i].menu_id;
        if (id == 1000 || id == 1001 || id == 1101)
            continue;
        EXPECT_EQ(ids.count(id), 1u) << "menu id " << id;
    }
    // With each remaining id found once, the total also rules out surplus entries that the loop
    // over the table would not notice.
    EXPECT_EQ(ids.size(), static_cast<size_t>(transformation_count - 3));
    // The flat list starts with the Batch title, so index 1 is the first entry inside that group.
    EXPECT_EQ(items[1].text, u"Export...");
    EXPECT_EQ(items.back().text, u"Watermark...");
}

TEST_F(menus_test, transformation_menu_greys_what_needs_an_image_without_one_or_on_a_splitter)
{
    const std::vector<int> without_image = {1271, 1272, 1273, 1274, 1275, 1276, 1277, 1280, 1281, 1286,
                                            1287, 1312, 1313, 1314, 1315, 1320, 1322, 1338, 1242, 1244};
    std::vector<int> ids = available_ids(take_menu(build_transformation_menu()));
    std::sort(ids.begin(), ids.end());
    // The ids above are grouped by hand and not in numeric order, so both sides are sorted before
    // the comparison.
    std::vector<int> expected = without_image;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    image *t = top();
    image *splitter = splitter_after(t);
    // A splitter must give exactly the same list as having no image at all.
    current_image = splitter;
    ids = available_ids(take_menu(build_transformation_menu()));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);

    // On a branch of the splitter nothing may be grey, submenu titles included.
    current_image = splitter->children[1];
    std::vector<menu_entry> items = take_menu(build_transformation_menu());
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const menu_entry &e) { return e.grayed; }));
}

TEST_F(menus_test, image_tree_menu_offers_favorites_and_default_save_paths_by_image)
{
    // Without a current image there is no menu to show, and the builder returns null; callers have
    // to allow for that.
    EXPECT_EQ(build_image_tree_menu(), nullptr);
    // The text passed to top() decides which save path entry appears: the file_new image gets 1031
    // and not 1034, the file_open image gets 1034 and not 1031.
    image *made = top(pixel_type_rgb24, u"file_new 1.0");
    current_image = made;
    std::vector<menu_entry> items = take_menu(build_image_tree_menu());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text, u"Add to Favorites");
    EXPECT_NE(find_menu_id(items, 1031), nullptr);
    EXPECT_NE(find_menu_id(items, 1135), nullptr);
    EXPECT_EQ(find_menu_id(items, 1034), nullptr);

    image *opened = top(pixel_type_rgb24, u"file_open 0 n_files 1 file1 /pictures/a.jpg");
    current_image = opened;
    // add_favorite returns false on success. Once a favorite exists, the menu opens with the
    // Favorites submenu in place of Add to Favorites, and the favorite's own id comes right after
    // the title.
    ASSERT_FALSE(add_favorite(u"Gaussian Blur", 1212));
    items = take_menu(build_image_tree_menu());
    EXPECT_EQ(texts_of(items)[0], u"Favorites");
    EXPECT_EQ(items[1].id, 1212);
    EXPECT_EQ(find_menu_id(items, 1031), nullptr);
    EXPECT_NE(find_menu_id(items, 1034), nullptr);

    // A splitter gets only these two entries, with no favorites, while its branch on the next
    // lines has the favorites back.
    current_image = splitter_after(opened);
    EXPECT_EQ(texts_of(take_menu(build_image_tree_menu())),
              (std::vector<std::u16string>{u"Change Caption or Comment...", u"Add Branch to Splitter"}));
    current_image = current_image->children[1];
    items = take_menu(build_image_tree_menu());
    EXPECT_EQ(items[0].text, u"Favorites");
    EXPECT_EQ(items.back().id, 1116);

    current_image = made;
    items = take_menu(build_image_pane_menu());
    EXPECT_EQ(items.front().id, 1109);
    EXPECT_EQ(items.back().id, 1020);
}

TEST_F(menus_test, toolbar_buttons_follow_the_image_and_the_clipboard)
{
    // No bitmap files here: the program's own drawings stand in for them, without a word.
    HWND bar = create_main_toolbar(frame, 4, 30, 101);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(take_boxes().empty());
    // The update below is given no window, so the new bar is registered with the frame's bars
    // first.
    frame_bars.main_toolbar = bar;
    update_toolbar_buttons();
    image_bar *record = get_image_bar(bar);
    std::vector<int> disabled;
    for (int i = 0; i < main_toolbar_button_count; i++)
        if (record->button_disabled[i])
            disabled.push_back(i);
    EXPECT_EQ(disabled, (std::vector<int>{1, 4, 5, 7, 8, 9}));

    // EmptyClipboard makes the frame the clipboard's owner, which SetClipboardData needs. The
    // block must be movable, as GHND makes it, and belongs to the system once it is set, so the
    // test does not free it.
    ASSERT_TRUE(OpenClipboard(frame));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GHND, 32);
    SetClipboardData(CF_HDROP, block);
    CloseClipboard();
    current_image = top();
    update_toolbar_buttons();
    // With an image and a file list on the clipboard, no button may stay disabled, including the
    // six that were disabled above.
    for (int i = 0; i < main_toolbar_button_count; i++)
        EXPECT_FALSE(record->button_disabled[i]) << i;

    EXPECT_EQ(get_toolbar_command(10, true), 1502);
    EXPECT_EQ(get_toolbar_command(0, true), -1);
    EXPECT_EQ(get_toolbar_command(6, false), 1033);
    // 5008 gives 5, while 8 and 1000001 both give 3.
    EXPECT_EQ(get_guide_size(5008), 5);
    EXPECT_EQ(get_guide_size(8), 3);
    EXPECT_EQ(get_guide_size(1000000 + 1), 3);
}

TEST_F(menus_test, menu_bar_titles_touch_and_highlight_one_at_a_time)
{
    set_menu_bar_rect(0, 0, 900, frame_font.button_size);
    // Each title begins where the one before ends, so the pointer cannot fall into a gap between
    // two titles and lose the highlight.
    for (int i = 1; i < menu_title_count; i++)
        EXPECT_EQ(get_menu_title_rect(i).left, get_menu_title_rect(i - 1).right) << i;
    EXPECT_EQ(get_menu_title_rect(0).left, 0);

    const RECT file = get_menu_title_rect(0);
    const RECT edit = get_menu_title_rect(1);
    const int y = file.bottom / 2;
    EXPECT_TRUE(track_menu_bar_hover(file.left + 2, y));
    EXPECT_EQ(get_highlighted_menu_title(), 0);
    EXPECT_TRUE(track_menu_bar_hover(edit.left + 2, y));
    EXPECT_EQ(get_highlighted_menu_title(), 1);
    // Right of the last title: still on the bar, the highlight stays.
    EXPECT_TRUE(track_menu_bar_hover(890, y));
    EXPECT_EQ(get_highlighted_menu_title(), 1);
    // Five pixels below the titles is off the bar: the function returns false and the highlight is
    // removed, not kept as it is over the empty part of the bar.
    EXPECT_FALSE(track_menu_bar_hover(10, file.bottom + 5));
    EXPECT_EQ(get_highlighted_menu_title(), -1);

    // While a batch runs, a click on a title opens nothing and reports this one message. The flag
    // must be cleared before the next clicks, which return false only because they miss the
    // titles.
    batch_running = 1;
    EXPECT_FALSE(handle_menu_bar_click(file.left + 2, y));
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Menu is disabled while batch process is running"});
    batch_running = 0;
    EXPECT_FALSE(handle_menu_bar_click(890, y));
    EXPECT_FALSE(handle_menu_bar_click(10, file.bottom + 5));
}

TEST_F(menus_test, a_click_on_a_title_opens_its_menu_and_its_choice_reaches_the_frame)
{
    set_menu_bar_rect(0, 0, 900, frame_font.button_size);
    const RECT help = get_menu_title_rect(4);
    // Inside the menu's loop: the first item of the Help menu is chosen with the keyboard.
    static int step;
    // Static because the hook captures nothing. It keeps its value between runs in one process, so
    // it is set to zero each time.
    step = 0;
    // handle_menu_bar_click does not return until the menu closes, so the keys have to come from
    // inside its message loop. The first idle call sends Down and Return. If the menu is still
    // open, EndMenu is called from the 51st call on, when step has reached 51, so the test fails
    // and does not hang.
    headless_set_idle_hook(
        [](void *)
        {
            if (step++ == 0)
            {
                headless_key(VK_DOWN, true);
                headless_key(VK_DOWN, false);
                headless_key(VK_RETURN, true);
                headless_key(VK_RETURN, false);
            }
            else if (step > 50)
                EndMenu();
        },
        nullptr);
    track_menu_bar_hover(help.left + 2, 3);
    EXPECT_TRUE(handle_menu_bar_click(help.left + 2, 3));
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(get_highlighted_menu_title(), -1);
    // The log is cleared after the click has returned, so the WM_COMMAND found below can only have
    // been handled during pump(). The choice is therefore posted to the frame and not sent from
    // within the menu's loop.
    test_state().log.clear();
    pump();
    std::vector<int> commands;
    for (const logged_message &m : test_state().log)
        if (m.hwnd == frame && m.message == WM_COMMAND)
            commands.push_back(LOWORD(m.wparam));
    EXPECT_EQ(commands, std::vector<int>{1601});
    take_boxes();
}
