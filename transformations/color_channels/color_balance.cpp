// Color Balance: removes a colour cast by scaling each channel so that one colour (the image's
// white, a probed or picked colour, or a point dragged on the channel graph) becomes another
// (the grey of its luma, pure white or any colour).  The amount and its mask blend the result
// with the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/split_preview.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct color_balance_settings
{
    amount_settings amount;
    int32_t white;           // 0 None, 1 Auto, 2 Auto - Full Range, 3 Custom
    int32_t white_threshold; // 0 Low, 1 Medium, 2 High
    int32_t probesize;       // 0..4: 1x1 .. 9x9
    // Red first, 0..255. Outside Custom this and destination are derived values, overwritten by
    // apply_white_mode whenever the settings are reset, parsed or refreshed.
    int32_t source[3];       // R, G, B: the colour removed
    int32_t destination[3];  // the colour added
    // Not keys: the white estimate of the input the settings are read against, made once per
    // input and threshold.
    const pixel_buffer *input;
    // Holds a result while estimated is set, and counts as current only if estimated_threshold
    // still equals white_threshold.
    int32_t estimate[3];
    int32_t estimated_threshold;
    uint8_t estimated;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int balance_white_list_id = 107;

// Byte offsets let the schema code reach each field through the untyped settings pointer; the
// macro is dropped again right after the table.
#define BALANCE_FIELD(name) offsetof(color_balance_settings, name)
// One table serves defaults, parsing, writing and the controls, so a key added here takes part in
// all four. The white entry has to stay first, because create_color_balance_controls places its
// popup as color_balance_keys[0]. Its max of 3 matches the four names in the label, and those list
// positions are the values that apply_white_mode tests.
constexpr setting_key color_balance_keys[] = {
    {.name = u"white",
     .kind = key_kind::choice,
     .offset = BALANCE_FIELD(white),
     .max = 3,
     .fallback = 1,
     .control = key_control::popup,
     .control_id = balance_white_list_id,
     .label = u"White:\0None\0Auto\0Auto - Full Range\0Custom\0\u0001"},
    {.name = u"white_threshold", .kind = key_kind::choice, .offset = BALANCE_FIELD(white_threshold), .max = 2},
    {.name = u"probesize", .kind = key_kind::choice, .offset = BALANCE_FIELD(probesize), .max = 4, .fallback = 2},
    {.name = u"wsrc", .kind = key_kind::color, .offset = BALANCE_FIELD(source), .fallback = 0xFFFFFF},
    {.name = u"wdst", .kind = key_kind::color, .offset = BALANCE_FIELD(destination), .fallback = 0xFFFFFF},
};
#undef BALANCE_FIELD

// The average of the brightest samples, by the threshold's share; white when there are none.
void estimate_balance_white(color_balance_settings *s)
{
    // The threshold is compared here, while a change of input is signalled by clearing the flag
    // elsewhere. Repeated refreshes therefore don't scan the image again.
    if (s->estimated && s->estimated_threshold == s->white_threshold)
        return;
    // The estimator works on the settings of another transformation, so a temporary one carries
    // the threshold in and the colour out in remove.
    levels_and_color_settings probe{};
    probe.awb_thresh = s->white_threshold;
    probe.remove[0] = probe.remove[1] = probe.remove[2] = 255;
    // With no input the 255s set above stand as the estimate and are cached too, which makes the
    // balance an identity until an input is bound and the flag cleared.
    if (s->input)
        estimate_white_balance(s->input, &probe);
    for (int c = 0; c < 3; c++)
        s->estimate[c] = probe.remove[c];
    s->estimated_threshold = s->white_threshold;
    s->estimated = 1;
}

// Source and destination from the white mode; Custom keeps the stored colours, so only it
// replays the same colours on another input.
void apply_white_mode(color_balance_settings *s)
{
    // The stored colours may come from a probe, a picker, a dragged marker or parsed keys, and
    // deriving them again would lose them.
    if (s->white == 3)
        return;
    // None makes both colours white, so every table entry becomes i * 255 / 255 = i and the image
    // is unchanged.
    if (s->white == 0)
    {
        for (int c = 0; c < 3; c++)
            s->source[c] = s->destination[c] = 255;
        return;
    }
    estimate_balance_white(s);
    // Auto aims at the grey with the estimate's own luma, which takes out the cast and roughly
    // keeps the brightness. Full Range aims at 255, so the estimate is stretched to white: a red
    // estimate of 200 sends 200 to 255 and 100 to 100 * 255 / 200 = 127.
    const int gray = s->white == 1 ? get_luma8(s->estimate[0], s->estimate[1], s->estimate[2]) : 255;
    for (int c = 0; c < 3; c++)
    {
        s->source[c] = s->estimate[c];
        s->destination[c] = gray;
    }
}

// Notices a new input by its address alone. A caller whose buffer may hold new pixels at the same
// address has to clear estimated itself, as the input_replaced_message case does.
void bind_color_balance_input(void *settings, const pixel_buffer *working_input)
{
    auto *s = static_cast<color_balance_settings *>(settings);
    if (s->input != working_input)
        s->estimated = 0;
    s->input = working_input;
}

void set_color_balance_defaults(void *settings)
{
    // The default mode is Auto, so the white fallbacks of wsrc and wdst are replaced at once by
    // the estimate and its grey. The mode has to be applied after the schema has written the
    // fields, or the fallbacks would remain.
    set_schema_defaults<color_balance_keys>(settings);
    apply_white_mode(static_cast<color_balance_settings *>(settings));
}

// Returns the schema parser's verdict unchanged, true meaning rejected. The mode is applied after
// all keys are read, so wsrc and wdst take effect with white set to Custom and are overwritten in
// the other modes, whatever the order of the keys.
bool parse_color_balance_keys(void *settings, int count, const char16_t *const *tokens)
{
    const bool rejected = parse_schema_keys<color_balance_keys>(settings, count, tokens);
    apply_white_mode(static_cast<color_balance_settings *>(settings));
    return rejected;
}

// ---- preparation -----------------------------------------------------------------------------

struct color_balance_tables
{
    // The 16-bit tables take 3 * 65536 * 2 = 393216 bytes, so the struct is kept on the heap, and
    // they are filled only for 48-bit input.
    uint8_t lut8[3][256]; // R, G, B
    uint16_t lut16[3][65536];
};

// A source channel of 0 maps the whole channel to full scale.  8 bits truncate, 16 bits round.
void build_balance_lut8(uint8_t *table, int source, int destination)
{
    // With source 200 and destination 180, entry 100 becomes 18000 / 200 = 90 and entry 200
    // becomes exactly 180. With source 100 and destination 200, entries from 128 up exceed 255 and
    // are clamped. The zero test also keeps the division from failing.
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(source == 0 ? 255 : clamp_u8(i * destination / source));
}

void build_balance_lut16(uint16_t *table, int source, int destination)
{
    // The settings are 8-bit, so both colours are widened to the 16-bit scale first. The clamps
    // keep the table index within 0..255.
    const double from = bit_depth_8_to_16[clamp_u8(source)], to = bit_depth_8_to_16[clamp_u8(destination)];
    for (int i = 0; i < 65536; i++)
    {
        // Computed in double because to * i can reach 65535 * 65535, which doesn't fit a 32-bit
        // int.
        const double v = from == 0 ? 65535 : to * i / from;
        // The limits are tested before rounding, so the conversion to uint16_t cannot wrap.
        table[i] = uint16_t(v <= 0 ? 0 : v >= 65535 ? 65535 : round_to_int(v));
    }
}

// The 8-bit tables answer for both depths. For colours within 0..255, entry i = source holds
// exactly the destination, so a channel whose two colours differ shows up here. Equal nonzero
// colours give an identity in the 16-bit tables as well. A source of 0 fails at entry 0, which
// holds 255.
bool is_identity_balance(const color_balance_tables *t)
{
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            if (t->lut8[c][i] != i)
                return false;
    return true;
}

// ---- row kernel ------------------------------------------------------------------------------

struct color_balance_kernel
{
    // Shared with process_color_balance, which refuses other input types before a row is run.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const color_balance_tables *t;

    // One table lookup per sample; the sample type picks the table set. T covers the full index
    // range of its table, 256 or 65536 entries, so no bounds check is needed.
    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        const T *red, *green, *blue;
        if constexpr (sizeof(T) == 1)
            red = t->lut8[0], green = t->lut8[1], blue = t->lut8[2];
        else
            red = t->lut16[0], green = t->lut16[1], blue = t->lut16[2];
        // Pixels are stored blue, green, red while the tables are ordered red, green, blue, hence
        // the crossed indices.
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            out[0] = blue[in[0]], out[1] = green[in[1]], out[2] = red[in[2]];
    }
};

