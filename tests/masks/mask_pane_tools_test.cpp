// The mask tools on the image panes, driven through the frame's overlay slot on the headless
// backend: routing of keys, wheel and buttons, the box, outline, polygon, gradient and brush
// tools, the sampling clicks, and the replay of what they record.
#include "masks/mask_pane_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/frame_window.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "masks/mask_window.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/masks/mask_test_support.h"

namespace
{

// The input pane shows the image one to one from the pane's corner, y downwards.
display_state tools_display{};

// The rectangle is far larger than the images opened here, the biggest being 400 by 300, so a
// point such as (1500, 1500) is still inside the pane while lying well outside the picture.
void tools_pane_rect(int, RECT *rect)
{
    *rect = RECT{0, 0, 2000, 2000};
}

bool tools_side_by_side()
{
    return false;
}

// The same image and the one static display state are handed out whatever the pane index. The view
// is null, which works because the two mapping functions below never read it. The mask argument is
// optional and is written only when the caller passes a pointer.
void tools_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    *shown = img;
    *view = nullptr;
    *display = &tools_display;
    if (mask)
        *mask = nullptr;
}

void tools_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y, int *wx,
                     int *wy)
{
    *wx = int(std::lround(x));
    *wy = int(std::lround(y));
}

// Nothing is clamped here: a pointer at (-5, -5) reaches the tool as image point (-5, -5), which
// lets the tests check how the tools themselves treat points off the image.
void tools_to_image(const image *, const view_state *, const display_state *, const RECT *, int wx, int wy, double *x,
                    double *y, bool)
{
    *x = wx;
    *y = wy;
}

// Gradient end points travel in the mask text with four decimals: a level may move by one or two.
int largest_difference(const std::vector<int> &a, const std::vector<int> &b)
{
    // Masks of different size get a difference no tolerance accepts, and the loop below can index
    // both vectors with one counter.
    if (a.size() != b.size())
        return 1 << 30;
    int d = 0;
    for (size_t i = 0; i < a.size(); i++)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The fixture does not reset this counter, so a test that reads it has to set it to zero first.
int engine_runs = 0;
// Has the signature of a replay table entry, so it can be placed in the table to count runs. It
// leaves the output buffer untouched.
void count_engine_run(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *)
{
    engine_runs++;
}

// The casts keep the low 16 bits of a signed coordinate: -5 is packed as 0xFFFB and reads back as
// -5 when the word is taken as signed. The tests need this for points left of or above the image.
LPARAM at(int x, int y)
{
    return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y)));
}

// Each test calls open() for an image pair with a mask window on it, picks a tool by its button,
// then plays pointer and key events through the overlay slot. The effects are read straight from
// the window's state in s, from the sent messages and from the recorded message box texts.
class mask_pane_tools_test : public control_test
{
protected:
    image *top = nullptr;
    image *masked = nullptr;
    HWND window = nullptr;
    mask_window_state *s = nullptr;
    // The reply given to every message box, read at the moment the box appears. It must therefore
    // be set before the action that asks, usually a tool change with a shape still pending.
    int answer = IDOK;
    pane_frame_hooks saved_hooks{};

    // Static so that it can be registered as a plain function; the fixture comes back through the
    // context pointer. The text is kept in boxes, which tests clear before they count new
    // messages.
    static int answer_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
    {
        auto *t = static_cast<mask_pane_tools_test *>(context);
        t->boxes.push_back(text);
        return t->answer;
    }

    // The base class goes first because it provides the parent window used as the frame at the
    // end. The pane hooks are copied before they are overwritten, so that TearDown can put them
    // back for other tests.
    void SetUp() override
    {
        control_test::SetUp();
        headless_set_message_box_hook(answer_box, this);
        ASSERT_FALSE(create_image_root());
        session.mask_initial_display = 2;
        saved_hooks = pane_hooks;
        pane_hooks.get_pane_rect = tools_pane_rect;
        pane_hooks.is_side_by_side = tools_side_by_side;
        pane_hooks.get_input_view = tools_view;
        pane_hooks.get_own_view = tools_view;
        pane_hooks.map_image_to_window = tools_to_window;
        pane_hooks.map_window_to_image = tools_to_image;
        frame_window = parent;
    }

    // The mask window goes first, while the images, hooks and frame it works with still exist. The
    // check on the handle covers a test that stopped before the window was opened or in which the
    // window is already gone.
    void TearDown() override
    {
        if (window && IsWindow(window))
            DestroyWindow(window);
        clear_overlay();
        frame_window = nullptr;
        pane_hooks = saved_hooks;
        destroy_image_root();
        control_test::TearDown();
    }

