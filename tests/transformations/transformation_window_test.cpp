// The window life every transformation shares, through the small test transformation Add
// Level: new and edited images, OK, Apply, Cancel, Auto Preview, the button row, the Settings
// menus and the program's messages to the window.
#include "transformations/transformation_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/canceled_dialog.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/progress_windows.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "framework/probe.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "shell/frame_state.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/add_level.h"

namespace
{

// ---- the tests ----

class transformation_window_test : public control_test
{
protected:
    image *top = nullptr;
    image *below = nullptr; // bypassed: a recompute copies its input's pixels

    // Builds the smallest tree that shows an effect downstream: top, with every pixel 10, and
    // below under it. Add Level adds its strength to the level, so a new image at strength 20
    // gives 30, and most pixel checks in these tests follow from that sum. The globals are reset
    // first because they outlive a test.
    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        window_hooks = {};
        placed.clear();
        batch_running = 0;
        add_level_process_count = 0;
        ASSERT_FALSE(create_image_root());
        // The tree and buffer functions return false on success, hence ASSERT_FALSE throughout.
        ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, pixel_type_gray8, 4, 3, 72.0));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++)
                top->output.rows[y][x] = 10;
        ASSERT_FALSE(insert_image_after(&below, top, 1, 0, 0, 0, bypass_active, u"Below"));
        replace_text(&below->command_line, u"count_test 1.0");
        below->bypass_state = 1;
        // The output of below starts as a copy of its input, so it reads 10 until a recompute
        // brings it something else.
        ASSERT_FALSE(copy_pixel_buffer(&top->output, &below->output));
    }

    void TearDown() override
    {
        destroy_image_root();
        window_hooks = {};
        frame_window = nullptr;
        control_test::TearDown();
    }

    // The commands whose windows the placement hook was asked to place.
    static inline std::vector<std::u16string> placed;
    // Static, so that it can be installed as a plain function in window_hooks; that is also why
    // the list it fills is static.
    static void record_placement(HWND, const char16_t *command) { placed.push_back(command); }

    // A new image after parent (top by default); returns it.
    image *open_new(image *parent = nullptr, const transformation_window_steps *steps = &add_level_window)
    {
        // A count of 0 with no arguments opens a new image. The call does not hand the image back,
        // so the tree is walked for the one that has a window, which works as long as no other
        // window is open.
        EXPECT_EQ(open_transformation_window(steps, parent ? parent : top, 0, nullptr), 0);
        image *made = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Passes the image's own command line back as arguments, which is what separates editing an
    // image from inserting a new one after it. The ASSERT leaves only this helper, not the test
    // that called it.
    void open_for_editing(image *img, const transformation_window_steps *steps = &add_level_window)
    {
        arg_list args;
        split_args(&args, img->command_line);
        EXPECT_EQ(open_transformation_window(steps, img, args.count, args.tokens), 0);
        ASSERT_NE(img->window, nullptr);
    }

    // The 1 stands in for a control's handle: Windows sends a nonzero lParam with WM_COMMAND from
    // a control and zero from a menu, as the menu commands in these tests do.
    static void press_button(HWND window, int id) { SendMessageW(window, WM_COMMAND, id, 1); }

    static void move_strength(HWND window, int percent)
    {
        // The slider's own units run finer than percent: 50 becomes 50 * 10008 / 100 = 5004. The
        // window gets the message as if the user had just let the slider go.
        SendMessageW(window, slider_released_message, add_level_slider_id,
                     pack_slider_values(percent * 10008 / 100, -1));
    }

    // Counts the message boxes shown while a test's own hook, which gets this field's address as
    // its context, replaces the recording one.
    int asked = 0;

    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }

    static bool has_previous() { return has_previous_settings_file(u"Add Level", u".add level"); }
};

// Opening the window already runs the first preview, so the image's output is up to date when OK
// comes. OK then has only to write the Previous file and pass the result on to the image below.
TEST_F(transformation_window_test, ok_on_a_new_image_writes_previous_and_recomputes_below)
{
    image *made = open_new();
    EXPECT_EQ(add_level_process_count, 1); // the first preview
    EXPECT_EQ(made->output.rows[0][0], 30);
    EXPECT_EQ(below->output.rows[0][0], 10); // not yet seen below
    EXPECT_FALSE(has_previous());

    press_button(made->window, button_ok);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(add_level_process_count, 1); // nothing pending: OK does not process again
    EXPECT_TRUE(has_previous());
    EXPECT_EQ(below->output.rows[0][0], 30);
    // A find result of 0 means that the line begins with this text, not merely that it contains
    // it.
    EXPECT_EQ(line_of(made).find(u"add_level 0 amount "), 0u) << utf16_to_utf8(line_of(made));
    EXPECT_NE(line_of(made).find(u" strength 20 display 1 sync_scroll 1 auto_preview 1"), std::u16string::npos);
}

