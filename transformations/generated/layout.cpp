// The layout's model: its command line, loader, panel list, units and the geometry rules that
// keep each panel's place on the page and the crop of its image in agreement.
#include "transformations/generated/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/font_select.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/utilities.h"
#include "foundation/versioned_file.h"
#include "framework/settings_files.h"
#include "image/image_record.h"
#include "image/image_tree.h"

namespace
{

// Indexed by `units`: how many of the unit make one inch for 1 (inches), 2 (centimetres) and 3
// (millimetres). Entry 0 is a placeholder for pixels, whose factor is the page's dpi; the
// conversion functions test for it first, so the zero is never used as a divisor.
const double layout_unit_factor[4] = {0, 1, 2.54, 25.4};

void layout_set_color(int32_t *c, int r, int g, int b)
{
    c[0] = r, c[1] = g, c[2] = b;
}

// Packs red into the lowest byte, so 255, 128, 0 becomes 0x0080FF and prints as 80ff. Each part is
// masked to eight bits so that an out-of-range component can't spill into its neighbour.
int layout_color_hex(const int32_t *c)
{
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

// Formats one piece into a fixed buffer of 1200 units and adds it to the line. Text of unbounded
// length, such as a panel's caption or the description, is therefore added to the string directly
// by the caller and not passed through here.
template<typename... A>
void layout_append(std::u16string &out, const char16_t *format, A... args)
{
    char16_t piece[1200];
    format_text(piece, std::size(piece), format, args...);
    out += piece;
}

// Decimals of a crop fraction that give back the same pixel: four up to 10,000 pixels, one
// more for each further power of ten.
const char16_t *layout_crop_format(int32_t span)
{
    static const char16_t *const formats[] = {u" %s%d %4zf", u" %s%d %5zf", u" %s%d %6zf", u" %s%d %7zf",
                                              u" %s%d %8zf", u" %s%d %9zf"};
    // A span of 10000 stays at four decimals and 10001 moves to five; the count stops at the last
    // format, with nine.
    int extra = 0;
    for (int64_t limit = 10000; span > limit && extra < 5; limit *= 10)
        extra++;
    return formats[extra];
}

// Input 0 is the background, so panel i is served by input i + 1 and callers add the one
// themselves. A missing image, an index out of range or an empty slot gives null.
image *layout_input_image(const layout_state *state, int k)
{
    image *img = state->img;
    if (!img || k < 0 || k >= img->input_count || !img->inputs || !img->inputs[k])
        return nullptr;
    return get_effective_image(img->inputs[k]);
}

// Ties the amount of panel i to mask slot i and input i + 1. `remove_current_panel` must renumber
// both whenever panels shift.
void init_layout_panel_amount(layout_state *state, int i)
{
    init_amount_settings(&state->s->panels[i].amount, i, 1, amount_mode_percent, u"Amount:", u"Mask", state->img,
                         i + 1, state->img);
}

// Puts sequence, amounts and captions into a known state before a command line is parsed. The
// identity sequence covers every possible panel, so a line without sequence keys still gives a
// valid stacking order.
void init_layout_captions_and_amounts(layout_state *state)
{
    if (state->img && state->img->input_count > 0)
        set_input_caption(state->img, 0, u"Background");
    for (int k = 0; k < layout_max_panels; k++)
    {
        state->s->sequence[k] = k;
        init_layout_panel_amount(state, k);
        if (state->img && state->img->input_count > k + 1)
        {
            char16_t number[16];
            format_text(number, u"%d", k + 1);
            set_input_caption(state->img, k + 1, number);
        }
    }
}

// Sets the page fields but not the panels or the description. The page is 2400 by 3000 pixels at
// 300 dpi, thus 8 by 10 inches, with no current panel (-1).
void set_layout_defaults(layout_settings *s)
{
    const int units = preferences.default_units;
    s->nobjects = 0;
    s->dpi = 300;
    s->bgscale = 1.0;
    s->nx = 2400;
    s->ny = 3000;
    s->curobject = -1;
    layout_set_color(s->bg_color, 255, 255, 255);
    // The preference counts from 0 for inches, while 0 here means pixels, hence the shift by one.
    s->units = units + 1;
    const bool metric = units == 1 || units == 2;
    // Grid steps are stored in inches whatever the unit shown: half a centimetre is 0.5 / 2.54,
    // about 0.197 inch, against a quarter inch for the other units.
    s->snapgrid = metric ? 0.5 / 2.54 : 0.25;
    s->displaygrid = metric ? 2 / 2.54 : 1.0;
    s->current_tab = 0;
    s->display = 1;
}

// Reads the page's nx, ny and dpi, so those must be set first. It also frees the text and the
// caches, which means the panel must already hold owned or null pointers, never uninitialised
// memory.
void set_panel_defaults(layout_settings *s, layout_panel *p)
{
    p->bgtype = 0;
    layout_set_color(p->object_color, 128, 128, 128);
    p->dx0 = 0;
    // The panel gets the upper left quarter of the page. Lengths are inches and y grows upward
    // from the bottom edge: on an 8 by 10 inch page this gives x from 0 to 4 and y from 5 to 10.
    p->dx1 = s->nx / 2.0 / s->dpi;
    p->dy0 = s->ny / 2.0 / s->dpi;
    p->dy1 = s->ny / s->dpi;
    p->cx0 = p->cy0 = p->cx1 = p->cy1 = 0;
    p->proportions = 1;
    p->orientation = 0;
    std::free(p->text);
    p->text = nullptr;
    copy_text_limited(p->font_name, u"Arial", layout_font_name_size - 1);
    p->fontsize = 36;
    p->italic = p->bold = 0;
    layout_set_color(p->text_color, 0, 0, 0);
    p->linespacing = 1.0;
    p->alignment = 4;
    p->delta = 0.5;
    p->borderwidth = 0;
    layout_set_color(p->border_color, 0, 0, 0);
    empty_panel_caches(p);
    p->rotation_angle = 0;
}

// Detaches the input from the slot without freeing the image it pointed to.
void layout_clear_input(layout_state *state, int k)
{
    if (state->img && k < state->img->input_count && state->img->inputs)
        state->img->inputs[k] = nullptr;
}

// Checks that the first `nobjects` entries name each panel exactly once: with three panels 2, 0, 1
// passes and 0, 0, 2 fails. The range test comes before the lookup so that a bad number never
// indexes `seen`. An empty list passes.
bool layout_sequence_is_permutation(const layout_settings *s)
{
    bool seen[layout_max_panels] = {};
    for (int k = 0; k < s->nobjects; k++)
    {
        const int p = s->sequence[k];
        if (p < 0 || p >= s->nobjects || seen[p])
            return false;
        seen[p] = true;
    }
    return true;
}

// The argument getters return true on failure, so a missing or unreadable key leaves the field as
// it was. This is what lets a short command line rest on the defaults already in place.
void layout_read_int(int count, const char16_t *const *tokens, const char16_t *key, int32_t *field)
{
    int v = 0;
    if (!get_int_arg(count, tokens, key, &v))
        *field = v;
}

// Infinite and NaN values are dropped like a missing key, since they would spread through the
// geometry and pass many range tests unnoticed.
void layout_read_double(int count, const char16_t *const *tokens, const char16_t *key, double *field)
{
    double v = 0;
    if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v))
        *field = v;
}

