/*
 * Sends command ids to the frame the way menus, keys and toolbars do, and checks what changes: the
 * recent list, the image tree, the layout and the message boxes. Both fixture names are aliases of
 * one fixture, whose command, take_boxes, answers and top do the driving. Boxes pile up until
 * take_boxes collects them, so a test that ends on an empty take_boxes also proves that nothing
 * was complained about on the way. Dialogs are answered through hooks: file_dialog_answer_hook
 * stands for the user in a file dialog, and the idle hook acts while a dialog's own loop is
 * waiting. Much of the state is global, so tests that alter hooks or flags put them back at their
 * end.
 */
#include "shell/frame_commands.h"

#include <cstdlib>
#include <filesystem>

#include "controls/interface_bitmaps.h"
#include "files/bmp.h"
#include "files/file_dialogs.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/tree_walk.h"
#include "shell/main_toolbar.h"
#include "shell/recent_files.h"
#include "tests/shell/frame_command_fixture.h"
#include "transformations/transformation_table.h"

namespace
{

using recent_files_test = frame_command_test;
using frame_commands_test = frame_command_test;

// Reads the list through the same count and get calls the program offers, index 0 first, so a
// comparison covers order and length together. The newest entry is at the front.
std::vector<std::u16string> recent_list()
{
    std::vector<std::u16string> out;
    for (int i = 0; i < count_recent_files(); i++)
        out.push_back(get_recent_file(i));
    return out;
}

// Adds i to the letter a, so numbered(1) is /pictures/b.jpg and numbered(8) is /pictures/i.jpg.
// The files need not exist, since adding a path to the list does not look for it.
std::u16string numbered(int i)
{
    return u"/pictures/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".jpg";
}

// What the Open dialog gives: one path, or a cancel when empty.
std::u16string dialog_choice;

// Has the signature of file_dialog_answer_hook. The result follows the convention that true means
// cancelled: an empty dialog_choice returns true, a path returns false after it was copied to the
// caller's buffer.
bool answer_open_dialog(const char16_t *, char16_t *path, size_t size)
{
    copy_text(dialog_choice.c_str(), path, size - 1);
    return dialog_choice.empty();
}

// Makes a 4 x 3 picture that a test can open, and gives back its path in UTF-16, the form the
// dialog hook hands over. The pixel values are left as allocated because the callers look at names
// and tree size alone. The buffer calls return true on failure, hence EXPECT_FALSE.
std::u16string write_small_bmp(const std::string &path)
{
    pixel_buffer p{};
    EXPECT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 4, 3, 72));
    const std::u16string wide = utf8_to_utf16(path);
    EXPECT_FALSE(write_bmp_file(wide.c_str(), &p, false, false));
    free_pixel_buffer(&p);
    return wide;
}

} // namespace

// Follows one list through its life. Letters name the entries: after five adds it reads e d c b a,
// and each later step is checked against the order that the steps before it left.
TEST_F(recent_files_test, adding_moves_known_paths_up_and_drops_the_oldest)
{
    for (int i = 0; i < 5; i++)
        add_recent_file(numbered(i).c_str());
    // Slot 3 holds b: it moves to the top and a, c... shift, the count unchanged.
    add_recent_file(numbered(1).c_str());
    // From e d c b a, adding b again gives b e d c a: b leaves slot 3 and the three entries above
    // it move down by one, while a stays last.
    EXPECT_EQ(recent_list(),
              (std::vector<std::u16string>{numbered(1), numbered(4), numbered(3), numbered(2), numbered(0)}));
    // Adding the path that is already on top must neither repeat it nor lose another one.
    add_recent_file(numbered(1).c_str());
    EXPECT_EQ(recent_list().size(), 5u);

    // Letter case makes another entry.
    add_recent_file(u"/pictures/B.jpg");
    EXPECT_EQ(recent_list().front(), u"/pictures/B.jpg");
    EXPECT_EQ(recent_list().size(), 6u);

    // Adds f, g, h and i to the six entries, which fills the list to its limit of ten: i h g f B b
    // e d c a. Nothing has been dropped so far, so a is still last.
    for (int i = 5; i < 9; i++)
        add_recent_file(numbered(i).c_str());
    ASSERT_EQ(recent_list().size(), 10u);
    EXPECT_EQ(recent_list().back(), numbered(0));
    // The eleventh path pushes a out at the far end, and c, numbered(2), becomes the last entry.
    add_recent_file(u"/pictures/eleventh.jpg");
    ASSERT_EQ(recent_list().size(), 10u);
    EXPECT_EQ(recent_list().front(), u"/pictures/eleventh.jpg");
    EXPECT_EQ(recent_list().back(), numbered(2)) << "the oldest entry is gone";

    // Takes h out of the middle. The list began eleventh i h g, so i stays at index 1 and g closes
    // up to index 2, while the end of the list is untouched.
    remove_recent_file(numbered(7).c_str());
    EXPECT_EQ(recent_list().size(), 9u);
    EXPECT_EQ(recent_list()[1], numbered(8));
    EXPECT_EQ(recent_list()[2], numbered(6));
    EXPECT_EQ(recent_list().back(), numbered(2));

    clear_recent_files();
    EXPECT_TRUE(recent_list().empty());
}

