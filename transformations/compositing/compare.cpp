// Compare: image A (the input) against image B (a second image, by default what A was made
// from), as a moving curtain, side by side, one above the other, an offset difference either
// way, either alone or blinking.  The output is a copy of A, a copy of B or the comparison.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/compositing/compare_composition.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct compare_settings
{
    amount_settings amount; // unused: Compare has no amount
    int32_t method;
    int32_t swap;
    int32_t output; // 0 image A, 1 image B, 2 the comparison
    double blink;   // seconds each image shows while blinking
    double curtain;
    double strength;
    double zoom; // of the view; -1 fits
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int compare_method_bar_id = 100;
constexpr int compare_select_id = 101;
constexpr int compare_output_list_id = 102;
constexpr int compare_blink_slider_id = 104;
constexpr int compare_strength_slider_id = 106;

bool compare_shows_strength(const transformation_window *w)
{
    const int32_t m = static_cast<const compare_settings *>(w->run.settings)->method;
    return m == compare_a_minus_b || m == compare_b_minus_a;
}

int compare_blink_to_slider(double b)
{
    return b > 0 ? round_to_int((std::log10(b) + 1) * 10008 * 0.5) : 0;
}
double compare_blink_from_slider(int v)
{
    return std::pow(10.0, 2.0 * v / 10008 - 1);
}
double compare_blinks_per_second(double b)
{
    return b > 0 ? 1 / b : 0;
}
int compare_strength_to_slider(double s)
{
    return round_to_int((s - 1) * 10008 * 0.25);
}
double compare_strength_from_slider(int v)
{
    return 4.0 * v / 10008 + 1;
}
double compare_percent(double s)
{
    return s * 100;
}

constexpr double compare_real_limit = std::numeric_limits<double>::max();

constexpr setting_key compare_keys[] = {
    {.name = u"method", .offset = offsetof(compare_settings, method), .min = -2147483647.0, .max = 2147483647.0},
    {.name = u"swap", .offset = offsetof(compare_settings, swap), .min = -2147483647.0, .max = 2147483647.0},
    {.name = u"output_compare", .kind = key_kind::choice, .offset = offsetof(compare_settings, output), .max = 2,
     .control = key_control::popup, .control_id = compare_output_list_id,
     .label = u"Output:\0Image A\0Image B\0The compare results\0\u0001", .row = 1},
    {.name = u"blink", .kind = key_kind::real, .offset = offsetof(compare_settings, blink), .min = -compare_real_limit,
     .max = compare_real_limit, .fallback = 1, .control = key_control::slider, .control_id = compare_blink_slider_id,
     .label = u"Blinks/sec: %1zf", .widest = u"Blinks/sec: 10.0", .to_slider = compare_blink_to_slider,
     .from_slider = compare_blink_from_slider, .label_value = compare_blinks_per_second, .row = 3},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(compare_settings, strength),
     .min = -compare_real_limit, .max = compare_real_limit, .fallback = 1, .control = key_control::slider,
     .control_id = compare_strength_slider_id, .label = u"Strength: %2zf%%", .widest = u"Strength: 500.00%",
     .to_slider = compare_strength_to_slider, .from_slider = compare_strength_from_slider,
     .shown = compare_shows_strength, .label_value = compare_percent, .row = 4},
    {.name = u"curtain", .kind = key_kind::real, .offset = offsetof(compare_settings, curtain),
     .min = -compare_real_limit, .max = compare_real_limit, .fallback = 0.5},
    {.name = u"zoom", .kind = key_kind::real, .offset = offsetof(compare_settings, zoom), .min = -compare_real_limit,
     .max = compare_real_limit, .fallback = 1},
};

void set_compare_defaults(void *settings)
{
    auto *s = static_cast<compare_settings *>(settings);
    set_key_defaults(s, compare_keys, std::size(compare_keys));
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Compare To");
}

// A line without output_compare asks for the comparison.
bool parse_compare_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<compare_settings *>(settings);
    parse_keys(s, compare_keys, std::size(compare_keys), count, tokens);
    int output = 0;
    if (get_int_arg(count, tokens, u"output_compare", &output))
        s->output = 2;
    return false;
}

