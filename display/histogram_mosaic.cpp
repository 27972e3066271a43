// The colour mosaic: HSV cell counts and their strip painting.
#include "display/histogram_mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/histogram.h"
#include "display/histogram_internal.h"
#include "image/pixel_buffer.h"

using namespace histogram_detail;

// Hue wraps round while the other two are clamped: hue 4096, saturation 4096 and value 2048 become
// 0, 15 and 8, which is cell 8 * 256 + 0 * 16 + 15 = 2063.
int get_color_mosaic_cell(int hue, int saturation, int value)
{
    const int h = (hue & 4095) >> 8;
    const int s = std::clamp(saturation, 0, 4095) >> 8;
    const int v = std::clamp(value, 0, 4095) >> 8;
    return v * 256 + h * 16 + s;
}

void compute_color_mosaic(const pixel_buffer *image, color_mosaic *mosaic, int max_samples)
{
    std::memset(mosaic, 0, sizeof *mosaic);
    // Cells start as their own index, so the sort below can carry each index along with its count.
    for (int i = 0; i < 4096; ++i)
        mosaic->cells[i] = int16_t(i);
    int32_t *counts = mosaic->counts;
    auto count = [counts](int r, int g, int b)
    {
        int h, s, v;
        convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
        ++counts[get_color_mosaic_cell(h, s, v)];
    };
    if (is_rgb_type(image))
    {
        visit_rgb_samples(
            image, max_samples, [&](int, int, int r, int g, int b) { count(r, g, b); }, [](int) {});
    }
    else if (is_gray_type(image))
    {
        visit_gray_samples(
            image, max_samples, [&](int, int, int v) { count(v, v, v); }, [](int) {});
    }
    else if (image && image->type == pixel_type_bilevel && image->rows && image->width > 0 && image->height > 0)
    {
        const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
        for (int y = 0; y < image->height; y += grid.row_step)
            for (int x = 0; x < image->width; x += grid.column_step)
            {
                // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1.
                // A set bit counts as white.
                const int v = ((image->rows[y][x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                count(v, v, v);
            }
    }
    int32_t largest = 0;
    for (int i = 0; i < 4096; ++i)
        largest = std::max(largest, counts[i]);
    mosaic->largest = largest;
    // Largest first; for each position every later larger count is swapped in.
    for (int i = 0; i < 4096; ++i)
        for (int j = i + 1; j < 4096; ++j)
            if (counts[j] > counts[i])
            {
                // Swapping both arrays together keeps cells[i] naming the colour that counts[i]
                // belongs to.
                std::swap(counts[i], counts[j]);
                std::swap(mosaic->cells[i], mosaic->cells[j]);
            }
}

bool build_color_mosaic_bitmap(pixel_buffer *out, int width, int height, const color_mosaic *mosaic)
{
    // An empty size frees the buffer and returns true, as a failed allocation does.
    if (width <= 0 || height <= 0)
    {
        free_pixel_buffer(out);
        return true;
    }
    if (alloc_pixel_buffer(out, pixel_type_rgb24, width, height, 96.0))
        return true;
    // A new buffer is black already.
    double total = 0;
    for (int i = 0; i < 4096; ++i)
        total += mosaic->counts[i];
    // With nothing counted the bitmap stays black, and the shares below are not divided by 0.
    if (total <= 0)
        return false;
    const double area = double(width) * height;
    // The free region in window terms: left, top, right, bottom (top row 0).
    int left = 0, top = 0, right = width, bottom = height;
    auto fill = [&](int x0, int y0, int x1, int y1, int cell)
    {
        int r = 0, g = 0, b = 0;
        // Undoes the cell packing, taking the low edge of each bucket: cell 2063 gives hue 0,
        // saturation 3840 and value 2048.
        convert_hsv12_to_rgb8(((cell >> 4) & 15) << 8, (cell & 15) << 8, (cell >> 8) << 8, &r, &g, &b);
        x0 = std::clamp(x0, 0, width);
        x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height);
        y1 = std::clamp(y1, 0, height);
        for (int y = y0; y < y1; ++y)
        {
            // Buffer rows run bottom up, while strips are placed from the top.
            uint8_t *row = out->rows[height - 1 - y];
            for (int x = x0; x < x1; ++x)
            {
                row[3 * x] = uint8_t(b);
                row[3 * x + 1] = uint8_t(g);
                row[3 * x + 2] = uint8_t(r);
            }
        }
    };
    auto rnd = [](double x) { return int(std::floor(x + 0.5)); };
    // Strips alternate between a column at the left of the free region and a row at its top. At
    // 100 x 100, shares of 50%, 25% and 25% give a column 50 wide, a row 50 high and a column 50
    // wide.
    for (int i = 0; i + 1 <= 4096 && right > left && bottom > top; i += 2)
    {
        if (mosaic->counts[i] == 0)
            break;
        const int strip_w = rnd(mosaic->counts[i] / total * area / (bottom - top));
        fill(left, top, left + strip_w, bottom, mosaic->cells[i]);
        left += strip_w;
        // The column may have used up the width, and right - left is the divisor below.
        if (i + 1 >= 4096 || mosaic->counts[i + 1] == 0 || right <= left)
            break;
        const int strip_h = rnd(mosaic->counts[i + 1] / total * area / (right - left));
        fill(left, top, right, top + strip_h, mosaic->cells[i + 1]);
        top += strip_h;
    }
    return false;
}
