// What the Three Zone and Two Zone windows and settings lines share: the slider scales, the
// older transition keys and the kept buffers' life in a window.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct transformation_run;
struct transformation_window;

// Brightness, contrast and saturation changes (-255..255), blend amounts (0..255) and blur
// radii (0..200) on the 0..10008 slider scale and back.
int zone_change_to_slider(double value);
double zone_change_from_slider(int position);
int zone_amount_to_slider(double value);
double zone_amount_from_slider(int position);
int zone_blur_to_slider(double value);
double zone_blur_from_slider(int position);
// A change or an amount in percent of 255.
double zone_percent(double value);

// A line without the key reads the older key, which held 255 minus the value.
void read_old_transition_key(int count, const char16_t *const *tokens, const char16_t *key, const char16_t *old_key,
                             int32_t *field);

// The zone state's buffers freed.
void free_zone_run(transformation_run *run);
// A new or recomputed input discards the kept buffers; Cancel of an edited image leaves the
// kept output (all zones blended at the input's depth), not the last preview.
bool take_zone_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);
