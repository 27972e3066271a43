/*
 * Runs the interactive part of a window that edits two or three brightness zones: a histogram, a
 * zone bar with draggable level handles, tabs, colour swatches, slider rows and extra menu items.
 * A zone_window_parts table supplies byte offsets into the settings, so the same code serves both
 * zone counts. create_zone_window_controls hangs a zone_window_view on w->own, and painting, hit
 * testing and layout work from the rectangles it holds. Messages change the settings first, then
 * the window is repainted or a preview is asked for. Dragging a handle only repaints; releasing it
 * starts the preview.
 */
#include "transformations/tone/zone_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/image_bar.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/zone_engine.h"
#include "transformations/transformation_window.h"

// Maps a signed change of -255 to 255 onto positions 0 to 10008. The added 2552040 is 255 * 10008,
// which keeps the sum from going negative: -255 gives 0, 0 gives 5004 and 255 gives 10008.
int zone_change_to_slider(double value)
{
    return (int(value) * 10008 + 2552040) / 510;
}

// Rounding undoes the fraction dropped on the way to the slider: a change of 1 goes to position
// 5023, which is 0.97 here and comes back as 1.
double zone_change_from_slider(int position)
{
    return round_to_int((position - 5004) * 255 / 5004.0);
}

// Maps 0 to 255 onto 0 to 10008 with the fraction dropped, so 128 gives 5023.
int zone_amount_to_slider(double value)
{
    return int(value) * 10008 / 255;
}

double zone_amount_from_slider(int position)
{
    return round_to_int(position * 255 / 10008.0);
}

// Radii of 0 to 200 span the slider's 0 to 10008; a radius of 25 lands on 1251.
int zone_blur_to_slider(double value)
{
    return int(value) * 10008 / 200;
}

double zone_blur_from_slider(int position)
{
    return position * 200 / 10008;
}

// Shows a 0 to 255 amount as a percentage: 255 is 100 and 51 is 20.
double zone_percent(double value)
{
    return value * 100 / 255;
}

void read_old_transition_key(int count, const char16_t *const *tokens, const char16_t *key, const char16_t *old_key,
                             int32_t *field)
{
    int index = 0;
    if (!find_arg(count, tokens, key, &index))
        return;
    int old = *field;
    get_int_arg(count, tokens, old_key, &old);
    *field = 255 - old;
}

// Drops only the kept buffers. The zone_state itself stays allocated and attached to the run, so
// run->state must be either null or a zone_state.
void free_zone_run(transformation_run *run)
{
    if (run->state)
        discard_zone_buffers(static_cast<zone_state *>(run->state));
}

// ---- the zone graph, tabs and swatches -------------------------------------------------------

struct zone_window_view
{
    // Kept as a bare pointer, so the parts table must outlive the window.
    const zone_window_parts *parts;
    // In client coordinates. The first three share their left and right edges, and
    // lay_out_zone_window moves those right edges together.
    RECT graph, bar, strip, tabs;
    int32_t content_width;      // the narrowest the controls may be
    // Stays 0 until the first WM_SIZE that finds a view; until then the layout adds no extra width
    // to the graph.
    int32_t made_client_width; // the client's width when the window first showed
    int32_t separator_y;
    int32_t dragging; // the handle, -1 none
    uint8_t colour;   // the histogram by hue, else the gray one
    histogram_bins gray;
    color_histogram_row by_hue[256];
};

