// The ExifTool listings of an opened file, read after its pixels are on screen: ExifTool runs
// on a thread of its own (one file after another) and the interface thread fills the answer
// into the image it was read for, when that image is still open.  The frame hears
// file_metadata_message when an answer is waiting; headless callers wait for it.
#pragma once

#include "platform/win/win_types.h"

struct image;

// Posted to the frame when an answer is waiting.
constexpr UINT file_metadata_message = WM_APP + 0x43;

// Starts reading both listings of path for img; an earlier read for img is dropped.  A
// missing ExifTool is reported at once ("ExifTool not found - please re-install Lumora") and
// true is answered.
bool start_file_metadata_read(image *img, const char16_t *path);
// Fills the answers that have arrived into their images (and into the images made from them
// meanwhile, which copied the tags before the listings were there); reports a run that took
// too long.  Interface thread only.
void take_arrived_file_metadata();
// The image is going away: its answer goes nowhere.
void forget_file_metadata_read(const image *img);
// Whether a read for img has not been filled in yet.
bool is_file_metadata_read_pending(const image *img);
// Waits at most timeout_ms for every started read, then fills in the answers; true when reads
// are still running.
bool wait_for_file_metadata_reads(int timeout_ms);
// Ends every run still going and forgets every answer (the program is closing).
void stop_file_metadata_reads();