TEST_F(transformation_window_test, ok_on_an_unchanged_edited_image_processes_nothing_but_writes_previous)
{
    image *made = open_new();
    press_button(made->window, button_ok);
    // The first OK wrote a Previous file. With the folder gone, one found later can only come from
    // the second OK.
    std::filesystem::remove_all(settings.path + "/Add Level");
    ASSERT_FALSE(has_previous());
    add_level_process_count = 0;

    open_for_editing(made);
    EXPECT_EQ(add_level_process_count, 0);
    EXPECT_EQ(made->editing, 1);
    below->output.rows[0][0] = 99; // a recompute would overwrite it
    press_button(made->window, button_ok);
    EXPECT_EQ(add_level_process_count, 0);
    EXPECT_TRUE(has_previous());
    EXPECT_EQ(below->output.rows[0][0], 99);
}

TEST_F(transformation_window_test, without_auto_preview_a_change_waits_and_ok_processes_once)
{
    // The new image is previewed once at strength 20 before Auto Preview goes off, so its output
    // holds 30 from here on.
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    // The button is put up first and the click message sent after it, which together stand in for
    // a user's click on the bar.
    set_image_bar_button_down(w->auto_preview_bar, 0, false);
    SendMessageW(window, image_bar_click_message, button_auto_preview, 0);
    add_level_process_count = 0;

    move_strength(window, 50);
    EXPECT_NE(line_of(made).find(u" strength 50 "), std::u16string::npos);
    EXPECT_NE(line_of(made).find(u"auto_preview 0"), std::u16string::npos);
    EXPECT_EQ(made->output.rows[0][0], 30);
    // The command line already says 50 while the pixels still show 10 + 20. The pending flag
    // records that gap, and OK relies on it to know that it must process.
    EXPECT_EQ(made->output_pending, 1);
    EXPECT_EQ(add_level_process_count, 0);

    press_button(window, button_ok);
    EXPECT_EQ(add_level_process_count, 1);
    // 10 + 50 = 60, worked out once by OK and then copied by the bypassed image below.
    EXPECT_EQ(made->output.rows[0][0], 60);
    EXPECT_EQ(below->output.rows[0][0], 60);
}

TEST_F(transformation_window_test, apply_then_cancel_on_a_new_image_removes_it_and_recomputes_below)
{
    image *made = open_new();
    press_button(made->window, button_apply);
    EXPECT_NE(made->window, nullptr);
    // Apply sends the 30 downstream but keeps the window, so Cancel must later undo something that
    // other images have already seen.
    EXPECT_EQ(below->output.rows[0][0], 30);

    press_button(made->window, button_cancel);
    // Cancel takes the new image out and hangs below on top again. The recompute that follows
    // brings back the 10, because the 30 came from an image that is gone.
    EXPECT_EQ(below->parent, top);
    EXPECT_EQ(count_children(top), 1);
    EXPECT_EQ(below->output.rows[0][0], 10);
}

TEST_F(transformation_window_test, cancel_after_a_change_to_an_edited_image_asks_and_restores)
{
    image *made = open_new();
    press_button(made->window, button_ok);
    open_for_editing(made);
    // The line is kept as text before the change, since Cancel must restore all of it and not only
    // the strength.
    const std::u16string before = line_of(made);
    move_strength(made->window, 70);
    EXPECT_EQ(made->output.rows[0][0], 80);

    press_button(made->window, button_cancel); // the box hook answers OK
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Abandon changes to settings?");
    boxes.clear();
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line_of(made), before);
    // Strength 70 gave 80 in the preview. The restored line has strength 20, and the pixels must
    // agree with it again: 10 + 20 = 30.
    EXPECT_EQ(made->output.rows[0][0], 30);
}

