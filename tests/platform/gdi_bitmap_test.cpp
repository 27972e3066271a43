// Memory bitmaps, block transfers and device-independent bitmaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/win.h"

namespace
{
struct memory_dc
{
    HDC screen, dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    memory_dc(int w, int h, bool mono = false)
    {
        screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, (HBRUSH)GetStockObject(GRAY_BRUSH));
    }
    ~memory_dc()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
};

// The picture every DIB of the tests shows: a colour per point as it is seen.
COLORREF picture(int x, int y)
{
    return RGB(40 * x + 10, 50 * y + 5, (x + y) % 2 ? 200 : 0);
}

// Builds a DIB of the picture, `header_width` wide (wider than the drawn part) and h rows,
// bottom-up unless top_down.  8 and 1 bits take a colour table holding the picture's colours.
struct dib
{
    std::vector<uint8_t> info_bytes;
    std::vector<uint8_t> bits;
    BITMAPINFO *info() { return (BITMAPINFO *)info_bytes.data(); }

    dib(int bit_count, int header_width, int h, bool top_down = false)
    {
        int colors = bit_count == 1 ? 2 : bit_count == 8 ? 256 : 0;
        info_bytes.assign(sizeof(BITMAPINFOHEADER) + colors * 4, 0);
        BITMAPINFOHEADER &hd = info()->bmiHeader;
        hd.biSize = sizeof(BITMAPINFOHEADER);
        hd.biWidth = header_width;
        hd.biHeight = top_down ? -h : h;
        hd.biPlanes = 1;
        hd.biBitCount = (WORD)bit_count;
        hd.biCompression = BI_RGB;
        RGBQUAD *table = (RGBQUAD *)(info_bytes.data() + sizeof(BITMAPINFOHEADER));
        size_t stride = dib_row_bytes(header_width, (WORD)bit_count);
        bits.assign(stride * h, 0xEE);
        for (int y = 0; y < h; y++)
        {
            uint8_t *row = bits.data() + stride * (top_down ? y : h - 1 - y);
            for (int x = 0; x < header_width; x++)
            {
                COLORREF c = picture(x, y);
                if (bit_count == 1)
                {
                    // black and white: the picture's parity
                    c = (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0);
                    if ((x + y) % 2)
                        row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
                    else
                        row[x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
                }
                else if (bit_count == 8)
                {
                    int index = (y * header_width + x) % 256;
                    table[index] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
                    row[x] = (uint8_t)index;
                }
                else
                {
                    uint8_t *p = row + x * (bit_count / 8);
                    p[0] = GetBValue(c);
                    p[1] = GetGValue(c);
                    p[2] = GetRValue(c);
                    if (bit_count == 32)
                        p[3] = 0;
                }
            }
        }
        if (bit_count == 1)
        {
            table[0] = RGBQUAD{0, 0, 0, 0};
            table[1] = RGBQUAD{255, 255, 255, 0};
        }
    }
    COLORREF expected(int x, int y, int bit_count) const
    {
        if (bit_count == 1)
            return (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0);
        return picture(x, y);
    }
};
const COLORREF grey = RGB(128, 128, 128);
} // namespace

TEST(gdi_bitmap, dibs_land_right_side_up_and_unshifted)
{
    for (int bit_count : {1, 8, 24, 32})
    {
        for (bool top_down : {false, true})
        {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, top-down " << top_down);
            // The header is 7 pixels wide (row padding differs from 4), only 4 are drawn.
            dib d(bit_count, 7, 5, top_down);
            memory_dc m(12, 10);
            EXPECT_EQ(SetDIBitsToDevice(m.dc, 2, 3, 4, 5, 0, 0, 0, 5, d.bits.data(), d.info(), DIB_RGB_COLORS), 5);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(GetPixel(m.dc, 2 + x, 3 + y), d.expected(x, y, bit_count)) << x << "," << y;
            EXPECT_EQ(GetPixel(m.dc, 6, 3), grey);
            EXPECT_EQ(GetPixel(m.dc, 1, 3), grey);
            EXPECT_EQ(GetPixel(m.dc, 2, 8), grey);
            EXPECT_EQ(GetPixel(m.dc, 2, 2), grey);
            // Stretched twice as large with nearest pixels.
            memory_dc s(12, 12);
            SetStretchBltMode(s.dc, COLORONCOLOR);
            EXPECT_EQ(StretchDIBits(s.dc, 0, 0, 8, 10, 0, 0, 4, 5, d.bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY),
                      5);
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 8; x++)
                    EXPECT_EQ(GetPixel(s.dc, x, y), d.expected(x / 2, y / 2, bit_count)) << x << "," << y;
            EXPECT_EQ(GetPixel(s.dc, 8, 0), grey);
        }
    }
}

