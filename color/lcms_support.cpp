/*
 * Maps pixel types to Little CMS formats and opens profiles from bytes or a chosen default,
 * silencing the library's error reports before it opens one.
 */
#include "color/lcms_support.h"

#include <mutex>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "image/pixel_buffer.h"

cmsUInt32Number get_lcms_format(uint32_t pixel_type)
{
    switch (pixel_type)
    {
    case pixel_type_gray8: return lcms_gray8;
    case pixel_type_rgb24: return lcms_bgr8;
    case pixel_type_gray16: return lcms_gray16;
    case pixel_type_rgb48: return lcms_bgr16;
    default: return 0;
    }
}

// Bilevel counts as gray although get_lcms_format returns 0 for it.
bool is_gray_pixel_type(uint32_t pixel_type)
{
    return pixel_type == pixel_type_gray8 || pixel_type == pixel_type_gray16 || pixel_type == pixel_type_bilevel;
}

namespace
{

void quiet_handler(cmsContext, cmsUInt32Number, const char *) {}

} // namespace

void install_lcms_error_handler()
{
    // The once flag lets several threads open profiles at the same time while the handler is set a
    // single time.
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(quiet_handler); });
}

cmsHPROFILE open_profile_or_default(const uint8_t *bytes, int32_t size, default_profile_kind fallback)
{
    install_lcms_error_handler();
    // Bytes that do not parse give null, not the fallback, which serves only when there are no
    // bytes. The caller closes the handle it receives.
    if (bytes && size > 0)
        return cmsOpenProfileFromMem(bytes, cmsUInt32Number(size));
    profile_bytes p{};
    switch (fallback)
    {
    case default_builtin_gray: p = get_builtin_gray_profile(); break;
    case default_builtin_srgb: p = get_builtin_srgb_profile(); break;
    case default_lcms_srgb: return cmsCreate_sRGBProfile();
    default: return nullptr;
    }
    return p.bytes ? cmsOpenProfileFromMem(p.bytes, cmsUInt32Number(p.size)) : nullptr;
}
