// Windows of other Lumora processes of the same user.  Each process that has unowned
// top-level windows lists them in "<pid>.windows" in the user's runtime folder and answers on
// the Unix-domain socket "<pid>.sock" there.  FindWindowW reads the lists; a call on a found
// window connects, sends one request and waits, with a time limit, for the answer, which the
// other process gives after its user-interface thread handled the request.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/unicode.h"
#include "platform/win/win_internal.h"

void post_call_to_queue(message_queue *q, std::function<void()> fn);

namespace
{
const uint32_t request_magic = 0x514D4C52;
const uint32_t reply_magic = 0x504D4C52;

struct remote_request
{
    uint32_t magic;
    uint32_t kind;
    uint64_t serial;
    uint32_t message;
    uint32_t reserved;
    uint64_t wparam;
    int64_t lparam;
};

struct remote_reply
{
    uint32_t magic;
    uint32_t ok;
    int64_t result;
};

struct remote_state
{
    std::mutex lock;
    bool listening = false;
    int listen_fd = -1;
    std::string socket_path;
    std::string list_path;
    std::vector<window_record *> proxies;
    std::unordered_set<UINT> allowed{WM_NULL};
    // Messages answered on the listener's thread, not the user-interface thread's.
    std::unordered_map<UINT, remote_answer> at_once;
    std::atomic<DWORD> timeout_ms{30000};
    // The listener: its one thread, how long a peer may take to send its request, and the
    // requests handed to the user-interface thread and not yet answered.
    message_queue *ui_queue = nullptr;
    std::atomic<DWORD> idle_ms{5000};
    std::atomic<int> in_flight{0};
    std::atomic<uint64_t> accept_failures{0};
    bool refusal_reported = false;
};

// At most this many peers are served at once (connections being read plus requests waiting
// for the user-interface thread); past it the oldest connection being read is dropped.
const size_t max_peers = 32;

remote_state &rstate()
{
    static remote_state *s = new remote_state;
    return *s;
}

// A folder private to the user: a real folder (not a link), owned by the user, open to no one
// else.  With create, made first with mode 0700 where it is missing.
bool secure_folder(const std::string &path, bool create, const char **why)
{
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        *why = "cannot be created";
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        *why = "cannot be read";
    else if (S_ISLNK(st.st_mode))
        *why = "is a link";
    else if (!S_ISDIR(st.st_mode))
        *why = "is not a folder";
    else if (st.st_uid != getuid())
        *why = "belongs to another user";
    else if ((st.st_mode & 077) != 0)
        *why = "is open to other users";
    else
        return true;
    return false;
}
} // namespace

// The runtime folder for Lumora: <xdg>/lumora where xdg is a private folder, else fallback;
// empty, with the reason in *why, when neither is private to the user.
std::string runtime_folder_for(const char *xdg, const std::string &fallback, std::string *why)
{
    const char *reason = "";
    if (xdg && xdg[0] == '/' && secure_folder(xdg, false, &reason))
    {
        std::string folder = std::string(xdg) + "/lumora";
        if (secure_folder(folder, true, &reason))
            return folder;
    }
    if (secure_folder(fallback, true, &reason))
        return fallback;
    *why = fallback + " " + reason;
    return "";
}

std::string user_fallback_runtime_folder()
{
    const char *cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && cache[0] == '/')
        base = cache;
    else
    {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/')
        {
            const passwd *entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return "";
        base = std::string(home) + "/.cache";
    }
    // The cache folder itself may not exist yet on a fresh account.
    mkdir(base.c_str(), 0700);
    return base + "/lumora";
}

// The user's runtime folder for Lumora: $XDG_RUNTIME_DIR/lumora, else the user's cache folder;
// empty when no safe folder can be had, and then the other-instance calls are refused (said
// once on the standard error).  A name in a shared folder would let another user create it
// first and switch the check off.
std::string get_runtime_folder()
{
    std::string why;
    std::string fallback = user_fallback_runtime_folder();
    std::string folder = runtime_folder_for(std::getenv("XDG_RUNTIME_DIR"), fallback, &why);
    if (folder.empty())
    {
        remote_state &s = rstate();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.refusal_reported)
        {
            s.refusal_reported = true;
            std::fprintf(stderr, "Lumora: %s; running without the check for another copy of the program.\n",
                         why.c_str());
        }
    }
    return folder;
}

BOOL ChangeWindowMessageFilterEx(HWND, UINT message, DWORD action, void *)
{
    remote_state &s = rstate();
    std::lock_guard<std::mutex> hold(s.lock);
    if (action == 1)
        s.allowed.insert(message);
    else if (action == 2 && message != WM_NULL)
        s.allowed.erase(message);
    else
        return FALSE;
    return TRUE;
}

