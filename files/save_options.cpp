/*
 * Keeps one global set of save records, one per format, and moves values between it, the stored
 * preferences and a caller's records. The dialog hooks are passed only a type or tab number, not a
 * record, so the set must be filled before a hook runs and read after it returns. True from a hook
 * means cancelled: the caller's records then stay as they were, though the set may already hold
 * edits.
 */
#include "files/save_options.h"

#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"

// The initializer is positional and follows save_option_set, where png comes before bmp;
// edit_save_options takes bmp before png.
save_option_set working_save_options = {default_tiff_save_options, default_jpeg_save_options, default_png_save_options,
                                        default_bmp_save_options, default_gif_save_options};

namespace
{

// Shows the format's dialog over a copy in the working record.
template<typename R>
bool ask_options(R *options, R *working, int type)
{
    *working = *options;
    // After a cancel the working record keeps whatever the dialog left in it, until the next load
    // or dialog overwrites it.
    if (call_ask_save_options(type))
        return true;
    *options = *working;
    return false;
}

} // namespace

void load_working_save_options(int type)
{
    switch (type)
    {
    case save_type_tiff: working_save_options.tiff = preferences.tiff_options; break;
    case save_type_jpeg: working_save_options.jpeg = preferences.jpeg_options; break;
    case save_type_bmp: working_save_options.bmp = preferences.bmp_options; break;
    case save_type_png: working_save_options.png = preferences.png_options; break;
    case save_type_gif: working_save_options.gif = preferences.gif_options; break;
    default: break;
    }
}

int get_working_ask(int type)
{
    switch (type)
    {
    case save_type_tiff: return working_save_options.tiff.ask;
    case save_type_jpeg: return working_save_options.jpeg.ask;
    case save_type_bmp: return working_save_options.bmp.ask;
    case save_type_png: return working_save_options.png.ask;
    case save_type_gif: return working_save_options.gif.ask;
    // An unknown type answers 1, so it asks for no dialog.
    default: return 1;
    }
}

int get_working_metadata_option(int type)
{
    switch (type)
    {
    case save_type_tiff: return working_save_options.tiff.metadata;
    case save_type_jpeg: return working_save_options.jpeg.metadata;
    case save_type_png: return working_save_options.png.metadata;
    default: return 3;
    }
}

int get_working_script_option(int type)
{
    switch (type)
    {
    case save_type_tiff: return working_save_options.tiff.script;
    case save_type_jpeg: return working_save_options.jpeg.script;
    case save_type_bmp: return working_save_options.bmp.script;
    case save_type_png: return working_save_options.png.script;
    case save_type_gif: return working_save_options.gif.script;
    default: return 0;
    }
}

int jpeg_quality_to_slider(double quality)
{
    // Rounds to the nearest step of about 0.01: 75 gives 7506. Nothing is clamped, so quality has
    // to lie in 0..100.
    return round_to_int(quality * jpeg_quality_slider_range / 100.0);
}

double slider_to_jpeg_quality(int value)
{
    // The factor 100.0 keeps the division in floating point; 7506 gives 75.0 back.
    return value * 100.0 / jpeg_quality_slider_range;
}

bool ask_tiff_options(tiff_save_options *options)
{
    return ask_options(options, &working_save_options.tiff, save_type_tiff);
}

bool ask_jpeg_options(jpeg_save_options *options)
{
    return ask_options(options, &working_save_options.jpeg, save_type_jpeg);
}

bool ask_bmp_options(bmp_save_options *options)
{
    return ask_options(options, &working_save_options.bmp, save_type_bmp);
}

bool ask_png_options(png_save_options *options)
{
    return ask_options(options, &working_save_options.png, save_type_png);
}

bool ask_gif_options(gif_save_options *options)
{
    return ask_options(options, &working_save_options.gif, save_type_gif);
}

bool edit_save_options(tiff_save_options *tiff, jpeg_save_options *jpeg, bmp_save_options *bmp, png_save_options *png,
                       gif_save_options *gif, bool export_dialog, int first_tab)
{
    save_option_set &w = working_save_options;
    // All five are copied whichever tab opens first, because OK copies all five back; a record
    // left out here would hand the caller old working values.
    w.tiff = *tiff;
    w.jpeg = *jpeg;
    w.bmp = *bmp;
    w.png = *png;
    w.gif = *gif;
    if (call_edit_save_options(export_dialog, first_tab))
        return true;
    *tiff = w.tiff;
    *jpeg = w.jpeg;
    *bmp = w.bmp;
    *png = w.png;
    *gif = w.gif;
    return false;
}
