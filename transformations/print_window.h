// The Print window: the layout of one image on paper, as a transformation in the tree (its
// output a copy of its input, "Print File" to print) or once from File > Print (OK prints and
// the temporary print image goes when the window closes).
#pragma once

#include "image/image_record.h"

// File > Print: the printer dialog, then the one-shot window on img.  Nothing opens when the
// dialog is cancelled.
void print_from_file_menu(image *img);
// Both; 0 when the window opened or the dialog was cancelled.
uint8_t open_print_window(image *img, int count, char16_t **args, bool one_shot);
