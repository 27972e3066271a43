// Slide Show: passes its input through and, during a batch, adds one slide per run; the batch's
// end plays the slides.
#include "scripts/batch/slide_show.h"

#include <cmath>
#include <cstddef>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "display/full_screen.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/window_class.h"
#include "framework/transformation_menu_ids.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_window.h"

// Written by the parser and by the window's messages; free_slide_list reads it to choose the size
// of the viewer when the batch ends.
int32_t slide_window_size = 0;

namespace
{
namespace slide_show_parts
{

// ---- settings --------------------------------------------------------------------------------

struct slide_show_settings
{
    amount_settings amount;
    double delay;
    int32_t window_size;
};

// ---- settings text ---------------------------------------------------------------------------

int delay_to_slider(double delay)
{
    // The slider's 10008 steps span 120 seconds, so 5 seconds gives 5 * 10008 / 120 = 417. The
    // limits are applied while the value is still a double, because the text may hold a delay far
    // too large for an int; 200 seconds shows as 10008, the end of the slider.
    const double position = std::round(delay * 10008 / 120);
    return position < 0 ? 0 : position > 10008 ? 10008 : int(position);
}

double slider_to_delay(int position)
{
    // One step is about 0.012 seconds, and position 417 gives back 5.0.
    return position * 120.0 / 10008;
}

// The parser never refuses a line: any finite delay is kept.
constexpr setting_key slide_show_keys[] = {
    {.name = u"delay",
     .kind = key_kind::real,
     .offset = offsetof(slide_show_settings, delay),
     .min = -1e300,
     .max = 1e300,
     .fallback = 5.0,
     .control = key_control::slider,
     .control_id = 101,
     .label = u"Delay (sec): %1zf",
     .widest = u"Delay (sec): 120.0",
     .to_slider = delay_to_slider,
     .from_slider = slider_to_delay,
     .row = 1},
    {.name = u"window_size",
     .kind = key_kind::choice,
     .offset = offsetof(slide_show_settings, window_size),
     .max = 3,
     .control = key_control::popup,
     .control_id = 103,
     .label = u"Size:\0Full Screen\000640x480\0001024x768\0001920x1200\0\u0001"},
};

// Besides filling the settings it publishes the size in slide_window_size, so the line parsed last
// decides the size for the whole program.
bool parse_slide_show_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_schema_keys<slide_show_keys>(settings, count, tokens);
    slide_window_size = static_cast<slide_show_settings *>(settings)->window_size;
    return false;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_slide_show(transformation_run *run)
{
    // Adds no slide, so recomputing from the settings window leaves the list alone; slides are
    // added in run_slide_show.
    return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps slide_show_steps = {
    .command = u"slide_show",
    .title = u"Slide Show",
    .settings_size = sizeof(slide_show_settings),
    .set_defaults = set_schema_defaults<slide_show_keys>,
    .parse_keys = parse_slide_show_keys,
    .process = process_slide_show,
};

// ---- window ----------------------------------------------------------------------------------

// A new size or delay recomputes nothing: the size is the program's, the delay the slides'.
bool take_slide_show_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    take_schema_message<slide_show_keys>(w, message, wparam, lparam);
    // Read after the schema has handled the message, so that a size just picked is the one
    // published.
    slide_window_size = static_cast<slide_show_settings *>(w->run.settings)->window_size;
    return false;
}

const transformation_window_steps slide_show_window = {
    .steps = &slide_show_steps,
    .class_name = u"slide show",
    .help_topic = 1380,
    .has_amount = 0,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<slide_show_keys>,
    .create_controls = create_schema_controls<slide_show_keys>,
    .refresh_controls = show_schema_controls<slide_show_keys>,
    .control_message = take_slide_show_message,
};

// ---- slides ----------------------------------------------------------------------------------

slide *slide_head = nullptr;
// Lets a slide be appended without walking the list; null exactly when the list is empty.
slide *slide_tail = nullptr;
// Set by restart_slide_list and cleared by the next batch run that has pixels to add, which is
// also when the old slides are freed.
bool slide_list_restart = false;

// Each slide owns its picture, and the picture owns its pixels, so the three are released from the
// inside out. The next pointer is read before its slide is deleted.
void free_slides()
{
    while (slide_head)
    {
        slide *next = slide_head->next;
        if (slide_head->picture)
            free_pixel_buffer(slide_head->picture);
        delete slide_head->picture;
        delete slide_head;
        slide_head = next;
    }
    slide_tail = nullptr;
}

struct viewer_state
{
    // Points into the slide list without owning anything; null while no viewer is open.
    slide *shown = nullptr;
};

viewer_state viewer;

// Makes a slide the visible one and restarts the clock for it. The old timer is stopped first, so
// moving on by key gives the new slide its full time: a delay of 2.5 sets 2500 milliseconds. With
// a delay of 0 or less no timer runs and the slide waits for the user.
void show_slide(HWND window, slide *s)
{
    viewer.shown = s;
    KillTimer(window, slide_timer_id);
    if (s && s->delay > 0)
        SetTimer(window, slide_timer_id, UINT(std::lround(s->delay * 1000)), nullptr);
    InvalidateRect(window, nullptr, TRUE);
}

} // namespace slide_show_parts
} // namespace

