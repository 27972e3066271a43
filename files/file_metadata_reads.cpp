/*
 * Reads the metadata listings of opened images with ExifTool on one background thread and adds
 * them to the images on the interface thread. start_file_metadata_read queues a request under a
 * new ticket; the worker stores its answer and posts a message, and take_arrived_file_metadata
 * accepts the answer only if its ticket is still the one expected for that image. The functions
 * below must be called on the interface thread, because the table of expected tickets has no lock.
 */
#include "files/file_metadata_reads.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "display/tool_windows.h"
#include "files/exiftool.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

namespace
{

constexpr int metadata_reader_niceness = 10;

struct read_request
{
    uint64_t ticket;
    const image *img; // only compared, never followed, off the interface thread
    // Copies of the text, so the caller's buffers may go while the request waits.
    std::u16string program, path;
    int time_limit;
    HWND notify;
};

struct read_answer
{
    uint64_t ticket;
    image *img;
    file_listings listings;
};

// The worker's side sits under lock; expected belongs to the interface thread alone.
struct metadata_reader
{
    std::mutex lock;
    std::condition_variable requested, answered;
    std::deque<read_request> queue;
    std::vector<read_answer> answers;
    // True between taking a request off the queue and storing its answer; an empty queue alone
    // does not mean the worker is idle.
    bool reading = false;
    // Atomic because read_file_listings is given its address and runs without the lock.
    std::atomic<bool> stop{false};
    std::thread worker;

    // The ticket of the latest read for each image; erasing an entry is enough to have its answer
    // ignored.
    std::unordered_map<const image *, uint64_t> expected;
    // Tickets are not reused, so a new image at a closed one's address cannot receive the old
    // answer.
    uint64_t next_ticket = 1;

    ~metadata_reader() { end_worker(); }

    void run()
    {
        // Nobody waits on these runs: the worker and the ExifTool it starts (which inherits the
        // thread's priority) give way to the decoding and painting the user does wait on.
        setpriority(PRIO_PROCESS, 0, std::min(19, getpriority(PRIO_PROCESS, 0) + metadata_reader_niceness));
        std::unique_lock<std::mutex> hold(lock);
        while (true)
        {
            requested.wait(hold, [this] { return stop.load() || !queue.empty(); });
            if (stop.load())
                return;
            read_request request = std::move(queue.front());
            queue.pop_front();
            reading = true;
            // Released during the slow read, so the interface thread can queue requests and
            // collect answers meanwhile.
            hold.unlock();
            read_answer answer{
                request.ticket, const_cast<image *>(request.img),
                read_file_listings(request.program.c_str(), request.path.c_str(), request.time_limit, &stop)};
            hold.lock();
            reading = false;
            // A read cut short by a stop leaves no answer.
            if (stop.load())
                return;
            answers.push_back(std::move(answer));
            answered.notify_all();
            if (request.notify)
                PostMessageW(request.notify, file_metadata_message, 0, 0);
        }
    }

    void end_worker()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Set under the lock, so the worker cannot miss it between testing its condition and
            // going to sleep.
            stop = true;
        }
        requested.notify_all();
        // The lock must be free here, since the worker takes it again before it returns.
        if (worker.joinable())
            worker.join();
        std::lock_guard<std::mutex> hold(lock);
        queue.clear();
        answers.clear();
        reading = false;
        // Cleared last, so that a later request can start a new worker.
        stop = false;
    }
};

metadata_reader &get_reader()
{
    static metadata_reader reader;
    return reader;
}

bool find_image(image *img, void *wanted)
{
    // Compares addresses only, because the wanted image may already be gone.
    return img == wanted;
}

bool is_open_image(const image *img)
{
    return for_each_image(find_image, const_cast<image *>(img));
}

struct listings_fill
{
    const file_listings *listings;
    bool failed;
};

