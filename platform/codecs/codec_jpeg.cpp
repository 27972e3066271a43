// JPEG through libjpeg-turbo: rows decoded straight into the caller's rows, in B, G, R order
// unless R, G, B is asked for; the APP1 Exif block as metadata.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/codecs/codec_internal.h"

namespace
{

constexpr size_t input_block_bytes = 65536;

struct jpeg_error_state
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void jump_on_error(j_common_ptr info)
{
    longjmp(((jpeg_error_state *)info->err)->jump, 1);
}

void ignore_output(j_common_ptr) {}

// Input from the descriptor in blocks.
struct fd_source
{
    jpeg_source_mgr manager;
    int fd;
    int64_t position;
    // The data ended in the first scan before a tenth of the rows: the file is refused rather
    // than opened as an image of mostly filled rows.
    bool cut_short;
    // Where the library's errors jump to.
    jmp_buf *jump;
    // Why rows were made up (the data ran out, or was damaged); null while none were.
    const char16_t *damage;
    JOCTET buffer[input_block_bytes];
};

void init_source(j_decompress_ptr) {}

// The data ran out, at the end of the file or at a marker inside the scan.  Before a tenth of
// the first scan's rows (the row being read counted as whole) decoding stops at once: the
// library would otherwise fill every remaining row of a huge declared size with nothing.
void note_data_end(j_decompress_ptr info)
{
    fd_source *source = (fd_source *)info->src;
    if (info->input_scan_number <= 1 &&
        ((int64_t)info->input_iMCU_row + 1) * 10 <= (int64_t)info->total_iMCU_rows)
    {
        source->cut_short = true;
        longjmp(*source->jump, 1);
    }
}

// A warning about the data means the picture holds rows or blocks the library made up: it is
// kept as the damage the read reports.  The one saying the scan's data ended at a marker
// counts as its end.  Warnings about the file's labels change no pixel.
void note_message(j_common_ptr common, int level)
{
    if (level >= 0)
        return;
    const int code = common->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC)
        return;
    fd_source *source = (fd_source *)((j_decompress_ptr)common)->src;
    if (!source)
        return;
    if (code == JWRN_HIT_MARKER)
    {
        // Past the end of the file the end marker is our own (already noted as cut short).
        if (!source->damage)
            source->damage = codec_damaged_text;
        note_data_end((j_decompress_ptr)common);
    }
    else
        source->damage = codec_damaged_text;
}

void ignore_message(j_common_ptr, int) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    fd_source *source = (fd_source *)info->src;
    ssize_t n = pread(source->fd, source->buffer, input_block_bytes, (off_t)source->position);
    if (n <= 0)
    {
        if (!source->damage)
            source->damage = codec_cut_short_text;
        note_data_end(info);
        // A truncated file ends with an end marker, as the library expects.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    }
    else
        source->position += n;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = (size_t)n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    fd_source *source = (fd_source *)info->src;
    while (count > 0)
    {
        if ((size_t)count <= source->manager.bytes_in_buffer)
        {
            source->manager.next_input_byte += count;
            source->manager.bytes_in_buffer -= (size_t)count;
            return;
        }
        count -= (long)source->manager.bytes_in_buffer;
        source->manager.bytes_in_buffer = 0;
        // Skip the rest without reading it.
        source->position += count;
        count = 0;
        fill_input_buffer(info);
    }
}

void term_source(j_decompress_ptr) {}

struct jpeg_state
{
    jpeg_decompress_struct info;
    jpeg_error_state error;
    fd_source *source;
    bool started;
};

const char16_t *const cut_short_text = u"The file is cut short";

