// A bounded reader of TIFF-structured directories: the first directory of a block with its
// EXIF and GPS directories, each entry typed as the imaging component types its values.
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/image_codec.h"

namespace
{

// Limits that keep a damaged or hostile block from costing more than a real one could.
constexpr uint32_t max_entries_per_directory = 4096;
// An entry can claim up to 4294967295 elements of 8 bytes, about 32 GiB. A value above this limit
// is skipped and the entries after it are still read.
constexpr uint64_t max_value_bytes = uint64_t(256) << 20;
// This limit covers the first, EXIF and GPS directories together, because one directory_reader
// serves all three.
constexpr uint64_t max_total_bytes = uint64_t(512) << 20;

// A view of either a memory block or an open file. It owns neither, so the caller keeps the memory
// or descriptor valid while reading.
struct metadata_source
{
    const uint8_t *data; // memory, or null for the descriptor
    int fd;
    uint64_t size;
    // The public functions pass false here; read_metadata sets the real order in its own copy once
    // it has seen the header.
    bool big_endian;
};

// Returns true on failure, like the other bool readers here. After a failed file read, dest may
// already hold part of the data.
bool read_at(const metadata_source *source, uint64_t offset, uint64_t count, void *dest)
{
    // Subtracting instead of adding keeps a huge offset or count from wrapping. With size 100,
    // offset 96 and count 8, the test is 8 > 4 and the read is refused.
    if (offset > source->size || count > source->size - offset)
        return true;
    if (source->data)
    {
        memcpy(dest, source->data + offset, count);
        return false;
    }
    uint8_t *out = (uint8_t *)dest;
    while (count > 0)
    {
        // pread may deliver less than asked, hence the loop, and it leaves the descriptor's own
        // position alone. An early end of file, such as a file that shrank after fstat, counts as
        // failure like an error does.
        ssize_t n = pread(source->fd, out, count, (off_t)offset);
        if (n <= 0)
            return true;
        out += n;
        offset += (uint64_t)n;
        count -= (uint64_t)n;
    }
    return false;
}

// Building the number from single bytes makes the result independent of the host's byte order and
// of the alignment of p.
uint16_t get16(const metadata_source *source, const uint8_t *p)
{
    return source->big_endian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t get32(const metadata_source *source, const uint8_t *p)
{
    return source->big_endian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The value type of an entry as the imaging component gives it.
uint16_t get_value_type(uint16_t type, uint32_t count)
{
    // Types 2 and 7 never take this flag, since their count is a length in bytes and not a number
    // of separate values.
    const uint16_t vector = count > 1 ? VT_VECTOR : 0;
    switch (type)
    {
    case 1: return VT_UI1 | vector;
    case 2: return VT_LPSTR;
    case 3: return VT_UI2 | vector;
    case 4: return VT_UI4 | vector;
    case 5: return VT_UI8 | vector;
    case 6: return VT_I1 | vector;
    case 7: return VT_BLOB;
    case 8: return VT_I2 | vector;
    case 9: return VT_I4 | vector;
    case 10: return VT_I8 | vector;
    case 11: return VT_R4 | vector;
    case 12: return VT_R8 | vector;
    default: return VT_UNKNOWN;
    }
}

// An item found but not yet published. It keeps an offset because storage can move each time it
// grows, which would leave a pointer dangling.
struct pending_item
{
    uint16_t tag;
    uint16_t vt;
    uint32_t count;
    uint64_t offset; // into the storage
};

struct directory_reader
{
    const metadata_source *source;
    // Its size stays a multiple of 8, so each value starts on an 8-byte step from the beginning.
    std::vector<uint8_t> storage;
    // Counts the bytes of values kept, without their padding.
    uint64_t total = 0;
};

// Tags that point at nested directories: the component gives them as nested readers.
bool is_directory_pointer(uint16_t tag)
{
    // read_directory follows the first two tags alone, but leaves the entries of all four out of
    // the items.
    return tag == 34665 || tag == 34853 || tag == 40965 || tag == 330;
}

// Reads one directory; the offsets of its EXIF and GPS directories go to the pointers.
void read_directory(directory_reader *reader, uint64_t offset, std::vector<pending_item> *items, uint32_t *exif,
                    uint32_t *gps)
{
    const metadata_source *source = reader->source;
    uint8_t head[2];
    // Failure is not reported: an unreadable directory yields no items, and one cut short keeps
    // those found before the cut.
    if (read_at(source, offset, 2, head))
        return;
    uint32_t count = get16(source, head);
    if (count > max_entries_per_directory)
        count = max_entries_per_directory;
    for (uint32_t i = 0; i < count; i++)
    {
        uint8_t entry[12];
        // An entry has 12 bytes: tag, type, 32-bit count, then the value or its offset. For a
        // directory at 8, entry 3 starts at 8 + 2 + 36 = 46.
        if (read_at(source, offset + 2 + 12 * uint64_t(i), 12, entry))
            return;
        const uint16_t tag = get16(source, entry);
        const uint16_t type = get16(source, entry + 2);
        const uint32_t n = get32(source, entry + 4);
        // Nested directories are read with null pointers here, so the descent stops after one
        // level and directories that point at each other cannot cause a loop. If the tag repeats,
        // the last entry wins.
        if (tag == 34665 && exif && (type == 4 || type == 13) && n >= 1)
            *exif = get32(source, entry + 8);
        if (tag == 34853 && gps && (type == 4 || type == 13) && n >= 1)
            *gps = get32(source, entry + 8);
        const int size = get_tiff_type_size(type);
        if (size == 0 || n == 0 || is_directory_pointer(tag) || type == 13)
            continue;
        // The 64-bit product cannot overflow, even for the largest count times 8.
        const uint64_t bytes = uint64_t(n) * uint64_t(size);
        if (bytes > max_value_bytes || reader->total + bytes > max_total_bytes)
            continue;
        // A value outside the block is skipped before anything is allocated for it.
        const uint64_t value_offset = get32(source, entry + 8);
        // Values of up to 4 bytes sit in the entry itself, so for them the field is no offset and
        // must not be checked as one.
        if (bytes > 4 && (value_offset > source->size || bytes > source->size - value_offset))
            continue;
        // The size is rounded up to a multiple of 8 after adding the spare byte: a 5-byte value at
        // 16 ends at 21 and storage grows to 24, while an 8-byte value at 0 takes 16.
        const uint64_t at = reader->storage.size();
        // One spare zero byte ends every value, so texts are terminated.
        reader->storage.resize((at + bytes + 1 + 7) & ~uint64_t(7), 0);
        // A short value fills its field from the first byte in both byte orders, so it is copied
        // raw and converted below with the long ones.
        bool bad = bytes <= 4 ? (memcpy(reader->storage.data() + at, entry + 8, bytes), false)
                              : read_at(source, value_offset, bytes, reader->storage.data() + at);
        if (bad)
        {
            // Gives the space back, so the next value takes the same aligned offset.
            reader->storage.resize(at);
            continue;
        }
        reader->total += bytes;
        uint8_t *value = reader->storage.data() + at;
        // To host order: elements of 2 and 4 bytes, rationals as numerator low, denominator high.
        if (size == 2)
            for (uint32_t k = 0; k < n; k++)
            {
                uint16_t v = get16(source, value + 2 * k);
                memcpy(value + 2 * k, &v, 2);
            }
        else if (size == 4)
            for (uint32_t k = 0; k < n; k++)
            {
                uint32_t v = get32(source, value + 4 * k);
                memcpy(value + 4 * k, &v, 4);
            }
        else if (size == 8 && type != 12)
            for (uint32_t k = 0; k < n; k++)
            {
                // Both halves are read before the copy overwrites them. Big-endian bytes 00 00 00
                // 01 00 00 00 32 become the pair 1, 50.
                uint32_t parts[2] = {get32(source, value + 8 * k), get32(source, value + 8 * k + 4)};
                memcpy(value + 8 * k, parts, 8);
            }
        else if (type == 12 && source->big_endian)
            for (uint32_t k = 0; k < n; k++)
                for (int b = 0; b < 4; b++)
                    std::swap(value[8 * k + b], value[8 * k + 7 - b]);
        uint32_t element_count = n;
        // A text's count becomes its length up to the first zero: "Hello" stored with its
        // terminator has n = 6 and gives 5. Without a terminator, strnlen stops at n.
        if (type == 2)
            element_count = (uint32_t)strnlen((const char *)value, n);
        items->push_back({tag, get_value_type(type, n), element_count, at});
    }
}

// Appends one directory's items to the common list. The block's items pointer stays null until
// read_metadata has the final array.
void make_block(const std::vector<pending_item> &pending, codec_metadata_block *block,
                std::vector<codec_metadata_item> *all)
{
    block->count = (int32_t)pending.size();
    block->items = nullptr;
    for (const pending_item &p : pending)
    {
        codec_metadata_item item = {};
        char text[24];
        snprintf(text, sizeof text, "/{ushort=%u}", (unsigned)p.tag);
        for (int i = 0; text[i]; i++)
            item.name[i] = (char16_t)text[i];
        // The data field carries an offset for now; read_metadata turns it into an address once
        // the storage has its final place.
        item.value = {p.vt, p.count, (const uint8_t *)(uintptr_t)p.offset};
        all->push_back(item);
    }
}

// Fails on an unreadable or foreign header or when memory runs out, leaving the metadata empty.
// Damage further inside just means fewer items.
bool read_metadata(const metadata_source *header_source, codec_metadata *metadata)
{
    *metadata = {};
    uint8_t header[8];
    if (read_at(header_source, 0, 8, header))
        return true;
    metadata_source source = *header_source;
    if (header[0] == 'I' && header[1] == 'I')
        source.big_endian = false;
    else if (header[0] == 'M' && header[1] == 'M')
        source.big_endian = true;
    else
        return true;
    if (get16(&source, header + 2) != 42)
        return true;

    directory_reader reader;
    reader.source = &source;
    std::vector<pending_item> ifd, exif, gps;
    uint32_t exif_offset = 0, gps_offset = 0;
    read_directory(&reader, get32(&source, header + 4), &ifd, &exif_offset, &gps_offset);
    if (exif_offset)
        read_directory(&reader, exif_offset, &exif, nullptr, nullptr);
    if (gps_offset)
        read_directory(&reader, gps_offset, &gps, nullptr, nullptr);

    std::vector<codec_metadata_item> all;
    make_block(ifd, &metadata->ifd, &all);
    make_block(exif, &metadata->exif, &all);
    make_block(gps, &metadata->gps, &all);
    // The extra byte, like the extra item below, keeps the request above zero, so a null result
    // always means that memory ran out.
    metadata->storage = (uint8_t *)malloc(reader.storage.size() + 1);
    codec_metadata_item *items = (codec_metadata_item *)malloc(sizeof(codec_metadata_item) * (all.size() + 1));
    if (!metadata->storage || !items)
    {
        free(metadata->storage);
        free(items);
        *metadata = {};
        return true;
    }
    if (!reader.storage.empty())
        memcpy(metadata->storage, reader.storage.data(), reader.storage.size());
    for (size_t i = 0; i < all.size(); i++)
    {
        items[i] = all[i];
        items[i].value.data = metadata->storage + (uintptr_t)all[i].value.data;
    }
    metadata->ifd.items = items;
    // The three blocks share one array, in the order of the make_block calls above. With 10 items
    // in the first and 20 in EXIF, GPS starts at item 30.
    metadata->exif.items = items + metadata->ifd.count;
    metadata->gps.items = items + metadata->ifd.count + metadata->exif.count;
    return false;
}

} // namespace

bool read_codec_metadata(const uint8_t *data, size_t size, codec_metadata *metadata)
{
    // Null data becomes a block of size 0 whose pointer is not null, so read_at stays on the
    // memory path and the header read fails.
    metadata_source source = {data ? data : (const uint8_t *)"", -1, data ? size : 0, false};
    return read_metadata(&source, metadata);
}

bool read_codec_metadata_file(int fd, codec_metadata *metadata)
{
    struct stat status;
    // Pipes and devices are refused, because reading needs a known size and positioned access.
    if (fstat(fd, &status) || !S_ISREG(status.st_mode))
    {
        *metadata = {};
        return true;
    }
    metadata_source source = {nullptr, fd, (uint64_t)status.st_size, false};
    return read_metadata(&source, metadata);
}

void free_codec_metadata(codec_metadata *metadata)
{
    // The first block's pointer is the start of the array all blocks share, so the other two must
    // not be freed. Clearing the struct makes a second call harmless.
    free(metadata->ifd.items);
    free(metadata->storage);
    *metadata = {};
}

// The result points into the metadata and lasts no longer than it does. An unknown path gives
// null.
const codec_metadata_block *find_codec_metadata_block(const codec_metadata *metadata, const char16_t *path)
{
    if (!metadata || !path)
        return nullptr;
    std::u16string p = path;
    // Drops the five characters of the prefix, so "/app1/ifd/exif" and "/ifd/exif" find the same
    // block.
    if (p.rfind(u"/app1", 0) == 0)
        p = p.substr(5);
    if (p == u"/ifd")
        return &metadata->ifd;
    if (p == u"/ifd/exif")
        return &metadata->exif;
    if (p == u"/ifd/gps")
        return &metadata->gps;
    return nullptr;
}

// Gives the bytes per element, or 0 for an unknown type, which read_directory takes as a reason to
// skip the entry.
int get_tiff_type_size(uint32_t type)
{
    switch (type)
    {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}