TEST_F(recent_files_test, a_deleted_recent_file_is_reported_and_leaves_the_list)
{
    std::u16string missing = settings.wide_file("gone.jpg");
    std::u16string other = settings.wide_file("kept.jpg");
    add_recent_file(missing.c_str());
    add_recent_file(other.c_str());
    // The second entry is meant: 1050 opens index 0, here kept.jpg, and 1051 opens index 1, the
    // older gone.jpg. Neither file was written, but the one asked for is the one that is reported
    // and removed.
    command(1051);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"No such file: " + missing});
    EXPECT_EQ(recent_list(), std::vector<std::u16string>{other});

    // Clear History asks first; Cancel keeps the list.
    answers = {IDCANCEL};
    command(1029);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Clear recent file list?"});
    EXPECT_EQ(recent_list().size(), 1u);
    // The single queued IDCANCEL was used up by the first request, so this time the question is
    // not declined and the list is emptied.
    command(1029);
    EXPECT_TRUE(recent_list().empty());
}

TEST_F(frame_commands_test, accelerators_send_their_commands_to_the_frame)
{
    // The frame loads table 1 by its number, as it would a resource.
    ASSERT_NE(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(frame_accelerator_table_id)), nullptr);
    ASSERT_NE(load_frame_accelerators(), nullptr);
    struct key_case
    {
        UINT message;
        WPARAM key;
        bool shift, control, alt;
        int command;
    };
    // For WM_CHAR the key is a control character, the letter's place in the alphabet: 4 is Ctrl+D,
    // 19 is Ctrl+S and 2 is Ctrl+B. The other messages carry virtual key codes. VK_MULTIPLY stands
    // here twice, because Shift alone decides between 1128 and 1131.
    const key_case cases[] = {
        {WM_CHAR, 4, false, true, false, 1080},
        {WM_CHAR, 19, false, true, false, 1003},
        {WM_CHAR, 2, false, true, false, 1800},
        {WM_KEYDOWN, VK_MULTIPLY, false, false, false, 1128},
        {WM_KEYDOWN, VK_MULTIPLY, true, false, false, 1131},
        {WM_KEYDOWN, VK_INSERT, false, false, false, 1112},
        {WM_SYSKEYDOWN, VK_PRIOR, false, false, true, 11250},
        {WM_SYSKEYDOWN, VK_LEFT, false, false, true, 1122},
        {WM_KEYDOWN, VK_F5, false, false, false, 1803},
    };
    for (const key_case &c : cases)
    {
        // Modifiers are not part of the message. They are pressed on the headless keyboard, whose
        // state the translation consults.
        if (c.shift)
            headless_key(VK_SHIFT, true);
        if (c.control)
            headless_key(VK_CONTROL, true);
        if (c.alt)
            headless_key(VK_MENU, true);
        // The presses put messages of their own in the queue. They are worked off before the log
        // is cleared, so that what is logged afterwards comes from the translation.
        pump();
        test_state().log.clear();
        MSG msg{frame, c.message, c.key, 0, 0, {}};
        // A result of 1 says the key was found in the table. The command is sent, not posted, so
        // it is in the log as soon as the call returns.
        EXPECT_EQ(TranslateAcceleratorW(frame, frame_accelerators, &msg), 1) << c.command;
        std::vector<int> commands;
        for (const logged_message &m : test_state().log)
            if (m.message == WM_COMMAND)
                commands.push_back(LOWORD(m.wparam));
        EXPECT_EQ(commands, std::vector<int>{c.command});
        // Releases all three, also those that were not pressed, so that the next case starts with
        // no modifier down.
        for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU})
            headless_key(key, false);
        pump();
        // The commands really ran and may have put up boxes. They are thrown away, as this test is
        // about the ids alone.
        take_boxes();
    }
    frame_accelerators = nullptr;
}