void layout_read_color(int count, const char16_t *const *tokens, const char16_t *key, int32_t *c)
{
    int r = c[0], g = c[1], b = c[2];
    if (!get_color_arg(count, tokens, key, &r, &g, &b))
        layout_set_color(c, r, g, b);
}

// Reads the keys of panel i, each made of a name and the panel number. Fields whose key is absent
// keep their old value. The image has to be attached before this runs, because the crop is stored
// as fractions of its size.
void parse_layout_panel(int count, const char16_t *const *tokens, layout_state *state, int i)
{
    layout_settings *s = state->s;
    layout_panel *p = &s->panels[i];
    char16_t key[40];
    // All keys share one buffer, so a returned pointer holds good just until the next call; never
    // use two results of `k` in the same call.
    auto k = [&](const char16_t *name) -> const char16_t *
    {
        format_text(key, u"%s%d", name, i);
        return key;
    };
    layout_read_int(count, tokens, k(u"sequence"), &s->sequence[i]);
    layout_read_int(count, tokens, k(u"bgtype"), &p->bgtype);
    layout_read_color(count, tokens, k(u"object_color"), p->object_color);
    parse_amount_settings(count, tokens, k(u"amount"), &p->amount);
    layout_read_double(count, tokens, k(u"dx0"), &p->dx0);
    layout_read_double(count, tokens, k(u"dy0"), &p->dy0);
    layout_read_double(count, tokens, k(u"dx1"), &p->dx1);
    layout_read_double(count, tokens, k(u"dy1"), &p->dy1);
    if (const pixel_buffer *in = layout_panel_input(state, i))
    {
        const int32_t *spans[4] = {&p->cx0, &p->cy0, &p->cx1, &p->cy1};
        const char16_t *names[4] = {u"cx0", u"cy0", u"cx1", u"cy1"};
        for (int c = 0; c < 4; c++)
        {
            double v = 0;
            // Undoes the scaling in `write_layout_line`: fractions run from 0 to 1 over the pixel
            // indices 0 to size - 1. For an image 3001 pixels wide, 0.5 becomes column 1500. Odd c
            // are the vertical values and use the height.
            if (!get_double_arg(count, tokens, k(names[c]), &v) && std::isfinite(v))
                *const_cast<int32_t *>(spans[c]) = round_to_int(v * ((c % 2 ? in->height : in->width) - 1));
        }
    }
    else
        p->cx0 = p->cy0 = p->cx1 = p->cy1 = 0;
    layout_read_int(count, tokens, k(u"proportions"), &p->proportions);
    layout_read_int(count, tokens, k(u"orientation"), &p->orientation);
    layout_read_double(count, tokens, k(u"rotation_angle"), &p->rotation_angle);
    int at = 0;
    if (!find_arg(count, tokens, k(u"text"), &at))
        replace_text(&p->text, tokens[at]);
    get_string_arg(count, tokens, k(u"font_name"), p->font_name, layout_font_name_size - 1);
    // Runs after the name is read, so it also checks a font name kept from before when the key is
    // absent.
    if (!is_font_installed(p->font_name))
    {
        report_warning(u"Referenced font is not installed: %s\nArial will be substituted.", p->font_name);
        copy_text_limited(p->font_name, u"Arial", layout_font_name_size - 1);
    }
    layout_read_double(count, tokens, k(u"fontsize"), &p->fontsize);
    layout_read_double(count, tokens, k(u"linespacing"), &p->linespacing);
    layout_read_double(count, tokens, k(u"delta"), &p->delta);
    layout_read_double(count, tokens, k(u"borderwidth"), &p->borderwidth);
    layout_read_int(count, tokens, k(u"italic"), &p->italic);
    layout_read_int(count, tokens, k(u"bold"), &p->bold);
    layout_read_int(count, tokens, k(u"alignment"), &p->alignment);
    layout_read_color(count, tokens, k(u"text_color"), p->text_color);
    layout_read_color(count, tokens, k(u"border_color"), p->border_color);
}

// Page size in inches, derived from pixels and dpi at each call; nothing caches it, so a change to
// either field takes effect at once.
double layout_page_width(const layout_settings *s)
{
    return s->nx / s->dpi;
}

double layout_page_height(const layout_settings *s)
{
    return s->ny / s->dpi;
}

} // namespace

// ---- model and command line ----

const pixel_buffer *layout_panel_input(const layout_state *state, int panel)
{
    const image *in = layout_input_image(state, panel + 1);
    return in && has_pixels(&in->output) ? &in->output : nullptr;
}

// Writes the whole layout as one command line that `parse_layout_args` can read back. `state` may
// be null; the crop values are then written unscaled, because no image size is known.
std::u16string write_layout_line(const layout_settings *s, const layout_state *state)
{
    std::u16string out;
    // Numbers are written and read in the C format so that the decimal sign doesn't depend on the
    // user's locale. It must be closed by `end_c_number_format` on the way out, so don't add a
    // return in between.
    begin_c_number_format();
    layout_append(out, u"layout 0 nx %d ny %d dpi %4zf units %d bg_color %x bgscale %4zf", s->nx, s->ny, s->dpi,
                  s->units, layout_color_hex(s->bg_color), s->bgscale);
    // Free text stands between double prime characters, not plain quotes, so spaces and ordinary
    // quotes can occur inside it.
    out += u" description \u2033";
    out += s->description;
    out += u"\u2033";
    layout_append(out, u" snapgrid %4zf displaygrid %4zf current_tab %d nobjects %d curobject %d display %d",
                  s->snapgrid, s->displaygrid, s->current_tab, s->nobjects, s->curobject, s->display);
    for (int i = 0; i < s->nobjects; i++)
    {
        const layout_panel *p = &s->panels[i];
        layout_append(out, u" sequence%d %d bgtype%d %d object_color%d %x", i, s->sequence[i], i, p->bgtype, i,
                      layout_color_hex(p->object_color));
        char16_t amount[amount_settings_text_size];
        format_amount_settings(amount, const_cast<amount_settings *>(&p->amount));
        layout_append(out, u" amount%d %s", i, amount);
        layout_append(out, u" dx0%d %4zf dy0%d %4zf dx1%d %4zf dy1%d %4zf", i, p->dx0, i, p->dy0, i, p->dx1, i,
                      p->dy1);
        const pixel_buffer *in = state ? layout_panel_input(state, i) : nullptr;
        // The divisor is the last pixel index, matching the factor used on reading. With no image
        // it is 1, which writes the crop number itself.
        const int32_t wd = in ? in->width - 1 : 1, hd = in ? in->height - 1 : 1;
        const int32_t crop[4] = {p->cx0, p->cy0, p->cx1, p->cy1};
        const char16_t *names[4] = {u"cx", u"cy", u"cx", u"cy"};
        for (int c = 0; c < 4; c++)
        {
            const int32_t d = c % 2 ? hd : wd;
            // An image one pixel wide or high has a last index of 0; the test avoids dividing by
            // it.
            const double fraction = d > 0 ? double(crop[c]) / d : 0.0;
            char16_t name[8];
            // The corner number and the panel number follow each other: c = 2 gives cx1, and for
            // panel 3 the key is cx13.
            format_text(name, u"%s%d", names[c], c / 2);
            layout_append(out, layout_crop_format(d), name, i, fraction);
        }
        layout_append(out, u" proportions%d %d orientation%d %d rotation_angle%d %4zf", i, p->proportions, i,
                      p->orientation, i, p->rotation_angle);
        layout_append(out, u" text%d \u2033", i);
        if (p->text)
            out += p->text;
        out += u"\u2033";
        layout_append(out, u" font_name%d \u2033%s\u2033 fontsize%d %4zf italic%d %d bold%d %d text_color%d %x", i,
                      p->font_name, i, p->fontsize, i, p->italic, i, p->bold, i, layout_color_hex(p->text_color));
        layout_append(out, u" linespacing%d %4zf alignment%d %d delta%d %4zf borderwidth%d %4zf border_color%d %x", i,
                      p->linespacing, i, p->alignment, i, p->delta, i, p->borderwidth, i,
                      layout_color_hex(p->border_color));
    }
    end_c_number_format();
    return out;
}