TEST(gdi_bitmap, bottom_up_source_rectangles_and_bands_count_from_the_bottom)
{
    dib d(24, 6, 8);
    memory_dc m(10, 10);
    // Source rows 2..4 from the bottom are rows 3..5 as seen.
    SetDIBitsToDevice(m.dc, 0, 0, 3, 3, 1, 2, 0, 8, d.bits.data(), d.info(), DIB_RGB_COLORS);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(GetPixel(m.dc, x, y), picture(1 + x, 3 + y)) << x << "," << y;
    // A band holding only stored rows 4..7 (the top half as seen) draws only those.
    size_t stride = dib_row_bytes(6, 24);
    memory_dc b(10, 10);
    SetDIBitsToDevice(b.dc, 0, 0, 6, 8, 0, 0, 4, 4, d.bits.data() + 4 * stride, d.info(), DIB_RGB_COLORS);
    EXPECT_EQ(GetPixel(b.dc, 2, 0), picture(2, 0));
    EXPECT_EQ(GetPixel(b.dc, 2, 3), picture(2, 3));
    EXPECT_EQ(GetPixel(b.dc, 2, 4), grey);
}

TEST(gdi_bitmap, bitblt_copies_inverts_and_converts_monochrome)
{
    memory_dc src(8, 8), dst(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            SetPixel(src.dc, x, y, picture(x, y));
    EXPECT_TRUE(BitBlt(dst.dc, 2, 2, 4, 4, src.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 2, 2), picture(1, 0));
    EXPECT_EQ(GetPixel(dst.dc, 5, 5), picture(4, 3));
    EXPECT_EQ(GetPixel(dst.dc, 6, 6), grey);
    // SRCINVERT twice restores the destination.
    std::vector<COLORREF> before;
    for (int i = 0; i < 64; i++)
        before.push_back(GetPixel(dst.dc, i % 8, i / 8));
    BitBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(GetPixel(dst.dc, 7, 7), grey ^ picture(7, 7));
    BitBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, SRCINVERT);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(GetPixel(dst.dc, i % 8, i / 8), before[i]) << i;
    // A monochrome source paints 0 in the text colour (black) and 1 in the background colour
    // (white).
    uint8_t rows[4] = {0xA0, 0, 0x50, 0}; // 2 x 4 pixels, rows padded to 16 bits
    HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mono);
    BitBlt(dst.dc, 0, 0, 4, 2, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 255, 255));
    // A colour source turns white where it matches its background colour (white).
    SetPixel(src.dc, 0, 0, RGB(255, 255, 255));
    BitBlt(mdc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(0, 0, 0));
    // Drawing on a monochrome bitmap takes black or white.
    HBRUSH light = CreateSolidBrush(RGB(200, 200, 180));
    RECT r{0, 1, 4, 2};
    FillRect(mdc, &r, light);
    EXPECT_EQ(GetPixel(mdc, 3, 1), RGB(255, 255, 255));
    SelectObject(mdc, old);
    DeleteDC(mdc);
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_TRUE(DeleteObject(light));
}

