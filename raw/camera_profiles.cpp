/*
 * Picks the colour and lens profiles that fit the camera named in an image's metadata, and
 * converts pixels from a camera profile to the working space. Both choosers build file-name-ready
 * camera names through get_camera_names and leave the path empty when nothing fits. The bool
 * functions here return true on failure, so their calls chain with || and stop at the first one
 * that fails.
 */
#include "raw/camera_profiles.h"

#include <cstdlib>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/profile_reader.h"
#include "files/exiftool.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/metadata_text.h"
#include "raw/lens_database.h"

namespace
{

// Tries the numbered tag first and falls back to the labelled value when the tag fails or is
// empty. Text that is still empty counts as failure; text must hold 256 units.
bool camera_text(const pixel_buffer *buffer, int32_t tag, const char *label, char16_t *text)
{
    if (!format_metadata_tag_value(buffer, tag, text, 256) && text[0])
        return false;
    return get_metadata_value(buffer, label, text, 256) || !text[0];
}

} // namespace

bool get_camera_names(const pixel_buffer *buffer, char16_t *make, char16_t *model)
{
    if (camera_text(buffer, 271, "Make", make) || camera_text(buffer, 272, "Camera Model Name", model))
        return true;
    sanitize_file_name(make);
    sanitize_file_name(model);
    return false;
}

// A value of enable other than 0 or 1 leaves path as it was; 0 clears it, and 1 clears it before
// searching, so a failed search cannot keep an old profile.
void choose_camera_profile(const pixel_buffer *buffer, int32_t enable, char16_t *path)
{
    if (enable != 0 && enable != 1)
        return;
    path[0] = 0;
    char16_t make[256], model[256];
    if (enable == 0 || get_camera_names(buffer, make, model))
        return;
    char16_t name[600];
    format_text(name, u"%s %s.icc", make, model);
    char16_t full[path_buffer_size];
    join_path(full, settings_folder, u"Camera Profiles");
    // A leading '.' would make the name climb out of the folder.
    if (name[0] == u'.')
        name[0] = u'_';
    if (!append_path(full, name) && does_file_exist(full))
        copy_text(full, path, max_path_length);
}

void choose_lens_profile(const pixel_buffer *buffer, int32_t enable, char16_t *path)
{
    if (enable != 0 && enable != 1)
        return;
    path[0] = 0;
    char16_t make[256], model[256], lens[256];
    if (enable == 0 || get_camera_names(buffer, make, model) || camera_text(buffer, 42036, "Lens ID", lens))
        return;
    // Make and model were already sanitized by get_camera_names; only the lens text is still raw.
    sanitize_file_name(lens);
    char16_t camera_name[600];
    format_text(camera_name, u"%s %s", make, model);
    char16_t found[path_buffer_size] = {};
    if (!find_lens_profile(model, camera_name, lens, found))
        copy_text(found, path, max_path_length);
}

bool convert_from_camera_profile(const pixel_buffer *source, pixel_buffer *destination, const char16_t *path)
{
    os_file file;
    if (open_file_for_reading(path, &file))
    {
        report_error(u"Cannot open camera profile: %s", path);
        return true;
    }
    int64_t size = 0;
    // The limit of 64 MiB also keeps the later casts of size to int32_t from overflowing.
    if (get_file_size(file, &size) || size <= 0 || size > (int64_t(64) << 20))
    {
        close_file(file);
        return true;
    }
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size_t(size)));
    size_t got = 0;
    // A read may deliver fewer bytes than asked, so the loop goes on until the whole size has
    // arrived. A failed malloc skips it and is caught below.
    while (bytes && got < size_t(size))
    {
        size_t count = size_t(size) - got;
        if (read_file(file, &count, bytes + got) != file_read::data)
            break;
        got += count;
    }
    if (!bytes || got != size_t(size))
    {
        close_file(file);
        std::free(bytes);
        report_error(u"Cannot read camera profile: %s", path);
        return true;
    }
    close_file(file);
    char16_t space[8];
    get_profile_color_space(bytes, int32_t(size), space, 8);
    const bool gray = source->type == pixel_type_gray8 || source->type == pixel_type_gray16;
    profile_bytes used = {bytes, int32_t(size)};
    // A profile whose colour space does not match the pixels is replaced by a built-in one: gray
    // pixels with an RGB profile use the gray profile.
    if (!gray && !is_same_string(space, u"RGB"))
        used = get_builtin_srgb_profile();
    else if (gray && !is_same_string(space, u"GRAY"))
        used = get_builtin_gray_profile();
    const bool failed = convert_to_working_space(source, destination, used.bytes, used.size);
    // used may point into bytes, so the block is freed only after the conversion.
    std::free(bytes);
    if (failed)
        report_error(u"Error converting from camera profile to working color space: %s", path);
    return failed;
}
