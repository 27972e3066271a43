/*
 * Shows a reduced or enlarged part of the current image's input, output or both in a popup window,
 * centred on the last probed pixel. Probe, wheel, list and button messages change the shared
 * `magnifier` state and then call update_magnifier, which chooses the view, renders it into the
 * left and right buffers and invalidates the image area; painting just draws those buffers.
 * Rendering first picks samples into an 8-bit buffer, then turns them into 24-bit display colours
 * through a transform cached per side. Controls and other outside services are reached through
 * magnifier_hooks, whose entries may be null.
 */
#include "display/magnifier.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/lcms_support.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/row_jobs.h"
#include "image/tree_messages.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_menu.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_window.h"

// Indexed by zoom_index; the order must agree with get_magnifier_zoom_count, which turns the same
// index into a factor.
const char16_t *const magnifier_zoom_steps[magnifier_zoom_count] = {u"1/6X", u"1/5X", u"1/4X", u"1/3X", u"1/2X", u"1X",
                                                                    u"2X",   u"3X",   u"4X",   u"5X",   u"6X"};

magnifier_state magnifier{};
// Zeroed at start. A hook is tested before it is called, and a message number of 0 means that
// message is not in use.
magnifier_window_hooks magnifier_hooks{};

namespace
{

constexpr DWORD magnifier_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE;
constexpr COLORREF frame_gray = 0x808080;
constexpr int magnifier_help_topic = 550;
constexpr int either_pane = 2;

// ---- Magnified pixels ------------------------------------------------------------------------

struct magnify_job
{
    const pixel_buffer *source;
    pixel_buffer *output;
    // At least one of the two is 1: a reduction steps over source pixels, an enlargement repeats
    // them.
    int step, repeat;
    // Both may be negative or lie past the image when the probe is near an edge.
    int first_x, first_y; // source column and row of the first group
};

template<uint32_t type>
void copy_magnified_pixel(const uint8_t *row, int32_t x, uint8_t *out)
{
    // Reduces the pixel to 8 bits per sample and keeps the sample order, so the output is either
    // gray or blue, green, red.
    if constexpr (type == pixel_type_bilevel)
        out[0] = get_bit(row, x) ? 255 : 0;
    else if constexpr (type == pixel_type_gray8)
        out[0] = row[x];
    else if constexpr (type == pixel_type_rgb24)
        std::memcpy(out, row + 3 * x, 3);
    else if constexpr (type == pixel_type_gray16)
        out[0] = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]];
    else
        for (int c = 0; c < 3; c++)
            out[c] = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[3 * x + c]];
}

// Each display row reads the source row of its group; pixels outside the image stay black.
template<uint32_t type>
uint8_t magnify_rows(int32_t first, int32_t last, void *data)
{
    const magnify_job &j = *static_cast<const magnify_job *>(data);
    constexpr int c = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
    const pixel_buffer *s = j.source;
    const int32_t w = j.output->width;
    for (int32_t r = first; r <= last; r++)
    {
        uint8_t *out = j.output->rows[r];
        // Clearing first is what makes skipped pixels black, since the code below writes just
        // those inside the source.
        std::memset(out, 0, size_t(c) * w);
        // With repeat 3 and step 1, output rows 0 to 2 read source row first_y and rows 3 to 5 the
        // next one; with repeat 1 and step 4, row 2 reads first_y + 8.
        const int64_t sy = j.first_y + int64_t(r / j.repeat) * j.step;
        if (sy < 0 || sy >= s->height)
            continue;
        const uint8_t *row = s->rows[sy];
        for (int32_t x = 0; x < w; x++)
        {
            const int64_t sx = j.first_x + int64_t(x / j.repeat) * j.step;
            if (sx >= 0 && sx < s->width)
                copy_magnified_pixel<type>(row, int32_t(sx), out + c * x);
        }
    }
    return 0;
}

// Picks the row routine once per view, so the pixel type is not tested per pixel. Null for other
// types makes render_magnified_view free its destination.
image_rows_callback get_magnify_rows(uint32_t type)
{
    switch (type)
    {
    case pixel_type_bilevel: return magnify_rows<pixel_type_bilevel>;
    case pixel_type_gray8: return magnify_rows<pixel_type_gray8>;
    case pixel_type_rgb24: return magnify_rows<pixel_type_rgb24>;
    case pixel_type_gray16: return magnify_rows<pixel_type_gray16>;
    case pixel_type_rgb48: return magnify_rows<pixel_type_rgb48>;
    default: return nullptr;
    }
}

