// Video: passes its input through; during a batch every image that reaches it is also added to
// the batch's one video file.
#include "scripts/batch/video.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "scripts/batch/video_writer.h"
#include "transformations/transformation_window.h"

namespace
{
namespace video_parts
{

// ---- settings --------------------------------------------------------------------------------

struct video_settings
{
    amount_settings amount;
    int32_t video_format;
    // A command line may set any positive rate; the window offers the four in video_rates.
    int32_t frame_rate;
    int32_t video_type;
    double duration;
    int32_t blend;
    char16_t pathname[path_buffer_size];
};

// In the order of the Frame Rate list in create_video_controls, since the list's index is used
// directly as an index here.
constexpr int video_rates[] = {24, 30, 50, 60};
// Checked when the window is confirmed; the parser accepts any finite duration, so a command line
// can go beyond these limits.
constexpr double video_duration_min = 0.01;
constexpr double video_duration_max = 100;

// ---- settings text ---------------------------------------------------------------------------

void set_video_defaults(void *settings)
{
    auto *s = static_cast<video_settings *>(settings);
    s->video_format = video_format_mp4;
    s->frame_rate = 24;
    // An index into the Video Type list, where 4 is the entry 4K.
    s->video_type = 4;
    s->duration = 1.0;
    s->blend = 0;
    s->pathname[0] = 0;
}

// Never refuses a line; values the window cannot produce keep what was there.
bool parse_video_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<video_settings *>(settings);
    get_string_arg(count, tokens, u"pathname", s->pathname, max_path_length);
    // The get functions return true when they deliver no value, so v is looked at after a success
    // and can be shared by all the keys. A line with frame_rate 0 leaves the 24 from the defaults.
    int v = 0;
    if (!get_int_arg(count, tokens, u"video_format", &v) && (v == 0 || v == 1))
        s->video_format = v;
    if (!get_int_arg(count, tokens, u"video_type", &v) && v >= 0 && v < video_type_count)
        s->video_type = v;
    if (!get_int_arg(count, tokens, u"frame_rate", &v) && v > 0)
        s->frame_rate = v;
    double d = 0;
    if (!get_double_arg(count, tokens, u"duration", &d) && std::isfinite(d))
        s->duration = d;
    if (!get_int_arg(count, tokens, u"blend", &v))
        s->blend = v;
    return false;
}

int write_video_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const video_settings *>(settings);
    // Held in a named string because format_text reads it through c_str(). The key names written
    // below have to match those parse_video_keys looks for.
    const std::u16string path = quote_token(s->pathname, max_path_length);
    return format_text(out, size, u" video_format %d video_type %d frame_rate %d duration %4zf blend %d pathname %s",
                       s->video_format, s->video_type, s->frame_rate, s->duration, s->blend, path.c_str());
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_video(transformation_run *run)
{
    return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps video_steps = {
    .command = u"video",
    .title = u"Video",
    .settings_size = sizeof(video_settings),
    .set_defaults = set_video_defaults,
    .parse_keys = parse_video_keys,
    .process = process_video,
};

// ---- window ----------------------------------------------------------------------------------

struct video_window
{
    // Child windows of the settings window, which destroys them; the struct holding the handles is
    // allocated in create_video_controls and freed on WM_DESTROY.
    HWND format_list, type_list, rate_list, duration_field, blend_box, pathname_field, path_bar;
};

// Null before the controls are made and after the window is destroyed, so the handlers that can
// run at such times test it.
video_window *video_window_of(transformation_window *w)
{
    return static_cast<video_window *>(w->own);
}

video_settings *video_settings_of(transformation_window *w)
{
    return static_cast<video_settings *>(w->run.settings);
}

// Turns a rate into its list position: 50 gives 2. A rate that is not listed, such as 25, shows as
// the first entry, while the setting keeps 25 until the user picks another.
int video_rate_index(int rate)
{
    const int *end = std::end(video_rates);
    const int *found = std::find(std::begin(video_rates), end, rate);
    return found == end ? 0 : int(found - std::begin(video_rates));
}

// The right edge of a control in its parent's client coordinates, the same ones the layout uses
// for x.
int video_right_of(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    POINT p{r.right, r.top};
    ScreenToClient(GetParent(h), &p);
    return p.x;
}

// Hands back the label's width with half a spacing added, so that a field placed at x plus that
// width clears the text. The 2 pixels down match the field, which is 4 taller than its text.
HWND make_video_label(transformation_window *w, int x, int y, const char16_t *text, int *width)
{
    *width = get_text_width(text, w->window, &w->font) + w->font.spacing / 2;
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, *width,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

HWND make_video_field(transformation_window *w, int x, int y, int width, int id, int limit)
{
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x, y, width,
                                w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    // Limits what the user types or pastes; text set by the program is not cut by it.
    SendMessageW(edit, EM_LIMITTEXT, WPARAM(limit), 0);
    return edit;
}

// Also puts the stored value back after video_before_confirm has refused what was typed.
void show_video_duration(transformation_window *w)
{
    char16_t text[64];
    format_text(text, u"%4zf", video_settings_of(w)->duration);
    SetWindowTextW(video_window_of(w)->duration_field, text);
}

void refresh_video_controls(transformation_window *w)
{
    video_window *vw = video_window_of(w);
    if (!vw)
        return;
    const video_settings *s = video_settings_of(w);
    set_popup_list_selection(vw->format_list, s->video_format);
    set_popup_list_selection(vw->type_list, s->video_type);
    set_popup_list_selection(vw->rate_list, video_rate_index(s->frame_rate));
    show_video_duration(w);
    SendMessageW(vw->blend_box, BM_SETCHECK, s->blend == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    SetWindowTextW(vw->pathname_field, s->pathname);
}

// Stacks the controls from y downwards and reports the space used, the width through the pointer
// and the height as the result. With rows of 30, buttons of 24 and a spacing of 10 the height is 5
// * 30 + 34 = 184. If the handle struct cannot be allocated it returns 0 and makes no controls.
int create_video_controls(transformation_window *w, int x, int y, int *width)
{
    // Allocated with calloc so that all handles start as null, and kept if it is there already.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(video_window));
        if (!w->own)
            return 0;
    }
    video_window *vw = video_window_of(w);
    const video_settings *s = video_settings_of(w);
    const int sp = w->font.spacing, row_h = w->font.control_height;
    int right = 0, yy = y, lw = 0;
    vw->format_list = create_popup_list(x, yy, w->window, s->video_format, u"Video File Type:\0MP4\0WMV\0\u0001",
                                        video_format_list_id);
    right = std::max(right, video_right_of(vw->format_list));
    yy += row_h;
    vw->type_list =
        create_popup_list(x, yy, w->window, s->video_type,
                          u"Video Type:\0" u"480p\0" u"720p\0" u"1080p\0" u"2K (HD)\0" u"4K\0\u0001", video_type_list_id);
    right = std::max(right, video_right_of(vw->type_list));
    yy += row_h;
    vw->rate_list = create_popup_list(x, yy, w->window, video_rate_index(s->frame_rate),
                                      u"Frame Rate:\0" u"24\0" u"30\0" u"50\0" u"60\0\u0001", video_rate_list_id);
    right = std::max(right, video_right_of(vw->rate_list));
    yy += row_h;
    make_video_label(w, x, yy, u"Duration (sec):", &lw);
    const int duration_w = get_text_width(u"99999.99", w->window, &w->font) + 2 * sp;
    vw->duration_field = make_video_field(w, x + lw, yy, duration_w, video_duration_field_id, 80);
    right = std::max(right, x + lw + duration_w);
    yy += row_h;
    // The extra one and a half button sizes leave room for the check mark beside the text.
    const int box_w = get_text_width(u"Blend Adjacent Frames", w->window, &w->font) + 3 * w->font.button_size / 2;
    vw->blend_box = CreateWindowExW(0, u"button", u"Blend Adjacent Frames", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x,
                                    yy, box_w, w->font.text_height + 4, w->window,
                                    (HMENU)(intptr_t)video_blend_box_id, nullptr, nullptr);
    SendMessageW(vw->blend_box, WM_SETFONT, (WPARAM)w->font.font, 0);
    right = std::max(right, x + box_w);
    yy += row_h;
    make_video_label(w, x, yy, u"Video Pathname:", &lw);
    // Forty letters wide on screen, though the field takes up to max_path_length characters and
    // scrolls sideways.
    const int path_w = 40 * get_text_width(u"X", w->window, &w->font);
    vw->pathname_field = make_video_field(w, x + lw, yy, path_w, video_pathname_field_id, max_path_length);
    // The order matters: take_video_message receives the position in this list, 0 for the folder
    // and 1 for the cross.
    static const char16_t *const bar_names[] = {u"Folder.bmp", u"Close.bmp"};
    static const char16_t *const bar_tips[] = {u"Choose video file pathname", u"Request pathname during batch"};
    vw->path_bar = create_image_bar(x + lw + path_w + sp, yy, image_bar_plain, w->font.button_size, 2, 1, bar_names,
                                    bar_tips, w->window, video_path_bar_id);
    right = std::max(right, video_right_of(vw->path_bar) + sp);
    yy += std::max(row_h, w->font.button_size + sp);
    *width = right - x;
    // Fills the fields, which were created empty, from the settings.
    refresh_video_controls(w);
    return yy - y;
}

// The duration and the pathname are read only here; a duration that is refused stays as it
// was and keeps the window open.
bool video_before_confirm(transformation_window *w)
{
    video_window *vw = video_window_of(w);
    video_settings *s = video_settings_of(w);
    if (!vw)
        return false;
    // Stored before the duration is checked, so a pathname typed along with a refused duration is
    // still kept.
    GetWindowTextW(vw->pathname_field, s->pathname, path_buffer_size);
    char16_t text[256] = {};
    GetWindowTextW(vw->duration_field, text, 256);
    double value = 0;
    const char16_t *problem = nullptr;
    // A true result means the text could not be evaluated. The range test is written as a negated
    // "inside", so a NaN is refused as well; 0.01 and 100 themselves are accepted, 0.005 is not.
    if (eval_expression(text, &value))
        problem = u"Illegal duration: %s";
    else if (!(value >= video_duration_min && value <= video_duration_max))
        problem = u"Duration out of range: %s";
    if (problem)
    {
        report_error(problem, text);
        // The message quotes the refused text, and the field then goes back to the last accepted
        // duration.
        show_video_duration(w);
        return true;
    }
    s->duration = value;
    return false;
}

// Each choice goes straight into the settings, and serialize_transformation follows so that the
// command text agrees with them. It returns false throughout, as changing the video's settings
// does not alter the picture passed through.
bool take_video_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    video_window *vw = video_window_of(w);
    video_settings *s = video_settings_of(w);
    if (!vw)
        return false;
    switch (message)
    {
    case popup_list_changed_message:
        // lparam is the position chosen in the list. Format and type store it as it is; the rate
        // is looked up, so position 2 stores 50.
        if (wparam == video_format_list_id)
            s->video_format = int32_t(lparam);
        else if (wparam == video_type_list_id)
            s->video_type = int32_t(lparam);
        else if (wparam == video_rate_list_id && lparam >= 0 && lparam < LPARAM(std::size(video_rates)))
            s->frame_rate = video_rates[lparam];
        serialize_transformation(w);
        return false;
    case WM_COMMAND:
        if (LOWORD(wparam) == video_blend_box_id && HIWORD(wparam) == BN_CLICKED)
        {
            // BS_CHECKBOX does not toggle by itself, so the setting is flipped and the mark drawn
            // here. A value other than 0 or 1 from a command line counts as unchecked and becomes
            // 1.
            s->blend = s->blend == 1 ? 0 : 1;
            SendMessageW(vw->blend_box, BM_SETCHECK, s->blend ? BST_CHECKED : BST_UNCHECKED, 0);
            serialize_transformation(w);
        }
        return false;
    case image_bar_click_message:
        if (int(wparam) != video_path_bar_id)
            return false;
        if (lparam == 0)
        {
            char16_t chosen[path_buffer_size] = {};
            // A true result means that no path was chosen, and the old one stays.
            if (!choose_video_path(chosen, nullptr, u"", u"Save Image Sequence as Video", s->video_format))
            {
                copy_text(chosen, s->pathname, max_path_length);
                SetWindowTextW(vw->pathname_field, s->pathname);
            }
        }
        else if (lparam == 1)
        {
            s->pathname[0] = 0;
            SetWindowTextW(vw->pathname_field, u"");
        }
        serialize_transformation(w);
        return false;
    default: return false;
    }
}

// The window's own control handles go with it.
bool take_video_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_DESTROY)
    {
        std::free(w->own);
        // Cleared so that a later refresh or message finds no controls and returns, instead of
        // using freed memory.
        w->own = nullptr;
    }
    return false;
}