namespace
{

// The offset is in bytes from the start of the settings and must be that of an int32_t. The
// reference writes straight into the settings of the run.
int32_t &field_at(void *settings, size_t offset)
{
    return *reinterpret_cast<int32_t *>(static_cast<char *>(settings) + offset);
}

zone_settings &zone_at(void *settings, size_t offset)
{
    return *reinterpret_cast<zone_settings *>(static_cast<char *>(settings) + offset);
}

zone_window_view *zone_view_of(transformation_window *w)
{
    return static_cast<zone_window_view *>(w->own);
}

// The levels are b, the boundaries between the zones and w: three for two zones, four for three.
// That is why the callers' arrays hold four.
int level_count_of(const zone_window_parts &parts)
{
    return parts.zone_count + 1;
}

// Fills them in bar order, from b through the boundaries to w; the hit test and the limits rely on
// that order.
void read_levels(const transformation_window *w, const zone_window_parts &parts, int32_t *levels)
{
    for (int i = 0; i < level_count_of(parts); i++)
        levels[i] = field_at(w->run.settings, parts.levels[i]);
}

// No input at all counts as not colour, which hides the swatches and selects the gray histogram.
bool is_colour_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

constexpr int zone_histogram_samples = 1000000;

// Both histograms are cleared before the input is checked, so a window without pixels paints an
// empty graph and not the counts of an earlier input. Only the one that view->colour selects is
// then filled.
void compute_zone_window_histograms(transformation_window *w, zone_window_view *view)
{
    const pixel_buffer *in = w->run.working_input;
    view->colour = is_colour_input(w);
    view->gray = {};
    std::memset(view->by_hue, 0, sizeof view->by_hue);
    if (!in || !has_pixels(in))
        return;
    if (view->colour)
        compute_hsv_value_hue_table(in, view->by_hue, zone_histogram_samples);
    else
        compute_gray_histogram(in, &view->gray, zone_histogram_samples, false);
}

// Turns the expansion setting into the root handed to the histogram painters: 0 gives 1, 1 gives 3
// and 2 gives 5. Other values act like 0.
double zone_expansion_root(int32_t histexpand)
{
    return histexpand == 2 ? 5.0 : histexpand == 1 ? 3.0 : 1.0;
}

// A filled triangle (or diamond) with its outline.
void draw_zone_handle(HDC dc, const POINT *points, int count, COLORREF fill, COLORREF outline)
{
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, outline);
    HGDIOBJ old_brush = SelectObject(dc, brush), old_pen = SelectObject(dc, pen);
    Polygon(dc, points, count);
    // GDI objects must not be deleted while selected into a device context, so the old brush and
    // pen go back first.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// Draws from the settings and the view alone and changes neither, so whoever changes a level, the
// tab or the expansion only has to invalidate the area.
void paint_zone_graph(transformation_window *w, HDC dc)
{
    zone_window_view *view = zone_view_of(w);
    const zone_window_parts &parts = *view->parts;
    void *s = w->run.settings;
    const int sp = w->font.spacing;
    const double root = zone_expansion_root(field_at(s, parts.histexpand));
    if (view->colour)
        paint_brightness_histogram_by_hue(dc, &view->graph, view->by_hue, root, 0, false, 0);
    else
        paint_histogram(dc, &view->graph, &view->gray, root, 0, false, bar_gray, 0);

    // The zone bar: black under b, the zones' grays between the levels, white over w.
    int32_t levels[4] = {};
    read_levels(w, parts, levels);
    const int n = level_count_of(parts);
    const int left = view->bar.left, width = view->bar.right - view->bar.left;
    static const COLORREF three_grays[] = {0x404040, 0x808080, 0xC0C0C0};
    static const COLORREF two_grays[] = {0x404040, 0xC0C0C0};
    const COLORREF *grays = parts.zone_count == 3 ? three_grays : two_grays;
    // The last column is included, hence to + 1. Neighbouring bands therefore share the column of
    // their common level, and the later one paints over it.
    auto band = [&](int from, int to, COLORREF color) {
        RECT r = {from, view->bar.top, to + 1, view->bar.bottom};
        draw_frame_rect(dc, &r, int32_t(color), 0x000000, 1);
    };
    // With b at 0 there is nothing below it to show, so the black band is left out; the white one
    // is treated the same way when w is 255.
    if (levels[0] > 0)
        band(left, zone_level_x(left, width, levels[0]), 0x000000);
    for (int i = 0; i + 1 < n; i++)
        band(zone_level_x(left, width, levels[i]), zone_level_x(left, width, levels[i + 1]), grays[i]);
    if (levels[n - 1] < 255)
        band(zone_level_x(left, width, levels[n - 1]), view->bar.right - 1, 0xFFFFFF);

    // The handles under it: b and the lower boundary point right, the upper ones and w left; a
    // single boundary is a diamond.
    RECT strip = view->strip;
    fill_rect_color(dc, &strip, 0x808080); // the window's gray, under moved handles
    const int top = strip.top, bottom = strip.bottom - 1;
    for (int i = 0; i < n; i++)
    {
        const int x = zone_level_x(left, width, levels[i]);
        const bool last = i == n - 1;
        COLORREF fill = i == 0 ? 0x000000 : last ? 0xFFFFFF : parts.zone_count == 2 ? 0x808080 : i == 1 ? 0x404040 : 0xC0C0C0;
        // The dark handles get a white outline and the others a black one, so each stands out from
        // the gray strip.
        COLORREF outline = i == 0 || (parts.zone_count == 3 && i == 1) ? 0xFFFFFF : 0x000000;
        if (parts.zone_count == 2 && i == 1)
        {
            const POINT diamond[] = {{x, top}, {x + sp, (top + bottom) / 2}, {x, bottom}, {x - sp, (top + bottom) / 2}};
            draw_zone_handle(dc, diamond, 4, fill, outline);
            continue;
        }
        // The upright edge of the triangle stands on the level's own column and only the tip leans
        // away. With four levels, 0 and 1 point right while 2 and 3 point left.
        const int tip = i < n / 2 || (parts.zone_count == 3 && i == 1) ? x + sp : x - sp;
        const POINT triangle[] = {{x, top}, {tip, (top + bottom) / 2}, {x, bottom}};
        draw_zone_handle(dc, triangle, 3, fill, outline);
    }

    // The separator and the tab strip, the current tab open towards its controls.
    if (parts.zone_count == 3 || field_at(s, parts.tab) < parts.zone_count)
    {
        // The line is simply drawn 16384 pixels long and left to be clipped at the window's edge,
        // so widening needs no new length. A lighter line one pixel lower completes the groove.
        RECT line = {0, view->separator_y, 1 << 14, view->separator_y + 1};
        fill_rect_color(dc, &line, 0x404040);
        line.top++, line.bottom++;
        fill_rect_color(dc, &line, 0xC0C0C0);
    }
    const int count = parts.zone_count + 1;
    // Whole pixels only: what the division leaves over stays blank to the right of the last tab.
    const int tab_width = (view->tabs.right - view->tabs.left) / count;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x000000);
    for (int k = 0; k < count; k++)
        draw_hanging_tab(dc, view->tabs.left + k * tab_width, view->tabs.left + (k + 1) * tab_width, view->tabs.top,
                         view->tabs.bottom - 1, sp, k == field_at(s, parts.tab), parts.tab_names[k]);
    SelectObject(dc, old_font);
}

