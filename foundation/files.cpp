#include "foundation/files.h"

#include "foundation/current_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/file_errors.h"
#include "foundation/files_at.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/stoppable_run.h"
#include "foundation/paths.h"
#include "foundation/processes.h"
#include "foundation/strings.h"
#include "foundation/temporary_files.h"
#include "platform/unicode.h"
#include "platform/win/win_shell.h"

extern char **environ;

namespace
{

thread_local int last_file_errno = 0;
thread_local std::u16string last_file_reason;

std::string narrow_path(const char16_t *path)
{
    return utf16_to_utf8(path ? path : u"");
}

// Opens an existing regular file.
bool open_path(const char16_t *path, int flags, os_file *file)
{
    *file = no_file;
    std::string name = narrow_path(path);
    if (name.empty())
        return true;
    struct stat info;
    const int fd = open_regular_at(AT_FDCWD, name.c_str(), flags, &info);
    if (fd < 0)
        return true;
    *file = fd;
    return false;
}

} // namespace

int open_regular_at(int folder, const char *name, int flags, struct stat *info)
{
    int fd;
    do
        fd = openat(folder, name, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    int error = 0;
    const int status = fcntl(fd, F_GETFL);
    if (fstat(fd, info) != 0 || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        error = errno;
    else if (!S_ISREG(info->st_mode))
        error = S_ISDIR(info->st_mode) ? EISDIR : EINVAL;
    if (error == 0)
        return fd;
    close(fd);
    errno = error;
    return -1;
}

ssize_t read_fully(int fd, void *buffer, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

namespace
{

bool pread_fully(int fd, void *buffer, size_t count, int64_t offset)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = pread(fd, static_cast<char *>(buffer) + done, count - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        done += size_t(n);
    }
    return false;
}

bool pwrite_fully(int fd, const void *buffer, size_t count, int64_t offset)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = pwrite(fd, static_cast<const char *>(buffer) + done, count - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        done += size_t(n);
    }
    return false;
}

bool get_modification_time(const char16_t *path, struct tm *utc)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    struct stat info;
    bool failed = fstat(file, &info) != 0;
    close_file(file);
    if (failed)
        return true;
    time_t seconds = info.st_mtim.tv_sec;
    return gmtime_r(&seconds, utc) == nullptr;
}

// The locale's abbreviated name of month 0..11.
struct month_name
{
    char16_t text[80];
    explicit month_name(int month)
    {
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVMONTHNAME1 + LCTYPE(month), text, 80) == 0)
            text[0] = 0;
    }
};

} // namespace

bool open_file_for_reading(const char16_t *path, os_file *file)
{
    return open_path(path, O_RDONLY, file);
}

bool open_file_for_update(const char16_t *path, os_file *file)
{
    return open_path(path, O_RDWR, file);
}

bool close_file(os_file file)
{
    return file < 0 || close(file) != 0;
}

file_read read_file(os_file file, size_t *count, void *buffer)
{
    if (*count == 0)
        return file_read::data;
    ssize_t n = read_fully(file, buffer, *count);
    if (n < 0)
    {
        *count = 0;
        return file_read::failed;
    }
    *count = size_t(n);
    return n == 0 ? file_read::end : file_read::data;
}

file_write::~file_write()
{
    cancel_file_write(this);
}

namespace
{

std::string folder_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string random_temporary_leaf(const std::string &name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getentropy(bytes, sizeof bytes) != 0)
    {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        for (size_t i = 0; i < sizeof bytes; i++)
            bytes[i] = (unsigned char)(now.tv_nsec >> (5 * i));
    }
    std::string leaf = temporary_name_prefix(name);
    for (unsigned char b : bytes)
        leaf += letters[b % 62];
    return leaf;
}

namespace
{

// A name of temporary_name_prefix's form for target, not yet taken.
std::string random_temporary_name(const std::string &target)
{
    return folder_of(target) + "/" + random_temporary_leaf(name_of(target));
}

} // namespace