struct transform_job
{
    // Expected to be 8-bit gray or 24-bit colour, the two types render_magnified_view makes.
    const pixel_buffer *magnified;
    pixel_buffer *output;
    cmsHTRANSFORM transform; // null: the samples as they are
    // Null when the monitor curves are off.
    const monitor_curve_tables *curves;
};

uint8_t transform_magnified_rows(int32_t first, int32_t last, void *data)
{
    // The curves come after the transform and work in place on its 24-bit output, so they also
    // apply to samples that were copied without a transform.
    const transform_job &j = *static_cast<const transform_job *>(data);
    const int32_t w = j.output->width;
    const bool gray = j.magnified->type == pixel_type_gray8;
    for (int32_t r = first; r <= last; r++)
    {
        const uint8_t *in = j.magnified->rows[r];
        uint8_t *out = j.output->rows[r];
        if (j.transform)
            cmsDoTransform(j.transform, in, out, cmsUInt32Number(w));
        else if (gray)
            for (int32_t x = 0; x < w; x++)
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        else
            std::memcpy(out, in, size_t(3) * w);
        if (j.curves)
            for (int32_t x = 0; x < w; x++)
            {
                uint8_t *p = out + 3 * x;
                p[0] = j.curves->b[p[0]];
                p[1] = j.curves->g[p[1]];
                p[2] = j.curves->r[p[2]];
            }
    }
    return 0;
}

// ---- Transforms ------------------------------------------------------------------------------

uint64_t digest_profile(const pixel_buffer *b)
{
    // 0 stands for no profile; the last line keeps a real profile from giving the same value.
    if (!b->profile || b->profile_size <= 0)
        return 0;
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < b->profile_size; i++)
        h = (h ^ b->profile[i]) * 1099511628211ull;
    // Setting the lowest bit makes the result nonzero, at the cost of treating two hashes that
    // differ in that bit alone as equal.
    return h | 1;
}

// Releases what make_magnifier_transform handed over, including profiles left open when no
// transform could be made. The reset forgets the handles, so a second call does not release them
// again.
void free_side(magnifier_side *side)
{
    if (side->transform)
        cmsDeleteTransform(side->transform);
    if (side->input_profile)
        cmsCloseProfile(side->input_profile);
    if (side->monitor_profile)
        cmsCloseProfile(side->monitor_profile);
    *side = magnifier_side{};
}

// The side's transform for these pixels, made again when their type or profile changed since.
cmsHTRANSFORM get_side_transform(magnifier_side *side, const pixel_buffer *pixels)
{
    // Leaves the cached transform in place, so it can be used again if pixels of the same kind
    // come back.
    if (!has_pixels(pixels))
        return nullptr;
    const uint64_t digest = digest_profile(pixels);
    // Just pixel type and profile are compared. A changed monitor profile or intent does not by
    // itself lead to a new transform; free_magnifier_transforms has to empty the side.
    if (side->made_for_type != pixels->type || side->made_for_profile != digest)
    {
        free_side(side);
        make_magnifier_transform(pixels, &side->input_profile, &side->monitor_profile, &side->transform);
        // The key is stored even if making the transform failed, so a failure is not tried again
        // at each redraw. The transform is then null and the samples are shown unconverted.
        side->made_for_type = pixels->type;
        side->made_for_profile = digest;
    }
    return side->transform;
}

// The result points into the shown image and is not owned by the caller; it is null when there is
// no input view.
const pixel_buffer *get_input_pixels(image *current)
{
    image *shown = nullptr;
    get_pane_input_view(current, -1, &shown, nullptr, nullptr, nullptr);
    return shown ? &shown->output : nullptr;
}

// ---- Window ----------------------------------------------------------------------------------

