// Curve tables of a signed adjustment: the zone tools' saturation curves and the power-norm
// arcs of Hue Saturation.  Each fills a 12-bit table (index and value 0..4096, the scale of the
// 8-bit colour-model conversions) and a 16-bit one (0..65535) that follow the same curve.
#pragma once

#include <cstdint>

constexpr int32_t zone_lut12_size = 4097;
constexpr int32_t zone_lut16_size = 65536;

// Amount -255 removes the component, 0 leaves it, 255 drives every entry (0 too) to the top;
// negative amounts scale it down along a line, positive ones bow it up along an arc that keeps
// both ends.  Amounts beyond -255..255 count as the nearest end.
void build_zone_luts(int32_t amount, uint16_t *table12, uint16_t *table16);

// The arc through (0, 0) and (top, top) that bows above the diagonal by the power p > 1
// (below it with below set), into top + 1 entries.
void fill_power_arc(double p, bool below, uint16_t *table, int32_t top);