// Widening stretches the graph, its bar and strip, the rows and the tabs to the client width,
// and the expansion bar moves with the graph's edge; the window never gets narrower than at
// creation.
void lay_out_zone_window(transformation_window *w, zone_window_view *view, int client_width)
{
    const zone_window_parts &parts = *view->parts;
    const int sp = w->font.spacing, left = view->graph.left;
    // One spacing is kept free on each side of the client area, and content_width is the floor
    // below which the rows and tabs don't shrink.
    const int width = std::max<int>(view->content_width, client_width - 2 * sp);
    HWND expansion = GetDlgItem(w->window, zone_expansion_bar_id);
    RECT bar{};
    GetWindowRect(expansion, &bar);
    // The graph is 256 levels wide as made, and takes whatever the window is widened by.
    const int wider = view->made_client_width ? std::max(0, client_width - view->made_client_width) : 0;
    // If the window was first shown 400 wide and is now 460, the graph, bar and strip become 256 +
    // 60 = 316 wide. Making it narrower than 400 leaves them at 256.
    const int graph_right = left + 256 + wider;
    view->graph.right = view->bar.right = view->strip.right = graph_right;
    view->tabs.right = left + width;
    if (expansion)
        MoveWindow(expansion, graph_right + sp, view->graph.top, bar.right - bar.left, bar.bottom - bar.top, TRUE);
    // Only slider rows stretch. Each label and slider keeps its position and height and takes the
    // new width.
    for (size_t i = 0; i < parts.key_count; i++)
    {
        if (parts.keys[i].control != key_control::slider)
            continue;
        for (int id : {slider_label_id(parts.keys[i]), parts.keys[i].control_id})
            if (HWND control = GetDlgItem(w->window, id))
            {
                RECT r{};
                GetWindowRect(control, &r);
                POINT at{r.left, r.top};
                // GetWindowRect answers in screen coordinates while MoveWindow wants those of the
                // parent's client area.
                ScreenToClient(w->window, &at);
                MoveWindow(control, at.x, at.y, width, r.bottom - r.top, TRUE);
            }
    }
    InvalidateRect(w->window, nullptr, TRUE);
}

