// Rotate-Mirror: the image in one of its eight orientations (turned by quarter turns, mirrored,
// flipped or reflected across a diagonal), chosen directly or derived from the camera
// orientation the readers recorded when they turned the image upright.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/image_bar.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/versioned_file.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/metadata_text.h"
#include "image/orientation.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/geometry.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct rotref_settings
{
    amount_settings amount; // unused: Rotate-Mirror has no amount
    int32_t orientation;    // 0..7, see rotref_primitives
    int32_t batch_reset;    // 1: orientation 0 while a batch runs
    int32_t mode;           // 0 chosen, 1 undo the recorded turn, 2 apply it again
    // The input the automatic modes read the recorded orientation from.
    const pixel_buffer *input;
};

// Both values are stored in settings lines under the mode key, so renumbering them would change
// what saved lines mean.
constexpr int32_t rotref_mode_unrotate = 1;
constexpr int32_t rotref_mode_rerotate = 2;
// The tag where the readers keep the file's orientation when they turn an image upright.
constexpr int32_t recorded_orientation_tag = 42649;

// The orientation codes in order, with the EXIF orientation value of the same transform.
constexpr orientation_operation rotref_primitives[8] = {
    copy_pixel_buffer,          // 1
    rotate_pixel_buffer_90_cw,  // 6
    rotate_pixel_buffer_180,    // 3
    rotate_pixel_buffer_90_ccw, // 8
    mirror_pixel_buffer,        // 2
    transpose_pixel_buffer,     // 5
    flip_pixel_buffer,          // 4
    transverse_pixel_buffer,    // 7
};

// The orientation of an automatic mode from the input's recorded camera orientation; a
// missing or unreadable record keeps the current one.
void apply_rotref_mode(rotref_settings *s, const pixel_buffer *in)
{
    // A chosen orientation is left alone; only the two automatic modes may overwrite it.
    if (s->mode != rotref_mode_unrotate && s->mode != rotref_mode_rerotate)
        return;
    char16_t text[64];
    int recorded = 0;
    // Both helpers return true on failure, and the order matters: text is parsed only after the
    // tag was formatted into it.
    if (!in || format_metadata_tag_value(in, recorded_orientation_tag, text, 64) || parse_int(text, &recorded))
        return;
    const bool undo = s->mode == rotref_mode_unrotate;
    switch (recorded)
    {
    // A recorded 6 is the clockwise quarter turn, code 1 in rotref_primitives, so applying it
    // again gives 1 and undoing it gives the opposite turn, 3. A recorded 8 works the other way
    // round, and 3 is a half turn, which is its own inverse. Other numbers, the mirrored ones
    // included, give 0.
    case 6: s->orientation = undo ? 3 : 1; break;
    case 3: s->orientation = 2; break;
    case 8: s->orientation = undo ? 1 : 3; break;
    default: s->orientation = 0; break;
    }
}

// ---- settings text ---------------------------------------------------------------------------

// An orientation outside the eight reads as the unturned one, so a node never succeeds without
// an image; the other keys read back as they were written.
constexpr setting_key rotref_keys[] = {
    {.name = u"orientation", .offset = offsetof(rotref_settings, orientation), .min = 0, .max = 7},
    {.name = u"batch_reset", .offset = offsetof(rotref_settings, batch_reset), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"mode", .offset = offsetof(rotref_settings, mode), .min = INT32_MIN, .max = INT32_MAX},
};

// Keeps the bare pointer, not a copy of the image. It has to be bound before parse_rotref_keys
// runs, which reads the recorded orientation through it, and bound again when the input changes.
void bind_rotref_input(void *settings, const pixel_buffer *input)
{
    static_cast<rotref_settings *>(settings)->input = input;
}

// The three steps run in order of precedence. Keys are read first, a running batch may then reset
// the orientation, and an automatic mode has the last word. With orientation 2 and batch_reset 1,
// a batch ends at 0 in mode 0, but at 3 in mode 1 when the input records a 6. The result is false
// whatever the tokens hold.
bool parse_rotref_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<rotref_settings *>(settings);
    parse_schema_keys<rotref_keys>(s, count, tokens);
    if (s->batch_reset && batch_running)
        s->orientation = 0;
    apply_rotref_mode(s, s->input);
    return false;
}

