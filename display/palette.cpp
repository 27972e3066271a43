#include "display/palette.h"

#include <array>
#include <cstddef>

namespace
{

struct swatch
{
    int r, g, b;
};

const swatch default_palette[palette_size] = {
    {0, 0, 0},   {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {255, 0, 0},
    {0, 255, 0}, {0, 0, 255},  {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
};

std::array<swatch, palette_size> palette = std::to_array(default_palette);

} // namespace

void reset_palette()
{
    for (int i = 0; i < palette_size; i++)
        palette[std::size_t(i)] = default_palette[i];
}

void get_palette_color(int index, int *r, int *g, int *b)
{
    swatch s{0, 0, 0};
    if (index >= 0 && index < palette_size)
        s = palette[std::size_t(index)];
    *r = s.r;
    *g = s.g;
    *b = s.b;
}

void set_palette_color(int index, int r, int g, int b)
{
    if (index >= 0 && index < palette_size)
        palette[std::size_t(index)] = swatch{r, g, b};
}
