// Gradient files hold their end points as fractions of the mask's width - 1 and height - 1;
// polygon and spline files divide both axes by the larger of the two, so that a shape keeps its
// proportions on another image.
#include "masks/mask_shape_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/colorline.h"
#include "files/file_dialogs.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/versioned_file.h"
#include "masks/mask_window.h"
#include "platform/win/win.h"

namespace
{

// Saves and loads the shape being drawn as a small text file. One table row per operation kind
// supplies the header word, the dialog texts and the extension, and both directions look their row
// up there. Saving goes from the dialog through the text builder to the file writer; loading goes
// from the dialog through the file reader to a callback that takes one line at a time and writes
// straight into the window state. The builder and the callback must agree on keys, token order and
// scaling. Reading, writing, saving and loading return true on failure.
struct shape_file_type
{
    int32_t kind;
    const char16_t *header;   // first token of the first line
    const char16_t *version;  // how a version warning names the file
    const char16_t *save_title, *load_title, *filter, *pattern, *folder, *extension, *wrong_extension;
    const char16_t *save_error, *load_error; // null: not reported
};

// The header word is both written and expected on reading, so changing one shuts out files saved
// before. Polygon and spline share a folder and differ in header and extension.
const shape_file_type shape_file_types[] = {
    {mask_op_linear_gradient, u"Mask_Linear_Gradient", u"Mask Linear Gradient", u"Save Linear Gradient",
     u"Load Linear Gradient", u"Linear Gradient Files", u"*.linear gradient", u"Mask Gradients", u".linear gradient",
     u"Linear Gradient files must have the extension .linear gradient", nullptr, nullptr},
    {mask_op_oval_gradient, u"Mask_Oval_Gradient", u"Mask Oval Gradient", u"Save Oval Gradient", u"Load Oval Gradient",
     u"Oval Gradient Files", u"*.oval gradient", u"Mask Gradients", u".oval gradient",
     u"Oval Gradient files must have the extension .oval gradient", nullptr, nullptr},
    {mask_op_polygon, u"Polygon", u"Mask Shape", u"Save Polygon File", u"Load Polygon File", u"Polygon Files",
     u"*.polygon", u"Shapes", u".polygon", u"Polygon files must have the extension .polygon",
     u"Error saving polygon file", u"Error loading polygon file"},
    {mask_op_spline, u"Spline", u"Mask Shape", u"Save Spline File", u"Load Spline File", u"Spline Files", u"*.spline",
     u"Shapes", u".spline", u"Spline files must have the extension .spline", u"Error saving spline file",
     u"Error loading spline file"},
};

const shape_file_type *find_shape_file_type(int32_t kind)
{
    for (const shape_file_type &t : shape_file_types)
        if (t.kind == kind)
            return &t;
    return nullptr;
}

// Maps the last pixel to 1: at width 101 the divisor is 100, so x = 50 is stored as 0.5. Sizes of
// 1 and below give 1, which keeps the writer from dividing by zero.
double shape_scale(int32_t size)
{
    return size > 1 ? size - 1 : 1;
}

// Fractions far outside the picture are no shape a file of ours holds, and would overflow the
// rasteriser's fixed point.
constexpr double shape_file_limit = 1000;

bool read_fraction(const char16_t *token, double *value)
{
    // The finite test is needed beside the limit, since NaN compares false and would pass the last
    // test. Exactly 1000 or -1000 is still accepted.
    return parse_double(token, value) || !std::isfinite(*value) || std::fabs(*value) > shape_file_limit;
}

struct shape_reader
{
    int32_t kind;
    mask_window_state *state;
};

// tokens[0] is read without a look at count, so a line must arrive with at least one token.
record_line read_shape_line(int count, const char16_t *const *tokens, void *data)
{
    auto *r = static_cast<shape_reader *>(data);
    mask_window_state *s = r->state;
    const bool gradient = r->kind == mask_op_linear_gradient || r->kind == mask_op_oval_gradient;
    const std::u16string_view key = tokens[0];
    const double sx = shape_scale(s->base_width), sy = shape_scale(s->base_height);
    double v[4] = {};
    if (key == u"end")
        return record_line::end;
    if (gradient && key == u"endpoints")
    {
        if (count < 5)
            return record_line::invalid;
        // All four numbers are parsed before one is stored, so a bad fourth number leaves the old
        // end points whole.
        for (int i = 0; i < 4; i++)
            if (read_fraction(tokens[i + 1], &v[i]))
                return record_line::invalid;
        // Each axis has its own scale: 0.5 becomes 100 on a width of 201 and 50 on a height of
        // 101.
        s->shape_x0 = v[0] * sx, s->shape_y0 = v[1] * sy, s->shape_x1 = v[2] * sx, s->shape_y1 = v[3] * sy;
        return record_line::more;
    }
    if (gradient && key == u"color_line")
        return parse_colorline_arg(count, tokens, u"color_line", &s->gradient_colorline) ? record_line::invalid
                                                                                          : record_line::more;
    if (r->kind == mask_op_oval_gradient && (key == u"angle" || key == u"roundness"))
    {
        if (count < 2 || read_fraction(tokens[1], &v[0]))
            return record_line::invalid;
        (key == u"angle" ? s->oval_gradient_angle : s->oval_gradient_roundness) = v[0];
        return record_line::more;
    }
    if (r->kind == mask_op_oval_gradient && key == u"style")
    {
        int style = 0;
        if (count < 2 || parse_int(tokens[1], &style))
            return record_line::invalid;
        // A number other than 1 falls back to 0, so the state takes no unknown shape from a file.
        s->oval_gradient_shape = style == 1 ? 1 : 0;
        return record_line::more;
    }
    if (!gradient && key == u"vertex")
    {
        if (count < 3 || read_fraction(tokens[1], &v[0]) || read_fraction(tokens[2], &v[1]))
            return record_line::invalid;
        // On a 201 x 101 mask m is 200, so the vertex 0.5 0.25 lands at (100, 50). The -1 marks a
        // point without pressure.
        const double m = std::max(sx, sy);
        return append_mask_point(&s->point_list, v[0] * m, v[1] * m, -1) ? record_line::invalid : record_line::more;
    }
    // Unknown keys, and keys that belong to another kind, are skipped without an error.
    return record_line::more;
}

// Cuts the extension from a path and puts the wanted one in its place.
void replace_extension(char16_t *path, const char16_t *wanted)
{
    char16_t *slash = nullptr, *dot = nullptr;
    for (char16_t *p = path; *p; p++)
    {
        // A separator forgets the dot found so far, so a dot in a folder name is not taken for an
        // extension: a.b/tri gets the new one added at its end.
        if (*p == u'/' || *p == u'\\')
            slash = p, dot = nullptr;
        else if (*p == u'.')
            dot = p;
    }
    if (dot && (!slash || dot > slash))
        *dot = 0;
    append_text(path, path_buffer_size, wanted);
}

} // namespace

