/*
 * Turns the first directory of a TIFF, from an open file or from memory, into an 8-bit buffer with
 * B, G, R byte order and the top file row last. read_tiff drives the steps in a fixed order:
 * read_first_ifd settles the byte order and collects the entries, apply_entries copies the tags
 * into a tiff_layout, check_layout derives and checks the fields that depend on several tags, and
 * read_strips decodes and converts the rows. The functions return true on failure, so steps chain
 * with || and stop at the first bad one. The ICC profile reader shares just the directory step.
 */
#include "files/tiff_decoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/image_reading.h"
#include "image/bit_depth.h"
#include "image/orientation.h"
#include "platform/codecs/image_codec.h"

namespace
{

// Records the reason and returns what set_reader_error gives, so that one return statement both
// reports and fails.
bool tiff_fail(const char16_t *why)
{
    return set_reader_error(why);
}

// These blocks come from malloc and calloc, so they must go back through free and not delete.
// read_tiff_icc_profile also releases such a block to its caller.
struct free_deleter
{
    void operator()(void *p) const { free(p); }
};
typedef std::unique_ptr<uint8_t, free_deleter> owned_bytes;

// Where the bytes come from: an open file or a block of memory.
struct tiff_source : byte_source
{
    // Set by read_first_ifd from the header. get_u16 and get_u32 depend on it, so no number may be
    // read from the source before that.
    bool big_endian;
};

// The bytes 01 02 give 258 in a big-endian file and 513 in a little-endian one.
uint32_t get_u16(const tiff_source *source, const uint8_t *p)
{
    return source->big_endian ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
}

// Each byte that is shifted is widened to unsigned first: a byte of 128 or more shifted by 24 as
// an int would run into the sign bit.
uint32_t get_u32(const tiff_source *source, const uint8_t *p)
{
    return source->big_endian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                              : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// One 12-byte directory entry. The tag, type and count are already in native order, while value
// keeps the file's raw bytes, because how to read them depends on the type.
struct ifd_entry
{
    uint32_t tag;
    uint32_t type;
    uint32_t count;
    uint8_t value[4]; // the value itself, or the offset of the values
};

// Reads the header and the first directory.
bool read_first_ifd(tiff_source *source, std::vector<ifd_entry> *entries)
{
    uint8_t header[8];
    if (read_source_at(source, 0, 8, header))
        return tiff_fail(u"Not a TIFF file");
    // Both letters must agree: II means little-endian, MM big-endian.
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M'))
        return tiff_fail(u"Not a TIFF file");
    source->big_endian = header[0] == 'M';
    // The number is read in the order just chosen, so this also confirms that order: 42 read the
    // wrong way round would be 10752.
    if (get_u16(source, header + 2) != 42)
        return tiff_fail(u"Not a TIFF file");
    // Held in 64 bits so that adding to a 32-bit offset near its limit cannot wrap round.
    const int64_t ifd = get_u32(source, header + 4);
    uint8_t count_bytes[2];
    if (read_source_at(source, ifd, 2, count_bytes))
        return tiff_fail(u"File is truncated");
    const int64_t count = get_u16(source, count_bytes);
    // The count has 16 bits, so this block is at most 65535 * 12 = 786420 bytes even before the
    // read proves that the directory is there.
    std::vector<uint8_t> raw((size_t)count * 12);
    if (read_source_at(source, ifd + 2, count * 12, raw.data()))
        return tiff_fail(u"File is truncated");
    // The caller's list is filled after the whole directory has been read, so a truncated one
    // leaves it as it was.
    entries->resize((size_t)count);
    for (int64_t i = 0; i < count; i++)
    {
        const uint8_t *p = raw.data() + i * 12;
        ifd_entry &e = (*entries)[(size_t)i];
        e.tag = get_u16(source, p);
        e.type = get_u16(source, p + 2);
        e.count = get_u32(source, p + 4);
        memcpy(e.value, p + 8, 4);
    }
    return false;
}

// The whole array of an entry (BYTE, SHORT or LONG, unsigned) when it fits the file; values of
// at most four bytes stand in the entry itself.
bool read_entry_array(const tiff_source *source, const ifd_entry &e, std::vector<uint32_t> *values)
{
    const int size = get_tiff_type_size(e.type);
    if (e.type != 1 && e.type != 3 && e.type != 4)
        return tiff_fail(u"Unsupported TIFF field type");
    // Multiplied in 64 bits, since a count near the 32-bit limit times 4 would wrap to a small
    // size and pass the next test.
    const int64_t bytes = (int64_t)e.count * size;
    // Tested before the allocation, so a damaged count cannot ask for more memory than the file
    // has bytes.
    if (bytes > source->size)
        return tiff_fail(u"File is truncated");
    std::vector<uint8_t> raw((size_t)bytes);
    // An empty array is refused, so after success the callers may read element 0 without a test.
    if (bytes == 0)
        return tiff_fail(u"Malformed TIFF directory entry");
    // Two SHORT values take 4 bytes and are copied from the entry. Three take 6, so the entry then
    // holds their offset instead.
    if (bytes <= 4)
        memcpy(raw.data(), e.value, (size_t)bytes);
    else if (read_source_at(source, get_u32(source, e.value), bytes, raw.data()))
        return tiff_fail(u"File is truncated");
    values->resize(e.count);
    for (uint32_t i = 0; i < e.count; i++)
    {
        const uint8_t *p = raw.data() + (size_t)i * size;
        (*values)[i] = size == 1 ? *p : size == 2 ? get_u16(source, p) : get_u32(source, p);
    }
    return false;
}

// The first value of a BYTE, SHORT or LONG entry, unsigned.
bool get_entry_value(const tiff_source *source, const ifd_entry &e, uint32_t *value)
{
    // With a count of 0 the value bytes mean nothing, so they must not be taken for a number.
    if (e.count < 1)
        return tiff_fail(u"Malformed TIFF directory entry");
    switch (e.type)
    {
    case 1: *value = e.value[0]; return false;
    // A SHORT stands in the first two of the four value bytes in either byte order, so it is read
    // from the start of the field.
    case 3: *value = get_u16(source, e.value); return false;
    case 4: *value = get_u32(source, e.value); return false;
    default: return tiff_fail(u"Unsupported TIFF field type");
    }
}

// Selects the branch of convert_row. check_layout settles it after the whole directory is known,
// since it depends on bits, samples and photometric together.
enum class sample_kind
{
    bilevel,
    gray4,
    gray8,
    gray16,
    palette,
    rgb8,
    rgb16,
};

// What the directory says about the image. apply_entries fills it, check_layout corrects it and
// adds kind, row_bytes and strip_bytes, and read_strips then takes it as consistent. The initial
// values stand for tags that the file leaves out.
struct tiff_layout
{
    int64_t width = 0, height = 0;
    uint32_t bits = 1, samples = 1, compression = 1, photometric = 1, orientation = 1;
    int64_t rows_per_strip = 0;
    bool has_rows_per_strip = false;
    double resolution = 300.0;
    // 2 means per inch and 3 per centimetre; read_tiff converts the latter.
    uint32_t resolution_unit = 2;
    std::vector<uint32_t> strip_offsets, strip_byte_counts;
    std::vector<int64_t> strip_bytes; // what is read of each strip, checked against the file
    // These flags tell an absent tag from one that was read; check_layout treats the two
    // differently.
    bool has_strip_offsets = false, has_strip_byte_counts = false, tiled = false;
    // All reds, then all greens, then all blues, as 16-bit values, with 2^bits of each.
    std::vector<uint32_t> color_map;
    sample_kind kind = sample_kind::bilevel;
    // Packed bytes of one file row, with the last partial byte counted as a whole one.
    int64_t row_bytes = 0;
};

// Judges each tag by itself and refuses values the decoder cannot handle. Rules that join several
// tags wait for check_layout, so the result does not hang on the order of the entries. Tags
// without a case are ignored.
bool apply_entries(const tiff_source *source, const std::vector<ifd_entry> &entries, tiff_layout *t)
{
    for (const ifd_entry &e : entries)
    {
        uint32_t v = 0;
        switch (e.tag)
        {
        case 254:
            if (get_entry_value(source, e, &v))
                return true;
            // 0 is a full image and 1 a reduced one. Larger values carry the page or mask bits and
            // are refused.
            if (v > 1)
                return tiff_fail(u"Unsupported TIFF subfile type");
            break;
        case 255:
            if (get_entry_value(source, e, &v))
                return true;
            if (v != 1)
                return tiff_fail(u"Unsupported TIFF subfile type");
            break;
        case 256:
            if (get_entry_value(source, e, &v))
                return true;
            t->width = v;
            break;
        case 257:
            if (get_entry_value(source, e, &v))
                return true;
            t->height = v;
            break;
        case 258:
        {
            std::vector<uint32_t> bits;
            if (read_entry_array(source, e, &bits))
                return true;
            // One value may stand for all samples, and check_layout then compares it with the
            // sample count. A list of three or four must be all 8 or all 16: 8, 8, 8 passes, while
            // 5, 6, 5 fails.
            if (bits.size() == 1)
            {
                if (bits[0] != 1 && bits[0] != 4 && bits[0] != 8 && bits[0] != 16)
                    return tiff_fail(u"Unsupported TIFF bits per sample");
            }
            else if (bits.size() == 3 || bits.size() == 4)
            {
                for (uint32_t b : bits)
                    if (b != bits[0] || (b != 8 && b != 16))
                        return tiff_fail(u"Unsupported TIFF bits per sample");
            }
            else
                return tiff_fail(u"Unsupported TIFF bits per sample");
            // The values are known to be equal here, so the first speaks for all.
            t->bits = bits[0];
            break;
        }
        case 259:
            if (get_entry_value(source, e, &v))
                return true;
            if (v != 1 && v != 5)
                return tiff_fail(u"Unsupported TIFF compression (only none and LZW are read)");
            t->compression = v;
            break;
        case 262:
            if (get_entry_value(source, e, &v))
                return true;
            // 0 is gray with white as zero, 1 gray with black as zero, 2 RGB and 3 palette. Higher
            // values such as CMYK or YCbCr would need a colour conversion that convert_row does
            // not have.
            if (v > 3)
                return tiff_fail(u"Unsupported TIFF photometric interpretation");
            t->photometric = v;
            break;
        case 266:
            if (get_entry_value(source, e, &v))
                return true;
            // Fill order 1 puts the leftmost pixel in the top bit, which the shifts in convert_row
            // take for granted.
            if (v != 1)
                return tiff_fail(u"Unsupported TIFF fill order");
            break;
        case 273:
            if (read_entry_array(source, e, &t->strip_offsets))
                return true;
            t->has_strip_offsets = true;
            break;
        case 274:
            if (get_entry_value(source, e, &v))
                return true;
            if (v < 1 || v > 8)
                return tiff_fail(u"Invalid TIFF orientation");
            t->orientation = v;
            break;
        case 277:
            if (get_entry_value(source, e, &v))
                return true;
            // With 4 samples the fourth is stepped over in convert_row, so the picture is read as
            // plain RGB.
            if (v != 1 && v != 3 && v != 4)
                return tiff_fail(u"Unsupported TIFF samples per pixel");
            t->samples = v;
            break;
        case 278:
            if (get_entry_value(source, e, &v))
                return true;
            t->rows_per_strip = v;
            t->has_rows_per_strip = true;
            break;
        case 279:
            if (read_entry_array(source, e, &t->strip_byte_counts))
                return true;
            t->has_strip_byte_counts = true;
            break;
        case 282:
        {
            // A RATIONAL is two LONGs, 8 bytes in all, so the entry can hold just its offset and
            // get_entry_value would not do.
            if (e.type != 5 || e.count < 1)
                return tiff_fail(u"Malformed TIFF resolution");
            uint8_t r[8];
            if (read_source_at(source, get_u32(source, e.value), 8, r))
                return tiff_fail(u"File is truncated");
            const uint32_t numerator = get_u32(source, r), denominator = get_u32(source, r + 4);
            // An unusable resolution keeps the default.
            if (numerator && denominator)
                t->resolution = (double)numerator / denominator;
            break;
        }
        case 284:
            if (get_entry_value(source, e, &v))
                return true;
            // convert_row expects the samples of a pixel side by side, which is what value 1 says.
            if (v != 1)
                return tiff_fail(u"Separate colour planes (PlanarConfiguration 2) are not supported");
            break;
        case 296:
            if (get_entry_value(source, e, &v))
                return true;
            t->resolution_unit = v;
            break;
        case 317:
            if (get_entry_value(source, e, &v))
                return true;
            // With a predictor the decoded bytes would be differences between neighbours, not
            // samples, and nothing here adds them up.
            if (v != 1)
                return tiff_fail(u"TIFF files with a predictor are not supported");
            break;
        case 320:
            if (read_entry_array(source, e, &t->color_map))
                return true;
            break;
        // The tile tags are just noted; check_layout refuses the file once the directory is read.
        case 322:
        case 323:
        case 324:
        case 325: t->tiled = true; break;
        default: break;
        }
    }
    return false;
}

// Needs the whole directory applied. It fixes the sample kind, the strip division and the bytes to
// read of each strip, and proves that these lie within the file, so read_strips can work without
// repeating the checks.
bool check_layout(const tiff_source *source, tiff_layout *t)
{
    if (t->tiled || !t->has_strip_offsets)
        return tiff_fail(u"Tiled TIFF files are not supported");
    // Comes before the products of width, height and sample size below, so these start from
    // dimensions that were accepted.
    if (check_image_size(t->width, t->height, pixel_type_rgb24))
        return true;

    const bool palette = t->photometric == 3;
    if (t->samples == 1)
    {
        if (palette)
        {
            if (t->bits == 16)
                return tiff_fail(u"16-bit palette TIFF files are not supported");
            // A palette file is shown in its colours or not at all, never as gray indices.
            if (t->color_map.size() != (size_t)3 << t->bits)
                return tiff_fail(u"Palette TIFF file without a valid colour map");
            // The map now has exactly 3 * 2^bits values, 48 for 4 bits or 768 for 8, so no index
            // that convert_row forms can leave it.
            t->kind = sample_kind::palette;
        }
        else
            t->kind = t->bits == 1   ? sample_kind::bilevel
                      : t->bits == 4 ? sample_kind::gray4
                      : t->bits == 8 ? sample_kind::gray8
                                     : sample_kind::gray16;
    }
    else
    {
        // A single bits value of 1 or 4 passes apply_entries whatever the sample count, so the
        // combination with several samples is caught here.
        if (palette || (t->bits != 8 && t->bits != 16))
            return tiff_fail(u"Unsupported TIFF sample layout");
        t->kind = t->bits == 8 ? sample_kind::rgb8 : sample_kind::rgb16;
    }
    // Rounds up to whole bytes: 10 bilevel pixels need (10 + 7) / 8 = 2 bytes.
    t->row_bytes = ((int64_t)t->width * t->bits * t->samples + 7) / 8;

    // A missing, zero or too large value means one strip for the whole image, and so does a single
    // offset, whatever the tag says. The division below therefore has a divisor of at least 1.
    if (!t->has_rows_per_strip || t->rows_per_strip < 1 || t->rows_per_strip > t->height ||
        t->strip_offsets.size() == 1)
        t->rows_per_strip = t->height;
    // Rounded up: 100 rows at 30 a strip give 129 / 30 = 4 strips, the last with 10 rows.
    const int64_t strips = (t->height + t->rows_per_strip - 1) / t->rows_per_strip;
    if ((int64_t)t->strip_offsets.size() < strips)
        return tiff_fail(u"TIFF file has too few strip offsets");
    // Surplus offsets are dropped, because read_strips takes the length of this list as the number
    // of strips.
    t->strip_offsets.resize((size_t)strips);
    if (strips > 1 && !t->has_strip_byte_counts)
        return tiff_fail(u"TIFF file has several strips but no strip byte counts");
    if (t->has_strip_byte_counts && (int64_t)t->strip_byte_counts.size() < strips)
        return tiff_fail(u"TIFF file has too few strip byte counts");
    // Just one strip can get here without counts. The 0 makes the loop below use the computed size
    // when the strip is uncompressed.
    if (!t->has_strip_byte_counts)
        t->strip_byte_counts.assign(1, (uint32_t)0);
    t->strip_byte_counts.resize((size_t)strips);

    const bool lzw = t->compression == 5;
    // A piece must hold at least one row. Otherwise the division in read_strips would give 0 rows
    // a piece and its loop would not advance.
    if (!lzw && t->row_bytes > tiff_decoder_piece_bytes)
        return tiff_fail(u"TIFF row is too long");
    // Whether to ignore the stated sizes of uncompressed strips. With several strips one wrong
    // count discredits all: two strips that need 1000 bytes each but state 1000 and 900 are both
    // read as 1000. A single strip keeps a smaller count.
    bool computed = !t->has_strip_byte_counts;
    for (int64_t s = 0; s < strips && !lzw && !computed; s++)
    {
        const int64_t rows = s == strips - 1 ? t->height - s * t->rows_per_strip : t->rows_per_strip;
        computed = strips > 1 && t->strip_byte_counts[(size_t)s] != rows * t->row_bytes;
    }
    for (int64_t s = 0; s < strips; s++)
    {
        const int64_t rows = s == strips - 1 ? t->height - s * t->rows_per_strip : t->rows_per_strip;
        const int64_t expected = rows * t->row_bytes;
        int64_t bytes = t->strip_byte_counts[(size_t)s];
        // A count of 0 or one beyond the rows is replaced by the size the rows need. What remains
        // smaller is read as stated, and the rows after it stay 0.
        if (!lzw && (computed || bytes == 0 || bytes > expected))
            bytes = expected;
        // The rows of an uncompressed strip must be in the file, whatever its byte count says.
        const int64_t offset = t->strip_offsets[(size_t)s];
        // The offset is tested first, so the subtraction that follows cannot go below zero.
        if (offset > source->size || (lzw ? bytes : expected) > source->size - offset)
            return tiff_fail(u"File is truncated");
        // An LZW code of at least 9 bits gives at most 4096 bytes, so a strip cannot claim more
        // pixels than its compressed bytes can hold.
        if (lzw && expected > (bytes * 8 / 9 + 1) * 4096)
            return tiff_fail(u"File is truncated");
        // Runs parallel to strip_offsets. For LZW it is the compressed size: a strip of 900 bytes
        // passed the test above with up to (7200 / 9 + 1) * 4096 = 3280896 bytes of pixels.
        t->strip_bytes.push_back(bytes);
    }
    return false;
}

// One file row into one buffer row (B, G, R).
void convert_row(const tiff_layout *t, const uint8_t *in, uint8_t *out, bool big_endian)
{
    const int64_t width = t->width;
    // Positions of the high and low byte within a 16-bit sample. Samples are still in file order
    // here, after LZW expansion too.
    const int hi = big_endian ? 0 : 1, lo = 1 - hi;
    switch (t->kind)
    {
    case sample_kind::bilevel:
        // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
        for (int64_t x = 0; x < width; x++, out += 3)
            out[0] = out[1] = out[2] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        break;
    case sample_kind::gray4:
        // The left pixel of a pair is the high half of the byte. Times 17 spreads 0 to 15 over the
        // full range, as 15 * 17 = 255.
        for (int64_t x = 0; x < width; x++, out += 3)
            out[0] = out[1] = out[2] = (uint8_t)(((in[x >> 1] >> (x & 1 ? 0 : 4)) & 15) * 17);
        break;
    case sample_kind::gray8:
        for (int64_t x = 0; x < width; x++, out += 3)
            out[0] = out[1] = out[2] = in[x];
        break;
    case sample_kind::gray16:
        for (int64_t x = 0; x < width; x++, out += 3, in += 2)
            out[0] = out[1] = out[2] = narrow_16_to_8((uint32_t)(in[hi] << 8 | in[lo]));
        break;
    case sample_kind::palette:
    {
        const size_t n = (size_t)1 << t->bits;
        const uint32_t *map = t->color_map.data();
        for (int64_t x = 0; x < width; x++, out += 3)
        {
            // The depth is 1, 4 or 8 here, so an index does not straddle two bytes. With 4 bits,
            // pixel 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, the low half.
            const int64_t bit = x * t->bits;
            const size_t index = (in[bit >> 3] >> (8 - t->bits - (bit & 7))) & (n - 1);
            // Blue is the third block of the map. For index 5 at 8 bits the three reads are at
            // 517, 261 and 5.
            out[0] = narrow_16_to_8(map[2 * n + index]);
            out[1] = narrow_16_to_8(map[n + index]);
            out[2] = narrow_16_to_8(map[index]);
        }
        break;
    }
    case sample_kind::rgb8:
        // Steps by the sample count, so a fourth sample is passed over.
        for (int64_t x = 0; x < width; x++, out += 3, in += t->samples)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    case sample_kind::rgb16:
        // Two bytes a sample: red starts at 0, green at 2 and blue at 4, while the output wants
        // blue first.
        for (int64_t x = 0; x < width; x++, out += 3, in += 2 * t->samples)
        {
            out[0] = narrow_16_to_8((uint32_t)(in[4 + hi] << 8 | in[4 + lo]));
            out[1] = narrow_16_to_8((uint32_t)(in[2 + hi] << 8 | in[2 + lo]));
            out[2] = narrow_16_to_8((uint32_t)(in[hi] << 8 | in[lo]));
        }
        break;
    }
}

// Relies on check_layout for offsets, sizes and a row that fits one piece. Each piece is read or
// expanded into a zeroed block, inverted if need be, and converted row by row, so the file's
// layout stays out of the pixel buffer.
bool read_strips(const tiff_source *source, const tiff_layout *t, pixel_buffer *buffer)
{
    const bool lzw = t->compression == 5;
    const int64_t strips = (int64_t)t->strip_offsets.size();
    // Counts on through all strips and pieces, because it decides the place of a row in the
    // buffer.
    int64_t file_row = 0;
    for (int64_t s = 0; s < strips; s++)
    {
        const int64_t strip_rows = s == strips - 1 ? t->height - s * t->rows_per_strip : t->rows_per_strip;
        const int64_t offset = t->strip_offsets[(size_t)s];
        int64_t remaining = t->strip_bytes[(size_t)s];
        // An LZW strip is expanded whole, since decode_tiff_lzw keeps no state between calls. A
        // longer uncompressed one is cut at whole rows: with 30000 bytes a row, 8388608 / 30000
        // gives 279 rows a piece.
        const int64_t piece_rows = lzw || strip_rows * t->row_bytes <= tiff_decoder_piece_bytes
                                       ? strip_rows
                                       : tiff_decoder_piece_bytes / t->row_bytes;
        int64_t position = offset;
        for (int64_t done = 0; done < strip_rows; done += piece_rows)
        {
            const int64_t rows = strip_rows - done < piece_rows ? strip_rows - done : piece_rows;
            const int64_t piece_bytes = rows * t->row_bytes;
            // Rows the strip does not fill stay 0.
            owned_bytes piece((uint8_t *)calloc((size_t)piece_bytes, 1));
            if (!piece)
                return tiff_fail(u"Not enough memory");
            if (lzw)
            {
                // At least one byte is asked for, so that a null result can mean nothing but lack
                // of memory.
                owned_bytes packed((uint8_t *)malloc((size_t)(remaining ? remaining : 1)));
                if (!packed)
                    return tiff_fail(u"Not enough memory");
                if (read_source_at(source, offset, remaining, packed.get()))
                    return tiff_fail(u"File is truncated");
                if (decode_tiff_lzw(packed.get(), (size_t)remaining, piece.get(), (size_t)piece_bytes))
                    return true;
            }
            else
            {
                // A strip may hold less than its rows need. Once remaining reaches 0 the later
                // pieces read nothing and stay zero.
                const int64_t n = remaining < piece_bytes ? remaining : piece_bytes;
                if (read_source_at(source, position, n, piece.get()))
                    return tiff_fail(u"File is truncated");
                position += n;
                remaining -= n;
            }
            // White is zero here. Flipping the packed bytes before conversion works alike for 1,
            // 4, 8 and 16 bits, since the complement of a sample is its maximum minus the sample.
            // Rows that the strip left at 0 come out white.
            if (t->photometric == 0)
                for (int64_t i = 0; i < piece_bytes; i++)
                    piece.get()[i] = (uint8_t)~piece.get()[i];
            for (int64_t r = 0; r < rows; r++, file_row++)
                convert_row(t, piece.get() + r * t->row_bytes, buffer->rows[t->height - 1 - file_row],
                            source->big_endian);
        }
    }
    return false;
}

bool read_tiff(tiff_source *source, pixel_buffer *buffer)
{
    std::vector<ifd_entry> entries;
    tiff_layout t;
    // The order matters: each step uses what the one before it filled in, and || stops at the
    // first failure.
    if (read_first_ifd(source, &entries) || apply_entries(source, entries, &t) || check_layout(source, &t))
        return true;
    // 100 dots per centimetre become 254 per inch. Any unit but 3 is taken as per inch.
    const double dpi = t.resolution_unit == 3 ? t.resolution * 2.54 : t.resolution;
    if (alloc_pixel_buffer(buffer, pixel_type_rgb24, (int32_t)t.width, (int32_t)t.height, dpi))
        return tiff_fail(u"Not enough memory");
    if (read_strips(source, &t, buffer))
        return true;
    // A null operation means there is nothing to turn. Otherwise the result goes to a second
    // buffer, and the first is freed once the turn has succeeded; after a failed turn the entry
    // functions free it.
    if (orientation_operation turn = get_orientation_operation((int)t.orientation))
    {
        pixel_buffer turned{};
        if (turn(buffer, &turned))
            return tiff_fail(u"Not enough memory");
        free_pixel_buffer(buffer);
        *buffer = turned;
    }
    return false;
}

} // namespace

// Each table entry is a string stored as a link to a shorter string plus one last byte. Each code
// after the first literal writes its string and adds one entry, built from the previous string and
// the first byte of the current one. A full destination ends the loop, with or without an end
// code.
bool decode_tiff_lzw(const uint8_t *source, size_t source_size, uint8_t *destination, size_t destination_size)
{
    // A stream of the current style opens with the clear code 256, whose top nine bits make the
    // first byte 0x80. The old style packs the low bits first, so the same code gives a 0 byte and
    // then a set low bit.
    if (source_size >= 2 && source[0] == 0 && (source[1] & 1))
        return tiff_fail(u"Old-style TIFF LZW is not supported");
    constexpr uint32_t clear_code = 256, end_code = 257, table_size = 4097;
    // prefix is the entry for all but the last byte, or -1 for a single byte. first and length are
    // stored so that they need no walk down the chain.
    struct entry
    {
        int32_t prefix;
        uint32_t length;
        uint8_t first, last;
    };
    std::unique_ptr<entry[]> table(new (std::nothrow) entry[table_size]);
    if (!table)
        return tiff_fail(u"Not enough memory");
    // Just the single bytes are set up. Entries from 258 on hold nothing until they are added, so
    // a code beyond next must be refused before it is looked up.
    for (uint32_t i = 0; i < 256; i++)
        table[i] = {-1, 1, (uint8_t)i, (uint8_t)i};
    const uint64_t total_bits = (uint64_t)source_size * 8;
    uint64_t bit = 0;
    uint32_t width = 9, next = 258;
    int32_t previous = -1;
    size_t out = 0;
    bool started = false;
    // Gives false when fewer bits than one code are left, and leaves the position alone.
    auto read_code = [&](uint32_t *code)
    {
        if (bit + width > total_bits)
            return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; i++, bit++)
            v = v << 1 | ((source[bit >> 3] >> (7 - (bit & 7))) & 1);
        *code = v;
        return true;
    };
    // Writes the string of a code, cut at the end of the destination.
    auto put_string = [&](uint32_t code)
    {
        // The chain leads from the last byte to the first, so the string is written backwards.
        // Bytes beyond the destination are skipped while the walk goes on.
        const uint32_t length = table[code].length;
        int32_t c = (int32_t)code;
        for (int64_t i = (int64_t)length - 1; i >= 0 && c >= 0; i--)
        {
            if (out + (size_t)i < destination_size)
                destination[out + (size_t)i] = table[c].last;
            c = table[c].prefix;
        }
        // Compared with the room left, so out stops at the end: 8 bytes written of 10 and a string
        // of 5 give 10.
        out = destination_size - out < length ? destination_size : out + length;
    };
    uint32_t code;
    bool ended = false;
    while (out < destination_size && read_code(&code))
    {
        if (code == clear_code)
        {
            // A clear code forgets the added strings and returns to 9 bits. The next code has no
            // predecessor to extend, so it must be a single byte and adds no entry; a second clear
            // code in a row fails too.
            started = true;
            next = 258;
            width = 9;
            if (!read_code(&code))
                break;
            if (code == end_code)
            {
                ended = true;
                break;
            }
            if (code > 255)
                return tiff_fail(u"Malformed LZW data");
            put_string(code);
            previous = (int32_t)code;
            continue;
        }
        if (!started)
            return tiff_fail(u"LZW data does not begin with a clear code");
        if (code == end_code)
        {
            ended = true;
            break;
        }
        // A code equal to next is allowed, though its entry does not exist yet: it is the one
        // about to be built.
        if (code > next || code == clear_code || code == end_code || previous < 0)
            return tiff_fail(u"Malformed LZW data");
        if (next >= table_size)
            return tiff_fail(u"LZW table overflow");
        const entry &p = table[previous];
        // When the code is the new entry itself, its string begins like the previous one. After a
        // clear, the codes 97 and 258 give a, then aa: 258 is a followed by its own first byte.
        const uint8_t first = code == next ? p.first : table[code].first;
        // Stored before put_string, which may have to walk this very entry.
        table[next] = {previous, p.length + 1, p.first, first};
        next++;
        put_string(code);
        previous = (int32_t)code;
        // The width grows one code early: 10 bits start when next reaches 511, although 511 itself
        // would still fit in 9.
        if (next > 2046)
            width = 12;
        else if (next > 1022)
            width = 11;
        else if (next > 510)
            width = 10;
    }
    // The data ran out before the strip's rows did, with no end code to say it was meant: the
    // rest would be rows the file does not hold.
    if (out < destination_size && !ended)
        return tiff_fail(u"LZW strip not terminated with its end code");
    return false;
}

