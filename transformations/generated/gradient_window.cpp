#include "transformations/generated/gradient_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/preferences.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"

void format_gradient_texts(const gradient_settings *g, gradient_line_texts *texts)
{
    format_colorline(texts->colorline, colorline_text_size, &g->colorline);
    format_float_curve(texts->floatcurve, float_curve_text_size, &g->floatcurve);
    texts->startcolor = g->startcolor[0] | g->startcolor[1] << 8 | g->startcolor[2] << 16;
    texts->endcolor = g->endcolor[0] | g->endcolor[1] << 8 | g->endcolor[2] << 16;
}

void format_gradient_amount(void *settings, char16_t *out)
{
    format_amount_settings(out, &gradient_record_of(settings)->amount);
}

uint8_t process_gradient_run(transformation_run *run, const gradient_shape *shape)
{
    gradient_record *r = gradient_record_of(run->settings);
    return process_gradient(run->working_input, run->output, &r->g, shape, &r->amount, true,
                            run->steps->title, run->img ? run->img->error_text : nullptr, image_text_size);
}

namespace
{

constexpr int gradient_colorline_id = 100;

// The exposure slider runs the factor 4096 / exposure from 1 to 16 as 2^(4 (s / 10008)^1.5).
int gradient_exposure_to_slider(double exposure)
{
    const double k = exposure > 0 ? 4096 / exposure : 1;
    const double e = std::log10(k) * 0.25 / std::log10(2.0);
    return int(std::lround(std::pow(e > 0 ? e : 0, 2.0 / 3.0) * 10008));
}

double gradient_exposure_from_slider(int position)
{
    const double k = std::pow(2.0, 4 * std::pow(position / 10008.0, 1.5));
    return std::round(4096 / k);
}

double gradient_exposure_factor(double exposure)
{
    return exposure > 0 ? 4096 / exposure : 1;
}

bool gradient_exposure_shown(const transformation_window *w)
{
    const int op = gradient_record_of(w->run.settings)->g.operation;
    return op == 1 || op == 2;
}

constexpr size_t gradient_field(size_t offset)
{
    return offsetof(gradient_record, g) + offset;
}

// Controls only: the line is read and written by each gradient in its own order.
constexpr setting_key gradient_control_keys[] = {
    {.name = u"operation", .kind = key_kind::choice, .offset = gradient_field(offsetof(gradient_settings, operation)),
     .max = gradient_operation_count - 1, .fallback = 1, .control = key_control::popup, .control_id = 107,
     .label = u"Operation:\0Fill\0Filter\0Subtractive Filter\0Adjust Brightness (HSV)\0Adjust Brightness (HSL)\0"
              u"Soft Light\0Reverse Soft Light\0Hard Light\0Reverse Hard Light\0Lighten\0Darken\0Add\0Subtract\0"
              u"Reverse Subtract\0Absolute Difference\0Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0"
              u"Linear Light\0Vivid Light\0Pin Light\0\u0001"},
    {.name = u"exposure", .offset = gradient_field(offsetof(gradient_settings, exposure)), .min = 256, .max = 4096,
     .fallback = 4096, .control = key_control::slider, .control_id = 109, .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00", .to_slider = gradient_exposure_to_slider,
     .from_slider = gradient_exposure_from_slider, .shown = gradient_exposure_shown,
     .label_value = gradient_exposure_factor},
    {.name = u"cycle", .offset = gradient_field(offsetof(gradient_settings, cycle)), .min = 1, .max = 100,
     .fallback = 1, .control = key_control::slider, .control_id = 102, .label = u"Cycle: %d", .widest = u"Cycle: 100"},
    {.name = u"oversample", .offset = gradient_field(offsetof(gradient_settings, oversample)), .min = 1, .max = 4,
     .fallback = 1, .control = key_control::slider, .control_id = 104, .label = u"Antialias: %d",
     .widest = u"Antialias: 4"},
};

} // namespace

int create_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    int h = create_key_rows(w, x, y, width, gradient_control_keys, std::size(gradient_control_keys));
    if (*width < 300)
        *width = 300;
    const int top = y + h + w->font.spacing;
    HWND line = create_colorline_control(x, top, *width, w->window, gradient_colorline_id, 1);
    RECT r{};
    GetWindowRect(line, &r);
    set_colorline_in_control(line, &gradient_record_of(w->run.settings)->g.colorline);
    return top - y + (r.bottom - r.top);
}

void refresh_gradient_controls(transformation_window *w)
{
    show_key_rows(w, gradient_control_keys, std::size(gradient_control_keys));
    if (HWND line = GetDlgItem(w->window, gradient_colorline_id))
        set_colorline_in_control(line, &gradient_record_of(w->run.settings)->g.colorline);
}

