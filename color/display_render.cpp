/*
 * Renders a rectangle of a pane's zoomed bitmap into the B, G, R copy that is painted.
 * render_display_buffer_rect gathers the settings into one render_job, picks a row function to
 * suit them and hands both to run_rows. The colour transform is built on first need and kept in
 * the caller's cache. It is not compared with the settings afterwards, so the proofing and gamut
 * alarm switches call color_refresh_hook to have it dropped. update_display_buffer renders a whole
 * bitmap, and only when the drawn copy is empty.
 */
#include "color/display_render.h"

#include <cstring>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "color/lcms_support.h"
#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

namespace
{

// Everything a row needs, copied before the workers start so that they read no settings.
struct render_job
{
    const pixel_buffer *source;
    pixel_buffer *drawn;
    const uint8_t *const *mask_rows;
    cmsHTRANSFORM transform;
    // Columns are inclusive; y0 is the bitmap row that the callback's row 0 stands for.
    int32_t x0, x1, y0;
    bool gray;
    bool clipping;
    clipping_display_settings clip;
    bool overlay;
    bool mask_only;
    uint8_t overlay_color[3]; // B, G, R
    int32_t overlay_level;
    // Points at the global tables rather than a copy, so they must not be rebuilt while rows are
    // running.
    const monitor_curve_tables *curves; // null when off
};

inline uint8_t mul8(int a, int b)
{
    return uint8_t((a * b + 127) / 255);
}

inline uint8_t mix8(int c, int o, int w)
{
    // The weights add up to 255, so the result stays within a byte: c 100, o 255 and w 64 give
    // 35547 / 255 = 139.
    return uint8_t((c * (255 - w) + o * w + 127) / 255);
}

// The clipping test on a source colour; writes the warning colour as B, G, R.
inline bool clip_color(const clipping_display_settings &s, int r, int g, int b, uint8_t *out)
{
    int hi = r > g ? r : g, lo = r < g ? r : g;
    hi = b > hi ? b : hi;
    lo = b < lo ? b : lo;
    // Mode 0 warns when one component alone passes the limit, other modes only when all three do.
    // With a highlight threshold of 250, the colour 255, 10, 10 is marked in mode 0 (255 is
    // tested) but not otherwise (10 is tested).
    int for_highlights = s.mode == 0 ? hi : lo, for_shadows = s.mode == 0 ? lo : hi;
    const uint8_t *color = nullptr;
    // Highlights are tested first and win when a colour meets both limits.
    if (s.highlights && for_highlights >= s.highlight_threshold)
        color = s.highlight_color;
    else if (s.shadows && for_shadows <= s.shadow_threshold)
        color = s.shadow_color;
    // The output stays untouched here; transform_row relies on that to keep the transformed pixel.
    if (!color)
        return false;
    out[0] = color[2];
    out[1] = color[1];
    out[2] = color[0];
    return true;
}

void apply_overlay(const render_job &j, int32_t y, uint8_t *out)
{
    const uint8_t *m = j.mask_rows[y];
    for (int32_t x = j.x0; x <= j.x1; x++)
    {
        uint8_t *p = out + 3 * x;
        int v = m[x];
        if (j.mask_only)
        {
            p[0] = p[1] = p[2] = uint8_t(v);
            continue;
        }
        // The mask value scales the level, so 0 leaves the pixel as it is and 255 gives the full
        // level: at level 64, a mask value of 128 gives w = 32.
        int w = mul8(v, j.overlay_level);
        for (int c = 0; c < 3; c++)
            p[c] = mix8(p[c], j.overlay_color[c], w);
    }
}

void apply_curves(const monitor_curve_tables *t, int32_t x0, int32_t x1, uint8_t *out)
{
    for (int32_t x = x0; x <= x1; x++)
    {
        uint8_t *p = out + 3 * x;
        // Pixels lie as B, G, R, so byte 0 goes through the blue table.
        p[0] = t->b[p[0]];
        p[1] = t->g[p[1]];
        p[2] = t->r[p[2]];
    }
}

void plain_row(const render_job &j, int32_t y)
{
    const uint8_t *s = j.source->rows[y];
    uint8_t *d = j.drawn->rows[y];
    if (j.gray)
        for (int32_t x = j.x0; x <= j.x1; x++)
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    else
        std::memcpy(d + 3 * j.x0, s + 3 * j.x0, size_t(3) * (j.x1 - j.x0 + 1));
}

void effect_row(const render_job &j, int32_t y)
{
    const uint8_t *s = j.source->rows[y];
    uint8_t *d = j.drawn->rows[y];
    for (int32_t x = j.x0; x <= j.x1; x++)
    {
        int b, g, r;
        if (j.gray)
            b = g = r = s[x];
        else
        {
            b = s[3 * x];
            g = s[3 * x + 1];
            r = s[3 * x + 2];
        }
        uint8_t *p = d + 3 * x;
        // clip_color writes the warning colour into p itself; the source colour is stored only
        // when it declines. The curves below then apply to either one.
        if (!(j.clipping && clip_color(j.clip, r, g, b, p)))
        {
            p[0] = uint8_t(b);
            p[1] = uint8_t(g);
            p[2] = uint8_t(r);
        }
        if (j.curves)
        {
            p[0] = j.curves->b[p[0]];
            p[1] = j.curves->g[p[1]];
            p[2] = j.curves->r[p[2]];
        }
    }
    if (j.overlay)
        apply_overlay(j, y, d);
}

// The monitor curves alone (colour management off, no clipping or overlay): three lookups a pixel.
void curves_row(const render_job &j, int32_t y)
{
    const uint8_t *s = j.source->rows[y] + 3 * j.x0;
    uint8_t *d = j.drawn->rows[y] + 3 * j.x0;
    const uint8_t *tb = j.curves->b, *tg = j.curves->g, *tr = j.curves->r;
    for (int32_t n = j.x1 - j.x0 + 1; n > 0; n--, s += 3, d += 3)
    {
        const uint8_t b = tb[s[0]], g = tg[s[1]], r = tr[s[2]];
        d[0] = b;
        d[1] = g;
        d[2] = r;
    }
}

void transform_row(const render_job &j, int32_t y)
{
    const uint8_t *s = j.source->rows[y];
    uint8_t *d = j.drawn->rows[y];
    int bytes = j.gray ? 1 : 3;
    cmsDoTransform(j.transform, s + bytes * j.x0, d + 3 * j.x0, cmsUInt32Number(j.x1 - j.x0 + 1));
    // The test reads the untransformed source, so the monitor profile does not influence which
    // pixels are marked. The warning colour overwrites the transformed pixel without being colour
    // managed.
    if (j.clipping)
        for (int32_t x = j.x0; x <= j.x1; x++)
        {
            const uint8_t *q = s + bytes * x;
            if (j.gray)
                clip_color(j.clip, q[0], q[0], q[0], d + 3 * x);
            else
                clip_color(j.clip, q[2], q[1], q[0], d + 3 * x);
        }
    if (j.overlay)
        apply_overlay(j, y, d);
    if (j.curves)
        apply_curves(j.curves, j.x0, j.x1, d);
}

// The row function is a template argument, so each choice becomes a separate plain function that
// run_rows can call. Rows arrive relative to the rectangle: with y0 = 40, first 0 and last 9
// render bitmap rows 40 to 49.
template<void (*row)(const render_job &, int32_t)>
uint8_t render_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const render_job &j = *static_cast<const render_job *>(data);
    for (int32_t y = first; y <= last; y++)
        row(j, j.y0 + y);
    return 0;
}

