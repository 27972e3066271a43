/*
 * Converts pixel buffers between colour profiles: into the working space, on to the monitor, or
 * between two given profiles. Most routes ask get_conversion_transform for a transform, which
 * comes from a small locked cache, and run it over the rows in strips through run_row_job. Two
 * monitor routes use Little CMS transforms directly, one with handles the caller keeps between
 * calls, the other for soft proofing. Output for the monitor may then pass through the monitor
 * curves. The global color_settings and monitor_curves are read at the time of the call, and the
 * converting functions return true on failure.
 */
#include "color/color_convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/display_render.h"
#include "color/lcms_support.h"
#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/output_buffers.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

namespace
{

// What the strips of one run share. Either transform or lcms is set, the other is null. The
// pointers are borrowed, so the caller has to keep the transform and both buffers alive until
// run_row_job returns.
struct row_job
{
    const pixel_transform *transform; // the conversion, or null for lcms
    cmsHTRANSFORM lcms;               // a caller's own Little CMS transform
    const pixel_buffer *source;
    pixel_buffer *destination;
    const monitor_curve_tables *curves; // applied to RGB24 output rows when set
    bool clipping;                      // the clipping display's warning colours, before the curves
};

// Works in place on one row of RGB24, stored blue, green, red. The clipping test comes first
// because it must see the converted values, not those bent by the curves; a warning colour then
// goes through the curves like the other pixels.
void finish_monitor_row(const monitor_curve_tables *t, bool clipping, uint8_t *p, int32_t width)
{
    for (int32_t x = 0; x < width; x++, p += 3)
    {
        if (clipping)
        {
            int r = p[2], g = p[1], b = p[0];
            if (get_clipping_display_color(&r, &g, &b))
                p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        }
        if (t)
        {
            p[0] = t->b[p[0]];
            p[1] = t->g[p[1]];
            p[2] = t->r[p[2]];
        }
    }
}

// Converts rows first to last, both included, and returns 0 when they are done. The width comes
// from the source, so the destination must have room for as many pixels in its own format.
uint8_t transform_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const row_job &j = *static_cast<const row_job *>(data);
    const uint32_t width = uint32_t(j.source->width);
    for (int32_t y = first; y <= last; y++)
    {
        // Both routes read each pixel whole before writing it, so a row converts in place.
        if (j.transform)
            apply_pixel_transform(j.transform, j.source->rows[y], j.destination->rows[y], width);
        else
            cmsDoTransform(j.lcms, j.source->rows[y], j.destination->rows[y], width);
        // The finishing step writes three bytes a pixel, so a job with curves or clipping needs an
        // RGB24 destination.
        if (j.curves || j.clipping)
            finish_monitor_row(j.curves, j.clipping, j.destination->rows[y], j.source->width);
        // A non-zero result ends the strip at once and leaves its later rows unconverted; the
        // callers of run_row_job turn it into a failure.
        if (uint8_t result = step_progress(progress))
            return result;
    }
    return 0;
}

// The buffers that the runner hands to the callback are ignored, since the job already carries
// them. The job lives on the caller's stack, so it must not be used after the run.
uint8_t run_row_job(row_job *job, const char16_t *title)
{
    return run_strips([](progress_state *p, const pixel_buffer *, pixel_buffer *, int32_t first, int32_t last,
                         void *data) { return transform_rows(p, first, last, data); },
                      title, job->source, job->destination, job, 1);
}

// One profile of a cached transform: its bytes, or the default taken when there are none.
struct profile_key
{
    std::vector<uint8_t> bytes;
    default_profile_kind fallback;

    // A request without bytes matches only an entry that was also made without bytes and with the
    // same default. Sizes are compared first, so memcmp doesn't run past the shorter profile, and
    // an entry without bytes can't match a request that has some.
    bool matches(const uint8_t *b, int32_t size, default_profile_kind kind) const
    {
        if (!b || size <= 0)
            return bytes.empty() && fallback == kind;
        return bytes.size() == size_t(size) && std::memcmp(bytes.data(), b, size_t(size)) == 0;
    }
};

