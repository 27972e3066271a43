// Rotate-Mirror: the image in one of its eight orientations (turned by quarter turns, mirrored,
// flipped or reflected across a diagonal), chosen directly or derived from the camera
// orientation the readers recorded when they turned the image upright.
#include <cstdint>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/versioned_file.h"
#include "framework/settings_files.h"
#include "framework/transformation_entry_points.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/metadata_text.h"
#include "image/orientation.h"
#include "transformations/geometric/geometric.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct rotref_settings
{
    int32_t orientation; // 0..7, see rotref_primitives
    int32_t batch_reset; // 1: orientation 0 while a batch runs
    int32_t mode;        // 0 chosen, 1 undo the recorded turn, 2 apply it again
    int32_t display;
};

constexpr int32_t rotref_mode_unrotate = 1;
constexpr int32_t rotref_mode_rerotate = 2;
// The tag where the readers keep the file's orientation when they turn an image upright.
constexpr int32_t recorded_orientation_tag = 42649;

// The orientation codes in order, with the EXIF orientation value of the same transform.
constexpr orientation_operation rotref_primitives[8] = {
    copy_pixel_buffer,          // 1
    rotate_pixel_buffer_90_cw,  // 6
    rotate_pixel_buffer_180,    // 3
    rotate_pixel_buffer_90_ccw, // 8
    mirror_pixel_buffer,        // 2
    transpose_pixel_buffer,     // 5
    flip_pixel_buffer,          // 4
    transverse_pixel_buffer,    // 7
};

void set_rotref_defaults(rotref_settings *s)
{
    *s = {0, 0, 0, 1};
}

// The orientation of an automatic mode from the input's recorded camera orientation; a
// missing or unreadable record keeps the current one.
void apply_rotref_mode(rotref_settings *s, const pixel_buffer *in)
{
    if (s->mode != rotref_mode_unrotate && s->mode != rotref_mode_rerotate)
        return;
    char16_t text[64];
    int recorded = 0;
    if (!in || format_metadata_tag_value(in, recorded_orientation_tag, text, 64) || parse_int(text, &recorded))
        return;
    const bool undo = s->mode == rotref_mode_unrotate;
    switch (recorded)
    {
    case 6: s->orientation = undo ? 3 : 1; break;
    case 3: s->orientation = 2; break;
    case 8: s->orientation = undo ? 1 : 3; break;
    default: s->orientation = 0; break;
    }
}

void parse_rotref_keys(rotref_settings *s, const pixel_buffer *in, int count, const char16_t *const *tokens)
{
    begin_c_number_format();
    if (count >= 2)
        check_settings_version(tokens[1], 0, u"Rotate/Reflect");
    int v = s->orientation;
    if (!get_int_arg(count, tokens, u"orientation", &v))
        s->orientation = v;
    v = 0;
    s->batch_reset = get_int_arg(count, tokens, u"batch_reset", &v) ? 0 : v;
    if (s->batch_reset && batch_running)
        s->orientation = 0;
    v = s->mode;
    if (!get_int_arg(count, tokens, u"mode", &v))
        s->mode = v;
    apply_rotref_mode(s, in);
    v = s->display;
    if (!get_int_arg(count, tokens, u"display", &v))
        s->display = v;
    end_c_number_format();
}

int write_rotref_line(const rotref_settings *s, char16_t *out, size_t size)
{
    begin_c_number_format();
    const int n = format_text_c(out, size, u"rotref 0 orientation %d batch_reset %d mode %d display %d", s->orientation,
                                s->batch_reset, s->mode, s->display);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_rotref(const rotref_settings *s, const pixel_buffer *in, pixel_buffer *out, char16_t *error_text)
{
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
    {
        copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Only a command line can hold another code; it computes nothing.
    if (s->orientation < 0 || s->orientation > 7)
        return 0;
    return rotref_primitives[s->orientation](in, out) ? 1 : 0;
}

const pixel_buffer *rotref_input(image *input)
{
    image *effective = input ? get_effective_image(input) : nullptr;
    return effective && effective->output.type != pixel_type_none ? &effective->output : nullptr;
}

void load_rotref_settings(rotref_settings *s, const pixel_buffer *in, int count, const char16_t *const *tokens)
{
    set_rotref_defaults(s);
    if (count > 0)
    {
        parse_rotref_keys(s, in, count, tokens);
        return;
    }
    if (!has_default_settings_file(u"Rotate-Mirror", u".rotate mirror"))
        return;
    arg_list args;
    if (load_settings_file(&args, u"rotref", u"Default", u"Rotate-Mirror", u".rotate mirror", nullptr) == outcome::ok)
        parse_rotref_keys(s, in, args.count, args.tokens);
}

} // namespace

// ---- entries ---------------------------------------------------------------------------------

int32_t turn_rotref_orientation(int32_t button, int32_t orientation)
{
    // Each row applies its button's operation after the current orientation.
    static constexpr int32_t after[4][8] = {
        {1, 2, 3, 0, 7, 4, 5, 6}, // rotate clockwise
        {3, 0, 1, 2, 5, 6, 7, 4}, // rotate counter-clockwise
        {4, 5, 6, 7, 0, 1, 2, 3}, // reflect left to right
        {6, 7, 4, 5, 2, 3, 0, 1}, // reflect top to bottom
    };
    if (button < 0 || button > 3 || orientation < 0 || orientation > 7)
        return 0;
    return after[button][orientation];
}

int rewrite_rotref_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    rotref_settings s;
    load_rotref_settings(&s, rotref_input(input), count, tokens);
    return write_rotref_line(&s, out, size);
}

uint8_t run_rotref(image *input, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    const pixel_buffer *in = rotref_input(input);
    rotref_settings s;
    load_rotref_settings(&s, in, count, tokens);
    return process_rotref(&s, in, &output->output, output->error_text);
}