// ---- process ---------------------------------------------------------------------------------

struct color_balance_state
{
    // Allocated by the first process call and kept for later ones until free_color_balance_state.
    color_balance_tables *tables;
};

// Returns 1 when the input type is refused or memory runs out. The tables are rebuilt on each call
// because the colours may have changed since the last one; only the allocation is reused.
uint8_t process_color_balance(transformation_run *run)
{
    if (refuse_input_type(run, color_balance_kernel::types))
        return 1;
    auto *s = static_cast<color_balance_settings *>(run->settings);
    auto *state = static_cast<color_balance_state *>(run->state);
    if (!state->tables)
        state->tables = static_cast<color_balance_tables *>(std::malloc(sizeof(color_balance_tables)));
    color_balance_tables *t = state->tables;
    if (!t)
        return 1;
    for (int c = 0; c < 3; c++)
    {
        // Built for 48-bit input too, since is_identity_balance reads these tables whatever the
        // depth.
        build_balance_lut8(t->lut8[c], s->source[c], s->destination[c]);
        // Filling 65536 entries per channel is skipped for 24-bit input, whose kernel doesn't read
        // them.
        if (run->working_input->type == pixel_type_rgb48)
            build_balance_lut16(t->lut16[c], s->source[c], s->destination[c]);
    }
    // The kernel writes all three samples of each pixel, which is what writes_every_sample
    // promises; a kernel that skipped samples would have to drop it.
    return process_rows(run, color_balance_kernel{t}, {.neutral = is_identity_balance(t), .writes_every_sample = true});
}