    // Builds two images, a flat base and a second one inserted after it that carries the mask. The
    // level is written to every byte, so a 24 bit base of level 90 is the gray (90, 90, 90). A
    // failing ASSERT here returns from this method only, not from the test that called it.
    void open(int width, int height, uint32_t type = pixel_type_gray8, int level = 128)
    {
        ASSERT_FALSE(create_top_level_image(&top, 1, 0, 0, 0, bypass_top_level, u"Base"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, type, width, height, 72));
        for (int y = 0; y < height; y++)
            std::memset(top->output.rows[y], level, size_t(top->output.row_bytes));
        ASSERT_FALSE(insert_image_after(&masked, top, 1, 0, 1, 0, bypass_active, u"Saturation"));
        // The slot names the masked image as both owner and base, with input index -1, matching
        // the first three arguments given to open_mask_window below.
        mask_slot *slot = masked->mask_slots[0];
        slot->owning_image = masked;
        slot->base_image = masked;
        slot->base_input_index = -1;
        masked->window = parent;
        window = open_mask_window(masked, masked, -1, 0, nullptr, -1, 0, 0);
        ASSERT_NE(window, nullptr);
        // The slot can only learn the handle once the window exists.
        masked->mask_slots[0]->mask_window = window;
        s = get_mask_window_state(window);
        ASSERT_NE(s, nullptr);
    }

    // Goes through the tool bar message, so a pending shape meets the same question a user would
    // get. It expects the tool to take the overlay, so it cannot be used for the curve tool,
    // button 12.
    void tool(int button)
    {
        SendMessageW(window, image_bar_click_message, mask_tool_bar_id, button);
        ASSERT_EQ(s->current_kind, get_tool_button_kind(button));
        ASSERT_TRUE(is_current_overlay(handle_mask_pane_event));
    }
    // The result tells whether the overlay took the event: true means swallowed, false means it is
    // left to the frame.
    bool send(UINT message, WPARAM keys, int x, int y) { return draw_overlay(frame_window, message, keys, at(x, y)); }
    bool key(WPARAM ch) { return draw_overlay(frame_window, WM_CHAR, ch, 0); }
    void press(int x, int y, WPARAM keys = 0) { send(WM_LBUTTONDOWN, keys | MK_LBUTTON, x, y); }
    // The left button is always reported as down. A test that needs a hovering pointer with no
    // button calls send() with zero keys instead.
    void move(int x, int y, WPARAM keys = 0) { send(WM_MOUSEMOVE, keys | MK_LBUTTON, x, y); }
    // MK_LBUTTON is left out, because Windows reports the key state after the button has gone up.
    void release(int x, int y, WPARAM keys = 0) { send(WM_LBUTTONUP, keys, x, y); }
    // The pointer passes through the midpoint, in whole pixels, before it reaches the end: from
    // (100, 100) to (200, 150) it goes by way of (150, 125). The release comes at the last move's
    // position and so adds no distance.
    void drag(int x0, int y0, int x1, int y1, WPARAM keys = 0)
    {
        press(x0, y0, keys);
        move((x0 + x1) / 2, (y0 + y1) / 2, keys);
        move(x1, y1, keys);
        release(x1, y1, keys);
    }
    void commit() { SendMessageW(window, image_bar_click_message, mask_run_bar_id, 0); }
    int records() const { return count_current_mask_operations(s); }
    int at_mask(int x, int y) const { return mask_at(&s->working_mask, x, y); }
    // Looks only at what take_sent returns, so tests call take_sent beforehand to discard messages
    // left from opening the window or choosing the tool.
    int count_mask_changes()
    {
        int n = 0;
        for (const sent_message &m : take_sent())
            n += m.message == mask_changed_message;
        return n;
    }
    // Samples are listed row by row from the top, so the pixel (x, y) sits at index y * width + x.
    std::vector<int> samples(const pixel_buffer *m) const
    {
        std::vector<int> v;
        for (int y = 0; y < m->height; y++)
            for (int x = 0; x < m->width; x++)
                v.push_back(mask_at(m, x, y));
        return v;
    }
    // The slot's mask text replayed without a window over the same base.
    std::vector<int> replay_slot_text()
    {
        // The replay starts from the base pixels and the slot's text alone. If it equals the
        // working mask, the recorded text holds everything needed to rebuild what the user saw.
        test_mask_state t(&top->output);
        t.read(masked->mask_slots[0]->mask_settings_text);
        return samples(&t.s->working_mask);
    }
};

TEST_F(mask_pane_tools_test, keys_wheel_and_buttons_reach_the_tool_or_the_frame)
{
    open(200, 100);
    tool(1);
    const std::vector<int> before = samples(&s->working_mask);
    take_sent();
    EXPECT_TRUE(key('a')) << "every character is swallowed";
    EXPECT_TRUE(key(26)) << "Ctrl+Z at the first record";
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(count_mask_changes(), 0);
    EXPECT_TRUE(send(WM_LBUTTONUP, 0, 10, 10)) << "a release without a press";
    EXPECT_EQ(s->pending, 0);
    EXPECT_FALSE(send(WM_RBUTTONDOWN, 0, 10, 10)) << "the frame shows its pane menu";
    EXPECT_FALSE(send(WM_LBUTTONDBLCLK, 0, 10, 10));
    EXPECT_FALSE(draw_overlay(nullptr, WM_CHAR, 'a', 0)) << "another window's message";

    tool(15); // texture: the wheel is taken and changes nothing
    // The settings are read after the tool change and before the wheel turns, so that a difference
    // can only come from the wheel.
    const int t0 = s->texture_thresh0, t1 = s->texture_thresh1, size = s->texture_size;
    // The wheel delta travels in the high word, here one full notch of 120, and the low word says
    // that no keys are held.
    EXPECT_TRUE(draw_overlay(frame_window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(10, 10)));
    EXPECT_EQ(s->texture_thresh0, t0);
    EXPECT_EQ(s->texture_thresh1, t1);
    EXPECT_EQ(s->texture_size, size);
    EXPECT_EQ(samples(&s->working_mask), before);

    // The curve control takes the probe: no overlay is left on the panes.
    SendMessageW(window, image_bar_click_message, mask_tool_bar_id, 12);
    EXPECT_FALSE(is_current_overlay(handle_mask_pane_event));
}

