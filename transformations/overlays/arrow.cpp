// Lines, Arrows, Text: any number of lines through control points, straight or curved, with
// arrowheads at either end and a text label, drawn antialiased over the image.  The window
// edits them on the input pane (arrow_window.cpp).
#include "transformations/overlays/arrow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "controls/text_settings.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/amount_blend.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/overlays/arrow_window.h"
#include "transformations/overlays/overlay_geometry.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_descriptor.h"

// ---- lines -----------------------------------------------------------------------------------------

namespace
{

// The two overrides have to follow init_default_text_settings, which would otherwise write its own
// defaults over them.
void set_arrow_label_defaults(text_settings *label)
{
    init_default_text_settings(label);
    label->background_opacity = 255;
    label->outline_width = 0;
}

// Resets the plain values only. points, point_count and label are left alone, so a caller that
// wants an empty line has to clear or free the points itself, as parse_arrow_keys and
// set_arrow_defaults do.
void set_arrow_line_values(arrow_line *line)
{
    line->line_width = 5.0;
    line->head_size = 5.0;
    line->transparency = 0.0;
    line->color[0] = line->color[1] = line->color[2] = 255;
    line->heads = line->head_style = line->line_style = 0;
    line->has_text = 0;
    line->text_location = 0;
    // -1 means the label has not been measured yet; render_arrow_line stores the real size once it
    // has drawn the text.
    line->label_width = line->label_height = -1;
}

} // namespace

// Returns true on failure, the convention of nearly all bool functions here. After a failure
// points and label are both null, so free_arrow_line may still be called on the line.
bool init_arrow_line(arrow_line *line)
{
    std::memset(line, 0, sizeof *line);
    set_arrow_line_values(line);
    line->label = static_cast<text_settings *>(std::calloc(1, sizeof(text_settings)));
    if (!line->label)
        return true;
    set_arrow_label_defaults(line->label);
    return false;
}

// Clearing the struct after the frees leaves null pointers behind, so freeing the same line twice
// does no harm. The struct itself belongs to the caller.
void free_arrow_line(arrow_line *line)
{
    std::free(line->points);
    std::free(line->label);
    std::memset(line, 0, sizeof *line);
}

// Deep copy: dst ends up with its own points and its own label. dst must already be a valid line,
// with pointers that are null or owned. Everything is allocated before dst is touched, so a true
// return leaves dst as it was.
bool copy_arrow_line(arrow_line *dst, const arrow_line *src)
{
    if (dst == src)
        return false;
    arrow_point *points = nullptr;
    if (src->point_count > 0)
    {
        points = static_cast<arrow_point *>(std::malloc(sizeof(arrow_point) * size_t(src->point_count)));
        if (!points)
            return true;
        std::memcpy(points, src->points, sizeof(arrow_point) * size_t(src->point_count));
    }
    // The label block dst already has is reused and overwritten in place; a new one is allocated
    // only when dst has none.
    text_settings *label = dst->label;
    if (!label)
        label = static_cast<text_settings *>(std::calloc(1, sizeof(text_settings)));
    if (!label)
    {
        std::free(points);
        return true;
    }
    // The label is copied byte by byte, so a pointer inside it, such as macro_image, is shared by
    // both lines and not duplicated.
    if (src->label)
        std::memcpy(label, src->label, sizeof(text_settings));
    else
        set_arrow_label_defaults(label);
    // The old points go now because the struct assignment below overwrites the pointer to them.
    std::free(dst->points);
    *dst = *src;
    // After the struct assignment dst holds src's pointers. Putting its own back keeps the two
    // lines from sharing, and later freeing, the same memory.
    dst->points = points;
    dst->label = label;
    return false;
}

// Empties the list and deselects. The working line is not part of the list and keeps its points
// and label.
void free_arrow_lines(arrow_settings *s)
{
    for (int i = 0; i < s->line_count; i++)
        free_arrow_line(&s->lines[i]);
    std::free(s->lines);
    s->lines = nullptr;
    s->line_count = 0;
    s->current = -1;
}

// ---- settings text -------------------------------------------------------------------------------