// Images made from the opened one before its listings came copied its tags without them.
bool fill_listings(image *img, void *context)
{
    auto *fill = static_cast<listings_fill *>(context);
    // Skips images without rows and those that already have a listing. A failure is remembered
    // while the walk goes on.
    if (img->output.rows && !find_metadata_tag(&img->output, tag_id_metadata_listing))
        fill->failed |= add_file_listings(&img->output, *fill->listings);
    return false;
}

} // namespace

bool start_file_metadata_read(image *img, const char16_t *path)
{
    if (!img || !path)
        return true;
    metadata_reader &reader = get_reader();
    // Any earlier read of this image is given up first, even if this one then fails to start.
    reader.expected.erase(img);
    char16_t program[path_buffer_size];
    if (find_exiftool(program))
    {
        report_error(u"ExifTool not found - please re-install Lumora");
        return true;
    }
    const uint64_t ticket = reader.next_ticket++;
    reader.expected[img] = ticket;
    bool started = true;
    {
        std::lock_guard<std::mutex> hold(reader.lock);
        reader.queue.push_back(
            read_request{ticket, img, program, path, exiftool_reading_time_limit_seconds, frame_window});
        // The worker is started by the first request. The lock is held, so it waits in run until
        // the request is in place, and on failure the last element is still this request.
        if (!reader.worker.joinable())
        {
            // A thread needs room for its stack, which a limit on the address space may not leave.
            try
            {
                reader.worker = std::thread([&reader] { reader.run(); });
            }
            catch (const std::system_error &)
            {
                reader.queue.pop_back();
                started = false;
            }
        }
    }
    if (!started)
    {
        reader.expected.erase(img);
        report_error(u"Not enough memory to read the metadata of %s", path);
        return true;
    }
    reader.requested.notify_one();
    return false;
}

void take_arrived_file_metadata()
{
    metadata_reader &reader = get_reader();
    std::vector<read_answer> arrived;
    {
        std::lock_guard<std::mutex> hold(reader.lock);
        // Swapped out so that the lock is not held while images are filled and errors reported.
        arrived.swap(reader.answers);
    }
    bool filled = false;
    for (read_answer &answer : arrived)
    {
        // A reported message may run a modal loop that closes images: look each one up afresh.
        auto expected = reader.expected.find(answer.img);
        // If an image was read again, say ticket 5 and then 6, answer 5 is passed over and 6 stays
        // expected.
        if (expected == reader.expected.end() || expected->second != answer.ticket)
            continue;
        reader.expected.erase(expected);
        if (!is_open_image(answer.img))
            continue;
        if (!answer.listings.failed)
        {
            listings_fill fill{&answer.listings, false};
            for_each_image_below(answer.img, fill_listings, &fill);
            if (fill.failed)
                report_error(u"Out of memory");
            filled = true;
        }
        else if (!answer.listings.error.empty())
            report_error(u"%s", answer.listings.error.c_str());
    }
    if (filled && image_info_window && IsWindow(image_info_window))
        SendMessageW(image_info_window, tool_refresh_message, 0, 0);
}

void forget_file_metadata_read(const image *img)
{
    get_reader().expected.erase(img);
}

bool is_file_metadata_read_pending(const image *img)
{
    // Stays true until the answer is taken, not merely until the worker has finished.
    return get_reader().expected.count(img) != 0;
}

bool wait_for_file_metadata_reads(int timeout_ms)
{
    metadata_reader &reader = get_reader();
    bool running;
    {
        std::unique_lock<std::mutex> hold(reader.lock);
        running = !reader.answered.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                            [&reader] { return reader.queue.empty() && !reader.reading; });
    }
    // Called after the lock is released, because it takes the same mutex. Answers are taken even
    // after a timeout, which is reported as true.
    take_arrived_file_metadata();
    return running;
}

void stop_file_metadata_reads()
{
    metadata_reader &reader = get_reader();
    // Queued requests and answers not yet taken are dropped, so their images get no listings from
    // them.
    reader.end_worker();
    reader.expected.clear();
}
