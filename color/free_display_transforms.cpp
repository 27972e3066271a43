#include "color/free_display_transforms.h"

#include "image/image_record.h"

// No transforms are made yet; clearing the pointers keeps the records honest.
void free_display_transforms(image* img)
{
    if (!img)
        return;
    img->own_display.color_transform = img->own_display.proof_transform = nullptr;
    img->input_display.color_transform = img->input_display.proof_transform = nullptr;
}
