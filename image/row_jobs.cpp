/*
 * Adapts a callback that takes no progress state to run_rows, carrying it in a small record.
 */
#include "image/row_jobs.h"

#include "image/strip_runner.h"

namespace
{

struct row_job
{
    image_rows_callback callback;
    void *data;
};

uint8_t run_band(progress_state *, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<row_job *>(data);
    return job->callback(first, last, job->data);
}

} // namespace

uint8_t run_image_rows(int32_t count, image_rows_callback callback, void *data)
{
    if (count <= 0)
        return 0;
    // Can live on this stack because run_rows returns only after every band has ended.
    row_job job{callback, data};
    return run_rows(get_processor_count(), run_band, nullptr, 1, count, count, true, false, false, &job);
}