// A link straight to a new target, or a link to a temporary name renamed over an existing one.
bool link_unnamed_file(int fd, int folder, const std::string &target)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return false;
    if (errno != EEXIST)
        return true;
    for (int attempt = 0; attempt < 20; attempt++)
    {
        std::string name = random_temporary_name(target);
        if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            if (errno == EEXIST)
                continue;
            return true;
        }
        if (renameat(folder, name.c_str(), folder, target.c_str()) == 0)
            return false;
        unlinkat(folder, name.c_str(), 0);
        return true;
    }
    return true;
}

std::string temporary_name_prefix(const std::string &stem)
{
    size_t length = stem.size() < 60 ? stem.size() : 60;
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (length > 0 && length < stem.size() && (uint8_t(stem[length]) & 0xC0) == 0x80)
        length--;
    std::string prefix = ".";
    prefix.append(stem, 0, length);
    prefix += ".~lumora-";
    prefix += std::to_string(getpid());
    prefix += '-';
    return prefix;
}

namespace
{

// The process name as the kernel keeps it (at most 15 bytes); empty when it cannot be read.
std::string process_name(const std::string &pid)
{
    std::string name;
    if (FILE *f = std::fopen(("/proc/" + pid + "/comm").c_str(), "re"))
    {
        char buffer[64];
        if (std::fgets(buffer, sizeof buffer, f))
            name = buffer;
        std::fclose(f);
    }
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Whether pid is a copy of this program that may still be writing: a process that runs under
// our own name or the program's.
bool is_live_writer(long pid)
{
    if (pid <= 0 || pid > INT_MAX || !is_same_process_running(uint32_t(pid), 0))
        return false;
    const std::string name = process_name(std::to_string(pid));
    return name.empty() || name == process_name("self") || name == "lumora";
}

// The writer's pid of a name of temporary_name_prefix's form, ".<stem>.~lumora-<pid>-" and six
// letters or digits, then nothing or the target's extension; 0 for any other name.
long parse_temporary_name(const char *name)
{
    if (name[0] != '.')
        return 0;
    // The stem may hold the marker itself: any occurrence that the rest of the name completes.
    for (const char *mark = std::strstr(name + 1, ".~lumora-"); mark; mark = std::strstr(mark + 1, ".~lumora-"))
    {
        const char *p = mark + 9;
        long pid = 0;
        const char *digits = p;
        while (*p >= '0' && *p <= '9' && p - digits < 10)
            pid = pid * 10 + (*p++ - '0');
        if (p == digits || *p != '-' || pid <= 0 || pid > INT_MAX)
            continue;
        p++;
        int random = 0;
        while (random < 6 && std::isalnum(static_cast<unsigned char>(p[random])))
            random++;
        if (random != 6)
            continue;
        p += 6;
        // Then nothing, or the target's extension (a tool may have added to it, never a dot).
        if (*p == 0 || (*p == '.' && p[1] && !std::strchr(p + 1, '.')))
            return pid;
    }
    return 0;
}

} // namespace

void remove_stale_temporaries(const char16_t *folder)
{
    std::string path = narrow_path(folder);
    if (path.empty())
        return;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (struct dirent *entry = readdir(dir))
    {
        const char *name = entry->d_name;
        const long pid = parse_temporary_name(name);
        if (pid == 0 || pid == getpid())
            continue;
        std::string file = path + "/" + name;
        struct stat info;
        // Only our own plain files, and only those of writers that are gone.
        if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() || is_live_writer(pid))
            continue;
        stale.push_back(file);
    }
    closedir(dir);
    for (const std::string &file : stale)
        unlink(file.c_str());
}

