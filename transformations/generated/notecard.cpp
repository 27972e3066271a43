// Notecard: a printable page from the current image, a crop of it fitted to a card layout's
// image area and pasted at each of the layout's image positions on white, with a caption in
// each caption box and the layout's cut and fold lines.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "controls/font_select.h"
#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/orientation.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "transformations/generated/card_layout.h"
#include "transformations/overlays/styled_text.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct notecard_settings
{
    amount_settings amount; // unused: Notecard has no amount
    double cx0, cy0, cx1, cy1; // fractions of (width - 1) and (height - 1), y from the bottom
    int32_t fill;              // 0 Fill Image Area, 1 Scale to Image Area
    char16_t layout_name[261];
    double page_dpi;
    int32_t show_guidelines; // 0 none, 1 cut, 2 fold, 3 all
    char16_t caption[1000];
    char16_t font_name[256];
    int32_t fontsize;
    int32_t bold, italic;
    // Not written: the layout read for the name, and the working input's size.
    card_layout layout;
    int32_t input_width, input_height;
};

notecard_settings *notecard_settings_of(void *settings)
{
    return static_cast<notecard_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr int notecard_fill_id = 102;
constexpr int notecard_guidelines_id = 107;
constexpr int notecard_font_size_id = 105;

constexpr setting_key notecard_keys[] = {
    {.name = u"fill", .kind = key_kind::choice, .offset = offsetof(notecard_settings, fill), .max = 1,
     .control = key_control::popup, .control_id = notecard_fill_id,
     .label = u"Crop:\0Fill Image Area\0Scale to Image Area\0\u0001"},
    {.name = u"page_dpi", .kind = key_kind::real, .offset = offsetof(notecard_settings, page_dpi), .min = 1,
     .max = 100000, .fallback = 300},
    {.name = u"fontsize", .offset = offsetof(notecard_settings, fontsize), .min = 1, .max = 4000, .fallback = 12,
     .control = key_control::slider, .control_id = notecard_font_size_id, .label = u"Font Size: %d",
     .widest = u"Font Size: 4000"},
    {.name = u"bold", .offset = offsetof(notecard_settings, bold), .max = 1, .control = key_control::check,
     .control_id = 110, .label = u"Bold"},
    {.name = u"italic", .offset = offsetof(notecard_settings, italic), .max = 1, .control = key_control::check,
     .control_id = 111, .label = u"Italic"},
    {.name = u"show_guidelines", .kind = key_kind::choice, .offset = offsetof(notecard_settings, show_guidelines),
     .max = 3, .fallback = 3, .control = key_control::popup, .control_id = notecard_guidelines_id,
     .label = u"Show Guidelines:\0None\0Cut Lines Only\0Fold Lines Only\0All\0\u0001"},
};

// Fill Image Area: the crop takes the image area's proportions (turned by the orientation),
// keeping its left and bottom edges unless it would leave the input.
void fit_crop_to_image_area(notecard_settings *s)
{
    const int32_t iw = s->input_width, ih = s->input_height;
    if (s->fill != 0 || iw < 1 || ih < 1 || s->layout.image_width <= 0 || s->layout.image_height <= 0)
        return;
    const bool quarter = s->layout.orientation == 1 || s->layout.orientation == 3;
    const double r = quarter ? s->layout.image_width / s->layout.image_height
                             : s->layout.image_height / s->layout.image_width;
    if (s->cx0 > s->cx1)
        std::swap(s->cx0, s->cx1);
    if (s->cy0 > s->cy1)
        std::swap(s->cy0, s->cy1);
    int x0 = round_to_int((iw - 1) * s->cx0), y0 = round_to_int((ih - 1) * s->cy0);
    const int x1 = round_to_int((iw - 1) * s->cx1);
    int v = x1 - x0 + 1, h = round_to_int(v * r);
    if (h > ih)
        h = ih, v = round_to_int(h / r);
    v = std::clamp(v, 1, iw), h = std::clamp(h, 1, ih);
    if (x0 + v > iw)
        x0 = iw - v;
    if (y0 + h > ih)
        y0 = ih - h;
    const double wd = iw > 1 ? iw - 1 : 1, hd = ih > 1 ? ih - 1 : 1;
    s->cx0 = x0 / wd, s->cx1 = (x0 + v - 1) / wd;
    s->cy0 = y0 / hd, s->cy1 = (y0 + h - 1) / hd;
}

void bind_notecard_input(void *settings, const pixel_buffer *input)
{
    notecard_settings *s = notecard_settings_of(settings);
    s->input_width = input ? input->width : 0;
    s->input_height = input ? input->height : 0;
}

void set_notecard_defaults(void *settings)
{
    notecard_settings *s = notecard_settings_of(settings);
    set_key_defaults(s, notecard_keys, std::size(notecard_keys));
    s->cx0 = s->cy0 = 0, s->cx1 = s->cy1 = 1;
    s->layout_name[0] = 0;
    s->caption[0] = 0;
    copy_text_limited(s->font_name, u"Arial", 255);
    set_default_card_layout(&s->layout);
    fit_crop_to_image_area(s);
}

// A layout that is not among the files falls back to the built-in one.
void load_notecard_layout(notecard_settings *s)
{
    set_default_card_layout(&s->layout);
    if (!s->layout_name[0])
        return;
    const std::vector<std::u16string> names = list_card_layouts();
    if (std::find(names.begin() + 1, names.end(), std::u16string(s->layout_name)) == names.end())
    {
        s->layout_name[0] = 0;
        return;
    }
    if (read_card_layout_file(card_layout_path(s->layout_name).c_str(), &s->layout))
        set_default_card_layout(&s->layout);
}

bool parse_notecard_keys(void *settings, int count, const char16_t *const *tokens)
{
    notecard_settings *s = notecard_settings_of(settings);
    const double *corners[4] = {&s->cx0, &s->cy0, &s->cx1, &s->cy1};
    const char16_t *names[4] = {u"cx0", u"cy0", u"cx1", u"cy1"};
    for (int c = 0; c < 4; c++)
    {
        double v = 0;
        if (!get_double_arg(count, tokens, names[c], &v) && std::isfinite(v))
            *const_cast<double *>(corners[c]) = std::clamp(v, 0.0, 1.0);
    }
    if (!get_string_arg(count, tokens, u"layout_filename", s->layout_name, 260))
        load_notecard_layout(s);
    get_string_arg(count, tokens, u"caption", s->caption, 999);
    get_string_arg(count, tokens, u"font_name", s->font_name, 255);
    if (!is_font_installed(s->font_name))
    {
        report_warning(u"Referenced font is not installed: %s\nArial will be substituted.", s->font_name);
        copy_text_limited(s->font_name, u"Arial", 255);
    }
    return parse_keys(s, notecard_keys, std::size(notecard_keys), count, tokens);
}

int write_notecard_line(const transformation_window *w, char16_t *out, size_t size)
{
    const notecard_settings *s = static_cast<const notecard_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text(out, size,
                              u"notecard 0 cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf layout_filename \u2033%s\u2033 fill %d "
                              u"page_dpi %4zf caption \u2033%s\u2033 font_name \u2033%s\u2033 fontsize %d bold %d "
                              u"italic %d show_guidelines %d display %d auto_preview %d",
                              s->cx0, s->cy0, s->cx1, s->cy1, s->layout_name, s->fill, s->page_dpi, s->caption,
                              s->font_name, s->fontsize, s->bold, s->italic, s->show_guidelines, w->run.display,
                              w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

bool turn_notecard_crop(pixel_buffer *b, int orientation)
{
    if (orientation < 1 || orientation > 3)
        return false;
    pixel_buffer_holder turned;
    const bool failed = orientation == 1   ? rotate_pixel_buffer_90_cw(b, &turned.b)
                        : orientation == 2 ? rotate_pixel_buffer_180(b, &turned.b)
                                           : rotate_pixel_buffer_90_ccw(b, &turned.b);
    if (failed)
        return true;
    std::swap(*b, turned.b);
    return false;
}

// The caption once, as black text on white in the page's type; true when it cannot be drawn.
bool render_notecard_caption(const notecard_settings *s, uint32_t type, pixel_buffer *out)
{
    text_settings t{};
    init_default_text_settings(&t);
    copy_text_limited(t.text, s->caption, text_settings_max_text);
    copy_text_limited(t.font, s->font_name, text_settings_max_font);
    t.size = round_to_int(s->fontsize * s->page_dpi / 72);
    t.bold = s->bold, t.italic = s->italic;
    t.text_color[0] = t.text_color[1] = t.text_color[2] = 0;
    t.text_opacity = 255;
    t.multiline_alignment = 2;
    t.line_spacing = 4;
    t.angle = 0;
    t.shadow_on = 0;
    t.background_color[0] = t.background_color[1] = t.background_color[2] = 255;
    t.background_opacity = 255;
    t.margins = 0;
    t.outline_width = 0;
    pixel_buffer_holder rgb;
    int c[8];
    if (render_styled_text(&rgb.b, nullptr, &t, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        return true;
    switch (type)
    {
    case pixel_type_gray8: return convert_rgb24_to_gray8(&rgb.b, out);
    case pixel_type_gray16: return convert_rgb24_to_gray16(&rgb.b, out);
    case pixel_type_rgb48: return convert_rgb24_to_rgb48(&rgb.b, out);
    default: std::swap(*out, rgb.b); return false;
    }
}

void paste_notecard_block(const pixel_buffer *block, pixel_buffer *out, int x, int y)
{
    copy_rect_between(block, 0, 0, block->width - 1, block->height - 1, out, x, y, x + block->width - 1,
                      y + block->height - 1);
}

bool draw_notecard_lines(const notecard_settings *s, pixel_buffer *out)
{
    const card_layout &l = s->layout;
    const double d = s->page_dpi;
    const int step = std::max(1, round_to_int(d * 0.125));
    const rgb_color black{0, 0, 0};
    for (int i = 0; i < l.line_count; i++)
    {
        const card_line &line = l.lines[i];
        const bool dashed = line.style == 1 && (s->show_guidelines == 1 || s->show_guidelines == 3);
        const bool dotted = line.style == 2 && (s->show_guidelines == 2 || s->show_guidelines == 3);
        if (!dashed && !dotted)
            continue;
        const int x0 = round_to_int(d * line.x0), y0 = round_to_int(d * line.y0);
        const int x1 = round_to_int(d * line.x1), y1 = round_to_int(d * line.y1);
        const bool vertical = x0 == x1 && y0 <= y1, horizontal = y0 == y1 && x0 <= x1;
        if (!vertical && !horizontal)
            continue;
        const int from = vertical ? y0 : x0, to = vertical ? y1 : x1;
        for (int t = from; t <= to; t += dashed ? 2 * step : step)
        {
            const double ax = vertical ? x0 : t, ay = vertical ? t : y0;
            if (dashed)
            {
                if (draw_thick_line(out, ax, ay, vertical ? ax : ax + step, vertical ? ay + step : ay, 1.5, &black))
                    return true;
            }
            else
                paint_spot(out, ax, ay, 1.5, 0, 0, 0, spot_circle);
        }
    }
    return false;
}

uint8_t process_notecard(transformation_run *run)
{
    const notecard_settings *s = notecard_settings_of(run->settings);
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48 || !has_pixels(in))
    {
        if (run->img)
            copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const card_layout &l = s->layout;
    const double d = s->page_dpi;
    const double w_in = l.page_width - 2 * l.page_margin, h_in = l.page_height - 2 * l.page_margin;
    const double w_px = std::round(w_in * d), h_px = std::round(h_in * d);
    if (!(w_px >= 1 && h_px >= 1))
    {
        report_error(u"The card layout leaves no printable area (%d x %d)", int(std::max(w_px, -1e9)),
                     int(std::max(h_px, -1e9)));
        return 1;
    }
    if (w_px > 40000 || h_px > 40000)
    {
        report_error(u"Output image is too large (%d x %d)", int(std::min(w_px, 2e9)), int(std::min(h_px, 2e9)));
        return 1;
    }
    const int W = int(w_px), H = int(h_px);
    pixel_buffer *out = run->output;
    if (alloc_pixel_buffer_with_profile(out, in->type, W, H, d, in->profile, in->profile_size, in->tags))
        return 1;
    for (int32_t y = 0; y < H; y++)
        std::memset(out->rows[y], 255, size_t(out->row_bytes));

    pixel_buffer_holder crop, scaled;
    const int x0 = round_to_int((in->width - 1) * s->cx0), y0 = round_to_int((in->height - 1) * s->cy0);
    const int x1 = round_to_int((in->width - 1) * s->cx1), y1 = round_to_int((in->height - 1) * s->cy1);
    if (extract_rect(in, x0, y0, x1, y1, &crop.b) || turn_notecard_crop(&crop.b, l.orientation))
        return 1;
    int A = round_to_int(l.image_width * d), B = round_to_int(l.image_height * d), ox = 0, oy = 0;
    if (s->fill == 1)
    {
        const int64_t w = crop.b.width, h = crop.b.height;
        int64_t hs = h * A / w, ws = A;
        if (hs > B)
            hs = B, ws = w * B / h;
        ox = int((A - ws) / 2), oy = int((B - hs) / 2);
        A = int(ws), B = int(hs);
    }
    if (l.image_count > 0 && A >= 1 && B >= 1)
    {
        if (resample_image(&crop.b, &scaled.b, A, B, 100, resample_bicubic, -1.0, true))
            return 1;
        for (int i = 0; i < l.image_count; i++)
            paste_notecard_block(&scaled.b, out, round_to_int(d * l.images[i].x) + ox,
                                 round_to_int(d * l.images[i].y) + oy);
    }
    if (l.caption_count > 0 && s->caption[0])
    {
        pixel_buffer_holder text;
        if (render_notecard_caption(s, in->type, &text.b))
            return 1;
        for (int i = 0; i < l.caption_count; i++)
            paste_notecard_block(
                &text.b, out,
                round_to_int(d * l.captions[i].x) + (round_to_int(d * l.caption_width) - text.b.width) / 2,
                round_to_int(d * l.captions[i].y) + (round_to_int(d * l.caption_height) - text.b.height) / 2);
    }
    return draw_notecard_lines(s, out) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps notecard_steps = {
    .command = u"notecard",
    .title = u"Notecard",
    .settings_size = sizeof(notecard_settings),
    .default_display = 2,
    .bind_input = bind_notecard_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_notecard_defaults,
    .parse_keys = parse_notecard_keys,
    .process = process_notecard,
};

// ---- window ----------------------------------------------------------------------------------

// A new crop mode starts from the whole input, fitted.
bool notecard_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    notecard_settings *s = notecard_settings_of(w->run.settings);
    const int32_t fill = s->fill;
    const bool changed = take_schema_message<notecard_keys>(w, message, wparam, lparam);
    if (changed && s->fill != fill)
    {
        s->cx0 = s->cy0 = 0, s->cx1 = s->cy1 = 1;
        fit_crop_to_image_area(s);
    }
    return changed;
}

const transformation_window_steps notecard_window = {
    .steps = &notecard_steps,
    .class_name = u"notecard",
    .help_topic = 2030,
    .same_size = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .create_controls = create_schema_controls<notecard_keys>,
    .refresh_controls = show_schema_controls<notecard_keys>,
    .control_message = notecard_control_message,
    .write_line = write_notecard_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(notecard) = describe<notecard_window>(menu_notecard);
