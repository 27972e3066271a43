/*
 * Builds, frees and copies pixel buffers: a block allocator at the bottom, the row and chunk
 * layout above it, then the profile, the tag list and whole-buffer copies. The buffer allocations
 * go through alloc_rows, which frees the old contents, checks the size, asks alloc_block for each
 * chunk and points the rows into the chunks. Freed mapped blocks go to two spare lists shared by
 * all threads under spare_lock, and only overwrite requests draw from them. A pixel_buffer must be
 * zeroed or valid before its first allocation, because its old pointers are freed first. Functions
 * that return bool give true on failure, apart from the tag id tests and the spare list helper.
 */
#include "image/pixel_buffer.h"

#include "image/output_buffers.h"
#include "image/pixel_allocation_failures.h"
#include "image/row_jobs.h"
#include "image/row_runs.h"

#include "foundation/memory_check.h"
#include "platform/image_size_limit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{

constexpr size_t page_bytes = 4096;
constexpr size_t huge_page_bytes = size_t(2) << 20;
// Blocks below this come from the heap; above it from fresh mapped pages, which are
// already zero and so need no clearing on the user-interface thread.
constexpr size_t mapped_threshold = 256 * 1024;
constexpr uint64_t block_magic = 0x4c4d50584d454d31ull;

// Sits just before every block handed out: how to give the block back.
struct block_header
{
    void *base;    // start of the mapping or of the heap block
    size_t length; // mapping length, 0 for a heap block
    uint64_t magic;
    uint64_t data_length; // usable bytes of a mapping, 0 for a heap block
};
// header_of steps back by exactly this size, and a heap block has just 64 bytes in front of its
// data, so the header has to stay within them.
static_assert(sizeof(block_header) == 32);

// Works for any non-zero step, not only powers of two: round_up(164, 64) is 227 / 64 * 64 = 192.
size_t round_up(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

// Large blocks freed lately, kept for buffers that are written whole: a fresh page costs a
// fault, which is most of the time of a conversion into a new buffer.  Only blocks handed out
// for overwriting come from here, so every other allocation still reads zeros.  Blocks on huge
// pages and smaller mapped blocks (tiles, strips) keep separate lists, so that a run of small
// buffers does not push out an image's blocks.  A kernel's input, output and one intermediate of
// a 24-megapixel RGB image (27 blocks, 216 MB) stay; the bytes held are capped at 512 MiB or a
// sixteenth of the memory, whichever is less.
constexpr int max_spare_blocks = 64;
// The byte cap is tested for each list on its own, but 16 blocks that are each below 2 MiB keep
// the small list under 32 MiB.
constexpr int max_small_spare_blocks = 16;
constexpr size_t max_spare_bytes = size_t(512) << 20;
// blocks[0] is the block kept longest and blocks[count - 1] the latest. bytes is the sum of the
// data_length values, so headers and front pages are not counted.
struct spare_list
{
    block_header *blocks[max_spare_blocks];
    int count;
    size_t bytes;
};
std::mutex spare_lock;
spare_list huge_spares, small_spares;

size_t get_spare_byte_cap()
{
    // Worked out once, on first use. 4 GiB of memory gives a cap of 256 MiB; from 8 GiB upwards
    // the 512 MiB limit decides. If the system cannot tell its memory size, that limit is used as
    // well.
    static const size_t cap = []
    {
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0)
            return max_spare_bytes;
        return std::min(max_spare_bytes, size_t(pages) * size_t(page) / 16);
    }();
    return cap;
}

block_header *header_of(void *block)
{
    return reinterpret_cast<block_header *>(static_cast<uint8_t *>(block) - sizeof(block_header));
}

// Freeing and taking both choose the list from the rounded length, so a block is looked for in the
// list it was put into.
spare_list &spares_for(size_t data_length)
{
    return data_length >= huge_page_bytes ? huge_spares : small_spares;
}

