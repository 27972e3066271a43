// Notecard: a printable page from the current image, a crop of it fitted to a card layout's
// image area and pasted at each of the layout's image positions on white, with a caption in
// each caption box and the layout's cut and fold lines.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/font_select.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/orientation.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "image/tree_hooks.h"
#include "transformations/generated/card_layout.h"
#include "transformations/generated/layout_pane_box.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/overlays/styled_text.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct notecard_settings
{
    amount_settings amount; // unused: Notecard has no amount
    // The corners name pixels that both belong to the crop: on an input 3000 pixels wide, cx0 0
    // and cx1 1 are pixels 0 and 2999, a crop width of 3000.
    double cx0, cy0, cx1, cy1; // fractions of (width - 1) and (height - 1), y from the bottom
    int32_t fill;              // 0 Fill Image Area, 1 Scale to Image Area
    // Room for 260 characters and the terminator; an empty name stands for the built-in layout.
    char16_t layout_name[261];
    // Pixels per inch of the finished page. Layout sizes are in inches, so multiplying one by this
    // value gives pixels.
    double page_dpi;
    int32_t show_guidelines; // 0 none, 1 cut, 2 fold, 3 all
    // Holds 999 characters and the terminator, which is why the copies into it are limited to 999.
    char16_t caption[1000];
    char16_t font_name[256];
    // In points; the pixel size follows from page_dpi when the caption is drawn.
    int32_t fontsize;
    int32_t bold, italic;
    // Not written: the layout read for the name, and the working input's size.
    card_layout layout;
    // Both stay 0 while no input is bound, which turns the crop fitting off.
    int32_t input_width, input_height;
};

notecard_settings *notecard_settings_of(void *settings)
{
    return static_cast<notecard_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr int notecard_fill_id = 102;
// These ids share one range, 100 to 108, with the ids declared for the window further down. The
// message handlers pick a control by its id alone, so the numbers must stay distinct.
constexpr int notecard_font_size_id = 105;
constexpr int notecard_guidelines_id = 107;

// Keys that are plain numbers or choices. Crop corners, layout name, caption and font name are
// read by hand in parse_notecard_keys. A limit or fallback left out is 0, so fill starts as Fill
// Image Area and both styles start off. The names must match those written by write_notecard_line,
// and the choice limits must match the entries of the popup lists.
constexpr setting_key notecard_keys[] = {
    {.name = u"fill", .kind = key_kind::choice, .offset = offsetof(notecard_settings, fill), .max = 1},
    {.name = u"page_dpi", .kind = key_kind::real, .offset = offsetof(notecard_settings, page_dpi), .min = 1,
     .max = 100000, .fallback = 300},
    {.name = u"fontsize", .offset = offsetof(notecard_settings, fontsize), .min = 1, .max = 4000, .fallback = 12},
    {.name = u"bold", .offset = offsetof(notecard_settings, bold), .max = 1},
    {.name = u"italic", .offset = offsetof(notecard_settings, italic), .max = 1},
    {.name = u"show_guidelines", .kind = key_kind::choice, .offset = offsetof(notecard_settings, show_guidelines),
     .max = 3, .fallback = 3},
};

// Fill Image Area: the crop takes the image area's proportions (turned by the orientation),
// keeping its left and bottom edges unless it would leave the input.
void fit_crop_to_image_area(notecard_settings *s)
{
    const int32_t iw = s->input_width, ih = s->input_height;
    // Scale to Image Area accepts a crop of any shape. Without an input or a positive image area
    // there are no proportions to take, and the corners stay as they are.
    if (s->fill != 0 || iw < 1 || ih < 1 || s->layout.image_width <= 0 || s->layout.image_height <= 0)
        return;
    // Orientations 1 and 3 turn the crop by a quarter before it is scaled, so its height divided
    // by its width must equal the area's width divided by its height. For an area 5 wide and 7
    // high, r is 5/7 when turned and 7/5 when not.
    const bool quarter = s->layout.orientation == 1 || s->layout.orientation == 3;
    const double r = quarter ? s->layout.image_width / s->layout.image_height
                             : s->layout.image_height / s->layout.image_width;
    // A corner dragged past its opposite, or read in reverse order, is put back in order here; the
    // width computed below relies on it.
    if (s->cx0 > s->cx1)
        std::swap(s->cx0, s->cx1);
    if (s->cy0 > s->cy1)
        std::swap(s->cy0, s->cy1);
    int x0 = round_to_int((iw - 1) * s->cx0), y0 = round_to_int((ih - 1) * s->cy0);
    const int x1 = round_to_int((iw - 1) * s->cx1);
    // The width leads and the height follows. With r 0.7 and the whole of a 3000 x 2000 input, v
    // is 3000 and h would be 2100; that is more than 2000, so h becomes 2000 and v 2857.
    int v = x1 - x0 + 1, h = round_to_int(v * r);
    if (h > ih)
        h = ih, v = round_to_int(h / r);
    // Rounding can give 0 for a very flat area, or a width above the input's for a narrow r; a
    // crop keeps at least one pixel and at most the input.
    v = std::clamp(v, 1, iw), h = std::clamp(h, 1, ih);
    // A crop that reaches past the right or top edge is moved back inside, not made smaller. The
    // clamp above guarantees that x0 and y0 do not become negative.
    if (x0 + v > iw)
        x0 = iw - v;
    if (y0 + h > ih)
        y0 = ih - h;
    // An input one pixel wide or high would divide by 0; with 1 as the divisor its fractions come
    // out as 0.
    const double wd = iw > 1 ? iw - 1 : 1, hd = ih > 1 ? ih - 1 : 1;
    // The far corner is the last pixel inside the crop, hence the - 1. Multiplying by the same
    // divisor and rounding gives these whole pixels back when the crop is cut out or drawn.
    s->cx0 = x0 / wd, s->cx1 = (x0 + v - 1) / wd;
    s->cy0 = y0 / hd, s->cy1 = (y0 + h - 1) / hd;
}

void bind_notecard_input(void *settings, const pixel_buffer *input)
{
    notecard_settings *s = notecard_settings_of(settings);
    // No input gives a size of 0, which fit_crop_to_image_area takes as nothing to fit.
    s->input_width = input ? input->width : 0;
    s->input_height = input ? input->height : 0;
}

void set_notecard_defaults(void *settings)
{
    notecard_settings *s = notecard_settings_of(settings);
    // The table comes first because the fitting below reads fill, and the layout must be set
    // before it as well. If no input has been bound yet, the crop simply stays the whole input.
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
    // Set before any check, so that each early return leaves a complete layout behind.
    set_default_card_layout(&s->layout);
    if (!s->layout_name[0])
        return;
    const std::vector<std::u16string> names = list_card_layouts();
    // Entry 0 of the list stands for the built-in layout and is skipped, so a file name is matched
    // against the real files. The list must therefore hold at least one entry.
    if (std::find(names.begin() + 1, names.end(), std::u16string(s->layout_name)) == names.end())
    {
        // Cleared so that the settings line and the Page Layout list agree with the layout really
        // in use.
        s->layout_name[0] = 0;
        return;
    }
    // Whatever a failed read has put into the layout is replaced by the built-in one.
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
        // A corner that is missing or not finite keeps its present value; others are brought into
        // 0 to 1, so 1.2 becomes 1.
        if (!get_double_arg(count, tokens, names[c], &v) && std::isfinite(v))
            *const_cast<double *>(corners[c]) = std::clamp(v, 0.0, 1.0);
    }
    // The file is read again just when the line names a layout; otherwise the layout already in
    // the settings stays.
    if (!get_string_arg(count, tokens, u"layout_filename", s->layout_name, 260))
        load_notecard_layout(s);
    get_string_arg(count, tokens, u"caption", s->caption, 999);
    get_string_arg(count, tokens, u"font_name", s->font_name, 255);
    // Checked after the name is read, and also when the line gave none. The fallback is stored, so
    // a line written later names Arial.
    if (!is_font_installed(s->font_name))
    {
        report_warning(u"Referenced font is not installed: %s\nArial will be substituted.", s->font_name);
        copy_text_limited(s->font_name, u"Arial", 255);
    }
    return parse_keys(s, notecard_keys, std::size(notecard_keys), count, tokens);
}

