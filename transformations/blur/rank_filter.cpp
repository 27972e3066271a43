// The histogram rank filter.  Each band rebuilds its histograms at the start of a row and slides
// them along it, two bin updates per window row and column; the plain median is tracked from
// one pixel to the next by the count of samples below it, so finding it rarely walks more
// than a few bins.
#include "transformations/blur/rank_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/output_buffers.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"

namespace
{

struct rank_job
{
    const pixel_buffer *input;
    pixel_buffer *output;
    int32_t hr;
    int32_t vr;
    int32_t keep; // -1: the true median
};

// The median of the keep window samples nearest the centre value v, grown by whole value steps.
inline uint8_t select_near(const int32_t *hist, int v, int32_t keep)
{
    if (keep == 0 || hist[v] >= keep)
        return uint8_t(v);
    int lo = v, hi = v;
    int32_t acc = hist[v];
    for (int steps = 0; acc < keep && steps < 255; steps++)
    {
        if (lo > 0)
            acc += hist[--lo];
        if (hi < 255)
            acc += hist[++hi];
    }
    const int32_t target = acc / 2;
    int32_t sum = 0;
    for (int m = lo; m < hi; m++)
        if ((sum += hist[m]) >= target)
            return uint8_t(m);
    return uint8_t(hi);
}

struct rank_filter_free_deleter
{
    void operator()(void *p) const { std::free(p); }
};

template<int C, bool median>
uint8_t rank_band(progress_state *progress, const rank_job *job, int32_t first, int32_t last)
{
    const pixel_buffer *in = job->input;
    const int32_t w = in->width, h = in->height, hr = job->hr, vr = job->vr, rows = 2 * vr + 1;
    const int32_t half = ((2 * hr + 1) * rows + 1) / 2;
    std::unique_ptr<const uint8_t *, rank_filter_free_deleter> window(
        static_cast<const uint8_t **>(std::malloc(sizeof(uint8_t *) * size_t(rows))));
    if (!window)
        return 1;
    const uint8_t **row_of = window.get();
    int32_t hist[C][256];
    for (int32_t y = first; y <= last; y++)
    {
        std::memset(hist, 0, sizeof hist);
        for (int32_t i = 0; i < rows; i++)
            row_of[i] = in->rows[std::clamp(y - vr + i, 0, h - 1)];
        for (int32_t i = 0; i < rows; i++)
            for (int32_t c = -hr; c <= hr; c++)
            {
                const uint8_t *p = row_of[i] + size_t(std::clamp(c, 0, w - 1)) * C;
                for (int k = 0; k < C; k++)
                    hist[k][p[k]]++;
            }
        int m[C] = {}, below[C] = {};
        const uint8_t *centre = in->rows[y];
        uint8_t *out = job->output->rows[y];
        auto select = [&](int32_t x)
        {
            for (int k = 0; k < C; k++)
            {
                if constexpr (median)
                {
                    int mm = m[k], bl = below[k];
                    while (bl + hist[k][mm] < half)
                        bl += hist[k][mm++];
                    while (bl >= half)
                        bl -= hist[k][--mm];
                    m[k] = mm, below[k] = bl;
                    out[x * C + k] = uint8_t(mm);
                }
                else
                    out[x * C + k] = select_near(hist[k], centre[x * C + k], job->keep);
            }
        };
        select(0);
        for (int32_t x = 1; x < w; x++)
        {
            const size_t leaving = size_t(std::max(x - hr - 1, 0)) * C;
            const size_t entering = size_t(std::min(x + hr, w - 1)) * C;
            for (int32_t i = 0; i < rows; i++)
                for (int k = 0; k < C; k++)
                {
                    const int a = row_of[i][leaving + k], b = row_of[i][entering + k];
                    if (a == b)
                        continue;
                    hist[k][a]--;
                    hist[k][b]++;
                    if constexpr (median)
                        below[k] += int(b < m[k]) - int(a < m[k]);
                }
            select(x);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t rank_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const rank_job *>(data);
    const bool median = job->keep == -1;
    if (job->input->type == pixel_type_rgb24)
        return median ? rank_band<3, true>(progress, job, first, last)
                      : rank_band<3, false>(progress, job, first, last);
    return median ? rank_band<1, true>(progress, job, first, last) : rank_band<1, false>(progress, job, first, last);
}

} // namespace

bool rank_filter_image(const pixel_buffer *input, pixel_buffer *output, int32_t hr, int32_t vr, int32_t share,
                       bool show_progress, bool cancellable)
{
    pixel_buffer reduced{};
    const pixel_buffer *work = input;
    bool failed = false;
    switch (input ? input->type : pixel_type_none)
    {
    case pixel_type_gray8:
    case pixel_type_rgb24: break;
    case pixel_type_gray16:
        failed = convert_gray16_to_gray8(input, &reduced);
        work = &reduced;
        break;
    case pixel_type_rgb48:
        failed = convert_rgb48_to_rgb24(input, &reduced);
        work = &reduced;
        break;
    default: failed = true;
    }
    if (!failed && (hr < 0 || vr < 0 || (hr == 0 && vr == 0) || share == 0))
        failed = copy_pixel_buffer(work, output);
    else if (!failed)
    {
        const int64_t count = int64_t(2 * int64_t(hr) + 1) * (2 * int64_t(vr) + 1);
        // Each band selects every sample of its rows.
        failed = alloc_pixel_buffer_with_profile_for_overwrite(output, work->type, work->width, work->height,
                                                               work->resolution, work->profile, work->profile_size,
                                                               work->tags);
        if (!failed)
        {
            int32_t keep = int32_t((count * share + 512) / 1024);
            if (keep == count)
                keep = -1;
            rank_job job = {work, output, hr, vr, keep};
            failed = run_rows(get_processor_count(), rank_rows, u"Median", work->width, work->height, work->height,
                              true, show_progress, cancellable, &job) != 0;
        }
    }
    free_pixel_buffer(&reduced);
    if (failed)
        free_pixel_buffer(output);
    return failed;
}