namespace
{

// Packs red into the low byte, then green, then blue: {255, 128, 0} becomes 0x0080ff.
// read_arrow_line unpacks in the same order.
int arrow_hex_color(const int32_t *c)
{
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

// The buffer starts zeroed, so a null label yields an empty string.
std::u16string arrow_label_text(const text_settings *label)
{
    std::vector<char16_t> text(size_t(text_settings_text_size), 0);
    if (label)
        format_text_settings(text.data(), text.size(), label);
    return text.data();
}

// The text has to fit 1024 units per call. Label text is therefore not passed through here but
// appended separately from arrow_label_text.
std::u16string arrow_format(const char16_t *format, ...)
{
    char16_t out[1024];
    va_list args;
    va_start(args, format);
    format_text_va(out, 1024, format, args);
    va_end(args);
    return out;
}

} // namespace

// Writes the working line's settings first, then the number of lines, then each line with its
// points and its label. Point positions are stored as fractions of the image size, so the text
// also fits an image of another size: x 320 on a 641 pixel wide input is written as 0.5.
// read_arrow_line scales them back.
std::u16string format_arrow_line(const arrow_settings *s, int display, int sync_scroll, int auto_preview,
                                 bool without_lines)
{
    // Pairs with end_c_number_format at the bottom; an early return added in between would leave
    // the number format switched.
    begin_c_number_format();
    // The last column is width - 1, hence the divisor. The lower bound of 1 avoids a division by
    // zero on an image one pixel wide or high.
    const double W1 = std::max(1, s->input_width - 1), H1 = std::max(1, s->input_height - 1);
    char16_t amount[amount_settings_text_size];
    amount_settings a = s->amount;
    format_amount_settings(amount, &a);
    const arrow_line &w = s->working;
    std::u16string line = arrow_format(
        u"arrow 0 nx %d ny %d amount %s line_width %4zf head_size %4zf transparency %4zf color %x heads %d style %d"
        u" line_style %d has_text %d text_location %d text_info",
        s->input_width, s->input_height, amount, w.line_width, w.head_size, w.transparency, arrow_hex_color(w.color),
        w.heads, w.head_style, w.line_style, w.has_text, w.text_location);
    line += arrow_label_text(w.label);
    // Without lines the text says "narrows 0" and the loop is skipped, while the working line's
    // settings are still written.
    const int count = without_lines ? 0 : s->line_count;
    line += arrow_format(u" display %d sync_scroll %d snap45 %d auto_preview %d narrows %d", display, sync_scroll,
                         s->snap45, auto_preview, count);
    for (int i = 0; i < count; i++)
    {
        const arrow_line &l = s->lines[i];
        line += arrow_format(u" arrow%d %4zf %4zf %4zf %x %d %d %d %d", i, l.line_width, l.head_size, l.transparency,
                             arrow_hex_color(l.color), l.heads, l.head_style, l.line_style, l.point_count);
        for (int k = 0; k < l.point_count; k++)
        {
            const arrow_point &p = l.points[k];
            // Eight decimals: four would move a point by up to half a pixel on a wide image.
            line += arrow_format(u" %8zf %8zf %4zf %4zf %4zf %4zf", p.x / W1, p.y / H1, p.in_angle, p.out_angle,
                                 p.in_length, p.out_length);
        }
        // The text keys carry the line's index because parse_arrow_keys looks them up by name,
        // unlike the points, which are read by position after the arrow key.
        line += arrow_format(u" has_text%d %d text_location%d %d text_info%d", i, l.has_text, i, l.text_location, i);
        line += arrow_label_text(l.label);
    }
    end_c_number_format();
    return line;
}

namespace
{

// One stored line from the tokens after its key; false when they run out or a value is bad
// (the line then keeps its defaults).  *too_many is set for more points than a line holds.
bool read_arrow_line(int count, const char16_t *const *tokens, int index, double W1, double H1, arrow_line *line,
                     bool *too_many)
{
    // Eight fixed tokens come first: width, head size, transparency, colour, heads, head style,
    // line style and point count.
    if (index + 8 > count)
        return false;
    double width, size, transparency;
    uint32_t color;
    int heads, head_style, line_style, points;
    if (parse_double(tokens[index], &width) || parse_double(tokens[index + 1], &size) ||
        parse_double(tokens[index + 2], &transparency) || parse_hex(tokens[index + 3], &color) ||
        parse_int(tokens[index + 4], &heads) || parse_int(tokens[index + 5], &head_style) ||
        parse_int(tokens[index + 6], &line_style) || parse_int(tokens[index + 7], &points) || !std::isfinite(width) ||
        !std::isfinite(size) || !std::isfinite(transparency))
        return false;
    // The caller tells this apart from an ordinary bad value: too many points rejects the whole
    // set of lines, whereas a bad value resets just this one.
    if (points > arrow_max_points)
    {
        *too_many = true;
        return false;
    }
    points = std::max(points, 0);
    // Six tokens per point follow the eight fixed ones, so a line with 2 points needs 20 tokens
    // from index on. The sum is formed in 64 bits so that a large point count cannot wrap around
    // and pass the test.
    if (index + 8 + 6 * int64_t(points) > count)
        return false;
    // Points are collected here first, so a bad token halfway through leaves the caller's line
    // unchanged.
    std::vector<arrow_point> read(size_t(points), arrow_point{});
    for (int k = 0; k < points; k++)
    {
        double v[6];
        for (int j = 0; j < 6; j++)
            if (parse_double(tokens[index + 8 + 6 * k + j], &v[j]) || !std::isfinite(v[j]))
                return false;
        // Fractions become pixels of the current input again: 0.5 with W1 640 gives 320. Angles
        // and lengths are stored unscaled.
        read[size_t(k)] = {v[0] * W1, v[1] * H1, v[2], v[3], v[4], v[5]};
    }
    if (points > 0)
    {
        line->points = static_cast<arrow_point *>(std::malloc(sizeof(arrow_point) * size_t(points)));
        if (!line->points)
            return false;
        std::memcpy(line->points, read.data(), sizeof(arrow_point) * size_t(points));
    }
    // From here on nothing can fail, so the line is either filled completely or not at all.
    line->point_count = points;
    line->line_width = width, line->head_size = size, line->transparency = transparency;
    line->color[0] = int32_t(color & 255), line->color[1] = int32_t(color >> 8 & 255);
    line->color[2] = int32_t(color >> 16 & 255);
    line->heads = heads, line->head_style = head_style, line->line_style = line_style;
    return true;
}

// Builds an indexed key, for example "arrow" and 3 give "arrow3".
std::u16string arrow_key(const char16_t *name, int i)
{
    char16_t key[48];
    format_text_c(key, 48, u"%s%d", name, i);
    return key;
}

} // namespace

// Reads the working line's settings, then builds all stored lines aside and swaps them in at the
// end. The argument helpers return false when they succeed. A true return means an impossible
// count or too little memory. Too many points returns false and sets too_many_points instead,
// which process_arrow turns into an error message. In each of these cases the old lines stay,
// though the working settings may already have changed.
bool parse_arrow_keys(arrow_settings *s, int count, const char16_t *const *tokens, bool drop_lines)
{
    arrow_line &w = s->working;
    s->too_many_points = 0;
    get_double_arg(count, tokens, u"line_width", &w.line_width);
    get_double_arg(count, tokens, u"head_size", &w.head_size);
    get_double_arg(count, tokens, u"transparency", &w.transparency);
    int r = w.color[0], g = w.color[1], b = w.color[2];
    if (!get_color_arg(count, tokens, u"color", &r, &g, &b))
        w.color[0] = r, w.color[1] = g, w.color[2] = b;
    get_int_arg(count, tokens, u"heads", &w.heads);
    get_int_arg(count, tokens, u"style", &w.head_style);
    get_int_arg(count, tokens, u"line_style", &w.line_style);
    get_int_arg(count, tokens, u"has_text", &w.has_text);
    get_int_arg(count, tokens, u"text_location", &w.text_location);
    if (w.label && !parse_text_settings_arg(count, tokens, u"text_info", w.label))
        w.label->macro_image = s->macro_image;
    get_int_arg(count, tokens, u"snap45", &s->snap45);
    int lines = 0;
    get_int_arg(count, tokens, u"narrows", &lines);
    // Each line takes at least nine tokens: a count beyond them cannot be real.
    if (lines > count)
        return true;
    // A count of zero still runs to the end, so the lines held before are freed and replaced by an
    // empty list.
    if (drop_lines || lines < 0)
        lines = 0;
    const double W1 = std::max(1, s->input_width - 1), H1 = std::max(1, s->input_height - 1);
    // The entries start zeroed, so the cleanup below can run free_arrow_line over all of them,
    // including those the loop did not reach.
    std::vector<arrow_line> read(size_t(lines), arrow_line{});
    bool refused = false, short_of_memory = false;
    for (int i = 0; i < lines && !refused; i++)
    {
        arrow_line &line = read[size_t(i)];
        if (init_arrow_line(&line))
        {
            short_of_memory = true;
            break;
        }
        int index;
        // find_arg returns false when it finds the key. A line whose values are bad is not dropped
        // but kept as an empty default line, so that line i stays at position i. A missing key
        // likewise leaves the defaults from init_arrow_line.
        if (!find_arg(count, tokens, arrow_key(u"arrow", i).c_str(), &index) &&
            !read_arrow_line(count, tokens, index, W1, H1, &line, &refused))
        {
            std::free(line.points);
            line.points = nullptr;
            line.point_count = 0;
            set_arrow_line_values(&line);
        }
        int text_index, flag = 0;
        // Both keys have to be present before the text is read; text_index serves just to test for
        // them and its value is not used.
        if (!find_arg(count, tokens, arrow_key(u"has_text", i).c_str(), &text_index) &&
            !find_arg(count, tokens, arrow_key(u"text_info", i).c_str(), &text_index) &&
            !get_int_arg(count, tokens, arrow_key(u"has_text", i).c_str(), &flag))
        {
            line.has_text = flag;
            // Location 0, the first point, stands when the key is absent.
            line.text_location = 0;
            get_int_arg(count, tokens, arrow_key(u"text_location", i).c_str(), &line.text_location);
            if (!parse_text_settings_arg(count, tokens, arrow_key(u"text_info", i).c_str(), line.label))
                line.label->macro_image = s->macro_image;
        }
        line.label_width = line.label_height = -1;
    }
    // Nothing has been handed to s yet, so the lines read so far belong to this function and are
    // freed here.
    if (refused || short_of_memory)
    {
        for (arrow_line &line : read)
            free_arrow_line(&line);
        s->too_many_points = refused;
        return short_of_memory;
    }
    // Key "has_text" without "text_info": the line keeps its default label (has_text 0).
    arrow_line *array = nullptr;
    if (lines > 0)
    {
        // The array comes from calloc because append_arrow_line later grows it with realloc and
        // free_arrow_lines releases it with free.
        array = static_cast<arrow_line *>(std::calloc(size_t(lines), sizeof(arrow_line)));
        if (!array)
        {
            for (arrow_line &line : read)
                free_arrow_line(&line);
            return true;
        }
        // The byte copy passes ownership of the points and labels to the array. From here on the
        // entries of read must not be freed, or the array would be left with dangling pointers.
        std::memcpy(array, read.data(), sizeof(arrow_line) * size_t(lines));
    }
    free_arrow_lines(s);
    s->lines = array;
    s->line_count = lines;
    // The last line becomes the current one and is copied into the working line, replacing the
    // working values parsed above. With no lines current is -1 and the parsed working values
    // stand.
    s->current = lines - 1;
    if (lines > 0)
        copy_arrow_line(&s->working, &s->lines[lines - 1]);
    return false;
}

// ---- geometry --------------------------------------------------------------------------------------

void compute_arrowhead(int style, double w, double size, double *x, double *y, double phi, double *cx, double *cy)
{
    // h is half the width of the head. phi points from the tip back along the line. On return cx
    // and cy hold barb, tip, barb, and x and y have moved back by m, where the stroke now has to
    // end so that it does not show beside the tip.
    const double h = 0.5 * w * size;
    // m is the distance from the tip to the stroke's new end, and l how much further back the
    // barbs sit. With w 5 and size 5 style 0 gives m 17.7; style 1 gives m 18.75 and l 8, so its
    // barbs sweep back to 26.75; style 2 gives m 12.5, equal to h, which makes a right angle at
    // the tip.
    double m = 0.7071067811865475 * w * size, l = 0;
    if (style == 1)
        m = 0.75 * w * size, l = 0.4 * w * (size - 1);
    else if (style == 2)
        m = 0.5 * w * size;
    const double c = std::cos(phi), n = std::sin(phi);
    // The vertical part is subtracted because angles run counter-clockwise while y grows downward.
    const double bx = *x + (l + m) * c, by = *y - (l + m) * n;
    cx[0] = bx + h * n, cy[0] = by + h * c;
    cx[1] = *x, cy[1] = *y;
    cx[2] = bx - h * n, cy[2] = by - h * c;
    *x += m * c, *y -= m * n;
}

namespace
{

// The end positions are passed apart from the points because an arrowhead may have shortened the
// segment, while the tangents still come from the points. The angles are negated to turn them from
// y up to y down.
void sample_arrow_segment(const arrow_point &p, const arrow_point &q, double px, double py, double qx, double qy, int n,
                          double *xs, double *ys)
{
    sample_hermite_curve(px, py, qx, qy, -p.out_angle, -q.in_angle, p.out_length, q.in_length, n, xs, ys);
}

// An estimate from 99 chords. It serves to choose a sample count, so it need not be exact.
double arrow_curve_length(const arrow_point &p, const arrow_point &q, double px, double py, double qx, double qy)
{
    double xs[100], ys[100];
    sample_arrow_segment(p, q, px, py, qx, qy, 100, xs, ys);
    double length = 0;
    for (int k = 1; k < 100; k++)
        length += std::hypot(xs[k] - xs[k - 1], ys[k] - ys[k - 1]);
    return length;
}

// About one sample per pixel of length, or one per four pixels for an overview: a length of 200
// gives 200 or 50. The cap comes before the rounding so that a huge length still fits an int, and
// the minimum of 4 keeps very short curves usable.
int arrow_sample_count(double length, bool overview)
{
    const double n = overview ? length / 4 : length;
    return std::max(4, round_to_int(std::min(n, 1e6)));
}

} // namespace

void build_segment_outline(const arrow_line *line, int i, bool overview, double **xs_out, double **ys_out, int *n_out)
{
    *xs_out = *ys_out = nullptr;
    *n_out = 0;
    // Segment i runs from point i to point i + 1, so i must be below point_count - 1. The two
    // arrays come from malloc and belong to the caller. A successful outline has at least four
    // points, so a count of 0 means that memory ran out.
    const arrow_point &P = line->points[i], &Q = line->points[i + 1];
    double px = P.x, py = P.y, qx = Q.x, qy = Q.y;
    // heads is 1 for the end, 2 for the start and 3 for both. Inner segments get no head, since
    // the tests admit just the first segment's start and the last segment's end.
    const bool start = i == 0 && (line->heads == 2 || line->heads == 3);
    const bool end = i == line->point_count - 2 && (line->heads == 1 || line->heads == 3);
    const int style = line->head_style >= 0 && line->head_style <= 2 ? line->head_style : 0;
    const double f = line->line_width;
    double sx[3], sy[3], ex[3], ey[3];
    if (line->line_style == 0)
    {
        // The direction is taken before either head moves its end, so both heads use the angle of
        // the full segment. compute_arrowhead wants the way from the tip into the line, hence -a
        // at the start and half a turn further at the end.
        const double a = std::atan2(qy - py, qx - px);
        if (start)
            compute_arrowhead(style, f, line->head_size, &px, &py, -a, sx, sy);
        if (end)
            compute_arrowhead(style, f, line->head_size, &qx, &qy, M_PI - a, ex, ey);
    }
    else
    {
        // On a curve the head follows the stored tangent at that point and not the chord to the
        // next point.
        if (start)
            compute_arrowhead(style, f, line->head_size, &px, &py, P.out_angle, sx, sy);
        if (end)
            compute_arrowhead(style, f, line->head_size, &qx, &qy, Q.in_angle + M_PI, ex, ey);
    }
    std::vector<double> xs, ys;
    auto add = [&](double x, double y) { xs.push_back(x), ys.push_back(y); };
    if (line->line_style == 0)
    {
        // The normal is line_width long on each side, so the stroke is twice line_width across.
        // From (0, 0) to (100, 0) with width 5 and no heads the corners are (0, 5), (0, -5), (100,
        // -5) and (100, 5). A segment of no length gets a zero normal to avoid dividing by zero.
        const double l = std::hypot(qx - px, qy - py);
        const double nx = l > 0 ? -f * (qy - py) / l : 0, ny = l > 0 ? f * (qx - px) / l : 0;
        add(px + nx, py + ny);
        // The head goes in between the two sides. compute_arrowhead lists first the barb on the
        // side just added, so the outline runs around the head without crossing itself; the other
        // insertions below rely on the same order.
        if (start)
            for (int k = 0; k < 3; k++)
                add(sx[k], sy[k]);
        add(px - nx, py - ny);
        add(qx - nx, qy - ny);
        if (end)
            for (int k = 0; k < 3; k++)
                add(ex[k], ey[k]);
        add(qx + nx, qy + ny);
    }
    else
    {
        const int m = arrow_sample_count(arrow_curve_length(P, Q, px, py, qx, qy), overview);
        std::vector<double> cx(static_cast<size_t>(m)), cy(static_cast<size_t>(m));
        sample_arrow_segment(P, Q, px, py, qx, qy, m, cx.data(), cy.data());
        const size_t ms = static_cast<size_t>(m);
        // Both sides are computed in one pass but kept apart, because the outline follows one side
        // forward and the other backward.
        std::vector<double> lx(ms), ly(ms), rx(ms), ry(ms);
        for (int k = 0; k < m; k++)
        {
            // The direction at a sample comes from its two neighbours; the first and last sample
            // use themselves in place of the neighbour they lack.
            const int a = k == 0 ? 0 : k - 1, b = k == m - 1 ? m - 1 : k + 1;
            const double psi = std::atan2(cy[size_t(b)] - cy[size_t(a)], cx[size_t(b)] - cx[size_t(a)]);
            const double dx = f * std::sin(psi), dy = -f * std::cos(psi);
            lx[size_t(k)] = cx[size_t(k)] + dx, ly[size_t(k)] = cy[size_t(k)] + dy;
            rx[size_t(k)] = cx[size_t(k)] - dx, ry[size_t(k)] = cy[size_t(k)] - dy;
        }
        for (int k = 0; k < m; k++)
            add(lx[size_t(k)], ly[size_t(k)]);
        if (end)
            for (int k = 0; k < 3; k++)
                add(ex[k], ey[k]);
        // Walking back along the second side closes the outline; in forward order the two sides
        // would cross.
        for (int k = m - 1; k >= 0; k--)
            add(rx[size_t(k)], ry[size_t(k)]);
        if (start)
            for (int k = 0; k < 3; k++)
                add(sx[k], sy[k]);
    }
    const size_t n = xs.size();
    *xs_out = static_cast<double *>(std::malloc(sizeof(double) * n));
    *ys_out = static_cast<double *>(std::malloc(sizeof(double) * n));
    if (!*xs_out || !*ys_out)
    {
        // One of the two allocations may have succeeded. free accepts the null one, and both are
        // cleared so that the caller sees no stale pointer.
        std::free(*xs_out), std::free(*ys_out);
        *xs_out = *ys_out = nullptr;
        return;
    }
    std::memcpy(*xs_out, xs.data(), sizeof(double) * n);
    std::memcpy(*ys_out, ys.data(), sizeof(double) * n);
    *n_out = int(n);
}

namespace
{

// The chords of the line: its segments, or 99 per segment of a curve.
std::vector<double> arrow_chords(const arrow_line *line, std::vector<double> *xs, std::vector<double> *ys)
{
    // The result has one length fewer than there are vertices, entry k being the chord from vertex
    // k to k + 1. One point gives no lengths, and no points gives no vertices either.
    std::vector<double> lengths;
    xs->clear(), ys->clear();
    for (int i = 0; i < line->point_count; i++)
    {
        if (i == 0 || line->line_style == 0)
        {
            xs->push_back(line->points[i].x), ys->push_back(line->points[i].y);
            continue;
        }
        const arrow_point &p = line->points[i - 1], &q = line->points[i];
        double cx[100], cy[100];
        sample_arrow_segment(p, q, p.x, p.y, q.x, q.y, 100, cx, cy);
        // Sample 0 is skipped because it repeats the last vertex of the segment before.
        for (int k = 1; k < 100; k++)
            xs->push_back(cx[k]), ys->push_back(cy[k]);
    }
    for (size_t k = 1; k < xs->size(); k++)
        lengths.push_back(std::hypot((*xs)[k] - (*xs)[k - 1], (*ys)[k] - (*ys)[k - 1]));
    return lengths;
}

} // namespace

// Finds the point t pixels along the line from its start. A t beyond the end gives the last point,
// and a line without points leaves x and y unchanged. With chords of 30 and 40 and t 50, the first
// chord ends at 30 and the result lies (50 - 30) / 40, or halfway, along the second.
void get_point_at_length(const arrow_line *line, double t, double *x, double *y)
{
    std::vector<double> xs, ys;
    const std::vector<double> lengths = arrow_chords(line, &xs, &ys);
    if (xs.empty())
        return;
    *x = xs.back(), *y = ys.back();
    double sum = 0;
    for (size_t k = 0; k < lengths.size(); k++)
    {
        if (sum + lengths[k] >= t)
        {
            // A chord of no length yields its start and not a division by zero.
            const double u = lengths[k] > 0 ? (t - sum) / lengths[k] : 0;
            *x = xs[k] + (xs[k + 1] - xs[k]) * u, *y = ys[k] + (ys[k + 1] - ys[k]) * u;
            return;
        }
        sum += lengths[k];
    }
}

// The middle is measured along the length and not by point number: for straight segments of 100
// and 300 pixels it lies 200 from the start, 100 into the second segment. Without points x and y
// keep what the caller put there.
void get_line_midpoint(const arrow_line *line, double *x, double *y)
{
    if (line->point_count <= 0)
        return;
    const arrow_point *p = line->points;
    if (line->point_count == 1)
    {
        *x = p[0].x, *y = p[0].y;
        return;
    }
    // A single straight segment needs no chords; the average of its ends is the same point.
    if (line->point_count == 2 && line->line_style == 0)
    {
        *x = (p[0].x + p[1].x) / 2, *y = (p[0].y + p[1].y) / 2;
        return;
    }
    std::vector<double> xs, ys;
    double total = 0;
    for (double l : arrow_chords(line, &xs, &ys))
        total += l;
    get_point_at_length(line, total / 2, x, y);
}

// Ties the label to the line: location 0 is the first point, 1 the last, 2 the middle. Another
// value leaves the label where it is.
void place_arrow_label(arrow_line *line, int width, int height)
{
    if (!line->label || line->point_count <= 0)
        return;
    double x = line->points[0].x, y = line->points[0].y;
    switch (line->text_location)
    {
    case 0: break;
    case 1: x = line->points[line->point_count - 1].x, y = line->points[line->point_count - 1].y; break;
    case 2: get_line_midpoint(line, &x, &y); break;
    default: return;
    }
    // Label positions are fractions of the image, like the stored points: x 320 at width 641 gives
    // 0.5. A size of 1 has no range to divide by, so 0 is used.
    line->label->x = width > 1 ? x / (width - 1) : 0.0;
    line->label->y = height > 1 ? y / (height - 1) : 0.0;
}

// ---- rendering -------------------------------------------------------------------------------------

namespace
{

// Corners are inclusive, so a box with x0 == x1 is one pixel wide and an empty one has x0 > x1 or
// y0 > y1.
struct arrow_box
{
    int x0, y0, x1, y1;
};

// Columns of one coverage row that a segment touched, lo > hi when none.
struct arrow_span
{
    int lo, hi;
};

template<typename T, int channels>
void blend_arrow_row(const T *base, const uint8_t *cov, T *out, int from, int to, const int *target, int limit)
{
    for (int x = from; x <= to; x++)
    {
        // The cap makes the opacity limit hold however much coverage has piled up where segments
        // overlap. Pixels without coverage are skipped, so out keeps what it had.
        const int w = std::min<int>(cov[x], limit);
        if (w <= 0)
            continue;
        for (int c = 0; c < channels; c++)
        {
            const int v = base[channels * x + c];
            out[channels * x + c] = T(sizeof(T) == 1 ? mix8_table(v, target[c], w) : mix8(v, target[c], w));
        }
    }
}

// The work pixels of the box mixed from the base copy toward the colour by the coverage, held
// to the opacity limit, only over the columns each row's span names.  base and coverage cover
// the line's box, whose corner is (ox, oy).
void blend_line_coverage(const pixel_buffer *base, const pixel_buffer *coverage, int ox, int oy, pixel_buffer *work,
                         const int32_t *color, int limit, const arrow_box &box, const arrow_span *spans)
{
    const int r = color[0] & 255, g = color[1] & 255, b = color[2] & 255;
    // Sixteen-bit targets multiply each component by 257, which maps 255 exactly to 65535.
    const int luma8[1] = {get_luma8(r, g, b)}, luma16[1] = {get_luma8(r * 257, g * 257, b * 257)};
    // The targets are listed blue first because they are indexed by the channel's position in the
    // pixel.
    const int rgb8[3] = {b, g, r}, rgb16[3] = {b * 257, g * 257, r * 257};
    for (int y = box.y0; y <= box.y1; y++)
    {
        const arrow_span &span = spans[y - oy];
        const int from = std::max(box.x0 - ox, span.lo), to = std::min(box.x1 - ox, span.hi);
        if (from > to)
            continue;
        const uint8_t *cov = coverage->rows[y - oy];
        const uint8_t *base8 = base->rows[y - oy];
        // base and coverage begin at the box's corner while work is the whole image, so its row
        // pointer moves ox pixels on and one column index then serves all three.
        uint8_t *out8 = work->rows[y] + size_t(ox) * size_t(get_pixel_size(work->type));
        const auto *base16 = reinterpret_cast<const uint16_t *>(base8);
        auto *out16 = reinterpret_cast<uint16_t *>(out8);
        switch (work->type)
        {
        case pixel_type_gray8: blend_arrow_row<uint8_t, 1>(base8, cov, out8, from, to, luma8, limit); break;
        case pixel_type_rgb24: blend_arrow_row<uint8_t, 3>(base8, cov, out8, from, to, rgb8, limit); break;
        case pixel_type_gray16: blend_arrow_row<uint16_t, 1>(base16, cov, out16, from, to, luma16, limit); break;
        default: blend_arrow_row<uint16_t, 3>(base16, cov, out16, from, to, rgb16, limit); break;
        }
    }
}

// The exact area of each pixel inside the closed outline (nonzero rule), pixel (x, y) being the
// square from (x, y) to (x + 1, y + 1), added to the coverage as white over it at the opacity
// 255 - reduce.  Signed areas of the edges are accumulated per row and summed along it, only
// over the columns the edges touched in that row: left of them the sum is zero, right of them
// it is back to zero.  spans (one per coverage row, when given) widen to those columns.
bool fill_arrow_coverage(pixel_buffer *coverage, const double *xs, const double *ys, int n, int reduce,
                         arrow_span *spans)
{
    const int W = coverage->width, H = coverage->height;
    double low = INFINITY, high = -INFINITY, left = INFINITY, right = -INFINITY;
    for (int k = 0; k < n; k++)
    {
        low = std::min(low, ys[k]), high = std::max(high, ys[k]);
        left = std::min(left, xs[k]), right = std::max(right, xs[k]);
    }
    // Only the columns the outline spans are accumulated and summed.
    const double x_left = std::clamp(std::floor(left), 0.0, double(W));
    // Together with x_left this holds the range inside the buffer, even for an outline far outside
    // it.
    const double x_right = std::clamp(std::ceil(right), 0.0, double(W));
    const int column0 = int(x_left);
    // The limits are applied before the conversion to int, so that extreme coordinates cannot
    // overflow it.
    const int first = std::max(0, int(std::floor(std::max(low, -1.0)))),
              last = std::min(H - 1, int(std::ceil(std::min(high, double(H) + 1))));
    // An outline with no area or wholly above or below the buffer is no error; there is just
    // nothing to add.
    if (n < 3 || first > last)
        return false;
    // An edge pressed onto the right border writes to the cell at the border and to the one after
    // it, hence two cells more than the width.
    const size_t stride = size_t(x_right - x_left) + 2;
    const size_t rows = size_t(last - first + 1);
    // Zeroed lazily by the system: pages no edge reaches are never touched.
    std::unique_ptr<float, decltype(&std::free)> cells(static_cast<float *>(std::calloc(stride * rows, sizeof(float))),
                                                       &std::free);
    std::vector<arrow_span> touched;
    try
    {
        // lo above hi marks a row without edges, and the min and max updates below widen it from
        // there.
        touched.assign(rows, arrow_span{INT32_MAX, -1});
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    if (!cells)
        return true;
    float *acc = cells.get();
    for (int k = 0; k < n; k++)
    {
        // An end outside the column range is moved to the border and the edge is kept. Dropping it
        // would lose its share of the sum, and pixels to its right would be taken for outside.
        double x0 = std::clamp(xs[k], x_left, x_right) - x_left, y0 = ys[k];
        double x1 = std::clamp(xs[(k + 1) % n], x_left, x_right) - x_left, y1 = ys[(k + 1) % n];
        // A horizontal edge covers no height, so it adds nothing, and its slope would divide by
        // zero.
        if (y0 == y1)
            continue;
        // Each edge is handled from top to bottom, and dir remembers its original direction. The
        // two sides of the outline thus enter with opposite signs, which brings the sum back to
        // zero to the right of the shape.
        double dir = 1;
        if (y0 > y1)
            std::swap(x0, x1), std::swap(y0, y1), dir = -1;
        const double dxdy = (x1 - x0) / (y1 - y0);
        const double top = std::max(y0, double(first)), bottom = std::min(y1, double(last + 1));
        for (int row = int(std::floor(top)); row < bottom; row++)
        {
            const double ya = std::max(top, double(row)), yb = std::min(bottom, double(row + 1));
            if (yb <= ya)
                continue;
            // The signed height of the edge within this row. Whatever is split among the cells
            // below adds up to d, so the running sum changes by exactly d once it is past the
            // edge.
            const double d = (yb - ya) * dir;
            const double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
            const double lo = std::min(xa, xb), hi = std::max(xa, xb);
            float *line = acc + stride * size_t(row - first);
            arrow_span &t = touched[size_t(row - first)];
            const double lo_floor = std::floor(lo);
            const int li = int(lo_floor);
            const double span = std::ceil(hi - lo_floor);
            // The edge stays within one pixel column. A vertical edge at x 2.25 through the whole
            // row puts 0.75 in cell 2 and 0.25 in cell 3, so the running sum is 0.75 in the cut
            // pixel and 1 from the next one on.
            if (span <= 1.0)
            {
                const double mid = 0.5 * (xa + xb) - lo_floor;
                line[li] += float(d - d * mid);
                line[li + 1] += float(d * mid);
                t.lo = std::min(t.lo, li), t.hi = std::max(t.hi, li + 1);
                continue;
            }
            // The edge crosses several columns, so each pixel's area depends on the slope. An edge
            // from x 0.5 to 2.5 over a full row has inv 0.5, a0 and am 0.0625 and a1 0.5. Cells 0
            // to 3 receive 0.0625, 0.4375, 0.4375 and 0.0625, and the running sum goes 0.0625,
            // 0.5, 0.9375, 1.
            const double inv = 1.0 / (hi - lo);
            const double lf = lo - lo_floor;
            const double a0 = 0.5 * inv * (1.0 - lf) * (1.0 - lf);
            const double hf = hi - std::ceil(hi) + 1.0;
            const double am = 0.5 * inv * hf * hf;
            const int hi_index = li + int(span);
            line[li] += float(d * a0);
            if (span == 2.0)
                line[li + 1] += float(d * (1.0 - a0 - am));
            else
            {
                const double a1 = inv * (1.5 - lf);
                line[li + 1] += float(d * (a1 - a0));
                // In columns the edge crosses completely the area grows by the same amount each
                // time.
                for (int xi = li + 2; xi < hi_index - 1; xi++)
                    line[xi] += float(d * inv);
                const double a2 = a1 + (span - 3.0) * inv;
                line[hi_index - 1] += float(d * (1.0 - a2 - am));
            }
            line[hi_index] += float(d * am);
            t.lo = std::min(t.lo, li), t.hi = std::max(t.hi, hi_index);
        }
    }
    const int opacity = 255 - std::clamp(reduce, 0, 255);
    for (int row = first; row <= last; row++)
    {
        const arrow_span &t = touched[size_t(row - first)];
        if (t.lo > t.hi)
            continue;
        const float *line = acc + stride * size_t(row - first);
        uint8_t *out = coverage->rows[row];
        // A span can begin at the right border itself; from is then greater than to and the row is
        // left alone.
        const int from = column0 + t.lo, to = std::min(W - 1, column0 + t.hi);
        if (spans && from <= to)
            spans[row].lo = std::min(spans[row].lo, from), spans[row].hi = std::max(spans[row].hi, to);
        double sum = 0;
        for (int x = from; x <= to; x++)
        {
            sum += line[x - column0];
            // The absolute value makes the outline's direction irrelevant, and the cap at 1 counts
            // an area wound twice just once. The result is laid over the existing coverage: 128
            // over 128 gives 128 + (127 * 128 + 127) / 255 = 192, so repeated layers approach 255
            // and cannot pass it.
            const int a = round_to_int(std::min(1.0, std::abs(sum)) * opacity);
            if (a > 0)
                out[x] = uint8_t(out[x] + ((255 - out[x]) * a + 127) / 255);
        }
    }
    return false;
}

// Box of segment i, widened by d and clamped; x0 > x1 when it misses the image.
arrow_box segment_box(const arrow_line *line, int i, int d, int W, int H)
{
    const arrow_point &p = line->points[i], &q = line->points[i + 1];
    double x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
    // A curve can bulge beyond its two end points, so its box comes from the samples and not from
    // the ends.
    if (line->line_style == 1)
    {
        const int n = arrow_sample_count(arrow_curve_length(p, q, p.x, p.y, q.x, q.y), false);
        std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        sample_arrow_segment(p, q, p.x, p.y, q.x, q.y, n, xs.data(), ys.data());
        x0 = *std::min_element(xs.begin(), xs.end()), x1 = *std::max_element(xs.begin(), xs.end());
        y0 = *std::min_element(ys.begin(), ys.end()), y1 = *std::max_element(ys.begin(), ys.end());
    }
    // Values are held to one step outside the image and not to its edge, so a box that misses the
    // image stays recognisable. At width 100 a box from 150 to 170 becomes 100 to 100, and the
    // final trim then makes it 100 to 99, which is empty.
    auto clampi = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo) - 1, double(hi) + 1)); };
    arrow_box b{clampi(round_to_int(std::clamp(x0, -1e9, 1e9)) - double(d), 0, W - 1),
                clampi(round_to_int(std::clamp(y0, -1e9, 1e9)) - double(d), 0, H - 1),
                clampi(round_to_int(std::clamp(x1, -1e9, 1e9)) + double(d), 0, W - 1),
                clampi(round_to_int(std::clamp(y1, -1e9, 1e9)) + double(d), 0, H - 1)};
    b.x0 = std::max(b.x0, 0), b.y0 = std::max(b.y0, 0), b.x1 = std::min(b.x1, W - 1), b.y1 = std::min(b.y1, H - 1);
    return b;
}