bool is_mask_shape_file_kind(int32_t kind)
{
    return find_shape_file_type(kind) != nullptr;
}

void make_mask_shape_file_text(int32_t kind, const mask_window_state *s, text_lines *lines)
{
    const shape_file_type *t = find_shape_file_type(kind);
    if (!t)
        return;
    // The 1.0 is the version that read_mask_shape_text asks for.
    add_text_line(lines, u"%s 1.0", t->header);
    const double sx = shape_scale(s->base_width), sy = shape_scale(s->base_height);
    if (kind == mask_op_polygon || kind == mask_op_spline)
    {
        const double m = 1 / std::max(sx, sy);
        for (int32_t i = 0; i < s->point_list.count; i++)
            add_text_line(lines, u"vertex %4f %4f", s->point_list.x[i] * m, s->point_list.y[i] * m);
        add_text_line(lines, u"end");
        return;
    }
    add_text_line(lines, u"endpoints %4f %4f %4f %4f", s->shape_x0 / sx, s->shape_y0 / sy, s->shape_x1 / sx,
                  s->shape_y1 / sy);
    if (kind == mask_op_oval_gradient)
    {
        add_text_line(lines, u"angle %4f", s->oval_gradient_angle);
        add_text_line(lines, u"roundness %4f", s->oval_gradient_roundness);
        add_text_line(lines, u"style %d", s->oval_gradient_shape);
    }
    char16_t *colorline = static_cast<char16_t *>(std::malloc(sizeof(char16_t) * colorline_text_size));
    if (colorline)
    {
        format_colorline(colorline, colorline_text_size, &s->gradient_colorline);
        // Appended directly rather than through add_text_line, so this line has to bring its own
        // line break.
        lines->text += u"color_line ";
        lines->text += colorline;
        lines->text += u"\r\n";
        std::free(colorline);
    }
    add_text_line(lines, u"end");
}

