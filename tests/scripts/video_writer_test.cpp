// The video writer checked from outside: ffprobe reads what it wrote, ffmpeg decodes the frames,
// transicc gives the sRGB colour of a profiled image.
#include "scripts/batch/video_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/paths.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"
#include "tests/support/matrix_profiles.h"

namespace
{

// The tools run on the test's own temporary paths.
std::string video_tool_output(const std::string &command)
{
    // Stays empty when the command cannot be started, so the comparisons that follow fail.
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[65536];
    size_t n;
    // Appending by count keeps zero bytes, which raw frames are full of wherever the picture is
    // black.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

// The frames are counted by decoding them, so the number does not rest on what the file's header
// claims. The path stands in single quotes because it goes through a shell.
std::string probe_video(const std::string &path)
{
    return video_tool_output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                             "stream=codec_name,width,height,nb_read_frames,r_frame_rate,pix_fmt "
                             "-of default=nw=1 '" +
                             path + "'");
}

// Gives the time of each frame in seconds, in the order ffprobe prints them, one to a line. Empty
// lines are skipped, and a last line without a line end still counts.
std::vector<double> frame_times(const std::string &path)
{
    const std::string text = video_tool_output("ffprobe -v error -select_streams v:0 -show_entries "
                                               "frame=best_effort_timestamp_time -of csv=p=0 '" +
                                               path + "'");
    std::vector<double> times;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            times.push_back(std::stod(text.substr(start, end - start)));
        start = end + 1;
    }
    return times;
}

// Every frame as B, G, R bytes, top line first.
std::string decode_frames(const std::string &path)
{
    // Matrix and range are named outright, so the decoded colours do not hang on what ffmpeg would
    // assume for the stream.
    return video_tool_output("ffmpeg -v error -i '" + path +
                             "' -vf scale=in_color_matrix=bt709:in_range=tv -f rawvideo -pix_fmt bgr24 -");
}

// Ints rather than bytes, so that -1 can stand for a frame that is not there.
struct bgr
{
    int b, g, r;
};

// Finds the middle pixel of frame k in the joined raw frames. For frame 1 at 640 by 480 that is
// 921600 + (240 * 640 + 320) * 3 = byte 1383360. A position past the end gives -1 in all channels
// instead of reading outside the string.
bgr centre_of_frame(const std::string &frames, int k, int width, int height)
{
    const size_t at = size_t(k) * width * height * 3 + (size_t(height / 2) * width + width / 2) * 3;
    if (at + 3 > frames.size())
        return {-1, -1, -1};
    // The cast to uint8_t matters where char is signed: a stored 200 would otherwise come out as
    // -56.
    return {uint8_t(frames[at]), uint8_t(frames[at + 1]), uint8_t(frames[at + 2])};
}

void expect_near_colour(bgr got, bgr want, int tolerance)
{
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.r, want.r, tolerance);
}

// Pixels lie in memory as blue, green, red, the order the decoded frames have too.
void fill_rgb24(pixel_buffer *b, bgr c)
{
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
        {
            uint8_t *p = b->rows[y] + 3 * x;
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        }
}

class video_writer_test : public ::testing::Test
{
protected:
    temp_folder folder;
    message_capture messages;

    // Opens the writer on a file in the test's folder and returns its UTF-8 path for the tools.
    // The wide buffer starts zeroed, which supplies the terminator after the copy. The duration is
    // per image, not for the whole video.
    std::string open_video(const std::string &name, int format, int type, int rate, double seconds, int blend)
    {
        const std::string path = folder.file(name);
        char16_t pathname[path_buffer_size] = {};
        const std::u16string wide = utf8_to_utf16(path);
        std::copy(wide.begin(), wide.end(), pathname);
        EXPECT_FALSE(open_video_file(pathname, format, type, rate, seconds, blend));
        return path;
    }
};

