// What the plain file routines share with the tree walk: files opened and named relative to
// an open folder.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Opens name in folder (AT_FDCWD for a path) with flags when it is a regular file, its status
// in info; the open never waits (a FIFO or a device would hang every reader), and the
// descriptor blocks again once it is known to be a file.  -1 otherwise, with errno saying why.
int open_regular_at(int folder, const char *name, int flags, struct stat *info);
// Reads until count bytes or the end of the file; -1 on failure.
ssize_t read_fully(int fd, void *buffer, size_t count);
// A name of temporary_name_prefix's form for a file named name (six random characters).
std::string random_temporary_leaf(const std::string &name);
// Gives an unnamed file (O_TMPFILE) the name target in folder (AT_FDCWD for a path), replacing
// a link of that name, never following it.  True on failure.
bool link_unnamed_file(int fd, int folder, const std::string &target);
enum class byte_copy
{
    done,
    read_failed,
    write_failed, // errno says why
};
// Copies what is left of in to out.
byte_copy copy_file_bytes(int in, int out);
