#include "image/size_dependency.h"

#include "image/image_record.h"
#include "image/mask_slots.h"

// The settings depend on the input's size, or one of the masks is tied to pixel positions.
bool has_size_dependency(const image *img)
{
    if (!img)
        return false;
    if (img->size_specific)
        return true;
    for (int k = 0; k < img->mask_count; k++)
        if (mask_depends_on_image_size(get_mask_slot(img, k)))
            return true;
    return false;
}
