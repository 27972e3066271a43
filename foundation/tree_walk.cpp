// Folder trees copied, removed and listed relative to open folders, each opened without
// following a link: an entry renamed or replaced by a link while a walk runs never takes it
// outside the tree it was given, and no path grows with the depth of the tree.
#include "foundation/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/file_errors.h"
#include "foundation/files_at.h"
#include "platform/unicode.h"

namespace
{

// A walk goes no deeper: each level holds its names and a frame of the walk.
constexpr size_t tree_depth_limit = 2048;
// Descriptors are kept for the top, the deepest few and a few levels between, evenly spaced
// (every 64 levels, or a multiple of that as the tree grows deeper), so that a tree of any depth
// holds a bounded number of them; a level between is opened again from the nearest kept one.
constexpr size_t tree_kept_every = 64;
constexpr size_t tree_kept_between = 8;
constexpr size_t tree_kept_deepest = 8;

bool is_dot_entry(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

int open_folder_at(int parent, const char *name, bool follow = false)
{
    int fd;
    do
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The path as the name of its last entry: without the separators and "." entries that end it,
// which would name what a link there points to ("link/", "link/.").  "/" and "." stay.
std::string as_entry_name(const std::string &path)
{
    std::string name = path;
    for (;;)
    {
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "/.") == 0)
            name.resize(name.size() - 1);
        else
            return name;
    }
}

// The names in an open folder, read whole first: a folder read while its entries change may
// skip some.
bool list_names_at(int folder, std::vector<std::string> *names)
{
    // A descriptor of its own, read from its start: the directory stream takes it over.
    const int own = open_folder_at(folder, ".");
    if (own < 0)
        return true;
    DIR *dir = fdopendir(own);
    if (!dir)
    {
        close(own);
        return true;
    }
    int error = 0;
    while (true)
    {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (!entry)
        {
            error = errno;
            break;
        }
        if (!is_dot_entry(entry->d_name))
            names->push_back(entry->d_name);
    }
    closedir(dir);
    errno = error;
    return error != 0;
}

// One tree's folders from its top down to the folder the walk is in.
struct tree_chain
{
    struct level
    {
        std::string name; // in the level above; empty for the top
        dev_t device = 0;
        ino_t inode = 0;
        int fd = -1; // -1 while closed
    };
    std::vector<level> levels;
    tree_chain() = default;
    tree_chain(const tree_chain &) = delete;
    tree_chain &operator=(const tree_chain &) = delete;
    ~tree_chain()
    {
        for (level &l : levels)
            if (l.fd >= 0)
                close(l.fd);
    }
};

// Starts the chain at an open folder, which it then owns.
bool start_chain(tree_chain *chain, int top)
{
    struct stat info;
    if (top < 0)
        return true;
    if (fstat(top, &info) != 0)
    {
        const int error = errno;
        close(top);
        errno = error;
        return true;
    }
    chain->levels.push_back({std::string(), info.st_dev, info.st_ino, top});
    return false;
}

// The spacing of the kept levels between for a chain of this depth.
size_t kept_spacing(size_t depth)
{
    size_t spacing = tree_kept_every;
    while (depth / spacing > tree_kept_between)
        spacing *= 2;
    return spacing;
}

bool is_kept_level(const tree_chain *chain, size_t level)
{
    return level % kept_spacing(chain->levels.size()) == 0 || level + tree_kept_deepest >= chain->levels.size();
}

// Closes what the deepest levels no longer need kept; all levels when the spacing of the kept
// ones has just grown.
void trim_chain(tree_chain *chain, size_t from)
{
    const size_t depth = chain->levels.size();
    if (depth > 1 && kept_spacing(depth) != kept_spacing(depth - 1))
        from = 0;
    for (size_t i = from; i < chain->levels.size(); i++)
        if (chain->levels[i].fd >= 0 && !is_kept_level(chain, i))
        {
            close(chain->levels[i].fd);
            chain->levels[i].fd = -1;
        }
}

// The folder the walk is in, opened again by name from the nearest kept level where it was
// closed; -1 when that no longer gives the folder the walk left (errno ESTALE).
int reopen_walk_folder(tree_chain *chain)
{
    std::vector<tree_chain::level> &levels = chain->levels;
    size_t kept = levels.size() - 1;
    while (levels[kept].fd < 0)
        kept--;
    for (size_t i = kept + 1; i < levels.size(); i++)
    {
        const int fd = open_folder_at(levels[i - 1].fd, levels[i].name.c_str());
        struct stat info;
        if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_dev != levels[i].device || info.st_ino != levels[i].inode))
        {
            close(fd);
            errno = ESTALE;
            return -1;
        }
        if (fd < 0)
            return -1;
        levels[i].fd = fd;
        // The way down holds no more than it keeps.
        if (i - 1 > kept && !is_kept_level(chain, i - 1))
        {
            close(levels[i - 1].fd);
            levels[i - 1].fd = -1;
        }
    }
    return levels.back().fd;
}