bool has_render_pixels(const pixel_buffer *b)
{
    return b && b->type != pixel_type_none && b->width > 0 && b->height > 0;
}

// Makes the cached transform from the image's profile to the monitor; false on success.
bool make_display_transform(const pixel_buffer *image_output, bool gray, display_transform_cache *cache)
{
    const color_management_settings &s = color_settings;
    free_display_transform_cache(cache);
    const uint8_t *bytes = image_output->profile;
    int32_t size = image_output->profile_size;
    cache->input_profile = open_profile_or_default(bytes, size, gray ? default_builtin_gray : default_lcms_srgb);
    cache->monitor_profile = open_profile_or_default(s.monitorprofile.bytes, s.monitorprofile.size, default_none);
    // A profile that did open stays in the cache; the caller frees it after a true result.
    if (!cache->input_profile || !cache->monitor_profile)
        return true;
    cmsUInt32Number format = gray ? lcms_gray8 : lcms_bgr8;
    // Without a proofing profile the switch has no effect and the plain transform is made.
    if (s.proofing_on && s.proofprofile.size > 0)
    {
        cmsHPROFILE proof = open_profile_or_default(s.proofprofile.bytes, s.proofprofile.size, default_none);
        if (!proof)
            return true;
        cmsUInt32Number flags = lcms_no_cache | lcms_soft_proofing | get_intent_flags(s.proofing_intent);
        if (s.gamutalarm)
        {
            cmsUInt16Number alarm[cmsMAXCHANNELS] = {};
            // Little CMS takes alarm colours as 16-bit values, one for each channel, so the 8-bit
            // settings are widened; the remaining channels stay 0.
            for (int c = 0; c < 3; c++)
                alarm[c] = bit_depth_8_to_16[uint8_t(s.gamut_alarm_color[c])];
            cmsSetAlarmCodes(alarm);
            flags |= lcms_gamut_check;
        }
        cache->transform =
            cmsCreateProofingTransform(cache->input_profile, format, cache->monitor_profile, lcms_bgr8, proof,
                                       get_lcms_intent(s.display_intent), get_lcms_intent(s.proofing_intent), flags);
        // The finished transform no longer needs the proofing profile, so its handle is closed
        // here; the other two stay in the cache until it is freed.
        cmsCloseProfile(proof);
    }
    else
        cache->transform =
            cmsCreateTransform(cache->input_profile, format, cache->monitor_profile, lcms_bgr8,
                               get_lcms_intent(s.display_intent), lcms_no_cache | get_intent_flags(s.display_intent));
    return cache->transform == nullptr;
}

