#include "print/print_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/color_settings.h"
#include "platform/unicode.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/control_layout.h"
#include "tests/support/test_buffer.h"

namespace
{

// Letter paper with quarter-inch unprintable borders at 300 dpi.
void set_letter(print_state *st)
{
    print_metrics &m = st->metrics;
    m.dpi_x = m.dpi_y = 300;
    m.paper_width = 8.5, m.paper_height = 11;
    m.printable_width = 8, m.printable_height = 10.5;
    m.left_unprintable = m.right_unprintable = m.top_unprintable = m.bottom_unprintable = 0.25;
    m.horzres = 2400, m.vertres = 3150;
    update_print_totals(st);
}

// Left half red, right half blue.
void fill_halves(pixel_buffer *b)
{
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
        {
            uint8_t *p = b->rows[y] + 3 * x;
            const bool right = x >= b->width / 2;
            p[0] = right ? 255 : 0, p[1] = 0, p[2] = right ? 0 : 255;
        }
}

bool is_red(COLORREF c)
{
    return GetRValue(c) > 200 && GetBValue(c) < 60;
}
bool is_blue(COLORREF c)
{
    return GetBValue(c) > 200 && GetRValue(c) < 60;
}

class print_preview : public window_test
{
protected:
    HWND top = nullptr;
    test_buffer picture{pixel_type_rgb24, 40, 20, 100};
    print_state st;
    RECT square{10, 10, 210, 210};
    int32_t saved_color = color_settings.enabled;
    void SetUp() override
    {
        window_test::SetUp();
        color_settings.enabled = 0;
        top = make_top(0, 0, 240, 240);
        fill_halves(&picture.b);
        st.input = picture.get();
        st.x1 = 39, st.y1 = 19;
        set_letter(&st);
        st.settings.lmargin = st.settings.rmargin = st.settings.tmargin = st.settings.bmargin = 1;
    }
    void TearDown() override
    {
        color_settings.enabled = saved_color;
        window_test::TearDown();
    }
    void paint()
    {
        HDC dc = GetDC(top);
        paint_print_preview(dc, &square, &st);
        ReleaseDC(top, dc);
    }
    COLORREF at(LONG x, LONG y) { return headless_get_pixel(top, int(x), int(y)); }
};

} // namespace

// The square, the page, the margins and the image at its place, each in its own colour.
TEST_F(print_preview, paints_square_page_margins_and_image)
{
    st.settings.ww = 2, st.settings.hh = 1;
    print_preview_boxes b;
    ASSERT_FALSE(compute_print_preview_boxes(&square, &st, &b));
    // A tall page fills the square's height, centred across.
    EXPECT_EQ(b.page.top, 10);
    EXPECT_EQ(b.page.bottom, 210);
    EXPECT_EQ(b.page.right - b.page.left, 155);
    EXPECT_EQ(b.page.left, 10 + (200 - 155) / 2);
    paint();
    EXPECT_EQ(at(12, 100), RGB(128, 128, 128));
    EXPECT_EQ(at(b.page.left + 5, b.page.top + 5), RGB(215, 215, 215));
    EXPECT_EQ(at(b.margins.left + 2, b.margins.top + 2), RGB(235, 235, 235));
    const LONG mid_y = (b.image.top + b.image.bottom) / 2;
    EXPECT_TRUE(is_red(at(b.image.left + 3, mid_y)));
    EXPECT_TRUE(is_blue(at(b.image.right - 5, mid_y)));
    EXPECT_EQ((b.image.left + b.image.right) / 2, (b.margins.left + b.margins.right) / 2);
}

// "Rotated" shows the image turned counter-clockwise: its left half at the bottom; mirrored,
// its left half on the right.
TEST_F(print_preview, rotated_turns_counter_clockwise_and_mirror_flips)
{
    st.settings.ww = 1, st.settings.hh = 2;
    st.rotated = 1;
    print_preview_boxes b;
    ASSERT_FALSE(compute_print_preview_boxes(&square, &st, &b));
    paint();
    const LONG mid_x = (b.image.left + b.image.right) / 2;
    EXPECT_TRUE(is_blue(at(mid_x, b.image.top + 3)));
    EXPECT_TRUE(is_red(at(mid_x, b.image.bottom - 5)));

    st.rotated = 0;
    st.settings.ww = 2, st.settings.hh = 1;
    st.settings.mirror = 1;
    ASSERT_FALSE(compute_print_preview_boxes(&square, &st, &b));
    paint();
    const LONG mid_y = (b.image.top + b.image.bottom) / 2;
    EXPECT_TRUE(is_blue(at(b.image.left + 3, mid_y)));
    EXPECT_TRUE(is_red(at(b.image.right - 5, mid_y)));
}

