/*
 * Moves ICC profiles between JPEG files and pixel buffers. For reading, each entry point sets up a
 * segment_source and hands it to one walk over the segments, which sees the source only through
 * take and skip. The walk collects numbered chunks and joins them when the set is complete.
 * Writing does not use that walk: it loads the whole file, builds a copy with the profile segments
 * inserted, and replaces the file with it. Functions that return bool return true for failure.
 */
#include "files/jpeg_icc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/files.h"

namespace
{

// The chunk number and the chunk count are stored in one byte each.
constexpr int max_chunks = 255;
// A file larger than this is not rewritten in memory.
constexpr int64_t max_rewrite_bytes = int64_t(1) << 31;

// The walk asks for a few bytes at a time, so one block serves many segment headers without
// calling the reader again.
constexpr size_t reader_block_bytes = 65536;

// Where the segments are read from: an open file, bytes in memory, or a reader of the file's
// bytes by offset, taken in blocks.
struct segment_source
{
    os_file file = no_file;
    const uint8_t *data = nullptr;
    size_t size = 0;
    // Used for memory and reader sources; an open file keeps its own position.
    size_t position = 0;
    jpeg_byte_reader *reader = nullptr;
    void *reader_context = nullptr;
    std::vector<uint8_t> block;
    // The file offset of the first byte in block.
    int64_t block_start = 0;
};

// Exactly count bytes through the reader; true when the file ends first.
bool take_from_reader(segment_source *source, size_t count, uint8_t *out)
{
    while (count > 0)
    {
        const int64_t at = (int64_t)source->position;
        // The block starts out empty, so the first request always lands here; a skip beyond the
        // block does too.
        if (at < source->block_start || at >= source->block_start + (int64_t)source->block.size())
        {
            source->block.resize(reader_block_bytes);
            // The block is first made large enough for the reader to fill, then cut to what it
            // returned. Nothing returned means the end of the file.
            source->block.resize(source->reader(source->reader_context, at, reader_block_bytes, source->block.data()));
            source->block_start = at;
            if (source->block.empty())
                return true;
        }
        const size_t offset = size_t(at - source->block_start);
        // A request may cross blocks: 14 bytes at position 65530 of a block starting at 0 take 6
        // bytes, then 8 from a new block starting at 65536.
        const size_t n = std::min(count, source->block.size() - offset);
        memcpy(out, source->block.data() + offset, n);
        out += n;
        count -= n;
        source->position += n;
    }
    return false;
}

// Exactly count bytes; true at the end of the data or on a read error.
bool take(segment_source *source, size_t count, void *dest)
{
    if (source->data)
    {
        // The position never passes size, so this subtraction cannot wrap, whatever the count.
        if (count > source->size - source->position)
            return true;
        memcpy(dest, source->data + source->position, count);
        source->position += count;
        return false;
    }
    if (source->reader)
        return take_from_reader(source, count, (uint8_t *)dest);
    uint8_t *out = (uint8_t *)dest;
    while (count > 0)
    {
        size_t n = count;
        if (read_file(source->file, &n, out) != file_read::data || n == 0)
            return true;
        out += n;
        count -= n;
    }
    return false;
}

// Moves past count bytes without delivering them. Memory reports an end passed at once; a file is
// moved relative to where its last read stopped.
bool skip(segment_source *source, size_t count)
{
    if (source->data)
    {
        if (count > source->size - source->position)
            return true;
        source->position += count;
        return false;
    }
    if (source->reader)
    {
        // As a seek: past the end only the next read fails.
        source->position += count;
        return false;
    }
    int64_t position = 0;
    return get_file_position(source->file, &position) || seek_file(source->file, position + (int64_t)count);
}

// The chunks met so far, by number.  Only a complete, consistent set becomes the profile.
struct chunk_set
{
    std::vector<std::vector<uint8_t>> chunks; // index = chunk number - 1
    std::vector<bool> present;
    // Set by the first valid chunk; 0 means none has been met.
    int count = 0;
    // Counts filled slots, so a repeated chunk does not add to it.
    int found = 0;
    bool inconsistent = false;
};

// The source must stand at the start of the JPEG data. The old profile goes first, so a failed
// read leaves none behind. A missing or unusable chunk set is no failure: the result is false and
// the buffer simply has no profile.
bool read_profile(segment_source *source, pixel_buffer *buffer)
{
    set_pixel_buffer_profile(buffer, nullptr, 0);
    uint8_t start[2];
    if (take(source, 2, start) || start[0] != 0xFF || start[1] != 0xD8)
        return true;
    chunk_set set;
    for (;;)
    {
        uint8_t marker[2];
        if (take(source, 2, marker))
            return true;
        // Anything but a marker ends the walk without failing, and the chunks found up to here
        // still count.
        if (marker[0] != 0xFF)
            break;
        // Fill bytes before a marker.
        while (marker[1] == 0xFF)
            if (take(source, 1, marker + 1))
                return true;
        const uint8_t code = marker[1];
        // Stops at the end of the image or at the first marker from 0xC0 to 0xCF, the range that
        // holds the frame headers, so the walk does not run into compressed scan data.
        if (code == 0xD9 || (code >= 0xC0 && code <= 0xCF))
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // markers without a segment
        uint8_t length_bytes[2];
        if (take(source, 2, length_bytes))
            return true;
        // Big-endian, and it counts its own two bytes, so the least valid value is 2.
        const size_t length = size_t(length_bytes[0]) << 8 | length_bytes[1];
        if (length < 2)
            return true;
        // 16 is the two length bytes, the 12-byte signature and the chunk's number and count. A
        // shorter APP2 segment cannot hold a chunk and must not be read as one, or the reads would
        // run into the next segment.
        if (code != 0xE2 || length < 16)
        {
            if (skip(source, length - 2))
                return true;
            continue;
        }
        uint8_t head[14];
        if (take(source, 14, head))
            return true;
        // The 12 bytes compared include the NUL that ends the signature.
        if (memcmp(head, "ICC_PROFILE", 12))
        {
            if (skip(source, length - 16))
                return true;
            continue;
        }
        const int number = head[12], count = head[13];
        std::vector<uint8_t> bytes(length - 16);
        // Read before the numbers are judged, so that every continue below leaves the source at
        // the next marker.
        if (!bytes.empty() && take(source, bytes.size(), bytes.data()))
            return true;
        if (count == 0 || number == 0 || number > count)
            continue; // not a chunk of any profile
        if (set.count == 0)
        {
            set.count = count;
            set.chunks.resize((size_t)count);
            set.present.assign((size_t)count, false);
        }
        if (count != set.count || set.present[(size_t)number - 1])
        {
            // The walk goes on although the set is spoiled, so data that ends early is still
            // reported as a failure.
            set.inconsistent = true;
            continue;
        }
        set.chunks[(size_t)number - 1] = std::move(bytes);
        set.present[(size_t)number - 1] = true;
        set.found++;
    }
    if (set.count == 0 || set.inconsistent || set.found != set.count)
        return false;
    size_t total = 0;
    for (const std::vector<uint8_t> &chunk : set.chunks)
        total += chunk.size();
    if (total == 0)
        return false;
    std::vector<uint8_t> profile;
    profile.reserve(total);
    // Joined by chunk number, whatever order the segments had in the file.
    for (const std::vector<uint8_t> &chunk : set.chunks)
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    // At most 255 chunks of 65,519 bytes, about 16.7 million in all, so the size fits 32 bits.
    return set_pixel_buffer_profile(buffer, profile.data(), (int32_t)profile.size());
}

} // namespace

