// Count Colors: distinct pixel values by presence table (keys below 2^24) or by sorting
// 64-bit keys.
#include "display/count_colors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/histogram_seams.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"

namespace
{

// Callers test the pixel type first, so a false here means an empty image, which they report as
// success with a count of 0, not as a failure. It also keeps the row loops from reading through a
// null row table.
bool is_counted_buffer(const pixel_buffer *b)
{
    return b && b->rows && b->width > 0 && b->height > 0;
}

// Keys below 2^24 are marked in a bit table: each band marks a private table (no
// atomics in the pixel loop), then ORs it into the shared one word by word.
struct presence_job
{
    // One bit per possible key: bit key & 63 of word key >> 6. count_colors32 owns the array,
    // clears it before the bands start and reads it after they end.
    std::atomic<uint64_t> *shared;
    // Number of 64-bit words in both the shared and the private tables: 4 for 256 keys, 1,024 for
    // 65,536 keys, 262,144 (2 MB) for 2^24 keys.
    size_t words;
};

// Passes the key of each pixel of row y to mark. Being a template, the callback can be inlined
// into the pixel loop. The keys have to stay below the key count that count_colors32 chose for the
// type, since the callbacks index the bit tables without a range check.
template<class Mark>
void mark_rows(const pixel_buffer *input, int32_t y, Mark mark)
{
    const int w = input->width;
    const uint8_t *row = input->rows[y];
    switch (input->type)
    {
    // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1. Set pixels
    // give key 255, clear ones 0, so a bilevel image has at most two keys.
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
    // Three bytes per pixel, the first one lowest in the key: bytes 1, 2, 3 give 0x030201. The
    // order doesn't affect the count as long as different pixels give different keys.
    default:
        for (int x = 0; x < w; ++x)
        {
            const uint8_t *p = row + 3 * x;
            mark(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
        break;
    }
}

// Band worker for rows first to last, both included. A nonzero value from step_progress ends the
// row loop and is returned; the bits marked until then are still merged, which does no harm
// because count_colors32 gives up its count when the run fails.
uint8_t mark_color_keys(progress_state *progress, const pixel_buffer *input, pixel_buffer *, int32_t first,
                        int32_t last, void *data)
{
    presence_job *job = static_cast<presence_job *>(data);
    // calloc, because a bit left over from uninitialized memory would count as a color.
    malloc_block<uint64_t> bits(static_cast<uint64_t *>(std::calloc(job->words, 8)));
    uint8_t stop = 0;
    if (bits)
    {
        uint64_t *b = bits.get();
        for (int32_t y = first; y <= last && !stop; ++y)
        {
            // Key 200 lands in word 3 (200 >> 6) at bit 8 (200 & 63). The constant is widened to
            // 64 bits before shifting, as the shift can reach 63.
            mark_rows(input, y, [b](uint32_t key) { b[key >> 6] |= uint64_t(1) << (key & 63); });
            stop = step_progress(progress);
        }
        // Words with no bits are skipped, which saves an atomic operation on memory the other
        // bands share. Relaxed order is enough: OR gives the same result in whatever order the
        // bands merge.
        for (size_t i = 0; i < job->words; ++i)
            if (b[i])
                job->shared[i].fetch_or(b[i], std::memory_order_relaxed);
    }
    else
    {
        // No room for a private table: mark the shared one directly.
        for (int32_t y = first; y <= last && !stop; ++y)
        {
            // Other bands may be changing the same word at this moment, so each mark has to be an
            // atomic OR; a plain read and write could lose their bits.
            mark_rows(input, y,
                      [job](uint32_t key)
                      { job->shared[key >> 6].fetch_or(uint64_t(1) << (key & 63), std::memory_order_relaxed); });
            stop = step_progress(progress);
        }
    }
    return stop;
}

// Binary radix sort in place over keys[lo..hi], both ends included, from the given bit down to bit
// 0. Keys with the bit clear move to the front, those with it set to the back, then each part is
// sorted by the next lower bit. Keys in the range must already agree in the bits above the
// starting one, or the result is not in order. Equal keys end up side by side.
template<class K>
void radix_exchange(K *keys, int64_t lo, int64_t hi, int bit)
{
    while (lo < hi && bit >= 0)
    {
        const K mask = K(1) << bit;
        // j looks upward for a key with the bit set, i downward for one with it clear, and the
        // pair is swapped. For 5, 2, 7, 1 and bit 2: 5 and 1 swap to give 1, 2, 7, 5, then both
        // indexes meet at the 7.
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
        // The key where the indexes meet has not been assigned to a side, so its own bit decides.
        // If all keys have the bit clear, the upper part is empty; if all have it set, the lower
        // part is.
        const bool set = keys[i] & mask;
        // Recurses into the lower part only and loops on for the upper one. Each level uses up one
        // bit, so the depth is bounded by the key width, not by the number of keys.
        radix_exchange(keys, lo, set ? i - 1 : i, bit - 1);
        lo = set ? i : i + 1;
        --bit;
    }
}

// Counts the places where neighbors differ, plus one for the first key: 3, 3, 7, 9, 9 gives 3.
// Equal keys must be adjacent, so the array has to be sorted first.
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

// 64-bit keys are counted by hashing them into buckets: equal keys share a bucket, so the
// distinct count is the sum of each bucket's own, and every step runs on the workers.  Rows
// are cut into chunks of our own choosing so that the counting pass and the scattering pass
// see the same chunks.
struct bucket_job
{
    const pixel_buffer *input;
    // Room for one key per pixel, written by the scattering pass and grouped by bucket from then
    // on.
    uint64_t *keys;
    // From 0 to 10, with buckets equal to 1 << bucket_bits. Both must change together, as
    // bucket_of yields indexes below that power of two.
    int bucket_bits;
    int32_t buckets;
    // Never more than the image height, so each chunk has at least one row.
    int32_t chunks;
    uint32_t *counts; // chunks x buckets: keys of each chunk per bucket, then write offsets
    int64_t *starts;  // buckets + 1: where each bucket begins in keys
    // Sum over the finished bands of count_bucket_distinct; no color is added twice, because all
    // copies of a key are in one bucket.
    std::atomic<int64_t> distinct{0};
};

// Packs three 16-bit samples into the low 48 bits. The top 16 bits stay zero, which
// count_bucket_distinct relies on when it stores key + 1.
inline uint64_t pixel_key(const uint16_t *p)
{
    return uint64_t(p[2]) << 32 | uint64_t(p[1]) << 16 | p[0];
}

// Multiplies and keeps the top bits of the product, so that neighboring colors spread over the
// buckets. With bits = 0 the shift would be by 64, which is undefined, hence the separate case for
// a single bucket. The counting and scattering passes must both use this function, or keys would
// be written outside their reserved places.
inline uint32_t bucket_of(uint64_t key, int bits)
{
    return bits ? uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits)) : 0;
}

// First and last row of a chunk, both included. Ten rows in four chunks give 0..1, 2..4, 5..6 and
// 7..9: no gaps and no overlap, since one chunk's end is computed like the next one's start. The
// product is 64-bit so that tall images don't overflow it.
inline void chunk_rows(const bucket_job &j, int32_t chunk, int32_t *first, int32_t *last)
{
    const int32_t h = j.input->height;
    *first = int32_t(int64_t(h) * chunk / j.chunks);
    *last = int32_t(int64_t(h) * (chunk + 1) / j.chunks) - 1;
}

// First pass: counts each chunk's keys per bucket. A chunk writes only to its own row of counts,
// so the workers need no atomics; the table must start at zero.
uint8_t count_bucket_keys(progress_state *progress, int32_t first, int32_t last, void *data)
{
    bucket_job &j = *static_cast<bucket_job *>(data);
    const int w = j.input->width;
    for (int32_t c = first; c <= last; ++c)
    {
        uint32_t *counts = j.counts + size_t(c) * size_t(j.buckets);
        int32_t y0, y1;
        chunk_rows(j, c, &y0, &y1);
        for (int32_t y = y0; y <= y1; ++y)
        {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(j.input->rows[y]);
            for (int x = 0; x < w; ++x, p += 3)
                ++counts[bucket_of(pixel_key(p), j.bucket_bits)];
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Second pass: copies each key to its bucket. By now count_colors64 has turned counts into write
// offsets, and this pass advances them, so it can run only once per set of offsets. Each chunk has
// its own reserved stretch in each bucket, which lets the workers write to keys without locks.
uint8_t scatter_bucket_keys(progress_state *progress, int32_t first, int32_t last, void *data)
{
    bucket_job &j = *static_cast<bucket_job *>(data);
    const int w = j.input->width;
    for (int32_t c = first; c <= last; ++c)
    {
        uint32_t *next = j.counts + size_t(c) * size_t(j.buckets);
        int32_t y0, y1;
        chunk_rows(j, c, &y0, &y1);
        for (int32_t y = y0; y <= y1; ++y)
        {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(j.input->rows[y]);
            for (int x = 0; x < w; ++x, p += 3)
            {
                const uint64_t key = pixel_key(p);
                uint32_t &at = next[bucket_of(key, j.bucket_bits)];
                // The offset is relative to the bucket, so the bucket's start is added; the
                // increment through the reference leaves the place for this chunk's next key.
                j.keys[j.starts[bucket_of(key, j.bucket_bits)] + at++] = key;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Distinct keys of each bucket through a small open-addressed table (twice the bucket's size
// or more, cleared per bucket), so that counting is linear rather than a sort.
uint8_t count_bucket_distinct(progress_state *progress, int32_t first, int32_t last, void *data)
{
    bucket_job &j = *static_cast<bucket_job *>(data);
    int64_t largest = 0;
    // One table, sized for the largest bucket of the band, serves all its buckets.
    for (int32_t b = first; b <= last; ++b)
        largest = std::max(largest, j.starts[b + 1] - j.starts[b]);
    int table_bits = 4;
    // At least twice as many slots as keys, so an empty slot always remains and the probing below
    // ends. A bucket of 3,000 keys gets 8,192 slots.
    while ((int64_t(1) << table_bits) < 2 * largest)
        ++table_bits;
    malloc_block<uint64_t> table(static_cast<uint64_t *>(std::malloc(sizeof(uint64_t) << table_bits)));
    // Any nonzero return makes count_colors64 report failure.
    if (!table)
        return 1;
    uint64_t *slots = table.get();
    int64_t distinct = 0;
    for (int32_t b = first; b <= last; ++b)
    {
        const uint64_t *keys = j.keys + j.starts[b];
        const int64_t count = j.starts[b + 1] - j.starts[b];
        // The size is worked out again for this bucket, never above table_bits, so small buckets
        // clear and probe only the front of the table.
        int bits = 4;
        while ((int64_t(1) << bits) < 2 * count)
            ++bits;
        const uint64_t mask = (uint64_t(1) << bits) - 1;
        std::memset(slots, 0, sizeof(uint64_t) << bits);
        for (int64_t i = 0; i < count; ++i)
        {
            // Keys are below 2^48, so key + 1 is never 0, the empty slot.
            const uint64_t stored = keys[i] + 1;
            uint64_t at = (stored * 0xD6E8FEB86659FD93ull) >> (64 - bits);
            // Linear probing, wrapping at the end of the part in use: it stops at the same key,
            // already counted, or at an empty slot, which means a new color.
            while (slots[at] && slots[at] != stored)
                at = (at + 1) & mask;
            if (!slots[at])
            {
                slots[at] = stored;
                ++distinct;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    // Added once per band, which keeps the shared counter out of the key loop. A band that stops
    // early adds nothing, and the total is then discarded.
    j.distinct.fetch_add(distinct, std::memory_order_relaxed);
    return 0;
}
} // namespace

// Writes one key per pixel, in the same form as mark_rows, at index y * width + x. Bands therefore
// fill separate parts of the array, which needs room for width * height keys.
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

// The 64-bit counterpart, with keys packed as in pixel_key. It doesn't look at the type: rows must
// hold three 16-bit samples per pixel.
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

// Sorts keys[first..last], last included. bit is the highest bit that can differ between keys: 23
// is enough for 24-bit keys and saves eight passes. It is capped at 31 because a wider shift of a
// 32-bit value is undefined.
void radix_sort32(uint32_t *keys, int64_t first, int64_t last, int bit)
{
    radix_exchange(keys, first, last, std::min(bit, 31));
}

void radix_sort64(uint64_t *keys, int64_t first, int64_t last, int bit)
{
    radix_exchange(keys, first, last, std::min(bit, 63));
}

// Needs sorted keys, as radix_sort32 leaves them; 0 for n of 0 or less.
int64_t count_sorted_distinct32(const uint32_t *keys, int64_t n)
{
    return count_distinct(keys, n);
}

int64_t count_sorted_distinct64(const uint64_t *keys, int64_t n)
{
    return count_distinct(keys, n);
}

// Returns true on failure, with *result left at 0. An empty image of an accepted type succeeds
// with 0.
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
    // Cleared explicitly, since the array is created without initial values and the bands only
    // ever add bits.
    for (size_t i = 0; i < job.words; ++i)
        shared[i].store(0, std::memory_order_relaxed);
    job.shared = shared.get();
    if (run_strips_sized(mark_color_keys, nullptr, buffer, nullptr, buffer->width, buffer->height, &job, 1, 1.0))
        return true;
    // Each distinct key has set exactly one bit, so the number of set bits is the number of
    // colors.
    int64_t count = 0;
    for (size_t i = 0; i < job.words; ++i)
        count += __builtin_popcountll(shared[i].load(std::memory_order_relaxed));
    *result = count;
    return false;
}

// Counts in three passes: size the buckets per chunk, scatter the keys into them, count each
// bucket's distinct keys. Between the first two, the counts become write positions. Returns true
// on failure with *result at 0, like count_colors32.
bool count_colors64(const pixel_buffer *buffer, int64_t *result)
{
    *result = 0;
    if (!buffer || buffer->type != pixel_type_rgb48)
        return true;
    if (!is_counted_buffer(buffer))
        return false;
    const int64_t n = int64_t(buffer->width) * buffer->height;
    bucket_job job;
    job.input = buffer;
    // At most 1,024 buckets: enough to keep each bucket's table in the cache, few enough for
    // the scattering pass to write to all of them at once.
    job.bucket_bits = 0;
    // Doubles the buckets until the average holds at most 4,096 keys or there are 1,024 buckets. A
    // million pixels give 256 buckets of about 3,906 keys.
    while (job.bucket_bits < 10 && (n >> job.bucket_bits) > 4096)
        ++job.bucket_bits;
    job.buckets = int32_t(1) << job.bucket_bits;
    const int32_t threads = std::max<int32_t>(1, get_processor_count());
    job.chunks = std::min<int32_t>(buffer->height, 4 * threads);
    // The scattering pass writes to every bucket at once: huge pages keep that from missing
    // the address cache on every key.
    std::unique_ptr<uint64_t, void (*)(void *)> keys(
        static_cast<uint64_t *>(alloc_pixel_memory(size_t(n) * sizeof(uint64_t))), free_pixel_memory);
    // Zeroed, as count_bucket_keys only increments.
    malloc_block<uint32_t> counts(
        static_cast<uint32_t *>(std::calloc(size_t(job.chunks) * size_t(job.buckets), sizeof(uint32_t))));
    malloc_block<int64_t> starts(static_cast<int64_t *>(std::malloc((size_t(job.buckets) + 1) * sizeof(int64_t))));
    if (!keys || !counts || !starts)
        return true;
    job.keys = keys.get();
    job.counts = counts.get();
    job.starts = starts.get();
    // The sizes handed to the runner are the pixels each pass covers, so that it splits the
    // passes as it would an image of that size.
    const int32_t per_chunk = int32_t(std::min<int64_t>(n / job.chunks + 1, INT32_MAX));
    // Kept within 32 bits; the + 1 keeps it above zero when there are fewer pixels than buckets.
    const int32_t per_bucket = int32_t(std::min<int64_t>(n / job.buckets + 1, INT32_MAX));
    if (run_rows(threads, count_bucket_keys, nullptr, per_chunk, job.chunks, job.chunks, true, false, false, &job))
        return true;
    // Each bucket's place in the key array, and each chunk's place inside the bucket.
    int64_t at = 0;
    // Running sums, bucket by bucket and chunk by chunk within it. With two chunks holding 3 and 2
    // keys of bucket 0, and 1 and 4 of bucket 1, the offsets become 0, 3 and 0, 1, and the starts
    // 0, 5, 10.
    for (int32_t b = 0; b < job.buckets; ++b)
    {
        job.starts[b] = at;
        uint32_t inside = 0;
        for (int32_t c = 0; c < job.chunks; ++c)
        {
            uint32_t &count = job.counts[size_t(c) * size_t(job.buckets) + size_t(b)];
            const uint32_t here = count;
            count = inside;
            inside += here;
        }
        at += inside;
    }
    // The extra entry closes the last bucket, whose size is read as starts[b + 1] - starts[b].
    job.starts[job.buckets] = at;
    // The order matters: the distinct count reads what the scattering pass wrote, and is skipped
    // if that pass fails.
    if (run_rows(threads, scatter_bucket_keys, nullptr, per_chunk, job.chunks, job.chunks, true, false, false, &job) ||
        run_rows(threads, count_bucket_distinct, nullptr, per_bucket, job.buckets, job.buckets, true, false, false,
                 &job))
        return true;
    *result = job.distinct.load(std::memory_order_relaxed);
    return false;
}

bool count_pixel_buffer_colors(const pixel_buffer *buffer, int64_t *result)
{
    *result = 0;
    if (!buffer || buffer->type < pixel_type_bilevel || buffer->type > pixel_type_rgb48)
        return true;
    popup_begin_progress(0, 3, u"Counting Colors", false);
    (void)popup_update_progress(1);
    // The outcome is kept rather than returned at once, so that the progress display is closed on
    // failure too.
    const bool failed =
        buffer->type == pixel_type_rgb48 ? count_colors64(buffer, result) : count_colors32(buffer, result);
    (void)popup_update_progress(2);
    popup_end_progress();
    return failed;
}

// Writes the count in decimal with grouped digits and returns the length written, without the
// terminator. Text that doesn't fit is cut to capacity - 1 characters.
int format_color_count(int64_t count, char16_t *out, int capacity)
{
    char16_t digits[32];
    int n = 0;
    // Adding 1 before negating avoids the overflow that plain negation has for the lowest 64-bit
    // value.
    uint64_t v = count < 0 ? uint64_t(-(count + 1)) + 1 : uint64_t(count);
    // Digits come out lowest first; the do loop gives zero its one digit.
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
        // i is the number of digits still to come, so a separator goes in wherever a multiple of
        // three remains: 1234567 gets one after the 1 and one after the 4.
        if (i > 0 && i % 3 == 0 && separator)
            text[len++] = separator;
    }
    // With no room even for the terminator, out is left untouched.
    if (capacity <= 0)
        return 0;
    len = std::min(len, capacity - 1);
    std::memcpy(out, text, size_t(len) * sizeof(char16_t));
    out[len] = 0;
    return len;
}

// Counts the colors of the image's output buffer and shows the number. A null image or a pixel
// type outside the countable range is ignored without a message.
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
