/*
 * Checks how the visible part of an image becomes the bitmap of a pane, from the bare scaling of a
 * rectangle up to scrolling and partial updates of a live view. The lower tests call the scaler
 * and the area renderer on buffers of their own and compare the bytes with values worked out by
 * hand or by a second route. The fixture tests share one image and one pane rectangle: they set
 * the view, render, then read back the scroll values, the visible range and the pixels. A render
 * has to come before a scroll or a rectangle update, because both of those build on the bitmap it
 * leaves behind.
 */
#include "display/pane_render.h"

#include <gtest/gtest.h>

#include <cstring>

#include "color/image_color.h"
#include "foundation/preferences.h"
#include "image/bit_depth.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "image/strip_runner.h"
#include "shell/frame_state.h"
#include "tests/display/display_test_support.h"
#include "tests/support/message_capture.h"

namespace
{

// Distinct values in every channel, so that a wrong source pixel shows.
void fill_pattern(pixel_buffer *b)
{
    // For the two 16-bit types the channel values are spread over the wide range below; the 8-bit
    // types keep them as they are.
    const bool wide = b->type == pixel_type_gray16 || b->type == pixel_type_rgb48;
    fill_pixels(b,
                [&](int x, int y, int *r, int *g, int *bl)
                {
                    *r = (x * 37 + y * 11) & 255;
                    *g = (x * 5 + y * 71) & 255;
                    *bl = (x * 13 + y * 3 + 7) & 255;
                    // Multiplying by 257 puts the same byte in both halves of the sample (1
                    // becomes 0x0101). The small terms for odd columns and rows break that
                    // symmetry, so code that reads the wrong half or drops the low byte too early
                    // can give a different result.
                    if (wide)
                        *r = *r * 257 + (x & 1), *g = *g * 257, *bl = *bl * 257 + (y & 1) * 100;
                });
}

// Compares type and size first, since the loop relies on both buffers having the same row length.
// Rows are compared through their own pointers and only for width times pixel size, so bytes
// beyond the last pixel do not count.
bool same_pixels(const pixel_buffer *a, const pixel_buffer *b)
{
    if (a->type != b->type || a->width != b->width || a->height != b->height)
        return false;
    const size_t bytes = size_t(get_pixel_size(a->type)) * a->width;
    for (int y = 0; y < a->height; y++)
        if (std::memcmp(a->rows[y], b->rows[y], bytes) != 0)
            return false;
    return true;
}

// The frame's single pane w x h with no border and no bars, so the available area is the pane.
struct pane_render : testing::Test
{
    // Zero-initialised, so the first render starts with no bitmap, a zoom of 0 and no scroll
    // range; render() sets the zoom before drawing.
    image img{};
    int32_t saved_border = 0;
    void SetUp() override
    {
        // The border preference is global to the test program, so it is saved here and put back in
        // TearDown. A border left on would shrink the available area and shift the expected sizes,
        // which assume the full 100 x 80.
        saved_border = preferences.border_width;
        preferences.border_width = 0;
        side_by_side = false;
        frame_font = ui_font{};
        single_pane_rect = RECT{0, 0, 100, 80};
    }
    void TearDown() override
    {
        preferences.border_width = saved_border;
        single_pane_rect = RECT{};
        free_image_members(&img);
        free_display_transforms(&img);
        set_processor_count(0);
    }
    void make_image(uint32_t type, int w, int h)
    {
        // alloc_pixel_buffer returns true on failure. A failed ASSERT leaves only this helper, not
        // the test that called it, so the calling test would go on with an image that has no
        // pixels.
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, type, w, h, 72));
        fill_pattern(&img.output);
    }
    void render(double zoom)
    {
        // The final -1, -1 ask for no particular scroll position: the view's own scroll and range
        // decide it, as the scroll fraction test below shows.
        img.own_view.zoom = zoom;
        render_display_view(&img, &single_pane_rect, &img.own_view, &img.own_display, nullptr, nullptr, nullptr, -1,
                            -1);
    }
};

} // namespace

