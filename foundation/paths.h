// Path text.  Paths are POSIX paths with '/' as separator, held in buffers of path_buffer_size
// characters: at most max_path_length characters and the terminator, the system's own limit.  An
// operation that would build a longer path reports "Pathname too long" and leaves a shortened
// result.
//
// "Extension" means the text from the last '.' of the file-name part (after the last '/'),
// dot included.
#pragma once

#include <climits>
#include <cstddef>

constexpr int path_buffer_size = PATH_MAX;
constexpr int max_path_length = path_buffer_size - 1;

// dest = folder, a '/' unless the folder ends with one, then name.  Too long: reported, dest
// holds folder and '/', result true.
bool join_path(char16_t *dest, const char16_t *folder, const char16_t *name);
// Appends '/' (unless present) and name to path; nothing for an empty name.  Too long:
// reported, the '/' stays, result true.
bool append_path(char16_t *path, const char16_t *name);
// Appends suffix to text, a buffer of size characters; a suffix that does not fit is cut and
// the result is true.
bool append_text(char16_t *text, size_t size, const char16_t *suffix);
// Appends extension (with its dot) when the file name has none (within the path buffer).
void add_default_extension(char16_t *path, const char16_t *extension);
// No extension: appends wanted, false.  The same extension in any case: false.  Another
// extension: true, path unchanged.
bool check_extension(char16_t *path, const char16_t *wanted);
// The extension or an empty text; dest holds path_buffer_size characters.
void get_extension(const char16_t *path, char16_t *dest);
// The text from the last '.' of the path when it is a known image extension, else empty.
void get_image_extension(const char16_t *path, char16_t *dest);
bool is_image_extension(const char16_t *extension);
void strip_extension(char16_t *path);
// Cuts the extension only when it is a known image extension.
void strip_image_extension(char16_t *path);
// Cuts a known image extension, then appends suffix within a buffer of size characters; true
// when the suffix had to be cut.
bool replace_image_extension(char16_t *path, size_t size, const char16_t *suffix);
// The part after the last '/' (the whole path when there is none).
void get_file_name(const char16_t *path, char16_t *dest);
// Cuts the file name: "/a/b.jpg" gives "/a", "/b.jpg" gives "/", "b.jpg" gives ".".
void remove_file_name(char16_t *path);
// The path itself when it names an existing folder, else its folder as remove_file_name.
void get_folder_of(const char16_t *path, char16_t *dest);
// Replaces '"', '/', ':', '?', '\' and '|' with '_'.
void sanitize_file_name(char16_t *name);
bool is_same_string(const char16_t *a, const char16_t *b);
