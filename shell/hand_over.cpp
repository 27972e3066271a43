#include "shell/hand_over.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/args.h"
#include "foundation/current_folder.h"
#include "foundation/file_errors.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/processes.h"
#include "foundation/strings.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_dialog.h"
#include "scripts/script_state.h"
#include "shell/frame.h"
#include "shell/frame_state.h"
#include "shell/hand_over_files.h"
#include "shell/startup.h"

namespace
{

// The answers of second_instance_message; 0 is what a call that was not answered gives.
constexpr LRESULT reply_taken = 1, reply_offer_again = 2, reply_unreadable = 3;

// Deletes the file and says whether this call did: of two processes racing for a hand-over
// file, exactly one takes it.
bool delete_if_first(const char16_t *path)
{
    std::error_code error;
    return std::filesystem::remove(utf16_to_utf8(path), error);
}

// The hand-over file holds the line as UTF-16LE, two bytes a character.
std::string line_to_bytes(std::u16string_view line)
{
    std::string bytes(2 * line.size(), '\0');
    for (size_t i = 0; i < line.size(); i++)
    {
        bytes[2 * i] = char(line[i] & 0xFF);
        bytes[2 * i + 1] = char(line[i] >> 8);
    }
    return bytes;
}

// An odd last byte is no character.
std::u16string bytes_to_line(const std::string &bytes)
{
    std::u16string line(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < line.size(); i++)
        line[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return line;
}

// A command line is at most 32768 characters: its file, UTF-16 and ended, fits well within this.
const size_t hand_over_file_limit = size_t(1) << 20;

// The one-copy lock for this process when no other copy holds it (*mutex null where none can
// be had); false when another copy holds it.
bool try_one_copy_lock(HANDLE *mutex)
{
    *mutex = CreateMutexW(nullptr, FALSE, u"Lumora.mutex");
    if (!*mutex || GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    CloseHandle(*mutex);
    *mutex = nullptr;
    return false;
}

// Whether a copy holds the one-copy lock.
bool is_lock_held()
{
    HANDLE probe = nullptr;
    const bool free = try_one_copy_lock(&probe);
    if (probe)
        CloseHandle(probe);
    return !free;
}

// ---- the sender's files, removed when it is interrupted or terminated while it waits: a line
// whose sender is gone leaves nothing behind ----

char sender_files[2][4 * path_buffer_size];

void remove_sender_files_and_end(int signal_number)
{
    for (const char *path : sender_files)
        if (path[0])
            unlink(path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

struct sender_files_guard
{
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before[3] = {};

    sender_files_guard(const char16_t *hand_over, const char16_t *result)
    {
        int i = 0;
        for (const char16_t *path : {hand_over, result})
            std::snprintf(sender_files[i++], sizeof sender_files[0], "%s", path ? utf16_to_utf8(path).c_str() : "");
        struct sigaction remove{};
        remove.sa_handler = remove_sender_files_and_end;
        sigemptyset(&remove.sa_mask);
        for (int s = 0; s < 3; s++)
        {
            sigaction(signals[s], nullptr, &before[s]);
            // A signal ignored (a job started with nohup) stays so.
            if (before[s].sa_handler != SIG_IGN)
                sigaction(signals[s], &remove, nullptr);
        }
    }
    ~sender_files_guard()
    {
        for (int s = 0; s < 3; s++)
            sigaction(signals[s], &before[s], nullptr);
        sender_files[0][0] = sender_files[1][0] = 0;
    }
};

// ---- the running copy's queue.  Lines are taken on the thread that answers other copies and
// acted on by the frame's loop: the lock guards what both see ----

struct handed_over_line
{
    uint32_t sender;
    uint64_t sender_start;
    std::u16string text;
    // An unattended line: its sender waits to hear how it went.
    bool report_back;
};

std::mutex hand_over_lock;
std::deque<handed_over_line> handed_over_lines;
// From when the frame is up, before its own command line, until closing begins.
bool taking_lines = false;
// A sender asked for the frame to come forward.
bool come_forward_asked = false;
// While a line is acted on, another waits with its sender.
bool acting_on_hand_over = false;

// The whole hand-over file as text; its reading.
private_read read_hand_over_file(const char16_t *path, std::u16string *text)
{
    std::string bytes;
    const private_read read = read_private_file(path, hand_over_file_limit, &bytes);
    if (read != private_read::ok)
        return read;
    *text = bytes_to_line(bytes);
    // Up to its end: what follows a NUL is no part of the line.
    text->resize(std::char_traits<char16_t>::length(text->c_str()));
    return text->empty() ? private_read::wrong_kind_or_size : private_read::ok;
}

void remove_hand_over_files(uint32_t sender)
{
    char16_t path[path_buffer_size];
    if (!get_hand_over_path(sender, path))
        delete_if_first(path);
    if (!get_hand_over_result_path(sender, path))
        delete_if_first(path);
}

// The running copy's side of an unattended line: that it started, or how it went and what it
// reported, for the sender to end with, or that it was given back.
void write_hand_over_result(const handed_over_line &line, hand_over_answer answer, std::string reports)
{
    // A sender that is gone waits for nothing; its file would only stay behind.
    remove_stale_hand_over_files();
    if (!is_same_process_running(line.sender, line.sender_start))
        return;
    const std::string cut = "\n(the rest of the reports is left out)\n";
    if (reports.size() > hand_over_result_limit - 64)
        reports = reports.substr(0, hand_over_result_limit - 64 - cut.size()) + cut;
    char16_t path[path_buffer_size];
    clear_file_error();
    if (get_hand_over_result_path(line.sender, path) ||
        write_private_file(path, format_hand_over_result(answer, reports)))
        std::fprintf(stderr, "Lumora: cannot tell process %u how its command line went: %s\n", line.sender,
                     utf16_to_utf8(get_last_file_error().c_str()).c_str());
    // Ended while the file was written: nobody takes it.
    else if (!is_same_process_running(line.sender, line.sender_start))
        delete_if_first(path);
}

void raise_frame(HWND frame)
{
    if (IsIconic(frame))
    {
        ShowWindow(frame, SW_RESTORE);
        UpdateWindow(frame);
    }
    SetForegroundWindow(frame);
}

// On the frame's thread: brings the frame forward once for the senders that asked since.
void come_forward(HWND frame)
{
    bool asked;
    {
        const std::lock_guard<std::mutex> hold(hand_over_lock);
        asked = come_forward_asked;
        come_forward_asked = false;
    }
    if (asked && frame && IsWindow(frame) && !frame_shutting_down)
        raise_frame(frame);
}

// On any thread: the frame is asked, by a message to its own loop, to come forward.
void ask_to_come_forward(HWND frame)
{
    {
        const std::lock_guard<std::mutex> hold(hand_over_lock);
        come_forward_asked = true;
    }
    PostMessageW(frame, second_instance_message, 0, 0);
}

// On any thread: takes a sender's line from its file into the queue.
LRESULT take_line(HWND frame, uint32_t sender, uint64_t sender_start)
{
    {
        const std::lock_guard<std::mutex> hold(hand_over_lock);
        // Starting, the line stays with its sender, who offers it again: a start-up that ends
        // (an unattended run) drops nothing; closing, the sender runs it once this copy is gone.
        if (!taking_lines)
            return reply_offer_again;
        char16_t path[path_buffer_size];
        std::u16string text;
        if (get_hand_over_path(sender, path))
            return reply_offer_again;
        switch (read_hand_over_file(path, &text))
        {
        case private_read::ok: break;
        // Taken back by its sender, whose answer came too late: it offers the line again.
        case private_read::missing: return reply_offer_again;
        case private_read::wrong_kind_or_size: return reply_unreadable;
        }
        if (!delete_if_first(path))
            return reply_offer_again;
        const bool report_back = is_unattended_line(text.c_str());
        handed_over_lines.push_back({sender, sender_start, std::move(text), report_back});
    }
    // The message also wakes the frame's loop, which acts on the line once the frame is free.
    ask_to_come_forward(frame);
    return reply_taken;
}

LRESULT answer_at_once(HWND frame, WPARAM wparam, LPARAM lparam)
{
    if (wparam == 0)
    {
        ask_to_come_forward(frame);
        return reply_taken;
    }
    return take_line(frame, uint32_t(wparam), uint64_t(lparam));
}

void act_on_handed_over_line(const handed_over_line &line)
{
    // A sender stopped while its line waited: nobody waits for the work.
    if (line.report_back && !is_same_process_running(line.sender, line.sender_start))
    {
        remove_hand_over_files(line.sender);
        return;
    }
    // An unattended line's sender ends as the line went, so its images open now, not later from
    // the queue, and what it reports goes back to it.
    const int failures_before = get_unattended_failures();
    if (line.report_back)
    {
        write_hand_over_result(line, hand_over_answer::started, "");
        keep_unattended_transcript(true);
    }
    acting_on_hand_over = true;
    handing_over = !line.report_back;
    const bool exiting = exit_when_done;
    const bool failed = open_command_line_files(line.text.c_str());
    handing_over = false;
    acting_on_hand_over = false;
    if (line.report_back)
    {
        write_hand_over_result(line,
                               failed || get_unattended_failures() > failures_before ? hand_over_answer::failed
                                                                                     : hand_over_answer::succeeded,
                               take_unattended_transcript());
        keep_unattended_transcript(false);
    }
    if (exit_when_done && frame_window)
        CloseWindow(frame_window);
    // The word minimizes the frame and no more: how this copy ends stays its own.
    exit_when_done = exiting;
}

// Starts this program anew with the line's arguments, its names already whole.  It waits for
// the lock this copy holds until this copy is gone.
void start_copy_for_line(const std::u16string &text)
{
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    arg_list args;
    split_args(&args, text.c_str());
    std::vector<std::string> words = {length > 0 ? std::string(program, size_t(length)) : "lumora"};
    for (int i = 0; i < args.count; i++)
        words.push_back(utf16_to_utf8(args.tokens[i]));
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Of its own session: it outlives this copy and no signal to this one reaches it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    // The program this process runs, even where its file was replaced since.
    const int error = posix_spawn(&child, "/proc/self/exe", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error)
        std::fprintf(stderr, "Lumora: cannot start a copy for the command line handed over: %s: %s\n",
                     utf16_to_utf8(text).c_str(), std::strerror(error));
}

// Why a name of the line is not whole: the working folder it is taken from cannot be had, or
// the whole name would not fit.
std::string why_not_whole()
{
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder))
        return std::string("the working folder cannot be had (") + std::strerror(errno) + ")";
    return "its full name would be over " + std::to_string(max_path_length) + " characters";
}

// A relative name left on the line could not be made whole: the running copy would take it
// from its own working folder.  Said on the standard error stream.
bool refuse_names_not_whole(const char16_t *command_line)
{
    arg_list args;
    split_args(&args, command_line);
    for (int i = 0; i < args.count; i++)
    {
        const char16_t *token = args.tokens[i];
        if (!token[0] || token[0] == u'/' || is_same_text_nocase(token, u"exit_when_done"))
            continue;
        std::fprintf(stderr, "Lumora: %s cannot be handed to the running copy: %s.\n", utf16_to_utf8(token).c_str(),
                     why_not_whole().c_str());
        return true;
    }
    return false;
}

} // namespace

bool is_unattended_line(const char16_t *command_line)
{
    arg_list args;
    split_args(&args, command_line);
    for (int i = 0; i < args.count; i++)
    {
        if (is_same_text_nocase(args.tokens[i], u"exit_when_done"))
            return true;
    }
    return false;
}

std::u16string make_paths_absolute(const char16_t *command_line)
{
    arg_list args;
    split_args(&args, command_line);
    std::u16string line;
    for (int i = 0; i < args.count; i++)
    {
        const char16_t *token = args.tokens[i];
        char16_t full[path_buffer_size];
        // A name too long to be made whole stays as it is, and fails as it would have.
        const bool kept = !token[0] || is_same_text_nocase(token, u"exit_when_done") || make_absolute_path(token, full);
        append_command_line_token(&line, kept ? token : full);
    }
    return line;
}

// ---- the sender's side ----

hand_over_offer hand_over_command_line(HWND frame, const char16_t *command_line, uint32_t sender)
{
    if (!command_line || !command_line[0])
    {
        SendMessageW(frame, second_instance_message, 0, 0);
        return hand_over_offer::taken;
    }
    if (refuse_names_not_whole(command_line))
        return hand_over_offer::failed;
    char16_t path[path_buffer_size], result[path_buffer_size];
    if (get_hand_over_path(sender, path) || get_hand_over_result_path(sender, result))
    {
        std::fprintf(stderr, "Lumora: the hand-over file's name does not fit in %d characters.\n", max_path_length);
        return hand_over_offer::failed;
    }
    // Ended by a NUL, which the reader stops at.
    const std::string data = line_to_bytes(std::u16string_view(command_line, get_text_length(command_line) + 1));
    const sender_files_guard guard(path, result);
    // What a process of the same number was told is no answer for this one.
    if (clear_hand_over_name(result))
    {
        std::fprintf(stderr, "Lumora: cannot remove %s: %s\n", utf16_to_utf8(result).c_str(), std::strerror(errno));
        return hand_over_offer::failed;
    }
    clear_file_error();
    if (write_private_file(path, data))
    {
        std::fprintf(stderr, "Lumora: cannot write the hand-over file %s: %s\n", utf16_to_utf8(path).c_str(),
                     utf16_to_utf8(get_last_file_error().c_str()).c_str());
        return hand_over_offer::failed;
    }
    // The start time tells the running copy whether the sender is still this process.
    const LRESULT reply = SendMessageW(frame, second_instance_message, sender, (LPARAM)get_process_start(sender));
    // The running copy deletes the file as it takes the line.  A file still here was not taken;
    // taking it back keeps an answer that comes late from acting on it as well.
    if (!delete_if_first(path))
        return hand_over_offer::taken;
    if (reply == reply_unreadable)
    {
        std::fprintf(stderr, "Lumora: the running copy cannot read the hand-over file %s.\n",
                     utf16_to_utf8(path).c_str());
        return hand_over_offer::failed;
    }
    return reply == reply_offer_again ? hand_over_offer::later : hand_over_offer::unanswered;
}

int wait_for_hand_over_result(uint32_t sender, int note_after_ms)
{
    char16_t path[path_buffer_size];
    if (get_hand_over_result_path(sender, path))
        return 1;
    const sender_files_guard guard(nullptr, path);
    const auto note_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(note_after_ms);
    bool noted = false, started = false;
    int pause_ms = 20;
    while (true)
    {
        // Asked before the file is looked for: a copy that told and then ended is heard.
        const bool gone = !is_lock_held();
        // Written aside and renamed: a file that is there is whole.
        std::string bytes;
        const private_read read = read_private_file(path, hand_over_result_limit, &bytes);
        if (read == private_read::wrong_kind_or_size)
        {
            delete_if_first(path);
            std::fprintf(stderr, "Lumora: the running copy's answer cannot be read (not a plain file, or over %zu "
                                 "bytes).\n",
                         hand_over_result_limit);
            return 1;
        }
        if (read == private_read::ok)
        {
            std::string reports;
            const hand_over_answer answer = parse_hand_over_result(bytes.data(), bytes.size(), &reports);
            started = answer == hand_over_answer::started;
            if (!started)
            {
                delete_if_first(path);
                if (answer == hand_over_answer::not_taken)
                    return hand_over_given_back;
                // The running copy's reports are this run's own.
                std::fputs(reports.c_str(), stderr);
                if (answer == hand_over_answer::unknown)
                {
                    std::fprintf(stderr, "Lumora: the running copy's answer does not say how the command line "
                                         "went.\n");
                    return 1;
                }
                return answer == hand_over_answer::succeeded ? 0 : 2;
            }
        }
        // The lock goes with the copy that held it.
        if (gone)
        {
            std::fprintf(stderr, "Lumora: the running copy ended before it told how the command line went.\n");
            return 1;
        }
        // The work takes as long as it takes, a person's answers included: what holds it is said.
        if (!noted && std::chrono::steady_clock::now() >= note_at)
        {
            if (started)
                std::fprintf(stderr, "Lumora: waiting for the running copy to finish this command line and tell "
                                     "how it went.\n");
            else
                std::fprintf(stderr, "Lumora: waiting for the running copy to do this command line and tell how "
                                     "it went; it starts once its window is free (no box, dialog, menu, batch, "
                                     "script, transformation window or run underway).\n");
            noted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(pause_ms * 2, 500);
    }
}

instance_start claim_single_instance(const char16_t *command_line, HANDLE *mutex, int limit_ms, int note_after_ms)
{
    const auto begun = std::chrono::steady_clock::now();
    auto heard = begun;
    bool noted = false;
    int pause_ms = 20;
    while (true)
    {
        // The lock is asked for again on every round: a copy that ends before it took the line
        // leaves the program to this one.
        if (try_one_copy_lock(mutex))
            return instance_start::first;
        // No frame yet while the other copy starts.
        if (HWND frame = FindWindowW(frame_class_name, nullptr))
        {
            switch (hand_over_command_line(frame, command_line, (uint32_t)getpid()))
            {
            case hand_over_offer::taken: return instance_start::handed_over;
            case hand_over_offer::failed: return instance_start::failed;
            // However long the other copy takes to start or close, it answers: no line is lost
            // to a limit that a long run could reach.
            case hand_over_offer::later: heard = std::chrono::steady_clock::now(); break;
            case hand_over_offer::unanswered: break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - heard >= std::chrono::milliseconds(limit_ms))
        {
            std::fprintf(stderr, "Lumora: the running copy does not answer, and the command line was not handed "
                                 "over: %s\n",
                         utf16_to_utf8(command_line).c_str());
            return instance_start::failed;
        }
        if (!noted && now - begun >= std::chrono::milliseconds(note_after_ms))
        {
            std::fprintf(stderr, "Lumora: waiting for the running copy to take the command line; it takes none "
                                 "while it starts or closes, and should it close first this copy runs the line "
                                 "itself.\n");
            noted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(pause_ms * 2, 500);
    }
}

// ---- the running copy's side ----

void answer_second_copies_at_once()
{
    answer_remote_message_at_once(second_instance_message, answer_at_once);
}

LRESULT take_handed_over_line(HWND frame, uint32_t sender, uint64_t sender_start)
{
    // The frame's own loop, asked to come forward.
    if (sender == 0)
    {
        come_forward(frame);
        return 0;
    }
    return take_line(frame, sender, sender_start);
}

bool take_handed_over_lines(bool on)
{
    const std::lock_guard<std::mutex> hold(hand_over_lock);
    const bool was = taking_lines;
    taking_lines = on;
    return was;
}

void give_back_handed_over_lines()
{
    std::deque<handed_over_line> left;
    {
        const std::lock_guard<std::mutex> hold(hand_over_lock);
        taking_lines = false;
        come_forward_asked = false;
        left.swap(handed_over_lines);
    }
    // An unattended line's sender offers it again and runs it itself once this copy is gone; a
    // plain line's sender has ended, so a copy of its own runs it.
    for (const handed_over_line &line : left)
        if (line.report_back)
            write_hand_over_result(line, hand_over_answer::not_taken, "");
        else
            start_copy_for_line(line.text);
}

bool is_frame_free_for_line()
{
    if (!frame_window || frame_shutting_down || acting_on_hand_over || is_frame_busy() || is_run_underway() ||
        script_state.script_running)
        return false;
    const std::lock_guard<std::mutex> hold(hand_over_lock);
    return taking_lines;
}

void act_on_handed_over_lines()
{
    // Before any line: one that minimizes the frame has the last word.
    come_forward(frame_window);
    while (is_frame_free_for_line())
    {
        handed_over_line line;
        {
            const std::lock_guard<std::mutex> hold(hand_over_lock);
            if (handed_over_lines.empty())
                return;
            line = std::move(handed_over_lines.front());
            handed_over_lines.pop_front();
        }
        act_on_handed_over_line(line);
    }
}

int count_handed_over_lines()
{
    const std::lock_guard<std::mutex> hold(hand_over_lock);
    return int(handed_over_lines.size());
}
