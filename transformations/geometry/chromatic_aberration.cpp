// Chromatic Aberration: corrects (or adds) lateral colour fringes by scaling the red and the
// blue channel about a centre, each by its own small factor, while green stays in place.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/warp_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct chromatic_aberration_settings
{
    // The centre is kept as fractions and the shifts as ratios, so the same settings give the same
    // picture at any image size.
    amount_settings amount; // unused: no amount
    double xc, yc;          // fractions of (width - 1) and (height - 1)
    // Signed fractions turned into sampling factors of 1 - amount. With amountr = 0.01 a pixel 100
    // columns from the centre reads red 99 columns from it, so positive values enlarge the channel
    // and negative ones shrink it.
    double amountr, amountb;
};

// The cast is unchecked: the settings must be the block whose size chromatic_aberration_steps
// declares.
chromatic_aberration_settings *chromatic_settings_of(void *settings)
{
    return static_cast<chromatic_aberration_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

constexpr double chromatic_unbounded = 1e300;

// Maps -0.01..0.01 linearly onto 0..10008 with no shift at 5004; 0.005 gives 7506. Nothing is
// clamped here, and the keys accept far larger shifts, so the result can lie outside that span.
int shift_to_slider(double v)
{
    return round_to_int(v / 0.01 * 5004 + 5004);
}

// Inverse of shift_to_slider: 7506 gives 0.005. One slider step is about 0.000002, so a typed
// shift finer than that does not survive the round trip.
double slider_to_shift(int p)
{
    return (p - 5004) * 0.01 / 5004;
}

double shift_percent(double v)
{
    return v * 100;
}

// One table drives defaults, parsing, writing and the controls. xc and yc have no control because
// the marker in the input pane sets them; their wide limits let the centre lie outside the image.
constexpr setting_key chromatic_keys[] = {
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(chromatic_aberration_settings, xc),
     .min = -chromatic_unbounded, .max = chromatic_unbounded, .fallback = 0.5, .format = u"%4f"},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(chromatic_aberration_settings, yc),
     .min = -chromatic_unbounded, .max = chromatic_unbounded, .fallback = 0.5, .format = u"%4f"},
    {.name = u"amountr", .kind = key_kind::real, .offset = offsetof(chromatic_aberration_settings, amountr),
     .min = -chromatic_unbounded, .max = chromatic_unbounded, .control = key_control::slider, .control_id = 101,
     .label_id = 102, .label = u"Red Shift: %6zf%%", .widest = u"Red Shift: -0.000000%", .format = u"%8f",
     .to_slider = shift_to_slider, .from_slider = slider_to_shift, .label_value = shift_percent},
    {.name = u"amountb", .kind = key_kind::real, .offset = offsetof(chromatic_aberration_settings, amountb),
     .min = -chromatic_unbounded, .max = chromatic_unbounded, .control = key_control::slider, .control_id = 103,
     .label_id = 104, .label = u"Blue Shift: %6zf%%", .widest = u"Blue Shift: -0.000000%", .format = u"%8f",
     .to_slider = shift_to_slider, .from_slider = slider_to_shift, .label_value = shift_percent},
};

// ---- row kernel ------------------------------------------------------------------------------

struct chromatic_job
{
    // Shared read-only by the strips. The whole input is needed, since a scaled point can fall in
    // rows outside the strip being computed.
    const pixel_buffer *in;
    // Centre in input pixels, then the factors that turn a distance from the centre in the output
    // into one in the input, for red and for blue.
    double cx, cy, er, eb;
};

