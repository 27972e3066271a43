// Combine Channels: one colour image made from up to three gray images taken as the channels of
// RGB, HSV or HSL; a channel without an image takes a constant level.  The result is a new
// top-level image whose three extra inputs are the channel images.  No amount and no mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "color/profile_reader.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_color.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct combine_channels_settings
{
    amount_settings amount; // unused: no amount
    int32_t colorspace;     // 0 RGB, 1 HSV, 2 HSL
    int32_t level[3];       // v1..v3: 0..255, for a channel without an image
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int combine_channels_colorspace_list_id = 100;
constexpr int first_selector_id = 101; // then its level text and slider; the next channel at +3

// Levels index tables: a hand-edited level outside 0..255 reads as the default.
constexpr setting_key level_key(const char16_t *name, int k)
{
    // The offset points at element k of the level array, so the three keys share one field and
    // differ only in name and position.
    return {.name = name,
            .kind = key_kind::integer,
            .offset = offsetof(combine_channels_settings, level) + sizeof(int32_t) * size_t(k),
            .max = 255,
            .fallback = 255};
}

// The order of the popup's entries is the stored code: RGB 0, HSV 1, HSL 2. The kernel, the swatch
// and the caption tables all index or compare by these codes.
constexpr setting_key combine_channels_keys[] = {
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(combine_channels_settings, colorspace),
     .max = 2,
     .control = key_control::popup,
     .control_id = combine_channels_colorspace_list_id,
     .label = u"Color Space:\0RGB\0HSV\0HSL\0\u0001"},
    level_key(u"v1", 0),
    level_key(u"v2", 1),
    level_key(u"v3", 2),
};

// ---- row kernel ------------------------------------------------------------------------------

constexpr int channel_count = 3;

// Filled once before the strips start and only read by them, so the bands can share one job. The
// channel pointers are borrowed from the input images and must stay valid until run_strips
// returns.
struct combine_channels_job
{
    const pixel_buffer *channel[channel_count]; // null: the constant
    int32_t level[channel_count];
    int32_t colorspace;
};

// 8-bit levels on the 12-bit scale of the colour models, rounded down; 255 is a full turn.
struct combine_scale_table
{
    uint16_t v[256];
};
constexpr combine_scale_table make_combine_scale_table()
{
    // Evaluated at compile time. The division truncates: 1 becomes 16, 128 becomes 2056, and 255
    // reaches exactly 4096.
    combine_scale_table t{};
    for (int i = 0; i < 256; i++)
        t.v[i] = uint16_t(i * 4096 / 255);
    return t;
}
constexpr combine_scale_table combine_scale = make_combine_scale_table();

// Every channel as a row: a channel without an image reads a row of its constant.
template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void interleave_channels(const T *__restrict c1, const T *__restrict c2,
                                                    const T *__restrict c3, T *__restrict out, int32_t width)
{
    // Pixels are stored blue, green, red, so the third channel goes first: levels R 10, G 20, B 30
    // are written as 30, 20, 10.
    for (int32_t x = 0; x < width; x++)
        out[3 * x] = c3[x], out[3 * x + 1] = c2[x], out[3 * x + 2] = c1[x];
}

// Merges one row from three planar rows. RGB is a plain interleave and leaves early; HSV and HSL
// go through the colour model pixel by pixel. A colorspace other than 0 and 1 is handled as HSL.
template<typename T>
void combine_row(const T *const *c, T *__restrict out, int32_t width, int32_t colorspace)
{
    const T *c1 = c[0], *c2 = c[1], *c3 = c[2];
    if (colorspace == 0)
    {
        interleave_channels(c1, c2, c3, out, width);
        return;
    }
    for (int32_t x = 0; x < width; x++, out += 3)
    {
        int v1 = c1[x], v2 = c2[x], v3 = c3[x];
        int r = 0, g = 0, b = 0;
        // 8-bit samples are widened to the 12-bit scale the converters take, while 16-bit samples
        // go in as they are. The test is made at compile time, so each instantiation holds just
        // its own converters.
        if constexpr (sizeof(T) == 1)
        {
            v1 = combine_scale.v[v1], v2 = combine_scale.v[v2], v3 = combine_scale.v[v3];
            colorspace == 1 ? convert_hsv12_to_rgb8(v1, v2, v3, &r, &g, &b)
                            : convert_hsl12_to_rgb8(v1, v2, v3, &r, &g, &b);
        }
        else
            colorspace == 1 ? convert_hsv16_to_rgb16(v1, v2, v3, &r, &g, &b)
                            : convert_hsl16_to_rgb16(v1, v2, v3, &r, &g, &b);
        out[0] = T(b), out[1] = T(g), out[2] = T(r);
    }
}