// Its own keys, then only the display.
int write_rotref_line(const transformation_window *w, char16_t *out, size_t size)
{
    // The format puts no space between the 0 and the keys, so the key text has to bring its own
    // separator. The orientation written is the current one, even if a mode derived it; reading
    // the line derives it anew from the input bound then.
    char16_t keys[128];
    write_schema_keys<rotref_keys>(w->run.settings, keys, 128);
    return format_text_c(out, size, u"rotref 0%s display %d", keys, w->run.display);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_rotref(transformation_run *run)
{
    // The mode plays no part here, because parsing or the window has already resolved it into
    // orientation.
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Guards the table index. Unlike the settings text, where an orientation out of range reads as
    // 0, a stray 9 here becomes 7.
    const int32_t orientation = std::clamp(static_cast<rotref_settings *>(run->settings)->orientation, 0, 7);
    return rotref_primitives[orientation](in, run->output) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps rotref_steps = {
    .command = u"rotref",
    .title = u"Rotate-Mirror",
    .version_title = u"Rotate/Reflect",
    .settings_version = 0,
    .settings_size = sizeof(rotref_settings),
    .bind_input = bind_rotref_input,
    .set_defaults = set_schema_defaults<rotref_keys>,
    .parse_keys = parse_rotref_keys,
    .process = process_rotref,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

int32_t turn_rotref_orientation(int32_t button, int32_t orientation)
{
    // Each row applies its button's operation after the current orientation.
    static constexpr int32_t after[4][8] = {
        {1, 2, 3, 0, 7, 4, 5, 6}, // rotate clockwise
        {3, 0, 1, 2, 5, 6, 7, 4}, // rotate counter-clockwise
        {4, 5, 6, 7, 0, 1, 2, 3}, // reflect left to right
        {6, 7, 4, 5, 2, 3, 0, 1}, // reflect top to bottom
    };
    // An unknown button or orientation falls back to the unturned image instead of indexing
    // outside the table.
    if (button < 0 || button > 3 || orientation < 0 || orientation > 7)
        return 0;
    // Turning clockwise from 0 runs 1, 2, 3 and back to 0, but from the mirrored code 4 it runs 7,
    // 6, 5 and back to 4, because a mirror reverses the sense of later turns. That is why a table
    // is used and not an addition modulo 4.
    return after[button][orientation];
}

// ---- window ----------------------------------------------------------------------------------

namespace
{

// Identifies the bar in image_bar_click_message; the numbers below it are menu commands and arrive
// through WM_COMMAND.
constexpr int rotation_bar_id = 100;
constexpr int rotref_command_batch_reset = 101;
constexpr int command_manual = 200;
constexpr int command_unrotate = 201;
constexpr int command_rerotate = 202;

// Window state held in w->own from create_rotref_controls until WM_DESTROY. It comes from calloc
// and goes with free, so no constructor or destructor runs and the thumbnails have to be cleared
// and freed by hand. Both arrays are indexed by orientation code.
struct rotref_window
{
    transformation_window *w;
    HWND bar;
    pixel_buffer thumbnails[8];
    RECT squares[8];
};

// Null before the controls are created and again after WM_DESTROY, so callers that can run at
// those times test it.
rotref_window *rotref_of(transformation_window *w)
{
    return static_cast<rotref_window *>(w->own);
}

rotref_settings *rotref_settings_of(transformation_window *w)
{
    return static_cast<rotref_settings *>(w->run.settings);
}

// Also runs on buffers that are cleared or already freed, since each rebuild of the thumbnails
// starts here.
void free_rotref_thumbnails(rotref_window *rw)
{
    for (pixel_buffer &b : rw->thumbnails)
        free_pixel_buffer(&b);
}

// The input fitted to a square, then turned into each orientation.
void make_rotref_thumbnails(rotref_window *rw, const pixel_buffer *in, int size)
{
    // The old set goes first, so a missing input leaves no pictures of the previous one behind.
    free_rotref_thumbnails(rw);
    if (!in || in->type == pixel_type_none || make_thumbnail(in, &rw->thumbnails[0], size, size))
        return;
    // Thumbnail 0 is the source of the other seven and has to be made first. If one turn fails,
    // just that buffer is emptied and the rest still show.
    for (int code = 1; code < 8; code++)
        if (rotref_primitives[code](&rw->thumbnails[0], &rw->thumbnails[code]))
            free_pixel_buffer(&rw->thumbnails[code]);
}

// Right edge of a control in its parent's client coordinates. A control that does not exist counts
// as 0, so it never wins the maximum taken over the button row.
int rotref_right_of(HWND h)
{
    if (!h)
        return 0;
    RECT r{};
    GetWindowRect(h, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

// Returns the height of the orientation grid and stores the needed width through the pointer; when
// memory runs out it returns 0 and leaves the width unset. Existing window state is reused, not
// allocated again.
int create_rotref_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(rotref_window));
        if (!w->own)
            return 0;
        rotref_of(w)->w = w;
        for (pixel_buffer &b : rotref_of(w)->thumbnails)
            clear_pixel_buffer(&b);
    }
    rotref_window *rw = rotref_of(w);
    const int sp = w->font.spacing, bs = w->font.button_size;
    // The rotation bar stands on the line of the button row.
    int row_right = 0;
    for (HWND h : {w->cancel, w->ok, w->apply, w->help, w->settings_button, w->display_bar, w->sync_bar})
        row_right = std::max(row_right, rotref_right_of(h));
    // The order of names and tips has to match the rows of the table in turn_rotref_orientation,
    // because the clicked button's index selects the row.
    static const char16_t *const names[] = {u"Rotate 90 CW.bmp", u"Rotate 90 CCW.bmp", u"Reflect Horizontal.bmp",
                                            u"Reflect Vertical.bmp"};
    static const char16_t *const tips[] = {u"Rotate Clockwise", u"Rotate Counterclockwise", u"Reflect left to right",
                                           u"Reflect top to bottom"};
    rw->bar = create_image_bar(row_right + sp, sp, image_bar_plain, bs, 4, 1, names, tips, w->window, rotation_bar_id);
    // With buttons of 24 and spacing 6 a square is 144 wide. Code 5 is column 1 of row 1, so it
    // starts at x + 150, y + 150, and the grid measures 594 x 294.
    const int size = 6 * bs;
    for (int code = 0; code < 8; code++)
    {
        const int left = x + (code % 4) * (size + sp), top = y + (code / 4) * (size + sp);
        rw->squares[code] = RECT{left, top, left + size, top + size};
    }
    make_rotref_thumbnails(rw, w->run.working_input, size);
    *width = std::max(4 * size + 3 * sp, rotref_right_of(rw->bar) - x);
    return 2 * size + sp;
}

void preview_rotref(transformation_window *w)
{
    // The squares are repainted too, because the white frame marking the current orientation may
    // have moved.
    InvalidateRect(w->window, nullptr, TRUE);
    preview_transformation(w);
    call_refresh_current_display();
}

void rotref_choose_orientation(transformation_window *w, int32_t orientation)
{
    rotref_settings *s = rotref_settings_of(w);
    s->orientation = orientation;
    // A choice by hand ends an automatic mode; otherwise the next input would replace the chosen
    // orientation in apply_rotref_mode.
    s->mode = 0;
    preview_rotref(w);
}

void extend_rotref_settings_menu(transformation_window *w, HMENU menu)
{
    // The mode key accepts any integer, so a mode other than 0, 1 or 2 shows none of the three
    // entries checked.
    const rotref_settings *s = rotref_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->mode == 0 ? MF_CHECKED : 0), command_manual, u"Select Orientation Manually");
    AppendMenuW(menu, MF_STRING | (s->mode == rotref_mode_unrotate ? MF_CHECKED : 0), command_unrotate, u"Un-Rotate");
    AppendMenuW(menu, MF_STRING | (s->mode == rotref_mode_rerotate ? MF_CHECKED : 0), command_rerotate, u"Re-Rotate");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->batch_reset ? MF_CHECKED : 0), rotref_command_batch_reset,
                u"Reset orientation in batch mode");
}

