// Finding where an overlay lies on a base: features of both images paired by the hypothesis
// that most other features agree with, then refined by comparing the images pixel by pixel.
// Both work on 8-bit gray copies, the overlay's histogram matched to the base's.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

constexpr int32_t max_features = 25;

struct feature_point
{
    double x, y;
    float response;
};

// At most 25 features in ascending order of response.
struct feature_list
{
    int32_t count;
    feature_point points[max_features];
};

struct feature_match
{
    int32_t count;
    int32_t base_features[max_features];
    int32_t overlay_features[max_features];
    double distance_sum;
    double transform[8];
};

// Kinds 1..3 with one or two points: fills entries 0 .. count-1 of the four arrays.  False,
// doing nothing, for other kinds and counts or without an overlay; false on success; true after
// a message or a cancel.  Detector 0 finds corners, 1 disk moments.
bool auto_align_images(const pixel_buffer *base, const pixel_buffer *overlay, int32_t kind, int32_t count,
                       int32_t detector, double *base_x, double *base_y, double *overlay_x, double *overlay_y);
// Moves the overlay positions of the existing points to where the images agree best.
bool auto_refine_alignment(const pixel_buffer *base, const pixel_buffer *overlay, int32_t kind, int32_t count,
                           double *base_x, double *base_y, double *overlay_x, double *overlay_y);

// True only when working memory can't be had.
bool find_corner_features(const pixel_buffer *gray, feature_list *list);
bool find_disk_moment_features(const pixel_buffer *gray, feature_list *list);
// The disk-moment response plane (0 within 7 pixels of every edge); true when out of memory.
bool compute_disk_moment_response(const pixel_buffer *gray, float *response);
// The corner response plane; true when out of memory.
bool compute_corner_response(const pixel_buffer *gray, float *response);
