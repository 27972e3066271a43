// Replaying a File Open step: the current file of the list is (re)read into the image.
#pragma once

#include "foundation/outcome.h"
#include "foundation/paths.h"
#include "scripts/batch/file_list.h"

// The folder of the last image file opened through an Open dialog of the file lists.
extern char16_t last_open_folder[path_buffer_size];

// Makes the current entry a readable file and reads it through the File Open road.
outcome open_current_list_file(file_open_window_state *state);
// Run entry of file_open; nonzero on failure (the image is then flagged failed).
uint8_t run_file_open(image *input, image *output, int argc, char16_t **argv);
