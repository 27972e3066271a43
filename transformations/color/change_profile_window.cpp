// Change Profile's window: the source profile (the input's own or a chosen one), the
// destination profile, the rendering intent and what changes (pixels and tag, pixels only,
// tag only).  The conversion itself and the run entry live with the colour management.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "color/change_profile.h"
#include "color/color_settings.h"
#include "color/image_color.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/profile_choice.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{
namespace change_profile_parts
{

// ---- settings --------------------------------------------------------------------------------

struct change_profile_window_settings
{
    // The amount is switched off in both tables below, but it still takes up the front of the
    // struct, which the offsets in FIELD have to count.
    amount_settings amount;
    change_profile_settings s;
    // The working input whose profile names the defaults; not a setting.
    const pixel_buffer *input;
};

// Stores the pointer without taking ownership. It has to run before set_change_profile_defaults,
// which reads the pointer.
void bind_change_profile_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<change_profile_window_settings *>(settings)->input = working_input;
}

void set_change_profile_defaults(void *settings)
{
    auto *s = static_cast<change_profile_window_settings *>(settings);
    reset_change_profile_settings(&s->s, s->input);
}

// The offsets in the keys count from the start of the window settings, so the place of s is added
// to the field's place within it.
#define FIELD(name) offsetof(change_profile_window_settings, s) + offsetof(change_profile_settings, name)

// The defaults come from the input's profile above; numbers are kept as the line gives them.
constexpr setting_key change_profile_keys[] = {
    {.name = u"use_original", .offset = FIELD(use_original), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"input_profile", .kind = key_kind::text, .offset = FIELD(input_profile), .max = 1000},
    {.name = u"output_profile", .kind = key_kind::text, .offset = FIELD(output_profile), .max = 1000},
    {.name = u"action", .offset = FIELD(action), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"render_intent", .offset = FIELD(render_intent), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"gamut_alarm", .offset = FIELD(gamut_alarm), .min = INT32_MIN, .max = INT32_MAX},
};

#undef FIELD

// ---- process ---------------------------------------------------------------------------------

uint8_t process_change_profile_run(transformation_run *run)
{
    const change_profile_settings &s = static_cast<change_profile_window_settings *>(run->settings)->s;
    char16_t error[256] = {};
    // Starts as failed, so that a run without an input returns 1 along with its message.
    bool failed = true;
    if (!run->working_input)
        copy_text(u"Bad input image", error, 255);
    else
        failed = process_change_profile(&s, run->working_input, run->output, error);
    if (run->img)
    {
        // Copied after a success too: error starts out empty, so an older message is cleared
        // unless the conversion has written one.
        copy_text(error, run->img->error_text, 256);
        // The pixels or their profile changed: colour-managed copies made for the old ones go.
        free_display_transforms(run->img);
    }
    return failed ? 1 : 0;
}

const transformation_steps change_profile_steps = {
    .command = u"change_profile",
    .title = u"Change Profile",
    .settings_version = 0,
    .amount_enabled = 0,
    .settings_size = sizeof(change_profile_window_settings),
    .default_display = 2,
    .bind_input = bind_change_profile_input,
    .set_defaults = set_change_profile_defaults,
    .parse_keys = parse_schema_keys<change_profile_keys>,
    .process = process_change_profile_run,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int input_choice_id = 100;
constexpr int output_profile_id = 101;
constexpr int intent_id = 102;
constexpr int action_id = 103;
constexpr int input_label_id = 104;
constexpr int input_profile_id = 105;

// A reference into the run's own settings, so what the window's handlers assign is what
// process_change_profile_run reads.
change_profile_settings &change_profile_window_settings_of(transformation_window *w)
{
    return static_cast<change_profile_window_settings *>(w->run.settings)->s;
}

// Bilevel counts as gray. A missing input counts as colour, so the popups then list RGB profiles.
bool is_gray_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_gray8 || in->type == pixel_type_gray16 || in->type == pixel_type_bilevel);
}

// The installed profiles of the input's kind: an empty label, "None", then descriptions.
std::u16string profile_list_of(const transformation_window *w)
{
    // The ICC profile classes for display, colour space, input and output devices. Each entry ends
    // with a NUL and the list with U+0001; an empty entry cannot mark the end, since the label in
    // front may be empty.
    const char16_t *classes = u"mntr\0spac\0scnr\0prtr\0\u0001";
    const char16_t *spaces = is_gray_input(w) ? u"GRAY\0\u0001" : u"RGB\0\u0001";
    // Called without a buffer, list_profiles returns the size to allow for; called again with one,
    // it returns 0 on success. If either call fails to deliver, the list is None alone.
    const int n = list_profiles(u"", u"None", classes, spaces, nullptr);
    std::u16string list;
    if (n > 0)
    {
        list.assign(size_t(n) * 2, u'\0');
        if (list_profiles(u"", u"None", classes, spaces, list.data()) == 0)
            return list;
    }
    // The length is given because the text begins with a NUL and would otherwise come out empty.
    // The 8 units are that NUL, the four letters, their NUL, U+0001 and the literal's own
    // terminator.
    return std::u16string(u"\0None\0\u0001", 8);
}

