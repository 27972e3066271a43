// Files, folders and child processes: a thin layer with one return convention (true on
// failure) over the operating system's files.  Sizes and offsets are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file: an operating-system descriptor, no_file when none.
typedef int os_file;
constexpr os_file no_file = -1;

bool open_file_for_reading(const char16_t *path, os_file *file);

// Every file the program writes goes through a file_write: the bytes go to a temporary file
// with a unique name in the target's folder, which replaces the target (by rename, after
// fsync) only when finish_file_write succeeds.  On any failure the temporary file is removed
// and the old target is untouched, so a full disk never leaves a half-written file behind.
struct file_write
{
    os_file file = no_file; // where the caller writes
    std::string target;     // the real path written over (a link's destination)
    std::string temporary;
    bool failed = false; // set by the caller to make finish_file_write refuse
    file_write() = default;
    file_write(const file_write &) = delete;
    file_write &operator=(const file_write &) = delete;
    // An unfinished write is abandoned: the temporary file goes, the target stays.
    ~file_write();
};
// A user's file saved by name: a link at path is followed, and the file it points at replaced.
bool begin_file_write(const char16_t *path, file_write *write);
// As begin_file_write, for a file the program makes for itself (settings, recovery files, the
// portable launcher): a link at path is replaced by the file, never followed.
bool begin_own_file_write(const char16_t *path, file_write *write);
// As begin_own_file_write, for a file only this user may read (mode 0600).
bool begin_private_file_write(const char16_t *path, file_write *write);
// Checks the close, syncs and renames over the target; true on failure (nothing replaced).
bool finish_file_write(file_write *write);
void cancel_file_write(file_write *write);
// The temporary file's path, for libraries that write by name.
std::u16string file_write_temporary_path(const file_write *write);
// A whole block written through a file_write: a user's file, and one the program makes for
// itself.
bool write_whole_file(const char16_t *path, const void *data, size_t size);
bool write_own_file(const char16_t *path, const void *data, size_t size);

// Reading and writing an existing file.  Both refuse what is not a regular file (a folder, a
// FIFO, a device) without waiting on it.
bool open_file_for_update(const char16_t *path, os_file *file);
bool close_file(os_file file);
// Closes its file on every exit of the function that opened it.
struct open_file_holder
{
    os_file file = no_file;
    open_file_holder() = default;
    open_file_holder(const open_file_holder &) = delete;
    open_file_holder &operator=(const open_file_holder &) = delete;
    ~open_file_holder() { close_file(file); }
};
enum class file_read
{
    data,   // some bytes were read
    end,    // end of file, nothing read
    failed, // the read failed
};
// Reads up to *count bytes and stores the count read.  A requested count of 0 gives data at once.
file_read read_file(os_file file, size_t *count, void *buffer);
// Writes all count bytes; a failed or short write gives true.
bool write_file(os_file file, size_t count, const void *buffer);
// Position from the beginning.
bool seek_file(os_file file, int64_t offset);
bool get_file_position(os_file file, int64_t *position);
bool get_file_size(os_file file, int64_t *size);
bool get_file_size_by_name(const char16_t *path, int64_t *size);
// True when the file can be opened for reading.
bool does_file_exist(const char16_t *path);
// Deletes a file that can be opened for reading; a missing or unreadable file is left alone
// and is no error.
bool delete_file(const char16_t *path);
bool move_file(const char16_t *from, const char16_t *to);
bool set_current_folder(const char16_t *path);

// Whole files and folders.
bool copy_file(const char16_t *source, const char16_t *destination);
// Trees are walked relative to open folders and never through a link, whatever spelling names
// it ("link", "link/", "link/."): whatever is renamed or linked while they run, nothing outside
// the tree given is read, written or removed.  A walk holds a bounded number of descriptors
// at any depth and goes at most 2,048 folders deep.  On failure the reason (get_last_file_error)
// names the first entry that failed and why.
// Copies everything inside folder (files and subfolders with their modes, links as links) into
// target, which is created, and syncs the copy once it is whole.  Other kinds of entry (FIFOs,
// sockets, devices) are not copied.
bool copy_folder_contents(const char16_t *folder, const char16_t *target);
// Deletes the folder and everything in it; a folder given as a link loses the link only.  A
// file that cannot be opened for reading stays, and so does its folder.
bool delete_directory_tree(const char16_t *folder);
// Deletes from folder only what copy holds alike at the same place (files of the same bytes,
// links of the same text), and the folders emptied so, folder too.  What stays is added to
// left, relative to folder.  True when something could not be removed.
bool delete_copied_tree(const char16_t *folder, const char16_t *copy, std::vector<std::string> *left);
// The names in a folder (not a link), "." and ".." left out; true when it cannot be read whole.
bool list_folder_names(const std::string &folder, std::vector<std::string> *names);
// Creates the folder and every missing folder above it.
bool create_directory_path(const char16_t *path);
// Shows the folder holding the file in the desktop's file manager.
bool show_in_folder(const char16_t *path);
// Moves the bytes from offset to the end of the file distance bytes further on, making room
// for inserted data.
bool shift_file_tail(os_file file, int64_t offset, int64_t distance);

// Runs a program from an argument vector (argv[0] is the program, found on PATH when it holds
// no '/'; the vector ends with a null pointer), never through a shell, with the parent's
// environment and folder and without a terminal.  Waits at most timeout_seconds; a program
// still running then is killed and the result is true.  True also when the program cannot be
// started; otherwise exit_code gets its exit status (128 + signal when it was killed by one).
bool run_program(const char16_t *const *argv, int *exit_code, int timeout_seconds = 600);

// Last-write dates of a file in UTC.  True when the file cannot be opened; the destinations
// are then untouched (format_file_timestamp writes an empty text).
// year needs 5 characters, month and day 3.
bool get_file_date_parts(const char16_t *path, char16_t *year, char16_t *month, char16_t *day);
// style 1 "2024-03-05", style 2 "2024-03", other "05-Mar-2024"; dest holds 16 characters.
bool format_file_date(const char16_t *path, char16_t *dest, int style);
// "20240305 142233"; dest holds 16 characters.
bool format_file_timestamp(const char16_t *path, char16_t *dest);
// "05-Mar-2024 14:22:33"; dest holds 24 characters.
bool format_file_date_time(const char16_t *path, char16_t *dest);
// "5-Mar-2024  14:22:33" in local time: the file's creation where the file system keeps it,
// else its last write.  dest holds 128 characters; true (dest untouched) when the file cannot be
// opened.
bool format_file_created(const char16_t *path, char16_t *dest);