TEST_F(frame_commands_test, numeric_star_fits_an_image_shown_at_one_to_one_and_zooms_others_to_it)
{
    // A pane smaller than the picture, so that fitting shrinks it.
    single_pane_rect = RECT{0, 40, 2, 42};
    current_image = top();
    current_image->own_view.zoom = 0.5;
    // Two presses, two branches: at 0.5 the zoom is not 1:1 and goes to 1.0; at 1.0 the image is
    // fitted to the 2 x 2 pane, which gives some other zoom.
    command(1128);
    EXPECT_EQ(current_image->own_view.zoom, 1.0);
    command(1128);
    EXPECT_NE(current_image->own_view.zoom, 1.0) << "shown at 1:1, it is fitted";
    single_pane_rect = RECT{};
}

TEST_F(frame_commands_test, transformation_commands_open_their_rows_only_where_they_can_start)
{
    // Without an image only the rows that make their own image start.
    command(1212);
    EXPECT_TRUE(take_boxes().empty());
    command(1314);
    EXPECT_TRUE(take_boxes().empty());
    ASSERT_NE(current_image, nullptr);
    ASSERT_NE(current_image->window, nullptr) << "Gray Discrimination opens its window on a new image";
    EXPECT_EQ(current_image->output.width, 2048);
    // Cancels the window before the next commands, so that the unknown ids and Bypass are tried
    // with no transformation open.
    SendMessageW(current_image->window, WM_COMMAND, IDCANCEL, 1);
    // Ids without a row do nothing.
    command(1292);
    command(1345);
    EXPECT_TRUE(take_boxes().empty());

    image *t = top();
    current_image = t;
    // The count is compared with its earlier value and not with a fixed number, as the table is
    // global and its counts may not start at zero.
    const int32_t uses = find_transformation_by_menu_id(1204)->usage_count;
    command(1204);
    EXPECT_EQ(find_transformation_by_menu_id(1204)->usage_count, uses + 1);
    ASSERT_NE(current_image, t) << "Bypass made a new image after the current one";
    EXPECT_EQ(current_image->parent, t);

    // Raw Develop asks before it starts while Auto Recalc is off.
    auto_recalc = false;
    answers = {IDCANCEL};
    command(1316);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{
                                u"Auto recalc is disabled -- images may not be updated.\n\nContinue anyway?"});
}

TEST_F(frame_commands_test, tree_commands_move_the_current_image)
{
    image *t = top();
    image *a = after(t);
    image *b = after(a);
    current_image = b;
    // The tree is the chain t, a, b. The three moves back go from b to a, from a to t, and then
    // stay at t; the move forward afterwards returns to a.
    command(1102);
    EXPECT_EQ(current_image, a);
    command(1102);
    command(1102);
    EXPECT_EQ(current_image, t) << "a top-level image has no previous one";
    command(1103);
    EXPECT_EQ(current_image, a);

    // At a, which already has b below it, a new branch puts a splitter between them. It is then
    // a's current child, and children[1] is one of its side branches.
    command(1112);
    image *splitter = peek_current_child(a);
    ASSERT_TRUE(is_splitter(splitter));
    current_image = splitter->children[1];
    command(1113);
    EXPECT_EQ(splitter->child_count, 3) << "a branch added from a side branch goes to its splitter";
    EXPECT_TRUE(take_boxes().empty());
}

