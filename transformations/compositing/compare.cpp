// Compare: image A (the input) against image B (a second image, by default what A was made
// from), as a moving curtain, side by side, one above the other, an offset difference either
// way, either alone or blinking.  The output is a copy of A, a copy of B or the comparison.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "color/color_convert.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/compositing/compare_composition.h"
#include "transformations/compositing/compare_view.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct compare_settings
{
    // Must stay although no amount is shown: set_compare_defaults reaches the owning image through
    // it to caption the input.
    amount_settings amount; // unused: Compare has no amount
    // Also the index of the pressed button in the method bar, 0 to 7. Other values are kept as
    // they are: the bar then shows button 0 and process_compare copies image A.
    int32_t method;
    // Only the exact value 1 swaps the images; each test compares with 1, so any other number acts
    // like 0.
    int32_t swap;
    int32_t output; // 0 image A, 1 image B, 2 the comparison
    double blink;   // seconds each image shows while blinking
    // Share of the image width left of the curtain: 0.25 of a 600 pixel wide display puts the
    // split 150 pixels in.
    double curtain;
    // Factor for the two difference methods. The slider covers 1 to 5, labelled 100 to 500 %,
    // while a settings line may hold other values.
    double strength;
    double zoom; // of the view; -1 fits
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int compare_method_bar_id = 100;
constexpr int compare_select_id = 101;
constexpr int compare_output_list_id = 102;
// The ids just below the two sliders, 103 and 105, are taken as well: compare_wide_controls lists
// them as slider id - 1.
constexpr int compare_blink_slider_id = 104;
constexpr int compare_strength_slider_id = 106;

// Shown-test of the strength key. It reads the method from the settings, so the method must be
// stored before show_schema_controls runs.
bool compare_shows_strength(const transformation_window *w)
{
    const int32_t m = static_cast<const compare_settings *>(w->run.settings)->method;
    return m == compare_a_minus_b || m == compare_b_minus_a;
}

// Logarithmic scale over 0.1 to 10 seconds: 0.1 s gives (-1 + 1) * 5004 = 0, 1 s gives 5004 and 10
// s gives 10008. Zero and negative times have no logarithm and go to position 0.
int compare_blink_to_slider(double b)
{
    return b > 0 ? round_to_int((std::log10(b) + 1) * 10008 * 0.5) : 0;
}
// Inverse of compare_blink_to_slider: 0 gives 10^-1 = 0.1 s, 5004 gives 1 s, 10008 gives 10 s. The
// 10008 has to be the same in both.
double compare_blink_from_slider(int v)
{
    return std::pow(10.0, 2.0 * v / 10008 - 1);
}
// The setting holds seconds per image but the label shows a rate, so 0.1 s reads as 10.0; a time
// of zero or less reads as 0 instead of dividing by it.
double compare_blinks_per_second(double b)
{
    return b > 0 ? 1 / b : 0;
}
// Linear scale with 2502 positions for each whole step of strength: 1 gives 0, 2 gives 2502 and 5
// gives 10008.
int compare_strength_to_slider(double s)
{
    return round_to_int((s - 1) * 10008 * 0.25);
}
// Inverse of compare_strength_to_slider: 0 gives 1, 2502 gives 2 and 10008 gives 5.
double compare_strength_from_slider(int v)
{
    return 4.0 * v / 10008 + 1;
}
double compare_percent(double s)
{
    return s * 100;
}

// As the bound of the real keys this leaves them practically unlimited, so code that uses them
// guards itself: zooms of zero or less count as 1 in divisions, and the blink timer gets at least
// 1 ms.
constexpr double compare_real_limit = std::numeric_limits<double>::max();

// One table drives the defaults, the parsing, the sliders and the output list, and their messages.
// The keys without a control are set by the button bars, the mouse wheel and dragging in the view.
// write_compare_line spells the same names by hand, so a renamed or added key has to be changed
// there too.
constexpr setting_key compare_keys[] = {
    {.name = u"method", .offset = offsetof(compare_settings, method), .min = -2147483647.0, .max = 2147483647.0},
    {.name = u"swap", .offset = offsetof(compare_settings, swap), .min = -2147483647.0, .max = 2147483647.0},
    {.name = u"output_compare", .kind = key_kind::choice, .offset = offsetof(compare_settings, output), .max = 2,
     .control = key_control::popup, .control_id = compare_output_list_id,
     .label = u"Output:\0Image A\0Image B\0The compare results\0\u0001", .row = 1},
    {.name = u"blink", .kind = key_kind::real, .offset = offsetof(compare_settings, blink), .min = -compare_real_limit,
     .max = compare_real_limit, .fallback = 1, .control = key_control::slider, .control_id = compare_blink_slider_id,
     .label = u"Blinks/sec: %1zf", .widest = u"Blinks/sec: 10.0", .to_slider = compare_blink_to_slider,
     .from_slider = compare_blink_from_slider, .label_value = compare_blinks_per_second, .row = 3},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(compare_settings, strength),
     .min = -compare_real_limit, .max = compare_real_limit, .fallback = 1, .control = key_control::slider,
     .control_id = compare_strength_slider_id, .label = u"Strength: %2zf%%", .widest = u"Strength: 500.00%",
     .to_slider = compare_strength_to_slider, .from_slider = compare_strength_from_slider,
     .shown = compare_shows_strength, .label_value = compare_percent, .row = 4},
    {.name = u"curtain", .kind = key_kind::real, .offset = offsetof(compare_settings, curtain),
     .min = -compare_real_limit, .max = compare_real_limit, .fallback = 0.5},
    {.name = u"zoom", .kind = key_kind::real, .offset = offsetof(compare_settings, zoom), .min = -compare_real_limit,
     .max = compare_real_limit, .fallback = 1},
};

void set_compare_defaults(void *settings)
{
    auto *s = static_cast<compare_settings *>(settings);
    set_key_defaults(s, compare_keys, std::size(compare_keys));
    // Settings without an owning image, or whose image has no input slot, still get their
    // defaults; only the caption is left out.
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Compare To");
}

// A line without output_compare asks for the comparison.
bool parse_compare_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<compare_settings *>(settings);
    parse_keys(s, compare_keys, std::size(compare_keys), count, tokens);
    // Runs after parse_keys so that the 2 is the final value. get_int_arg answers true when the
    // key can't be read, and output itself only serves as the place for the number.
    int output = 0;
    if (get_int_arg(count, tokens, u"output_compare", &output))
        s->output = 2;
    return false;
}

// ---- state -----------------------------------------------------------------------------------

// The colour handles of one display copy, made on first use.
struct monitor_handles
{
    cmsHPROFILE input, monitor;
    cmsHTRANSFORM transform;
};