// Only an exact match of the rounded length is taken, and the search runs from the latest block
// backwards. The block still holds its old bytes. Returns null when nothing fits, and the caller
// then maps fresh pages.
void *take_spare_block(size_t data_length)
{
    std::lock_guard<std::mutex> guard(spare_lock);
    spare_list &list = spares_for(data_length);
    for (int i = list.count - 1; i >= 0; i--)
    {
        block_header *header = list.blocks[i];
        if (header->data_length != data_length)
            continue;
        // The order is kept: the oldest spares go first when the list is full.
        std::memmove(list.blocks + i, list.blocks + i + 1, sizeof list.blocks[0] * size_t(list.count - 1 - i));
        list.count--;
        list.bytes -= data_length;
        // free_pixel_memory zeroed the mark when the block was given back; without restoring it
        // here the next free of this block would abort.
        header->magic = block_magic;
        return reinterpret_cast<uint8_t *>(header) + sizeof(block_header);
    }
    return nullptr;
}

// True when the block was kept; the oldest spares of its list make room.
bool keep_spare_block(block_header *header)
{
    // Heap blocks have length 0 and are not kept. Refusing blocks above the cap also makes the
    // loop below end: once every older block is dropped, this one fits by itself.
    if (header->length == 0 || header->data_length > get_spare_byte_cap())
        return false;
    block_header *dropped[max_spare_blocks];
    int dropped_count = 0;
    {
        std::lock_guard<std::mutex> guard(spare_lock);
        spare_list &list = spares_for(header->data_length);
        const int most = &list == &huge_spares ? max_spare_blocks : max_small_spare_blocks;
        int oldest = 0;
        // Counts how many blocks to drop from the front until both the number and the bytes leave
        // room for one more. The array is closed up once afterwards, not per block.
        while (list.count - oldest >= most || list.bytes + header->data_length > get_spare_byte_cap())
        {
            list.bytes -= list.blocks[oldest]->data_length;
            dropped[dropped_count++] = list.blocks[oldest++];
        }
        std::memmove(list.blocks, list.blocks + oldest, sizeof list.blocks[0] * size_t(list.count - oldest));
        list.count -= oldest;
        list.blocks[list.count++] = header;
        list.bytes += header->data_length;
    }
    // The unmapping waits until the lock is released, so other threads are not held up by system
    // calls. The dropped blocks are already out of the list, so no one else can reach them.
    for (int i = 0; i < dropped_count; i++)
        munmap(dropped[i]->base, dropped[i]->length);
    return true;
}

// Declared early because alloc_pixel_memory calls it before its definition. reused is only ever
// set to true, so the caller must start it at false.
void *alloc_block(size_t bytes, bool overwrite, bool *reused = nullptr);

// -1 means no filling; otherwise a byte from 0 to 255.
std::atomic<int> overwrite_fill{-1};

} // namespace

void set_overwrite_fill(int byte)
{
    // Any negative value turns filling off; larger values keep their low eight bits, so 300
    // becomes 44. Relaxed order is enough because no other data is published with it.
    overwrite_fill.store(byte < 0 ? -1 : byte & 255, std::memory_order_relaxed);
}

void *alloc_pixel_memory(size_t bytes)
{
    return alloc_block(bytes, false);
}

namespace
{

void *alloc_block(size_t bytes, bool overwrite, bool *reused)
{
    // A request for nothing still gets a block of its own, so null can mean failure alone.
    if (bytes == 0)
        bytes = 1;
    // A bound far above real sizes, which keeps the rounding and the sums below from wrapping
    // around.
    if (bytes > (size_t(1) << 46))
        return nullptr;
    if (bytes < mapped_threshold)
    {
        // 64-byte aligned data with the header in the 64 bytes before it.
        void *base = std::aligned_alloc(64, round_up(bytes + 64, 64));
        if (!base)
            return nullptr;
        // aligned_alloc leaves its memory unset, so the zeros promised for new blocks are written
        // here. Heap blocks get them even when overwrite is set, as they do not come from the
        // spare lists.
        std::memset(base, 0, bytes + 64);
        auto *data = static_cast<uint8_t *>(base) + 64;
        auto *header = reinterpret_cast<block_header *>(data - sizeof(block_header));
        *header = {base, 0, block_magic, 0};
        return data;
    }
    bool huge = bytes >= huge_page_bytes;
    size_t align = huge ? huge_page_bytes : page_bytes;
    // Rounding makes nearly equal requests share one length, which is what lets spares match. A
    // chunk of 466 rows of 18000 bytes is 8388000 bytes and becomes 8388608, four huge pages.
    size_t data_length = round_up(bytes, huge ? huge_page_bytes : page_bytes);
    if (overwrite)
        if (void *spare = take_spare_block(data_length))
        {
            if (reused)
                *reused = true;
            return spare;
        }
    // One page in front for the header, plus slack to reach the alignment.
    size_t reserve = data_length + page_bytes + (huge ? align : 0);
    void *mapped = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto base = reinterpret_cast<uintptr_t>(mapped);
    // Leaves at least a page in front of the data for the header. For large blocks the data then
    // starts on a 2 MiB boundary, somewhere inside the slack.
    uintptr_t data = round_up(base + page_bytes, align);
    uintptr_t keep_start = data - page_bytes;
    uintptr_t keep_end = data + data_length;
    // Gives back the slack on both sides, leaving one front page and the data. The header must
    // record this trimmed range, since it is what munmap gets later.
    if (keep_start > base)
        munmap(mapped, keep_start - base);
    if (base + reserve > keep_end)
        munmap(reinterpret_cast<void *>(keep_end), base + reserve - keep_end);
    // Only a hint: the result is ignored, because the block works with ordinary pages too.
    if (huge)
        madvise(reinterpret_cast<void *>(data), data_length, MADV_HUGEPAGE);
    auto *header = reinterpret_cast<block_header *>(data - sizeof(block_header));
    *header = {reinterpret_cast<void *>(keep_start), keep_end - keep_start, block_magic, data_length};
    return reinterpret_cast<void *>(data);
}

} // namespace

