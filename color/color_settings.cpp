/*
 * Holds the program-wide colour settings and maps their intent codes to Little CMS values. A
 * transform needs both halves of a code, the intent from one function and the black point flag
 * from the other. The reset walks the slots through get_profile_slot to clear their paths, while
 * their bytes are released separately by free_profile_slot.
 */
#include "color/color_settings.h"

#include <cstdlib>

// The values follow the struct's declaration order and repeat the defaults in
// reset_color_management_settings, so a new field must be placed in both.
color_management_settings color_settings = {
    0, {}, {}, {}, {}, {}, {}, 0, 1, 1, 1, {}, 0, 3, 0, 1, {}, 0, 0, {255, 255, 0}, {}, 0, 0, 0, {}, 0};

cmsUInt32Number get_lcms_intent(int32_t intent)
{
    switch (intent)
    {
    case intent_saturation: return INTENT_SATURATION;
    case intent_relative:
    case intent_relative_bpc: return INTENT_RELATIVE_COLORIMETRIC;
    case intent_absolute: return INTENT_ABSOLUTE_COLORIMETRIC;
    default: return INTENT_PERCEPTUAL;
    }
}

cmsUInt32Number get_intent_flags(int32_t intent)
{
    // Codes 2 and 4 share one Little CMS intent; this flag is what tells them apart.
    return intent == intent_relative_bpc ? lcms_black_point : 0;
}

profile_slot *get_profile_slot(color_management_settings *s, int index)
{
    profile_slot *slots[profile_slot_count] = {&s->wcsprofile,      &s->gray_wcsprofile, &s->acsprofile,
                                               &s->gray_acsprofile, &s->arprofile,       &s->gray_arprofile,
                                               &s->monitorprofile,  &s->proofprofile};
    return index >= 0 && index < profile_slot_count ? slots[index] : nullptr;
}

void reset_color_management_settings(color_management_settings *s)
{
    s->enabled = 0;
    for (int i = 0; i < profile_slot_count; i++)
        get_profile_slot(s, i)->path[0] = 0;
    s->onmismatch = 0;
    s->onbatchmismatch = 1;
    s->onmultiplemismatch = 1;
    s->ontransformationmismatch = 1;
    s->monitor_intent = 0;
    s->monitor_proofing_intent = 3;
    s->monitor_source = 0;
    s->cm_thumbnails = 1;
    s->proofing_intent = 0;
    s->gamutalarm = 0;
    s->gamut_alarm_color[0] = 255;
    s->gamut_alarm_color[1] = 255;
    s->gamut_alarm_color[2] = 0;
    s->monitor_curves_file[0] = 0;
    s->monitor_curves_on_startup = 0;
    // Comes after the intents it depends on. proofing_on is not reset, so the result is 3 with
    // proofing on and 0 without.
    s->display_intent = s->proofing_on ? s->monitor_proofing_intent : s->monitor_intent;
}

void free_profile_slot(profile_slot *slot)
{
    std::free(slot->bytes);
    slot->bytes = nullptr;
    slot->size = 0;
}