// Draws the stroke segment by segment and then the label on top. True means failure. A line with a
// single point has no stroke but still shows its label.
bool render_arrow_line(arrow_settings *s, arrow_line *line, pixel_buffer *work)
{
    // Full transparency skips the label as well as the stroke.
    if (line->point_count <= 0 || line->transparency == 100)
        return false;
    const int W = work->width, H = work->height;
    if (line->point_count >= 2)
    {
        const arrow_point *p = line->points;
        if (line->line_style == 0 && line->point_count == 2 && p[0].x == p[1].x && p[0].y == p[1].y)
            return false;
        // How far paint can reach from the segment: with heads, width 5 and head size 5 it is 25,
        // without heads 5. The extra pixel leaves room for the smoothed edge.
        const double reach = line->line_width * (line->heads ? line->head_size : 1);
        const int d = int(std::clamp(reach, 0.0, 1e7)) + 1;
        const int segments = line->point_count - 1;
        std::vector<arrow_box> boxes(static_cast<size_t>(segments));
        // Starts inverted, so the first box that hits the image replaces it and an inverted result
        // means that none did.
        arrow_box all{W, H, -1, -1};
        for (int i = 0; i < segments; i++)
        {
            boxes[size_t(i)] = segment_box(line, i, d, W, H);
            const arrow_box &b = boxes[size_t(i)];
            if (b.x0 > b.x1 || b.y0 > b.y1)
                continue;
            all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        }
        if (all.x0 <= all.x1 && all.y0 <= all.y1)
        {
            // Coverage and base copy over the line's box only.
            pixel_buffer_holder coverage, base;
            const int bw = all.x1 - all.x0 + 1, bh = all.y1 - all.y0 + 1;
            if (alloc_pixel_buffer(&coverage.b, pixel_type_gray8, bw, bh, work->resolution) ||
                alloc_pixel_buffer(&base.b, work->type, bw, bh, work->resolution))
                return true;
            // The copy is taken before anything is drawn. Each segment is mixed from it and not
            // from work, so pixels shared by two segments are computed anew and not tinted twice.
            for (int y = 0; y < bh; y++)
                std::memcpy(base.b.rows[y],
                            work->rows[y + all.y0] + size_t(all.x0) * size_t(get_pixel_size(work->type)),
                            size_t(bw) * size_t(get_pixel_size(work->type)));
            // Percent to 0..255 without the binary error of 2.55 (50 % is 127.5, rounded up).
            const int opacity_cut = round_to_int(line->transparency * 255 / 100);
            // For 50 % the cut is 128 and the limit 127. A straight line collects full coverage
            // and is held to this limit when it is blended; a curve already adds its coverage at
            // the reduced opacity.
            const int limit = 255 - opacity_cut;
            const int reduce = line->line_style == 1 ? opacity_cut : 0;
            std::vector<arrow_span> spans(size_t(bh), arrow_span{INT32_MAX, -1});
            for (int i = 0; i < segments; i++)
            {
                const arrow_box &b = boxes[size_t(i)];
                if (b.x0 > b.x1 || b.y0 > b.y1)
                    continue;
                double *xs, *ys;
                int n;
                build_segment_outline(line, i, false, &xs, &ys, &n);
                if (!n)
                    return true;
                // The outline comes in image coordinates, while the coverage begins at the corner
                // of the line's box.
                for (int k = 0; k < n; k++)
                    xs[k] -= all.x0, ys[k] -= all.y0;
                // The spans are reset for this segment's rows, so that the blend below touches
                // just the columns that changed. The coverage itself is not cleared and keeps what
                // earlier segments added.
                for (int y = b.y0; y <= b.y1; y++)
                    spans[size_t(y - all.y0)] = {INT32_MAX, -1};
                const bool failed = fill_arrow_coverage(&coverage.b, xs, ys, n, reduce, spans.data());
                std::free(xs), std::free(ys);
                if (failed)
                    return true;
                if (i > 0)
                {
                    // Two segments that meet at an angle leave a notch on the outer side; a round
                    // spot at the shared point fills it. The spans are widened by the line width
                    // plus 2 so that the blend also reaches the spot.
                    const double cx = p[i].x - all.x0, cy = p[i].y - all.y0, r = line->line_width + 2;
                    paint_spot(&coverage.b, cx, cy, line->line_width, 255, 255, 255, spot_circle);
                    for (int y = std::max(0, int(cy - r)); y <= std::min(bh - 1, int(cy + r)); y++)
                        spans[size_t(y)] = {std::max(0, std::min(spans[size_t(y)].lo, int(cx - r))),
                                            std::min(bw - 1, std::max(spans[size_t(y)].hi, int(cx + r)))};
                }
                // Blending follows each segment at once, because the next one that crosses the
                // same rows resets the spans.
                blend_line_coverage(&base.b, &coverage.b, all.x0, all.y0, work, line->color, limit, b, spans.data());
            }
        }
    }
    if (line->has_text && line->label && line->label->text[0])
    {
        // Placed just before drawing, so the label follows points that have moved since it was
        // last placed.
        place_arrow_label(line, s->input_width, s->input_height);
        // Labels are copied from line to line together with their pointer, so it is set to the
        // present image before the text is rendered.
        line->label->macro_image = s->macro_image;
        int w = 0, h = 0;
        if (render_text_settings(s->macro_image, nullptr, work, line->label, &w, &h))
            return true;
        line->label_width = w, line->label_height = h;
    }
    return false;
}

} // namespace

