// "Save Color Curves..." of the colour-matching windows: the Save dialog for ".cc" files, shown
// again while the name has another extension.
#pragma once

#include "foundation/outcome.h"
#include "platform/win/win_types.h"
#include "transformations/color_channels/color_curve_files.h"

// A name without extension gets ".cc"; true (reported) when it has another one.
bool settle_color_curves_name(char16_t *path);
// The dialog and the file; cancelled when the dialog was.
outcome save_color_curves_with_dialog(const color_curve_set *set);
