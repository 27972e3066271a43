// The user palette: eleven colour swatches shown by the palette strip and the colour picker.
#pragma once

constexpr int palette_size = 11;

// Every swatch at its default.
void reset_palette();
// The colour of swatch index; 0, 0, 0 for any other index.
void get_palette_color(int index, int *r, int *g, int *b);
// Sets swatch index; other indexes are ignored.
void set_palette_color(int index, int r, int g, int b);
