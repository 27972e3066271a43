// Split Mask: the last step of cutting an object out of its background.  From the photograph,
// its trimap and the White (foreground) and Black (background) images it makes the 8-bit alpha:
// the trimap's 0 and 255 where it is sure, and in the unknown band how far the photograph lies
// on the way from the Black image to the White one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "transformations/masks/matting_inputs.h"
#include "transformations/masks/matting_runs.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct split_mask_settings
{
    amount_settings amount;
};

// The order is fixed: process_split_mask fetches the trimap, White and Black images by their index
// here, 0, 1 and 2. A new row also changes the count of 3 handed to the window helpers.
constexpr matting_input split_mask_inputs[] = {
    {100, u"Trimap:", u"Trimap", true},
    {101, u"White Image:", u"White", false},
    {102, u"Black Image:", u"Black", false},
};

// ---- row kernel ------------------------------------------------------------------------------

struct split_mask_job
{
    const pixel_buffer *trimap, *white, *black;
};

// How far i lies from b towards w, projected on the line through them, as 0..255.
inline int project_to_split_alpha(const int *i, const int *w, const int *b)
{
    // n gathers the squared length of the line from b to w and a the dot product of (i - b) with
    // it, so a / n is the fraction of the way. With b = (0, 0, 0), w = (200, 100, 0) and i = (50,
    // 25, 0), n = 50000, a = 12500, the fraction is 0.25 and the alpha 64.
    double n = 0, a = 0;
    for (int c = 0; c < 3; c++)
    {
        // The difference is taken in double because 16-bit samples squared, up to 65535 * 65535,
        // would overflow an int.
        const double d = double(w[c]) - b[c];
        n += d * d;
        a += (double(i[c]) - b[c]) * d;
    }
    // n is zero only when White and Black agree in all three channels. There is no line to project
    // on then, so the pixel gets a middle alpha instead of a division by zero.
    if (n == 0)
        return 128;
    a /= n;
    // A pixel that projects beyond either end is clamped, so the result fits the uint8_t the
    // caller casts it to.
    return round_to_int((a < 0 ? 0 : a > 1 ? 1 : a) * 255);
}

// The one-channel form of the projection. It also works when White is the darker image: b = 50, w
// = 150, i = 75 and b = 150, w = 50, i = 125 both give 63.75, rounded to 64.
inline int get_gray_split_alpha(int i, int w, int b)
{
    if (w == b)
        return 128;
    // The comparisons turn round with the direction from b to w. After both tests i lies strictly
    // between the two, so no clamp is needed below.
    if (w > b ? i >= w : i <= w)
        return 255;
    if (w > b ? i <= b : i >= b)
        return 0;
    // Numerator and denominator have the same sign here, and 255.0 keeps the division from
    // truncating as integers would.
    return round_to_int((i - b) * 255.0 / (w - b));
}

// The trimap and the output hold one byte per pixel and are indexed by x, the other three rows by
// x * channels. Alpha is a ratio, so 16-bit samples need no scaling down first.
template<typename T, int channels>
void split_mask_row(const T *in, const T *white, const T *black, const uint8_t *trimap, uint8_t *out, int32_t width)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    // The header has no increment because the body advances by 8 or by 1.
    for (int32_t x = 0; x < width;)
    {
        // Eight sure trimap pixels (each 0 or 255) at a time: they are the alpha as they stand.
        if (x + 8 <= width)
        {
            uint64_t eight;
            std::memcpy(&eight, trimap + x, 8);
            // The shift and mask take the top bit of each byte, and times 255 turns it into 0 or
            // 255 without a carry into the next byte. The result equals the input only if each
            // byte was already 0 or 255: 0x80 becomes 0xFF and 0x40 becomes 0, so either one fails
            // the test.
            if (eight == ((eight >> 7) & ones) * 255)
            {
                // The bytes go back in the order they were read, so byte order does not matter.
                // After a failed test one pixel is done singly and the test is tried again at x +
                // 1, so blocks may start at any x.
                std::memcpy(out + x, &eight, 8);
                x += 8;
                continue;
            }
        }
        const uint8_t t = trimap[x];
        const size_t at = size_t(x) * channels;
        if (t == 0 || t == 255)
            out[x] = t;
        else if constexpr (channels == 1)
            out[x] = uint8_t(get_gray_split_alpha(in[at], white[at], black[at]));
        else
        {
            const int i[3] = {in[at], in[at + 1], in[at + 2]}, w[3] = {white[at], white[at + 1], white[at + 2]},
                      b[3] = {black[at], black[at + 1], black[at + 2]};
            out[x] = uint8_t(project_to_split_alpha(i, w, b));
        }
        x++;
    }
}

