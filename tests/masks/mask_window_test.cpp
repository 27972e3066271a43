// The mask window on the headless backend: opening and its refusals, the bars' fills, depth
// and combine modes, the pending operation and its commit, undo and redo, publishing into the
// slot, the Settings menu's commands, the wheel and the base-mask select control.
#include "masks/mask_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color/display_effects.h"
#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/png.h"
#include "foundation/frame_window.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/recompute.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/tree_messages.h"
#include "masks/base_mask_select.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/masks/mask_test_support.h"

namespace
{

// Builds a small image tree, opens a mask window on slot 0 of the image masked and drives it by
// bar clicks and menu commands sent as messages. A test usually runs make_images, then open, then
// acts, and compares three places: the window's state in s, the pixels published into the slot,
// and the change messages sent to the owner.
class mask_window_test : public control_test
{
protected:
    image *top = nullptr;
    image *masked = nullptr;
    HWND window = nullptr;
    // Belongs to the open window and is fetched by open; once the window is gone it must not be
    // used until the next open.
    mask_window_state *s = nullptr;
    // The answer to the next questions (IDOK to a Yes/No question is a batch's answer without a
    // choice).
    int answer = IDOK;
    std::vector<std::u16string> captions;

    // The hook is a plain function with a context pointer, through which the fixture comes back.
    // It reads answer when a box appears, so a test may change the answer between two questions.
    static int answer_box(HWND, const char16_t *text, const char16_t *caption, UINT, void *context)
    {
        auto *t = static_cast<mask_window_test *>(context);
        t->boxes.push_back(text);
        t->captions.push_back(caption);
        return t->answer;
    }

    void SetUp() override
    {
        control_test::SetUp();
        headless_set_message_box_hook(answer_box, this);
        ASSERT_FALSE(create_image_root());
        // These session values are global and may have been changed by an earlier test.
        session.mask_initial_display = 2;
        session.mask_overlay_color = 0;
        session.mask_transparency = 2;
    }

    void TearDown() override
    {
        // The window goes before the image tree, because its state still points to images in it. A
        // test may have destroyed the window itself, which IsWindow catches.
        if (window && IsWindow(window))
            DestroyWindow(window);
        file_dialog_answer_hook = nullptr;
        destroy_image_root();
        boxes.clear();
        control_test::TearDown();
    }

    // A gray base of the size at level, and the image whose amount mask the window edits.
    void make_images(int width, int height, int level, uint32_t type = pixel_type_gray8)
    {
        ASSERT_FALSE(create_top_level_image(&top, 1, 0, 0, 0, bypass_top_level, u"Base"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, type, width, height, 72));
        for (int y = 0; y < height; y++)
            std::memset(top->output.rows[y], level, size_t(top->output.row_bytes));
        ASSERT_FALSE(insert_image_after(&masked, top, 1, 0, 1, 0, bypass_active, u"Saturation"));
        mask_slot *slot = masked->mask_slots[0];
        ASSERT_NE(slot, nullptr);
        slot->owning_image = masked;
        slot->base_image = masked;
        slot->base_input_index = -1;
        // With parent as its window the image is told of a new mask by a message, which
        // count_mask_changes looks for. Without a window it is marked stale, as a later test
        // shows.
        masked->window = parent;
    }

    void open(int level = 0, image *base_mask = nullptr, int what = -1)
    {
        window = open_mask_window(masked, masked, -1, 0, base_mask, what, level, 0);
        ASSERT_NE(window, nullptr);
        // The fixture enters the window in the slot itself; the first test expects the destruction
        // to clear this pointer again.
        masked->mask_slots[0]->mask_window = window;
        s = get_mask_window_state(window);
        ASSERT_NE(s, nullptr);
    }

    void click_bar(int bar, int button) { SendMessageW(window, image_bar_click_message, bar, button); }
    void command(int id) { SendMessageW(window, WM_COMMAND, id, 0); }
    int records() const { return count_current_mask_operations(s); }
    // Counts the whole list, including the starting mask and operations undone but still there for
    // redo, while records stops at the current node. A fresh window has length 1 and records 0;
    // one fill makes them 2 and 1.
    int list_length() const
    {
        int n = 0;
        for (mask_operation *op = s->op_list->first; op; op = op->next)
            n++;
        return n;
    }
    int at(int x, int y) const { return mask_at(&s->working_mask, x, y); }
    const pixel_buffer &slot_pixels() const { return masked->mask_slots[0]->mask_pixels; }
    // Taking the sent messages also empties their list, so each call counts from the last one.
    // Tests call take_sent beforehand to drop what opening the window sent.
    int count_mask_changes()
    {
        int n = 0;
        for (const sent_message &m : take_sent())
            n += m.message == mask_changed_message && m.wparam == reinterpret_cast<WPARAM>(masked) && m.lparam == 0;
        return n;
    }