// Goes down into the folder name of the folder the walk is in; true (errno set) when it is not
// a folder there.
bool enter_chain(tree_chain *chain, const char *name)
{
    const int parent = reopen_walk_folder(chain);
    if (parent < 0)
        return true;
    const int fd = open_folder_at(parent, name);
    struct stat info;
    if (fd < 0)
        return true;
    if (fstat(fd, &info) != 0)
    {
        const int error = errno;
        close(fd);
        errno = error;
        return true;
    }
    chain->levels.push_back({name, info.st_dev, info.st_ino, fd});
    trim_chain(chain, chain->levels.size() > tree_kept_deepest ? chain->levels.size() - tree_kept_deepest - 1 : 0);
    return false;
}

void leave_chain(tree_chain *chain)
{
    if (chain->levels.back().fd >= 0)
        close(chain->levels.back().fd);
    chain->levels.pop_back();
}

// Where a walk is and the first thing that went wrong, with its reason.
struct tree_walk
{
    std::string where;   // the folder being walked, relative to the top
    std::string failure; // "<path below the top>: <reason>"
    bool failed = false;
};

std::string walk_path(const tree_walk *walk, const std::string &name)
{
    return walk->where.empty() ? name : name.empty() ? walk->where : walk->where + "/" + name;
}

// Notes a failure at name of the folder being walked ("" for the folder itself), errno's or
// the reason given; true.
bool note_walk_failure(tree_walk *walk, const std::string &name, const char *reason = nullptr)
{
    const std::string why = reason ? std::string(reason) : std::string(std::strerror(errno));
    if (!walk->failed)
        walk->failure = walk_path(walk, name) + ": " + why;
    walk->failed = true;
    return true;
}

// Tells the tree routine's caller the first failure, named under top.
bool note_tree_failure(const std::string &top, const tree_walk &walk)
{
    const std::string at = walk.failure.empty() || walk.failure[0] == ':' ? top + walk.failure : top + "/" + walk.failure;
    return note_file_reason(utf8_to_utf16(at).c_str());
}

const char *too_deep_reason()
{
    static const std::string reason = "folders nested more than " + std::to_string(tree_depth_limit) + " deep";
    return reason.c_str();
}

