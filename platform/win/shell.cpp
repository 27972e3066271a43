// Process services: errors, the named mutex, folders, starting programs, dropped files,
// locale texts, memory status and run-time entry points.
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <spawn.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "platform/win/win_desktop.h"
#include "platform/win/win_internal.h"


namespace
{
// Each thread has its own copy, so a failure on one thread does not overwrite the code another
// thread is about to read. It starts at 0, and a function here that succeeds does not in general
// reset it.
thread_local DWORD last_error = 0;
}

DWORD GetLastError()
{
    return last_error;
}

void SetLastError(DWORD error)
{
    last_error = error;
}

// ---------------------------------------------------------------------------------------------
// Handles: named mutexes

namespace
{
// One record per handle from CreateMutexW. The address of the record is the handle value, and fd
// is -1 for an unnamed mutex, which has no lock file behind it.
struct mutex_record
{
    int fd;
};

// The mutex and the set below are allocated once and deliberately not freed, so a handle closed
// during static destruction at exit still finds them alive. Hold this lock for any access to
// mutexes().
std::mutex &handle_lock()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

// The set of live handles. CloseHandle looks a pointer up here before touching it, so a stale or
// foreign value is rejected without being dereferenced.
std::unordered_set<mutex_record *> &mutexes()
{
    static auto *s = new std::unordered_set<mutex_record *>;
    return *s;
}

// A name becomes a file name: letters, digits and a few marks stay, the rest is escaped.
std::string file_name_of(const std::u16string &name)
{
    std::string out;
    for (char16_t c : name)
    {
        // The percent sign is not among the kept characters, so it is escaped too: a space gives
        // %0020 and a literal % gives %0025. A slash becomes %002F, which keeps the name a single
        // path component inside the runtime folder.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_')
            out += (char)c;
        else
        {
            // Six bytes are used: the percent sign, four hex digits of one UTF-16 unit and the
            // terminator.
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%04X", (unsigned)c);
            out += buf;
        }
    }
    // An empty name would leave only the extension, and a leading dot would make a hidden file, so
    // both get an underscore in front.
    if (out.empty() || out[0] == '.')
        out = std::string(1, '_') + out;
    return out;
}
} // namespace