    // A rectangle over the left half of the base, shown as pending.
    void draw_pending_rectangle()
    {
        click_bar(mask_tool_bar_id, 1);
        ASSERT_EQ(s->current_kind, mask_op_rectangle);
        s->shape_x0 = 0, s->shape_y0 = 0;
        s->shape_x1 = s->base_width / 2.0, s->shape_y1 = s->base_height;
        // Reapplying draws the rectangle into the working mask but records nothing. Under
        // automatic update pending would be 0 at once and the check below would fail, so that test
        // draws its rectangle by hand.
        reapply_mask_operation(s);
        ASSERT_EQ(s->pending, 1);
    }

    // The slot's mask text replayed without a window over the same base.
    std::vector<int> replay_slot_text()
    {
        // A second state on the same base runs the slot's text from the start, without the
        // window's history. Equality with working_samples, which lists the pixels in the same row
        // order, shows that the published text alone rebuilds the mask.
        test_mask_state t(&top->output);
        t.read(masked->mask_slots[0]->mask_settings_text);
        std::vector<int> v;
        for (int y = 0; y < t.s->working_mask.height; y++)
            for (int x = 0; x < t.s->working_mask.width; x++)
                v.push_back(mask_at(&t.s->working_mask, x, y));
        return v;
    }
    std::vector<int> working_samples() const
    {
        std::vector<int> v;
        for (int y = 0; y < s->working_mask.height; y++)
            for (int x = 0; x < s->working_mask.width; x++)
                v.push_back(at(x, y));
        return v;
    }
};

TEST_F(mask_window_test, opens_black_or_at_the_slot_level_with_its_caption)
{
    make_images(6, 4, 128);
    copy_text_limited(masked->mask_slots[0]->name, u"Saturation Mask", image_text_size);
    open(0);
    EXPECT_EQ(s->working_mask.type, (uint32_t)pixel_type_gray8);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(5, 3), 0);
    char16_t caption[200];
    GetWindowTextW(window, caption, 200);
    EXPECT_EQ(std::u16string(caption), u"Saturation Mask");
    EXPECT_EQ(current_mask_window, window);
    EXPECT_EQ(shading_mode, 1);
    EXPECT_EQ(count_mask_changes(), 1) << "the new mask is published at once";
    EXPECT_EQ(slot_pixels().type, (uint32_t)pixel_type_gray8);
    DestroyWindow(window);
    EXPECT_EQ(current_mask_window, nullptr);
    EXPECT_EQ(masked->mask_slots[0]->mask_window, nullptr);

    copy_text_limited(masked->mask_slots[0]->source_description, u"Photo", mask_source_description_size);
    // Any text the first window left is dropped, so that the level 255 alone decides the second
    // opening. The cleared pointer keeps the slot from holding freed memory.
    std::free(masked->mask_slots[0]->mask_settings_text);
    masked->mask_slots[0]->mask_settings_text = nullptr;
    open(255);
    EXPECT_EQ(at(2, 2), 255);
    GetWindowTextW(window, caption, 200);
    EXPECT_EQ(std::u16string(caption), u"Saturation Mask from: Photo");
}

TEST_F(mask_window_test, a_base_mask_buffer_converts_or_is_refused)
{
    make_images(6, 4, 128);
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 1, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_gray16, 6, 4, 72));
    // 51400 is 200 * 257, the 16-bit form of level 200, so the 8-bit mask has to show 200.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            reinterpret_cast<uint16_t *>(other->output.rows[y])[x] = 51400;
    open(0, other, -1);
    EXPECT_EQ(at(1, 1), 200) << "16 to 8 bits by the table";
    DestroyWindow(window);
    window = nullptr;

    struct refusal
    {
        uint32_t type;
        int width;
        const char16_t *message;
    };
    const refusal refusals[] = {
        {pixel_type_rgb24, 6, u"Initial mask image is not an 8- or 16-bit black and white image"},
        {pixel_type_bilevel, 6, u"Initial mask image is not an 8- or 16-bit black and white image"},
        {pixel_type_float_gray, 6, u"Initial mask image is not an 8- or 16-bit black and white image"},
        {pixel_type_gray8, 7, u"Initial mask image does not match base image dimensions"},
    };
    for (const refusal &r : refusals)
    {
        free_pixel_buffer(&other->output);
        ASSERT_FALSE(alloc_pixel_buffer(&other->output, r.type, r.width, 4, 72));
        boxes.clear();
        // Called directly, because open asserts that a window comes back. A refusal returns null,
        // shows one box and leaves no current mask window.
        EXPECT_EQ(open_mask_window(masked, masked, -1, 0, other, -1, 0, 0), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], r.message);
        EXPECT_EQ(current_mask_window, nullptr);
    }
    boxes.clear();
}