void describe_input(const transformation_window *w, char16_t *text, int n)
{
    const pixel_buffer *in = w->run.working_input;
    // get_profile_description returns nonzero on failure, so a missing input, a missing profile
    // and one whose description cannot be had are all shown as None.
    if (!in || !in->profile || get_profile_description(in->profile, in->profile_size, text, n))
        copy_text(u"None", text, size_t(n));
}

void show_source_rows(transformation_window *w)
{
    // The value runs against its name: 1 stands for a chosen profile and 0 for the input's own.
    const bool custom = change_profile_window_settings_of(w).use_original == 1;
    ShowWindow(GetDlgItem(w->window, input_label_id), custom ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(w->window, input_profile_id), custom ? SW_SHOW : SW_HIDE);
}

void refresh_change_profile_controls(transformation_window *w)
{
    change_profile_settings &s = change_profile_window_settings_of(w);
    // The key accepts any 32-bit number from a settings line; whatever is not 1 is shown as Retain
    // current.
    set_popup_list_selection(GetDlgItem(w->window, input_choice_id), s.use_original == 1 ? 1 : 0);
    char16_t text[1001];
    describe_input(w, text, 1000);
    SetWindowTextW(GetDlgItem(w->window, input_label_id), text);
    set_profile_choice(GetDlgItem(w->window, input_profile_id), s.input_profile);
    set_profile_choice(GetDlgItem(w->window, output_profile_id), s.output_profile);
    // The stored number is the index of the item, here and for action, so reordering either
    // popup's items would change the meaning of settings already written.
    set_popup_list_selection(GetDlgItem(w->window, intent_id), s.render_intent);
    set_popup_list_selection(GetDlgItem(w->window, action_id), s.action);
    show_source_rows(w);
}

HWND add_profile_row(transformation_window *w, int x, int *y, int *width, const std::u16string &list,
                     const char16_t *label, int id)
{
    // A copy, because one list serves two rows and the label is inserted into it.
    std::u16string items = list;
    // The list's own label is empty; the row's goes in its place.
    items.replace(0, 0, label);
    HWND popup = create_profile_popup_list(x, *y, w->window, items.c_str(), nullptr, 0, id);
    // If the popup could not be made, y and width stay as they were and the next row takes its
    // place.
    if (popup)
    {
        RECT r{};
        GetWindowRect(popup, &r);
        *width = std::max<int>(*width, x + (r.right - r.left));
        *y += (r.bottom - r.top) + w->font.spacing;
    }
    return popup;
}

int create_change_profile_controls(transformation_window *w, int x, int y, int *width)
{
    change_profile_settings &s = change_profile_window_settings_of(w);
    const int top = y, sp = w->font.spacing;
    *width = 0;
    add_popup_list_row(w, x, &y, width, s.use_original == 1 ? 1 : 0,
                       u"Input profile:\0Retain current\0Set to custom\0\u0001", input_choice_id);
    const std::u16string list = profile_list_of(w);
    // The label and the custom list share one row; one of them shows.
    int label_y = y;
    // For a child window the menu argument carries the control's id, by which GetDlgItem finds it
    // later. The text is left empty here and filled in by refresh_change_profile_controls.
    HWND label = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, x + 3 * sp, label_y, 40 * sp,
                                 w->font.text_height, w->window, (HMENU)(intptr_t)input_label_id, nullptr, nullptr);
    if (label)
        SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    // A copy of y, so that the popup starts level with the label and not below it.
    int custom_y = y;
    add_profile_row(w, x + 3 * sp, &custom_y, width, list, u"", input_profile_id);
    // The next row goes below the taller of the two. Without a popup custom_y is still y, and the
    // label's height decides.
    y = std::max(custom_y, label_y + w->font.text_height + sp);
    add_profile_row(w, x, &y, width, list, u"Output profile:", output_profile_id);
    add_popup_list_row(w, x, &y, width, s.render_intent,
                       u"Rendering Intent:\0Maintain Full Gamut\0Preserve Saturation\0Preserve Identical Colors\0"
                       u"Preserve Identical Colors and White Point\0"
                       u"Preserve Identical Colors + Black Point Compensation\0\u0001",
                       intent_id);
    add_popup_list_row(w, x, &y, width, s.action,
                       u"Change:\0Image Data and Profile\0Image Data Only\0Profile Only\0\u0001", action_id);
    // Has to come after all the rows: it fills the empty label, selects the stored profiles and
    // hides whichever source control is not in use.
    refresh_change_profile_controls(w);
    return y - top - sp;
}