// The bar and the strip touch, so one rectangle covers what a moved level changes. The histogram
// doesn't depend on the levels and is left out to keep dragging light.
RECT zone_graph_area(const zone_window_view *view)
{
    return {view->bar.left, view->bar.top, view->bar.right + 1, view->strip.bottom + 1};
}

// The swatches of the zones lie on top of each other, so at most one zone's pair may be visible.
// On the Blend tab the index equals zone_count, no zone matches and all are hidden, as they are
// for gray input.
void set_zone_swatches(transformation_window *w, const zone_window_parts &parts)
{
    const int tab = field_at(w->run.settings, parts.tab);
    const bool colour = is_colour_input(w);
    for (int z = 0; z < parts.zone_count; z++)
    {
        const zone_settings &zone = zone_at(w->run.settings, parts.zones[z]);
        HWND remove = GetDlgItem(w->window, parts.remove_ids[z]), add = GetDlgItem(w->window, parts.add_ids[z]);
        set_color_swatch_rgb_ex(remove, zone.remove[0], zone.remove[1], zone.remove[2], false);
        set_color_swatch_rgb_ex(add, zone.add[0], zone.add[1], zone.add[2], false);
        const int show = colour && z == tab ? SW_SHOW : SW_HIDE;
        ShowWindow(remove, show);
        ShowWindow(add, show);
    }
}

} // namespace

// Keeps a dragged level in order with its neighbours. The levels must already be in order, and
// levels must hold level_count entries; a handle below 0 is treated as the first and one past the
// end as the last.
int32_t limit_zone_level(int level_count, const int32_t *levels, int handle, int32_t v)
{
    const int last = level_count - 1;
    if (handle <= 0)
        return std::clamp(v, 0, levels[1] - 1);
    if (handle >= last)
        return std::clamp(v, levels[last - 1] + 1, 255);
    const int32_t below = levels[handle - 1], above = levels[handle + 1];
    // The first boundary may sit on b; the second of three on w.
    const bool upper = level_count == 4 && handle == 2;
    // With neighbours at 100 and 200, a wanted 100 becomes 101, 200 stays and 201 becomes 199.
    if (upper)
        return v <= below ? below + 1 : v > above ? above - 1 : v;
    // Here the lower neighbour's value is allowed and the upper one's is not: between 50 and 200,
    // a wanted 50 stays, 49 becomes 51 and 200 becomes 199.
    return v < below ? below + 1 : v >= above ? above - 1 : v;
}

// Scaling by width - 1 puts level 0 on the first column and 255 on the last. At a width of 256
// each level has its own column; at 511, level 100 lies 200 pixels in.
int zone_level_x(int left, int width, int32_t v)
{
    return left + v * (width - 1) / 255;
}

int32_t zone_x_level(int left, int width, int x)
{
    // Rounded up: a bar at least 256 wide paints level v at the floor of its exact place.
    const int span = std::max(1, width - 1), d = x - left;
    // At a width of 300, level 100 is painted 117 pixels in; 117 * 255 / 299 is 99.78, so rounding
    // down would return 99 where this gives 100. Positions outside the bar yield values below 0 or
    // above 255, which limit_zone_level then brings into range.
    return d <= 0 ? d * 255 / span : (d * 255 + span - 1) / span;
}

// The first level within reach wins, not the nearest, so where handles overlap the lower index is
// taken. Returns -1 when none is close enough.
int zone_handle_at(int level_count, const int32_t *levels, int left, int width, int x, int reach)
{
    for (int i = 0; i < level_count; i++)
        if (std::abs(zone_level_x(left, width, levels[i]) - x) <= reach)
            return i;
    return -1;
}

