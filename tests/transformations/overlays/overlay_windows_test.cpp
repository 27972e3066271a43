// The Add Border and Drop Shadow windows on the headless backend: their defaults, the width
// fields and units, the shape-dependent sliders, the compass and the lines they write.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/strip_runner.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/matrix_profiles.h"
#include "tests/support/transformation_entries.h"
#include "foundation/args.h"
#include "framework/settings_files.h"
#include "transformations/overlays/arrow.h"
#include "transformations/transformation_window.h"

namespace
{

// Fixture for the window tests. Each test opens a transformation window on photo through its
// registered entry, drives the controls by sending their messages directly, and judges the outcome
// by the command line, the output buffer and the boxes list that collects message texts. The
// static helpers address a control by its numeric id inside the window of the image passed to
// them.
class overlay_windows_test : public control_test
{
protected:
    // The input of every test: 600 x 400 pixels at 300 dpi. Expected output widths and the inch
    // conversion are worked out from these numbers, so changing the size or resolution breaks
    // them.
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // Frame window and batch flag are set before any image exists, so every test starts from
        // the same state whatever ran earlier in the process.
        frame_window = nullptr;
        batch_running = 0;
        // These calls return true on failure, hence ASSERT_FALSE. The root has to exist before the
        // top-level image can be created, and the image before its pixel buffer is allocated.
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 600, 400, 300));
        fill_pattern(&photo->output, 5);
    }

    void TearDown() override
    {
        // Undone in reverse order of SetUp: the images go while the control environment of the
        // base fixture still stands. This also releases the images the tests made, so no test
        // deletes them itself.
        destroy_image_root();
        control_test::TearDown();
    }

    // Finds the image that the entry made for its window. Returns null when no image has a window,
    // which is why callers assert the result. The tests keep one window open at a time, so the
    // match is unambiguous.
    static image *open_window_image()
    {
        image *found = nullptr;
        // The lambda captures nothing, so it can serve as a plain callback; the match travels back
        // through the context pointer, which is the address of found.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    static std::u16string text_of(image *made, int id)
    {
        // Room for 199 characters and the terminator; a longer text would come back cut short.
        char16_t text[200] = u"";
        GetWindowTextW(GetDlgItem(made->window, id), text, 200);
        return text;
    }
    static bool visible(image *made, int id) { return IsWindowVisible(GetDlgItem(made->window, id)); }
    static RECT client_rect(image *made, int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(made->window, id), &r);
        // GetWindowRect answers in screen coordinates. Mapping from nullptr, the screen, with a
        // count of 2 converts both corners of the RECT, so positions stay comparable when the
        // window itself has moved or changed size.
        MapWindowPoints(nullptr, made->window, reinterpret_cast<POINT *>(&r), 2);
        return r;
    }
    // Add Border's shown rows under the groove, from Shape down, stand one under the other with
    // the same gap: a hidden row leaves no blank space.  A slider's row starts at its label.
    static void expect_border_rows_closed_up(image *made)
    {
        // Collects the rows that are visible now, in the top-to-bottom order of the id list. A row
        // added to the window must be put into that list at its place on screen, or the gaps come
        // out wrong.
        std::vector<RECT> shown;
        for (int id : {107, 109, 113, 115, 116, 118, 120})
            if (visible(made, id))
            {
                RECT r = client_rect(made, id);
                // 107 and 116 are popup lists and their own rectangle starts the row. The others
                // are sliders whose label has the id just below, so the row of 109 starts at the
                // top of 108.
                if (id != 107 && id != 116)
                    r.top = client_rect(made, id - 1).top;
                shown.push_back(r);
            }
        // The gap between the first two shown rows is the yardstick, so comparison starts at the
        // third row. With fewer than three rows the loop never runs and shown[1] is not touched.
        for (size_t i = 2; i < shown.size(); i++)
            EXPECT_EQ(shown[i].top - shown[i - 1].bottom, shown[1].top - shown[0].bottom) << "row " << i;
        // These two share one row. Their tops are compared even while the button is hidden, so
        // hiding it must not leave it at a stale position.
        RECT type = client_rect(made, 116), bar = client_rect(made, 121);
        EXPECT_EQ(bar.top, type.top) << "Randomize Outline beside Roughness Type";
    }
    static bool enabled(image *made, int id) { return IsWindowEnabled(GetDlgItem(made->window, id)); }
    // An image without a command line yields an empty string, so the callers can search the result
    // without a null check.
    static std::u16string line_of(image *made) { return made->command_line ? made->command_line : u""; }
    // Looks for whole tokens by putting a space on both sides: "left 15" is searched as " left 15
    // " and so does not match "left 150". The space added to the line lets its last value match.
    // Part may span several keys, and then their order counts too.
    static bool line_has(image *made, const std::u16string &part)
    {
        return (line_of(made) + u" ").find(u" " + part + u" ") != std::u16string::npos;
    }
};