// Accepts only pointers handed out by alloc_block, since the header is read from the bytes just
// before them. Null is ignored.
void free_pixel_memory(void *block)
{
    if (!block)
        return;
    block_header *header = header_of(block);
    if (header->magic != block_magic)
        std::abort(); // not ours: refuse to corrupt the heap
    // Cleared while the block is not in use, so freeing it again while it waits in a spare list
    // aborts instead of listing it twice.
    header->magic = 0;
    if (header->length == 0)
        std::free(header->base);
    else if (!keep_spare_block(header))
        munmap(header->base, header->length);
}

// The 64-bit arithmetic cannot overflow even at 12 bytes times the largest width. Width 0 gives 0,
// which alloc_rows treats as a failure.
int64_t get_pixel_row_bytes(uint32_t type, int64_t width)
{
    if (width < 0 || width > INT32_MAX)
        return -1;
    int64_t n;
    switch (type)
    {
    case pixel_type_none: return 0;
    case pixel_type_bilevel: n = (width + 7) / 8; break;
    case pixel_type_gray8: n = width; break;
    case pixel_type_rgb24: n = 3 * width; break;
    case pixel_type_gray16: n = 2 * width; break;
    case pixel_type_rgb48: n = 6 * width; break;
    case pixel_type_float_gray: n = 4 * width; break;
    case pixel_type_float_rgb: n = 12 * width; break;
    default: return -1;
    }
    // Integer types are padded to four bytes: 5 pixels of rgb24 take 15 bytes and become 16, and 9
    // bilevel pixels take 2 and become 4. The float types are multiples of four already.
    if (type <= pixel_type_rgb48)
        n = (n + 3) & ~int64_t(3);
    return n > INT32_MAX ? -1 : n;
}

int get_pixel_size(uint32_t type)
{
    static const int sizes[8] = {0, 0, 1, 3, 2, 6, 4, 12};
    return type < 8 ? sizes[type] : 0;
}

int32_t round_up_to_4(int32_t byte_count)
{
    return int32_t((int64_t(byte_count) + 3) & ~int64_t(3));
}

void clear_pixel_buffer(pixel_buffer *buffer)
{
    std::memset(buffer, 0, sizeof *buffer);
}

// Memory is released through chunks, not rows, so the order of the row pointers does not matter.
// It also copes with a half-built buffer, whose missing chunks are null, and leaves the record
// zeroed, so a second call does nothing.
void free_pixel_buffer(pixel_buffer *buffer)
{
    if (!buffer)
        return;
    if (buffer->chunks)
    {
        for (int32_t i = 0; i < buffer->chunk_count; i++)
            free_pixel_memory(buffer->chunks[i]);
        std::free(buffer->chunks);
    }
    std::free(buffer->rows);
    std::free(buffer->profile);
    metadata_tag *tag = buffer->tags;
    while (tag)
    {
        metadata_tag *next = tag->next;
        std::free(tag->data);
        std::free(tag);
        tag = next;
    }
    clear_pixel_buffer(buffer);
}