TEST_F(mask_pane_tools_test, the_box_is_drawn_scaled_and_stretched_about_its_centre)
{
    open(400, 300);
    tool(1);
    // A click without moving: an empty box, rendered, and the add mode leaves the mask alone.
    press(30, 30);
    release(30, 30);
    EXPECT_EQ(s->shape_x0, s->shape_x1);
    EXPECT_EQ(s->pending, 1);
    EXPECT_EQ(samples(&s->working_mask), samples(&s->committed_mask));

    // The empty box is dropped so that the next drag draws a fresh one instead of working on what
    // is pending.
    reset_pending_shape(s);
    drag(100, 100, 200, 150);
    EXPECT_DOUBLE_EQ(s->shape_x0, 100);
    EXPECT_DOUBLE_EQ(s->shape_x1, 200);
    EXPECT_DOUBLE_EQ(s->shape_y1, 150);
    EXPECT_EQ(at_mask(150, 125), 255);
    EXPECT_EQ(at_mask(250, 125), 0);
    EXPECT_EQ(records(), 0) << "pending until the commit";

    // Corner 2 twice as far from the centre.
    drag(200, 150, 250, 175);
    // The centre is (150, 125). The corner's offset from it grows from (50, 25) to (100, 50), so
    // the box now spans 50 to 250 and 75 to 175. The sums checked below, 300 and 250, are twice
    // the centre and show that it stayed put.
    EXPECT_DOUBLE_EQ(s->shape_x1 - s->shape_x0, 200);
    EXPECT_DOUBLE_EQ(s->shape_y1 - s->shape_y0, 100);
    EXPECT_DOUBLE_EQ(s->shape_x0 + s->shape_x1, 300);
    EXPECT_DOUBLE_EQ(s->shape_y0 + s->shape_y1, 250);
    // With Shift the smaller half size serves both.
    drag(250, 175, 250, 175, MK_SHIFT);
    // The half sizes were 100 and 50, so 50 is used for both and the box becomes 100 to 200 by 75
    // to 175.
    EXPECT_DOUBLE_EQ(s->shape_x1 - s->shape_x0, 100);
    EXPECT_DOUBLE_EQ(s->shape_y1 - s->shape_y0, 100);

    // Edge 1-2 twenty pixels right: twenty wider, the centre ten further.
    const double width = s->shape_x1 - s->shape_x0, left = s->shape_x0;
    // The grip is at (200, 90), fifteen pixels below the corner, so that the press takes the edge
    // and not a corner. The right side then moves to 220 while the left stays at 100, which takes
    // the centre from 150 to 160.
    const int edge_x = int(s->shape_x1), edge_y = int(s->shape_y0) + 15;
    drag(edge_x, edge_y, edge_x + 20, edge_y);
    EXPECT_DOUBLE_EQ(s->shape_x1 - s->shape_x0, width + 20);
    EXPECT_DOUBLE_EQ(s->shape_x0, left);

    commit();
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(s->op_list->current->kind, mask_op_rectangle);
    EXPECT_EQ(replay_slot_text(), samples(&s->working_mask));
}

TEST_F(mask_pane_tools_test, a_freehand_outline_is_clamped_filled_and_recorded_at_once)
{
    open(200, 100);
    tool(0);
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(records(), 0) << "a press and release without a move";

    take_sent();
    press(20, 20);
    move(150, 20);
    move(150, -40); // above the image: clamped onto its edge
    move(20, 80);
    release(20, 80);
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(s->pending, 0);
    EXPECT_GE(count_mask_changes(), 1) << "published";
    // The coordinates are stored as n x values followed by n y values, so the y of point i is at
    // index n + i.
    const mask_points_params &p = s->op_list->current->params.points;
    ASSERT_GE(p.n, 4);
    double lowest = 1e9;
    for (int i = 0; i < p.n; i++)
        lowest = std::min(lowest, p.xy[p.n + i]);
    // The point dragged to y = -40 was stored with y = 0.
    EXPECT_DOUBLE_EQ(lowest, 0);
    // At x = 50 the slanting side from (150, 0) to (20, 80) lies at about y = 61, so (50, 40)
    // falls between it and the top side at y = 20. The point (190, 90) is right of the whole
    // outline.
    EXPECT_EQ(at_mask(50, 40), 255);
    EXPECT_EQ(at_mask(190, 90), 0);
    EXPECT_EQ(replay_slot_text(), samples(&s->working_mask));
}

