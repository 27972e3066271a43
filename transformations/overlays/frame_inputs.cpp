// Frame inputs: the framed image and the mat and frame images brought to the forms the renderer
// draws from, and the ten gray texture files in "Textures" beside the program.
#include "color/color_settings.h"
#include "files/tiff_decoder.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "image/pixel_convert.h"
#include "transformations/color/image_conversion.h"
#include "transformations/overlays/frame_core.h"

// Fills the working copies in frame_state that the renderer draws from. load_frame_inputs releases
// the old buffers, converts the input, refreshes the three auxiliary images through
// reload_frame_aux_inputs, then reads the gray textures through load_texture_file. True from
// either loader means failure, and only a texture can cause it; a profile mismatch just raises a
// warning.
const char16_t *const frame_texture_names[frame_texture_count + 1] = {
    u"Smooth", u"Bainbridge",   u"Canvas", u"Cotton", u"Cowhide", u"Heavy Silk",
    u"Linen",  u"Rustic Linen", u"Silk",   u"Suede",  u"Wood",
};

namespace
{

const char16_t *const frame_mismatch_warnings[3] = {
    u"Inner mat image profile mismatch - the output image will be in the working color space",
    u"Outer mat image profile mismatch - the output image will be in the working color space",
    u"Frame image profile mismatch - the output image will be in the working color space",
};

pixel_buffer *frame_aux_buffer(frame_state *st, int i)
{
    return i == 0 ? &st->inner_mat_image : i == 1 ? &st->outer_mat_image : &st->frame_image;
}

bool frame_warnings_on(bool asked)
{
    return asked && color_settings.ontransformationmismatch != 1;
}

} // namespace

// A negative warn_for lets all three images warn, 0 to 2 only that one; the conversion runs either
// way.
void reload_frame_aux_inputs(frame_state *st, bool warnings, int warn_for)
{
    for (int i = 0; i < 3; i++)
    {
        pixel_buffer *target = frame_aux_buffer(st, i);
        const pixel_buffer *source = st->aux[i];
        // Freed before the source is looked at, so an image that was taken away leaves an empty
        // target instead of its old pixels.
        free_pixel_buffer(target);
        if (!has_pixels(source))
            continue;
        // Gray images keep their type and skip the profile conversion, so they raise no mismatch
        // warning.
        if (source->type == pixel_type_gray8)
            copy_pixel_buffer(source, target);
        else if (convert_to_working_rgb8(source, target) && frame_warnings_on(warnings) &&
                 (warn_for < 0 || warn_for == i))
            report_warning_c(u"%s", frame_mismatch_warnings[i]);
    }
}

bool load_frame_inputs(frame_state *st, bool warnings, bool only_used)
{
    free_frame_buffers(st);
    if (has_pixels(st->input) && convert_to_working_rgb8(st->input, &st->working_input) && frame_warnings_on(warnings))
        report_warning_c(u"Input image profile mismatch - the output image will be in the working color space");
    reload_frame_aux_inputs(st, warnings);
    const frame_settings *s = st->settings;
    for (int t = 0; t < frame_texture_count; t++)
    {
        // With only_used set, a texture is read only for a shown mat that selects it and has no
        // image of its own; null settings then load none. Setting t + 1 belongs to buffer t:
        // Canvas is number 2 and lies in textures[1].
        if (only_used && !(s && ((s->show_inner_mat && s->inner.texture == t + 1 && !has_pixels(st->aux[0])) ||
                                 (s->show_outer_mat && s->outer.texture == t + 1 && !has_pixels(st->aux[1])))))
            continue;
        char16_t name[64];
        format_text_c(name, 64, u"%s.tif", frame_texture_names[t + 1]);
        if (load_texture_file(&st->textures[t], name))
            return true;
    }
    return false;
}

bool load_texture_file(pixel_buffer *buffer, const char16_t *name)
{
    char16_t folder[path_buffer_size], path[path_buffer_size];
    if (join_path(folder, program_folder, u"Textures") || join_path(path, folder, name))
        return true;
    open_file_holder file;
    if (open_file_for_reading(path, &file.file))
    {
        report_error_c(u"Missing texture file: %s", path);
        return true;
    }
    pixel_buffer rgb{};
    if (read_tiff_file(file.file, &rgb))
    {
        report_error_c(u"Error reading texture file: %s", path);
        return true;
    }
    // The old texture goes only once the new file has been read, so a missing or unreadable file
    // leaves the buffer as it was; a wrong type or failed conversion leaves it empty.
    free_pixel_buffer(buffer);
    const bool failed = rgb.type != pixel_type_rgb24 || convert_rgb24_to_gray8(&rgb, buffer);
    free_pixel_buffer(&rgb);
    if (failed)
    {
        free_pixel_buffer(buffer);
        report_error_c(u"Illegal texture file image type");
        return true;
    }
    return false;
}
