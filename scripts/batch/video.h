// Video: passes its input through and, during a batch, appends each image it runs on to one
// video file, opened by the first video step of the batch and finished when the batch ends.
#pragma once

#include <cstdint>

struct image;

uint8_t run_video(image *input, image *output, int argc, char16_t **argv);
uint8_t open_video(image *img, int argc, char16_t **argv);

// Batch start: the next video step that runs opens a new file.
void begin_video_batch();
// Batch end: the open video is finished.
void end_video_batch();

// Control ids of the Video window.
constexpr int video_rate_list_id = 100;
constexpr int video_format_list_id = 101;
constexpr int video_type_list_id = 102;
constexpr int video_duration_field_id = 103;
constexpr int video_pathname_field_id = 104;
constexpr int video_path_bar_id = 105;
constexpr int video_blend_box_id = 106;
