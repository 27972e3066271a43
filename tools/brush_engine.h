// The stroke engine every brush tool shares: the brush in force, the undoable history of
// recorded strokes, the rendering of a point as dabs stepped from the last one, the replay of
// the history from the input, and the stroke entries of the settings text.  A tool adds its
// pixel operation and its keys through a brush_tool_kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/amount_settings.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"
#include "tools/brush_settings.h"
#include "tools/stroke_list.h"

struct brush_engine;
struct image;

// Where a stroke of a source tool (Clone, Detail) copies from: the source image (-1 the own
// input, else the extra input), the source point and the cursor when its first dab fell.
struct stroke_source
{
    int32_t index = -1;
    int32_t x = 0, y = 0;
    int32_t target_x = 0, target_y = 0;
};

// One recorded stroke: the brush as the sliders set it (pressure is applied again per point on
// replay), the tool's extras and the image positions (column, row from the bottom).
struct brush_stroke
{
    brush_settings brush;
    int32_t probe_size = 2;
    int32_t blur_radius = 0;
    int32_t apply_to = 0;  // the Levels and Color Tool's "Apply To:" and its threshold
    double threshold = 32;
    std::vector<double> x, y;
    std::vector<double> pressure; // empty when the stroke ignored pressure
    stroke_source source;
};

// What a tool is to the engine.
struct brush_tool_kind
{
    const char16_t *command;
    const char16_t *version_title; // names the tool in the version warning
    const char16_t *progress_title;
    const char16_t *size_question; // asked when strokes meet an image of another size
    // Smudge and the Blur Tool only anchor the stroke at its first point.
    bool first_point_anchors;
    // Stamps the tip centred on (cx, cy) into the layer and the output; (dx, dy) is the
    // segment the dab was stepped along.
    void (*stamp)(brush_engine *e, int32_t cx, int32_t cy, int32_t dx, int32_t dy);
    // The header's keys before nstrokes, the tool's brush keys after it, and its stroke entry.
    void (*write_brush_keys)(const brush_engine *e, std::u16string *text);
    void (*write_entry)(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text);
    // Reads entry index into s (false when no form of it is present); reads the header's
    // brush keys into the engine.
    bool (*parse_entry)(brush_engine *e, int count, const char16_t *const *tokens, int32_t index, brush_stroke *s);
    void (*parse_brush_keys)(brush_engine *e, int count, const char16_t *const *tokens);
    brush_settings defaults;
    // The version the tool's lines carry, and keys its header writes before nstrokes.
    int32_t version = 0;
    void (*write_lead_keys)(const brush_engine *e, std::u16string *text) = nullptr;
    // A tool that keeps buffers of its own beside the layer: it readies the layer and the output
    // for a replay from the input (true on failure), names the image the output is blended
    // with, and frees its data with the engine.
    bool (*prepare)(brush_engine *e) = nullptr;
    const pixel_buffer *(*blend_input)(const brush_engine *e) = nullptr;
    void (*free_data)(brush_engine *e) = nullptr;
    // A tool that reads every version skips the warning.
    bool skips_version_check = false;
    // The warning for a version that is not a number, with the token for %s; null: the common one.
    const char16_t *invalid_version_text = nullptr;
    // The header writes nstrokes before display; the brush-only line keeps entry 0.
    bool nstrokes_first = false;
    bool brush_only_keeps_first = false;
    int32_t default_blur_radius = 0;
    // Strokes carry a source (stroke_source); stroke_begins runs before a stroke's first dab,
    // drawn or replayed, once the source fields are set.
    bool has_source = false;
    void (*stroke_begins)(brush_engine *e) = nullptr;
};

struct brush_engine
{
    const brush_tool_kind *kind = nullptr;
    image *img = nullptr;                  // the image whose line is written, may be null
    const pixel_buffer *input = nullptr;   // the working input
    pixel_buffer *output = nullptr;        // the image's own pixels
    pixel_buffer layer{};                  // every applied stroke at full strength
    amount_settings amount = default_amount_settings;
    int32_t display = 1, sync_scroll = 1;
    const pixel_buffer *custom = nullptr; // the custom shape image, or null