bool read_mask_shape_text(int32_t kind, char16_t *text, size_t length, mask_window_state *s)
{
    const shape_file_type *t = find_shape_file_type(kind);
    if (!t)
        return true;
    // An unknown kind has returned by now, so the old shape is dropped only for a kind that can be
    // read. The reset must come before the defaults and the lines, since vertices are appended to
    // whatever the list holds.
    reset_pending_shape(s);
    if (kind == mask_op_oval_gradient)
    {
        // Older files without these lines give a plain oval.
        s->oval_gradient_roundness = 1.0;
        s->oval_gradient_shape = 0;
    }
    shape_reader r{kind, s};
    const versioned_format format{t->header, 1.0, t->version, true};
    return read_versioned_text(text, length, format, read_shape_line, &r);
}

bool read_mask_shape_file(const char16_t *path, int32_t kind, mask_window_state *s)
{
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file_by_name(path, &text, &length))
        return true;
    // The parse cuts the text in place, so the buffer is freed only after it, on success and
    // failure alike.
    const bool failed = !text || read_mask_shape_text(kind, text, length, s);
    std::free(text);
    return failed;
}

bool write_mask_shape_file(const char16_t *path, int32_t kind, const mask_window_state *s)
{
    // Tested before the write, so that a kind without files does not leave an empty file behind.
    if (!is_mask_shape_file_kind(kind))
        return true;
    text_lines lines;
    make_mask_shape_file_text(kind, s, &lines);
    return write_text_file(path, &lines);
}

bool save_shape_file(mask_window_state *s)
{
    const shape_file_type *t = find_shape_file_type(s->current_kind);
    if (!t)
        return true;
    char16_t path[path_buffer_size] = u"";
    // A wrong extension is reported and corrected in path, then the dialog is called again with
    // the corrected name. The loop ends with a matching extension or when the dialog is cancelled
    // or fails.
    for (;;)
    {
        if (save_file_dialog(path, t->filter, t->pattern, t->folder, t->save_title, false))
            return true;
        if (!check_extension(path, t->extension))
            break;
        report_error(t->wrong_extension);
        replace_extension(path, t->extension);
    }
    if (write_mask_shape_file(path, t->kind, s))
    {
        if (t->save_error)
            report_error(t->save_error);
        return true;
    }
    return false;
}

bool load_shape_file(mask_window_state *s)
{
    const shape_file_type *t = find_shape_file_type(s->current_kind);
    if (!t)
        return true;
    char16_t path[path_buffer_size] = u"";
    if (open_file_dialog(path, path_buffer_size, t->filter, t->pattern, t->folder, t->load_title))
        return true;
    if (read_mask_shape_file(path, t->kind, s))
    {
        if (t->load_error)
            report_error(t->load_error);
        return true;
    }
    refresh_mask_panel(s);
    if (mask_frame_hooks.invalidate_input_pane)
        mask_frame_hooks.invalidate_input_pane();
    show_run_bar(s);
    set_run_button_active(s, true);
    // Marked as pending only while auto update is off.
    s->pending = !s->auto_update;
    return false;
}