TEST_F(mask_pane_tools_test, polygon_vertices_are_added_deleted_and_scaled)
{
    open(400, 300);
    tool(3);
    press(50, 50);
    release(50, 50);
    // A reference to the live list, so the counts below follow each click and also the later tool
    // changes.
    const mask_point_list &l = s->point_list;
    ASSERT_EQ(l.count, 4) << "a click gives a 16 pixel square";
    EXPECT_DOUBLE_EQ(l.x[2], 66);
    EXPECT_DOUBLE_EQ(l.y[2], 66);
    EXPECT_EQ(at_mask(58, 58), 255);

    press(66, 66, MK_CONTROL);
    release(66, 66, MK_CONTROL);
    // The Ctrl-click hit vertex 2 and removed it, leaving (50, 50), (66, 50) and (50, 66). The
    // next one hits a vertex too but is refused, since three is the fewest a polygon may have.
    ASSERT_EQ(l.count, 3);
    press(66, 50, MK_CONTROL);
    release(66, 50, MK_CONTROL);
    EXPECT_EQ(l.count, 3) << "a triangle keeps its vertices";

    // Beside the closing edge (last vertex back to the first): appended at the end.
    press(45, 58, MK_SHIFT);
    release(45, 58, MK_SHIFT);
    // The closing edge runs from (50, 66) up to (50, 50), and the click lies five pixels left of
    // it. A vertex inserted there comes after the last one, hence index 3.
    ASSERT_EQ(l.count, 4);
    EXPECT_DOUBLE_EQ(l.x[3], 45);
    EXPECT_DOUBLE_EQ(l.y[3], 58);

    commit();
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(replay_slot_text(), samples(&s->working_mask));

    // A 100 x 50 outline: its right frame edge, 8 pixels outside, dragged 50 to the right.
    tool(3);
    drag(100, 100, 200, 150);
    ASSERT_EQ(l.count, 4);
    drag(208, 125, 258, 125);
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < l.count; i++)
        lo = std::min(lo, l.x[i]), hi = std::max(hi, l.x[i]);
    // The left side stays at 100 and the right goes from 200 to 250, so the x coordinates are
    // stretched by half while the 8 pixel margin of the frame does not enter the result.
    EXPECT_DOUBLE_EQ(lo, 100);
    EXPECT_DOUBLE_EQ(hi, 250);

    // A spline keeps four vertices.
    commit();
    // The click makes the same 16 pixel square as before, so (316, 66) is a real vertex. The
    // Ctrl-click is refused already at four, where the polygon still went down to three.
    tool(4);
    press(300, 50);
    release(300, 50);
    press(316, 66, MK_CONTROL);
    release(316, 66, MK_CONTROL);
    EXPECT_EQ(l.count, 4);
}

TEST_F(mask_pane_tools_test, a_linear_gradient_snaps_with_shift_and_its_stops_stay_between_neighbours)
{
    open(400, 300);
    tool(16);
    press(100, 100);
    move(200, 103, MK_SHIFT);
    // The line is 1.7 degrees off the horizontal and snaps onto it, keeping its length of about
    // 100.
    EXPECT_DOUBLE_EQ(s->shape_x1, 200);
    EXPECT_DOUBLE_EQ(s->shape_y1, 100);
    move(200, 140, MK_SHIFT);
    // The offset (100, 40) is 107.7 long at 21.8 degrees. Snapped to 15 degrees at the same length
    // it becomes (104.0, 27.9), which rounds to the end point (204, 128).
    EXPECT_DOUBLE_EQ(s->shape_x1, 204);
    EXPECT_DOUBLE_EQ(s->shape_y1, 128);
    // Without Shift the end returns to (200, 100). The line is then 100 pixels long from x = 100,
    // so a stop at position p lies at x = 100 + 100p, which the stop drags below rely on.
    move(200, 100);
    release(200, 100);
    EXPECT_EQ(s->pending, 1);
    // Both samples lie 100 pixels off the line: the gradient covers the image to either side of
    // it, and the level changes with x.
    EXPECT_NE(at_mask(110, 200), at_mask(190, 200));

    colorline_record &c = s->gradient_colorline;
    c.count = 4;
    c.position[1] = 0.3, c.position[2] = 0.6, c.position[3] = 1;
    for (int i = 0; i < 4; i++)
    {
        c.color[i][0] = c.color[i][1] = c.color[i][2] = 85 * i;
        c.transition[i] = 3, c.path[i] = 5;
    }
    // Position 0.3 lies at x = 130, so the press picks up stop 1.
    press(130, 100);
    EXPECT_EQ(s->gradient_drag, 201);
    move(170, 100);
    // At x = 170 the stop would be at 0.7, beyond its neighbour at 0.6. The move is ignored, not
    // cut off at the neighbour, and the drag goes on: x = 150 is then accepted as 0.5.
    EXPECT_DOUBLE_EQ(c.position[1], 0.3) << "past the next stop";
    move(150, 100);
    EXPECT_DOUBLE_EQ(c.position[1], 0.5);
    release(150, 100);

    commit();
    EXPECT_EQ(records(), 1);
    EXPECT_LE(largest_difference(replay_slot_text(), samples(&s->working_mask)), 2);
}