void move_to_input_pane(HWND window)
{
    // The pane is in client coordinates of the frame window, but a popup is placed in screen
    // coordinates.
    const RECT pane = get_input_side_pane();
    POINT p{pane.left, pane.top};
    if (frame_window)
        ClientToScreen(frame_window, &p);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_mode_bar(bool show)
{
    magnifier.mode_bar_shown = show;
    if (magnifier.mode_bar)
        ShowWindow(magnifier.mode_bar, show ? SW_SHOW : SW_HIDE);
}

void drop_bitmaps()
{
    free_pixel_buffer(&magnifier.left);
    free_pixel_buffer(&magnifier.right);
}

int get_window_width(HWND window)
{
    // A missing control counts as 0 wide, so create_controls can go on laying out the rest.
    RECT r{};
    if (!window || !GetWindowRect(window, &r))
        return 0;
    return r.right - r.left;
}

void create_controls(HWND window)
{
    magnifier_state &s = magnifier;
    const magnifier_window_hooks &h = magnifier_hooks;
    const int m = s.spacing;
    // x moves right past each control by its measured width plus the spacing, so the controls must
    // be made in their visible order.
    int x = m;
    if (h.create_list)
    {
        // The list's label is empty; its items follow, the list ended by the end mark.
        std::u16string items(1, u'\0');
        for (const char16_t *step : magnifier_zoom_steps)
        {
            items += step;
            items += u'\0';
        }
        // The separators are NULs inside the string, so the reader has to go on to this mark; a
        // length taken up to the first NUL would be 0.
        items += u'\u0001';
        s.zoom_list = h.create_list(x, m, window, s.zoom_index, items.c_str(), magnifier_zoom_list_id);
        x += get_window_width(s.zoom_list) + m;
    }
    if (!h.create_bar)
        return;
    static const char16_t *const mode_bitmaps[3] = {u"Off.bmp", u"On.bmp", u"Before and After.bmp"};
    static const char16_t *const mode_tips[3] = {u"Magnify Input Image", u"Magnify Output Image",
                                                 u"Magnify Input and Output Images Side by Side"};
    s.mode_bar = h.create_bar(x, m, window, magnifier_mode_bar_id, 3, mode_bitmaps, mode_tips, true);
    // The mode outlives the window, so a new bar has to be set to the kept one: 0 input, 1 output,
    // 2 both.
    if (h.select_bar_button)
        h.select_bar_button(s.mode_bar, s.mode);
    s.mode_bar_shown = true;
    x += get_window_width(s.mode_bar) + m;
    static const char16_t *const help_bitmap[1] = {u"Help.bmp"}, *const help_tip[1] = {u"Help"};
    s.help_button = h.create_bar(x, m, window, magnifier_help_id, 1, help_bitmap, help_tip, false);
    x += get_window_width(s.help_button) + m;
    static const char16_t *const settings_bitmap[1] = {u"Settings.bmp"}, *const settings_tip[1] = {u"Settings"};
    s.settings_button = h.create_bar(x, m, window, magnifier_settings_id, 1, settings_bitmap, settings_tip, false);
}

void on_create(HWND window)
{
    magnifier_state &s = magnifier;
    // Must be set before the rest: this runs inside CreateWindowExW, before open_magnifier has the
    // handle, and update_magnifier does nothing while it is null.
    s.window = window;
    // These values stand when there is no metrics hook. The controls and the image area are both
    // laid out from them, so they come first.
    s.spacing = 4, s.button_size = 24, s.wide_width = 288;
    if (magnifier_hooks.get_metrics)
        magnifier_hooks.get_metrics(window, &s.spacing, &s.button_size, &s.wide_width);
    create_controls(window);
    const int m = s.spacing, l = s.wide_width, t = 2 * m + s.button_size;
    // The area is twice as wide as high, room for two square views. With 4, 24 and 288 it is (4,
    // 32) to (580, 320) in a client area of 584 x 324.
    s.image_area = RECT{m, t, m + 2 * l, t + l};
    if (magnifier_hooks.set_client_size)
        magnifier_hooks.set_client_size(window, magnifier_style, 2 * l + 2 * m, t + l + m);
    // Marks that nothing has been probed, so the window stays gray until the first probe.
    s.probe_x = s.probe_y = -1;
    move_to_input_pane(window);
    // Forgetting the image makes the next button press in on_probe prepare transforms again.
    s.transform_image = nullptr;
    free_magnifier_transforms();
    set_probe_owner(window, 1, either_pane);
    update_magnifier();
}

void on_size(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    RECT &a = magnifier.image_area;
    // Left and top stay where on_create put them; the area grows and shrinks at its right and
    // bottom.
    a.right = client.right - magnifier.spacing;
    // An even width gives both halves the same size: 577 becomes 576.
    if ((a.right - a.left) % 2)
        a.right--;
    a.bottom = client.bottom - magnifier.spacing;
    // The buffers have the size of the area, so they must be rendered again and not just
    // repainted.
    update_magnifier();
    InvalidateRect(window, nullptr, TRUE);
}

void fill_gray(HDC dc, HBRUSH brush, int left, int top, int right, int bottom)
{
    // In a very small window some of the border strips are empty or inverted.
    if (right <= left || bottom <= top)
        return;
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
}

void on_paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HBRUSH gray = CreateSolidBrush(frame_gray);
    RECT client{};
    GetClientRect(window, &client);
    const magnifier_state &s = magnifier;
    const RECT &a = s.image_area;
    const bool left = has_pixels(&s.left), right = has_pixels(&s.right);
    // Without a picture the whole client area is gray. Otherwise gray goes just around the image
    // area, so the picture is not painted over first, which would flicker.
    if (!left && !right)
        FillRect(dc, &client, gray);
    else
    {
        fill_gray(dc, gray, 0, 0, client.right, a.top);
        fill_gray(dc, gray, 0, a.bottom, client.right, client.bottom);
        fill_gray(dc, gray, 0, a.top, a.left, a.bottom);
        fill_gray(dc, gray, a.right, a.top, client.right, a.bottom);
        // Matches the widths update_magnifier renders. For an area from 4 to 580 the middle is
        // 292: the left view covers 4 to 290, the divider 290 to 294 and the right view 294 to
        // 580.
        const int middle = a.left + (a.right - a.left) / 2;
        if (left && right)
            fill_gray(dc, gray, middle - 2, a.top, middle + 2, a.bottom);
        if (left)
            draw_rgb24_buffer(dc, &s.left, a.left, a.top);
        if (right)
            draw_rgb24_buffer(dc, &s.right, middle + 2, a.top);
    }
    DeleteObject(gray);
    EndPaint(window, &ps);
}

