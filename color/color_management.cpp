/*
 * Loads the configured profiles into the slots of the global color_settings, drops those of the
 * wrong kind, and builds the profile lists that the settings window shows. Start-up installs the
 * standard profiles, builds the lists, copies the start-up curve settings and then runs the check,
 * which fills the slots and loads the curves. The check can be run again later, as it frees each
 * slot before reading it. The mismatch warning compares an image's profile with another image's or
 * with the working slot, so it relies on the slots being filled.
 */
#include "color/color_management.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/pixel_buffer.h"

// Each list is a malloc'd block owned here. They start out null so that start-up can free them
// before building; a list is also null when memory ran out.
char16_t *working_rgb_profile_list = nullptr;
char16_t *rgb_input_profile_list = nullptr;
char16_t *working_gray_profile_list = nullptr;
char16_t *gray_input_profile_list = nullptr;
char16_t *monitor_profile_list = nullptr;
char16_t *proofing_profile_list = nullptr;

namespace
{

// What one slot accepts, and the message for each way it can fail. The check pairs rules with
// slots by index; a rule with a null space never uses its space_message.
struct slot_rule
{
    const char16_t *classes; // item list of accepted classes
    const char16_t *space;   // required colour space, null for any
    const char16_t *class_message;
    const char16_t *space_message;
    const char16_t *open_message;
    const char16_t *read_message;
};

// In the order of get_profile_slot.
const slot_rule slot_rules[profile_slot_count] = {
    {u"mntr\0spac\0\u0001", u"RGB", u"Working color space profile is not a monitor profile",
     u"Working color space profile is not an RGB profile", u"Cannot locate working color space profile",
     u"Error reading working color space profile"},
    {u"mntr\0spac\0\u0001", u"GRAY", u"Gray working color space profile is not a monitor profile",
     u"Gray working color space profile is not a GRAY profile", u"Cannot locate gray working color space profile",
     u"Error reading gray working color space profile"},
    {u"mntr\0scnr\0spac\0\u0001", u"RGB", u"Assumed RGB color space profile is not a monitor or input profile",
     u"Assumed RGB color space profile is not an RGB profile", u"Cannot locate assumed color space profile",
     u"Error reading RGB assumed color space profile"},
    {u"mntr\0scnr\0spac\0\u0001", u"GRAY", u"Assumed gray color space profile is not a monitor or input profile",
     u"Assumed gray color space profile is not a GRAY profile", u"Cannot locate gray assumed color space profile",
     u"Error reading gray assumed color space profile"},
    {u"mntr\0scnr\0spac\0\u0001", u"RGB", u"Assumed RGB camera profile is not a monitor or input profile",
     u"Assumed RGB camera profile is not an RGB profile", u"Cannot locate assumed camera profile",
     u"Error reading RGB assumed camera profile"},
    {u"mntr\0scnr\0spac\0\u0001", u"GRAY", u"Assumed gray camera profile is not a monitor or input profile",
     u"Assumed gray camera profile is not a GRAY profile", u"Cannot locate gray camera space profile",
     u"Error reading gray assumed camera profile"},
    {u"mntr\0spac\0\u0001", u"RGB", u"Invalid monitor profile", u"Monitor profile is not an RGB profile",
     u"Cannot locate monitor profile", u"Error reading monitor profile"},
    {u"prtr\0mntr\0\u0001", nullptr, u"Proofing device profile is not a printer or monitor profile", nullptr,
     u"Cannot locate proofing device profile", u"Error reading proofing device profile"},
};

bool in_list(const char16_t *list, const char16_t *text)
{
    for (const char16_t *item = list; *item != u'\u0001'; item += std::char_traits<char16_t>::length(item) + 1)
        if (std::u16string_view(item) == text)
            return true;
    return false;
}

char16_t *build_list(const char16_t *classes, const char16_t *spaces)
{
    // The first call has no list to fill and gives the count for the allocation; the second fills
    // the block and must return 0 for it to be used.
    int count = list_profiles(u"", u"None", classes, spaces, nullptr);
    char16_t *list = nullptr;
    if (count > 0 && (list = (char16_t *)std::malloc(sizeof(char16_t) * size_t(count) * 2)) &&
        list_profiles(u"", u"None", classes, spaces, list) == 0)
        return list;
    // A scan that failed still leaves a usable list: the label and "None".
    std::free(list);
    static const char16_t empty_list[] = u"\0None\0\u0001";
    list = (char16_t *)std::malloc(sizeof empty_list);
    if (list)
        std::memcpy(list, empty_list, sizeof empty_list);
    return list;
}

void free_list(char16_t **list)
{
    // Freeing null does nothing, so a list that was never built, or is already freed, can be
    // passed.
    std::free(*list);
    *list = nullptr;
}

void set_slot_bytes(profile_slot *slot, const uint8_t *bytes, int32_t size)
{
    // The slot takes its own copy, because its bytes are freed later while the built-in profile's
    // are not its to free. The old bytes go first, so the argument must not point into the slot.
    // If memory runs out the slot stays empty.
    free_profile_slot(slot);
    if (!bytes || size <= 0)
        return;
    slot->bytes = (uint8_t *)std::malloc(size_t(size));
    if (slot->bytes)
    {
        std::memcpy(slot->bytes, bytes, size_t(size));
        slot->size = size;
    }
}

} // namespace

