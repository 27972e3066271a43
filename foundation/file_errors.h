// Why a file call failed, in words a message can carry.
#pragma once

#include <string>

// Why the last failed file call of this thread failed, in the system's words ("No space left
// on device"); empty when it did not say.
std::u16string get_last_file_error();
// Keeps errno as that reason; true, so that a failure path can end with it.
bool note_file_error();
// Keeps a reason of our own or a codec's ("JPEG files hold at most 65,500 pixels a side"); true.
bool note_file_reason(const char16_t *why);
// Forgets the reason, so that a later failure that gives none does not show an old one.
void clear_file_error();
// Reports message, whose one %s is path, with the last failed file call's reason on the next
// line where it gave one.
void report_file_failure(const char16_t *message, const char16_t *path);
// Why path cannot be read as a file: the system's reason ("No such file or directory"), "Not a
// regular file" or "The file is empty"; empty for a readable regular file with bytes.
std::u16string describe_unreadable_file(const char16_t *path);