namespace
{

std::atomic<uint64_t> pixel_allocation_failure_count{0};
// Both numbers share one atomic so that a reader gets the width and height of the same failure.
std::atomic<uint64_t> pixel_allocation_failure_size{0}; // width in the high half, height low

bool note_pixel_allocation_failure(int32_t width, int32_t height)
{
    // The size is stored before the count is raised with release order. A reader that sees the new
    // count therefore sees this size or a later one. Returns true so that callers can return it as
    // their own failure.
    pixel_allocation_failure_size.store(uint64_t(uint32_t(width)) << 32 | uint32_t(height), std::memory_order_relaxed);
    pixel_allocation_failure_count.fetch_add(1, std::memory_order_release);
    return true;
}

// Shared set-up of both allocation forms; rows_per_chunk 0 asks for 8 MiB chunks.
bool alloc_rows(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height, double resolution, bool contiguous,
                bool reverse, bool overwrite = false)
{
    // Happens before any check, so the old contents are gone even when the call fails.
    free_pixel_buffer(buffer);
    if (type == pixel_type_bilevel)
        overwrite = false; // bit writers keep the bits past the width as they find them
    int64_t row_bytes = get_pixel_row_bytes(type, width);
    // Bad arguments fail without being counted; only the size limit and lack of memory are noted
    // as allocation failures.
    if (type == pixel_type_none || row_bytes <= 0 || height <= 0)
        return true;
    // For 6000 x 4000 rgb24 a row is 18000 bytes, so a chunk holds 8388608 / 18000 = 466 rows.
    // That gives 9 chunks: eight full ones and a last one of 272 rows.
    int64_t rows_per_chunk = contiguous ? height : pixel_chunk_bytes / row_bytes;
    if (rows_per_chunk == 0)
        return true; // a row over 8 MiB cannot be chunked
    // Tested before anything is allocated. The product is taken in 64 bits, since two 32-bit sizes
    // can overflow an int.
    if (int64_t(width) * height > max_image_pixels || exceeds_available_memory(row_bytes * height))
        return note_pixel_allocation_failure(width, height);
    int64_t chunk_count = (height + rows_per_chunk - 1) / rows_per_chunk;

    buffer->type = type;
    buffer->width = width;
    buffer->height = height;
    buffer->row_bytes = int32_t(row_bytes);
    buffer->resolution = resolution;
    buffer->rows_per_chunk = int32_t(rows_per_chunk);
    buffer->rows = static_cast<uint8_t **>(std::malloc(sizeof(uint8_t *) * size_t(height)));
    // Zeroed so that free_pixel_buffer can run after a chunk fails midway: the entries not reached
    // are null and are skipped.
    buffer->chunks = static_cast<uint8_t **>(std::calloc(size_t(chunk_count), sizeof(uint8_t *)));
    if (!buffer->rows || !buffer->chunks)
    {
        free_pixel_buffer(buffer);
        return note_pixel_allocation_failure(width, height);
    }
    buffer->chunk_count = int32_t(chunk_count);
    // Bytes past the last pixel of a row: kernels write only pixels, so reused blocks get these
    // cleared, as a fresh block has them.
    const int64_t pixel_bytes = int64_t(get_pixel_size(type)) * width;
    // Only the last chunk may be shorter than the others. Row r of chunk c becomes row c *
    // rows_per_chunk + r of the image.
    for (int64_t c = 0; c < chunk_count; c++)
    {
        int64_t rows_here = c == chunk_count - 1 ? height - c * rows_per_chunk : rows_per_chunk;
        bool reused = false;
        auto *block = static_cast<uint8_t *>(alloc_block(size_t(rows_here * row_bytes), overwrite, &reused));
        if (!block)
        {
            free_pixel_buffer(buffer);
            return note_pixel_allocation_failure(width, height);
        }
        buffer->chunks[c] = block;
        for (int64_t r = 0; r < rows_here; r++)
        {
            buffer->rows[c * rows_per_chunk + r] = block + r * row_bytes;
            if (reused && pixel_bytes < row_bytes)
                std::memset(block + r * row_bytes + pixel_bytes, 0, size_t(row_bytes - pixel_bytes));
        }
        // Only the pixels are filled; the spare bytes at the end of each row stay 0, as the
        // overwrite allocation promises.
        if (const int fill = overwrite_fill.load(std::memory_order_relaxed); overwrite && fill >= 0)
            for (int64_t r = 0; r < rows_here; r++)
                std::memset(block + r * row_bytes, fill, size_t(pixel_bytes));
    }
    // Only the pointers are swapped; the memory and the chunk list stay as they are.
    if (reverse)
        for (int32_t j = 0, k = height - 1; j < k; j++, k--)
            std::swap(buffer->rows[j], buffer->rows[k]);
    return false;
}

} // namespace

