/*
 * Keeps the eleven swatches in one program-wide array and lets callers read, change, reset, draw,
 * pick, load and save them. Changes to the colours end in show_palette_change, which refreshes the
 * palette window through its hook and marks the strip for repainting. Registered listeners are a
 * separate path: none of the changing functions tells them, so the caller follows up with
 * notify_palette_listeners. The file functions return true on failure, and true from the strip or
 * dialog hooks likewise means there is nothing to go on with.
 */
#include "display/palette.h"

#include <array>
#include <cstddef>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"
#include "foundation/window_drawing.h"
#include "framework/settings_files.h"
#include "platform/win/win.h"

int32_t selected_palette_swatch = 0;
palette_hooks palette_view = {};

namespace
{

// Private to this source, so receiving windows match it by value; a change here has to be made
// there too.
constexpr UINT palette_changed_notice = WM_APP + 0x1D;

struct swatch
{
    int r, g, b;
};

const swatch default_palette[palette_size] = {
    {0, 0, 0},   {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {255, 0, 0},
    {0, 255, 0}, {0, 0, 255},  {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
};

// A copy of the defaults, so that the resets still have an unchanged table to read from.
std::array<swatch, palette_size> palette = std::to_array(default_palette);

// Only the first palette_listener_count entries are in use, in registration order without holes.
HWND palette_listeners[max_palette_listeners];
int palette_listener_count = 0;

bool is_palette_index(int index)
{
    return index >= 0 && index < palette_size;
}

int clamp_palette_value(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Called for the lines of a palette file, with data pointing at the caller's working copy rather
// than the live palette. It needs at least one token, since tokens[0] is read before count is
// looked at. Lines with an unknown keyword are skipped.
record_line read_palette_line(int count, const char16_t *const *tokens, void *data)
{
    std::array<swatch, palette_size> &read = *static_cast<std::array<swatch, palette_size> *>(data);
    if (is_same_text(tokens[0], u"end"))
        return record_line::end;
    if (is_same_text(tokens[0], u"ncolors"))
    {
        int n = 0;
        if (count < 2)
            return record_line::invalid;
        parse_int(tokens[1], &n);
        // A smaller count is accepted and not stored: the color lines alone decide which swatches
        // change.
        return n > palette_size ? record_line::invalid : record_line::more;
    }
    if (is_same_text(tokens[0], u"color"))
    {
        // Without all four numbers the line cannot say which colour it means.
        if (count < 5)
            return record_line::invalid;
        int v[4] = {};
        for (int i = 0; i < 4; i++)
            parse_int(tokens[i + 1], &v[i]);
        // A colour line with an index outside 0..10 is passed over without failing the file; if an
        // index comes twice, the later line wins.
        if (is_palette_index(v[0]))
            read[std::size_t(v[0])] =
                swatch{clamp_palette_value(v[1]), clamp_palette_value(v[2]), clamp_palette_value(v[3])};
        return record_line::more;
    }
    return record_line::more;
}

} // namespace

void show_palette_change()
{
    if (palette_view.update_window)
        palette_view.update_window();
    invalidate_palette_strip();
}

void reset_palette()
{
    for (int i = 0; i < palette_size; i++)
        palette[std::size_t(i)] = default_palette[i];
    selected_palette_swatch = 0;
    show_palette_change();
}

void reset_palette_color(int index)
{
    if (!is_palette_index(index))
        return;
    palette[std::size_t(index)] = default_palette[index];
    show_palette_change();
}

void get_palette_color(int index, int *r, int *g, int *b)
{
    swatch s{0, 0, 0};
    if (is_palette_index(index))
        s = palette[std::size_t(index)];
    *r = s.r;
    *g = s.g;
    *b = s.b;
}

// Stores the values as given; clamping happens only on loading, so callers should pass 0..255.
void set_palette_color(int index, int r, int g, int b)
{
    if (!is_palette_index(index))
        return;
    palette[std::size_t(index)] = swatch{r, g, b};
    show_palette_change();
}

// Once the list is full, further windows are dropped silently. A window added twice is told twice
// and needs two removals.
void add_palette_listener(HWND window)
{
    if (palette_listener_count < max_palette_listeners)
        palette_listeners[palette_listener_count++] = window;
}

void remove_palette_listener(HWND window)
{
    for (int i = 0; i < palette_listener_count; i++)
        if (palette_listeners[i] == window)
        {
            // Closes the gap by shifting rather than swapping in the last entry, which keeps the
            // registration order.
            for (int k = i + 1; k < palette_listener_count; k++)
                palette_listeners[k - 1] = palette_listeners[k];
            palette_listener_count--;
            return;
        }
}

void notify_palette_listeners()
{
    // A listener may leave the list while it is told; walk a copy.
    const int n = palette_listener_count;
    HWND copy[max_palette_listeners];
    for (int i = 0; i < n; i++)
        copy[i] = palette_listeners[i];
    for (int i = 0; i < n; i++)
        SendMessageW(copy[i], palette_changed_notice, 0, 0);
}

// For a client area of 800 x 600, buttons of 20, gaps of 4 and no scroll bars, the strip runs from
// 800 - 220 - 40 = 540 to 800 across and from 580 to 600 down.
RECT get_palette_strip_rect(const RECT &client, int button_size, int spacing, int vertical_scroll,
                            int horizontal_scroll)
{
    RECT r;
    r.right = client.right - vertical_scroll;
    r.bottom = client.bottom - horizontal_scroll;
    r.top = r.bottom - button_size;
    r.left = r.right - palette_size * button_size - (palette_size - 1) * spacing;
    return r;
}

void draw_palette_strip(HDC dc)
{
    RECT strip;
    int b = 0, g = 0;
    if (!session.show_palette || !palette_view.get_strip_rect || palette_view.get_strip_rect(&strip, &b, &g))
        return;
    for (int i = 0; i < palette_size; i++)
    {
        const swatch &s = palette[std::size_t(i)];
        // Swatches repeat every b + g pixels: with 20 and 4, swatch 3 covers offsets 72 to 92.
        const RECT r{strip.left + i * (b + g), strip.top, strip.left + i * (b + g) + b, strip.bottom};
        // Only the low eight bits of a value are drawn.
        draw_frame_rect(dc, &r, int32_t(RGB(s.r & 255, s.g & 255, s.b & 255)), RGB(0, 0, 0), 1);
    }
}

bool hit_test_palette_strip(int x, int y, int *r, int *g, int *b)
{
    RECT strip;
    int bs = 0, gap = 0;
    if (!session.show_palette || !palette_view.get_strip_rect || palette_view.get_strip_rect(&strip, &bs, &gap))
        return false;
    // The test on bs + gap also guards the division below against zero.
    if (x < strip.left || x > strip.right || y < strip.top || y > strip.bottom || bs + gap <= 0)
        return false;
    // With buttons of 20 and gaps of 4, offset 22 lies in the first gap and gives 22 / 24 = 0.
    // Without gaps the included right edge gives 220 / 20 = 11, which the limit brings back to 10.
    int i = (x - strip.left) / (bs + gap);
    if (i >= palette_size)
        i = palette_size - 1;
    get_palette_color(i, r, g, b);
    return true;
}

// Does not look at session.show_palette, so the area is marked for repainting even when the strip
// is switched off.
void invalidate_palette_strip()
{
    RECT strip;
    int b = 0, g = 0;
    if (!frame_window || !palette_view.get_strip_rect || palette_view.get_strip_rect(&strip, &b, &g))
        return;
    InvalidateRect(frame_window, &strip, TRUE);
}

bool load_palette_file(os_file file)
{
    // The working copy starts from the current colours, so swatches the file does not mention keep
    // theirs.
    const versioned_format format{u"Palette", 1.0, u"Palette"};
    // Taken whole or not at all.
    std::array<swatch, palette_size> read = palette;
    if (read_versioned_file(file, format, read_palette_line, &read))
        return true;
    palette = read;
    show_palette_change();
    return false;
}

// Writes every swatch with its index, so loading the file replaces the whole palette; the default
// swatch 5 becomes "color 5 255 0 0".
bool write_palette_file(const char16_t *path)
{
    text_lines lines;
    add_text_line(&lines, u"Palette 1.0");
    add_text_line(&lines, u"ncolors %d", palette_size);
    for (int i = 0; i < palette_size; i++)
    {
        const swatch &s = palette[std::size_t(i)];
        add_text_line(&lines, u"color %d %d %d %d", i, s.r, s.g, s.b);
    }
    add_text_line(&lines, u"end");
    return write_text_file(path, &lines);
}

void load_palette_dialog()
{
    char16_t path[path_buffer_size] = {};
    begin_modal_box();
    // A missing dialog hook counts as cancelled. The result is kept in a variable so that
    // end_modal_box runs before any return.
    const bool cancelled = !settings_dialogs.open_file_dialog ||
                           settings_dialogs.open_file_dialog(path, path_buffer_size, u"Palette Files", u"*.palette",
                                                             u"Palettes", u"Load Palette File");
    end_modal_box();
    if (cancelled)
        return;
    os_file file = no_file;
    // The file is read only if opening succeeded; both failures share one message.
    if (open_file_for_reading(path, &file) || load_palette_file(file))
        report_error(u"Cannot read palette file: %s", path);
}

// Asks again until the name has the right extension or the user cancels; nothing is written before
// that.
void save_palette_dialog()
{
    char16_t path[path_buffer_size] = {};
    for (;;)
    {
        begin_modal_box();
        const bool cancelled = !settings_dialogs.save_file_dialog ||
                               settings_dialogs.save_file_dialog(path, u"Palette Files", u"*.palette", u"Palettes",
                                                                 u"Save Palette File", true);
        end_modal_box();
        if (cancelled)
            return;
        if (!check_extension(path, u".palette"))
            break;
        report_error(u"Palette files must have an extension of .palette");
        // The path lives outside the loop, so the corrected name is what the next round passes to
        // the dialog.
        strip_extension(path);
        add_default_extension(path, u".palette");
    }
    if (write_palette_file(path))
        report_error(u"Cannot create palette file: %s", path);
}
