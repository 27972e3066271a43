// Opening image files: the type decides the reader, every reader's result is completed (a
// resolution, the ExifTool listings, the profile policy), and the file becomes a top-level
// image with its File Open command line.  Also the simpler roads: reading into an existing
// image, pixels only, a whole list of files as one image, and a file as an extra input.
#pragma once

#include "foundation/outcome.h"
#include "image/pixel_buffer.h"

struct image;

// True from the start of a read until the open road ends by any exit.
extern bool file_open_in_progress;

// A null image opens a new top-level image (a file already open only becomes current); a given
// image is read again in place.  With queue_when_busy a busy program queues the path (ok).
// Here and in open_file_list_image the ExifTool listings of all but camera raw files arrive
// after the call (file_metadata_reads.h).
outcome open_image_file(const char16_t *path, image *img, bool queue_when_busy);
// Into the image's output and alpha buffers with metadata and the profile policy; no other
// field is touched.  True on failure.
bool read_image_file(image *img, const char16_t *path);
// Pixels and metadata text only, no profile policy.
bool load_image_pixels(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer);
// One new File Open image carrying the whole path list; the first file is read.
outcome open_file_list_image(const char16_t *path_list, const char16_t *prompt);
// A file as an extra input: joins the tree without becoming current.  Null on failure.
image *open_image_file_as_input(const char16_t *path);
// "Cannot open file: %s" with, on the next line, why the path cannot be read as a file ("No
// such file or directory", "Not a regular file", ...).
void report_cannot_open_file(const char16_t *path);

bool read_raw_file(const char16_t *path, pixel_buffer *buffer);
// The imaging codec first, then the program's own decoder with the file's profile.
bool read_tiff_image(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer);

// "file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″..″ file1 ″..″ time1 ″..″"
// and its list form; true when memory runs out.
bool set_file_open_command_line(image *img, const char16_t *path, const char16_t *prompt);
bool set_file_list_command_line(image *img, const char16_t *path_list, const char16_t *prompt);
// The text quoted for a command line (quote_token): it reads back whole.
void quote_command_text(const char16_t *text, char16_t *out, size_t size);