bool get_system_monitor_profile(uint8_t **bytes, int32_t *size)
{
    *bytes = nullptr;
    *size = 0;
    const char *name = std::getenv("DISPLAY");
    if (!name || !name[0])
        return true;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    bool failed = true;
    // True asks only for an existing atom: None means that no client has named the property on
    // this server, so no profile can be set.
    Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None)
    {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The length is in 32-bit units: 64 << 20 of them are 2^28 bytes. A count that reaches
        // this limit may be a cut-off profile and is refused, which also keeps the size within
        // int32_t. Fewer than 128 bytes cannot hold an ICC header.
        if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 64L << 20, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 8 && count >= 128 && count < (1UL << 28))
        {
            *bytes = (uint8_t *)std::malloc(count);
            if (*bytes)
            {
                // Copied because Xlib's block must go back through XFree, while the caller
                // releases the result with free.
                std::memcpy(*bytes, data, count);
                *size = int32_t(count);
                failed = false;
            }
        }
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return failed;
}

bool init_color_management()
{
    set_default_color_folders();
    install_standard_profiles();
    for (int i = 0; i < profile_slot_count; i++)
        free_profile_slot(get_profile_slot(&color_settings, i));
    // Lets start-up run again without leaking the lists of the previous run.
    free_color_management();
    working_rgb_profile_list = build_list(u"mntr\0spac\0\u0001", u"RGB\0\u0001");
    rgb_input_profile_list = build_list(u"mntr\0spac\0scnr\0\u0001", u"RGB\0\u0001");
    working_gray_profile_list = build_list(u"mntr\0spac\0prtr\0\u0001", u"GRAY\0\u0001");
    gray_input_profile_list = build_list(u"mntr\0spac\0prtr\0\u0001", u"GRAY\0\u0001");
    monitor_profile_list = build_list(u"mntr\0\u0001", u"RGB\0\u0001");
    proofing_profile_list = build_list(u"prtr\0mntr\0\u0001", nullptr);
    // The check below reads the curves from these start-up copies, so they must be taken before it
    // runs.
    std::memcpy(color_settings.startup_monitor_curves_file, color_settings.monitor_curves_file,
                sizeof color_settings.monitor_curves_file);
    color_settings.startup_monitor_curves_on = color_settings.monitor_curves_on_startup;
    color_settings.display_intent =
        color_settings.proofing_on ? color_settings.monitor_proofing_intent : color_settings.monitor_intent;
    check_color_management_profiles();
    return false;
}

void free_color_management()
{
    for (int i = 0; i < profile_slot_count; i++)
        free_profile_slot(get_profile_slot(&color_settings, i));
    free_list(&working_rgb_profile_list);
    free_list(&rgb_input_profile_list);
    free_list(&working_gray_profile_list);
    free_list(&gray_input_profile_list);
    free_list(&monitor_profile_list);
    free_list(&proofing_profile_list);
}

