// The image browser window in the frame headless: its place in each frame layout, its bars,
// the clicks on a cell's marks, and a picture of a branching workspace kept as a screenshot.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/control_messages.h"
#include "controls/image_info_window.h"
#include "controls/interface_bitmaps.h"
#include "controls/progress_windows.h"
#include "display/image_browser.h"
#include "display/tree_view.h"
#include "files/bmp.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "foundation/one_shot_output.h"
#include "foundation/session.h"
#include "image/tree_branches.h"
#include "image/tree_hooks.h"
#include "scripts/script_state.h"
#include "shell/browser_window.h"
#include "shell/caption_dialog.h"
#include "shell/display_modes.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/control_layout.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Drives a headless frame with its image browser and checks what the browser draws, lays out and
// selects. The fixture builds the frame afresh for a test, with a settings folder of its own.
// Tests build a small tree with picture() and step(), lay it out with relayout_browser(), let
// pump() deliver and paint, and then click or send messages and read the result back. That order
// matters because click positions come from the browser_x and browser_y that a layout leaves in
// the images. The tree, the current image, the theme, the session and the frame layout are shared
// program state, so a test that depends on a value sets it first.
struct browser_window_test : image_tree_test
{
    temp_folder folder;
    HWND frame = nullptr;

    // The settings folder is set before the interface bitmaps are written, since they go into its
    // Bitmaps folder. The layout values follow the defaults so that the defaults cannot replace
    // them, and precede CreateWindowExW because tests measure the browser straight after this,
    // without setting a layout themselves.
    void SetUp() override
    {
        image_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
        ASSERT_EQ(write_missing_interface_bitmaps(), 0);
        set_default_theme();
        set_default_preferences();
        set_default_session_state();
        frame_layout = 0;
        browser_fraction = 0.4;
        side_by_side = false;
        display_mode = 1;
        install_display_mode_calls();
        register_frame_class();
        frame = CreateWindowExW(0, frame_class_name, u"Lumora", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_TRUE(frame);
        ShowWindow(frame, SW_SHOW);
        pump();
    }

    void TearDown() override
    {
        if (frame_window)
            DestroyWindow(frame_window);
        // Destroying the frame marks the program as shutting down; the next test starts afresh.
        frame_shutting_down = false;
        current_image_calls = {};
        image_tree_test::TearDown();
    }

    // Empties the message queue without waiting, then has both windows paint at once, so a test
    // can read pixels and counters on the next line. The loop runs first because a dispatched
    // message may change the layout or invalidate more. The browser is looked up anew on each
    // call, as a message may have destroyed or replaced it.
    void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        UpdateWindow(frame);
        if (image_browser_window)
            UpdateWindow(image_browser_window);
    }

    // Makes a top-level image and replaces the output it came with by one of the asked size,
    // freeing the old buffer first. The caption and size are the test's handles on it: views are
    // carried between images of equal size, and print images are told by caption.
    image *picture(const char16_t *caption, int width, int height, uint8_t r, uint8_t g, uint8_t b)
    {
        image *img = top(caption);
        free_pixel_buffer(&img->output);
        alloc_pixel_buffer(&img->output, pixel_type_rgb24, width, height, 72.0);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
            {
                // Pixels are stored blue, green, red, hence b in p[0] and r in p[2]. The ramp k
                // runs from 0 at the top left to just under 255: for 60 x 40, the last pixel has
                // (59 + 39) * 255 / 100 = 249, so r = 200 becomes 200 * 249 / 255 = 195.
                uint8_t *p = img->output.rows[y] + 3 * x;
                // A diagonal ramp so that the thumbnails show something.
                const int k = (x + y) * 255 / (width + height);
                p[0] = uint8_t(b * k / 255);
                p[1] = uint8_t(g * k / 255);
                p[2] = uint8_t(r * k / 255);
            }
        return img;
    }

    // The new image gets a copy of its parent's pixels, so a chain of steps has one size
    // throughout. No command is run to make the output.
    image *step(image *parent, const char16_t *caption)
    {
        image *img = after(parent, caption);
        copy_pixel_buffer(&parent->output, &img->output);
        return img;
    }
};

} // namespace

