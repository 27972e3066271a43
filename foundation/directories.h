// Folder queries.
#pragma once

// True for an existing folder; false for an empty or null path.
bool is_directory(const char16_t *path);