// A Huffman-coded scan spends at least one bit on every unit it codes (an MCU when it
// interleaves components, else a block); a file whose remaining bytes cannot hold a tenth of the
// first scan's rows is cut short, and is refused before its declared size is allocated.
// Arithmetic coding has no such floor.
bool is_too_short_for_a_tenth(const jpeg_state *state)
{
    const jpeg_decompress_struct &info = state->info;
    if (info.arith_code || info.comps_in_scan < 1 || !info.cur_comp_info[0])
        return false;
    int64_t units_per_row;
    if (info.comps_in_scan > 1)
    {
        const int64_t mcu_width = (int64_t)info.max_h_samp_factor * DCTSIZE;
        units_per_row = ((int64_t)info.image_width + mcu_width - 1) / mcu_width;
    }
    else
        units_per_row = (int64_t)info.cur_comp_info[0]->width_in_blocks;
    struct stat file;
    if (fstat(state->source->fd, &file) != 0)
        return false;
    const int64_t read = state->source->position - (int64_t)state->source->manager.bytes_in_buffer;
    const int64_t left_bits = ((int64_t)file.st_size - read) * 8;
    return left_bits < (int64_t)(info.total_iMCU_rows / 10) * units_per_row;
}

bool open_jpeg(codec_decoder *decoder, const char16_t **why)
{
    jpeg_state *state = new jpeg_state();
    decoder->state = state;
    state->source = new fd_source();
    state->info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = jump_on_error;
    state->error.manager.emit_message = note_message;
    state->error.manager.output_message = ignore_output;
    state->source->jump = &state->error.jump;
    *why = u"The JPEG file is damaged";
    if (setjmp(state->error.jump))
        return true;
    jpeg_create_decompress(&state->info);
    state->source->manager = {};
    state->source->manager.init_source = init_source;
    state->source->manager.fill_input_buffer = fill_input_buffer;
    state->source->manager.skip_input_data = skip_input_data;
    state->source->manager.resync_to_restart = jpeg_resync_to_restart;
    state->source->manager.term_source = term_source;
    state->source->fd = decoder->fd;
    state->info.src = &state->source->manager;
    jpeg_save_markers(&state->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&state->info, TRUE);

    codec_frame_info *info = &decoder->info;
    info->container = codec_container_jpeg;
    info->width = (int32_t)state->info.image_width;
    info->height = (int32_t)state->info.image_height;
    if (check_codec_size(info->width, info->height, why))
        return true;
    if (is_too_short_for_a_tenth(state))
        return *why = cut_short_text, true;
    switch (state->info.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
        info->format = codec_format::gray8;
        state->info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        if (decoder->flags & codec_deliver_rgb)
        {
            info->format = codec_format::rgb24;
            state->info.out_color_space = JCS_EXT_RGB;
        }
        else
        {
            info->format = codec_format::bgr24;
            state->info.out_color_space = JCS_EXT_BGR;
        }
        break;
    default:
        info->format = codec_format::unsupported; // CMYK and YCCK
        break;
    }
    if (state->info.saw_JFIF_marker && state->info.X_density > 0)
    {
        if (state->info.density_unit == 1)
            info->resolution_x = state->info.X_density, info->resolution_y = state->info.Y_density;
        else if (state->info.density_unit == 2)
            info->resolution_x = state->info.X_density * 2.54, info->resolution_y = state->info.Y_density * 2.54;
    }
    for (jpeg_saved_marker_ptr marker = state->info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 && !memcmp(marker->data, "Exif\0\0", 6))
        {
            set_codec_metadata(decoder, marker->data + 6, marker->data_length - 6);
            break;
        }
    return false;
}

bool read_jpeg_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why)
{
    jpeg_state *state = (jpeg_state *)decoder->state;
    *why = u"The JPEG file is damaged";
    if (state->started)
        return true;
    if (setjmp(state->error.jump))
    {
        if (state->source->cut_short)
            *why = cut_short_text;
        return true;
    }
    state->started = true;
    jpeg_start_decompress(&state->info);
    if ((int32_t)state->info.output_width != decoder->info.width ||
        (int32_t)state->info.output_height != decoder->info.height)
        return true;
    const int32_t height = decoder->info.height;
    JSAMPROW rows[16];
    const int32_t group = state->info.rec_outbuf_height < 16 ? (int32_t)state->info.rec_outbuf_height : 16;
    while ((int32_t)state->info.output_scanline < height)
    {
        const int32_t y = (int32_t)state->info.output_scanline;
        int32_t n = height - y < group ? height - y : group;
        for (int32_t k = 0; k < n; k++)
            rows[k] = sink->row_target(sink->context, y + k);
        const int32_t got = (int32_t)jpeg_read_scanlines(&state->info, rows, (JDIMENSION)n);
        if (got <= 0)
            return true;
        if (sink->row_done)
            for (int32_t k = 0; k < got; k++)
                sink->row_done(sink->context, y + k);
    }
    jpeg_finish_decompress(&state->info);
    decoder->damage = state->source->damage;
    return false;
}