namespace
{

// Notes why a name that is there cannot be written as a file, by its kind; true.
bool note_not_a_file(mode_t mode)
{
    if (S_ISDIR(mode))
    {
        errno = EISDIR;
        return note_file_error();
    }
    return note_file_reason(S_ISFIFO(mode)                   ? u"Is a FIFO (named pipe), not a regular file"
                            : S_ISSOCK(mode)                 ? u"Is a socket, not a regular file"
                            : S_ISCHR(mode) || S_ISBLK(mode) ? u"Is a device, not a regular file"
                                                             : u"Not a regular file");
}

enum class written_file
{
    users,   // writes through a link to the file it points at
    own,     // replaces a link at its name
    private_ // replaces a link, mode 0600
};

// A file keeps the mode of the file it replaces; a private one is always 0600.
bool begin_write(const char16_t *path, file_write *write, written_file kind)
{
    const bool private_file = kind == written_file::private_, follow_link = kind == written_file::users;
    cancel_file_write(write);
    std::string name = narrow_path(path);
    if (name.empty() || name.back() == '/')
        return true;
    std::string target = name;
    char resolved[PATH_MAX];
    struct stat link_info;
    const bool is_link = lstat(name.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
    if (is_link && follow_link)
    {
        if (!realpath(name.c_str(), resolved))
            return note_file_error();
        target = resolved;
    }
    struct stat info;
    bool exists = !(is_link && !follow_link) && stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return note_not_a_file(info.st_mode);
    // The old file's mode, or the usual one for a new file.
    mode_t mode;
    if (private_file)
        mode = 0600;
    else if (exists)
        mode = info.st_mode & 07777;
    else
    {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temporary;
    int fd = -1;
    // Named only when complete; that needs /proc to link it by.
    if (access("/proc/self/fd", X_OK) == 0)
        fd = open(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // Named temporaries can outlive a killed writer: clear what earlier ones left here.
        remove_stale_temporaries(utf8_to_utf16(folder_of(target)).c_str());
        temporary = folder_of(target) + "/" + temporary_name_prefix(name_of(target)) + "XXXXXX";
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return note_file_error();
    }
    if (fchmod(fd, mode) != 0)
    {
        note_file_error();
        close(fd);
        if (!temporary.empty())
            unlink(temporary.c_str());
        return true;
    }
    write->file = fd;
    write->target = target;
    write->temporary = temporary;
    write->failed = false;
    return false;
}

} // namespace

bool begin_file_write(const char16_t *path, file_write *write)
{
    return begin_write(path, write, written_file::users);
}

bool begin_own_file_write(const char16_t *path, file_write *write)
{
    return begin_write(path, write, written_file::own);
}

bool begin_private_file_write(const char16_t *path, file_write *write)
{
    return begin_write(path, write, written_file::private_);
}

bool finish_file_write(file_write *write)
{
    if (write->file == no_file)
        return true;
    bool failed = write->failed || (fsync(write->file) != 0 && note_file_error());
    if (write->temporary.empty())
    {
        // The unnamed file vanishes with its descriptor when it is not linked.
        failed = failed || (link_unnamed_file(write->file, AT_FDCWD, write->target) && note_file_error());
        if (close(write->file) != 0)
            failed = note_file_error();
    }
    else
    {
        if (close(write->file) != 0)
            failed = note_file_error();
        if (!failed && rename(write->temporary.c_str(), write->target.c_str()) != 0)
            failed = note_file_error();
        if (failed)
            unlink(write->temporary.c_str());
    }
    write->file = no_file;
    if (!failed)
    {
        // The rename itself must survive a crash: sync the folder (best effort).
        int dir = open(folder_of(write->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            fsync(dir);
            close(dir);
        }
    }
    write->temporary.clear();
    write->target.clear();
    return failed;
}

void cancel_file_write(file_write *write)
{
    if (write->file != no_file)
    {
        close(write->file);
        write->file = no_file;
    }
    if (!write->temporary.empty())
        unlink(write->temporary.c_str());
    write->temporary.clear();
    write->target.clear();
    write->failed = false;
}

std::u16string file_write_temporary_path(const file_write *write)
{
    if (write->temporary.empty() && write->file != no_file)
        return utf8_to_utf16("/proc/self/fd/" + std::to_string(write->file));
    return utf8_to_utf16(write->temporary);
}

namespace
{

bool write_whole(const char16_t *path, const void *data, size_t size, written_file kind)
{
    file_write write;
    if (begin_write(path, &write, kind))
        return true;
    if (write_file(write.file, size, data))
        return true;
    return finish_file_write(&write);
}

} // namespace

bool write_whole_file(const char16_t *path, const void *data, size_t size)
{
    return write_whole(path, data, size, written_file::users);
}

bool write_own_file(const char16_t *path, const void *data, size_t size)
{
    return write_whole(path, data, size, written_file::own);
}

bool write_file(os_file file, size_t count, const void *buffer)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = write(file, static_cast<const char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return note_file_error();
        done += size_t(n);
    }
    return false;
}

bool note_file_error()
{
    last_file_errno = errno;
    last_file_reason.clear();
    return true;
}

bool note_file_reason(const char16_t *why)
{
    last_file_errno = 0;
    last_file_reason = why ? why : u"";
    return true;
}

void clear_file_error()
{
    last_file_errno = 0;
    last_file_reason.clear();
}

std::u16string get_last_file_error()
{
    return last_file_errno ? utf8_to_utf16(std::strerror(last_file_errno)) : last_file_reason;
}

void report_file_failure(const char16_t *message, const char16_t *path)
{
    const std::u16string why = get_last_file_error();
    if (why.empty())
    {
        report_error(message, path);
        return;
    }
    const std::u16string with_reason = std::u16string(message) + u"\n%s";
    report_error(with_reason.c_str(), path, why.c_str());
}

std::u16string describe_unreadable_file(const char16_t *path)
{
    std::string name = narrow_path(path);
    struct stat info;
    if (name.empty())
        return utf8_to_utf16(std::strerror(ENOENT));
    if (stat(name.c_str(), &info) != 0)
        return utf8_to_utf16(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return u"Not a regular file";
    if (info.st_size == 0)
        return u"The file is empty";
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return utf8_to_utf16(std::strerror(errno));
    close(fd);
    return u"";
}

bool seek_file(os_file file, int64_t offset)
{
    return offset < 0 || lseek(file, off_t(offset), SEEK_SET) < 0;
}

bool get_file_position(os_file file, int64_t *position)
{
    off_t p = lseek(file, 0, SEEK_CUR);
    if (p < 0)
        return true;
    *position = p;
    return false;
}

bool get_file_size(os_file file, int64_t *size)
{
    struct stat info;
    if (fstat(file, &info) != 0)
        return true;
    *size = info.st_size;
    return false;
}

bool get_file_size_by_name(const char16_t *path, int64_t *size)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    bool failed = get_file_size(file, size);
    close_file(file);
    return failed;
}

bool does_file_exist(const char16_t *path)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return false;
    close_file(file);
    return true;
}

bool delete_file(const char16_t *path)
{
    if (!does_file_exist(path))
        return false;
    return unlink(narrow_path(path).c_str()) != 0;
}

bool move_file(const char16_t *from, const char16_t *to)
{
    std::string source = narrow_path(from), target = narrow_path(to);
    if (source.empty() || target.empty())
        return true;
    // Like the program expects, an existing target is not replaced.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return false;
    if (errno == EINVAL || errno == ENOSYS)
    {
        struct stat info;
        if (lstat(target.c_str(), &info) == 0)
            return true;
        if (rename(source.c_str(), target.c_str()) == 0)
            return false;
    }
    if (errno != EXDEV)
        return true;
    // Another file system: copy, then remove the original.
    struct stat info;
    if (lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || copy_file(from, to))
        return true;
    return unlink(source.c_str()) != 0;
}

bool set_current_folder(const char16_t *path)
{
    return chdir(narrow_path(path).c_str()) != 0;
}

bool get_current_folder(char16_t *out)
{
    out[0] = 0;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer))
        return true;
    const std::u16string folder = utf8_to_utf16(buffer);
    if (folder.size() > size_t(max_path_length))
        return true;
    std::copy(folder.begin(), folder.end(), out);
    out[folder.size()] = 0;
    return false;
}

