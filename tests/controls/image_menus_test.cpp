// The image select control with its image menu, and the mask menu: which images are offered,
// how the lists open, move and choose, and what reaches the owner.
#include <gtest/gtest.h>

#include "controls/image_select.h"
#include "controls/list_menu.h"
#include "controls/mask_menu.h"
#include "files/bmp.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "platform/backend/file_chooser.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// The Open dialog of "Load..." answers with this path (empty: cancelled).
std::u16string chooser_answer;

// Answers the dialog in place of a user. Returning true without a path stands for Cancel;
// returning false after filling the chosen list stands for a file that was picked.
bool answer_chooser(file_chooser_dialog *d, void *)
{
    if (chooser_answer.empty())
        return true;
    d->chosen = {chooser_answer};
    return false;
}

// Gives each test an empty image tree and one monitor of known size. Images made by picture() hang
// in that tree and are released with it, so the tests do not free them.
class image_menus_test : public control_test
{
protected:
    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        // Restarting the counter makes the image numbers predictable: the first picture of a test
        // has index 1 and is listed as "1 - Sky".
        image_creation_counter = 1;
        // The work area is 40 pixels lower than the monitor, 960 against 1000, so a test can tell
        // whether a menu respects the work area or just the screen.
        const headless_monitor monitor{RECT{0, 0, 1600, 1000}, RECT{0, 0, 1600, 960}, 96};
        headless_set_monitors(&monitor, 1);
    }

    void TearDown() override
    {
        // A test that stopped early may leave its menu open. It is closed before the image tree,
        // because its entries stand for images in that tree.
        if (open_image_menu_window && IsWindow(open_image_menu_window))
            DestroyWindow(open_image_menu_window);
        destroy_image_root();
        control_test::TearDown();
    }

    // Adds a top-level image with a pixel buffer of the given type and size. It uses EXPECT rather
    // than ASSERT because ASSERT cannot be used in a function that returns a value.
    image *picture(const char16_t *caption, uint32_t type, int width, int height)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, caption));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, type, width, height, 72.0));
        return img;
    }

    // The 77 is the control's id, which comes back in the change messages checked below. A colour
    // mode of -1 leaves the colour entry out of the menu, and r is the first part of the starting
    // colour, where -1 means "No Image".
    HWND make_select(int type_mask, int width, int height, int color_mode = 0, int r = -1)
    {
        return create_image_select(10, 10, parent, nullptr, u"Blend with:", u"Color", r, 0, 0, 77, color_mode,
                                   type_mask, width, height, nullptr, 0, u"");
    }

    // Builds a list record without a window, for testing scrolling and keys alone. The entries are
    // static, so all records made here share one array and a later call rewrites the keys of an
    // earlier record. The first visible row is worked out last because it depends on the count and
    // the selection.
    static list_menu record_of(int count, int selected)
    {
        static list_menu_entry entries[list_menu_max_entries];
        list_menu m{};
        m.entries = entries;
        m.count = count;
        for (int i = 0; i < count; i++)
            entries[i].key = 100 + i;
        m.selected = m.highlighted = selected;
        m.first_visible = get_list_menu_first_visible(&m);
        return m;
    }
};

} // namespace