bool rotref_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM)
{
    if (message != WM_COMMAND)
        return false;
    rotref_settings *s = rotref_settings_of(w);
    switch (LOWORD(wparam))
    {
    // Keeps the orientation an automatic mode last derived, so the picture does not change and
    // nothing is repainted.
    case command_manual: s->mode = 0; return true;
    case command_unrotate:
    case command_rerotate:
        s->mode = LOWORD(wparam) == command_unrotate ? rotref_mode_unrotate : rotref_mode_rerotate;
        // Derives the orientation at once and does not wait for the next input; without a readable
        // record the old one stays.
        apply_rotref_mode(s, s->input);
        InvalidateRect(w->window, nullptr, TRUE);
        call_refresh_current_display();
        return true;
    case rotref_command_batch_reset:
        // Only parse_rotref_keys acts on this flag, and only during a batch, so the orientation on
        // screen stays as it is.
        s->batch_reset = s->batch_reset ? 0 : 1;
        serialize_transformation(w);
        return false;
    default: return false;
    }
}

void paint_rotref_squares(transformation_window *w, rotref_window *rw)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint have to stay paired around the drawing: they validate the window,
    // and without that Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(w->window, &ps);
    const int half = w->font.spacing / 2;
    const int32_t current = rotref_settings_of(w)->orientation;
    for (int code = 0; code < 8; code++)
    {
        const RECT &q = rw->squares[code];
        // Each frame reaches half the spacing beyond its square, so neighbours meet: with spacing
        // 6, both grow by 3 into the gap. The frame is filled first and the thumbnail drawn over
        // it.
        RECT grown{q.left - half, q.top - half, q.right + half, q.bottom + half};
        FillRect(dc, &grown, (HBRUSH)GetStockObject(code == current ? WHITE_BRUSH : GRAY_BRUSH));
        draw_pixel_buffer_centered(dc, &rw->thumbnails[code], q.left, q.top, q.right - q.left, q.bottom - q.top);
    }
    EndPaint(w->window, &ps);
}

