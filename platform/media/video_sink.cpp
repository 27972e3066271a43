#include "platform/media/video_sink.h"

#include <new>
#include <string>

#include "platform/unicode.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct video_sink
{
    AVFormatContext *container = nullptr;
    AVStream *stream = nullptr;
    AVCodecContext *encoder = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int64_t next_pts = 0;
    bool header_written = false;
    bool file_open = false;
    bool failed = false;
};

namespace
{

void free_video_sink(video_sink *sink)
{
    if (!sink)
        return;
    if (sink->file_open)
        avio_closep(&sink->container->pb);
    avformat_free_context(sink->container);
    avcodec_free_context(&sink->encoder);
    sws_freeContext(sink->scaler);
    av_frame_free(&sink->frame);
    av_packet_free(&sink->packet);
    delete sink;
}

bool ends_with_wmv(const std::string &name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char &c : tail)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".wmv";
}

// Moves every packet the encoder has ready into the file; true on failure.
bool drain_video_packets(video_sink *sink)
{
    for (;;)
    {
        const int got = avcodec_receive_packet(sink->encoder, sink->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return false;
        if (got < 0)
            return true;
        av_packet_rescale_ts(sink->packet, sink->encoder->time_base, sink->stream->time_base);
        sink->packet->stream_index = sink->stream->index;
        const int written = av_interleaved_write_frame(sink->container, sink->packet);
        av_packet_unref(sink->packet);
        if (written < 0)
            return true;
    }
}

bool set_up_video_sink(video_sink *sink, const std::string &path, const std::string &container_name,
                       const video_sink_format &f)
{
    const char *muxer = ends_with_wmv(container_name) ? "asf" : "mp4";
    if (avformat_alloc_output_context2(&sink->container, nullptr, muxer, path.c_str()) < 0 || !sink->container)
        return true;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return true;
    sink->encoder = avcodec_alloc_context3(codec);
    if (!sink->encoder)
        return true;
    AVCodecContext *e = sink->encoder;
    e->width = f.width;
    e->height = f.height;
    e->time_base = AVRational{1, f.frame_rate};
    e->framerate = AVRational{f.frame_rate, 1};
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->bit_rate = f.bitrate;
    e->sample_aspect_ratio = AVRational{1, 1};
    // Frames without reordering keep every frame's time at its place in the sequence in both
    // containers.
    e->max_b_frames = 0;
    e->thread_count = 0;
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_BT709;
    e->color_primaries = AVCOL_PRI_BT709;
    e->color_trc = AVCOL_TRC_IEC61966_2_1;
    if (sink->container->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e, codec, nullptr) < 0)
        return true;
    sink->stream = avformat_new_stream(sink->container, nullptr);
    if (!sink->stream || avcodec_parameters_from_context(sink->stream->codecpar, e) < 0)
        return true;
    sink->stream->time_base = e->time_base;
    sink->stream->avg_frame_rate = e->framerate;
    sink->stream->r_frame_rate = e->framerate;
    sink->stream->sample_aspect_ratio = e->sample_aspect_ratio;

    sink->frame = av_frame_alloc();
    sink->packet = av_packet_alloc();
    if (!sink->frame || !sink->packet)
        return true;
    sink->frame->format = e->pix_fmt;
    sink->frame->width = f.width;
    sink->frame->height = f.height;
    if (av_frame_get_buffer(sink->frame, 0) < 0)
        return true;
    sink->scaler = sws_getContext(f.width, f.height, AV_PIX_FMT_BGR24, f.width, f.height, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sink->scaler)
        return true;
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sink->scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    if (avio_open(&sink->container->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return true;
    sink->file_open = true;
    if (avformat_write_header(sink->container, nullptr) < 0)
        return true;
    sink->header_written = true;
    return false;
}

} // namespace

video_sink *open_video_sink(const char16_t *path, const char16_t *container_name, const video_sink_format &format)
{
    if (!path || !path[0] || format.width < 2 || format.height < 2 || format.frame_rate < 1 || format.bitrate < 1)
        return nullptr;
    video_sink *sink = new (std::nothrow) video_sink{};
    if (!sink)
        return nullptr;
    av_log_set_level(AV_LOG_ERROR);
    if (set_up_video_sink(sink, utf16_to_utf8(path), utf16_to_utf8(container_name ? container_name : path), format))
    {
        free_video_sink(sink);
        return nullptr;
    }
    return sink;
}

bool write_video_sink_frame(video_sink *sink, const uint8_t *bgr_rows, int64_t stride)
{
    if (!sink || sink->failed || !bgr_rows)
        return true;
    if (av_frame_make_writable(sink->frame) < 0)
        return sink->failed = true;
    // The top line is the last row in memory: read upwards with a negative stride.
    const int height = sink->encoder->height;
    const uint8_t *top = bgr_rows + (height - 1) * stride;
    const uint8_t *const planes[1] = {top};
    const int strides[1] = {-int(stride)};
    if (sws_scale(sink->scaler, planes, strides, 0, height, sink->frame->data, sink->frame->linesize) != height)
        return sink->failed = true;
    sink->frame->pts = sink->next_pts++;
    if (avcodec_send_frame(sink->encoder, sink->frame) < 0 || drain_video_packets(sink))
        return sink->failed = true;
    return false;
}

bool close_video_sink(video_sink *sink)
{
    if (!sink)
        return true;
    bool failed = sink->failed || !sink->header_written;
    if (!failed)
        failed = avcodec_send_frame(sink->encoder, nullptr) < 0 || drain_video_packets(sink);
    if (!failed)
        failed = av_write_trailer(sink->container) < 0;
    if (sink->file_open)
    {
        failed = avio_closep(&sink->container->pb) < 0 || failed;
        sink->file_open = false;
    }
    free_video_sink(sink);
    return failed;
}

void abandon_video_sink(video_sink *sink)
{
    free_video_sink(sink);
}