// Handles rows first to last, both included, for one sample type. T must match the output's depth
// and that of each channel image, because the row pointers are cast to it without a check.
template<typename T>
uint8_t combine_band(progress_state *progress, const combine_channels_job *job, pixel_buffer *output, int32_t first,
                     int32_t last)
{
    // One row of each constant per band.
    std::vector<T> constant_rows[channel_count];
    // A constant level stays 0..255 in the settings, so for 16-bit output it is multiplied by 257,
    // which maps 255 to 65535 and 128 to 32896. The row is filled once and reused for each y of
    // the band.
    for (int k = 0; k < channel_count; k++)
        if (!job->channel[k])
            constant_rows[k].assign(size_t(output->width), T(sizeof(T) == 1 ? job->level[k] : job->level[k] * 257));
    for (int32_t y = first; y <= last; y++)
    {
        const T *rows[channel_count];
        for (int k = 0; k < channel_count; k++)
            rows[k] = job->channel[k] ? reinterpret_cast<const T *>(job->channel[k]->rows[y]) : constant_rows[k].data();
        combine_row(rows, reinterpret_cast<T *>(output->rows[y]), output->width, job->colorspace);
        // A nonzero result ends the band at once and is handed back, leaving the remaining rows of
        // the band unwritten.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The output's type alone decides the sample type. That works because process_combine_channels
// derives it from the channel images, gray8 to rgb24 and gray16 to rgb48. The input buffer is
// unused; the sources come through the job.
uint8_t combine_channels_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                               int32_t last, void *data)
{
    const auto *job = static_cast<const combine_channels_job *>(data);
    return output->type == pixel_type_rgb48 ? combine_band<uint16_t>(progress, job, output, first, last)
                                            : combine_band<uint8_t>(progress, job, output, first, last);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t fail_combine(image *img, const char16_t *reason)
{
    // The text is what explains the failure, so it is stored in the image before the nonzero
    // result goes back to the caller.
    copy_text_limited(img->error_text, reason, image_text_size - 1);
    return 1;
}

// No channel image: a small swatch of the three levels.
uint8_t make_level_swatch(const combine_channels_job &job, pixel_buffer *output)
{
    // With no image to take a size or profile from, the swatch is 100 by 100 pixels, 8-bit, in the
    // working profile.
    const profile_view working = get_working_profile(true);
    if (alloc_pixel_buffer_with_profile(output, pixel_type_rgb24, 100, 100, 100.0, working.bytes, working.size,
                                        nullptr))
        return 1;
    // In RGB the levels already are the colour and are written directly; for the other spaces the
    // converter replaces them.
    int r = job.level[0], g = job.level[1], b = job.level[2];
    if (job.colorspace != 0)
    {
        // The scaled levels are copied out first, since the converter writes its result into the
        // same r, g and b.
        const int v1 = combine_scale.v[r], v2 = combine_scale.v[g], v3 = combine_scale.v[b];
        job.colorspace == 1 ? convert_hsv12_to_rgb8(v1, v2, v3, &r, &g, &b)
                            : convert_hsl12_to_rgb8(v1, v2, v3, &r, &g, &b);
    }
    for (int32_t y = 0; y < output->height; y++)
        for (int32_t x = 0; x < output->width; x++)
        {
            uint8_t *p = output->rows[y] + 3 * x;
            p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        }
    return 0;
}

// Gathers the channel images, checks that they agree, allocates the output from the first one
// present and runs the strips. The checks come before the allocation, because the kernel reads
// each channel with the output's width, height and depth.
uint8_t process_combine_channels(transformation_run *run)
{
    image *img = run->img;
    const auto *s = static_cast<const combine_channels_settings *>(run->settings);
    combine_channels_job job{};
    job.colorspace = s->colorspace;
    const pixel_buffer *reference = nullptr;
    for (int k = 0; k < channel_count; k++)
    {
        job.level[k] = s->level[k];
        // A slot past the image's input count is taken as having no image, so the channel falls
        // back to its level. The level is copied in either case, but the kernel reads it only for
        // a null channel.
        image *channel = k < img->input_count ? get_image_input(img, k) : nullptr;
        job.channel[k] = channel ? &channel->output : nullptr;
        if (!reference)
            reference = job.channel[k];
    }
    if (!reference)
        return make_level_swatch(job, run->output);
    // Compares each pair of channels that both have an image: 0 with 1, 0 with 2, 1 with 2. With a
    // single image no comparison is made, and channels on a constant level fit any size.
    for (int a = 0; a < channel_count; a++)
        for (int b = a + 1; b < channel_count; b++)
        {
            const pixel_buffer *p = job.channel[a], *q = job.channel[b];
            if (!p || !q)
                continue;
            if (p->type != q->type)
                return fail_combine(img, u"All images must have the same type");
            if (p->width != q->width || p->height != q->height)
                return fail_combine(img, u"All images must have the same dimensions");
            if (!is_same_profile(p->profile, p->profile_size, q->profile, q->profile_size))
                return fail_combine(img, u"All images must have the same profile");
        }
    // The images are known to share one type by now, so testing the first one covers them all.
    if (reference->type != pixel_type_gray8 && reference->type != pixel_type_gray16)
        return fail_combine(img, u"Illegal input image type");
    // The channel images must agree on a profile, but the result does not inherit it: the combined
    // colours are tagged with the working profile. Resolution and tags come from the first image
    // present.
    const profile_view working = get_working_profile(true);
    // The strips write every sample.
    if (alloc_pixel_buffer_with_profile_for_overwrite(
            run->output, reference->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48, reference->width,
            reference->height, reference->resolution, working.bytes, working.size, reference->tags))
        return 1;
    return run_strips(combine_channels_strip, u"Combine Channels", nullptr, run->output, &job, 1);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps combine_channels_steps = {
    .command = u"combine_channels",
    .title = u"Combine Channels",
    .settings_size = sizeof(combine_channels_settings),
    .set_defaults = set_schema_defaults<combine_channels_keys>,
    .parse_keys = parse_schema_keys<combine_channels_keys>,
    .process = process_combine_channels,
};

// ---- window ----------------------------------------------------------------------------------

combine_channels_settings *combine_settings_of(transformation_window *w)
{
    return static_cast<combine_channels_settings *>(w->run.settings);
}

int selector_id(int k)
{
    return first_selector_id + k;
}
// The ids follow the three selectors: texts are 104, 106 and 108, and each slider has the next id,
// 105, 107 and 109. New controls must stay clear of 100 to 109.
int level_text_id(int k)
{
    return first_selector_id + channel_count + 2 * k;
}
int level_slider_id(int k)
{
    return level_text_id(k) + 1;
}

image *channel_image_of(transformation_window *w, int k)
{
    // Gives null both for a window without an image and for a slot past the input count, so
    // callers can treat either as "no image chosen".
    image *img = w->run.img;
    return img && k < img->input_count ? img->inputs[k] : nullptr;
}

// The level as a percentage with two decimals.
void show_level_text(transformation_window *w, int k)
{
    char16_t text[64];
    // Level 128 shows as 50.20% and 255 as 100.00%.
    format_text(text, u"%2f%%", combine_settings_of(w)->level[k] * 100.0 / 255.0);
    SetWindowTextW(GetDlgItem(w->window, level_text_id(k)), text);
}

// Labels, picker titles and input captions follow the colour space.
void name_channels(transformation_window *w)
{
    static const char16_t *const labels[3][channel_count] = {
        {u"R:", u"G:", u"B:"}, {u"H:", u"S:", u"V:"}, {u"H:", u"S:", u"L:"}};
    static const char16_t *const titles[3][channel_count] = {
        {u"R", u"G", u"B"}, {u"H", u"S", u"V"}, {u"H", u"S", u"L"}};
    static const char16_t *const captions[3][channel_count] = {
        {u"R", u"G", u"B"}, {u"HSV - H", u"HSV - S", u"HSV - V"}, {u"HSL - H", u"HSL - S", u"HSL - L"}};
    // The value indexes the three tables below, so anything outside 0..2 is shown as RGB.
    int32_t space = combine_settings_of(w)->colorspace;
    space = space < 0 || space > 2 ? 0 : space;
    for (int k = 0; k < channel_count; k++)
    {
        set_image_select_labels(GetDlgItem(w->window, selector_id(k)), labels[space][k], titles[space][k]);
        // The selectors exist for all three channels, but a caption is set only where the image
        // really has that input.
        if (w->run.img && k < w->run.img->input_count)
            set_input_caption(w->run.img, k, captions[space][k]);
    }
}

// Brings every control in line with the settings and the image's inputs. It is called after
// creation, after a choice, when a slider is released and when an input is removed, so it must
// stay repeatable and must not change the settings.
void refresh_combine_channels_controls(transformation_window *w)
{
    show_schema_controls<combine_channels_keys>(w);
    name_channels(w);
    const combine_channels_settings *s = combine_settings_of(w);
    for (int k = 0; k < channel_count; k++)
    {
        image *chosen = channel_image_of(w, k);
        const int v = s->level[k];
        // The level is passed as a gray, the same value for red, green and blue;
        // take_channel_choice relies on this when it reads back red alone.
        set_image_select_choice(GetDlgItem(w->window, selector_id(k)), v, v, v, chosen);
        // Level text and slider matter only while the channel has no image, so they are hidden
        // once one is chosen.
        const int show = chosen ? SW_HIDE : SW_SHOW;
        ShowWindow(GetDlgItem(w->window, level_text_id(k)), show);
        HWND slider = GetDlgItem(w->window, level_slider_id(k));
        ShowWindow(slider, show);
        set_slider_values(slider, v * slider_scale / 255, -1);
        show_level_text(w, k);
    }
}

// Lays out the colour space list and one row per channel, returns the height used and leaves the
// widest row in width. The controls must be created before the closing refresh, which looks them
// up by id.
int create_combine_channels_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y, sp = w->font.spacing;
    int list_width = 0;
    add_key_row(w, x, &y, &list_width, combine_channels_keys[0]);
    *width = list_width;
    const combine_channels_settings *s = combine_settings_of(w);
    static const char16_t *const picker_titles[channel_count] = {u"Color 1", u"Color 2", u"Color 3"};
    for (int k = 0; k < channel_count; k++)
    {
        const int v = s->level[k];
        // The bit mask limits the picker to 8-bit and 16-bit gray images, the types
        // process_combine_channels accepts.
        HWND select =
            create_image_select(x, y, w->window, w->run.img, u"XX:", picker_titles[k], v, v, v, selector_id(k), 2,
                                (1 << pixel_type_gray8) | (1 << pixel_type_gray16), -1, -1, w->run.img, 0, nullptr);
        // The selector's real size is measured after creation, because the level controls are
        // placed from its right edge and the row height depends on its bottom.
        RECT r{};
        GetWindowRect(select, &r);
        const int select_width = r.right - r.left, select_height = r.bottom - r.top;
        // The level text and, below it, its slider, right of the selector.
        const int level_x = x + select_width + sp;
        int level_y = y, level_width = 0;
        const char16_t *const widest[] = {u"100.00%", nullptr};
        add_label_row(w, level_x, &level_y, &level_width, u"", widest, level_text_id(k));
        add_slider_row(w, level_x, &level_y, &level_width, v * slider_scale / 255, level_slider_id(k));
        const int row_width = select_width + sp + level_width;
        if (row_width > *width)
            *width = row_width;
        // The row ends at the lower of two bottoms, the selector's and that of the level controls
        // less one spacing. With y 0, a selector 40 high, spacing 5 and level_y 50, bottom is 45.
        const int bottom = level_y - sp > y + select_height ? level_y - sp : y + select_height;
        // Spacing goes between rows but not after the last, so the returned height ends at the
        // last control.
        y = bottom + (k + 1 < channel_count ? sp : 0);
    }
    refresh_combine_channels_controls(w);
    return y - top;
}

// Channel k's image (or none) chosen; its level follows the selector's colour.
void take_channel_choice(transformation_window *w, int k)
{
    // Does not test the image for null; combine_channels_message returns early without one and
    // also checks k against the input count before calling.
    image *img = w->run.img;
    int r = 0, g = 0, b = 0;
    image *chosen = nullptr;
    get_image_select_choice(GetDlgItem(w->window, selector_id(k)), &r, &g, &b, &chosen);
    img->inputs[k] = chosen;
    // Red stands for the whole gray. When an image was chosen, or the value is out of range, the
    // old level is kept and comes back if the image is removed later.
    if (!chosen && r >= 0 && r <= 255)
        combine_settings_of(w)->level[k] = r;
    // The new input is already stored in the image at this point, and the controls are refreshed
    // afterwards so that they show the final state.
    apply_input_change(w->window, img, k, true);
    call_refresh_current_display();
    refresh_combine_channels_controls(w);
    call_invalidate_browser(true);
}

// Returns true when the output has to follow a change. Dragging a slider returns false and
// releasing it returns true, so the image is not reprocessed for each step of a drag.
bool combine_channels_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    image *img = w->run.img;
    if (!img)
        return false;
    const int id = int(wparam);
    if (message == popup_list_changed_message && id == combine_channels_colorspace_list_id)
    {
        if (!take_schema_message<combine_channels_keys>(w, message, wparam, lparam))
            return false;
        refresh_combine_channels_controls(w);
        return true;
    }
    // The range test comes before the id is turned into a channel index, and the last condition
    // keeps that index within the image's inputs.
    if (message == image_select_changed_message && id >= selector_id(0) && id < selector_id(channel_count) &&
        id - first_selector_id < img->input_count)
    {
        take_channel_choice(w, id - first_selector_id);
        return true;
    }
    for (int k = 0; k < channel_count; k++)
    {
        if (id != level_slider_id(k))
            continue;
        if (message == slider_moved_message)
        {
            // The position is the signed low word of lparam. Scaling back to 0..255 rounds down,
            // and the full slider_scale gives 255.
            combine_settings_of(w)->level[k] = int(int16_t(lparam & 0xFFFF)) * 255 / slider_scale;
            show_level_text(w, k);
            return false;
        }
        if (message == slider_released_message)
        {
            refresh_combine_channels_controls(w);
            return true;
        }
    }
    // Here wparam is the input's index, not a control id. The input is already gone, so the
    // controls need only be refreshed to bring the level slider back.
    if (message == input_removed_message && wparam < WPARAM(channel_count))
    {
        refresh_combine_channels_controls(w);
        call_invalidate_browser(true);
        return true;
    }
    return false;
}

// The window shows the image's own output again when it closes; widening it widens the level
// texts and sliders to one spacing from the right edge.
bool combine_channels_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *)
{
    if (message == WM_DESTROY && w->run.img)
        select_image_input(w->run.img, -1);
    // A minimised window has no useful client width, so the controls keep their size.
    if (message != WM_SIZE || wparam == SIZE_MINIMIZED)
        return false;
    for (int k = 0; k < channel_count; k++)
        for (int id : {level_text_id(k), level_slider_id(k)})
        {
            HWND control = GetDlgItem(w->window, id);
            RECT r{};
            if (!control || !GetWindowRect(control, &r))
                continue;
            // GetWindowRect answers in screen coordinates, while the new width is counted in the
            // window's client area, so the left edge is converted first.
            POINT corner{r.left, r.top};
            ScreenToClient(w->window, &corner);
            // The low word of lparam is the new client width. At 400 wide, with spacing 8 and a
            // control starting at 150, the control becomes 242 wide.
            const int width = int(LOWORD(lparam)) - w->font.spacing - corner.x;
            if (width > 1)
                SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    return false;
}

// The number of extra inputs must equal channel_count, since the code here uses the channel number
// directly as input index.
const transformation_window_steps combine_channels_window = {
    .steps = &combine_channels_steps,
    .class_name = u"combine channels",
    .help_topic = 780,
    .same_size = 0,
    .extra_input_count = channel_count,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<combine_channels_keys>,
    .create_controls = create_combine_channels_controls,
    .refresh_controls = refresh_combine_channels_controls,
    .control_message = combine_channels_message,
    .window_message = combine_channels_window_message,
};

} // namespace

// A replay names the channel images as loading the settings does (the window names them by the
// colour space).
uint8_t run_combine_channels(image *input, image *output, int count, char16_t **tokens)
{
    static const char16_t *const combine_channels_captions[channel_count] = {u"Channel 1", u"Channel 2", u"Channel 3"};
    // The output may be null or have fewer inputs than channels, and both cases are covered by the
    // loop condition. The captions are set before the transformation runs.
    for (int k = 0; output && k < channel_count && k < output->input_count; k++)
        set_input_caption(output, k, combine_channels_captions[k]);
    return run_window_transformation(&combine_channels_window, input, output, count, tokens);
}

TRANSFORMATION_DESCRIPTOR(combine_channels) = {&combine_channels_window, menu_combine_channels, nullptr,
                                               run_combine_channels, open_described<combine_channels_window>};