// Skips null handles and clears the struct at the end, so a second call does nothing. After it the
// next layout makes new handles, which is needed whenever the image behind a display copy has
// changed.
void release_monitor_handles(monitor_handles *h)
{
    if (h->transform)
        cmsDeleteTransform(h->transform);
    if (h->input)
        cmsCloseProfile(h->input);
    if (h->monitor)
        cmsCloseProfile(h->monitor);
    *h = {};
}

// Set by compare_button_down together with the mouse capture and put back to none by
// compare_button_up. Every value but none means that the window holds the capture.
enum class compare_drag : uint8_t
{
    none,
    curtain,
    pan
};

// The window's view: the working pair at a common size, their visible parts in monitor
// colours, and what the mouse, the bars and the blink timer do to them.
struct compare_view
{
    pixel_buffer a8, b8;                       // working colours, extended to a common size
    // composed is filled only for the side by side, one above the other and difference methods;
    // the curtain, the single images and blinking are painted straight from the two display
    // copies.
    pixel_buffer display_a, display_b, composed; // monitor colours
    // Kept from one layout to the next so that zooming and scrolling don't open profiles again;
    // released when the image on that side may have changed.
    monitor_handles colour_a, colour_b;
    // Client coordinates. The strip holds the label and sits directly on top of rect, with the
    // same left and right edges.
    RECT rect, strip;
    HWND hbar, vbar;
    // Client row where the controls end; create_compare_controls sets it and place_compare_view
    // starts the view below it.
    int32_t controls_bottom;
    int32_t pos_x, pos_y, max_x, max_y; // image pixels; rows from the top
    compare_drag drag;
    // Where the pan began, with the scroll position at that moment in drag_x and drag_y. Each
    // mouse move is measured from here, so rounding never adds up over a long drag.
    POINT drag_point;
    int32_t drag_x, drag_y;
    uint8_t ready; // size changes count once the window has its size
    uint8_t blinking, phase;
};

// A and B in 8-bit RGB of the working space, and the two brought to a common size; the view.
struct compare_state
{
    // Working buffers of process_compare alone; the fits stay empty for an image that already has
    // the wanted size. The view keeps its own a8 and b8, so a run doesn't disturb the window.
    pixel_buffer a8, b8, first_fit, second_fit;
    compare_view view;
};

// Leaves the view alone, because process_compare calls this in the middle of a session while the
// window still shows its display copies.
void free_compare_buffers(compare_state *st)
{
    free_pixel_buffer(&st->a8);
    free_pixel_buffer(&st->b8);
    free_pixel_buffer(&st->first_fit);
    free_pixel_buffer(&st->second_fit);
}

void free_compare_view(compare_view *v)
{
    for (pixel_buffer *b : {&v->a8, &v->b8, &v->display_a, &v->display_b, &v->composed})
        free_pixel_buffer(b);
    release_monitor_handles(&v->colour_a);
    release_monitor_handles(&v->colour_b);
}

// ---- process ---------------------------------------------------------------------------------

bool is_float_type(const pixel_buffer *b)
{
    return b->type == pixel_type_float_gray || b->type == pixel_type_float_rgb;
}

// Fits one image of the pair to the method: the common size for the curtain and the
// differences, the common height side by side, the common width one above the other.
bool fit_compare_image(const pixel_buffer *image, const pixel_buffer *other, int32_t method, pixel_buffer *fitted,
                       const pixel_buffer **result)
{
    // Sizes only grow. With 400 x 300 against 600 x 200, the curtain and the differences bring
    // both to 600 x 300; side by side only the second grows, to 600 x 300; one above the other
    // only the first grows, to 600 x 300.
    int32_t w = image->width, h = image->height;
    const bool grow_width = method != compare_side_by_side, grow_height = method != compare_one_above_other;
    if (grow_width && other->width > w)
        w = other->width;
    if (grow_height && other->height > h)
        h = other->height;
    *result = image;
    // No copy is made when the size already fits: the result then points at the caller's image,
    // which has to outlive it, and fitted stays as it was.
    if (w == image->width && h == image->height)
        return false;
    if (extend_compare_image(image, w, h, fitted))
        return true;
    *result = fitted;
    return false;
}

