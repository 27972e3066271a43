// The workspace tree view: where cells go, what a point hits, how it scrolls, what it paints
// and which thumbnails it makes again.
#include <gtest/gtest.h>

#include "display/image_browser.h"
#include "display/tree_view.h"
#include "foundation/theme.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/tree_branches.h"
#include "image/tree_walk.h"
#include "tests/image/image_tree_fixture.h"

namespace
{

// Paints the background gray before the tree, so pixels of an earlier paint are gone and a spot
// the tree leaves alone differs from the connector and border colours. The tree is drawn inside
// BeginPaint and EndPaint, which also mark the window as valid again.
LRESULT tree_view_test_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        HBRUSH brush = CreateSolidBrush(RGB(90, 90, 90));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        paint_tree_view(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class tree_view_test : public image_tree_test
{
protected:
    // h = 16: b = 24, s = 6, B = 144, W = 144 at z = 1.
    static constexpr int h = 16, s = 6, w = 144;

    // Runs after the base fixture, which sets up the image tree. Scroll values of -1 stand for no
    // scroll bar, so browser coordinates and window coordinates agree until a test lays out a tree
    // that does not fit. The connector and border colours are distinct, so a pixel test can tell
    // which part was painted.
    void SetUp() override
    {
        image_tree_test::SetUp();
        tree_view = tree_view_state{};
        set_tree_view_metrics(h, 1.0);
        tree_view.tree_top = 40;
        tree_view.scroll_x = tree_view.scroll_y = -1;
        tree_view.caption_base_height = 16;
        theme.thumbnail_connector = theme_color{255, 0, 255};
        theme.thumbnail_border_same_as_image = 0;
        theme.thumbnail_border = theme_color{0, 0, 128};
    }

    void TearDown() override
    {
        // The window goes first, since its procedure paints from the tree view state and the
        // images that are released after it.
        if (image_browser_window)
            DestroyWindow(image_browser_window);
        image_browser_window = nullptr;
        free_tree_view();
        image_tree_test::TearDown();
    }

    void open_view(int width, int height)
    {
        // The result of RegisterClassW is not looked at: when a second test registers the same
        // name the call fails, and the window is created from the class already there. WS_POPUP
        // gives a window without frame or caption, so the client area has the size asked for.
        WNDCLASSW wc{};
        wc.lpfnWndProc = tree_view_test_proc;
        wc.lpszClassName = u"tree view test";
        RegisterClassW(&wc);
        image_browser_window = CreateWindowExW(0, u"tree view test", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(image_browser_window, nullptr);
    }

    COLORREF pixel(int x, int y)
    {
        // Invalidating and then updating makes the window paint before the pixel is read, so the
        // value reflects the present state of the tree. Some tests call this only for that paint
        // and ignore the colour.
        InvalidateRect(image_browser_window, nullptr, TRUE);
        UpdateWindow(image_browser_window);
        return headless_get_pixel(image_browser_window, x, y);
    }

    image *picture(const char16_t *caption, int width, int height)
    {
        // The picture made by the base fixture already has an output buffer, which is freed before
        // one of the wanted size takes its place.
        image *img = top(caption);
        free_pixel_buffer(&img->output);
        alloc_pixel_buffer(&img->output, pixel_type_rgb24, width, height, 72.0);
        return img;
    }

    static void fill_pixels_of(image *img, int r, int g, int b)
    {
        // Writes three bytes per pixel in the order blue, green, red, so it fits only rgb24 images
        // such as those from picture().
        for (int y = 0; y < img->output.height; y++)
            for (int x = 0; x < img->output.width; x++)
            {
                uint8_t *p = img->output.rows[y] + 3 * x;
                p[0] = uint8_t(b);
                p[1] = uint8_t(g);
                p[2] = uint8_t(r);
            }
    }

    // A top-level picture, a step below it and a splitter below the step with three branches,
    // each holding one step.
    image *splitter_with_three_branches()
    {
        // The first add_side_branch puts the splitter below the step; the second is called on the
        // splitter itself and brings it to three branches. The checks are EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        image *t = picture(u"Photo", 80, 60);
        image *a = after(t, u"Levels");
        EXPECT_FALSE(add_side_branch(a));
        image *splitter = peek_current_child(a);
        EXPECT_FALSE(add_side_branch(splitter));
        EXPECT_EQ(splitter->child_count, 3);
        for (int i = 0; i < 3; i++)
            after(splitter->children[i], i == 0 ? u"Sharpen" : i == 1 ? u"Blur" : u"Curves");
        return splitter;
    }
};

} // namespace

TEST_F(tree_view_test, a_splitter_puts_its_three_branches_side_by_side_from_its_own_x)
{
    image *splitter = splitter_with_three_branches();
    // The layout fills in browser_x and browser_y, so it has to run before the positions are
    // compared. With these metrics a branch lies 16 + 18 = 34 below the splitter, neighbours are 6
    // + 144 = 150 apart, and the subtree is 450 wide.
    layout_browser_node(image_root, s, tree_view.tree_top);
    image *branches[3] = {splitter->children[0], splitter->children[1], splitter->children[2]};
    EXPECT_EQ(branches[0]->browser_x, splitter->browser_x);
    // A splitter's cell is the caption strip alone: its row is h + 3s tall.
    EXPECT_EQ(branches[0]->browser_y, splitter->browser_y + h + 3 * s);
    for (int i = 1; i < 3; i++)
    {
        EXPECT_EQ(branches[i]->browser_x, branches[i - 1]->browser_x + s + w);
        EXPECT_EQ(branches[i]->browser_y, branches[0]->browser_y);
    }
    // Each branch's step sits straight below its branch.
    EXPECT_EQ(branches[2]->children[0]->browser_x, branches[2]->browser_x);
    EXPECT_EQ(get_subtree_width(splitter, 0), 3 * (s + w));

    // Painted: one horizontal connector through the three centres and a drop to each.
    open_view(700, 600);
    const COLORREF connector = RGB(255, 0, 255);
    // The bar runs halfway through the gap of 3s below the caption, at 16 + 9 = 25 from the
    // splitter's top; the drops are tested at 32, just above the branches. The left edge of a
    // later branch lies between two centres, so the bar has to cross it.
    const int bar_y = splitter->browser_y + h + 3 * s / 2;
    for (int i = 0; i < 3; i++)
    {
        const int cx = branches[i]->browser_x + w / 2;
        EXPECT_EQ(pixel(cx, splitter->browser_y + h + 3 * s - 2), connector) << "drop " << i;
        if (i > 0)
            EXPECT_EQ(pixel(cx - w / 2, bar_y), connector) << "bar before " << i;
    }
    // Nothing beyond the last centre or before the first.
    EXPECT_NE(pixel(branches[2]->browser_x + w / 2 + 10, bar_y), connector);
    // Ten pixels outside the outer centres the bar has to be gone; a bar drawn over the full width
    // of the cells would fail here.
    EXPECT_NE(pixel(branches[0]->browser_x + w / 2 - 10, bar_y), connector);
}

TEST_F(tree_view_test, five_inputs_make_five_packed_cells_while_the_row_counts_three)
{
    image *sources[5];
    for (int i = 0; i < 5; i++)
        sources[i] = picture(u"Source", 40, 30);
    image *t = picture(u"Base", 40, 30);
    image *blend = after(t, u"Blend", 0, 5);
    for (int i = 0; i < 5; i++)
        blend->inputs[i] = sources[i];
    bool packed = false;
    // Five cells share the room of three half columns: 3 x 72 = 216, divided by 5, is 43, so
    // together they take 215. The node is 6 + 144 + 3 x 78 = 384 wide.
    EXPECT_EQ(get_input_cell_width(blend, &packed), 3 * w / 10);
    EXPECT_TRUE(packed);
    EXPECT_EQ(get_browser_node_width(blend), s + w + 3 * (s + w / 2));

    // The cells stand without gaps: the first pixel of each cell hits that input.
    browser_pass_result hit{};
    // This pass is run for its layout, not for the hit: the blend's browser_x and browser_y are
    // read only after it.
    run_browser_pass(browser_pass_hit, nullptr, 0, 0, nullptr, -1, &hit);
    const int x0 = blend->browser_x + w + s, y = blend->browser_y + 2;
    for (int i = 0; i < 5; i++)
    {
        // Cell i starts at x0 + 43i, and the test point lies one pixel inside. With a gap between
        // cells the later points would drift into the cell before.
        ASSERT_TRUE(run_browser_pass(browser_pass_hit, nullptr, x0 + i * (3 * w / 10) + 1, y, nullptr, -1, &hit));
        EXPECT_EQ(hit.img, blend);
        EXPECT_EQ(hit.zone, browser_zone_input);
        EXPECT_EQ(hit.index, i);
    }

    // Three inputs keep half-column cells with gaps.
    image *pair = after(blend, u"Mix", 0, 3);
    // Input 1 stays empty, which shows that the width depends on the number of slots and not on
    // how many are filled. The node is 6 + 144 + 2 x 78 = 306 wide.
    pair->inputs[0] = sources[0];
    pair->inputs[2] = sources[1];
    EXPECT_EQ(get_input_cell_width(pair, &packed), w / 2);
    EXPECT_FALSE(packed);
    EXPECT_EQ(get_browser_node_width(pair), s + w + 2 * (s + w / 2));
}

TEST_F(tree_view_test, points_map_to_zones_edges_included)
{
    image *splitter = splitter_with_three_branches();
    image *photo = image_root->children[0];
    // The comment zone is expected only because the picture now has a comment. The pass at -100,
    // -100 below hits nothing and serves to lay out the tree before positions are read.
    photo->comment = duplicate_text(u"note");
    browser_pass_result hit{};
    run_browser_pass(browser_pass_hit, nullptr, -100, -100, nullptr, -1, &hit);
    RECT cell{};
    ASSERT_EQ(get_browser_thumbnail_rect(photo, -1, &cell), 1);
    const int x = photo->browser_x, y = photo->browser_y;
    // What remains of the cell's height after the caption strip and the spacing s above and below
    // the thumbnail. It puts the lower edge of the clickable cell at y + h + a.
    const int a = cell.bottom - cell.top - 2 * s - h;
    // The points sit on the borders between zones. The square of side h at the left of the caption
    // still counts as bypass at its far corner, and y + h still belongs to the caption. The bottom
    // edge y + h + a is a hit, while one pixel lower hits nothing. A splitter has only its caption
    // strip, with the same bypass square.
    struct
    {
        image *img;
        int px, py;
        image *expected;
        int zone;
    } cases[] = {
        {photo, x, y, photo, browser_zone_bypass},
        {photo, x + h, y + h, photo, browser_zone_bypass},
        {photo, x + w - 1, y + 1, photo, browser_zone_close},
        {photo, x + w, y + h + 1, photo, browser_zone_comment},
        {photo, x + w / 2, y + h, photo, browser_zone_caption},
        {photo, x + w, y + h + a, photo, browser_zone_cell}, // the right and bottom edges
        {photo, x + w / 2, y + h + a + 1, nullptr, 0},
        {splitter, splitter->browser_x + 1, splitter->browser_y + 1, splitter, browser_zone_bypass},
        {splitter, splitter->browser_x + w / 2, splitter->browser_y + h, splitter, browser_zone_caption},
    };
    for (const auto &c : cases)
    {
        const bool found = run_browser_pass(browser_pass_hit, nullptr, c.px, c.py, nullptr, -1, &hit);
        EXPECT_EQ(found, c.expected != nullptr) << c.px << "," << c.py;
        if (found)
        {
            EXPECT_EQ(hit.img, c.expected) << c.px << "," << c.py;
            EXPECT_EQ(hit.zone, c.zone) << c.px << "," << c.py;
        }
    }
    // With the tree replaced by an empty root, a point that was a hit before must find nothing; a
    // position remembered from the old layout would point at a freed image.
    destroy_image_root();
    ASSERT_FALSE(create_image_root());
    EXPECT_FALSE(run_browser_pass(browser_pass_hit, nullptr, x, y, nullptr, -1, &hit));
}

TEST_F(tree_view_test, hidden_thumbnails_leave_the_caption_strip_and_its_spacing)
{
    // Hidden, the cell is 16 + 12 = 28 high: the caption and the two spacings. Shown, it has to
    // exceed 44, so there is at least one more caption height of picture in it.
    image *photo = picture(u"Photo", 80, 60);
    RECT r{};
    ASSERT_EQ(get_browser_thumbnail_rect(photo, -1, &r), 1);
    EXPECT_GT(r.bottom - r.top, h + 2 * s + h);
    photo->hide_thumbnail = 1;
    ASSERT_EQ(get_browser_thumbnail_rect(photo, -1, &r), 1);
    EXPECT_EQ(r.bottom - r.top, h + 2 * s);
}

TEST_F(tree_view_test, caption_font_follows_zoom_only_below_one)
{
    // The caption shrinks with the tree but does not grow beyond its base: 20 stays 20 at zoom 2.
    // Halves round up, so 15 at 0.5 gives 8 and not 7. The column width, by contrast, keeps
    // growing above 1.
    struct
    {
        int base;
        double zoom;
        int height;
    } cases[] = {{20, 0.5, 10}, {20, 1.0, 20}, {20, 2.0, 20}, {15, 0.5, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(get_browser_caption_height(c.base, c.zoom), c.height) << c.base << " at " << c.zoom;
    set_tree_view_metrics(16, 1.5);
    EXPECT_EQ(tree_view.column_width, 216); // round(144 x 1.5)
}

TEST_F(tree_view_test, scroll_bars_appear_only_when_the_tree_does_not_fit)
{
    splitter_with_three_branches();
    open_view(900, 700);
    relayout_browser();
    EXPECT_EQ(tree_view.scroll_x, -1);
    EXPECT_EQ(tree_view.scroll_y, -1);
    EXPECT_FALSE(is_browser_scrollable());
    // Bringing the current image into view must not switch on a scroll position when the whole
    // tree already fits.
    scroll_browser_to_current();
    EXPECT_EQ(tree_view.scroll_x, -1);

    // Narrow: the horizontal range covers the extent and the current image is brought in.
    SetWindowPos(image_browser_window, nullptr, 0, 0, 200, 700, SWP_NOMOVE | SWP_NOZORDER);
    // The step under the third branch starts two columns to the right of the first, at 6 + 2 x 150
    // = 306, outside a window 200 wide. Only a positive scroll can bring it in.
    image *last = image_root->children[0]->children[0]->children[0]->children[2]->children[0];
    current_image = last;
    relayout_browser();
    RECT client{};
    GetClientRect(image_browser_window, &client);
    // The range is the extent plus one caption height, less the client width without its two
    // margins of s.
    EXPECT_EQ(tree_view.range_x, h + tree_view.extent_x - (client.right - 2 * s));
    EXPECT_GT(tree_view.scroll_x, 0);
    EXPECT_TRUE(is_browser_scrollable());
    RECT r{};
    ASSERT_EQ(get_browser_thumbnail_rect(last, -1, &r), 1);
    EXPECT_GE(r.left, s);
    EXPECT_LE(r.right, client.right);

    // Bar scrolling moves by the column width and stays within the range.
    scroll_browser(false, SB_TOP, 0);
    EXPECT_EQ(tree_view.scroll_x, 0);
    scroll_browser(false, SB_LINEDOWN, 0);
    // A line is one column, 144, unless the range is shorter. The page step after it would pass
    // the end and is held at the range.
    EXPECT_EQ(tree_view.scroll_x, std::min(w, tree_view.range_x));
    scroll_browser(false, SB_PAGEDOWN, 0);
    EXPECT_EQ(tree_view.scroll_x, tree_view.range_x);
    // The image belongs to the tree that TearDown destroys, so the global pointer must not outlive
    // this test.
    current_image = nullptr;
}

TEST_F(tree_view_test, thumbnails_are_made_again_only_for_images_that_changed)
{
    image *a = picture(u"A", 60, 40);
    image *b = picture(u"B", 60, 40);
    after(b, u"Step");
    open_view(900, 600);
    // The first paint makes the thumbnails and sets the base count. It is at least 2 for the two
    // pictures; the exact number is left open, so the later checks are relative to it.
    pixel(1, 1);
    const int first = tree_view.thumbnails_made;
    EXPECT_GE(first, 2);
    pixel(1, 1);
    // Display caches and thumbnails are kept apart: clearing the first must not cost a new
    // thumbnail. A change to one image costs exactly one.
    clear_all_display_caches(); // what every click in the browser does
    pixel(1, 1);
    EXPECT_EQ(tree_view.thumbnails_made, first);

    notify_image_changed(a, false);
    pixel(1, 1);
    EXPECT_EQ(tree_view.thumbnails_made, first + 1);

    // A new zoom makes them all again.
    drop_all_thumbnails();
    pixel(1, 1);
    // The first round, the one for the changed image and a full second round: first + 1 + first.
    EXPECT_EQ(tree_view.thumbnails_made, 2 * first + 1);
}

TEST_F(tree_view_test, a_thumbnail_is_drawn_centred_below_the_caption)
{
    image *photo = picture(u"Photo", 80, 40);
    fill_pixels_of(photo, 0, 200, 0);
    open_view(500, 400);
    const int x = s, y = tree_view.tree_top;
    // Box W - 2s - h = 116: an 80 x 40 picture becomes 116 x 58, centred in W.
    EXPECT_EQ(pixel(x + w / 2, y + h + s + 29), RGB(0, 200, 0));
    EXPECT_EQ(pixel(x + 3, y + h + s + 29), RGB(0, 0, 128)); // thumbnail background beside it
}

TEST_F(tree_view_test, a_change_frees_every_display_cache_visiting_only_the_images_that_hold_one)
{
    // cache_holders is shared by the whole program, so the flag is remembered and put back at the
    // end. The test needs tracking on, because it counts visits to the registered holders.
    const bool kept = cache_holders.untracked;
    cache_holders.untracked = false;
    image *a = picture(u"A", 60, 40);
    image *last = after(a);
    // What a paint leaves: a bitmap in one image's own display, a monitor copy in another's
    // input display.
    pixel_buffer *held[] = {&a->own_display.display_bitmap, &last->input_display.monitor_copy};
    // The displays are registered before their buffers are allocated, so the registry has to look
    // at a display when it frees it and not at what it held when noted.
    note_display_caches(&a->own_display);
    note_display_caches(&last->input_display);
    for (pixel_buffer *b : held)
        ASSERT_FALSE(alloc_pixel_buffer(b, pixel_type_rgb24, 4, 4, 72.0));

    // Each step of a load changes one image; visiting the whole tree each time made it quadratic.
    const int64_t before = cache_holders.visits;
    constexpr int steps = 300;
    // The first notification frees both buffers and empties the list, so the other 299 find nobody
    // to visit. The total stays at 2 however long the chain of images grows.
    for (int i = 0; i < steps; i++)
    {
        last = after(last);
        notify_image_changed(last, false);
    }
    for (pixel_buffer *b : held)
        EXPECT_FALSE(b->rows) << "a stale bitmap would be shown";
    EXPECT_EQ(cache_holders.visits - before, 2) << "the two holders, once";
    EXPECT_TRUE(cache_holders.images.empty());
    cache_holders.untracked = kept;
}
