#include "image/pixel_color.h"

#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"

#include <lcms2.h>

#include <cstdlib>
#include <mutex>

namespace {

struct saved_profile {
    uint8_t* bytes = nullptr;
    int32_t size = 0;
};

saved_profile save_profile(cmsHPROFILE profile) {
    saved_profile out;
    cmsUInt32Number n = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &n) && n > 0) {
        out.bytes = static_cast<uint8_t*>(std::malloc(n));
        if (out.bytes && cmsSaveProfileToMem(profile, out.bytes, &n)) out.size = int32_t(n);
    }
    if (profile) cmsCloseProfile(profile);
    return out;
}

saved_profile srgb, gray;
std::once_flag made;

void make_defaults() {
    srgb = save_profile(cmsCreate_sRGBProfile());
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    gray = save_profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    if (curve) cmsFreeToneCurve(curve);
}

}  // namespace

bool is_pixel_color_managed() { return false; }

profile_view get_working_profile(bool) { return {nullptr, 0}; }

profile_view get_default_profile(bool rgb) {
    std::call_once(made, make_defaults);
    const saved_profile& p = rgb ? srgb : gray;
    return {p.bytes, p.size};
}

bool are_thumbnails_color_managed() { return false; }

bool convert_thumbnail_to_monitor(pixel_buffer* buffer, bool) {
    if (buffer->type == pixel_type_rgb24) return false;
    pixel_buffer out;
    clear_pixel_buffer(&out);
    if (convert_gray8_to_rgb24(buffer, &out)) {
        free_pixel_buffer(&out);
        return true;
    }
    // A monitor copy carries neither a profile nor tags.
    set_pixel_buffer_profile(&out, nullptr, 0);
    while (out.tags) remove_metadata_tag(&out, out.tags->tag_id);
    free_pixel_buffer(buffer);
    *buffer = out;
    return false;
}