void refresh()
{
    if (color_refresh_hook)
        color_refresh_hook();
}

} // namespace

// Accepts a partly filled or empty record, because each handle is tested first and set to null
// afterwards. The record must have been zeroed before its first use.
void free_display_transform_cache(display_transform_cache *cache)
{
    if (cache->transform)
        cmsDeleteTransform(cache->transform);
    if (cache->input_profile)
        cmsCloseProfile(cache->input_profile);
    if (cache->monitor_profile)
        cmsCloseProfile(cache->monitor_profile);
    cache->transform = nullptr;
    cache->input_profile = nullptr;
    cache->monitor_profile = nullptr;
}

void update_display_buffer(const pixel_buffer *image_output, pixel_buffer *zoomed, pixel_buffer *drawn,
                           const pixel_buffer *mask, display_transform_cache *cache)
{
    if (!image_output)
        return;
    if (!has_render_pixels(image_output))
    {
        free_pixel_buffer(zoomed);
        free_pixel_buffer(drawn);
        return;
    }
    // A drawn copy with pixels counts as current, so code that changes the zoomed bitmap or a
    // display setting has to free or re-render it.
    if (has_render_pixels(drawn) || !has_render_pixels(zoomed))
        return;
    if (alloc_pixel_buffer(drawn, pixel_type_rgb24, zoomed->width, zoomed->height, zoomed->resolution))
        return;
    render_display_buffer_rect(image_output, zoomed, drawn, mask, cache, 0, 0, zoomed->width - 1, zoomed->height - 1);
}