// Gives the failure value, so a caller can write return compare_fail(...). The text is kept only
// when the run has an image to hold it.
uint8_t compare_fail(transformation_run *run, const char16_t *message)
{
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

// Returns 0 for success and 1 for failure. Plain output of A or B is copied in its own pixel type
// before the float test, so float images pass there; only the comparison needs both as 8-bit RGB.
uint8_t process_compare(transformation_run *run)
{
    auto *s = static_cast<compare_settings *>(run->settings);
    auto *st = static_cast<compare_state *>(run->state);
    const pixel_buffer *a = run->working_input;
    if (!a || !has_pixels(a))
        return 1;
    const pixel_buffer *b = run->img && run->img->input_count > 0 && run->img->inputs[0]
                                ? get_input_pixel_buffer(run->img, 0)
                                : nullptr;
    // An image B without pixels counts as no image B, so the fallbacks to A below cover both
    // cases.
    if (b && !has_pixels(b))
        b = nullptr;
    // Asking for image B when there is none gives a copy of A, not a failure.
    if (s->output == 0 || (s->output == 1 && !b))
        return copy_pixel_buffer(a, run->output) ? 1 : 0;
    if (s->output == 1)
        return copy_pixel_buffer(b, run->output) ? 1 : 0;
    // Float images have no 8-bit RGB form to compare.
    if (is_float_type(a) || (b && is_float_type(b)))
        return compare_fail(run, u"Illegal image type to convert");
    // The early return after the conversions leaves its buffers in the state, so a later run
    // starts by dropping them.
    free_compare_buffers(st);
    convert_to_working_rgb8(a, &st->a8);
    convert_to_working_rgb8(b ? b : a, &st->b8);
    // Success is judged by the pixels, because the conversion's answer only tells whether colours
    // were changed.
    if (!has_pixels(&st->a8) || !has_pixels(&st->b8))
        return 1;
    const int32_t method = s->method;
    uint8_t result;
    // Only curtain to B-A can be composed into one still image. B alone is copied here; A alone,
    // blinking and unknown numbers all end in the copy of A.
    if (method == compare_b_only)
        result = copy_pixel_buffer(&st->b8, run->output) ? 1 : 0;
    else if (method < compare_curtain || method > compare_b_minus_a)
        result = copy_pixel_buffer(&st->a8, run->output) ? 1 : 0;
    else
    {
        // The swap is settled here by ordering the pair, so compose_comparison receives the images
        // already in the order to use.
        const pixel_buffer *first = s->swap == 1 ? &st->b8 : &st->a8, *second = s->swap == 1 ? &st->a8 : &st->b8;
        const pixel_buffer *f = nullptr, *g = nullptr;
        // A failed first fit skips the second. Whatever was made by then is freed at the end, as
        // every path from here passes through the same cleanup.
        if (fit_compare_image(first, second, method, &st->first_fit, &f) ||
            fit_compare_image(second, first, method, &st->second_fit, &g))
            result = 1;
        else
            result = compose_comparison(f, g, run->output, method, s->curtain, s->strength,
                                        run->img ? run->img->error_text : nullptr)
                         ? 1
                         : 0;
    }
    // f and g may point into these buffers, so they can go only after the composition is done.
    free_compare_buffers(st);
    return result;
}

// Covers both owners of pixels in the state: the processing buffers and the view, with the view's
// colour handles.
void free_compare_state(transformation_run *run)
{
    auto *st = static_cast<compare_state *>(run->state);
    free_compare_buffers(st);
    free_compare_view(&st->view);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps compare_steps = {
    .command = u"compare",
    .title = u"Compare",
    .settings_size = sizeof(compare_settings),
    .state_size = sizeof(compare_state),
    .set_defaults = set_compare_defaults,
    .parse_keys = parse_compare_keys,
    .process = process_compare,
    .free_state = free_compare_state,
};

// ---- window ----------------------------------------------------------------------------------

compare_settings *compare_settings_of(transformation_window *w)
{
    return static_cast<compare_settings *>(w->run.settings);
}

int write_compare_line(const transformation_window *w, char16_t *out, size_t size)
{
    const auto *s = static_cast<const compare_settings *>(w->run.settings);
    // Makes the real numbers come out with a decimal point whatever the user's locale, so the line
    // can be parsed again. The matching end call must be reached, so don't return between the two.
    begin_c_number_format();
    const int n = format_text(out, size,
                              u"compare 0 method %d swap %d output_compare %d blink %4zf strength %4zf curtain %4zf "
                              u"zoom %4zf",
                              s->method, s->swap, s->output, s->blink, s->strength, s->curtain, s->zoom);
    end_c_number_format();
    return n;
}

// Image B lives in input slot 0 of the Compare image. Null means that nothing is chosen, and
// callers then fall back to A.
image *compare_image_b(transformation_window *w)
{
    return w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
}

// A new Compare image compares A with what A was made from, unless A is a top-level image or
// hangs below a side branch.
void choose_default_image_b(transformation_window *w)
{
    image *img = w->run.img, *a = w->run.input;
    // An image B that is already linked is kept, and an image that already has a command line
    // isn't new, so its empty slot is left empty.
    if (!img || img->input_count < 1 || img->inputs[0] || img->command_line || !a)
        return;
    image *parent = a->parent;
    if (parent && parent != image_root && parent->kind != image_kind_side_branch)
        img->inputs[0] = parent;
}


constexpr int compare_a_caption_id = 108;
constexpr int compare_b_caption_id = 109;

// "Image A: " with A's caption, and B's caption (A's when there is no image B).
void write_compare_captions(transformation_window *w)
{
    // The sizes fit together: a caption of up to 399 characters, the 9 of "Image A: " and the
    // terminator make 409, below 420.
    char16_t caption[400] = {}, text[420] = {};
    image *a = w->run.input, *b = compare_image_b(w);
    format_image_caption(a, caption);
    format_text(text, std::size(text), u"Image A: %s", caption);
    SetWindowTextW(GetDlgItem(w->window, compare_a_caption_id), text);
    format_image_caption(b ? b : a, caption);
    SetWindowTextW(GetDlgItem(w->window, compare_b_caption_id), caption);
}

// ---- view ------------------------------------------------------------------------------------

constexpr int compare_zoom_bar_id = 107;
constexpr int compare_hbar_id = 200;
constexpr int compare_vbar_id = 201;
constexpr UINT_PTR compare_blink_timer = 300;

// Needs run.state to exist; compare_window_message tests that before it calls this.
compare_view *view_of(transformation_window *w)
{
    return &static_cast<compare_state *>(w->run.state)->view;
}

// The working pair: A8 and B8 (A8 again without image B or when B has no 8-bit form),
// extended to their common size.  A float A leaves both empty: the view then shows nothing.
void make_view_pair(transformation_window *w)
{
    compare_view *v = view_of(w);
    // Both are emptied before the first return, so images from an earlier pair never stay visible
    // when the new A can't be shown.
    free_pixel_buffer(&v->a8);
    free_pixel_buffer(&v->b8);
    const pixel_buffer *a = w->run.working_input;
    if (!a || !has_pixels(a) || is_float_type(a))
        return;
    // Its answer says whether colours were converted, not whether it failed.
    convert_to_working_rgb8(a, &v->a8);
    if (!has_pixels(&v->a8))
        return;
    image *bi = compare_image_b(w);
    // The buffer is asked for only when slot 0 holds an image; a missing, empty or float B leaves
    // b8 empty for the fallback below.
    const pixel_buffer *b = bi ? get_input_pixel_buffer(w->run.img, 0) : nullptr;
    if (b && has_pixels(b) && !is_float_type(b))
        convert_to_working_rgb8(b, &v->b8);
    if (!has_pixels(&v->b8))
    {
        free_pixel_buffer(&v->b8);
        copy_pixel_buffer(&v->a8, &v->b8);
    }
    // Both must end at one size, because a single plan, computed from the size of a8, places and
    // scrolls the two together. With 400 x 300 and 600 x 200 both become 600 x 300.
    const int32_t fw = v->a8.width > v->b8.width ? v->a8.width : v->b8.width;
    const int32_t fh = v->a8.height > v->b8.height ? v->a8.height : v->b8.height;
    for (pixel_buffer *p : {&v->a8, &v->b8})
        if (has_pixels(p) && (p->width != fw || p->height != fh))
        {
            // On success the struct copy hands the new pixels over to the pair, so grown must not
            // be freed as well. On failure that side is left empty rather than at the wrong size.
            pixel_buffer grown{};
            if (extend_compare_image(p, fw, fh, &grown))
                free_pixel_buffer(p);
            else
            {
                free_pixel_buffer(p);
                *p = grown;
            }
        }
}

// The space one image has: the view, halved side by side or one above the other.
void compare_image_space(transformation_window *w, int32_t *width, int32_t *height)
{
    const compare_view *v = view_of(w);
    const int32_t m = compare_settings_of(w)->method;
    *width = v->rect.right - v->rect.left;
    *height = v->rect.bottom - v->rect.top;
    // Whole pixels: a view 801 wide gives each image 400 side by side.
    if (m == compare_side_by_side)
        *width /= 2;
    else if (m == compare_one_above_other)
        *height /= 2;
}

void show_compare_bar(HWND bar, int32_t max, int32_t pos, int32_t page)
{
    if (!bar)
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // A Windows scroll bar stops at nMax - nPage + 1, so the page is added to make max the last
    // position. With max 300 and page 500, nMax is 799 and the thumb ends at 799 - 500 + 1 = 300.
    si.nMax = max + page - 1;
    si.nPage = UINT(page);
    si.nPos = pos;
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    // With nothing to scroll in this direction the bar is hidden, not greyed.
    ShowWindow(bar, max > 0 ? SW_SHOW : SW_HIDE);
}

// Rebuilds both display copies for the view's size, the method and the zoom; with reset the
// scroll positions move to the given fractions of their ranges.
void layout_compare_view(transformation_window *w, bool reset, double rel_x, double rel_y)
{
    compare_view *v = view_of(w);
    compare_settings *s = compare_settings_of(w);
    // Freed before planning, so a side whose display can't be built below stays empty and isn't
    // drawn in its old size.
    free_pixel_buffer(&v->display_a);
    free_pixel_buffer(&v->display_b);
    int32_t space_w = 0, space_h = 0;
    compare_image_space(w, &space_w, &space_h);
    compare_view_plan plan{};
    // The zoom and both positions go in by pointer and may come back changed, so everything below
    // reads them after this call.
    plan_compare_view(v->a8.width, v->a8.height, space_w, space_h, &s->zoom, &v->pos_x, &v->pos_y, reset, rel_x,
                      rel_y, &plan);
    v->max_x = plan.max_x;
    v->max_y = plan.max_y;
    const double z = s->zoom > 0 ? s->zoom : 1;
    // The page is counted in image pixels like the positions: a view 800 wide at zoom 2 shows 400
    // of them.
    show_compare_bar(v->hbar, v->max_x, v->pos_x, round_to_int((v->rect.right - v->rect.left) / z));
    show_compare_bar(v->vbar, v->max_y, v->pos_y, round_to_int((v->rect.bottom - v->rect.top) / z));
    struct
    {
        const pixel_buffer *source;
        pixel_buffer *display;
        monitor_handles *colour;
    } const sides[] = {{&v->a8, &v->display_a, &v->colour_a}, {&v->b8, &v->display_b, &v->colour_b}};
    for (const auto &side : sides)
    {
        pixel_buffer working{};
        // Both calls answer true for failure. If the scaled copy fails, the colour conversion is
        // skipped and the display stays empty; if the conversion fails, what it left is freed. The
        // working copy is freed in each case.
        if (!make_compare_display(side.source, &plan, s->zoom, &working) &&
            convert_to_monitor_rgb_cached(&working, side.display, &side.colour->input, &side.colour->monitor,
                                          &side.colour->transform))
            free_pixel_buffer(side.display);
        free_pixel_buffer(&working);
    }
}

void repaint_compare_view(transformation_window *w)
{
    compare_view *v = view_of(w);
    // From the top of the label strip to the bottom of the view, since a swap or a blink changes
    // the label along with the picture. The controls above are not redrawn.
    RECT r = v->strip;
    r.bottom = v->rect.bottom;
    InvalidateRect(w->window, &r, TRUE);
}

// Writes the line and composes the displays for the methods that show both at once.
void recompose_compare_view(transformation_window *w)
{
    compare_view *v = view_of(w);
    compare_settings *s = compare_settings_of(w);
    // The settings have to be final before this call, as the line is written from them.
    serialize_transformation(w);
    free_pixel_buffer(&v->composed);
    // For the other methods composed stays empty: the painter takes the display copies directly
    // and builds the curtain itself.
    if (s->method >= compare_side_by_side && s->method <= compare_b_minus_a && has_pixels(&v->display_a))
    {
        const pixel_buffer *first = s->swap == 1 ? &v->display_b : &v->display_a;
        const pixel_buffer *second = s->swap == 1 ? &v->display_a : &v->display_b;
        // A missing B that is due to come first is replaced by A, which the condition above has
        // shown to have pixels.
        if (!has_pixels(first))
            first = &v->display_a;
        const bool failed = compose_comparison(first, second, &v->composed, s->method, s->curtain, s->strength,
                                               w->run.img ? w->run.img->error_text : nullptr);
        if (w->run.img)
        {
            // The result shown in the window also settles the image's state: failed follows this
            // composition, and no output is left waiting.
            w->run.img->failed = failed ? 1 : 0;
            w->run.img->output_pending = 0;
        }
    }
    repaint_compare_view(w);
}

// Places the view, its label strip and its bars in the client area.
void place_compare_view(transformation_window *w)
{
    compare_view *v = view_of(w);
    RECT client{};
    GetClientRect(w->window, &client);
    const int s = w->font.spacing, bar = w->font.text_height, strip = w->font.button_size;
    v->rect.left = s;
    // Below the controls come one spacing, then the label strip, then the view. On the right and
    // at the bottom one text height is kept free for each scroll bar.
    v->rect.top = v->controls_bottom + s + strip;
    v->rect.right = client.right - bar - s;
    v->rect.bottom = client.bottom - 3 * s - bar;
    // In a very small window the edges would cross; pulling them together gives an empty view
    // instead of negative sizes.
    if (v->rect.right < v->rect.left)
        v->rect.right = v->rect.left;
    if (v->rect.bottom < v->rect.top)
        v->rect.bottom = v->rect.top;
    v->strip = {v->rect.left, v->rect.top - strip, v->rect.right, v->rect.top};
    if (v->hbar)
        SetWindowPos(v->hbar, nullptr, v->rect.left, v->rect.bottom, v->rect.right - v->rect.left, bar,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (v->vbar)
        SetWindowPos(v->vbar, nullptr, v->rect.right, v->rect.top, bar, v->rect.bottom - v->rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

double relative_position(int32_t pos, int32_t max)
{
    // Without a scroll range the middle is used, so an image that fitted is zoomed around its
    // centre. Position 75 of 300 gives 0.25.
    return max > 0 ? double(pos) / max : 0.5;
}

// A new zoom keeps the view's place in the image.
void zoom_compare_view(transformation_window *w, double zoom)
{
    compare_view *v = view_of(w);
    // Taken before the zoom changes, because the layout replaces both the positions and their
    // ranges.
    const double rx = relative_position(v->pos_x, v->max_x), ry = relative_position(v->pos_y, v->max_y);
    compare_settings_of(w)->zoom = zoom;
    layout_compare_view(w, true, rx, ry);
    recompose_compare_view(w);
}

// With centre the view goes to the middle of the image, for a new window size or new images;
// without it the same relative place is kept, for a new method or another image B.
void relayout_compare_view(transformation_window *w, bool centre)
{
    compare_view *v = view_of(w);
    if (centre)
        layout_compare_view(w, true, 0.5, 0.5);
    else
        layout_compare_view(w, true, relative_position(v->pos_x, v->max_x), relative_position(v->pos_y, v->max_y));
    recompose_compare_view(w);
}

// The result may be an empty buffer, for instance when a composition failed; the painter tests it
// before drawing.
const pixel_buffer *shown_display(const compare_view *v, int32_t method)
{
    switch (method)
    {
    case compare_a_only: return &v->display_a;
    case compare_b_only: return &v->display_b;
    case compare_blink: return v->phase ? &v->display_b : &v->display_a;
    case compare_curtain: return &v->display_a;
    default: return &v->composed;
    }
}

// For the differences the method alone decides the label, as a click flips method and swap
// together. Only blinking looks at the phase.
const char16_t *compare_label(int32_t method, int32_t swap, uint8_t phase)
{
    switch (method)
    {
    case compare_curtain:
    case compare_side_by_side: return swap == 1 ? u"B | A" : u"A | B";
    case compare_one_above_other: return swap == 1 ? u"B / A" : u"A / B";
    case compare_a_minus_b: return u"A\u2212B";
    case compare_b_minus_a: return u"B\u2212A";
    case compare_b_only: return u"B";
    case compare_blink: return phase ? u"B" : u"A";
    default: return u"A";
    }
}

void paint_compare_view(transformation_window *w)
{
    compare_view *v = view_of(w);
    const compare_settings *s = compare_settings_of(w);
    PAINTSTRUCT ps;
    // Must be matched by EndPaint, so the function has no return in between.
    HDC dc = BeginPaint(w->window, &ps);
    const int vw = v->rect.right - v->rect.left, vh = v->rect.bottom - v->rect.top;
    if (s->method == compare_curtain)
    {
        const pixel_buffer *first = s->swap == 1 ? &v->display_b : &v->display_a;
        const pixel_buffer *second = s->swap == 1 ? &v->display_a : &v->display_b;
        if (!has_pixels(first))
            first = second;
        // After both replacements either both images have pixels or neither has, so the test of
        // first below is enough.
        if (!has_pixels(second))
            second = first;
        FillRect(dc, &v->rect, (HBRUSH)GetStockObject(GRAY_BRUSH));
        if (has_pixels(first))
        {
            const int x = v->rect.left + (vw - first->width) / 2, y = v->rect.top + (vh - first->height) / 2;
            // The split is in client pixels. With the view's left at 10, a view 800 wide and a
            // display 600 wide, x is 10 + 100 = 110, and a curtain of 0.25 puts the split at 110 +
            // 150 = 260.
            const int split = x + round_to_int(first->width * s->curtain);
            IntersectClipRect(dc, x, y, split, y + first->height);
            draw_rgb24_buffer(dc, first, x, y);
            // IntersectClipRect can only shrink the clip region, so it's cleared before the right
            // part sets its own; otherwise nothing would be left of the second image.
            SelectClipRgn(dc, nullptr);
            const int x2 = v->rect.left + (vw - second->width) / 2, y2 = v->rect.top + (vh - second->height) / 2;
            IntersectClipRect(dc, split, y2, x2 + second->width, y2 + second->height);
            draw_rgb24_buffer(dc, second, x2, y2);
            SelectClipRgn(dc, nullptr);
            // A white line at the split with a black one right beside it stays visible over both
            // dark and bright images.
            HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)), black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
            HGDIOBJ old = SelectObject(dc, white);
            MoveToEx(dc, split, y, nullptr);
            LineTo(dc, split, y + first->height);
            SelectObject(dc, black);
            MoveToEx(dc, split + 1, y, nullptr);
            LineTo(dc, split + 1, y + first->height);
            // The old pen goes back first: a pen can't be deleted properly while it's selected in
            // a device context.
            SelectObject(dc, old);
            DeleteObject(white);
            DeleteObject(black);
        }
    }
    else if (const pixel_buffer *b = shown_display(v, s->method); has_pixels(b))
        draw_rgb24_buffer(dc, b, v->rect.left + (vw - b->width) / 2, v->rect.top + (vh - b->height) / 2);
    FillRect(dc, &v->strip, (HBRUSH)GetStockObject(GRAY_BRUSH));
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    RECT strip = v->strip;
    DrawTextW(dc, (LPCWSTR)compare_label(s->method, s->swap, v->phase), -1, &strip,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The font belongs to the window and is used again, so it's only taken out of the device
    // context, not deleted.
    SelectObject(dc, old_font);
    EndPaint(w->window, &ps);
}

bool in_compare_view(const compare_view *v, int x, int y)
{
    // The right and bottom edges lie outside, as usual for a RECT, so an empty view contains no
    // point.
    return x >= v->rect.left && x < v->rect.right && y >= v->rect.top && y < v->rect.bottom;
}

void set_curtain_from(transformation_window *w, int x)
{
    compare_view *v = view_of(w);
    const int width = v->display_a.width;
    // Centres the display as the painter does, so the curtain lands under the mouse. The two
    // display copies come from the same plan, so the width of A serves for both.
    const int left = (v->rect.left + v->rect.right) / 2 - width / 2;
    // A repaint is enough here, since the curtain is applied while painting; no buffer is rebuilt
    // during the drag.
    compare_settings_of(w)->curtain = compare_curtain_at(x, left, width);
    repaint_compare_view(w);
}

bool alt_held()
{
    // GetKeyState sets the high bit of its short while the key is down, which makes the value
    // negative.
    return GetKeyState(VK_MENU) < 0;
}

void set_compare_cursor(const char16_t *program_cursor, LPCWSTR stock)
{
    SetCursor(program_cursor ? LoadCursorW(nullptr, (LPCWSTR)program_cursor) : LoadCursorW(nullptr, stock));
}

// Changes the method without the bar being clicked. It's stored first because show_schema_controls
// asks compare_shows_strength, which reads it from the settings.
void select_compare_method(transformation_window *w, int32_t method)
{
    compare_settings_of(w)->method = method;
    select_image_bar_button(GetDlgItem(w->window, compare_method_bar_id), method);
    show_schema_controls<compare_keys>(w);
}

void compare_button_down(transformation_window *w, int x, int y, WPARAM keys)
{
    compare_view *v = view_of(w);
    compare_settings *s = compare_settings_of(w);
    release_probe();
    // Alt pans only when there is something to scroll; otherwise the click falls through to what
    // the method does with it.
    if (alt_held() && (v->max_x > 0 || v->max_y > 0))
    {
        v->drag = compare_drag::pan;
        v->drag_point = {x, y};
        v->drag_x = v->pos_x;
        v->drag_y = v->pos_y;
        set_compare_cursor(u"IDHANDCURSOR", nullptr);
        // With the capture the moves and the release arrive even when the mouse leaves the window,
        // so the drag always gets its end.
        SetCapture(w->window);
        return;
    }
    switch (s->method)
    {
    case compare_curtain:
        // Shift and a click swap the two sides and leave the curtain where it is; a plain click
        // makes the curtain jump to the mouse and starts dragging it.
        if (keys & MK_SHIFT)
        {
            s->swap = s->swap == 1 ? 0 : 1;
            repaint_compare_view(w);
            return;
        }
        v->drag = compare_drag::curtain;
        set_compare_cursor(nullptr, IDC_SIZEWE);
        SetCapture(w->window);
        set_curtain_from(w, x);
        return;
    case compare_side_by_side:
    case compare_one_above_other:
        s->swap = s->swap == 1 ? 0 : 1;
        // Here the order is fixed inside the composed buffer, so a swap needs a new composition,
        // where the curtain needs only a repaint.
        recompose_compare_view(w);
        return;
    case compare_a_minus_b:
    case compare_b_minus_a:
        // Method and swap flip together: A-B with swap 0 becomes B-A with swap 1, the same pair of
        // values that the method bar sets.
        s->swap = s->swap == 1 ? 0 : 1;
        select_compare_method(w, s->method == compare_a_minus_b ? compare_b_minus_a : compare_a_minus_b);
        recompose_compare_view(w);
        return;
    case compare_a_only:
    case compare_b_only:
        // The single images are told apart by the method alone, so the swap is cleared.
        s->swap = 0;
        select_compare_method(w, s->method == compare_a_only ? compare_b_only : compare_a_only);
        recompose_compare_view(w);
        return;
    default: return;
    }
}

void compare_mouse_move(transformation_window *w, int x, int y)
{
    compare_view *v = view_of(w);
    const double z = compare_settings_of(w)->zoom > 0 ? compare_settings_of(w)->zoom : 1;
    if (v->drag == compare_drag::pan)
    {
        // The image follows the mouse: moving 40 pixels to the left at zoom 2 raises the position
        // by 20 image pixels.
        const int32_t px = v->drag_x + round_to_int((v->drag_point.x - x) / z);
        const int32_t py = v->drag_y + round_to_int((v->drag_point.y - y) / z);
        v->pos_x = px < 0 ? 0 : px > v->max_x ? v->max_x : px;
        v->pos_y = py < 0 ? 0 : py > v->max_y ? v->max_y : py;
        // Only the positions change while panning; the display copies are rebuilt once, when the
        // button is released.
        return;
    }
    if (v->drag == compare_drag::curtain)
    {
        set_curtain_from(w, x);
        return;
    }
    const bool pan = alt_held() && (v->max_x > 0 || v->max_y > 0);
    if (pan)
        set_compare_cursor(u"IDHANDCURSOR", nullptr);
    else if (compare_settings_of(w)->method == compare_curtain)
        set_compare_cursor(nullptr, in_compare_view(v, x, y) ? IDC_SIZEWE : IDC_ARROW);
}

void compare_button_up(transformation_window *w)
{
    compare_view *v = view_of(w);
    // Clicks that only swap images take no capture, so their release has nothing to undo.
    if (v->drag == compare_drag::none)
        return;
    const bool panned = v->drag == compare_drag::pan;
    v->drag = compare_drag::none;
    set_compare_cursor(nullptr, IDC_ARROW);
    ReleaseCapture();
    if (panned)
    {
        // Without reset the layout keeps the positions that the mouse moves left behind, and the
        // two fractions aren't used.
        layout_compare_view(w, false, 0, 0);
        recompose_compare_view(w);
    }
}

void scroll_compare_view(transformation_window *w, bool horizontal, int code, int thumb)
{
    compare_view *v = view_of(w);
    const double z = compare_settings_of(w)->zoom > 0 ? compare_settings_of(w)->zoom : 1;
    const int32_t page = round_to_int((horizontal ? v->rect.right - v->rect.left : v->rect.bottom - v->rect.top) / z);
    // A reference, so the clamped value written at the end goes straight into the view.
    int32_t &pos = horizontal ? v->pos_x : v->pos_y;
    const int32_t max = horizontal ? v->max_x : v->max_y;
    int32_t p = pos;
    switch (code)
    {
    // Steps follow the visible part: with a page of 400 image pixels a line moves 100 and a page
    // 350, which leaves an eighth of the old view in sight.
    case SB_LINEUP: p -= page / 4; break;
    case SB_LINEDOWN: p += page / 4; break;
    case SB_PAGEUP: p -= page * 7 / 8; break;
    case SB_PAGEDOWN: p += page * 7 / 8; break;
    // Only the final thumb position is handled. Tracking codes end in the default branch, so the
    // view moves when the thumb is released.
    case SB_THUMBPOSITION: p = thumb; break;
    case SB_TOP: p = 0; break;
    case SB_BOTTOM: p = max; break;
    default: return;
    }
    pos = p < 0 ? 0 : p > max ? max : p;
    layout_compare_view(w, false, 0, 0);
    recompose_compare_view(w);
}

void start_compare_blink(transformation_window *w)
{
    compare_view *v = view_of(w);
    // Blinking begins with image A. The old timer is stopped first, so calling this again simply
    // restarts it.
    v->phase = 0;
    KillTimer(w->window, compare_blink_timer);
    v->blinking = 0;
    if (has_pixels(&v->display_b))
    {
        // Seconds to milliseconds: 0.5 gives 500. Zero and negative times from a settings line
        // become 1.
        const int ms = round_to_int(compare_settings_of(w)->blink * 1000);
        SetTimer(w->window, compare_blink_timer, UINT(ms > 1 ? ms : 1), nullptr);
        v->blinking = 1;
    }
}

void compare_blink_tick(transformation_window *w)
{
    compare_view *v = view_of(w);
    // The timer is stopped and set again on each tick, so a changed blink time counts from the
    // next tick on.
    KillTimer(w->window, compare_blink_timer);
    v->blinking = 0;
    // Blinking ends by itself here: code that changes the method or loses image B needn't stop the
    // timer.
    if (compare_settings_of(w)->method != compare_blink || !has_pixels(&v->display_b))
        return;
    const int ms = round_to_int(compare_settings_of(w)->blink * 1000);
    SetTimer(w->window, compare_blink_timer, UINT(ms > 1 ? ms : 1), nullptr);
    v->blinking = 1;
    v->phase = v->phase ? 0 : 1;
    repaint_compare_view(w);
}

void stop_compare_blink(transformation_window *w)
{
    KillTimer(w->window, compare_blink_timer);
    view_of(w)->blinking = 0;
}

// The window takes 85 % of its monitor's work area, inside it.
void size_compare_window(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return;
    const RECT &work = info.rcWork;
    // A work area of 1920 x 1040 gives a window of 1632 x 884.
    const int width = round_to_int((work.right - work.left) * 0.85), height = round_to_int((work.bottom - work.top) * 0.85);
    RECT r{};
    GetWindowRect(window, &r);
    int x = r.left, y = r.top;
    if (x + width > work.right)
        x = work.right - width;
    if (y + height > work.bottom)
        y = work.bottom - height;
    // Applied after the right and bottom limits, so the left and top edges win if both can't be
    // kept. The work area of a second monitor need not begin at 0.
    x = x < work.left ? work.left : x;
    y = y < work.top ? work.top : y;
    // The window is never made smaller than it already is, so the controls keep the room they were
    // given.
    const int w = width > r.right - r.left ? width : r.right - r.left;
    const int h = height > r.bottom - r.top ? height : r.bottom - r.top;
    SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// True means the message was dealt with here and *result holds its answer; false lets it go on,
// also after some work was done on it.
bool compare_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Without the state there is no view to work on.
    if (!w->run.state)
        return false;
    compare_view *v = view_of(w);
    *result = 0;
    switch (message)
    {
    case WM_SHOWWINDOW:
        if (wparam && !v->ready)
        {
            // ready is still 0 during this call, so the WM_SIZE it causes does no layout. The
            // order after it matters: the layout needs the view's rectangle and the image pair.
            size_compare_window(w->window);
            v->ready = 1;
            place_compare_view(w);
            make_view_pair(w);
            relayout_compare_view(w, true);
            if (compare_settings_of(w)->method == compare_blink)
                start_compare_blink(w);
        }
        return false;
    case WM_SIZE:
        // A minimized window has no useful client size, so the layout from before is kept.
        if (v->ready && wparam != SIZE_MINIMIZED)
        {
            place_compare_view(w);
            relayout_compare_view(w, true);
        }
        return false;
    case WM_PAINT:
        if (IsIconic(w->window))
            return false;
        paint_compare_view(w);
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Scroll messages from other controls are passed on; lparam holds the handle of the bar
        // that sent this one.
        if ((HWND)lparam != v->hbar && (HWND)lparam != v->vbar)
            return false;
        scroll_compare_view(w, message == WM_HSCROLL, LOWORD(wparam), int(short(HIWORD(wparam))));
        return true;
    case WM_LBUTTONDOWN:
        // Clicks above the view belong to the controls and the label strip.
        if (GET_Y_LPARAM(lparam) >= v->rect.top)
            compare_button_down(w, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), wparam);
        return false;
    case WM_MOUSEMOVE: compare_mouse_move(w, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return true;
    case WM_LBUTTONUP: compare_button_up(w); return true;
    case WM_MOUSEWHEEL:
    {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // Wheel messages carry screen coordinates, unlike the other mouse messages here.
        ScreenToClient(w->window, &p);
        if (!in_compare_view(v, p.x, p.y))
            return false;
        const double z = compare_settings_of(w)->zoom;
        // One zoom step for each message, whatever the size of the wheel's turn; only its sign
        // counts.
        zoom_compare_view(w, GET_WHEEL_DELTA_WPARAM(wparam) >= 1 ? z * compare_zoom_step : z / compare_zoom_step);
        return true;
    }
    case WM_TIMER:
        if (wparam != compare_blink_timer)
            return false;
        compare_blink_tick(w);
        return true;
    case image_bar_click_message:
    {
        if (wparam != compare_zoom_bar_id)
            return false;
        const double z = compare_settings_of(w)->zoom;
        // In the order of the zoom bar's buttons in create_compare_controls: in, out, fit, 1:1.
        // Moving a button there means moving its value here.
        const double zooms[] = {z * compare_zoom_step, z / compare_zoom_step, -1, 1};
        if (lparam >= 0 && lparam < 4)
            zoom_compare_view(w, zooms[lparam]);
        return true;
    }
    case WM_COMMAND:
        // Stops the blinking before the window carries out the button, and returns false so that
        // it still does.
        if (LOWORD(wparam) == button_ok || LOWORD(wparam) == button_apply)
            stop_compare_blink(w);
        return false;
    case WM_DESTROY:
        // The timer goes first, so no tick can reach the freed displays. free_compare_state frees
        // the view again later, which relies on freed buffers and handles being left empty.
        stop_compare_blink(w);
        free_compare_view(v);
        return false;
    default: return false;
    }
}

// Lays out the rows from y downwards, returns the height used and puts the widest row into *width.
int create_compare_controls(transformation_window *w, int x, int y, int *width)
{
    compare_settings *s = compare_settings_of(w);
    const int top = y;
    // Has to come before the image selector and the captions, which both show the chosen image B.
    choose_default_image_b(w);
    const int sp = w->font.spacing;
    HWND a_caption = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, x, y, 80 * sp, w->font.text_height,
                                     w->window, (HMENU)(intptr_t)compare_a_caption_id, nullptr, nullptr);
    if (a_caption)
        SendMessageW(a_caption, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += w->font.text_height + sp;
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Image B:", u"", -1, -1, -1, compare_select_id,
                                      -1, -1, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, -1, -1, compare_image_b(w));
    RECT r{};
    GetWindowRect(select, &r);
    *width = r.right - r.left;
    // Centred on the height of the selector beside it. It is 40 spacings wide, and with the gap
    // before it the row grows by 41.
    HWND b_caption = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, x + *width + sp,
                                     y + (r.bottom - r.top - w->font.text_height) / 2, 40 * sp, w->font.text_height,
                                     w->window, (HMENU)(intptr_t)compare_b_caption_id, nullptr, nullptr);
    if (b_caption)
        SendMessageW(b_caption, WM_SETFONT, (WPARAM)w->font.font, 0);
    *width += 41 * sp;
    write_compare_captions(w);
    y += r.bottom - r.top + w->font.spacing;
    // The order is the numbering of the methods: the index of the clicked button is stored as the
    // method, so pictures and tips must keep this order.
    const char16_t *const names[] = {u"Curtain.bmp",   u"Horizontal Layout.bmp", u"Vertical Layout.bmp",
                                     u"A Minus B.bmp", u"B Minus A.bmp",         u"A.bmp",
                                     u"B.bmp",         u"Blink.bmp"};
    const char16_t *const tips[] = {u"Moving curtain",          u"Side by Side",   u"One Above the Other",
                                    u"Offset Difference: A-B", u"Offset Difference: B-A", u"Image A only",
                                    u"Image B only",            u"Blink"};
    const int bs = w->font.button_size;
    HWND bar = create_image_bar(x, y, image_bar_radio, bs, 8, 1, names, tips, w->window, compare_method_bar_id);
    // A method outside the bar presses button 0 without changing the setting.
    select_image_bar_button(bar, s->method >= 0 && s->method <= 7 ? s->method : 0);
    const char16_t *const zoom_names[] = {u"Zoom In.bmp", u"Zoom Out.bmp", u"Fit.bmp", u"Zoom 1 to 1.bmp"};
    const char16_t *const zoom_tips[] = {u"Zoom In", u"Zoom Out", u"Zoom to Fit", u"Zoom to 1:1"};
    RECT bar_rect{};
    GetWindowRect(bar, &bar_rect);
    const int zoom_x = x + (bar_rect.right - bar_rect.left) + w->font.spacing;
    create_image_bar(zoom_x, y, image_bar_plain, bs, 4, 1, zoom_names, zoom_tips, w->window, compare_zoom_bar_id);
    if (zoom_x + 4 * bs - x > *width)
        *width = zoom_x + 4 * bs - x;
    y += bs + w->font.spacing;
    int keys_width = 0;
    y += create_schema_controls<compare_keys>(w, x, y, &keys_width);
    if (keys_width > *width)
        *width = keys_width;
    compare_view *v = view_of(w);
    v->controls_bottom = y;
    // Both bars start hidden at a token size; place_compare_view positions them and
    // show_compare_bar shows them once there is something to scroll.
    v->hbar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | SBS_HORZ, 0, 0, 1, 1, w->window,
                              (HMENU)(intptr_t)compare_hbar_id, nullptr, nullptr);
    v->vbar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, w->window,
                              (HMENU)(intptr_t)compare_vbar_id, nullptr, nullptr);
    // Room for the label strip, a small view and the bar under it.
    y += 2 * w->font.spacing + w->font.button_size + 4 * w->font.button_size + w->font.text_height;
    // Includes the room reserved for the view, while controls_bottom was noted before that was
    // added.
    return y - top;
}