using namespace slide_show_parts;

slide *get_slide_list()
{
    return slide_head;
}

int count_slides()
{
    int n = 0;
    for (slide *s = slide_head; s; s = s->next)
        n++;
    return n;
}

// The slide joins the list before its picture is prepared. When the picture itself cannot be
// allocated, the entry stays with a null pointer, which the viewer paints as plain black and
// free_slides accepts.
bool add_slide(const pixel_buffer *source, double delay, int code)
{
    slide *s = new (std::nothrow) slide{};
    if (!s)
        return true;
    s->picture = new (std::nothrow) pixel_buffer{};
    s->delay = delay;
    // The first slide goes into slide_head and later ones behind the tail; the tail must move
    // after that link is made.
    s->previous = slide_tail;
    (slide_tail ? slide_tail->next : slide_head) = s;
    slide_tail = s;
    int w = 0, h = 0;
    get_slide_box_size(code, &w, &h);
    return !s->picture || prepare_slide(source, s->picture, w, h);
}

void restart_slide_list()
{
    slide_list_restart = true;
}

// The viewer holds pointers into the list, so the slides are freed after show_slide_show has
// returned, that is, after the viewer has closed.
void free_slide_list()
{
    if (slide_head)
        show_slide_show(slide_window_size);
    free_slides();
}

static void run_viewer_loop(HWND viewer_window);

void show_slide_show(int code)
{
    if (!slide_head)
        return;
    register_window_class({.name = u"slide show window",
                           .proc = slide_show_viewer_proc,
                           .background = BLACK_BRUSH,
                           .extra_bytes = 8,
                           .arrow_cursor = false});
    // Raised for as long as the viewer is open and lowered again on every way out below; the early
    // return for an empty list comes before it.
    menu_lock++;
    int w = 0, h = 0;
    get_slide_box_size(code, &w, &h);
    // WM_CREATE arrives inside this call and shows slide_head, so the list has to be complete by
    // now.
    HWND window = CreateWindowExW(0, u"slide show window", u"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window)
    {
        center_window_on_frame(window);
        run_viewer_loop(window);
    }
    menu_lock--;
}

// Keeps show_slide_show from returning until the viewer is destroyed. A WM_QUIT taken here is
// posted again, so that the program's own loop sees it too.
static void run_viewer_loop(HWND viewer_window)
{
    MSG msg;
    while (IsWindow(viewer_window))
    {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            DestroyWindow(viewer_window);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT slide_show_viewer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        show_slide(window, slide_head);
        // Hides the pointer over the slides; WM_DESTROY puts the arrow back.
        SetCursor(nullptr);
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
        // Centred, because a slide need not fill the window: a picture 1440 wide in a client area
        // of 1920 starts at 240.
        const pixel_buffer *p = viewer.shown ? viewer.shown->picture : nullptr;
        if (p && p->type == pixel_type_rgb24)
            draw_rgb24_buffer(dc, p, (client.right - p->width) / 2, (client.bottom - p->height) / 2);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wparam != slide_timer_id)
            break;
        // Windows timers repeat, so this one is stopped before the next slide sets its own. The
        // last slide closes the viewer when its time is up.
        KillTimer(window, slide_timer_id);
        if (viewer.shown && viewer.shown->next)
            show_slide(window, viewer.shown->next);
        else
            DestroyWindow(window);
        return 0;
    case WM_KEYDOWN:
        // At either end of the list the arrow keys do nothing, and the current slide's timer runs
        // on.
        if (wparam == VK_RIGHT && viewer.shown && viewer.shown->next)
            show_slide(window, viewer.shown->next);
        else if (wparam == VK_LEFT && viewer.shown && viewer.shown->previous)
            show_slide(window, viewer.shown->previous);
        else if (wparam == VK_ESCAPE)
        {
            KillTimer(window, slide_timer_id);
            DestroyWindow(window);
        }
        return 0;
    case WM_LBUTTONDOWN:
        KillTimer(window, slide_timer_id);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        KillTimer(window, slide_timer_id);
        // Dropped here because the slides may be freed as soon as the viewer loop returns.
        viewer.shown = nullptr;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Reads the settings afresh from the command line, adds the input to the slides if a batch is
// running, and copies it to the output either way. A missing input counts as a failure.
uint8_t run_slide_show(image *input, image *output, int argc, char16_t **argv)
{
    slide_show_settings settings{};
    set_schema_defaults<slide_show_keys>(&settings);
    slide_window_size = 0;
    parse_slide_show_keys(&settings, argc, argv);
    if (batch_running && input && has_pixels(&input->output))
    {
        // Slides from before the restart go just before the first new one is added; later runs of
        // the same batch find the flag cleared and append.
        if (slide_list_restart)
        {
            free_slides();
            slide_list_restart = false;
        }
        add_slide(&input->output, settings.delay, slide_window_size);
    }
    const uint8_t failed = input ? (copy_pixel_buffer(&input->output, &output->output) ? 1 : 0) : 1;
    output->failed = failed;
    return failed;
}

uint8_t open_slide_show(image *img, int argc, char16_t **argv)
{
    return open_transformation_window(&slide_show_window, img, argc, argv);
}
