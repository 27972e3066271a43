// The mask text: writer, reader and ".mask" files.
#include "masks/mask_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "framework/settings_files.h"
#include "image/bit_depth.h"
#include "image/point_samplers.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_replay.h"

namespace
{

// ---- writer ----------------------------------------------------------------------------------

// One piece of text appended at a time; the pieces are bounded except the three number-only
// records, which bring their own sizes.
struct mask_text_writer
{
    std::u16string text;

    // The formatted piece has to fit in 400 characters including its terminator, so a long format
    // is better split over several calls. Curves, colour lines and hue/saturation points can be
    // longer and are appended to text directly.
    template<typename... A>
    void add(const char16_t *format, A... args)
    {
        char16_t piece[400];
        format_text(piece, format, args...);
        text += piece;
    }
};

// Red goes in the lowest byte: {255, 128, 0} gives 255 + 128 * 256 = 33023, which %x prints as
// 80ff. The masks keep an oversized component from spilling into its neighbour.
// token_cursor::next_color takes the number apart in the same order, so the two must change
// together.
int pack_color(const int32_t rgb[3])
{
    return (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16;
}

// The string is allocated at the record's full size and then cut to the length format_curve
// returns. Without the cut the padding zeros would stay inside the text, and
// make_mask_settings_text, which copies through c_str(), would end the whole mask text at the
// first of them. The next two functions work the same way.
std::u16string curve_text(const curve_record *curve)
{
    std::u16string s(curve_text_size, u'\0');
    s.resize(size_t(format_curve(s.data(), s.size(), curve)));
    return s;
}

std::u16string colorline_text(const colorline_record *line)
{
    std::u16string s(colorline_text_size, u'\0');
    s.resize(size_t(format_colorline(s.data(), s.size(), line)));
    return s;
}

std::u16string huesat_text(const huesat_points *points)
{
    std::u16string s(huesat_text_size, u'\0');
    s.resize(size_t(format_huesat_points(s.data(), s.size(), points)));
    return s;
}

// The values in a block carry no names. Those that read_settings_blocks reads back are taken by
// position after the version number, so adding, removing or moving a value needs a new version
// here and a branch for it there. Blocks start with a space because the header before them does
// not end with one.
void write_settings_blocks(mask_text_writer &w, const mask_window_state *s)
{
    w.add(u" brush_settings 0 %d %4zf %4zf %4zf %4zf %4zf %d %d", s->paint_apply_to, s->paint_radius,
          s->paint_transparency, s->paint_softness, s->paint_spacing, s->paint_threshold, s->paint_accumulate,
          s->paint_pressure);
    w.add(u" feather_settings 0 %d %d %d", s->feather_width, s->feather_falloff, s->feather_corners);
    w.add(u" floodfill_settings 0 %4zf", s->flood_threshold);
    w.add(u" texture_settings 0 %d %d %d %d", s->texture_method, s->texture_size, s->texture_thresh0,
          s->texture_thresh1);
    // Version 2 holds the colour line, angle, roundness and shape. The reader also takes version
    // 0, which stops after the angle, and version 1, which stops after the roundness.
    w.text += u" gradient_settings 2 " + colorline_text(&s->gradient_colorline);
    w.add(u" %4zf %4zf %d", s->oval_gradient_angle, s->oval_gradient_roundness, s->oval_gradient_shape);
    w.add(u" pinhole_settings 0 %d %d %d", s->speck_size, s->pinhole_threshold, s->pinhole_remove);
    w.add(u" median_settings 0 %4zf %4zf", s->median_radius, s->median_threshold);
    w.add(u" blur_settings 0 %d", s->blur_radius);
    w.text += u" curve_settings 0 " + curve_text(&s->curve_mask_curve);
    w.add(u" %d", s->curve_channel);
    w.text += u" shape_settings 0 " + curve_text(&s->brightness_curve);
    // Version 1 writes all entries, used or not, with four values each (flag, colour, x, y),
    // because the reader finds an entry's index from its place in the sequence.
    w.text += u" separate_settings 1";
    for (int i = 0; i < separate_entry_count; i++)
        w.add(u" %d %x %8zf %8zf", s->separate.off[i], pack_color(s->separate.rgb[i]), s->separate.x[i],
              s->separate.y[i]);
    w.add(u" color_range_settings 0 %d %x", s->range_colorspace, pack_color(s->range_sample));
    for (int i = 0; i < 12; i++)
        w.add(u" %d", s->range_limits[i]);
    w.add(u" hue_diff_settings %d %d %d %d %4zf ", s->hdiff.hw, s->hdiff.hb, s->hdiff.vw, s->hdiff.vb,
          s->hdiff.strength);
}

// xy holds all the x values followed by all the y values: with n = 3, point 1 is xy[1] and xy[4].
// Dividing by sx and sy turns pixel positions into fractions of the image, which the reader scales
// by the size of its own base image. Pressures are written unscaled, and a null pressure array
// gives pairs instead of triples.
void write_points(mask_text_writer &w, int32_t n, const double *xy, const double *pressure, double sx, double sy)
{
    for (int32_t i = 0; i < n; i++)
    {
        if (pressure)
            w.add(u"%4zf %4zf %4zf ", xy[i] / sx, xy[n + i] / sy, pressure[i]);
        else
            w.add(u"%4zf %4zf ", xy[i] / sx, xy[n + i] / sy);
    }
}

// "operation" is the kind, which selects the parameters that follow, while "mask_operation" is the
// tool stored with the operation, which the reader puts back into current_kind. The two can
// differ. Parameters end with a space so that the next key stays a token of its own.
void write_command_block(mask_text_writer &w, int k, const mask_operation *op, double sx, double sy)
{
    w.add(u" command%d operation %d mask_mode %d mask_operation %d ", k, op->kind, op->combine_mode, op->tool);
    const mask_operation_params &p = op->params;
    switch (op->kind)
    {
    case mask_op_freehand:
    case mask_op_polygon:
    case mask_op_spline:
        w.add(u"n %d ", p.points.n);
        write_points(w, p.points.n, p.points.xy, nullptr, sx, sy);
        break;
    case mask_op_rectangle:
    case mask_op_oval:
        w.add(u"coords1 %4zf %4zf %4zf %4zf %4zf ", p.box.x0 / sx, p.box.y0 / sy, p.box.x1 / sx, p.box.y1 / sy,
              p.box.angle);
        break;
    case mask_op_feather:
        w.add(u"feather_radius %d feather_style %d feather_corners %d ", p.feather.width, p.feather.falloff,
              p.feather.corners);
        break;
    case mask_op_blur: w.add(u"blur_radius %d ", p.blur_radius); break;
    case mask_op_color_range:
    {
        const int32_t *l = p.range.limits;
        w.add(u"colorspace %d sample %x ", p.range.colorspace, pack_color(p.range.sample));
        w.add(u"minb1 %d maxb1 %d minb2 %d maxb2 %d minb3 %d maxb3 %d ", l[0], l[1], l[2], l[3], l[4], l[5]);
        w.add(u"minw1 %d maxw1 %d minw2 %d maxw2 %d minw3 %d maxw3 %d ", l[6], l[7], l[8], l[9], l[10], l[11]);
        break;
    }
    case mask_op_paint:
    {
        const mask_paint_params &b = p.paint;
        w.add(u"paint_operation %d paint_radius %4zf paint_transparency %4zf paint_softness %4zf ", b.apply_to,
              b.radius, b.transparency, b.softness);
        w.add(u"paint_spacing %4zf paint_threshold %4zf paint_accumulate %d pressure_controls %d n %d ", b.spacing,
              b.threshold, b.accumulate, b.pressure_control, b.n);
        write_points(w, b.n, b.xy, b.pressure_control && b.pressure ? b.pressure : nullptr, sx, sy);
        break;
    }
    case mask_op_curve:
        w.add(u"channel %d curve ", p.curve.channel);
        w.text += curve_text(&p.curve.curve) + u" ";
        break;
    case mask_op_flood_fill:
    {
        const mask_flood_params &f = p.flood;
        // The value -1 means "no point" and has to be written as it is. Scaled like a coordinate
        // it would no longer be recognised: with sx = 100 it would become -0.01, which
        // read_flood_point refuses with a warning. Hence the three forms for no point, one point
        // and two points.
        if (f.x == -1 || f.y == -1)
            w.add(u"floodfill_x -1 floodfill_y -1 floodfill_x1 -1 floodfill_y1 -1 floodfill_threshold %4zf ",
                  f.threshold);
        else if (f.x1 == -1 || f.y1 == -1)
            w.add(u"floodfill_x %4zf floodfill_y %4zf floodfill_x1 -1 floodfill_y1 -1 floodfill_threshold %4zf ",
                  f.x / sx, f.y / sy, f.threshold);
        else
            w.add(u"floodfill_x %4zf floodfill_y %4zf floodfill_x1 %4zf floodfill_y1 %4zf floodfill_threshold %4zf ",
                  f.x / sx, f.y / sy, f.x1 / sx, f.y1 / sy, f.threshold);
        break;
    }
    case mask_op_separate:
        // Entries that are off are left out, so the key has to carry the entry's number. It counts
        // from 1: entry 8 is written as separate_color9.
        for (int i = 0; i < separate_entry_count; i++)
            if (p.separate.off[i] == 0)
                w.add(u"separate_color%d %x %8zf %8zf ", i + 1, pack_color(p.separate.rgb[i]), p.separate.x[i],
                      p.separate.y[i]);
        break;
    case mask_op_texture:
        w.add(u"texture_method %d texture_size %d texture_thresh0 %d texture_thresh1 %d ", p.texture.method,
              p.texture.size, p.texture.thresh0, p.texture.thresh1);
        break;
    case mask_op_linear_gradient:
    {
        const mask_linear_gradient_params &g = p.linear_gradient;
        w.add(u"linear_gradient %4zf %4zf %4zf %4zf ", g.x0 / sx, g.y0 / sy, g.x1 / sx, g.y1 / sy);
        w.text += colorline_text(&g.colorline) + u" ";
        break;
    }
    case mask_op_oval_gradient:
    {
        const mask_oval_gradient_params &g = p.oval_gradient;
        // The key's suffix tells the reader how many numbers follow. This form has seven, with
        // roundness and shape after the angle; the reader knows two shorter forms as well.
        w.add(u"oval_gradient2 %4zf %4zf %4zf %4zf %4zf %4zf %d ", g.x0 / sx, g.y0 / sy, g.x1 / sx, g.y1 / sy, g.angle,
              g.roundness, g.shape);
        w.text += colorline_text(&g.colorline) + u" ";
        break;
    }
    case mask_op_remove_pinholes:
        w.add(u"pinhole %d %d %d ", p.pinhole.speck_size, p.pinhole.threshold, p.pinhole.remove);
        break;
    case mask_op_median: w.add(u"median %4zf %4zf ", p.median.radius, p.median.threshold); break;
    case mask_op_brightness_curve: w.text += u"shape_curve " + curve_text(&p.brightness_curve) + u" "; break;
    case mask_op_hue_saturation: w.text += u"huesat1 " + huesat_text(&p.huesat) + u" "; break;
    case mask_op_hs_histogram:
    {
        const hs_histogram_settings &h = p.hs;
        // The field display is stored under the key hs_transparency, and the reader maps it back
        // the same way.
        w.add(u"hshist hs_add_remove %d hs_color %d hs_transparency %d hs_colorspace %d hs_expand %4zf hs_blur %d ",
              h.add_remove, h.color, h.display, h.colorspace, h.expand, h.blur);
        w.add(u"hs_thresh0 %d hs_thresh1 %d hs_thresh2 %d hs_thresh3 %d hs_n_selection 103 hs_selection ", h.thresh[0],
              h.thresh[1], h.thresh[2], h.thresh[3]);
        for (int i = 0; i < hs_selection_bytes; i++)
            w.add(u"%x ", int(h.selection[i]));
        break;
    }
    case mask_op_hue_difference:
        w.add(u"hdiff hdiff_hw %d hdiff_hb %d hdiff_vw %d hdiff_vb %d hdiff_strength %4zf ", p.hdiff.hw, p.hdiff.hb,
              p.hdiff.vw, p.hdiff.vb, p.hdiff.strength);
        break;
    case mask_op_sample_match:
    {
        const sample_match_settings &t = p.touch;
        // The count bounds the loop over the point arrays, and the reader rejects a block whose
        // count lies outside 0 to touch_max_points. Writing the clamped n keeps the stated count
        // equal to the number of points that follow.
        const int n = clamp_int(t.count, 0, touch_max_points);
        w.add(u"touch_current %d touch_npts %d touch_feather %d ", t.current, n, t.feather);
        for (int i = 0; i < n; i++)
        {
            w.add(u"touch%d_x %4zf touch%d_y %4zf touch%d_inner %4zf touch%d_outer %4zf ", i, t.x[i], i, t.y[i], i,
                  t.inner[i], i, t.outer[i]);
            w.add(u"touch%d_colorspace %d touch%d_mode %d touch%d_softness %4zf touch%d_bthresh %4zf ", i,
                  t.colorspace[i], i, t.mode[i], i, t.softness[i], i, t.bthresh[i]);
            w.add(u"touch%d_sthresh %4zf touch%d_hthresh %4zf touch%d_tthresh %4zf ", i, t.sthresh[i], i, t.hthresh[i],
                  i, t.tthresh[i]);
        }
        break;
    }
    // Other kinds have no parameters: their block ends after the operation, mode and tool, and
    // read_command_params accepts them without reading anything more.
    default: break;
    }
}

// ---- reader ----------------------------------------------------------------------------------

// Positional values after a key, read in turn; every read fails once the tokens run out.
struct token_cursor
{
    int count;
    const char16_t *const *tokens;
    int at;

    // Comparing with count - n instead of computing at + n keeps a huge n taken from the text from
    // overflowing. has(0) still holds when the cursor stands exactly at the end.
    bool has(int n) const { return at >= 0 && n >= 0 && at <= count - n; }
    // True means failure, as in most helpers here, and then *v is left alone. Only running out of
    // tokens counts as failure: a token that does not parse is still consumed, so the values after
    // it stay in step.
    bool next_int(int32_t *v)
    {
        if (!has(1))
            return true;
        int x = 0;
        parse_int(tokens[at++], &x);
        *v = x;
        return false;
    }
    bool next_double(double *v)
    {
        if (!has(1))
            return true;
        // NaN fails x == x and the infinities fail the two bounds, so both are stored as 0 while
        // the token still counts as read.
        double x = 0;
        parse_double(tokens[at++], &x);
        // A value that is not a finite number would poison the geometry downstream.
        *v = x == x && x < 1e300 && x > -1e300 ? x : 0;
        return false;
    }
    bool next_hex(uint32_t *v)
    {
        if (!has(1))
            return true;
        uint32_t x = 0;
        parse_hex(tokens[at++], &x);
        *v = x;
        return false;
    }
    // The inverse of pack_color: 80ff gives red 255, green 128 and blue 0. When no token is left,
    // rgb keeps its old values.
    bool next_color(int32_t rgb[3])
    {
        uint32_t c = 0;
        if (next_hex(&c))
            return true;
        rgb[0] = int32_t(c & 0xFF), rgb[1] = int32_t(c >> 8 & 0xFF), rgb[2] = int32_t(c >> 16 & 0xFF);
        return false;
    }
};

// Values of one command block: keys are looked up from the block's own token up to the next
// block, the first match counting, so that a key one record lacks is never taken from a later
// record.
struct command_reader
{
    int count; // the end of the block
    const char16_t *const *tokens;
    int start;

    // find_arg searches from the block's own token, so the index it gives is relative to start and
    // has to be shifted back: with start = 40 and a result of 5 the cursor stands at token 45. The
    // cursor inherits the block's end, so positional values cannot run on into the next block.
    bool find(const char16_t *key, token_cursor *c) const
    {
        int at = 0;
        if (find_arg(count - start, tokens + start, key, &at))
            return true;
        *c = {count, tokens, start + at};
        return false;
    }
    // A missing key leaves *v as it was. Since the targets are mostly the window's live settings,
    // an operation that lacks a key takes the value from the settings blocks or from a command
    // read before it.
    void get_int(const char16_t *key, int32_t *v) const
    {
        token_cursor c;
        if (!find(key, &c))
            c.next_int(v);
    }
    void get_double(const char16_t *key, double *v) const
    {
        token_cursor c;
        if (!find(key, &c))
            c.next_double(v);
    }
    // These two give the block as a token list of its own, for the argument helpers that do their
    // own key search.
    int rest() const { return count - start; }
    const char16_t *const *rest_tokens() const { return tokens + start; }
};

// The entries form two rows: 0 to 7 are black and those from 8 on are white, with the first of
// each row switched on. An off value of 0 means in use, and a position of -1 means that the colour
// was not picked from the image.
void set_default_separate(separate_settings *s)
{
    for (int i = 0; i < separate_entry_count; i++)
    {
        const int v = i < 8 ? 0 : 255;
        s->off[i] = i == 0 || i == 8 ? 0 : 1;
        s->rgb[i][0] = s->rgb[i][1] = s->rgb[i][2] = v;
        s->x[i] = s->y[i] = -1;
    }
}

// The count is left at 0, so these are presets for points not yet in use. A point read later
// without, say, its softness key starts from 50, unless an earlier read has already changed that
// slot.
void set_default_touch(sample_match_settings *t)
{
    *t = {};
    for (int i = 0; i < touch_slot_count; i++)
    {
        t->x[i] = t->y[i] = -1;
        t->inner[i] = 30;
        t->softness[i] = 50;
        t->bthresh[i] = t->sthresh[i] = t->hthresh[i] = t->tthresh[i] = 100;
    }
}

// Each block is searched for in the whole token list, so the blocks may come in any order and a
// missing one leaves its settings alone. The && chains read the values in sequence and stop at the
// first one that is missing, so a block cut short by the end of the text changes just the leading
// fields.
void read_settings_blocks(int count, const char16_t *const *tokens, mask_window_state *s)
{
    token_cursor c{count, tokens, 0};
    int32_t version = -1;
    // Unlike the reading helpers, this returns true on success: the key was found and a version
    // token follows it. It leaves c on the first value after the version. Resetting version to -1
    // keeps the previous block's number from being taken for this one's.
    auto open_block = [&](const char16_t *key) -> bool
    {
        int at = 0;
        version = -1;
        if (find_arg(count, tokens, key, &at))
            return false;
        c = {count, tokens, at};
        return !c.next_int(&version);
    };
    if (open_block(u"brush_settings"))
    {
        if (version == 0 && !c.next_int(&s->paint_apply_to) && !c.next_double(&s->paint_radius) &&
            !c.next_double(&s->paint_transparency) && !c.next_double(&s->paint_softness) &&
            !c.next_double(&s->paint_spacing) && !c.next_double(&s->paint_threshold) &&
            !c.next_int(&s->paint_accumulate))
            c.next_int(&s->paint_pressure);
        // The copies follow the live brush values whenever a brush block is present, just as
        // set_default_mask_settings sets both together. A new way of replacing the brush settings
        // as a whole has to do the same.
        s->paint_radius_copy = s->paint_radius;
        s->paint_transparency_copy = s->paint_transparency;
        s->paint_softness_copy = s->paint_softness;
        s->paint_spacing_copy = s->paint_spacing;
    }
    if (open_block(u"feather_settings") && version == 0 && !c.next_int(&s->feather_width) &&
        !c.next_int(&s->feather_falloff))
        c.next_int(&s->feather_corners);
    if (open_block(u"floodfill_settings") && version == 0)
        c.next_double(&s->flood_threshold);
    if (open_block(u"texture_settings") && version == 0 && !c.next_int(&s->texture_method) &&
        !c.next_int(&s->texture_size) && !c.next_int(&s->texture_thresh0))
        c.next_int(&s->texture_thresh1);
    if (open_block(u"gradient_settings"))
    {
        // These two are set first because older versions of the block do not hold them. Otherwise
        // a version 0 text would keep the roundness and shape of whatever was loaded before.
        s->oval_gradient_roundness = 1.0;
        s->oval_gradient_shape = 0;
        // parse_colorline_at works on c.at itself, so that the angle can be read from where the
        // colour line ends. The version tests sit between the reads: version 0 stops after the
        // angle, version 1 after the roundness, and version 2 goes on to the shape.
        if (version >= 0 && version <= 2 && !parse_colorline_at(count, tokens, &c.at, &s->gradient_colorline) &&
            !c.next_double(&s->oval_gradient_angle) && version >= 1 && !c.next_double(&s->oval_gradient_roundness) &&
            version == 2)
            c.next_int(&s->oval_gradient_shape);
    }
    if (open_block(u"pinhole_settings") && version == 0 && !c.next_int(&s->speck_size) &&
        !c.next_int(&s->pinhole_threshold))
        c.next_int(&s->pinhole_remove);
    if (open_block(u"median_settings") && version == 0 && !c.next_double(&s->median_radius))
        c.next_double(&s->median_threshold);
    if (open_block(u"blur_settings") && version == 0)
        c.next_int(&s->blur_radius);
    if (open_block(u"curve_settings") && version == 0 && !parse_curve_at(count, tokens, &c.at, &s->curve_mask_curve))
        c.next_int(&s->curve_channel);
    if (open_block(u"shape_settings") && version == 0)
        parse_curve_at(count, tokens, &c.at, &s->brightness_curve);
    if (open_block(u"separate_settings"))
    {
        if (version == 1)
        {
            for (int i = 0; i < separate_entry_count; i++)
                if (c.next_int(&s->separate.off[i]) || c.next_color(s->separate.rgb[i]) ||
                    c.next_double(&s->separate.x[i]) || c.next_double(&s->separate.y[i]))
                    break;
        }
        else if (version == 0)
        {
            // Eight pairs of flag and colour: the first four fill the first row, the rest the
            // second, each pair in use taking the row's next entry.
            int next[2] = {0, 8};
            // For flags 1, 0, 0, 1 in the first row, pairs 1 and 2 go to entries 0 and 1, so the
            // used colours close up at the start of the row. Both tokens of a pair are consumed
            // before the flag is tested; skipping an unused pair earlier would put the following
            // ones out of step.
            for (int pair = 0; pair < 8 && c.has(2); pair++)
            {
                int32_t flag = 1, rgb[3] = {0, 0, 0};
                c.next_int(&flag);
                c.next_color(rgb);
                if (flag != 0)
                    continue;
                const int i = next[pair / 4]++;
                s->separate.off[i] = 0;
                std::memcpy(s->separate.rgb[i], rgb, sizeof rgb);
                s->separate.x[i] = s->separate.y[i] = -1;
            }
        }
    }
    if (open_block(u"color_range_settings") && version == 0 && !c.next_int(&s->range_colorspace) &&
        !c.next_color(s->range_sample))
        for (int i = 0; i < 12; i++)
            if (c.next_int(&s->range_limits[i]))
                break;
}

// The colour of the base image at a picked position (fractions), as the samplers see it.
void repick_separate_color(const pixel_buffer *base, double x, double y, int32_t rgb[3])
{
    // x and y arrive already multiplied by the image scale, as pixel positions. Without a base
    // image, or with a pixel type not handled below, rgb keeps the colour read from the text.
    if (!has_pixels(base))
        return;
    switch (base->type)
    {
    case pixel_type_bilevel: rgb[0] = rgb[1] = rgb[2] = sample_bilevel_nearest(base, x, y, 0); break;
    case pixel_type_gray8: rgb[0] = rgb[1] = rgb[2] = sample_gray8(base, x, y, 0); break;
    case pixel_type_rgb24: sample_rgb24(base, x, y, &rgb[0], &rgb[1], &rgb[2], 0, 0, 0); break;
    // Colours are kept as 8-bit values, so 16-bit samples go through the conversion table; the
    // rgb48 case does this for each channel.
    case pixel_type_gray16: rgb[0] = rgb[1] = rgb[2] = bit_depth_16_to_8[size_t(sample_gray16(base, x, y, 0))]; break;
    case pixel_type_rgb48:
    {
        int r = 0, g = 0, b = 0;
        sample_rgb48(base, x, y, &r, &g, &b, 0, 0, 0);
        rgb[0] = bit_depth_16_to_8[size_t(r)], rgb[1] = bit_depth_16_to_8[size_t(g)];
        rgb[2] = bit_depth_16_to_8[size_t(b)];
        break;
    }
    default: break;
    }
}

// A flood-fill point: -1 leaves none; a value outside 0..1 is refused with a warning.
void read_flood_point(const command_reader &r, const char16_t *kx, const char16_t *ky, double sx, double sy, double *x,
                      double *y)
{
    // The caller must set *x and *y to -1 first, since a missing key changes nothing. Either
    // coordinate being -1 or out of range clears both, and y is stored only when x was accepted,
    // so a bad x is not followed by a lone y. With sx = 100, a value of 0.5 gives x = 50.
    double v = 0;
    token_cursor c;
    if (!r.find(kx, &c) && !c.next_double(&v))
    {
        if (v == -1)
            *x = *y = -1;
        else if (v < 0 || v > 1)
        {
            report_warning(u"Illegal flood fill seed coordinates");
            *x = *y = -1;
        }
        else
            *x = v * sx;
    }
    if (!r.find(ky, &c) && !c.next_double(&v))
    {
        if (v == -1)
            *x = *y = -1;
        else if (v < 0 || v > 1)
        {
            report_warning(u"Illegal flood fill seed coordinates");
            *x = *y = -1;
        }
        else if (*x != -1)
            *y = v * sy;
    }
}

// n points of normalised x, y (and a pressure when asked) from the cursor into the point list.
// False when all were read.
bool read_point_run(token_cursor *c, int32_t n, bool with_pressure, double sx, double sy, mask_point_list *list)
{
    const int per = with_pressure ? 3 : 2;
    // The count comes from the text, so it is checked against the tokens left before anything is
    // appended. The product needs 64 bits: n = 1000000000 with pressure needs 3000000000 tokens,
    // more than a 32-bit int can hold. After this check the reads in the loop cannot run out,
    // which is why their results are ignored.
    if (n < 0 || !c->has(0) || int64_t(n) * per > int64_t(c->count - c->at))
        return true;
    for (int32_t i = 0; i < n; i++)
    {
        // A pressure of -1 is passed on for points read without one.
        double x = 0, y = 0, p = -1;
        c->next_double(&x);
        c->next_double(&y);
        if (with_pressure)
            c->next_double(&p);
        if (append_mask_point(list, x * sx, y * sy, p))
            return true;
    }
    return false;
}

// Reads the kind's parameters of one command block into the state's settings.  True when the
// block cannot be used (counts beyond their limits, values past the end of the text).
bool read_command_params(const command_reader &r, int32_t kind, mask_window_state *s, double sx, double sy)
{
    token_cursor c;
    // Parameters go into the window's live settings rather than into an operation;
    // parse_mask_settings then calls record_mask_operation, which gets nothing but the window
    // state and the kind. A value read here therefore stays in force for later blocks that do not
    // state their own.
    switch (kind)
    {
    case mask_op_freehand:
    case mask_op_polygon:
    case mask_op_spline:
    {
        int32_t n = 0;
        if (!r.find(u"n", &c) && c.next_int(&n))
            return true;
        // The points are appended to the pending list, so it has to be emptied first, or the shape
        // would continue one left from before.
        reset_pending_shape(s);
        return read_point_run(&c, n, false, sx, sy, &s->point_list);
    }
    case mask_op_rectangle:
    case mask_op_oval:
    {
        double v[5] = {0, 0, 0, 0, 0};
        int n = 0;
        // "coords" has four numbers and leaves the angle at 0; "coords1" adds the angle as a
        // fifth. All of them are read into v before any field is set, so a block that ends too
        // early leaves the previous shape untouched.
        if (!r.find(u"coords", &c))
            n = 4;
        else if (!r.find(u"coords1", &c))
            n = 5;
        else
            return false;
        for (int i = 0; i < n; i++)
            if (c.next_double(&v[i]))
                return true;
        s->shape_x0 = v[0] * sx, s->shape_y0 = v[1] * sy, s->shape_x1 = v[2] * sx, s->shape_y1 = v[3] * sy;
        s->shape_angle = v[4];
        return false;
    }
    case mask_op_feather:
        r.get_int(u"feather_radius", &s->feather_width);
        r.get_int(u"feather_style", &s->feather_falloff);
        r.get_int(u"feather_corners", &s->feather_corners);
        return false;
    case mask_op_blur: r.get_int(u"blur_radius", &s->blur_radius); return false;
    case mask_op_color_range:
    {
        static const char16_t *const keys[12] = {u"minb1", u"maxb1", u"minb2", u"maxb2", u"minb3", u"maxb3",
                                                 u"minw1", u"maxw1", u"minw2", u"maxw2", u"minw3", u"maxw3"};
        r.get_int(u"colorspace", &s->range_colorspace);
        if (!r.find(u"sample", &c))
            c.next_color(s->range_sample);
        for (int i = 0; i < 12; i++)
            r.get_int(keys[i], &s->range_limits[i]);
        return false;
    }
    case mask_op_paint:
    {
        r.get_int(u"paint_operation", &s->paint_apply_to);
        r.get_double(u"paint_radius", &s->paint_radius);
        r.get_double(u"paint_transparency", &s->paint_transparency);
        r.get_double(u"paint_softness", &s->paint_softness);
        r.get_double(u"paint_spacing", &s->paint_spacing);
        r.get_double(u"paint_threshold", &s->paint_threshold);
        r.get_int(u"paint_accumulate", &s->paint_accumulate);
        // Cleared first because this flag decides the layout of the points: pairs when it is 0,
        // triples otherwise. A text without pressure_controls must be read as pairs, whatever the
        // previous paint command used.
        s->paint_pressure = 0;
        r.get_int(u"pressure_controls", &s->paint_pressure);
        int32_t n = 0;
        if (!r.find(u"n", &c) && c.next_int(&n))
            return true;
        reset_pending_shape(s);
        return read_point_run(&c, n, s->paint_pressure != 0, sx, sy, &s->point_list);
    }
    case mask_op_curve:
        r.get_int(u"channel", &s->curve_channel);
        parse_curve_arg(r.rest(), r.rest_tokens(), u"curve", &s->curve_mask_curve);
        return false;
    case mask_op_flood_fill:
        // read_flood_point may leave a coordinate alone, so all four start as "no point";
        // otherwise the seed of an earlier fill could carry over.
        s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
        read_flood_point(r, u"floodfill_x", u"floodfill_y", sx, sy, &s->flood_x, &s->flood_y);
        read_flood_point(r, u"floodfill_x1", u"floodfill_y1", sx, sy, &s->flood_x1, &s->flood_y1);
        r.get_double(u"floodfill_threshold", &s->flood_threshold);
        return false;
    case mask_op_separate:
    {
        char16_t key[40];
        for (int k = 1; k <= 8; k++)
        {
            format_text(key, u"sep_color%d", k);
            // The eight sep_color keys cover the first four entries of each row: 1 to 4 go to
            // entries 0 to 3, and 5 to 8 go to entries 8 to 11.
            const int i = k <= 4 ? k - 1 : k + 3;
            int none = 0;
            if (!get_optional_color_arg(r.rest(), r.rest_tokens(), key, &s->separate.rgb[i][0], &s->separate.rgb[i][1],
                                        &s->separate.rgb[i][2], &none))
                s->separate.off[i] = none;
        }
        // The separate_color keys are read after the sep_color ones, so where a block has both for
        // an entry, this form wins.
        for (int i = 0; i < separate_entry_count; i++)
        {
            format_text(key, u"separate_color%d", i + 1);
            int none = 0;
            if (get_color_and_point_arg(r.rest(), r.rest_tokens(), key, &s->separate.rgb[i][0], &s->separate.rgb[i][1],
                                        &s->separate.rgb[i][2], &none, &s->separate.x[i], &s->separate.y[i]))
                continue;
            s->separate.off[i] = none;
            // A picked position takes precedence over the stored colour: the colour is sampled
            // again from the current base image, so replaying a mask on another image follows that
            // image. Entries with -1 for a coordinate keep the colour from the text.
            if (s->separate.x[i] != -1 && s->separate.y[i] != -1)
                repick_separate_color(s->base_pixels, s->separate.x[i] * sx, s->separate.y[i] * sy, s->separate.rgb[i]);
        }
        return false;
    }
    case mask_op_texture:
        r.get_int(u"texture_method", &s->texture_method);
        r.get_int(u"texture_size", &s->texture_size);
        r.get_int(u"texture_thresh0", &s->texture_thresh0);
        r.get_int(u"texture_thresh1", &s->texture_thresh1);
        return false;
    case mask_op_linear_gradient:
    {
        double v[4];
        if (r.find(u"linear_gradient", &c))
            return false;
        for (double &x : v)
            if (c.next_double(&x))
                return true;
        s->shape_x0 = v[0] * sx, s->shape_y0 = v[1] * sy, s->shape_x1 = v[2] * sx, s->shape_y1 = v[3] * sy;
        // The colour line has no key of its own here; it starts at the cursor, right after the
        // four coordinates.
        parse_colorline_at(c.count, c.tokens, &c.at, &s->gradient_colorline);
        return false;
    }
    case mask_op_oval_gradient:
    {
        // The form number tells which values follow the four coordinates: form 0 has the angle,
        // form 1 adds the roundness and form 2 the shape as well.
        int form = 0;
        if (!r.find(u"oval_gradient", &c))
            form = 0;
        else if (!r.find(u"oval_gradient1", &c))
            form = 1;
        else if (!r.find(u"oval_gradient2", &c))
            form = 2;
        else
            return false;
        // The values are collected in locals and stored once all have been read, so a block that
        // ends too early changes nothing. Forms that lack roundness or shape keep the window's
        // current values, while the gradient_settings block falls back on 1.0 and 0.
        double v[4], angle = 0, roundness = s->oval_gradient_roundness;
        int32_t shape = s->oval_gradient_shape;
        for (double &x : v)
            if (c.next_double(&x))
                return true;
        if (c.next_double(&angle) || (form >= 1 && c.next_double(&roundness)) || (form == 2 && c.next_int(&shape)))
            return true;
        s->shape_x0 = v[0] * sx, s->shape_y0 = v[1] * sy, s->shape_x1 = v[2] * sx, s->shape_y1 = v[3] * sy;
        s->oval_gradient_angle = angle, s->oval_gradient_roundness = roundness, s->oval_gradient_shape = shape;
        parse_colorline_at(c.count, c.tokens, &c.at, &s->gradient_colorline);
        return false;
    }
    case mask_op_remove_pinholes:
        if (!r.find(u"pinhole", &c) && !c.next_int(&s->speck_size) && !c.next_int(&s->pinhole_threshold))
            c.next_int(&s->pinhole_remove);
        return false;
    case mask_op_median:
        if (!r.find(u"median", &c) && !c.next_double(&s->median_radius))
            c.next_double(&s->median_threshold);
        return false;
    case mask_op_brightness_curve:
        parse_curve_arg(r.rest(), r.rest_tokens(), u"shape_curve", &s->brightness_curve);
        return false;
    case mask_op_hue_saturation:
        // The two keys stand for two layouts of the points, told apart by the last argument. The
        // writer uses huesat1.
        if (!r.find(u"huesat", &c))
            parse_huesat_points_arg(r.rest(), r.rest_tokens(), u"huesat", &s->huesat, 0);
        else
            parse_huesat_points_arg(r.rest(), r.rest_tokens(), u"huesat1", &s->huesat, 1);
        return false;
    case mask_op_hs_histogram:
    {
        hs_histogram_settings &h = s->hs;
        int32_t n = 0;
        r.get_int(u"hs_n_selection", &n);
        // n later bounds writes into h.selection, which has room for hs_selection_bytes values, so
        // it is checked before any setting is touched. Without the key n stays 0 and the selection
        // ends up empty.
        if (n < 0 || n > hs_selection_bytes)
            return true;
        r.get_int(u"hs_add_remove", &h.add_remove);
        r.get_int(u"hs_color", &h.color);
        r.get_int(u"hs_transparency", &h.display);
        r.get_int(u"hs_colorspace", &h.colorspace);
        r.get_double(u"hs_expand", &h.expand);
        r.get_int(u"hs_blur", &h.blur);
        r.get_int(u"hs_thresh0", &h.thresh[0]);
        r.get_int(u"hs_thresh1", &h.thresh[1]);
        r.get_int(u"hs_thresh2", &h.thresh[2]);
        r.get_int(u"hs_thresh3", &h.thresh[3]);
        // Cleared before reading so that a list shorter than the full selection leaves zeros
        // behind it, not parts of the previous selection.
        std::memset(h.selection, 0, sizeof h.selection);
        if (n > 0 && !r.find(u"hs_selection", &c))
        {
            if (!c.has(n))
                return true;
            for (int i = 0; i < n; i++)
            {
                uint32_t v = 0;
                c.next_hex(&v);
                // Only the low byte is kept: 1ff is stored as ff.
                h.selection[i] = uint8_t(v);
            }
        }
        // The cell weights depend on the histogram settings, so they are brought up to date after
        // the whole selection is in place and before the operation is recorded.
        update_hs_cell_weights(s);
        return false;
    }
    case mask_op_hue_difference:
        r.get_int(u"hdiff_hw", &s->hdiff.hw);
        r.get_int(u"hdiff_hb", &s->hdiff.hb);
        r.get_int(u"hdiff_vw", &s->hdiff.vw);
        r.get_int(u"hdiff_vb", &s->hdiff.vb);
        r.get_double(u"hdiff_strength", &s->hdiff.strength);
        return false;
    case mask_op_sample_match:
    {
        // Everything is read into a copy that replaces s->touch at the end, so a rejected block
        // leaves the window's points as they were. Starting from the current points also supplies
        // the values for missing keys.
        sample_match_settings t = s->touch;
        r.get_int(u"touch_current", &t.current);
        r.get_int(u"touch_npts", &t.count);
        r.get_int(u"touch_feather", &t.feather);
        // current is an index and must stay below touch_max_points, while count may equal it. The
        // check comes before the loop because count decides how many array slots are written.
        if (t.count < 0 || t.count > touch_max_points || t.current < 0 || t.current >= touch_max_points)
            return true;
        for (int p = 0; p < t.count; p++)
        {
            char16_t key[40];
            const auto get_d = [&](const char16_t *name, double *v)
            {
                // Builds keys such as touch3_x in the shared key buffer. Each lookup finishes
                // before the next call overwrites it.
                format_text(key, u"touch%d_%s", p, name);
                r.get_double(key, v);
            };
            const auto get_i = [&](const char16_t *name, int32_t *v)
            {
                format_text(key, u"touch%d_%s", p, name);
                r.get_int(key, v);
            };
            get_d(u"x", &t.x[p]);
            get_d(u"y", &t.y[p]);
            get_d(u"inner", &t.inner[p]);
            get_d(u"outer", &t.outer[p]);
            get_i(u"colorspace", &t.colorspace[p]);
            get_i(u"mode", &t.mode[p]);
            get_d(u"softness", &t.softness[p]);
            get_d(u"bthresh", &t.bthresh[p]);
            get_d(u"sthresh", &t.sthresh[p]);
            get_d(u"hthresh", &t.hthresh[p]);
            get_d(u"tthresh", &t.tthresh[p]);
        }
        s->touch = t;
        return false;
    }
    default: return false;
    }
}

// The blocks "command1" .. "command<n_op>" present in the text, in number order, each at the
// first token that names it.  Found by one pass over the tokens, so that an absurd n_op costs
// nothing.
struct command_block
{
    int32_t k;
    int at;
    int end; // the first token of the next block in the text, or the end of the text
};

std::vector<command_block> find_command_blocks(int count, const char16_t *const *tokens, int32_t n_op)
{
    std::vector<command_block> blocks;
    for (int i = 0; i < count; i++)
    {
        const char16_t *t = tokens[i];
        if (!std::u16string_view(t).starts_with(u"command"))
            continue;
        int k = 0;
        // The 7 skips the letters of "command". Words such as "commands" fail to parse as a
        // number, and blocks numbered above n_op are ignored even when they are in the text.
        if (parse_int(t + 7, &k) || k < 1 || k > n_op)
            continue;
        char16_t key[40];
        // Spelling the key out again from the parsed number accepts just the plain form:
        // "command01" parses as 1 but differs from "command1" and is skipped.
        format_text(key, u"command%d", k);
        if (is_same_text(key, t))
            blocks.push_back({k, i, count});
    }
    // The blocks were found in text order: each ends where the next one starts.
    for (size_t b = 0; b + 1 < blocks.size(); b++)
        blocks[b].end = blocks[b + 1].at;
    // The sort must be stable: blocks with the same number stay in text order, so that
    // std::unique, which keeps the first of a run of equals, keeps the earliest one.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const command_block &a, const command_block &b) { return a.k < b.k; });
    blocks.erase(std::unique(blocks.begin(), blocks.end(),
                             [](const command_block &a, const command_block &b) { return a.k == b.k; }),
                 blocks.end());
    return blocks;
}

void read_header(int count, const char16_t *const *tokens, mask_window_state *s)
{
    // An absent key or a value out of range leaves the present setting alone. The overlay colour
    // and transparency belong to the session rather than to s, so reading a mask text changes them
    // outside this window's state too.
    int32_t v = 0;
    // Out-of-range overlay values would index the panes' tables.
    if (!get_int_arg(count, tokens, u"mask_color", &v) && v >= 0 && v <= 3)
        session.mask_overlay_color = v;
    if (!get_int_arg(count, tokens, u"mask_transparency", &v) && v >= 0 && v <= 5)
        session.mask_transparency = v;
    if (!get_int_arg(count, tokens, u"mask_mode", &v) && v >= 0 && v <= 3)
        s->combine_mode = v;
    if (!get_int_arg(count, tokens, u"mask16", &v))
        s->mask_16bit = v != 0;
    if (!get_int_arg(count, tokens, u"mask_operation", &v) && v >= 0 && v < mask_operation_kind_count)
        s->current_kind = v;
    get_int_arg(count, tokens, u"initial_level", &s->base_level);
    if (!get_int_arg(count, tokens, u"always_update", &v))
        s->auto_update = v != 0;
}

// The number scale of normalised coordinates: width - 1 (at least 1, so that a one-pixel image
// neither divides by zero nor loses its points).
double coordinate_scale(int32_t size)
{
    // For a width of 641 the scale is 640, so pixel 320 is written as 0.5 and the last pixel, 640,
    // as exactly 1.
    return size > 1 ? double(size - 1) : 1.0;
}

} // namespace

// Sets tool settings and modes but does not touch the operation list or any mask pixels.
// reset_mask_settings calls it before reading a text, so these are the values that hold for
// whatever the text leaves out.
void set_default_mask_settings(mask_window_state *s)
{
    s->paint_apply_to = 0;
    s->paint_radius = 10, s->paint_transparency = 0, s->paint_softness = 100, s->paint_spacing = 25;
    s->paint_threshold = 30, s->paint_accumulate = 1, s->paint_pressure = 0;
    s->paint_radius_copy = s->paint_radius, s->paint_transparency_copy = s->paint_transparency;
    s->paint_softness_copy = s->paint_softness, s->paint_spacing_copy = s->paint_spacing;
    s->feather_width = s->feather_falloff = s->feather_corners = 0;
    s->flood_threshold = 32;
    // The value -1 means that no seed point is set; the writer and read_flood_point use the same
    // marker.
    s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
    s->texture_method = s->texture_size = s->texture_thresh0 = 0, s->texture_thresh1 = 255;
    init_default_colorline(&s->gradient_colorline);
    for (int c = 0; c < 3; c++)
        s->gradient_colorline.color[0][c] = 255, s->gradient_colorline.color[1][c] = 0;
    s->oval_gradient_angle = 0, s->oval_gradient_roundness = 1.0, s->oval_gradient_shape = 0;
    s->speck_size = 1, s->pinhole_threshold = 32, s->pinhole_remove = 2;
    s->median_radius = 1.0, s->median_threshold = 1.0;
    s->blur_radius = 50;
    set_identity_curve(&s->curve_mask_curve);
    s->curve_channel = 0;
    set_identity_curve(&s->brightness_curve);
    set_default_separate(&s->separate);
    s->range_colorspace = 0;
    s->range_sample[0] = 255, s->range_sample[1] = s->range_sample[2] = 0;
    // The limits are six pairs of minimum and maximum: even indexes get 0 and odd ones 1024, in
    // the order in which the writer names them, minb1, maxb1 and so on.
    for (int i = 0; i < 12; i++)
        s->range_limits[i] = i % 2 ? 1024 : 0;
    s->huesat = {};
    init_default_huesat_points(&s->huesat, 0);
    s->hs = {};
    s->hs.expand = 5.0;
    s->hs.display = 1;
    s->hs.thresh[0] = 0, s->hs.thresh[1] = 10008, s->hs.thresh[2] = 0, s->hs.thresh[3] = 10008;
    // The weights are cleared together with the selection that s->hs = {} has just emptied, so
    // that the two agree.
    std::memset(s->hs_cell_weights, 0, sizeof s->hs_cell_weights);
    s->hdiff = {};
    s->hdiff.hw = 2730, s->hdiff.hb = 682, s->hdiff.vw = 255, s->hdiff.vb = 0, s->hdiff.strength = 1.0;
    set_default_touch(&s->touch);
    s->combine_mode = 0;
    s->current_kind = 0;
    s->mask_16bit = 0;
    s->auto_update = 0;
}

// The result is a separate copy that the caller owns and releases with std::free, as
// save_mask_settings_file does; the callers here also allow for null. With settings_only the text
// says n_op 0 and has no command blocks.
char16_t *make_mask_settings_text(const mask_window_state *s, bool settings_only)
{
    // Must be paired with end_c_number_format on every way out, so an early return added in
    // between has to call it too. parse_mask_settings brackets its work in the same way.
    begin_c_number_format();
    const int32_t n_op = settings_only ? 0 : count_current_mask_operations(s);
    mask_text_writer w;
    // The text opens with the word that read_mask_settings_file checks for and the version that
    // parse_mask_settings checks. The header must stay ahead of the command blocks: mask_mode and
    // mask_operation occur again in those, and read_header looks for them in the whole text.
    w.add(u"mask 0 nx %d ny %d mask_color %d mask_transparency %d mask_mode %d mask16 %d mask_operation %d "
          u"initial_level %d always_update %d n_op %d",
          s->base_width, s->base_height, session.mask_overlay_color, session.mask_transparency, s->combine_mode,
          s->mask_16bit, s->current_kind, s->base_level, s->auto_update, n_op);
    write_settings_blocks(w, s);
    if (n_op > 0)
    {
        const double sx = coordinate_scale(s->base_width), sy = coordinate_scale(s->base_height);
        // The first list entry is the starting operation made by reset_mask_settings, not
        // something the user did, so writing begins with the one after it. Stopping at n_op keeps
        // the blocks in line with the count already given in the header.
        const mask_operation *op = s->op_list->first->next;
        for (int k = 1; k <= n_op && op; k++, op = op->next)
            write_command_block(w, k, op, sx, sy);
    }
    end_c_number_format();
    return duplicate_text(w.text.c_str());
}

// Stores the window's mask text, with the source image and starting level, in the mask slot of the
// owning image. Without a slot nothing happens.
void format_mask_settings(mask_window_state *s, bool settings_only)
{
    mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index);
    if (!slot)
        return;
    slot->source_image = s->base_mask_image;
    slot->source_part = s->base_mask_what;
    slot->initial_level = s->base_level;
    // The new text is made before the old one is freed, so the slot keeps its previous text when
    // this fails. The slot owns the text, which is why the old one has to be freed when it is
    // replaced.
    char16_t *text = make_mask_settings_text(s, settings_only);
    if (!text)
        return;
    std::free(slot->mask_settings_text);
    slot->mask_settings_text = text;
}