// Exclusion between processes rests on a lock file per name. When the name is already held the
// caller still gets a valid handle, which must be closed, and learns of the other holder only from
// GetLastError. A null or empty name makes a handle with no file, so it never reports an existing
// one.
HANDLE CreateMutexW(void *, BOOL, LPCWSTR name)
{
    // Cleared first because callers tell a new mutex from an existing one by the error code after
    // a successful return; a leftover code would mislead them.
    SetLastError(ERROR_SUCCESS);
    mutex_record *m = new mutex_record{-1};
    if (name && *name)
    {
        std::string folder = get_runtime_folder();
        if (folder.empty())
        {
            delete m;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        std::string path = folder + "/" + file_name_of(name) + ".lock";
        // O_CLOEXEC matters for the lock itself: a started program that inherited the descriptor
        // would keep the name taken after this process ends. O_NOFOLLOW refuses a symbolic link in
        // place of the lock file.
        m->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m->fd < 0)
        {
            delete m;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The lock lives as long as this open file: another holder means the name exists.
        if (flock(m->fd, LOCK_EX | LOCK_NB) != 0)
            SetLastError(ERROR_ALREADY_EXISTS);
    }
    std::lock_guard<std::mutex> hold(handle_lock());
    mutexes().insert(m);
    DWORD e = GetLastError();
    SetLastError(e);
    return m;
}

BOOL CloseHandle(HANDLE handle)
{
    mutex_record *m = (mutex_record *)handle;
    {
        // Lookup and removal happen under one lock, so of two threads closing the same handle just
        // one gets past this block and frees the record; the other gets ERROR_INVALID_HANDLE.
        std::lock_guard<std::mutex> hold(handle_lock());
        if (!m || !mutexes().count(m))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        mutexes().erase(m);
    }
    // Closing the descriptor also drops the lock if this handle held it. The file stays in the
    // folder, which is harmless because the lock, not the presence of the file, marks a name as
    // taken.
    if (m->fd >= 0)
        close(m->fd);
    delete m;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Folders

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    char path[4096];
    // readlink does not write a terminator, hence the byte held back here and the explicit zero
    // below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
    {
        buffer[0] = 0;
        return 0;
    }
    path[n] = 0;
    std::u16string p = utf8_to_utf16(path);
    // Equality counts as too small because the terminator needs a unit as well. With size 4 and a
    // path of 10 units, 3 units and a zero are written and 4 is returned; a full success returns
    // the length without the terminator, so it is always below size.
    if (p.size() >= size)
    {
        // Truncated as the system does, with the error set.
        std::copy(p.begin(), p.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(p.begin(), p.end(), buffer);
    buffer[p.size()] = 0;
    return (DWORD)p.size();
}

// The numbers are private tags that have to match the cases in SHGetKnownFolderPath. The first two
// lead to the same configuration folder.
const KNOWNFOLDERID FOLDERID_LocalAppData = {1};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {2};
const KNOWNFOLDERID FOLDERID_Documents = {3};
const KNOWNFOLDERID FOLDERID_Pictures = {4};
const KNOWNFOLDERID FOLDERID_Desktop = {5};

namespace
{

// The user's home folder; empty when HOME is unset or relative, never a shared folder.
std::string home_folder()
{
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    return "";
}

// A relative value is treated as unset, which is what the XDG base directory rules ask for, and
// keeps results independent of the current directory.
std::string env_path(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] == '/' ? v : "";
}

// The user's configuration folder.  Without a home a folder private to the user (the runtime
// folder's "settings") serves, said once on the standard error; empty when there is none.
std::string config_folder()
{
    std::string config = env_path("XDG_CONFIG_HOME");
    if (!config.empty())
        return config;
    const std::string home = home_folder();
    if (!home.empty())
        return home + "/.config";
    static bool said = false;
    const std::string runtime = get_runtime_folder();
    std::string folder = runtime.empty() ? "" : runtime + "/settings";
    // A folder left from an earlier run gives EEXIST and is accepted; any other failure empties
    // the result, which SHGetKnownFolderPath turns into E_FAIL.
    if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        folder.clear();
    if (!said)
    {
        said = true;
        if (folder.empty())
            std::fprintf(stderr, "Lumora: HOME is not set to an absolute path and no private folder can hold the "
                                 "settings.\n");
        else
            std::fprintf(stderr, "Lumora: HOME is not set to an absolute path; the settings are kept under %s.\n",
                         folder.c_str());
        std::fflush(stderr);
    }
    return folder;
}

// A folder from ~/.config/user-dirs.dirs: lines such as XDG_PICTURES_DIR="$HOME/Pictures".
std::string xdg_user_folder(const char *key, const char *fallback)
{
    // The environment wins over the file, and the file over the fallback name under the home
    // folder. Without a home the result is empty even if the file could have named an absolute
    // path.
    std::string v = env_path(key);
    if (!v.empty())
        return v;
    const std::string home = home_folder();
    if (home.empty())
        return "";
    std::string config = env_path("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    // The prefix includes the equals sign and the opening quote, so commented lines and longer
    // keys do not match.
    std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line))
    {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        // Searching from the right finds the closing quote and drops whatever follows it. A line
        // without one is skipped and the search goes on.
        size_t end = value.rfind('"');
        if (end == std::string::npos)
            continue;
        value.resize(end);
        // Only a leading $HOME is expanded. With home /home/u, the value $HOME/Pictures/ becomes
        // /home/u/Pictures/ and then loses its trailing slash; a result that is still not absolute
        // is ignored.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
        {
            while (value.size() > 1 && value.back() == '/')
                value.pop_back();
            return value;
        }
    }
    return home + "/" + fallback;
}

} // namespace

// On success the caller owns the returned block and must release it with CoTaskMemFree. On each
// failure past the null check *path is null, so freeing it anyway does no harm.
HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID &folder, DWORD, HANDLE, LPWSTR *path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    std::string p;
    switch (folder.id)
    {
    case 1:
    case 2: p = config_folder(); break;
    case 3: p = xdg_user_folder("XDG_DOCUMENTS_DIR", "Documents"); break;
    case 4: p = xdg_user_folder("XDG_PICTURES_DIR", "Pictures"); break;
    case 5: p = xdg_user_folder("XDG_DESKTOP_DIR", "Desktop"); break;
    default: return E_INVALIDARG;
    }
    if (p.empty())
        return E_FAIL;
    // Callers can append a slash and a name without doubling it; the size test keeps a lone "/"
    // intact.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::u16string u = utf8_to_utf16(p);
    LPWSTR out = (LPWSTR)std::malloc((u.size() + 1) * sizeof(char16_t));
    if (!out)
        return E_FAIL;
    std::copy(u.begin(), u.end(), out);
    out[u.size()] = 0;
    *path = out;
    return S_OK;
}