void close_jpeg(codec_decoder *decoder)
{
    jpeg_state *state = (jpeg_state *)decoder->state;
    if (!state)
        return;
    jpeg_destroy_decompress(&state->info);
    delete state->source;
    delete state;
    decoder->state = nullptr;
}

// Output into a growing block of memory; realloc moves large blocks without copying them.
struct memory_destination
{
    jpeg_destination_mgr manager;
    JOCTET *data; // malloc'ed
    size_t capacity;
    size_t size; // bytes finished when the encoder ends
};

boolean grow_memory_destination(j_compress_ptr info)
{
    memory_destination *destination = (memory_destination *)info->dest;
    const size_t used = destination->capacity - destination->manager.free_in_buffer;
    const size_t capacity = destination->capacity < 65536 ? 65536 : destination->capacity * 2;
    JOCTET *grown = (JOCTET *)realloc(destination->data, capacity);
    if (!grown)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    destination->data = grown;
    destination->capacity = capacity;
    destination->manager.next_output_byte = grown + used;
    destination->manager.free_in_buffer = capacity - used;
    return TRUE;
}

// Coded bands' blocks are kept for the next picture, up to a limit: a fresh block pays a page
// fault for every page it is written to, a cost as large as a third of the coding.
constexpr size_t kept_band_bytes = 64 << 20;

struct kept_blocks
{
    std::mutex lock;
    std::vector<std::pair<JOCTET *, size_t>> blocks;
    size_t bytes = 0;
    ~kept_blocks()
    {
        for (const auto &block : blocks)
            free(block.first);
    }
};

kept_blocks &get_kept_blocks()
{
    static kept_blocks kept;
    return kept;
}

void take_kept_block(memory_destination *destination)
{
    kept_blocks &kept = get_kept_blocks();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.blocks.empty())
        return;
    destination->data = kept.blocks.back().first;
    destination->capacity = kept.blocks.back().second;
    kept.bytes -= destination->capacity;
    kept.blocks.pop_back();
}

void keep_block(JOCTET *data, size_t capacity)
{
    if (!data)
        return;
    kept_blocks &kept = get_kept_blocks();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        if (kept.bytes + capacity <= kept_band_bytes)
        {
            try
            {
                kept.blocks.emplace_back(data, capacity);
                kept.bytes += capacity;
                return;
            }
            catch (const std::bad_alloc &)
            {
            }
        }
    }
    free(data);
}

// The library stores a byte before it checks for room, so the block is never empty.
void init_memory_destination(j_compress_ptr info)
{
    memory_destination *destination = (memory_destination *)info->dest;
    destination->manager.next_output_byte = destination->data;
    destination->manager.free_in_buffer = destination->capacity;
    if (!destination->capacity)
        grow_memory_destination(info);
}

boolean empty_memory_destination(j_compress_ptr info)
{
    // The library calls this only with a full buffer.
    memory_destination *destination = (memory_destination *)info->dest;
    destination->manager.free_in_buffer = 0;
    return grow_memory_destination(info);
}

void term_memory_destination(j_compress_ptr info)
{
    memory_destination *destination = (memory_destination *)info->dest;
    destination->size = destination->capacity - destination->manager.free_in_buffer;
}

// Image rows per band, in MCU rows: fixed, so that the file does not depend on the thread count.
// Each MCU row is one restart interval, so a band starts its numbering where the file is.
constexpr int32_t band_mcu_rows = 64;

