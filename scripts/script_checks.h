// Checks before and while a script loads: the image files its File Open records name that are
// gone, and the colour-management settings it was saved with.
#pragma once

#include "foundation/paths.h"

#include <string>

// The colour-management settings a script line may change, kept when a read begins.
struct script_color_snapshot
{
    int enabled, on_mismatch, on_batch_mismatch, on_multiple_mismatch;
    char16_t profiles[6][path_buffer_size]; // acs, gray acs, ar, gray ar, wcs, gray wcs
    char16_t monitor_curves_file[path_buffer_size];
    int monitor_curves_enabled;
};

void take_script_color_snapshot(script_color_snapshot *snapshot);
void restore_script_color_snapshot(const script_color_snapshot *snapshot);

// The number of files named by the File Open records of the file that cannot be opened as
// regular files; list gets the first ten, one a line with the reason before the name, and
// "..." when there are more.
int find_missing_script_files(const char16_t *path, std::u16string *list);

// Compares a color_management line with the current settings, warns and may restore the
// saved ones.  True when the user cancelled the load.
bool check_script_color_management(int argc, char16_t **argv, const script_color_snapshot *snapshot);
