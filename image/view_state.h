// The two view and display records every image keeps: one for its own output, one for its
// appearance as another image's input.  The display subsystem gives them their meaning; the
// image model only initialises the centre, copies views and frees the buffers.
#pragma once

#include "image/pixel_buffer.h"

struct image;

struct view_state
{
    double zoom; // display pixels per image pixel; 0 = not fitted yet
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t scroll_range_x;
    int32_t scroll_range_y;
    double center_x; // -1.0 = unset
    double center_y;
};

struct display_state
{
    pixel_buffer display_bitmap;
    pixel_buffer monitor_copy;
    pixel_buffer mask_overlay;
    pixel_buffer thumbnail;
    pixel_buffer spare;
    void *color_transform;
    void *proof_transform;
    // Set for the images of the tree, so that a display that makes caches names its image
    // to the sweeps that free them.
    image *owner;
    // Image coordinates of the drawn area (rows counted from the bottom).
    double first_x;
    double low_y;
    double last_x;
    double high_y;
};