void check_color_management_profiles()
{
    color_management_settings &s = color_settings;
    for (int i = 0; i < profile_slot_count; i++)
    {
        profile_slot *slot = get_profile_slot(&s, i);
        const slot_rule &rule = slot_rules[i];
        // Drops the bytes but must leave the path alone, since the path is read again just below.
        free_profile_slot(slot);
        if (slot == &s.monitorprofile && s.monitor_source == 0)
        {
            // The system's profile for the screen, else sRGB, which is what an unmanaged
            // screen shows.
            slot->path[0] = 0;
            // The call stores its malloc'd block straight in the slot, which then owns it; the
            // sRGB fallback has to be copied.
            if (get_system_monitor_profile(&slot->bytes, &slot->size))
            {
                profile_bytes srgb = get_builtin_srgb_profile();
                set_slot_bytes(slot, srgb.bytes, srgb.size);
            }
        }
        else if (slot->path[0])
        {
            bool open_failed = false;
            if (read_profile_file(slot->path, &slot->bytes, &slot->size, &open_failed))
            {
                report_error(open_failed ? rule.open_message : rule.read_message);
                continue;
            }
        }
        // No profile is configured here, which is not an error.
        if (!slot->bytes)
            continue;
        char16_t text[8];
        // Room for a four-character signature and its terminating zero.
        get_profile_class(slot->bytes, slot->size, text, 5);
        if (!in_list(rule.classes, text))
        {
            report_error(rule.class_message);
            // A profile of the wrong kind is removed, so the slot then counts as unset, and the
            // remaining slots are still checked.
            free_profile_slot(slot);
            continue;
        }
        get_profile_color_space(slot->bytes, slot->size, text, 5);
        if (rule.space && std::u16string_view(text) != rule.space)
        {
            report_error(rule.space_message);
            free_profile_slot(slot);
        }
    }
    // Clears the curves first, so that without a start-up file they end up reset and off.
    reset_monitor_curves();
    set_monitor_curves_enabled(0);
    if (s.startup_monitor_curves_file[0])
    {
        if (!does_file_exist(s.startup_monitor_curves_file))
            report_error(u"Cannot locate monitor curves file: %s", s.startup_monitor_curves_file);
        else if (load_monitor_curves(s.startup_monitor_curves_file, 0))
            report_error(u"Illegal monitor curves file: %s", s.startup_monitor_curves_file);
        else
        {
            std::memcpy(s.monitor_curves_file, s.startup_monitor_curves_file, sizeof s.monitor_curves_file);
            copy_text(s.startup_monitor_curves_file, monitor_curves.current_file, max_path_length);
        }
        set_monitor_curves_enabled(s.startup_monitor_curves_on);
    }
    // Comes last, so that the displays refresh with the new profiles and curves in place.
    if (color_refresh_hook)
        color_refresh_hook();
}

bool warn_buffer_profile_mismatch(const pixel_buffer *image, const char16_t *caption, const pixel_buffer *other,
                                  const char16_t *other_caption)
{
    // A range test, so it depends on the gray and RGB types being numbered consecutively from
    // gray8 to rgb48.
    if (!color_settings.enabled || !image || image->type < pixel_type_gray8 || image->type > pixel_type_rgb48)
        return false;
    const uint8_t *reference;
    int32_t reference_size;
    if (other)
    {
        reference = other->profile;
        reference_size = other->profile_size;
    }
    else
    {
        bool gray = image->type == pixel_type_gray8 || image->type == pixel_type_gray16;
        const profile_slot &working = gray ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
        profile_bytes fallback = gray ? get_builtin_gray_profile() : get_builtin_srgb_profile();
        reference = working.size > 0 ? working.bytes : fallback.bytes;
        reference_size = working.size > 0 ? working.size : fallback.size;
    }
    bool has_image = image->profile && image->profile_size > 0, has_reference = reference && reference_size > 0;
    // Two untagged sides count as equal; a profile on one side only goes on to the warning.
    if (!has_image && !has_reference)
        return false;
    char16_t a[500], b[500];
    // Profiles are compared by description, not by bytes: two different files with the same
    // description count as a match. If either description cannot be read, the warning is given.
    if (has_image && has_reference && !get_profile_description(image->profile, image->profile_size, a, 500) &&
        !get_profile_description(reference, reference_size, b, 500) && std::u16string_view(a) == b)
        return false;
    // Captions go in as values, which the formatter does not read for escapes.
    const char16_t *first = caption ? caption : u"";
    const char16_t *second = other && other_caption ? other_caption : u"Working Color Space";
    // Read again because the test above may have stopped before filling either text, and with a
    // shorter limit for the message.
    get_profile_description(image->profile, image->profile_size, a, 256);
    get_profile_description(reference, reference_size, b, 256);
    report_warning(u"Color profile mismatch:\n  %s: %s\n  %s: %s", first, a, second, b);
    return true;
}
