// Looking for a file that a script or file list names but that has moved.
#pragma once

// False with the found path in out (path_buffer_size characters) when a file is found for the
// missing path; reference_now and reference_written are where the naming script is now and
// where it was when it was written.  True when nothing was found.
bool find_missing_file(const char16_t *missing, const char16_t *reference_now, const char16_t *reference_written,
                       char16_t *out);
