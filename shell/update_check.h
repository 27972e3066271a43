// The maker's version file: "Version 1.0", then "major", "minor" and "build" lines in any
// order, then "end".
#pragma once

#include <cstdint>

// Parses the file at path into the three numbers (preset to 0); true on failure.
bool read_version_file(const char16_t *path, int32_t *major, int32_t *minor, int32_t *build);