void set_zoom_index(int index)
{
    // Turning the wheel past either end stays at the last step.
    index = std::clamp(index, 0, magnifier_zoom_count - 1);
    magnifier.zoom_index = index;
    if (magnifier_hooks.set_list_selection && magnifier.zoom_list)
        magnifier_hooks.set_list_selection(magnifier.zoom_list, index);
    update_magnifier();
}

void show_settings_menu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    // The choice comes back to the window as WM_COMMAND, where the setting is toggled.
    AppendMenuW(menu, MF_STRING | (is_magnifier_tracking() ? MF_CHECKED : 0), magnifier_tracks_cursor_id,
                u"Magnifier Tracks Cursor");
    POINT p{};
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, 0, window, nullptr);
    DestroyMenu(menu);
}

void on_probe(HWND window, UINT message, const probe_event *event)
{
    magnifier_state &s = magnifier;
    // A press on another image prepares both transforms before the drag begins; drag messages skip
    // this.
    if (message == probe_down_message && current_image != s.transform_image)
    {
        free_magnifier_transforms();
        get_side_transform(&s.input_side, get_input_pixels(current_image));
        get_side_transform(&s.output_side, current_image ? &current_image->output : nullptr);
        s.transform_image = current_image;
    }
    if (!event)
        return;
    RECT w{};
    GetWindowRect(window, &w);
    // The mouse position is relative to the frame window. place_magnifier needs it in that form to
    // compare with the pane and in screen form for the result.
    POINT client{event->mouse_x, event->mouse_y}, screen = client;
    if (frame_window)
        ClientToScreen(frame_window, &screen);
    const RECT pane = get_input_side_pane();
    const POINT to = place_magnifier(client, screen, w.right - w.left, w.bottom - w.top, &pane, s.spacing);
    if (is_magnifier_tracking())
        SetWindowPos(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.probe_x = round_to_int(event->image_x);
    s.probe_y = round_to_int(event->image_y);
    // Decides which image is shown when input and output differ in size.
    s.in_input_pane = event->in_input_pane != 0;
    update_magnifier();
}

void on_destroy(HWND window)
{
    if (magnifier_hooks.release_font)
        magnifier_hooks.release_font(window);
    if (magnifier_hooks.remove_popup_window)
        magnifier_hooks.remove_popup_window(window);
    // Buffers, transforms and handles go with the window, while zoom, mode and the started flag
    // stay for the next opening.
    drop_bitmaps();
    free_magnifier_transforms();
    clear_overlay();
    // From here on update_magnifier returns at once, so a late call does not render for a
    // destroyed window.
    magnifier.window = nullptr;
    magnifier_window = nullptr;
    magnifier.zoom_list = magnifier.mode_bar = magnifier.help_button = magnifier.settings_button = nullptr;
    if (current_image && current_image->window && magnifier_hooks.notify_transformation_window)
        magnifier_hooks.notify_transformation_window(current_image->window);
}

} // namespace

