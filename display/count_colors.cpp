// Count Colors: distinct pixel values by presence table (keys below 2^24) or by sorting
// 64-bit keys.
#include "display/count_colors.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "controls/message_box.h"
#include "display/histogram_seams.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"

namespace
{

bool is_counted_buffer(const pixel_buffer *b)
{
    return b && b->rows && b->width > 0 && b->height > 0;
}

// Keys below 2^24 are marked in a bit table: each band marks a private table (no
// atomics in the pixel loop), then ORs it into the shared one word by word.
struct presence_job
{
    std::atomic<uint64_t> *shared;
    size_t words;
};

template<class Mark>
void mark_rows(const pixel_buffer *input, int32_t y, Mark mark)
{
    const int w = input->width;
    const uint8_t *row = input->rows[y];
    switch (input->type)
    {
    case pixel_type_bilevel:
        for (int x = 0; x < w; ++x)
            mark(((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255u : 0u);
        break;
    case pixel_type_gray8:
        for (int x = 0; x < w; ++x)
            mark(row[x]);
        break;
    case pixel_type_gray16:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row);
        for (int x = 0; x < w; ++x)
            mark(p[x]);
        break;
    }
    default:
        for (int x = 0; x < w; ++x)
        {
            const uint8_t *p = row + 3 * x;
            mark(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
        break;
    }
}

uint8_t mark_color_keys(progress_state *progress, const pixel_buffer *input, pixel_buffer *, int32_t first,
                        int32_t last, void *data)
{
    presence_job *job = static_cast<presence_job *>(data);
    std::unique_ptr<uint64_t, void (*)(void *)> bits(static_cast<uint64_t *>(std::calloc(job->words, 8)), std::free);
    uint8_t stop = 0;
    if (bits)
    {
        uint64_t *b = bits.get();
        for (int32_t y = first; y <= last && !stop; ++y)
        {
            mark_rows(input, y, [b](uint32_t key) { b[key >> 6] |= uint64_t(1) << (key & 63); });
            stop = step_progress(progress);
        }
        for (size_t i = 0; i < job->words; ++i)
            if (b[i])
                job->shared[i].fetch_or(b[i], std::memory_order_relaxed);
    }
    else
    {
        // No room for a private table: mark the shared one directly.
        for (int32_t y = first; y <= last && !stop; ++y)
        {
            mark_rows(input, y,
                      [job](uint32_t key)
                      { job->shared[key >> 6].fetch_or(uint64_t(1) << (key & 63), std::memory_order_relaxed); });
            stop = step_progress(progress);
        }
    }
    return stop;
}

template<class K>
void radix_exchange(K *keys, int64_t lo, int64_t hi, int bit)
{
    while (lo < hi && bit >= 0)
    {
        const K mask = K(1) << bit;
        int64_t i = hi, j = lo;
        for (;;)
        {
            while (!(keys[j] & mask) && j < i)
                ++j;
            while ((keys[i] & mask) && i > j)
                --i;
            if (j == i)
                break;
            std::swap(keys[j], keys[i]);
        }
        const bool set = keys[i] & mask;
        radix_exchange(keys, lo, set ? i - 1 : i, bit - 1);
        lo = set ? i : i + 1;
        --bit;
    }
}

template<class K>
int64_t count_distinct(const K *keys, int64_t n)
{
    if (n <= 0)
        return 0;
    int64_t count = 1;
    for (int64_t i = 0; i + 1 < n; ++i)
        count += keys[i + 1] != keys[i];
    return count;
}

// One range of keys still to sort below a bit.
struct sort_range
{
    int64_t lo, hi;
    int bit;
};

// Partitions the top levels on this thread, then sorts the ranges on the workers.
struct sort_job
{
    uint64_t *keys;
    std::vector<sort_range> ranges;
    std::atomic<size_t> next{0};
};

uint8_t sort_ranges(progress_state *, int32_t, int32_t, void *data)
{
    sort_job *job = static_cast<sort_job *>(data);
    for (;;)
    {
        const size_t k = job->next.fetch_add(1, std::memory_order_relaxed);
        if (k >= job->ranges.size())
            return 0;
        const sort_range &r = job->ranges[k];
        radix_exchange(job->keys, r.lo, r.hi, r.bit);
    }
}

void split_ranges(uint64_t *keys, int64_t lo, int64_t hi, int bit, int depth, std::vector<sort_range> *out)
{
    if (lo >= hi || bit < 0)
        return;
    if (depth == 0 || hi - lo < 65536)
    {
        out->push_back(sort_range{lo, hi, bit});
        return;
    }
    const uint64_t mask = uint64_t(1) << bit;
    int64_t i = hi, j = lo;
    for (;;)
    {
        while (!(keys[j] & mask) && j < i)
            ++j;
        while ((keys[i] & mask) && i > j)
            --i;
        if (j == i)
            break;
        std::swap(keys[j], keys[i]);
    }
    const bool set = keys[i] & mask;
    split_ranges(keys, lo, set ? i - 1 : i, bit - 1, depth - 1, out);
    split_ranges(keys, set ? i : i + 1, hi, bit - 1, depth - 1, out);
}

int top_bit(uint64_t v)
{
    return v ? 63 - __builtin_clzll(v) : -1;
}

} // namespace

uint8_t fill_color_keys32(progress_state *progress, const pixel_buffer *input, pixel_buffer *, int32_t first,
                          int32_t last, void *data)
{
    uint32_t *keys = static_cast<uint32_t *>(data);
    const int w = input->width;
    for (int32_t y = first; y <= last; ++y)
    {
        const uint8_t *row = input->rows[y];
        uint32_t *k = keys + int64_t(y) * w;
        switch (input->type)
        {
        case pixel_type_bilevel:
            for (int x = 0; x < w; ++x)
                k[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255u : 0u;
            break;
        case pixel_type_gray8:
            for (int x = 0; x < w; ++x)
                k[x] = row[x];
            break;
        case pixel_type_gray16:
        {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(row);
            for (int x = 0; x < w; ++x)
                k[x] = p[x];
            break;
        }
        default:
            for (int x = 0; x < w; ++x)
            {
                const uint8_t *p = row + 3 * x;
                k[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
            break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t fill_color_keys64(progress_state *progress, const pixel_buffer *input, pixel_buffer *, int32_t first,
                          int32_t last, void *data)
{
    uint64_t *keys = static_cast<uint64_t *>(data);
    const int w = input->width;
    for (int32_t y = first; y <= last; ++y)
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(input->rows[y]);
        uint64_t *k = keys + int64_t(y) * w;
        for (int x = 0; x < w; ++x, p += 3)
            k[x] = uint64_t(p[2]) << 32 | uint64_t(p[1]) << 16 | p[0];
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

void radix_sort32(uint32_t *keys, int64_t first, int64_t last, int bit)
{
    radix_exchange(keys, first, last, std::min(bit, 31));
}

void radix_sort64(uint64_t *keys, int64_t first, int64_t last, int bit)
{
    radix_exchange(keys, first, last, std::min(bit, 63));
}

int64_t count_sorted_distinct32(const uint32_t *keys, int64_t n)
{
    return count_distinct(keys, n);
}

int64_t count_sorted_distinct64(const uint64_t *keys, int64_t n)
{
    return count_distinct(keys, n);
}

bool count_colors32(const pixel_buffer *buffer, int64_t *result)
{
    *result = 0;
    if (!buffer || buffer->type < pixel_type_bilevel || buffer->type > pixel_type_gray16)
        return true;
    if (!is_counted_buffer(buffer))
        return false;
    const size_t keys = buffer->type == pixel_type_rgb24    ? size_t(1) << 24
                        : buffer->type == pixel_type_gray16 ? 65536
                                                            : 256;
    presence_job job{nullptr, std::max<size_t>(keys / 64, 1)};
    std::unique_ptr<std::atomic<uint64_t>[]> shared(new (std::nothrow) std::atomic<uint64_t>[job.words]);
    if (!shared)
        return true;
    for (size_t i = 0; i < job.words; ++i)
        shared[i].store(0, std::memory_order_relaxed);
    job.shared = shared.get();
    if (run_strips_sized(mark_color_keys, nullptr, buffer, nullptr, buffer->width, buffer->height, &job, 1, 1.0))
        return true;
    int64_t count = 0;
    for (size_t i = 0; i < job.words; ++i)
        count += __builtin_popcountll(shared[i].load(std::memory_order_relaxed));
    *result = count;
    return false;
}

bool count_colors64(const pixel_buffer *buffer, int64_t *result)
{
    *result = 0;
    if (!buffer || buffer->type != pixel_type_rgb48)
        return true;
    if (!is_counted_buffer(buffer))
        return false;
    const int64_t n = int64_t(buffer->width) * buffer->height;
    std::unique_ptr<uint64_t, void (*)(void *)> keys(static_cast<uint64_t *>(std::malloc(size_t(n) * sizeof(uint64_t))),
                                                     std::free);
    if (!keys)
        return true;
    if (run_strips_sized(fill_color_keys64, nullptr, buffer, nullptr, buffer->width, buffer->height, keys.get(), 1,
                         1.0))
        return true;
    uint64_t all = 0;
    for (int64_t i = 0; i < n; ++i)
        all |= keys.get()[i];
    // Bits that no key has set leave every partition as it is; start below them.
    sort_job job;
    job.keys = keys.get();
    split_ranges(keys.get(), 0, n - 1, top_bit(all), 8, &job.ranges);
    const int32_t threads = std::max<int32_t>(1, get_processor_count());
    // One band per thread, each taking ranges until none is left.
    if (run_rows(threads, sort_ranges, nullptr, threads + 1, 1, threads, false, false, false, &job))
    {
        for (const sort_range &r : job.ranges)
            radix_exchange(keys.get(), r.lo, r.hi, r.bit);
    }
    *result = count_distinct(keys.get(), n);
    return false;
}

bool count_pixel_buffer_colors(const pixel_buffer *buffer, int64_t *result)
{
    *result = 0;
    if (!buffer || buffer->type < pixel_type_bilevel || buffer->type > pixel_type_rgb48)
        return true;
    begin_progress(0, 3, u"Counting Colors", false);
    (void)update_progress(1);
    const bool failed =
        buffer->type == pixel_type_rgb48 ? count_colors64(buffer, result) : count_colors32(buffer, result);
    (void)update_progress(2);
    end_progress();
    return failed;
}

int format_color_count(int64_t count, char16_t *out, int capacity)
{
    char16_t digits[32];
    int n = 0;
    uint64_t v = count < 0 ? uint64_t(-(count + 1)) + 1 : uint64_t(count);
    do
    {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    int len = 0;
    char16_t text[48];
    if (count < 0)
        text[len++] = u'-';
    // The separator of the current number form, as format_text's grouping uses; a locale
    // without grouping has none.
    const char16_t separator = get_thousands_separator();
    for (int i = n - 1; i >= 0; --i)
    {
        text[len++] = digits[i];
        if (i > 0 && i % 3 == 0 && separator)
            text[len++] = separator;
    }
    if (capacity <= 0)
        return 0;
    len = std::min(len, capacity - 1);
    std::memcpy(out, text, size_t(len) * sizeof(char16_t));
    out[len] = 0;
    return len;
}

void count_colors(image *img)
{
    if (!img)
        return;
    const pixel_buffer *buffer = &img->output;
    if (buffer->type < pixel_type_bilevel || buffer->type > pixel_type_rgb48)
        return;
    int64_t count = 0;
    if (count_pixel_buffer_colors(buffer, &count))
    {
        report_error_c(u"Not enough memory to count colors");
        return;
    }
    char16_t text[64];
    format_color_count(count, text, 64);
    show_message_box(nullptr, text, u"Number of Unique Colors", MB_OK);
}
