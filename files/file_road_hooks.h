// What the open and save roads need from the parts of the program above them: the recent-file
// list, the file queue, the frame's layout, the script and workspace writers, and the dialogs
// built on the program's own controls.  The shell fills the members at start-up.  Every member
// may be null; the call_ functions then do the quiet thing (nothing queued, nothing listed, no
// companion written) or, for the questions, ask through a message box.
#pragma once

#include "image/image_file_type.h"
#include "image/pixel_buffer.h"

struct image;

struct file_road_hooks
{
    // True when the program is busy and the path was queued to be opened later.
    bool (*queue_file_open)(const char16_t *path);
    void (*add_recent_file)(const char16_t *path);
    void (*set_side_by_side)(bool on);
    void (*repaint_frame)();
    // A camera raw file into an 8- or 16-bit buffer with its EXIF tags; true on failure.
    bool (*read_raw_image)(const char16_t *path, pixel_buffer *buffer);
    // The companion writers: true when they failed.  image_mode 0 keeps image names, 2 copies
    // the images beside the script.  Without them no companion is written, which is no failure.
    bool (*save_script)(image *img, const char16_t *path, int image_mode, bool remember,
                        const char16_t *associated_image, const char16_t *associated_original,
                        image_file_type original_type);
    bool (*save_workspace_script)(const char16_t *path, int image_mode, bool remember, bool add_recent,
                                  const char16_t *associated_image, const char16_t *associated_original,
                                  image_file_type original_type);
    // Gives the open image the new path in its File Open command line and caption.
    void (*rename_file_in_file_open)(image *img, const char16_t *old_path, const char16_t *new_path);
    // "Pathname Conflict": 1 save under the name now in path, 0 the open file was renamed, 2 browse,
    // 3 cancel.
    int (*pathname_conflict_dialog)(char16_t *path, image *saved, image *open);
    // "Overwrite Warning": 0 overwrite, 1 save under the name now in path, 2 cancel.
    int (*overwrite_warning_dialog)(char16_t *path);
    // A format's options dialog over its working record (save type 0..4); true when cancelled.
    bool (*ask_save_options)(int type);
    // "Default File Save Options" (or "File Export Options") over the working records; true
    // when cancelled.
    bool (*edit_save_options)(bool export_dialog, int first_tab);
    // "JPEG Summary": 0 OK, 1 "Save Again...".
    int (*jpeg_summary_dialog)(double image_megabytes, double file_megabytes);
};

extern file_road_hooks file_hooks;

bool call_queue_file_open(const char16_t *path);
void call_add_recent_file(const char16_t *path);
void call_set_side_by_side(bool on);
void call_repaint_frame();
bool call_read_raw_image(const char16_t *path, pixel_buffer *buffer);
bool call_save_script(image *img, const char16_t *path, int image_mode, bool remember, const char16_t *associated_image,
                      const char16_t *associated_original, image_file_type original_type);
bool call_save_workspace_script(const char16_t *path, int image_mode, bool remember, bool add_recent,
                                const char16_t *associated_image, const char16_t *associated_original,
                                image_file_type original_type);
void call_rename_file_in_file_open(image *img, const char16_t *old_path, const char16_t *new_path);
int call_pathname_conflict_dialog(char16_t *path, image *saved, image *open);
int call_overwrite_warning_dialog(char16_t *path);
bool call_ask_save_options(int type);
bool call_edit_save_options(bool export_dialog, int first_tab);
int call_jpeg_summary_dialog(double image_megabytes, double file_megabytes);
