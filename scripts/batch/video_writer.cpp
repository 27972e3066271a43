/*
 * Turns a series of pictures into one video, with the state of the open file held in video_writer.
 * open_video_file sets up three frame buffers, a temporary file and the sink that writes it.
 * add_video_image makes a frame from a picture by way of convert_to_srgb_rgb8 and the fit, then
 * writes it for as many frames as the image stays, or fades to it from the picture before. A
 * failed write is remembered in write_failed: later pictures are skipped, and finish_video_file
 * reports it. The sink must be closed before the temporary file can take its final name.
 */
#include "scripts/batch/video_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "color/color_convert.h"
#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"
#include "platform/media/video_sink.h"
#include "transformations/geometry/fit_and_level.h"

// The row index is the video type given to open_video_file, which uses the last row for an index
// out of range. A sixth row does not compile until video_type_count is raised.
const video_type_row video_type_table[video_type_count] = {
    {u"480p", 640, 480, 2500000},      {u"720p", 1280, 720, 500000},     {u"1080p", 1920, 1080, 800000},
    {u"2K (HD)", 2560, 1440, 16000000}, {u"4K", 3840, 2160, 56000000},
};

namespace
{

struct video_frame_memory_free
{
    // The frames come from calloc, so they must be released with free, not delete.
    void operator()(uint8_t *p) const { std::free(p); }
};
using video_frame_memory = std::unique_ptr<uint8_t, video_frame_memory_free>;

// Lives from open_video_file until close_video_writer. current is the frame handed to the sink;
// previous and next are the two ends of a cross-fade. Each is width x height x 3 bytes, with no
// padding between lines.
struct video_writer_state
{
    video_sink *sink = nullptr;
    file_write target; // the temporary file the sink writes, renamed over the pathname at the end
    char16_t pathname[path_buffer_size] = {};
    int32_t width = 0, height = 0, frame_rate = 0;
    double seconds_per_image = 0;
    int32_t blend = 0;
    bool first_image = false;
    bool write_failed = false;
    video_frame_memory current, previous, next;
};

video_writer_state *video_writer = nullptr;

// Drops the video without finishing it, and does nothing when none is open. finish_video_file sets
// sink to null after closing it, so that it is not abandoned here as well.
void close_video_writer()
{
    if (video_writer && video_writer->sink)
        abandon_video_sink(video_writer->sink);
    delete video_writer;
    video_writer = nullptr;
}

// The first failure sticks: later calls return true without going to the sink again.
bool write_current_video_frame(video_writer_state *v)
{
    if (v->write_failed)
        return true;
    if (write_video_sink_frame(v->sink, v->current.get(), int64_t(v->width) * 3))
        v->write_failed = true;
    return v->write_failed;
}

// ---- sRGB conversion -------------------------------------------------------------------------

struct srgb_strip_job
{
    const pixel_transform *transform; // null: the samples are sRGB already
};

inline uint8_t video_float_to_8(float v)
{
    // NaN and out-of-range samples clamp; 1.0 is white.
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint8_t(c * 255.0f + 0.5f);
}

// One source row as 8-bit B, G, R.
void narrow_video_row(const pixel_buffer *s, int32_t y, uint8_t *out)
{
    const int32_t w = s->width;
    const uint8_t *row = s->rows[y];
    switch (s->type)
    {
    case pixel_type_gray8:
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
        break;
    case pixel_type_rgb24: std::memcpy(out, row, size_t(w) * 3); break;
    case pixel_type_gray16:
    {
        const uint16_t *g = reinterpret_cast<const uint16_t *>(row);
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = bit_depth_16_to_8[g[x]];
        break;
    }
    case pixel_type_rgb48:
    {
        const uint16_t *c = reinterpret_cast<const uint16_t *>(row);
        for (int32_t x = 0; x < 3 * w; x++)
            out[x] = bit_depth_16_to_8[c[x]];
        break;
    }
    case pixel_type_float_gray:
    {
        const float *g = reinterpret_cast<const float *>(row);
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = video_float_to_8(g[x]);
        break;
    }
    case pixel_type_float_rgb:
    {
        const float *c = reinterpret_cast<const float *>(row);
        for (int32_t x = 0; x < 3 * w; x++)
            out[x] = video_float_to_8(c[x]);
        break;
    }
    // A type without a case gives a black row, so the output row is still written in full.
    default: std::memset(out, 0, size_t(w) * 3); break;
    }
}

// Handles rows first to last inclusive. Samples are narrowed before the transform, because the
// transform takes 8-bit B, G, R; rows that are already rgb24 go into it straight from the input.
uint8_t srgb_transform_strip(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                             int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const srgb_strip_job *>(data);
    const bool direct = input->type == pixel_type_rgb24;
    std::vector<uint8_t> scratch(direct || !job->transform ? 0 : size_t(input->width) * 3);
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = output->rows[y];
        if (!job->transform)
            narrow_video_row(input, y, out);
        else if (direct)
            apply_pixel_transform(job->transform, input->rows[y], out, uint32_t(input->width));
        else
        {
            narrow_video_row(input, y, scratch.data());
            apply_pixel_transform(job->transform, scratch.data(), out, uint32_t(input->width));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- cross-fade ------------------------------------------------------------------------------

// Every byte of a frame is one of 256 x 256 pairs: the table holds the blend of each pair,
// computed once per frame in double precision, so the bytes cost one look-up each.
struct video_blend_job
{
    const uint8_t *previous;
    const uint8_t *next;
    uint8_t *out;
    size_t size;
    size_t rows;
    const uint8_t *table; // [previous * 256 + next]
};

// Bands are cut by bytes, not by picture lines, and the last band takes what the division leaves
// over. A 1080p frame of 6220800 bytes in 1518 bands gives 4098 bytes each, and the last band also
// does the remaining 36.
uint8_t blend_video_rows(int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const video_blend_job *>(data);
    const size_t row = job->size / job->rows;
    const size_t begin = size_t(first) * row;
    const size_t end = size_t(last) == job->rows - 1 ? job->size : (size_t(last) + 1) * row;
    const uint8_t *__restrict p = job->previous, *__restrict n = job->next, *__restrict t = job->table;
    uint8_t *__restrict o = job->out;
    for (size_t j = begin; j < end; j++)
        o[j] = t[size_t(p[j]) << 8 | n[j]];
    return 0;
}

// n must be at least 2, or the division is by zero; blend_video_frames calls this only with 0 < i
// < n - 1. For i = 1 and n = 5, x is 0.25, so the pair 100, 200 gives 75 + 50 = 125 at index
// 25800.
void fill_video_blend_table(int i, int n, uint8_t *table)
{
    const double x = double(i) / double(n - 1);
    for (int p = 0; p < 256; p++)
        for (int q = 0; q < 256; q++)
            table[p * 256 + q] = uint8_t(std::round(p * (1 - x) + q * x));
}

} // namespace

// 24 frames a second for 2.5 seconds gives 60. The limits of 1 and 10000000 are applied before the
// cast, since converting a double too large for int is undefined.
int count_frames_per_image(int frame_rate, double seconds_per_image)
{
    const double n = std::round(frame_rate * seconds_per_image);
    return n < 1 ? 1 : n > 1e7 ? 10000000 : int(n);
}

void blend_video_frames(const uint8_t *previous, const uint8_t *next, uint8_t *out, size_t size, int i, int n)
{
    // With one frame there is no fade to show: the new image.
    if (n <= 1 || i >= n - 1)
    {
        std::memcpy(out, next, size);
        return;
    }
    if (i <= 0)
    {
        std::memcpy(out, previous, size);
        return;
    }
    uint8_t table[256 * 256];
    fill_video_blend_table(i, n, table);
    // About 4096 bytes a band, with at least 1 and at most 4096 bands. A 480p frame of 921600
    // bytes gets 225 bands; a 4K frame reaches the upper limit, with 6075 bytes in each.
    const size_t rows = std::max<size_t>(1, std::min<size_t>(size / 4096, 4096));
    video_blend_job job{previous, next, out, size, rows, table};
    run_image_rows(int32_t(rows), blend_video_rows, &job);
}

bool convert_to_srgb_rgb8(const pixel_buffer *source, pixel_buffer *destination)
{
    if (!has_pixels(source))
        return true;
    // Owns the gray copy of a bilevel image. source points at it afterwards, so it has to live
    // until the strips have run.
    pixel_buffer_holder gray;
    if (source->type == pixel_type_bilevel)
    {
        if (convert_bilevel_to_gray8(source, &gray.b))
            return true;
        source = &gray.b;
    }
    const bool rgb = source->type == pixel_type_rgb24 || source->type == pixel_type_rgb48 ||
                     source->type == pixel_type_float_rgb;
    std::shared_ptr<pixel_transform> transform;
    // Gray samples copied to RGB carry no profile; an RGB image without one is sRGB already.
    if (rgb && source->profile && source->profile_size > 0)
    {
        // The strips share this one transform. cmsFLAGS_NOCACHE turns off its cache of the last
        // pixel, which must not be shared between threads.
        transform = get_conversion_transform(source->profile, source->profile_size, default_builtin_srgb, TYPE_BGR_8,
                                             nullptr, 0, default_builtin_srgb, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOCACHE);
        if (!transform)
        {
            report_error(u"Problem converting to sRGB");
            return true;
        }
    }
    if (alloc_pixel_buffer_for_overwrite(destination, pixel_type_rgb24, source->width, source->height,
                                         source->resolution))
        return true;
    // The job only borrows the pointer; transform keeps the object alive until the end of the
    // function. When it is null the strips just narrow the samples.
    srgb_strip_job job{transform.get()};
    // Bands claimed as processors come free: one band each would wait on the slowest of a busy
    // machine.
    if (run_strips_claimed(srgb_transform_strip, nullptr, source, destination, &job))
    {
        free_pixel_buffer(destination);
        return true;
    }
    return false;
}

// frame is touched only after the conversion and the fit have given exactly the expected type and
// size. On failure it keeps its old contents, so a picture that fails leaves the writer's buffers
// as they were.
bool make_video_frame(const pixel_buffer *picture, uint8_t *frame, int32_t width, int32_t height)
{
    pixel_buffer_holder converted, fitted;
    if (convert_to_srgb_rgb8(picture, &converted.b) ||
        size_image_to_fit(&converted.b, &fitted.b, fit_scale_to_fit, 0, 0, 0, width, height, 100.0) ||
        fitted.b.type != pixel_type_rgb24 || fitted.b.width != width || fitted.b.height != height)
        return true;
    const size_t line = size_t(width) * 3;
    for (int32_t i = 0; i < height; i++)
        std::memcpy(frame + size_t(i) * line, fitted.b.rows[i], line);
    return false;
}

bool choose_video_path(char16_t *pathname, const char16_t *initial_name, const char16_t *folder,
                       const char16_t *title, int video_format)
{
    const bool wmv = video_format == video_format_wmv;
    // The dialog works on this copy, so pathname keeps its text when the user cancels.
    char16_t buffer[path_buffer_size] = {};
    if (initial_name && initial_name[0])
        copy_text(initial_name, buffer, max_path_length);
    (void)folder; // callers start in the last folder used
    if (save_file_dialog(buffer, wmv ? u"WMV File" : u"MP4 File", wmv ? u"*.wmv" : u"*.mp4", nullptr, title, true))
        return true;
    copy_text(buffer, pathname, max_path_length);
    return false;
}

bool open_video_file(char16_t *pathname, int video_format, int video_type, int frame_rate, double seconds_per_image,
                     int blend)
{
    // A video still open is dropped here, not finished, even when the dialog below is then
    // cancelled.
    close_video_writer();
    if (!pathname[0] &&
        choose_video_path(pathname, nullptr, u"", u"Save Image Sequence as Video", video_format))
        return true;
    if (video_type < 0 || video_type >= video_type_count)
        video_type = video_type_count - 1;
    const video_type_row &row = video_type_table[video_type];
    auto *v = new (std::nothrow) video_writer_state{};
    if (!v)
        return true;
    // Set before the steps that can fail, so that one call of close_video_writer cleans up after
    // whichever of them did.
    video_writer = v;
    copy_text(pathname, v->pathname, max_path_length);
    v->width = row.width;
    v->height = row.height;
    v->frame_rate = frame_rate > 0 ? frame_rate : 24;
    v->seconds_per_image = seconds_per_image;
    v->blend = blend;
    v->first_image = true;
    const size_t size = size_t(v->width) * 3 * size_t(v->height);
    v->current.reset(static_cast<uint8_t *>(std::calloc(size, 1)));
    v->previous.reset(static_cast<uint8_t *>(std::calloc(size, 1)));
    v->next.reset(static_cast<uint8_t *>(std::calloc(size, 1)));
    // The || stops at the first failure, so the file is begun only when all three buffers exist.
    bool failed = !v->current || !v->previous || !v->next || begin_file_write(pathname, &v->target);
    if (!failed)
    {
        // The sink writes the temporary file by name; the descriptor stays for the final sync.
        const std::u16string temporary = file_write_temporary_path(&v->target);
        v->sink = open_video_sink(temporary.c_str(), pathname,
                                  {v->width, v->height, v->frame_rate, int64_t(row.bitrate)});
        failed = !v->sink;
    }
    if (failed)
    {
        close_video_writer();
        report_error(u"Cannot initialize video file: %s", pathname);
        return true;
    }
    return false;
}

// Stays true after a failed write, until the state is deleted by finish_video_file or a new open.
bool is_video_file_open()
{
    return video_writer != nullptr;
}

// Returns false on every path; a write error waits in write_failed for finish_video_file.
bool add_video_image(const pixel_buffer *picture)
{
    video_writer_state *v = video_writer;
    if (!v || v->write_failed)
        return false;
    // The first image that becomes a frame has nothing to fade from and is shown at once. A blend
    // value other than 1 gives hard cuts.
    const bool fading = v->blend == 1 && !v->first_image;
    uint8_t *target = fading ? v->next.get() : v->current.get();
    if (make_video_frame(picture, target, v->width, v->height))
        return false;
    const size_t size = size_t(v->width) * 3 * size_t(v->height);
    const int n = count_frames_per_image(v->frame_rate, v->seconds_per_image);
    // A fade fills the whole time of the image. At 24 frames a second and 2 seconds, n is 48:
    // frame 0 repeats the previous picture and frame 47 is the new one. Without a fade the same
    // frame is written 48 times.
    for (int i = 0; i < n && !v->write_failed; i++)
    {
        if (fading)
            blend_video_frames(v->previous.get(), v->next.get(), v->current.get(), size, i, n);
        write_current_video_frame(v);
    }
    v->first_image = false;
    // target still holds the unblended picture, whether it was built in current or in next, so the
    // coming fade starts from it.
    if (v->blend == 1)
        std::memcpy(v->previous.get(), target, size);
    return false;
}

bool finish_video_file()
{
    video_writer_state *v = video_writer;
    if (!v)
        return false;
    // Closing stands first in the ||, so the sink is closed even after a failed write, and before
    // the temporary file is finished or cancelled.
    bool failed = close_video_sink(v->sink) || v->write_failed;
    v->sink = nullptr;
    if (!failed)
        failed = finish_file_write(&v->target);
    else
        cancel_file_write(&v->target);
    // The message takes pathname from the state, so it has to come before close_video_writer
    // deletes it.
    if (failed)
        report_error(u"Error writing video file: %s", v->pathname);
    close_video_writer();
    return failed;
}