// Stores the written line as the image's command line. Without an image there is nothing to store,
// which counts as success.
bool format_layout_settings(layout_state *state)
{
    if (!state->img)
        return false;
    return replace_text(&state->img->command_line, write_layout_line(state->s, state).c_str());
}

// Reads the page first, then the panels, then checks what depends on both. Returns true if the
// panel count was refused; the earlier count then stays in force and the rest of the line is still
// read.
bool parse_layout_args(int count, const char16_t *const *tokens, layout_state *state)
{
    layout_settings *s = state->s;
    begin_c_number_format();
    if (count > 1)
        check_settings_version(tokens[1], 0, u"Layout");
    layout_read_int(count, tokens, u"nx", &s->nx);
    layout_read_int(count, tokens, u"ny", &s->ny);
    layout_read_int(count, tokens, u"units", &s->units);
    layout_read_int(count, tokens, u"current_tab", &s->current_tab);
    int nobjects = s->nobjects;
    bool refused = false;
    // The count has to be settled before the panel loop and the checks of sequence and current
    // panel, which all run up to `nobjects`. Going through a local keeps an illegal number out of
    // the settings.
    if (!get_int_arg(count, tokens, u"nobjects", &nobjects))
    {
        if (nobjects < 0 || nobjects > layout_max_panels)
        {
            // The page would lack panels the line names: the run fails with the reason.
            char16_t text[image_text_size];
            format_text(text, u"Illegal number of panels: %d (at most %d)", nobjects, layout_max_panels);
            report_error(u"%s", text);
            if (state->img)
                copy_text_limited(state->img->error_text, text, image_text_size - 1);
            refused = true;
        }
        else
            s->nobjects = nobjects;
    }
    layout_read_int(count, tokens, u"curobject", &s->curobject);
    layout_read_int(count, tokens, u"display", &s->display);
    layout_read_double(count, tokens, u"dpi", &s->dpi);
    layout_read_double(count, tokens, u"bgscale", &s->bgscale);
    layout_read_double(count, tokens, u"snapgrid", &s->snapgrid);
    layout_read_double(count, tokens, u"displaygrid", &s->displaygrid);
    layout_read_color(count, tokens, u"bg_color", s->bg_color);
    get_string_arg(count, tokens, u"description", s->description, layout_description_size - 1);
    // The page size in inches is a division by dpi, and other code divides by the size, so dpi
    // must be positive and both pixel counts at least 1 before the panels are read.
    if (!(s->dpi > 0))
        s->dpi = 300;
    if (s->nx < 1)
        s->nx = 1;
    if (s->ny < 1)
        s->ny = 1;
    for (int i = 0; i < s->nobjects; i++)
        parse_layout_panel(count, tokens, state, i);
    // Can't be tested earlier, since each panel brings its own sequence entry. Drawing order and
    // hit testing index panels by these entries, so a bad list is replaced as a whole.
    if (!layout_sequence_is_permutation(s))
    {
        report_error(u"Illegal panel stacking order: the panels are drawn in their numbered order.");
        for (int k = 0; k < layout_max_panels; k++)
            s->sequence[k] = k;
    }
    if (s->curobject < -1 || s->curobject >= s->nobjects)
    {
        report_error(u"Illegal current panel: %d", s->curobject);
        // -1 stands for no current panel, the one legal value when the layout is empty.
        s->curobject = s->nobjects > 0 ? 0 : -1;
    }
    end_c_number_format();
    return refused;
}

// Takes the settings from the given tokens, else from the default settings file, else from the
// built-in defaults. Returns true when a panel count was refused. The first two calls come before
// any parsing because the parser changes just the fields named in the line.
bool load_layout_settings(layout_state *state, int count, const char16_t *const *tokens)
{
    init_layout_captions_and_amounts(state);
    set_layout_defaults(state->s);
    if (tokens && count > 0)
    {
        const bool refused = parse_layout_args(count, tokens, state);
        // A panel whose input is gone has no image for its mask to apply to, so the mask is
        // closed.
        for (int i = 0; i < state->s->nobjects; i++)
            if (!layout_input_image(state, i + 1))
                close_amount_mask(&state->s->panels[i].amount);
        return refused;
    }
    if (has_default_settings_file(u"Layout", u".layout"))
    {
        arg_list args{};
        bool refused = false;
        if (load_settings_file(&args, u"layout", u"Default", u"Layout", u".layout", u"Load Layout Settings") ==
            outcome::ok)
            refused = parse_layout_args(args.count, args.tokens, state);
        // Freed whether or not the file loaded, which is why `args` starts out zeroed.
        free_args(&args);
        return refused;
    }
    // With neither tokens nor a default file the layout starts empty, so the background and every
    // panel input are detached as well.
    for (int k = 0; k < layout_input_count; k++)
        layout_clear_input(state, k);
    return false;
}

// The caches hold work derived from the panel's settings. Call this after changing a panel's
// place, crop or size, as `fit_all_panels` does.
void empty_panel_caches(layout_panel *p)
{
    free_pixel_buffer(&p->image_cache);
    free_pixel_buffer(&p->mask_cache);
    free_pixel_buffer(&p->text_cache);
}

// Walks all panel slots, not just those in use. The text pointer is nulled because
// `set_panel_defaults` frees it again when the slot is reused.
void free_layout_panels(layout_settings *s)
{
    for (layout_panel &p : s->panels)
    {
        empty_panel_caches(&p);
        std::free(p.text);
        p.text = nullptr;
    }
}

// Frees the panels before loading, while their pointers are still known. Passing null tokens makes
// the loader fall back to the default file or the built-in values.
void reset_layout(layout_state *state)
{
    free_layout_panels(state->s);
    for (int k = 0; k < layout_input_count; k++)
        layout_clear_input(state, k);
    state->s->display = 1;
    load_layout_settings(state, 0, nullptr);
}

