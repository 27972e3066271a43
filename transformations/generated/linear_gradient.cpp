// Linear Gradient: a gradient along the line between two end points, laid over the input by
// one of the gradient operations; the iso-colour lines stand perpendicular to that line.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "framework/transformation_menu_ids.h"
#include "image/tree_hooks.h"
#include "transformations/generated/gradient_window.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct linear_gradient_settings
{
    gradient_record base;
    int32_t style;           // 0 Horizontal, 1 Vertical, 2 Skew: what dragging an end may change
    double lx0, ly0, lx1, ly1; // fractions of width - 1 and height - 1, rows from the bottom
};

linear_gradient_settings *linear_settings_of(void *settings)
{
    return static_cast<linear_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_linear_gradient_defaults(void *settings)
{
    linear_gradient_settings *s = linear_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    s->style = 2;
    s->lx0 = 0.5, s->ly0 = 1.0, s->lx1 = 0.5, s->ly1 = 0.0;
}

bool parse_linear_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    linear_gradient_settings *s = linear_settings_of(settings);
    get_int_arg(count, tokens, u"style", &s->style);
    if (s->style < 0 || s->style > 2)
        s->style = 2;
    for (auto [key, field] : {std::pair{u"lx0", &s->lx0}, std::pair{u"ly0", &s->ly0}, std::pair{u"lx1", &s->lx1},
                              std::pair{u"ly1", &s->ly1}})
    {
        double v = *field;
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

int write_linear_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    linear_gradient_settings *s = linear_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"linear_gradient 0 style %d operation %d lx0 %4f ly0 %4f lx1 %4f ly1 %4f cycle %d oversample %d iscurve %d "
        u"isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d "
        u"sync_scroll %d auto_preview %d amount %s",
        s->style, g->operation, s->lx0, s->ly0, s->lx1, s->ly1, g->cycle, g->oversample, g->iscurve, g->isgray,
        g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure, texts->floatcurve,
        w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_linear_gradient(transformation_run *run)
{
    const linear_gradient_settings *s = linear_settings_of(run->settings);
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    gradient_shape shape{};
    set_linear_shape(&shape, run->working_input, s->lx0, s->ly0, s->lx1, s->ly1);
    return process_gradient_run(run, &shape);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps linear_gradient_steps = {
    .command = u"linear_gradient",
    .title = u"Linear Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(linear_gradient_settings),
    .default_display = 2,
    .set_defaults = set_linear_gradient_defaults,
    .parse_keys = parse_linear_gradient_keys,
    .process = process_linear_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr setting_key linear_gradient_keys[] = {
    {.name = u"style", .kind = key_kind::choice, .offset = offsetof(linear_gradient_settings, style), .max = 2,
     .fallback = 2, .control = key_control::popup, .control_id = 101,
     .label = u"Type:\0Horizontal\0Vertical\0Skew\0\u0001"},
};

int create_linear_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    int own_width = 0, rest_width = 0;
    const int h = create_key_rows(w, x, y, &own_width, linear_gradient_keys, std::size(linear_gradient_keys));
    const int top = y + h + w->font.spacing;
    const int rest = create_gradient_controls(w, linear_gradient_ids, x, top, &rest_width);
    *width = own_width > rest_width ? own_width : rest_width;
    return top - y + rest;
}

void refresh_linear_gradient_controls(transformation_window *w)
{
    show_key_rows(w, linear_gradient_keys, std::size(linear_gradient_keys));
    refresh_gradient_controls(w, linear_gradient_ids);
}

bool linear_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    linear_gradient_settings *s = linear_settings_of(w->run.settings);
    if (message == popup_list_changed_message && wparam == 101)
    {
        s->style = int32_t(lparam);
        if (s->style == 0)
            s->lx0 = 0, s->ly0 = 0.5, s->lx1 = 1, s->ly1 = 0.5;
        else if (s->style == 1)
            s->lx0 = 0.5, s->ly0 = 1, s->lx1 = 0.5, s->ly1 = 0;
        call_invalidate_image_panes();
        return true;
    }
    return take_gradient_message(w, linear_gradient_ids, message, wparam, lparam);
}

void extend_linear_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, linear_gradient_ids, menu);
}

const transformation_window_steps linear_gradient_window = {
    .steps = &linear_gradient_steps,
    .class_name = u"linear gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_linear_gradient_controls,
    .refresh_controls = refresh_linear_gradient_controls,
    .extend_settings_menu = extend_linear_gradient_menu,
    .control_message = linear_gradient_message,
    .write_line = write_linear_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(linear_gradient) = describe<linear_gradient_window>(menu_linear_gradient);