TEST_F(transformation_window_test, enter_confirms_and_escape_cancels)
{
    image *made = open_new();
    // 13 is the character of the Enter key, and 27 further down is that of Escape.
    SendMessageW(made->window, WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(has_previous());

    image *second = open_new(made);
    // A new image goes between its parent and that parent's child, so the parent of below tells
    // whether the new image is in the tree. After a cancel this is the check to use, as the image
    // itself is gone.
    EXPECT_EQ(below->parent, second);
    SendMessageW(second->window, WM_CHAR, 27, 0);
    EXPECT_EQ(below->parent, made);
}

// A pressed button or check box keeps the focus, and a one-line field takes the keys typed into
// it: Enter and Escape must still reach the window.  A field of several lines keeps Enter.
TEST_F(transformation_window_test, enter_and_escape_reach_the_window_after_a_button_press_and_from_a_field)
{
    image *made = open_new();
    HWND window = made->window;
    // Makes a child control in the first window only, because the window handle is captured by
    // value.
    auto child = [window](const char16_t *kind, const char16_t *text, DWORD style, int id)
    {
        return CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 60, 40, window,
                               (HMENU)(intptr_t)id, nullptr, nullptr);
    };
    HWND apply = get_transformation_window(window)->apply;
    HWND box = child(u"button", u"Box", BS_AUTOCHECKBOX, 300);
    for (HWND pressed : {apply, box})
    {
        SetFocus(pressed);
        // Carries the control's id, BN_CLICKED and its handle, as a real button press does. The
        // window answers by taking the focus back, or later keys would go to the button.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(pressed), BN_CLICKED), (LPARAM)pressed);
        ASSERT_EQ(made->window, window) << "Apply keeps the window open";
        EXPECT_EQ(GetFocus(), window);
    }
    // ES_WANTRETURN makes the field take Enter as a line break, so the key ends up in its text and
    // the window stays open.
    HWND lines = child(u"edit", u"", ES_MULTILINE | ES_WANTRETURN, 301);
    SetFocus(lines);
    SendMessageW(lines, WM_CHAR, 13, 0);
    char16_t text[8] = {};
    GetWindowTextW(lines, text, 8);
    EXPECT_EQ(std::u16string(text), u"\r\n");
    ASSERT_EQ(made->window, window);
    HWND field = child(u"edit", u"12", ES_AUTOHSCROLL, 302);
    SetFocus(field);
    // Keys go to whichever window has the focus, so the message is sent there and not straight to
    // the transformation window.
    SendMessageW(GetFocus(), WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr) << "Enter in the field pressed OK";

    image *second = open_new(made);
    ASSERT_EQ(below->parent, second);
    // Made without the helper above, which would put it in the first window, closed by now.
    field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 60, 20, second->window,
                            (HMENU)302, nullptr, nullptr);
    SetFocus(field);
    SendMessageW(GetFocus(), WM_CHAR, 27, 0);
    EXPECT_EQ(below->parent, made) << "Escape in the field cancelled the new image";

    // The field of a control built around one (a number with its arrows) passes them on too.
    for (const WPARAM key : {WPARAM(27), WPARAM(13)})
    {
        image *next = open_new(made);
        HWND number = create_integer_control(0, 0, 40, next->window, u"N:", 5, 1, 9, 303);
        SetFocus(number);
        // The focus given to the control is handed on to the edit field inside it, and that field
        // is where the typed key arrives.
        ASSERT_EQ(GetFocus(), get_integer_control_state(number)->edit);
        SendMessageW(GetFocus(), WM_CHAR, key, 0);
        // After Escape the new image is no longer in the tree, so next is not read. After Enter it
        // stays, and its window pointer can be checked.
        if (key == 27)
            EXPECT_EQ(below->parent, made) << "Escape in the number's field cancelled the new image";
        else
            EXPECT_EQ(next->window, nullptr) << "Enter in the number's field pressed OK";
    }
}

TEST_F(transformation_window_test, previous_settings_reload_into_a_new_window)
{
    image *made = open_new();
    move_strength(made->window, 40);
    press_button(made->window, button_ok);

    image *second = open_new(made);
    // Previous holds 40 by now, yet a new window still starts at 20: only the Reload Last command
    // reads that file.
    EXPECT_NE(line_of(second).find(u" strength 20 "), std::u16string::npos);
    SendMessageW(second->window, WM_COMMAND, menu_reload_last, 0);
    EXPECT_NE(line_of(second).find(u" strength 40 "), std::u16string::npos);
    // top gives 10, the first image adds 40 and the second another 40, so the result is 90.
    EXPECT_EQ(second->output.rows[0][0], 10 + 40 + 40);
    press_button(second->window, button_ok);
}