// Rounds to the nearest grid line. With a step of 0.25, 0.3 lies 0.05 above the line at 0.25 and
// goes back to it, while 0.4 lies 0.15 above, more than half a step, and goes up to 0.5. A step of
// 0 turns snapping off.
double snap_to_layout_grid(double x, const layout_settings *s)
{
    const double step = s->snapgrid;
    if (step == 0)
        return x;
    const double b = step * std::trunc(x / step);
    return x - b <= step / 2 ? b : b + step;
}

// Trims the current panel to the shape of its crop, keeping its centre. A crop of 1000 by 500 in a
// panel 4 wide and 5 high first gets the full width 4 and height 4 * 500 / 1000 = 2; had that been
// too high, the height would have been kept and the width reduced.
void shrink_panel_to_image(layout_state *state)
{
    layout_settings *s = state->s;
    const int i = s->curobject;
    if (s->nobjects < 1 || i < 0 || !layout_panel_input(state, i))
        return;
    layout_panel *p = &s->panels[i];
    // Modes 2 and 3 already derive the panel's size from the crop's pixels, so there is nothing to
    // trim.
    if (p->proportions == 2 || p->proportions == 3)
        return;
    // Crop corners are inclusive pixel positions and may be in either order, hence the absolute
    // value and the added one.
    double cw = std::abs(p->cx1 - p->cx0) + 1, ch = std::abs(p->cy1 - p->cy0) + 1;
    // Orientations 1 and 2 are quarter turns: the crop's width runs along the panel's height.
    if (p->orientation == 1 || p->orientation == 2)
        std::swap(cw, ch);
    const double w = p->dx1 - p->dx0, h = p->dy1 - p->dy0;
    double nw = w, nh = w * ch / cw;
    if (nh > h)
        nw = cw * h / ch, nh = h;
    const double mx = (p->dx0 + p->dx1) / 2, my = (p->dy0 + p->dy1) / 2;
    p->dx0 = mx - nw / 2, p->dx1 = mx + nw / 2;
    p->dy0 = my - nh / 2, p->dy1 = my + nh / 2;
}

// The page goes first because the panel defaults are computed from its size and dpi.
void set_fresh_layout_panels(layout_state *state)
{
    set_layout_defaults(state->s);
    for (layout_panel &p : state->s->panels)
        set_panel_defaults(state->s, &p);
}

// ---- panel list ----

bool add_layout_panel(layout_state *state)
{
    layout_settings *s = state->s;
    if (s->nobjects >= layout_max_panels)
    {
        report_error(u"A layout holds at most %d panels.", layout_max_panels);
        return true;
    }
    const int i = s->nobjects;
    set_panel_defaults(s, &s->panels[i]);
    // The slot may still hold an image from earlier use. It is cleared before the amount is set
    // up, since that call is given the same image tree.
    layout_clear_input(state, i + 1);
    init_layout_panel_amount(state, i);
    // Panel numbers below i already fill the first i places, so adding i at the end keeps the
    // sequence a permutation.
    s->sequence[i] = i;
    s->nobjects++;
    s->curobject = i;
    return false;
}

// Adds a panel with the look of the current one, but without its image, crop or text. Returns true
// if there was no room for another.
bool add_panel_like_current(layout_state *state)
{
    layout_settings *s = state->s;
    // Must be read before the call below, which makes the new panel current.
    const int old = s->curobject;
    if (add_layout_panel(state))
        return true;
    if (old < 0 || old >= s->nobjects - 1)
        return false;
    const layout_panel *o = &s->panels[old];
    layout_panel *p = &s->panels[s->curobject];
    std::memcpy(p->object_color, o->object_color, sizeof p->object_color);
    std::memcpy(p->font_name, o->font_name, sizeof p->font_name);
    p->fontsize = o->fontsize, p->linespacing = o->linespacing, p->borderwidth = o->borderwidth;
    p->italic = o->italic, p->bold = o->bold, p->bgtype = o->bgtype, p->orientation = o->orientation;
    p->rotation_angle = o->rotation_angle, p->alignment = o->alignment, p->delta = o->delta;
    p->proportions = o->proportions;
    std::memcpy(p->text_color, o->text_color, sizeof p->text_color);
    std::memcpy(p->border_color, o->border_color, sizeof p->border_color);
    // Places the copy to the right, else at the left edge one row down, else at the top left. On
    // an 8 by 10 page with 4 by 5 panels starting at the top left, the copies go to (4, 5), then
    // (0, 0), then (4, 0), and then back to (0, 5).
    const double w = o->dx1 - o->dx0, h = o->dy1 - o->dy0, pw = layout_page_width(s), ph = layout_page_height(s);
    if (pw >= o->dx1 + w && o->dy0 >= 0)
        p->dx0 = o->dx1, p->dy0 = o->dy0;
    else if (o->dy0 - h >= 0 && pw >= w)
        p->dx0 = 0, p->dy0 = o->dy0 - h;
    else
        p->dx0 = 0, p->dy0 = ph - h;
    p->dx1 = p->dx0 + w, p->dy1 = p->dy0 + h;
    return false;
}

// Closes the gap left by the panel. Panels, their inputs, mask slots and sequence numbers all
// refer to each other by index, so the four lists must move together.
void remove_current_panel(layout_state *state)
{
    layout_settings *s = state->s;
    const int r = s->curobject;
    if (r < 0 || r >= s->nobjects)
        return;
    layout_panel *p = &s->panels[r];
    // The slot is about to be overwritten, so what it owns has to be released first.
    empty_panel_caches(p);
    std::free(p->text);
    p->text = nullptr;
    image *img = state->img;
    // The removed panel's mask slot moves to the end with it, so panel j keeps slot j.
    mask_slot *removed_slot = img && r < img->mask_count && img->mask_slots ? img->mask_slots[r] : nullptr;
    for (int j = r; j + 1 < s->nobjects; j++)
    {
        // A raw copy: the text and cache pointers pass to slot j without being duplicated. Until
        // the next step overwrites or clears the source, both slots hold the same pointers, so
        // nothing may be freed in this loop.
        std::memcpy(static_cast<void *>(&s->panels[j]), &s->panels[j + 1], sizeof(layout_panel));
        // The copied amount still names its old slot and input, so both are brought back in line
        // with the new index.
        s->panels[j].amount.mask_slot = j;
        s->panels[j].amount.input_index = j + 1;
        if (img && j + 2 < img->input_count && img->inputs)
            img->inputs[j + 1] = img->inputs[j + 2];
        if (img && j + 1 < img->mask_count && img->mask_slots)
        {
            img->mask_slots[j] = img->mask_slots[j + 1];
            if (img->mask_slots[j])
                img->mask_slots[j]->slot_number = j;
        }
    }
    const int last = s->nobjects - 1;
    // After the shift the last slot still has the pointers now owned by the slot below it. Zeroing
    // drops them without a free; freeing here would release them under the moved panel. If the
    // last panel was the one removed, its pointers were already released above.
    if (last != r)
        std::memset(static_cast<void *>(&s->panels[last]), 0, sizeof(layout_panel));
    if (img && last < img->mask_count && img->mask_slots)
    {
        img->mask_slots[last] = removed_slot;
        if (removed_slot)
            removed_slot->slot_number = last;
    }
    // Its image now belongs to the input one lower, or to the removed panel, so the last slot is
    // emptied.
    layout_clear_input(state, last + 1);
    init_layout_panel_amount(state, last);
    // Drops the removed number and lowers those above it, in place. Removing panel 1 from 2, 0, 1,
    // 3 leaves 1, 0, 2. `out` never runs ahead of k, so no entry is overwritten before it is read.
    // The loop needs the old count, so `nobjects` is lowered after it.
    int out = 0;
    for (int k = 0; k < s->nobjects; k++)
        if (s->sequence[k] != r)
            s->sequence[out++] = s->sequence[k] > r ? s->sequence[k] - 1 : s->sequence[k];
    s->sequence[last] = last;
    s->nobjects--;
    // The panel that moved into the gap becomes current, or the new last one. Removing the sole
    // panel gives -1.
    s->curobject = std::min(r, s->nobjects - 1);
}

