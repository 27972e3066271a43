/*
 * Tests the step that turns the zoomed bitmap into the pixels drawn on screen: plain copy,
 * clipping colours, mask overlay, monitor curves, and colour transforms with proofing and gamut
 * alarm. The fixture fills image and zoomed with patterns, switches the global display options
 * off, and lets each test turn on what it needs before calling render. The transform is kept in a
 * cache between renders, so tests that change colour settings free the cache first.
 */
#include <gtest/gtest.h>

#include "color/display_effects.h"
#include "color/display_render.h"
#include "tests/color/color_test_support.h"

namespace
{

// Fields follow the byte order in memory, so expected values read blue, green, red.
struct bgr
{
    int b, g, r;
    bool operator==(const bgr &) const = default;
};

bgr at(const pixel_buffer &p, int x, int y)
{
    const uint8_t *q = p.rows[y] + 3 * x;
    return {q[0], q[1], q[2]};
}

// Takes red, green, blue, the reverse of what at() returns: setting 251, 10, 10 reads back as
// bgr{10, 10, 251}.
void set_rgb(pixel_buffer &p, int x, int y, int r, int g, int b)
{
    uint8_t *q = p.rows[y] + 3 * x;
    q[0] = uint8_t(b);
    q[1] = uint8_t(g);
    q[2] = uint8_t(r);
}

// Saves and restores the display's outside state around a test.
struct display_state_guard : color_settings_guard
{
    // These copies are taken when the guard is built, before SetUp overwrites the globals.
    clipping_display_settings clip = clipping_display;
    mask_overlay_settings overlay = mask_overlay;
    monitor_curve_tables curves = monitor_curves;
    // The display globals are put back here, then the base destructor resets the colour settings.
    ~display_state_guard()
    {
        clipping_display = clip;
        mask_overlay = overlay;
        monitor_curves = curves;
    }
};

struct display_fixture : testing::Test
{
    display_state_guard guard;
    pixel_buffer image{}, zoomed{}, drawn{}, mask{};
    display_transform_cache cache{};
    void SetUp() override
    {
        image = make_pattern_buffer(pixel_type_rgb24, 4, 4);
        zoomed = make_pattern_buffer(pixel_type_rgb24, 32, 8, 99);
        // Highlights above 250 are marked magenta and shadows below 5 cyan, both given as red,
        // green, blue. Both marks start switched off.
        clipping_display = {0, 0, 250, 5, {255, 0, 255}, {0, 255, 255}, 0};
        mask_overlay = {0, 0, 0};
        monitor_curves.enabled = 0;
    }
    // GoogleTest calls this before the fixture's members are destroyed, so the cache and buffers
    // go while the guard is still in place.
    void TearDown() override
    {
        free_display_transform_cache(&cache);
        for (pixel_buffer *p : {&image, &zoomed, &drawn, &mask})
            free_pixel_buffer(p);
    }
    // The corners are inclusive, and a negative x1 or y1 stands for the last column or row.
    void render(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
    {
        render_display_buffer_rect(&image, &zoomed, &drawn, &mask, &cache, x0, y0, x1 < 0 ? zoomed.width - 1 : x1,
                                   y1 < 0 ? zoomed.height - 1 : y1);
    }
};

} // namespace

TEST_F(display_fixture, off_is_a_plain_copy_and_gray_is_replicated)
{
    update_display_buffer(&image, &zoomed, &drawn, &mask, &cache);
    ASSERT_EQ(drawn.type, pixel_type_rgb24);
    EXPECT_TRUE(same_pixels(drawn, zoomed));

    // Freeing drawn as well makes render allocate it again, this time from a gray bitmap of
    // another size.
    free_pixel_buffer(&drawn);
    free_pixel_buffer(&zoomed);
    zoomed = make_pattern_buffer(pixel_type_gray8, 10, 3);
    render();
    int v = zoomed.rows[2][7];
    EXPECT_EQ(at(drawn, 7, 2), (bgr{v, v, v}));

    // No pixels in the image: both bitmaps go.
    free_pixel_buffer(&image);
    render();
    EXPECT_EQ(zoomed.type, pixel_type_none);
    EXPECT_EQ(drawn.type, pixel_type_none);
}

TEST_F(display_fixture, clipping_thresholds_and_modes)
{
    clipping_display.highlights = 1;
    clipping_display.shadows = 1;
    // Four cases in turn: one channel above 250, all channels above it, one channel below 5, and
    // none beyond a threshold.
    set_rgb(zoomed, 0, 0, 251, 10, 10);
    set_rgb(zoomed, 1, 0, 251, 251, 251);
    set_rgb(zoomed, 2, 0, 4, 200, 200);
    set_rgb(zoomed, 3, 0, 100, 100, 100);
    render();
    EXPECT_EQ(at(drawn, 0, 0), (bgr{255, 0, 255}));
    EXPECT_EQ(at(drawn, 1, 0), (bgr{255, 0, 255}));
    EXPECT_EQ(at(drawn, 2, 0), (bgr{255, 255, 0}));
    EXPECT_EQ(at(drawn, 3, 0), (bgr{100, 100, 100}));

    // Mode 0 marks a pixel when a single channel is beyond the threshold. Mode 1 needs all three,
    // so only the pixel with 251 in each channel is still marked.
    clipping_display.mode = 1;
    render();
    EXPECT_EQ(at(drawn, 0, 0), (bgr{10, 10, 251}));
    EXPECT_EQ(at(drawn, 1, 0), (bgr{255, 0, 255}));
    EXPECT_EQ(at(drawn, 2, 0), (bgr{200, 200, 4}));

    int r = 251, g = 10, b = 10;
    clipping_display.mode = 0;
    // Works on the values in place and returns true when it has replaced them.
    EXPECT_TRUE(get_clipping_display_color(&r, &g, &b));
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
    r = g = b = 128;
    EXPECT_FALSE(get_clipping_display_color(&r, &g, &b));
}

TEST_F(display_fixture, mask_overlay_opacity)
{
    // The mask matches zoomed in size, one gray byte per drawn pixel.
    alloc_pixel_buffer(&mask, pixel_type_gray8, zoomed.width, zoomed.height, 72);
    mask.rows[0][0] = 255;
    mask.rows[0][1] = 0;
    mask.rows[0][2] = 128;
    set_rgb(zoomed, 0, 0, 10, 20, 30);
    set_rgb(zoomed, 1, 0, 10, 20, 30);
    set_rgb(zoomed, 2, 0, 10, 20, 30);
    mask_overlay = {1, 1, 4}; // green, full weight
    render();
    // Mask 255 takes the overlay colour entirely, and mask 0 leaves the pixel as it was.
    EXPECT_EQ(at(drawn, 0, 0), (bgr{0, 255, 0}));
    EXPECT_EQ(at(drawn, 1, 0), (bgr{30, 20, 10}));
    // At 5 the mask itself is shown as gray levels in place of the image; at 0, tested further
    // down, the overlay has no effect.
    mask_overlay.mask_transparency = 5;
    render();
    EXPECT_EQ(at(drawn, 0, 0), (bgr{255, 255, 255}));
    EXPECT_EQ(at(drawn, 1, 0), (bgr{0, 0, 0}));
    EXPECT_EQ(at(drawn, 2, 0), (bgr{128, 128, 128}));
    mask_overlay.mask_transparency = 0;
    render();
    EXPECT_EQ(at(drawn, 0, 0), (bgr{30, 20, 10}));
}

TEST_F(display_fixture, monitor_curves_touch_only_the_given_span)
{
    // A full render without curves gives the reference; it is copied because the later renders
    // write into drawn.
    update_display_buffer(&image, &zoomed, &drawn, &mask, &cache);
    pixel_buffer before{};
    copy_pixel_buffer(&drawn, &before);
    monitor_curves.enabled = 1;
    for (int i = 0; i < 256; i++)
    {
        monitor_curves.r[i] = uint8_t(255 - i);
        monitor_curves.g[i] = uint8_t(i / 2);
        // A constant blue output shows that the curve was applied last, whatever the transform did
        // to the pixel before it.
        monitor_curves.b[i] = 7;
    }
    // The same with colour management on and a monitor profile: the transform path.
    for (int managed : {0, 1})
    {
        color_settings.enabled = managed;
        if (managed)
            set_slot(&color_settings.monitorprofile, get_builtin_srgb_profile());
        // Covers columns 5 to 9 and rows 2 to 4. Pixels outside must still equal the first,
        // unmanaged render, even on the second pass.
        render(5, 2, 9, 4);
        for (int y = 0; y < zoomed.height; y++)
            for (int x = 0; x < zoomed.width; x++)
            {
                bool inside = x >= 5 && x <= 9 && y >= 2 && y <= 4;
                if (!inside)
                    EXPECT_EQ(at(drawn, x, y), at(before, x, y)) << x << "," << y;
                else
                {
                    EXPECT_EQ(at(drawn, x, y).b, 7);
                    if (!managed)
                    {
                        // Red is checked only without colour management, since the transform
                        // changes the value that enters the curve.
                        EXPECT_EQ(at(drawn, x, y).r, 255 - zoomed.rows[y][3 * x + 2]);
                    }
                }
            }
    }
    free_pixel_buffer(&before);
}

TEST_F(display_fixture, transform_path_proofing_and_gamut_alarm)
{
    color_settings.enabled = 1;
    std::vector<uint8_t> wide = standard_profile(u"Wide Gamut RGB.icm");
    set_slot(&color_settings.monitorprofile, wide);
    color_settings.gamut_alarm_color[0] = 0;
    color_settings.gamut_alarm_color[1] = 255;
    color_settings.gamut_alarm_color[2] = 255;
    // A fully saturated red is outside the gray proofing device's gamut.
    for (int x = 0; x < zoomed.width; x++)
        set_rgb(zoomed, x, 0, 255, 0, 0);

    // An untagged RGB image goes from sRGB.
    render();
    // Builds the expected result directly with Little CMS. Row 3 is used because row 0 was
    // overwritten with red, and the bytes must match exactly.
    cmsHPROFILE a = cmsCreate_sRGBProfile();
    cmsHPROFILE b = cmsOpenProfileFromMem(wide.data(), cmsUInt32Number(wide.size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_8, b, TYPE_BGR_8, INTENT_PERCEPTUAL, 0x40);
    uint8_t row[32 * 3];
    cmsDoTransform(t, zoomed.rows[3], row, 32);
    EXPECT_EQ(std::memcmp(row, drawn.rows[3], sizeof row), 0);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    ASSERT_NE(cache.transform, nullptr);

    // Gamut alarm without proofing shows no alarm colour.
    enable_gamut_alarm();
    // Frees the cached transform so that the next render builds one from the settings just
    // changed.
    free_display_transform_cache(&cache);
    render();
    EXPECT_NE(at(drawn, 0, 0), (bgr{255, 255, 0}));

    // Proofing without a proofing profile: the plain transform.
    enable_proofing();
    // Turning proofing on switches display_intent to the proofing intent, and turning it off
    // switches it back.
    EXPECT_EQ(color_settings.display_intent, color_settings.monitor_proofing_intent);
    free_display_transform_cache(&cache);
    render();
    EXPECT_NE(at(drawn, 0, 0), (bgr{255, 255, 0}));

    set_slot(&color_settings.proofprofile, standard_profile(u"Dot Gain 20%.icm"));
    free_display_transform_cache(&cache);
    render();
    // The alarm colour 0, 255, 255 reads as 255, 255, 0 in blue, green, red order. It appears only
    // now that the alarm, proofing and a proofing profile are all present.
    EXPECT_EQ(at(drawn, 0, 0), (bgr{255, 255, 0}));

    disable_proofing();
    EXPECT_EQ(color_settings.display_intent, color_settings.monitor_intent);
    disable_gamut_alarm();
    EXPECT_FALSE(is_gamut_alarm_enabled());
}

TEST_F(display_fixture, gray_bitmap_without_profile_goes_from_gray_gamma)
{
    color_settings.enabled = 1;
    set_slot(&color_settings.monitorprofile, get_builtin_srgb_profile());
    free_pixel_buffer(&zoomed);
    zoomed = make_pattern_buffer(pixel_type_gray8, 16, 2);
    // Only the type field changes; the image's pixels stay as allocated. It marks the image as
    // gray for this render.
    image.type = pixel_type_gray8;
    render();
    // The settings name no gray profile, so the expected source is the built-in one.
    profile_bytes gray = get_builtin_gray_profile(), srgb = get_builtin_srgb_profile();
    cmsHPROFILE a = cmsOpenProfileFromMem(gray.bytes, cmsUInt32Number(gray.size));
    cmsHPROFILE b = cmsOpenProfileFromMem(srgb.bytes, cmsUInt32Number(srgb.size));
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_GRAY_8, b, TYPE_BGR_8, INTENT_PERCEPTUAL, 0x40);
    uint8_t row[16 * 3];
    cmsDoTransform(t, zoomed.rows[1], row, 16);
    EXPECT_EQ(std::memcmp(row, drawn.rows[1], sizeof row), 0);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    // Restores the type the buffer was allocated with before TearDown frees it.
    image.type = pixel_type_rgb24;
}