    brush_settings brush; // working values: pressure overwrites them point by point
    double base_radius = 10, base_transparency = 0, base_softness = 50, base_spacing = 0.25;
    int32_t probe_size = 2;
    int32_t blur_radius = 0;
    int32_t apply_to = 0;
    double threshold = 32;
    void *data = nullptr; // the tool's own, freed by its kind

    pixel_buffer tip{}, plain_tip{};
    int32_t dab_opacity = 255;
    int32_t last_x = -1, last_y = -1;
    int32_t cursor_x = -99999, cursor_y = -99999;
    bool unchanged = true;

    std::vector<brush_stroke> strokes; // [0] the sentinel: the brush before the first stroke
    size_t current = 0;                // the last applied stroke
    stroke_list points;                // the stroke being drawn

    // Source tools: the present stroke's source, the source point and the offset from the
    // cursor to it, the layer as the stroke began, Detail's blurred input and the dab's
    // source patch.
    stroke_source source;
    int32_t source_x = 0, source_y = 0;
    int32_t offset_x = 0, offset_y = 0;
    pixel_buffer stroke_start{};
    pixel_buffer blurred{};
    int32_t blurred_radius = -1;
    std::vector<uint8_t> patch;
    bool missing_source_told = false;

    // Told the image rectangle (x0, y0, x1, y1 inclusive) of each interactive dab.
    void (*dab_drawn)(brush_engine *e, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = nullptr;
    void *owner = nullptr;

    brush_engine() = default;
    brush_engine(const brush_engine &) = delete;
    brush_engine &operator=(const brush_engine &) = delete;
    ~brush_engine();
};

// Binds the engine to its input and output and sets the tool's defaults; the history holds
// only the sentinel.
void init_brush_engine(brush_engine *e, const brush_tool_kind *kind, image *img, const pixel_buffer *input,
                       pixel_buffer *output);
// The brush and its base values from a record (a loaded brush file, a stroke being replayed).
// The probe radius of the menu's "NxN" size (1 for 1x1 .. 5 for 9x9): 0 .. 4.
inline int32_t brush_probe_radius(const brush_engine *e)
{
    return e->probe_size < 1 ? 0 : e->probe_size > 5 ? 4 : e->probe_size - 1;
}
void set_engine_brush(brush_engine *e, const brush_settings &brush);
bool rebuild_brush_tip(brush_engine *e);

// Applies pressure p (-1: none) to the brush, then paints the dabs from the last dab to the
// cursor.
void brush_to_point(brush_engine *e, double pressure, bool interactive);
// A stroke: begin cuts off the undone strokes and starts a record; each point goes through
// add_stroke_point; finish stores the points into the record.
void begin_brush_stroke(brush_engine *e);
void add_stroke_point(brush_engine *e, int32_t window_x, int32_t window_y, double image_x, double image_y,
                      double pressure, bool interactive);
void finish_brush_stroke(brush_engine *e);
// Paints one record on top of the present buffers.
void replay_brush_stroke(brush_engine *e, const brush_stroke &s);
// Undo and Redo: false when there was nothing to do.  Undo recomputes from the input; Redo
// paints the one stroke on top.
bool undo_brush_stroke(brush_engine *e);
bool redo_brush_stroke(brush_engine *e);
// The layer and the output from the input and every applied stroke; true on failure ("Illegal
// input image type" in the image's error text for types other than gray and RGB 8 and 16).
bool process_brush_strokes(brush_engine *e);
// Re-blends the output from the input and the layer after an amount change.
bool reblend_brush_output(brush_engine *e);

// The settings line: the header, then one entry per stroke up to the current one; brush_only
// writes nstrokes 0 and no entries.
std::u16string write_brush_tool_line(const brush_engine *e, bool brush_only);
// Reads a line into the history without painting (process_brush_strokes paints).  Strokes
// recorded on an image more than one pixel wider or higher ask whether to clear them.
void parse_brush_tool_line(brush_engine *e, int count, const char16_t *const *tokens, bool with_amount,
                           bool brush_only);

// The run entry of every brush tool: parse, process once, free.
uint8_t run_brush_tool(const brush_tool_kind *kind, image *input, image *output, int count, char16_t **tokens);

// Shared pieces of the tools' own text: the key and brush of an "epstroke" entry (radius,
// transparency, softness, spacing, fade, shape, angle, width, mirror, flip) and its reader,
// which returns the index after them; a point list after an entry's fields, and the point
// reader of every entry form (stops at the last token).
void write_entry_brush(std::u16string *text, int32_t index, const brush_settings &brush);
int read_entry_brush(int count, const char16_t *const *tokens, int at, brush_settings *brush);
void write_stroke_points(const brush_engine *e, const brush_stroke &s, std::u16string *text);
bool read_stroke_points(const brush_engine *e, int count, const char16_t *const *tokens, int at, int32_t n,
                        bool with_pressure, brush_stroke *s);
// Finds the entry key made from form (with a %d) and index; at is the key's token.
bool find_stroke_entry(int count, const char16_t *const *tokens, const char16_t *form, int32_t index, int *at);
// The five brush values (radius, transparency, softness, spacing, fade) from index at; returns
// the index after them.
int read_brush_values(int count, const char16_t *const *tokens, int at, brush_settings *brush);
// Shape, width and angle from a packed shape number; mirror and flip 0.
void set_packed_shape(brush_settings *brush, int32_t packed);
// The brush of the older entry forms: the five values, then the packed shape; returns the index
// after them.
int read_packed_brush(int count, const char16_t *const *tokens, int at, brush_settings *brush);
// The form that names entry index, newest first ("pstroke" only when with_pstroke); at is its
// key's token.
enum stroke_entry_form
{
    no_stroke_entry,
    plain_stroke_entry,    // "stroke"
    pressure_stroke_entry, // "pstroke"
    extended_stroke_entry, // "epstroke"
};
stroke_entry_form find_any_stroke_entry(int count, const char16_t *const *tokens, int32_t index, bool with_pstroke,
                                        int *at);
// The brush the tools start from: softness 50, spacing 0.25.
brush_settings make_brush_defaults(double radius, double transparency, double fade);
// The header's brush keys from brush_radius to brush_flip.  With packed_shape a "brush_shape"
// key is the packed number and "brush_shape1" the shape; otherwise "brush_shape" is the shape.
void parse_brush_header_keys(brush_engine *e, int count, const char16_t *const *tokens, bool packed_shape);
// Appends format_text's output in the settings number format.
void append_brush_text(std::u16string *text, const char16_t *format, ...);
// The value at index at of the tokens, when there is one.
bool read_token_double(int count, const char16_t *const *tokens, int at, double *value);
bool read_token_int(int count, const char16_t *const *tokens, int at, int32_t *value);
bool read_token_hex(int count, const char16_t *const *tokens, int at, int32_t *value);

// The amount of a pixel 0..255: the amount, varied by the mask when there is one.
struct dab_amount
{
    int32_t a1 = 255, a2 = 255;
    const pixel_buffer *mask = nullptr;
    // Inline: the stamps ask it at every pixel.
    int at(int32_t x, int32_t y) const
    {
        if (!mask || x >= mask->width || y >= mask->height)
            return a1;
        int m;
        if (mask->type == pixel_type_gray16)
            m = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]];
        else
            m = mask->rows[y][x];
        return mix8_table(a1, a2, m);
    }
};
dab_amount get_dab_amount(const brush_engine *e);
// Where a dab centred at (cx, cy) lies: the tip's bottom-left corner in the image, and the tip
// rows i0..i1 and columns j0..j1 that lie inside the output.
struct dab_placement
{
    int32_t left, bottom, i0, i1, j0, j1;
};
// False when no tip pixel lies inside the output.
inline bool place_dab(const brush_engine *e, int32_t cx, int32_t cy, dab_placement *p)
{
    const int32_t tw = e->tip.width, th = e->tip.height;
    p->left = cx - tw / 2, p->bottom = cy - th / 2;
    p->i0 = std::max(0, -p->bottom), p->i1 = std::min(th - 1, e->output->height - 1 - p->bottom);
    p->j0 = std::max(0, -p->left), p->j1 = std::min(tw - 1, e->output->width - 1 - p->left);
    return p->i0 <= p->i1 && p->j0 <= p->j1;
}

// The tip's weight at tip pixel (i, j) scaled by the dab opacity.
inline int tip_weight(const brush_engine *e, int32_t i, int32_t j)
{
    const int w = e->tip.rows[i][j];
    return e->dab_opacity < 255 ? product_table[size_t(w)][size_t(e->dab_opacity)] : w;
}