// Works when nothing was allocated, as free accepts null. Clearing the pointer makes a later
// process call allocate again instead of using freed memory.
void free_color_balance_state(transformation_run *run)
{
    auto *state = static_cast<color_balance_state *>(run->state);
    std::free(state->tables);
    state->tables = nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_balance_steps = {
    .command = u"color_balance",
    .title = u"Color Balance",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(color_balance_settings),
    .state_size = sizeof(color_balance_state),
    .default_display = 2,
    .bind_input = bind_color_balance_input,
    .convert_input = promote_to_color,
    .set_defaults = set_color_balance_defaults,
    .parse_keys = parse_color_balance_keys,
    .process = process_color_balance,
    .free_state = free_color_balance_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int balance_add_picker_id = 101;
// The id a picker is opened with comes back in wparam of its colour and close messages and tells
// which of the two colours is meant.
constexpr int balance_remove_picker_id = 102;
constexpr int balance_hover_timer_id = 103;
// The probe size is the command id minus this base, and the threshold below works the same way, so
// both ranges have to stay contiguous and apart.
constexpr int balance_menu_probe_size = 201; // .. 205
constexpr int balance_menu_threshold = 206;  // .. 208
// Shares the drag field with the channel numbers 0..2, so it has to lie outside them.
constexpr int balance_drag_split = 99;
constexpr int balance_probe_either_pane = 2;

struct color_balance_window_state
{
    // Null while the picker is closed; open_balance_picker relies on that to keep one window per
    // colour.
    HWND remove_picker, add_picker;
    int32_t hover;   // -1 none, 0 Remove, 1 Add
    int32_t drag;    // -1 none, 0..2 a channel's marker, 99 the split line
    uint8_t pressed; // a press that previews at its release
    // split_start_x is the position the layout chose and sets the left limit when the line is
    // dragged. handle_y is half the client height and follows WM_SIZE.
    int32_t split_x, split_start_x, handle_y;
    // Client coordinates, set once with the controls and used for both painting and hit testing.
    RECT remove_box, add_box;
    int32_t labels_y;
};

color_balance_settings *color_balance_settings_of(transformation_window *w)
{
    return static_cast<color_balance_settings *>(w->run.settings);
}

// Null until the controls are created and again after WM_DESTROY, so entry points that may run
// outside that span test it first.
color_balance_window_state *balance_state_of(transformation_window *w)
{
    return static_cast<color_balance_window_state *>(w->own);
}

// The graph fills the client area right of the split line, one spacing in from each side. It is
// computed afresh for painting and for hit testing, so both follow the current size and split.
RECT balance_plot_rect(transformation_window *w)
{
    RECT client{};
    GetClientRect(w->window, &client);
    const int s = w->font.spacing;
    const int left = balance_state_of(w)->split_x + s;
    RECT plot{left, s, client.right - s, client.bottom - s};
    // At least one pixel each way, because color_balance_mouse_move divides by the width and
    // height.
    if (plot.right <= plot.left)
        plot.right = plot.left + 1;
    if (plot.bottom <= plot.top)
        plot.bottom = plot.top + 1;
    return plot;
}

// Puts the marker at source across and destination up. With a plot 255 pixels each way, source 200
// and destination 180 lie 200 pixels from the left and 75 from the top. For a nonzero source this
// point is on the channel's curve, since the table maps source to destination exactly.
void balance_marker_point(const RECT &plot, const color_balance_settings *s, int c, int *x, int *y)
{
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    *x = plot.left + width * clamp_u8(s->source[c]) / 255;
    *y = plot.top + (255 - clamp_u8(s->destination[c])) * height / 255;
}

void draw_balance_grid(transformation_window *w, HDC dc, const RECT &plot)
{
    RECT client{};
    GetClientRect(w->window, &client);
    // Covers the margins around the plot too. Most repaints are requested without erasing, so this
    // fill is what removes the previous curves and markers.
    RECT area{plot.left, 0, client.right, client.bottom};
    fill_rect_color(dc, &area, RGB(128, 128, 128));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(160, 160, 160));
    HGDIOBJ old = SelectObject(dc, pen);
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    // Nine lines each way mark the eighths, both borders included.
    for (int i = 0; i <= 8; i++)
    {
        MoveToEx(dc, plot.left, plot.top + height * i / 8, nullptr);
        LineTo(dc, plot.right, plot.top + height * i / 8);
        MoveToEx(dc, plot.left + width * i / 8, plot.top, nullptr);
        LineTo(dc, plot.left + width * i / 8, plot.bottom);
    }
    // Of the two diagonals, the one from bottom left to top right is where a channel without any
    // change lies.
    MoveToEx(dc, plot.left, plot.top, nullptr);
    LineTo(dc, plot.right, plot.bottom);
    MoveToEx(dc, plot.left, plot.bottom, nullptr);
    LineTo(dc, plot.right, plot.top);
    // The pen has to leave the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void draw_cast_swatches(transformation_window *w, HDC dc)
{
    const color_balance_settings *s = color_balance_settings_of(w);
    const color_balance_window_state *ws = balance_state_of(w);
    const int sp = w->font.spacing;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    const RECT *boxes[2] = {&ws->remove_box, &ws->add_box};
    const char16_t *labels[2] = {u"Remove", u"Add"};
    const int32_t *colors[2] = {s->source, s->destination};
    for (int i = 0; i < 2; i++)
    {
        // The label sits in the strip between labels_y and the top of its box, centred on the box.
        RECT label{boxes[i]->left, ws->labels_y, boxes[i]->right, boxes[i]->top};
        DrawTextW(dc, labels[i], -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        draw_frame_rect(dc, boxes[i], int32_t(RGB(255, 255, 255)), 0, 1);
        // The swatch is inset so that the outer frame stays visible around the colour.
        RECT inner{boxes[i]->left + 2 * sp, boxes[i]->top + 2 * sp, boxes[i]->right - 2 * sp,
                   boxes[i]->bottom - 2 * sp};
        draw_frame_rect(dc, &inner,
                        int32_t(RGB(clamp_u8(colors[i][0]), clamp_u8(colors[i][1]), clamp_u8(colors[i][2]))), 0, 1);
    }
    SelectObject(dc, old_font);
}

void draw_balance_curves(transformation_window *w, HDC dc, const RECT &plot)
{
    const color_balance_settings *s = color_balance_settings_of(w);
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    const COLORREF pens[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int c = 0; c < 3; c++)
    {
        uint8_t table[256];
        // Uses the same builder as the processing, so the curve shows the real 8-bit mapping,
        // clamped parts included.
        build_balance_lut8(table, s->source[c], s->destination[c]);
        POINT points[256];
        // Window y grows downwards, so the value is flipped to put 255 at the top.
        for (int i = 0; i < 256; i++)
            points[i] = {plot.left + width * i / 255, plot.top + (255 - table[i]) * height / 255};
        HPEN pen = CreatePen(PS_SOLID, w->font.line_width, pens[c]);
        HGDIOBJ old = SelectObject(dc, pen);
        Polyline(dc, points, 256);
        int x, y;
        balance_marker_point(plot, s, c, &x, &y);
        draw_marker(dc, x, y, 1, &w->font);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// The grid fills its background, so it has to be drawn before the curves. BeginPaint and EndPaint
// have to stay paired, or the window would keep asking to be painted.
void paint_color_balance(transformation_window *w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->window, &ps);
    const color_balance_window_state *ws = balance_state_of(w);
    draw_split_line(dc, w->window, ws->split_x, ws->handle_y, &w->font);
    const RECT plot = balance_plot_rect(w);
    draw_balance_grid(w, dc, plot);
    draw_cast_swatches(w, dc);
    draw_balance_curves(w, dc, plot);
    EndPaint(w->window, &ps);
}

// The pickers follow the colours without telling back.
void show_balance_colors(transformation_window *w)
{
    const color_balance_settings *s = color_balance_settings_of(w);
    const color_balance_window_state *ws = balance_state_of(w);
    if (ws->remove_picker)
        set_color_select_color_ex(ws->remove_picker, s->source[0], s->source[1], s->source[2], false);
    if (ws->add_picker)
        set_color_select_color_ex(ws->add_picker, s->destination[0], s->destination[1], s->destination[2], false);
    // No erase is needed, as painting covers the graph and swatches itself, and this avoids
    // flicker.
    InvalidateRect(w->window, nullptr, FALSE);
}

// Called when a colour is set by hand. Without the switch to Custom, the next apply_white_mode
// would replace that colour with a derived one. The popup is set as well, so that it agrees with
// the setting.
void take_custom_white(transformation_window *w)
{
    color_balance_settings_of(w)->white = 3;
    set_popup_list_selection(GetDlgItem(w->window, balance_white_list_id), 3);
}

// Derives the colours first, then shows them, so controls, pickers and graph agree after any
// change to mode, threshold or input.
void refresh_color_balance_controls(transformation_window *w)
{
    if (!balance_state_of(w))
        return;
    apply_white_mode(color_balance_settings_of(w));
    show_schema_controls<color_balance_keys>(w);
    show_balance_colors(w);
}

// Lays out the swatches, the white list and the split line, and sizes the graph. Returns the
// height used below y without the bottom margin, and the width without the side margins through
// the pointer. Returns 0 with the width untouched if the window state can't be allocated.
int create_color_balance_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        // Zeroed memory means closed pickers and no pending press.
        w->own = std::calloc(1, sizeof(color_balance_window_state));
        if (!w->own)
            return 0;
    }
    color_balance_window_state *ws = balance_state_of(w);
    // Zero would mean the Remove box and the red marker, so idle has to be set explicitly.
    ws->hover = ws->drag = -1;
    const int sp = w->font.spacing, bh = w->font.button_height;
    int text = get_text_width(u"Remove", w->window, &w->font);
    const int add_text = get_text_width(u"Add", w->window, &w->font);
    // Both boxes get the width of the longer label.
    text = text > add_text ? text : add_text;
    const int box_width = text + 2 * sp;
    ws->labels_y = y;
    const int box_top = y + bh;
    ws->remove_box = {x, box_top, x + box_width, box_top + 2 * bh};
    ws->add_box = {x + box_width + sp, box_top, x + 2 * box_width + sp, box_top + 2 * bh};
    int list_y = box_top + bh / 2, list_width = 0;
    HWND list = add_key_row(w, ws->add_box.right + sp, &list_y, &list_width, color_balance_keys[0]);
    RECT r{};
    GetWindowRect(list, &r);
    // The list's rectangle is in screen coordinates, but only its width is used, so no conversion
    // is needed here.
    const int column_right = ws->add_box.right + sp + (r.right - r.left);
    // The split line right of the button row and the column, the graph about square beside it.
    RECT amount{};
    GetWindowRect(w->amount, &amount);
    POINT amount_right{amount.right, amount.top};
    // This edge is used as a position, so it has to be brought into client coordinates.
    ScreenToClient(w->window, &amount_right);
    // The split takes the largest of three candidates. With wide_field_width 200, spacing 4, the
    // amount control ending at 220 and the column at 190, they are 208, 224 and 194, so the split
    // is at 224.
    int split = w->font.wide_field_width + 2 * sp;
    for (int edge : {int(amount_right.x) + sp, column_right + sp})
        split = edge > split ? edge : split;
    ws->split_x = ws->split_start_x = split;
    const int client_width = split + w->font.wide_field_width + 3 * sp;
    // The height fits the swatches or the graph, whichever needs more.
    int client_height = int(ws->remove_box.bottom) + sp;
    if (w->font.wide_field_width + 2 * sp > client_height)
        client_height = w->font.wide_field_width + 2 * sp;
    ws->handle_y = client_height / 2;
    *width = client_width - 2 * x;
    set_probe_owner(w->window, clamp_int(color_balance_settings_of(w)->probesize, 0, 4), balance_probe_either_pane);
    refresh_color_balance_controls(w);
    return client_height - sp - y;
}

// The check marks come from the current settings, and each id is its base plus the index that the
// WM_COMMAND case subtracts again.
void extend_color_balance_menu(transformation_window *w, HMENU menu)
{
    const color_balance_settings *s = color_balance_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const thresholds[] = {u"Low White Threshold", u"Medium White Threshold", u"High White Threshold"};
    for (int i = 0; i < 3; i++)
        AppendMenuW(menu, MF_STRING | (s->white_threshold == i ? MF_CHECKED : 0), UINT_PTR(balance_menu_threshold + i),
                    thresholds[i]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const probes[] = {u"1x1 Color Probe", u"3x3 Color Probe", u"5x5 Color Probe", u"7x7 Color Probe",
                                      u"9x9 Color Probe"};
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(balance_menu_probe_size + i),
                    probes[i]);
}

// Unpacks a colour with red in the low byte: 0xC8B4A0 gives red 160, green 180, blue 200. Returns
// false when nothing changed, so the caller can leave the mode alone.
bool set_balance_color(int32_t *rgb, LPARAM color)
{
    const int32_t r = int32_t(color & 255), g = int32_t((color >> 8) & 255), b = int32_t((color >> 16) & 255);
    if (rgb[0] == r && rgb[1] == g && rgb[2] == b)
        return false;
    rgb[0] = r, rgb[1] = g, rgb[2] = b;
    return true;
}

bool color_balance_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_balance_settings *s = color_balance_settings_of(w);
    color_balance_window_state *ws = balance_state_of(w);
    if (!ws)
        return false;
    switch (message)
    {
    case control_clicked_message:
        // A click takes the probe back if another window has become its owner since.
        if (!is_probe_owner(w->window))
            set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), balance_probe_either_pane);
        return false;
    case input_replaced_message:
        bind_color_balance_input(s, w->run.working_input);
        // Binding compares addresses only, so the flag is cleared here to force a new estimate
        // even when the buffer is the same object.
        s->estimated = 0;
        refresh_color_balance_controls(w);
        return false;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (id >= balance_menu_threshold && id < balance_menu_threshold + 3)
        {
            // The refresh finds that the cached threshold no longer matches and estimates again in
            // the Auto modes; None and Custom keep their colours.
            s->white_threshold = id - balance_menu_threshold;
            refresh_color_balance_controls(w);
            return true;
        }
        if (id >= balance_menu_probe_size && id < balance_menu_probe_size + 5)
        {
            s->probesize = id - balance_menu_probe_size;
            // Affects later probes; the colours already chosen stay as they are, so the case falls
            // through to false.
            set_probe_size(s->probesize);
        }
        return false;
    }
    case popup_list_changed_message:
        if (int(wparam) != balance_white_list_id || int32_t(lparam) == s->white)
            return false;
        s->white = clamp_int(int(lparam), 0, 3);
        // Choosing Custom keeps the colours last derived, which then serve as the starting point
        // for changes by hand.
        apply_white_mode(s);
        show_balance_colors(w);
        return true;
    case probe_down_message:
    {
        const auto *event = reinterpret_cast<const probe_event *>(wparam);
        if (!event)
            return false;
        // The probe reports 16-bit channels, while the settings hold 8-bit ones.
        const int32_t picked[3] = {bit_depth_16_to_8[clamp_u16(event->red)], bit_depth_16_to_8[clamp_u16(event->green)],
                                   bit_depth_16_to_8[clamp_u16(event->blue)]};
        // Probing the colour that is already removed changes neither the mode nor the destination.
        if (picked[0] == s->source[0] && picked[1] == s->source[1] && picked[2] == s->source[2])
            return false;
        // The probed colour becomes the grey of its own luma, so the cast goes and the brightness
        // stays about the same.
        const int gray = get_luma8(picked[0], picked[1], picked[2]);
        for (int c = 0; c < 3; c++)
            s->source[c] = picked[c], s->destination[c] = gray;
        take_custom_white(w);
        show_balance_colors(w);
        return true;
    }
    case color_changed_message:
        if (int(wparam) == balance_remove_picker_id || int(wparam) == balance_add_picker_id)
        {
            if (!set_balance_color(int(wparam) == balance_remove_picker_id ? s->source : s->destination, lparam))
                return false;
            take_custom_white(w);
            InvalidateRect(w->window, nullptr, FALSE);
        }
        return true;
    case color_picker_closed_message:
        if (int(wparam) == balance_remove_picker_id)
            ws->remove_picker = nullptr;
        else if (int(wparam) == balance_add_picker_id)
            ws->add_picker = nullptr;
        return false;
    default: return false;
    }
}