struct jpeg_band_job
{
    int32_t width;
    int32_t height;
    codec_format format;
    const jpeg_encode_options *options;
    const uint8_t *(*row_source)(void *, int32_t);
    void *context;
    int32_t band_rows; // image rows per band
    int32_t band_count;
    memory_destination *bands;
};

struct jpeg_encoder
{
    jpeg_compress_struct info;
    jpeg_error_state error;
};

// One band as a whole JPEG stream of its own rows in memory; only the first band's headers are
// kept, so only it carries the JFIF segment and the profile.  True on failure.
bool run_band_encoder(jpeg_encoder *encoder, const jpeg_band_job *job, int32_t band)
{
    if (setjmp(encoder->error.jump))
        return true;
    const jpeg_encode_options *options = job->options;
    const int32_t first = band * job->band_rows;
    const int32_t rows = job->height - first < job->band_rows ? job->height - first : job->band_rows;
    jpeg_compress_struct *info = &encoder->info;
    jpeg_create_compress(info);
    memory_destination *destination = &job->bands[band];
    if (!destination->data)
        take_kept_block(destination);
    destination->manager.init_destination = init_memory_destination;
    destination->manager.empty_output_buffer = empty_memory_destination;
    destination->manager.term_destination = term_memory_destination;
    info->dest = &destination->manager;
    info->image_width = (JDIMENSION)job->width;
    info->image_height = (JDIMENSION)rows;
    const bool gray = job->format == codec_format::gray8;
    info->input_components = gray ? 1 : 3;
    info->in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, options->quality, TRUE);
    if (!gray)
    {
        info->comp_info[0].h_samp_factor = options->h_sampling;
        info->comp_info[0].v_samp_factor = options->v_sampling;
    }
    if (job->band_count > 1)
        info->restart_in_rows = 1;
    double dpi = options->resolution + 0.5;
    info->density_unit = 1;
    info->X_density = info->Y_density = (UINT16)(dpi < 1 ? 1 : dpi > 65535 ? 65535 : dpi);
    info->write_JFIF_header = band == 0;
    jpeg_start_compress(info, TRUE);
    // The profile segments follow the APP0 segment that start_compress wrote.
    const int32_t size = options->profile && band == 0 ? options->profile_size : 0;
    const int32_t chunks = size <= 0 ? 0 : (size - 1) / 32000 + 1;
    for (int32_t k = 0; k < chunks; k++)
    {
        const int32_t piece = k + 1 < chunks ? 32000 : size - 32000 * k;
        jpeg_write_m_header(info, JPEG_APP0 + 2, (unsigned)(piece + 14));
        for (const char *p = "ICC_PROFILE"; *p; p++)
            jpeg_write_m_byte(info, *p);
        jpeg_write_m_byte(info, 0);
        jpeg_write_m_byte(info, k + 1);
        jpeg_write_m_byte(info, chunks);
        for (int32_t i = 0; i < piece; i++)
            jpeg_write_m_byte(info, options->profile[32000 * k + i]);
    }
    JSAMPROW batch[16];
    for (int32_t y = 0; y < rows;)
    {
        const int32_t n = rows - y < 16 ? rows - y : 16;
        for (int32_t i = 0; i < n; i++)
            batch[i] = (JSAMPROW)job->row_source(job->context, first + y + i);
        const JDIMENSION done = jpeg_write_scanlines(info, batch, (JDIMENSION)n);
        if (!done)
            return true;
        y += (int32_t)done;
    }
    jpeg_finish_compress(info);
    return false;
}

uint8_t encode_bands(int32_t first, int32_t last, void *data)
{
    const jpeg_band_job *job = (const jpeg_band_job *)data;
    for (int32_t band = first; band <= last; band++)
    {
        jpeg_encoder *encoder = new jpeg_encoder();
        encoder->info.err = jpeg_std_error(&encoder->error.manager);
        encoder->error.manager.error_exit = jump_on_error;
        encoder->error.manager.emit_message = ignore_message;
        encoder->error.manager.output_message = ignore_output;
        const bool failed = run_band_encoder(encoder, job, band);
        jpeg_destroy_compress(&encoder->info);
        delete encoder;
        if (failed)
            return 1;
    }
    return 0;
}