TEST_F(mask_pane_tools_test, an_oval_gradient_grows_about_its_centre_and_snaps_its_turn)
{
    open(400, 300);
    tool(17);
    drag(100, 100, 200, 160);
    EXPECT_DOUBLE_EQ(s->shape_y1 - s->shape_y0, 60);
    // The top handle up by 10: 20 taller about the same centre.
    drag(150, 100, 150, 90);
    // Dragging one handle moves both ends: the top goes from 100 to 90 and the bottom from 160 to
    // 170, with the centre still at y = 130.
    EXPECT_DOUBLE_EQ(s->shape_y0, 90);
    EXPECT_DOUBLE_EQ(s->shape_y1, 170);
    EXPECT_DOUBLE_EQ(s->shape_x1 - s->shape_x0, 100);

    // The radius line turned a little below the horizontal.
    press(180, 130);
    // The press is 30 pixels right of the centre (150, 130), on the radius line, and so starts a
    // turn and not a resize.
    EXPECT_EQ(s->gradient_drag, 10);
    move(200, 133);
    EXPECT_GT(s->oval_gradient_angle, 6);
    move(200, 133, MK_SHIFT);
    EXPECT_DOUBLE_EQ(s->oval_gradient_angle, 0);
    release(200, 133, MK_SHIFT);
    EXPECT_EQ(s->pending, 1);
    commit();
    EXPECT_LE(largest_difference(replay_slot_text(), samples(&s->working_mask)), 2);
}

TEST_F(mask_pane_tools_test, a_brush_stroke_is_one_published_record_and_the_wheel_sizes_it)
{
    open(200, 100);
    tool(11);
    s->paint_radius = s->paint_radius_copy = 10;
    take_sent();
    press(40, 50);
    move(80, 50);
    move(120, 50);
    EXPECT_EQ(records(), 0);
    release(120, 50);
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(s->pending, 0);
    EXPECT_GE(count_mask_changes(), 1);
    EXPECT_GT(at_mask(80, 50), 0);
    EXPECT_EQ(at_mask(80, 90), 0);
    const mask_paint_params &p = s->op_list->current->params.paint;
    // The press and the two moves give one point each; the release at the last position adds none.
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(replay_slot_text(), samples(&s->working_mask));

    draw_overlay(frame_window, WM_MOUSEWHEEL, MAKEWPARAM(0, 30), at(80, 50));
    // A delta of 30 scales the radius by 1.03, and -30 by 0.97. The two do not cancel: 10 goes to
    // 10.3 and then to 9.991.
    EXPECT_NEAR(s->paint_radius, 10.3, 1e-9);
    draw_overlay(frame_window, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-30)), at(80, 50));
    EXPECT_NEAR(s->paint_radius, 10.3 * 0.97, 1e-9);
    s->paint_radius = 999;
    draw_overlay(frame_window, WM_MOUSEWHEEL, MAKEWPARAM(0, 30), at(80, 50));
    // 999 times 1.03 would be about 1029, so the radius stops at its limit of 1000. The preview is
    // twice the radius plus a centre pixel wide, hence 2001.
    EXPECT_DOUBLE_EQ(s->paint_radius, 1000);
    EXPECT_EQ(s->brush_preview.width, 2001) << "the tip follows the radius";
}

TEST_F(mask_pane_tools_test, the_brush_outline_goes_when_the_pointer_leaves_but_not_mid_stroke)
{
    open(200, 100);
    tool(11);
    move(80, 50);
    EXPECT_NE(s->paint_last_x, -1) << "the outline follows the pointer";
    EXPECT_TRUE(send(WM_MOUSELEAVE, 0, 0, 0));
    // The value -1 in both coordinates means that no outline is on the pane.
    EXPECT_EQ(s->paint_last_x, -1);
    EXPECT_EQ(s->paint_last_y, -1);
    press(40, 50);
    move(60, 50);
    // A pointer that leaves while the button is down must not end the stroke: its last position is
    // kept, and the release still records it.
    send(WM_MOUSELEAVE, 0, 0, 0);
    EXPECT_NE(s->paint_last_x, -1);
    release(60, 50);
    EXPECT_EQ(records(), 1);
}