// A step of 0.5 source pixels per destination pixel is zoom 2, where sampling turns to the nearest
// pixel. For x1 = 1.5 the columns read 0, 0.5, 1 and 1.5, which round to 0, 1, 1 and 2 and give 0,
// 90, 90, 180. For x1 = 2 the second column reads 0.667, and blending 0 with 90 gives 60.
TEST(zoom_resample_rect, takes_the_nearest_sample_from_zoom_2_and_line_samples_below)
{
    test_buffer src(pixel_type_gray8, 4, 2);
    fill_pixels(src.get(), [](int x, int, int *r, int *, int *) { *r = x * 90; });
    struct
    {
        double x1;     // last source column for destination columns 0..3
        int expect[4]; // columns 0..3 of row 0
    } cases[] = {
        {1.5, {0, 90, 90, 180}},  // step 0.5: round(0.5) = 1 (halves away from zero)
        {2.0, {0, 60, 120, 180}}, // step 2/3: bilinear between neighbours
    };
    for (const auto &c : cases)
    {
        test_buffer dst(pixel_type_gray8, 4, 2);
        // Rows step as the columns do, so the vertical step decides the same way.
        ASSERT_EQ(zoom_resample_rect(src.get(), dst.get(), nullptr, nullptr, 0, 0, c.x1, c.x1 / 3, 0, 0, 3, 1), 0);
        for (int x = 0; x < 4; x++)
            EXPECT_NEAR(dst.b.rows[0][x], c.expect[x], 1) << "x1 " << c.x1 << " column " << x;
    }
}

// Three inputs with special handling: a rectangle whose first and last column or row coincide
// succeeds but leaves the destination untouched, a bilevel source is refused with a message and a
// result of 1, and 16-bit sources go to an 8-bit destination.
TEST(zoom_resample_rect, draws_nothing_for_a_line_or_a_bilevel_image_and_maps_16_bit_through_the_table)
{
    test_buffer gray(pixel_type_gray8, 4, 4), dst(pixel_type_gray8, 4, 4);
    fill_pattern(gray.get());
    EXPECT_EQ(zoom_resample_rect(gray.get(), dst.get(), nullptr, nullptr, 0, 0, 3, 3, 2, 0, 2, 3), 0);
    EXPECT_EQ(zoom_resample_rect(gray.get(), dst.get(), nullptr, nullptr, 0, 0, 3, 3, 0, 1, 3, 1), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(dst.b.rows[y][x], 0);

    // The mask row is set to 200 so that a mask scaled before the refusal would show. mask_dst
    // staying 0 proves that the bilevel check stops the mask as well as the image.
    test_buffer bilevel(pixel_type_bilevel, 4, 4), mask(pixel_type_gray8, 4, 4), mask_dst(pixel_type_gray8, 4, 4);
    std::memset(mask.b.rows[0], 200, 4);
    {
        message_capture boxes;
        EXPECT_EQ(zoom_resample_rect(bilevel.get(), dst.get(), mask.get(), mask_dst.get(), 0, 0, 3, 3, 0, 0, 3, 3), 1);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], u"Error: Internal Error: Binary Image in zoom_resample_rect");
    }
    EXPECT_EQ(mask_dst.b.rows[0][0], 0);

    // The two zooms take the two sampling routes. Columns 0 and 1 are white and the others black.
    // At zoom 2 the last destination column reads 3 / 2 = 1.5, which rounds to column 2; at 1.5 it
    // reads exactly column 2. Both therefore end in 0, and a sample taken one column too far left
    // would give 255.
    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48})
        for (double zoom : {2.0, 1.5})
        {
            test_buffer wide(type, 4, 4), out(type == pixel_type_gray16 ? pixel_type_gray8 : pixel_type_rgb24, 4, 4);
            fill_pixels(wide.get(), [](int x, int, int *r, int *g, int *bl) { *r = *g = *bl = x < 2 ? 65535 : 0; });
            const double last = 3 / zoom;
            ASSERT_EQ(zoom_resample_rect(wide.get(), out.get(), nullptr, nullptr, 0, 0, last, last, 0, 0, 3, 3), 0);
            EXPECT_EQ(out.b.rows[0][0], 255) << type << " at " << zoom;
            EXPECT_EQ(out.b.rows[3][get_pixel_size(out.b.type) * 3], 0) << type << " at " << zoom;
        }
}

