// The video writer: one video file open at a time, fed image by image during a batch.  Each
// image becomes 8-bit sRGB, fitted with black borders into the frame size of the video type,
// and is written as a run of identical or cross-faded frames.
#pragma once

#include <cstddef>
#include <cstdint>

struct pixel_buffer;

struct video_type_row
{
    const char16_t *name;
    int32_t width;
    int32_t height;
    uint32_t bitrate; // bits per second
};
constexpr int video_type_count = 5;
extern const video_type_row video_type_table[video_type_count];

// The two file types of the Video window.
constexpr int video_format_mp4 = 0;
constexpr int video_format_wmv = 1;

// Opens the video; pathname holds path_buffer_size characters and, when empty, is asked for in the Save
// dialog first.  True when nothing was opened (dialog cancelled, or "Cannot initialize video
// file: %s").
bool open_video_file(char16_t *pathname, int video_format, int video_type, int frame_rate, double seconds_per_image,
                     int blend);
// Appends the image as frames.  An image that cannot become a frame adds none.  After a frame
// could not be written the video takes no more frames.
bool add_video_image(const pixel_buffer *picture);
// Finishes the open video and puts it in place of its pathname; a video whose writing failed
// is dropped, reported as "Error writing video file: %s", and an older file of the name stays.
// True when the video failed; false also when none was open.
bool finish_video_file();
bool is_video_file_open();

// The Save dialog "Save Image Sequence as Video" for the format's one file type; initial_name
// may be null.  True when cancelled.
bool choose_video_path(char16_t *pathname, const char16_t *initial_name, const char16_t *folder,
                       const char16_t *title, int video_format);

// Frames each image stays for: frame_rate x seconds rounded, at least 1.
int count_frames_per_image(int frame_rate, double seconds_per_image);
// A new RGB 8-bit buffer in sRGB: gray copied to the three channels, 16-bit and float samples
// narrowed, then converted from the embedded profile.  True on failure (reported when no
// colour transform can be made).
bool convert_to_srgb_rgb8(const pixel_buffer *source, pixel_buffer *destination);
// The image converted and fitted into a width x height frame of B, G, R bytes, bottom line
// first.  True on failure.
bool make_video_frame(const pixel_buffer *picture, uint8_t *frame, int32_t width, int32_t height);
// Frame i of n of a cross-fade from previous to next (i = 0 the previous, i = n - 1 the next;
// with one frame the next), over size bytes on all cores.  Each byte is
// round(previous x (1 - x) + next x x) with x = i / (n - 1), halves away from zero.
void blend_video_frames(const uint8_t *previous, const uint8_t *next, uint8_t *out, size_t size, int i, int n);
