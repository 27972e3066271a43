// The colour model of a camera profile: L*a*b* as a least-squares polynomial in the
// linearised R, G, B of the target's patches, and the interpolated residuals that pull the
// colour map onto the measured patches.
#pragma once

#include <cstdint>

struct create_profile_state;

// The order used: fit_order, except that the 24-patch targets fit quadratic for cubic.
int32_t get_effective_fit_order(const create_profile_state *state);
// Fits linear_model and, by the order, poly_model; true on failure ("Regression error"
// stored and shown).
bool fit_profile_model(create_profile_state *state);
void evaluate_profile_model(const create_profile_state *state, double r, double g, double b, double lab[3]);
// The linear model alone, L* held to 0..100.
void evaluate_linear_model(const create_profile_state *state, double r, double g, double b, double lab[3]);
void interpolate_residuals(const create_profile_state *state, double r, double g, double b, double delta[3]);
