// Copy: a top-level image whose pixels are those of one of its four extra inputs, so that a
// second, independent branch can start from an image that already exists.  An empty chosen
// slot shows the gray checkerboard that stands for a missing image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/versioned_file.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/image_tree.h"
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

struct copy_settings
{
    amount_settings amount; // unused: Copy has no amount
    int32_t selection;      // the extra input copied, 0..3
};

// The key's upper limit, the selector handles and the loops follow this count, but the image bar
// is created with a literal 4 and the names, tips, labels and captions are four strings written
// out by hand, so a different count means changing those as well.
constexpr int32_t copy_input_count = 4;

// ---- settings text ---------------------------------------------------------------------------

// Missing, unreadable or past the four inputs: Input 1.
constexpr setting_key copy_keys[] = {
    {.name = u"selection", .kind = key_kind::integer, .offset = offsetof(copy_settings, selection),
     .max = copy_input_count - 1},
};

// ---- process ---------------------------------------------------------------------------------

// The chosen input's output copied whole, any type; an empty slot gives the placeholder, even
// when another slot holds an image.
uint8_t process_copy(transformation_run *run)
{
    const int32_t selection = static_cast<copy_settings *>(run->settings)->selection;
    image *img = run->img;
    // The selection may be as high as 3 while the image carries fewer inputs; such an index is
    // treated like an empty slot and never reaches get_image_input.
    image *input = selection < img->input_count ? get_image_input(img, selection) : nullptr;
    if (input)
        return copy_pixel_buffer(&input->output, &img->output) ? 1 : 0;
    // Both helpers return true on failure, so 1 from this step means failure and 0 success.
    return make_placeholder_image(&img->output) ? 1 : 0;
}

} // namespace

// ---- services --------------------------------------------------------------------------------

bool make_placeholder_image(pixel_buffer *buffer)
{
    // These sizes divide evenly into 16 by 12 whole squares.
    constexpr int32_t width = 320, height = 240, square = 20;
    if (alloc_pixel_buffer(buffer, pixel_type_gray8, width, height, 100.0))
    {
        free_pixel_buffer(buffer);
        return true;
    }
    // The parity of the two square indices picks the gray: pixel (0, 0) gives 0 ^ 0 = 0, so 128;
    // column 20 of the same row gives 0 ^ 1 = 1, so 255; row 20, column 20 gives 1 ^ 1 = 0, so 128
    // again.
    for (int32_t r = 0; r < height; r++)
    {
        uint8_t *row = buffer->rows[r];
        for (int32_t c = 0; c < width; c++)
            row[c] = ((r / square) ^ (c / square)) & 1 ? 255 : 128;
    }
    return false;
}

// Returns true only for a line whose first token is copy and which has a readable selection;
// otherwise *selection is left untouched. The number is handed over as written in the line, not
// held to 0..3. Note that true means success here, unlike in make_placeholder_image.
bool get_copy_selection(const image *img, int32_t *selection)
{
    if (!img || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    if (args.count < 1 || !is_same_string(args.tokens[0], u"copy"))
        return false;
    int v = 0;
    begin_c_number_format();
    // The result is kept rather than acted on at once, so that end_c_number_format runs on both
    // paths before the function returns.
    const bool missing = get_int_arg(args.count, args.tokens, u"selection", &v);
    end_c_number_format();
    if (missing)
        return false;
    *selection = v;
    return true;
}

// ---- steps -----------------------------------------------------------------------------------

namespace
{

// Defaults and parsing here, and writing in copy_window_steps, all come from copy_keys, so the
// three agree on a key's name, offset and limit.
const transformation_steps copy_steps = {
    .command = u"copy",
    .title = u"Copy",
    .settings_version = 0,
    .settings_size = sizeof(copy_settings),
    .set_defaults = set_schema_defaults<copy_keys>,
    .parse_keys = parse_schema_keys<copy_keys>,
    .process = process_copy,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int input_bar_id = 100;
constexpr int copy_first_selector_id = 101; // 101..104

struct copy_window
{
    HWND bar;
    HWND selectors[copy_input_count];
};

// Null until create_copy_controls has allocated the block and again after WM_DESTROY, so code that
// can run outside that span has to test the result.
copy_window *copy_of(transformation_window *w)
{
    return static_cast<copy_window *>(w->own);
}

void set_copy_input_captions(image *img)
{
    static const char16_t *const captions[copy_input_count] = {u"Input 1", u"Input 2", u"Input 3", u"Input 4"};
    for (int i = 0; img && i < copy_input_count && i < img->input_count; i++)
        set_input_caption(img, i, captions[i]);
}

// Brings the controls in line with the stored state, from the settings and img->inputs to the bar
// and selectors; it changes neither of those two.
void refresh_copy_controls(transformation_window *w)
{
    copy_window *cw = copy_of(w);
    image *img = w->run.img;
    if (!cw || !img)
        return;
    set_copy_input_captions(img);
    const int32_t selection = static_cast<copy_settings *>(w->run.settings)->selection;
    select_image_bar_button(cw->bar, selection);
    for (int i = 0; i < copy_input_count; i++)
    {
        // A slot the image does not have is shown as empty instead of being read past input_count.
        image *input = i < img->input_count ? img->inputs[i] : nullptr;
        set_image_select_choice(cw->selectors[i], -1, 0, 0, input);
    }
}

// Stacks the bar and the four selectors downwards from y, returns the height used and stores the
// widest control in *width. With spacing 5, a bar 40 high and selectors 25 high, the height is 40
// + 5 + 4 * 25 + 3 * 5 = 160. If the allocation fails it returns 0 and leaves *width unset.
int create_copy_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(copy_window));
        if (!w->own)
            return 0;
    }
    copy_window *cw = copy_of(w);
    const int sp = w->font.spacing;
    const int top = y;
    static const char16_t *const names[] = {u"1.bmp", u"2.bmp", u"3.bmp", u"4.bmp"};
    static const char16_t *const tips[] = {u"Input Image 1", u"Input Image 2", u"Input Image 3", u"Input Image 4"};
    cw->bar = create_image_bar(x, y, image_bar_radio, w->font.button_size, 4, 1, names, tips, w->window, input_bar_id);
    RECT r{};
    // GetWindowRect answers in screen coordinates, so only differences between its edges are used,
    // never the edges themselves.
    GetWindowRect(cw->bar, &r);
    int right = r.right - r.left;
    y += r.bottom - r.top + sp;
    static const char16_t *const labels[] = {u"Input Image 1: ", u"Input Image 2: ", u"Input Image 3: ",
                                             u"Input Image 4: "};
    for (int i = 0; i < copy_input_count; i++)
    {
        // Any integer type of any size; never the Copy image itself.
        cw->selectors[i] = create_image_select(x, y, w->window, w->run.img, labels[i], u"", -1, 0, 0,
                                               copy_first_selector_id + i, 0, 62, -1, -1, w->run.img, 0, nullptr);
        GetWindowRect(cw->selectors[i], &r);
        right = std::max(right, int(r.right - r.left));
        // The spacing is left out after the last selector, so the returned height ends at its
        // bottom edge.
        y += r.bottom - r.top + (i + 1 < copy_input_count ? sp : 0);
    }
    // Has to follow the loop, because the refresh writes to the bar and all four selectors.
    refresh_copy_controls(w);
    *width = right;
    return y - top;
}

