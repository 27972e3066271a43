/*
 * Encodes pixel buffers as JPEG or TIFF files and adds a reduced image to an existing TIFF. The
 * writers map the buffer's type to a codec format, refuse types they have no mapping for before a
 * file is opened, and let the encoder pull rows through get_top_down_row. Output goes through a
 * file_write: begun first, filled by the encoder, and completed by finish_file_write, which a
 * failed encode never reaches.
 */
#include "files/wic_writers.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/progress_popup.h"
#include "image/pixel_convert.h"
#include "image/row_jobs.h"
#include "platform/codecs/image_codec.h"

namespace
{

// Frees a converted copy on every exit.
struct work_buffer
{
    // Starts zeroed, so the destructor also runs correctly when no conversion was needed.
    pixel_buffer pixels = {};
    ~work_buffer() { free_pixel_buffer(&pixels); }
};

// Rows of the picture from the top: the buffer's last row first.
const uint8_t *get_top_down_row(void *context, int32_t y)
{
    const pixel_buffer *buffer = (const pixel_buffer *)context;
    // With height 4, y = 0 gives rows[3] and y = 3 gives rows[0]; y must stay within 0..height -
    // 1.
    return buffer->rows[buffer->height - 1 - y];
}

double get_written_resolution(const pixel_buffer *buffer)
{
    if (buffer->resolution > 0)
        return buffer->resolution;
    report_warning(u"Illegal image dpi -- will be set to 72.0");
    return 72.0;
}

// Why an encoder failed: the system's reason when a write failed, else the encoder's own.
bool note_encode_failure(const char16_t *why)
{
    // Only meaningful if the caller sets errno to 0 just before encoding; a stale value would be
    // taken for a write failure. write_tiff hands this result on as its own, where true means
    // failure.
    return errno ? note_file_error() : note_file_reason(why);
}

} // namespace

outcome write_jpeg_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile, double quality, int chroma)
{
    work_buffer work;
    // Points either at the caller's buffer or at work.pixels, so work must live until the encoder
    // has returned.
    const pixel_buffer *written = buffer;
    switch (buffer->type)
    {
    case pixel_type_bilevel:
        beep();
        // Asked before the file is opened, so declining leaves whatever is at path alone.
        if (show_message_box(frame_window, u"Cannot save binary images as JPEG\nSave as 8-bit black and white?",
                             u"Warning", MB_OKCANCEL) != IDOK)
            return outcome::cancelled;
        if (convert_bilevel_to_gray8(buffer, &work.pixels))
            return outcome::failed;
        written = &work.pixels;
        break;
    case pixel_type_gray16:
        if (convert_gray16_to_gray8(buffer, &work.pixels))
            return outcome::failed;
        written = &work.pixels;
        break;
    case pixel_type_rgb48:
        if (convert_rgb48_to_rgb24(buffer, &work.pixels))
            return outcome::failed;
        written = &work.pixels;
        break;
    case pixel_type_gray8:
    case pixel_type_rgb24: break;
    default: return outcome::failed;
    }
    // Horizontal and vertical factors in the order of the jpeg_chroma constants: 4:2:0, 4:2:2,
    // 4:4:4, 4:4:0. A choice outside 0..3 falls back to 4:2:0.
    static const int sampling[4][2] = {{2, 2}, {2, 1}, {1, 1}, {1, 2}};
    const int choice = chroma >= 0 && chroma <= 3 ? chroma : 0;
    const int level = round_to_int(quality);
    jpeg_encode_options options = {};
    // Clamped after rounding: 130 becomes 100 and -5 becomes 0.
    options.quality = level < 0 ? 0 : level > 100 ? 100 : level;
    options.h_sampling = sampling[choice][0];
    options.v_sampling = sampling[choice][1];
    // Resolution and profile are taken from written, so after a conversion the copy's values reach
    // the file, not the caller's.
    options.resolution = get_written_resolution(written);
    options.run_bands = run_image_rows;
    if (!no_profile && written->profile && written->profile_size > 0)
    {
        // The options only borrow the profile's memory, which has to stay valid until encode_jpeg
        // returns.
        options.profile = written->profile;
        options.profile_size = written->profile_size;
    }

    file_write write;
    if (begin_file_write(path, &write))
        return outcome::failed;
    const char16_t *why = u"";
    const codec_format format = written->type == pixel_type_gray8 ? codec_format::gray8 : codec_format::bgr24;
    // Cleared after begin_file_write, so that only the encoding itself can set what
    // note_encode_failure looks at.
    errno = 0;
    if (encode_jpeg(write.file, written->width, written->height, format, &options, get_top_down_row, (void *)written,
                    &why))
    {
        note_encode_failure(why);
        return outcome::failed;
    }
    return finish_file_write(&write) ? outcome::failed : outcome::ok;
}