TEST(gdi_bitmap, create_dibitmap_and_get_dibits_round_trip)
{
    dib d(24, 5, 3);
    HDC screen = GetDC(nullptr);
    HBITMAP b = CreateDIBitmap(screen, &d.info()->bmiHeader, CBM_INIT, d.bits.data(), d.info(), DIB_RGB_COLORS);
    ASSERT_NE(b, nullptr);
    // 24 bits back, bottom-up, same bytes apart from the row padding.
    BITMAPINFO out{};
    out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    out.bmiHeader.biBitCount = 24;
    out.bmiHeader.biHeight = 3;
    std::vector<uint8_t> bits(dib_row_bytes(5, 24) * 3, 0x55);
    EXPECT_EQ(GetDIBits(screen, b, 0, 3, bits.data(), &out, DIB_RGB_COLORS), 3);
    EXPECT_EQ(out.bmiHeader.biWidth, 5);
    for (int row = 0; row < 3; row++)
        EXPECT_EQ(std::memcmp(bits.data() + row * 16, d.bits.data() + row * 16, 15), 0) << row;
    // 1 bit with a black and white table.
    struct
    {
        BITMAPINFOHEADER h;
        RGBQUAD colors[2];
    } mono{};
    mono.h.biSize = sizeof(BITMAPINFOHEADER);
    mono.h.biBitCount = 1;
    mono.h.biHeight = 3;
    uint32_t mbits[3] = {};
    EXPECT_EQ(GetDIBits(screen, b, 0, 3, mbits, (BITMAPINFO *)&mono, DIB_RGB_COLORS), 3);
    EXPECT_EQ(mono.colors[0].rgbRed, 0);
    EXPECT_EQ(mono.colors[1].rgbRed, 255);
    EXPECT_EQ(mono.h.biSizeImage, 12u);
    // Stored row 1 is y = 1, where x = 4 is (170, 55, 200): light; stored row 2 is y = 0,
    // where x = 0 is (10, 5, 0): dark.
    EXPECT_EQ(((const uint8_t *)&mbits[1])[0] & 0x08, 0x08);
    EXPECT_EQ(((const uint8_t *)&mbits[2])[0] & 0x80, 0);
    // Refused input
    BITMAPINFOHEADER bad = d.info()->bmiHeader;
    bad.biWidth = 0;
    EXPECT_EQ(CreateDIBitmap(screen, &bad, CBM_INIT, d.bits.data(), d.info(), DIB_RGB_COLORS), nullptr);
    EXPECT_EQ(CreateBitmap(1 << 20, 1 << 20, 1, 32, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(b));
    ReleaseDC(nullptr, screen);
}

TEST(gdi_bitmap, get_object_describes_bitmaps_and_fonts)
{
    HBITMAP bitmap = CreateBitmap(7, 3, 1, 1, nullptr);
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, 1);
    DeleteObject(bitmap);

    LOGFONTW font{};
    font.lfHeight = -12;
    HFONT handle = CreateFontIndirectW(&font);
    LOGFONTW back{};
    EXPECT_EQ(GetObjectW(handle, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(back.lfHeight, -12);
    DeleteObject(handle);
}

// A nearest stretch that starts off the surface, or runs mirrored, samples for every visible
// pixel the source pixel whose centre is nearest; columns past the source's edge are missing
// and leave the destination alone.
TEST(gdi_bitmap, stretches_cut_by_the_surface_and_mirrored_keep_their_sampling)
{
    auto nearest = [](int i, int from, int to, bool mirrored)
    {
        const int c = (2 * i + 1) * from / (2 * to);
        return mirrored ? from - 1 - c : c;
    };
    struct geometry
    {
        int x, y, w, h;
    };
    dib d(24, 7, 5);
    for (const geometry &g : {geometry{-3, -2, 11, 9}, geometry{5, 4, 13, 7}, geometry{8, 6, -11, -9},
                              geometry{-2, 1, 3, 12}, geometry{10, 0, -4, 10}})
    {
        SCOPED_TRACE(testing::Message() << g.x << "," << g.y << " " << g.w << "x" << g.h);
        memory_dc m(12, 10);
        SetStretchBltMode(m.dc, COLORONCOLOR);
        StretchDIBits(m.dc, g.x, g.y, g.w, g.h, 0, 0, 7, 5, d.bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY);
        const int left = g.w < 0 ? g.x + g.w : g.x, top = g.h < 0 ? g.y + g.h : g.y;
        const int w = std::abs(g.w), h = std::abs(g.h);
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 12; x++)
            {
                const bool inside = x >= left && x < left + w && y >= top && y < top + h;
                const COLORREF want = inside ? picture(nearest(x - left, 7, w, g.w < 0), nearest(y - top, 5, h, g.h < 0))
                                             : grey;
                ASSERT_EQ(GetPixel(m.dc, x, y), want) << x << "," << y;
            }
    }
    // From a 4 x 3 bitmap whose source rectangle starts two columns before it.
    memory_dc source(4, 3), target(12, 6);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            SetPixel(source.dc, x, y, picture(x, y));
    SetStretchBltMode(target.dc, COLORONCOLOR);
    StretchBlt(target.dc, 0, 0, 12, 6, source.dc, -2, 0, 6, 3, SRCCOPY);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++)
        {
            const int c = nearest(x, 6, 12, false) - 2;
            EXPECT_EQ(GetPixel(target.dc, x, y), c < 0 ? grey : picture(c, y / 2)) << x << "," << y;
        }
}