// The result is false on every path, and the callers here ignore it. With settings_only n_op stays
// 0, so command blocks are skipped, but the window's present operations are still cleared and the
// replay still runs.
bool parse_mask_settings(int count, const char16_t *const *tokens, mask_window_state *s, bool settings_only)
{
    begin_c_number_format();
    clear_mask_operations(s);
    s->slider_op_applied = 0;
    check_settings_version(count > 1 ? tokens[1] : u"", 0, u"Mask");
    const pixel_buffer *base = s->base_pixels;
    const double sx = has_pixels(base) ? double(base->width - 1) : 0;
    const double sy = has_pixels(base) ? double(base->height - 1) : 0;
    read_header(count, tokens, s);
    int32_t n_op = 0;
    if (!settings_only)
        get_int_arg(count, tokens, u"n_op", &n_op);
    // The settings come before the commands because each command overwrites the live settings it
    // names and relies on these for the rest.
    read_settings_blocks(count, tokens, s);
    // Each block's keys are looked for up to the next block only: a key a block lacks must not
    // send the search through every block after it, which made long replays quadratic.
    for (const command_block &block : find_command_blocks(count, tokens, n_op))
    {
        const command_reader r{block.end, tokens, block.at};
        int32_t kind = -1;
        r.get_int(u"operation", &kind);
        // A block without a valid operation number is skipped before it can change the mode or the
        // current tool.
        if (kind < 0 || kind >= mask_operation_kind_count)
            continue;
        int32_t v = 0;
        if (!get_int_arg(r.rest(), r.rest_tokens(), u"mask_operation", &v) && v >= 0 && v < mask_operation_kind_count)
            s->current_kind = v;
        if (!get_int_arg(r.rest(), r.rest_tokens(), u"mask_mode", &v) && v >= 0 && v <= 3)
            s->combine_mode = v;
        // True means the block is unusable: its operation is not recorded, and the loop goes on
        // with the next block.
        if (!read_command_params(r, kind, s, sx, sy))
            record_mask_operation(s, kind);
        // Drops the points and shape of this command, recorded or rejected, so that they cannot
        // leak into the next one.
        reset_pending_shape(s);
    }
    // The loop above only collects operations; the replay runs once, after all of them are in the
    // list.
    replay_mask_operations(s);
    end_c_number_format();
    return false;
}