// Negative results are reductions and positive ones enlargements: index 2 gives -4 for 1/4X, index
// 5 gives 1 and index 7 gives 3 for 3X. Valid indexes never give 0 or -1.
int get_magnifier_zoom_count(int index)
{
    return index < 5 ? index - 6 : index - 4;
}

bool is_magnifier_tracking()
{
    return session.magnifier != 0;
}

// Keeps the popup beside the cursor and inside the pane where it can. Tests use client
// coordinates, as the pane does, and results use screen ones. For a pane from 0 to 1000 and a
// width of 400, mouse x 900 puts the window wholly to the left, 500 centres it and 100 starts it
// at the cursor.
POINT place_magnifier(POINT mouse_client, POINT mouse_screen, int width, int height, const RECT *pane, int spacing)
{
    POINT to;
    if (mouse_client.x + width / 2 > pane->right)
        to.x = mouse_screen.x - width;
    else if (mouse_client.x - width / 2 > pane->left)
        to.x = mouse_screen.x - width / 2;
    else
        to.x = mouse_screen.x;
    // If it does not fit below the cursor it goes above. The gap of two spacings keeps the probed
    // spot uncovered either way.
    if (mouse_client.y + height > pane->bottom)
        to.y = mouse_screen.y - height - 2 * spacing;
    else
        to.y = mouse_screen.y + 2 * spacing;
    return to;
}

bool make_magnifier_transform(const pixel_buffer *source, cmsHPROFILE *input_profile, cmsHPROFILE *monitor_profile,
                              cmsHTRANSFORM *transform)
{
    *input_profile = *monitor_profile = *transform = nullptr;
    // An empty source is not a failure: the result is false with all three handles null. True
    // means no transform could be made.
    if (!source || source->type == pixel_type_none)
        return false;
    const bool gray =
        source->type == pixel_type_bilevel || source->type == pixel_type_gray8 || source->type == pixel_type_gray16;
    const bool rgb = source->type == pixel_type_rgb24 || source->type == pixel_type_rgb48;
    if (!gray && !rgb)
        return true;
    *input_profile = open_profile_or_default(source->profile, source->profile_size,
                                             gray ? default_builtin_gray : default_builtin_srgb);
    const profile_slot &monitor = color_settings.monitorprofile;
    *monitor_profile = open_profile_or_default(monitor.bytes, monitor.size, default_lcms_srgb);
    // A profile that did open stays in its output parameter, and the caller has to close it, as
    // free_side does.
    if (!*input_profile || !*monitor_profile)
        return true;
    // The formats describe the magnified buffer and not the source, so 16-bit and bilevel images
    // use the 8-bit layouts too. cmsFLAGS_NOCACHE removes the transform's pixel cache, which
    // LittleCMS requires when threads share one transform.
    const int32_t intent = color_settings.monitor_intent;
    *transform = cmsCreateTransform(*input_profile, gray ? TYPE_GRAY_8 : TYPE_BGR_8, *monitor_profile, TYPE_BGR_8,
                                    get_lcms_intent(intent), cmsFLAGS_NOCACHE | get_intent_flags(intent));
    return *transform == nullptr;
}

void free_magnifier_transforms()
{
    free_side(&magnifier.input_side);
    free_side(&magnifier.output_side);
}

// Makes the 24-bit picture that on_paint draws. Colour management and monitor curves are switched
// separately, so curves still apply when the transform is left out.
void transform_magnified_view(pixel_buffer *magnified, pixel_buffer *destination, cmsHTRANSFORM transform)
{
    if (!has_pixels(magnified))
    {
        free_pixel_buffer(destination);
        return;
    }
    if (alloc_pixel_buffer(destination, pixel_type_rgb24, magnified->width, magnified->height, magnified->resolution))
        return;
    // Without colour management, or when no transform could be made, the samples are shown
    // as they are rather than leaving the rows unfilled.
    transform_job job{magnified, destination, color_settings.enabled == 1 ? transform : nullptr,
                      monitor_curves.enabled ? &monitor_curves : nullptr};
    run_image_rows(destination->height, transform_magnified_rows, &job);
}