bool rotref_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    rotref_window *rw = rotref_of(w);
    // Messages can arrive before the controls exist or after WM_DESTROY has cleared the state;
    // those are left unhandled.
    if (!rw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // The thumbnails go before the struct that holds them, and own is cleared so that later
        // messages do not reach freed memory.
        free_rotref_thumbnails(rw);
        std::free(rw);
        w->own = nullptr;
        return false;
    case WM_PAINT: paint_rotref_squares(w, rw); return true;
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        for (int code = 0; code < 8; code++)
        {
            const RECT &q = rw->squares[code];
            // The right and bottom edges count as inside. A click in the gap between squares
            // matches none and changes nothing.
            if (x >= q.left && x <= q.right && y >= q.top && y <= q.bottom)
            {
                rotref_choose_orientation(w, code);
                break;
            }
        }
        return false;
    }
    case image_bar_click_message:
        if (int(wparam) != rotation_bar_id)
            return false;
        // The button acts on the orientation now in force, even one an automatic mode derived, and
        // the result then counts as chosen by hand.
        rotref_choose_orientation(w, turn_rotref_orientation(int(lparam), rotref_settings_of(w)->orientation));
        return true;
    case input_changed_message:
        // The thumbnails follow the input as it now stands.
        make_rotref_thumbnails(rw, w->run.working_input, rw->squares[0].right - rw->squares[0].left);
        InvalidateRect(w->window, nullptr, TRUE);
        return false;
    default: return false;
    }
}

// The automatic modes and the thumbnails follow a new input.
void rotref_input_replaced(transformation_window *w, uint32_t)
{
    const pixel_buffer *in = w->run.working_input;
    // The new input is bound before anything else uses it, so later parsing and the menu commands
    // do not read the tag from the old image.
    bind_rotref_input(w->run.settings, in);
    apply_rotref_mode(rotref_settings_of(w), in);
    // The settings are updated even when the window state does not exist; only the thumbnails need
    // it. Their size is taken from square 0, since the eight squares are equal.
    if (rotref_window *rw = rotref_of(w))
        make_rotref_thumbnails(rw, in, rw->squares[0].right - rw->squares[0].left);
    InvalidateRect(w->window, nullptr, TRUE);
}

// Ties the steps that work without a window to the callbacks that need one. A quarter turn swaps
// width and height, so the output cannot be assumed to have the input's size.
const transformation_window_steps rotref_window_steps = {
    .steps = &rotref_steps,
    .class_name = u"rotref",
    .settings_extension = u".rotate mirror",
    .help_topic = 1330,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .replay_reads_default = 1,
    .create_controls = create_rotref_controls,
    .extend_settings_menu = extend_rotref_settings_menu,
    .control_message = rotref_control_message,
    .window_message = rotref_window_message,
    .input_replaced = rotref_input_replaced,
    .write_line = write_rotref_line,
};

} // namespace

// Passes on the same table the window uses, which holds both the key parser and the line writer.
int rewrite_rotref_line(image *input, int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    return rewrite_transformation_line(&rotref_window_steps, input, count, tokens, out, size);
}

TRANSFORMATION_DESCRIPTOR(rotref) = describe<rotref_window_steps>(menu_rotref, u"Rotate/Mirror");