// Lines are drawn in list order, later ones over earlier ones, and the first failure stops the
// run. The working line is not drawn itself: an edit shows once store_working_line has copied it
// into the list.
bool render_arrow_lines(arrow_settings *s, pixel_buffer *work)
{
    for (int i = 0; i < s->line_count; i++)
        if (render_arrow_line(s, &s->lines[i], work))
            return true;
    return false;
}

// ---- edits -----------------------------------------------------------------------------------------

void snap_to_45_degrees(const arrow_settings *s, int index, double *x, double *y)
{
    // The reference is the previous point of the working line, or the second one when the first is
    // moved. x and y stay as they are with snapping off, a bad index or a line of one point.
    const arrow_line &w = s->working;
    if (!s->snap45 || w.point_count <= 1 || index < 0 || index >= w.point_count)
        return;
    const arrow_point &ref = w.points[index == 0 ? 1 : index - 1];
    const double d = *x - ref.x, e = *y - ref.y;
    // From a reference at (0, 0) the point (100, 30) goes to (100, 0), since 50 is more than 30.
    // The point (100, 70) is too steep for that and goes to the diagonal at (100, 100), the larger
    // distance being used for both axes.
    if (std::abs(d) / 2 > std::abs(e))
        *y = ref.y;
    else if (std::abs(d) < std::abs(e) / 2)
        *x = ref.x;
    else
    {
        const double m = std::max(std::abs(d), std::abs(e));
        *x = ref.x + (d < 0 ? -m : m);
        *y = ref.y + (e < 0 ? -m : m);
    }
}

