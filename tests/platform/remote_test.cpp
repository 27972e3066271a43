// The other-instance socket as a hostile or careless peer of the same user sees it: requests
// racing windows that die, idle connections by the hundred, a peer that never speaks, running
// out of descriptors, and the fallback runtime folder.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/win/win_internal.h"
#include "platform/win/win_shell.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/wait_until.h"

namespace
{
// The request and the answer as they travel on the socket.
struct wire_request
{
    // The fields are ordered so that no padding arises: 4 + 4 + 8 + 4 + 4 + 8 + 8 gives 40 bytes,
    // with reserved filling the gap before the 8-byte wparam. The struct can therefore go out as
    // raw memory, and a change of order or width changes the message itself.
    uint32_t magic;
    uint32_t kind;
    uint64_t serial;
    uint32_t message;
    uint32_t reserved;
    uint64_t wparam;
    int64_t lparam;
};
struct wire_reply
{
    // The answer is 16 bytes, again without padding. ok is separate from result, so a result of 0
    // can be told from a request that was not served.
    uint32_t magic;
    uint32_t ok;
    int64_t result;
};
// Requests and answers carry different marks, so bytes that merely echo a request are not taken
// for an answer in ask().
const uint32_t request_magic = 0x514D4C52, reply_magic = 0x504D4C52;

std::string own_socket()
{
    // The name holds the id of this very process, so the tests talk to the listener of their own
    // program. The path is worked out at each call and follows the environment of that moment.
    return get_runtime_folder() + "/" + std::to_string(getpid()) + ".sock";
}

// A connected client socket with a receive time limit; -1 on failure.
int connect_to(const std::string &path, int timeout_ms)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The milliseconds are split into whole seconds and microseconds: 3000 gives 3 and 0, 1500
    // gives 1 and 500000.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    // A receive that runs into this limit returns -1, while a connection closed by the other side
    // returns 0. The idle tests tell a dropped peer from a late one by that difference.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left out of the copy, so the path stays terminated
    // even when it is cut for being too long.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, (sockaddr *)&addr, sizeof addr) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; false when no whole answer came in time.
bool ask(uint64_t serial, uint32_t kind, uint32_t message, wire_reply *reply, int timeout_ms = 3000)
{
    int fd = connect_to(own_socket(), timeout_ms);
    if (fd < 0)
        return false;
    wire_request r{request_magic, kind, serial, message, 0, 0, 0};
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would end the test program. MSG_WAITALL gathers all 16 bytes; an early close or the time
    // limit gives a smaller count and so false. True says only that an answer came; whether the
    // request succeeded is in reply->ok.
    bool ok = send(fd, &r, sizeof r, MSG_NOSIGNAL) == (ssize_t)sizeof r &&
              recv(fd, reply, sizeof *reply, MSG_WAITALL) == (ssize_t)sizeof *reply && reply->magic == reply_magic;
    close(fd);
    return ok;
}

// Requests name a window by its serial, not by its handle. A handle without a record gives 0.
uint64_t serial_of(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    return w ? w->serial : 0;
}

class remote : public window_test
{
protected:
    void SetUp() override
    {
        window_test::SetUp();
        frame = make_top();
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(get_runtime_folder().empty());
    }

    void TearDown() override
    {
        // Puts 5000 ms back, because one test shortens the idle time to 150 ms and the next tests
        // would otherwise lose slow connections.
        set_remote_idle_timeout(5000);
        window_test::TearDown();
    }

    // Runs work on another thread while this one pumps, so the requests it makes are answered.
    void pump_while(const std::function<void()> &work, const std::function<void()> &each_turn = nullptr)
    {
        // Written by the worker and read by the pumping thread, hence atomic.
        std::atomic<bool> done{false};
        std::thread t(
            [&]
            {
                work();
                done = true;
            });
        wait_until(
            [&]
            {
                if (each_turn)
                    each_turn();
                // Pumping and each_turn share the calling thread, so windows changed in each_turn
                // are never changed while a message is being handled by this pump.
                pump();
                return done.load();
            },
            test_wait_seconds, std::chrono::microseconds(200));
        // Joined even when the wait ran out: the worker uses done, work and the caller's locals by
        // reference, and they must outlive it.
        t.join();
    }