// ---- state -----------------------------------------------------------------------------------

// A and B in 8-bit RGB of the working space, and the two brought to a common size.
struct compare_state
{
    pixel_buffer a8, b8, first_fit, second_fit;
};

void free_compare_buffers(compare_state *st)
{
    free_pixel_buffer(&st->a8);
    free_pixel_buffer(&st->b8);
    free_pixel_buffer(&st->first_fit);
    free_pixel_buffer(&st->second_fit);
}

// ---- process ---------------------------------------------------------------------------------

bool is_float_type(const pixel_buffer *b)
{
    return b->type == pixel_type_float_gray || b->type == pixel_type_float_rgb;
}

// Fits one image of the pair to the method: the common size for the curtain and the
// differences, the common height side by side, the common width one above the other.
bool fit_compare_image(const pixel_buffer *image, const pixel_buffer *other, int32_t method, pixel_buffer *fitted,
                       const pixel_buffer **result)
{
    int32_t w = image->width, h = image->height;
    const bool grow_width = method != compare_side_by_side, grow_height = method != compare_one_above_other;
    if (grow_width && other->width > w)
        w = other->width;
    if (grow_height && other->height > h)
        h = other->height;
    *result = image;
    if (w == image->width && h == image->height)
        return false;
    if (extend_compare_image(image, w, h, fitted))
        return true;
    *result = fitted;
    return false;
}