// Two sheets across: one black line down the middle of the page, nothing beside it.
TEST_F(print_preview, two_tiles_across_draw_one_line_down_the_middle)
{
    st.settings.htile = 2;
    st.settings.overlap = 0.125;
    update_print_totals(&st);
    EXPECT_DOUBLE_EQ(st.metrics.total_paper_width, 2 * 8.5 - 0.5 - 0.125);
    st.settings.ww = 2, st.settings.hh = 1;
    st.settings.halign = 0, st.settings.valign = 0;
    print_preview_boxes b;
    ASSERT_FALSE(compute_print_preview_boxes(&square, &st, &b));
    // A wide page fills the square's width.
    EXPECT_EQ(b.page.left, 10);
    EXPECT_EQ(b.page.right, 210);
    paint();
    const LONG x = b.page.left + (b.page.right - b.page.left) / 2;
    const LONG y = b.page.bottom - 3;
    EXPECT_EQ(at(x, y), RGB(0, 0, 0));
    EXPECT_EQ(at(x, b.page.top + 2), RGB(0, 0, 0));
    EXPECT_NE(at(x - 2, y), RGB(0, 0, 0));
    EXPECT_NE(at(x + 2, y), RGB(0, 0, 0));
    int dark_columns = 0;
    for (LONG c = b.page.left + 1; c < b.page.right - 1; c++)
        dark_columns += at(c, y) == RGB(0, 0, 0);
    EXPECT_EQ(dark_columns, 1);
}

// A dragged rectangle stays on the image: a move past an edge keeps the size, crossed corners
// come back in order.
TEST(print_rectangle, drags_stay_inside_and_corners_order)
{
    const struct
    {
        int32_t x0, y0, x1, y1;   // dragged
        int32_t ex0, ey0, ex1, ey1; // kept
    } cases[] = {
        {80, 10, 119, 29, 60, 10, 99, 29},    // the inside past the right edge: width 40 kept
        {-10, -5, 29, 14, 0, 0, 39, 19},      // past the left and bottom edges
        {30, 10, -5, 20, 35, 10, 0, 20},      // crossed corners past the left edge
        {10, 10, 200, 20, 0, 10, 99, 20},     // a far corner: the whole width
    };
    for (const auto &c : cases)
    {
        print_state st;
        st.x0 = c.x0, st.y0 = c.y0, st.x1 = c.x1, st.y1 = c.y1;
        keep_print_rect_inside(&st, 100, 50);
        EXPECT_EQ(st.x0, c.ex0) << c.x0;
        EXPECT_EQ(st.x1, c.ex1) << c.x0;
        EXPECT_EQ(st.y0, c.ey0) << c.x0;
        EXPECT_EQ(st.y1, c.ey1) << c.x0;
    }
    print_state st;
    st.x0 = 50, st.x1 = 10, st.y0 = 30, st.y1 = 5;
    order_print_rect(&st);
    EXPECT_EQ(st.x0, 10);
    EXPECT_EQ(st.x1, 50);
    EXPECT_EQ(st.y0, 5);
    EXPECT_EQ(st.y1, 30);
}

// Scale mode 3 keeps the rectangle at the custom size's aspect, inside the image; a drag keeps
// the corner opposite the handle.
TEST(print_rectangle, aspect_fit_centres_and_a_drag_keeps_the_anchor)
{
    test_buffer picture(pixel_type_rgb24, 400, 300, 100);
    print_state st;
    st.input = picture.get();
    st.x1 = 399, st.y1 = 299;
    st.settings.ww = 4, st.settings.hh = 2;
    fit_print_rect_to_aspect(&st);
    EXPECT_GE(st.x0, 0);
    EXPECT_LE(st.x1, 399);
    EXPECT_GE(st.y0, 0);
    EXPECT_LE(st.y1, 299);
    EXPECT_NEAR(double(st.x1 - st.x0 + 1) / double(st.y1 - st.y0 + 1), 2.0, 0.05);
    EXPECT_NEAR((st.x0 + st.x1) / 2, 199, 2);

    st.x0 = 10, st.y0 = 20, st.x1 = 110, st.y1 = 220; // dragging corner (x1, y1)
    fit_crop_to_aspect(2, &st);
    EXPECT_EQ(st.x0, 10);
    EXPECT_EQ(st.y0, 20);
    EXPECT_NEAR(double(st.x1 - st.x0 + 1) / double(st.y1 - st.y0 + 1), 2.0, 0.05);
    // Turned, the ratio is taken the other way.
    st.rotated = 1;
    st.x0 = 0, st.y0 = 0, st.x1 = 399, st.y1 = 299;
    fit_print_rect_to_aspect(&st);
    EXPECT_NEAR(double(st.x1 - st.x0 + 1) / double(st.y1 - st.y0 + 1), 0.5, 0.05);
}