// Red and blue each sample the input at their own scaled points, a row of points at a time;
// green stays.
template<typename T>
uint8_t chromatic_band(progress_state *progress, const chromatic_job &job, pixel_buffer *out, int32_t first,
                       int32_t last)
{
    // The pixel type follows from the sample size alone, so T must match the input's real type;
    // chromatic_strip chooses it.
    constexpr uint32_t type = sizeof(T) == 1 ? pixel_type_rgb24 : pixel_type_rgb48;
    const pixel_buffer *in = job.in;
    const int32_t width = out->width;
    std::vector<double> points;
    std::vector<T> samples;
    try
    {
        // Four rows of coordinates: x and y for red, then x and y for blue. Both buffers are
        // allocated once per strip, and a failure becomes an error code instead of an exception
        // leaving the strip function.
        points.resize(4 * size_t(width));
        // Two rows of full three-channel pixels, red's samples first and blue's after them.
        samples.resize(6 * size_t(width));
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    double *rx = points.data(), *ry = rx + width, *bx = ry + width, *by = bx + width;
    T *red = samples.data(), *blue = red + 3 * size_t(width);
    const int black[3] = {0, 0, 0};
    // The x coordinates depend only on the column, so they are computed once for the whole strip.
    // With cx = 100 and er = 0.99, column 200 reads from 199.
    for (int32_t i = 0; i < width; i++)
    {
        rx[i] = job.cx + (i - job.cx) * job.er;
        bx[i] = job.cx + (i - job.cx) * job.eb;
    }
    for (int32_t j = first; j <= last; j++)
    {
        const T *own = reinterpret_cast<const T *>(in->rows[j]);
        T *o = reinterpret_cast<T *>(out->rows[j]);
        // The source y is the same all along an output row, so one value fills it.
        std::fill(ry, ry + width, job.cy + (j - job.cy) * job.er);
        std::fill(by, by + width, job.cy + (j - job.cy) * job.eb);
        // Each call samples all three channels, though only one is kept from each result.
        sample_point_row<type>(in, rx, ry, width, black, red);
        sample_point_row<type>(in, bx, by, width, black, blue);
        for (int32_t i = 0; i < width; i++)
        {
            // Pixels are stored blue, green, red. Green comes straight from the input pixel
            // without sampling, so it keeps its exact value.
            o[3 * i] = blue[3 * i];
            o[3 * i + 1] = own[3 * i + 1];
            o[3 * i + 2] = red[3 * i + 2];
        }
        // A nonzero code ends the strip early and is passed on as its result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t chromatic_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *out, int32_t first,
                        int32_t last, void *data)
{
    const chromatic_job &job = *static_cast<const chromatic_job *>(data);
    // Everything but rgb24 is taken as 16-bit, which holds because process_chromatic_aberration
    // rejects other types first.
    return job.in->type == pixel_type_rgb24 ? chromatic_band<uint8_t>(progress, job, out, first, last)
                                            : chromatic_band<uint16_t>(progress, job, out, first, last);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_chromatic_aberration(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const chromatic_aberration_settings *s = chromatic_settings_of(run->settings);
    if (alloc_run_output(run, 0, true))
        return 1;
    // With width 401, xc = 0.5 puts the centre at column 200. Zero shifts give factors of 1, so
    // each channel samples its own position. The job lives on this stack frame, so the strips must
    // finish before the function returns.
    chromatic_job job{in, (in->width - 1) * s->xc, (in->height - 1) * s->yc, 1 - s->amountr, 1 - s->amountb};
    return run_strips_claimed(chromatic_strip, u"Chromatic Aberration", in, run->output, &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps chromatic_aberration_steps = {
    .command = u"chromatic_aberration",
    .title = u"Chromatic Aberration",
    .settings_size = sizeof(chromatic_aberration_settings),
    .default_display = 2,
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<chromatic_keys>,
    .parse_keys = parse_schema_keys<chromatic_keys>,
    .process = process_chromatic_aberration,
};

// ---- window ----------------------------------------------------------------------------------

struct chromatic_window
{
    // Back pointer, needed because the overlay procedure receives only this block.
    transformation_window *w;
    uint8_t dragging;
};

chromatic_window *chromatic_of(transformation_window *w)
{
    return static_cast<chromatic_window *>(w->own);
}

// The stored fractions as a window point; without a working input it falls back to input point (0,
// 0).
POINT chromatic_centre(transformation_window *w)
{
    const chromatic_aberration_settings *s = chromatic_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    return input_window_point(in ? (in->width - 1) * s->xc : 0, in ? (in->height - 1) * s->yc : 0);
}

bool chromatic_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *cw = static_cast<chromatic_window *>(data);
    if (!cw || !cw->w->run.img)
        return false;
    transformation_window *w = cw->w;
    // The casts keep the sign: with the mouse captured, a drag can leave the frame to the left or
    // top and give negative coordinates.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    const POINT c = chromatic_centre(w);
    const bool near = is_point_near(x, y, c.x, c.y, w->font.half_button_size);
    switch (message)
    {
    case WM_PAINT:
        if (wparam && is_input_overlay_shown(w->run.img, w->run.display))
        {
            xor_overlay_pen pen((HDC)wparam, &w->font);
            draw_marker((HDC)wparam, c.x, c.y, 1, &w->font);
        }
        return true;
    case WM_LBUTTONDOWN:
        cw->dragging = near && is_input_overlay_shown(w->run.img, w->run.display);
        // Capture keeps the moves and the button release coming here even when the pointer leaves
        // the frame.
        if (cw->dragging)
            SetCapture(frame);
        else
        {
            set_pane_cursor(IDC_ARROW);
            ReleaseCapture();
        }
        return true;
    case WM_MOUSEMOVE:
        if (cw->dragging)
        {
            chromatic_aberration_settings *s = chromatic_settings_of(w->run.settings);
            const pixel_buffer *in = w->run.working_input;
            double ix, iy;
            map_window_to_input(x, y, &ix, &iy, true);
            // Inverse of chromatic_centre: ix = 100 in a width of 401 stores 0.25. A one-pixel
            // side would divide by zero, so it stores 0.
            s->xc = in && in->width > 1 ? ix / (in->width - 1) : 0;
            s->yc = in && in->height > 1 ? iy / (in->height - 1) : 0;
            // Moves only redraw the panes; the settings text and the preview wait for the button
            // release.
            call_invalidate_image_panes();
        }
        else
            set_pane_cursor(near ? u"IDCROSSCURSOR" : IDC_ARROW);
        return true;
    case WM_LBUTTONUP:
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        if (cw->dragging)
        {
            cw->dragging = 0;
            serialize_transformation(w);
            preview_transformation(w);
        }
        return true;
    default: return false;
    }
}

// Also called on every control click, so the marker comes back after another overlay has taken its
// place.
void set_overlay_for_chromatic(chromatic_window *cw)
{
    if (!is_current_overlay(chromatic_overlay_proc))
        set_overlay(chromatic_overlay_proc, cw, 0);
}

int create_chromatic_controls(transformation_window *w, int x, int y, int *width)
{
    // The block is allocated only once per window and zeroed, so no drag is in progress. Its back
    // pointer must be set before the overlay is installed, because the overlay procedure follows
    // it.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(chromatic_window));
        if (!w->own)
            return 0;
        chromatic_of(w)->w = w;
    }
    set_overlay_for_chromatic(chromatic_of(w));
    return create_schema_controls<chromatic_keys>(w, x, y, width);
}

bool chromatic_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    chromatic_window *cw = chromatic_of(w);
    if (!cw)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay holds a pointer to this block, so it is removed before the block is freed.
        if (is_current_overlay(chromatic_overlay_proc))
            clear_overlay();
        std::free(cw);
        // Later messages then stop at the null test above, and creating controls again would
        // allocate a new block.
        w->own = nullptr;
        return false;
    case control_clicked_message: set_overlay_for_chromatic(cw); return false;
    default: return false;
    }
}

const transformation_window_steps chromatic_aberration_window = {
    .steps = &chromatic_aberration_steps,
    .class_name = u"chromatic aberration",
    .settings_extension = u".chromatic aberration",
    .help_topic = 720,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<chromatic_keys>,
    .create_controls = create_chromatic_controls,
    .wide_controls = slider_row_ids<chromatic_keys>.data(),
    .refresh_controls = show_schema_controls<chromatic_keys>,
    .control_message = take_schema_message<chromatic_keys>,
    .window_message = chromatic_window_message,
    .preview_at_pane_scale = 1,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(chromatic_aberration) = describe<chromatic_aberration_window>(menu_chromatic_aberration);
