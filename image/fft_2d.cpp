/*
 * Transforms a square complex array in place with one-dimensional FFTs, first down the columns and
 * then along the rows. compute_fft_2d passes one shared job to run_rows for both passes;
 * transform_lines gathers the samples of its lines into split real and imaginary buffers of its
 * own, calls compute_fft and scatters the result back. Bands work on disjoint lines, so the array
 * needs no lock.
 */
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
    // Atomic because several bands may set it at once; it goes from 0 to 1 and is never cleared,
    // so a failed column pass still shows after the row pass.
    std::atomic<uint8_t> failed;
};

// Columns are taken in blocks of this many, so that each row read fills whole cache lines
// instead of one sample per line.
constexpr int32_t fft_column_block = 8;

uint8_t transform_lines(progress_state *, int32_t first, int32_t last, void *context)
{
    fft_2d_job *job = (fft_2d_job *)context;
    const int32_t n = job->n;
    const int32_t lanes = job->columns ? fft_column_block : 1;
    // One allocation serves both parts: n = 1024 with 8 lanes takes 16384 floats, re using the
    // first 8192 and im the rest, so freeing re releases both.
    float *re = (float *)malloc((size_t)n * 2 * lanes * sizeof(float));
    if (!re)
    {
        job->failed.store(1);
        return 0;
    }
    float *im = re + (size_t)n * lanes;
    for (int32_t i = first; i <= last; i++)
    {
        if (!job->columns)
        {
            float *line = job->data + 2 * (int64_t)i * n;
            for (int32_t k = 0; k < n; k++)
                re[k] = line[2 * k], im[k] = line[2 * k + 1];
            if (compute_fft(job->direction, n, re, im))
            {
                job->failed.store(1);
                break;
            }
            for (int32_t k = 0; k < n; k++)
                line[2 * k] = re[k], line[2 * k + 1] = im[k];
            continue;
        }
        // Block i: columns i * block .. at most n - 1; column c of the block at re + c * n.
        const int32_t c0 = i * fft_column_block, count = n - c0 < fft_column_block ? n - c0 : fft_column_block;
        // Reading by rows and storing by columns leaves every column contiguous, as compute_fft is
        // given it.
        for (int32_t k = 0; k < n; k++)
        {
            const float *row = job->data + 2 * ((int64_t)k * n + c0);
            for (int32_t c = 0; c < count; c++)
                re[(size_t)c * n + k] = row[2 * c], im[(size_t)c * n + k] = row[2 * c + 1];
        }
        bool failed = false;
        for (int32_t c = 0; c < count && !failed; c++)
            failed = compute_fft(job->direction, n, re + (size_t)c * n, im + (size_t)c * n);
        if (failed)
        {
            job->failed.store(1);
            break;
        }
        for (int32_t k = 0; k < n; k++)
        {
            float *row = job->data + 2 * ((int64_t)k * n + c0);
            for (int32_t c = 0; c < count; c++)
                row[2 * c] = re[(size_t)c * n + k], row[2 * c + 1] = im[(size_t)c * n + k];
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
    // Rounded up: n = 20 gives 3 blocks, the last starting at column 16 with a count of 4.
    const int32_t blocks = (n + fft_column_block - 1) / fft_column_block;
    if (run_rows(get_processor_count(), transform_lines, nullptr, blocks, blocks, blocks, true, false, false, &job))
        job.failed.store(1);
    // The job is shared, so this may change only once the column bands have finished.
    job.columns = false;
    if (run_rows(get_processor_count(), transform_lines, nullptr, n, n, n, true, false, false, &job))
        job.failed.store(1);
    return job.failed.load();
}
