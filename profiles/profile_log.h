// The report of a build: settings, estimated primaries, the ramp's ends, lighting, and every
// patch's spread and colour error.
#pragma once

#include <cstdint>
#include <string>

struct create_profile_state;

// The log text dated yyyymmdd, every line ended by CR LF.
std::u16string format_profile_log(const create_profile_state *state, int32_t yyyymmdd);
// Colour error (CIE 1976) of a patch against its reference under the fitted model.
double get_patch_delta_e(const create_profile_state *state, int32_t index, bool gray);