TEST(zoom_resample_rect, gives_the_same_bytes_whatever_the_thread_count)
{
    // Odd sizes and fractional corners make positions fall between pixels, and 300 rows do not
    // divide evenly by 7. A strip that added up its position from its own start, instead of
    // deriving it from the row number, could round differently and change bytes. The run with one
    // thread is the reference.
    test_buffer src(pixel_type_rgb24, 301, 157);
    fill_pattern(src.get());
    test_buffer first(pixel_type_rgb24, 200, 300), other(pixel_type_rgb24, 200, 300);
    for (int threads : {1, 3, 7})
    {
        set_processor_count(threads);
        pixel_buffer *out = threads == 1 ? first.get() : other.get();
        ASSERT_EQ(zoom_resample_rect(src.get(), out, nullptr, nullptr, 0.3, 0.7, 299.9, 155.2, 0, 0, 199, 299), 0);
        if (threads > 1)
            EXPECT_TRUE(same_pixels(first.get(), other.get())) << threads << " threads";
    }
    set_processor_count(0);
}

// The whole-area rendering is the image model's 8-bit extraction scaled by resample_image:
// nearest from zoom 1 up, bilinear below; 16-bit areas below zoom 1 are scaled at 16 bits and
// then made 8-bit.
TEST(render_visible_area, matches_extraction_and_resampling_for_every_type_and_zoom)
{
    // The five zooms cover the 1:1 case, reduction and enlargement. The area starts at 11, 7 and
    // not at the origin, so that a lost offset shows.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (double zoom : {1.0, 0.37, 0.5, 1.5, 3.0})
        {
            test_buffer src(type, 203, 151), mask(pixel_type_gray8, 203, 151);
            fill_pattern(src.get());
            fill_pattern(mask.get());
            const int x = 11, y = 7, w = 90, h = 61;
            test_buffer z, m;
            double x1 = 0, y1 = 0;
            ASSERT_EQ(render_visible_area(src.get(), mask.get(), z.get(), m.get(), zoom, x, y, w, h, &x1, &y1), 0);

            // The size of the source area is the pane area divided by the zoom, rounded. At 0.5
            // the width is 90 / 0.5 = 180, so the last column is 11 + 180 - 1 = 190. At 0.37 it is
            // 243, which would end at 253 and is cut to 202, the last column of the image. The
            // last column and row are inclusive.
            const int ew = int(w / zoom + 0.5), eh = int(h / zoom + 0.5);
            const int ex1 = zoom == 1 ? x + w - 1 : std::min(202, x + ew - 1);
            const int ey1 = zoom == 1 ? y + h - 1 : std::min(150, y + eh - 1);
            EXPECT_EQ(x1, ex1);
            EXPECT_EQ(y1, ey1);
            test_buffer part, mask_part, expect, expect_mask;
            ASSERT_FALSE(extract_rect8(src.get(), mask.get(), x, y, ex1, ey1, part.get(), mask_part.get()));
            const int method = zoom >= 1 ? resample_nearest : resample_bilinear;
            ASSERT_FALSE(resample_image(part.get(), expect.get(), w, h, 72, method, 1.0, false));
            // Converting to 8 bits first would round before the blending and again after it, so
            // the two orders can differ by a level. For wide types the expected bytes are
            // therefore overwritten with samples scaled at 16 bits and only then looked up in the
            // table. The mask is gray8 for each type and needs no such route.
            if (zoom < 1 && (type == pixel_type_gray16 || type == pixel_type_rgb48))
            {
                test_buffer wide_part, wide;
                ASSERT_FALSE(extract_rect(src.get(), x, y, ex1, ey1, wide_part.get()));
                ASSERT_FALSE(resample_image(wide_part.get(), wide.get(), w, h, 72, method, 1.0, false));
                const int samples = w * (type == pixel_type_rgb48 ? 3 : 1);
                for (int r = 0; r < h; r++)
                    for (int i = 0; i < samples; i++)
                        expect.b.rows[r][i] = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(wide.b.rows[r])[i]];
            }
            ASSERT_FALSE(resample_image(mask_part.get(), expect_mask.get(), w, h, 72, method, 1.0, false));
            EXPECT_TRUE(same_pixels(z.get(), expect.get())) << "type " << type << " zoom " << zoom;
            EXPECT_TRUE(same_pixels(m.get(), expect_mask.get())) << "type " << type << " zoom " << zoom;
        }
}