TEST_F(image_menus_test, candidates_pass_the_type_mask_and_the_size_only_when_both_are_required)
{
    // Bit 2 of the mask lets the gray image through and bit 3 the 24-bit ones. The float image
    // passes even with a mask of 0, so it heads each expected list. "Wide" drops out only in the
    // case that gives both 40 and 30.
    image *gray = picture(u"Gray", pixel_type_gray8, 40, 30);
    image *rgb = picture(u"Colour", pixel_type_rgb24, 40, 30);
    image *wide = picture(u"Wide", pixel_type_rgb24, 80, 30);
    image *floats = picture(u"Float", pixel_type_float_rgb, 40, 30);
    struct
    {
        int mask, width, height;
        std::vector<image *> expected; // newest first
    } cases[] = {
        {-1, -1, -1, {floats, wide, rgb, gray}},
        {1 << 3, -1, -1, {floats, wide, rgb}},
        {1 << 2, -1, -1, {floats, gray}},
        {1 << 3, 40, 30, {floats, rgb}},
        {1 << 3, 40, -1, {floats, wide, rgb}}, // one dimension alone is not tested
        {0, -1, -1, {floats}},
    };
    for (const auto &c : cases)
    {
        HWND control = make_select(c.mask, c.width, c.height);
        image *found[max_image_select_candidates];
        // The array has room for the maximum number of candidates, and just the first n elements
        // are filled.
        const int n = get_image_select_candidates(control, found);
        EXPECT_EQ(std::vector<image *>(found, found + n), c.expected) << c.mask << " " << c.width << "x" << c.height;
        DestroyWindow(control);
    }
}

TEST_F(image_menus_test, a_choice_known_by_caption_is_lost_when_the_image_is_renamed)
{
    // As the first image of the test it gets index 1, so its entry reads "1 - Sky": number,
    // separator, caption.
    image *a = picture(u"Sky", pixel_type_rgb24, 20, 20);
    HWND control = make_select(-1, -1, -1);
    set_image_select_choice(control, 0, 0, 0, a);
    int r, g, b;
    image *chosen = nullptr;
    get_image_select_choice(control, &r, &g, &b, &chosen);
    EXPECT_EQ(chosen, a);
    EXPECT_EQ(find_image_select_candidate(control, u"1 - Sky"), image_key_first_candidate);
    // The choice is kept as text, not as a pointer. After the rename no candidate carries the old
    // text, so the lookup gives null although the image still exists.
    copy_text_limited(a->caption, u"Clouds", 10);
    get_image_select_choice(control, &r, &g, &b, &chosen);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(find_image_select_candidate(control, u""), 0);
    // Without an image the colour comes back, a negative value in all three parts.
    set_image_select_choice(control, -2, 0, 0, nullptr);
    get_image_select_choice(control, &r, &g, &b, &chosen);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(b, -2);
    set_image_select_choice(control, 10, 20, 30, nullptr);
    get_image_select_choice(control, &r, &g, &b, &chosen);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    DestroyWindow(control);
}

TEST_F(image_menus_test, select_solid_color_opens_the_colour_picker_and_raises_it_when_open)
{
    // A starting red of 10 makes the choice a solid colour. With the default of -1 it would be "No
    // Image", for which no picker opens.
    HWND control = make_select(-1, -1, -1, 0, 10);
    EXPECT_EQ(FindWindowW(u"color select", nullptr), nullptr);
    // Sends what the menu would send for its colour entry, so no menu has to be opened.
    SendMessageW(control, image_menu_choice_message, 0, image_key_color);
    HWND picker = FindWindowW(u"color select", nullptr);
    ASSERT_NE(picker, nullptr);
    char16_t title[64] = {};
    GetWindowTextW(picker, title, 64);
    EXPECT_EQ(std::u16string(title), u"Color");
    // Chosen again: the same picker, not a second one.
    SendMessageW(control, image_menu_choice_message, 0, image_key_color);
    EXPECT_EQ(FindWindowW(u"color select", nullptr), picker);
    close_image_select_picker(control);
    EXPECT_EQ(FindWindowW(u"color select", nullptr), nullptr);
    // "No Image" opens none.
    set_image_select_choice(control, -1, 0, 0, nullptr);
    SendMessageW(control, image_menu_choice_message, 0, image_key_color);
    EXPECT_EQ(FindWindowW(u"color select", nullptr), nullptr);
    // The control takes its picker with it.
    set_image_select_choice(control, 1, 2, 3, nullptr);
    SendMessageW(control, image_menu_choice_message, 0, image_key_color);
    EXPECT_NE(FindWindowW(u"color select", nullptr), nullptr);
    DestroyWindow(control);
    EXPECT_EQ(FindWindowW(u"color select", nullptr), nullptr);
}

