// Temporary files beside the files the program writes, and what killed writers left of them.
#pragma once

#include <string>

// Temporary files beside a target are named ".<stem>.~lumora-<pid>-" and six random characters
// (then the target's extension where a tool needs it), so that a later run can tell whose they
// are.  This is the part before the random characters, the stem cut at whole characters to at
// most 60 bytes.
std::string temporary_name_prefix(const std::string &stem);
// Removes the temporary files in folder (and the ones tools made from their names) whose
// process no longer runs or is not this program: what killed or failed saves left.  Only plain
// files of this user whose names have exactly that form are touched.
void remove_stale_temporaries(const char16_t *folder);
