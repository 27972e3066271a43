// Camera raw files through LibRaw: opening, unpacking, developing with the camera's white
// balance and no brightening, then one copy of the top-down memory image into a buffer whose
// rows run upward, and the EXIF and GPS tags Raw Develop reads.

#include "raw/raw_reader.h"

#include <libraw/libraw.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/file_errors.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "platform/unicode.h"

namespace
{

// LibRaw's processor: recycled and destroyed on every path out of the reader.
struct raw_processor
{
    std::unique_ptr<LibRaw> processor = std::make_unique<LibRaw>(0);
    bool opened = false;
    ~raw_processor()
    {
        // The destructor body runs before the member is destroyed, so the processor is still alive
        // here. After a failed open the flag stays false and the processor is destroyed without a
        // recycle.
        if (opened)
            processor->recycle();
    }
};

bool raw_add_text_tag(pixel_buffer *buffer, int32_t tag_id, const char *text)
{
    const size_t length = std::strlen(text);
    // An empty text is no failure: the tag is left out and false lets the caller go on to the next
    // one.
    if (length == 0)
        return false;
    return add_metadata_tag(buffer, tag_id, tag_type_ascii, static_cast<int32_t>(length), text);
}

// Not recorded (0) writes no tag, so no x/0 reaches the tag list.
bool raw_add_rational_tag(pixel_buffer *buffer, int32_t tag_id, double value)
{
    uint32_t pair[2];
    // True from make_raw_rational means there is nothing to record, which counts as success here.
    if (make_raw_rational(value, pair))
        return false;
    return add_metadata_tag(buffer, tag_id, tag_type_rational, 1, pair);
}

bool raw_add_date_tag(pixel_buffer *buffer, time_t timestamp)
{
    std::tm local{};
    // A time that cannot be broken down into local time leaves the date out without failing the
    // read.
    if (!localtime_r(&timestamp, &local))
        return false;
    char16_t wide[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 stand for March 2024.
    format_text(wide, u"%4zd:%2zd:%2zd %2zd:%2zd:%2zd", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
    char narrow[64];
    convert_to_narrow(wide, narrow, sizeof narrow);
    return add_metadata_tag(buffer, 306, tag_type_ascii, static_cast<int32_t>(std::strlen(narrow)), narrow);
}

bool raw_add_gps_tags(pixel_buffer *buffer, const libraw_gps_info_t &gps)
{
    // Three zero longitude parts are taken as no recorded position, and none of the four tags is
    // written.
    if (gps.longitude[0] == 0 && gps.longitude[1] == 0 && gps.longitude[2] == 0)
        return false;
    // Writes three numerator and denominator pairs. The last part keeps four decimals, the others
    // two: 12.5 seconds becomes 125000/10000.
    auto coordinate = [](const float values[3], uint32_t out[6])
    {
        out[0] = static_cast<uint32_t>(round_to_int(values[0] * 100.0));
        out[1] = 100;
        out[2] = static_cast<uint32_t>(round_to_int(values[1] * 100.0));
        out[3] = 100;
        out[4] = static_cast<uint32_t>(round_to_int(values[2] * 10000.0));
        out[5] = 10000;
    };
    uint32_t longitude[6];
    uint32_t latitude[6];
    coordinate(gps.longitude, longitude);
    coordinate(gps.latitude, latitude);
    // The letter and its closing zero make up the two characters counted in the tag.
    const char longitude_ref[2] = {gps.longref, 0};
    const char latitude_ref[2] = {gps.latref, 0};
    return add_metadata_tag(buffer, 4, tag_type_rational, 3, longitude) ||
           add_metadata_tag(buffer, 3, tag_type_ascii, 2, longitude_ref) ||
           add_metadata_tag(buffer, 2, tag_type_rational, 3, latitude) ||
           add_metadata_tag(buffer, 1, tag_type_ascii, 2, latitude_ref);
}

bool raw_add_tags(pixel_buffer *buffer, const libraw_data_t &data)
{
    const uint32_t iso = static_cast<uint32_t>(round_to_int(data.other.iso_speed));
    // Each call returns true on failure, so the chain stops at the first one that fails and the
    // caller drops the whole image. A value that is merely absent returns false and the chain goes
    // on.
    return raw_add_date_tag(buffer, data.other.timestamp) ||
           raw_add_rational_tag(buffer, 37386, data.other.focal_len) ||
           raw_add_rational_tag(buffer, 33437, data.other.aperture) ||
           raw_add_rational_tag(buffer, 33434, data.other.shutter) ||
           add_metadata_tag(buffer, 34855, tag_type_long, 1, &iso) || raw_add_text_tag(buffer, 271, data.idata.make) ||
           raw_add_text_tag(buffer, 272, data.idata.model) || raw_add_text_tag(buffer, 42035, data.lens.LensMake) ||
           raw_add_text_tag(buffer, 42036, data.lens.Lens) || raw_add_gps_tags(buffer, data.other.parsed_gps);
}

uint32_t raw_pixel_type(int colors, int bits)
{
    // Only one or three channels of 8 or 16 bits have a buffer type; any other layout, such as
    // four colours, makes the read fail.
    if (colors == 1)
        return bits == 8 ? pixel_type_gray8 : bits == 16 ? pixel_type_gray16 : pixel_type_none;
    if (colors == 3)
        return bits == 8 ? pixel_type_rgb24 : bits == 16 ? pixel_type_rgb48 : pixel_type_none;
    return pixel_type_none;
}

// LibRaw's reason ("Unsupported file format or not RAW file") for the message of the read;
// true.
bool note_libraw_error(int code)
{
    const char *text = libraw_strerror(code);
    return note_file_reason(utf8_to_utf16(text && text[0] ? text : "LibRaw cannot read the file").c_str());
}

} // namespace

bool make_raw_rational(double value, uint32_t pair[2])
{
    // Written as a negated test so that NaN is turned away along with zero and negative values.
    // The pair is then left unset.
    if (!(value > 0))
        return true;
    if (value >= 1.0)
    {
        // 2.8 becomes 280/100.
        pair[0] = static_cast<uint32_t>(round_to_int(value * 100.0));
        pair[1] = 100;
    }
    else
    {
        // Below 1 the precision goes into the denominator: 0.004 becomes 100/25000, where the form
        // above would round its numerator 0.4 down to 0.
        pair[0] = 100;
        pair[1] = static_cast<uint32_t>(round_to_int(100.0 / value));
    }
    return false;
}

bool read_raw_image(const char16_t *path, pixel_buffer *buffer)
{
    // LibRaw takes the path as the system's own bytes: UTF-8.
    char narrow[4096];
    if (convert_to_narrow(path, narrow, sizeof narrow))
        return true;
    raw_processor raw;
    LibRaw &processor = *raw.processor;
    if (const int code = processor.open_file(narrow); code != LIBRAW_SUCCESS)
        return note_libraw_error(code);
    // Set only once the open has succeeded; from here every return recycles the processor.
    raw.opened = true;
    libraw_output_params_t &params = processor.imgdata.params;
    // The output settings must be in place before dcraw_process, which applies them.
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_camera_wb = 1;
    params.highlight = 0;
    params.use_auto_wb = 0;
    if (const int code = processor.unpack(); code != LIBRAW_SUCCESS)
        return note_libraw_error(code);
    if (const int code = processor.dcraw_process(); code != LIBRAW_SUCCESS)
        return note_libraw_error(code);
    int width = 0;
    int height = 0;
    int colors = 0;
    int bits = 0;
    // Asked after developing, since the buffer must match the developed picture.
    processor.get_mem_image_format(&width, &height, &colors, &bits);
    const uint32_t type = raw_pixel_type(colors, bits);
    if (type == pixel_type_none)
        return true;
    // The picture is built in a local buffer, so a failure at any step leaves the caller's image
    // as it was.
    pixel_buffer developed{};
    // LibRaw fills the picture in one call with a fixed row stride, so the rows must lie in one
    // block.
    if (alloc_pixel_buffer_contiguous(&developed, type, width, height, 300.0, true))
        return true;
    // With the rows reversed, the top line (row height - 1) is first in memory.
    if (processor.copy_mem_image(developed.rows[height - 1], developed.row_bytes, 1) != LIBRAW_SUCCESS ||
        raw_add_tags(&developed, processor.imgdata))
    {
        // Nothing else owns the local buffer yet, so it has to be released by hand.
        free_pixel_buffer(&developed);
        return true;
    }
    // The old image goes only after everything has succeeded. The assignment then hands the new
    // rows and tags to the caller, so the local buffer must not be freed afterwards.
    free_pixel_buffer(buffer);
    *buffer = developed;
    return false;
}
