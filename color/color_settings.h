// The program-wide colour-management settings and the rendering-intent codes.
#pragma once

#include <cstdint>

#include "foundation/paths.h"
#include "lcms2.h"

// Intent codes as the settings and the intent lists use them; 1 and 2 are swapped against
// Little CMS, and 4 is relative colorimetric with black point compensation.
enum rendering_intent : int32_t
{
    intent_perceptual = 0,
    intent_saturation = 1,
    intent_relative = 2,
    intent_absolute = 3,
    intent_relative_bpc = 4,
};

// Little CMS pixel formats and flags every transform of the program uses.
constexpr cmsUInt32Number lcms_gray8 = 0x30009;
constexpr cmsUInt32Number lcms_gray16 = 0x3000A;
constexpr cmsUInt32Number lcms_bgr8 = 0x40419;
constexpr cmsUInt32Number lcms_bgr16 = 0x4041A;
constexpr cmsUInt32Number lcms_no_cache = 0x40;
constexpr cmsUInt32Number lcms_black_point = 0x2000;
constexpr cmsUInt32Number lcms_soft_proofing = 0x4000;
constexpr cmsUInt32Number lcms_gamut_check = 0x1000;

// The Little CMS intent of a code; codes outside 0..4 are taken as perceptual.
cmsUInt32Number get_lcms_intent(int32_t intent);
// The black point flag (0 or 0x2000) of a code.
cmsUInt32Number get_intent_flags(int32_t intent);

// One configured profile: the path it was read from and the whole file in memory.
struct profile_slot
{
    char16_t path[path_buffer_size];
    uint8_t *bytes; // malloc'd; none when there is no profile
    int32_t size;
};

struct color_management_settings
{
    int32_t enabled;
    profile_slot wcsprofile;
    profile_slot gray_wcsprofile;
    profile_slot acsprofile;
    profile_slot gray_acsprofile;
    profile_slot arprofile;
    profile_slot gray_arprofile;
    int32_t onmismatch; // 0 ask, 1 convert, 2 don't convert
    int32_t onbatchmismatch;
    int32_t onmultiplemismatch;
    int32_t ontransformationmismatch; // 0 warn, 1 no warning
    profile_slot monitorprofile;
    int32_t monitor_intent;
    int32_t monitor_proofing_intent;
    int32_t monitor_source; // 0 the system's monitor profile, else the chosen one
    int32_t cm_thumbnails;
    profile_slot proofprofile;
    int32_t proofing_intent;
    int32_t gamutalarm;
    int32_t gamut_alarm_color[3]; // R, G, B
    char16_t monitor_curves_file[path_buffer_size];
    int32_t monitor_curves_on_startup;

    // Run-time state, never saved.
    uint8_t proofing_on;
    int32_t display_intent;
    char16_t startup_monitor_curves_file[path_buffer_size];
    int32_t startup_monitor_curves_on;
};

extern color_management_settings color_settings;

// The eight slots in the order of the settings file and the profile check.
enum
{
    profile_slot_count = 8
};
profile_slot *get_profile_slot(color_management_settings *settings, int index);

// Sets the saved fields to their defaults: slot paths emptied, bytes left alone.
void reset_color_management_settings(color_management_settings *settings);
// Frees the bytes of a slot; its path stays.
void free_profile_slot(profile_slot *slot);
