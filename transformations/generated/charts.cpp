/*
 * Draws six fixed test images and offers each as a menu command. A chart row holds the texts and
 * the draw function; the templates near the end turn it into two entry points, one filling an
 * output the caller supplies and one creating a new top-level image. Both run the same draw
 * function, so a replay goes through the same drawing code. Each draw function allocates its
 * buffer before anything else and returns true if that fails. The fill helpers do no clipping, so
 * image sizes and layout numbers must change together.
 */
#include "transformations/generated/charts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/builtin_profiles.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/recompute.h"
#include "framework/transformation_menu_ids.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_color.h"
#include "transformations/overlays/text_raster.h"
#include "transformations/transformation_descriptor.h"

namespace
{

bool alloc_chart(pixel_buffer *out, uint32_t type, int32_t width, int32_t height, double dpi, const uint8_t *profile,
                 int32_t profile_size)
{
    return alloc_pixel_buffer_with_profile(out, type, width, height, dpi, profile, profile ? profile_size : 0,
                                           nullptr);
}

// Only the two RGB types ask for the colour working profile, so that the profile fits the channels
// of the buffer.
bool alloc_working_chart(pixel_buffer *out, uint32_t type, int32_t width, int32_t height, double dpi)
{
    const profile_view p = get_working_profile(type == pixel_type_rgb24 || type == pixel_type_rgb48);
    return alloc_chart(out, type, width, height, dpi, p.bytes, p.size);
}

void set_rgb48(pixel_buffer *out, int32_t x, int32_t y, int r, int g, int b)
{
    uint16_t *p = reinterpret_cast<uint16_t *>(out->rows[y]) + 3 * x;
    p[0] = uint16_t(b), p[1] = uint16_t(g), p[2] = uint16_t(r);
}

// Channel values are in the buffer's own units, 0..255 for 24-bit and 0..65535 for 48-bit, and are
// cut to size without clamping. The box must lie inside the image.
void fill_rgb_box(pixel_buffer *out, int32_t x0, int32_t y0, int32_t w, int32_t h, int r, int g, int b)
{
    const bool wide = out->type == pixel_type_rgb48;
    for (int32_t y = y0; y < y0 + h; y++)
        for (int32_t x = x0; x < x0 + w; x++)
            if (wide)
                set_rgb48(out, x, y, r, g, b);
            else
                out->rows[y][3 * x] = uint8_t(b), out->rows[y][3 * x + 1] = uint8_t(g), out->rows[y][3 * x + 2] = uint8_t(r);
}

// A chart's row: its command, the title of its menus, the caption of its image and whether
// the image is shown when made.
struct chart
{
    const char16_t *command;
    const char16_t *title;
    const char16_t *caption;
    bool (*draw)(pixel_buffer *out);
    bool shown;
};

// The chart's open entry: a new top-level image with the chart and the bare command as its line.
uint8_t open_chart_image(const chart &c)
{
    image *img = nullptr;
    if (create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, c.caption))
        return 1;
    c.draw(&img->output);
    notify_image_changed(img, true);
    replace_text(&img->command_line, c.command);
    select_image(img);
    if (c.shown)
        set_display_mode(img, 1);
    recompute_downstream(img);
    return 0;
}

} // namespace

bool draw_color_spin(pixel_buffer *out)
{
    const profile_bytes srgb = get_builtin_srgb_profile();
    // Six boxes of 100 with gaps of 10 give 10 + 6 * 110 = 670 columns. The chart carries sRGB, so
    // its colour numbers keep one meaning whatever the working profile is.
    if (alloc_chart(out, pixel_type_rgb24, 670, 120, 100, srgb.bytes, srgb.size))
        return true;
    static const char16_t letters[] = u"RYGCBM";
    // Red, green, blue of each box, in the order of the letters. A box has the colour two places
    // before its letter in the cycle: R lies on blue, Y on magenta, G on red.
    static const int colours[6][3] = {{0, 0, 255}, {255, 0, 255}, {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}};
    LOGFONTW font{};
    font.lfHeight = 33;
    font.lfWeight = 700;
    font.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Arial";
    std::memcpy(font.lfFaceName, face, sizeof(face));
    for (int a = 0; a < 6; a++)
    {
        fill_rgb_box(out, 10 + 110 * a, 10, 100, 100, colours[a][0], colours[a][1], colours[a][2]);
        const char16_t text[2] = {letters[a], 0};
        pixel_buffer ink{};
        int x0, y0, x1, y1;
        // A letter that cannot be rasterized is left out; its box stays plain and the chart still
        // counts as drawn.
        if (rasterize_text(text, 0, &ink, &font, 1.0, &x0, &y0, &x1, &y1))
            continue;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
            {
                const int ox = 14 + 110 * a + x - x0, oy = 14 + y - y0;
                // The ink has one bit per pixel, highest bit leftmost: x = 10 is byte 1, mask
                // 0x20. Subtracting x0 and y0 above starts the ink 4 pixels inside the box,
                // whatever margins the glyph has.
                if ((ink.rows[y][x >> 3] & (0x80 >> (x & 7))) && ox < out->width && oy < out->height)
                    std::memset(out->rows[oy] + 3 * ox, 0, 3);
            }
        free_pixel_buffer(&ink);
    }
    return false;
}