void render_display_buffer_rect(const pixel_buffer *image_output, pixel_buffer *zoomed, pixel_buffer *drawn,
                                const pixel_buffer *mask, display_transform_cache *cache, int32_t x0, int32_t y0,
                                int32_t x1, int32_t y1)
{
    if (!image_output)
        return;
    if (!has_render_pixels(image_output))
    {
        free_pixel_buffer(zoomed);
        free_pixel_buffer(drawn);
        return;
    }
    if (!has_render_pixels(zoomed) || (zoomed->type != pixel_type_gray8 && zoomed->type != pixel_type_rgb24))
        return;
    if (!has_render_pixels(drawn) || drawn->width != zoomed->width || drawn->height != zoomed->height)
    {
        if (alloc_pixel_buffer(drawn, pixel_type_rgb24, zoomed->width, zoomed->height, zoomed->resolution))
            return;
        // The new bitmap has no picture yet, so the whole of it is rendered whatever rectangle was
        // asked for.
        x0 = 0;
        y0 = 0;
        x1 = zoomed->width - 1;
        y1 = zoomed->height - 1;
    }
    // Rectangles reaching outside the bitmap are cut to it.
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 >= zoomed->width ? zoomed->width - 1 : x1;
    y1 = y1 >= zoomed->height ? zoomed->height - 1 : y1;
    // On a bitmap 800 wide, columns -5..900 become 0..799, while 900..950 become 900..799 and end
    // here.
    if (x0 > x1 || y0 > y1)
        return;

    const color_management_settings &s = color_settings;
    // The job lives on this stack frame, so run_rows must not return before the last row is done.
    render_job job{};
    job.source = zoomed;
    job.drawn = drawn;
    job.x0 = x0;
    job.x1 = x1;
    job.y0 = y0;
    job.gray = zoomed->type == pixel_type_gray8;
    job.clip = clipping_display;
    job.clipping = clipping_display.highlights || clipping_display.shadows;
    // apply_overlay indexes the mask with the zoomed bitmap's coordinates, so a smaller mask is
    // ignored rather than read past its end.
    job.overlay = mask_overlay.enabled && has_render_pixels(mask) && mask->type == pixel_type_gray8 &&
                  mask->width >= zoomed->width && mask->height >= zoomed->height && mask_overlay.mask_transparency != 0;
    if (job.overlay)
    {
        static const uint8_t colors[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}; // B, G, R
        static const int32_t levels[5] = {0, 64, 128, 192, 255};
        int color = mask_overlay.mask_color & 3;
        std::memcpy(job.overlay_color, colors[color], 3);
        int t = mask_overlay.mask_transparency;
        job.mask_only = t == 5;
        job.overlay_level = t >= 1 && t <= 4 ? levels[t] : 255;
        job.mask_rows = mask->rows;
    }
    job.curves = monitor_curves.enabled ? &monitor_curves : nullptr;

    rows_callback callback;
    if (s.enabled == 1 && s.monitorprofile.size > 0)
    {
        if (!cache->transform && make_display_transform(image_output, job.gray, cache))
        {
            // Drops the profiles that did open; as the transform stays null, the next render tries
            // again.
            free_display_transform_cache(cache);
            report_error(u"Internal error: error creating lcms transform");
        }
        job.transform = cache->transform;
        callback = job.transform ? render_rows<transform_row> : render_rows<plain_row>;
    }
    else if (!job.clipping && !job.overlay && !job.curves)
        callback = render_rows<plain_row>;
    else if (!job.clipping && !job.overlay && !job.gray)
        callback = render_rows<curves_row>;
    else
        callback = render_rows<effect_row>;
    int32_t count = y1 - y0 + 1;
    run_rows(get_processor_count(), callback, nullptr, x1 - x0 + 1, count, count, true, false, false, &job);
}

bool get_clipping_display_color(int *r, int *g, int *b)
{
    uint8_t out[3];
    if (!clip_color(clipping_display, *r, *g, *b, out))
        return false;
    *r = out[2];
    *g = out[1];
    *b = out[0];
    return true;
}

// Proofing has a display intent of its own, put in place here and replaced by monitor_intent when
// proofing ends.
void enable_proofing()
{
    if (color_settings.proofing_on)
        return;
    color_settings.proofing_on = 1;
    color_settings.display_intent = color_settings.monitor_proofing_intent;
    refresh();
}

void disable_proofing()
{
    if (!color_settings.proofing_on)
        return;
    color_settings.proofing_on = 0;
    color_settings.display_intent = color_settings.monitor_intent;
    refresh();
}

// The alarm shows only while proofing is on with a proofing profile, since make_display_transform
// reads it in that branch alone. The refresh is called in either case.
void enable_gamut_alarm()
{
    if (color_settings.gamutalarm)
        return;
    color_settings.gamutalarm = 1;
    refresh();
}

void disable_gamut_alarm()
{
    if (!color_settings.gamutalarm)
        return;
    color_settings.gamutalarm = 0;
    refresh();
}

bool is_proofing_enabled()
{
    return color_settings.proofing_on != 0;
}

bool is_gamut_alarm_enabled()
{
    return color_settings.gamutalarm != 0;
}