TEST_F(image_menus_test, the_list_opens_scrolled_to_its_selection_and_keys_move_it)
{
    struct
    {
        // The expected first row is the smaller of the selection and the count minus 12 visible
        // rows, but at least 0. For 13 entries with 5 selected that is min(5, 1) = 1; for 30 with
        // 20 selected it is min(20, 18) = 18. Twelve entries or fewer do not scroll.
        int count, selected, first;
    } opening[] = {{13, 0, 0}, {13, 12, 1}, {13, 5, 1}, {12, 11, 0}, {11, 10, 0}, {30, 20, 18}, {30, -1, 0}};
    for (const auto &c : opening)
    {
        const list_menu m = record_of(c.count, c.selected);
        EXPECT_EQ(m.first_visible, c.first) << c.count << " entries, selected " << c.selected;
    }

    list_menu m = record_of(13, 0);
    // End goes to entry 12, the last of 13. With twelve rows in view this needs the first row at
    // 1, and the key reports that the list stays open.
    EXPECT_EQ(apply_list_menu_key(&m, VK_END), list_menu_stay);
    EXPECT_EQ(m.highlighted, 12);
    EXPECT_EQ(m.first_visible, 1); // one row down
    apply_list_menu_key(&m, VK_HOME);
    EXPECT_EQ(m.highlighted, 0);
    EXPECT_EQ(m.first_visible, 0);
    // Twelve steps from entry 0 reach entry 12. The list has to scroll along by one row, or the
    // last entry would be highlighted out of sight.
    for (int i = 0; i < 12; i++)
        apply_list_menu_key(&m, VK_DOWN);
    EXPECT_EQ(m.highlighted, 12);
    EXPECT_EQ(m.first_visible, 1);
    apply_list_menu_key(&m, VK_DOWN); // nothing below the last
    EXPECT_EQ(m.highlighted, 12);
    // With false the wheel moves the highlight towards the start, and the view follows it back to
    // row 0.
    for (int i = 0; i < 12; i++)
        apply_list_menu_wheel(&m, false);
    EXPECT_EQ(m.highlighted, 0);
    EXPECT_EQ(m.first_visible, 0);
    EXPECT_EQ(apply_list_menu_key(&m, VK_RETURN), list_menu_choose);
    EXPECT_EQ(apply_list_menu_key(&m, VK_ESCAPE), list_menu_dismiss);

    // A highlight on no entry chooses nothing and Up brings it back onto the list.
    list_menu one = record_of(1, 0);
    // With one entry the sole valid index is 0, so 1 is just past the end. Return has to check
    // both ends of the range, as the case with -1 below shows for the other side.
    one.highlighted = 1;
    EXPECT_EQ(apply_list_menu_key(&one, VK_RETURN), list_menu_stay);
    apply_list_menu_key(&one, VK_UP);
    EXPECT_EQ(one.highlighted, 0);
    one.highlighted = -1;
    EXPECT_EQ(apply_list_menu_key(&one, VK_SPACE), list_menu_stay);
}

