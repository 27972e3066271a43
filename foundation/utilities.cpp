/*
 * Draws random numbers, reads modifier keys and the local clock, tests and clips 2-D geometry, and
 * checks the size of a request against available memory. Both draw functions advance one shared
 * state, so each draw changes what the other returns next; saving and restoring that state replays
 * a sequence. Before a run, the state comes from a hook if one is set, otherwise from the time of
 * day.
 */
#include "foundation/utilities.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

#include "foundation/memory_check.h"
#include "foundation/preferences.h"
#include "platform/win/win_input.h"

namespace
{

constexpr int32_t random_modulus = 2147483647; // 2^31 - 1
constexpr int32_t random_multiplier = 41358;
constexpr int32_t schrage_q = 51924; // modulus / multiplier
constexpr int32_t schrage_r = 10855; // modulus % multiplier
constexpr int32_t initial_seed = 1234567;

std::atomic<int32_t> random_state{initial_seed};

// Computes s * 41358 mod 2^31 - 1 by Schrage's method, without needing 64 bits: for s from 0 to
// the modulus - 1, both products stay below 2^31. The difference may be negative, and adding the
// modulus once then corrects it. For s = 51924 it is 0 - 10855, which gives 2147472792.
int32_t lehmer_step(int32_t s)
{
    const int32_t t = random_multiplier * (s % schrage_q) - schrage_r * (s / schrage_q);
    return t < 0 ? t + random_modulus : t;
}

int32_t next_random_state()
{
    const int32_t t = lehmer_step(random_state.load(std::memory_order_relaxed));
    random_state.store(t, std::memory_order_relaxed);
    return t;
}

bool is_key_down(int virtual_key)
{
    // The high bit of the result means "down" and makes it negative; a key that is merely toggled
    // on gives 1.
    return GetKeyState(virtual_key) < 0;
}

} // namespace

int32_t next_random_seed(int32_t seed)
{
    return lehmer_step(seed);
}

int get_random_int()
{
    return next_random_state();
}

double get_random_unit()
{
    return next_random_state() * (1.0 / 2147483648.0);
}

void reset_random_seed()
{
    random_state.store(initial_seed, std::memory_order_relaxed);
}

int32_t get_random_state()
{
    return random_state.load(std::memory_order_relaxed);
}

void set_random_state(int32_t state)
{
    random_state.store(state, std::memory_order_relaxed);
}

void reseed_random_from_time()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // Milliseconds since local midnight, below 2^27, so the XOR stirs only the low bits of the
    // state.
    int32_t ms = ((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000) + int32_t(now.tv_usec / 1000);
    int32_t s = random_state.load(std::memory_order_relaxed) ^ ms;
    // 0 and the modulus are fixed points of the generator.
    if (s <= 0 || s >= random_modulus)
        s = initial_seed;
    random_state.store(s, std::memory_order_relaxed);
}

int32_t (*random_seed_hook)() = nullptr;

void reseed_random_for_run()
{
    if (random_seed_hook)
    {
        int32_t s = random_seed_hook() % random_modulus;
        // C++ remainders keep the sign of the dividend, so a hook value of -5 becomes 2147483642.
        // Zero would stay zero for ever and is replaced.
        if (s <= 0)
            s = s == 0 ? initial_seed : s + random_modulus;
        random_state.store(s, std::memory_order_relaxed);
    }
    else
        reseed_random_from_time();
}

bool is_alt_down()
{
    return is_key_down(VK_MENU);
}

bool is_ctrl_down()
{
    return is_key_down(VK_CONTROL);
}

bool is_shift_down()
{
    return is_key_down(VK_SHIFT);
}

bool is_alt_up()
{
    return !is_alt_down();
}

bool is_ctrl_up()
{
    return !is_ctrl_down();
}

bool is_shift_up()
{
    return !is_shift_down();
}

void beep()
{
    if (!preferences.silent)
        MessageBeep(0);
}

int get_today_yyyymmdd()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 7 March 2024 is held as 124, 2, 7 and gives
    // 20240307.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int get_now_hhmmss()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

bool is_point_in_rect(double x, double y, double x1, double y1, double x2, double y2)
{
    double left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    double top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    return x >= left && x <= right && y >= top && y <= bottom;
}

// Cuts the segment against one edge at a time, each edge working on the ends left by the one
// before. Ends on an edge count as inside. The limits must come in ascending order, and the
// outputs are untouched on false.
bool clip_segment_to_rect(double x1, double y1, double x2, double y2, double xmin, double ymin, double xmax,
                          double ymax, double *out_x1, double *out_y1, double *out_x2, double *out_y2)
{
    // Edges in order x >= xmin, x <= xmax, y >= ymin, y <= ymax.
    for (int edge = 0; edge < 4; edge++)
    {
        bool vertical = edge < 2;
        double limit = edge == 0 ? xmin : edge == 1 ? xmax : edge == 2 ? ymin : ymax;
        bool low = edge == 0 || edge == 2;
        double a1 = vertical ? x1 : y1, a2 = vertical ? x2 : y2;
        bool out1 = low ? a1 < limit : a1 > limit;
        bool out2 = low ? a2 < limit : a2 > limit;
        if (out1 && out2)
            return false;
        if (!out1 && !out2)
            continue;
        double &ma = out1 ? (vertical ? x1 : y1) : (vertical ? x2 : y2);
        double &mb = out1 ? (vertical ? y1 : x1) : (vertical ? y2 : x2);
        double other_a = out1 ? a2 : a1;
        double other_b = out1 ? (vertical ? y2 : x2) : (vertical ? y1 : x1);
        // Exactly one end is outside here; it slides along the segment to the edge. From (-5, 0)
        // to (5, 10) with xmin 0, y becomes 0 + 10 * 5 / 10 = 5. This must precede the change to
        // ma, which the formula still needs.
        if (ma != other_a)
            mb = mb + (other_b - mb) * (limit - ma) / (other_a - ma);
        ma = limit;
    }
    *out_x1 = x1;
    *out_y1 = y1;
    *out_x2 = x2;
    *out_y2 = y2;
    return true;
}

int64_t available_memory_override = 0;

int64_t get_available_memory()
{
    if (available_memory_override > 0)
        return available_memory_override;
    FILE *info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return -1;
    char line[256];
    long long kilobytes = -1;
    // Without a matching line, kilobytes stays -1 and the result is "unknown", not zero.
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1)
            break;
    std::fclose(info);
    return kilobytes < 0 ? -1 : int64_t(kilobytes) * 1024;
}

bool exceeds_available_memory(int64_t bytes)
{
    if (bytes <= checked_allocation_bytes)
        return false;
    const int64_t available = get_available_memory();
    // An unknown amount (-1) never refuses a request.
    return available >= 0 && bytes > available;
}
