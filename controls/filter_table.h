// The table of photographic filters of the filter pack and the colour a stack of them reports.
#pragma once

#include <cstdint>

struct filter_pack_entry
{
    const char16_t *name;    // null ends the table
    double red, green, blue; // fraction of linear light passed, 0..1
};

extern const filter_pack_entry filter_pack_table[];

// Rows up to the one with a null name (131).
int count_filter_pack_entries();
// The display colour (0x00BBGGRR) of a transmittance triple, encoded with the working space's
// gamma: each channel round(t^(1/gamma) x 255).
uint32_t get_filter_display_color(double red, double green, double blue, double gamma);
// The display colour of white light through every selected filter (selected[i] nonzero); white
// when none is selected.
uint32_t combine_filter_pack(const uint8_t *selected, int count, double gamma);
// The gamma of the working RGB profile that the display colours are encoded with; the default
// gamma when there is no profile or it tells none.
double get_filter_pack_gamma();
