// The dialogs of the save road, built on the program's controls: each format's options at save
// time, "Default File Save Options" (or "File Export Options") with its five tabs, the
// "JPEG Summary" after a JPEG save, and the two that settle a clash with an open or an existing
// file.  install_save_dialogs puts them into the file road hooks.
#pragma once

struct image;

// Control ids of the options dialogs.
constexpr int tiff_ask_id = 102, tiff_metadata_id = 103, tiff_script_id = 104, tiff_compression_id = 105;
constexpr int jpeg_ask_id = 107, jpeg_metadata_id = 108, jpeg_script_id = 109, jpeg_summary_check_id = 110;
constexpr int jpeg_quality_text_id = 111, jpeg_quality_slider_id = 112, jpeg_chroma_id = 113;
constexpr int bmp_ask_id = 114, bmp_version_id = 115, bmp_script_id = 116;
constexpr int png_ask_id = 117, png_metadata_id = 118, png_script_id = 119;
constexpr int gif_ask_id = 121, gif_script_id = 122;
// "JPEG Summary": "Save Again...".
constexpr int save_again_id = 100;
// "Pathname Conflict": the choice list and the name field.
constexpr int conflict_choice_id = 100, conflict_name_id = 101;
// "Overwrite Warning": its two answers and the name field.
constexpr int overwrite_id = 200, save_elsewhere_id = 201, overwrite_name_id = 202;

// The format's options dialog (save type 0 TIFF .. 4 GIF) over its working record; true when
// cancelled.
bool show_save_options_dialog(int type);
// The tabbed dialog over the five working records, tab first_tab in front; true when cancelled.
bool show_save_options_tabs(bool export_dialog, int first_tab);
// 0 OK, 1 "Save Again...".
int show_jpeg_summary(double image_megabytes, double file_megabytes);
// 1 save under the name now in path, 0 the open file was renamed, 2 browse, 3 cancel.
int show_pathname_conflict(char16_t *path, image *saved, image *open);
// 0 overwrite, 1 save under the name now in path, 2 cancel.
int show_overwrite_warning(char16_t *path);

void install_save_dialogs();