// Moves the current panel one step, not to the very bottom. The sequence runs from bottom to top;
// the search starts at 1 because the panel at 0 can't go lower.
void send_panel_back(layout_settings *s)
{
    if (s->nobjects < 2 || s->curobject < 0)
        return;
    for (int k = 1; k < s->nobjects; k++)
        if (s->sequence[k] == s->curobject)
        {
            std::swap(s->sequence[k], s->sequence[k - 1]);
            return;
        }
}

// The counterpart one step upward; the loop stops before the last entry, which is already on top.
void bring_panel_forward(layout_settings *s)
{
    if (s->nobjects < 2 || s->curobject < 0)
        return;
    for (int k = 0; k + 1 < s->nobjects; k++)
        if (s->sequence[k] == s->curobject)
        {
            std::swap(s->sequence[k], s->sequence[k + 1]);
            return;
        }
}

// Steps through panels by number, not by stacking order, and wraps from the last to 0.
void cycle_layout_panel(layout_settings *s)
{
    if (s->nobjects >= 2 && s->curobject >= 0)
        s->curobject = (s->curobject + 1) % s->nobjects;
}

void center_panel(layout_settings *s, bool horizontally)
{
    if (s->curobject < 0 || s->curobject >= s->nobjects)
        return;
    layout_panel *p = &s->panels[s->curobject];
    if (horizontally)
    {
        // The size is taken before either edge changes, so the panel moves without being
        // stretched.
        const double w = p->dx1 - p->dx0;
        p->dx0 = (layout_page_width(s) - w) / 2, p->dx1 = p->dx0 + w;
    }
    else
    {
        const double h = p->dy1 - p->dy0;
        p->dy0 = (layout_page_height(s) - h) / 2, p->dy1 = p->dy0 + h;
    }
}

// ---- units ----

double inches_to_units(double inches, const layout_settings *s)
{
    return s->units <= 0 || s->units > 3 ? inches * s->dpi : inches * layout_unit_factor[s->units];
}

double units_to_inches(double value, const layout_settings *s)
{
    return s->units <= 0 || s->units > 3 ? value / s->dpi : value / layout_unit_factor[s->units];
}

// For page sizes: in pixel mode the value is already the answer, else it goes through inches. 10
// centimetres at 300 dpi is 10 * 300 / 2.54 = 1181.1, rounded to 1181.
int32_t page_units_to_pixels(double value, const layout_settings *s)
{
    return s->units <= 0 || s->units > 3 ? round_to_int(value)
                                         : round_to_int(value * s->dpi / layout_unit_factor[s->units]);
}

// Evaluates an expression typed in the current unit. `min` and `max` are in inches, as they are
// compared after conversion. Returns true on failure, after a message, and then leaves `*inches`
// untouched.
bool parse_length_field(const char16_t *text, double *inches, const char16_t *name, double min, double max,
                        const layout_settings *s)
{
    double v = 0;
    if (eval_expression(text, &v))
    {
        report_error(u"Illegal value for %s: %s", name, text);
        return true;
    }
    v = units_to_inches(v, s);
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(v >= min && v <= max))
    {
        report_error(u"%s value out of range: %s", name, text);
        return true;
    }
    *inches = v;
    return false;
}

// Changes dpi while keeping the printed size: 2400 pixels at 300 dpi become 1200 at 150, still 8
// inches. In pixel units the pixel counts stay and the size in inches changes instead. The new dpi
// is stored last, since the scaling needs the old one.
void set_layout_resolution(layout_settings *s, double dpi)
{
    if (!(dpi > 0) || dpi == s->dpi)
        return;
    if (s->units != 0)
    {
        s->nx = std::max(1, round_to_int(s->nx * dpi / s->dpi));
        s->ny = std::max(1, round_to_int(s->ny * dpi / s->dpi));
    }
    s->dpi = dpi;
}

// ---- geometry ----

void clamp_panel_to_page(layout_settings *s, int panel)
{
    layout_panel *p = &s->panels[panel];
    const double wp = layout_page_width(s), hp = layout_page_height(s);
    if (p->dx0 < 0)
        p->dx1 = std::min(p->dx1 - p->dx0, wp), p->dx0 = 0;
    if (p->dy0 < 0)
        p->dy1 = std::min(p->dy1 - p->dy0, hp), p->dy0 = 0;
    if (p->dx1 > wp)
        p->dx0 = std::max(p->dx0 - (p->dx1 - wp), 0.0), p->dx1 = wp;
    if (p->dy1 > hp)
        p->dy0 = std::max(p->dy0 - (p->dy1 - hp), 0.0), p->dy1 = hp;
}

// Applies the same slide-then-shrink rule to the crop, in pixels: with w = 200, -10 to 90 becomes
// 0 to 100.
void clamp_crop_to_image(layout_panel *p, int32_t w, int32_t h)
{
    if (p->cx0 < 0)
        p->cx1 = std::min(p->cx1 - p->cx0, w), p->cx0 = 0;
    if (p->cy0 < 0)
        p->cy1 = std::min(p->cy1 - p->cy0, h), p->cy0 = 0;
    if (p->cx1 > w)
        p->cx0 = std::max(w + p->cx0 - p->cx1, 0), p->cx1 = w;
    if (p->cy1 > h)
        p->cy0 = std::max(h + p->cy0 - p->cy1, 0), p->cy1 = h;
}