bool make_absolute_path(const char16_t *path, char16_t *out)
{
    std::u16string given;
    if (path[0] != u'/')
    {
        char16_t folder[path_buffer_size];
        if (get_current_folder(folder))
            return true;
        given = folder;
        given += u'/';
    }
    given += path;
    // "." and ".." go by the name's text, as the same name given from another folder reads:
    // one file, one name.
    std::u16string whole;
    for (size_t at = 0; at < given.size();)
    {
        size_t end = given.find(u'/', at);
        if (end == std::u16string::npos)
            end = given.size();
        const std::u16string_view part(given.data() + at, end - at);
        if (part == u"..")
            whole.resize(whole.empty() ? 0 : whole.rfind(u'/'));
        else if (!part.empty() && part != u".")
            (whole += u'/') += part;
        at = end + 1;
    }
    // A folder's name keeps its closing separator.
    if (whole.empty() || (given.back() == u'/' && whole.size() > 1))
        whole += u'/';
    if (whole.size() > size_t(max_path_length))
        return true;
    std::copy(whole.begin(), whole.end(), out);
    out[whole.size()] = 0;
    return false;
}

byte_copy copy_file_bytes(int in, int out)
{
    // The kernel copies without passing the bytes through here; where it cannot (another file
    // system, an old kernel, a file that reports no bytes to it) the loop below copies.
    int64_t copied = 0, size = 0;
    for (;;)
    {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n > 0)
        {
            copied += n;
            continue;
        }
        if (n == 0 && (copied > 0 || (!get_file_size(in, &size) && size == 0)))
            return byte_copy::done;
        if (copied == 0 &&
            (n == 0 || errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF))
            break;
        // Which side failed is not told: the write's reasons (a full disk, a size limit) are
        // the ones seen.
        note_file_error();
        return byte_copy::write_failed;
    }
    constexpr size_t block = 1 << 20;
    malloc_block<char> buffer(static_cast<char *>(std::malloc(block)));
    if (!buffer)
    {
        errno = ENOMEM;
        note_file_error();
        return byte_copy::read_failed;
    }
    for (;;)
    {
        size_t count = block;
        file_read status = read_file(in, &count, buffer.get());
        if (status == file_read::end)
            return byte_copy::done;
        if (status == file_read::failed)
        {
            note_file_error();
            return byte_copy::read_failed;
        }
        if (write_file(out, count, buffer.get()))
            return byte_copy::write_failed;
    }
}