void stop_balance_hover(transformation_window *w)
{
    color_balance_window_state *ws = balance_state_of(w);
    KillTimer(w->window, balance_hover_timer_id);
    hide_popup_help();
    // The hover capture is given up, but not one that belongs to a drag in progress.
    if (ws->hover != -1 && ws->drag == -1 && GetCapture() == w->window)
        ReleaseCapture();
    ws->hover = -1;
}

// Tests a square, not a circle, with the edge excluded: a radius of 8 accepts offsets from -7 to
// 7.
bool is_near(int x, int y, int px, int py, int radius)
{
    return std::abs(x - px) < radius && std::abs(y - py) < radius;
}

void open_balance_picker(transformation_window *w, bool remove)
{
    const color_balance_settings *s = color_balance_settings_of(w);
    color_balance_window_state *ws = balance_state_of(w);
    HWND *picker = remove ? &ws->remove_picker : &ws->add_picker;
    if (*picker)
        return;
    const int32_t *rgb = remove ? s->source : s->destination;
    *picker =
        open_color_select(remove ? u"Remove Highlight Cast" : u"Add Highlight Cast", w->window,
                          remove ? balance_remove_picker_id : balance_add_picker_id, rgb[0], rgb[1], rgb[2], 1, 2);
}

// Hit tests in a fixed order: split handle, the two boxes, then the markers. Where markers
// overlap, the first channel wins, so with None, where all three share the top right corner, red
// is the one picked up.
void color_balance_button_down(transformation_window *w, int x, int y)
{
    color_balance_settings *s = color_balance_settings_of(w);
    color_balance_window_state *ws = balance_state_of(w);
    // Has to run before a drag starts, because it releases the capture only while no drag is set.
    stop_balance_hover(w);
    const int radius = w->font.half_button_size;
    const POINT p{x, y};
    if (is_near(x, y, ws->split_x, ws->handle_y, radius))
        ws->drag = balance_drag_split;
    else if (PtInRect(&ws->remove_box, p))
    {
        open_balance_picker(w, true);
        take_custom_white(w);
        ws->pressed = 1;
    }
    else if (PtInRect(&ws->add_box, p))
    {
        open_balance_picker(w, false);
        ws->pressed = 1;
    }
    else
    {
        const RECT plot = balance_plot_rect(w);
        for (int c = 0; c < 3; c++)
        {
            int mx, my;
            balance_marker_point(plot, s, c, &mx, &my);
            if (!is_near(x, y, mx, my, radius))
                continue;
            ws->drag = c;
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // Open pickers are hidden while a marker moves; color_balance_button_up shows them
            // again with the new colours.
            for (HWND picker : {ws->remove_picker, ws->add_picker})
                if (picker)
                    ShowWindow(picker, SW_HIDE);
            take_custom_white(w);
            break;
        }
    }
    // With the capture, moves and the release still arrive when the pointer leaves the window, so
    // a drag can't be left hanging.
    if (ws->drag != -1)
        SetCapture(w->window);
}