TEST_F(mask_window_test, the_minimum_height_follows_the_kind)
{
    make_images(6, 4, 128);
    open();
    const ui_font &f = s->font;
    const int h = f.text_height, b = f.button_size, sp = f.spacing;
    struct row
    {
        int32_t kind;
        int extra;
    };
    // extra is the height a kind's panel needs beyond the bare window. With h 16, b 20 and sp 6
    // the polygon asks for 2 * 6 + 20 = 32 more and the median for 3 * 6 + 4 * 16 = 82. The last
    // row returns to 0 after a tall one, so the heights must not add up from kind to kind.
    const row rows[] = {
        {mask_op_rectangle, 0},
        {mask_op_polygon, 2 * sp + b},
        {mask_op_feather, 4 * sp + 2 * b + 2 * h},
        {mask_op_color_range, 3 * b + 3 * sp}, // a gray base
        {mask_op_paint, 5 * (2 * h + 2 * b) + 9 * sp},
        {mask_op_median, 3 * sp + 4 * h},
        {mask_op_sample_match, 10 * sp + 16 * h + 3 * h / 2 + 7},
        {mask_op_freehand, 0},
    };
    for (const row &r : rows)
    {
        build_mask_panel(r.kind, s, false, false);
        MINMAXINFO info{};
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.y, s->min_window_height + r.extra) << "kind " << r.kind;
        RECT w{};
        GetWindowRect(window, &w);
        // At least, not equal: after a tall panel the window may stay larger than the next kind
        // requires.
        EXPECT_GE(w.bottom - w.top, s->min_window_height + r.extra) << "kind " << r.kind;
    }
}

TEST_F(mask_window_test, fills_are_recorded_published_and_replay_alike)
{
    make_images(5, 5, 128);
    open();
    take_sent();
    click_bar(mask_fill_bar_id, 6); // "Mask Top Half"
    // Five rows split at 5 / 2 = 2, and the top half is the one with the higher row numbers: rows
    // 2, 3 and 4 turn white, the middle one among them. For the left half further down columns 0
    // and 1 turn white and the middle column stays black.
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(at(0, y), y >= 2 ? 255 : 0) << "row " << y;
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(count_mask_changes(), 1);
    EXPECT_EQ(mask_at(&slot_pixels(), 0, 4), 255);
    EXPECT_EQ(replay_slot_text(), working_samples());

    click_bar(mask_fill_bar_id, 4); // "Mask Left Half"
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(at(x, 1), x < 2 ? 255 : 0) << "column " << x;
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(replay_slot_text(), working_samples());

    click_bar(mask_fill_bar_id, 2); // 50% gray
    EXPECT_EQ(at(3, 3), 128);
    // The operation is run again at the new depth and not scaled: 50 percent gray gives 32768 at
    // 16 bits, where 128 * 257 would give 32896.
    click_bar(mask_depth_bar_id, 1);
    EXPECT_EQ(at(3, 3), 32768);
    EXPECT_EQ(replay_slot_text(), working_samples());
    // Three since the last count: the left half, the gray fill and the depth switch publish once
    // each.
    EXPECT_EQ(count_mask_changes(), 3);
}