TEST_F(image_menus_test, thirteen_entries_show_twelve_rows_with_a_scroll_bar_and_end_chooses_the_last)
{
    // Eleven images and the two fixed entries make 13, one more than the twelve rows that fit, so
    // a scroll bar is needed.
    for (int i = 0; i < 11; i++)
        picture(u"Layer", pixel_type_rgb24, 20, 20);
    HWND control = make_select(-1, -1, -1);
    RECT box{};
    GetClientRect(control, &box);
    // The box is the square of side 2h before the last spacing.
    press(control, box.right - box.bottom / 2 - 6, box.bottom / 2);
    // Pressing the box fills this global handle, and the menu clears it again when it closes. It
    // is asserted because the record is read through it next.
    ASSERT_TRUE(open_image_menu_window);
    list_menu *m = get_list_menu(open_image_menu_window);
    ASSERT_EQ(m->count, 13); // "No Image", "Load..." and eleven images
    EXPECT_EQ(std::u16string(m->entries[0].text), u"No Image");
    EXPECT_EQ(std::u16string(m->entries[1].text), u"Load...");
    RECT r{};
    GetWindowRect(open_image_menu_window, &r);
    // The window is twelve rows high, not thirteen, plus two pixels.
    EXPECT_EQ(r.bottom - r.top, 12 * m->row_height + 2);
    int with_bar = 0, height = 0;
    get_list_menu_size(m, &with_bar, &height);
    // The live record is lowered to 12 entries just to measure the width without a scroll bar. The
    // count has to be restored before the keys below, or End would stop at entry 11.
    m->count = 12;
    int without_bar = 0;
    get_list_menu_size(m, &without_bar, &height);
    m->count = 13;
    EXPECT_EQ(with_bar - without_bar, m->font.button_size + 2);

    SendMessageW(open_image_menu_window, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(m->first_visible, 1);
    EXPECT_EQ(m->highlighted, 12);
    // Drops the messages of opening and moving, so that the next check sees those of the choice
    // alone.
    take_sent();
    SendMessageW(open_image_menu_window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(open_image_menu_window, nullptr);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{image_select_changed_message, 77, 0}}));
    int cr, cg, cb;
    image *chosen = nullptr;
    get_image_select_choice(control, &cr, &cg, &cb, &chosen);
    ASSERT_TRUE(chosen);
    // Images are listed newest first, so the last row is the first picture made, which got index
    // 1.
    EXPECT_EQ(chosen->index, 1); // the oldest comes last
    DestroyWindow(control);
}

TEST_F(image_menus_test, a_picked_image_is_chosen_when_offered_and_beeps_otherwise)
{
    image *gray = picture(u"Gray", pixel_type_gray8, 20, 20);
    image *rgb = picture(u"Colour", pixel_type_rgb24, 20, 20);
    // Mask bit 3 keeps the gray image out, and the colour mode of -1 removes the colour entry.
    // That leaves one image to offer.
    HWND control = make_select(1 << 3, -1, -1, -1);
    HWND menu = fill_image_menu(control);
    // Key 0 belongs to no entry, so the menu opens without a highlight.
    show_image_menu(menu, 0);
    list_menu *m = get_list_menu(menu);
    ASSERT_EQ(m->count, 2); // no colour entry: "Load..." and the colour image
    EXPECT_EQ(m->highlighted, -1);
    const int beeps = headless_beep_count();
    // The gray image exists but is not among the entries. The menu beeps once and stays open, so
    // the user can pick another.
    SendMessageW(menu, pick_image_message, (WPARAM)gray, 0);
    EXPECT_EQ(headless_beep_count(), beeps + 1);
    EXPECT_EQ(open_image_menu_window, menu);
    take_sent();
    // The colour image is on the list, so the pick acts like choosing its row: the menu closes and
    // the owner is told once.
    SendMessageW(menu, pick_image_message, (WPARAM)rgb, 0);
    EXPECT_EQ(open_image_menu_window, nullptr);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{image_select_changed_message, 77, 0}}));

    menu = fill_image_menu(control);
    // The first candidate sits in row 1, because "Load..." takes row 0 here.
    show_image_menu(menu, image_key_first_candidate);
    EXPECT_EQ(get_list_menu(menu)->highlighted, 1);
    SendMessageW(menu, pick_image_message, 0, 0); // a click on empty space
    EXPECT_EQ(open_image_menu_window, nullptr);
    EXPECT_TRUE(take_sent().empty());
    DestroyWindow(control);
}

