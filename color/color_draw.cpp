/*
 * Paints 24-bit pixel buffers into Windows device contexts, for the screen and for printing. Both
 * entry points reject unusable buffers, then settle where colours are converted: in a temporary
 * buffer, in the device through an embedded profile, or nowhere. The pixels then go through
 * draw_bands, which cuts the rows into runs that are contiguous in memory and hands each run to
 * GDI as its own bitmap. Temporary buffers are freed before returning.
 */
#include "color/color_draw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/lcms_support.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"

namespace
{
// Also refuses empty buffers, so that the code after it may read rows[0] and divide by the height.
bool is_rgb24(const pixel_buffer *b)
{
    return b && b->type == pixel_type_rgb24 && b->width > 0 && b->height > 0 && b->rows;
}

// Runs of rows that lie one after the other in memory, bottom first: one per chunk, as a
// bottom-up bitmap (or top-down where the rows run backwards in memory).
struct row_band
{
    // Lowest address of the band, which is its topmost row when top_down is set.
    const uint8_t *bits;
    int32_t first; // buffer row of the band's bottom
    int32_t count;
    bool top_down;
};

template<typename F>
void for_each_band(const pixel_buffer *b, F draw)
{
    // Without a chunk size the whole image is one chunk, which also keeps the loop advancing. With
    // 10 rows and 4 per chunk, the chunks start at 0, 4 and 8 and hold 4, 4 and 2 rows.
    const int32_t per = b->rows_per_chunk > 0 ? b->rows_per_chunk : b->height;
    const ptrdiff_t step = b->row_bytes;
    for (int32_t h = 0; h < b->height; h += per)
    {
        int32_t n = std::min(per, b->height - h);
        // Both flags start true, so a single-row chunk counts as bottom-up. Rows in neither order
        // are drawn one at a time, since a bitmap needs evenly spaced rows.
        bool up = true, down = true;
        for (int32_t i = 1; i < n && (up || down); i++)
        {
            up &= b->rows[h + i] == b->rows[h + i - 1] + step;
            down &= b->rows[h + i] == b->rows[h + i - 1] - step;
        }
        if (up)
            draw(row_band{b->rows[h], h, n, false});
        else if (down)
            draw(row_band{b->rows[h + n - 1], h, n, true});
        else
            for (int32_t i = 0; i < n; i++)
                draw(row_band{b->rows[h + i], h + i, 1, false});
    }
}

// Draws the buffer's bands with the header block (a BITMAPINFOHEADER or a BITMAPV5HEADER
// followed by a profile), whose height and image size are set per band.
void draw_bands(HDC dc, const pixel_buffer *b, BITMAPINFO *info, int32_t x, int32_t y, int32_t width, int32_t height,
                bool unscaled)
{
    if (!unscaled)
        SetStretchBltMode(dc, COLORONCOLOR);
    for_each_band(
        b,
        [&](const row_band &band)
        {
            // GDI reads a negative height as top-down. The header is rewritten for each band, so
            // it must be writable.
            info->bmiHeader.biHeight = band.top_down ? -band.count : band.count;
            info->bmiHeader.biSizeImage = DWORD(b->row_bytes) * DWORD(band.count);
            if (unscaled)
            {
                // Buffer row 0 is the bottom of the picture, while y counts downwards. In an image
                // 10 high drawn at y = 0, the band of rows 0 to 3 lands at 10 - 4 - 0 = 6.
                SetDIBitsToDevice(dc, x, y + b->height - band.count - band.first, DWORD(b->width), DWORD(band.count), 0,
                                  0, 0, UINT(band.count), band.bits, info, DIB_RGB_COLORS);
                return;
            }
            // Both edges come from the same rounded formula, so neighbouring bands meet without
            // gap or overlap: 3 one-row bands stretched to 100 at y = 0 cover 67 to 100, 34 to 67
            // and 0 to 34. The 64-bit product keeps large sizes from overflowing.
            int64_t bottom = y + height - int64_t(height) * band.first / b->height;
            int64_t top = std::max<int64_t>(y, y + height - int64_t(height) * (band.first + band.count) / b->height);
            // When shrinking, a thin band can round to no height at all and is left out.
            if (bottom - top <= 0)
                return;
            StretchDIBits(dc, x, int(top), width, int(bottom - top), 0, 0, b->width, band.count, band.bits, info,
                          DIB_RGB_COLORS, SRCCOPY);
        });
}

// The plain header.  Its width is the image's own: the padding at the end of each row is
// the bitmap's row alignment, not pixels.
BITMAPINFOHEADER plain_header(const pixel_buffer *b)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = b->width;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    return h;
}