TEST_F(mask_window_test, the_depth_switch_replays_every_record_both_ways)
{
    make_images(4, 3, 128);
    open(200);
    click_bar(mask_fill_bar_id, 5); // right half white over the level-200 start
    click_bar(mask_depth_bar_id, 1);
    EXPECT_EQ(s->working_mask.type, (uint32_t)pixel_type_gray16);
    EXPECT_EQ(slot_pixels().type, (uint32_t)pixel_type_gray16);
    EXPECT_EQ(at(3, 0), 65535);
    // The starting node is converted with the rest, 200 * 257 = 51400, although the working mask
    // no longer shows it. The undo further down depends on this, as it brings that node back at 16
    // bits.
    EXPECT_EQ(mask_at(&s->op_list->first->result, 0, 0), 51400);
    EXPECT_EQ(at(0, 0), 0);
    // After an undo the switch shows the record now current, not the undone one.
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(at(3, 0), 51400);
    click_bar(mask_depth_bar_id, 0);
    EXPECT_EQ(s->working_mask.type, (uint32_t)pixel_type_gray8);
    EXPECT_EQ(at(3, 0), 200);
    EXPECT_EQ(at(0, 0), 200);

    click_bar(mask_depth_bar_id, 1);
    answer = IDCANCEL;
    command(55);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Reset Mask?\nAll mask operations for this mask will be discarded.");
    EXPECT_EQ(s->mask_16bit, 1) << "Cancel changes nothing";
    answer = IDOK;
    command(55);
    EXPECT_EQ(s->mask_16bit, 0);
    EXPECT_EQ(s->working_mask.type, (uint32_t)pixel_type_gray8);
    EXPECT_EQ(list_length(), 1);
    boxes.clear();
}

TEST_F(mask_window_test, ok_in_the_owner_commits_a_drawn_rectangle)
{
    make_images(8, 4, 128);
    open();
    draw_pending_rectangle();
    EXPECT_EQ(records(), 0);
    take_sent();
    // The owner's OK has to take in a shape that was drawn but not yet run. The rectangle ends at
    // 8 / 2 = 4, so column 1 is white in the slot and column 6 black.
    notify_mask_windows_commit(masked);
    EXPECT_EQ(s->pending, 0);
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(s->op_list->current->kind, mask_op_rectangle);
    EXPECT_EQ(count_mask_changes(), 1);
    EXPECT_EQ(mask_at(&slot_pixels(), 1, 1), 255);
    EXPECT_EQ(mask_at(&slot_pixels(), 6, 1), 0);
    EXPECT_EQ(replay_slot_text(), working_samples());

    // A committed blur leaves the freehand outline as the tool.
    click_bar(mask_tool_bar_id, 6);
    s->blur_radius = 2;
    reapply_mask_operation(s);
    click_bar(mask_run_bar_id, 0);
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(s->current_kind, mask_op_freehand);
}

TEST_F(mask_window_test, the_finalize_question_commits_restores_or_leaves_alone)
{
    make_images(8, 4, 128);
    open();
    struct row
    {
        int answer;
        int records_after; // the fill is recorded in every case
        int left_before_fill;
    };
    // Yes records the rectangle and then the fill, 2 records. No puts the earlier mask back first,
    // so the left pixel is 0. OK, the answer without a choice, leaves the drawn pixels at 255 but
    // makes no record of them.
    const row rows[] = {{IDYES, 2, 255}, {IDNO, 1, 0}, {IDOK, 1, 255}};
    for (const row &r : rows)
    {
        click_bar(mask_fill_bar_id, 1); // clear, so each round starts alike
        const int start = records();
        draw_pending_rectangle();
        boxes.clear();
        answer = r.answer;
        // With the fill's engine replaced, the pixel checked afterwards shows what the question
        // left and not what the fill wrote.
        engine_counter fills(mask_op_bottom_half); // a fill that leaves the mask as it stands
        click_bar(mask_fill_bar_id, 7);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], u"Finalize pending mask operation?");
        EXPECT_EQ(records() - start, r.records_after) << "answer " << r.answer;
        EXPECT_EQ(at(1, 1), r.left_before_fill) << "answer " << r.answer;
    }
    boxes.clear();
}

TEST_F(mask_window_test, automatic_update_publishes_every_change_and_hides_run)
{
    make_images(8, 4, 128);
    open();
    command(mask_auto_update_item);
    EXPECT_FALSE(IsWindowVisible(s->run_bar));
    take_sent();
    click_bar(mask_tool_bar_id, 1);
    s->shape_x0 = 0, s->shape_y0 = 0, s->shape_x1 = 4, s->shape_y1 = 4;
    // With automatic update on, reapplying commits at once: nothing stays pending and the slot has
    // the rectangle without the run button.
    reapply_mask_operation(s);
    EXPECT_EQ(s->pending, 0);
    EXPECT_EQ(count_mask_changes(), 1);
    EXPECT_EQ(mask_at(&slot_pixels(), 1, 1), 255);
    EXPECT_FALSE(IsWindowVisible(s->run_bar));
}

