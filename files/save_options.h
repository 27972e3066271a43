// The working save options: what a save of each format uses.  A save copies the stored record
// (the preferences) of its format over the working one first, so what the per-save dialog
// changes lasts for that save only.  The dialogs that edit the records are built on the
// program's controls and reached through the file road hooks.
#pragma once

#include "foundation/save_options.h"

struct save_option_set
{
    tiff_save_options tiff;
    jpeg_save_options jpeg;
    png_save_options png;
    bmp_save_options bmp;
    gif_save_options gif;
};

extern save_option_set working_save_options;

// Copies the stored record of the save type (0 TIFF .. 4 GIF) over the working one.
void load_working_save_options(int type);
// The working record's ask field: 0 means the options dialog is shown at each save.
int get_working_ask(int type);
// The metadata choice a save of the type uses (BMP and GIF have none: 3), and its companion
// choice.
int get_working_metadata_option(int type);
int get_working_script_option(int type);

// The JPEG quality slider runs on 0..10008.
constexpr int jpeg_quality_slider_range = 10008;
int jpeg_quality_to_slider(double quality);
double slider_to_jpeg_quality(int value);

// The format dialogs shown at save time: each copies the record into the format's working
// record, shows the dialog over it and, on OK, copies it back.  True when cancelled.
bool ask_tiff_options(tiff_save_options *options);
bool ask_jpeg_options(jpeg_save_options *options);
bool ask_bmp_options(bmp_save_options *options);
bool ask_png_options(png_save_options *options);
bool ask_gif_options(gif_save_options *options);

// "Default File Save Options" (or "File Export Options" with export_dialog) over the five
// records, the tab first_tab (0 TIFF .. 4 GIF) in front.  OK stores the edited records in the
// given ones; Cancel leaves them.  True when cancelled.
bool edit_save_options(tiff_save_options *tiff, jpeg_save_options *jpeg, bmp_save_options *bmp, png_save_options *png,
                       gif_save_options *gif, bool export_dialog, int first_tab);