// Owns copies of the profile bytes, so a caller may free its own afterwards. The transform is
// shared: an entry dropped from the cache stays alive for as long as a conversion still holds it.
struct cached_transform
{
    profile_key from, to;
    cmsUInt32Number in_format, out_format, intent, flags;
    std::shared_ptr<pixel_transform> transform;
};

// Making a transform costs more than converting a small image (the 16-bit tables take tens
// of milliseconds), and the same few conversions come back again and again, so the last few
// made are kept, keyed by everything that made them.
constexpr size_t cached_transform_count = 4;
// Held through the whole of get_conversion_transform, the making included, so that two threads
// asking for the same conversion don't both build it. Running the transform happens outside the
// lock.
std::mutex transform_cache_lock;
std::vector<cached_transform> transform_cache; // most recently used first

} // namespace

// Looks for an entry with the same profiles, formats, intent and flags, and otherwise makes a
// transform and puts it in front. Gives null when a profile can't be opened, the transform can't
// be made or memory runs out. Callers must keep the returned pointer while they convert, as
// another call may drop the cache's own reference.
std::shared_ptr<pixel_transform> get_conversion_transform(const uint8_t *from, int32_t from_size,
                                                          default_profile_kind from_default, cmsUInt32Number in_format,
                                                          const uint8_t *to, int32_t to_size,
                                                          default_profile_kind to_default, cmsUInt32Number out_format,
                                                          cmsUInt32Number intent, cmsUInt32Number flags)
{
    std::lock_guard<std::mutex> hold(transform_cache_lock);
    for (size_t i = 0; i < transform_cache.size(); i++)
    {
        cached_transform &c = transform_cache[i];
        if (c.in_format == in_format && c.out_format == out_format && c.intent == intent && c.flags == flags &&
            c.from.matches(from, from_size, from_default) && c.to.matches(to, to_size, to_default))
        {
            // Moves the hit to the front and shifts the ones before it back by one: with A B C D
            // and a hit on C the order becomes C A B D. The reference c then names another entry,
            // hence front() below.
            std::rotate(transform_cache.begin(), transform_cache.begin() + std::ptrdiff_t(i),
                        transform_cache.begin() + std::ptrdiff_t(i) + 1);
            return transform_cache.front().transform;
        }
    }
    cmsHPROFILE in = open_profile_or_default(from, from_size, from_default);
    cmsHPROFILE out = open_profile_or_default(to, to_size, to_default);
    pixel_transform *made = in && out ? create_pixel_transform(in, in_format, out, out_format, intent, flags) : nullptr;
    // The profiles are needed for the making alone and are closed whether or not it worked.
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    // A failure isn't cached, so the same request is tried afresh next time.
    if (!made)
        return nullptr;
    try
    {
        // Ownership passes here before anything else can throw. If the shared_ptr can't allocate
        // its own block it calls free_pixel_transform itself, so the transform doesn't leak on the
        // way to the catch.
        std::shared_ptr<pixel_transform> shared(made, free_pixel_transform);
        cached_transform entry;
        if (from && from_size > 0)
            entry.from.bytes.assign(from, from + from_size);
        entry.from.fallback = from_default;
        if (to && to_size > 0)
            entry.to.bytes.assign(to, to + to_size);
        entry.to.fallback = to_default;
        entry.in_format = in_format;
        entry.out_format = out_format;
        entry.intent = intent;
        entry.flags = flags;
        entry.transform = shared;
        // The last entry is the one unused for longest. With A B C D in the cache, a new E leaves
        // E A B C.
        if (transform_cache.size() >= cached_transform_count)
            transform_cache.pop_back();
        transform_cache.insert(transform_cache.begin(), std::move(entry));
        return shared;
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
}

namespace
{

// Two profiles of size 0 count as the same, even with null pointers, so an image without a profile
// matches an empty settings slot. A null pointer with a positive size matches nothing.
bool same_bytes(const uint8_t *a, int32_t size_a, const uint8_t *b, int32_t size_b)
{
    if (size_a != size_b)
        return false;
    return size_a <= 0 || (a && b && std::memcmp(a, b, size_t(size_a)) == 0);
}

// Refers into color_settings rather than copying, so the result follows later changes to the
// settings.
const profile_slot &working_slot(bool gray)
{
    return gray ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
}

// The local shared pointer keeps the transform alive until the last row is done, even if another
// thread pushes it out of the cache meanwhile. The destination must already be allocated.
bool run_transform(const uint8_t *from, int32_t from_size, default_profile_kind from_default, cmsUInt32Number in_format,
                   const uint8_t *to, int32_t to_size, default_profile_kind to_default, cmsUInt32Number out_format,
                   cmsUInt32Number intent, cmsUInt32Number flags, const pixel_buffer *source, pixel_buffer *destination,
                   const char16_t *title)
{
    std::shared_ptr<pixel_transform> t = get_conversion_transform(from, from_size, from_default, in_format, to, to_size,
                                                                  to_default, out_format, intent, flags);
    return !t || transform_pixel_rows(t.get(), source, destination, title);
}

// For RGB24 buffers of equal size, the destination already allocated. Copies first and then bends
// the copy in place, which leaves the source untouched.
void copy_with_curves(const pixel_buffer *source, pixel_buffer *destination)
{
    const monitor_curve_tables *curves = monitor_curves.enabled ? &monitor_curves : nullptr;
    for (int32_t y = 0; y < source->height; y++)
    {
        std::memcpy(destination->rows[y], source->rows[y], size_t(3) * source->width);
        if (curves)
            finish_monitor_row(curves, false, destination->rows[y], source->width);
    }
}

} // namespace

// The transform's formats must fit the types of the two buffers, and the destination must already
// have the source's size. Source and destination may be one buffer when the pixel formats are the
// same.
bool transform_pixel_rows(const pixel_transform *transform, const pixel_buffer *source, pixel_buffer *destination,
                          const char16_t *progress_title)
{
    row_job job{transform, nullptr, source, destination, nullptr, false};
    return run_row_job(&job, progress_title) != 0;
}

// Converts in place, with one format for input and output. The buffer's own profile tag is left as
// it was, so a caller that wants it to describe the new pixels has to set it. If the run stops
// partway, some rows are already converted.
bool convert_pixel_buffer_profile(pixel_buffer *buffer, const uint8_t *source, int32_t source_size,
                                  const uint8_t *target, int32_t target_size, int32_t intent)
{
    // Equal profiles count as success before the buffer is looked at, so this holds even for an
    // empty buffer or a type without a Little CMS format.
    if (source_size == target_size && source_size > 0 && source && target &&
        std::memcmp(source, target, size_t(source_size)) == 0)
        return false;
    cmsUInt32Number format = get_lcms_format(buffer->type);
    if (!format || !source || source_size <= 0 || !target || target_size <= 0 || !has_pixels(buffer))
        return true;
    return run_transform(source, source_size, default_none, format, target, target_size, default_none, format,
                         get_lcms_intent(intent), get_intent_flags(intent) | lcms_no_cache, buffer, buffer, nullptr);
}

// Keeps the pixel type, so gray goes to the gray working space and colour to the RGB one. The
// pixels are read by the profile passed in, which need not be the source's own tag. If the
// conversion fails, the destination stays allocated with the source's tag.
bool convert_to_working_space(const pixel_buffer *source, pixel_buffer *destination, const uint8_t *profile,
                              int32_t size)
{
    cmsUInt32Number format = get_lcms_format(source->type);
    if (!format || !has_pixels(source))
        return true;
    bool gray = is_gray_pixel_type(source->type);
    const profile_slot &working = working_slot(gray);
    // With colour management off or nothing to convert, the output is a plain copy, and the
    // working profile isn't attached.
    if (!color_settings.enabled || same_bytes(profile, size, working.bytes, working.size))
        return copy_pixel_buffer(source, destination);
    // The transform writes every sample.
    if (alloc_pixel_buffer_with_profile_for_overwrite(destination, source->type, source->width, source->height,
                                                      source->resolution, source->profile, source->profile_size,
                                                      source->tags))
        return true;
    // An image without a profile is read as the built-in profile of its kind. The last two
    // defaults stand in for an empty working slot.
    if (run_transform(profile, size, gray ? default_builtin_gray : default_builtin_srgb, format, working.bytes,
                      working.size, gray ? default_builtin_gray : default_lcms_srgb, format, INTENT_PERCEPTUAL,
                      lcms_no_cache, source, destination, u"Convert to Working Color Space"))
        return true;
    // The tag changes only once the pixels are converted. An empty working slot would leave the
    // result untagged, so the built-in profile of the kind is attached instead.
    profile_bytes fallback = gray ? get_builtin_gray_profile() : get_builtin_srgb_profile();
    return working.size > 0 ? set_pixel_buffer_profile(destination, working.bytes, working.size)
                            : set_pixel_buffer_profile(destination, fallback.bytes, fallback.size);
}

// Unlike convert_to_working_space this gives three channels for gray input too, and converts to
// the RGB working profile whatever the input's kind. The depth is kept: 16-bit input gives RGB48,
// the rest RGB24.
bool convert_image_to_working_rgb(const pixel_buffer *source, pixel_buffer *destination, const uint8_t *profile,
                                  int32_t size)
{
    cmsUInt32Number format = get_lcms_format(source->type);
    if (!format || !has_pixels(source))
        return true;
    bool gray = is_gray_pixel_type(source->type);
    bool wide = source->type == pixel_type_gray16 || source->type == pixel_type_rgb48;
    uint32_t type = wide ? pixel_type_rgb48 : pixel_type_rgb24;
    if (alloc_pixel_buffer_with_profile(destination, type, source->width, source->height, source->resolution,
                                        source->profile, source->profile_size, source->tags))
        return true;
    const profile_slot &working = color_settings.wcsprofile;
    // No profile takes part here; the destination keeps the source's tag, given when it was
    // allocated.
    if (!color_settings.enabled)
    {
        // Gray goes into all three channels; RGB is copied.
        for (int32_t y = 0; y < source->height; y++)
        {
            const uint8_t *s = source->rows[y];
            uint8_t *d = destination->rows[y];
            if (!gray)
                std::memcpy(d, s, size_t(get_pixel_size(type)) * source->width);
            else if (wide)
                for (int32_t x = 0; x < source->width; x++)
                    for (int c = 0; c < 3; c++)
                        std::memcpy(d + 6 * x + 2 * c, s + 2 * x, 2);
            else
                for (int32_t x = 0; x < source->width; x++)
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
        return false;
    }
    // Gray can't take this shortcut even with equal bytes, because its one channel has to become
    // three.
    if (!gray && same_bytes(profile, size, working.bytes, working.size))
    {
        for (int32_t y = 0; y < source->height; y++)
            std::memcpy(destination->rows[y], source->rows[y], size_t(get_pixel_size(type)) * source->width);
        return set_pixel_buffer_profile(destination, working.bytes, working.size);
    }
    // The input format follows the source while the output format follows the new type, so a gray
    // source is widened to three channels by the transform itself.
    if (run_transform(profile, size, gray ? default_builtin_gray : default_builtin_srgb, format, working.bytes,
                      working.size, default_lcms_srgb, wide ? lcms_bgr16 : lcms_bgr8, INTENT_PERCEPTUAL, lcms_no_cache,
                      source, destination, u"Convert to Working Color Space"))
        return true;
    profile_bytes fallback = get_builtin_srgb_profile();
    return working.size > 0 ? set_pixel_buffer_profile(destination, working.bytes, working.size)
                            : set_pixel_buffer_profile(destination, fallback.bytes, fallback.size);
}

// The three handles belong to the caller: null ones are opened here and left open for the next
// call, and the caller closes them. A transform that is already set is used without checking it
// against the source, so the caller must clear the handles when the source's profile or type, the
// monitor profile or the display intent changes.
bool convert_to_monitor_rgb_cached(const pixel_buffer *source, pixel_buffer *destination, cmsHPROFILE *input,
                                   cmsHPROFILE *monitor, cmsHTRANSFORM *transform, bool clipping)
{
    // An empty source isn't an error: the destination is emptied to match.
    if (!has_pixels(source))
    {
        free_pixel_buffer(destination);
        return false;
    }
    // A destination that already fits is written over without a new allocation, so repeated
    // redraws of one size reuse the memory. Its type and size are read here, so it must be
    // initialised, if only to zeros.
    if (destination->type != pixel_type_rgb24 || destination->width != source->width ||
        destination->height != source->height)
    {
        if (alloc_pixel_buffer(destination, pixel_type_rgb24, source->width, source->height, source->resolution))
            return true;
    }
    const monitor_curve_tables *curves = monitor_curves.enabled ? &monitor_curves : nullptr;
    cmsUInt32Number format = get_lcms_format(source->type);
    if (color_settings.enabled)
    {
        // Input and monitor profiles are opened separately, so a caller may hand in one of them
        // and leave the other null.
        if (!*transform && format)
        {
            bool gray = is_gray_pixel_type(source->type);
            if (!*input)
                *input = open_profile_or_default(source->profile, source->profile_size,
                                                 gray ? default_builtin_gray : default_lcms_srgb);
            if (!*monitor)
                *monitor = open_profile_or_default(color_settings.monitorprofile.bytes,
                                                   color_settings.monitorprofile.size, default_lcms_srgb);
            int32_t intent = color_settings.display_intent;
            if (*input && *monitor)
                *transform = cmsCreateTransform(*input, format, *monitor, lcms_bgr8, get_lcms_intent(intent),
                                                get_intent_flags(intent) | lcms_no_cache);
        }
        // Also reached with a transform from an earlier call when this source's type has no Little
        // CMS format.
        if (!*transform || !format)
        {
            report_error(u"Problem converting from working color space to monitor color space");
            return true;
        }
        row_job job{nullptr, *transform, source, destination, curves, clipping};
        return run_row_job(&job, nullptr) != 0;
    }
    // Without colour management: gray into three channels, 16 bits through the level table.
    for (int32_t y = 0; y < source->height; y++)
    {
        const uint8_t *s = source->rows[y];
        uint8_t *d = destination->rows[y];
        const uint16_t *s16 = reinterpret_cast<const uint16_t *>(s);
        for (int32_t x = 0; x < source->width; x++)
        {
            uint8_t b, g, r;
            switch (source->type)
            {
            // Eight pixels a byte, leftmost in the top bit: pixel 10 is in byte 1 under the mask
            // 0x20. A set bit is white.
            case pixel_type_bilevel: b = g = r = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
            case pixel_type_gray8: b = g = r = s[x]; break;
            case pixel_type_rgb24:
                b = s[3 * x];
                g = s[3 * x + 1];
                r = s[3 * x + 2];
                break;
            // The table is indexed by the full 16-bit sample, so it needs an entry for each of the
            // 65536 values.
            case pixel_type_gray16: b = g = r = bit_depth_16_to_8[s16[x]]; break;
            case pixel_type_rgb48:
                b = bit_depth_16_to_8[s16[3 * x]];
                g = bit_depth_16_to_8[s16[3 * x + 1]];
                r = bit_depth_16_to_8[s16[3 * x + 2]];
                break;
            // An unknown type is painted black rather than leaving the three values unset.
            default: b = g = r = 0; break;
            }
            d[3 * x] = b;
            d[3 * x + 1] = g;
            d[3 * x + 2] = r;
        }
        if (curves || clipping)
            finish_monitor_row(curves, clipping, d, source->width);
    }
    return false;
}

// The one-off form: the transform comes from the shared cache, so there are no handles for the
// caller to keep. The clipping display isn't offered on this route.
bool convert_to_monitor_rgb(const pixel_buffer *source, pixel_buffer *destination)
{
    cmsUInt32Number format = has_pixels(source) ? get_lcms_format(source->type) : 0;
    if (!color_settings.enabled || !format)
    {
        // Nothing has to be closed afterwards. This branch is taken when management is off, the
        // source is empty or its type has no format, and in those cases the function called opens
        // no profile. It still does the plain conversion, the emptying or the error message.
        cmsHPROFILE input = nullptr, monitor = nullptr;
        cmsHTRANSFORM transform = nullptr;
        return convert_to_monitor_rgb_cached(source, destination, &input, &monitor, &transform);
    }
    if ((destination->type != pixel_type_rgb24 || destination->width != source->width ||
         destination->height != source->height) &&
        alloc_pixel_buffer(destination, pixel_type_rgb24, source->width, source->height, source->resolution))
        return true;
    // The same transform serves every buffer of one profile and type until the monitor
    // profile or the intent changes.
    bool gray = is_gray_pixel_type(source->type);
    int32_t intent = color_settings.display_intent;
    // The monitor profile, the intent and its flags are part of the cache key, so a change in the
    // settings leads to another transform without the cache being cleared.
    std::shared_ptr<pixel_transform> t = get_conversion_transform(
        source->profile, source->profile_size, gray ? default_builtin_gray : default_lcms_srgb, format,
        color_settings.monitorprofile.bytes, color_settings.monitorprofile.size, default_lcms_srgb, lcms_bgr8,
        get_lcms_intent(intent), get_intent_flags(intent) | lcms_no_cache);
    if (!t)
    {
        report_error(u"Problem converting from working color space to monitor color space");
        return true;
    }
    // The job holds a raw pointer; t, living to the end of the function, keeps it valid during the
    // run.
    row_job job{t.get(), nullptr, source, destination, monitor_curves.enabled ? &monitor_curves : nullptr, false};
    return run_row_job(&job, nullptr) != 0;
}

// Works through a second buffer because the result is RGB24 whatever the type before, so the rows
// may change size. On failure the original is left as it was.
bool convert_to_monitor_space(pixel_buffer *buffer)
{
    pixel_buffer out{};
    if (convert_to_monitor_rgb(buffer, &out))
    {
        free_pixel_buffer(&out);
        return true;
    }
    // The old pixels go first, then the struct copy hands the new ones over. From there buffer
    // owns them, so out must not be freed as well.
    free_pixel_buffer(buffer);
    *buffer = out;
    return false;
}

// Reads the pixels as being in the RGB working space and ignores the source's own profile tag. The
// intent is perceptual here, not the display intent of the settings.
bool convert_working_to_monitor(const pixel_buffer *source, pixel_buffer *destination)
{
    if (source->type != pixel_type_rgb24 || !has_pixels(source))
        return true;
    const profile_slot &working = color_settings.wcsprofile;
    const profile_slot &monitor = color_settings.monitorprofile;
    if (!color_settings.enabled || same_bytes(working.bytes, working.size, monitor.bytes, monitor.size))
        return copy_pixel_buffer(source, destination);
    if (alloc_pixel_buffer(destination, pixel_type_rgb24, source->width, source->height, source->resolution))
        return true;
    if (run_transform(working.bytes, working.size, default_lcms_srgb, lcms_bgr8, monitor.bytes, monitor.size,
                      default_lcms_srgb, lcms_bgr8, INTENT_PERCEPTUAL, lcms_no_cache, source, destination, nullptr))
        return true;
    // The curves follow as a second pass, since run_transform applies none.
    if (monitor_curves.enabled)
        for (int32_t y = 0; y < destination->height; y++)
            finish_monitor_row(&monitor_curves, false, destination->rows[y], destination->width);
    return false;
}

// Converts from the source's own profile to the monitor, through the proof profile when proofing
// is on. The transform is made and deleted within the call and doesn't enter the cache, so
// repeated calls pay for it again.
bool convert_to_monitor_colors(const pixel_buffer *source, pixel_buffer *destination)
{
    if (source->type != pixel_type_rgb24 || !has_pixels(source))
    {
        report_error(u"Internal error - convert to mcs");
        return true;
    }
    if (alloc_pixel_buffer(destination, pixel_type_rgb24, source->width, source->height, source->resolution))
        return true;
    const color_management_settings &s = color_settings;
    // Without a monitor profile there is no conversion to do, but the curves still apply.
    if (!s.enabled || s.monitorprofile.size <= 0)
    {
        copy_with_curves(source, destination);
        return false;
    }
    cmsHPROFILE in = open_profile_or_default(source->profile, source->profile_size, default_lcms_srgb);
    cmsHPROFILE out = open_profile_or_default(s.monitorprofile.bytes, s.monitorprofile.size, default_lcms_srgb);
    cmsHTRANSFORM t = nullptr;
    if (in && out)
    {
        // Proofing needs both the switch and a profile; with one missing, the ordinary display
        // transform is made.
        if (s.proofing_on && s.proofprofile.size > 0)
        {
            cmsHPROFILE proof = open_profile_or_default(s.proofprofile.bytes, s.proofprofile.size, default_none);
            // In a proofing transform the extra flags come from the proofing intent, whereas the
            // plain one below takes them from the display intent.
            cmsUInt32Number flags = lcms_no_cache | lcms_soft_proofing | get_intent_flags(s.proofing_intent);
            if (s.gamutalarm)
            {
                // Alarm codes are 16-bit, so the three 8-bit settings are widened by table; the
                // other channels stay 0.
                cmsUInt16Number alarm[cmsMAXCHANNELS] = {};
                for (int c = 0; c < 3; c++)
                    alarm[c] = bit_depth_8_to_16[uint8_t(s.gamut_alarm_color[c])];
                // This sets the codes of the Little CMS global context, not of one transform, so a
                // later call with another colour replaces them.
                cmsSetAlarmCodes(alarm);
                flags |= lcms_gamut_check;
            }
            // If the proof profile can't be opened, t stays null and the function fails, rather
            // than showing an unproofed picture as a proof.
            if (proof)
            {
                t = cmsCreateProofingTransform(in, lcms_bgr8, out, lcms_bgr8, proof, get_lcms_intent(s.display_intent),
                                               get_lcms_intent(s.proofing_intent), flags);
                // Little CMS lets a profile be closed once the transform is made from it; in and
                // out are closed below on the same ground.
                cmsCloseProfile(proof);
            }
        }
        else
            t = cmsCreateTransform(in, lcms_bgr8, out, lcms_bgr8, get_lcms_intent(s.display_intent),
                                   lcms_no_cache | get_intent_flags(s.display_intent));
    }
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    // By now the profiles are closed, so nothing is left to release but the destination, which
    // stays allocated for the caller.
    if (!t)
        return true;
    for (int32_t y = 0; y < source->height; y++)
    {
        // Rows are converted one after another on the calling thread, without the strip runner or
        // progress.
        cmsDoTransform(t, source->rows[y], destination->rows[y], cmsUInt32Number(source->width));
        if (monitor_curves.enabled)
            finish_monitor_row(&monitor_curves, false, destination->rows[y], source->width);
    }
    cmsDeleteTransform(t);
    return false;
}