// Walks one Add Border window through its whole life, each step starting from the state the
// previous one left. The shape loop, for example, ends on Rectangle, and the last widths rely on
// Equal still being chosen.
TEST_F(overlay_windows_test, add_border_widths_units_and_shape_controls)
{
    // With no arguments the entry opens its window instead of replaying a line; 0 is success.
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Defaults: white, widths 0, Equal, pixels; only Left is enabled.
    EXPECT_TRUE(line_has(made, u"units 1 constrain 1 left 0 top 0 right 0 bottom 0 color ffffff"));
    EXPECT_TRUE(enabled(made, 100));
    EXPECT_FALSE(enabled(made, 101));
    EXPECT_FALSE(enabled(made, 102));
    EXPECT_FALSE(enabled(made, 103));
    EXPECT_FALSE(visible(made, 111)) << "no Scale without a border image";

    // Left typed with Equal: all four after the delay.
    SetWindowTextW(GetDlgItem(made->window, 100), u"150");
    // Stands in for the delay after typing: the timer message is sent by hand, so the test neither
    // waits nor depends on the clock.
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_TRUE(line_has(made, u"left 150 top 150 right 150 bottom 150"));
    // 600 pixels of photo plus 150 on the left and 150 on the right.
    EXPECT_EQ(made->output.width, 900);
    for (int id : {101, 102, 103})
        EXPECT_EQ(text_of(made, id), u"150") << "the constrained fields show the width: " << id;
    // Inches at 300 dpi show 0.5; pixels again 150.
    SendMessageW(made->window, popup_list_changed_message, 105, 2);
    EXPECT_EQ(text_of(made, 100), u"0.5");
    SendMessageW(made->window, popup_list_changed_message, 105, 1);
    EXPECT_EQ(text_of(made, 100), u"150");

    // Oval shows Roundness in place of Corner Radius; Rectangle shows neither. The rows close
    // up over the hidden ones and the window is one row shorter without either.
    RECT window_rect{};
    GetWindowRect(made->window, &window_rect);
    // Measured before any shape is chosen, as the height that Rectangle must come back to at the
    // end of the loop.
    const int rectangle_height = window_rect.bottom - window_rect.top;
    // Each tuple holds the shape, whether 113 is shown and whether 115 is shown. Going from 1 to 5
    // swaps one row for the other, and the closing 0 makes the window shrink again.
    for (const auto &c : {std::tuple{1, true, false}, std::tuple{5, false, true}, std::tuple{0, false, false}})
    {
        SendMessageW(made->window, popup_list_changed_message, 107, std::get<0>(c));
        EXPECT_EQ(visible(made, 113), std::get<1>(c)) << std::get<0>(c);
        EXPECT_EQ(visible(made, 115), std::get<2>(c)) << std::get<0>(c);
        expect_border_rows_closed_up(made);
        GetWindowRect(made->window, &window_rect);
        // One slider row from the top of its label to the bottom of the slider, taken from 109.
        const int slider_row = client_rect(made, 109).bottom - client_rect(made, 108).top;
        const bool radius_or_roundness = std::get<1>(c) || std::get<2>(c);
        // With an extra row the window must grow by more than one slider row and less than two,
        // that is by the row and its gap. Without one the limits are -1 and +1 around the
        // Rectangle height, which for whole pixels means exactly equal.
        EXPECT_GT(window_rect.bottom - window_rect.top, rectangle_height + (radius_or_roundness ? slider_row : -1))
            << std::get<0>(c);
        EXPECT_LT(window_rect.bottom - window_rect.top, rectangle_height + (radius_or_roundness ? 2 * slider_row : 1))
            << std::get<0>(c);
    }
    // The periodic roughness types hide Randomize Outline.
    EXPECT_TRUE(visible(made, 121));
    SendMessageW(made->window, popup_list_changed_message, 116, 2);
    EXPECT_FALSE(visible(made, 121));
    SendMessageW(made->window, popup_list_changed_message, 116, 1);
    EXPECT_TRUE(visible(made, 121));

    // A bad typed width stops OK with its message.
    SetWindowTextW(GetDlgItem(made->window, 100), u"-1");
    // OK has to check the field itself, since no timer message was sent after typing. The refusal
    // shows as one message quoting the typed text.
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_NE(made->window, nullptr);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), u"Negative values are illegal: -1");
    boxes.clear();
    // Again no timer message: OK must take the typed 20 and carry it to the other three sides
    // before it closes.
    SetWindowTextW(GetDlgItem(made->window, 100), u"20");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    // Closing clears the window pointer, but the image and its command line live on, so the line
    // can still be read.
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(line_has(made, u"left 20 top 20 right 20 bottom 20"));
}

