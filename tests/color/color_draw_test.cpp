// Drawing RGB24 buffers into device contexts for the monitor and for printing.
#include <gtest/gtest.h>

#include <vector>

#include "color/color_draw.h"
#include "color/display_effects.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"
#include "tests/color/color_test_support.h"

namespace
{
const COLORREF marker = RGB(1, 2, 3);

struct target
{
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    target(int w, int h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(w, h, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
        RECT r{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(marker);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ~target()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// The colour of a buffer pixel (x, row counted from the top as drawn).
COLORREF pixel_of(const pixel_buffer &b, int x, int top_row)
{
    const uint8_t *p = b.rows[b.height - 1 - top_row] + 3 * x;
    return RGB(p[2], p[1], p[0]);
}

// A profile whose red primary sits where sRGB has green, so red turns green on the way.
std::vector<uint8_t> swapped_profile()
{
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return bytes;
}

void fill_rgb(pixel_buffer &b, uint8_t r, uint8_t g, uint8_t bl)
{
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.width; x++)
        {
            b.rows[y][3 * x] = bl;
            b.rows[y][3 * x + 1] = g;
            b.rows[y][3 * x + 2] = r;
        }
}
} // namespace

TEST(color_draw, print_rows_with_padding_draw_exactly_the_image_width)
{
    color_settings_guard guard;
    // Widths whose rows of 3-byte pixels end in padding (row bytes / 3 would be one more).
    for (int width : {1, 3, 5, 7})
    {
        pixel_buffer image = make_pattern_buffer(pixel_type_rgb24, width, 4);
        for (int32_t mode : {print_colors_plain, print_colors_by_program})
        {
            target t(12, 8);
            ASSERT_FALSE(
                draw_print_image(t.dc, &image, 2, 1, width, 4, true, nullptr, 0, nullptr, 0, intent_perceptual, mode));
            for (int y = 0; y < 4; y++)
            {
                for (int x = 0; x < width; x++)
                {
                    COLORREF want = pixel_of(image, x, y), got = GetPixel(t.dc, 2 + x, 1 + y);
                    // sRGB to sRGB through Little CMS may move a level.
                    EXPECT_NEAR(GetRValue(got), GetRValue(want), mode ? 2 : 0) << width << " " << x << "," << y;
                    EXPECT_NEAR(GetBValue(got), GetBValue(want), mode ? 2 : 0) << width << " " << x << "," << y;
                }
                EXPECT_EQ(GetPixel(t.dc, 2 + width, 1 + y), marker) << "no column past the image, width " << width;
                EXPECT_EQ(GetPixel(t.dc, 1, 1 + y), marker);
            }
            EXPECT_EQ(GetPixel(t.dc, 2, 5), marker);
            EXPECT_EQ(GetPixel(t.dc, 2, 0), marker);
        }
        free_pixel_buffer(&image);
    }
}

TEST(color_draw, stretched_print_in_chunks_fills_the_destination_band_by_band)
{
    color_settings_guard guard;
    // 1,000 rows in chunks of 300: four bands, coloured by chunk.
    pixel_buffer image{};
    ASSERT_FALSE(alloc_pixel_buffer_contiguous(&image, pixel_type_rgb24, 5, 1000, 300, false));
    image.rows_per_chunk = 300;
    const uint8_t levels[4] = {40, 90, 140, 190};
    for (int32_t y = 0; y < 1000; y++)
        for (int x = 0; x < 5; x++)
            image.rows[y][3 * x] = image.rows[y][3 * x + 1] = image.rows[y][3 * x + 2] = levels[y / 300];
    target t(20, 120);
    ASSERT_FALSE(draw_print_image(t.dc, &image, 3, 5, 10, 100, false, nullptr, 0, nullptr, 0, intent_perceptual,
                                  print_colors_plain));
    // Bottom band (rows 0..299) ends at the bottom of the destination: rows 105 - 30 .. 104.
    struct
    {
        int y;
        uint8_t level;
    } expect[] = {{104, 40}, {75, 40}, {74, 90}, {45, 90}, {44, 140}, {15, 140}, {14, 190}, {5, 190}};
    for (const auto &e : expect)
        for (int x = 3; x < 13; x++)
            ASSERT_EQ(GetPixel(t.dc, x, e.y), RGB(e.level, e.level, e.level)) << x << "," << e.y;
    for (int x = 0; x < 20; x++)
    {
        EXPECT_EQ(GetPixel(t.dc, x, 4), marker);
        EXPECT_EQ(GetPixel(t.dc, x, 105), marker);
    }
    EXPECT_EQ(GetPixel(t.dc, 2, 50), marker);
    EXPECT_EQ(GetPixel(t.dc, 13, 50), marker);
    free_pixel_buffer(&image);
}

TEST(color_draw, print_colours_by_device_embed_the_profile_and_by_program_convert)
{
    color_settings_guard guard;
    pixel_buffer red{};
    ASSERT_FALSE(alloc_pixel_buffer(&red, pixel_type_rgb24, 3, 2, 300));
    fill_rgb(red, 255, 0, 0);
    std::vector<uint8_t> swapped = swapped_profile();

    std::vector<uint32_t> page;
    printer_output out{};
    out.context = &page;
    out.take_page = [](void *c, const uint32_t *px, int w, int h)
    {
        ((std::vector<uint32_t> *)c)->assign(px, px + (size_t)w * h);
        return 0;
    };
    const printer_device device{100, 100, 100, 100, 0, 0, 100, 100};
    HDC dc = create_printer_dc(&device, &out);
    DOCINFOW info{sizeof(DOCINFOW), u"Print Output", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    // By the device: without a profile the built-in sRGB goes along, and red stays red.
    ASSERT_FALSE(draw_print_image(dc, &red, 0, 0, 3, 2, true, nullptr, 0, nullptr, 0, intent_relative_bpc,
                                  print_colors_by_device));
    EXPECT_EQ(SetICMMode(dc, ICM_QUERY), ICM_DONE_OUTSIDEDC);
    COLORREF c = GetPixel(dc, 1, 1);
    EXPECT_GT(GetRValue(c), 240);
    EXPECT_LT(GetGValue(c), 20);
    // The image's own profile is embedded: its red is the device's green.
    ASSERT_FALSE(draw_print_image(dc, &red, 10, 0, 3, 2, true, swapped.data(), int32_t(swapped.size()), nullptr, 0,
                                  intent_relative, print_colors_by_device));
    c = GetPixel(dc, 11, 1);
    EXPECT_GT(GetGValue(c), 150) << std::hex << c;
    EXPECT_LT(GetRValue(c), 100) << std::hex << c;
    // By the program, to a printer profile: sRGB red lands where the printer's red is not.
    ASSERT_FALSE(draw_print_image(dc, &red, 20, 0, 3, 2, true, nullptr, 0, swapped.data(), int32_t(swapped.size()),
                                  intent_relative, print_colors_by_program));
    c = GetPixel(dc, 21, 1);
    EXPECT_GT(GetGValue(c), 150) << std::hex << c;
    // A printer profile that is no profile fails the drawing.
    const uint8_t junk[16] = {1, 2, 3};
    EXPECT_TRUE(
        draw_print_image(dc, &red, 30, 0, 3, 2, true, nullptr, 0, junk, 16, intent_relative, print_colors_by_program));
    EXPECT_EQ(GetPixel(dc, 31, 1), RGB(255, 255, 255));
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(page.size(), 100u * 100u);
    free_pixel_buffer(&red);
}

TEST(color_draw, image_drawn_through_the_monitor_profile_only_when_managed)
{
    color_settings_guard guard;
    pixel_buffer red{};
    ASSERT_FALSE(alloc_pixel_buffer(&red, pixel_type_rgb24, 4, 3, 72));
    fill_rgb(red, 255, 0, 0);
    std::vector<uint8_t> swapped = swapped_profile();
    target t(20, 10);

    // Not RGB24: nothing drawn.
    pixel_buffer gray = make_pattern_buffer(pixel_type_gray8, 4, 3);
    EXPECT_TRUE(draw_image_color_managed(t.dc, &gray, 0, 0, nullptr, 0));
    EXPECT_EQ(GetPixel(t.dc, 0, 0), marker);
    free_pixel_buffer(&gray);

    // Colour management off: drawn as it is, even with a monitor profile set.
    set_slot(&color_settings.monitorprofile, swapped);
    color_settings.enabled = 0;
    EXPECT_FALSE(draw_image_color_managed(t.dc, &red, 1, 1, nullptr, 0));
    EXPECT_EQ(GetPixel(t.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(t.dc, 4, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(t.dc, 5, 3), marker);

    // On: sRGB red shown on the swapped monitor is no longer red.
    color_settings.enabled = 1;
    EXPECT_FALSE(draw_image_color_managed(t.dc, &red, 10, 1, nullptr, 0));
    COLORREF c = GetPixel(t.dc, 11, 2);
    EXPECT_GT(GetGValue(c), 150) << std::hex << c;
    // With the monitor's own profile as the image's, red stays red.
    EXPECT_FALSE(draw_image_color_managed(t.dc, &red, 10, 5, swapped.data(), int32_t(swapped.size())));
    c = GetPixel(t.dc, 11, 6);
    EXPECT_GT(GetRValue(c), 240);
    EXPECT_LT(GetGValue(c), 20);
    free_pixel_buffer(&red);
}