// Rebuilds the window's mask state: a fresh list with its starting operation, then the defaults,
// then the given text or, without one, the default settings file. If the list or the starting
// operation cannot be allocated it returns early and the settings stay as they were.
void reset_mask_settings(mask_window_state *s, int count, const char16_t *const *tokens)
{
    free_pixel_buffer(&s->stored_mask);
    // calloc leaves the list's pointers null, which is how the test for an earlier list below
    // recognises a new one.
    if (!s->op_list)
        s->op_list = static_cast<mask_operation_list *>(std::calloc(1, sizeof(mask_operation_list)));
    if (!s->op_list)
        return;
    // A list made before is dropped with its head, so that a reset never leaks it.
    if (s->op_list->first)
    {
        // clear_mask_operations leaves the starting operation in place, so that one is freed
        // separately. The three pointers are then nulled so that none refers to freed memory if
        // the new head cannot be made.
        clear_mask_operations(s);
        free_mask_operation(s->op_list->first);
        s->op_list->first = s->op_list->last = s->op_list->current = nullptr;
    }
    mask_operation *head = new_mask_operation(mask_op_clear);
    if (!head)
        return;
    // The tool and mode are taken before set_default_mask_settings sets both to 0, so the starting
    // operation records what was in force at the reset.
    head->tool = s->current_kind;
    head->combine_mode = s->combine_mode;
    build_initial_mask(s, &head->result);
    // The before buffer gets the same type and size as the result. When no initial mask could be
    // built there is nothing to match, and it is left unallocated.
    if (has_pixels(&head->result))
        alloc_pixel_buffer(&head->before, head->result.type, head->result.width, head->result.height,
                           head->result.resolution);
    // The head has to be in the list before any text is parsed, since parsing clears, records and
    // replays operations through this list.
    s->op_list->first = s->op_list->last = s->op_list->current = head;
    set_default_mask_settings(s);
    // A given text is read in full, operations included. The default file supplies settings alone,
    // and its result is not needed: if it fails to load, the defaults just set remain.
    if (tokens)
        parse_mask_settings(count, tokens, s, false);
    else if (has_default_settings_file(u"Mask", u".mask"))
        load_mask_settings_file(s, u"Default", true);
}