namespace
{

// True on failure. No depth conversion happens here: the five accepted types are written as they
// are, 16-bit ones included.
bool write_tiff(const char16_t *path, const pixel_buffer *buffer, bool no_profile, int compression)
{
    codec_format format;
    switch (buffer->type)
    {
    case pixel_type_bilevel: format = codec_format::black_white; break;
    case pixel_type_gray8: format = codec_format::gray8; break;
    case pixel_type_gray16: format = codec_format::gray16; break;
    case pixel_type_rgb24: format = codec_format::bgr24; break;
    case pixel_type_rgb48: format = codec_format::bgr48; break;
    default: return true;
    }
    // Values of the TIFF Compression tag, indexed by the tiff_compression constants: 1 for none, 5
    // for LZW, 8 for Deflate. Any other choice is written uncompressed.
    static const int codes[3] = {1, 5, 8};
    tiff_encode_options options = {};
    options.compression = compression >= 0 && compression <= 2 ? codes[compression] : 1;
    options.resolution = get_written_resolution(buffer);
    if (!no_profile && buffer->profile && buffer->profile_size > 0)
    {
        options.profile = buffer->profile;
        options.profile_size = buffer->profile_size;
    }
    file_write write;
    if (begin_file_write(path, &write))
        return true;
    const char16_t *why = u"";
    errno = 0;
    if (encode_tiff(write.file, buffer->width, buffer->height, format, &options, get_top_down_row, (void *)buffer,
                    &why))
        return note_encode_failure(why);
    return finish_file_write(&write);
}

} // namespace

bool add_tiff_reduced_image(const char16_t *path, const pixel_buffer *small)
{
    codec_format format;
    switch (small->type)
    {
    case pixel_type_gray8: format = codec_format::gray8; break;
    case pixel_type_rgb24: format = codec_format::bgr24; break;
    default: return true;
    }
    // A buffer without pixel rows is refused before the file is touched.
    if (!small->rows)
        return true;
    open_file_holder source;
    int64_t size = 0;
    if (open_file_for_reading(path, &source.file) || get_file_size(source.file, &size))
        return true;
    file_write write;
    if (begin_file_write(path, &write))
        return true;
    // Copies in pieces of 1 MiB: a file of 2.5 MiB takes two full pieces and one of half a MiB, if
    // no read comes up short.
    std::vector<uint8_t> chunk(size_t(1) << 20);
    for (int64_t at = 0; at < size;)
    {
        // count goes in as the size wanted and is then used as the size read, so a short read
        // moves at by what arrived. A read of zero bytes counts as failure, as the loop would
        // otherwise never end.
        size_t count = size_t(std::min<int64_t>(int64_t(chunk.size()), size - at));
        if (read_file(source.file, &count, chunk.data()) != file_read::data || count == 0 ||
            write_file(write.file, count, chunk.data()))
            return true;
        at += int64_t(count);
    }
    const char16_t *why = u"";
    // Runs only once the whole source has been copied, since the new directory is added to a
    // complete TIFF.
    if (append_tiff_reduced_image(write.file, small->width, small->height, format, get_top_down_row, (void *)small,
                                  &why))
        return true;
    return finish_file_write(&write);
}

bool write_tiff_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile, int compression)
{
    char16_t status[message_buffer_size];
    format_text(status, message_buffer_size, u"Saving File: %s", path ? path : u"");
    popup_show_status(status);
    // The work sits in a function of its own so that its many early returns all come back here and
    // the status popup is hidden whatever the result.
    const bool failed = write_tiff(path, buffer, no_profile, compression);
    popup_hide_status();
    return failed;
}