TEST_F(mask_window_test, undo_reopens_a_rectangle_then_steps_back_over_it)
{
    make_images(8, 4, 128);
    open();
    draw_pending_rectangle();
    click_bar(mask_run_bar_id, 0);
    EXPECT_EQ(s->shape_x1, 0) << "the commit clears the shape";
    // The first undo reopens the rectangle without leaving its record, so records stays 1 while
    // the shape is pending, its corner back at 8 / 2 = 4. It takes the second undo to step behind
    // it to the black start.
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(s->shape_x1, 4) << "the handles come back";
    EXPECT_EQ(s->pending, 1);
    EXPECT_EQ(at(1, 1), 255);
    EXPECT_EQ(records(), 1);
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(s->pending, 0);

    // Redo while a re-opened shape is pending commits it first; the record stays one.
    click_bar(mask_undo_bar_id, 1);
    EXPECT_EQ(records(), 1);
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(s->pending, 1);
    // Asking for redo writes the changed shape into the same record. The list stays at the
    // starting node and one operation, and column 3, white while the corner was at 4, is black
    // with the corner at 2.
    s->shape_x1 = 2;
    click_bar(mask_undo_bar_id, 1);
    EXPECT_EQ(list_length(), 2);
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(at(1, 1), 255);
    EXPECT_EQ(at(3, 1), 0) << "the rewritten rectangle";
}

TEST_F(mask_window_test, undo_of_a_blur_shows_it_pending_and_run_records_it_anew)
{
    make_images(8, 8, 128);
    open();
    click_bar(mask_fill_bar_id, 4);
    click_bar(mask_tool_bar_id, 6);
    s->blur_radius = 2;
    reapply_mask_operation(s);
    click_bar(mask_run_bar_id, 0);
    ASSERT_EQ(records(), 2);
    const std::vector<int> blurred = working_samples();
    // Unlike the rectangle, the blur is stepped over at once: records falls to 1 although the
    // blurred pixels stay in view as a pending operation. Running it makes a new node, and the
    // length of 3, for start, fill and blur, shows that the old one was removed.
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(s->current_kind, mask_op_blur);
    EXPECT_EQ(s->pending, 1);
    EXPECT_EQ(working_samples(), blurred);
    click_bar(mask_run_bar_id, 0);
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(list_length(), 3) << "the old record gave way";
}

TEST_F(mask_window_test, recording_after_two_undos_drops_both)
{
    make_images(4, 4, 128);
    open();
    click_bar(mask_fill_bar_id, 0);
    click_bar(mask_fill_bar_id, 3);
    click_bar(mask_undo_bar_id, 0);
    click_bar(mask_undo_bar_id, 0);
    EXPECT_EQ(records(), 0);
    // Recording behind two undone fills cuts both from the list, which leaves the starting node
    // and this fill. Redo, button 1 of the undo bar, then has nothing ahead and is disabled.
    click_bar(mask_fill_bar_id, 2);
    EXPECT_EQ(list_length(), 2);
    click_bar(mask_undo_bar_id, 1);
    EXPECT_EQ(at(0, 0), 128) << "nothing to redo";
    EXPECT_TRUE(get_image_bar(s->undo_bar)->button_disabled[1]);
}

TEST_F(mask_window_test, combining_the_stored_mask_by_mode_and_its_faults)
{
    make_images(4, 4, 128);
    open();
    click_bar(mask_fill_bar_id, 4);
    take_sent();
    command(mask_combine_stored);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"No saved mask image");
    EXPECT_EQ(records(), 1) << "nothing is recorded";
    EXPECT_EQ(count_mask_changes(), 0);
    boxes.clear();

    command(mask_store_image);
    EXPECT_EQ(records(), 2);
    // F4 selects subtraction. The stored copy equals the working mask, so the white left half
    // gives 255 - 255 = 0.
    SendMessageW(window, mask_key_f4_message, 0, 0);
    command(mask_combine_stored);
    EXPECT_EQ(records(), 3);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(3, 0), 0) << "equal masks subtract to black";

    // A mask stored at 8 bits is converted when combined at 16.
    click_bar(mask_fill_bar_id, 5);
    command(mask_store_image);
    click_bar(mask_depth_bar_id, 1);
    click_bar(mask_fill_bar_id, 1);
    // F3 switches back to adding; with subtraction still in force the cleared mask would stay
    // black. The stored 255 becomes 255 * 257 = 65535 at 16 bits.
    SendMessageW(window, mask_key_f3_message, 0, 0);
    command(mask_combine_stored);
    EXPECT_EQ(at(3, 2), 65535);
    EXPECT_EQ(at(0, 2), 0);

    // Another size is refused the same way.
    free_pixel_buffer(&s->stored_mask);
    ASSERT_FALSE(alloc_pixel_buffer(&s->stored_mask, pixel_type_gray8, 3, 4, 72));
    const int before = records();
    command(mask_combine_stored);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Saved mask not the save size as current mask");
    EXPECT_EQ(records(), before);
    boxes.clear();
}