// The output is at least 2 x 2, so a 1 x 5 image gives a 2 x 5 bitmap with its single column
// repeated. The mask output starts as a 3 x 3 buffer to show that a call without a source mask
// empties it instead of leaving old contents.
TEST(render_visible_area, repeats_the_edge_of_a_one_pixel_image_and_drops_the_mask_without_one)
{
    for (auto size : {std::pair{1, 5}, std::pair{5, 1}, std::pair{1, 1}})
    {
        test_buffer src(pixel_type_rgb24, size.first, size.second), z, m(pixel_type_gray8, 3, 3);
        fill_pattern(src.get());
        double x1, y1;
        ASSERT_EQ(
            render_visible_area(src.get(), nullptr, z.get(), m.get(), 1.0, 0, 0, size.first, size.second, &x1, &y1), 0);
        ASSERT_EQ(z.b.width, std::max(2, size.first));
        ASSERT_EQ(z.b.height, std::max(2, size.second));
        EXPECT_EQ(m.b.type, pixel_type_none);
        // The extra column or row is a copy of the last one.
        const int lx = size.first - 1, ly = size.second - 1;
        // The first comparison checks that the real last pixel keeps its place, the second that
        // the far corner of the output holds the same colour. For 1 x 5 these are columns 0 and 1
        // of row 4.
        EXPECT_EQ(std::memcmp(z.b.rows[ly] + 3 * lx, src.b.rows[ly] + 3 * lx, 3), 0);
        EXPECT_EQ(std::memcmp(z.b.rows[z.b.height - 1] + 3 * (z.b.width - 1), src.b.rows[ly] + 3 * lx, 3), 0);
    }
}

TEST_F(pane_render, an_image_smaller_than_the_pane_shows_whole_at_its_zoomed_size)
{
    // Zoomed sizes round half up: 41 x 31 at 0.5 is 20.5 x 15.5 and becomes 21 x 16. At 2.5 the
    // width is exactly the pane's 100, which still counts as fitting. The 1 x 1 image shows the
    // minimum of 2 x 2.
    struct
    {
        int w, h;
        double zoom;
        int zw, zh;
    } cases[] = {{40, 30, 1.0, 40, 30}, {40, 30, 2.5, 100, 75}, {41, 31, 0.5, 21, 16}, {1, 1, 1.0, 2, 2}};
    for (const auto &c : cases)
    {
        free_image_members(&img);
        make_image(pixel_type_rgb24, c.w, c.h);
        // Leftovers from an earlier, larger view: a render that fits the whole image has to clear
        // both the position and the range.
        img.own_view.scroll_x = 5;
        img.own_view.scroll_range_x = 9;
        render(c.zoom);
        const display_state &d = img.own_display;
        EXPECT_EQ(d.display_bitmap.width, c.zw) << c.w << " at " << c.zoom;
        EXPECT_EQ(d.display_bitmap.height, c.zh) << c.w << " at " << c.zoom;
        EXPECT_EQ(img.own_view.scroll_x, 0);
        EXPECT_EQ(img.own_view.scroll_range_x, 0);
        EXPECT_EQ(img.own_view.scroll_range_y, 0);
        EXPECT_EQ(d.first_x, 0);
        EXPECT_EQ(d.low_y, 0);
        // Rendering alone makes no monitor copy; the tests that compare one call
        // update_display_bitmap first.
        EXPECT_EQ(d.monitor_copy.type, pixel_type_none);
    }
}