pixel_allocation_failures get_pixel_allocation_failures()
{
    // Read the count first: acquire pairs with the release in note_pixel_allocation_failure, so
    // the size is at least as recent as the count. If another failure comes in between, the size
    // may belong to that later one.
    const uint64_t count = pixel_allocation_failure_count.load(std::memory_order_acquire);
    const uint64_t size = pixel_allocation_failure_size.load(std::memory_order_relaxed);
    return {count, int32_t(size >> 32), int32_t(uint32_t(size))};
}

bool alloc_pixel_buffer(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height, double resolution)
{
    return alloc_rows(buffer, type, width, height, resolution, false, false);
}

bool alloc_pixel_buffer_for_overwrite(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                      double resolution)
{
    return alloc_rows(buffer, type, width, height, resolution, false, false, true);
}

bool alloc_pixel_buffer_contiguous(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                   double resolution, bool reverse)
{
    return alloc_rows(buffer, type, width, height, resolution, true, reverse);
}

// The old profile is freed before the new bytes are read, so profile must not point into this
// buffer's own profile. Having no bytes to copy counts as success.
bool set_pixel_buffer_profile(pixel_buffer *buffer, const uint8_t *profile, int32_t profile_size)
{
    std::free(buffer->profile);
    buffer->profile = nullptr;
    buffer->profile_size = 0;
    if (!profile || profile_size <= 0)
        return false;
    buffer->profile = static_cast<uint8_t *>(std::malloc(size_t(profile_size)));
    if (!buffer->profile)
        return true;
    std::memcpy(buffer->profile, profile, size_t(profile_size));
    buffer->profile_size = profile_size;
    return false;
}

// Stops at the first failure and leaves the tags copied so far. The list must not be the
// destination's own, because each append would lengthen the list being walked.
bool copy_metadata_tags(pixel_buffer *destination, const metadata_tag *tags)
{
    for (const metadata_tag *tag = tags; tag; tag = tag->next)
        if (add_metadata_tag(destination, tag->tag_id, tag->field_type, tag->count, tag->data))
            return true;
    return false;
}

namespace
{

// profile and tags must not belong to buffer: alloc_rows frees them before they are copied.
bool alloc_rows_with_profile(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height, double resolution,
                             const uint8_t *profile, int32_t profile_size, const metadata_tag *tags, bool overwrite)
{
    if (alloc_rows(buffer, type, width, height, resolution, false, false, overwrite))
        return true;
    if (set_pixel_buffer_profile(buffer, profile, profile_size))
        return true;
    return copy_metadata_tags(buffer, tags);
}

} // namespace

bool alloc_pixel_buffer_with_profile(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                     double resolution, const uint8_t *profile, int32_t profile_size,
                                     const metadata_tag *tags)
{
    return alloc_rows_with_profile(buffer, type, width, height, resolution, profile, profile_size, tags, false);
}

bool alloc_pixel_buffer_with_profile_for_overwrite(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                                   double resolution, const uint8_t *profile, int32_t profile_size,
                                                   const metadata_tag *tags)
{
    return alloc_rows_with_profile(buffer, type, width, height, resolution, profile, profile_size, tags, true);
}

// Byte, ASCII, undefined and unknown types all count as one byte per element.
int get_tag_element_size(uint32_t field_type)
{
    switch (field_type)
    {
    case tag_type_short:
    case tag_type_sshort: return 2;
    case tag_type_long:
    case tag_type_slong: return 4;
    case tag_type_rational:
    case tag_type_srational: return 8;
    default: return 1;
    }
}

// A partial element at the end is dropped: 10 bytes of rationals give 1.
int32_t get_tag_element_count(uint32_t field_type, int32_t byte_size)
{
    return byte_size / get_tag_element_size(field_type);
}

int64_t get_tag_byte_size(uint32_t field_type, int32_t count)
{
    return int64_t(count) * get_tag_element_size(field_type);
}