bool draw_sharpen_test(pixel_buffer *out)
{
    if (alloc_working_chart(out, pixel_type_rgb48, 1536, 520, 100))
        return true;
    for (int32_t y = 0; y < 520; y++)
        for (int32_t x = 0; x < 1536; x++)
        {
            const int g = x * 65535 / 1535;
            set_rgb48(out, x, y, g, g, g);
        }
    for (int32_t y = 4; y <= 515; y++)
    {
        const int g = (y - 4) * 65535 / 511;
        for (int group = 0; group < 64; group++)
            for (int c : {4, 9, 10, 15, 16, 17, 18, 19})
                set_rgb48(out, group * 24 + c, y, g, g, g);
    }
    return false;
}

bool draw_color_chart(pixel_buffer *out)
{
    if (alloc_working_chart(out, pixel_type_rgb48, 2100, 1330, 100))
        return true;
    for (int j = 0; j < 12; j++)
        for (int k = 0; k < 19; k++)
        {
            const int v = (j + 1) * 65535 / 12, h = k * 65535 / 18;
            for (int l = 0; l < 6; l++)
            {
                // Squares are painted from the largest down, each covering the middle of the one
                // before: sides 100, 83, 66, 50, 33, 16 at insets 0, 8, 17, 25, 33, 42. Saturation
                // drops by a fifth each time and is 0 in the innermost, as 5 * 13107 = 65535.
                const int side = (600 - 100 * l) / 6, inset = (100 - side) / 2;
                int r, g, b;
                convert_hsv16_to_rgb16(h, 65535 - 13107 * l, v, &r, &g, &b);
                fill_rgb_box(out, 10 + 110 * k + inset, 10 + 110 * j + inset, side, side, r, g, b);
            }
        }
    return false;
}

bool draw_hue_saturation_chart(pixel_buffer *out)
{
    if (alloc_working_chart(out, pixel_type_rgb24, 3228, 2188, 100))
        return true;
    for (int j = 0; j < 21; j++)
        for (int k = 0; k < 31; k++)
        {
            int r, g, b;
            // Full scale is 4096 here, not 4095: the last column and the last row reach it
            // exactly, and k = 1 gives hue 136.
            convert_hsv12_to_rgb8(k * 4096 / 30, j * 4096 / 20, 4096, &r, &g, &b);
            fill_rgb_box(out, 4 + 104 * k, 4 + 104 * j, 100, 100, r, g, b);
        }
    return false;
}

bool draw_q13(pixel_buffer *out)
{
    const profile_bytes gray = get_builtin_gray_profile();
    if (alloc_chart(out, pixel_type_gray16, 1700, 375, 200, gray.bytes, gray.size))
        return true;
    static const uint16_t patches[20] = {65535, 58997, 53090, 47750, 42921, 38549, 34586, 30989, 27719, 24738,
                                         22012, 19509, 17197, 15046, 13021, 11085, 9184,  7230,  5010,  0};
    for (int32_t y = 0; y < 375; y++)
    {
        uint16_t *row = reinterpret_cast<uint16_t *>(out->rows[y]);
        // The whole row turns mid gray first, so rows 0 to 99 and 275 to 374 stay plain. Twenty
        // patches of 75 take 1500 columns and leave 100 on either side.
        std::fill_n(row, 1700, uint16_t(32768));
        if (y >= 100 && y <= 274)
            for (int i = 0; i < 20; i++)
                std::fill_n(row + 100 + 75 * i, 75, patches[i]);
    }
    return false;
}

namespace
{

// One 90 x 90 pattern of features p pixels wide at (x0, y0): 0 horizontal lines, 1 vertical
// lines, 2 checkerboard, 3 black dots on white, 4 white dots on black.
void draw_resolution_pattern(pixel_buffer *out, int x0, int y0, int p, int kind)
{
    for (int i = 0; i < 90; i++)
    {
        uint8_t *row = out->rows[y0 + i] + x0;
        // Counts whole features: with p = 3, offsets 0 to 2 give 0 and 3 to 5 give 1. Dots sit on
        // every fourth feature, so they are then 3 pixels wide and 12 apart.
        const int yi = i / p;
        for (int c = 0; c < 90; c++)
        {
            const int xc = c / p;
            const bool dot = xc % 4 == 0 && yi % 4 == 0;
            bool white = false;
            switch (kind)
            {
            case 0: white = yi % 2 == 1; break;
            case 1: white = xc % 2 == 1; break;
            case 2: white = (xc + yi) % 2 == 1; break;
            case 3: white = !dot; break;
            default: white = dot; break;
            }
            row[c] = white ? 255 : 0;
        }
    }
}

} // namespace

