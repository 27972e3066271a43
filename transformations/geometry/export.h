// File > Export...: the Export window as a one-shot dialog that writes the current image once.
#pragma once

#include <cstdint>

#include "image/image_record.h"

// Opens the one-shot window on a new Export image after img (OK writes and the image goes with
// the window); true when it could not open.
uint8_t export_from_file_menu(image *img);