TEST_F(transformation_window_test, previous_keeps_the_masks_that_the_image_line_leaves_out)
{
    // Works on a copy of the steps, so the shared description of Add Level keeps its own mask
    // count for the other tests.
    transformation_window_steps masked = add_level_window;
    masked.mask_count = 1;
    image *made = open_new(top, &masked);
    mask_slot *slot = get_mask_slot(made, 0);
    ASSERT_NE(slot, nullptr);
    slot->base_input_index = -1; // a mask over the main input, as a new mask links it
    replace_text(&slot->mask_settings_text, u"n_op 1 command1 operation 5");
    press_button(made->window, button_ok);
    // The image's line leaves the mask out, so the settings file read next is the place where its
    // text must be found.
    EXPECT_EQ(line_of(made).find(u"mask_"), std::u16string::npos) << utf16_to_utf8(line_of(made));

    arg_list args;
    ASSERT_EQ(load_settings_file(&args, u"add_level", u"Previous", u"Add Level", u".add level", nullptr), outcome::ok);
    int at = 0;
    // find_arg returns false when it finds the name, and at is then the index of the first value
    // after it.
    ASSERT_FALSE(find_arg(args.count, args.tokens, u"mask_nm_ni", &at));
    EXPECT_EQ(std::u16string(args.tokens[at]) + u" " + args.tokens[at + 1], u"0 0");
    ASSERT_FALSE(find_arg(args.count, args.tokens, u"mask_settings1", &at));
    EXPECT_EQ(std::u16string(args.tokens[at]), u"n_op 1 command1 operation 5");

    // Reload Last in a new window brings the mask text into the new image's slot.
    image *second = open_new(made, &masked);
    // The slot is empty before the reload, which shows that the text found afterwards came from
    // the file.
    EXPECT_EQ(get_mask_slot(second, 0)->mask_settings_text, nullptr);
    SendMessageW(second->window, WM_COMMAND, menu_reload_last, 0);
    ASSERT_NE(get_mask_slot(second, 0)->mask_settings_text, nullptr);
    EXPECT_EQ(std::u16string(get_mask_slot(second, 0)->mask_settings_text), u"n_op 1 command1 operation 5");
    EXPECT_EQ(get_mask_slot(second, 0)->base_input_index, -1);
    press_button(second->window, button_cancel);
}

TEST_F(transformation_window_test, saving_settings_by_hand_warns_of_masks_taken_from_other_images)
{
    transformation_window_steps masked = add_level_window;
    masked.mask_count = 2;
    // The first mask is taken from another image and the second is not. Saving must drop the
    // first, keep the second and tell the user about the loss.
    image *made = open_new(top, &masked);
    get_mask_slot(made, 0)->source_image = top; // cannot travel in a settings file
    replace_text(&get_mask_slot(made, 0)->mask_settings_text, u"n_op 0");
    get_mask_slot(made, 0)->base_input_index = -1;
    replace_text(&get_mask_slot(made, 1)->mask_settings_text, u"n_op 0");
    get_mask_slot(made, 1)->base_input_index = -1;
    SendMessageW(made->window, WM_COMMAND, menu_save_default, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"This transformation uses a mask that depends on another image.\nThe saved settings file "
                        u"will omit this information; to save inputs or masks that depend on other images, use "
                        u"script files instead.");
    boxes.clear();
    EXPECT_EQ(line_of(made).find(u"mask_"), std::u16string::npos);

    arg_list args;
    ASSERT_EQ(load_settings_file(&args, u"add_level", u"Default", u"Add Level", u".add level", nullptr), outcome::ok);
    int at = 0;
    ASSERT_FALSE(find_arg(args.count, args.tokens, u"mask_nm_ni", &at));
    // The first value is 1 here, with one mask tied to another image. In the test above, where no
    // mask was, it is 0.
    EXPECT_EQ(std::u16string(args.tokens[at]), u"1");
    // True means not found: the text of mask 1 was left out, while that of mask 2 keeps its own
    // number and does not move up.
    EXPECT_TRUE(find_arg(args.count, args.tokens, u"mask_settings1", &at));
    EXPECT_FALSE(find_arg(args.count, args.tokens, u"mask_settings2", &at));

    // A new window reads the Default file and warns of what it could not keep.
    get_mask_slot(made, 0)->source_image = nullptr;
    press_button(made->window, button_ok);
    image *second = open_new(made, &masked);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Settings file was saved from a transformation that depends on other images.\nThese "
                        u"dependencies will not be restored.");
    boxes.clear();
    // The slots are filled by number: the omitted first mask leaves its slot empty and the second
    // lands in its own.
    EXPECT_EQ(get_mask_slot(second, 0)->mask_settings_text, nullptr);
    ASSERT_NE(get_mask_slot(second, 1)->mask_settings_text, nullptr);
    press_button(second->window, button_cancel);
}