TEST_F(frame_commands_test, open_files_menu_lists_opened_files_and_selects_them)
{
    image *made = top(pixel_type_rgb24, u"file_new 1.0");
    // An image made by file_new has no file to list. With no entries the result is a null menu,
    // not an empty one.
    EXPECT_EQ(build_open_files_menu(), nullptr);
    image *opened = top(pixel_type_rgb24, u"file_open 0 n_files 1 current 0 prompt \"\" file1 \"/pictures/a b.jpg\"");
    current_image = made;
    std::vector<menu_entry> items = take_menu(build_open_files_menu());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"/pictures/a b.jpg");
    // Entry ids count up from 1901 for the first file. The entry is not checked, because the
    // current image is made and not the opened one.
    EXPECT_EQ(items[0].id, 1901);
    EXPECT_FALSE(items[0].checked);

    command(1901);
    EXPECT_EQ(current_image, opened);
    // Id 1905 would be the fifth entry, but there is just one. An id past the end must leave the
    // current image alone.
    command(1905);
    EXPECT_EQ(current_image, opened);
}

TEST_F(frame_commands_test, guide_commands_keep_the_size_and_set_the_type)
{
    // The setting holds the size in its thousands and the type in the rest. With 5001, command 208
    // keeps 5 and sets type 8, giving 5008. With 8 there is no size yet, so command 201 supplies 3
    // and gives 3001.
    guide_setting = 5001;
    command(208);
    EXPECT_EQ(guide_setting, 5008);
    guide_setting = 8;
    command(201);
    EXPECT_EQ(guide_setting, 3001);
}

// Every id that a menu, the toolbar or a key sends either acts or says why not; none may
// fault, with or without an image.
TEST_F(frame_commands_test, every_command_id_runs_with_and_without_an_image)
{
    std::vector<int> ids;
    for (int id = 200; id <= 209; id++)
        ids.push_back(id);
    for (int id = 1000; id <= 1141; id++)
        ids.push_back(id);
    for (int id = 1401; id <= 1412; id++)
        ids.push_back(id);
    for (int id : {1501, 1502, 1600, 1601, 1602, 1603, 1604, 1605, 1606, 1800, 1801, 1802, 1803, 11250, 11252})
        ids.push_back(id);
    for (int id = 1700; id <= 1772; id++)
        ids.push_back(id);
    // A dialog a command opens is closed as soon as its loop waits; the update check asks this
    // machine only.
    headless_set_idle_hook(
        [](void *)
        {
            // Closes whatever window is active except the frame itself, which has to outlive the
            // whole list of commands.
            HWND active = GetActiveWindow();
            if (active && active != frame_window)
                SendMessageW(active, WM_CLOSE, 0, 0);
        },
        nullptr);
    copy_text(u"file:///nonexistent-update-site/", preferences.update_site, 260);
    // The first pass supplies no image, though a command in it may make one. The second pass
    // supplies a new one each time an earlier command has left none current.
    for (bool with_image : {false, true})
    {
        for (int id : ids)
        {
            if (id == 1012 || id == 1027 || id == 1028 || id == 1033 || id == 1008 || id == 1407 || id == 1111 ||
                id == 1120 || (id == 1141 && current_image))
                continue; // they close everything, take the mouse, end the program or wait for the user
            if (with_image && !current_image)
                current_image = top();
            command(id);
            // Works off what the command posted before the next id is sent, so that a failure
            // shows up at the command that caused it.
            pump();
        }
    }
}

