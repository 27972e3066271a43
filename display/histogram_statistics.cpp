// Statistics over 256 level counts: median, Otsu threshold and histogram matching.
#include <cmath>

#include "display/histogram.h"

double sum_level_moments(int first, int last, const int32_t *counts)
{
    double sum = 0;
    for (int v = first; v <= last; ++v)
        sum += double(v) * counts[v];
    return sum;
}

int find_histogram_median(const int32_t *counts)
{
    double total = 0;
    for (int v = 0; v < 256; ++v)
        total += counts[v];
    const double half = 0.5 * total;
    double running = 0;
    for (int v = 0; v < 256; ++v)
    {
        running += counts[v];
        if (running >= half)
            return 255 - v;
    }
    return 0;
}

int find_otsu_threshold(const int32_t *counts)
{
    // Prefix sums give each candidate's class weights and moments; the values are the
    // same sums of integers the per-candidate re-summing would give.
    double weight[257] = {};
    double moment[257] = {};
    for (int v = 0; v < 256; ++v)
    {
        weight[v + 1] = weight[v] + counts[v];
        moment[v + 1] = moment[v] + double(v) * counts[v];
    }
    double best = 0;
    int chosen = 0;
    for (int t = 1; t <= 254; ++t)
    {
        const double w0 = weight[t + 1];
        const double w1 = weight[256] - weight[t + 1];
        double p = w0 * w1;
        if (p == 0)
            p = 1;
        const double m0 = moment[t + 1];
        const double m1 = moment[256] - moment[t + 1];
        const double f = m0 * w1 - m1 * w0;
        const double score = f * f / p;
        if (score > best)
        {
            best = score;
            chosen = t;
        }
    }
    return 255 - chosen;
}

void build_histogram_matching_table(const int32_t *source, const int32_t *reference, int32_t *table)
{
    int64_t s = 0, r = 0;
    for (int i = 0; i < 256; ++i)
    {
        s += source[i];
        r += reference[i];
    }
    if (s == 0 || r == 0)
    {
        for (int i = 0; i < 256; ++i)
            table[i] = i;
        return;
    }
    // The shares compared exactly: S_i / s against R_j / r as S_i * r against R_j * s, so an
    // exact tie keeps the lower level instead of whichever side rounding favours.
    int64_t cs[256], cr[256];
    int64_t a = 0, b = 0;
    for (int i = 0; i < 256; ++i)
    {
        a += source[i];
        b += reference[i];
        cs[i] = a;
        cr[i] = b;
    }
    auto distance = [&](int i, int j)
    {
        const __int128 d = __int128(cs[i]) * r - __int128(cr[j]) * s;
        return d < 0 ? -d : d;
    };
    int k = 0;
    for (int i = 0; i < 256; ++i)
    {
        int best = k;
        __int128 nearest = distance(i, k);
        for (int j = k + 1; j < 256; ++j)
        {
            const __int128 d = distance(i, j);
            if (d < nearest)
            {
                nearest = d;
                best = j;
            }
        }
        table[i] = best;
        k = best;
    }
}
