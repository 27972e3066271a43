#include "image/size_dependency.h"

#include "image/image_record.h"

// The settings depend on the input's size; masks taken from other images are judged by the
// mask subsystem once it exists.
bool has_size_dependency(const image *img)
{
    return img && img->size_specific;
}
