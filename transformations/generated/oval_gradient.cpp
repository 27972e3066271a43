// Oval Gradient: a gradient growing from the centre of a turned box to the outline of an oval
// (from a rectangle through a squircle to an ellipse) or of a rounded rectangle inside it.
#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "framework/transformation_menu_ids.h"
#include "transformations/generated/gradient_window.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct oval_gradient_settings
{
    gradient_record base;
    double roundness; // 0 rectangle .. 1 ellipse; the rectangle's corner rounding
    int32_t shape;    // 0 Oval, 1 Rectangle
    double rx0, ry0, rx1, ry1;
    double angle; // radians, counter-clockwise
};

oval_gradient_settings *oval_settings_of(void *settings)
{
    return static_cast<oval_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_oval_gradient_defaults(void *settings)
{
    oval_gradient_settings *s = oval_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    s->roundness = 1, s->shape = 0;
    s->rx0 = s->ry0 = 0, s->rx1 = s->ry1 = 1;
    s->angle = 0;
}

bool parse_oval_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    oval_gradient_settings *s = oval_settings_of(settings);
    for (auto [key, field] : {std::pair{u"shape", &s->roundness}, std::pair{u"rx0", &s->rx0},
                              std::pair{u"ry0", &s->ry0}, std::pair{u"rx1", &s->rx1}, std::pair{u"ry1", &s->ry1},
                              std::pair{u"angle", &s->angle}})
    {
        double v = *field;
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    get_int_arg(count, tokens, u"shape1", &s->shape);
    int style = 0;
    if (!get_int_arg(count, tokens, u"style", &style))
        s->roundness = style != 0 ? 0 : 1;
    s->roundness = s->roundness < 0 ? 0 : s->roundness > 1 ? 1 : s->roundness;
    s->shape = s->shape == 1 ? 1 : 0;
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

int write_oval_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    oval_gradient_settings *s = oval_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"oval_gradient 0 shape %4zf shape1 %d operation %d rx0 %4zf ry0 %4zf rx1 %4zf ry1 %4zf angle %4zf cycle %d "
        u"oversample %d iscurve %d isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d, "
        u"floatcurve %s display %d sync_scroll %d auto_preview %d amount %s",
        s->roundness, s->shape, g->operation, s->rx0, s->ry0, s->rx1, s->ry1, s->angle, g->cycle, g->oversample,
        g->iscurve, g->isgray, g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure,
        texts->floatcurve, w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_oval_gradient(transformation_run *run)
{
    const oval_gradient_settings *s = oval_settings_of(run->settings);
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    std::unique_ptr<gradient_shape> shape(new gradient_shape{});
    set_oval_shape(shape.get(), run->working_input, s->rx0, s->ry0, s->rx1, s->ry1, s->angle, s->roundness,
                   s->shape);
    return process_gradient_run(run, shape.get());
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps oval_gradient_steps = {
    .command = u"oval_gradient",
    .title = u"Oval Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(oval_gradient_settings),
    .default_display = 2,
    .set_defaults = set_oval_gradient_defaults,
    .parse_keys = parse_oval_gradient_keys,
    .process = process_oval_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int oval_angle_id = 110;

double oval_percent(double roundness)
{
    return roundness * 100;
}

constexpr setting_key oval_gradient_keys[] = {
    {.name = u"shape1", .kind = key_kind::choice, .offset = offsetof(oval_gradient_settings, shape), .max = 1,
     .control = key_control::popup, .control_id = 103, .label = u"Shape:\0Oval\0Rectangle\0\u0001"},
    {.name = u"shape", .kind = key_kind::real, .offset = offsetof(oval_gradient_settings, roundness), .max = 1,
     .fallback = 1, .control = key_control::slider, .control_id = 102, .label = u"Roundness: %2zf%%",
     .widest = u"Roundness: 100.00%", .label_value = oval_percent},
};

int create_oval_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    int own_width = 0, rest_width = 0;
    const int h = create_key_rows(w, x, y, &own_width, oval_gradient_keys, std::size(oval_gradient_keys));
    const int top = y + h + w->font.spacing;
    const int rest = create_own_angle_field(w, oval_gradient_ids, oval_angle_id, x, top, &rest_width,
                                            oval_settings_of(w->run.settings)->angle);
    *width = std::max(own_width, rest_width);
    return top - y + rest;
}

void refresh_oval_gradient_controls(transformation_window *w)
{
    show_key_rows(w, oval_gradient_keys, std::size(oval_gradient_keys));
    show_own_angle_field(w, oval_settings_of(w->run.settings)->angle);
    refresh_gradient_controls(w, oval_gradient_ids);
}

bool oval_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (take_key_message(w, oval_gradient_keys, std::size(oval_gradient_keys), message, wparam, lparam))
        return true;
    return take_gradient_message(w, oval_gradient_ids, message, wparam, lparam);
}

void extend_oval_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, oval_gradient_ids, menu);
}

bool oval_gradient_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return take_own_angle_message(w, &oval_settings_of(w->run.settings)->angle, message, wparam, result);
}

bool oval_gradient_before_confirm(transformation_window *w)
{
    check_own_angle(w, &oval_settings_of(w->run.settings)->angle);
    return false;
}

const transformation_window_steps oval_gradient_window = {
    .steps = &oval_gradient_steps,
    .class_name = u"oval gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_oval_gradient_controls,
    .refresh_controls = refresh_oval_gradient_controls,
    .extend_settings_menu = extend_oval_gradient_menu,
    .control_message = oval_gradient_message,
    .window_message = oval_gradient_window_message,
    .before_confirm = oval_gradient_before_confirm,
    .write_line = write_oval_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(oval_gradient) = describe<oval_gradient_window>(menu_oval_gradient);
