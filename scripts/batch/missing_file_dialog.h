// The question about a file that a list names but that does not exist.
#pragma once

constexpr int missing_file_select = 0; // pick a replacement file in the Open dialog
constexpr int missing_file_edited = 1; // path holds the edited path
constexpr int missing_file_moved = 2;  // path holds the file name in the chosen folder or volume
constexpr int missing_file_cancel = 3; // give up on this file

// Modal; path holds at least path_buffer_size characters.  The choice, the volume and the folder are
// remembered in the session for the next time.
int open_missing_file_dialog(char16_t *path);