void render_magnified_view(pixel_buffer *destination, const pixel_buffer *source, int width, int height,
                           cmsHTRANSFORM transform)
{
    const magnifier_state &s = magnifier;
    image_rows_callback rows = source ? get_magnify_rows(source->type) : nullptr;
    // Both must be negative to mean no probe. A single negative coordinate is a real position just
    // outside the image and is drawn with a black margin.
    if (s.probe_x < 0 && s.probe_y < 0)
    {
        free_pixel_buffer(destination);
        return;
    }
    if (!rows || !has_pixels(source) || width <= 0 || height <= 0)
    {
        free_pixel_buffer(destination);
        return;
    }
    // Splits the factor into step and repeat and finds how many source pixels the view spans. For
    // a width of 576, 1/4X gives step 4 and a span of 2304, while 4X gives repeat 4 and a span of
    // 144.
    const int c = get_magnifier_zoom_count(s.zoom_index);
    const int step = c <= 0 ? -c : 1, repeat = c <= 0 ? 1 : c;
    const int64_t extent_w = c <= 0 ? int64_t(width) * step : width / c;
    const int64_t extent_h = c <= 0 ? int64_t(height) * step : height / c;
    const bool gray = source->type != pixel_type_rgb24 && source->type != pixel_type_rgb48;
    pixel_buffer magnified{};
    const bool with_profile = source->type != pixel_type_bilevel;
    if (alloc_pixel_buffer_with_profile(&magnified, gray ? pixel_type_gray8 : pixel_type_rgb24, width, height, 0,
                                        with_profile ? source->profile : nullptr,
                                        with_profile ? source->profile_size : 0, nullptr))
    {
        free_pixel_buffer(destination);
        return;
    }
    // Half the span is taken off so that the probed pixel lands in the middle: at 4X and width 576
    // the first column is probe_x - 72.
    magnify_job job{source, &magnified, step, repeat, int(s.probe_x - extent_w / 2), int(s.probe_y - extent_h / 2)};
    run_image_rows(height, rows, &job);
    transform_magnified_view(&magnified, destination, transform);
    free_pixel_buffer(&magnified);
}

// Brings the buffers in line with the state; anything that changes the probe, zoom, mode or size
// has to call it. It leaves s.mode alone and chooses the view in `shown`, so the user's mode
// returns when it can be used again.
void update_magnifier()
{
    magnifier_state &s = magnifier;
    if (!s.window)
        return;
    image *current = current_image;
    if (!current)
    {
        drop_bitmaps();
        show_mode_bar(false);
        InvalidateRect(s.window, &s.image_area, FALSE);
        return;
    }
    const int w = s.image_area.right - s.image_area.left, h = s.image_area.bottom - s.image_area.top;
    const pixel_buffer *input = get_input_pixels(current);
    const pixel_buffer *output = &current->output;
    // The sides keep ownership of these; they stay valid until the side is freed or made again.
    cmsHTRANSFORM input_transform = get_side_transform(&s.input_side, input);
    cmsHTRANSFORM output_transform = get_side_transform(&s.output_side, output);
    int shown = s.mode;
    if (!has_pixels(input))
    {
        // With no input there is just the output to show, and the mode buttons would have no
        // effect.
        s.in_input_pane = false;
        show_mode_bar(false);
        shown = 1;
    }
    else if (input->width != output->width || (input->height != output->height && s.mode == 2))
    {
        // One probe position serves both images, so with different widths, or different heights in
        // side by side mode, the view follows the pane last probed and the buttons are hidden.
        show_mode_bar(false);
        shown = s.in_input_pane ? 0 : 1;
    }
    else
        show_mode_bar(true);
    if (shown == 2)
    {
        // The 2 pixels taken from each half leave room for the divider in on_paint.
        render_magnified_view(&s.left, input, w / 2 - 2, h, input_transform);
        render_magnified_view(&s.right, output, w / 2 - 2, h, output_transform);
    }
    else
    {
        render_magnified_view(&s.left, shown == 0 ? input : output, w, h,
                              shown == 0 ? input_transform : output_transform);
        // An empty right buffer tells on_paint to draw neither the divider nor a second view.
        free_pixel_buffer(&s.right);
    }
    InvalidateRect(s.window, &s.image_area, FALSE);
}