TEST_F(image_menus_test, load_chooses_a_fitting_file_and_never_one_past_the_candidate_list)
{
    // 257 open images: the list keeps the first 256 found, so the newest is left out.
    image *oldest = picture(u"Oldest", pixel_type_rgb24, 8, 8);
    // The path ties this open image to a file name. Loading "oldest.bmp" later finds the image by
    // it, and the file itself is not written by this test.
    copy_text(settings.wide_file("oldest.bmp").c_str(), oldest->default_save_as_pathname, max_path_length);
    // Adds as many images as the list can hold, on top of the oldest one. The indices run from 1
    // to 257; the list keeps 1 to 256, so its first element has index 256.
    for (int i = 0; i < max_image_select_candidates; i++)
        picture(u"Open", pixel_type_rgb24, 8, 8);
    HWND control = make_select(1 << 3, -1, -1, -1);
    image *found[max_image_select_candidates];
    ASSERT_EQ(get_image_select_candidates(control, found), max_image_select_candidates);
    EXPECT_EQ(found[0]->index, max_image_select_candidates);
    EXPECT_EQ(found[max_image_select_candidates - 1], oldest);

    // Writes a small picture of the given type to disk and returns its path. The table below calls
    // it while it is being built, so the files exist before the first round.
    auto write_file = [&](const char *name, uint32_t type)
    {
        pixel_buffer p{};
        EXPECT_FALSE(alloc_pixel_buffer(&p, type, 6, 4, 72.0));
        const std::u16string path = settings.wide_file(name);
        EXPECT_FALSE(write_bmp_file(path.c_str(), &p, false, false));
        free_pixel_buffer(&p);
        return path;
    };
    // From here on the Open dialog is answered by the hook, which reads chooser_answer. Each round
    // therefore sets the path before it sends the message.
    headless_set_file_chooser_hook(answer_chooser, nullptr);
    struct
    {
        std::u16string path;
        const char16_t *refusal; // null: the file becomes the choice
    } cases[] = {
        {write_file("gray.bmp", pixel_type_gray8), u"Image is wrong type for transformation: gray.bmp"},
        {write_file("colour.bmp", pixel_type_rgb24), u"Too many images to choose from: colour.bmp"},
        {settings.wide_file("oldest.bmp"), nullptr}, // open already, and among the candidates
        {u"", nullptr},                              // cancelled: the choice stays
    };
    // Carries the last accepted choice from round to round. It is null for the two refused files
    // and the oldest image for the cancelled dialog, which must leave that choice alone.
    image *chosen_before = nullptr;
    for (const auto &c : cases)
    {
        chooser_answer = c.path;
        boxes.clear();
        take_sent();
        SendMessageW(control, image_menu_choice_message, image_menu_id, image_key_load);
        int r, g, b;
        image *chosen = nullptr;
        get_image_select_choice(control, &r, &g, &b, &chosen);
        // A refusal and a cancel both keep the old choice and send nothing to the owner. They
        // differ in the message box: a refusal shows one, a cancel shows none.
        if (c.refusal || c.path.empty())
        {
            EXPECT_EQ(chosen, chosen_before) << utf16_to_utf8(c.path);
            EXPECT_TRUE(take_sent().empty());
            EXPECT_EQ(boxes, c.refusal ? std::vector<std::u16string>{c.refusal} : std::vector<std::u16string>{});
        }
        else
        {
            EXPECT_EQ(chosen, oldest);
            EXPECT_EQ(take_sent(), (std::vector<sent_message>{{image_select_changed_message, 77, 0}}));
            EXPECT_TRUE(boxes.empty());
            chosen_before = chosen;
        }
    }
    // The answer lives outside the fixture, so it is emptied here to keep it from reaching a later
    // test.
    chooser_answer.clear();
    boxes.clear();
    DestroyWindow(control);
}