// Where a band's coded data starts: past its scan header.  The first band's frame header gets the
// whole picture's height.  0 when the stream is not laid out as the library writes it.
size_t find_band_data(memory_destination *band, int32_t height)
{
    const JOCTET *data = band->data;
    size_t at = 2;
    while (at + 4 <= band->size && data[at] == 0xFF)
    {
        const int marker = data[at + 1];
        const size_t length = (size_t)data[at + 2] << 8 | data[at + 3];
        if (marker == 0xDA)
            return at + 2 + length <= band->size ? at + 2 + length : 0;
        if (height > 0 && marker >= 0xC0 && marker <= 0xC2 && length >= 8 && at + 9 <= band->size)
        {
            band->data[at + 5] = (JOCTET)(height >> 8);
            band->data[at + 6] = (JOCTET)height;
        }
        at += 2 + length;
    }
    return 0;
}

bool write_all(int fd, const JOCTET *data, size_t count)
{
    while (count > 0)
    {
        ssize_t n = write(fd, data, count);
        if (n <= 0)
            return true;
        data += n;
        count -= (size_t)n;
    }
    return false;
}

// The bands joined: the first with its headers, each next one's coded data after a restart marker
// numbered as if one encoder had gone on, then the end marker.  True on failure.
bool write_bands(int fd, const jpeg_band_job *job, int32_t mcu_rows_per_band)
{
    for (int32_t band = 0; band < job->band_count; band++)
    {
        memory_destination *b = &job->bands[band];
        const size_t data = find_band_data(b, band == 0 ? job->height : 0);
        // Each stream ends with its end marker.
        if (!data || b->size < data + 2)
            return true;
        const size_t from = band == 0 ? 0 : data;
        if (band > 0)
        {
            const JOCTET restart[2] = {0xFF, (JOCTET)(0xD0 + ((band * mcu_rows_per_band - 1) & 7))};
            if (write_all(fd, restart, 2))
                return true;
        }
        if (write_all(fd, b->data + from, b->size - 2 - from))
            return true;
    }
    const JOCTET end[2] = {0xFF, 0xD9};
    return write_all(fd, end, 2);
}

} // namespace

const codec_entries jpeg_codec_entries = {open_jpeg, read_jpeg_rows, close_jpeg};

bool encode_jpeg(int fd, int32_t width, int32_t height, codec_format format, const jpeg_encode_options *options,
                 const uint8_t *(*row_source)(void *context, int32_t y), void *context, const char16_t **why)
{
    *why = u"The JPEG file cannot be written";
    if (width < 1 || height < 1 || width > 65500 || height > 65500)
    {
        *why = u"JPEG files hold at most 65,500 pixels a side";
        return true;
    }
    if (format != codec_format::gray8 && format != codec_format::bgr24)
        return true;
    if (options->profile && options->profile_size > 255 * 32000)
    {
        *why = u"The profile is too large for a JPEG file";
        return true;
    }
    const int32_t mcu_height = format == codec_format::gray8 ? 8 : 8 * options->v_sampling;
    jpeg_band_job job = {};
    job.width = width;
    job.height = height;
    job.format = format;
    job.options = options;
    job.row_source = row_source;
    job.context = context;
    job.band_rows = mcu_height * band_mcu_rows;
    job.band_count = (height + job.band_rows - 1) / job.band_rows;
    job.bands = (memory_destination *)calloc((size_t)job.band_count, sizeof(memory_destination));
    if (!job.bands)
        return true;
    bool failed = options->run_bands ? options->run_bands(job.band_count, encode_bands, &job) != 0
                                     : encode_bands(0, job.band_count - 1, &job) != 0;
    errno = 0;
    failed = failed || write_bands(fd, &job, band_mcu_rows);
    for (int32_t band = 0; band < job.band_count; band++)
        keep_block(job.bands[band].data, job.bands[band].capacity);
    free(job.bands);
    return failed;
}
