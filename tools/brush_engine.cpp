// The stroke engine: pressure, spacing, dab stepping and fade around a tool's pixel operation,
// and the history that rebuilds the image and its settings line.
#include "tools/brush_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string_view>
#include <vector>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "framework/amount_blend.h"
#include "framework/progress_popup.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "masks/brush_tip.h"
#include "masks/mask_brush.h"

namespace
{

bool brush_engine_type_ok(const pixel_buffer *b)
{
    // The type test relies on pixel_type_gray8 to pixel_type_rgb48 being consecutive enumerators;
    // has_pixels comes first, so the type is read only from a buffer that has pixels.
    return has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

// Pressure sets one value from itself alone; without it the sliders' values return.
void apply_engine_pressure(brush_engine *e, double p)
{
    brush_settings &b = e->brush;
    // The three values that pressure can change and the tip depends on are remembered for the
    // comparison below. Spacing is left out because it only sets the step between dabs, not the
    // tip.
    const double radius = b.radius, transparency = b.transparency, softness = b.softness;
    if (b.pressure_controls != 0 && p != -1)
    {
        switch (b.pressure_controls)
        {
        // Light pressure gives a faint dab: p 0.25 sets transparency 75, and p 1 sets 0.
        case 1: b.transparency = (1 - p) * 100; break;
        case 2: b.radius = map_slider_to_brush_value(round_to_int(p * 10008), 1000, 4); break;
        case 3: b.softness = (1 - p) * 100; break;
        // Spacing falls from 0.5 at no pressure to 0 at full pressure; the floor of one pixel in
        // brush_to_point then keeps the step positive.
        case 4: b.spacing = 0.5 - 0.5 * p; break;
        default: break;
        }
    }
    else
    {
        b.transparency = e->base_transparency;
        b.radius = e->base_radius;
        b.softness = e->base_softness;
        b.spacing = e->base_spacing;
    }
    // Building a tip for each point would be wasteful, so it happens only when a value moved or no
    // tip exists yet. The comparison sees only changes made in this function: whoever changes the
    // brush elsewhere must call rebuild_brush_tip.
    if (radius != b.radius || transparency != b.transparency || softness != b.softness || !has_pixels(&e->tip))
        rebuild_brush_tip(e);
}

void tell_dab_drawn(brush_engine *e, int32_t cx, int32_t cy)
{
    if (!e->dab_drawn)
        return;
    // Half the tip width rounded up, plus a margin of two pixels: a tip 21 wide reports 13 pixels
    // to each side of the centre. The clamps then keep the rectangle inside the output.
    const int32_t h = (e->tip.width + 1) / 2 + 2;
    const int32_t w = e->output->width, hh = e->output->height;
    e->dab_drawn(e, std::clamp(cx - h, 0, w - 1), std::clamp(cy - h, 0, hh - 1), std::clamp(cx + h, 0, w - 1),
                 std::clamp(cy + h, 0, hh - 1));
}

// Fractions of (size - 1); an image one pixel across stores 0.
double brush_engine_fraction(double v, int32_t size)
{
    // Dividing by size - 1 puts the first pixel at 0 and the last at 1: column 50 of an image 101
    // wide is stored as 0.5. read_stroke_points multiplies by the same size - 1.
    return size > 1 ? v / (size - 1) : 0;
}

} // namespace

brush_engine::~brush_engine()
{
    // The tool's own data goes first, while the engine's buffers still exist for free_data to look
    // at. The input, output, image and custom shape are borrowed and stay with their owners.
    if (kind && kind->free_data)
        kind->free_data(this);
    free_pixel_buffer(&layer);
    free_pixel_buffer(&tip);
    free_pixel_buffer(&plain_tip);
    free_pixel_buffer(&stroke_start);
    free_pixel_buffer(&blurred);
}

dab_amount get_dab_amount(const brush_engine *e)
{
    dab_amount d;
    // A negative amount stands for the full amount. The result is scaled to 0..255 with integer
    // division, so half of amount_full becomes 127.
    const int32_t amount = e->amount.amount < 0 ? amount_full : e->amount.amount;
    d.a1 = amount * 255 / amount_full;
    d.mask = get_amount_mask_image(&e->amount);
    // dab_amount::at reads mask rows as 8-bit or 16-bit gray only; a mask of another type is
    // dropped and the amount is then uniform.
    if (d.mask && d.mask->type != pixel_type_gray8 && d.mask->type != pixel_type_gray16)
        d.mask = nullptr;
    // A negative second amount falls back to the first, so both ends of the mask's range then
    // carry the same amount.
    const int32_t second = e->amount.second_amount < 0 ? amount : e->amount.second_amount;
    d.a2 = d.mask ? second * 255 / amount_full : d.a1;
    return d;
}

void init_brush_engine(brush_engine *e, const brush_tool_kind *kind, image *img, const pixel_buffer *input,
                       pixel_buffer *output)
{
    e->kind = kind;
    e->img = img;
    e->input = input;
    e->output = output;
    init_default_amount_settings(&e->amount, img);
    e->display = 1;
    e->sync_scroll = 1;
    e->probe_size = 2;
    e->blur_radius = kind->default_blur_radius;
    e->source = stroke_source{};
    // The brush must be set before the sentinel copies it below, so that stroke 0 holds the tool's
    // defaults.
    set_engine_brush(e, kind->defaults);
    e->strokes.assign(1, brush_stroke{});
    e->strokes[0].brush = e->brush;
    e->strokes[0].blur_radius = e->blur_radius;
    e->current = 0;
    reset_stroke_list(&e->points);
    rebuild_brush_tip(e);
}

void set_engine_brush(brush_engine *e, const brush_settings &brush)
{
    // Working and base values are set together. Were only e->brush assigned, the next point
    // without pressure would bring the old base values back through apply_engine_pressure. Shape,
    // angle, width and fade need no base because pressure leaves them alone.
    e->brush = brush;
    e->base_radius = brush.radius;
    e->base_transparency = brush.transparency;
    e->base_softness = brush.softness;
    e->base_spacing = brush.spacing;
}

bool rebuild_brush_tip(brush_engine *e)
{
    brush_tip_shape shape;
    shape.shape = e->brush.shape1;
    shape.angle = e->brush.angle;
    shape.width = e->brush.width;
    shape.mirror = e->brush.mirror;
    shape.flip = e->brush.flip;
    shape.radius = e->brush.radius;
    shape.transparency = e->brush.transparency;
    shape.softness = e->brush.softness;
    return make_brush_tip(shape, &e->tip, &e->plain_tip, e->custom);
}

void brush_to_point(brush_engine *e, double pressure, bool interactive)
{
    // Pressure comes first because it may change the radius, the spacing and the tip, on which the
    // step and the clipping below depend.
    apply_engine_pressure(e, pressure);
    const int32_t x = e->cursor_x, y = e->cursor_y;
    // Spacing is a fraction of the radius: 0.25 with radius 20 gives a dab every 5 pixels.
    const int32_t step = std::max(1, round_to_int(e->brush.spacing * e->brush.radius));
    // A point nearer than one step is dropped without moving last_x and last_y, so slow movement
    // adds up: with step 5, a point 3 pixels away is skipped and the next, 6 pixels from the same
    // start, is painted. A last_x of -1 marks a stroke without a point yet and skips the test. The
    // subtraction is done in double, so far points cannot overflow it.
    if (e->last_x != -1 && std::hypot(double(x) - e->last_x, double(y) - e->last_y) < step)
        return;
    // The fade has used the stroke up; its remaining points paint nothing until a new stroke
    // resets the opacity.
    if (e->dab_opacity == 0)
        return;
    // Such a tool needs a direction, so the first point only gives the next one something to
    // measure dx and dy from.
    if (e->kind->first_point_anchors && e->last_x == -1)
    {
        e->last_x = x, e->last_y = y;
        return;
    }
    if (!brush_engine_type_ok(e->output) || !has_pixels(&e->layer) || !has_pixels(&e->tip))
        return;
    // A move is told to the stamps as at most a billion pixels: a settings line's far points
    // would overflow it, and no tip reaches that far.
    constexpr int64_t far = int64_t(1) << 30;
    const int32_t dx = e->last_x == -1 ? 0 : int32_t(std::clamp(int64_t(x) - e->last_x, -far, far));
    const int32_t dy = e->last_y == -1 ? 0 : int32_t(std::clamp(int64_t(y) - e->last_y, -far, far));
    // The segment must be started from the old last point, so last_x and last_y are moved only
    // afterwards.
    begin_stroke_segment(e->last_x, e->last_y, x, y, step);
    e->last_x = x, e->last_y = y;
    // A dab whose tip misses the image leaves no mark: only its fade counts.
    const int32_t tw = e->tip.width, th = e->tip.height;
    int64_t before = 0, after = 0;
    // These bounds are the dab centres whose tip touches the image, matching the corner place_dab
    // computes. A tip 21 wide on an image 100 wide touches it for cx from -10 (10 - 21 + 1) to 109
    // (99 + 10).
    clip_stroke_segment(tw / 2 - tw + 1, th / 2 - th + 1, e->output->width - 1 + tw / 2,
                        e->output->height - 1 + th / 2, &before, &after);
    // Dabs that miss the image still count as a change here, although they are not stamped.
    if (before + after > 0)
        e->unchanged = false;
    // The dabs clipped off before the image are charged to the fade first, so the first visible
    // dab has the opacity it would have had if they had been stepped one by one.
    skip_stroke_fade(&e->dab_opacity, e->brush.fade, before);
    if (e->dab_opacity == 0)
        return;
    int32_t cx = 0, cy = 0;
    while (next_stroke_dab(&cx, &cy))
    {
        // The stamp works with the present dab_opacity, so the fade for the next dab is taken only
        // after it.
        e->kind->stamp(e, cx, cy, dx, dy);
        if (interactive)
            tell_dab_drawn(e, cx, cy);
        next_stroke_fade(&e->dab_opacity, e->brush.fade);
        e->unchanged = false;
        if (e->dab_opacity == 0)
            return;
    }
    // The dabs clipped off behind the image are charged too, so a stroke that leaves the image and
    // returns goes on with the right opacity.
    skip_stroke_fade(&e->dab_opacity, e->brush.fade, after);
}

void begin_brush_stroke(brush_engine *e)
{
    // Undone records lie behind current and are cut off here. With five strokes of which two are
    // undone, current is 3 and six entries shrink to four; the new record becomes entry 4.
    e->strokes.resize(e->current + 1);
    e->strokes.emplace_back();
    e->current = e->strokes.size() - 1;
    reset_stroke_list(&e->points);
    begin_stroke_fade(&e->dab_opacity);
    // -1 tells brush_to_point that the next point opens the stroke; without it a line would be
    // drawn from the end of the previous stroke.
    e->last_x = e->last_y = -1;
    if (e->kind->stroke_begins)
        e->kind->stroke_begins(e);
}

void add_stroke_point(brush_engine *e, int32_t window_x, int32_t window_y, double image_x, double image_y,
                      double pressure, bool interactive)
{
    // The list keeps the unrounded position and the cursor takes the rounded one.
    // replay_brush_stroke rounds the same way, so it meets the same pixels.
    append_stroke_point(&e->points, {window_x, window_y, image_x, image_y, pressure});
    e->cursor_x = round_to_int(image_x);
    e->cursor_y = round_to_int(image_y);
    brush_to_point(e, pressure, interactive);
}

void finish_brush_stroke(brush_engine *e)
{
    // The record is the one begin_brush_stroke appended; finishing without a begin would overwrite
    // the stroke before it, or the sentinel.
    brush_stroke &s = e->strokes[e->current];
    // The sliders' values: a replayed point without pressure then takes what the live one took.
    s.brush = e->brush;
    s.brush.radius = e->base_radius;
    s.brush.transparency = e->base_transparency;
    s.brush.softness = e->base_softness;
    s.brush.spacing = e->base_spacing;
    s.probe_size = e->probe_size;
    s.blur_radius = e->blur_radius;
    s.apply_to = e->apply_to;
    s.threshold = e->threshold;
    s.source = e->source;
    s.x.clear(), s.y.clear(), s.pressure.clear();
    for (int32_t i = 0; i < e->points.count; i++)
    {
        stroke_point p;
        if (get_stroke_point(&e->points, i, &p))
            break;
        s.x.push_back(p.a);
        s.y.push_back(p.b);
        // The pressure list has either one value per stored point or none. An empty list makes the
        // replay pass -1 and keeps the pressure column out of the written text.
        if (s.brush.pressure_controls != 0)
            s.pressure.push_back(p.c);
    }
}

void replay_brush_stroke(brush_engine *e, const brush_stroke &s)
{
    // A record without points leaves the brush, the tip and the source fields as they were.
    if (s.x.empty())
        return;
    set_engine_brush(e, s.brush);
    e->probe_size = s.probe_size;
    e->blur_radius = s.blur_radius;
    e->apply_to = s.apply_to;
    e->threshold = s.threshold;
    // Needed although each point passes through apply_engine_pressure: that compares values only
    // before and after its own change and would not notice that the whole brush was just replaced,
    // nor a new angle or shape.
    rebuild_brush_tip(e);
    begin_stroke_fade(&e->dab_opacity);
    e->last_x = e->last_y = -1;
    if (e->kind->has_source)
    {
        // The fields are put back as they stood at the stroke's first dab, before stroke_begins
        // reads them. The offset leads from cursor to source: source (120, 80) with target (100,
        // 50) gives (20, 30).
        e->source = s.source;
        e->source_x = s.source.x, e->source_y = s.source.y;
        e->cursor_x = s.source.target_x, e->cursor_y = s.source.target_y;
        e->offset_x = s.source.x - s.source.target_x, e->offset_y = s.source.y - s.source.target_y;
    }
    if (e->kind->stroke_begins)
        e->kind->stroke_begins(e);
    for (size_t i = 0; i < s.x.size(); i++)
    {
        e->cursor_x = round_to_int(s.x[i]);
        e->cursor_y = round_to_int(s.y[i]);
        // A point without recorded pressure gets -1, which makes brush_to_point use the base
        // values just set from the record.
        brush_to_point(e, i < s.pressure.size() ? s.pressure[i] : -1, false);
    }
}

bool process_brush_strokes(brush_engine *e)
{
    if (!brush_engine_type_ok(e->input))
    {
        if (e->img)
            copy_text(u"Illegal input image type", e->img->error_text, image_text_size - 1);
        return true;
    }
    // Each stroke is painted on top of what the buffers hold, so a replay must start from fresh
    // ones: the tool readies them itself, or the input is copied into both. A failure ends the run
    // before the brush is touched.
    if (e->kind->prepare ? e->kind->prepare(e)
                         : copy_pixel_buffer(e->input, &e->layer) || copy_pixel_buffer(e->input, e->output))
        return true;
    // Replaying overwrites the working brush, its base values and the tool's extras with those of
    // each record, so they are set aside here and put back after the loop.
    const brush_settings kept = e->brush;
    const double kept_base[4] = {e->base_radius, e->base_transparency, e->base_softness, e->base_spacing};
    const int32_t kept_probe = e->probe_size, kept_blur = e->blur_radius, kept_apply = e->apply_to;
    const double kept_threshold = e->threshold;
    // Long histories replay under the progress popup.
    const size_t last = std::min(e->current, e->strokes.size() - 1);
    if (last > 0)
        popup_begin_progress(0, int32_t(last) - 1, e->kind->progress_title, false);
    // Entry 0 only records a brush and has nothing to paint, so strokes start at 1 and progress
    // runs one lower: three strokes report 0, 1 and 2.
    for (size_t i = 1; i <= last; i++)
    {
        replay_brush_stroke(e, e->strokes[i]);
        popup_update_progress(int32_t(i) - 1);
    }
    if (last > 0)
        popup_end_progress();
    // The controls keep the brush they show.
    e->brush = kept;
    e->base_radius = kept_base[0], e->base_transparency = kept_base[1];
    e->base_softness = kept_base[2], e->base_spacing = kept_base[3];
    e->probe_size = kept_probe, e->blur_radius = kept_blur;
    e->apply_to = kept_apply, e->threshold = kept_threshold;
    // The tip is still that of the last replayed stroke and must be rebuilt to match the restored
    // brush.
    rebuild_brush_tip(e);
    return reblend_brush_output(e);
}

bool reblend_brush_output(brush_engine *e)
{
    if (!brush_engine_type_ok(e->input) || !has_pixels(&e->layer))
        return true;
    // A tool with buffers of its own may blend the layer with an image other than the input.
    const pixel_buffer *in = e->kind->blend_input ? e->kind->blend_input(e) : e->input;
    return apply_amount_to_output(in, &e->layer, e->output, &e->amount);
}

bool undo_brush_stroke(brush_engine *e)
{
    if (e->current == 0)
        return false;
    // Painted dabs cannot be taken back out of the layer, so one stroke less is replayed from the
    // input. The undone record stays in strokes for Redo until begin_brush_stroke cuts it off.
    e->current--;
    reset_stroke_list(&e->points);
    process_brush_strokes(e);
    return true;
}

bool redo_brush_stroke(brush_engine *e)
{
    if (e->current + 1 >= e->strokes.size())
        return false;
    e->current++;
    // The replay sets the brush from the record, while the user's own settings have to survive a
    // Redo; they are put back once the stroke is painted.
    const brush_settings kept = e->brush;
    const double kept_base[4] = {e->base_radius, e->base_transparency, e->base_softness, e->base_spacing};
    const int32_t kept_apply = e->apply_to;
    const double kept_threshold = e->threshold;
    // The layer already holds the strokes before this one, so painting it alone gives the next
    // state without a full replay.
    replay_brush_stroke(e, e->strokes[e->current]);
    e->apply_to = kept_apply, e->threshold = kept_threshold;
    e->brush = kept;
    e->base_radius = kept_base[0], e->base_transparency = kept_base[1];
    e->base_softness = kept_base[2], e->base_spacing = kept_base[3];
    rebuild_brush_tip(e);
    return true;
}

void append_brush_text(std::u16string *text, const char16_t *format, ...)
{
    // One call formats into a buffer of 1024 units, so long texts are built from many short calls,
    // as write_stroke_points does point by point.
    char16_t piece[1024];
    va_list args;
    va_start(args, format);
    begin_c_number_format();
    const int n = format_text_va(piece, std::size(piece), format, args);
    end_c_number_format();
    va_end(args);
    text->append(piece, size_t(n));
}

bool read_token_double(int count, const char16_t *const *tokens, int at, double *value)
{
    // Past the end the caller's value stays as it is, which lets the entry readers treat missing
    // trailing fields as defaults. True means that a token was there, not that it was a number.
    if (at < 0 || at >= count)
        return false;
    parse_double(tokens[at], value);
    return true;
}

bool read_token_int(int count, const char16_t *const *tokens, int at, int32_t *value)
{
    if (at < 0 || at >= count)
        return false;
    int v = *value;
    parse_int(tokens[at], &v);
    *value = v;
    return true;
}

bool read_token_hex(int count, const char16_t *const *tokens, int at, int32_t *value)
{
    if (at < 0 || at >= count)
        return false;
    // The value passes through an unsigned type so that tokens using the top bit fit: ff000000
    // comes back as -16777216 with the same bits.
    uint32_t v = uint32_t(*value);
    parse_hex(tokens[at], &v);
    *value = int32_t(v);
    return true;
}

void write_stroke_points(const brush_engine *e, const brush_stroke &s, std::u16string *text)
{
    const int32_t w = e->input ? e->input->width : 0, h = e->input ? e->input->height : 0;
    for (size_t i = 0; i < s.x.size(); i++)
    {
        // Eight decimals give back the whole pixel on the widest images.
        append_brush_text(text, u" %8zf %8zf", brush_engine_fraction(s.x[i], w), brush_engine_fraction(s.y[i], h));
        // Once a stroke has pressures, each point is written as three numbers, with -1 filling a
        // gap, because the reader steps through the tokens in threes.
        if (!s.pressure.empty())
            append_brush_text(text, u" %6zf", i < s.pressure.size() ? s.pressure[i] : -1.0);
    }
}

bool read_stroke_points(const brush_engine *e, int count, const char16_t *const *tokens, int at, int32_t n,
                        bool with_pressure, brush_stroke *s)
{
    // Without an input the size counts as 1, so the positions read become 0.
    const int32_t w = e->input ? e->input->width : 1, h = e->input ? e->input->height : 1;
    const int per = with_pressure ? 3 : 2;
    s->x.clear(), s->y.clear(), s->pressure.clear();
    // The count n may come from a damaged line; the check against count ends the loop at the last
    // whole point. The result is true when points were missing and false when n were read.
    for (int32_t i = 0; i < n; i++)
    {
        // Stops at the last token: a short entry keeps the points it holds.
        if (at + per > count)
            return true;
        double fx = 0, fy = 0, p = -1;
        parse_double(tokens[at], &fx);
        parse_double(tokens[at + 1], &fy);
        if (with_pressure)
            parse_double(tokens[at + 2], &p);
        at += per;
        s->x.push_back(fx * (w - 1));
        s->y.push_back(fy * (h - 1));
        if (with_pressure)
            s->pressure.push_back(p);
    }
    return false;
}

std::u16string write_brush_tool_line(const brush_engine *e, bool brush_only)
{
    std::u16string text;
    char16_t amount[amount_settings_text_size];
    // A copy, because the engine is const here and the formatter takes a pointer to settings it
    // may change.
    amount_settings a = e->amount;
    format_amount_settings(amount, &a);
    // The sentinel counts as an entry, so two applied strokes are written as nstrokes 3. Undone
    // strokes behind current are not written.
    const size_t entries = brush_only ? (e->kind->brush_only_keeps_first ? 1 : 0) : e->current + 1;
    const int32_t nstrokes = int32_t(entries);
    const int32_t nx = e->input ? e->input->width : 0, ny = e->input ? e->input->height : 0;
    if (e->kind->nstrokes_first)
        append_brush_text(&text, u"%s %d nx %d ny %d amount %s nstrokes %d display %d sync_scroll %d",
                          e->kind->command, e->kind->version, nx, ny, amount, nstrokes, e->display, e->sync_scroll);
    else
    {
        append_brush_text(&text, u"%s %d nx %d ny %d amount %s display %d sync_scroll %d", e->kind->command,
                          e->kind->version, nx, ny, amount, e->display, e->sync_scroll);
        if (e->kind->write_lead_keys)
            e->kind->write_lead_keys(e, &text);
        append_brush_text(&text, u" nstrokes %d", nstrokes);
    }
    // write_brush_keys and write_entry are called without a null test, so each kind must supply
    // them, unlike the optional write_lead_keys.
    e->kind->write_brush_keys(e, &text);
    for (size_t i = 0; i < entries && i < e->strokes.size(); i++)
        e->kind->write_entry(e, e->strokes[i], int32_t(i), &text);
    return text;
}

// The numbers below nstrokes that some token names as a stroke entry ("stroke7", "pstroke7",
// "epstroke7"), in order: a line's nstrokes may claim billions of entries, and only those
// written can be read.
static std::vector<int32_t> present_stroke_entries(int count, const char16_t *const *tokens, int32_t nstrokes)
{
    std::vector<int32_t> found;
    static const std::u16string_view heads[] = {u"epstroke", u"pstroke", u"stroke"};
    for (int t = 0; t < count; t++)
    {
        if (!tokens[t])
            continue;
        const std::u16string_view token = tokens[t];
        for (std::u16string_view head : heads)
        {
            if (token.size() <= head.size() || token.substr(0, head.size()) != head)
                continue;
            const std::u16string_view digits = token.substr(head.size());
            // As the keys are written: decimal, no sign, no leading zero.
            if (digits.size() > 10 || (digits.size() > 1 && digits[0] == u'0'))
                break;
            // Ten digits can exceed int32_t but fit in int64_t. A character that is not a digit
            // turns n to -1 and it stays there: "1x2" goes 1, -1, -1 and is refused.
            int64_t n = 0;
            for (char16_t c : digits)
                n = c >= u'0' && c <= u'9' && n >= 0 ? n * 10 + (c - u'0') : -1;
            if (n >= 0 && n < nstrokes)
                found.push_back(int32_t(n));
            break;
        }
    }
    // Sorting restores stroke order whatever the order of the tokens. Duplicates go because one
    // entry may be present in two forms, such as stroke3 and epstroke3, and would otherwise be
    // painted twice.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void parse_brush_tool_line(brush_engine *e, int count, const char16_t *const *tokens, bool with_amount,
                           bool brush_only)
{
    begin_c_number_format();
    double read_version = 0;
    // The token after the command is the version. A tool with its own text for a version that is
    // not a number reports that; otherwise the common version check runs.
    if (count >= 2 && !e->kind->skips_version_check && e->kind->invalid_version_text &&
        parse_double(tokens[1], &read_version))
        report_warning(e->kind->invalid_version_text, tokens[1]);
    else if (count >= 2 && !e->kind->skips_version_check)
        check_settings_version(tokens[1], e->kind->version, e->kind->version_title);
    e->missing_source_told = false;
    // The old history is dropped, and the new sentinel starts from the engine's present values in
    // case the line has no entry 0.
    e->strokes.assign(1, brush_stroke{});
    e->strokes[0].brush = e->brush;
    e->strokes[0].blur_radius = e->blur_radius;
    e->strokes[0].source = e->source;
    e->current = 0;
    int32_t nx = 0, ny = 0, nstrokes = 0;
    get_int_arg(count, tokens, u"nx", &nx);
    get_int_arg(count, tokens, u"ny", &ny);
    get_int_arg(count, tokens, u"nstrokes", &nstrokes);
    // Entry 0 is the sentinel, so a limit of 1 lets the brush through but no painted stroke.
    if (brush_only && nstrokes > 1)
        nstrokes = 1;
    // More than one entry means that there is at least one real stroke. A line from an image 1000
    // wide passes without a question at 1001 and asks at 1002. Yes sets the count to 0, which
    // drops the strokes and leaves the brush to the header keys.
    if (nstrokes > 1 && e->input &&
        (std::abs(e->input->width - nx) > 1 || std::abs(e->input->height - ny) > 1))
    {
        if (show_message_box(frame_window, e->kind->size_question, u"Warning", MB_YESNO) == IDYES)
            nstrokes = 0;
    }
    if (with_amount)
        parse_amount_settings(count, tokens, u"amount", &e->amount);
    get_int_arg(count, tokens, u"display", &e->display);
    get_int_arg(count, tokens, u"sync_scroll", &e->sync_scroll);
    if (e->display < 0 || e->display > 2)
        e->display = 1;
    for (int32_t i : present_stroke_entries(count, tokens, nstrokes))
    {
        // The record starts from the engine's values, so fields absent from the entry keep them.
        // The entries come in ascending order, so entry 0 has already updated the engine when the
        // later ones copy from it.
        brush_stroke s;
        s.brush = e->brush;
        s.probe_size = e->probe_size;
        s.blur_radius = e->blur_radius;
        s.apply_to = e->apply_to;
        s.threshold = e->threshold;
        s.source = e->source;
        // An entry that cannot be read is left out and the next ones close up, so a position in
        // strokes can be lower than the number in the line.
        if (!e->kind->parse_entry(e, count, tokens, i, &s))
            continue;
        if (i == 0)
        {
            // The sentinel must have no points: only its settings matter, and they also become the
            // engine's own.
            s.x.clear(), s.y.clear(), s.pressure.clear();
            e->strokes[0] = s;
            set_engine_brush(e, s.brush);
            e->probe_size = s.probe_size;
            e->blur_radius = s.blur_radius;
            e->apply_to = s.apply_to;
            e->threshold = s.threshold;
            e->source = s.source;
            continue;
        }
        e->strokes.push_back(std::move(s));
        e->current = e->strokes.size() - 1;
    }
    // The header keys are read after the entries, so they win over the brush that entry 0 set.
    e->kind->parse_brush_keys(e, count, tokens);
    // parse_brush_keys may have changed only the working brush; this copies its values into the
    // base ones, before a point without pressure can undo them.
    set_engine_brush(e, e->brush);
    // With no entries to read, the sentinel was filled before the header keys were known, so it is
    // brought up to date here.
    if (nstrokes == 0)
    {
        e->strokes[0].brush = e->brush;
        e->strokes[0].probe_size = e->probe_size;
        e->strokes[0].blur_radius = e->blur_radius;
        e->strokes[0].apply_to = e->apply_to;
        e->strokes[0].threshold = e->threshold;
        e->strokes[0].source = e->source;
    }
    end_c_number_format();
    rebuild_brush_tip(e);
}

uint8_t run_brush_tool(const brush_tool_kind *kind, image *input, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    pixel_buffer promoted{};
    // The input may be replaced by a gray copy held in promoted, so the pointer is usable only
    // until that buffer is freed.
    const pixel_buffer *in = input ? promote_bilevel_to_gray(&input->output, &promoted) : nullptr;
    uint8_t result = 1;
    {
        // The inner block ends the engine's life before promoted is freed, since the engine's
        // input may point into it.
        brush_engine e;
        init_brush_engine(&e, kind, output, in, &output->output);
        e.custom = output->input_count > 0 ? get_first_input_pixel_buffer(output) : nullptr;
        // Without tokens the history holds only the sentinel, so the run goes through the
        // preparation and the blend with no strokes painted.
        if (count > 0)
            parse_brush_tool_line(&e, count, tokens, true, false);
        result = process_brush_strokes(&e) ? 1 : 0;
    }
    free_pixel_buffer(&promoted);
    return result;
}

void write_entry_brush(std::u16string *text, int32_t index, const brush_settings &b)
{
    // The order of these ten fields must stay in step with read_entry_brush, which finds them by
    // position and not by name.
    append_brush_text(text, u" epstroke%d %6zf %6zf %6zf %6zf %6zf %d %6zf %6zf %d %d", index, b.radius,
                      b.transparency, b.softness, b.spacing, b.fade, b.shape1, b.angle, b.width, b.mirror, b.flip);
}

int read_entry_brush(int count, const char16_t *const *t, int at, brush_settings *b)
{
    at = read_brush_values(count, t, at, b);
    read_token_int(count, t, at, &b->shape1);
    read_token_double(count, t, at + 1, &b->angle);
    read_token_double(count, t, at + 2, &b->width);
    read_token_int(count, t, at + 3, &b->mirror);
    read_token_int(count, t, at + 4, &b->flip);
    // The result is ten past the first field even when tokens are missing: fields starting at 12
    // give 22, where the reader of the tool's next fields goes on.
    return at + 5;
}

namespace
{

// A line's brush values take the ranges a brush file's do: a damaged line cannot ask for a tip
// hundreds of millions of pixels large.
void clamp_brush_values(brush_settings *b)
{
    double *values[] = {&b->radius, &b->transparency, &b->softness, &b->spacing, &b->fade};
    for (int i = 0; i < 5; i++)
    {
        // The radius may reach 1000 and the other four 100. The test is written as >= 0 so that a
        // value that is not a number fails it and becomes 0, just as a negative one does.
        const double top = i == 0 ? 1000 : 100;
        *values[i] = *values[i] >= 0 ? std::min(*values[i], top) : 0;
    }
}

} // namespace

int read_brush_values(int count, const char16_t *const *tokens, int at, brush_settings *b)
{
    double *values[] = {&b->radius, &b->transparency, &b->softness, &b->spacing, &b->fade};
    for (double *v : values)
        read_token_double(count, tokens, at++, v);
    clamp_brush_values(b);
    return at;
}

int read_packed_brush(int count, const char16_t *const *t, int at, brush_settings *b)
{
    at = read_brush_values(count, t, at, b);
    int32_t packed = 0;
    // Without a packed number the shape, width and angle stay as the caller set them.
    if (read_token_int(count, t, at, &packed))
        set_packed_shape(b, packed);
    return at + 1;
}

stroke_entry_form find_any_stroke_entry(int count, const char16_t *const *t, int32_t index, bool with_pstroke,
                                        int *at)
{
    // When a line holds the same index in several forms, the first match wins, so the extended
    // entry with its full brush is preferred. With no match the result is no_stroke_entry.
    if (find_stroke_entry(count, t, u"epstroke%d", index, at))
        return extended_stroke_entry;
    if (with_pstroke && find_stroke_entry(count, t, u"pstroke%d", index, at))
        return pressure_stroke_entry;
    if (find_stroke_entry(count, t, u"stroke%d", index, at))
        return plain_stroke_entry;
    return no_stroke_entry;
}

brush_settings make_brush_defaults(double radius, double transparency, double fade)
{
    brush_settings b;
    b.radius = radius, b.transparency = transparency, b.softness = 50, b.spacing = 0.25, b.fade = fade;
    return b;
}

void set_packed_shape(brush_settings *b, int32_t packed)
{
    b->shape1 = unpack_brush_shape(packed);
    b->width = unpack_brush_width(packed);
    b->angle = unpack_brush_angle(packed);
    // The packed number yields only shape, width and angle, so mirror and flip are cleared lest
    // they linger from an earlier brush.
    b->mirror = b->flip = 0;
}

void parse_brush_header_keys(brush_engine *e, int count, const char16_t *const *t, bool packed_shape)
{
    // Only the working values are filled here and absent keys leave them alone; the base values
    // follow when the caller runs set_engine_brush.
    brush_settings &b = e->brush;
    get_double_arg(count, t, u"brush_radius", &b.radius);
    get_double_arg(count, t, u"brush_transparency", &b.transparency);
    get_double_arg(count, t, u"brush_softness", &b.softness);
    get_double_arg(count, t, u"brush_spacing", &b.spacing);
    get_double_arg(count, t, u"brush_fade", &b.fade);
    clamp_brush_values(&b);
    int packed = 0;
    // get_int_arg returns nonzero when the key is absent. A packed number therefore settles the
    // whole shape, and the separate keys are read only without it.
    if (packed_shape && !get_int_arg(count, t, u"brush_shape", &packed))
        set_packed_shape(&b, packed);
    else
    {
        get_int_arg(count, t, packed_shape ? u"brush_shape1" : u"brush_shape", &b.shape1);
        get_double_arg(count, t, u"brush_angle", &b.angle);
        get_double_arg(count, t, u"brush_width", &b.width);
        get_int_arg(count, t, u"brush_mirror", &b.mirror);
        get_int_arg(count, t, u"brush_flip", &b.flip);
    }
}

bool find_stroke_entry(int count, const char16_t *const *tokens, const char16_t *form, int32_t index, int *at)
{
    // Forty units are ample: the longest form, epstroke, with an eleven-character number needs 19
    // and a terminator.
    char16_t key[40];
    format_text(key, form, index);
    int value = 0;
    // find_arg reports the place of the value behind the key, so the key itself lies one lower;
    // callers count an entry's fields from the key.
    if (find_arg(count, tokens, key, &value))
        return false;
    *at = value - 1;
    return true;
}
