// The text rasteriser and the raster helpers of the text renderers.
#include "transformations/overlays/text_raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_text_bits.h"

namespace
{

// One line of the text with a blank on either side.
struct raster_line
{
    std::vector<char16_t> chars;
    int width = 0;
};

std::vector<raster_line> split_raster_lines(const char16_t *text)
{
    std::vector<raster_line> lines(1);
    lines.back().chars.push_back(u' ');
    for (const char16_t *p = text ? text : u""; *p; p++)
    {
        if (*p != u'\r' && *p != u'\n')
        {
            lines.back().chars.push_back(*p);
            continue;
        }
        if (*p == u'\r' && p[1] == u'\n')
            p++;
        lines.back().chars.push_back(u' ');
        if ((int)lines.size() == rasterized_line_limit)
            return lines;
        lines.emplace_back();
        lines.back().chars.push_back(u' ');
    }
    lines.back().chars.push_back(u' ');
    return lines;
}

struct raster_dc
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;

    raster_dc(const raster_dc &) = delete;
    raster_dc &operator=(const raster_dc &) = delete;
    explicit raster_dc(const LOGFONTW *lf)
    {
        font = CreateFontIndirectW(lf);
        if (dc && font)
            old_font = SelectObject(dc, font);
    }
    ~raster_dc()
    {
        if (old_font)
            SelectObject(dc, old_font);
        if (font)
            DeleteObject(font);
        if (dc)
            DeleteDC(dc);
    }
};

uint8_t clear_raster_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const pixel_buffer *b = static_cast<const pixel_buffer *>(data);
    for (int32_t y = first; y <= last; y++)
        std::memset(b->rows[y], 0, size_t(b->row_bytes));
    return 0;
}

// A cleared bilevel buffer.  Its rows are those of a byte buffer a row's bytes wide, which may
// come from blocks freed lately rather than fresh pages, cleared here on every core: a drawing at
// four times a large size is tens of megabytes, and fresh pages cost more than the drawing.
bool alloc_raster_bits(pixel_buffer *out, int width, int height)
{
    if (alloc_pixel_buffer_for_overwrite(out, pixel_type_gray8, (width + 7) / 8, height, 100.0))
        return true;
    out->type = pixel_type_bilevel;
    out->width = width;
    if (run_rows(get_processor_count(), clear_raster_rows, nullptr, out->row_bytes, height, height, true, false, false,
                 out))
    {
        free_pixel_buffer(out);
        return true;
    }
    return false;
}

void find_ink_box(const pixel_buffer *b, int *x0, int *y0, int *x1, int *y1)
{
    const int w = b->width, h = b->height, bytes = (w + 7) / 8;
    const uint8_t tail = uint8_t(0xFF00 >> (w - (bytes - 1) * 8));
    std::vector<uint8_t> columns((size_t)bytes, 0);
    int low = -1, high = -1;
    for (int y = 0; y < h; y++)
    {
        const uint8_t *row = b->rows[y];
        uint8_t any = 0;
        for (int i = 0; i < bytes; i++)
        {
            uint8_t v = i == bytes - 1 ? uint8_t(row[i] & tail) : row[i];
            columns[(size_t)i] |= v;
            any |= v;
        }
        if (any)
        {
            if (low < 0)
                low = y;
            high = y;
        }
    }
    *x0 = 0, *y0 = 0, *x1 = w - 1, *y1 = h - 1;
    if (low < 0)
        return;
    *y0 = low, *y1 = high;
    int first = -1, last = -1;
    for (int x = 0; x < w; x++)
    {
        if (columns[(size_t)x >> 3] & (0x80 >> (x & 7)))
        {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    *x0 = first, *x1 = last;
}

} // namespace

bool rasterize_text(const char16_t *text, int alignment, pixel_buffer *out, const LOGFONTW *font, double spacing,
                    int *x0, int *y0, int *x1, int *y1, const char16_t **why)
{
    const char16_t *ignored;
    if (!why)
        why = &ignored;
    *why = nullptr;
    free_pixel_buffer(out);
    if (std::labs((long)font->lfHeight) > text_bits_height_limit)
    {
        *why = u"the font is too large for its letters to be drawn";
        return true;
    }
    std::vector<raster_line> lines = split_raster_lines(text);
    raster_dc r(font);
    if (!r.dc || !r.font)
    {
        *why = u"out of memory";
        return true;
    }
    // Measured on the monochrome DC that draws, so the advances are those of the one-bit glyphs.
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(r.dc, &tm))
    {
        *why = u"the font could not be loaded";
        return true;
    }
    if (!(spacing > 0))
        spacing = 1.0;
    int lh = round_to_int((tm.tmHeight + tm.tmInternalLeading) * spacing);
    if (lh < 1)
        lh += 1;
    lh = std::max(lh, 1);
    int width = 1;
    for (raster_line &line : lines)
    {
        SIZE size{};
        GetTextExtentPoint32W(r.dc, (LPCWSTR)line.chars.data(), (int)line.chars.size(), &size);
        line.width = (int)size.cx;
        width = std::max(width, line.width);
    }
    // Lines closer than their cells overlap: the last one still needs its whole cell.
    const int64_t height = std::max((int64_t)lines.size() * lh + lh / 2, int64_t(lines.size() - 1) * lh + tm.tmHeight);
    if (height > INT32_MAX || alloc_raster_bits(out, width, (int32_t)height))
    {
        *why = u"out of memory";
        return true;
    }
    const int h = out->height;
    if (alignment >= 0 && alignment <= 2)
    {
        // The glyphs go straight into the bits, rows counted from the top as the DC counts them;
        // a bitmap of this size would hold 32 bits a pixel.
        std::vector<uint8_t *> top_down((size_t)h);
        for (int t = 0; t < h; t++)
            top_down[(size_t)t] = out->rows[h - 1 - t];
        for (size_t j = 0; j < lines.size(); j++)
        {
            const raster_line &line = lines[j];
            int x = alignment == 0 ? 0 : alignment == 1 ? (width - line.width) / 2 : width - line.width;
            if (!draw_text_bits(r.dc, x, lh * (int)j, (LPCWSTR)line.chars.data(), (int)line.chars.size(),
                                top_down.data(), width, h))
            {
                free_pixel_buffer(out);
                *why = u"the font could not draw its letters";
                return true;
            }
        }
    }
    find_ink_box(out, x0, y0, x1, y1);
    return false;
}