uint8_t compare_fail(transformation_run *run, const char16_t *message)
{
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

uint8_t process_compare(transformation_run *run)
{
    auto *s = static_cast<compare_settings *>(run->settings);
    auto *st = static_cast<compare_state *>(run->state);
    const pixel_buffer *a = run->working_input;
    if (!a || !has_pixels(a))
        return 1;
    const pixel_buffer *b = run->img && run->img->input_count > 0 && run->img->inputs[0]
                                ? get_input_pixel_buffer(run->img, 0)
                                : nullptr;
    if (b && !has_pixels(b))
        b = nullptr;
    if (s->output == 0 || (s->output == 1 && !b))
        return copy_pixel_buffer(a, run->output) ? 1 : 0;
    if (s->output == 1)
        return copy_pixel_buffer(b, run->output) ? 1 : 0;
    // Float images have no 8-bit RGB form to compare.
    if (is_float_type(a) || (b && is_float_type(b)))
        return compare_fail(run, u"Illegal image type to convert");
    free_compare_buffers(st);
    convert_to_working_rgb8(a, &st->a8);
    convert_to_working_rgb8(b ? b : a, &st->b8);
    if (!has_pixels(&st->a8) || !has_pixels(&st->b8))
        return 1;
    const int32_t method = s->method;
    uint8_t result;
    if (method == compare_b_only)
        result = copy_pixel_buffer(&st->b8, run->output) ? 1 : 0;
    else if (method < compare_curtain || method > compare_b_minus_a)
        result = copy_pixel_buffer(&st->a8, run->output) ? 1 : 0;
    else
    {
        const pixel_buffer *first = s->swap == 1 ? &st->b8 : &st->a8, *second = s->swap == 1 ? &st->a8 : &st->b8;
        const pixel_buffer *f = nullptr, *g = nullptr;
        if (fit_compare_image(first, second, method, &st->first_fit, &f) ||
            fit_compare_image(second, first, method, &st->second_fit, &g))
            result = 1;
        else
            result = compose_comparison(f, g, run->output, method, s->curtain, s->strength,
                                        run->img ? run->img->error_text : nullptr)
                         ? 1
                         : 0;
    }
    free_compare_buffers(st);
    return result;
}

void free_compare_state(transformation_run *run)
{
    free_compare_buffers(static_cast<compare_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps compare_steps = {
    .command = u"compare",
    .title = u"Compare",
    .settings_size = sizeof(compare_settings),
    .state_size = sizeof(compare_state),
    .set_defaults = set_compare_defaults,
    .parse_keys = parse_compare_keys,
    .process = process_compare,
    .free_state = free_compare_state,
};

// ---- window ----------------------------------------------------------------------------------

compare_settings *compare_settings_of(transformation_window *w)
{
    return static_cast<compare_settings *>(w->run.settings);
}

int write_compare_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const compare_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text(out, size,
                              u"compare 0 method %d swap %d output_compare %d blink %4zf strength %4zf curtain %4zf "
                              u"zoom %4zf",
                              s->method, s->swap, s->output, s->blink, s->strength, s->curtain, s->zoom);
    end_c_number_format();
    return n;
}

image *compare_image_b(transformation_window *w)
{
    return w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
}

// A new Compare image compares A with what A was made from, unless A is a top-level image or
// hangs below a side branch.
void choose_default_image_b(transformation_window *w)
{
    image *img = w->run.img, *a = w->run.input;
    if (!img || img->input_count < 1 || img->inputs[0] || img->command_line || !a)
        return;
    image *parent = a->parent;
    if (parent && parent != image_root && parent->kind != image_kind_side_branch)
        img->inputs[0] = parent;
}

int create_compare_controls(transformation_window *w, int x, int y, int *width)
{
    compare_settings *s = compare_settings_of(w);
    const int top = y;
    choose_default_image_b(w);
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Image B:", u"", -1, -1, -1, compare_select_id,
                                      -1, -1, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, -1, -1, compare_image_b(w));
    RECT r{};
    GetWindowRect(select, &r);
    *width = r.right - r.left;
    y += r.bottom - r.top + w->font.spacing;
    const char16_t *const names[] = {u"Curtain.bmp",   u"Horizontal Layout.bmp", u"Vertical Layout.bmp",
                                     u"A Minus B.bmp", u"B Minus A.bmp",         u"A.bmp",
                                     u"B.bmp",         u"Blink.bmp"};
    const char16_t *const tips[] = {u"Moving curtain",          u"Side by Side",   u"One Above the Other",
                                    u"Offset Difference: A-B", u"Offset Difference: B-A", u"Image A only",
                                    u"Image B only",            u"Blink"};
    const int bs = w->font.button_size;
    HWND bar = create_image_bar(x, y, image_bar_radio, bs, 8, 1, names, tips, w->window, compare_method_bar_id);
    select_image_bar_button(bar, s->method >= 0 && s->method <= 7 ? s->method : 0);
    if (8 * bs > *width)
        *width = 8 * bs;
    y += bs + w->font.spacing;
    int keys_width = 0;
    y += create_schema_controls<compare_keys>(w, x, y, &keys_width);
    if (keys_width > *width)
        *width = keys_width;
    return y - top;
}

void refresh_compare_controls(transformation_window *w)
{
    compare_settings *s = compare_settings_of(w);
    show_schema_controls<compare_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, compare_select_id), -1, -1, -1, compare_image_b(w));
    select_image_bar_button(GetDlgItem(w->window, compare_method_bar_id),
                            s->method >= 0 && s->method <= 7 ? s->method : 0);
}

bool compare_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    compare_settings *s = compare_settings_of(w);
    if (message == image_bar_click_message && wparam == compare_method_bar_id)
    {
        s->method = int32_t(lparam);
        s->swap = s->method == compare_b_minus_a ? 1 : 0;
        show_schema_controls<compare_keys>(w);
        return true;
    }
    if (message == image_select_changed_message && wparam == compare_select_id)
    {
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, compare_select_id), &r, &g, &b, &chosen);
        if (w->run.img && w->run.img->input_count > 0)
        {
            w->run.img->inputs[0] = chosen;
            set_input_caption(w->run.img, 0, u"Compare To");
        }
        return true;
    }
    if (message == input_removed_message)
        set_image_select_choice(GetDlgItem(w->window, compare_select_id), -1, -1, -1, compare_image_b(w));
    return take_schema_message<compare_keys>(w, message, wparam, lparam);
}

const transformation_window_steps compare_window = {
    .steps = &compare_steps,
    .class_name = u"compare",
    .help_topic = 790,
    .same_size = 0,
    .extra_input_count = 1,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<compare_keys>,
    .create_controls = create_compare_controls,
    .refresh_controls = refresh_compare_controls,
    .control_message = compare_control_message,
    .write_line = write_compare_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(compare) = describe<compare_window>(menu_compare);