void refresh_compare_controls(transformation_window *w)
{
    compare_settings *s = compare_settings_of(w);
    show_schema_controls<compare_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, compare_select_id), -1, -1, -1, compare_image_b(w));
    write_compare_captions(w);
    select_image_bar_button(GetDlgItem(w->window, compare_method_bar_id),
                            s->method >= 0 && s->method <= 7 ? s->method : 0);
    // Reset and loaded settings may bring another image B and another zoom.
    if (view_of(w)->ready)
    {
        // Only B's handles are dropped, as the settings can bring another image B while A remains
        // the window's input.
        release_monitor_handles(&view_of(w)->colour_b);
        make_view_pair(w);
        relayout_compare_view(w, true);
        if (s->method == compare_blink)
            start_compare_blink(w);
    }
}

bool compare_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    compare_settings *s = compare_settings_of(w);
    if (message == image_bar_click_message && wparam == compare_method_bar_id)
    {
        s->method = int32_t(lparam);
        // B-A starts swapped so that B is the first image of the pair; every other method starts
        // with A first.
        s->swap = s->method == compare_b_minus_a ? 1 : 0;
        show_schema_controls<compare_keys>(w);
        if (view_of(w)->ready)
        {
            // Keeps the relative place: side by side and one above the other halve the space for
            // each image, so the scroll ranges change with the method.
            relayout_compare_view(w, false);
            if (s->method == compare_blink)
                start_compare_blink(w);
            // The whole window, because the strength row may have appeared or gone.
            InvalidateRect(w->window, nullptr, TRUE);
        }
        return true;
    }
    if (message == image_select_changed_message && wparam == compare_select_id)
    {
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, compare_select_id), &r, &g, &b, &chosen);
        if (w->run.img && w->run.img->input_count > 0)
        {
            // May be null: the slot is then empty and the view and the comparison use A for both.
            w->run.img->inputs[0] = chosen;
            set_input_caption(w->run.img, 0, u"Compare To");
        }
        write_compare_captions(w);
        // The handles were made for the previous image's colours and would convert the new one
        // wrongly.
        release_monitor_handles(&view_of(w)->colour_b);
        if (view_of(w)->ready)
        {
            make_view_pair(w);
            relayout_compare_view(w, false);
        }
        return true;
    }
    // Either image may be the one affected, so both sets of handles go. There is no return here:
    // the message still reaches the schema controls below.
    if (message == input_removed_message || message == input_replaced_message)
    {
        set_image_select_choice(GetDlgItem(w->window, compare_select_id), -1, -1, -1, compare_image_b(w));
        write_compare_captions(w);
        release_monitor_handles(&view_of(w)->colour_a);
        release_monitor_handles(&view_of(w)->colour_b);
        if (view_of(w)->ready)
        {
            make_view_pair(w);
            relayout_compare_view(w, true);
        }
    }
    const bool changed = take_schema_message<compare_keys>(w, message, wparam, lparam);
    // The comparison is composed again when the slider is released, not at each step of the drag.
    if (message == slider_released_message && view_of(w)->ready)
        recompose_compare_view(w);
    return changed;
}

// The rows that follow the window's width.
constexpr int32_t compare_wide_controls[] = {compare_blink_slider_id - 1, compare_blink_slider_id,
                                             compare_strength_slider_id - 1, compare_strength_slider_id, 0};

// extra_input_count provides the input slot that holds image B. same_size is 0 as the images may
// differ in size, which fit_compare_image and make_view_pair even out.
const transformation_window_steps compare_window = {
    .steps = &compare_steps,
    .class_name = u"compare",
    .help_topic = 790,
    .same_size = 0,
    .extra_input_count = 1,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .has_amount = 0,
    .maximize_box = 1,
    .write_keys = write_schema_keys<compare_keys>,
    .create_controls = create_compare_controls,
    .wide_controls = compare_wide_controls,
    .refresh_controls = refresh_compare_controls,
    .control_message = compare_control_message,
    .window_message = compare_window_message,
    .write_line = write_compare_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(compare) = describe<compare_window>(menu_compare);