// Feeds raw control positions to the Drop Shadow window and reads the converted values from the
// line.
TEST_F(overlay_windows_test, drop_shadow_compass_and_sliders_write_the_line)
{
    ASSERT_EQ(open_entry_of(u"drop_shadow")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(line_has(made, u"radius 6 color 0 display 1 sync_scroll 1 auto_preview 1"));
    // A quarter turn is 2502 compass positions, or 27.8 to the degree: 3753 / 27.8 = 135. The line
    // carries the angle with four decimals.
    SendMessageW(made->window, compass_changed_message, 107, 3753);
    EXPECT_TRUE(line_has(made, u"angle 135.0000"));
    SendMessageW(made->window, compass_changed_message, 107, 2502);
    EXPECT_TRUE(line_has(made, u"angle 90.0000"));
    // Blur Radius: slider positions truncate.
    for (auto [position, radius] : {std::pair{10008, u"radius 100"}, {5004, u"radius 50"}, {100, u"radius 0"}})
    {
        // A drag as the control reports it: a move followed by the release. The line is read only
        // after both.
        SendMessageW(made->window, slider_moved_message, 104, position);
        SendMessageW(made->window, slider_released_message, 104, position);
        EXPECT_TRUE(line_has(made, radius)) << position;
    }
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Saving as Default must write the general settings but no drawn lines, and must leave the image
// being edited as it was.
TEST_F(overlay_windows_test, lines_save_as_default_keeps_the_lines_out_of_the_file)
{
    ASSERT_EQ(open_entry_of(u"arrow")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // The window's own run is needed here because the test puts a line straight into its settings
    // rather than drawing it.
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    arg_list line;
    // One line is described by narrows 1 and the arrow0, has_text0, text_location0 and text_info0
    // groups. U+2033 characters enclose the text values.
    split_args(&line, u"arrow 0 nx 40 ny 30 line_width 3 head_size 4 transparency 20 color 2080ff heads 3 style 1 "
                      u"narrows 1 arrow0 3 4 20 2080ff 3 1 0 3 0.1 0.2 0 0 100 100 0.5 0.8 0 0 100 100 0.9 0.3 0 0 "
                      u"100 100 has_text0 0 text_location0 0 text_info0 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 "
                      u"ffffff 0 255 255 8 0 0 0 0 0 0 -45 50 0 0.5 0.5 0 2 0");
    ASSERT_FALSE(parse_arrow_keys(static_cast<arrow_settings *>(w->run.settings), line.count, line.tokens, false));
    // Parsing changed only the settings; the command line has to be written from them before it
    // shows the new line.
    serialize_transformation(w);
    // Checked first, since the test would prove nothing if there were no line to leave out.
    ASSERT_TRUE(line_has(made, u"narrows 1"));

    SendMessageW(made->window, WM_COMMAND, menu_save_default, 0);
    arg_list saved;
    // Reads the file back rather than trusting the save command. The names must agree with those
    // the window saves under.
    ASSERT_EQ(outcome::ok, load_settings_file(&saved, u"arrow", u"Default", u"Arrow", u".arrow", nullptr));
    std::u16string text;
    // The space after every token lets a key and its value be matched up to their end, even at the
    // end of the line.
    for (int i = 0; i < saved.count; i++)
        text += std::u16string(saved.tokens[i]) + u" ";
    EXPECT_NE(text.find(u"narrows 0 "), std::u16string::npos) << "no lines in the Default file";
    EXPECT_NE(text.find(u"color 2080ff "), std::u16string::npos) << "the colour kept";
    EXPECT_TRUE(line_has(made, u"narrows 1")) << "the image keeps its line";
    // The Default file would otherwise outlive this test and could colour the arrows of a later
    // one.
    clear_default_settings(u"Arrow", u".arrow");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// A label typed in its editor but never run there still reaches the output at OK.
TEST_F(overlay_windows_test, lines_label_typed_and_confirmed_reaches_the_line)
{
    ASSERT_EQ(open_entry_of(u"arrow")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    auto *s = static_cast<arrow_settings *>(w->run.settings);
    // Draws without mouse messages: the start point, a second point at the same height, then the
    // working line is stored. Only after storing does it count in line_count.
    start_arrow_line(s, 100, 200);
    insert_control_point(&s->working, 500, 200);
    store_working_line(s);
    ASSERT_EQ(s->line_count, 1);

    SendMessageW(made->window, image_bar_click_message, 112, 0); // Add/Remove/Edit Text
    // The editor is found through the focus, so its control id need not be known here.
    HWND edit = GetFocus();
    ASSERT_NE(edit, nullptr) << "the label editor takes the focus";
    SetWindowTextW(edit, u"Path");
    // OK is pressed while the editor is still open, so closing the window has to collect its text
    // first.
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_TRUE(line_has(made, u"has_text0 1")) << std::string(line_of(made).begin(), line_of(made).end());
    EXPECT_NE(line_of(made).find(u"\u2033Path\u2033"), std::u16string::npos);
    EXPECT_FALSE(made->failed);
}

// Tab and Shift+Tab step through the enabled width fields only.
TEST_F(overlay_windows_test, add_border_tab_steps_over_the_constrained_widths)
{
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Each row gives the constraint, the field left, the direction and the field expected.
    // Constraint 0 enables 100 to 103, which wrap round in both directions; 2 leaves 100 and 103,
    // so Tab from 100 skips to 103; 1 leaves 100 alone, so Tab returns to it.
    struct
    {
        int constrain, from;
        bool forward;
        int to;
    } tabs[] = {{0, 100, true, 101}, {0, 101, true, 102}, {0, 102, true, 103}, {0, 103, true, 100},
                {0, 100, false, 103}, {0, 103, false, 102}, {2, 100, true, 103}, {2, 103, true, 100},
                {2, 100, false, 103}, {2, 103, false, 100}, {1, 100, true, 100}};
    for (const auto &t : tabs)
    {
        // The constraint comes before the focus because it decides which fields are enabled, and
        // the starting field has to be one of them.
        SendMessageW(made->window, popup_list_changed_message, 106, t.constrain);
        SetFocus(GetDlgItem(made->window, t.from));
        SendMessageW(made->window, t.forward ? tab_next_field_message : tab_previous_field_message, t.from, 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(made->window, t.to)) << t.constrain << " " << t.from << " " << t.forward;
    }
    // A width typed before Tab is taken at once.
    SendMessageW(made->window, popup_list_changed_message, 106, 0);
    // Field 102 writes top: the ids do not follow the left, top, right, bottom order of the line.
    SetWindowTextW(GetDlgItem(made->window, 102), u"30");
    SendMessageW(made->window, tab_next_field_message, 102, 0);
    EXPECT_TRUE(line_has(made, u"top 30"));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Cancel on a changed re-edit asks first: declined, the window stays; accepted, the settings and
// the output are those of the opening.
TEST_F(overlay_windows_test, add_border_cancel_on_a_changed_reedit_asks)
{
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    SetWindowTextW(GetDlgItem(made->window, 100), u"10");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    ASSERT_EQ(made->window, nullptr);
    // A copy, because the line of the image is rewritten while it is edited again.
    const std::u16string opened = line_of(made);
    // 600 + 2 * 10.
    ASSERT_EQ(made->output.width, 620);

    arg_list args;
    split_args(&args, made->command_line);
    // Passing the finished image together with its own line opens it for editing again, in place
    // of making a new image from photo.
    ASSERT_EQ(open_entry_of(u"add_border")(made, args.count, args.tokens), 0);
    ASSERT_NE(made->window, nullptr);
    SetWindowTextW(GetDlgItem(made->window, 100), u"40");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    // 600 + 2 * 40 = 680. The border is laid round the photo again, not round the earlier 620
    // pixel output, which would give 700.
    ASSERT_EQ(made->output.width, 680);

    // Static, so that the captureless hook can read it and the test can change the answer between
    // the two Cancels.
    static int answer = IDCANCEL;
    // Takes over the message boxes: each text still goes to boxes, through the context pointer,
    // while the return value plays the user's choice.
    headless_set_message_box_hook(
        [](HWND, const char16_t *text, const char16_t *, UINT, void *context)
        {
            static_cast<std::vector<std::u16string> *>(context)->push_back(text);
            return answer;
        },
        &boxes);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_NE(made->window, nullptr) << "declined: still editing";
    answer = IDOK;
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(made->window, nullptr);
    // Exactly one question for each Cancel, and no further message when the settings are put back.
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Abandon changes to settings?", u"Abandon changes to settings?"}));
    boxes.clear();
    EXPECT_EQ(line_of(made), opened);
    EXPECT_EQ(made->output.width, 620);
}

// A preview cancelled while the mask is blurred fails; the next one builds the mask again and
// renders what an uninterrupted one does.
TEST_F(overlay_windows_test, add_border_mask_cancelled_in_its_second_pass_is_rebuilt)
{
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Sets the slider as a drag would; the release is the last message, so a preview has been made
    // or has failed when this returns.
    auto softness = [&](int position)
    {
        SendMessageW(made->window, slider_moved_message, 109, position);
        SendMessageW(made->window, slider_released_message, 109, position);
    };
    // Copies the output row by row into one vector, so that a later preview cannot change the copy
    // it is compared with.
    auto pixels = [&]
    {
        std::vector<uint8_t> all;
        for (int32_t y = 0; y < made->output.height; y++)
            all.insert(all.end(), made->output.rows[y], made->output.rows[y] + made->output.row_bytes);
        return all;
    };
    // Shared by the hooks, which capture nothing and so need a static. It is atomic because the
    // request to stop may be read from another thread than the one that opens the progress.
    static std::atomic<bool> stop{false};
    // The hooks are global. They are copied here and put back right after the one cancelled
    // preview, so that the later ones run undisturbed.
    const strip_runner_hooks saved = strip_hooks;
    // Stop follows the title of the latest run: it turns on when the second blur pass opens and
    // off again when a run with another title does. The first pass therefore completes and leaves
    // a half-finished mask.
    strip_hooks.open_progress = [](progress_state *, int32_t, const char16_t *title, bool)
    { stop = title && std::u16string(title) == u"Blur Mask Pass 2"; };
    strip_hooks.progress_threshold = []() -> int32_t { return 1; }; // every run passes its title
    strip_hooks.batch_stop_request = []() -> uint8_t { return stop ? 1 : 0; };
    softness(2000);
    strip_hooks = saved;
    stop = false;
    EXPECT_TRUE(made->failed) << "the cancelled preview fails";

    // Asks for a preview without changing a setting, so nothing but the failure itself can cause
    // the mask to be built again.
    SendMessageW(made->window, image_bar_click_message, button_preview, 0);
    EXPECT_FALSE(made->failed);
    const std::vector<uint8_t> after_cancel = pixels();
    // Moving away to 0 and back to 2000 gives an uninterrupted preview at the same softness, as
    // the reference for the bytes saved above.
    softness(0);
    softness(2000);
    EXPECT_FALSE(made->failed);
    EXPECT_EQ(after_cancel, pixels());
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Choosing a border image of another profile warns once; the replay of the line never does.
TEST_F(overlay_windows_test, add_border_warns_of_a_border_image_in_another_profile)
{
    image *wide = nullptr;
    ASSERT_FALSE(create_top_level_image(&wide, 0, 0, 0, 0, bypass_top_level, u"Wide"));
    const std::vector<uint8_t> profile = make_wide_gamut_profile();
    ASSERT_FALSE(alloc_pixel_buffer_with_profile(&wide->output, pixel_type_rgb24, 8, 8, 300, profile.data(),
                                                 int32_t(profile.size()), nullptr));
    fill_pattern(&wide->output, 3);
    // The mismatch policy is global, so its value is kept and put back at the end.
    const int32_t policy = color_settings.ontransformationmismatch;
    color_settings.ontransformationmismatch = 0; // warn
    ASSERT_EQ(open_entry_of(u"add_border")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Handles queued messages first; without this a warning still waiting in the queue would go
    // unseen and the empty list would prove nothing.
    pump();
    EXPECT_TRUE(boxes.empty()) << "a fresh open without a border image";
    // Taken while the Scale row is still hidden, to measure later how far the rows have moved
    // down.
    const int shape_top = client_rect(made, 107).top;
    // The choice is set from code and the change message then sent by hand, as the window would
    // receive it from the control.
    set_image_select_choice(GetDlgItem(made->window, 104), -1, 0, 0, wide);
    SendMessageW(made->window, image_select_changed_message, 104, 0);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{
                         u"Input and border image profile mismatch.\nThe output image will be in the working color space"}));
    boxes.clear();
    EXPECT_TRUE(visible(made, 111)) << "Scale shown with a border image";
    // The Scale row opens between the border and the groove; the rows under it move down.
    EXPECT_GT(client_rect(made, 107).top - shape_top, client_rect(made, 111).bottom - client_rect(made, 110).top);
    expect_border_rows_closed_up(made);
    // Reload Last Settings and Reset warn again once the common window has loaded them; a
    // Reload that changes nothing does not.
    const std::u16string warning =
        u"Input and border image profile mismatch.\nThe output image will be in the working color space";
    // The saved line names no border image, yet the warning is expected after loading it.
    ASSERT_FALSE(save_settings_file(u"add_border 0 units 0 left 12", u"Previous", u"Add Border", u".add border",
                                    nullptr));
    // The same command twice: the first changes left to 12 and warns once, the second finds
    // everything equal and must stay silent. The count becomes the length of the expected vector,
    // so 0 means no message.
    for (const auto &c : {std::pair{menu_reload_last, 1u}, std::pair{menu_reload_last, 0u}})
    {
        SendMessageW(made->window, WM_COMMAND, c.first, 0);
        // The warning comes only after the command has loaded the settings, so the queue is
        // emptied before boxes is read.
        pump();
        EXPECT_EQ(boxes, std::vector<std::u16string>(c.second, warning)) << c.first;
        boxes.clear();
    }
    EXPECT_TRUE(line_has(made, u"left 12"));
    // Left 7 differs from the 12 now in force, so Reset really changes something and has a reason
    // to warn.
    ASSERT_FALSE(save_settings_file(u"add_border 0 units 0 left 7", u"Default", u"Add Border", u".add border", nullptr));
    SendMessageW(made->window, WM_COMMAND, menu_reset, 0);
    pump();
    EXPECT_EQ(boxes, std::vector<std::u16string>{warning});
    boxes.clear();
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    pump();
    EXPECT_TRUE(boxes.empty());
    clear_default_settings(u"Add Border", u".add border");
    color_settings.ontransformationmismatch = policy;
}

} // namespace
