// WebP through libwebp: the first frame, with its alpha when it has one, its EXIF and ICCP
// chunks.
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/codecs/codec_internal.h"

namespace
{

// A WebP file cannot describe a larger picture than this holds.
constexpr int64_t max_webp_file_bytes = int64_t(1) << 30;

// The demuxer and the frame iterator point into bytes without copying them, so bytes must stay
// unresized and alive until close_webp has released both.
struct webp_state
{
    std::vector<uint8_t> bytes;
    WebPDemuxer *demux;
    WebPIterator frame;
    bool has_frame;
    bool alpha;
};

bool open_webp(codec_decoder *decoder, const char16_t **why)
{
    // Stored in the decoder before anything can fail: after a failed open, open_codec_decoder
    // still reaches close_webp, which frees whatever was built so far.
    webp_state *state = new webp_state();
    decoder->state = state;
    *why = u"The WebP file cannot be read";
    if (decoder->file_size > max_webp_file_bytes)
        return true;
    state->bytes.resize((size_t)decoder->file_size);
    if (read_codec_file(decoder->fd, 0, state->bytes.size(), state->bytes.data()))
        return true;
    WebPData data = {state->bytes.data(), state->bytes.size()};
    state->demux = WebPDemux(&data);
    if (!state->demux || !WebPDemuxGetFrame(state->demux, 1, &state->frame))
        return true;
    state->has_frame = true;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(state->frame.fragment.bytes, state->frame.fragment.size, &features) != VP8_STATUS_OK)
        return true;
    codec_frame_info *info = &decoder->info;
    info->container = codec_container_webp;
    // The size is that of the first frame's own bitstream, not of the canvas; read_webp_rows holds
    // the decoded picture to it.
    info->width = features.width;
    info->height = features.height;
    if (check_codec_size(info->width, info->height, why))
        return true;
    state->alpha = features.has_alpha;
    const bool rgb = decoder->flags & codec_deliver_rgb;
    info->format = state->alpha ? (rgb ? codec_format::rgba32 : codec_format::bgra32)
                                : (rgb ? codec_format::rgb24 : codec_format::bgr24);

    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(state->demux, "ICCP", 1, &chunk))
    {
        decoder->profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(state->demux, "EXIF", 1, &chunk))
    {
        const uint8_t *exif = chunk.chunk.bytes;
        size_t size = chunk.chunk.size;
        // The metadata reader needs the TIFF header first, so a JPEG-style prefix is dropped: a
        // 100-byte chunk that has it is passed on as 94 bytes from offset 6.
        if (size >= 6 && !memcmp(exif, "Exif\0\0", 6))
            exif += 6, size -= 6;
        set_codec_metadata(decoder, exif, size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return false;
}

bool read_webp_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why)
{
    webp_state *state = (webp_state *)decoder->state;
    *why = u"The WebP file cannot be decoded";
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return true;
    const bool rgb = decoder->flags & codec_deliver_rgb;
    // The same choice as info->format in open_webp. The two must change together, because the row
    // length below is computed from that format.
    config.output.colorspace = state->alpha ? (rgb ? MODE_RGBA : MODE_BGRA) : (rgb ? MODE_RGB : MODE_BGR);
    if (WebPDecode(state->frame.fragment.bytes, state->frame.fragment.size, &config) != VP8_STATUS_OK)
        return true;
    const WebPRGBABuffer *picture = &config.output.u.RGBA;
    const int32_t width = decoder->info.width, height = decoder->info.height;
    const int64_t row_bytes = get_codec_row_bytes(decoder->info.format, width);
    // A size mismatch skips the loop instead of returning, so that the decoded buffer is still
    // freed below.
    bool failed = config.output.width != width || config.output.height != height;
    for (int32_t y = 0; y < height && !failed; y++)
    {
        // Source rows are stride bytes apart, which may be more than the pixels need; only the
        // pixels are copied, 20 bytes for 5 pixels with alpha, 15 without.
        memcpy(sink->row_target(sink->context, y), picture->rgba + (int64_t)picture->stride * y, (size_t)row_bytes);
        if (sink->row_done)
            sink->row_done(sink->context, y);
    }
    WebPFreeDecBuffer(&config.output);
    return failed;
}

void close_webp(codec_decoder *decoder)
{
    webp_state *state = (webp_state *)decoder->state;
    if (!state)
        return;
    if (state->has_frame)
        WebPDemuxReleaseIterator(&state->frame);
    // The iterator and the demuxer go before state, which owns the bytes they point into. After an
    // early failure demux is null, which libwebp accepts.
    WebPDemuxDelete(state->demux);
    delete state;
    decoder->state = nullptr;
}

} // namespace

const codec_entries webp_codec_entries = {open_webp, read_webp_rows, close_webp};