// Has to stay paired with the malloc in SHGetKnownFolderPath.
void CoTaskMemFree(void *block)
{
    std::free(block);
}

// ---------------------------------------------------------------------------------------------
// Starting programs

namespace
{

// Starts a program without waiting for it and without leaving a zombie: a short-lived child
// starts the program and ends at once.
bool spawn_detached(const std::vector<std::string> &args, const std::string &directory)
{
    // The argument array is built before fork because a child forked from a threaded process
    // should not allocate: another thread may have held the heap lock at that moment. The pointers
    // borrow from args, which outlives the call.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    // Close-on-exec is what makes the pipe a signal: a successful exec closes the grandchild's
    // write end by itself, and the reader sees end of file.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0)
    {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (child == 0)
    {
        pid_t grandchild = fork();
        if (grandchild == 0)
        {
            // A session of its own detaches the program from this process's terminal, so signals
            // sent from there, such as an interrupt, do not reach it.
            setsid();
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(127);
            execvp(argv[0], argv.data());
            int e = errno;
            ssize_t ignored = write(pipe_fds[1], &e, sizeof e);
            (void)ignored;
            _exit(127);
        }
        // _exit is used in both children so that buffers and exit handlers copied from the parent
        // are not run a second time. Once this child ends, the grandchild is adopted by another
        // process that will reap it.
        _exit(grandchild < 0 ? 1 : 0);
    }
    // The parent must give up its own write end before reading, or the read below would never see
    // end of file.
    close(pipe_fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The exec closes the pipe on success; an error number arrives on failure.
    int e = 0;
    ssize_t n;
    do
        n = read(pipe_fds[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close(pipe_fds[0]);
    // Exit status 0 means the second fork worked, and n == 0 means the pipe closed without an
    // error number. If the program is not found, execvp fails, sizeof(int) bytes arrive and the
    // result is false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

// Follows the Windows convention that a value above 32 is success and a smaller one an error code,
// so callers compare the returned handle as a number. 42 is just such a value. Success means the
// opener was started, not that it could open the document.
HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR directory, int)
{
    if (!file || !*file)
        return (HINSTANCE)(uintptr_t)ERROR_FILE_NOT_FOUND;
    if (verb && *verb && std::u16string_view(verb) != u"open")
        return (HINSTANCE)(uintptr_t)31; // no association for the verb
    // Every document, folder or address goes to the desktop's opener as one argument, never
    // run itself (a file with the execute bit is still a document) nor read by a shell.  A
    // leading '-' would be taken as an option.
    std::string path = utf16_to_utf8(file);
    // The prefix keeps the meaning of a relative name: "-a.txt" becomes "./-a.txt", the same file
    // in the given directory.
    if (!path.empty() && path[0] == '-')
        path = "./" + path;
    if (!spawn_detached({"xdg-open", path}, directory ? utf16_to_utf8(directory) : ""))
        return (HINSTANCE)(uintptr_t)ERROR_FILE_NOT_FOUND;
    return (HINSTANCE)(uintptr_t)42;
}

// ---------------------------------------------------------------------------------------------
// Desktop background

namespace
{

// Runs a program from an argument vector (no shell) with its output discarded, waiting at most
// limit_ms; true when it ran and exited 0.  A program that does not end in time is killed.
bool run_and_wait(const std::vector<std::string> &args, int limit_ms)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Standard input is redirected too, so the program cannot wait on or consume this process's
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Polls every 5 ms. The count adds up the sleeps rather than reading a clock, so the real wait
    // can run a little over the limit. The state is checked before the limit, so a program that
    // ends during the last sleep still counts.
    for (int waited = 0;; waited += 5)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (waited >= limit_ms)
        {
            // The wait after the kill collects the dead child; without it a zombie would remain
            // for each timeout.
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
            return false;
        }
        usleep(5000);
    }
}

// A settings value as a quoted string: backslashes, quotes and control characters escaped, so
// that no path reads as anything but text.
std::string quoted_setting(const std::string &text)
{
    std::string quoted = "'";
    for (unsigned char c : text)
    {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        if (c < 0x20 || c == 0x7F)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            quoted += escape;
        }
        else
            quoted += char(c);
    }
    return quoted + "'";
}

// file:// and the path with every byte but the unreserved ones and '/' percent-encoded.
std::string file_uri(const std::string &path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The bytes are taken as unsigned so that the shifts below index the digit table correctly for
    // non-ASCII names. A space is 0x20, giving digits 2 and 0, hence %20.
    for (unsigned char c : path)
    {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri += char(c);
        else
            uri += {'%', digits[c >> 4], digits[c & 15]};
    }
    return uri;
}

} // namespace

// Handles just the wallpaper action. It blocks the caller while the settings tool runs, with up to
// 5 seconds for each attempt.
BOOL SystemParametersInfoW(UINT action, UINT, void *value, UINT)
{
    const auto *path = static_cast<const char16_t *>(value);
    if (action != SPI_SETDESKWALLPAPER || !path || !*path)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::error_code error;
    // canonical fails for a path that does not exist, and otherwise gives an absolute path with
    // links resolved, as a file URI needs.
    const std::filesystem::path found = std::filesystem::canonical(utf16_to_utf8(path), error);
    if (error || !std::filesystem::is_regular_file(found, error))
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Every desktop whose settings take it: GNOME (light and dark), Cinnamon and MATE.
    const std::string uri = quoted_setting(file_uri(found.string())), file = quoted_setting(found.string());
    const std::vector<std::string> settings[] = {
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri},
        {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri},
        {"gsettings", "set", "org.mate.background", "picture-filename", file},
    };
    bool taken = false;
    // The call stands left of the || on purpose: the other way round, the first success would skip
    // the remaining desktops. One accepted setting is enough for TRUE, and a desktop that lacks
    // the schema merely fails its own command.
    for (const std::vector<std::string> &args : settings)
        taken = run_and_wait(args, 5000) || taken;
    if (!taken)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Locale

namespace
{
// Built once from the environment, falling back to C.UTF-8 and then C. It is a separate locale
// object, so the process-wide locale and its number parsing stay untouched. Later changes to the
// environment have no effect here.
locale_t user_locale()
{
    static locale_t loc = []
    {
        locale_t l = newlocale(LC_ALL_MASK, "", (locale_t)0);
        if (!l)
            l = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
        if (!l)
            l = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        return l;
    }();
    return loc;
}

std::u16string langinfo(nl_item item)
{
    locale_t l = user_locale();
    const char *s = l ? nl_langinfo_l(item, l) : "";
    return utf8_to_utf16(s ? s : "");
}

// The shared ending of the locale and date functions. Counts include the terminator: a text of one
// character needs 2. Size 0 asks for the needed count without writing; a short buffer is left
// untouched and gives 0.
int copy_locale_text(const std::u16string &text, LPWSTR buffer, int size)
{
    int needed = (int)text.size() + 1;
    if (size == 0)
        return needed;
    if (!buffer || size < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return needed;
}

std::u16string decimal_separator()
{
    std::u16string d = langinfo(RADIXCHAR);
    return d.empty() ? u"." : d;
}

std::u16string thousands_separator()
{
    // The C locale has none; numbers shown to the user still group.
    std::u16string t = langinfo(THOUSEP);
    // The fallback avoids the decimal separator: a decimal comma gives a point for grouping,
    // anything else gives a comma.
    if (t.empty())
        t = decimal_separator() == u"," ? u"." : u",";
    return t;
}

// Turns the first non-empty one of LC_ALL, LC_MESSAGES and LANG into a Windows-style name:
// de_DE.UTF-8 is cut at the dot and becomes de-DE. An unset, C or POSIX locale counts as en-US.
// The variables are read on each call, unlike user_locale().
std::u16string locale_name()
{
    locale_t l = user_locale();
    const char *n = l ? nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, l) : nullptr;
    (void)n;
    const char *env = std::getenv("LC_ALL");
    if (!env || !*env)
        env = std::getenv("LC_MESSAGES");
    if (!env || !*env)
        env = std::getenv("LANG");
    std::string s = env && *env ? env : "en_US";
    size_t cut = s.find_first_of(".@");
    if (cut != std::string::npos)
        s.resize(cut);
    if (s == "C" || s == "POSIX" || s.empty())
        s = "en_US";
    for (char &c : s)
    {
        if (c == '_')
            c = '-';
    }
    return utf8_to_utf16(s);
}
} // namespace

int GetLocaleInfoW(LCID, LCTYPE type, LPWSTR buffer, int size)
{
    // Windows numbers the days from Monday while the C library's DAY_1 is Sunday, so the table
    // starts at DAY_2 and ends with DAY_1.
    static const nl_item days[7] = {DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7, DAY_1};
    static const nl_item abbreviated_days[7] = {ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7, ABDAY_1};
    static const nl_item months[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                       MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static const nl_item abbreviated_months[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                                   ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    // Drops the top four bits, where Windows callers pass option flags such as
    // LOCALE_NOUSEROVERRIDE, so that the comparisons below see the bare type.
    type &= 0x0FFFFFFF;
    std::u16string text;
    if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7)
        text = langinfo(days[type - LOCALE_SDAYNAME1]);
    else if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
        text = langinfo(abbreviated_days[type - LOCALE_SABBREVDAYNAME1]);
    else if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12)
        text = langinfo(months[type - LOCALE_SMONTHNAME1]);
    else if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
        text = langinfo(abbreviated_months[type - LOCALE_SABBREVMONTHNAME1]);
    else
    {
        switch (type)
        {
        case LOCALE_SDECIMAL: text = decimal_separator(); break;
        case LOCALE_STHOUSAND: text = thousands_separator(); break;
        // A list separator equal to the decimal comma would make "1,5" ambiguous, so the semicolon
        // takes over there.
        case LOCALE_SLIST: text = decimal_separator() == u"," ? u";" : u","; break;
        case LOCALE_IMEASURE:
        {
            std::u16string n = locale_name();
            // "1" stands for US customary measures and "0" for metric, as text because each answer
            // from this function is text.
            text = n == u"en-US" || n == u"en-LR" || n == u"my-MM" ? u"1" : u"0";
            break;
        }
        case LOCALE_SSHORTDATE: text = u"yyyy-MM-dd"; break;
        case LOCALE_SLONGDATE: text = u"dddd, MMMM d, yyyy"; break;
        case LOCALE_SNAME: text = locale_name(); break;
        case LOCALE_SISO639LANGNAME:
        {
            std::u16string n = locale_name();
            // With no dash, find gives npos and substr returns the whole name, so a bare "de" is
            // its own language. The country case below gives empty text instead.
            text = n.substr(0, n.find(u'-'));
            break;
        }
        case LOCALE_SISO3166CTRYNAME:
        {
            std::u16string n = locale_name();
            size_t dash = n.find(u'-');
            text = dash == std::u16string::npos ? u"" : n.substr(dash + 1);
            break;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
        }
    }
    return copy_locale_text(text, buffer, size);
}

namespace
{

// Keeps the last two digits, padded: 7 gives "07".
std::u16string two_digits(int v)
{
    std::u16string s;
    s += (char16_t)(u'0' + (v / 10) % 10);
    s += (char16_t)(u'0' + v % 10);
    return s;
}

std::u16string number_text(int v)
{
    return utf8_to_utf16(std::to_string(v));
}

} // namespace

// Expands a Windows date picture run by run, where the number of repeated letters picks the form.
// 5 March 2024 with yyyy-MM-dd gives 2024-03-05. Letters other than d, M and y are copied as they
// are. The result and its size follow copy_locale_text.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME *date, LPCWSTR format, LPWSTR buffer, int size)
{
    SYSTEMTIME t;
    if (date)
        t = *date;
    else
        GetLocalTime(&t);
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The day of the week from the date itself.
    {
        // timegm fills in tm_wday as a side effect, and the value in the caller's structure is
        // ignored. Working in UTC at noon keeps time zones and clock changes out of it.
        std::tm tm{};
        tm.tm_year = t.wYear - 1900;
        tm.tm_mon = t.wMonth - 1;
        tm.tm_mday = t.wDay;
        tm.tm_hour = 12;
        timegm(&tm);
        t.wDayOfWeek = (WORD)tm.tm_wday;
    }
    std::u16string picture;
    if (format)
        picture = format;
    else
    {
        char16_t buf[80];
        GetLocaleInfoW(locale, (flags & DATE_LONGDATE) ? LOCALE_SLONGDATE : LOCALE_SSHORTDATE, buf, 80);
        picture = buf;
    }
    std::u16string out;
    for (size_t i = 0; i < picture.size();)
    {
        char16_t c = picture[i];
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            n++;
        if (c == u'\'')
        {
            size_t end = picture.find(u'\'', i + 1);
            // An unclosed quote takes the rest of the picture as literal text. i then ends up one
            // past the size, which the loop condition handles.
            if (end == std::u16string::npos)
                end = picture.size();
            if (end == i + 1 && end < picture.size())
                out += u'\''; // '' is a quote
            else
                out += picture.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == u'd')
        {
            // Sunday is 0 in SYSTEMTIME but day 7 in the locale constants; Monday to Saturday
            // already agree as 1 to 6.
            int wd = t.wDayOfWeek == 0 ? 7 : t.wDayOfWeek;
            char16_t buf[80];
            if (n == 1)
                out += number_text(t.wDay);
            else if (n == 2)
                out += two_digits(t.wDay);
            else
            {
                GetLocaleInfoW(locale, (n == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + wd - 1, buf, 80);
                out += buf;
            }
        }
        else if (c == u'M')
        {
            char16_t buf[80];
            if (n == 1)
                out += number_text(t.wMonth);
            else if (n == 2)
                out += two_digits(t.wMonth);
            else
            {
                GetLocaleInfoW(locale, (n == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) + t.wMonth - 1, buf,
                               80);
                out += buf;
            }
        }
        else if (c == u'y')
        {
            // For 2005, y gives 5, yy gives 05, and three or more give 2005.
            if (n <= 2)
                out += n == 1 ? number_text(t.wYear % 100) : two_digits(t.wYear % 100);
            else
                out += number_text(t.wYear);
        }
        else
            out.append(n, c);
        i += n;
    }
    return copy_locale_text(out, buffer, size);
}

namespace
{

void fill_system_time(SYSTEMTIME *t, bool local)
{
    if (!t)
        return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    if (local)
        localtime_r(&ts.tv_sec, &tm);
    else
        gmtime_r(&ts.tv_sec, &tm);
    t->wYear = (WORD)(tm.tm_year + 1900);
    t->wMonth = (WORD)(tm.tm_mon + 1);
    t->wDayOfWeek = (WORD)tm.tm_wday;
    t->wDay = (WORD)tm.tm_mday;
    t->wHour = (WORD)tm.tm_hour;
    t->wMinute = (WORD)tm.tm_min;
    // A leap second can show as 60, which SYSTEMTIME does not allow.
    t->wSecond = (WORD)std::min(tm.tm_sec, 59);
    t->wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
}

} // namespace

void GetLocalTime(SYSTEMTIME *time)
{
    fill_system_time(time, true);
}

void GetSystemTime(SYSTEMTIME *time)
{
    fill_system_time(time, false);
}

// ---------------------------------------------------------------------------------------------
// Memory

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *status)
{
    // The caller must set dwLength before the call, as on Windows; a different size is refused and
    // nothing is written.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX))
        return FALSE;
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return FALSE;
    // sysinfo counts in units of mem_unit bytes, so each figure has to be multiplied by it.
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    uint64_t total = (uint64_t)si.totalram * unit;
    uint64_t available = (uint64_t)(si.freeram + si.bufferram) * unit;
    // MemAvailable counts reclaimable caches too.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value;
    std::string kb;
    while (meminfo >> key >> value)
    {
        // Drops the rest of the line, usually "kB", so the next read starts at a key whether or
        // not the line had a unit. If MemAvailable is never found, the free and buffer memory from
        // sysinfo stands.
        std::getline(meminfo, kb);
        if (key == "MemAvailable:")
        {
            available = value * 1024;
            break;
        }
    }
    status->ullTotalPhys = total;
    // Capping at the total keeps the unsigned subtraction on the next line from wrapping. With 16
    // GB in all and 4 GB available the load is 100 - 25 = 75.
    status->ullAvailPhys = std::min(available, total);
    status->dwMemoryLoad = total ? (DWORD)(100 - status->ullAvailPhys * 100 / total) : 0;
    status->ullTotalPageFile = total + (uint64_t)si.totalswap * unit;
    status->ullAvailPageFile = status->ullAvailPhys + (uint64_t)si.freeswap * unit;
    // 128 TiB, the usual user address space of a 64-bit x86 process; a fixed figure, not a
    // measurement.
    status->ullTotalVirtual = (uint64_t)1 << 47;
    status->ullAvailVirtual = status->ullTotalVirtual;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Run-time entry points

struct instance_record
{
    int kind;
};

namespace
{
// Only the address matters: it is the module handle that LoadLibraryW gives out and the two
// functions below compare against.
instance_record user32_module{1};
}

// No library is loaded. The name is compared without regard to ASCII case, with or without .dll,
// and without any path. Other names fail, so callers that probe for optional modules take their
// fallback.
HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name)
        return nullptr;
    std::u16string n = name;
    for (char16_t &c : n)
    {
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
    }
    if (n == u"user32" || n == u"user32.dll")
        return &user32_module;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// Returns functions linked into this program. Names are case-sensitive, and null means not
// offered. The pointer type is generic, so the caller must cast it back to the function's real
// signature before calling. A new entry point needs a line in the table.
FARPROC GetProcAddress(HMODULE module, const char *name)
{
    if (module != &user32_module || !name)
        return nullptr;
    struct entry
    {
        const char *name;
        FARPROC proc;
    };
    static const entry entries[] = {
        {"SetThreadDpiAwarenessContext", (FARPROC)&SetThreadDpiAwarenessContext},
        {"GetSystemMetricsForDpi", (FARPROC)&GetSystemMetricsForDpi},
        {"AdjustWindowRectExForDpi", (FARPROC)&AdjustWindowRectExForDpi},
        {"EnableNonClientDpiScaling", (FARPROC)&EnableNonClientDpiScaling},
        {"GetDpiForWindow", (FARPROC)&GetDpiForWindow},
    };
    for (const entry &e : entries)
    {
        if (std::strcmp(e.name, name) == 0)
            return e.proc;
    }
    return nullptr;
}

// There is no reference count: the module is static, so its handle and the functions obtained from
// it stay valid after this call.
BOOL FreeLibrary(HMODULE module)
{
    return module == &user32_module ? TRUE : FALSE;
}
