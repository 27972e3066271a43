#include "image/color_models.h"

// The tables are compile-time constants; building and freeing them is nothing.
bool build_hsl_tables()
{
    return false;
}
bool build_hue_chroma_tables()
{
    return false;
}
void free_hsl_tables() {}
void free_hue_chroma_tables() {}