bool read_tiff_memory(const uint8_t *data, size_t size, pixel_buffer *buffer)
{
    free_pixel_buffer(buffer);
    clear_reader_error();
    static const uint8_t none = 0;
    // A file source carries a null data pointer, as in read_tiff_file, so a memory source gets a
    // non-null one even when data is null.
    tiff_source source = {{no_file, data ? data : &none, (int64_t)size}, false};
    if (read_tiff(&source, buffer))
    {
        // A failure may come after some strips were converted; the partial picture is dropped.
        free_pixel_buffer(buffer);
        return true;
    }
    return false;
}

bool read_tiff_file(os_file file, pixel_buffer *buffer)
{
    free_pixel_buffer(buffer);
    clear_reader_error();
    tiff_source source = {{file, nullptr, 0}, false};
    // The size must be known before read_tiff, because the directory and strip checks compare
    // against it. The handle stays open for the caller to close.
    if (get_file_size(file, &source.size) ? tiff_fail(u"File cannot be read") : read_tiff(&source, buffer))
    {
        free_pixel_buffer(buffer);
        return true;
    }
    return false;
}

bool read_tiff_icc_profile(const char16_t *path, uint8_t **profile, int32_t *size)
{
    *profile = nullptr;
    *size = 0;
    clear_reader_error();
    os_file file;
    if (open_file_for_reading(path, &file))
        return tiff_fail(u"File cannot be opened");
    tiff_source source = {{file, nullptr, 0}, false};
    std::vector<ifd_entry> entries;
    bool bad =
        get_file_size(file, &source.size) ? tiff_fail(u"File cannot be read") : read_first_ifd(&source, &entries);
    // Goes through the whole directory; if the tag occurs more than once, the last good one stays.
    for (size_t i = 0; i < entries.size() && !bad; i++)
    {
        const ifd_entry &e = entries[i];
        if (e.tag != 34675 || e.count == 0)
            continue;
        // The profile must consist of single bytes, fit the signed size it is returned with, and
        // be no longer than the file, all before memory is asked for.
        if (get_tiff_type_size(e.type) != 1 || e.count > (uint32_t)INT32_MAX || e.count > source.size)
        {
            bad = tiff_fail(u"Malformed ICC profile tag");
            break;
        }
        owned_bytes bytes((uint8_t *)malloc(e.count));
        if (!bytes)
            bad = tiff_fail(u"Not enough memory");
        else if (e.count <= 4)
            memcpy(bytes.get(), e.value, e.count);
        else if (read_source_at(&source, get_u32(&source, e.value), e.count, bytes.get()))
            bad = tiff_fail(u"File is truncated");
        if (!bad)
        {
            // Frees the copy from an earlier entry with the same tag before the new one takes its
            // place.
            free(*profile);
            *profile = bytes.release();
            *size = (int32_t)e.count;
        }
    }
    // The loop leaves by break or through its condition and does not return, so the file is closed
    // on failure too.
    close_file(file);
    if (bad)
    {
        // A bad later entry also discards a profile already found, so failure leaves null and 0.
        free(*profile);
        *profile = nullptr;
        *size = 0;
    }
    return bad;
}
