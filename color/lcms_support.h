// Small helpers shared by the colour conversions: formats of pixel types and opening
// profiles from bytes with the program's defaults.
#pragma once

#include <cstdint>

#include "lcms2.h"

// The Little CMS format of pixel types 2..5; 0 for any other type.
cmsUInt32Number get_lcms_format(uint32_t pixel_type);
bool is_gray_pixel_type(uint32_t pixel_type);

enum default_profile_kind
{
    default_none,         // no profile when the bytes are none
    default_builtin_gray, // "Gray Gamma 2.2"
    default_builtin_srgb, // our "sRGB IEC61966-2.1" bytes
    default_lcms_srgb,    // the sRGB profile Little CMS makes itself
};

// Opens the bytes, or the default of that kind when there are none; null on failure.
cmsHPROFILE open_profile_or_default(const uint8_t *bytes, int32_t size, default_profile_kind fallback);

// Little CMS reports errors through a handler; the program shows its own messages, so the
// handler only keeps them quiet.  Installed once by the first helper that opens a profile.
void install_lcms_error_handler();
