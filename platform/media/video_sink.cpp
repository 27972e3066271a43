/*
 * Encodes bottom-up BGR frames as H.264 into an MP4 or ASF file, through FFmpeg libraries loaded
 * at run time. Opening a sink builds the muxer, encoder, scaler and file, and writes the header.
 * Each frame is then converted to YUV, numbered, sent to the encoder, and the packets that are
 * ready are moved into the file. Closing flushes the encoder and writes the trailer, while
 * abandoning only frees; either one ends the sink. A failed write marks the sink, and after that
 * it takes no more frames and its close reports failure.
 */
#include "platform/media/video_sink.h"

#include <dlfcn.h>

#include <new>
#include <string>

#include "platform/unicode.h"

// FFmpeg's headers are plain C without linkage guards of their own. They supply the types,
// constants and declarations; the calls go through the pointers in video_libraries.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace
{

// The libraries are opened at the first video, not at start-up: loading them and what they
// need takes longer than everything else the program loads together.
#define VIDEO_LIBRARY_FUNCTIONS(X)                                                                                     \
    X(avformat, avio_closep)                                                                                           \
    X(avformat, avformat_free_context)                                                                                 \
    X(avformat, av_interleaved_write_frame)                                                                            \
    X(avformat, avformat_alloc_output_context2)                                                                        \
    X(avformat, avformat_new_stream)                                                                                   \
    X(avformat, avio_open)                                                                                             \
    X(avformat, avformat_write_header)                                                                                 \
    X(avformat, av_write_trailer)                                                                                      \
    X(avcodec, avcodec_free_context)                                                                                   \
    X(avcodec, avcodec_receive_packet)                                                                                 \
    X(avcodec, av_packet_rescale_ts)                                                                                   \
    X(avcodec, av_packet_unref)                                                                                        \
    X(avcodec, avcodec_find_encoder)                                                                                   \
    X(avcodec, avcodec_alloc_context3)                                                                                 \
    X(avcodec, avcodec_open2)                                                                                          \
    X(avcodec, avcodec_parameters_from_context)                                                                        \
    X(avcodec, av_packet_alloc)                                                                                        \
    X(avcodec, av_packet_free)                                                                                         \
    X(avcodec, avcodec_send_frame)                                                                                     \
    X(avutil, av_frame_free)                                                                                           \
    X(avutil, av_frame_alloc)                                                                                          \
    X(avutil, av_frame_get_buffer)                                                                                     \
    X(avutil, av_log_set_level)                                                                                        \
    X(avutil, av_frame_make_writable)                                                                                  \
    X(swscale, sws_freeContext)                                                                                        \
    X(swscale, sws_getContext)                                                                                         \
    X(swscale, sws_getCoefficients)                                                                                    \
    X(swscale, sws_setColorspaceDetails)                                                                               \
    X(swscale, sws_scale)

// Holds one pointer for each entry of the list, typed from the header's declaration and named like
// the function. A new FFmpeg call needs an entry there under the library that exports it. No
// pointer may be used while failed is set.
struct video_libraries
{
#define DECLARE_FUNCTION(library, name) decltype(&::name) name = nullptr;
    VIDEO_LIBRARY_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
    bool failed = true;
};

// Builds the versioned name, such as libavformat.so.N for major N. The major comes from the
// headers compiled against, because this code reads and writes FFmpeg's structs directly and their
// layout can change between majors.
void *open_video_library(const char *name, int major)
{
    const std::string file = std::string("lib") + name + ".so." + std::to_string(major);
    // RTLD_NOW makes a library with unresolved symbols fail here, as a null handle, rather than at
    // some later call.
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The four handles must keep the names used in the first column of the function list, since
// FIND_FUNCTION passes that column to dlsym as a variable.
video_libraries load_video_libraries()
{
    video_libraries l;
    void *const avformat = open_video_library("avformat", LIBAVFORMAT_VERSION_MAJOR);
    void *const avcodec = open_video_library("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void *const avutil = open_video_library("avutil", LIBAVUTIL_VERSION_MAJOR);
    void *const swscale = open_video_library("swscale", LIBSWSCALE_VERSION_MAJOR);
    // One absent library is enough to give up; the result still has failed set from its
    // initializer.
    if (!avformat || !avcodec || !avutil || !swscale)
        return l;
    bool missing = false;
// missing gathers over the whole list, so a single function that is not found makes the load fail.
#define FIND_FUNCTION(library, name)                                                                                   \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(library, #name));                                                \
    missing |= !l.name;
    VIDEO_LIBRARY_FUNCTIONS(FIND_FUNCTION)
#undef FIND_FUNCTION
    l.failed = missing;
    return l;
}

// Loaded once and kept: the libraries stay open for the rest of the run.
const video_libraries &get_video_libraries()
{
    // The language runs this initializer once, even when several threads arrive together. A failed
    // load is kept as well and is not tried again.
    static const video_libraries libraries = load_video_libraries();
    return libraries;
}

} // namespace

// Every member starts null or false, so free_video_sink can take a sink whose set-up stopped at
// any step.
struct video_sink
{
    AVFormatContext *container = nullptr;
    // Belongs to container and is freed with it.
    AVStream *stream = nullptr;
    AVCodecContext *encoder = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Counts frames, which are also the encoder's time units: at 25 frames per second, 50 means
    // two seconds.
    int64_t next_pts = 0;
    bool header_written = false;
    bool file_open = false;
    bool failed = false;
};

namespace
{

// Releases everything without flushing the encoder or writing a trailer. A sink exists only after
// the libraries have loaded, so the pointers are valid past the null check.
void free_video_sink(video_sink *sink)
{
    const video_libraries &av = get_video_libraries();
    if (!sink)
        return;
    // The file goes first, because its handle is reached through container.
    if (sink->file_open)
        av.avio_closep(&sink->container->pb);
    av.avformat_free_context(sink->container);
    av.avcodec_free_context(&sink->encoder);
    av.sws_freeContext(sink->scaler);
    av.av_frame_free(&sink->frame);
    av.av_packet_free(&sink->packet);
    delete sink;
}

// Ignores case for ASCII letters only: "clip.WMV" gives ".wmv" and matches, while "wmv", with no
// dot and under four characters, does not.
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
    const video_libraries &av = get_video_libraries();
    for (;;)
    {
        const int got = av.avcodec_receive_packet(sink->encoder, sink->packet);
        // EAGAIN means the encoder wants another frame first, and EOF that a flush is complete;
        // both end the loop as success.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return false;
        if (got < 0)
            return true;
        // The muxer may have chosen a time base other than the encoder's. Frame 50 at 25 per
        // second becomes 2000 in a stream that counts milliseconds.
        av.av_packet_rescale_ts(sink->packet, sink->encoder->time_base, sink->stream->time_base);
        sink->packet->stream_index = sink->stream->index;
        const int written = av.av_interleaved_write_frame(sink->container, sink->packet);
        // Released before the result is tested, so the packet is blank again on failure too.
        av.av_packet_unref(sink->packet);
        if (written < 0)
            return true;
    }
}

// True on failure, with the parts built so far left in sink for the caller to free. path is where
// the file is written; container_name only selects the muxer, so the two may end differently.
bool set_up_video_sink(video_sink *sink, const std::string &path, const std::string &container_name,
                       const video_sink_format &f)
{
    const video_libraries &av = get_video_libraries();
    const char *muxer = ends_with_wmv(container_name) ? "asf" : "mp4";
    if (av.avformat_alloc_output_context2(&sink->container, nullptr, muxer, path.c_str()) < 0 || !sink->container)
        return true;
    const AVCodec *codec = av.avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return true;
    sink->encoder = av.avcodec_alloc_context3(codec);
    if (!sink->encoder)
        return true;
    AVCodecContext *e = sink->encoder;
    e->width = f.width;
    e->height = f.height;
    // One time unit is one frame, which lets write_video_sink_frame use a plain counter as the
    // timestamp.
    e->time_base = AVRational{1, f.frame_rate};
    e->framerate = AVRational{f.frame_rate, 1};
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->bit_rate = f.bitrate;
    e->sample_aspect_ratio = AVRational{1, 1};
    // Frames without reordering keep every frame's time at its place in the sequence in both
    // containers.
    e->max_b_frames = 0;
    e->thread_count = 0;
    // These fields only label the stream for players. The scaler set up below does the conversion,
    // so its matrix and range must agree with them.
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_BT709;
    e->color_primaries = AVCOL_PRI_BT709;
    e->color_trc = AVCOL_TRC_IEC61966_2_1;
    // Has to be set before the encoder is opened. The codec's parameter sets then go into its
    // extradata, which avcodec_parameters_from_context copies to the stream for the file header.
    if (sink->container->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av.avcodec_open2(e, codec, nullptr) < 0)
        return true;
    sink->stream = av.avformat_new_stream(sink->container, nullptr);
    if (!sink->stream || av.avcodec_parameters_from_context(sink->stream->codecpar, e) < 0)
        return true;
    // Only a request: avformat_write_header may replace it, which is why packets are rescaled to
    // the stream's value at the time of writing.
    sink->stream->time_base = e->time_base;
    sink->stream->avg_frame_rate = e->framerate;
    sink->stream->r_frame_rate = e->framerate;
    sink->stream->sample_aspect_ratio = e->sample_aspect_ratio;

    sink->frame = av.av_frame_alloc();
    sink->packet = av.av_packet_alloc();
    if (!sink->frame || !sink->packet)
        return true;
    // av_frame_get_buffer sizes the planes from these three fields, so they come first.
    sink->frame->format = e->pix_fmt;
    sink->frame->width = f.width;
    sink->frame->height = f.height;
    if (av.av_frame_get_buffer(sink->frame, 0) < 0)
        return true;
    // Both sizes are the same, so the luma plane is not resized; the chroma planes have half the
    // width and height.
    sink->scaler = av.sws_getContext(f.width, f.height, AV_PIX_FMT_BGR24, f.width, f.height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sink->scaler)
        return true;
    const int *bt709 = av.sws_getCoefficients(SWS_CS_ITU709);
    // Full-range input (1) becomes limited-range output (0), so black lands at luma 16 and white
    // at 235. Brightness 0 and 1 << 16, which is 1.0 in fixed point, leave the picture otherwise
    // unchanged.
    av.sws_setColorspaceDetails(sink->scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    // Opened only after the encoder and scaler are ready, because opening for writing empties an
    // existing file; an earlier failure leaves path untouched.
    if (av.avio_open(&sink->container->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return true;
    sink->file_open = true;
    if (av.avformat_write_header(sink->container, nullptr) < 0)
        return true;
    sink->header_written = true;
    return false;
}

} // namespace

// Null on any failure. The caller owns the sink and ends it with exactly one of close_video_sink
// and abandon_video_sink.
video_sink *open_video_sink(const char16_t *path, const char16_t *container_name, const video_sink_format &format)
{
    if (!path || !path[0] || format.width < 2 || format.height < 2 || format.frame_rate < 1 || format.bitrate < 1)
        return nullptr;
    const video_libraries &av = get_video_libraries();
    // Must come before the first call through av, whose pointers may be null after a failed load.
    if (av.failed)
        return nullptr;
    video_sink *sink = new (std::nothrow) video_sink{};
    if (!sink)
        return nullptr;
    // This level applies to the whole process, not just to this sink.
    av.av_log_set_level(AV_LOG_ERROR);
    if (set_up_video_sink(sink, utf16_to_utf8(path), utf16_to_utf8(container_name ? container_name : path), format))
    {
        free_video_sink(sink);
        return nullptr;
    }
    return sink;
}

// True on failure. Missing rows are refused without marking the sink; a failure past that point
// marks it, and later calls then return at once.
bool write_video_sink_frame(video_sink *sink, const uint8_t *bgr_rows, int64_t stride)
{
    const video_libraries &av = get_video_libraries();
    if (!sink || sink->failed || !bgr_rows)
        return true;
    // The encoder may still hold a reference to the previous picture's buffer; in that case this
    // gives the frame a buffer of its own before it is overwritten.
    if (av.av_frame_make_writable(sink->frame) < 0)
        return sink->failed = true;
    // The top line is the last row in memory: read upwards with a negative stride.
    const int height = sink->encoder->height;
    // With 4 rows of 12 bytes, top is at byte 36, and the scaler goes on to 24, 12 and 0.
    const uint8_t *top = bgr_rows + (height - 1) * stride;
    const uint8_t *const planes[1] = {top};
    const int strides[1] = {-int(stride)};
    if (av.sws_scale(sink->scaler, planes, strides, 0, height, sink->frame->data, sink->frame->linesize) != height)
        return sink->failed = true;
    sink->frame->pts = sink->next_pts++;
    // Draining after each frame leaves the encoder ready to accept the next one.
    if (av.avcodec_send_frame(sink->encoder, sink->frame) < 0 || drain_video_packets(sink))
        return sink->failed = true;
    return false;
}

// Frees the sink whatever the outcome, so it must not be used afterwards. True means the file is
// not complete.
bool close_video_sink(video_sink *sink)
{
    const video_libraries &av = get_video_libraries();
    if (!sink)
        return true;
    bool failed = sink->failed || !sink->header_written;
    // A null frame tells the encoder that no more will come; the drain then collects the packets
    // it held back, until EOF.
    if (!failed)
        failed = av.avcodec_send_frame(sink->encoder, nullptr) < 0 || drain_video_packets(sink);
    // The trailer comes after the last packet, since an MP4 file gets its index there and cannot
    // be played without it.
    if (!failed)
        failed = av.av_write_trailer(sink->container) < 0;
    if (sink->file_open)
    {
        // The close stands before the || so that it runs even after a failure; it also reports
        // buffered data that could not be written.
        failed = av.avio_closep(&sink->container->pb) < 0 || failed;
        sink->file_open = false;
    }
    free_video_sink(sink);
    return failed;
}

// Leaves whatever was already written at the path, without a trailer; removing that file is up to
// the caller.
void abandon_video_sink(video_sink *sink)
{
    free_video_sink(sink);
}