TEST_F(transformation_window_test, input_messages_recompute_and_set_the_display_mode)
{
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_gray8, 4, 3, 72.0));
    // Only this pixel is set, and only this one is checked: 50 + 20 = 70 once the window takes the
    // image as its input.
    other->output.rows[0][0] = 50;

    // A new parent: the window takes it as input and previews at once.
    SendMessageW(window, input_replaced_message, (WPARAM)other, 0);
    EXPECT_EQ(w->run.input, other);
    EXPECT_EQ(made->output.rows[0][0], 70);
    EXPECT_EQ(made->output_pending, 0);

    // The input recomputed while the image is bypassed: its input shows.
    set_image_bypass(made, true);
    SendMessageW(window, input_changed_message, 0, 0);
    // Mode 0 shows the input. The window must change the shared display mode and the button in its
    // bar together.
    EXPECT_EQ(display_mode, 0);
    EXPECT_EQ(get_image_bar_first_down(w->display_bar), 0);
    set_image_bypass(made, false);

    // Run in order, since each toggle starts from the mode left by the step before: 2 goes to 0,
    // then 0 goes to 1 and not back to 2. The sync bar is visible in mode 2 only.
    struct step
    {
        UINT message;
        LPARAM lparam;
        int display;
        bool sync_shown;
    } steps[] = {
        {set_display_mode_message, 2, 2, true},
        {toggle_display_message, 0, 0, false},
        {toggle_display_message, 0, 1, false},
        {set_display_mode_message, 0, 0, false},
    };
    for (const step &st : steps)
    {
        SendMessageW(window, st.message, 0, st.lparam);
        EXPECT_EQ(w->run.display, st.display);
        // The window's own mode and the shared one must agree after each message.
        EXPECT_EQ(display_mode, st.display);
        EXPECT_EQ(get_image_bar_first_down(w->display_bar), st.display);
        EXPECT_EQ(IsWindowVisible(w->sync_bar) != FALSE, st.sync_shown);
    }
    press_button(window, button_cancel);
}

TEST_F(transformation_window_test, cancel_recomputes_below_only_when_an_image_inserted_below_saw_a_changed_output)
{
    for (bool inserted : {false, true})
    {
        image *made = open_new();
        // Nothing is really inserted. The message alone tells the window that an image below has
        // seen its output, which here differs from the input.
        if (inserted)
            SendMessageW(made->window, image_inserted_after_message, 0, 0);
        // A marker that any recompute of below overwrites with 10. It survives the first round,
        // where nobody saw the new image's output, and is gone in the second.
        below->output.rows[0][0] = 99;
        press_button(made->window, button_cancel);
        EXPECT_EQ(below->parent, top);
        EXPECT_EQ(below->output.rows[0][0], inserted ? 10 : 99) << inserted;
    }
}

TEST_F(transformation_window_test, cancel_of_an_image_bypassed_at_opening_asks_the_frame_to_bypass_it_again)
{
    image *made = open_new();
    press_button(made->window, button_ok);
    set_image_bypass(made, true);
    // The fixture's parent window plays the frame, so that what the edited window sends to it is
    // recorded.
    frame_window = parent;
    open_for_editing(made);
    EXPECT_FALSE(is_image_bypassed(made)); // switched on while edited
    // Drops the messages recorded while the window opened, so that the one found later must come
    // from Cancel.
    take_sent();
    press_button(made->window, button_cancel);
    // Runs the message queue, so that a message posted to the frame, and not sent, is in the
    // record as well.
    pump();
    const std::vector<sent_message> sent = take_sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), sent_message{bypass_changed_message, 0, 0}), sent.end());
}

TEST_F(transformation_window_test, size_minimize_and_a_new_density_keep_the_window_whole)
{
    // Installed before the window opens, because the first request for a placement comes during
    // opening.
    window_hooks.place_tool_window = record_placement;
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    EXPECT_EQ(placed, std::vector<std::u16string>{u"add_level"});
    const std::u16string line = line_of(made);

    RECT r;
    GetWindowRect(window, &r);
    // Only the width grows, by 100 pixels; the flags keep the window's position and its place in
    // the stacking order.
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left + 100, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client, amount;
    GetClientRect(window, &client);
    GetWindowRect(w->amount, &amount);
    // The amount control fills the width but for one spacing at each side: with a spacing of 8, a
    // client area 400 wide would give it 384.
    EXPECT_EQ(amount.right - amount.left, client.right - 2 * w->font.spacing);

    // The window never becomes smaller than it was made.
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    // r was measured before the window was widened, so it still holds the size at which the window
    // was made.
    EXPECT_EQ(info.ptMinTrackSize.x, r.right - r.left);

    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    // Minimizing asks the hook to place the window again, which adds a second entry to the one
    // from opening.
    EXPECT_EQ(placed.size(), 2u);

    HWND old_ok = w->ok;
    // 192 dots per inch is twice the usual 96, so the suggested rectangle is twice as wide and
    // high. Windows passes the new density in wParam and this rectangle in lParam.
    RECT suggested{50, 60, 50 + 2 * (r.right - r.left), 60 + 2 * (r.bottom - r.top)};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&suggested);
    // The controls are made anew for the new density and the old ones destroyed, so a handle kept
    // from before is dead and must be read again from the window's state.
    EXPECT_NE(w->ok, old_ok);
    EXPECT_TRUE(IsWindow(w->ok));
    EXPECT_FALSE(IsWindow(old_ok));
    EXPECT_NE(GetDlgItem(window, add_level_slider_id), nullptr);
    char16_t label[40] = u"";
    GetWindowTextW(GetDlgItem(window, add_level_label_id), label, 40);
    // The rebuilt label shows the current strength, so the settings have to outlive the controls
    // that display them.
    EXPECT_EQ(std::u16string(label), u"Strength: 20");
    GetWindowRect(window, &r);
    // The smallest width follows the new density too; the old one would let the window shrink
    // below its new contents.
    EXPECT_EQ(w->min_width, r.right - r.left);
    EXPECT_EQ(line_of(made), line);
    press_button(window, button_ok);
}