bool copy_file(const char16_t *source, const char16_t *destination)
{
    // A copy of a file onto itself, under any spelling (links, "..", another mount), is the
    // caller's mistake: say so rather than rewrite the file.
    struct stat from_info, to_info;
    if (stat(narrow_path(source).c_str(), &from_info) == 0 && stat(narrow_path(destination).c_str(), &to_info) == 0 &&
        from_info.st_dev == to_info.st_dev && from_info.st_ino == to_info.st_ino)
    {
        report_error(u"Cannot copy a file onto itself: %s", destination);
        return true;
    }
    open_file_holder in;
    if (open_file_for_reading(source, &in.file))
        return true;
    file_write out;
    if (begin_file_write(destination, &out))
        return true;
    switch (copy_file_bytes(in.file, out.file))
    {
    case byte_copy::done: return finish_file_write(&out);
    case byte_copy::read_failed: report_error(u"Read error copying file"); return true;
    case byte_copy::write_failed: report_error(u"Write error copying file"); return true;
    }
    return true;
}

bool create_directory_path(const char16_t *path)
{
    std::u16string text = path ? path : u"";
    while (text.size() > 1 && text.back() == u'/')
        text.pop_back();
    if (text.empty() || text.size() > size_t(max_path_length))
        return true;
    std::string narrow = utf16_to_utf8(text);
    for (size_t i = 1; i < narrow.size(); i++)
        if (narrow[i] == '/' && narrow[i - 1] != '/')
        {
            std::string prefix = narrow.substr(0, i);
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
                return note_file_error();
        }
    if (mkdir(narrow.c_str(), 0777) != 0 && errno != EEXIST)
        return note_file_error();
    struct stat info;
    if (stat(narrow.c_str(), &info) != 0)
        return note_file_error();
    if (S_ISDIR(info.st_mode))
        return false;
    errno = ENOTDIR;
    return note_file_error();
}