// The window state is touched only when loading succeeds; any other outcome is handed back with
// the mask unchanged.
outcome load_mask_settings_file(mask_window_state *s, const char16_t *name, bool settings_only)
{
    arg_list args;
    const outcome result = load_settings_file(&args, u"mask", name, u"Mask", u".mask", u"Load Mask Settings");
    if (result == outcome::ok)
        parse_mask_settings(args.count, args.tokens, s, settings_only);
    return result;
}

// Returns true on failure, whether the text could not be made or the file could not be saved. The
// text is freed in both cases of the save.
bool save_mask_settings_file(const mask_window_state *s, const char16_t *name, bool settings_only)
{
    char16_t *text = make_mask_settings_text(s, settings_only);
    if (!text)
        return true;
    const bool failed = save_settings_file(text, name, u"Mask", u".mask", u"Save Mask Settings");
    std::free(text);
    return failed;
}

// Reads a file given by its path. The first token must be the word mask, and this is checked
// before parse_mask_settings runs, because parsing clears the window's operations at once; a file
// of another kind thus leaves the mask as it was.
outcome read_mask_settings_file(const char16_t *path, mask_window_state *s, bool settings_only)
{
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return outcome::failed;
    arg_list args;
    split_args(&args, text);
    std::free(text);
    // An empty file has no first token, so the count is tested before tokens[0] is looked at, here
    // and again in the error message.
    if (args.count == 0 || !is_same_text(args.tokens[0], u"mask"))
    {
        report_error(u"Settings file %s - command line starts with wrong command: %s", path,
                     args.count > 0 ? args.tokens[0] : u"");
        return outcome::failed;
    }
    parse_mask_settings(args.count, args.tokens, s, settings_only);
    return outcome::ok;
}
