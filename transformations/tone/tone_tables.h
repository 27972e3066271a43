// Tables that several tone transformations share: colour-balance scales, saturation slopes and
// the S-shaped midtone curve.  Built on the user-interface thread before the strips run.
#pragma once

#include <cstdint>

// Entry i = i x numerator / divisor held to full scale (8-bit: truncating; 16-bit: the
// levels widened to 16 bits, rounded); a divisor of 0 gives the identity.
void fill_balance_table8(uint8_t *table, int numerator, int divisor);
void fill_balance_table16(uint16_t *table, int numerator, int divisor);
// The saturation slope of a change in percent (-100..100): q = s|s|, all 0 at q = -1, full
// scale at q = 1, else i x tan((q + 1) pi / 4) held to full scale.
void fill_saturation_table8(uint8_t *table, double percent);
void fill_saturation_table16(uint16_t *table, double percent);
// t (0..1) through a power S-curve by c (-100..100): c = 0 is the identity, -100 pulls
// every t below 1 to 0 and +100 every t above 0 to 1.
double apply_contrast_curve(double t, double c);