TEST_F(mask_pane_tools_test, colour_range_clicks_extend_the_limits_the_short_way_round)
{
    open(100, 50, pixel_type_rgb24, 200);
    tool(7);
    const std::vector<int> limits(s->range_limits, s->range_limits + 12);
    const int sample = s->range_sample[0];
    press(-5, -5);
    EXPECT_EQ(s->range_sample[0], sample) << "outside the image";
    // A click off the image has no pixel to read, so neither the sample nor the limits may move.
    EXPECT_EQ(std::vector<int>(s->range_limits, s->range_limits + 12), limits);
    release(-5, -5);

    // Hue on 1024ths: the range 100..200, a colour near 1000 joins it through 0.
    s->range_colorspace = 0;
    int h = 0, sat = 0, v = 0;
    convert_rgb8_to_hsv12(255, 0, 36, &h, &sat, &v);
    // The conversion gives hue on a scale of 4096, and the limits use a quarter of that. The check
    // makes sure that the colour really lies just below the wrap, or the first case would prove
    // nothing.
    ASSERT_NEAR(h / 4, 1000, 10);
    // Here lower says which limit should move. Hue 1000 is 124 steps from 100 going down through 0
    // but 800 above 200, so the lower limit becomes 1000 and the range wraps. Hue 32 is 68 below
    // 100 and also moves the lower limit. Green at 341 is 141 above 200 and moves the upper one.
    const struct
    {
        int r, g, b;
        bool lower;
    } cases[] = {{255, 0, 36, true}, {255, 48, 0, true}, {0, 255, 0, false}};
    for (const auto &c : cases)
    {
        s->range_limits[0] = s->range_limits[6] = 100;
        s->range_limits[1] = s->range_limits[7] = 200;
        // The sample is set by hand and the extension called directly, because a click on this
        // flat gray base could never deliver a colour with a hue.
        s->range_sample[0] = c.r, s->range_sample[1] = c.g, s->range_sample[2] = c.b;
        convert_rgb8_to_hsv12(c.r, c.g, c.b, &h, &sat, &v);
        extend_color_range(s);
        EXPECT_EQ(s->range_limits[6], c.lower ? h / 4 : 100) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(s->range_limits[7], c.lower ? 200 : h / 4);
        EXPECT_EQ(s->range_limits[0], s->range_limits[6]);
    }
}

TEST_F(mask_pane_tools_test, a_gray_base_moves_only_the_first_channel)
{
    open(100, 50, pixel_type_gray8, 200);
    tool(7);
    for (int i = 0; i < 12; i++)
        s->range_limits[i] = i % 2 ? 512 : 100;
    const std::vector<int> before(s->range_limits, s->range_limits + 12);
    press(10, 10, MK_SHIFT);
    release(10, 10);
    std::vector<int> expected = before;
    // Level 200 becomes 803 on the scale of 1024, above the upper limit of 512. Only that limit of
    // the first channel rises, in both sets of six; the other ten values must stay as they were.
    expected[1] = expected[7] = 200 * 1024 / 255;
    EXPECT_EQ(std::vector<int>(s->range_limits, s->range_limits + 12), expected);
}