TEST_F(transformation_window_test, a_declined_size_warning_leaves_no_new_image)
{
    transformation_window_steps resizing = add_level_window;
    // The warning needs both sides: a transformation that may change the image's size, and an
    // image below that is marked as tied to its size.
    resizing.same_size = 0;
    below->size_specific = 1;
    // Answers Cancel in place of the fixture's hook and counts the question through the context
    // pointer.
    headless_set_message_box_hook(
        [](HWND, const char16_t *, const char16_t *, UINT, void *context)
        {
            (*(int *)context)++;
            return IDCANCEL;
        },
        &asked);
    EXPECT_EQ(open_transformation_window(&resizing, top, 0, nullptr), 1);
    // The recording hook goes back before the checks. By then the open call has returned 1 in
    // place of 0, and the tree must look as it did before.
    headless_set_message_box_hook(record_box, this);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(count_children(top), 1);
    EXPECT_EQ(below->parent, top);
}

TEST_F(transformation_window_test, a_click_in_the_window_takes_the_probe_back_and_shows_its_display_mode)
{
    image *made = open_new();
    HWND window = made->window;
    // Gives the window a mode of its own, 2, so that it can be told apart from the 1 set from
    // outside below.
    SendMessageW(window, set_display_mode_message, 0, 2);
    HWND owner = parent;
    set_probe_owner(owner, 1, 2);
    display_mode = 1; // as if another window had changed it
    // The click makes the window take the probe from the other owner and write its own mode over
    // the shared one.
    SendMessageW(window, control_clicked_message, 0, 0);
    EXPECT_FALSE(is_probe_owner(owner));
    EXPECT_EQ(display_mode, 2);
    press_button(window, button_ok);
}

// A slow transformation's run entry: a cancelled run asks whether the image fails or passes its
// input through.
uint8_t run_add_level_slow(image *input, image *output, int count, char16_t **args)
{
    // The work runs first and its result is passed on, so that finish_cancelable_run can settle
    // what a cancelled run leaves in the output. The buffer it may pass through is that of the
    // effective input, or null when there is no input.
    const uint8_t result = run_add_level(input, output, count, args);
    image *effective = input ? get_effective_image(input) : nullptr;
    return finish_cancelable_run(output, effective ? &effective->output : nullptr, result, u"Add Level");
}

const transformation_entry *find_add_level(const char16_t *command)
{
    // Static, so that the row returned stays valid after the call. Both commands open the same
    // window and differ only in their run entry.
    static const transformation_entry rows[] = {
        {.command = u"add_level", .run = run_add_level, .open = open_add_level},
        {.command = u"add_level_slow", .run = run_add_level_slow, .open = open_add_level},
    };
    for (const transformation_entry &row : rows)
        if (std::u16string(row.command) == command)
            return &row;
    return nullptr;
}

// Lets go of Ctrl and Alt and chooses "Bypass and Continue" in the dialog, once.
void bypass_and_continue(void *context)
{
    HWND dialog = GetActiveWindow();
    auto *caption = (std::u16string *)context;
    // The idle hook can run many times. Without an active dialog there is nothing to answer yet,
    // and a caption already filled means that the choice was made.
    if (!dialog || !caption->empty())
        return;
    char16_t text[200] = u"";
    GetWindowTextW(dialog, text, 200);
    *caption = text;
    // Both keys are let go before the choice, so that they are no longer down when the recompute
    // goes on to the next image.
    headless_key(VK_MENU, false);
    headless_key(VK_CONTROL, false);
    SendMessageW(dialog, WM_COMMAND, 103, (LPARAM)GetDlgItem(dialog, 103));
}