    HWND frame = nullptr;
};

TEST_F(remote, requests_racing_windows_that_die_are_answered_without_touching_freed_windows)
{
    // The pumping thread stores a new serial here while the worker loads it for its next request.
    std::atomic<uint64_t> target{serial_of(frame)};
    int answered = 0, alive = 0;
    HWND victim = nullptr;
    pump_while(
        [&]
        {
            for (int i = 0; i < 600; i++)
            {
                wire_reply reply{};
                if (ask(target.load(), remote_send, WM_NULL, &reply))
                {
                    // Two counts: any whole answer raises answered, while alive grows only by the
                    // ok value, so a request for a dead window adds 0 to it.
                    answered++;
                    alive += reply.ok;
                }
            }
        },
        [&]
        {
            // Windows made and destroyed all the time, each the target while it lives.
            if (victim)
                DestroyWindow(victim);
            // Between the destruction and the store below, target still names the dead window,
            // which is the gap the requests are meant to hit.
            victim = make_top(10, 10, 50, 40);
            target = serial_of(victim);
        });
    // All 600 must be answered, found or not. At least one success shows that the loop reached
    // living windows too and did not pass on refusals alone.
    EXPECT_EQ(answered, 600);
    EXPECT_GT(alive, 0);
    wire_reply reply{};
    DestroyWindow(victim);
    // Nothing replaces target after the first pump has ended, so it still holds the serial of the
    // window just destroyed.
    uint64_t dead = target.load();
    pump_while([&] { EXPECT_TRUE(ask(dead, remote_alive, 0, &reply)); });
    EXPECT_EQ(reply.ok, 0u); // a destroyed window is not found
}

TEST_F(remote, hundreds_of_idle_peers_neither_end_the_program_nor_block_a_real_request)
{
    // The iterator's own descriptor is counted in both readings and cancels out in the difference.
    auto open_descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    // Clients and listener live in one process, so both ends of a connection count. A listener
    // that kept all 300 would add about 600 descriptors, well over the limit of 340 checked below.
    long before = open_descriptors();
    std::vector<int> idle;
    for (int i = 0; i < 300; i++)
    {
        int fd = connect_to(own_socket(), 1000);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    wire_reply reply{};
    bool answered = false;
    pump_while([&] { answered = ask(serial_of(frame), remote_is_iconic, 0, &reply); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.ok, 1u);
    // The listener holds a bounded number of them: ours plus at most a few dozen of its own.
    EXPECT_LT(open_descriptors() - before, 300 + 40);
    for (int fd : idle)
        close(fd);
}

TEST_F(remote, a_peer_that_sends_nothing_is_dropped_after_the_idle_time)
{
    // A peer keeps the idle time it came under: one that came while it was long outlasts one
    // that came after it was made short.
    set_remote_idle_timeout(DWORD(test_wait_seconds) * 1000 * 10);
    const int patient = connect_to(own_socket(), test_wait_seconds * 1000);
    ASSERT_GE(patient, 0);
    // Connections are accepted in turn: a later one answered means the first was taken.
    wire_reply reply{};
    bool answered = false;
    pump_while([&] { answered = ask(serial_of(frame), remote_alive, 0, &reply); });
    ASSERT_TRUE(answered);
    set_remote_idle_timeout(150);
    int fd = connect_to(own_socket(), test_wait_seconds * 1000);
    ASSERT_GE(fd, 0);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0); // closed by the listener, not the receive time limit
    close(fd);
    // A poll with no waiting time reports the state of this moment. POLLRDHUP would show a closed
    // peer and POLLIN any data, so 0 means the connection is still open and silent.
    pollfd still{patient, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(poll(&still, 1, 0), 0) << "the peer of the long idle time was dropped too";
    close(patient);
    // Half a request and then silence: dropped the same way.
    fd = connect_to(own_socket(), test_wait_seconds * 1000);
    ASSERT_GE(fd, 0);
    wire_request r{request_magic, remote_alive, serial_of(frame), 0, 0, 0, 0};
    // Sends 20 of the 40 bytes, a beginning that is valid as far as it goes.
    ASSERT_EQ(send(fd, &r, sizeof r / 2, MSG_NOSIGNAL), (ssize_t)(sizeof r / 2));
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
}

TEST_F(remote, the_listener_keeps_listening_after_running_out_of_descriptors)
{
    wire_reply reply{};
    pump_while([&] { ASSERT_TRUE(ask(serial_of(frame), remote_alive, 0, &reply)); });
    // Read after a request has been answered, so the listener is known to run and later failures
    // can be told from earlier ones.
    uint64_t failures = remote_accept_failures();
    // With every descriptor number below the limit in use, the listener cannot accept.
    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This socket must exist before the limit drops, since no new descriptor can be had
    // afterwards.
    ASSERT_GE(client, 0);
    // dup returns the lowest free number, so all numbers below it are in use; closing it again
    // makes it the next one to be given out.
    int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    // The limit is one above the highest number allowed. With 12 as the lowest free number, 0 to
    // 11 remain allowed and all are taken. Only the soft limit changes, so the old value can be
    // put back without privileges.
    tight.rlim_cur = (rlim_t)lowest_free;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = own_socket();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The connection completes in the listener's queue before it is accepted, so it succeeds
    // although the accept fails.
    bool connected = connect(client, (sockaddr *)&addr, sizeof addr) == 0;
    wait_until([&] { return remote_accept_failures() != failures; });
    // Must come before the next ask(), which needs a descriptor for its own socket.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(connected);
    EXPECT_GT(remote_accept_failures(), failures);
    close(client);
    bool answered = false;
    pump_while([&] { answered = ask(serial_of(frame), remote_alive, 0, &reply, 5000); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(reply.ok, 1u);
}

TEST(runtime_folder, is_used_only_when_private_to_the_user)
{
    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    std::string base = std::string(out ? out : "/tmp") + "/runtime_folder_" + std::to_string(getpid());
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    // The mode given at creation is reduced by the process's umask; chmod sets it exactly.
    chmod(base.c_str(), 0700);
    auto folder = [&](const char *name, mode_t mode)
    {
        std::string path = base + "/" + name;
        mkdir(path.c_str(), 0700);
        chmod(path.c_str(), mode);
        return path;
    };
    std::string private_folder = folder("private", 0700);
    // The link leads to a folder that is accepted by its own name, so a refusal can only be due to
    // the link.
    symlink(private_folder.c_str(), (base + "/link").c_str());
    std::ofstream(base + "/file") << "x";
    folder("open", 0755);
    // Giving a folder to another user needs root, so that case is left out in ordinary runs.
    bool root = getuid() == 0;
    if (root)
        chown(folder("foreign", 0700).c_str(), 65534, 65534);
    std::string xdg_private = folder("xdg", 0700), xdg_open = folder("xdg_open", 0755);
    // An accepted xdg folder wins and gets "/lumora" added; a relative or open one is passed over
    // for the fallback, which is used under its own name. The order shows in the seventh case,
    // where a private xdg is taken although the fallback is open to others.
    struct folder_case
    {
        std::string xdg;
        std::string fallback;
        std::string expected; // empty: refused
        const char *reason;
    } cases[] = {
        {"", base + "/fresh", base + "/fresh", ""},
        {"", private_folder, private_folder, ""},
        {"", base + "/link", "", "is a link"},
        {"", base + "/file", "", "is not a folder"},
        {"", base + "/open", "", "open to other users"},
        {"", base + "/missing/deeper", "", "cannot be created"},
        {xdg_private, base + "/open", xdg_private + "/lumora", ""},
        {xdg_open, private_folder, private_folder, ""},
        {"relative", private_folder, private_folder, ""},
    };
    for (const folder_case &c : cases)
    {
        SCOPED_TRACE(c.fallback + " under " + c.xdg);
        std::string why;
        std::string got = runtime_folder_for(c.xdg.empty() ? nullptr : c.xdg.c_str(), c.fallback, &why);
        EXPECT_EQ(got, c.expected);
        if (c.expected.empty())
        {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
        struct stat st;
        // lstat looks at the path itself and would not follow a link to some other folder's mode.
        if (!got.empty() && lstat(got.c_str(), &st) == 0)
        {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    if (root)
    {
        std::string why;
        EXPECT_EQ(runtime_folder_for(nullptr, base + "/foreign", &why), "");
        EXPECT_NE(why.find("another user"), std::string::npos);
    }
    std::filesystem::remove_all(base);
}
} // namespace

namespace
{
// Sets an environment variable (null: unsets it) for as long as it lives.
struct environment_setting
{
    // The old value is copied because the pointer from getenv may not survive a setenv. had keeps
    // "unset" apart from "set to nothing", which old alone cannot.
    std::string name, old;
    bool had;
    environment_setting(const char *n, const char *value) : name(n)
    {
        const char *v = std::getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~environment_setting()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};
} // namespace

TEST(runtime_folder, without_xdg_runtime_dir_it_is_in_the_users_own_cache_never_a_shared_name)
{
    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    std::string home = std::string(out ? out : "/tmp") + "/runtime_home_" + std::to_string(getpid());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    {
        environment_setting runtime("XDG_RUNTIME_DIR", nullptr), cache("XDG_CACHE_HOME", nullptr),
            home_variable("HOME", home.c_str());
        EXPECT_EQ(get_runtime_folder(), home + "/.cache/lumora");
        // Lies over the earlier setting of the same name. Destruction runs backwards, so this one
        // restores "unset" first and cache then restores the value from before the test.
        environment_setting own_cache("XDG_CACHE_HOME", (home + "/own cache").c_str());
        EXPECT_EQ(get_runtime_folder(), home + "/own cache/lumora");
    }
    struct stat st;
    ASSERT_EQ(lstat((home + "/.cache/lumora").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(home);
}

TEST(runtime_folder, files_of_dead_copies_go_and_those_of_live_ones_stay)
{
    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    std::string base = std::string(out ? out : "/tmp") + "/runtime_stale_" + std::to_string(getpid());
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    chmod(base.c_str(), 0700);
    environment_setting runtime("XDG_RUNTIME_DIR", base.c_str());
    // The call also creates the folder, which the files below need.
    const std::string folder = get_runtime_folder();
    ASSERT_EQ(folder, base + "/lumora");
    // A process that has ended: its id is free (until reused, which a test cannot avoid).
    pid_t dead = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is waited for, an ended child still holds its process id and would look alive.
    waitpid(dead, nullptr, 0);
    // The parent serves as a live process other than this one.
    const std::string live = std::to_string(getppid()), gone = std::to_string(dead);
    for (const std::string &name :
         std::vector<std::string>{gone + ".sock", gone + ".windows", gone + ".windows.new", live + ".sock",
                                  live + ".windows", "Lumora.mutex.lock", "notes.windows"})
        std::ofstream(folder + "/" + name) << "x";
    // Of the seven files the three that start with the dead id must go. The last two names do not
    // start with a process id and stay, although one has the same ending as a removed file.
    remove_stale_instance_files();
    std::set<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{live + ".sock", live + ".windows", "Lumora.mutex.lock", "notes.windows"}));
    std::filesystem::remove_all(base);
}