// Builds the controls from the top down and returns the height used, with the width in *width. It
// returns 0, before making any control or touching w->own, when the view can't be allocated.
int create_zone_window_controls(transformation_window *w, const zone_window_parts &parts, int x, int y, int *width)
{
    // Zeroed memory is a valid starting view apart from parts and dragging, which are set below.
    // It is released with free, so the struct must not gain members that need a destructor.
    auto *view = static_cast<zone_window_view *>(std::calloc(1, sizeof(zone_window_view)));
    if (!view)
        return 0;
    std::free(w->own);
    w->own = view;
    view->parts = &parts;
    view->dragging = -1;
    void *s = w->run.settings;
    const int top = y, sp = w->font.spacing, button = w->font.button_size;
    // At 256 wide, the graph and its bar have one column for each level.
    constexpr int graph_width = 256, graph_height = 200;

    const char16_t *const display_bitmaps[] = {u"Display Zones.bmp", u"Display Masks.bmp", u"After.bmp"};
    HWND display = create_image_bar(x, y, image_bar_radio, button, 3, 1, display_bitmaps, parts.display_tips,
                                    w->window, zone_display_bar_id);
    select_image_bar_button(display, field_at(s, parts.display_mode));
    y += button + sp;
    view->graph = {x, y, x + graph_width, y + graph_height};
    const char16_t *const expand_bitmaps[] = {u"No Expansion.bmp", u"Medium Expansion.bmp", u"High Expansion.bmp"};
    const char16_t *const expand_tips[] = {u"No Histogram Expansion", u"Medium Histogram Expansion",
                                           u"High Histogram Expansion"};
    HWND expansion = create_image_bar(x + graph_width + sp, y, image_bar_radio, button, 1, 3, expand_bitmaps,
                                      expand_tips, w->window, zone_expansion_bar_id);
    select_image_bar_button(expansion, field_at(s, parts.histexpand));
    y += graph_height;
    view->bar = {x, y, x + graph_width, y + 3 * sp};
    y += 3 * sp;
    view->strip = {x, y, x + graph_width, y + 2 * sp};
    y += 2 * sp + sp;
    *width = graph_width + sp + button;

    // The blur rows, the separator, then every tab's rows at one place.
    int row_width = 0;
    // Rows 0 to 2 are common to all tabs and stay above the separator; row 3 + tab belongs to a
    // tab. Keys without a control take no space.
    for (size_t i = 0; i < parts.key_count; i++)
        if (parts.keys[i].control != key_control::none && parts.keys[i].row < 3)
            add_key_row(w, x, &y, &row_width, parts.keys[i]);
    view->separator_y = y;
    y += 2 + sp;
    // The zones' swatches sit under their rows; Blend has none, so its rows may reach over them.
    int zones_bottom = y, blend_bottom = y;
    for (int tab = 0; tab <= parts.zone_count; tab++)
    {
        // Every tab starts again from the same y, since show_key_rows decides later which rows are
        // seen; only the lowest point reached matters for what follows.
        int ty = y;
        // Contrast first, then the tab's other rows (the line keeps brightness first).
        for (const bool contrast : {true, false})
            for (size_t i = 0; i < parts.key_count; i++)
                if (parts.keys[i].control != key_control::none && parts.keys[i].row == 3 + tab &&
                    std::u16string_view(parts.keys[i].name).ends_with(u"_contrast") == contrast)
                    add_key_row(w, x, &ty, &row_width, parts.keys[i]);
        int &bottom = tab < parts.zone_count ? zones_bottom : blend_bottom;
        bottom = std::max(bottom, ty);
    }
    y = zones_bottom;
    int swatch_height = 0;
    for (int z = 0; z < parts.zone_count; z++)
    {
        const zone_settings &zone = zone_at(s, parts.zones[z]);
        HWND remove = create_color_swatch(x, y, w->window, u"Color Balance Remove:", parts.remove_titles[z],
                                          zone.remove[0], zone.remove[1], zone.remove[2], parts.remove_ids[z], 0, 0);
        RECT r{};
        // The Remove swatch is measured after it is made, because its width decides where Add
        // begins.
        GetWindowRect(remove, &r);
        create_color_swatch(x + (r.right - r.left) + sp, y, w->window, u"Add:", parts.add_titles[z], zone.add[0],
                            zone.add[1], zone.add[2], parts.add_ids[z], 0, 0);
        swatch_height = r.bottom - r.top;
    }
    // The tab strip must clear both the swatches under the zones' rows and the Blend rows,
    // whichever reach lower.
    y = std::max(y + swatch_height + sp, blend_bottom);
    *width = std::max(*width, row_width);
    view->content_width = *width;
    view->tabs = {x, y, x + *width, y + w->font.control_height + sp};
    y += w->font.control_height + sp + sp;
    w->key_rows_end = y;
    compute_zone_window_histograms(w, view);
    // content_width has to be set by now, as the layout uses it as its minimum. Passing the width
    // plus both margins gives the rows exactly that width.
    lay_out_zone_window(w, view, *width + 2 * sp);
    refresh_zone_window_controls(w, parts);
    // The spacing after the tabs is left out of the reported height.
    return y - top - sp;
}