TEST_F(video_writer_test, three_images_of_three_kinds_make_24_frames_each_in_srgb)
{
    const std::string path = open_video("three.mp4", video_format_mp4, 0, 24, 1.0, 0);

    test_buffer plain(pixel_type_rgb24, 64, 48);
    fill_rgb24(plain.get(), {40, 160, 220});
    test_buffer gray(pixel_type_gray16, 64, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            reinterpret_cast<uint16_t *>(gray.b.rows[y])[x] = 30000;
    test_buffer wide(pixel_type_rgb24, 64, 48);
    fill_rgb24(wide.get(), {100, 120, 150});
    // Only this picture carries a profile, so its expected colour has to be converted, while the
    // first picture must keep its numbers.
    const std::vector<uint8_t> profile = make_wide_gamut_profile();
    ASSERT_FALSE(set_pixel_buffer_profile(wide.get(), profile.data(), int32_t(profile.size())));

    for (const pixel_buffer *picture : {plain.get(), gray.get(), wide.get()})
        EXPECT_FALSE(add_video_image(picture));
    EXPECT_TRUE(is_video_file_open());
    EXPECT_FALSE(finish_video_file());
    EXPECT_FALSE(is_video_file_open());
    EXPECT_TRUE(messages.texts.empty());

    // The pictures are 64 by 48, but the frame size follows the chosen type. 72 frames are three
    // images of one second at 24 per second.
    EXPECT_EQ(probe_video(path), "codec_name=h264\nwidth=640\nheight=480\npix_fmt=yuv420p\nr_frame_rate=24/1\n"
                                 "nb_read_frames=72\n");
    const std::string duration =
        video_tool_output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    EXPECT_NEAR(std::atof(duration.c_str()), 3.0, 0.01) << duration;
    const std::vector<double> times = frame_times(path);
    ASSERT_EQ(times.size(), 72u);
    // Frame k is due at k/24 seconds; every seventh is enough to show a drift.
    for (int k = 0; k < 72; k += 7)
        EXPECT_NEAR(times[k], k / 24.0, 1e-3) << k;

    // The profiled colour as Little CMS's own tool converts it.
    const std::string profile_path = folder.file("wide.icc");
    ASSERT_FALSE(write_whole_file(utf8_to_utf16(profile_path).c_str(), profile.data(), profile.size()));
    double r = 0, g = 0, b = 0;
    // The tool takes red first, so the fill of blue 100, green 120, red 150 is turned round.
    const std::string converted =
        video_tool_output("echo '150 120 100' | transicc -s -i'" + profile_path + "' -o'*sRGB' -t0 -n 2>/dev/null");
    // Reads the three numbers after the last colon. With no colon, find_last_of gives npos, and
    // adding 1 wraps to 0, so the text is read from its start. The second attempt covers output
    // where a colon follows the numbers.
    ASSERT_EQ(std::sscanf(converted.c_str() + converted.find_last_of(':') + 1, "%lf %lf %lf", &r, &g, &b) == 3 ||
                  std::sscanf(converted.c_str(), "%lf %lf %lf", &r, &g, &b) == 3,
              true)
        << converted;
    // The profile moves the colour, so an unconverted frame would not pass.
    EXPECT_GT(std::abs(r - 150) + std::abs(g - 120) + std::abs(b - 100), 8.0);

    const std::string frames = decode_frames(path);
    // Scales 16 bits to 8 with rounding: 30000 * 255 / 65535 is 116.7, and adding half the divisor
    // makes the integer division give 117.
    const int gray8 = (30000 * 255 + 32767) / 65535;
    // Frames 12, 36 and 60 lie in the middle of the three spans 0-23, 24-47 and 48-71. The
    // tolerance allows for the loss in coding.
    expect_near_colour(centre_of_frame(frames, 12, 640, 480), {40, 160, 220}, 4);
    expect_near_colour(centre_of_frame(frames, 36, 640, 480), {gray8, gray8, gray8}, 4);
    expect_near_colour(centre_of_frame(frames, 60, 640, 480),
                       {int(std::lround(b)), int(std::lround(g)), int(std::lround(r))}, 4);
}

TEST_F(video_writer_test, a_wide_image_is_fitted_between_black_bars)
{
    test_buffer picture(pixel_type_gray8, 3000, 1000);
    for (int y = 0; y < 1000; y++)
        std::memset(picture.b.rows[y], 200, 3000);
    // Filled with 7, which is neither bar nor picture, so a byte the function leaves unwritten
    // shows.
    std::vector<uint8_t> frame(size_t(1920) * 1080 * 3, 7);
    ASSERT_FALSE(make_video_frame(picture.get(), frame.data(), 1920, 1080));
    auto at = [&](int row, int x) { return int(frame[(size_t(row) * 1920 + x) * 3 + 1]); };
    // 3000 by 1000 shrinks by 0.64 to 1920 by 640, which leaves 440 rows, or 220 above and below.
    // The picture thus takes rows 220 to 859, and the rows on either side of both edges are
    // probed.
    for (int row : {0, 219, 860, 1079})
        EXPECT_EQ(at(row, 960), 0) << row;
    for (int row : {220, 540, 859})
        for (int x : {0, 960, 1919})
            EXPECT_EQ(at(row, x), 200) << row << " " << x;
}

TEST_F(video_writer_test, images_cross_fade_over_their_frames_and_one_frame_shows_the_new_image)
{
    // 0.125 s at 24 frames per second is three frames. The first image has nothing to fade from
    // and stays at 40; the second goes through weights 0, 1/2 and 1, giving 40, 120 and 200. 0.02
    // s is less than half a frame but still yields one, which shows the new image in full.
    struct
    {
        double seconds;
        std::vector<int> expected; // green of each frame's centre
    } cases[] = {
        {0.125, {40, 40, 40, 40, 120, 200}},
        {0.02, {40, 200}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.seconds);
        const std::string path = open_video("blend.mp4", video_format_mp4, 0, 24, c.seconds, 1);
        test_buffer first(pixel_type_gray8, 64, 48), second(pixel_type_gray8, 64, 48);
        for (int y = 0; y < 48; y++)
        {
            std::memset(first.b.rows[y], 40, 64);
            std::memset(second.b.rows[y], 200, 64);
        }
        add_video_image(first.get());
        add_video_image(second.get());
        EXPECT_FALSE(finish_video_file());
        const std::string frames = decode_frames(path);
        // Fatal on a mismatch, because the loop below relies on one decoded frame for each
        // expected value.
        ASSERT_EQ(frames.size(), c.expected.size() * 640 * 480 * 3);
        for (size_t k = 0; k < c.expected.size(); k++)
            EXPECT_NEAR(centre_of_frame(frames, int(k), 640, 480).g, c.expected[k], 4) << k;
    }
}

// Every pair of bytes, against the formula itself: round(p (1 - x) + q x), halves away from zero,
// in double precision (at 7 frames 1/6 lands a hair below the halves, and the frame does too).
TEST_F(video_writer_test, the_blend_of_every_byte_pair_follows_the_formula_and_both_ends_are_exact)
{
    std::vector<uint8_t> previous(256 * 256), next(256 * 256), out(256 * 256);
    // The high byte of j goes to one picture and the low byte to the other, so 65536 positions
    // cover all pairs: j = 515 blends 2 with 3.
    for (size_t j = 0; j < previous.size(); j++)
    {
        previous[j] = uint8_t(j >> 8);
        next[j] = uint8_t(j);
    }
    // Each pair is the frame's index and the number of frames. {0, 3} must return the previous
    // picture exactly, {2, 3} and {0, 1} the next one; {1, 2401} is a very small step.
    const int cases[][2] = {{1, 3}, {1, 7}, {2, 7}, {5, 24}, {1, 2401}, {0, 3}, {2, 3}, {0, 1}};
    for (const auto &c : cases)
    {
        const int i = c[0], n = c[1];
        blend_video_frames(previous.data(), next.data(), out.data(), out.size(), i, n);
        // A single frame has no span to divide by, so its weight is set to 1.
        const double x = n > 1 ? double(i) / (n - 1) : 1.0;
        int wrong = 0;
        // Mismatches are counted, so a broken formula gives one failure per case instead of
        // thousands.
        for (size_t j = 0; j < out.size(); j++)
            wrong += out[j] != uint8_t(std::round(previous[j] * (1 - x) + next[j] * x));
        EXPECT_EQ(wrong, 0) << i << " of " << n;
    }
    // The product of rate and seconds is 0.48, 3 and 3000 here; the first shows that an image gets
    // at least one frame.
    EXPECT_EQ(count_frames_per_image(24, 0.02), 1);
    EXPECT_EQ(count_frames_per_image(24, 0.125), 3);
    EXPECT_EQ(count_frames_per_image(30, 100), 3000);
}

TEST_F(video_writer_test, wmv_is_an_asf_file_and_float_images_become_frames)
{
    const std::string path = open_video("float.wmv", video_format_wmv, 0, 30, 0.1, 0);
    test_buffer picture(pixel_type_float_rgb, 8, 6);
    // The three channels get 2.0, 0.5 and -1.0. Values outside 0 to 1 must be clamped, so the
    // frame shows 255, 128 and 0.
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 24; x++)
            reinterpret_cast<float *>(picture.b.rows[y])[x] = x % 3 == 1 ? 0.5f : (x % 3 == 0 ? 2.0f : -1.0f);
    add_video_image(picture.get());
    EXPECT_FALSE(finish_video_file());
    EXPECT_EQ(video_tool_output("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'"),
              "asf\n");
    EXPECT_NE(probe_video(path).find("nb_read_frames=3\n"), std::string::npos);
    expect_near_colour(centre_of_frame(decode_frames(path), 1, 640, 480), {255, 128, 0}, 4);
}

