// Sweep Gradient: a gradient once around a centre, starting on a ray at a chosen angle and
// growing clockwise.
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
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct sweep_gradient_settings
{
    gradient_record base;
    double rxc, ryc; // centre, fractions of width - 1 and height - 1, rows from the bottom
    double angle;    // the start ray, radians counter-clockwise from +x
};

sweep_gradient_settings *sweep_settings_of(void *settings)
{
    return static_cast<sweep_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_sweep_gradient_defaults(void *settings)
{
    sweep_gradient_settings *s = sweep_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    s->rxc = s->ryc = 0.5;
    s->angle = 0;
}

bool parse_sweep_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    sweep_gradient_settings *s = sweep_settings_of(settings);
    for (auto [key, field] : {std::pair{u"rxc", &s->rxc}, std::pair{u"ryc", &s->ryc}, std::pair{u"angle", &s->angle}})
    {
        double v = *field;
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

int write_sweep_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    sweep_gradient_settings *s = sweep_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"sweep_gradient 0 operation %d rxc %4f ryc %4f angle %4f cycle %d oversample %d iscurve %d isgray %d "
        u"is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d sync_scroll %d "
        u"auto_preview %d amount %s",
        g->operation, s->rxc, s->ryc, s->angle, g->cycle, g->oversample,
        g->iscurve, g->isgray, g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure,
        texts->floatcurve, w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_sweep_gradient(transformation_run *run)
{
    const sweep_gradient_settings *s = sweep_settings_of(run->settings);
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    gradient_shape shape{};
    set_sweep_shape(&shape, run->working_input, s->rxc, s->ryc, s->angle);
    return process_gradient_run(run, &shape);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps sweep_gradient_steps = {
    .command = u"sweep_gradient",
    .title = u"Sweep Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(sweep_gradient_settings),
    .default_display = 2,
    .set_defaults = set_sweep_gradient_defaults,
    .parse_keys = parse_sweep_gradient_keys,
    .process = process_sweep_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int sweep_angle_id = 107;

int create_sweep_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    return create_own_angle_field(w, sweep_gradient_ids, sweep_angle_id, x, y, width,
                                  sweep_settings_of(w->run.settings)->angle);
}

void refresh_sweep_gradient_controls(transformation_window *w)
{
    show_own_angle_field(w, sweep_settings_of(w->run.settings)->angle);
    refresh_gradient_controls(w, sweep_gradient_ids);
}

bool sweep_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_gradient_message(w, sweep_gradient_ids, message, wparam, lparam);
}

void extend_sweep_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, sweep_gradient_ids, menu);
}

bool sweep_gradient_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return take_own_angle_message(w, &sweep_settings_of(w->run.settings)->angle, message, wparam, result);
}

bool sweep_gradient_before_confirm(transformation_window *w)
{
    check_own_angle(w, &sweep_settings_of(w->run.settings)->angle);
    return false;
}

const transformation_window_steps sweep_gradient_window = {
    .steps = &sweep_gradient_steps,
    .class_name = u"sweep gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_sweep_gradient_controls,
    .refresh_controls = refresh_sweep_gradient_controls,
    .extend_settings_menu = extend_sweep_gradient_menu,
    .control_message = sweep_gradient_message,
    .window_message = sweep_gradient_window_message,
    .before_confirm = sweep_gradient_before_confirm,
    .write_line = write_sweep_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(sweep_gradient) = describe<sweep_gradient_window>(menu_sweep_gradient);