// Input k becomes the copied one: the bar shows it, the input pane shows it, the output follows.
void select_copy_input(transformation_window *w, int k)
{
    copy_window *cw = copy_of(w);
    // Stored before the preview is asked for, since process_copy takes its input from this
    // setting. The callers have already made sure that the window block and the image exist.
    static_cast<copy_settings *>(w->run.settings)->selection = k;
    select_image_bar_button(cw->bar, k);
    apply_input_change(w->window, w->run.img, k, true);
    preview_transformation(w);
    call_refresh_current_display();
}

bool copy_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    copy_window *cw = copy_of(w);
    if (message == WM_DESTROY)
    {
        // Also after Cancel has taken the image away.
        std::free(cw);
        // With the pointer cleared, a message arriving later stops at the null test below instead
        // of using the freed block.
        w->own = nullptr;
        return false;
    }
    image *img = w->run.img;
    if (!cw || !img)
        return false;
    *result = 0;
    switch (message)
    {
    case image_select_changed_message:
    {
        // The selector ids are consecutive, so id 103 gives k = 2. The test against input_count
        // matters as well, because inputs[k] is written below.
        const int k = int(wparam) - copy_first_selector_id;
        if (k < 0 || k >= copy_input_count || k >= img->input_count)
            return false;
        // The call fills in a colour too, but only the chosen image is used.
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(cw->selectors[k], &r, &g, &b, &chosen);
        // The slot is filled before select_copy_input runs, so the preview it starts already finds
        // the new image there.
        img->inputs[k] = chosen;
        set_copy_input_captions(img);
        select_copy_input(w, k);
        return true;
    }
    case image_bar_click_message:
        if (int(wparam) != input_bar_id)
            return false;
        // A button index outside 0..3 changes nothing, yet the message still counts as handled.
        if (lparam >= 0 && lparam < copy_input_count)
            select_copy_input(w, int(lparam));
        return true;
    case input_removed_message:
        if (wparam >= copy_input_count)
            return true;
        set_image_select_choice(cw->selectors[wparam], -1, 0, 0, nullptr);
        // The slot that lost its image becomes the selected one, even if a different slot was
        // being copied until now.
        select_copy_input(w, int(wparam));
        return true;
    case WM_COMMAND:
        // Reset without a usable Default file empties the four inputs.
        if (LOWORD(wparam) == menu_reset && lparam == 0)
        {
            arg_list args;
            // The load is tried only when the file exists, and just to learn whether it succeeds;
            // the arguments it reads are dropped.
            if (!has_default_settings_file(u"Copy", u".copy") ||
                load_settings_file(&args, u"copy", u"Default", u"Copy", u".copy", nullptr) != outcome::ok)
                for (int i = 0; i < img->input_count; i++)
                    img->inputs[i] = nullptr;
        }
        // Reset also ends here with false, so emptying the inputs does not claim the command.
        return false;
    default: return false;
    }
}

const transformation_window_steps copy_window_steps = {
    .steps = &copy_steps,
    .class_name = u"copy",
    .help_topic = 850,
    .same_size = 0,
    .extra_input_count = copy_input_count,
    .has_auto_preview = 0,
    .before_and_after = 0,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .write_keys = write_schema_keys<copy_keys>,
    .create_controls = create_copy_controls,
    .refresh_controls = refresh_copy_controls,
    .window_message = copy_window_message,
};

} // namespace

int rewrite_copy_line(int count, const char16_t *const *tokens, char16_t *out, size_t size)
{
    return rewrite_transformation_line(&copy_window_steps, nullptr, count, tokens, out, size);
}

// The descriptor reaches everything above through copy_window_steps, which in turn points to
// copy_steps.
TRANSFORMATION_DESCRIPTOR(copy) = describe<copy_window_steps>(menu_copy);
