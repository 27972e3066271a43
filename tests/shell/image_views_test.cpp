/*
 * Checks how window positions and image positions convert into each other, and which image, view
 * record and display record each pane is given. The mapping tests need no image tree: they fill
 * the pane, font and display values by hand, so the expected pixels follow from simple sums. The
 * pane tests build a small tree on the base fixture and replace the input pane's render hook with
 * a counter, so a redraw shows up as a number and an image pointer. The globals they share with
 * the program are reset in TearDown, the hook before the base fixture's own TearDown runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/current_image.h"
#include "shell/frame_state.h"
#include "shell/image_views.h"
#include "tests/image/image_tree_fixture.h"

namespace
{

// One pane 1000 x 800 with scroll bars 17 thick; a 400 x 300 bitmap showing columns 100..499
// and rows 401..700 (counted from the bottom) of a 1000 x 800 image.
struct view_mapping : testing::Test
{
    image img{};
    display_state display{};
    view_state view{};
    void SetUp() override
    {
        side_by_side = false;
        // The mapping calls below pass null for the pane, so this global rectangle supplies the
        // pane size.
        single_pane_rect = RECT{0, 0, 1000, 800};
        frame_font = ui_font{};
        frame_font.vertical_scroll_width = 17;
        frame_font.horizontal_scroll_height = 17;
        img.output.width = 1000;
        img.output.height = 800;
        // 400 columns (499 - 100 + 1) on 400 pixels and 300 rows (700 - 401 + 1) on 300 pixels
        // give a scale of exactly one, so the corner checks involve no rounding.
        display.display_bitmap.width = 400;
        display.display_bitmap.height = 300;
        display.first_x = 100;
        display.last_x = 499;
        display.high_y = 700;
        display.low_y = 401;
    }
    void TearDown() override
    {
        single_pane_rect = RECT{};
        frame_font = ui_font{};
    }
};

struct image_views : image_tree_test
{
    int renders = 0;
    image *rendered = nullptr;
    static image_views *active;
    void SetUp() override
    {
        image_tree_test::SetUp();
        active = this;
        side_by_side = true;
        sync_scroll = false;
        shown_input = -1;
        // The lambda captures nothing, so it reaches the running fixture through the static
        // pointer set above.
        view_hooks.render_input_pane = [](image *shown, view_state *, display_state *, pixel_buffer *)
        {
            active->renders++;
            active->rendered = shown;
        };
    }
    void TearDown() override
    {
        view_hooks = image_view_hooks{};
        side_by_side = false;
        sync_scroll = false;
        // The slot is a local of the test body and is already gone here, so the global must not
        // keep its address for the next test.
        open_mask_slot = nullptr;
        open_mask_shown = false;
        shown_input = -1;
        image_tree_test::TearDown();
    }
};
image_views *image_views::active = nullptr;

} // namespace

TEST_F(view_mapping, the_bitmap_corners_map_to_the_shown_range_and_back)
{
    struct
    {
        int wx, wy;
        double x, y;
    } corners[] = {{291, 241, 100, 700}, {291 + 399, 241 + 299, 499, 401}};
    // The bitmap is centred in what the scroll bars leave: (1000 - 400 - 17) / 2 = 291 and (800 -
    // 300 - 17) / 2 = 241, in whole pixels. Image rows count upwards while window rows count
    // downwards, so the upper corner is row 700 and the lower one 401.
    for (const auto &c : corners)
    {
        double x = 0, y = 0;
        map_window_to_image(&img, &view, &display, nullptr, c.wx, c.wy, &x, &y, false);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        int wx = 0, wy = 0;
        map_image_to_window(&img, &view, &display, nullptr, c.x, c.y, &wx, &wy);
        EXPECT_EQ(wx, c.wx);
        EXPECT_EQ(wy, c.wy);
    }
    // Left of and above the bitmap: clamped into the image, never negative.
    double x = 0, y = 0;
    // Unclamped, the window origin would be column 100 - 291 = -191 and row 700 + 241 = 941. The
    // last argument turns clamping on, which gives column 0 and row 800 - 1 = 799.
    map_window_to_image(&img, &view, &display, nullptr, 0, 0, &x, &y, true);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 799.0);
    map_window_to_image(&img, &view, &display, nullptr, 0, 241, &x, &y, false);
    EXPECT_LT(x, 0.0);
}

// A scale taken between first and last positions has a span of zero when the bitmap is one pixel
// wide or one column is shown. The mapping must then fall back to the bitmap's origin and must not
// yield infinity or NaN.
TEST_F(view_mapping, views_one_pixel_or_one_column_wide_map_to_the_bitmap_origin)
{
    struct
    {
        int dw, dh;
        double first_x, last_x, high_y, low_y;
    } cases[] = {
        {1, 300, 100, 499, 700, 401}, // one pixel wide
        {400, 1, 100, 499, 700, 401}, // one pixel high
        {1, 1, 100, 100, 700, 700},   // both
        {400, 300, 5, 5, 9, 9},       // a single column and row shown
        {400, 300, 0, 0, 0, 0},       // of a 1 x 1 image
    };
    for (const auto &c : cases)
    {
        display.display_bitmap.width = c.dw;
        display.display_bitmap.height = c.dh;
        display.first_x = c.first_x, display.last_x = c.last_x, display.high_y = c.high_y, display.low_y = c.low_y;
        const int bx = (1000 - c.dw - 17) / 2, by = (800 - c.dh - 17) / 2;
        int wx = -1, wy = -1;
        map_image_to_window(&img, &view, &display, nullptr, c.first_x, c.high_y, &wx, &wy);
        // Each axis is checked only where it is degenerate. The first case, one pixel wide,
        // expects wx = (1000 - 1 - 17) / 2 = 491 and leaves wy alone.
        if (c.dw < 2 || c.first_x == c.last_x)
        {
            EXPECT_EQ(wx, bx) << c.dw;
        }
        if (c.dh < 2 || c.high_y == c.low_y)
        {
            EXPECT_EQ(wy, by) << c.dh;
        }
        double x = -1, y = -1;
        // Seven pixels past the origin lies outside a bitmap one pixel wide, yet the column must
        // still be first_x; the same holds for the row and high_y.
        map_window_to_image(&img, &view, &display, nullptr, bx + 7, by + 7, &x, &y, true);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
        if (c.dw < 2)
        {
            EXPECT_EQ(x, c.first_x);
        }
        if (c.dh < 2)
        {
            EXPECT_EQ(y, c.high_y);
        }
    }
}

TEST_F(image_views, panes_images_and_records_for_each_input)
{
    image *t = top(u"T");
    image *a = after(t, u"A", 0, 1);
    single_pane_rect = RECT{0, 0, 100, 100};
    input_pane_rect = RECT{0, 0, 50, 100};
    output_pane_rect = RECT{50, 0, 100, 100};
    current_image = a;

    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
    // The input side shows the parent image t but uses the view record kept in a, so the zoom and
    // scroll of an input belong to the image that takes it.
    get_input_side_view(&shown, &view, &display, &pane);
    EXPECT_EQ(shown, t);
    EXPECT_EQ(view, &a->input_view);
    EXPECT_EQ(pane.right, 50);
    get_output_side_view(&shown, &view, &display, &pane);
    EXPECT_EQ(shown, a);
    EXPECT_EQ(display, &a->own_display);
    EXPECT_EQ(pane.left, 50);

    // An unset extra input: nulls, but the pane is still given (the single pane).
    side_by_side = false;
    shown_input = 0;
    get_input_side_view(&shown, &view, &display, &pane);
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(display, nullptr);
    EXPECT_EQ(pane.right, 100);
    reported_text();

    // A bypassed image shows the image it passes through with its own as-input records.
    set_image_bypass(a, true);
    ASSERT_TRUE(is_image_bypassed(a));
    pixel_buffer *overlay = nullptr;
    get_image_view(a, -1, &shown, &view, &display, &overlay);
    EXPECT_EQ(shown, t);
    EXPECT_EQ(view, &a->input_view);
    EXPECT_EQ(display, &a->input_display);
    // Bypassing changes only what get_image_view returns; the own view still gives a itself. Null
    // is accepted for a result the caller does not want, here the display record.
    get_own_view(a, -1, &shown, &view, nullptr, &overlay);
    EXPECT_EQ(shown, a);
    EXPECT_EQ(view, &a->own_view);
}

TEST_F(image_views, the_open_mask_is_drawn_only_over_its_own_image_and_input)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    mask_slot slot{};
    slot.base_image = a;
    slot.base_input_index = -1;
    open_mask_slot = &slot;
    open_mask_shown = true;
    pixel_buffer *overlay = nullptr;
    get_image_view(a, -1, nullptr, nullptr, nullptr, &overlay);
    EXPECT_EQ(overlay, &slot.mask_pixels);
    get_input_view(a, -1, nullptr, nullptr, nullptr, &overlay);
    EXPECT_EQ(overlay, &slot.mask_pixels);
    // The overlay still holds the mask's address from the call before, so a null here proves that
    // the function writes null and does not just leave its output untouched.
    get_own_view(a, -1, nullptr, nullptr, nullptr, &overlay);
    EXPECT_EQ(overlay, nullptr);
    get_image_view(t, -1, nullptr, nullptr, nullptr, &overlay);
    EXPECT_EQ(overlay, nullptr);
    open_mask_shown = false;
    get_image_view(a, -1, nullptr, nullptr, nullptr, &overlay);
    EXPECT_EQ(overlay, nullptr);
}

TEST_F(image_views, sync_scroll_copies_the_output_view_and_renders_the_input_pane)
{
    image *t = top(u"T");
    image *a = after(t, u"A");
    alloc_pixel_buffer(&a->output, pixel_type_gray8, 4, 3, 72.0);
    current_image = a;
    a->own_view.zoom = 2.5;
    a->own_view.scroll_x = 40;

    // A failed image, or the state already set, changes nothing.
    a->failed = 1;
    set_sync_scroll(a, true);
    EXPECT_FALSE(sync_scroll);
    a->failed = 0;
    set_sync_scroll(a, false);
    EXPECT_EQ(renders, 0);

    // Switching on copies zoom and scroll from the output view to the input view, then renders
    // once, with the parent image. Repeating the call must not render again.
    set_sync_scroll(a, true);
    EXPECT_TRUE(sync_scroll);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(rendered, t);
    EXPECT_EQ(a->input_view.zoom, 2.5);
    EXPECT_EQ(a->input_view.scroll_x, 40);
    set_sync_scroll(a, true);
    EXPECT_EQ(renders, 1);
    set_sync_scroll(a, false);
    EXPECT_FALSE(sync_scroll);
}