// Appends without looking for the same id, so duplicates are possible. Nothing is linked into the
// buffer until both allocations have succeeded, so a failure leaves the list unchanged.
bool add_metadata_tag(pixel_buffer *buffer, int32_t tag_id, uint32_t field_type, int32_t count, const void *data)
{
    if (count < 0)
        return true;
    int64_t byte_size = get_tag_byte_size(field_type, count);
    // The limit leaves room for the extra zero byte within a 32-bit size.
    if (byte_size >= INT32_MAX || (byte_size > 0 && !data))
        return true;
    auto *tag = static_cast<metadata_tag *>(std::malloc(sizeof(metadata_tag)));
    if (!tag)
        return true;
    tag->data = static_cast<uint8_t *>(std::malloc(size_t(byte_size) + 1));
    if (!tag->data)
    {
        std::free(tag);
        return true;
    }
    if (byte_size > 0)
        std::memcpy(tag->data, data, size_t(byte_size));
    // Lets text without a terminator be read as a C string; count does not include it.
    tag->data[byte_size] = 0;
    tag->next = nullptr;
    tag->tag_id = tag_id;
    tag->field_type = field_type;
    tag->count = count;
    // Walks to the end of the list so that tags keep the order in which they were added. Following
    // the links rather than the tags makes an empty list no special case.
    metadata_tag **link = &buffer->tags;
    while (*link)
        link = &(*link)->next;
    *link = tag;
    return false;
}

// With duplicate ids the first one added is found. The result still belongs to the buffer and is
// gone once the tag is removed or the buffer freed.
metadata_tag *find_metadata_tag(const pixel_buffer *buffer, int32_t tag_id)
{
    for (metadata_tag *tag = buffer->tags; tag; tag = tag->next)
        if (tag->tag_id == tag_id)
            return tag;
    return nullptr;
}

// Removes only the first tag with the id; later duplicates stay. An id that is not there changes
// nothing.
void remove_metadata_tag(pixel_buffer *buffer, int32_t tag_id)
{
    for (metadata_tag **link = &buffer->tags; *link; link = &(*link)->next)
    {
        metadata_tag *tag = *link;
        if (tag->tag_id == tag_id)
        {
            *link = tag->next;
            std::free(tag->data);
            std::free(tag);
            return;
        }
    }
}

bool is_exif_tag_id(int32_t tag_id)
{
    return tag_id >= 20480 && tag_id <= 45056 && tag_id != 33432 && tag_id != 34675 && tag_id != 34679;
}

bool is_gps_tag_id(int32_t tag_id)
{
    // The unsigned cast turns negative ids into huge numbers, so one comparison tests 0 to 30 and
    // the program's own ids -1 and -2 fall outside.
    return uint32_t(tag_id) <= 30;
}

bool is_tag_id_34679(int32_t tag_id)
{
    return tag_id == 34679;
}

namespace
{

struct copy_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
};

uint8_t copy_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<copy_job *>(data);
    // Both buffers have the same type and width, so the source's row_bytes holds for the
    // destination too.
    for_each_row_run(job->source, job->destination, first, last, size_t(job->source->row_bytes),
                     [](const uint8_t *in, uint8_t *out, size_t bytes) { std::memcpy(out, in, bytes); });
    return 0;
}

} // namespace

// output must be a different buffer from input: its old contents are freed before the input's
// profile and tags are copied.
bool alloc_output_like(const pixel_buffer *input, pixel_buffer *output, int32_t width, int32_t height)
{
    return alloc_pixel_buffer_with_profile_for_overwrite(output, input->type, width, height, input->resolution,
                                                         input->profile, input->profile_size, input->tags);
}

bool alloc_output_like(const pixel_buffer *input, pixel_buffer *output)
{
    return alloc_output_like(input, output, input->width, input->height);
}

bool copy_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination)
{
    // Has to come first: allocating the destination would free the very pixels to be copied.
    if (source == destination)
        return false;
    // Copying an empty source succeeds and leaves the destination empty.
    if (source->type == pixel_type_none || !source->rows)
    {
        free_pixel_buffer(destination);
        return false;
    }
    // The pixels may hold old bytes at this point, which is fine only because the row job then
    // writes every row.
    if (alloc_output_like(source, destination))
        return true;
    copy_job job{source, destination};
    return run_image_rows(source->height, copy_rows, &job) != 0;
}