TEST_F(transformation_window_test, ctrl_alt_in_a_slow_recompute_asks_and_bypass_and_continue_goes_on_below)
{
    // The recompute finds its commands through this finder, which is how the slow variant gets
    // into the tree.
    installed_transformation_finder = find_add_level;
    image *slow = nullptr;
    ASSERT_FALSE(insert_image_after(&slow, top, 1, 0, 0, 0, bypass_active, u"Add Level"));
    replace_text(&slow->command_line, u"add_level_slow 0 strength 20");
    replace_text(&below->command_line, u"add_level 0 strength 20");
    // below must really run its command this time, and the 99 set next shows whether it did.
    below->bypass_state = 0;
    below->output.rows[0][0] = 99;
    frame_window = parent;

    std::u16string caption;
    headless_set_idle_hook(bypass_and_continue, &caption);
    // Both keys are already down when the recompute starts, so the slow run meets the cancel
    // request without any timing in the test.
    with_key(VK_CONTROL, true);
    with_key(VK_MENU, true);
    EXPECT_FALSE(recompute_from(top, false));
    headless_set_idle_hook(nullptr, nullptr);
    installed_transformation_finder = nullptr;

    EXPECT_EQ(caption, u"Add Level transformation was canceled");
    EXPECT_EQ(slow->failed, 0);
    EXPECT_TRUE(is_image_bypassed(slow));
    EXPECT_EQ(slow->output.rows[0][0], 10);
    EXPECT_EQ(below->failed, 0);
    // 10 + 20 = 30. Had the slow image's own 20 been added as well, this would be 50.
    EXPECT_EQ(below->output.rows[0][0], 30); // computed from the passed-through input
}