// Reshapes the crop to the panel's proportions, for mode 0 alone; the other modes fix the crop or
// the panel by rules of their own. `anchor` says which part of the crop stays put.
void fit_crop_to_panel(layout_state *state, int panel, int anchor)
{
    layout_settings *s = state->s;
    if (panel < 0 || panel >= s->nobjects)
        return;
    const pixel_buffer *in = layout_panel_input(state, panel);
    layout_panel *p = &s->panels[panel];
    if (!in || p->proportions != 0)
        return;
    const int32_t W = in->width, H = in->height;
    const double cw = std::abs(p->cx1 - p->cx0) + 1, ch = std::abs(p->cy1 - p->cy0) + 1;
    const double pw = std::abs(p->dx1 - p->dx0), ph = std::abs(p->dy1 - p->dy0);
    if (pw <= 0 || ph <= 0)
        return;
    // Width over height that the crop needs. For a quarter turn it is inverted, because the crop's
    // width then lies along the panel's height.
    const double a = p->orientation == 1 || p->orientation == 2 ? ph / pw : pw / ph;
    // Keeps the crop's diagonal, so the zoom stays about the same while the shape changes. A 300
    // by 400 crop has a diagonal of 500; for a square panel a = 1 and h = sqrt(250000 / 2), so
    // both sides become about 354.
    double h = std::sqrt((cw * cw + ch * ch) / (a * a + 1)), w = a * h;
    // If the new shape is larger than the image it is scaled down, first by width and then by
    // height, holding the ratio a.
    if (a * h > W)
        h = W / a;
    if (h > H)
        h = H, w = H * a;
    else
        w = std::min(a * h, double(W));
    const int rw = round_to_int(w), rh = round_to_int(h);
    // Which corner stays: x from the low (0) or high (1) edge, likewise y; 8 the centre.
    if (anchor == 8)
    {
        const double mx = (p->cx0 + p->cx1) / 2.0, my = (p->cy0 + p->cy1) / 2.0;
        p->cx0 = round_to_int(mx - w / 2), p->cx1 = round_to_int(mx + w / 2);
        p->cy0 = round_to_int(my - h / 2), p->cy1 = round_to_int(my + h / 2);
    }
    else
    {
        static const int fixed_x1[8] = {1, 0, 0, 1, 1, 0, 0, 1}; // fixed edge is cx1
        static const int fixed_y1[8] = {1, 1, 0, 0, 1, 0, 0, 1}; // fixed edge is cy1
        const int t = std::clamp(anchor, 0, 7);
        // A crop may run backwards, with cx0 above cx1. The moving edge is placed on the side
        // where it already was, so the direction survives the reshaping.
        const bool x_ordered = p->cx0 <= p->cx1, y_ordered = p->cy0 <= p->cy1;
        if (fixed_x1[t])
            p->cx0 = p->cx1 + (x_ordered ? -(rw - 1) : rw - 1);
        else
            p->cx1 = p->cx0 + (x_ordered ? rw - 1 : -(rw - 1));
        if (fixed_y1[t])
            p->cy0 = p->cy1 + (y_ordered ? -(rh - 1) : rh - 1);
        else
            p->cy1 = p->cy0 + (y_ordered ? rh - 1 : -(rh - 1));
    }
    if (p->cx0 < 0)
        p->cx0 = 0, p->cx1 = rw;
    if (p->cx1 >= W)
        p->cx1 = W - 1, p->cx0 = rw >= W ? 0 : W - rw - 1;
    if (p->cy0 < 0)
        p->cy0 = 0, p->cy1 = rh;
    if (p->cy1 >= H)
        p->cy1 = H - 1, p->cy0 = rh >= H ? 0 : H - rh - 1;
}

// Makes panel size and crop agree for modes 2 to 5, where image pixels have a fixed size on the
// page; for the others it just brings the panel onto the page. Without an image it returns before
// touching the panel. `warn` allows a message when the crop has to be cut.
void fit_panel_to_image(layout_state *state, int panel, bool warn)
{
    layout_settings *s = state->s;
    if (panel < 0 || panel >= s->nobjects)
        return;
    const pixel_buffer *in = layout_panel_input(state, panel);
    if (!in)
        return;
    clamp_panel_to_page(s, panel);
    layout_panel *p = &s->panels[panel];
    const int32_t W = in->width, H = in->height;
    // Images without a usable resolution are taken as 100 pixels per inch.
    const double r = in->resolution > 0 ? in->resolution : 100;
    const bool quarter = p->orientation == 1 || p->orientation == 2;
    const double wp = layout_page_width(s), hp = layout_page_height(s);
    if (p->proportions == 4 || p->proportions == 5)
    {
        // Mode 4 compares inches at the image's resolution, mode 5 pixels at the page's.
        const double res = p->proportions == 4 ? r : s->dpi;
        // For an image that isn't turned, each direction works alone: if the image is at least as
        // large as the panel, the crop is cut to what the panel can show, else the panel shrinks
        // to the image.
        const double mw = W / res, mh = H / res;
        const double pw = p->dx1 - p->dx0;
        if (mw >= pw)
            (quarter ? p->cy1 : p->cx1) = round_to_int((quarter ? p->cy0 : p->cx0) + pw * res);
        else if (quarter)
            p->dy1 = p->dy0 + mh;
        else
            p->dx1 = p->dx0 + mw;
        const double ph = p->dy1 - p->dy0;
        if (mh >= ph)
            (quarter ? p->cx1 : p->cy1) = round_to_int((quarter ? p->cx0 : p->cy0) + ph * res);
        else if (quarter)
            p->dx1 = p->dx0 + mw;
        else
            p->dy1 = p->dy0 + mh;
        clamp_crop_to_image(p, W, H);
        return;
    }
    if (p->proportions != 2 && p->proportions != 3)
        return;
    const double res = p->proportions == 2 ? r : s->dpi;
    // The panel's size follows from the crop, and the crop may need cutting to the page, which
    // changes the size again. A crop 3000 wide at 300 per inch makes 10 inches; on an 8 inch page
    // it is cut to 2400 and the next pass yields 8. The third pass accepts the result, so the loop
    // can't go on over rounding.
    for (int pass = 0; pass < 3; pass++)
    {
        const double e = quarter ? p->cy1 - p->cy0 + 1 : p->cx1 - p->cx0 + 1;
        const double d = quarter ? p->cx1 - p->cx0 + 1 : p->cy1 - p->cy0 + 1;
        p->dx1 = p->dx0 + e / res;
        p->dy1 = p->dy0 + d / res;
        const double pw = p->dx1 - p->dx0, ph = p->dy1 - p->dy0;
        // A crop already cut to the page stays: rounding may leave the sum a hair over.
        if ((pw <= wp && ph <= hp) || pass == 2)
            return;
        if (pass == 0 && warn)
            report_warning(u"Panel size exceeds output image size\nImage will be cropped to fit");
        // References, so that the cut goes to the crop edge that lies along the page's width or
        // height after a quarter turn.
        int32_t &along_w = quarter ? p->cy1 : p->cx1, &along_h = quarter ? p->cx1 : p->cy1;
        const int32_t from_w = quarter ? p->cy0 : p->cx0, from_h = quarter ? p->cx0 : p->cy0;
        // The largest whole number of pixels that fits the page.
        const int32_t fit_w = std::max(1, int32_t(std::floor(wp * res + 1e-9)));
        const int32_t fit_h = std::max(1, int32_t(std::floor(hp * res + 1e-9)));
        if (pw > wp)
            along_w = from_w + (p->proportions == 3 ? s->nx : fit_w) - 1;
        if (ph > hp)
            along_h = from_h + (p->proportions == 3 ? s->ny : fit_h) - 1;
    }
}

