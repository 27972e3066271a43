// Copy: a top-level image whose pixels are those of one of its four extra inputs, so that a
// second, independent branch can start from an image that already exists.  An empty chosen
// slot shows the gray checkerboard that stands for a missing image.
#include <cstdint>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/versioned_file.h"
#include "framework/transformation_entry_points.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "transformations/geometric/geometric.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct copy_settings
{
    int32_t selection; // the extra input copied, 0..3
    int32_t display;
    int32_t sync_scroll;
};

constexpr int32_t copy_input_count = 4;

void set_copy_defaults(copy_settings *s)
{
    *s = {0, 1, 1};
}

// The selection a line holds; missing, unreadable or past the four inputs: Input 1.
int32_t read_copy_selection(int count, const char16_t *const *tokens)
{
    int v = 0;
    if (get_int_arg(count, tokens, u"selection", &v) || v < 0 || v >= copy_input_count)
        return 0;
    return v;
}

void parse_copy_keys(copy_settings *s, int count, const char16_t *const *tokens)
{
    begin_c_number_format();
    if (count >= 2)
        check_settings_version(tokens[1], 0, u"Copy");
    s->selection = read_copy_selection(count, tokens);
    int v = s->display;
    if (!get_int_arg(count, tokens, u"display", &v))
        s->display = v;
    v = s->sync_scroll;
    if (!get_int_arg(count, tokens, u"sync_scroll", &v))
        s->sync_scroll = v;
    end_c_number_format();
}

int write_copy_line(const copy_settings *s, char16_t *out, size_t size)
{
    return format_text_c(out, size, u"copy 0 selection %d display %d sync_scroll %d", s->selection, s->display,
                         s->sync_scroll);
}

// ---- process ---------------------------------------------------------------------------------

// The chosen input's output copied whole, any type; an empty slot gives the placeholder, even
// when another slot holds an image.
uint8_t process_copy(const copy_settings *s, image *img)
{
    image *input = s->selection < img->input_count ? get_image_input(img, s->selection) : nullptr;
    if (input)
        return copy_pixel_buffer(&input->output, &img->output) ? 1 : 0;
    return make_placeholder_image(&img->output) ? 1 : 0;
}

} // namespace

// ---- services --------------------------------------------------------------------------------

bool make_placeholder_image(pixel_buffer *buffer)
{
    constexpr int32_t width = 320, height = 240, square = 20;
    if (alloc_pixel_buffer(buffer, pixel_type_gray8, width, height, 100.0))
    {
        free_pixel_buffer(buffer);
        return true;
    }
    for (int32_t r = 0; r < height; r++)
    {
        uint8_t *row = buffer->rows[r];
        for (int32_t c = 0; c < width; c++)
            row[c] = ((r / square) ^ (c / square)) & 1 ? 255 : 128;
    }
    return false;
}

bool get_copy_selection(const image *img, int32_t *selection)
{
    if (!img || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count < 1 || !is_same_string(args.tokens[0], u"copy"))
        return false;
    int v = 0;
    begin_c_number_format();
    const bool missing = get_int_arg(args.count, args.tokens, u"selection", &v);
    end_c_number_format();
    if (missing)
        return false;
    *selection = v;
    return true;
}

// ---- entries ---------------------------------------------------------------------------------

int rewrite_copy_line(int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    copy_settings s;
    set_copy_defaults(&s);
    if (count > 0)
        parse_copy_keys(&s, count, tokens);
    return write_copy_line(&s, out, size);
}

// The inputs are those of the output image; the first argument is not used.
uint8_t run_copy(image *, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    copy_settings s;
    set_copy_defaults(&s);
    if (count > 0)
        parse_copy_keys(&s, count, tokens);
    return process_copy(&s, output);
}