int write_notecard_line(const transformation_window *w, char16_t *out, size_t size)
{
    // Only the layout's name is written, not its sizes: reading the line back loads the file
    // again. The corners and page_dpi are written as real numbers between the begin and end calls,
    // which must stay paired around the formatting.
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
    // Orientation 0, like any value outside 1 to 3, leaves the crop as it is and counts as
    // success.
    if (orientation < 1 || orientation > 3)
        return false;
    pixel_buffer_holder turned;
    const bool failed = orientation == 1   ? rotate_pixel_buffer_90_cw(b, &turned.b)
                        : orientation == 2 ? rotate_pixel_buffer_180(b, &turned.b)
                                           : rotate_pixel_buffer_90_ccw(b, &turned.b);
    if (failed)
        return true;
    // The caller's buffer takes the turned pixels, and the holder is left with the unturned ones
    // to release.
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
    // A point is 1/72 inch: 12 points at 300 dpi are 12 * 300 / 72 = 50 pixels.
    t.size = round_to_int(s->fontsize * s->page_dpi / 72);
    t.bold = s->bold, t.italic = s->italic;
    t.text_color[0] = t.text_color[1] = t.text_color[2] = 0;
    t.text_opacity = 255;
    t.multiline_alignment = 2;
    t.line_spacing = 4;
    t.angle = 0;
    t.shadow_on = 0;
    // An opaque white background matches the cleared page, so the block can be copied as a plain
    // rectangle without blending.
    t.background_color[0] = t.background_color[1] = t.background_color[2] = 255;
    t.background_opacity = 255;
    t.margins = 0;
    t.outline_width = 0;
    pixel_buffer_holder rgb;
    // The drawing call reports eight values through these; the caption needs just the picture, so
    // they are not read.
    int c[8];
    if (render_styled_text(&rgb.b, nullptr, &t, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        return true;
    // The text is drawn as 24-bit RGB and converted to the page's type, because it is copied
    // straight into the page's rows. An RGB24 page takes the buffer over by a swap instead of a
    // copy.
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
    // Both rectangles are given by their first and last pixel, hence the - 1 on each far corner.
    copy_rect_between(block, 0, 0, block->width - 1, block->height - 1, out, x, y, x + block->width - 1,
                      y + block->height - 1);
}

bool draw_notecard_lines(const notecard_settings *s, pixel_buffer *out)
{
    const card_layout &l = s->layout;
    const double d = s->page_dpi;
    // An eighth of an inch: at 400 dpi a step is 50 pixels. Dashes are one step long and start two
    // steps apart, dots are one step apart. At 1 dpi the product rounds to 0, and without the
    // lower limit of 1 the loop below would not advance.
    const int step = std::max(1, round_to_int(d * 0.125));
    const rgb_color black{0, 0, 0};
    for (int i = 0; i < l.line_count; i++)
    {
        const card_line &line = l.lines[i];
        // Style 1 is a cut line, drawn dashed, and style 2 a fold line, drawn dotted. Guideline
        // choice 3 shows both, and a line of another style is skipped.
        const bool dashed = line.style == 1 && (s->show_guidelines == 1 || s->show_guidelines == 3);
        const bool dotted = line.style == 2 && (s->show_guidelines == 2 || s->show_guidelines == 3);
        if (!dashed && !dotted)
            continue;
        const int x0 = round_to_int(d * line.x0), y0 = round_to_int(d * line.y0);
        const int x1 = round_to_int(d * line.x1), y1 = round_to_int(d * line.y1);
        // Judged after rounding to pixels, so a line that is slightly off its axis in the layout
        // can still count as straight. Slanted lines, and lines given from the larger coordinate
        // to the smaller, are left out.
        const bool vertical = x0 == x1 && y0 <= y1, horizontal = y0 == y1 && x0 <= x1;
        if (!vertical && !horizontal)
            continue;
        const int from = vertical ? y0 : x0, to = vertical ? y1 : x1;
        for (int t = from; t <= to; t += dashed ? 2 * step : step)
        {
            // The loop variable runs along the line; the other coordinate stays fixed.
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
    // The type test relies on the pixel type constants being ordered from gray8 to rgb48; bilevel
    // inputs are turned to gray by the convert_input step.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48 || !has_pixels(in))
    {
        if (run->img)
            copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const card_layout &l = s->layout;
    const double d = s->page_dpi;
    // The margins are cut off the page, so the output is the printable area alone. A page of 8.5 x
    // 11 inches with a 0.25 inch margin at 300 dpi gives 2400 x 3150 pixels. Positions in the
    // layout are used without subtracting the margin, so they count from the corner of this area.
    const double w_in = l.page_width - 2 * l.page_margin, h_in = l.page_height - 2 * l.page_margin;
    const double w_px = std::round(w_in * d), h_px = std::round(h_in * d);
    // Written as a negated test so that a size that is not a number is refused too. The limit
    // inside the message keeps hugely negative sizes within the range of int.
    if (!(w_px >= 1 && h_px >= 1))
    {
        report_error(u"The card layout leaves no printable area (%d x %d)", int(std::max(w_px, -1e9)),
                     int(std::max(h_px, -1e9)));
        return 1;
    }
    // Tested while the sizes are still doubles, before the conversion to int below could overflow.
    if (w_px > 40000 || h_px > 40000)
    {
        report_error(u"Output image is too large (%d x %d)", int(std::min(w_px, 2e9)), int(std::min(h_px, 2e9)));
        return 1;
    }
    const int W = int(w_px), H = int(h_px);
    pixel_buffer *out = run->output;
    // The page is cleared to white right away, spare row bytes too.
    if (alloc_pixel_buffer_with_profile_for_overwrite(out, in->type, W, H, d, in->profile, in->profile_size, in->tags))
        return 1;
    for (int32_t y = 0; y < H; y++)
        std::memset(out->rows[y], 255, size_t(out->row_bytes));

    pixel_buffer_holder crop, scaled;
    // The same rounding as in fit_crop_to_image_area, so a fitted crop is cut at exactly the
    // pixels it was fitted to.
    const int x0 = round_to_int((in->width - 1) * s->cx0), y0 = round_to_int((in->height - 1) * s->cy0);
    const int x1 = round_to_int((in->width - 1) * s->cx1), y1 = round_to_int((in->height - 1) * s->cy1);
    // The turn comes before the scaling, because A and B below are measured along the page's axes,
    // not the input's.
    if (extract_rect(in, x0, y0, x1, y1, &crop.b) || turn_notecard_crop(&crop.b, l.orientation))
        return 1;
    // Fill Image Area stretches the crop to the full A x B; its proportions were fitted
    // beforehand, so at most rounding distorts it.
    int A = round_to_int(l.image_width * d), B = round_to_int(l.image_height * d), ox = 0, oy = 0;
    if (s->fill == 1)
    {
        // The crop is fitted to the width first, and to the height if that comes out too tall. A
        // 3000 x 2000 crop in a 1500 x 900 area would be 1500 x 1000, so it becomes 1350 x 900.
        // The products are taken in 64 bits, since a height times A can exceed 32.
        const int64_t w = crop.b.width, h = crop.b.height;
        int64_t hs = h * A / w, ws = A;
        if (hs > B)
            hs = B, ws = w * B / h;
        // The unused part of the area is split evenly: 1500 - 1350 leaves an offset of 75 on the
        // left, and the page's white shows on both sides.
        ox = int((A - ws) / 2), oy = int((B - hs) / 2);
        A = int(ws), B = int(hs);
    }
    // Scaled once and pasted at each image position. A layout without images, or an area that
    // rounds to nothing, still gives a page with its captions and lines.
    if (l.image_count > 0 && A >= 1 && B >= 1)
    {
        if (resample_image(&crop.b, &scaled.b, A, B, 100, resample_bicubic, -1.0, true))
            return 1;
        for (int i = 0; i < l.image_count; i++)
            paste_notecard_block(&scaled.b, out, round_to_int(d * l.images[i].x) + ox,
                                 round_to_int(d * l.images[i].y) + oy);
    }
    // The caption is drawn once and centred in each box: a text 600 pixels wide in a box of 900
    // starts 150 pixels in. A text larger than its box gets a negative offset and starts before
    // the box.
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
    // Drawn last, so that the guidelines lie over the images and captions.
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

constexpr int notecard_layout_id = 100, notecard_dpi_id = 101, notecard_caption_id = 103, notecard_font_id = 104,
              notecard_style_id = 106, notecard_caption_run_id = 108, notecard_dpi_timer = 200;

// State of one open window, kept in w->own: made by create_notecard_controls and deleted on
// WM_DESTROY. The values themselves live in the run's settings; what is here is the controls and
// what has been typed but not yet taken.
struct notecard_window
{
    HWND layout_list, fill_list, dpi, caption_label, caption, caption_run, font, font_size, style, guidelines;
    // Description, page size, page margins, card size and image size, in this order; the labels in
    // create_notecard_controls and the texts in show_card_layout_info both follow it.
    HWND info[5];
    // Entry 0 is the built-in layout, and the index of a name is also its place in the popup list.
    std::vector<std::u16string> names; // the Page Layout list
    std::vector<HWND> below;            // the rows under the caption, moved up while it is hidden
    // Compared with the new layout's need, so that the rows move just when the caption row appears
    // or disappears.
    int caption_rows;                   // 1 while the caption row is shown
    // The pending flags mark typed text that the settings do not hold yet. ignore_dpi is set while
    // the program itself writes the dpi field, and destroying makes the overlay callback do
    // nothing.
    bool caption_pending, dpi_pending, ignore_dpi, destroying;
    pane_box_drag drag; // the crop held on the input pane
};

notecard_window *notecard_window_of(const transformation_window *w)
{
    return static_cast<notecard_window *>(w->own);
}

// The crop's corners in input pixels.
void notecard_crop_pixels(const notecard_settings *s, double *x0, double *y0, double *x1, double *y1)
{
    // Without an input the extent is 0, not -1, and all the corners fall on pixel 0.
    const double wd = std::max(0, s->input_width - 1), hd = std::max(0, s->input_height - 1);
    *x0 = round_to_int(wd * s->cx0), *y0 = round_to_int(hd * s->cy0);
    *x1 = round_to_int(wd * s->cx1), *y1 = round_to_int(hd * s->cy1);
}

// The layout's sizes: inches, or millimetres for a layout made in them.
void show_card_layout_info(transformation_window *w)
{
    notecard_window *nw = notecard_window_of(w);
    const card_layout &l = notecard_settings_of(w->run.settings)->layout;
    const bool mm = l.units == 1;
    // The layout holds inches whatever its units; millimetres are for display: 8.5 inches are
    // shown as 215.9 mm.
    const double k = mm ? 25.4 : 1;
    const char16_t *pair = mm ? u"%1zf x %1zf mm" : u"%2zf x %2zf in";
    char16_t text[4][96];
    format_text(text[0], pair, l.page_width * k, l.page_height * k);
    format_text(text[1], mm ? u"%1zf mm" : u"%2zf in", l.page_margin * k);
    format_text(text[2], pair, l.card_width * k, l.card_height * k);
    format_text(text[3], pair, l.image_width * k, l.image_height * k);
    SetWindowTextW(nw->info[0], l.description);
    for (int i = 0; i < 4; i++)
        SetWindowTextW(nw->info[i + 1], text[i]);
    const int rows = l.caption_count > 0 ? 1 : 0;
    // The label, field and Run button of the caption go together; a layout without caption boxes
    // has no use for them.
    for (HWND h : {nw->caption_label, nw->caption, nw->caption_run})
        ShowWindow(h, rows ? SW_SHOW : SW_HIDE);
    // The rows below close up over a hidden caption row.
    if (rows == nw->caption_rows)
        return;
    // One row's height, negative when the caption row disappears and positive when it returns, so
    // the rows end up where they were created.
    const int dy = (rows - nw->caption_rows) * (w->font.button_size + w->font.spacing);
    nw->caption_rows = rows;
    for (HWND h : nw->below)
    {
        RECT r{};
        // GetWindowRect answers in screen coordinates while SetWindowPos takes a child's place in
        // its parent, hence the conversion.
        GetWindowRect(h, &r);
        POINT q{r.left, r.top};
        ScreenToClient(w->window, &q);
        SetWindowPos(h, nullptr, q.x, q.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(w->window, nullptr, TRUE);
}

// The whole input, fitted to the image area of the layout.
void reset_notecard_crop(notecard_settings *s)
{
    s->cx0 = s->cy0 = 0, s->cx1 = s->cy1 = 1;
    fit_crop_to_image_area(s);
}

void refresh_notecard_controls(transformation_window *w)
{
    notecard_window *nw = notecard_window_of(w);
    notecard_settings *s = notecard_settings_of(w->run.settings);
    if (!nw)
        return;
    // The layout is loaded before the crop is fitted, because the fitting needs its image area and
    // orientation. Both happen before any control is filled, so the controls show the values in
    // use.
    load_notecard_layout(s);
    fit_crop_to_image_area(s);
    // Item 0, the built-in layout, stays selected when the name is empty or not in the list.
    int item = 0;
    for (size_t i = 1; i < nw->names.size(); i++)
        if (nw->names[i] == s->layout_name)
            item = int(i);
    set_popup_list_selection(nw->layout_list, item);
    set_popup_list_selection(nw->fill_list, s->fill);
    set_popup_list_selection(nw->guidelines, s->show_guidelines);
    char16_t text[64];
    format_text(text, u"%2zf", s->page_dpi);
    // Setting the text of an edit control sends EN_UPDATE at once. Without the flag it would count
    // as typing, and the rounded text would replace the exact page_dpi.
    nw->ignore_dpi = true;
    SetWindowTextW(nw->dpi, text);
    nw->ignore_dpi = false;
    SetWindowTextW(nw->caption, s->caption);
    // Filling the field has just raised EN_UPDATE and marked the caption as pending, so the flag
    // and the Run button are put back afterwards.
    nw->caption_pending = false;
    set_run_button_state(nw->caption_run, true);
    set_font_select_name(nw->font, s->font_name);
    set_integer_control_value(nw->font_size, s->fontsize);
    set_image_bar_button_down(nw->style, 0, s->bold != 0);
    set_image_bar_button_down(nw->style, 1, s->italic != 0);
    show_card_layout_info(w);
    call_invalidate_image_panes();
}

// ---- the crop on the input pane ----

bool notecard_crop_points(const transformation_window *w, POINT *p0, POINT *p1)
{
    const notecard_settings *s = notecard_settings_of(w->run.settings);
    // The crop has no place on the screen while the input is not shown or has no pixels; the
    // points are then left untouched.
    if (!is_input_overlay_shown(w->run.img, w->run.display) || !has_pixels(w->run.working_input))
        return false;
    double x0, y0, x1, y1;
    notecard_crop_pixels(s, &x0, &y0, &x1, &y1);
    *p0 = input_window_point(x0, y0);
    *p1 = input_window_point(x1, y1);
    return true;
}

void draw_notecard_crop(transformation_window *w, HWND frame, HDC paint_dc)
{
    POINT p0{}, p1{};
    if (notecard_crop_points(w, &p0, &p1))
        draw_pane_box(frame, paint_dc, p0, p1, &w->font);
}

bool notecard_overlay_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The data is the window given to set_overlay in take_notecard_overlay.
    auto *w = static_cast<transformation_window *>(data);
    notecard_window *nw = notecard_window_of(w);
    if (!nw || nw->destroying)
        return false;
    if (message == WM_PAINT)
    {
        draw_notecard_crop(w, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    POINT p0{}, p1{};
    // Letting go of the button is passed on even when the crop cannot be placed, so that a drag
    // can still end.
    if (message != WM_LBUTTONUP && !notecard_crop_points(w, &p0, &p1))
        return false;
    // While the crop is held, the box is drawn at its old corners before the tracking moves them;
    // the call near the end draws it at the new ones.
    if (message == WM_MOUSEMOVE && nw->drag.mode >= 0)
        draw_notecard_crop(w, frame, nullptr);
    switch (track_pane_box(&nw->drag, frame, message, lparam, &p0, &p1, std::max(1, w->font.text_height * 3 / 4)))
    {
    // The page is made again when the mouse is let go, not during the drag, which just moves the
    // box.
    case pane_box_event::released: preview_transformation(w); return true;
    case pane_box_event::pressed:
    case pane_box_event::hovered: return true;
    case pane_box_event::dragged: break;
    default: return false;
    }
    notecard_settings *s = notecard_settings_of(w->run.settings);
    const double wd = std::max(1, s->input_width - 1), hd = std::max(1, s->input_height - 1);
    double ix = 0, iy = 0;
    // Each dragged corner goes from window to input coordinates, is rounded to a whole pixel and
    // stored as a fraction, held to 0 to 1 so that it cannot leave the input.
    map_window_to_input(p0.x, p0.y, &ix, &iy, true);
    s->cx0 = std::clamp(round_to_int(ix) / wd, 0.0, 1.0), s->cy0 = std::clamp(round_to_int(iy) / hd, 0.0, 1.0);
    map_window_to_input(p1.x, p1.y, &ix, &iy, true);
    s->cx1 = std::clamp(round_to_int(ix) / wd, 0.0, 1.0), s->cy1 = std::clamp(round_to_int(iy) / hd, 0.0, 1.0);
    // In Fill Image Area mode the height follows the dragged width, so the box keeps the layout's
    // proportions and can differ from where the mouse put it.
    fit_crop_to_image_area(s);
    draw_notecard_crop(w, frame, nullptr);
    show_card_layout_info(w);
    return true;
}

void take_notecard_overlay(transformation_window *w)
{
    // Set just when another overlay is active; the panes are redrawn in either case.
    if (!is_current_overlay(notecard_overlay_callback))
        set_overlay(notecard_overlay_callback, w, 0);
    call_invalidate_image_panes();
}

// ---- controls ----

int create_notecard_controls(transformation_window *w, int x, int y, int *width)
{
    // No memory for the state gives a height of 0 and no controls; the other functions called by
    // the window test for the missing state.
    if (!w->own)
        w->own = new (std::nothrow) notecard_window{};
    notecard_window *nw = notecard_window_of(w);
    if (!nw)
        return 0;
    nw->names = list_card_layouts();
    HWND win = w->window;
    const int sp = w->font.spacing, bs = w->font.button_size, top = y;
    static const char16_t *const labels[] = {u"Page Layout:", u"Description:", u"Page Size:",
                                             u"Caption:",     u"Output Image dpi:", u"Page Margins:",
                                             u"Image Size:",  u"Card Size:",   u"Show Guidelines:", u"Crop:"};
    int label_width = 0;
    for (const char16_t *l : labels)
        label_width = std::max(label_width, get_text_width(l, win, &w->font));
    // All the fields start right of the widest label, so a new label text must be added to the
    // list above too.
    const int cx = x + label_width + sp;
    int right = cx;
    // Returns a control's right edge in the window, for placing the next one beside it, and keeps
    // the largest edge so far, from which the total width is taken.
    auto end_of = [&](HWND control)
    {
        RECT r{};
        GetWindowRect(control, &r);
        POINT q{r.right, r.bottom};
        ScreenToClient(win, &q);
        right = std::max(right, int(q.x));
        return int(q.x);
    };
    auto label = [&](const char16_t *text, int at)
    {
        HWND h = CreateWindowExW(0, u"STATIC", text, WS_CHILD | WS_VISIBLE, x, at, label_width, bs, win, nullptr,
                                 nullptr, nullptr);
        SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
        return h;
    };
    // Takes the row from the current y, captured by reference, so it must be called before y moves
    // on.
    auto edit = [&](int at_x, int field_width, int id)
    {
        HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                 at_x, y, field_width, bs, win, (HMENU)(intptr_t)id, nullptr, nullptr);
        SendMessageW(h, WM_SETFONT, (WPARAM)w->font.font, 0);
        return h;
    };
    const notecard_settings *s = notecard_settings_of(w->run.settings);
    // The list text starts with a null, ends each name with a null and closes with the character
    // 1, the same form as the fixed lists below. The names contribute their nulls, so the items
    // are built as a string with a known length.
    std::u16string items(1, u'\0');
    for (const std::u16string &name : nw->names)
        items += name + u'\0';
    items += u'\u0001';
    label(u"Page Layout:", y);
    end_of(nw->layout_list = create_popup_list(cx, y, win, 0, items.c_str(), notecard_layout_id));
    y += bs + sp;
    label(u"Crop:", y);
    end_of(nw->fill_list =
               create_popup_list(cx, y, win, s->fill, u"\0Fill Image Area\0Scale to Image Area\0\u0001", notecard_fill_id));
    y += bs + sp;
    label(u"Output Image dpi:", y);
    end_of(nw->dpi = edit(cx, get_text_width(u"99999.99", win, &w->font) + 2 * sp, notecard_dpi_id));
    y += bs + sp;
    nw->caption_label = label(u"Caption:", y);
    const int caption_x = end_of(nw->caption = edit(cx, 80 * get_text_width(u"X", win, &w->font), notecard_caption_id));
    static const char16_t *const run_names[] = {u"Run.bmp"};
    static const char16_t *const run_tips[] = {u"Process Updated Text"};
    end_of(nw->caption_run = create_image_bar(caption_x + sp, y, image_bar_plain, bs, 1, 1, run_names, run_tips, win,
                                              notecard_caption_run_id));
    y += bs + sp;
    // The rows are laid out with the caption row in place. refresh_notecard_controls at the end
    // then hides it and closes the gap if the layout has no captions.
    nw->caption_rows = 1;
    int at = end_of(nw->font = create_font_select(x, y, win, u"Font:", s->font_name, notecard_font_id));
    at = end_of(nw->font_size = create_integer_control(at + 2 * sp, y, get_text_width(u"9999", win, &w->font) + 2 * sp,
                                                       win, u"Font Size:", s->fontsize, 1, 4000, notecard_font_size_id));
    static const char16_t *const style_names[] = {u"Bold.bmp", u"Italic.bmp"};
    static const char16_t *const style_tips[] = {u"Bold", u"Italic"};
    end_of(nw->style = create_image_bar(at + sp, y, image_bar_toggle, bs, 2, 1, style_names, style_tips, win,
                                        notecard_style_id));
    y += bs + sp;
    // Everything placed under the caption must go into this list, labels included, or it would
    // stay behind when the rows move.
    nw->below.push_back(label(u"Show Guidelines:", y));
    end_of(nw->guidelines = create_popup_list(cx, y, win, s->show_guidelines,
                                              u"\0None\0Cut Lines Only\0Fold Lines Only\0All\0\u0001",
                                              notecard_guidelines_id));
    y += bs + sp;
    static const char16_t *const info_labels[5] = {u"Description:", u"Page Size:", u"Page Margins:", u"Card Size:",
                                                   u"Image Size:"};
    for (int i = 0; i < 5; i++)
    {
        nw->below.push_back(label(info_labels[i], y));
        // At least wide enough for a typical pair of sizes, and otherwise as wide as the controls
        // above reach.
        nw->info[i] = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, cx, y,
                                      std::max(right - cx, get_text_width(u"99.99 x 99.99 in", win, &w->font)), bs,
                                      win, nullptr, nullptr, nullptr);
        SendMessageW(nw->info[i], WM_SETFONT, (WPARAM)w->font.font, 0);
        y += bs + sp;
    }
    nw->below.insert(nw->below.end(), {nw->font, nw->font_size, nw->style, nw->guidelines});
    nw->below.insert(nw->below.end(), std::begin(nw->info), std::end(nw->info));
    *width = right - x;
    take_notecard_overlay(w);
    refresh_notecard_controls(w);
    // Without the spacing after the last row. The caption row is counted even if it has just been
    // hidden, so the window has room when another layout brings it back.
    return y - top - sp;
}

// A new layout or crop mode starts from the whole input, fitted.
bool choose_notecard_layout(transformation_window *w, int item)
{
    notecard_window *nw = notecard_window_of(w);
    notecard_settings *s = notecard_settings_of(w->run.settings);
    // Starts from the built-in layout with an empty name, which is already the result for item 0
    // or an item outside the list.
    set_default_card_layout(&s->layout);
    s->layout_name[0] = 0;
    if (item > 0 && item < int(nw->names.size()))
    {
        const std::u16string path = card_layout_path(nw->names[size_t(item)].c_str());
        if (read_card_layout_file(path.c_str(), &s->layout))
        {
            report_error(u"Error loading card layout file: %s", path.c_str());
            set_default_card_layout(&s->layout);
            set_popup_list_selection(nw->layout_list, 0);
            return false;
        }
        // Stored after the file has been read, so the settings do not name a layout that failed to
        // load.
        copy_text_limited(s->layout_name, nw->names[size_t(item)].c_str(), 260);
    }
    reset_notecard_crop(s);
    show_card_layout_info(w);
    return true;
}

// A typed caption counts once applied (its Run button, OK, Apply, Preview).
bool apply_notecard_caption(transformation_window *w)
{
    notecard_window *nw = notecard_window_of(w);
    if (!nw || !nw->caption_pending)
        return false;
    // Returns true just when there was a pending text, which tells the caller that a new preview
    // may be needed.
    nw->caption_pending = false;
    set_run_button_state(nw->caption_run, true);
    notecard_settings *s = notecard_settings_of(w->run.settings);
    const int length = GetWindowTextLengthW(nw->caption);
    // One place more than the length for the terminator that GetWindowTextW writes; the resize
    // below drops it again.
    std::u16string text(size_t(length) + 1, u'\0');
    GetWindowTextW(nw->caption, text.data(), length + 1);
    text.resize(size_t(length));
    if (length > 1000)
    {
        report_error(u"Text exceeds %d character limit and will be truncated", 1000);
        text.resize(999);
        SetWindowTextW(nw->caption, text.c_str());
        // Writing the shortened text back raised EN_UPDATE, which marked the caption as pending
        // again.
        nw->caption_pending = false;
        set_run_button_state(nw->caption_run, true);
    }
    copy_text_limited(s->caption, text.c_str(), 999);
    return true;
}

// The typed resolution; true when it is refused (with its message).
bool read_notecard_dpi(transformation_window *w, bool *changed)
{
    notecard_window *nw = notecard_window_of(w);
    notecard_settings *s = notecard_settings_of(w->run.settings);
    *changed = false;
    if (!nw || !nw->dpi_pending)
        return false;
    // The timer is stopped and the flag dropped first, so one typed value is judged once, whether
    // the delay or OK gets to it.
    KillTimer(w->window, notecard_dpi_timer);
    nw->dpi_pending = false;
    char16_t text[256] = {};
    GetWindowTextW(nw->dpi, text, 255);
    double v = 0;
    // parse_double returns true on failure. The negated range test also refuses a value that is
    // not a number; the limits are those of the page_dpi key.
    if (parse_double(text, &v) || !(v >= 1 && v <= 100000))
    {
        report_error(u"Illegal dpi value: %s", text);
        return true;
    }
    *changed = v != s->page_dpi;
    s->page_dpi = v;
    return false;
}

bool notecard_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    notecard_window *nw = notecard_window_of(w);
    notecard_settings *s = notecard_settings_of(w->run.settings);
    // Controls report by id in wparam and by new value in lparam. The result is true when a
    // setting was taken and false when nothing changed or the message belongs to another control.
    const int id = int(wparam);
    switch (message)
    {
    case popup_list_changed_message:
        if (id == notecard_layout_id)
            return choose_notecard_layout(w, int(lparam));
        // Choosing the current mode again is ignored, since the reset below would throw away a
        // crop the user has dragged.
        if (id == notecard_fill_id && s->fill != int(lparam))
        {
            s->fill = int32_t(std::clamp(int(lparam), 0, 1));
            reset_notecard_crop(s);
            show_card_layout_info(w);
            return true;
        }
        if (id == notecard_guidelines_id && s->show_guidelines != int(lparam))
            return s->show_guidelines = int32_t(std::clamp(int(lparam), 0, 3)), true;
        return false;
    case font_select_changed_message:
        if (id != notecard_font_id)
            return false;
        get_font_select_name(nw->font, s->font_name, 256);
        return true;
    case integer_changed_message:
        if (id != notecard_font_size_id || s->fontsize == int(lparam))
            return false;
        return s->fontsize = int32_t(lparam), true;
    case image_bar_click_message:
        // Button 0 is bold and 1 is italic, the order in which the bar was created; the xor flips
        // the setting between 0 and 1.
        if (id == notecard_style_id && lparam >= 0 && lparam <= 1)
            return (lparam == 0 ? s->bold : s->italic) ^= 1, true;
        if (id == notecard_caption_run_id)
            return apply_notecard_caption(w);
        return false;
    // A click in the window brings the crop box back if another overlay has taken the panes; no
    // setting changes by it.
    case control_clicked_message: take_notecard_overlay(w); return false;
    default: return false;
    }
}

bool notecard_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    notecard_window *nw = notecard_window_of(w);
    if (!nw)
        return false;
    // EN_UPDATE comes with every change of the text, so a keystroke here just marks the field and
    // starts the delay.
    if (message == WM_COMMAND && HIWORD(wparam) == EN_UPDATE &&
        (LOWORD(wparam) == notecard_dpi_id || LOWORD(wparam) == notecard_caption_id))
    {
        if (LOWORD(wparam) == notecard_caption_id)
        {
            nw->caption_pending = true;
            set_run_button_state(nw->caption_run, false);
        }
        else if (nw->ignore_dpi)
            return *result = 0, true;
        else
            nw->dpi_pending = true;
        // Restarted at each change, so the dpi is read once typing pauses. The caption field
        // shares the timer, but its text waits for the Run button, Preview or a confirmation.
        KillTimer(w->window, notecard_dpi_timer);
        SetTimer(w->window, notecard_dpi_timer, UINT(std::max(1, int(preferences.text_delay))), nullptr);
        return *result = 0, true;
    }
    if (message == WM_TIMER && wparam == notecard_dpi_timer)
    {
        // A Windows timer repeats until it is killed. If a caption alone was typed, no dpi is
        // pending and nothing more happens here.
        KillTimer(w->window, notecard_dpi_timer);
        bool changed = false;
        if (!read_notecard_dpi(w, &changed) && changed)
            preview_transformation(w);
        return *result = 0, true;
    }
    // Preview takes a typed caption first, so the picture shows it. The message is still passed
    // on, as the function returns false.
    if (message == image_bar_click_message && int(wparam) == button_preview && apply_notecard_caption(w))
        preview_transformation(w);
    // The order matters: the flag silences the overlay callback, the overlay and timer are removed
    // while the state still exists, and w->own is cleared after the delete so that later messages
    // find no state. The final redraw takes the crop box off the panes.
    if (message == WM_DESTROY)
    {
        nw->destroying = true;
        KillTimer(w->window, notecard_dpi_timer);
        if (is_current_overlay(notecard_overlay_callback))
            clear_overlay();
        delete nw;
        w->own = nullptr;
        call_invalidate_image_panes();
    }
    return false;
}

// A pending caption and resolution count at OK and Apply; a refused resolution keeps the window.
bool before_notecard_confirm(transformation_window *w)
{
    bool changed = false;
    // The resolution is tested first; if it is refused, the caption stays pending and is not
    // applied.
    if (read_notecard_dpi(w, &changed))
        return true;
    apply_notecard_caption(w);
    return false;
}

// Joins the window's functions to notecard_steps, which does the work without a window. The page's
// size comes from the layout and not from the input.
const transformation_window_steps notecard_window_steps = {
    .steps = &notecard_steps,
    .class_name = u"notecard",
    .help_topic = 2030,
    .same_size = 0,
    .has_amount = 0,
    .create_controls = create_notecard_controls,
    .refresh_controls = refresh_notecard_controls,
    .control_message = notecard_control_message,
    .window_message = notecard_window_message,
    .before_confirm = before_notecard_confirm,
    .write_line = write_notecard_line,
};

} // namespace

// The one name defined outside the unnamed namespace. It reaches everything above through
// notecard_window_steps and ties it to the Notecard menu item.
TRANSFORMATION_DESCRIPTOR(notecard) = describe<notecard_window_steps>(menu_notecard);
