// The common Open and Save dialogs for one file type.
#pragma once

#include <cstddef>

// Shows the Open dialog titled title for files of type_name matching pattern ("*.theme"),
// starting in subfolder of the settings folder (created when missing) or the folder last used;
// stores the chosen path (at most size - 1 characters).  True when cancelled.
bool open_file_dialog(char16_t* path, size_t size, const char16_t* type_name, const char16_t* pattern,
                      const char16_t* subfolder, const char16_t* title);
// The Save dialog; path holds 261 characters and may carry a proposed name.  With overwrite set
// an existing file is confirmed first.  True when cancelled.
bool save_file_dialog(char16_t* path, const char16_t* type_name, const char16_t* pattern,
                      const char16_t* subfolder, const char16_t* title, bool overwrite);

// Answers the dialogs without a screen: tests and headless runs set this; it gets the dialog's
// title and fills path, returning true to cancel.  Without it every dialog is cancelled.
typedef bool (*file_dialog_answer)(const char16_t* title, char16_t* path, size_t size);
extern file_dialog_answer file_dialog_answer_hook;
