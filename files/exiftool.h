// Metadata through the external ExifTool program: its listings kept with the pixels, value
// look-ups in them, metadata copied into a freshly written file, EXIF thumbnails, the date a
// photo was taken and geotagging.  ExifTool always runs from an argument vector (never a
// shell), every path a separate argument, and every wait has a time limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "foundation/paths.h"
#include "image/pixel_buffer.h"

struct image;

// Metadata choices of the save options.
constexpr int metadata_all = 0;
constexpr int metadata_all_but_gps = 1;
constexpr int metadata_profile_only = 2;
constexpr int metadata_none = 3;

// The longest ExifTool may run before it is stopped and the run counts as failed.
constexpr int exiftool_time_limit_seconds = 120;
// Reading the listings of a file being opened has a shorter limit: a hostile file must not hold
// a batch for minutes, and the image keeps no metadata instead. The image shows while they are
// read, so the limit is generous: a busy machine can take many seconds to start ExifTool, and a
// photo saved afterwards would lose its camera's tags.
extern int exiftool_reading_time_limit_seconds;

// Removes the private folders of ExifTool runs that killed copies of the program left in the
// temporary folder.
void remove_stale_exiftool_folders();

// Where ExifTool is taken from when not empty (tests, portable installs); otherwise
// "exiftool" beside the program, then on the search path.
extern char16_t exiftool_program_override[path_buffer_size];
// The program's full path into path (path_buffer_size characters); true when there is none.
bool find_exiftool(char16_t *path);

// The plain listing of the file appended to the buffer as tag -1, the location listing
// ("-location:all -G -a -s -c %.6f") as tag -2.  True when ExifTool is missing ("ExifTool not
// found - please re-install Lumora"), could not run, ran out of its reading time ("Reading the
// metadata took too long: %s\nThe image opens without them.") or gave nothing readable.
bool read_all_metadata(const char16_t *path, pixel_buffer *buffer);
bool read_location_metadata(const char16_t *path, pixel_buffer *buffer);
// Both listings from one ExifTool run, as the two reads above would append them.
bool read_file_metadata(const char16_t *path, pixel_buffer *buffer);

// What one run for both listings gave: the two texts, or why it failed.
struct file_listings
{
    std::string listing;  // the plain listing
    std::string location; // the location listing
    std::u16string error; // the message to report; empty for a quiet failure or success
    bool failed = true;
};
// The run behind read_file_metadata with the program find_exiftool gave.  It shows and reports
// nothing, so any thread may call it; a set stop ends the run early.
file_listings read_file_listings(const char16_t *program, const char16_t *path, int time_limit,
                                 const std::atomic<bool> *stop);
// Appends the listings as tags -1 and -2; true when memory runs out.
bool add_file_listings(pixel_buffer *buffer, const file_listings &listings);
// The "-a" listing of the image's source file as a malloc'ed UTF-16 text (the caller frees
// it); null on failure, silently when the image has no source file.
char16_t *read_exiftool_listing(const image *img);
// The file's DateTimeOriginal ("2021:07:04 18:30:12") into text (capacity characters,
// terminator included); empty and success when the file has none.  True (text empty) when
// the value does not fit.
bool read_date_taken(const char16_t *path, char16_t *text, size_t capacity);

// The value of a label in the plain listing ("Make", "Camera Model Name"), exact case; true
// when the listing or the label is missing or the value needs capacity characters or more.
bool get_metadata_value(const pixel_buffer *buffer, const char *label, char16_t *value, size_t capacity);
// The value of a Composite tag in the location listing ("GPSLatitude").
bool get_location_value(const pixel_buffer *buffer, const char *tag_name, char16_t *value, size_t capacity);
// The parsers behind them over listing text of length bytes (a NUL also ends it); each byte of
// the value becomes one character.
bool find_listing_value(const char *label, const char *text, size_t length, char16_t *value, size_t capacity);
bool find_composite_value(const char *tag_name, const char *text, size_t length, char16_t *value, size_t capacity);

// Copies the source file's metadata into target (metadata_all or metadata_all_but_gps, which
// also removes every GPS tag): the resolution, orientation, profile and previews stay as the
// writer made them.  With a thumbnail buffer a new EXIF thumbnail is made from it.  Nothing to
// do (false) for the other options or a null path.  True after a reported failure.
bool copy_file_metadata(const char16_t *source, const char16_t *target, int metadata_option,
                        const pixel_buffer *thumbnail_buffer);
// A new EXIF thumbnail of the buffer in the target; false at once for a null buffer.
bool add_thumbnail_to_file(const char16_t *target, const pixel_buffer *buffer);
// The thumbnail (longer side 160 pixels, JPEG quality 90) written to a new file in a private
// temporary folder; path (path_buffer_size characters) receives its name.  The caller removes it with
// remove_thumbnail_file.  True after a reported failure.
bool write_thumbnail_jpeg(const pixel_buffer *buffer, char16_t *path);
// Deletes the thumbnail file and its folder; true (reported) when the file stays.
bool remove_thumbnail_file(const char16_t *path);

enum class geotag_result
{
    no_log, // ExifTool ran and said nothing
    failed,
    log, // log holds what ExifTool said
};
// Geotags the photos of a folder against a GPS track; with use_time_zone the photo times are
// taken to be hours:minutes off UTC.  The log (capacity characters) receives ExifTool's
// output.
geotag_result geotag_folder(const char16_t *track_file, bool use_time_zone, int hours, int minutes,
                            const char16_t *folder, char16_t *log, size_t log_capacity);