// A step multiplies or divides by the fourth root of two, so four steps double the zoom. A step
// that would leave the range is refused and the value stays as it was, not clamped: 8.0 goes to
// 9.51, but 9.5 would reach 11.3 and 0.11 would fall to 0.0925, so both stay.
TEST(thumbnail_zoom, steps_stay_strictly_between_a_tenth_and_ten)
{
    struct
    {
        double from;
        bool larger;
        bool changes;
    } cases[] = {{1.0, true, true}, {1.0, false, true},   {9.5, true, false},
                 {8.0, true, true}, {0.11, false, false}, {0.2, false, true}};
    for (const auto &c : cases)
    {
        double z = c.from;
        EXPECT_EQ(step_thumbnail_zoom(&z, c.larger), c.changes) << c.from << (c.larger ? " in" : " out");
        if (c.changes)
            EXPECT_NEAR(z, c.larger ? c.from * 1.189207115002721 : c.from / 1.189207115002721, 1e-12);
        else
            EXPECT_EQ(z, c.from);
    }
}

TEST_F(browser_window_test, the_browser_follows_the_frame_layout_and_closing_it_apart_shows_the_image)
{
    ASSERT_TRUE(image_browser_window);
    RECT r{};
    GetWindowRect(image_browser_window, &r);
    RECT client{};
    GetClientRect(frame, &client);
    // In layout 0 the browser takes browser_fraction of the client width, rounded, less one font
    // spacing. With a client width of 1000 that is 400 minus the spacing.
    EXPECT_EQ(r.right - r.left, (int)std::lround(client.right * 0.4) - frame_font.spacing);
    EXPECT_TRUE(IsWindowVisible(image_browser_window));

    // Layout 3 makes the browser a window apart, with a title and without WS_CHILD. Closing it
    // there moves the frame to layout 1, while the same message to the child browser of layout 0
    // changes nothing.
    set_frame_layout(3);
    ASSERT_TRUE(image_browser_window);
    char16_t title[32] = {};
    GetWindowTextW(image_browser_window, title, 31);
    EXPECT_EQ(std::u16string(title), u"Image Browser");
    EXPECT_EQ(GetWindowLongW(image_browser_window, GWL_STYLE) & WS_CHILD, 0);

    SendMessageW(image_browser_window, WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(frame_layout, 1);
    EXPECT_EQ(session.current_view, 1);

    set_frame_layout(0);
    ASSERT_TRUE(image_browser_window);
    SendMessageW(image_browser_window, WM_CLOSE, 0, 0); // a child browser stays
    EXPECT_EQ(frame_layout, 0);
    EXPECT_TRUE(IsWindow(image_browser_window));
}

TEST_F(browser_window_test, a_right_click_on_the_bypass_mark_toggles_bypass_without_changing_the_current_image)
{
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *levels = step(photo, u"Levels");
    image *curves = step(levels, u"Curves");
    select_image(curves);
    relayout_browser();
    pump();
    // browser_x and browser_y are positions in the whole tree, so the scroll offset is taken off
    // to get window positions. A negative offset counts as zero: at browser_x 50 and scroll_x -10
    // the click goes to 52, not 62. The 2 pixels added land inside the mark in the cell's top left
    // corner.
    const int x = levels->browser_x - std::max(tree_view.scroll_x, 0) + 2;
    const int y = levels->browser_y - std::max(tree_view.scroll_y, 0) + 2;

    // The last argument tells the kind of click, 2 for the right button and 0 for a plain one. The
    // return value is the image that took the click, or null when nothing there answers to it.
    EXPECT_EQ(handle_browser_click(x, y, 2), levels);
    EXPECT_EQ(levels->bypass_state, bypass_on);
    EXPECT_EQ(current_image, curves);

    // A plain click on it makes it current as well.
    EXPECT_EQ(handle_browser_click(x, y, 0), levels);
    EXPECT_EQ(levels->bypass_state, bypass_active);
    EXPECT_EQ(current_image, levels);

    // Top-level images have no bypass.
    const int tx = photo->browser_x - std::max(tree_view.scroll_x, 0) + 2;
    const int ty = photo->browser_y - std::max(tree_view.scroll_y, 0) + 2;
    EXPECT_EQ(handle_browser_click(tx, ty, 2), nullptr);
    EXPECT_EQ(photo->bypass_state, bypass_top_level);
}

TEST_F(browser_window_test, the_zoom_buttons_resize_the_columns_and_remake_the_thumbnails)
{
    picture(u"Photo", 60, 40, 200, 100, 50);
    relayout_browser();
    pump();
    const int before = tree_view.column_width;
    // Taken after the pump, so the first thumbnail is already counted. With one picture in the
    // tree, a zoom step must add exactly one more.
    const int made = tree_view.thumbnails_made;
    SendMessageW(image_browser_window, image_bar_click_message, browser_zoom_bar_id, 0);
    pump();
    EXPECT_GT(tree_view.column_width, before);
    EXPECT_NEAR(session.thumbnail_zoom_factor, 1.189207115002721, 1e-12);
    EXPECT_EQ(tree_view.thumbnails_made, made + 1);
    SendMessageW(image_browser_window, image_bar_click_message, browser_zoom_bar_id, 1);
    pump();
    EXPECT_EQ(tree_view.column_width, before);
}

TEST_F(browser_window_test, a_workspace_with_a_splitter_and_three_branches_is_drawn_and_kept_as_a_screenshot)
{
    set_frame_layout(2);
    ASSERT_TRUE(image_browser_window);
    image *photo = picture(u"Harbour", 120, 80, 60, 140, 220);
    image *levels = step(photo, u"Levels");
    // The first call puts a splitter with two branches below Levels, and the second, made on the
    // splitter itself, adds a third branch. Both return false on success.
    ASSERT_FALSE(add_side_branch(levels));
    image *splitter = peek_current_child(levels);
    ASSERT_FALSE(add_side_branch(splitter));
    const char16_t *names[] = {u"Sharpen", u"Blur", u"Curves"};
    // step() copies the output of the branch node; the pixels of Levels then replace it, so all
    // three thumbnails have a picture to show whatever the branch holds.
    for (int i = 0; i < 3; i++)
        copy_pixel_buffer(&levels->output, &step(splitter->children[i], names[i])->output);
    select_image(splitter->children[1]->children[0]);
    picture(u"Sky", 90, 60, 230, 120, 40);
    relayout_browser();
    pump();

    // The connector crosses from the splitter's centre to the third branch's centre.
    const int w = tree_view.column_width, h = tree_view.text_height, s = tree_view.spacing;
    // The bar lies one and a half spacings below the splitter's text row. The product is taken
    // before the division, so a spacing of 5 gives 15 / 2 = 7; with a text height of 20 the bar is
    // then 27 pixels below the splitter's top.
    const int bar_y = splitter->browser_y + h + 3 * s / 2;
    const theme_color &c = theme.thumbnail_connector;
    const COLORREF connector = RGB(c.r, c.g, c.b);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(headless_get_pixel(image_browser_window, splitter->children[i]->browser_x + w / 2, bar_y), connector)
            << i;
    EXPECT_FALSE(headless_save_png(image_browser_window, screenshot_path("tree_view_branches.png").c_str()));
}

TEST_F(browser_window_test, a_load_lays_out_and_paints_the_growing_tree_a_logarithmic_number_of_times)
{
    set_frame_layout(2);
    ASSERT_TRUE(image_browser_window);
    image *last = picture(u"Harbour", 40, 30, 60, 140, 220);
    relayout_browser();
    pump();
    // Each step of a load asks for a layout and repaints; a whole-tree layout each time made
    // loading quadratic.
    const image_tree_hooks kept = tree_hooks;
    // The throttled relayout replaces the hook the fixture had, and the copy in kept is put back
    // at the end, since the hooks outlive this test. script_loading has to be set as well: it is
    // what makes the throttle hold back.
    tree_hooks.relayout_browser = relayout_browser_unless_loading;
    script_state.script_loading = 1;
    script_state.images_loaded = 0;
    const int before = tree_view.layouts_made;
    constexpr int steps = 400;
    for (int i = 0; i < steps; i++)
    {
        last = step(last, u"Step");
        script_state.images_loaded++;
        call_relayout_browser();
        pump();
    }
    const int during = tree_view.layouts_made - before;
    EXPECT_GT(during, 16) << "the tree still grows on the screen";
    // From 16 images to 400 is about 4.6 doublings, so sixteen layouts for each come to some 74.
    // Even with one for each of the first 16 images, that is about 90, below the bound of 100,
    // where one per step would be 400.
    EXPECT_LT(during, 100) << "about sixteen layouts for each doubling of the tree, not one per step";

    // The end of the load lays out the finished tree.
    script_state.script_loading = 0;
    call_relayout_browser();
    pump();
    // Clearing script_loading lets the next request through in full. Exactly one more layout shows
    // that the finished tree is laid out, and laid out once.
    EXPECT_EQ(tree_view.layouts_made - before, during + 1);
    EXPECT_GT(last->browser_y, image_root->children[0]->browser_y);
    tree_hooks = kept;
}

namespace
{

// Carries the answers into the idle hook and the dialog's title back out. A title that is not
// empty also marks the dialog as answered.
struct caption_answer
{
    const char16_t *caption;
    const char16_t *comment;
    std::u16string title;
};

// Runs from the idle hook while the dialog is open, possibly many times, so it returns early until
// a window is active and again once the title is stored. The title is stored before OK is sent, so
// a further idle call during the closing does not answer twice. The WM_COMMAND has the form of a
// button click: the id with a zero notification code, and the button's handle.
void answer_caption_dialog(void *context)
{
    auto *answer = (caption_answer *)context;
    HWND dialog = GetActiveWindow();
    if (!dialog || !answer->title.empty())
        return;
    char16_t title[100];
    GetWindowTextW(dialog, title, 100);
    answer->title = title;
    SetDlgItemTextW(dialog, 201, answer->caption);
    SetDlgItemTextW(dialog, 202, answer->comment);
    SendMessageW(dialog, WM_COMMAND, IDOK, (LPARAM)GetDlgItem(dialog, IDOK));
}

} // namespace

TEST_F(browser_window_test, the_caption_dialog_names_the_node_and_an_empty_comment_removes_the_mark)
{
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *levels = step(photo, u"Levels");
    ASSERT_FALSE(add_side_branch(levels));
    image *branch = peek_current_child(levels)->children[1];
    branch->comment = duplicate_text(u"try warmer");
    // The dialog of the current image answered with OK; its title.
    auto answer_with = [](const char16_t *caption, const char16_t *comment)
    {
        caption_answer answer{caption, comment, u""};
        // The hook has to be in place first, because show_caption_dialog() does not return until
        // the dialog is answered. It is removed before the return since it points at answer, which
        // lives on this stack.
        headless_set_idle_hook(answer_caption_dialog, &answer);
        show_caption_dialog();
        headless_set_idle_hook(nullptr, nullptr);
        return answer.title;
    };
    select_image(branch);
    EXPECT_EQ(answer_with(u"Warm", u""), u"Change Branch Caption or Comment");
    EXPECT_EQ(std::u16string(branch->caption), u"Warm");
    EXPECT_EQ(branch->comment, nullptr);

    select_image(levels);
    EXPECT_EQ(answer_with(u"Levels 2", u"lifted\r\nshadows"), u"Change Transformation Caption or Comment");
    ASSERT_TRUE(levels->comment);
    EXPECT_EQ(std::u16string(levels->comment), u"lifted\r\nshadows");
}

// The result is true on failure, here with an empty tree, and false on success. Converting from
// Levels reuses the top-level node: the photo object itself becomes the Copy and the current
// image, and Levels stays below it, so the pointers held here remain good.
TEST_F(browser_window_test, convert_to_copy_keeps_the_output_and_the_first_step_below_it)
{
    EXPECT_TRUE(convert_to_copy());
    EXPECT_TRUE(reported("No image to convert"));
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *levels = step(photo, u"Levels");
    step(levels, u"Curves");
    select_image(levels);
    EXPECT_FALSE(convert_to_copy());
    EXPECT_EQ(image_root->children[0], photo);
    EXPECT_EQ(std::u16string(photo->caption), u"Copy");
    EXPECT_EQ(std::u16string(photo->command_line), u"copy 0 display 1 sync_scroll 1");
    EXPECT_EQ(photo->child_count, 1);
    EXPECT_EQ(photo->children[0], levels);
    EXPECT_EQ(levels->parent, photo);
    EXPECT_EQ(photo->input_count, 4);
    EXPECT_EQ(photo->output.width, 60);
    EXPECT_EQ(current_image, photo);
}

TEST_F(browser_window_test, clicks_are_ignored_while_a_progress_window_runs)
{
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *levels = step(photo, u"Levels");
    select_image(levels);
    relayout_browser();
    pump();
    // The middle of the photo's text row, clear of the corner marks. The same point is clicked
    // twice, so the second click, which selects the photo, proves that the first was refused for
    // working_flag and not for a miss.
    const int x = photo->browser_x - std::max(tree_view.scroll_x, 0) + tree_view.column_width / 2;
    const int y = photo->browser_y - std::max(tree_view.scroll_y, 0) + tree_view.text_height / 2;
    working_flag = 1;
    EXPECT_EQ(handle_browser_click(x, y, 0), nullptr);
    EXPECT_EQ(current_image, levels);
    working_flag = 0;
    EXPECT_EQ(handle_browser_click(x, y, 0), photo);
    EXPECT_EQ(current_image, photo);
}

TEST_F(browser_window_test, a_right_click_on_an_input_cell_shows_that_input_and_its_information)
{
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *sky = picture(u"Sky", 60, 40, 20, 100, 200);
    image *blend = after(photo, u"Blend", 0, 1);
    blend->inputs[0] = sky;
    copy_pixel_buffer(&photo->output, &blend->output);
    select_image(photo);
    relayout_browser();
    pump();
    RECT r{};
    // The rectangle is already in window positions, so no scroll offset is taken off as it is for
    // browser_x. The one right click does two things: it makes Blend current and sets shown_input
    // to its first input, index 0.
    ASSERT_EQ(get_browser_thumbnail_rect(blend, 0, &r), 1);
    EXPECT_EQ(handle_browser_click(r.left + 2, r.top + 2, 2), blend);
    EXPECT_EQ(current_image, blend);
    EXPECT_EQ(shown_input, 0);
    EXPECT_TRUE(get_image_info_state());
}

TEST_F(browser_window_test, an_alt_click_and_an_alt_switch_of_inputs_carry_the_view_to_an_image_of_the_same_size)
{
    image *photo = picture(u"Photo", 60, 40, 200, 100, 50);
    image *twin = picture(u"Twin", 60, 40, 20, 100, 200);
    image *other = picture(u"Other", 30, 40, 20, 100, 200);
    select_image(photo);
    // The two zooms differ so that the checks can tell which view was carried over: 2.0 is the
    // image's own view, 3.0 its view as an input.
    photo->own_view = view_state{2.0, 5, 7, 60, 40, 12.0, 9.0};
    photo->input_view = view_state{3.0, 1, 1, 90, 80, 4.0, 4.0};
    relayout_browser();
    pump();
    // Alt goes down and is pumped before the click, so that it counts as held when the click is
    // handled, and is released afterwards so that later steps run without it.
    auto alt_click = [&](image *img)
    {
        const int x = img->browser_x - std::max(tree_view.scroll_x, 0) + tree_view.column_width / 2;
        const int y = img->browser_y - std::max(tree_view.scroll_y, 0) + tree_view.text_height / 2;
        headless_key(VK_MENU, true);
        pump();
        handle_browser_click(x, y, 0);
        headless_key(VK_MENU, false);
        pump();
    };
    // The pane then shows the image at the zoom it took; another size keeps its own.
    alt_click(other);
    EXPECT_NE(other->own_view.zoom, 2.0);
    // The Alt click before this made Other current, so the photo is selected again to be the
    // source of the next copy.
    select_image(photo);
    alt_click(twin);
    EXPECT_EQ(current_image, twin);
    EXPECT_EQ(twin->own_view.zoom, 2.0);

    // A bypassed current image lends its as-input view.
    image *levels = step(photo, u"Levels");
    levels->input_view = view_state{4.0, 2, 3, 10, 10, 1.0, 1.0};
    select_image(levels);
    levels->bypass_state = bypass_on;
    copy_view_to_image(twin, -1);
    EXPECT_EQ(twin->own_view.zoom, 4.0);
    copy_view_to_image(twin, 0); // only between own outputs
    EXPECT_EQ(twin->own_view.zoom, 4.0);

    // Switching the shown input with Alt: the input takes the image's view, and back.
    image *blend = after(levels, u"Blend", 0, 1);
    blend->inputs[0] = twin;
    // Gives Blend the 60 x 40 size of its input, without which the view would not be carried
    // between them.
    copy_pixel_buffer(&photo->output, &blend->output);
    blend->own_view = view_state{6.0, 0, 0, 0, 0, 30.0, 20.0};
    select_image(blend);
    headless_key(VK_MENU, true);
    pump();
    select_image_input(blend, 0);
    EXPECT_EQ(twin->own_view.zoom, 6.0);
    EXPECT_EQ(twin->input_view.zoom, 6.0);
    // Only the as-input view is changed, while the input's own view keeps 6.0. Reading 8.0 in
    // Blend afterwards shows that the way back starts from the as-input view.
    twin->input_view.zoom = 8.0;
    select_image_input(blend, -1);
    headless_key(VK_MENU, false);
    pump();
    EXPECT_EQ(blend->own_view.zoom, 8.0);
    EXPECT_EQ(blend->input_view.zoom, 8.0);
}

TEST_F(browser_window_test, after_a_dpi_change_the_browser_has_each_bar_once_at_the_new_size)
{
    const int before = tree_view.text_height;
    RECT bar{};
    GetWindowRect(GetDlgItem(image_browser_window, browser_zoom_bar_id), &bar);
    headless_set_monitor_dpi(0, 192);
    pump();
    ASSERT_TRUE(image_browser_window);
    EXPECT_GT(tree_view.text_height, before);
    EXPECT_EQ(tree_view.marks[browser_mark_on].width, tree_view.text_height);
    // The bar ids run without a gap from the first to the last, which lets a loop cover them. A
    // count of 1 rules out both a bar that was not made again and an old one left beside the new.
    for (int id = browser_horizontal_scroll_id; id <= browser_selection_bar_id; id++)
    {
        struct count_record
        {
            int id;
            int count;
        } record{id, 0};
        EnumChildWindows(
            image_browser_window,
            [](HWND child, LPARAM lparam)
            {
                auto *r = reinterpret_cast<count_record *>(lparam);
                // EnumChildWindows also visits windows nested deeper, so the parent is compared to
                // count direct children alone. The callback captures nothing, as a plain function
                // pointer requires, and gets its record through lparam.
                r->count += GetParent(child) == image_browser_window && GetDlgCtrlID(child) == r->id;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&record));
        EXPECT_EQ(record.count, 1) << id;
    }
    RECT after{};
    GetWindowRect(GetDlgItem(image_browser_window, browser_zoom_bar_id), &after);
    EXPECT_GT(after.bottom - after.top, bar.bottom - bar.top);
}

TEST_F(browser_window_test, the_stream_selection_bitmaps_take_the_theme_colours_where_the_single_one_is_coloured)
{
    theme.thumbnail_upstream_caption_background = theme_color{10, 200, 30};
    theme.thumbnail_downstream_caption_background = theme_color{220, 20, 90};
    // The bitmaps are drawn from the theme as it stands at this call, so the colours are set
    // before it.
    make_select_stream_bitmaps();
    const std::u16string bitmaps = folder.wide_file("Bitmaps");
    pixel_buffer single{}, up{}, down{};
    ASSERT_FALSE(read_bmp_file((bitmaps + u"/Select Single.bmp").c_str(), &single, false));
    ASSERT_FALSE(read_bmp_file((bitmaps + u"/Select Upstream.bmp").c_str(), &up, false));
    ASSERT_FALSE(read_bmp_file((bitmaps + u"/Select Downstream.bmp").c_str(), &down, false));
    ASSERT_EQ(single.type, pixel_type_rgb24);
    int coloured = 0, gray = 0;
    for (int y = 0; y < single.height; y++)
        for (int x = 0; x < single.width; x++)
        {
            const uint8_t *p = single.rows[y] + 3 * x, *u = up.rows[y] + 3 * x, *d = down.rows[y] + 3 * x;
            // A pixel counts as coloured when its green differs from its blue. Coloured pixels
            // must take the theme colour in both stream bitmaps, and the others must be copied
            // unchanged. The two counts below make sure both cases occurred.
            if (p[1] != p[0])
            {
                coloured++;
                ASSERT_EQ(RGB(u[2], u[1], u[0]), RGB(10, 200, 30)) << x << "," << y;
                ASSERT_EQ(RGB(d[2], d[1], d[0]), RGB(220, 20, 90)) << x << "," << y;
            }
            else
            {
                gray++;
                ASSERT_EQ(RGB(u[2], u[1], u[0]), RGB(p[2], p[1], p[0])) << x << "," << y;
            }
        }
    EXPECT_GT(coloured, 0);
    EXPECT_GT(gray, 0);
    free_pixel_buffer(&single);
    free_pixel_buffer(&up);
    free_pixel_buffer(&down);
}

// While File > Print... is open its temporary "Print" image has no close box; other captions and
// the same caption without the open window keep theirs.
TEST_F(browser_window_test, the_one_shot_print_image_cannot_be_closed_from_the_browser_while_its_window_is_open)
{
    image *print = picture(u"Print", 40, 30, 0, 0, 255);
    image *printer = picture(u"Printer", 40, 30, 0, 255, 0);
    image *exported = picture(u"Export", 40, 30, 255, 0, 0);
    const auto closable = tree_view.hooks.is_closable;
    ASSERT_NE(closable, nullptr);
    one_shot_output_open = true;
    // The hook is asked directly, with the flag standing for the open window. Export is refused
    // like Print, while Printer stays closable, so a caption that merely begins with Print is not
    // caught.
    EXPECT_FALSE(closable(print));
    EXPECT_FALSE(closable(exported));
    EXPECT_TRUE(closable(printer));
    one_shot_output_open = false;
    EXPECT_TRUE(closable(print));
}

// The separate browser window, made at either density, shows its first row of bars whole, and
// growing the window grows its client area by as much.
TEST_F(browser_window_test, the_separate_browser_shows_its_bars_and_follows_a_resize)
{
    for (const UINT dpi : {96u, 144u})
    {
        SCOPED_TRACE(dpi);
        headless_set_monitor_dpi(0, dpi);
        pump();
        set_frame_layout(3);
        pump();
        ASSERT_TRUE(image_browser_window);
        EXPECT_EQ(GetDpiForWindow(image_browser_window), dpi);
        for (const std::string &fault : find_control_layout_faults(image_browser_window))
            ADD_FAILURE() << fault;
        RECT outer{}, before{}, after{};
        GetWindowRect(image_browser_window, &outer);
        GetClientRect(image_browser_window, &before);
        // The border keeps its thickness at a given density, so 200 and 100 pixels more outside
        // must appear in full inside. A client rectangle starts at 0, so right and bottom are its
        // size.
        SetWindowPos(image_browser_window, nullptr, 0, 0, outer.right - outer.left + 200,
                     outer.bottom - outer.top + 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump();
        GetClientRect(image_browser_window, &after);
        EXPECT_EQ(after.right - before.right, 200);
        EXPECT_EQ(after.bottom - before.bottom, 100);
        set_frame_layout(0);
        // Forgets where the window stood, so the pass at 144 dpi does not open it with the size
        // left from 96 dpi.
        session.browser_window_placement = WINDOWPLACEMENT{};
        pump();
    }
}

TEST_F(browser_window_test, every_bitmap_the_program_draws_for_itself_replaces_a_link_at_its_name)
{
    // Each writer of the Bitmaps folder: the frame's borders and clipping buttons, the stream
    // selection marks and a missing interface bitmap (whose name is a dangling link).
    const std::string bitmaps = folder.file("Bitmaps"), victim = folder.file("victim");
    const char *const drawn[] = {"Preferences Border.bmp",      "Black Border.bmp",         "White Border.bmp",
                                 "Show Clipped Highlights.bmp", "Show Clipped Shadows.bmp", "Select Upstream.bmp",
                                 "Select Downstream.bmp"};
    for (const char *name : drawn)
    {
        write_bytes(victim + "/" + name, "mine");
        // The bitmap is removed first because a link cannot be made at a name already in use. The
        // target holds known bytes, so a write that went through the link would show.
        std::filesystem::remove(bitmaps + "/" + name);
        std::filesystem::create_symlink(victim + "/" + name, bitmaps + "/" + name);
    }
    std::filesystem::remove(bitmaps + "/Zoom In.bmp");
    std::filesystem::create_symlink(victim + "/new.bmp", bitmaps + "/Zoom In.bmp");
    EXPECT_FALSE(make_border_bitmaps());
    EXPECT_FALSE(make_clipping_bitmaps());
    make_select_stream_bitmaps();
    EXPECT_EQ(write_missing_interface_bitmaps(), 0);
    for (const char *name : drawn)
    {
        EXPECT_EQ(read_bytes(victim + "/" + name), "mine") << name;
        // symlink_status reports on the name itself, where status would follow a link and report
        // its target as a regular file.
        EXPECT_EQ(std::filesystem::symlink_status(bitmaps + "/" + name).type(), std::filesystem::file_type::regular)
            << name;
    }
    // A write through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(victim + "/new.bmp"));
    EXPECT_EQ(std::filesystem::symlink_status(bitmaps + "/Zoom In.bmp").type(), std::filesystem::file_type::regular);
}