bool take_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == colorline_changed_message && wparam == gradient_colorline_id)
    {
        get_colorline_from_control(GetDlgItem(w->window, gradient_colorline_id),
                                   &gradient_record_of(w->run.settings)->g.colorline);
        call_invalidate_image_panes();
        return true;
    }
    const bool changed =
        take_key_message(w, gradient_control_keys, std::size(gradient_control_keys), message, wparam, lparam);
    if (changed && message == popup_list_changed_message)
        show_key_rows(w, gradient_control_keys, std::size(gradient_control_keys));
    return changed;
}

bool check_angle_text(const char16_t *text, double *radians)
{
    double v;
    if (!text || eval_expression(text, &v) || !std::isfinite(v))
    {
        report_error(u"Illegal angle value");
        return true;
    }
    if (v < -360 || v > 360)
    {
        report_error(u"Angle value out of range (-360.0 .. 360.0)");
        return true;
    }
    *radians = v * M_PI / 180;
    return false;
}

namespace
{

constexpr UINT_PTR gradient_angle_timer = 200;

} // namespace

int create_angle_field(transformation_window *w, gradient_angle_field *a, int id, int x, int y, int *width)
{
    const int label_w = get_text_width(u"Angle: ", w->window, &w->font) + w->font.spacing / 2;
    HWND label = CreateWindowExW(0, u"static", u"Angle: ", WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, label_w,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    const int field_w = get_text_width(u"-999.99", w->window, &w->font) + 2 * w->font.spacing;
    a->field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x + label_w, y,
                               field_w, w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(a->field, WM_SETFONT, (WPARAM)w->font.font, 0);
    a->id = id;
    *width = label_w + field_w;
    return w->font.control_height;
}

void show_angle_field(gradient_angle_field *a, double radians)
{
    if (!a->field)
        return;
    char16_t text[64];
    format_text_c(text, 64, u"%2f", radians * 180 / M_PI);
    a->writing = 1;
    SetWindowTextW(a->field, text);
    a->writing = 0;
}

void check_pending_angle(transformation_window *w, gradient_angle_field *a, double *radians)
{
    if (!a->pending)
        return;
    KillTimer(w->window, gradient_angle_timer);
    a->pending = 0;
    char16_t text[256];
    GetWindowTextW(a->field, text, 256);
    if (check_angle_text(text, radians))
        show_angle_field(a, *radians);
    if (w->run.img)
        w->run.img->output_pending = 1;
}

bool take_angle_message(transformation_window *w, gradient_angle_field *a, double *radians, UINT message,
                        WPARAM wparam)
{
    if (message == WM_COMMAND && LOWORD(wparam) == a->id && HIWORD(wparam) == EN_CHANGE)
    {
        if (!a->writing)
        {
            a->pending = 1;
            SetTimer(w->window, gradient_angle_timer, UINT(preferences.text_delay > 0 ? preferences.text_delay : 1),
                     nullptr);
        }
        return true;
    }
    if (message == WM_TIMER && wparam == gradient_angle_timer)
    {
        check_pending_angle(w, a, radians);
        preview_transformation(w);
        return true;
    }
    if (message == WM_DESTROY)
        KillTimer(w->window, gradient_angle_timer);
    return false;
}

int create_own_angle_field(transformation_window *w, int id, int x, int y, int *width, double radians)
{
    if (!w->own)
        w->own = std::calloc(1, sizeof(gradient_angle_field));
    int angle_width = 0, rest_width = 0;
    int top = y;
    if (w->own)
        top += create_angle_field(w, static_cast<gradient_angle_field *>(w->own), id, x, top, &angle_width);
    const int rest = create_gradient_controls(w, x, top, &rest_width);
    *width = std::max(rest_width, angle_width);
    show_own_angle_field(w, radians);
    return top - y + rest;
}

void show_own_angle_field(transformation_window *w, double radians)
{
    if (w->own)
        show_angle_field(static_cast<gradient_angle_field *>(w->own), radians);
}

bool take_own_angle_message(transformation_window *w, double *radians, UINT message, WPARAM wparam, LRESULT *result)
{
    auto *a = static_cast<gradient_angle_field *>(w->own);
    if (!a)
        return false;
    *result = 0;
    const bool taken = take_angle_message(w, a, radians, message, wparam);
    if (message == WM_DESTROY)
    {
        std::free(w->own);
        w->own = nullptr;
    }
    return taken;
}

void check_own_angle(transformation_window *w, double *radians)
{
    if (w->own)
        check_pending_angle(w, static_cast<gradient_angle_field *>(w->own), radians);
}