// Brings the controls in line with the settings after a tab change or a reset. It processes
// nothing; asking for a preview is left to the caller.
void refresh_zone_window_controls(transformation_window *w, const zone_window_parts &parts)
{
    show_key_rows(w, parts.keys, parts.key_count);
    set_zone_swatches(w, parts);
    void *s = w->run.settings;
    select_image_bar_button(GetDlgItem(w->window, zone_display_bar_id), field_at(s, parts.display_mode));
    select_image_bar_button(GetDlgItem(w->window, zone_expansion_bar_id), field_at(s, parts.histexpand));
    InvalidateRect(w->window, nullptr, TRUE);
}

void extend_zone_settings_menu(transformation_window *w, const zone_window_parts &parts, HMENU menu)
{
    const int32_t hsl = field_at(w->run.settings, parts.hsl);
    // Ids are handed out in the order the items are added, and take_zone_menu_item decodes them by
    // the same order, so both must change together. For three zones: 0 blur reset, 1 to 3 zones, 4
    // blend, 5 HSL and 6 HSV, counted from zone_menu_first.
    int id = zone_menu_first;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, id++, parts.reset_items[0]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int z = 0; z < parts.zone_count; z++)
        AppendMenuW(menu, MF_STRING, id++, parts.reset_items[1 + z]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, id++, parts.reset_items[1 + parts.zone_count]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (hsl == 1 ? MF_CHECKED : 0u), id++, u"Adjust Highlights Using HSL");
    AppendMenuW(menu, MF_STRING | (hsl == 0 ? MF_CHECKED : 0u), id, u"Adjust Highlights Using HSV");
}

namespace
{

// A Settings menu item of the zone windows; true when a setting changed.
bool take_zone_menu_item(transformation_window *w, const zone_window_parts &parts, int id)
{
    void *s = w->run.settings;
    const int zones_first = zone_menu_first + 1, blend = zones_first + parts.zone_count, hsl = blend + 1;
    if (id == zone_menu_first)
    {
        for (int i = 0; i < parts.blur_count; i++)
            field_at(s, parts.blurs[i]) = 25;
    }
    else if (id >= zones_first && id < blend)
        set_zone_neutral(&zone_at(s, parts.zones[id - zones_first]));
    else if (id == blend)
    {
        for (int i = 0; i < parts.amount_count; i++)
            field_at(s, parts.amounts[i]) = 255;
    }
    else if (id == hsl || id == hsl + 1)
    {
        const int32_t value = id == hsl ? 1 : 0;
        // Choosing the mode already in use reports no change. A real change skips the refresh
        // below, since the choice shows only as a check mark that extend_zone_settings_menu takes
        // from the field.
        if (field_at(s, parts.hsl) == value)
            return false;
        field_at(s, parts.hsl) = value;
        return true;
    }
    else
        return false;
    refresh_zone_window_controls(w, parts);
    return true;
}

} // namespace