bool read_jpeg_icc_profile(const char16_t *path, pixel_buffer *buffer)
{
    // Cleared before opening, so a file that cannot be opened leaves no old profile either.
    set_pixel_buffer_profile(buffer, nullptr, 0);
    segment_source source{};
    if (open_file_for_reading(path, &source.file))
        return true;
    bool failed = read_profile(&source, buffer);
    close_file(source.file);
    return failed;
}

bool read_jpeg_icc_profile_memory(const uint8_t *data, size_t size, pixel_buffer *buffer)
{
    segment_source source{};
    // Null data becomes a non-null pointer of size 0; take and skip would otherwise see no memory
    // source and turn to the file.
    source.data = data ? data : (const uint8_t *)"";
    source.size = data ? size : 0;
    return read_profile(&source, buffer);
}

bool read_jpeg_icc_profile_from(jpeg_byte_reader *reader, void *context, pixel_buffer *buffer)
{
    segment_source source{};
    source.reader = reader;
    source.reader_context = context;
    return read_profile(&source, buffer);
}

bool write_jpeg_icc_profile(const char16_t *path, const pixel_buffer *buffer)
{
    if (!buffer->profile || buffer->profile_size <= 0)
        return false;
    const int64_t size = buffer->profile_size;
    // Rounds up: 70,000 profile bytes give 69,999 / 32,000 + 1 = 3 chunks, of 32,000, 32,000 and
    // 6,000 bytes.
    const int64_t chunks = (size - 1) / jpeg_icc_chunk_bytes + 1;
    if (chunks > max_chunks)
        return true;

    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    int64_t file_size = 0;
    std::vector<uint8_t> old;
    // Six bytes hold the start marker, the first segment's marker and its length, all indexed
    // below.
    bool failed = get_file_size(file, &file_size) || file_size < 6 || file_size > max_rewrite_bytes;
    if (!failed)
    {
        old.resize((size_t)file_size);
        segment_source source{};
        source.file = file;
        failed = take(&source, old.size(), old.data());
    }
    // Closed before the same path is written again.
    close_file(file);
    if (failed || old[0] != 0xFF || old[1] != 0xD8 || old[2] != 0xFF || (old[3] != 0xE0 && old[3] != 0xE1))
        return true;
    // The length is counted from offset 4, where it is stored, so adding 4 gives the segment's
    // end: a length of 16 puts the insertion at offset 20.
    const size_t insert_at = (size_t(old[4]) << 8 | old[5]) + 4;
    if (insert_at > old.size())
        return true;

    std::vector<uint8_t> bytes;
    // Each chunk adds 18 bytes: marker 2, length 2, signature 12, number and count 2.
    bytes.reserve(old.size() + (size_t)size + 18 * (size_t)chunks);
    bytes.insert(bytes.end(), old.begin(), old.begin() + (ptrdiff_t)insert_at);
    for (int64_t k = 0; k < chunks; k++)
    {
        const int64_t piece = k + 1 < chunks ? jpeg_icc_chunk_bytes : size - jpeg_icc_chunk_bytes * k;
        // The length leaves out the marker: a full piece gives 32,016, stored as 0x7D 0x10.
        const uint8_t head[4] = {0xFF, 0xE2, (uint8_t)((piece + 16) >> 8), (uint8_t)(piece + 16)};
        bytes.insert(bytes.end(), head, head + 4);
        bytes.insert(bytes.end(), (const uint8_t *)"ICC_PROFILE", (const uint8_t *)"ICC_PROFILE" + 12);
        bytes.push_back((uint8_t)(k + 1));
        bytes.push_back((uint8_t)chunks);
        const uint8_t *from = buffer->profile + jpeg_icc_chunk_bytes * k;
        bytes.insert(bytes.end(), from, from + piece);
    }
    bytes.insert(bytes.end(), old.begin() + (ptrdiff_t)insert_at, old.end());
    // The whole file is written anew and replaces the old one only when complete.
    return write_whole_file(path, bytes.data(), bytes.size());
}