// Brings the panels back in agreement with a resized page. Returns true if the user cancels;
// panels handled before that keep their changes.
bool check_panels_after_resize(layout_state *state)
{
    layout_settings *s = state->s;
    bool asked = false;
    for (int i = 0; i < s->nobjects; i++)
    {
        fit_panel_to_image(state, i, true);
        const layout_panel *p = &s->panels[i];
        // A panel can still stick out after the fit: one without an image isn't clamped there, and
        // modes 2 and 3 grow from dx0 and dy0, possibly past the edge.
        if (!(p->dx0 < 0 || p->dy0 < 0 || p->dx1 > layout_page_width(s) || p->dy1 > layout_page_height(s)))
            continue;
        // Asked once; an OK covers all later panels too.
        if (!asked)
        {
            asked = true;
            beep();
            if (show_message_box(frame_window,
                                 u"After resizing the layout, one or more panels\nwill be partly or totally outside "
                                 u"the layout\nand will need to be relocated.",
                                 u"Warning", MB_OKCANCEL) == IDCANCEL)
                return true;
        }
        clamp_panel_to_page(s, i);
        // Clamping may have changed the panel's size, so the size and crop rules are applied
        // again.
        fit_panel_to_image(state, i, true);
    }
    return false;
}

// Recomputes all panels after the images or the page change. The crop is fitted last, around its
// centre, because it depends on the panel's final shape, and the caches are dropped since they
// show the old geometry.
void fit_all_panels(layout_state *state)
{
    layout_settings *s = state->s;
    for (int i = 0; i < s->nobjects; i++)
    {
        layout_panel *p = &s->panels[i];
        // Mode 1 shows the entire image: the crop runs from 0 to the last pixel index, or is empty
        // without an image.
        if (p->proportions == 1)
        {
            const pixel_buffer *in = layout_panel_input(state, i);
            p->cx0 = p->cy0 = 0;
            p->cx1 = in ? in->width - 1 : 0;
            p->cy1 = in ? in->height - 1 : 0;
        }
        fit_panel_to_image(state, i, true);
        clamp_panel_to_page(s, i);
        fit_crop_to_panel(state, i, 8);
        empty_panel_caches(p);
    }
}

// ---- grid ----

void layout_grid_area(const layout_settings *s, double *x0, double *y0, double *aw, double *ah)
{
    if (s->curobject >= 0 && s->curobject < s->nobjects)
    {
        const layout_panel *p = &s->panels[s->curobject];
        *x0 = p->dx0, *y0 = p->dy0, *aw = p->dx1 - p->dx0, *ah = p->dy1 - p->dy0;
    }
    else
        *x0 = 0, *y0 = 0, *aw = layout_page_width(s), *ah = layout_page_height(s);
}

// Margins equal to the space are refused as well, since they would leave nothing for the cells.
// Returns true on refusal.
bool check_grid_margins(const layout_grid *g, double aw, double ah)
{
    if (g->left + g->right >= aw)
    {
        report_error(u"Combined left and right margins exceed total panel width");
        return true;
    }
    if (g->top + g->bottom >= ah)
    {
        report_error(u"Combined top and bottom margins exceed total panel height");
        return true;
    }
    return false;
}

// Space between cells, so that cells, gaps and margins fill the span exactly. Three cells of 2
// with margins of 1 in total on a span of 8 give (8 - 7) / 2 = 0.5. A single cell has no gap, so
// the leftover is returned; negative means that the grid is too large.
double layout_grid_gap(int count, double cell, double margins, double span)
{
    return count > 1 ? (span - (count * cell + margins)) / (count - 1) : span - (margins + cell);
}

// Returns 0 if the grid fits, 1 if the user cancels and 2 if a cell size in `g` was reduced. Width
// and height are asked about one at a time, so a grid too large both ways needs a second call. The
// tolerance of 0.001 inch lets rounding pass.
int ask_grid_fits(layout_grid *g, double aw, double ah)
{
    if (layout_grid_gap(g->columns, g->width, g->left + g->right, aw) < -0.001)
    {
        beep();
        const int answer = show_message_box(frame_window,
                                            u"Grid layout too wide for available space\nReduce subpanel widths to fit?",
                                            u"Warning", MB_OKCANCEL);
        if (answer == IDOK)
        {
            g->width = (aw - g->left - g->right) / g->columns;
            return 2;
        }
        if (answer == IDCANCEL)
            return 1;
    }
    if (layout_grid_gap(g->rows, g->height, g->top + g->bottom, ah) < -0.001)
    {
        const int answer = show_message_box(
            frame_window, u"Grid layout too tall for available space\nReduce subpanel heights to fit?", u"Warning",
            MB_OKCANCEL);
        if (answer == IDOK)
        {
            g->height = (ah - g->top - g->bottom) / g->rows;
            return 2;
        }
        if (answer == IDCANCEL)
            return 1;
    }
    return 0;
}

// Returns 0 when the panels were made. Otherwise it passes on 1 for a refusal or 2 for a changed
// cell size, and no grid is laid out in that call.
int create_grid_panels(layout_state *state, layout_grid *g)
{
    layout_settings *s = state->s;
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    // Read before adding anything, because each new panel becomes the current one and would change
    // the area.
    layout_grid_area(s, &x0, &y0, &aw, &ah);
    if (check_grid_margins(g, aw, ah))
        return 1;
    const int fit = ask_grid_fits(g, aw, ah);
    if (fit != 0)
        return fit;
    const double gx = layout_grid_gap(g->columns, g->width, g->left + g->right, aw);
    const double gy = layout_grid_gap(g->rows, g->height, g->top + g->bottom, ah);
    // The product is taken in 64 bits so that large counts can't overflow and slip under the
    // limit. Checking up front avoids leaving half a grid behind.
    if (int64_t(g->columns) * g->rows > layout_max_panels - s->nobjects)
    {
        report_error(u"A layout holds at most %d panels: %d more do not fit.", layout_max_panels,
                     g->columns * g->rows);
        return 1;
    }
    // y grows upward, so starting at the highest row numbers the panels from the top left, in
    // reading order.
    for (int r = g->rows - 1; r >= 0; r--)
        for (int c = 0; c < g->columns; c++)
        {
            if (add_layout_panel(state))
                return 1;
            layout_panel *p = &s->panels[s->curobject];
            p->dx0 = x0 + g->left + c * (g->width + gx);
            p->dx1 = p->dx0 + g->width;
            p->dy0 = y0 + g->bottom + r * (g->height + gy);
            p->dy1 = p->dy0 + g->height;
        }
    s->curobject = s->nobjects - 1;
    return 0;
}

// ---- mouse editing on the preview ----