// The substitute zoom of 1 serves only for this drawing: the bitmap has the image's width of 30
// while the view keeps its 0, so a later fit can still tell that the view was never fitted.
TEST_F(pane_render, a_zoom_of_0_is_reported_and_drawn_at_1)
{
    make_image(pixel_type_gray8, 30, 20);
    message_capture boxes;
    render(0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Error: Internal error: zoom factor = 0");
    EXPECT_EQ(img.own_display.display_bitmap.width, 30);
    EXPECT_EQ(img.own_view.zoom, 0);
}

TEST_F(pane_render, a_larger_image_keeps_its_scroll_fraction_and_shows_the_rows_from_the_top)
{
    make_image(pixel_type_gray8, 300, 200);
    img.own_view.scroll_x = 0;
    img.own_view.scroll_range_x = 0; // no range before: the middle
    render(1);
    // The range is the image size less the visible size, in image pixels: 300 - 100 = 200 and 200
    // - 80 = 120 at zoom 1, and 300 - 50 = 250 at zoom 2. scroll_y counts from the top while
    // buffer rows count from the bottom, so high_y is 199 - scroll_y: 139 for 60 and 199 for 0.
    view_state &v = img.own_view;
    EXPECT_EQ(v.scroll_range_x, 200);
    EXPECT_EQ(v.scroll_range_y, 120);
    EXPECT_EQ(v.scroll_x, 100);
    EXPECT_EQ(v.scroll_y, 60);
    EXPECT_EQ(img.own_display.first_x, 100);
    EXPECT_EQ(img.own_display.low_y, 60);
    EXPECT_EQ(img.own_display.last_x, 199);
    EXPECT_EQ(img.own_display.high_y, 139);

    // Scrolled to the top: the bitmap's top row is the image's top row.
    v.scroll_y = 0;
    render(1);
    EXPECT_EQ(img.own_display.high_y, 199);
    EXPECT_EQ(img.own_display.display_bitmap.rows[79][0], img.output.rows[199][200 - 100]);
    // At 2 the range follows the zoom and the fraction stays (0 of 120 at the top).
    render(2);
    EXPECT_EQ(v.scroll_range_x, 250);
    EXPECT_EQ(v.scroll_range_y, 160);
    EXPECT_EQ(v.scroll_y, 0);
}

TEST_F(pane_render, a_scroll_at_1_to_1_renders_only_the_uncovered_strip_and_matches_a_full_render)
{
    make_image(pixel_type_rgb24, 600, 400);
    // From the middle at 250, 160 the moves run one after the other, so each starts where the last
    // one ended. The final one asks for 305 + 500 = 805 and is held at the range of 500. That is
    // still a shift of 195, wider than the pane, so no old pixel can be reused.
    struct
    {
        int dx, dy;
    } moves[] = {{100, 0}, {0, -30}, {-45, 20}, {0, 0}, {500, 0}};
    render(1);
    update_display_bitmap(&img, 0, &img.own_display);
    for (const auto &m : moves)
    {
        view_state &v = img.own_view;
        const int x = v.scroll_x + m.dx, y = v.scroll_y + m.dy;
        // display_pixels_rendered is a running total, and the full render further down adds to it
        // too, so the start value has to be read anew for each move.
        const int64_t before = display_pixels_rendered;
        scroll_display_view(&img, &single_pane_rect, &v, &img.own_display, nullptr, nullptr, nullptr, x, y);
        const int64_t rendered = display_pixels_rendered - before;
        if (m.dx == 500)
            EXPECT_EQ(rendered, 100 * 80); // nothing left to keep
        else
            EXPECT_EQ(rendered, std::abs(m.dx) * 80 + std::abs(m.dy) * (100 - std::abs(m.dx))) << m.dx << ", " << m.dy;

        // The reference is a second image with the same pixels and view but no bitmaps yet, so
        // nothing can be reused and the whole pane is drawn. It owns its buffers and is freed in
        // each round.
        image full{};
        ASSERT_FALSE(copy_pixel_buffer(&img.output, &full.output));
        full.own_view = v;
        render_display_view(&full, &single_pane_rect, &full.own_view, &full.own_display, nullptr, nullptr, nullptr, -1,
                            -1);
        update_display_bitmap(&full, 0, &full.own_display);
        EXPECT_EQ(full.own_view.scroll_x, v.scroll_x);
        EXPECT_EQ(full.own_display.first_x, img.own_display.first_x);
        EXPECT_EQ(full.own_display.low_y, img.own_display.low_y);
        EXPECT_TRUE(same_pixels(&full.own_display.display_bitmap, &img.own_display.display_bitmap)) << m.dx;
        EXPECT_TRUE(same_pixels(&full.own_display.monitor_copy, &img.own_display.monitor_copy)) << m.dx;
        free_image_members(&full);
        free_display_transforms(&full);
    }
}

TEST_F(pane_render, a_changed_rectangle_updates_only_the_visible_pixels_under_it)
{
    make_image(pixel_type_gray8, 300, 200);
    for (int y = 0; y < 200; y++)
        std::memset(img.output.rows[y], 7, 300);
    render(1); // shows columns 100..199, rows 60..139
    update_display_bitmap(&img, 0, &img.own_display);
    pixel_buffer &z = img.own_display.display_bitmap;
    // The whole image turns white in memory, not only the rectangle reported below. A display
    // pixel refreshed without need then shows up as 255 where 7 is expected.
    for (int y = 0; y < 200; y++)
        std::memset(img.output.rows[y], 255, 300);

    const int64_t before = display_pixels_rendered;
    update_display_rect(&img, -1, 10, 10, 50, 50);   // outside the view
    update_display_rect(&img, -1, 120, 70, 120, 90); // no width
    EXPECT_EQ(display_pixels_rendered, before);

    update_display_rect(&img, -1, 120, 70, 130, 75);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 100; x++)
        {
            // Image coordinates become bitmap ones by taking off the first visible column 100 and
            // row 60: 120 - 100 - 1 = 19 and 130 - 100 + 1 = 31 across, 70 - 60 - 1 = 9 and 75 -
            // 60 + 1 = 16 down the buffer. The monitor copy has three bytes per pixel even for a
            // gray image, hence 3 * x.
            const bool inside = x >= 19 && x <= 31 && y >= 9 && y <= 16; // grown by one pixel
            EXPECT_EQ(z.rows[y][x] == 255, inside) << x << ", " << y;
            EXPECT_EQ(img.own_display.monitor_copy.rows[y][3 * x] == 255, inside) << x << ", " << y;
        }

    // The whole image changed: the view is rendered again at the same place.
    update_display_rect(&img, -1, 0, 0, 299, 199);
    EXPECT_EQ(img.own_display.first_x, 100);
    EXPECT_EQ(z.rows[0][0], 255);
}

// Unlike render_display_view, this path takes a zoom of 0 as a request to fit. The smaller of 100
// / 300 and 80 / 200 wins, so the zoom becomes 1/3 and the height 200 / 3 rounds to 67.
TEST_F(pane_render, the_frames_path_fits_a_view_not_fitted_yet_without_a_message)
{
    make_image(pixel_type_gray8, 300, 200);
    message_capture boxes;
    img.own_view.zoom = 0;
    render_pane_view(&img, &img.own_view, &img.own_display, &single_pane_rect, -1, -1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_NEAR(img.own_view.zoom, 1.0 / 3, 1e-12);
    EXPECT_EQ(img.own_display.display_bitmap.width, 100);
    EXPECT_EQ(img.own_display.display_bitmap.height, 67);
}