TEST_F(video_writer_test, an_older_file_stays_until_the_video_is_finished_and_a_bad_folder_opens_nothing)
{
    const std::string path = folder.file("old.mp4");
    ASSERT_FALSE(write_whole_file(utf8_to_utf16(path).c_str(), "old", 3));
    open_video("old.mp4", video_format_mp4, 0, 24, 0.1, 0);
    test_buffer picture(pixel_type_gray8, 16, 12);
    add_video_image(picture.get());
    // The image has already been handed over, yet the old content is still there: only finishing
    // may replace it.
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_FALSE(finish_video_file());
    EXPECT_NE(probe_video(path).find("codec_name=h264"), std::string::npos);

    // The folder does not exist, so opening must fail with one message and leave no video open.
    char16_t missing[path_buffer_size] = {};
    const std::u16string wide = folder.wide_file("no such folder/x.mp4");
    std::copy(wide.begin(), wide.end(), missing);
    EXPECT_TRUE(open_video_file(missing, video_format_mp4, 0, 24, 1.0, 0));
    EXPECT_FALSE(is_video_file_open());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], u"Error: Cannot initialize video file: " + wide);
    // Finishing with no video open counts as success, so a caller may do it after a failed open.
    EXPECT_FALSE(finish_video_file());
}

} // namespace