void page_to_preview_point(const layout_settings *s, const layout_preview_rect *r, double x, double y, int *wx,
                           int *wy)
{
    const int px = std::clamp(round_to_int(x * s->dpi * (r->width - 1) / std::max(s->nx - 1, 1)), 0, r->width - 1);
    const int py = std::clamp(round_to_int(y * s->dpi * (r->height - 1) / std::max(s->ny - 1, 1)), 0, r->height - 1);
    *wx = r->left + px;
    *wy = r->top + r->height - 1 - py;
}

// The way back, with the result snapped to the grid, so a round trip needn't return the starting
// point. Unlike the forward mapping it isn't clamped, and a mouse outside the preview gives a
// place off the page.
void preview_to_page_point(const layout_settings *s, const layout_preview_rect *r, int wx, int wy, double *x,
                           double *y)
{
    *x = snap_to_layout_grid(double(wx - r->left) * (s->nx - 1) / std::max(r->width - 1, 1) / s->dpi, s);
    *y = snap_to_layout_grid(double(r->top + r->height - 1 - wy) * (s->ny - 1) / std::max(r->height - 1, 1) / s->dpi,
                             s);
}

namespace
{

// `yb` and `yt` are the window rows of the panel's lower and upper edge; as window rows count
// downward, `yb` is normally the larger.
void layout_panel_window_rect(const layout_settings *s, const layout_preview_rect *r, const layout_panel *p, int *x0,
                              int *yb, int *x1, int *yt)
{
    page_to_preview_point(s, r, p->dx0, p->dy0, x0, yb);
    page_to_preview_point(s, r, p->dx1, p->dy1, x1, yt);
}

// Accepts the corners in any order, which matters because the lower edge has the larger row. The
// border counts as inside.
bool layout_point_inside(int x, int y, int x0, int y0, int x1, int y1)
{
    return x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1);
}

bool layout_point_near(int x, int y, int ax, int ay, int radius)
{
    return std::hypot(x - ax, y - ay) < radius;
}

bool layout_point_near_segment(int x, int y, int ax, int ay, int bx, int by, int radius)
{
    const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
    // Position of the nearest point along the segment, held between its ends; `length` is the
    // squared length. On a segment from (0, 0) to (10, 0) the point (12, 0) gives 1.2, held to 1,
    // and so a distance of 2. A segment of no length is treated as its first point.
    const double t = length > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) < radius;
}

} // namespace

// Searches from the top of the stack down, so that where panels overlap the visible one is found.
// Returns -1 if none is hit.
int find_layout_panel_at(const layout_settings *s, const layout_preview_rect *r, int wx, int wy)
{
    for (int k = s->nobjects - 1; k >= 0; k--)
    {
        const int i = s->sequence[k];
        int x0 = 0, yb = 0, x1 = 0, yt = 0;
        layout_panel_window_rect(s, r, &s->panels[i], &x0, &yb, &x1, &yt);
        if (layout_point_inside(wx, wy, x0, yb, x1, yt))
            return i;
    }
    return -1;
}

// In modes 2 and 3 the size follows from the crop, so dragging an edge would be undone at once.
// Without an image there is no such tie.
bool layout_panel_resizable(const layout_state *state, int panel)
{
    const int mode = state->s->panels[panel].proportions;
    return !layout_panel_input(state, panel) || (mode != 2 && mode != 3);
}

// Returns 0 to 3 for corners, 4 to 7 for edges, 8 for the interior and -1 for a miss.
// `drag_layout_panel` switches on these numbers, so the two must change together.
int layout_panel_handle_at(const layout_state *state, const layout_preview_rect *r, int panel, int wx, int wy,
                           int radius)
{
    const layout_settings *s = state->s;
    if (panel < 0 || panel >= s->nobjects)
        return -1;
    int x0 = 0, yb = 0, x1 = 0, yt = 0;
    layout_panel_window_rect(s, r, &s->panels[panel], &x0, &yb, &x1, &yt);
    const bool inside = layout_point_inside(wx, wy, x0, yb, x1, yt);
    if (!layout_panel_resizable(state, panel))
        return inside ? 8 : -1;
    // Counted from the lower left: lower left, lower right, upper right, upper left. Corners are
    // tested before edges, since a point near a corner is near two edges as well and would
    // otherwise never reach it.
    const int corners[4][2] = {{x0, yb}, {x1, yb}, {x1, yt}, {x0, yt}};
    for (int c = 0; c < 4; c++)
        if (layout_point_near(wx, wy, corners[c][0], corners[c][1], radius))
            return c;
    if (layout_point_near_segment(wx, wy, x0, yb, x0, yt, radius))
        return 4;
    if (layout_point_near_segment(wx, wy, x0, yt, x1, yt, radius))
        return 5;
    if (layout_point_near_segment(wx, wy, x1, yt, x1, yb, radius))
        return 6;
    if (layout_point_near_segment(wx, wy, x1, yb, x0, yb, radius))
        return 7;
    return inside ? 8 : -1;
}

// Applies one mouse position to the panel. `start` holds dx0, dy0, dx1, dy1 from the beginning of
// the drag, (px, py) is where the button went down and (wx, wy) is the mouse now.
void drag_layout_panel(layout_state *state, const layout_preview_rect *r, int panel, int handle,
                       const double *start, int px, int py, int wx, int wy)
{
    layout_settings *s = state->s;
    if (panel < 0 || panel >= s->nobjects || handle < 0 || handle > 8)
        return;
    layout_panel *p = &s->panels[panel];
    double x = 0, y = 0;
    preview_to_page_point(s, r, wx, wy, &x, &y);
    switch (handle)
    {
    case 0: p->dx0 = x, p->dy0 = y; break;
    case 1: p->dx1 = x, p->dy0 = y; break;
    case 2: p->dx1 = x, p->dy1 = y; break;
    case 3: p->dx0 = x, p->dy1 = y; break;
    case 4: p->dx0 = x; break;
    case 5: p->dy1 = y; break;
    case 6: p->dx1 = x; break;
    case 7: p->dy0 = y; break;
    default:
    {
        // A move is worked out from the starting corner plus the total mouse travel, not from the
        // last position, so snapping at each step can't add up to a drift. Just the lower left
        // corner is snapped; the size comes from `start` and stays the same.
        int sx = 0, sy = 0;
        page_to_preview_point(s, r, start[0], start[1], &sx, &sy);
        preview_to_page_point(s, r, sx + wx - px, sy + wy - py, &x, &y);
        const double w = start[2] - start[0], h = start[3] - start[1];
        p->dx0 = x, p->dy0 = y, p->dx1 = x + w, p->dy1 = y + h;
        break;
    }
    }
    // Chooses the anchor so that the crop edge with the same name as the dragged panel edge stays:
    // handle 0 moves dx0 and dy0 and maps to 2, which holds cx0 and cy0. A plain move maps to 8,
    // the centre.
    static const int anchors[9] = {2, 3, 0, 1, 6, 7, 4, 5, 8};
    // No warning here, as this can run for each mouse step and would bring up the same message
    // over and over.
    fit_panel_to_image(state, panel, false);
    fit_crop_to_panel(state, panel, anchors[handle]);
    clamp_panel_to_page(s, panel);
}