TEST_F(mask_window_test, f3_in_add_mode_reapplies_nothing_and_f4_reapplies)
{
    make_images(6, 4, 128);
    open();
    click_bar(mask_tool_bar_id, 6);
    s->blur_radius = 3;
    // The pending flag is set by hand, so no blur has run when the counter starts. F3 asks for the
    // mode already in force and runs nothing; F4 changes the mode, so the waiting blur has to be
    // shown anew.
    s->pending = 1;
    engine_counter blur(mask_op_blur);
    SendMessageW(window, mask_key_f3_message, 0, 0);
    EXPECT_EQ(engine_counter::runs, 0);
    SendMessageW(window, mask_key_f4_message, 0, 0);
    EXPECT_EQ(engine_counter::runs, 1);
    EXPECT_EQ(s->combine_mode, mask_combine_subtract);
    EXPECT_EQ(get_image_bar_first_down(s->combine_bar), 1);
}

TEST_F(mask_window_test, discarding_tells_the_owner_unless_asked_not_to)
{
    for (const UINT message : {discard_mask_message, close_mask_window_message})
    {
        make_images(6, 4, 128);
        open();
        draw_pending_rectangle();
        take_sent();
        SendMessageW(window, message, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        window = nullptr;
        EXPECT_EQ(masked->mask_slots[0]->mask_settings_text, nullptr) << "the pending rectangle is dropped";
        EXPECT_EQ(slot_pixels().type, (uint32_t)pixel_type_none);
        EXPECT_EQ(count_mask_changes(), message == discard_mask_message ? 1 : 0);
        // Each round builds its own images, so the tree is made anew. This comes after the checks,
        // because masked and its slot go with the old root, and it leaves a root for TearDown to
        // destroy.
        destroy_image_root();
        ASSERT_FALSE(create_image_root());
    }
}

TEST_F(mask_window_test, a_windowless_owner_is_run_again)
{
    make_images(6, 4, 128);
    masked->window = nullptr;
    const bool saved = auto_recalc;
    auto_recalc = false;
    open();
    // Opening publishes a mask too, so the mark is cleared after open and the fill alone has to
    // set it. auto_recalc is off so that the mark stays to be seen.
    masked->stale = 0;
    click_bar(mask_fill_bar_id, 0);
    EXPECT_EQ(masked->stale, 1);
    auto_recalc = saved;
}

TEST_F(mask_window_test, compute_area_counts_white_as_one_pixel_each)
{
    make_images(600, 400, 128);
    open();
    click_bar(mask_fill_bar_id, 4);
    // The left half is 300 of 600 columns by 400 rows: 300 * 400 = 120000 pixels out of 240000, or
    // 50 percent.
    command(mask_compute_area);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"120000.00 pixels\n50.00 percent coverage");
    EXPECT_EQ(captions[0], u"Selected Area");
    boxes.clear();
}

std::u16string next_save_path;
// Answers a file dialog with next_save_path. The result true means cancelled, which an empty path
// brings about.
bool answer_save(const char16_t *, char16_t *path, size_t size)
{
    copy_text(next_save_path.c_str(), path, (int)size - 1);
    return next_save_path.empty();
}