TEST_F(image_menus_test, the_mask_menu_opens_on_its_second_entry_with_the_cursor_on_it)
{
    // The 1004 is the id under which the menu reports to its owner. The number given with each
    // item is its key, which need not match its position.
    HWND menu = open_mask_menu(200, 200, parent, 1004);
    add_mask_menu_item(menu, 0, nullptr, u"Help");
    add_mask_menu_item(menu, 7, nullptr, u"New mask...");
    add_mask_menu_item(menu, 9, nullptr, u"Reset");
    // The cursor is placed before the menu is shown, so the start position is known.
    headless_mouse_move(300, 300);
    show_mask_menu(menu);
    list_menu *m = get_list_menu(menu);
    // The selection stays on the first entry while the highlight starts on the second, so the two
    // have to be kept apart.
    EXPECT_EQ(m->selected, 0);
    EXPECT_EQ(m->highlighted, 1);
    RECT r{};
    GetWindowRect(menu, &r);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Row 1 covers the heights from one to two row heights below the top edge. The cursor position
    // is read after showing, and it must lie inside that band.
    EXPECT_GE(cursor.y, r.top + m->row_height);
    EXPECT_LT(cursor.y, r.top + 2 * m->row_height);
    take_sent();
    SendMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // The owner gets the key 7 of "New mask...", not its row number 1.
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{mask_menu_choice_message, 1004, 7}}));
    EXPECT_FALSE(IsWindow(menu));
}

TEST_F(image_menus_test, a_one_entry_mask_menu_highlights_and_sends_only_that_entry)
{
    HWND menu = open_mask_menu(200, 200, parent, 1004);
    // With a single item there is no second row to start on, so the highlight has to fall back to
    // row 0.
    add_mask_menu_item(menu, 5, nullptr, u"Solid Gray...");
    show_mask_menu(menu);
    EXPECT_EQ(get_list_menu(menu)->highlighted, 0);
    take_sent();
    // Down at the last entry leaves the highlight where it is, so Return still sends key 5.
    SendMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(take_sent(), (std::vector<sent_message>{{mask_menu_choice_message, 1004, 5}}));
}

TEST_F(image_menus_test, a_mask_menu_at_the_right_edge_moves_left_into_the_work_area)
{
    HWND menu = open_mask_menu(200, 200, parent, 1004);
    add_mask_menu_item(menu, 0, nullptr, u"Help");
    add_mask_menu_item(menu, 1, nullptr, u"A long entry that needs room on the screen");
    // This point is 10 pixels from the right edge and 20 above the end of the work area. The menu
    // needs more room than that both ways, so it has to move left and up.
    headless_mouse_move(1590, 940);
    show_mask_menu(menu);
    RECT r{};
    GetWindowRect(menu, &r);
    EXPECT_LE(r.right, 1600);
    EXPECT_LE(r.bottom, 960);
    // Ten seconds without activity close it without a choice.
    take_sent();
    // The timer message is sent directly, so the test does not have to wait for the time to pass.
    SendMessageW(menu, WM_TIMER, 103, 0);
    EXPECT_FALSE(IsWindow(menu));
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(image_menus_test, an_outside_click_closes_the_mask_menu_without_a_choice)
{
    HWND menu = open_mask_menu(200, 200, parent, 1004);
    // Twenty entries exceed the twelve visible rows, which gives the menu the scroll bar used
    // below.
    for (int i = 0; i < 20; i++)
        add_mask_menu_item(menu, i, nullptr, u"Source");
    headless_mouse_move(300, 300);
    show_mask_menu(menu);
    list_menu *m = get_list_menu(menu);
    EXPECT_EQ(m->first_visible, 0);
    // The down arrow of the scroll bar moves one row.
    RECT client{};
    GetClientRect(menu, &client);
    SendMessageW(menu, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 2, client.bottom - 2));
    EXPECT_EQ(m->first_visible, 1);
    // Releasing the button over the scroll bar must not count as choosing a row, so the menu is
    // still open afterwards.
    SendMessageW(menu, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 2, client.bottom - 2));
    EXPECT_TRUE(IsWindow(menu));
    take_sent();
    // Negative client coordinates lie above and to the left of the menu, so this press is outside
    // it.
    SendMessageW(menu, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-20, -20));
    EXPECT_FALSE(IsWindow(menu));
    EXPECT_TRUE(take_sent().empty());
}