const transformation_window_steps video_window_steps = {
    .steps = &video_steps,
    .class_name = u"video",
    .help_topic = 2090,
    .has_amount = 0,
    .keys_before_amount = 1,
    .fixed_size = 1,
    .write_keys = write_video_keys,
    .create_controls = create_video_controls,
    .refresh_controls = refresh_video_controls,
    .control_message = take_video_message,
    .window_message = take_video_window_message,
    .before_confirm = video_before_confirm,
};

// ---- batch -----------------------------------------------------------------------------------

bool video_batch_start = false;

} // namespace video_parts
} // namespace

using namespace video_parts;

void begin_video_batch()
{
    // Nothing is opened yet, because the pathname and format stand in the step's own command line;
    // the first run_video of the batch reads them and opens the file.
    video_batch_start = true;
}

void end_video_batch()
{
    // Still set when no Video step ran in the batch, so it is cleared here before the file is
    // finished.
    video_batch_start = false;
    finish_video_file();
}

uint8_t run_video(image *input, image *output, int argc, char16_t **argv)
{
    video_settings settings{};
    set_video_defaults(&settings);
    // A line without settings takes the Default file's, as the window does when it opens.
    arg_list defaults;
    // argc counts the command name too, so 1 means no settings. load_default_settings returns
    // false when it has loaded some; otherwise the line is parsed, and keys it lacks keep the
    // built-in defaults.
    if (argc <= 1 && !load_default_settings(&video_window_steps, &defaults))
        parse_video_keys(&settings, defaults.count, defaults.tokens);
    else
        parse_video_keys(&settings, argc, argv);
    const pixel_buffer *picture = input ? &input->output : nullptr;
    if (batch_running)
    {
        if (video_batch_start)
        {
            // Cleared before the attempt, so a batch tries to open its file once, with the
            // settings of the first Video step that runs. If that fails, later images find no open
            // file and pass through without being added.
            video_batch_start = false;
            open_video_file(settings.pathname, settings.video_format, settings.video_type, settings.frame_rate,
                            settings.duration, settings.blend);
        }
        if (is_video_file_open() && has_pixels(picture))
            add_video_image(picture);
    }
    // The copy is made whether or not the image went into a video, so the steps after this one get
    // their input; a missing input is reported as a failure.
    const uint8_t failed = picture ? (copy_pixel_buffer(picture, &output->output) ? 1 : 0) : 1;
    output->failed = failed;
    return failed;
}

uint8_t open_video(image *img, int argc, char16_t **argv)
{
    return open_transformation_window(&video_window_steps, img, argc, argv);
}