void answer_remote_message_at_once(UINT message, remote_answer answer)
{
    remote_state &s = rstate();
    std::lock_guard<std::mutex> hold(s.lock);
    if (answer)
        s.at_once[message] = answer;
    else
        s.at_once.erase(message);
}

void set_remote_call_timeout(DWORD ms)
{
    rstate().timeout_ms = ms;
}

bool get_instance_folder(char16_t *path, int size)
{
    const std::u16string folder = utf8_to_utf16(get_runtime_folder());
    if (folder.empty() || folder.size() >= size_t(size))
        return false;
    std::char_traits<char16_t>::copy(path, folder.c_str(), folder.size() + 1);
    return true;
}

namespace
{

bool write_all(int fd, const void *data, size_t size)
{
    const char *p = (const char *)data;
    while (size)
    {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool read_all(int fd, void *data, size_t size)
{
    char *p = (char *)data;
    while (size)
    {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

void set_timeouts(int fd, DWORD ms)
{
    timeval tv{(time_t)(ms / 1000), (suseconds_t)((ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_same_user(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

window_record *find_local_by_serial(uint64_t serial)
{
    window_globals &g = globals();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    for (window_record *w : g.live)
    {
        if (!w->remote && !w->parent && w->serial == serial)
            return w;
    }
    return nullptr;
}

// Runs on the window's thread.
LRESULT handle_request(const remote_request &r, bool *ok)
{
    window_record *w = find_local_by_serial(r.serial);
    if (!w || w->destroying)
    {
        *ok = false;
        return 0;
    }
    *ok = true;
    switch (r.kind)
    {
    case remote_send: return SendMessageW(w, r.message, (WPARAM)r.wparam, (LPARAM)r.lparam);
    case remote_post: return PostMessageW(w, r.message, (WPARAM)r.wparam, (LPARAM)r.lparam);
    case remote_show: return ShowWindow(w, (int)r.message);
    case remote_is_iconic: return IsIconic(w);
    case remote_foreground: return SetForegroundWindow(w);
    case remote_alive: return 1;
    }
    *ok = false;
    return 0;
}

uint64_t steady_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs on the user-interface thread: finds the window by its serial there, so no other
// thread ever holds a window record, answers the peer and closes the connection.
void answer_request(int fd, const remote_request &r)
{
    bool ok = false;
    LRESULT result = handle_request(r, &ok);
    remote_reply reply{reply_magic, ok ? 1u : 0u, (int64_t)result};
    write_all(fd, &reply, sizeof reply);
    close(fd);
    rstate().in_flight--;
}

// A request read whole: refused at once, or handed to the user-interface thread.
void dispatch_request(int fd, const remote_request &r)
{
    remote_state &s = rstate();
    bool allowed = r.magic == request_magic;
    if (allowed && (r.kind == remote_send || r.kind == remote_post))
    {
        // Only messages the program declared as plain numbers: a pointer from another process
        // means nothing here.
        // A program message without parameters carries nothing to misread, so it passes too.
        std::lock_guard<std::mutex> hold(s.lock);
        allowed = s.allowed.count(r.message) != 0 ||
                  (r.message >= WM_APP && r.message <= 0xBFFF && r.wparam == 0 && r.lparam == 0);
    }
    remote_answer answer = nullptr;
    if (allowed && r.kind == remote_send)
    {
        std::lock_guard<std::mutex> hold(s.lock);
        const auto found = s.at_once.find(r.message);
        answer = found == s.at_once.end() ? nullptr : found->second;
    }
    if (answer)
    {
        // Answered here and now, whatever the user-interface thread is doing; a window that is
        // gone answers nothing.  Under the windows' lock, which the user-interface thread takes
        // to mark a window destroyed and to drop its record: the window stays while it answers.
        remote_reply reply{reply_magic, 0u, 0};
        {
            std::lock_guard<std::recursive_mutex> hold_windows(globals().lock);
            window_record *w = find_local_by_serial(r.serial);
            if (w && !w->destroying)
                reply = {reply_magic, 1u, (int64_t)answer(w, (WPARAM)r.wparam, (LPARAM)r.lparam)};
        }
        write_all(fd, &reply, sizeof reply);
        close(fd);
        return;
    }
    if (!allowed || !s.ui_queue)
    {
        remote_reply reply{reply_magic, 0, 0};
        write_all(fd, &reply, sizeof reply);
        close(fd);
        return;
    }
    s.in_flight++;
    post_call_to_queue(s.ui_queue, [fd, r]() { answer_request(fd, r); });
}

} // namespace

namespace
{
struct peer
{
    int fd;
    uint64_t deadline;
    size_t got = 0;
    remote_request request{};
};
} // namespace

namespace
{

// Reads what the peer sent; true when the peer is done with (request dispatched, or closed).
bool read_peer(peer &p)
{
    while (p.got < sizeof p.request)
    {
        ssize_t n = recv(p.fd, (char *)&p.request + p.got, sizeof p.request - p.got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0)
        {
            close(p.fd);
            return true;
        }
        p.got += (size_t)n;
    }
    dispatch_request(p.fd, p.request);
    return true;
}

// The listener's one thread: accepts peers of the same user, reads each request without
// blocking, drops peers that send nothing within the idle time, and keeps listening through
// accept failures (out of descriptors, say), trying again after a growing pause.
void listen_loop(int listen_fd)
{
    remote_state &s = rstate();
    std::vector<peer> peers;
    uint64_t retry_at = 0, pause = 0;
    while (true)
    {
        uint64_t now = steady_ms();
        std::vector<pollfd> fds;
        bool accepting = now >= retry_at;
        fds.push_back(pollfd{listen_fd, (short)(accepting ? POLLIN : 0), 0});
        int wait = -1;
        if (!accepting)
            wait = (int)(retry_at - now);
        for (const peer &p : peers)
        {
            fds.push_back(pollfd{p.fd, POLLIN, 0});
            int left = p.deadline > now ? (int)(p.deadline - now) : 0;
            wait = wait < 0 ? left : std::min(wait, left);
        }
        if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
            return;
        now = steady_ms();
        std::vector<peer> kept;
        for (size_t i = 0; i < peers.size(); i++)
        {
            peer &p = peers[i];
            if (fds[i + 1].revents && read_peer(p))
                continue;
            if (now >= p.deadline)
            {
                close(p.fd);
                continue;
            }
            kept.push_back(p);
        }
        peers.swap(kept);
        if (!accepting || !(fds[0].revents & POLLIN))
            continue;
        while (true)
        {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
            {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                {
                    s.accept_failures++;
                    pause = std::min<uint64_t>(std::max<uint64_t>(pause * 2, 50), 2000);
                    retry_at = now + pause;
                }
                break;
            }
            pause = 0;
            if (!peer_is_same_user(fd))
            {
                close(fd);
                continue;
            }
            if (peers.size() + (size_t)std::max(0, s.in_flight.load()) >= max_peers)
            {
                if (peers.empty())
                {
                    close(fd);
                    continue;
                }
                close(peers.front().fd);
                peers.erase(peers.begin());
            }
            peers.push_back(peer{fd, now + s.idle_ms.load()});
        }
    }
}

} // namespace

void set_remote_idle_timeout(DWORD ms)
{
    rstate().idle_ms = ms;
}

uint64_t remote_accept_failures()
{
    return rstate().accept_failures.load();
}

namespace
{

void remove_own_files()
{
    remote_state &s = rstate();
    if (!s.list_path.empty())
        unlink(s.list_path.c_str());
    if (!s.socket_path.empty())
        unlink(s.socket_path.c_str());
}

bool start_listening(const std::string &folder)
{
    remote_state &s = rstate();
    if (s.listening)
        return true;
    remove_stale_instance_files();
    std::string path = folder + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str()); // left by an earlier process with the same id
    if (bind(fd, (sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 16) != 0)
    {
        close(fd);
        return false;
    }
    s.listen_fd = fd;
    s.socket_path = path;
    s.ui_queue = get_thread_queue();
    try
    {
        std::thread(listen_loop, fd).detach();
    }
    catch (const std::system_error &)
    {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    s.listening = true;
    std::atexit(remove_own_files);
    return true;
}

} // namespace

void publish_top_level_windows()
{
    std::string folder = get_runtime_folder();
    if (folder.empty())
        return;
    std::ostringstream list;
    for (window_record *t : globals().top_levels)
    {
        if (t->destroying || t->owner || !t->window_class)
            continue;
        list << t->serial << ' ' << utf16_to_utf8(t->window_class->name) << '\n';
    }
    std::string text = list.str();
    remote_state &s = rstate();
    std::string path = folder + "/" + std::to_string(getpid()) + ".windows";
    if (text.empty())
    {
        if (!s.list_path.empty())
            unlink(s.list_path.c_str());
        return;
    }
    if (!start_listening(folder))
        return;
    s.list_path = path;
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // The list replaces the old one only once it is whole on disk.
    bool failed = write(fd, text.data(), text.size()) != (ssize_t)text.size();
    failed |= fsync(fd) != 0;
    failed |= close(fd) != 0;
    if (failed || rename(temp.c_str(), path.c_str()) != 0)
        unlink(temp.c_str());
}

namespace
{

bool equal_names_ascii_case(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

window_record *get_proxy(int pid, uint64_t serial)
{
    remote_state &s = rstate();
    std::lock_guard<std::mutex> hold(s.lock);
    for (window_record *p : s.proxies)
    {
        if (p->remote_pid == pid && p->remote_serial == serial)
            return p;
    }
    window_record *p = new window_record;
    p->remote = true;
    p->remote_pid = pid;
    p->remote_serial = serial;
    p->style = WS_VISIBLE;
    p->queue = get_thread_queue();
    s.proxies.push_back(p);
    window_globals &g = globals();
    std::lock_guard<std::recursive_mutex> hold_live(g.lock);
    g.live.insert(p);
    return p;
}

} // namespace

namespace
{

// The process id that names a file "<pid><suffix>"; 0 when the name is not of that form.
int pid_of_instance_file(const std::string &name, const std::string &suffix)
{
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return 0;
    return std::atoi(digits.c_str());
}

bool is_dead_process(int pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void remove_stale_instance_files()
{
    std::string folder = get_runtime_folder();
    if (folder.empty())
        return;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent *e = readdir(dir))
        for (const char *suffix : {".windows", ".sock", ".windows.new"})
        {
            int pid = pid_of_instance_file(e->d_name, suffix);
            if (pid > 0 && pid != getpid() && is_dead_process(pid))
                stale.push_back(folder + "/" + e->d_name);
        }
    closedir(dir);
    for (const std::string &path : stale)
        unlink(path.c_str());
}

HWND find_remote_window(const std::u16string &class_name)
{
    std::string folder = get_runtime_folder();
    if (folder.empty())
        return nullptr;
    std::string wanted = utf16_to_utf8(class_name);
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return nullptr;
    int self = getpid();
    HWND found = nullptr;
    while (dirent *e = readdir(dir))
    {
        std::string name = e->d_name;
        int pid = pid_of_instance_file(name, ".windows");
        if (pid <= 0 || pid == self)
            continue;
        if (is_dead_process(pid))
        {
            // Left by a process that ended without cleaning up.
            unlink((folder + "/" + name).c_str());
            unlink((folder + "/" + std::to_string(pid) + ".sock").c_str());
            continue;
        }
        std::ifstream in(folder + "/" + name);
        std::string line;
        while (!found && std::getline(in, line))
        {
            size_t blank = line.find(' ');
            if (blank == std::string::npos)
                continue;
            if (!equal_names_ascii_case(line.substr(blank + 1), wanted))
                continue;
            uint64_t serial = std::strtoull(line.substr(0, blank).c_str(), nullptr, 10);
            found = get_proxy(pid, serial);
        }
        if (found)
            break;
    }
    closedir(dir);
    return found;
}

LRESULT remote_call(window_record *w, int kind, UINT message, WPARAM wparam, LPARAM lparam, bool *failed)
{
    *failed = true;
    std::string folder = get_runtime_folder();
    if (folder.empty())
        return 0;
    std::string path = folder + "/" + std::to_string(w->remote_pid) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return 0;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    set_timeouts(fd, rstate().timeout_ms.load());
    remote_request r{request_magic, (uint32_t)kind, w->remote_serial, message, 0, (uint64_t)wparam, (int64_t)lparam};
    remote_reply reply{};
    bool ok = connect(fd, (sockaddr *)&addr, sizeof addr) == 0 && peer_is_same_user(fd) &&
              write_all(fd, &r, sizeof r) && read_all(fd, &reply, sizeof reply) && reply.magic == reply_magic &&
              reply.ok;
    if (!ok && errno == EAGAIN)
        SetLastError(ERROR_TIMEOUT);
    close(fd);
    if (!ok)
        return 0;
    *failed = false;
    return (LRESULT)reply.result;
}

void reset_remote_state()
{
    remote_state &s = rstate();
    std::lock_guard<std::mutex> hold(s.lock);
    window_globals &g = globals();
    std::lock_guard<std::recursive_mutex> hold_live(g.lock);
    for (window_record *p : s.proxies)
    {
        g.live.erase(p);
        delete p;
    }
    s.proxies.clear();
    s.allowed = {WM_NULL};
    s.at_once.clear();
}
