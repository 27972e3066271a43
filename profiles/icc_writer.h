// The bytes of a version 2.4 input profile (scanner class, RGB to L*a*b*) from a built model.
#pragma once

#include <cstdint>

struct create_profile_state;

// Writes profile_data and profile_size from the state's curves, model, grid and texts, dated
// yyyymmdd and hhmmss.  Never fails: every size it makes fits the buffer.
void build_icc_profile(create_profile_state *state, int32_t yyyymmdd, int32_t hhmmss);
// The same, dated now.
void build_icc_profile(create_profile_state *state);