TEST_F(mask_window_test, save_mask_as_image_writes_the_working_mask_and_guards_open_files)
{
    make_images(6, 4, 128);
    open();
    // The PNG options are taken as they stand.
    const file_road_hooks saved_hooks = file_hooks;
    file_hooks.ask_save_options = [](int) { return false; };
    click_bar(mask_fill_bar_id, 6);
    const std::u16string path = utf8_to_utf16(settings.path + "/mask.png");
    // Gives the open base image the very path chosen in the dialog, which is what the save has to
    // refuse.
    copy_text(path.c_str(), top->default_save_as_pathname, image_path_size - 1);
    next_save_path = path;
    // After a refusal the command asks for a name again; if the same path were answered each time,
    // the test would go round without end.
    file_dialog_answer_hook = [](const char16_t *title, char16_t *out, size_t size)
    {
        const bool cancel = answer_save(title, out, size);
        next_save_path.clear(); // the second time round the dialog is cancelled
        return cancel;
    };
    command(mask_save_image);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot save mask - image file is currently open");
    EXPECT_FALSE(std::filesystem::exists(settings.path + "/mask.png"));
    boxes.clear();

    top->default_save_as_pathname[0] = 0;
    next_save_path = path;
    command(mask_save_image);
    EXPECT_TRUE(boxes.empty());
    pixel_buffer read{}, alpha{};
    ASSERT_FALSE(read_png_file(path.c_str(), &read, &alpha));
    free_pixel_buffer(&alpha);
    ASSERT_EQ(read.width, 6);
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(read.rows[y][0], at(0, y)) << "row " << y;
    free_pixel_buffer(&read);

    // The file written a moment ago now stands in the way, so the question comes up. Cancel leads
    // back to the dialog, whose path is empty by then.
    next_save_path = path;
    answer = IDCANCEL;
    command(mask_save_image);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"File already exists - Save anyway?");
    boxes.clear();
    file_hooks = saved_hooks;
}

TEST_F(mask_window_test, loading_a_mask_file_drops_an_image_base)
{
    make_images(4, 4, 128);
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 1, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_gray8, 4, 4, 72));
    for (int y = 0; y < 4; y++)
        std::memset(other->output.rows[y], 77, 4);
    open(0, other, -1);
    EXPECT_EQ(at(0, 0), 77);
    const std::string file = settings.path + "/left.mask";
    // A file of one line, written as the Save dialog would.
    {
        // The file carries a solid level of 10 and no image, so the load has to replace the image
        // base with its 77. The same path answers the save and the load dialog.
        test_mask_state t(&top->output);
        t.s->base_level = 10;
        next_save_path = utf8_to_utf16(file);
        file_dialog_answer_hook = answer_save;
        ASSERT_FALSE(save_mask_settings_file(t.s, nullptr, false));
    }
    next_save_path = utf8_to_utf16(file);
    command(59);
    EXPECT_EQ(s->base_mask_image, nullptr);
    EXPECT_EQ(at(0, 0), 10) << "the solid level of the file";
}

TEST_F(mask_window_test, a_wheel_notch_moves_the_feather_slider_and_applies_it)
{
    make_images(6, 4, 128);
    open();
    click_bar(mask_tool_bar_id, 5);
    HWND slider = GetDlgItem(window, 301);
    ASSERT_NE(slider, nullptr);
    int before = 0;
    get_slider_values(slider, &before, nullptr);
    engine_counter feather(mask_op_feather);
    // The high word is the wheel distance; 120 is one notch, which moves this slider by 40.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    int after = 0;
    get_slider_values(slider, &after, nullptr);
    EXPECT_EQ(after - before, 40);
    EXPECT_NE(s->feather_width, 0);
    EXPECT_EQ(engine_counter::runs, 1);
    EXPECT_EQ(s->slider_op_applied, 1);
}

TEST_F(mask_window_test, wheel_steps_on_a_touch_point_run_the_engine_once)
{
    make_images(6, 4, 128);
    open();
    headless_use_virtual_clock(true);
    click_bar(mask_tool_bar_id, 21);
    s->touch.count = 1;
    s->touch.inner[0] = 20;
    engine_counter touch(mask_op_sample_match);
    for (int i = 0; i < 3; i++)
    {
        // A quarter notch, 30 of 120, multiplies the value by 1.05, so three give 20 * 1.157625 =
        // 23.1525. The value changes at each step while the engine waits for a timer: 300 ms after
        // a step is too early, and the further 1000 ms let it run once for all three.
        SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 30), 0);
        headless_advance_clock(300);
        pump();
    }
    EXPECT_EQ(engine_counter::runs, 0);
    EXPECT_NEAR(s->touch.inner[0], 20 * 1.05 * 1.05 * 1.05, 1e-9);
    headless_advance_clock(1000);
    pump();
    EXPECT_EQ(engine_counter::runs, 1);
    EXPECT_EQ(s->wheel_timer_slider, -1);
    headless_use_virtual_clock(false);
}