// Works from a bare type because that is all that is known of the previous input. It must name the
// same types as is_gray_input, or change_profile_input_replaced would see a switch where there is
// none.
bool change_profile_window_is_gray_type(uint32_t type)
{
    return type == pixel_type_gray8 || type == pixel_type_gray16 || type == pixel_type_bilevel;
}

void describe_working_profile(bool gray, char16_t *text, int n)
{
    const profile_slot &slot = gray ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
    if (!slot.bytes || slot.size <= 0 || get_profile_description(slot.bytes, slot.size, text, n))
        copy_text(u"None", text, size_t(n));
}

// The popup made again in its place over another list.
void rebuild_profile_row(transformation_window *w, int id, const std::u16string &list, const char16_t *label)
{
    HWND old = GetDlgItem(w->window, id);
    if (!old)
        return;
    RECT r{};
    // The place has to be read before the window is destroyed. It comes in screen coordinates,
    // while a child window is placed by its parent's client area, hence the conversion.
    GetWindowRect(old, &r);
    POINT at{r.left, r.top};
    ScreenToClient(w->window, &at);
    // Destroyed before the new one is made, so that the two never share the id and GetDlgItem
    // cannot find the old one.
    DestroyWindow(old);
    // These take the row's advance and are then dropped, so the rows below stay where they are.
    int y = at.y, width = 0;
    add_profile_row(w, at.x, &y, &width, list, label, id);
}

// Profiles of one kind do not serve the other: a switch between gray and colour takes both
// names back to the working profile of the new kind.
void change_profile_input_replaced(transformation_window *w, uint32_t previous_type)
{
    // Without a new input or a known previous type nothing is reset. RGB to 8-bit gray resets the
    // names; 8-bit gray to 16-bit gray or bilevel does not.
    if (w->run.working_input && previous_type != pixel_type_none && change_profile_window_is_gray_type(previous_type) !=
        is_gray_input(w))
    {
        report_warning(u"Change Profile: Input image switched from gray or color or from color to gray.\n"
                       u"Profiles will be reset to working color space.");
        change_profile_settings &s = change_profile_window_settings_of(w);
        describe_working_profile(is_gray_input(w), s.input_profile, 1000);
        copy_text(s.input_profile, s.output_profile, 1001);
        const std::u16string list = profile_list_of(w);
        rebuild_profile_row(w, input_profile_id, list, u"");
        rebuild_profile_row(w, output_profile_id, list, u"Output profile:");
    }
    // Also needed when the kind stayed the same, since the new input may carry another profile for
    // the label. After a rebuild it sets the selections of the new popups and hides the unused
    // source control again.
    refresh_change_profile_controls(w);
}

bool change_profile_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message)
        return false;
    change_profile_settings &s = change_profile_window_settings_of(w);
    char16_t text[1001] = {};
    switch (int(wparam))
    {
    case input_choice_id:
        s.use_original = lparam == 1 ? 1 : 0;
        // Going back to the input's own profile replaces the custom name with the input's
        // description.
        if (s.use_original == 0)
            describe_input(w, s.input_profile, 1000);
        show_source_rows(w);
        return true;
    case input_profile_id:
        get_profile_choice(GetDlgItem(w->window, input_profile_id), text, 1000);
        // text starts out empty, so a popup that yields no name is stored as None.
        copy_text(text[0] ? text : u"None", s.input_profile, 1001);
        return true;
    case output_profile_id:
        get_profile_choice(GetDlgItem(w->window, output_profile_id), text, 1000);
        copy_text(text[0] ? text : u"None", s.output_profile, 1001);
        return true;
    case intent_id: s.render_intent = int32_t(lparam); return true;
    case action_id: s.action = int32_t(lparam); return true;
    default: return false;
    }
}

const transformation_window_steps change_profile_window = {
    .steps = &change_profile_steps,
    .class_name = u"change profile",
    .help_topic = 710,
    .has_amount = 0,
    .write_keys = write_schema_keys<change_profile_keys>,
    .create_controls = create_change_profile_controls,
    .refresh_controls = refresh_change_profile_controls,
    .control_message = change_profile_control_message,
    .input_replaced = change_profile_input_replaced,
};

// Without an image nothing opens and the result is 1. With colour management off the user is only
// warned; the window still opens.
uint8_t open_change_profile(image *img, int count, char16_t **tokens)
{
    if (!img)
        return 1;
    if (!color_settings.enabled)
        report_warning(u"Color management needs to be enabled for this transformation to work correctly.");
    return open_transformation_window(&change_profile_window, img, count, tokens);
}

} // namespace change_profile_parts
} // namespace

// The last member is open_change_profile and not the common opener, so that its checks come before
// the window.
TRANSFORMATION_DESCRIPTOR(change_profile) = {&change_profile_parts::change_profile_window, menu_change_profile, nullptr,
                                             run_described<change_profile_parts::change_profile_window>,
                                             change_profile_parts::open_change_profile};