// Returns true when a setting that affects the result was changed. Messages that aren't handled
// here go on to take_key_message for the slider rows.
bool take_zone_control_message(transformation_window *w, const zone_window_parts &parts, UINT message, WPARAM wparam,
                               LPARAM lparam)
{
    void *s = w->run.settings;
    zone_window_view *view = zone_view_of(w);
    const int id = int(wparam);
    switch (message)
    {
    case WM_COMMAND:
        // Eight ids are reserved; three zones use seven of them. Ids in the range without an item
        // change nothing.
        if (LOWORD(wparam) >= zone_menu_first && LOWORD(wparam) < zone_menu_first + 8)
            return take_zone_menu_item(w, parts, LOWORD(wparam));
        break;
    case image_bar_click_message:
    {
        const int chosen = get_image_bar_first_down(GetDlgItem(w->window, id));
        if (chosen < 0 || (id != zone_display_bar_id && id != zone_expansion_bar_id))
            return false;
        int32_t &field = field_at(s, id == zone_display_bar_id ? parts.display_mode : parts.histexpand);
        if (field == chosen)
            return false;
        field = chosen;
        if (id == zone_display_bar_id)
        {
            // The rows are shown again for the new display before the change is reported.
            show_key_rows(w, parts.keys, parts.key_count);
            return true;
        }
        // The expansion only changes how the histogram shows.
        if (view)
            InvalidateRect(w->window, &view->graph, FALSE);
        // Because false is returned, the changed expansion is written out here.
        serialize_transformation(w);
        return false;
    }
    case color_changed_message:
        for (int z = 0; z < parts.zone_count; z++)
        {
            if (id != parts.remove_ids[z] && id != parts.add_ids[z])
                continue;
            zone_settings &zone = zone_at(s, parts.zones[z]);
            int32_t *rgb = id == parts.remove_ids[z] ? zone.remove : zone.add;
            // The colour arrives with red in the lowest byte: 0x336699 gives red 153, green 102
            // and blue 51.
            rgb[0] = int32_t(lparam & 0xFF), rgb[1] = int32_t(lparam >> 8 & 0xFF), rgb[2] = int32_t(lparam >> 16 & 0xFF);
            return true;
        }
        return false;
    case input_replaced_message:
        if (view)
        {
            // The new input may be gray where the old one was colour, or the reverse, so the kind
            // of histogram and the visibility of the swatches are worked out again as well.
            compute_zone_window_histograms(w, view);
            set_zone_swatches(w, parts);
            InvalidateRect(w->window, nullptr, FALSE);
        }
        return false;
    default: break;
    }
    return take_key_message(w, parts.keys, parts.key_count, message, wparam, lparam);
}

namespace
{

// The handle strip and the tab strip; true when the press was taken.
bool press_zone_graph(transformation_window *w, zone_window_view *view, int x, int y)
{
    const zone_window_parts &parts = *view->parts;
    void *s = w->run.settings;
    const RECT &strip = view->strip;
    // One spacing of slack on either side lets a handle at the very end of the bar be caught from
    // just outside it.
    if (x >= strip.left - w->font.spacing && x <= strip.right + w->font.spacing && y >= strip.top && y < strip.bottom)
    {
        int32_t levels[4] = {};
        read_levels(w, parts, levels);
        view->dragging = zone_handle_at(level_count_of(parts), levels, strip.left, strip.right - strip.left + 1, x,
                                        3 * w->font.text_height / 4);
        // Capture keeps the mouse messages coming when the pointer leaves the window during a
        // drag; WM_LBUTTONUP releases it.
        if (view->dragging >= 0)
            SetCapture(w->window);
        return view->dragging >= 0;
    }
    const int tab = even_tab_at(view->tabs, parts.zone_count + 1, x, y);
    // A press outside the tabs or on the open one is left untaken, so it causes no needless
    // preview.
    if (tab < 0 || tab == field_at(s, parts.tab))
        return false;
    // The tab is stored as a setting because the preview depends on it as well as the visible
    // rows, hence the preview after the refresh.
    field_at(s, parts.tab) = tab;
    refresh_zone_window_controls(w, parts);
    preview_transformation(w);
    return true;
}

// A dragged handle follows the pointer, held between its neighbours; nothing is processed.
void drag_zone_handle(transformation_window *w, zone_window_view *view, int x)
{
    const zone_window_parts &parts = *view->parts;
    const RECT &strip = view->strip;
    int32_t levels[4] = {};
    read_levels(w, parts, levels);
    const int32_t v = zone_x_level(strip.left, strip.right - strip.left + 1, x);
    const int32_t limited = limit_zone_level(level_count_of(parts), levels, view->dragging, v);
    // Most small movements, or pushing against a neighbour, leave the level as it was, and then
    // nothing is repainted.
    if (limited == levels[view->dragging])
        return;
    field_at(w->run.settings, parts.levels[view->dragging]) = limited;
    const RECT area = zone_graph_area(view);
    InvalidateRect(w->window, &area, FALSE);
}

// Uses the same reach as press_zone_graph, so the resize cursor appears where a press would catch
// a handle.
bool over_zone_handle(transformation_window *w, zone_window_view *view, int x, int y)
{
    const RECT &strip = view->strip;
    if (y < strip.top || y >= strip.bottom)
        return false;
    int32_t levels[4] = {};
    read_levels(w, *view->parts, levels);
    return zone_handle_at(level_count_of(*view->parts), levels, strip.left, strip.right - strip.left + 1, x,
                          3 * w->font.text_height / 4) >= 0;
}

} // namespace