bool show_in_folder(const char16_t *path)
{
    char16_t folder[path_buffer_size];
    get_folder_of(path, folder);
    const char16_t *argv[] = {u"xdg-open", folder, nullptr};
    int exit_code = 0;
    return run_program(argv, &exit_code, 30) || exit_code != 0;
}

bool shift_file_tail(os_file file, int64_t offset, int64_t distance)
{
    int64_t size;
    if (get_file_size(file, &size) || offset < 0 || distance < 0)
        return true;
    if (distance == 0 || offset >= size)
        return false;
    constexpr int64_t block = 65536;
    malloc_block<char> buffer(static_cast<char *>(std::malloc(block)));
    if (!buffer)
        return true;
    // From the end backwards, so that nothing is overwritten before it has moved.
    int64_t end = size;
    while (end > offset)
    {
        int64_t start = end - block > offset ? end - block : offset;
        size_t count = size_t(end - start);
        if (pread_fully(file, buffer.get(), count, start) || pwrite_fully(file, buffer.get(), count, start + distance))
            return true;
        end = start;
    }
    return false;
}

namespace
{

// Starts the program in a process group of its own (a timed-out program is ended with its
// children), its streams on /dev/null or the files; a helper is killed when this process
// ends.  -1 when it could not start.
pid_t start_child(char *const *argv, const std::string &output_name, const std::string &error_name, bool has_output,
                  bool has_error, bool helper)
{
    // The child reports a failed start through the pipe, which the exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = getpid();
    rlimit files{};
    const int open_limit =
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? int(files.rlim_cur) : 65536;
    const bool shared_stream = has_output && has_error && output_name == error_name;
    // vfork, not fork: no fork handlers run in the child (one that allocates can hang there on a
    // lock another thread held), and nothing is copied.  Signals are held in the child until it
    // has set every caught one back to its default: a handler of this process must never run
    // there, on this thread's stack and this process's memory.
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    const pid_t pid = vfork();
    if (pid == 0)
    {
        // Only system calls from here on: the child runs on this thread's memory until the exec.
        int error = 0;
        setpgid(0, 0);
        // The death signal is asked for before the parent is checked: a parent that ended in
        // between is seen here instead.  It follows the thread that forks, which waits for the
        // child until it ends.
        if (helper && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
            _exit(127);
        const auto put = [&](const char *name, int flags, int target)
        {
            const int fd = open(name, flags | O_CLOEXEC, 0666);
            // A stream the parent had closed is opened in its place, and kept across the exec.
            if (fd < 0 || (fd == target ? fcntl(fd, F_SETFD, 0) : dup2(fd, target)) < 0)
                error = errno;
            if (fd >= 0 && fd != target)
                close(fd);
        };
        put("/dev/null", O_RDONLY, 0);
        // Output files are appended to, created when missing.
        if (!error && has_output)
            put(output_name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 1);
        if (!error && shared_stream && dup2(1, 2) < 0)
            error = errno;
        else if (!error && has_error && !shared_stream)
            put(error_name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 2);
        if (!error)
        {
            // Nothing else this process holds open reaches the program.
            if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
                for (int fd = 3; fd < open_limit; fd++)
                    if (fd != report[1])
                        close(fd);
            // As the exec would set them: a signal taken before the exec then acts as on the
            // program (ignored ones stay ignored, as the exec keeps them).  The C library refuses
            // its own signals here; it never sends them to this child.
            struct sigaction plain
            {
            };
            plain.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; sig++)
            {
                struct sigaction current
                {
                };
                if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
                    current.sa_handler != SIG_IGN)
                    sigaction(sig, &plain, nullptr);
            }
            pthread_sigmask(SIG_SETMASK, &kept, nullptr);
            execvp(argv[0], argv);
            error = errno;
        }
        while (write(report[1], &error, sizeof error) < 0 && errno == EINTR)
            ;
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    close(report[1]);
    if (pid < 0)
    {
        close(report[0]);
        return -1;
    }
    setpgid(pid, pid);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR)
        ;
    close(report[0]);
    if (got > 0)
    {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            ;
        return -1;
    }
    return pid;
}