// Works on rows first to last, both included, and writes only those rows of the output, so strips
// do not touch each other's results.
uint8_t compute_split_mask_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                int32_t first, int32_t last, void *data)
{
    const split_mask_job &j = *static_cast<split_mask_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        // The same y indexes all the images without a bounds check; process_split_mask has made
        // sure that their sizes agree.
        const uint8_t *in = input->rows[y], *white = j.white->rows[y], *black = j.black->rows[y];
        const uint8_t *trimap = j.trimap->rows[y];
        uint8_t *out = output->rows[y];
        const int32_t n = input->width;
        // The input's type also decides how White and Black are read. The default case stands for
        // rgb48, the one type left of those process_split_mask admits.
        switch (input->type)
        {
        case pixel_type_gray8: split_mask_row<uint8_t, 1>(in, white, black, trimap, out, n); break;
        case pixel_type_rgb24: split_mask_row<uint8_t, 3>(in, white, black, trimap, out, n); break;
        case pixel_type_gray16:
            split_mask_row<uint16_t, 1>((const uint16_t *)in, (const uint16_t *)white, (const uint16_t *)black, trimap,
                                        out, n);
            break;
        default:
            split_mask_row<uint16_t, 3>((const uint16_t *)in, (const uint16_t *)white, (const uint16_t *)black, trimap,
                                        out, n);
            break;
        }
        // A nonzero value ends the strip early and is handed on as the strip's result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_split_mask(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    // This list and the switch in compute_split_mask_rows belong together: a type added here
    // without a case there would be read as rgb48.
    if (refuse_input_type(run, pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                   pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    const pixel_buffer *trimap = get_matting_input(run, 0);
    if (!trimap)
        return stop_matting_run(run, u"No trimap");
    if (trimap->height < 1)
        return stop_matting_run(run, u"No white mask pixels in trimap");
    // The pass reads the trimap as 8-bit samples at the input's positions.
    if (trimap->type != pixel_type_gray8)
        return stop_matting_run(run, u"Trimap must be an 8-bit mask");
    // Each trimap row is read across the input's whole width, so a smaller trimap would be read
    // past its end.
    if (trimap->width != in->width || trimap->height != in->height)
        return stop_matting_run(run, u"Trimap must be the same size as the input image");
    // A null result lets the run go on; otherwise the returned text is the message.
    if (const char16_t *refused = check_trimap_levels(trimap, false))
        return stop_matting_run(run, refused);
    const pixel_buffer *white = get_matting_input(run, 1);
    if (!white)
        return stop_matting_run(run, u"No white image");
    const pixel_buffer *black = get_matting_input(run, 2);
    if (!black)
        return stop_matting_run(run, u"No black image");
    if (white->type != black->type)
        return stop_matting_run(run, u"Black and White images must be the same type");
    if (white->width != black->width || white->height != black->height)
        return stop_matting_run(run, u"Black and White images must be the same dimemensions");
    // With the checks before it this closes the chain: White equals Black, White equals the
    // trimap, and the trimap equals the input, so all four have one size.
    if (white->width != trimap->width || white->height != trimap->height)
        return stop_matting_run(run, u"Black and White images must be the same size as the Trimap image");
    // They are read with the input's layout.
    if (white->type != in->type)
        return stop_matting_run(run, u"Black and White images must be the same type as the input image");
    // The result is a gray mask whatever the input's type, so it gets the gray working profile and
    // not the input's own.
    const profile_view gray = get_working_profile(false);
    // The pass writes every pixel: the output may reuse a block freed lately.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, pixel_type_gray8, in->width, in->height,
                                                      in->resolution, gray.bytes, gray.size, nullptr))
        return 1;
    // The job only borrows the three images and lives on this stack frame for the length of the
    // run_strips call.
    split_mask_job job = {trimap, white, black};
    if (run_strips(compute_split_mask_rows, u"Compute Mask", in, run->output, &job, 1))
        return stop_matting_run(run, u"Error computing mask");
    return finish_matting_run(run);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps split_mask_steps = {
    .command = u"split_mask",
    .title = u"Split Mask",
    .settings_size = sizeof(split_mask_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .process = process_split_mask,
};

// ---- window ----------------------------------------------------------------------------------

int create_split_mask_controls(transformation_window *w, int x, int y, int *width)
{
    // The start is kept because the function returns the height used, while each helper moves y
    // down by its own.
    const int top = y;
    y += create_matting_inputs(w, x, y, width, split_mask_inputs, 3);
    y += create_matting_status(w, x, y, *width);
    return y - top;
}

void show_split_mask_controls(transformation_window *w)
{
    show_matting_inputs(w, split_mask_inputs, 3);
}

bool take_split_mask_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM)
{
    return take_matting_input_message(w, message, wparam, split_mask_inputs, 3);
}

// extra_input_count has to agree with the three rows of split_mask_inputs.
const transformation_window_steps split_mask_window = {
    .steps = &split_mask_steps,
    .class_name = u"split mask",
    .help_topic = 2020,
    .settings_menu = settings_menu_masks,
    .extra_input_count = 3,
    .has_amount = 0,
    .fixed_size = 1,
    .create_controls = create_split_mask_controls,
    .refresh_controls = show_split_mask_controls,
    .control_message = take_split_mask_message,
    .window_message = take_matting_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(split_mask) = describe<split_mask_window>(menu_split_mask);