// Copies the regular file name of folder from into folder to, through an unnamed or temporary
// file that takes the name only when whole (replacing a link of that name, never following it).
// The bytes are not synced here: the whole copy is, once.  True with errno set on failure.
bool copy_file_at(int from, const char *name, int to)
{
    open_file_holder in;
    struct stat info;
    in.file = open_regular_at(from, name, O_RDONLY | O_NOFOLLOW, &info);
    if (in.file < 0)
        return true;
    open_file_holder out;
    std::string temporary;
    if (access("/proc/self/fd", X_OK) == 0)
        out.file = openat(to, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    for (int attempt = 0; out.file < 0 && attempt < 20; attempt++)
    {
        temporary = random_temporary_leaf(name);
        out.file = openat(to, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out.file < 0 && errno != EEXIST)
            return true;
    }
    if (out.file < 0)
        return true;
    bool failed = copy_file_bytes(in.file, out.file) != byte_copy::done || fchmod(out.file, info.st_mode & 0777) != 0;
    if (temporary.empty())
        return failed || link_unnamed_file(out.file, to, name);
    if (!failed && renameat(to, temporary.c_str(), to, name) == 0)
        return false;
    const int error = errno;
    unlinkat(to, temporary.c_str(), 0);
    errno = error;
    return true;
}

// Copies the link name of folder from into folder to, as a link.
bool copy_link_at(int from, const char *name, const struct stat &info, int to)
{
    std::vector<char> link(size_t(info.st_size) + 1);
    const ssize_t n = readlinkat(from, name, link.data(), link.size());
    if (n < 0)
        return true;
    if (size_t(n) >= link.size())
    {
        errno = EAGAIN; // changed while read
        return true;
    }
    link[size_t(n)] = 0;
    struct stat there;
    if (fstatat(to, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(there.st_mode))
        unlinkat(to, name, 0);
    return symlinkat(link.data(), to, name) != 0;
}

// Copies everything in the folder the walk is in (folders with their modes, files, links as
// links) into the folder to is in.  What fails is noted and the rest still copied.
void copy_chain(tree_chain *from, tree_chain *to, tree_walk *walk)
{
    std::vector<std::string> names;
    int source = reopen_walk_folder(from);
    if (source < 0 || list_names_at(source, &names))
    {
        note_walk_failure(walk, "");
        return;
    }
    for (const std::string &entry : names)
    {
        const char *name = entry.c_str();
        source = reopen_walk_folder(from);
        const int target = source < 0 ? -1 : reopen_walk_folder(to);
        if (source < 0 || target < 0)
        {
            note_walk_failure(walk, "");
            return;
        }
        struct stat info;
        if (fstatat(source, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            note_walk_failure(walk, entry);
        else if (S_ISDIR(info.st_mode))
        {
            if (from->levels.size() > tree_depth_limit)
            {
                note_walk_failure(walk, entry, too_deep_reason());
                continue;
            }
            // Private until it holds what it should, then the mode of the folder copied (a
            // read-only folder takes no entries).
            if ((mkdirat(target, name, 0700) != 0 && errno != EEXIST) || enter_chain(from, name))
            {
                note_walk_failure(walk, entry);
                continue;
            }
            if (enter_chain(to, name))
            {
                note_walk_failure(walk, entry);
                leave_chain(from);
                continue;
            }
            const size_t length = walk->where.size();
            walk->where = walk_path(walk, entry);
            copy_chain(from, to, walk);
            const int copied = reopen_walk_folder(to);
            if (copied < 0 || fchmod(copied, info.st_mode & 07777) != 0)
                note_walk_failure(walk, "");
            walk->where.resize(length);
            leave_chain(from);
            leave_chain(to);
        }
        else if (S_ISLNK(info.st_mode))
        {
            if (copy_link_at(source, name, info, target))
                note_walk_failure(walk, entry);
        }
        else if (S_ISREG(info.st_mode) && copy_file_at(source, name, target))
            note_walk_failure(walk, entry);
    }
}

// Whether the entries name of folders a and b hold the same: files of the same bytes, links
// of the same text.
bool is_same_entry_at(int a, int b, const char *name, const struct stat &info)
{
    struct stat other;
    if (fstatat(b, name, &other, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode))
    {
        if (!S_ISLNK(other.st_mode) || other.st_size != info.st_size)
            return false;
        std::vector<char> one(size_t(info.st_size) + 1), two(size_t(info.st_size) + 1);
        const ssize_t n = readlinkat(a, name, one.data(), one.size()), m = readlinkat(b, name, two.data(), two.size());
        return n >= 0 && n == m && std::memcmp(one.data(), two.data(), size_t(n)) == 0;
    }
    if (!S_ISREG(info.st_mode) || !S_ISREG(other.st_mode) || other.st_size != info.st_size)
        return false;
    open_file_holder one, two;
    struct stat ignored;
    one.file = open_regular_at(a, name, O_RDONLY | O_NOFOLLOW, &ignored);
    two.file = open_regular_at(b, name, O_RDONLY | O_NOFOLLOW, &ignored);
    if (one.file < 0 || two.file < 0)
        return false;
    constexpr size_t block = 1 << 16;
    std::vector<char> x(block), y(block);
    for (;;)
    {
        const ssize_t n = read_fully(one.file, x.data(), block), m = read_fully(two.file, y.data(), block);
        if (n < 0 || n != m || std::memcmp(x.data(), y.data(), size_t(n)) != 0)
            return false;
        if (size_t(n) < block)
            return true;
    }
}

// Removes the entries of the folder the walk is in; a link goes, never what it points to.
// With a copy (else null) only what the copy holds alike at the same place goes, and what
// stays is added to left, relative to the top.  A failure does not stop the removal of the rest.
void remove_chain(tree_chain *tree, tree_chain *copy, tree_walk *walk, std::vector<std::string> *left)
{
    std::vector<std::string> names;
    int folder = reopen_walk_folder(tree);
    if (folder < 0 || list_names_at(folder, &names))
    {
        note_walk_failure(walk, "");
        return;
    }
    for (const std::string &entry : names)
    {
        const char *name = entry.c_str();
        folder = reopen_walk_folder(tree);
        const int copy_folder = copy && folder >= 0 ? reopen_walk_folder(copy) : -1;
        if (folder < 0 || (copy && copy_folder < 0))
        {
            note_walk_failure(walk, "");
            return;
        }
        struct stat info;
        if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
                note_walk_failure(walk, entry);
            continue;
        }
        if (S_ISDIR(info.st_mode))
        {
            if (tree->levels.size() > tree_depth_limit)
            {
                note_walk_failure(walk, entry, too_deep_reason());
                continue;
            }
            if (enter_chain(tree, name))
            {
                note_walk_failure(walk, entry);
                continue;
            }
            if (copy && enter_chain(copy, name))
            {
                leave_chain(tree);
                left->push_back(walk_path(walk, entry));
                continue;
            }
            const size_t length = walk->where.size();
            walk->where = walk_path(walk, entry);
            remove_chain(tree, copy, walk, left);
            walk->where.resize(length);
            leave_chain(tree);
            if (copy)
                leave_chain(copy);
            folder = reopen_walk_folder(tree);
            // Kept when something in it stays on purpose.
            if (folder < 0 || (unlinkat(folder, name, AT_REMOVEDIR) != 0 && (!copy || errno != ENOTEMPTY)))
                note_walk_failure(walk, entry);
            continue;
        }
        if (copy && !is_same_entry_at(folder, copy_folder, name, info))
        {
            left->push_back(walk_path(walk, entry));
            continue;
        }
        // A file that cannot be opened for reading stays, as a single delete leaves it.
        if (S_ISREG(info.st_mode) && !copy)
        {
            open_file_holder readable;
            struct stat ignored;
            readable.file = open_regular_at(folder, name, O_RDONLY | O_NOFOLLOW, &ignored);
            if (readable.file < 0)
            {
                note_walk_failure(walk, entry);
                continue;
            }
        }
        if (unlinkat(folder, name, 0) != 0 && errno != ENOENT)
            note_walk_failure(walk, entry);
    }
}

// Removes the folder's tree (with a copy, what the copy holds alike) and the folder once
// empty.  A folder given as a link loses the link only.
bool remove_tree(const char16_t *folder, const char16_t *copy, std::vector<std::string> *left)
{
    const std::string name = as_entry_name(utf16_to_utf8(folder ? folder : u""));
    struct stat info;
    if (name.empty())
        return note_file_reason(u"No folder named");
    if (lstat(name.c_str(), &info) != 0)
        return note_file_error();
    if (S_ISLNK(info.st_mode))
        return copy || (unlink(name.c_str()) != 0 && note_file_error());
    tree_chain tree, copy_chain;
    if (start_chain(&tree, open_folder_at(AT_FDCWD, name.c_str())))
        return note_file_error();
    // The copy is only read: its own name may be a link.
    if (copy && start_chain(&copy_chain, open_folder_at(AT_FDCWD, as_entry_name(utf16_to_utf8(copy)).c_str(), true)))
        return note_file_error();
    tree_walk walk;
    std::vector<std::string> kept;
    remove_chain(&tree, copy ? &copy_chain : nullptr, &walk, left ? left : &kept);
    if (walk.failed)
        return note_tree_failure(name, walk);
    if (rmdir(name.c_str()) != 0 && (!copy || errno != ENOTEMPTY))
        return note_file_error();
    return false;
}

} // namespace

bool list_folder_names(const std::string &folder, std::vector<std::string> *names)
{
    open_file_holder dir;
    dir.file = open_folder_at(AT_FDCWD, as_entry_name(folder).c_str());
    return dir.file < 0 || list_names_at(dir.file, names);
}

bool copy_folder_contents(const char16_t *folder, const char16_t *target)
{
    const std::string from = as_entry_name(utf16_to_utf8(folder ? folder : u"")),
                      to = as_entry_name(utf16_to_utf8(target ? target : u""));
    if (from.empty() || to.empty())
        return note_file_reason(u"No folder named");
    if (create_directory_path(target))
        return true;
    // The folder named is copied whatever link names it; below it, and in the target, no link
    // is followed.
    tree_chain source, copy;
    if (start_chain(&source, open_folder_at(AT_FDCWD, from.c_str(), true)))
        return note_file_error();
    if (start_chain(&copy, open_folder_at(AT_FDCWD, to.c_str())))
        return note_file_error();
    tree_walk walk;
    copy_chain(&source, &copy, &walk);
    if (walk.failed)
        return note_tree_failure(from, walk);
    // Durable once, whole: one sync of the file system in place of one a file.
    const int top = reopen_walk_folder(&copy);
    if (top < 0 || syncfs(top) != 0)
        return note_file_error();
    return false;
}

bool delete_directory_tree(const char16_t *folder)
{
    return remove_tree(folder, nullptr, nullptr);
}

bool delete_copied_tree(const char16_t *folder, const char16_t *copy, std::vector<std::string> *left)
{
    return remove_tree(folder, copy, left);
}
