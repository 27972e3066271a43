#include "color/change_profile.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/image_color.h"
#include "color/lcms_support.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "platform/win/win_dialog.h"

namespace
{

void set_error(char16_t *error_text, const char16_t *text)
{
    if (error_text)
        copy_text(text, error_text, 255);
}

// Profile bytes that may be owned (read from a file) or borrowed (built-in, the input's).
struct held_profile
{
    const uint8_t *bytes = nullptr;
    int32_t size = 0;
    uint8_t *owned = nullptr;
    ~held_profile() { std::free(owned); }
};

// A profile by description for an image of the kind: "None" is the built-in of the kind.
// True on failure (a message for a profile of the wrong colour space; for a missing one only
// where nobody sees the step fail, which would otherwise give no reason).
bool find_profile(const char16_t *description, bool gray, held_profile *out)
{
    if (std::u16string_view(description) == u"None")
    {
        profile_bytes p = gray ? get_builtin_gray_profile() : get_builtin_srgb_profile();
        out->bytes = p.bytes;
        out->size = p.size;
        return false;
    }
    char16_t path[path_buffer_size];
    if (load_profile_by_description(description, path))
    {
        if (is_unattended())
            report_error(u"Profile not found: %s", description);
        return true;
    }
    if (read_profile_file(path, &out->owned, &out->size))
        return true;
    out->bytes = out->owned;
    char16_t space[256];
    get_profile_color_space(out->bytes, out->size, space, 256);
    if (std::u16string_view(space) != (gray ? u"GRAY" : u"RGB"))
    {
        report_error(gray ? u"Black and White images must have gray profiles" : u"Color images must have RGB profiles");
        return true;
    }
    return false;
}

} // namespace

void reset_change_profile_settings(change_profile_settings *s, const pixel_buffer *input)
{
    s->use_original = 0;
    if (get_profile_description(input ? input->profile : nullptr, input ? input->profile_size : 0, s->input_profile,
                                1001))
        copy_text(u"None", s->input_profile, 1000);
    copy_text(s->input_profile, s->output_profile, 1000);
    s->action = 0;
    s->render_intent = 0;
    s->gamut_alarm = 0;
}

bool process_change_profile(const change_profile_settings *s, const pixel_buffer *input, pixel_buffer *output,
                            char16_t *error_text)
{
    set_error(error_text, u"");
    // A bilevel input is worked on as 8-bit gray.
    pixel_buffer promoted{};
    const pixel_buffer *in = input;
    if (input->type == pixel_type_bilevel)
    {
        if (convert_bilevel_to_gray8(input, &promoted))
        {
            free_pixel_buffer(&promoted);
            return true;
        }
        in = &promoted;
    }
    struct promoted_guard
    {
        pixel_buffer *p;
        ~promoted_guard() { free_pixel_buffer(p); }
    } guard{&promoted};

    cmsUInt32Number format = get_lcms_format(in->type);
    if (!format)
    {
        set_error(error_text, u"Illegal input image type");
        return true;
    }
    bool gray = is_gray_pixel_type(in->type);
    held_profile source, target;
    if (s->use_original == 0)
    {
        source.bytes = in->profile;
        source.size = in->profile_size;
    }
    else if (find_profile(s->input_profile, gray, &source))
        return true;
    if (find_profile(s->output_profile, gray, &target))
        return true;
    bool has_source = source.bytes && source.size > 0;

    bool same =
        has_source && source.size == target.size && std::memcmp(source.bytes, target.bytes, size_t(target.size)) == 0;
    if (s->action == 2 || same)
    {
        if (copy_pixel_buffer(in, output))
            return true;
    }
    else
    {
        char16_t cls[8];
        get_profile_class(target.bytes, target.size, cls, 5);
        if (std::u16string_view(cls) == u"scnr")
        {
            set_error(error_text, u"Cannot convert image data to an input (scnr) profile");
            return true;
        }
        if (alloc_pixel_buffer_with_profile(output, in->type, in->width, in->height, in->resolution, target.bytes,
                                            target.size, in->tags))
            return true;
        // An input without a profile is taken to be in the built-in profile of its kind.
        std::shared_ptr<pixel_transform> t = get_conversion_transform(
            source.bytes, source.size, gray ? default_builtin_gray : default_builtin_srgb, format, target.bytes,
            target.size, default_none, format, get_lcms_intent(s->render_intent),
            get_intent_flags(s->render_intent) | lcms_no_cache);
        if (!t)
        {
            set_error(error_text, u"Cannot convert between these profiles");
            return true;
        }
        if (transform_pixel_rows(t.get(), in, output, u"Change Color Profile"))
            return true;
    }
    // "Image Data Only" keeps the source's tag; the other actions take the destination's.
    if (s->action == 1)
        return set_pixel_buffer_profile(output, has_source ? source.bytes : nullptr, has_source ? source.size : 0);
    return set_pixel_buffer_profile(output, target.bytes, target.size);
}
