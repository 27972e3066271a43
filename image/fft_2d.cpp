#include "image/fft_2d.h"

#include <atomic>
#include <cstdlib>

#include "foundation/numeric_kernels.h"
#include "image/strip_runner.h"

namespace
{

struct fft_2d_job
{
    float *data;
    int32_t n;
    int32_t direction;
    bool columns;
    std::atomic<uint8_t> failed;
};

uint8_t transform_lines(progress_state *, int32_t first, int32_t last, void *context)
{
    fft_2d_job *job = (fft_2d_job *)context;
    int32_t n = job->n;
    float *re = (float *)malloc((size_t)n * 2 * sizeof(float));
    if (!re)
    {
        job->failed.store(1);
        return 0;
    }
    float *im = re + n;
    // Element k of line i: along a column for the first pass, along a row for the second.
    int64_t step = job->columns ? 2 * (int64_t)n : 2;
    for (int32_t i = first; i <= last; i++)
    {
        float *line = job->data + (job->columns ? 2 * (int64_t)i : 2 * (int64_t)i * n);
        for (int32_t k = 0; k < n; k++)
        {
            re[k] = line[k * step];
            im[k] = line[k * step + 1];
        }
        if (compute_fft(job->direction, n, re, im))
        {
            job->failed.store(1);
            break;
        }
        for (int32_t k = 0; k < n; k++)
        {
            line[k * step] = re[k];
            line[k * step + 1] = im[k];
        }
    }
    free(re);
    return 0;
}

} // namespace

uint8_t compute_fft_2d(float *data, int32_t n, int32_t direction)
{
    if (n < 2)
        return 1;
    fft_2d_job job{data, n, direction, true, {0}};
    if (run_rows(get_processor_count(), transform_lines, nullptr, n, n, n, true, false, false, &job))
        job.failed.store(1);
    job.columns = false;
    if (run_rows(get_processor_count(), transform_lines, nullptr, n, n, n, true, false, false, &job))
        job.failed.store(1);
    return job.failed.load();
}