void open_magnifier()
{
    magnifier_state &s = magnifier;
    // The zoom and the mode start once and are kept while the program runs; the class is made
    // wherever it is missing, as every tool window's is.
    if (!s.started)
    {
        s.started = true;
        // Index 5 is 1X, and mode 2 shows input and output side by side.
        s.zoom_index = 5;
        s.mode = 2;
        s.probe_x = s.probe_y = -1;
    }
    register_window_class({.name = u"magnifier", .proc = magnifier_window_proc});
    RECT frame{0, 0, 0, 0};
    if (frame_window)
        GetWindowRect(frame_window, &frame);
    // A provisional place and size at the middle of the frame window; on_create moves the window
    // and asks for its real size before CreateWindowExW returns.
    const int x = (frame.left + frame.right) / 2 - 50, y = (frame.top + frame.bottom) / 2 - 50;
    HWND window =
        CreateWindowExW(0, u"magnifier", u"", magnifier_style, x, y, 100, 100, frame_window, nullptr, nullptr, nullptr);
    // Stored even when creation failed, which leaves it null.
    magnifier_window = window;
    if (window && magnifier_hooks.add_popup_window)
        magnifier_hooks.add_popup_window(window);
}

LRESULT magnifier_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    magnifier_state &s = magnifier;
    switch (message)
    {
    case WM_CREATE: on_create(window); return 0;
    case WM_DESTROY: on_destroy(window); return 0;
    case WM_SIZE: on_size(window); return 0;
    case WM_PAINT: on_paint(window); return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == magnifier_tracks_cursor_id)
            session.magnifier = !session.magnifier;
        return 0;
    // One message moves one zoom step, whatever the size of its wheel delta.
    case WM_MOUSEWHEEL: set_zoom_index(s.zoom_index + (GET_WHEEL_DELTA_WPARAM(wparam) > 0 ? 1 : -1)); return 0;
    case WM_LBUTTONDOWN: set_probe_owner(window, 1, either_pane); return 0;
    // Breaks instead of returning, so default handling can still drag, size or close the window.
    case WM_NCLBUTTONDOWN: set_probe_owner(window, 1, either_pane); break;
    case WM_CLOSE:
        // The hook runs while the window still exists; on_destroy does the cleanup afterwards.
        if (magnifier_hooks.tool_closed)
            magnifier_hooks.tool_closed();
        DestroyWindow(window);
        return 0;
    case probe_down_message:
    case probe_drag_message: on_probe(window, message, reinterpret_cast<const probe_event *>(wparam)); return 0;
    case probe_up_message:
        // A tracking magnifier followed the cursor during the drag, so on release it goes back to
        // its resting place.
        if (is_magnifier_tracking())
            move_to_input_pane(window);
        return 0;
    case input_replaced_message:
        if (!current_image)
        {
            // Posted, so the window is destroyed after this message has been handled and not in
            // the middle of it.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        drop_bitmaps();
        // The old position belongs to the replaced input, so the view stays empty until the next
        // probe.
        s.probe_x = s.probe_y = -1;
        move_to_input_pane(window);
        InvalidateRect(window, nullptr, TRUE);
        set_probe_owner(window, 1, either_pane);
        return 0;
    default: break;
    }
    // The test against 0 matters because an unset hook number is 0, the same as WM_NULL.
    if (message == magnifier_hooks.list_changed_message && message != 0 && int(wparam) == magnifier_zoom_list_id)
    {
        // A notice that repeats the current index causes no new rendering.
        if (int(lparam) != s.zoom_index)
        {
            s.zoom_index = std::clamp(int(lparam), 0, magnifier_zoom_count - 1);
            update_magnifier();
        }
        return 0;
    }
    if (message == magnifier_hooks.bar_click_message && message != 0)
    {
        // For the mode bar, lparam is the button's position and equals the mode it selects; other
        // values leave the mode unchanged.
        if (int(wparam) == magnifier_mode_bar_id && lparam >= 0 && lparam <= 2)
        {
            s.mode = int(lparam);
            if (magnifier_hooks.select_bar_button)
                magnifier_hooks.select_bar_button(s.mode_bar, s.mode);
            update_magnifier();
        }
        else if (int(wparam) == magnifier_help_id && lparam >= 0 && magnifier_hooks.show_help_topic)
            magnifier_hooks.show_help_topic(magnifier_help_topic);
        else if (int(wparam) == magnifier_settings_id && lparam >= 0)
            show_settings_menu(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