void draw_plain(HDC dc, const pixel_buffer *b, int32_t x, int32_t y, int32_t width, int32_t height, bool unscaled)
{
    BITMAPINFOHEADER h = plain_header(b);
    draw_bands(dc, b, (BITMAPINFO *)&h, x, y, width, height, unscaled);
}

// Both relative codes share one value, as GDI has none for black point compensation; codes without
// a case get LCS_GM_IMAGES.
DWORD device_intent(int32_t intent)
{
    switch (intent)
    {
    case intent_saturation: return LCS_GM_BUSINESS;
    case intent_relative:
    case intent_relative_bpc: return LCS_GM_GRAPHICS;
    case intent_absolute: return LCS_GM_ABS_COLORIMETRIC;
    }
    return LCS_GM_IMAGES;
}
} // namespace

bool draw_image_color_managed(HDC dc, const pixel_buffer *source, int32_t x, int32_t y, const uint8_t *profile,
                              int32_t profile_size)
{
    if (!is_rgb24(source))
        return true;
    const color_management_settings &s = color_settings;
    bool managed = s.enabled && s.monitorprofile.bytes && s.monitorprofile.size > 0;
    // Curves alone still need the conversion, so plain drawing requires both to be off.
    if (!managed && !monitor_curves.enabled)
    {
        draw_plain(dc, source, x, y, source->width, source->height, true);
        return false;
    }
    // The conversion takes the source's own profile: a view of the buffer carries the given one.
    pixel_buffer view = *source;
    view.profile = const_cast<uint8_t *>(profile_size > 0 ? profile : nullptr);
    view.profile_size = profile_size > 0 && profile ? profile_size : 0;
    pixel_buffer converted{};
    bool failed = convert_to_monitor_colors(&view, &converted);
    if (!failed)
        draw_plain(dc, &converted, x, y, converted.width, converted.height, true);
    // Freed after a failure too; the view is not, as its rows belong to the source.
    free_pixel_buffer(&converted);
    return failed;
}

bool draw_print_image(HDC dc, const pixel_buffer *source, int32_t x, int32_t y, int32_t width, int32_t height,
                      bool unscaled, const uint8_t *image_profile, int32_t image_profile_size,
                      const uint8_t *printer_profile, int32_t printer_profile_size, int32_t intent, int32_t mode)
{
    if (!is_rgb24(source))
        return true;
    if (mode == print_colors_by_device)
    {
        profile_bytes embedded{image_profile, image_profile_size};
        if (!image_profile || image_profile_size <= 0)
            embedded = get_builtin_srgb_profile();
        if (!embedded.bytes || embedded.size <= 0)
            return true;
        std::vector<uint8_t> block;
        try
        {
            block.assign(sizeof(BITMAPV5HEADER) + size_t(embedded.size), 0);
        }
        catch (const std::bad_alloc &)
        {
            return true;
        }
        BITMAPV5HEADER h{};
        h.bV5Size = sizeof(BITMAPV5HEADER);
        h.bV5Width = source->width;
        h.bV5Planes = 1;
        h.bV5BitCount = 24;
        h.bV5Compression = BI_RGB;
        h.bV5CSType = PROFILE_EMBEDDED;
        h.bV5Intent = device_intent(intent);
        // The offset counts from the start of the header; the profile follows directly, as 24-bit
        // pixels have no colour table.
        h.bV5ProfileData = sizeof(BITMAPV5HEADER);
        h.bV5ProfileSize = DWORD(embedded.size);
        std::memcpy(block.data(), &h, sizeof h);
        std::memcpy(block.data() + sizeof h, embedded.bytes, size_t(embedded.size));
        SetICMMode(dc, ICM_DONE_OUTSIDEDC);
        // The block can pass as a BITMAPINFO because a V5 header begins with the same fields,
        // which draw_bands fills in.
        draw_bands(dc, source, (BITMAPINFO *)block.data(), x, y, width, height, unscaled);
        return false;
    }
    if (mode != print_colors_by_program)
    {
        draw_plain(dc, source, x, y, width, height, unscaled);
        return false;
    }
    // The cached transform runs on every core; a job's pages share it.
    install_lcms_error_handler();
    const std::shared_ptr<pixel_transform> t =
        get_conversion_transform(image_profile, image_profile_size, default_lcms_srgb, lcms_bgr8, printer_profile,
                                 printer_profile_size, default_lcms_srgb, lcms_bgr8, get_lcms_intent(intent),
                                 lcms_no_cache | get_intent_flags(intent));
    if (!t)
        return true;
    pixel_buffer converted{};
    bool failed = alloc_pixel_buffer(&converted, pixel_type_rgb24, source->width, source->height, source->resolution);
    if (!failed)
    {
        transform_pixel_rows(t.get(), source, &converted, nullptr);
        draw_plain(dc, &converted, x, y, width, height, unscaled);
    }
    free_pixel_buffer(&converted);
    return failed;
}