// The borders share what is left of the sheet by the alignment, in the display unit, and may
// be negative.
TEST(page_layout_details, lines_by_unit_and_alignment)
{
    const struct
    {
        int32_t units, halign, valign;
        double ww;
        const char16_t *lines[4];
    } cases[] = {
        {0, 1, 1, 6.0, {u"Paper Size: 8.500 x 11.000 in", u"Image Size: 6.000 x 8.000 in",
                        u"Left Border: 1.250  Right Border: 1.250 in", u"Top Border: 1.500  Bottom Border: 1.500 in"}},
        {2, 0, 2, 6.0, {u"Paper Size: 215.9 x 279.4 mm", u"Image Size: 152.4 x 203.2 mm",
                        u"Left Border: 12.700  Right Border: 50.800 mm",
                        u"Top Border: 63.500  Bottom Border: 12.700 mm"}},
        {1, 2, 0, 9.0, {u"Paper Size: 21.59 x 27.94 cm", u"Image Size: 22.86 x 20.32 cm",
                        u"Left Border: -2.540  Right Border: 1.270 cm",
                        u"Top Border: 1.270  Bottom Border: 6.350 cm"}},
    };
    for (const auto &c : cases)
    {
        print_state st;
        set_letter(&st);
        st.settings.lmargin = st.settings.rmargin = st.settings.tmargin = st.settings.bmargin = 0.5;
        st.settings.ww = c.ww, st.settings.hh = 8;
        st.settings.units = c.units, st.settings.halign = c.halign, st.settings.valign = c.valign;
        std::u16string lines[4];
        format_page_layout_details(&st, lines);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(lines[i], c.lines[i]) << c.units << " line " << i;
    }
}

namespace
{

struct page_details_look
{
    bool seen = false;
    std::vector<std::string> faults;
};

// Measures each line of the open dialog against its control, then closes it.
void look_at_page_details(void *context)
{
    auto *look = static_cast<page_details_look *>(context);
    HWND dialog = GetActiveWindow();
    if (look->seen || !dialog)
        return;
    look->seen = true;
    look->faults = find_control_layout_faults(dialog);
    for (HWND line = GetWindow(dialog, GW_CHILD); line; line = GetWindow(line, GW_HWNDNEXT))
    {
        char16_t text[200] = {};
        const int length = GetWindowTextW(line, text, 200);
        HDC dc = GetDC(line);
        HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageW(line, WM_GETFONT, 0, 0));
        RECT need{0, 0, 0, 0};
        DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(line, dc);
        const RECT room = rect_in_parent(line);
        if (need.right > room.right - room.left || need.bottom > room.bottom - room.top)
            look->faults.push_back(utf16_to_utf8(text) + ": needs " + std::to_string(need.right) + " x " +
                                   std::to_string(need.bottom) + " in " + std::to_string(room.right - room.left) +
                                   " x " + std::to_string(room.bottom - room.top));
    }
    SendMessageW(dialog, WM_CLOSE, 0, 0);
}

} // namespace

// Every line of Page Layout Details shows whole on one line, the long border lines in
// millimetres too, at both densities.
TEST_F(print_preview, page_layout_details_lines_show_whole)
{
    st.settings.units = 2;
    st.settings.ww = 1, st.settings.hh = 1;
    st.settings.lmargin = -0.5;
    for (const UINT dpi : {96u, 144u})
    {
        SCOPED_TRACE(dpi);
        headless_set_monitor_dpi(0, dpi);
        page_details_look look;
        headless_set_idle_hook(look_at_page_details, &look);
        show_page_layout_details(top, &st);
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_TRUE(look.seen);
        for (const std::string &fault : look.faults)
            ADD_FAILURE() << fault;
    }
}