namespace
{

struct coverage_job
{
    const pixel_buffer *src;
    pixel_buffer *dst;
    int n, x0, y0;
    const int *columns;  // of each block inside the source, the same for every row of blocks
    bool nibbles;        // 4 x 4 blocks from a column inside or right of the source's start
    const uint8_t *full; // the coverage of a whole block by its count of set pixels
};

// Set bits of each byte: a table, since the baseline instruction set has no population count.
constexpr auto coverage_bit_counts = []
{
    std::array<uint8_t, 256> counts{};
    for (int b = 0; b < 256; b++)
        counts[size_t(b)] = uint8_t(std::popcount(unsigned(b)));
    return counts;
}();

// The set bits of a byte's two halves, the high half's count in the upper byte, so that the
// counts of four rows add up in one sum (at most 16 each).
constexpr auto coverage_nibble_counts = []
{
    std::array<uint16_t, 256> counts{};
    for (int b = 0; b < 256; b++)
        counts[size_t(b)] = uint16_t(std::popcount(unsigned(b) >> 4) << 8 | std::popcount(unsigned(b) & 15u));
    return counts;
}();

// bytes bytes of a bilevel row from column x0 on, column x0 in the first byte's top bit, the
// bits at and past the source's width clear.
void realign_coverage_row(const uint8_t *row, int row_bytes, int x0, int width, int bytes, uint8_t *out)
{
    const int first = x0 >> 3, s = x0 & 7;
    int k = 0;
    const int whole = std::min(bytes, row_bytes - first - 1);
    if (!s)
        for (; k < whole; k++)
            out[k] = row[first + k];
    else
        for (; k < whole; k++)
            out[k] = uint8_t(row[first + k] << s | row[first + k + 1] >> (8 - s));
    for (; k < bytes; k++)
    {
        const unsigned high = first + k < row_bytes ? row[first + k] : 0u;
        const unsigned low = first + k + 1 < row_bytes ? row[first + k + 1] : 0u;
        out[k] = uint8_t(high << s | low >> (8 - s));
    }
    const int inside = width - x0;
    if (inside >= 8 * bytes)
        return;
    int clear = 0;
    if (inside > 0)
    {
        clear = inside >> 3;
        if (inside & 7)
            out[clear++] &= uint8_t(0xFF00 >> (inside & 7));
    }
    std::fill(out + clear, out + bytes, uint8_t(0));
}

uint8_t coverage_value(const coverage_job &job, int j, int rows, int set)
{
    const int counted = rows * job.columns[j];
    if (counted == job.n * job.n)
        return job.full[set];
    return counted && set ? uint8_t(255 * set / counted) : 0;
}

// Two blocks a byte: the four rows realigned, their halves counted together.
uint8_t coverage_nibble_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const coverage_job &job = *static_cast<const coverage_job *>(data);
    const pixel_buffer *src = job.src;
    const int w = job.dst->width, bytes = (w + 1) / 2;
    std::vector<uint8_t> line((size_t)bytes);
    std::vector<uint16_t> sums((size_t)bytes);
    for (int i = first; i <= last; i++)
    {
        std::fill(sums.begin(), sums.end(), uint16_t(0));
        const int bottom = job.y0 + 4 * i, top = std::min(bottom + 4, src->height);
        const int rows = std::max(0, top - std::max(bottom, 0));
        for (int y = std::max(bottom, 0); y < top; y++)
        {
            realign_coverage_row(src->rows[y], src->row_bytes, job.x0, src->width, bytes, line.data());
            for (int k = 0; k < bytes; k++)
                sums[(size_t)k] = uint16_t(sums[(size_t)k] + coverage_nibble_counts[line[(size_t)k]]);
        }
        uint8_t *out = job.dst->rows[i];
        for (int j = 0; j < w; j++)
        {
            const unsigned pair = sums[(size_t)j >> 1];
            out[j] = coverage_value(job, j, rows, int(j & 1 ? pair & 255u : pair >> 8));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t coverage_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const coverage_job &job = *static_cast<const coverage_job *>(data);
    const pixel_buffer *src = job.src;
    const int n = job.n, w = job.dst->width;
    std::vector<int> set((size_t)w);
    for (int i = first; i <= last; i++)
    {
        std::fill(set.begin(), set.end(), 0);
        const int bottom = job.y0 + n * i, top = std::min(bottom + n, src->height);
        const int rows = std::max(0, top - std::max(bottom, 0));
        for (int y = std::max(bottom, 0); y < top; y++)
        {
            const uint8_t *row = src->rows[y];
            for (int j = 0; j < w; j++)
            {
                if (!job.columns[j])
                    continue;
                const int left = std::max(job.x0 + n * j, 0), right = left + job.columns[j];
                int count = 0, x = left;
                // Whole bytes at once where the block covers them.
                while (x < right)
                {
                    if (!(x & 7) && x + 8 <= right)
                        count += coverage_bit_counts[row[x >> 3]], x += 8;
                    else
                        count += (row[x >> 3] >> (7 - (x & 7))) & 1, x++;
                }
                set[(size_t)j] += count;
            }
        }
        uint8_t *out = job.dst->rows[i];
        for (int j = 0; j < w; j++)
            out[j] = coverage_value(job, j, rows, set[(size_t)j]);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool downsample_bilevel_coverage(const pixel_buffer *src, pixel_buffer *dst, int n, int x0, int y0, int x1, int y1)
{
    free_pixel_buffer(dst);
    if (n < 1 || !has_pixels(src))
        return true;
    const int w = (x1 - x0 + n) / n, h = (y1 - y0 + n) / n;
    if (w < 1 || h < 1 || alloc_pixel_buffer(dst, pixel_type_gray8, w, h, 100.0))
        return true;
    std::vector<int> columns((size_t)w);
    for (int j = 0; j < w; j++)
    {
        int left = x0 + n * j;
        columns[(size_t)j] = std::max(0, std::min(left + n, src->width) - std::max(left, 0));
    }
    std::vector<uint8_t> full(size_t(n) * size_t(n) + 1);
    for (size_t k = 0; k < full.size(); k++)
        full[k] = uint8_t(255 * k / (full.size() - 1));
    coverage_job job{src, dst, n, x0, y0, columns.data(), n == 4 && x0 >= 0, full.data()};
    if (run_rows(get_processor_count(), job.nibbles ? coverage_nibble_rows : coverage_rows, nullptr, w, h, h, true,
                 false, false, &job))
    {
        free_pixel_buffer(dst);
        return true;
    }
    return false;
}

bool pad_gray8_buffer(const pixel_buffer *src, pixel_buffer *dst, int m)
{
    free_pixel_buffer(dst);
    if (!has_pixels(src) || m < 0)
        return true;
    const int64_t w = (int64_t)src->width + 2 * (int64_t)m, h = (int64_t)src->height + 2 * (int64_t)m;
    if (w > INT32_MAX || h > INT32_MAX ||
        alloc_pixel_buffer_with_profile(dst, pixel_type_gray8, (int32_t)w, (int32_t)h, src->resolution, src->profile,
                                        src->profile_size, src->tags))
    {
        free_pixel_buffer(dst);
        return true;
    }
    for (int y = 0; y < src->height; y++)
        std::memcpy(dst->rows[y + m] + m, src->rows[y], (size_t)src->width);
    return false;
}

void rotate_point_in_box(int x, int y, int w, int h, double angle, int *ox, int *oy)
{
    if (angle == 0)
    {
        *ox = x, *oy = y;
        return;
    }
    const double a = angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, dx = x - cx, dy = y - cy;
    *ox = round_to_int(dx * c + dy * s + cx);
    *oy = round_to_int(cy - dx * s + dy * c);
}
