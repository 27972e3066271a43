#include "print/print_bands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/strip_runner.h"

namespace
{

// Destination rows beyond this many bytes are sampled and drawn in further chunks.
constexpr int64_t stretch_chunk_bytes = int64_t(16) << 20;

// One band stretched to its slice: destination row j (from the slice's top) and column i take
// the source pixel whose centre is nearest to theirs, as the device's own stretch does.
struct stretch_job
{
    const pixel_buffer *buffer;
    int32_t start, lines;   // the band's rows in the buffer (row 0 = bottom)
    int64_t slice;          // destination rows of the whole band
    int64_t first_row;      // the chunk's first destination row, counted from the slice's top
    const int32_t *offsets; // byte offset in a source row of every chunk column
    int32_t columns;
    uint32_t *chunk; // top-down 32-bit rows, columns pixels each
};

int32_t stretch_source_row(const stretch_job *job, int64_t j)
{
    const int64_t seen = (2 * j + 1) * job->lines / (2 * job->slice);
    return job->start + job->lines - 1 - int32_t(seen);
}

uint8_t stretch_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const stretch_job *>(data);
    const size_t columns = size_t(job->columns);
    int32_t previous = -1;
    for (int32_t k = first; k <= last; k++)
    {
        uint32_t *out = job->chunk + size_t(k) * columns;
        const int32_t row = stretch_source_row(job, job->first_row + k);
        if (row == previous)
            std::memcpy(out, out - columns, columns * 4);
        else
        {
            const uint8_t *in = job->buffer->rows[row];
            for (size_t i = 0; i < columns; i++)
            {
                const uint8_t *p = in + job->offsets[i];
                out[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            }
        }
        previous = row;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Stretches rows start..start+lines-1 onto x, top, width x slice: the visible part is sampled
// on every core into chunks of 32-bit rows and each chunk goes out pixel for pixel.  False
// when the device must do the stretch itself (no clip box, a size out of range, no memory).
bool stretch_band(HDC dc, const pixel_buffer *buffer, int32_t start, int32_t lines, int x, int64_t top, int width,
                  int64_t slice)
{
    RECT clip;
    const int kind = GetClipBox(dc, &clip);
    if (kind == RGN_ERROR || width <= 0 || slice <= 0)
        return false;
    if (kind == NULLREGION)
        return true;
    const int64_t x0 = std::max<int64_t>(x, clip.left), x1 = std::min<int64_t>(int64_t(x) + width, clip.right);
    const int64_t y0 = std::max<int64_t>(top, clip.top), y1 = std::min<int64_t>(top + slice, clip.bottom);
    if (x0 >= x1 || y0 >= y1)
        return true;
    const int32_t columns = int32_t(x1 - x0);
    std::vector<int32_t> offsets(static_cast<size_t>(columns));
    for (int32_t c = 0; c < columns; c++)
    {
        const int64_t i = x0 - x + c;
        offsets[size_t(c)] = int32_t((2 * i + 1) * buffer->width / (2 * int64_t(width))) * 3;
    }
    const int32_t chunk_rows = int32_t(std::clamp<int64_t>(stretch_chunk_bytes / (int64_t(columns) * 4), 1, y1 - y0));
    std::unique_ptr<uint32_t[]> chunk(new (std::nothrow) uint32_t[size_t(columns) * size_t(chunk_rows)]);
    if (!chunk)
        return false;
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = columns;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    stretch_job job{buffer, start, lines, slice, 0, offsets.data(), columns, chunk.get()};
    for (int64_t y = y0; y < y1; y += chunk_rows)
    {
        const int32_t rows = int32_t(std::min<int64_t>(chunk_rows, y1 - y));
        job.first_row = y - top;
        // What a chunk that fails leaves undrawn, the device's stretch draws again whole.
        if (run_rows(get_processor_count(), stretch_rows, nullptr, columns, rows, rows, true, false, false, &job))
            return false;
        info.bmiHeader.biHeight = -rows;
        SetDIBitsToDevice(dc, int(x0), int(y), DWORD(columns), DWORD(rows), 0, 0, 0, UINT(rows), chunk.get(), &info,
                          DIB_RGB_COLORS);
    }
    return true;
}

} // namespace

bool draw_rgb24_bands(HDC dc, const pixel_buffer *buffer, int x, int y, int width, int height,
                      bool pixel_for_pixel)
{
    if (!has_pixels(buffer) || buffer->type != pixel_type_rgb24)
        return false;
    // The DIB is as wide as the image: its padded row length then equals the buffer's row bytes.
    // A width taken from the row bytes would add a black column at widths of 3 mod 4.
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = buffer->width;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (!pixel_for_pixel)
        SetStretchBltMode(dc, COLORONCOLOR);
    const int64_t buffer_height = buffer->height;
    int start = 0;
    while (start < buffer->height)
    {
        int end = start + 1;
        while (end < buffer->height && buffer->rows[end] == buffer->rows[end - 1] + buffer->row_bytes)
            end++;
        const int lines = end - start;
        info.bmiHeader.biHeight = lines;
        info.bmiHeader.biSizeImage = DWORD(int64_t(buffer->row_bytes) * lines);
        if (pixel_for_pixel)
        {
            SetDIBitsToDevice(dc, x, y + buffer->height - end, DWORD(buffer->width), DWORD(lines), 0, 0, 0,
                              UINT(lines), buffer->rows[start], &info, DIB_RGB_COLORS);
        }
        else
        {
            // Each band gets the slice of the destination its rows map to (64-bit products).
            int64_t top = y + int64_t(height) - int64_t(height) * end / buffer_height;
            if (top < y)
                top = y;
            const int64_t slice = y + int64_t(height) - int64_t(height) * start / buffer_height - top;
            if (slice > 0 && !stretch_band(dc, buffer, start, lines, x, top, width, slice))
                StretchDIBits(dc, x, int(top), width, int(slice), 0, 0, buffer->width, lines, buffer->rows[start],
                              &info, DIB_RGB_COLORS, SRCCOPY);
        }
        start = end;
    }
    return false;
}