TEST_F(frame_commands_test, ctrl_d_cycles_the_layouts_without_an_image_and_ctrl_b_the_border)
{
    // Each layout makes the browser again, which loads its bitmaps.
    ASSERT_EQ(write_missing_interface_bitmaps(), 0);
    std::vector<int> layouts;
    // Five steps over four layouts: starting from 0 it goes 1, 2, 3, back to 0, and 1 again. The
    // border has three choices, so three steps bring it back to 0.
    for (int i = 0; i < 5; i++)
    {
        command(1080);
        layouts.push_back(frame_layout);
    }
    EXPECT_EQ(layouts, (std::vector<int>{1, 2, 3, 0, 1}));
    std::vector<int> borders;
    for (int i = 0; i < 3; i++)
    {
        command(1800);
        borders.push_back(border_choice);
    }
    EXPECT_EQ(borders, (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(take_boxes().empty());
}

TEST_F(frame_commands_test, file_commands_wait_for_a_file_open_and_report_what_cannot_be_opened)
{
    // While a file is opening, 1001 and 1050 are each turned down with the same box. Clearing the
    // list opens nothing, so 1029 still gets as far as its question.
    file_open_in_progress = true;
    command(1001);
    command(1050);
    const std::u16string refused = u"A file open is currently in progress - please wait for it to complete.";
    EXPECT_EQ(take_boxes(), (std::vector<std::u16string>{refused, refused}));
    command(1029);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Clear recent file list?"});
    file_open_in_progress = false;

    // This file exists but holds no picture, so it takes another path than a missing one: it is
    // tried, fails in reading and is reported as one that cannot be opened.
    const std::string garbage = settings.file("not a picture.jpg");
    FILE *f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("no image here", f);
    std::fclose(f);
    const std::u16string path = utf8_to_utf16(garbage);
    add_recent_file(path.c_str());
    command(1050);
    const std::vector<std::u16string> boxes_shown = take_boxes();
    ASSERT_FALSE(boxes_shown.empty());
    // Just the last box is compared, as the reader may have reported something of its own before
    // it. No half-opened image may remain current.
    EXPECT_EQ(boxes_shown.back(), u"Cannot open file: " + path);
    EXPECT_EQ(current_image, nullptr);
}

// Create Color Line from Image opens its dialog on an image, and on a splitter or side branch
// nothing at all.
TEST_F(frame_commands_test, the_color_line_command_opens_its_dialog_only_on_an_image)
{
    ASSERT_EQ(write_missing_interface_bitmaps(), 0);
    struct watch
    {
        std::u16string seen;
    } w;
    // Runs while the dialog's loop waits for input. It notes the title and then closes the dialog;
    // without the close, command(1141) would not return.
    headless_set_idle_hook(
        [](void *context)
        {
            HWND dialog = GetActiveWindow();
            if (!dialog || dialog == frame_window)
                return;
            char16_t title[80] = {};
            GetWindowTextW(dialog, title, 80);
            ((watch *)context)->seen = title;
            SendMessageW(dialog, WM_CLOSE, 0, 0);
        },
        &w);
    image *picture = top();
    image *splitter = splitter_after(picture);
    for (image *side : {splitter, peek_current_child(splitter)})
    {
        current_image = side;
        command(1141);
        EXPECT_EQ(w.seen, u"") << side->kind;
    }
    current_image = picture;
    command(1141);
    EXPECT_EQ(w.seen, u"Create Color Line from Image");
    // The hook holds a pointer to w, which is gone once this test returns, so it has to be removed
    // here.
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{});
}

TEST_F(frame_commands_test, every_plugin_editor_in_the_menu_first_saves_the_image)
{
    current_image = top();
    // Static because a lambda used as a plain function pointer cannot capture a local variable. It
    // is set to zero separately, since a static keeps its value if the test is repeated.
    static int plugin_saves_asked;
    plugin_saves_asked = 0;
    // Counts the request and answers it as cancelled, so each command ends at the save. Six ids
    // must give six requests; fewer would mean that one went on without saving.
    file_dialog_answer_hook = [](const char16_t *, char16_t *, size_t)
    {
        plugin_saves_asked++;
        return true;
    };
    for (int id : {1701, 1702, 1703, 1704, 1750, 1772})
    {
        command(id);
        EXPECT_EQ(take_boxes(), std::vector<std::u16string>{}) << id;
    }
    file_dialog_answer_hook = nullptr;
    EXPECT_EQ(plugin_saves_asked, 6);
}

TEST_F(frame_commands_test, open_commands_open_the_chosen_file_alone_or_as_a_one_file_list)
{
    const std::u16string first = write_small_bmp(settings.file("first.bmp"));
    const std::u16string second = write_small_bmp(settings.file("second.bmp"));
    file_dialog_answer_hook = answer_open_dialog;
    dialog_choice = first;
    command(1001);
    ASSERT_NE(current_image, nullptr);
    image *opened = current_image;
    EXPECT_EQ(std::u16string(opened->caption), u"File Open - first.bmp");
    EXPECT_EQ(count_children(image_root), 1);
    // The same file again only becomes current.
    current_image = nullptr;
    // The dialog still answers with first.bmp. The file is already in the tree, so its image is
    // selected again and the count stays at 1.
    command(1004);
    EXPECT_EQ(current_image, opened);
    EXPECT_EQ(count_children(image_root), 1);

    dialog_choice = second;
    command(1010);
    ASSERT_EQ(count_children(image_root), 2);
    ASSERT_NE(current_image, opened);
    const std::u16string line = current_image->command_line;
    EXPECT_NE(line.find(u"n_files 1 "), std::u16string::npos) << utf16_to_utf8(line);
    // In the stored command line the path stands between double prime characters, U+2033, and not
    // between ASCII quotation marks.
    EXPECT_NE(line.find(u"file1 \u2033" + second + u"\u2033"), std::u16string::npos) << utf16_to_utf8(line);

    dialog_choice.clear();
    command(1001);
    EXPECT_EQ(count_children(image_root), 2) << "a cancelled dialog opens nothing";
    file_dialog_answer_hook = nullptr;
    EXPECT_TRUE(take_boxes().empty());
}

// A fake gsettings on PATH, taking only MATE's schema, logs the value it was given.
TEST_F(frame_commands_test, set_as_desktop_background_shows_the_saved_or_opened_file_or_says_why_not)
{
    temp_folder scratch;
    const std::string bin = scratch.file("bin"), log = scratch.file("calls");
    // The program is called as gsettings set, schema, key, value, so $2 is the schema and $4 the
    // value. A schema other than TAKEN ends with 1, the way a desktop that is not installed would
    // answer.
    write_bytes(bin + "/gsettings", "#!/bin/sh\n[ \"$2\" = \"$TAKEN\" ] || exit 1\nprintf '%s\\n' \"$4\" >> \"$LOG\"\n");
    std::filesystem::permissions(bin + "/gsettings", std::filesystem::perms::owner_all);
    // The expected text is compared exactly, so links in the temporary folder's path are resolved
    // first.
    const std::string saved = std::filesystem::canonical(scratch.path).string() + "/saved.jpg";
    const std::string opened = std::filesystem::canonical(scratch.path).string() + "/opened.jpg";
    write_bytes(saved, "jpeg"), write_bytes(opened, "jpeg");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front of the old PATH, so the fake is found before an installed
    // gsettings. The environment belongs to the whole process and is put back at the end.
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    setenv("LOG", log.c_str(), 1);
    setenv("TAKEN", "org.mate.background", 1);

    image *made = top(pixel_type_rgb24, u"file_new 1.0");
    current_image = made;
    command(1034);
    EXPECT_FALSE(std::filesystem::exists(log)) << "an image without a file has nothing to show";
    copy_text_limited(made->saved_as_pathname, utf8_to_utf16(saved).c_str(), image_path_size - 1);
    command(1034);
    // The file named in the command line and the one in default_save_as_pathname differ on
    // purpose: the log must show the latter.
    image *file = top(pixel_type_rgb24, u"file_open 0 n_files 1 file1 \u2033/elsewhere/a.jpg\u2033");
    copy_text_limited(file->default_save_as_pathname, utf8_to_utf16(opened).c_str(), image_path_size - 1);
    current_image = file;
    command(1034);
    EXPECT_EQ(read_bytes(log), "'" + saved + "'\n'" + opened + "'\n");
    EXPECT_TRUE(take_boxes().empty());

    setenv("TAKEN", "none", 1);
    command(1034);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Cannot set the desktop background: no GNOME, Cinnamon or MATE "
                                                        u"desktop settings took " + utf8_to_utf16(opened)});
    // TAKEN is still none, yet the message now names the missing file: the file is looked for
    // before any desktop is asked.
    std::filesystem::remove(opened);
    command(1034);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"No such file: " + utf8_to_utf16(opened)});
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("LOG"), unsetenv("TAKEN");
}