TEST_F(mask_window_test, the_base_select_changes_the_base_only_when_chosen)
{
    make_images(4, 4, 128);
    image *same = nullptr, *other_size = nullptr;
    ASSERT_FALSE(create_top_level_image(&same, 1, 0, 0, 0, bypass_top_level, u"Same"));
    ASSERT_FALSE(alloc_pixel_buffer(&same->output, pixel_type_gray8, 4, 4, 72));
    for (int y = 0; y < 4; y++)
        std::memset(same->output.rows[y], 90, 4);
    ASSERT_FALSE(create_top_level_image(&other_size, 1, 0, 0, 0, bypass_top_level, u"Other size"));
    ASSERT_FALSE(alloc_pixel_buffer(&other_size->output, pixel_type_gray8, 5, 4, 72));
    open();
    click_bar(mask_fill_bar_id, 4);
    ASSERT_EQ(list_length(), 2);
    HWND select = s->base_select;
    ASSERT_NE(select, nullptr);

    // Solid gray alone opens the picker; only the colour picked changes the mask.
    SendMessageW(select, mask_menu_choice_message, 1002, 100);
    EXPECT_EQ(list_length(), 2);
    EXPECT_EQ(at(0, 0), 255);
    SendMessageW(select, color_changed_message, 0, 0x404040);
    EXPECT_EQ(list_length(), 1) << "a new base drops the operations";
    EXPECT_EQ(at(0, 0), 64);
    EXPECT_EQ(at(3, 3), 64);

    // Only the image of the base's size is a candidate.
    set_base_mask_selection(select, 0, other_size, -1);
    int32_t level = 0, what = 0;
    image *chosen = nullptr;
    get_base_mask_selection(select, &level, &chosen, &what);
    EXPECT_EQ(chosen, nullptr);
    SendMessageW(select, mask_menu_choice_message, 1002, 101);
    get_base_mask_selection(select, &level, &chosen, &what);
    EXPECT_EQ(chosen, same);
    EXPECT_EQ(s->base_mask_image, same);
    EXPECT_EQ(at(2, 2), 90);
    char16_t caption[200];
    GetWindowTextW(window, caption, 200);
    EXPECT_NE(std::u16string(caption).find(u" from: "), std::u16string::npos);
}

TEST_F(mask_window_test, a_click_on_the_caption_of_the_base_select_opens_nothing)
{
    make_images(4, 4, 128);
    HWND select = create_base_mask_select(10, 10, parent, masked, u"Base:", u"Base Gray Level", 117, 4, 4);
    ASSERT_NE(select, nullptr);
    click(select, 2, 4);
    EXPECT_EQ(FindWindowW(u"maskmenu", nullptr), nullptr);
    RECT r{};
    GetClientRect(select, &r);
    // The swatch is 2h square, a spacing of 3h/8 short of the right edge.
    click(select, r.right - 11 * r.bottom / 16, r.bottom / 2);
    HWND menu = FindWindowW(u"maskmenu", nullptr);
    EXPECT_NE(menu, nullptr);
    if (menu)
        DestroyWindow(menu);
}

TEST_F(mask_window_test, the_amount_control_opens_the_window_from_its_menu)
{
    make_images(6, 4, 128);
    amount_settings record = default_amount_settings;
    record.amount = 10008;
    record.owning_image = masked;
    record.base_image = masked;
    HWND control = create_amount_control(10, 10, 300, parent, 100, &record);
    SendMessageW(control, mask_menu_choice_message, amount_mask_menu_id, mask_key_new);
    EXPECT_TRUE(boxes.empty());
    // The control opened the window, so window and s are taken from the slot here and not set by
    // open; TearDown relies on window too.
    window = masked->mask_slots[0]->mask_window;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    s = get_mask_window_state(window);
    click_bar(mask_fill_bar_id, 0);
    EXPECT_EQ(mask_at(&slot_pixels(), 0, 0), 255);
    DestroyWindow(window);
    window = nullptr;
    // Destroying the window keeps the mask text in the slot, unlike the discard and close
    // messages, and clears the slot's pointer to the window.
    EXPECT_NE(masked->mask_slots[0]->mask_settings_text, nullptr);
    EXPECT_EQ(masked->mask_slots[0]->mask_window, nullptr);
}

} // namespace