// Returns true, with *result set, only for messages dealt with completely. Several cases do their
// work and still return false so that the caller's own handling goes on.
bool take_zone_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    zone_window_view *view = zone_view_of(w);
    switch (message)
    {
    case WM_LBUTTONDOWN:
        if (view && press_zone_graph(w, view, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
        {
            *result = 0;
            return true;
        }
        return false;
    case WM_MOUSEMOVE:
        if (!view)
            return false;
        if (view->dragging >= 0)
            drag_zone_handle(w, view, GET_X_LPARAM(lparam));
        SetCursor(LoadCursorW(nullptr, view->dragging >= 0 || over_zone_handle(w, view, GET_X_LPARAM(lparam),
                                                                               GET_Y_LPARAM(lparam))
                                           ? IDC_SIZEWE
                                           : IDC_ARROW));
        return false;
    case WM_LBUTTONUP:
        if (!view || view->dragging < 0)
            return false;
        // The levels were already stored while dragging, so the release only ends the drag and
        // asks for the one preview it needs.
        view->dragging = -1;
        ReleaseCapture();
        preview_transformation(w);
        *result = 0;
        return true;
    case WM_PAINT:
    {
        if (!view)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        // BeginPaint and EndPaint run even for a minimized window; without them the area would
        // stay invalid and WM_PAINT would keep coming.
        if (!IsIconic(w->window))
            paint_zone_graph(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_SIZE:
        if (view && wparam != SIZE_MINIMIZED)
        {
            // The first size other than minimized becomes the reference from which later widening
            // is measured, so it must be noted before the layout runs.
            if (!view->made_client_width)
                view->made_client_width = LOWORD(lparam);
            lay_out_zone_window(w, view, LOWORD(lparam));
        }
        return false;
    case WM_DESTROY:
        std::free(w->own);
        // The other handlers test for a null view, so messages that arrive after this find nothing
        // to use.
        w->own = nullptr;
        return false;
    default: break;
    }
    // The expanded image and the masks were made from the old input, so they are dropped before
    // anything can reuse them.
    if (message == input_changed_message || message == input_replaced_message)
        free_zone_run(&w->run);
    else if (message == WM_COMMAND && (LOWORD(wparam) == button_ok || LOWORD(wparam) == button_apply) && lparam &&
             w->run.img)
    {
        // A preview shows the chosen display at 8 bits: OK and Apply keep the final blend.
        w->run.img->output_pending = 1;
    }
    else if (((message == WM_COMMAND && LOWORD(wparam) == button_cancel) || message == WM_CLOSE) && w->run.img &&
             w->run.img->editing && w->run.state && w->run.output)
    {
        // An unchanged edit keeps what the image holds: make that the kept output first.
        w->run.final = 1;
        // Final mode is on for this one call only; left on, later runs would produce the kept
        // output in place of the chosen display. The result, 0 on success, goes into the image's
        // failed flag.
        w->run.img->failed = w->run.steps->process(&w->run);
        w->run.final = 0;
    }
    return false;
}

// Copies the rectangles in client coordinates. The window must be a zone window, as w->own is cast
// unchecked; without a view it returns false and leaves the outputs untouched.
bool get_zone_graph_layout(HWND window, RECT *bar, RECT *strip, RECT *tabs)
{
    transformation_window *w = get_transformation_window(window);
    const zone_window_view *view = w ? static_cast<const zone_window_view *>(w->own) : nullptr;
    if (!view)
        return false;
    *bar = view->bar, *strip = view->strip, *tabs = view->tabs;
    return true;
}