TEST_F(mask_pane_tools_test, flood_and_separate_clicks)
{
    open(100, 50, pixel_type_rgb24, 90);
    tool(13);
    // Shift before any seed: no second point, the empty fill shown as pending all the same.
    press(10, 10, MK_SHIFT);
    release(10, 10);
    EXPECT_EQ(s->flood_x1, -1);
    EXPECT_EQ(s->pending, 1);
    press(10, 10);
    release(10, 10);
    EXPECT_EQ(at_mask(50, 25), 255) << "a flat image fills whole";

    // Set before the tool change, since the question about the pending fill is asked during it and
    // a yes commits the fill.
    answer = IDYES;
    tool(14);
    boxes.clear();
    EXPECT_EQ(records(), 1) << "the tool change committed the fill";
    // A zero in off marks a sample as in use, so the row 0 to 7 has no free place and the
    // Shift-click can only bring up the message.
    for (int i = 0; i < 8; i++)
        s->separate.off[i] = 0;
    s->separate_current = 2;
    press(20, 20, MK_SHIFT);
    release(20, 20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Color patch row is full, cannot add any new colors");
    boxes.clear();
    // B switches to the black row, where a Shift-click takes the first free sample.
    EXPECT_TRUE(key('b'));
    EXPECT_EQ(s->separate_current, 8);
    // In the second row, samples 8 and 9 are in use and 10 to 15 are free, so 10 is the one to be
    // taken.
    for (int i = 8; i < 16; i++)
        s->separate.off[i] = i > 9;
    press(30, 20, MK_SHIFT);
    release(30, 20);
    EXPECT_EQ(s->separate_current, 10);
    EXPECT_EQ(s->separate.off[10], 0);
    EXPECT_EQ(s->separate.rgb[10][1], 90);
    // Positions are stored as fractions of the width less one, so x = 30 in an image 100 wide is
    // 30 / 99.
    EXPECT_NEAR(s->separate.x[10], 30.0 / 99, 1e-12);
}

TEST_F(mask_pane_tools_test, touch_points_are_added_chosen_by_digit_and_deleted)
{
    open(200, 100);
    tool(21);
    press(50, 50, MK_SHIFT);
    release(50, 50);
    press(120, 60, MK_SHIFT);
    release(120, 60);
    ASSERT_EQ(s->touch.count, 2);
    EXPECT_EQ(s->touch.current, 1);
    // Digits count from one while the index counts from zero, so '1' selects point 0. A digit
    // beyond the last point is swallowed but leaves the choice alone.
    EXPECT_TRUE(key('1'));
    EXPECT_EQ(s->touch.current, 0);
    EXPECT_TRUE(key('3'));
    EXPECT_EQ(s->touch.current, 0) << "no third point";
    press(120, 60, MK_CONTROL);
    release(120, 60);
    EXPECT_EQ(s->touch.count, 1);
    EXPECT_EQ(s->touch.current, 0);
}

TEST_F(mask_pane_tools_test, a_tool_change_left_unanswered_drops_the_shown_operation)
{
    open(200, 100);
    tool(1);
    drag(20, 20, 120, 80);
    ASSERT_EQ(s->pending, 1);
    ASSERT_EQ(at_mask(50, 50), 255);
    answer = IDOK; // a batch answers without a choice
    SendMessageW(window, image_bar_click_message, mask_tool_bar_id, 2);
    boxes.clear();
    EXPECT_EQ(records(), 0);
    // The working mask and the pixels in the slot are checked separately, because dropping the
    // operation has to undo it in both.
    EXPECT_EQ(at_mask(50, 50), 0);
    EXPECT_EQ(mask_at(&masked->mask_slots[0]->mask_pixels, 50, 50), 0) << "the panes show what the text makes";
}

TEST_F(mask_pane_tools_test, the_brush_and_file_panels_and_their_sliders)
{
    open(200, 100);
    tool(11);
    for (int id : {500, 501, 502, 503, 504, 505, 506, 507})
        EXPECT_NE(GetDlgItem(window, id), nullptr) << id;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 509))) << "no colour tolerance for All Pixels";
    // "Pixels in Color Range" is no longer offered: it falls back to All Pixels.
    SendMessageW(window, popup_list_changed_message, 510, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"This feature is no longer active");
    boxes.clear();
    EXPECT_EQ(s->paint_apply_to, 0);
    SendMessageW(window, popup_list_changed_message, 510, 3);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 509)));
    // A moved slider rewrites its label and the brush; nothing is painted or recorded.
    const std::vector<int> before = samples(&s->working_mask);
    SendMessageW(window, slider_moved_message, 503, pack_slider_values(5004, -1));
    SendMessageW(window, slider_released_message, 503, pack_slider_values(5004, -1));
    // The position 5004 comes out as exactly 50, not 50.04, and the working value and its copy are
    // kept equal.
    EXPECT_DOUBLE_EQ(s->paint_transparency, 50);
    EXPECT_DOUBLE_EQ(s->paint_transparency_copy, 50);
    char16_t label[100] = u"";
    GetWindowTextW(GetDlgItem(window, 502), label, 100);
    EXPECT_EQ(std::u16string(label), u"Transparency: 50.0%");
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(samples(&s->working_mask), before);

    const struct
    {
        int button, load, save;
    } pairs[] = {{3, 901, 902}, {4, 1001, 1002}, {16, 1603, 1602}, {17, 1606, 1605}};
    for (const auto &p : pairs)
    {
        tool(p.button);
        ASSERT_NE(GetDlgItem(window, p.load), nullptr) << p.button;
        ASSERT_NE(GetDlgItem(window, p.save), nullptr) << p.button;
        // For the polygon and the spline only the presence of the buttons is checked. The two
        // gradients also show that Save becomes available once something is drawn.
        if (p.button < 16)
            continue;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, p.save))) << "nothing to save yet";
        drag(20, 20, 60, 60);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, p.save)));
        // The gradient just drawn is still pending, so the next tool change asks about it and
        // needs a yes.
        answer = IDYES;
    }
    boxes.clear();
}

TEST_F(mask_pane_tools_test, texture_and_colour_range_lists_run_only_on_a_new_choice)
{
    open(100, 50, pixel_type_rgb24, 90);
    tool(15);
    engine_runs = 0;
    // The real engine is swapped for the counter and put back before the colour range tool is
    // chosen, because the table is shared and the change would otherwise outlast this test.
    const mask_replay_engine saved = mask_replay_table[mask_op_texture];
    mask_replay_table[mask_op_texture] = count_engine_run;
    SendMessageW(window, popup_list_changed_message, 1500, s->texture_method);
    EXPECT_EQ(engine_runs, 0) << "the method already chosen";
    SendMessageW(window, popup_list_changed_message, 1500, (s->texture_method + 1) % 3);
    EXPECT_EQ(engine_runs, 1);
    mask_replay_table[mask_op_texture] = saved;

    tool(7);
    ASSERT_NE(GetDlgItem(window, 400), nullptr) << "a colour base chooses its colour space";
    press(10, 10);
    release(10, 10);
    SendMessageW(window, WM_COMMAND, 401, 0);
    // The even entries of the first set are lower limits and the odd entries of the second are
    // upper ones. When they are equal, each channel's range has shrunk to a single value.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(s->range_limits[2 * k], s->range_limits[6 + 2 * k + 1]) << "contracted onto the sample";
    EXPECT_EQ(s->pending, 1);
    boxes.clear(); // the tool change asked about the pending texture
}