TEST_F(transformation_window_test, settings_save_and_load_by_name_and_warn_of_another_version)
{
    // Static, so that the dialog hooks below can read it without a capture. It is assigned on its
    // own line because a static initializer runs only the first time.
    static std::u16string chosen;
    chosen = utf8_to_utf16(settings.file("Mine.add level"));
    // The dialog hooks are global, so they are kept here and put back at the end.
    const settings_file_hooks saved = settings_dialogs;
    settings_dialogs.save_file_dialog =
        [](char16_t *buffer, const char16_t *, const char16_t *, const char16_t *, const char16_t *, bool)
    {
        // The + 1 copies the closing null too. Returning false reports that a file was chosen.
        std::char_traits<char16_t>::copy(buffer, chosen.c_str(), chosen.size() + 1);
        return false;
    };
    settings_dialogs.open_file_dialog =
        [](char16_t *buffer, size_t, const char16_t *, const char16_t *, const char16_t *, const char16_t *)
    {
        std::char_traits<char16_t>::copy(buffer, chosen.c_str(), chosen.size() + 1);
        return false;
    };
    image *made = open_new();
    HWND window = made->window;
    move_strength(window, 40);
    SendMessageW(window, WM_COMMAND, menu_save_as, 0);
    EXPECT_TRUE(std::filesystem::exists(settings.file("Mine.add level")));
    // Moves away from the saved value, so that a strength of 40 after the load can only come from
    // the file.
    move_strength(window, 70);
    SendMessageW(window, WM_COMMAND, menu_load, 0);
    EXPECT_NE(line_of(made).find(u" strength 40 "), std::u16string::npos);
    EXPECT_EQ(made->output.rows[0][0], 50);

    // The number after the command name is the version. The window writes 0 there, so 1 marks the
    // file as newer.
    ASSERT_FALSE(save_settings_file(u"add_level 1 strength 60", u"Previous", u"Add Level", u".add level", nullptr));
    SendMessageW(window, WM_COMMAND, menu_reload_last, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Add Level file was created for a newer version of Lumora -- some settings may be ignored");
    boxes.clear();
    // The warning does not stop the load: 10 + 60 = 70.
    EXPECT_EQ(made->output.rows[0][0], 70);
    settings_dialogs = saved;
    press_button(window, button_cancel);
}

TEST_F(transformation_window_test, settings_menus_grey_what_is_missing)
{
    struct item
    {
        const char16_t *text;
        bool greyed;
    };
    // Reads the menu by position, because separators have no text to find them by; they show up as
    // empty, ungreyed entries.
    auto items_of = [](HMENU menu)
    {
        std::vector<std::pair<std::u16string, bool>> out;
        for (int i = 0; i < GetMenuItemCount(menu); i++)
        {
            char16_t text[100] = u"";
            GetMenuStringW(menu, i, text, 100, MF_BYPOSITION);
            out.push_back({text, (GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED) != 0});
        }
        return out;
    };
    // Neither a Previous nor a Default file exists here, so the rows that need one are greyed.
    // Without a command name the menu has no placement rows.
    HMENU menu = create_settings_menu(false, false, nullptr);
    const std::vector<std::pair<std::u16string, bool>> plain = {
        {u"Reset", false},
        {u"Reload Last Settings   Ctrl-R", true},
        {u"", false},
        {u"Save Settings As...", false},
        {u"Load Settings...", false},
        {u"", false},
        {u"Save As Default Settings", false},
        {u"Clear Default Settings", true},
    };
    EXPECT_EQ(items_of(menu), plain);
    DestroyMenu(menu);

    menu = create_settings_menu_with_masks(true, true, u"gamma_adjust");
    auto masks = items_of(menu);
    // Beside the eight rows of the plain menu there is a second Reset row, and the command name
    // brings the two placement rows at the end.
    ASSERT_EQ(masks.size(), 12u);
    EXPECT_EQ(masks[0].first, u"Reset All");
    EXPECT_EQ(masks[1].first, u"Reset All But Masks");
    EXPECT_FALSE(masks[2].second);
    EXPECT_FALSE(masks[9].second);
    EXPECT_EQ(masks[10].first, u"Set Initial Window Placement");
    EXPECT_EQ(masks[11].first, u"Reset Initial Window Placement");
    EXPECT_TRUE(masks[11].second); // no placement saved
    DestroyMenu(menu);
}

TEST_F(transformation_window_test, button_row_leaves_out_apply_during_a_batch)
{
    ui_font font{};
    init_ui_font(parent, &font);
    HWND cancel, ok, apply, help, settings_bar, display, sync, auto_bar, preview;
    const int with_apply = create_button_row(0, 0, parent, &cancel, &ok, &apply, &help, &settings_bar, &display, 1,
                                             &sync, 1, true, &auto_bar, &preview, 1, &font);
    RECT apply_rect;
    // Measured before the second call, which writes null over the Apply handle.
    GetWindowRect(apply, &apply_rect);
    batch_running = 1;
    const int without_apply = create_button_row(0, 0, parent, &cancel, &ok, &apply, &help, &settings_bar, &display, 1,
                                                &sync, 1, true, &auto_bar, &preview, 1, &font);
    // Put back before the checks, since the flag is global and would change the button row of
    // later tests.
    batch_running = 0;
    EXPECT_EQ(apply, nullptr);
    // The row closes up by the width of Apply and the one spacing that went with it, so no gap is
    // left.
    EXPECT_EQ(with_apply - without_apply, apply_rect.right - apply_rect.left + font.spacing);
    EXPECT_TRUE(get_image_bar(preview)->button_disabled[0]);
    // init_ui_font makes a font that its caller owns and has to delete.
    delete_gdi_object((HGDIOBJ *)&font.font);
}

TEST_F(transformation_window_test, screenshot_of_a_window_with_its_row_amount_control_and_progress)
{
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    UpdateWindow(window);
    pump();
    progress_state progress{};
    open_transformation_progress(&progress, 100, u"Add Level", true);
    // 60 of 100 rows leaves the bar black at its left end, where the pixel is read below.
    progress.rows_done = 60;
    // With the virtual clock, half a second passes at once, and the pump that follows handles what
    // came due without a real wait.
    headless_use_virtual_clock(true);
    headless_advance_clock(500);
    pump();

    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    // An unset or empty variable falls back to /tmp.
    const std::string folder = std::string(out && *out ? out : "/tmp") + "/screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(headless_save_png(window, (folder + "/transformation_window.png").c_str(), true));
    EXPECT_FALSE(headless_save_png(progress.window, (folder + "/transformation_window_progress.png").c_str(), true));

    // The amount swatch is white at 100%; the window's background is gray; the progress bar
    // is black where rows are done.
    RECT r;
    GetWindowRect(w->amount, &r);
    // Window rectangles are in screen coordinates and the pixel reader takes client ones, so each
    // point is converted before use.
    POINT swatch{r.right - 8, r.top + 8};
    ScreenToClient(window, &swatch);
    EXPECT_EQ(headless_get_pixel(window, swatch.x, swatch.y), 0xFFFFFFu);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(headless_get_pixel(window, client.right - 2, client.bottom - 2), 0x808080u);
    GetWindowRect(w->ok, &r);
    // The pixel is taken 8 to the left of the button's centre and needs only to differ from the
    // gray background, which shows that the button was drawn.
    POINT ok_centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window, &ok_centre);
    EXPECT_NE(headless_get_pixel(window, ok_centre.x - 8, ok_centre.y), 0x808080u);
    // Fetched only for its measures: they place the test pixel 4 inside the left end of the bar
    // and halfway down its height.
    ui_font font{};
    init_ui_font(nullptr, &font);
    EXPECT_EQ(headless_get_pixel(progress.window, font.spacing + 4, font.spacing + font.button_size / 2), 0u);
    delete_gdi_object((HGDIOBJ *)&font.font);
    close_transformation_progress(&progress);
    press_button(window, button_ok);
}

} // namespace
