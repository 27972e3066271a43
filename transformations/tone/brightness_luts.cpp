/*
 * Fills lookup tables that map each 8-bit or 16-bit sample to a brightened or darkened one,
 * following one of four curve shapes. A build makes either the table for one level or, for a
 * negative level, a table for each level, spread over worker rows; both routes end in the same
 * template. The caller's struct owns the tables: initialise it before the first build, since a
 * non-null pointer is taken as memory to reuse, and free it afterwards.
 */
#include "transformations/tone/brightness_luts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/strip_runner.h"

namespace
{

// Halves away from zero.
int round_half_away(double v)
{
    // Int conversion truncates toward zero, so negatives are mirrored first: -2.5 becomes
    // -(int)3.0 = -3.
    return v >= 0 ? int(v + 0.5) : -int(-v + 0.5);
}

// The table must hold max + 1 entries. Levels run from 0 (all black) through 127 (unchanged) to
// 255 (all max), whatever the curve.
template<typename T>
void make_lut(int level, T *table, int curve, int max)
{
    // The switch below has no default, so an unknown curve would leave the table unwritten.
    if (curve < curve_power_arc || curve > curve_offset)
        curve = curve_power_arc;
    // Also keeps b above zero for the division in the power arc.
    if (level <= 0)
    {
        std::memset(table, 0, sizeof(T) * size_t(max + 1));
        return;
    }
    // Handled apart because the formulas only come near identity here; the offset curve would give
    // 2 * 127 - 255 = -1.
    if (level == 127)
    {
        for (int i = 0; i <= max; i++)
            table[i] = T(i);
        return;
    }
    // Keeps 1 - b above zero for the brightening arc.
    if (level >= 255)
    {
        for (int i = 0; i <= max; i++)
            table[i] = T(max);
        return;
    }
    const double pi = 3.14159265358979323846;
    const double b = level / 255.0;
    auto clamp = [max](int v) { return T(v < 0 ? 0 : v > max ? max : v); };
    switch (curve)
    {
    case curve_power_arc:
        if (level <= 127)
        {
            // p grows as the level falls, bending the arc further down while 0 and max stay fixed.
            // Level 64 gives p of about 1.41, which takes mid-grey 0.5 to about 0.28.
            const double p = std::sqrt(0.5 / b);
            for (int i = 0; i <= max; i++)
            {
                const double x = double(i) / max;
                table[i] = clamp(round_half_away((1 - std::pow(1 - std::pow(x, p), 1 / p)) * max));
            }
        }
        else
        {
            // The darkening arc mirrored through the centre, with 1 - b in place of b.
            const double p = std::sqrt(0.5 / (1 - b));
            for (int i = 0; i <= max; i++)
            {
                const double x = double(i) / max;
                table[i] = clamp(round_half_away(std::pow(1 - std::pow(1 - x, p), 1 / p) * max));
            }
        }
        break;
    case curve_slope:
    {
        // A line through black whose angle grows with the level. Level 170 is 60 degrees, slope
        // 1.732, so entry 100 becomes 173 and high inputs saturate.
        const double slope = std::tan(level * pi / 510);
        for (int i = 0; i <= max; i++)
            table[i] = clamp(round_half_away(std::fmin(double(max), i * slope)));
        break;
    }
    case curve_inverted_slope:
    {
        // The line is anchored at white instead, so the table is filled from the top down. In 8
        // bits, level 170 has slope 0.577, so entry 155 becomes 255 - 58 = 197.
        const double slope = std::tan((255 - level) * pi / 510);
        for (int i = 0; i <= max; i++)
            table[max - i] = clamp(max - round_half_away(std::fmin(double(max), i * slope)));
        break;
    }
    case curve_offset:
        if (max == 255)
            for (int i = 0; i <= max; i++)
                table[i] = clamp(i + 2 * level - 255);
        else
        {
            // The 8-bit shift scaled by 257: level 100 gives -55 there and -14135 here.
            const double shift = 2.0 * level * 65535 / 255 - 65535;
            for (int i = 0; i <= max; i++)
                table[i] = clamp(round_half_away(i + shift));
        }
        break;
    }
}

struct all_levels_job
{
    brightness_luts *luts;
    bool sixteen_bit;
    int curve;
};

// Both ends of the range are inclusive, and each level writes only its own table.
uint8_t all_levels_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const all_levels_job *>(data);
    for (int32_t level = first; level <= last; level++)
    {
        if (job->sixteen_bit)
            make_brightness_lut16(level, job->luts->tables16[level], job->curve);
        else
            make_brightness_lut8(level, job->luts->tables8[level], job->curve);
        // Stopping early leaves the remaining levels of this range unfilled.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The level tables of one width as one block behind its pointer array.
template<typename T>
bool alloc_level_tables(T ***tables, int entries)
{
    // Existing tables are kept and simply refilled by the caller.
    if (*tables)
        return false;
    auto **pointers = static_cast<T **>(std::calloc(brightness_level_count, sizeof(T *)));
    auto *block = static_cast<T *>(std::malloc(sizeof(T) * size_t(entries) * brightness_level_count));
    if (!pointers || !block)
    {
        std::free(pointers);
        std::free(block);
        return true;
    }
    for (int i = 0; i < brightness_level_count; i++)
        pointers[i] = block + size_t(i) * size_t(entries);
    *tables = pointers;
    return false;
}

template<typename T>
void free_level_tables(T ***tables)
{
    // The first pointer is the start of the shared block, so one free releases every level.
    if (*tables)
        std::free((*tables)[0]);
    std::free(*tables);
    *tables = nullptr;
}

} // namespace

void make_brightness_lut8(int level, uint8_t *table, int curve)
{
    make_lut(level, table, curve, 255);
}

void make_brightness_lut16(int level, uint16_t *table, int curve)
{
    make_lut(level, table, curve, 65535);
}

void init_brightness_luts(brightness_luts *luts)
{
    *luts = {};
}

// Returns true on failure. Whatever was allocated by then stays in the struct for
// free_brightness_luts.
bool build_brightness_luts(brightness_luts *luts, int level, bool sixteen_bit, int curve)
{
    if (level >= 0)
    {
        if (sixteen_bit)
        {
            if (!luts->table16 && !(luts->table16 = static_cast<uint16_t *>(std::malloc(65536 * sizeof(uint16_t)))))
                return true;
            make_brightness_lut16(level > 255 ? 255 : level, luts->table16, curve);
        }
        else
        {
            if (!luts->table8 && !(luts->table8 = static_cast<uint8_t *>(std::malloc(256))))
                return true;
            make_brightness_lut8(level > 255 ? 255 : level, luts->table8, curve);
        }
        return false;
    }
    if (sixteen_bit ? alloc_level_tables(&luts->tables16, 65536) : alloc_level_tables(&luts->tables8, 256))
        return true;
    all_levels_job job = {luts, sixteen_bit, curve};
    return run_rows(get_processor_count(), all_levels_rows, nullptr, 1, brightness_level_count, brightness_level_count,
                    true, false, false, &job) != 0;
}

void free_brightness_luts(brightness_luts *luts)
{
    std::free(luts->table8);
    std::free(luts->table16);
    free_level_tables(&luts->tables8);
    free_level_tables(&luts->tables16);
    *luts = {};
}