TEST_F(mask_pane_tools_test, the_oval_gradient_panel_runs_its_shape_but_not_a_bare_colour_line)
{
    open(200, 100);
    tool(17);
    ASSERT_NE(GetDlgItem(window, 1600), nullptr);
    ASSERT_NE(GetDlgItem(window, 1609), nullptr);
    ASSERT_NE(GetDlgItem(window, 1608), nullptr);
    SendMessageW(window, colorline_changed_message, 1600, 0);
    EXPECT_EQ(s->pending, 0) << "no gradient drawn: the colour line alone changes nothing";
    SendMessageW(window, slider_moved_message, 1608, pack_slider_values(2502, -1));
    EXPECT_EQ(s->pending, 0) << "moving only rewrites the label";
    SendMessageW(window, slider_released_message, 1608, pack_slider_values(2502, -1));
    EXPECT_DOUBLE_EQ(s->oval_gradient_roundness, 0.25);
    EXPECT_EQ(s->pending, 1) << "the release runs the gradient even without one";
    SendMessageW(window, popup_list_changed_message, 1609, 1);
    EXPECT_EQ(s->oval_gradient_shape, 1);
}

} // namespace

TEST_F(mask_pane_tools_test, every_outline_drawn_twice_leaves_the_pane_as_it_was)
{
    open(300, 200, pixel_type_rgb24, 90);
    // A pattern under the outlines, so that an inverting pen shows wherever it passes.
    HDC dc = GetDC(frame_window);
    for (int y = 0; y < 200; y += 8)
    {
        RECT band{0, y, 300, y + 4};
        HBRUSH brush = CreateSolidBrush(RGB(y, 255 - y, 60));
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    // Reads just the 300 by 200 pixels that the image covers, not the whole pane.
    auto pane = [&] {
        std::vector<COLORREF> v;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 300; x++)
                v.push_back(headless_get_pixel(frame_window, x, y));
        return v;
    };
    // Tool buttons and what each leaves drawn: a box, an oval, a polygon, a spline, the brush
    // circle under the cursor, a flood seed, a separate sample, two gradients and touch points.
    const struct
    {
        int button;
        const char *name;
    } tools[] = {{1, "rectangle"}, {2, "oval"},           {3, "polygon"},        {4, "spline"},
                 {11, "brush"},    {13, "flood fill"},    {14, "separate"},      {16, "linear gradient"},
                 {17, "oval gradient"}, {21, "touch points"}};
    answer = IDNO;
    for (const auto &t : tools)
    {
        SCOPED_TRACE(t.name);
        tool(t.button);
        boxes.clear();
        // The tools need different gestures to leave something drawn: a touch point needs Shift,
        // the brush only a hovering pointer so that no stroke begins, and the polygon, spline,
        // flood and separate tools a single click. The others need a real drag.
        if (t.button == 21)
        {
            press(150, 100, MK_SHIFT);
            release(150, 100);
        }
        else if (t.button == 11)
            send(WM_MOUSEMOVE, 0, 150, 100);
        else if (t.button == 3 || t.button == 4 || t.button == 13 || t.button == 14)
        {
            press(150, 100);
            release(150, 100);
        }
        else
            drag(100, 60, 220, 150);
        // Whatever the tool has drawn stays; one more drawing shows it inverted, a second one
        // restores every pixel.
        const std::vector<COLORREF> before = pane();
        draw_mask_tool_overlay(s, dc);
        const std::vector<COLORREF> once = pane();
        draw_mask_tool_overlay(s, dc);
        const std::vector<COLORREF> twice = pane();
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); i++)
            changed += before[i] != once[i];
        // Without this check a drawing function that did nothing would pass the comparison below.
        EXPECT_GT(changed, 20u);
        EXPECT_TRUE(twice == before);
        // The circle follows the pointer, so it is sent to a place inside the pane but outside the
        // pixels read, where it cannot disturb the next tool's comparison.
        if (t.button == 11)
            send(WM_MOUSEMOVE, 0, 1500, 1500);
    }
    boxes.clear();
    ReleaseDC(frame_window, dc);
}

TEST_F(mask_pane_tools_test, a_hue_saturation_sample_marks_its_level_and_repaints_only_the_disc)
{
    open(200, 100, pixel_type_rgb24, 128);
    tool(9);
    RECT client{};
    GetClientRect(window, &client);
    // A complete paint before the click leaves nothing invalid, so the next UpdateWindow repaints
    // only what the click itself asked for.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    press(50, 50);
    UpdateWindow(window);
    // Gray 128 has the value 128 / 255 of the scale.
    const RECT &strip = s->hs_strip_rect;
    int h = 0, sat = 0, v = 0;
    convert_rgb8_to_hsv12(128, 128, 128, &h, &sat, &v);
    // The value is on a scale of 4096; gray 128 comes to about half of it, which puts the marker
    // near the middle of the strip.
    const int x = strip.left + (strip.right - strip.left) * v / 4096;
    EXPECT_EQ(headless_get_pixel(window, x, strip.top + 2), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(window, x, strip.bottom - 2), RGB(255, 0, 0));
    // Three pixels to the right there is no red, so the marker is a narrow line and not a filled
    // part of the strip.
    EXPECT_NE(headless_get_pixel(window, x + 3, strip.top + 2), RGB(255, 0, 0));
    EXPECT_TRUE(test_bit(s->hs.selection, 0)) << "the gray's cell is selected";
    release(50, 50);
    // The whole window painted again drops the marker.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_NE(headless_get_pixel(window, x, strip.top + 2), RGB(255, 0, 0));
}
