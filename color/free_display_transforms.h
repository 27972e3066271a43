// Cached colour transforms of an image's display records.
#pragma once

struct image;

// Releases the colour transforms cached in both display records of the image.
void free_display_transforms(image* img);