bool draw_resolution_chart(pixel_buffer *out)
{
    if (alloc_working_chart(out, pixel_type_gray8, 810, 310, 100))
        return true;
    // Nothing else paints the 10-pixel gaps between the patterns and the plate.
    for (int32_t y = 0; y < out->height; y++)
        std::memset(out->rows[y], 0, size_t(out->row_bytes));
    const int sizes[3] = {3, 2, 1};
    for (int band = 0; band < 3; band++)
        for (int kind = 0; kind < 5; kind++)
            draw_resolution_pattern(out, 10 + 100 * kind, 10 + 100 * band, sizes[band], kind);
    // The plate averages cos(500 (x'^2 + y'^2)) over 33 x 33 sub-samples; the cosine of a sum
    // splits into per-column and per-row sums of cosines and sines, so each pixel costs a few
    // products instead of 1089 cosines.
    constexpr int plate = 290;
    double cos_sum[plate], sin_sum[plate];
    for (int k = 0; k < plate; k++)
    {
        double c = 0, s = 0;
        for (int a = -16; a <= 16; a++)
        {
            // 9248 is 32 * 289, so a = -16..16 reaches half a pixel to each side. At the far edge
            // the phase grows by about 3.5 radians per pixel, more than half a period, and
            // averaging softens the false rings this would give.
            const double x = k / 289.0 + a / 9248.0;
            c += std::cos(500 * x * x);
            s += std::sin(500 * x * x);
        }
        cos_sum[k] = c, sin_sum[k] = s;
    }
    for (int j = 0; j < plate; j++)
    {
        uint8_t *row = out->rows[10 + j] + 510;
        for (int k = 0; k < plate; k++)
        {
            const double mean = (cos_sum[k] * cos_sum[j] - sin_sum[k] * sin_sum[j]) / 1089.0;
            // A mean of 1 gives 255, 0 gives 128 and -1 gives 1.
            row[k] = uint8_t(std::clamp(round_to_int(mean * 127 + 128), 0, 255));
        }
    }
    return false;
}

namespace
{

// The chart is a template argument so that each one gets a plain function of its own to point at;
// this needs rows with static storage, like those below.
template<const chart &c>
uint8_t run_chart(image *, image *output, int, char16_t **)
{
    return c.draw(&output->output) ? 1 : 0;
}
template<const chart &c>
uint8_t open_chart(image *, int, char16_t **)
{
    return open_chart_image(c);
}
// Charts have no settings: their images are never edited.
template<const chart &c>
constexpr transformation_descriptor describe_chart(int32_t menu_id)
{
    return {.menu_id = menu_id, .menu_title = c.title, .run = run_chart<c>, .open = open_chart<c>, .command = c.command,
            .no_edit = 1};
}

constexpr chart color_spin_row{u"color_spin", u"Color Spin", u"Color Spin", draw_color_spin, true};
constexpr chart sharpen_test_row{u"sharpen_test", u"Sharpen Test", u"Sharpen Test", draw_sharpen_test, true};
constexpr chart color_chart_row{u"color_chart", u"Color Chart", u"Color Chart", draw_color_chart, true};
constexpr chart hue_saturation_chart_row{u"hue_saturation_chart", u"Hue Sat Chart", u"Hue Saturation Chart",
                                         draw_hue_saturation_chart, true};
constexpr chart q13_row{u"Q13", u"Q-13", u"Q-13", draw_q13, false};
constexpr chart resolution_chart_row{u"resolution_chart", u"Resolution Chart", u"Resolution Chart",
                                     draw_resolution_chart, true};

} // namespace

TRANSFORMATION_DESCRIPTOR(color_spin) = describe_chart<color_spin_row>(menu_color_spin);
TRANSFORMATION_DESCRIPTOR(sharpen_test) = describe_chart<sharpen_test_row>(menu_sharpen_test);
TRANSFORMATION_DESCRIPTOR(color_chart) = describe_chart<color_chart_row>(menu_color_chart);
TRANSFORMATION_DESCRIPTOR(hue_saturation_chart) = describe_chart<hue_saturation_chart_row>(menu_hue_saturation_chart);
TRANSFORMATION_DESCRIPTOR(Q13) = describe_chart<q13_row>(menu_q13);
TRANSFORMATION_DESCRIPTOR(resolution_chart) = describe_chart<resolution_chart_row>(menu_resolution_chart);
