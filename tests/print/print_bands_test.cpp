#include "print/print_bands.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/image/pixel_test_support.h"
#include "tests/platform/window_fixture.h"

namespace
{

class print_bands : public window_test
{
protected:
    HWND top = nullptr;
    void SetUp() override
    {
        window_test::SetUp();
        top = make_top(0, 0, 100, 100);
        HDC dc = GetDC(top);
        RECT all{0, 0, 100, 100};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &all, green);
        DeleteObject(green);
        ReleaseDC(top, dc);
    }
    void draw(const pixel_buffer *buffer, int x, int y, int width, int height, bool one_to_one)
    {
        HDC dc = GetDC(top);
        EXPECT_FALSE(draw_rgb24_bands(dc, buffer, x, y, width, height, one_to_one));
        ReleaseDC(top, dc);
    }
};

void print_bands_set(pixel_buffer *b, int x, int row, uint8_t red, uint8_t green, uint8_t blue)
{
    b->rows[row][3 * x] = blue;
    b->rows[row][3 * x + 1] = green;
    b->rows[row][3 * x + 2] = red;
}

} // namespace

// Widths of 3 mod 4 have row padding that must not turn into an extra column.
TEST_F(print_bands, one_to_one_draws_exactly_the_image_width)
{
    pixel_buffer b{};
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb24, 3, 2, 300));
    for (int row = 0; row < 2; row++)
        for (int x = 0; x < 3; x++)
            print_bands_set(&b, x, row, 255, 255, 255);
    print_bands_set(&b, 0, 1, 255, 0, 0); // top-left
    print_bands_set(&b, 2, 0, 0, 0, 255); // bottom-right
    draw(&b, 10, 20, 99, 99, true);       // the size is ignored pixel for pixel
    EXPECT_EQ(headless_get_pixel(top, 10, 20), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 12, 21), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(top, 11, 21), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(top, 13, 20), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 13, 21), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 10, 22), RGB(0, 255, 0));
    free_pixel_buffer(&b);
}

// Rows stored top row first in memory make every row a band of its own: each band must still
// land at its own place, pixel for pixel and stretched.
TEST_F(print_bands, bands_of_scattered_rows_land_in_order)
{
    pixel_buffer b{};
    ASSERT_FALSE(alloc_pixel_buffer_contiguous(&b, pixel_type_rgb24, 2, 3, 300, true));
    const COLORREF colors[3] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 0)}; // bottom .. top
    for (int row = 0; row < 3; row++)
        for (int x = 0; x < 2; x++)
            print_bands_set(&b, x, row, GetRValue(colors[row]), GetGValue(colors[row]), GetBValue(colors[row]));
    draw(&b, 5, 5, 0, 0, true);
    draw(&b, 40, 10, 4, 9, false);
    for (int row = 0; row < 3; row++)
    {
        SCOPED_TRACE(row);
        const int down = 2 - row; // screen line of the row
        EXPECT_EQ(headless_get_pixel(top, 6, 5 + down), colors[row]);
        for (int line = 0; line < 3; line++)
        {
            EXPECT_EQ(headless_get_pixel(top, 40, 10 + 3 * down + line), colors[row]);
            EXPECT_EQ(headless_get_pixel(top, 43, 10 + 3 * down + line), colors[row]);
        }
    }
    EXPECT_EQ(headless_get_pixel(top, 44, 12), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 40, 19), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 40, 9), RGB(0, 255, 0));
    free_pixel_buffer(&b);
}

// Shrinking to fewer lines than bands skips the bands whose slice is empty.
TEST_F(print_bands, shrinking_and_other_types)
{
    pixel_buffer b{}, gray{};
    ASSERT_FALSE(alloc_pixel_buffer_contiguous(&b, pixel_type_rgb24, 4, 4, 300, true));
    for (int row = 0; row < 4; row++)
        for (int x = 0; x < 4; x++)
            print_bands_set(&b, x, row, 0, 0, row < 2 ? 255 : 0);
    draw(&b, 20, 20, 2, 2, false);
    EXPECT_EQ(headless_get_pixel(top, 20, 20), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 21, 21), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(top, 20, 22), RGB(0, 255, 0));
    ASSERT_FALSE(alloc_pixel_buffer(&gray, pixel_type_gray8, 4, 4, 300));
    draw(&gray, 30, 30, 4, 4, true);
    EXPECT_EQ(headless_get_pixel(top, 31, 31), RGB(0, 255, 0));
    free_pixel_buffer(&b);
    free_pixel_buffer(&gray);
}

namespace
{

// The surface of a memory bitmap after drawing the buffer stretched onto it: through the bands
// (sampled on every core) or through the device's own stretch of the whole buffer.
std::vector<uint8_t> stretched(const pixel_buffer *b, int surface_w, int surface_h, RECT to, const RECT *clip,
                               bool bands)
{
    HDC screen = GetDC(nullptr), dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, surface_w, surface_h);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, surface_w, surface_h};
    FillRect(dc, &all, (HBRUSH)GetStockObject(GRAY_BRUSH));
    if (clip)
    {
        HRGN region = CreateRectRgnIndirect(clip);
        SelectClipRgn(dc, region);
        DeleteObject(region);
    }
    const int w = to.right - to.left, h = to.bottom - to.top;
    if (bands)
        draw_rgb24_bands(dc, b, to.left, to.top, w, h, false);
    else
    {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), b->width, b->height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, to.left, to.top, w, h, 0, 0, b->width, b->height, b->rows[0], &info, DIB_RGB_COLORS,
                      SRCCOPY);
    }
    BITMAPINFO out{};
    out.bmiHeader = {sizeof(BITMAPINFOHEADER), surface_w, -surface_h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint8_t> pixels(size_t(surface_w) * size_t(surface_h) * 4);
    GetDIBits(dc, bitmap, 0, UINT(surface_h), pixels.data(), &out, DIB_RGB_COLORS);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

} // namespace

// Stretching through the bands lands the same pixels as the device's nearest stretch: larger,
// smaller, cut by the surface and by a clip region, and over more rows than one chunk holds.
TEST_F(print_bands, a_stretch_lands_the_same_pixels_as_the_devices_own)
{
    struct stretch
    {
        int width, height, surface_w, surface_h;
        RECT to;
        bool clipped;
    };
    const RECT clip{3, 2, 17, 9};
    for (const stretch &s : {stretch{5, 3, 20, 16, {-4, -3, 9, 8}, false}, stretch{41, 29, 20, 16, {1, 2, 8, 7}, false},
                             stretch{7, 9, 20, 16, {0, 1, 19, 15}, true}, stretch{13, 6, 20, 16, {12, 10, 31, 25}, false},
                             stretch{1003, 401, 3001, 1500, {0, 0, 3001, 1450}, false}})
    {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " onto " << s.to.left << "," << s.to.top);
        test_buffer b(pixel_type_rgb24, s.width, s.height);
        fill_pattern(b.get(), 9);
        ASSERT_EQ(b.b.rows[s.height - 1], b.b.rows[0] + size_t(s.height - 1) * size_t(b.b.row_bytes)); // one band
        const std::vector<uint8_t> ours = stretched(b.get(), s.surface_w, s.surface_h, s.to, s.clipped ? &clip : nullptr, true);
        EXPECT_TRUE(ours == stretched(b.get(), s.surface_w, s.surface_h, s.to, s.clipped ? &clip : nullptr, false));
    }
}