namespace
{

double arrow_segment_distance_sq(double x, double y, double x0, double y0, double x1, double y1)
{
    // Squared distance to the nearest point of the segment. Clamping t keeps that point between
    // the ends, and a segment of no length is treated as a single point.
    const double dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
    double t = l > 0 ? ((x - x0) * dx + (y - y0) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return ex * ex + ey * ey;
}

// Negated so that angles run counter-clockwise with y downward, as the points store them.
// Coinciding points have no direction and get 0.
double arrow_chord_angle(double x0, double y0, double x1, double y1)
{
    return x0 == x1 && y0 == y1 ? 0.0 : -std::atan2(y1 - y0, x1 - x0);
}

} // namespace

// Adds a point where it fits best and returns its index, or -1 when the line is full or memory
// runs out. Nearness is measured to the straight chords, also for a curved line.
int insert_control_point(arrow_line *line, double x, double y)
{
    const int n = line->point_count;
    if (n >= arrow_max_points)
    {
        report_error(u"Too many control points");
        return -1;
    }
    auto *points = static_cast<arrow_point *>(std::realloc(line->points, sizeof(arrow_point) * size_t(n + 1)));
    if (!points)
        return -1;
    // Stored at once, because realloc may have released the old block.
    line->points = points;
    int at = n;
    if (n >= 2)
    {
        double c = INFINITY;
        int k = 0;
        for (int i = 0; i + 1 < n; i++)
        {
            const double d =
                arrow_segment_distance_sq(x, y, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
            if (d < c)
                c = d, k = i;
        }
        const double e = (x - points[0].x) * (x - points[0].x) + (y - points[0].y) * (y - points[0].y);
        const double g = (x - points[n - 1].x) * (x - points[n - 1].x) + (y - points[n - 1].y) * (y - points[n - 1].y);
        // A segment's distance is no greater than that to its ends, so equality means that the new
        // point lies beyond an end. On a line from (0, 0) to (100, 0), (120, 10) has g and c both
        // 500 and is appended, (-20, 10) has e and c both 500 and goes first, and (50, 10) goes in
        // between.
        at = g <= std::min(c, e) ? n : c >= e ? 0 : k + 1;
    }
    std::memmove(points + at + 1, points + at, sizeof(arrow_point) * size_t(n - at));
    // The tangent follows the chord to the neighbour at an end, or the chord between both
    // neighbours inside. The points have already been shifted, so the old first point is now
    // points[1] and the next neighbour is points[at + 1]. The first two points of a line get angle
    // 0.
    double angle = 0;
    if (n >= 2)
    {
        if (at == 0)
            angle = arrow_chord_angle(x, y, points[1].x, points[1].y);
        else if (at == n)
            angle = arrow_chord_angle(points[n - 1].x, points[n - 1].y, x, y);
        else
            angle = arrow_chord_angle(points[at - 1].x, points[at - 1].y, points[at + 1].x, points[at + 1].y);
    }
    points[at] = {x, y, angle, angle, 100, 100};
    line->point_count = n + 1;
    return at;
}

// Edits are made on the working line, and this copies them back to the line that current names.
// With nothing selected it does nothing. It has to run before current changes, or the edits are
// lost or land in another line.
void store_working_line(arrow_settings *s)
{
    if (s->current < 0 || s->current >= s->line_count)
        return;
    arrow_line &line = s->lines[s->current];
    if (copy_arrow_line(&line, &s->working))
        return;
    if (line.point_count > 0)
        place_arrow_label(&line, s->input_width, s->input_height);
}

namespace
{

bool append_arrow_line(arrow_settings *s)
{
    // The grown array is stored before the new entry is set up, since the old pointer may be gone
    // by then. line_count rises last, so a failed entry is not counted.
    auto *lines = static_cast<arrow_line *>(std::realloc(s->lines, sizeof(arrow_line) * size_t(s->line_count + 1)));
    if (!lines)
        return true;
    s->lines = lines;
    if (init_arrow_line(&lines[s->line_count]))
        return true;
    s->line_count++;
    return false;
}

} // namespace

// Saves the working line even when no line is selected, by appending a new one for it first. A
// working line without points is not saved.
void commit_working_line(arrow_settings *s)
{
    if (s->working.point_count <= 0)
        return;
    if (s->current < 0)
    {
        if (append_arrow_line(s))
            return;
        s->current = s->line_count - 1;
    }
    store_working_line(s);
}

// Saves the old selection before loading the new one. An index outside the list, such as -1,
// deselects, and the working line then keeps its values.
void select_arrow_line(arrow_settings *s, int index)
{
    store_working_line(s);
    s->current = index;
    if (index >= 0 && index < s->line_count)
        copy_arrow_line(&s->working, &s->lines[index]);
}

// Begins a new line with a single point. The rest of the working line stays, so the new line takes
// over the width, colour, heads and label of the one edited last.
void start_arrow_line(arrow_settings *s, double x, double y)
{
    store_working_line(s);
    if (append_arrow_line(s))
        return;
    auto *point = static_cast<arrow_point *>(std::malloc(sizeof(arrow_point)));
    if (!point)
        return;
    std::free(s->working.points);
    *point = {x, y, 0, 0, 1.0, 1.0};
    s->working.points = point;
    s->working.point_count = 1;
    s->current = s->line_count - 1;
    store_working_line(s);
}

void remove_arrow_line(arrow_settings *s, int i)
{
    store_working_line(s);
    if (i < 0 || i >= s->line_count)
        return;
    // The line's memory is freed before the entries after it move down over its pointers. The
    // stale copy left in the last slot falls outside the reduced count and is not freed.
    free_arrow_line(&s->lines[i]);
    std::memmove(s->lines + i, s->lines + i + 1, sizeof(arrow_line) * size_t(s->line_count - i - 1));
    s->line_count--;
    // Must come before select_arrow_line, which first stores the working line under current. With
    // the old index the removed line's content would overwrite the line that has moved into its
    // place.
    s->current = -1;
    if (s->line_count > 0)
        select_arrow_line(s, s->line_count - 1);
    else
        s->working.point_count = 0;
}

void remove_control_point(arrow_settings *s, int i, int k)
{
    if (i < 0 || i >= s->line_count || k < 0 || k >= s->lines[i].point_count)
        return;
    // A line does not stay behind without points: taking its last one removes the whole line.
    if (s->lines[i].point_count == 1)
    {
        remove_arrow_line(s, i);
        return;
    }
    // Selecting first saves pending edits and loads line i into the working copy, where the point
    // is then taken out and stored back.
    select_arrow_line(s, i);
    arrow_line &w = s->working;
    std::memmove(w.points + k, w.points + k + 1, sizeof(arrow_point) * size_t(w.point_count - k - 1));
    w.point_count--;
    store_working_line(s);
}

void remove_all_arrow_lines(arrow_settings *s)
{
    free_arrow_lines(s);
    s->working.point_count = 0;
}

// One step for every 30 units of delta, each changing the width by 3 %. A delta of 120 makes four
// steps and takes a width of 5 to about 5.63. Less than 30 rounds to no step, so just the limits
// of 0.5 and 1000 apply.
void wheel_arrow_width(arrow_settings *s, int delta)
{
    const int n = delta / 30;
    double w = s->working.line_width;
    for (int i = 0; i < std::abs(n); i++)
        w *= n > 0 ? 1.03 : 0.97;
    s->working.line_width = std::clamp(w, 0.5, 1000.0);
    store_working_line(s);
}

namespace
{

// ---- settings ------------------------------------------------------------------------------------

// arrow_settings (arrow.h): the window and the tests read it too.  Its lines and labels are
// owned: they are freed with the run's state.

void bind_arrow_input(void *record, const pixel_buffer *in)
{
    // Point coordinates are scaled by these sizes when settings are written or parsed, so they
    // must be set before either happens. A missing image counts as one pixel by one.
    auto *s = static_cast<arrow_settings *>(record);
    s->input_width = has_pixels(in) ? in->width : 1;
    s->input_height = has_pixels(in) ? in->height : 1;
}

// Brings a record back to no lines and a default working line. The pointers in the record must be
// null or owned, since they are freed or reused here.
void set_arrow_defaults(void *record)
{
    auto *s = static_cast<arrow_settings *>(record);
    free_arrow_lines(s);
    // Saved before the memset wipes the pointer, so the label block is reused and not leaked. If
    // there is none and the allocation fails, label stays null, which is why other functions test
    // it.
    text_settings *label = s->working.label;
    std::free(s->working.points);
    std::memset(&s->working, 0, sizeof s->working);
    set_arrow_line_values(&s->working);
    s->working.label = label ? label : static_cast<text_settings *>(std::calloc(1, sizeof(text_settings)));
    if (s->working.label)
        set_arrow_label_defaults(s->working.label);
    s->current = -1;
    s->snap45 = 0;
}

bool parse_arrow_settings(void *record, int count, const char16_t *const *tokens)
{
    return parse_arrow_keys(static_cast<arrow_settings *>(record), count, tokens, false);
}

// ---- process -------------------------------------------------------------------------------------

// No row kernel: each line is rasterised into a coverage buffer over its own box and its
// colour blended in there; labels draw through the platform's text layer.
uint8_t process_arrow(transformation_run *run)
{
    auto *s = static_cast<arrow_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (!has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        if (run->img)
            copy_text(u"Illegal input image type", run->img->error_text, image_text_size - 1);
        return 1;
    }
    // The flag was set by parse_arrow_keys, which had no image record to write a message to.
    if (s->too_many_points)
    {
        if (run->img)
            copy_text(u"Too many control points", run->img->error_text, image_text_size - 1);
        return 1;
    }
    // Has to be set before rendering, which passes it on to every label it draws.
    s->macro_image = run->input;
    // The lines are drawn over a copy of the input, and the untouched input is then used to apply
    // the amount.
    if (copy_pixel_buffer(in, run->output) || render_arrow_lines(s, run->output))
        return 1;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// Frees what the settings own, the stored lines and the working line, but not the settings record
// itself.
void free_arrow_state(transformation_run *run)
{
    auto *s = static_cast<arrow_settings *>(run->settings);
    if (!s)
        return;
    free_arrow_lines(s);
    free_arrow_line(&s->working);
}

// ---- steps ---------------------------------------------------------------------------------------

const transformation_steps arrow_steps = {
    .command = u"arrow",
    .title = u"Lines, Arrows, Text",
    .version_title = u"Line and Arrow",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(arrow_settings),
    .state_size = 1,
    .default_display = 2,
    .bind_input = bind_arrow_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_arrow_defaults,
    .parse_keys = parse_arrow_settings,
    .process = process_arrow,
    .free_state = free_arrow_state,
};

// ---- window --------------------------------------------------------------------------------------

int write_arrow_line(const transformation_window *w, char16_t *out, size_t size)
{
    // Passes false for without_lines, so the text the window writes carries every stored line with
    // its points.
    const std::u16string line = format_arrow_line(static_cast<const arrow_settings *>(w->run.settings), w->run.display,
                                                  w->run.sync_scroll, w->run.auto_preview, false);
    return format_text_c(out, size, u"%s", line.c_str());
}

// The rows that follow the window's width.
constexpr int32_t arrow_wide_controls[] = {101, 102, 103, 104, 105, 106, 0};

const transformation_window_steps arrow_window = {
    .steps = &arrow_steps,
    .class_name = u"arrow",
    .settings_title = u"Arrow",
    .earlier_settings_title = u"Lines, Arrows, Text",
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_arrow_controls,
    .wide_controls = arrow_wide_controls,
    .refresh_controls = refresh_arrow_controls,
    .control_message = arrow_control_message,
    .window_message = arrow_window_message,
    .before_confirm = arrow_before_confirm,
    .write_line = write_arrow_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(arrow) = describe<arrow_window>(menu_arrow, u"Lines, Arrows, Text");
