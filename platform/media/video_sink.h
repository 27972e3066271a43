// The video sink: H.264 frames, YUV 4:2:0, into an MPEG-4 or ASF file through FFmpeg's
// libraries.  Frames come in as the program keeps pictures: B, G, R bytes, bottom line first.
#pragma once

#include <cstdint>

struct video_sink;

struct video_sink_format
{
    int32_t width;
    int32_t height;
    int32_t frame_rate; // frames per second; frame k starts at k / frame_rate seconds
    int64_t bitrate;    // bits per second
};

// Opens a writer into path.  The container follows container_name's extension: ".wmv" ASF,
// anything else MPEG-4 (the two may differ when path is a temporary file).  Null when any
// part cannot be made; nothing is then left allocated.  The encoder runs on all cores.
video_sink *open_video_sink(const char16_t *path, const char16_t *container_name, const video_sink_format &format);
// Encodes one frame of width x height pixels, row stride bytes apart, row 0 the bottom line.
// True on failure; the sink is then of no further use but must still be closed.
bool write_video_sink_frame(video_sink *sink, const uint8_t *bgr_rows, int64_t stride);
// Drains the encoder, writes the file's index and closes it; true when any of that failed.
// The sink is freed either way.
bool close_video_sink(video_sink *sink);
// Frees the sink without finishing the file (what was written is left as it is).
void abandon_video_sink(video_sink *sink);
