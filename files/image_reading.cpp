/*
 * Holds the checks and messages that image readers share. The reason for a failure and the note of
 * damage are kept per thread, so readers on different threads do not mix them. Size checks report
 * through the same reason text, and byte reads hide whether the source is memory or a file.
 */
#include "files/image_reading.h"

#include <cstring>

#include "foundation/format_text.h"
#include "foundation/memory_check.h"
#include "image/pixel_buffer.h"

namespace
{
// Only the pointer is kept, so the text must outlive its last use. A text in made_reason lasts
// until this thread makes the next one.
thread_local const char16_t *reader_error = u"";
thread_local const char16_t *reader_damage = nullptr;
// Reasons made for one read (how much memory an image needs).
thread_local char16_t made_reason[200];
}

bool check_image_size(int64_t width, int64_t height, uint32_t pixel_type)
{
    if (width < 1 || height < 1)
        return set_reader_error(u"The image has no pixels");
    if (width > INT32_MAX || height > INT32_MAX)
        return set_reader_error(u"The image is too wide or too tall");
    // Both sides are below 2^31, so the product cannot overflow 64 bits.
    if (width * height > max_image_pixels)
        return set_reader_error(u"The image has more than 1,000,000,000 pixels");
    if (pixel_type == pixel_type_none)
        return false;
    int64_t row_bytes = get_pixel_row_bytes(pixel_type, width);
    if (row_bytes <= 0)
        return set_reader_error(u"The image rows are too long");
    // Dividing first keeps the product below from overflowing.
    if (row_bytes > INT64_MAX / height)
        return set_reader_error(u"The image is too large");
    if (exceeds_available_memory(row_bytes * height))
    {
        const int64_t megabyte = int64_t(1) << 20;
        // The need is rounded up and the available memory down, so one byte over 5 MB is shown as
        // 6 MB.
        format_text(made_reason, 200, u"Not enough memory: the image needs %d MB and %d MB are available",
                    int((row_bytes * height + megabyte - 1) / megabyte), int(get_available_memory() / megabyte));
        return set_reader_error(made_reason);
    }
    return false;
}

bool set_reader_error(const char16_t *text)
{
    reader_error = text ? text : u"";
    return true;
}

const char16_t *get_reader_error()
{
    return reader_error;
}

void clear_reader_error()
{
    reader_error = u"";
    reader_damage = nullptr;
}

void set_reader_damage(const char16_t *text)
{
    reader_damage = text;
}

const char16_t *get_reader_damage()
{
    return reader_damage;
}

bool read_source_at(const byte_source *source, int64_t offset, int64_t count, void *dest)
{
    // The offset is checked first, so the subtraction cannot go negative; adding offset and count
    // instead could overflow.
    if (offset < 0 || count < 0 || offset > source->size || count > source->size - offset)
        return true;
    if (count == 0)
        return false;
    if (source->data)
    {
        memcpy(dest, source->data + offset, (size_t)count);
        return false;
    }
    if (seek_file(source->file, offset))
        return true;
    uint8_t *out = (uint8_t *)dest;
    // A read may bring fewer bytes than asked, so n is taken as the count that came.
    while (count > 0)
    {
        size_t n = (size_t)count;
        if (read_file(source->file, &n, out) != file_read::data || n == 0)
            return true;
        out += n;
        count -= (int64_t)n;
    }
    return false;
}