void color_balance_mouse_move(transformation_window *w, int x, int y)
{
    color_balance_settings *s = color_balance_settings_of(w);
    color_balance_window_state *ws = balance_state_of(w);
    const int sp = w->font.spacing;
    RECT client{};
    GetClientRect(w->window, &client);
    if (ws->drag == balance_drag_split)
    {
        // The left limit protects the controls and the right one leaves room for the graph.
        ws->split_x = clamp_int(x, ws->split_start_x + 2 * sp, int(client.right) - w->font.wide_field_width - 2 * sp);
        RECT r{};
        GetWindowRect(w->amount, &r);
        // The amount control keeps its height and stretches with the split line.
        SetWindowPos(w->amount, nullptr, 0, 0, ws->split_x - 2 * sp, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(w->window, nullptr, TRUE);
        return;
    }
    if (ws->drag >= 0 && ws->drag < 3)
    {
        const RECT plot = balance_plot_rect(w);
        // The reverse of balance_marker_point, clamped so that a pointer outside the plot stops at
        // its edge. In a plot 200 wide, 150 pixels from the left gives 150 * 255 / 200 = 191.
        s->source[ws->drag] = clamp_u8((x - int(plot.left)) * 255 / int(plot.right - plot.left));
        // Measured from the top, where the value is 255. In a plot 200 high, 100 pixels down gives
        // -127 + 255 = 128, and the bottom gives 0.
        s->destination[ws->drag] = clamp_u8((int(plot.top) - y) * 255 / int(plot.bottom - plot.top) + 255);
        take_custom_white(w);
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    const POINT p{x, y};
    const int box = PtInRect(&ws->remove_box, p) ? 0 : PtInRect(&ws->add_box, p) ? 1 : -1;
    // Acts on a change of box only, so moving about inside one box doesn't restart the delay.
    if (box != ws->hover)
    {
        stop_balance_hover(w);
        if (box != -1)
        {
            ws->hover = box;
            SetTimer(w->window, balance_hover_timer_id, 1000, nullptr);
            // The capture keeps moves coming after the pointer has left the window, so the end of
            // the hover is noticed.
            SetCapture(w->window);
        }
    }
    const int radius = w->font.half_button_size;
    // Tested in the same order as in color_balance_button_down, so the cursor announces what a
    // press would grab.
    if (is_near(x, y, ws->split_x, ws->handle_y, radius))
    {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
    }
    const RECT plot = balance_plot_rect(w);
    for (int c = 0; c < 3; c++)
    {
        int mx, my;
        balance_marker_point(plot, s, c, &mx, &my);
        if (is_near(x, y, mx, my, radius))
        {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return;
        }
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// A release ends a drag or a press on a box, and the image follows.
void color_balance_button_up(transformation_window *w)
{
    color_balance_window_state *ws = balance_state_of(w);
    const bool marker = ws->drag >= 0 && ws->drag < 3;
    const bool was_split = ws->drag == balance_drag_split;
    const bool pressed = ws->pressed != 0;
    // A press on an empty spot started nothing, so its release needs no preview.
    if (ws->drag == -1 && !pressed)
        return;
    ws->drag = -1;
    ws->pressed = 0;
    for (HWND picker : {ws->remove_picker, ws->add_picker})
        if (picker)
            ShowWindow(picker, SW_SHOWNOACTIVATE);
    show_balance_colors(w);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (GetCapture() == w->window)
        ReleaseCapture();
    // Moving the split line changes the layout but not the image, so it causes no preview.
    if (marker || pressed || !was_split)
        preview_transformation(w);
}

bool color_balance_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    color_balance_window_state *ws = balance_state_of(w);
    if (!ws)
        return false;
    *result = 0;
    // The casts keep the sign. Under capture the pointer may be left of or above the window, and
    // 0xFFFB has to read as -5, not 65531.
    const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
    switch (message)
    {
    case WM_PAINT:
        if (IsIconic(w->window))
            return false;
        paint_color_balance(w);
        return true;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED)
            return false;
        // For WM_SIZE the high word is the new client height.
        ws->handle_y = int(HIWORD(lparam)) / 2;
        if (w->amount)
        {
            RECT r{};
            GetWindowRect(w->amount, &r);
            SetWindowPos(w->amount, nullptr, 0, 0, ws->split_x - 2 * w->font.spacing, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        InvalidateRect(w->window, nullptr, TRUE);
        return true;
    case WM_LBUTTONDOWN: color_balance_button_down(w, x, y); return false;
    case WM_MOUSEMOVE: color_balance_mouse_move(w, x, y); return true;
    case WM_LBUTTONUP: color_balance_button_up(w); return true;
    case WM_TIMER:
        if (wparam != balance_hover_timer_id)
            return false;
        // Window timers repeat, so it is stopped at its first tick and the help appears once per
        // hover.
        KillTimer(w->window, balance_hover_timer_id);
        if (ws->hover != -1)
            show_popup_help(ws->hover == 0 ? u"Select color to remove" : u"Select color to add", w->window, &w->font);
        return true;
    case WM_DESTROY:
        // The hover is stopped and the pickers destroyed while the state still exists, since both
        // steps read it. After own is cleared, the null test at the top turns later messages away.
        stop_balance_hover(w);
        clear_overlay();
        for (HWND picker : {ws->remove_picker, ws->add_picker})
            if (picker)
                DestroyWindow(picker);
        std::free(ws);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

const transformation_window_steps color_balance_window = {
    .steps = &color_balance_steps,
    .class_name = u"color balance",
    .help_topic = 740,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<color_balance_keys>,
    .create_controls = create_color_balance_controls,
    .refresh_controls = refresh_color_balance_controls,
    .extend_settings_menu = extend_color_balance_menu,
    .control_message = color_balance_control_message,
    .window_message = color_balance_window_message,
};

} // namespace

// Ties the menu id to the window table, which leads to the processing steps through its steps
// pointer.
TRANSFORMATION_DESCRIPTOR(color_balance) = describe<color_balance_window>(menu_color_balance);