bool spawn_and_wait(const char16_t *const *argv, const char16_t *output_path, const char16_t *error_path,
                    int *exit_code, int timeout_seconds, const std::atomic<bool> *stop, bool helper)
{
    if (!argv || !argv[0] || !argv[0][0])
        return true;
    std::string output_name = output_path ? narrow_path(output_path) : std::string();
    std::string error_name = error_path ? narrow_path(error_path) : std::string();
    std::vector<std::string> arguments;
    for (const char16_t *const *a = argv; *a; a++)
        arguments.push_back(utf16_to_utf8(*a));
    std::vector<char *> pointers;
    for (auto &a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    const pid_t pid = start_child(pointers.data(), output_name, error_name, output_path, error_path, helper);
    if (pid < 0)
        return true;

    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    int status = 0;
    long delay_us = 1000;
    while (true)
    {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return true;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const bool stopped = stop && stop->load(std::memory_order_relaxed);
        if (stopped || now.tv_sec - started.tv_sec >= timeout_seconds)
        {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                ;
            *exit_code = stopped ? -2 : -1; // tells a caller why it ended
            return true;
        }
        usleep(useconds_t(delay_us));
        if (delay_us < 20000)
            delay_us *= 2;
    }
    if (WIFEXITED(status))
        *exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        *exit_code = 128 + WTERMSIG(status);
    else
        return true;
    return false;
}

} // namespace

bool run_program(const char16_t *const *argv, int *exit_code, int timeout_seconds)
{
    return spawn_and_wait(argv, nullptr, nullptr, exit_code, timeout_seconds, nullptr, false);
}

bool run_helper_program(const char16_t *const *argv, const char16_t *output_path, const char16_t *error_path,
                        int *exit_code, int timeout_seconds, const std::atomic<bool> *stop)
{
    return spawn_and_wait(argv, output_path, error_path, exit_code, timeout_seconds, stop, true);
}

bool get_file_date_parts(const char16_t *path, char16_t *year, char16_t *month, char16_t *day)
{
    struct tm t;
    if (get_modification_time(path, &t))
        return true;
    format_text(year, 5, u"%z4d", t.tm_year + 1900);
    format_text(month, 3, u"%z2d", t.tm_mon + 1);
    format_text(day, 3, u"%z2d", t.tm_mday);
    return false;
}

bool format_file_date(const char16_t *path, char16_t *dest, int style)
{
    struct tm t;
    if (get_modification_time(path, &t))
        return true;
    if (style == 1)
        format_text(dest, 16, u"%z4d-%z2d-%z2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    else if (style == 2)
        format_text(dest, 16, u"%z4d-%z2d", t.tm_year + 1900, t.tm_mon + 1);
    else
        format_text(dest, 16, u"%z2d-%s-%z4d", t.tm_mday, month_name(t.tm_mon).text, t.tm_year + 1900);
    return false;
}

bool format_file_timestamp(const char16_t *path, char16_t *dest)
{
    struct tm t;
    dest[0] = 0;
    if (get_modification_time(path, &t))
        return true;
    format_text(dest, 16, u"%z4d%z2d%z2d %z2d%z2d%z2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
    return false;
}

bool format_file_created(const char16_t *path, char16_t *dest)
{
    os_file file;
    if (open_file_for_reading(path, &file))
        return true;
    struct statx info
    {
    };
    const bool failed = statx(file, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &info) != 0;
    close_file(file);
    if (failed)
        return true;
    const time_t seconds = time_t((info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec);
    struct tm t;
    if (!localtime_r(&seconds, &t))
        return true;
    format_text(dest, 128, u"%d-%s-%d  %2d:%2zd:%2zd", t.tm_mday, month_name(t.tm_mon).text, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
    return false;
}

bool format_file_date_time(const char16_t *path, char16_t *dest)
{
    struct tm t;
    if (get_modification_time(path, &t))
        return true;
    format_text(dest, 24, u"%z2d-%s-%z4d %z2d:%z2d:%z2d", t.tm_mday, month_name(t.tm_mon).text, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
    return false;
}
