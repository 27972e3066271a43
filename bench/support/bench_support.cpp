/*
 * Runs outside programs as timed children and makes the pictures, scratch files and scripts they
 * are compared with. Both time_children and time_reported_child go through run_child: the first
 * measures whole processes from outside, the second takes the numbers the child prints. Scratch
 * files live in one folder, made on first use and removed by a static destructor at exit.
 * Photo-like pictures are filled in row ranges through run_image_rows and kept in function
 * statics, so later benchmarks see the same pixels. The bool functions return true for failure.
 */
#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "image/pixel_convert.h"
#include "image/row_jobs.h"

// args must hold at least the program name, since args[0] is what gets executed. Captured output
// is appended, so a string reused over several runs keeps what the earlier ones printed.
bool run_child(const std::vector<std::string> &args, const child_run &how)
{
    int pipe_fds[2] = {-1, -1};
    if (how.output && pipe(pipe_fds))
        return true;
    const pid_t pid = fork();
    if (pid < 0)
        return true;
    if (pid == 0)
    {
        // Set after the fork, so the limits reach this child and leave the benchmark process
        // itself alone.
        if (how.one_thread)
        {
            setenv("VIPS_CONCURRENCY", "1", 1);
            setenv("MAGICK_THREAD_LIMIT", "1", 1);
            setenv("OMP_NUM_THREADS", "1", 1);
        }
        const int null = open("/dev/null", O_WRONLY);
        int out = null;
        if (how.output)
        {
            close(pipe_fds[0]);
            out = pipe_fds[1];
        }
        else if (how.stdout_file)
            out = open(how.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached when execvp could not start the program. _exit skips the static destructors and
        // exit handlers copied from the parent; a plain exit could delete the bench folder while
        // the parent still uses it. The nonzero status makes the parent return true.
        _exit(127);
    }
    if (how.output)
    {
        // The parent has to drop its copy of the write end, or read would never see the end of the
        // output. Draining comes before waitpid because a child that fills the pipe blocks until
        // someone reads, and the wait would then not end.
        close(pipe_fds[1]);
        char chunk[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0)
            how.output->append(chunk, size_t(n));
        close(pipe_fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and counts as failed too.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

void time_child(benchmark::State &state, const std::vector<std::string> &args, const child_run &how)
{
    time_children(state, {args}, how);
}

namespace
{

// User plus system time of the children waited for so far. One reading is a running total, so the
// caller takes the difference of two, which works because run_child waits before it returns.
double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace

// The manual time covers the programs and leaves out the floor; a benchmark must be registered
// with UseManualTime for it to count. Sums are divided by the rounds at the end: 0.2 s of floor
// over 4 rounds gives a floor_ms of 50.
void time_children(benchmark::State &state, const std::vector<std::vector<std::string>> &programs, const child_run &how)
{
    // The floor and the program are kept with the same statistic, the mean of the rounds.
    double floor_seconds = 0, cpu_seconds = 0;
    int64_t rounds = 0;
    for (auto _ : state)
    {
        if (how.floor)
        {
            const auto start = std::chrono::steady_clock::now();
            if (run_child(*how.floor, how))
            {
                state.SkipWithError(((*how.floor)[0] + " failed or is not installed").c_str());
                return;
            }
            floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Read after the floor has been waited for, so its CPU time stays out of the difference.
        const double cpu_start = children_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        for (const auto &args : programs)
            if (run_child(args, how))
            {
                state.SkipWithError((args[0] + " failed or is not installed").c_str());
                return;
            }
        const auto end = std::chrono::steady_clock::now();
        cpu_seconds += children_cpu_seconds() - cpu_start;
        rounds++;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // Without a finished round the means below would divide by zero.
    if (rounds == 0)
        return;
    if (how.floor)
        state.counters["floor_ms"] = floor_seconds * 1e3 / double(rounds);
    state.counters["cpu_ms"] = cpu_seconds * 1e3 / double(rounds);
}

void time_reported_child(benchmark::State &state, const std::vector<std::string> &args)
{
    double cpu_seconds = 0;
    int64_t rounds = 0, cpu_rounds = 0;
    for (auto _ : state)
    {
        std::string output;
        double seconds = 0, cpu = 0;
        // A failed run counts as 0 fields, and empty output makes sscanf return the negative EOF,
        // so the test below catches both. The text "0.8 3.1" gives 2 fields; "0.8" gives 1 and is
        // still a valid round.
        const int fields =
            run_child(args, {.output = &output}) ? 0 : std::sscanf(output.c_str(), "%lf %lf", &seconds, &cpu);
        if (fields < 1)
        {
            state.SkipWithError((args[0] + " did not run or printed no time").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        rounds++;
        if (fields == 2)
        {
            cpu_seconds += cpu;
            cpu_rounds++;
        }
    }
    // A child that does not say its CPU time has no measured threads.
    if (rounds > 0 && cpu_rounds == rounds)
        state.counters["cpu_ms"] = cpu_seconds * 1e3 / double(rounds);
}

namespace
{

// Callback for nftw. remove deletes files and empty directories alike, and its nonzero result on
// failure stops the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Owns the scratch directory for its lifetime. path stays empty when mkdtemp fails, and the
// destructor then has nothing to delete.
struct run_folder
{
    std::string path;
    run_folder()
    {
        const char *tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X in place, so the
        // pattern must end with them and be writable.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora_bench_XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~run_folder()
    {
        // FTW_DEPTH visits the contents before their directory, which can be removed only once
        // empty; FTW_PHYS keeps the walk from following symbolic links out of the folder.
        if (!path.empty())
            nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

// Fills rows first to last, both included, with three samples per pixel.
uint8_t fill_photo_rows(int32_t first, int32_t last, void *data)
{
    auto *b = static_cast<pixel_buffer *>(data);
    const bool wide = b->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
    {
        // The generator restarts from the row number, so the pixels do not depend on how the rows
        // are split into jobs.
        uint32_t s = uint32_t(y) * 2654435761u + 1;
        for (int32_t x = 0; x < b->width; x++)
        {
            s = s * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7 and can push a level
            // outside 0 to 255, hence the clamp below.
            const int noise = int(s >> 28) - 8;
            const int level[3] = {(x * 255) / b->width + noise, (y * 255) / b->height + noise,
                                  ((x + y) * 97 / 64) % 256 + noise};
            for (int c = 0; c < 3; c++)
            {
                const int v = level[c] < 0 ? 0 : level[c] > 255 ? 255 : level[c];
                // The level becomes the high byte and a byte of the generator state the low one, a
                // different byte for each channel: level 128 with byte 52 gives 128 * 256 + 52 =
                // 32820.
                if (wide)
                    reinterpret_cast<uint16_t *>(b->rows[y])[3 * x + c] = uint16_t(v << 8 | (s >> (c * 8) & 255));
                else
                    b->rows[y][3 * x + c] = uint8_t(v);
            }
        }
    }
    return 0;
}

} // namespace

const std::string &bench_folder()
{
    static run_folder folder;
    return folder.path;
}

bool write_bench_file(const std::string &path, const void *bytes, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return true;
    const bool short_write = std::fwrite(bytes, 1, size, f) != size;
    // fclose flushes what is still buffered, so a write error may first appear here.
    return (std::fclose(f) != 0) | short_write;
}

bool read_whole_file(const std::string &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return false;
}

int get_largest_rgb48_difference(const pixel_buffer &ours, const std::string &theirs, bool bottom_up)
{
    const size_t samples = size_t(ours.width) * 3;
    // Checked before any sample is read, as the loops index theirs by our dimensions. A 6000 x
    // 4000 picture needs 18000 * 2 * 4000 = 144000000 bytes.
    if (theirs.size() != samples * 2 * size_t(ours.height))
        return -1;
    int largest = 0;
    for (int32_t y = 0; y < ours.height; y++)
    {
        const auto *a = reinterpret_cast<const uint16_t *>(ours.rows[y]);
        // With bottom_up the rows pair in reverse: in a picture 4 rows high, our row 0 meets their
        // row 3.
        const auto *b =
            reinterpret_cast<const uint16_t *>(theirs.data()) + size_t(bottom_up ? ours.height - 1 - y : y) * samples;
        for (size_t i = 0; i < samples; i++)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

// The products reach 65535 * 65535, too large for signed 32 bits. Pure red gets hue 65535, not 0:
// six is 6 * U there. In from_hsv that hue gives k = 6 and e = 0, which is why each choose list
// has a seventh entry, and it leads back to red.
const char *const numpy_hsv16_functions = R"(
U = 65535
def to_hsv(b, g, r):
    mx = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    d = mx - mn
    grey = d == 0
    dd = np.where(grey, 1, d)
    sat = np.where(grey, 0, d * U // np.where(mx == 0, 1, mx))
    fr = lambda v: v * U // dd
    six = np.where(r == mx, np.where(g == mn, fr(mx - b) + 5 * U, U - fr(mx - g)),
          np.where(g == mx, np.where(b == mn, fr(mx - r) + U, 3 * U - fr(mx - b)),
                   np.where(r == mn, fr(mx - g) + 3 * U, 5 * U - fr(mx - r))))
    return np.where(grey, 0, six // 6), sat, mx

def from_hsv(hue, s, v):
    e = 6 * hue % U
    p = (U - s) * v // U
    q = (U - s * e // U) * v // U
    t = (U - (U - e) * s // U) * v // U
    k = 6 * hue // U
    rr = np.choose(k, [v, q, p, p, t, v, v])
    gg = np.choose(k, [t, v, v, q, p, p, t])
    bb = np.choose(k, [p, p, t, v, v, q, p])
    flat = (v == 0) | (s == 0)
    return np.where(flat, v, bb), np.where(flat, v, gg), np.where(flat, v, rr)
)";

// The body follows the helpers directly and can use img, h and w. img is still uint16, so its
// planes must be widened to int64 before they go to the helpers.
std::string numpy_rgb48_script(const char *body)
{
    return std::string("import sys, time, numpy as np\n"
                       "h, w = int(sys.argv[2]), int(sys.argv[3])\n"
                       "img = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w, 3)\n") +
           numpy_hsv16_functions + body;
}

bool write_bench_pnm(const std::string &path, const pixel_buffer &picture)
{
    const bool rgb = picture.type == pixel_type_rgb24 || picture.type == pixel_type_rgb48;
    const bool wide = picture.type == pixel_type_gray16 || picture.type == pixel_type_rgb48;
    // Other pixel types are refused before the file is opened, so none is left behind.
    if (!rgb && picture.type != pixel_type_gray8 && picture.type != pixel_type_gray16)
        return true;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return true;
    std::fprintf(f, "P%c\n%d %d\n%d\n", rgb ? '6' : '5', picture.width, picture.height, wide ? 65535 : 255);
    const int channels = rgb ? 3 : 1;
    std::vector<uint8_t> line(size_t(picture.width) * channels * (wide ? 2 : 1));
    bool short_write = false;
    // Row 0 is the bottom of the picture, while the file starts with the top row.
    for (int32_t y = picture.height - 1; y >= 0; y--)
    {
        const uint8_t *row8 = picture.rows[y];
        const auto *row16 = reinterpret_cast<const uint16_t *>(picture.rows[y]);
        // For RGB, from mirrors the index within its pixel: i = 3, 4, 5 reads samples 5, 4, 3.
        for (int32_t i = 0; i < picture.width * channels; i++)
        {
            // Stored B, G, R; the file wants R, G, B.
            const int32_t from = rgb ? i - i % 3 + 2 - i % 3 : i;
            if (wide)
            {
                line[size_t(2 * i)] = uint8_t(row16[from] >> 8);
                line[size_t(2 * i + 1)] = uint8_t(row16[from]);
            }
            else
                line[size_t(i)] = row8[from];
        }
        short_write |= std::fwrite(line.data(), 1, line.size(), f) != line.size();
    }
    return (std::fclose(f) != 0) | short_write;
}

// The cache key is the name alone, so each picture needs its own name. Failures are kept as empty
// strings and not tried again.
std::string get_vips_copy(const pixel_buffer &picture, const std::string &name)
{
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    std::string result;
    const std::string pnm = bench_folder() + "/" + name + ".pnm", copy = bench_folder() + "/" + name + ".v";
    if (access("/usr/bin/vips", X_OK) == 0 && !bench_folder().empty() && !write_bench_pnm(pnm, picture) &&
        !run_child({"/usr/bin/vips", "copy", pnm, copy}))
        result = copy;
    // The PNM is just the input of the conversion and goes away whether or not that worked.
    std::remove(pnm.c_str());
    made[name] = result;
    return result;
}

void fill_photo_like(pixel_buffer *picture)
{
    run_image_rows(picture->height, fill_photo_rows, picture);
}

const pixel_buffer &get_photo_like(uint32_t type)
{
    struct kept
    {
        pixel_buffer picture;
        kept() { clear_pixel_buffer(&picture); }
        ~kept() { free_pixel_buffer(&picture); }
    };
    static kept rgb24, rgb48, gray8;
    if (type == pixel_type_gray8)
    {
        // A null rows pointer means not made yet. The gray picture pulls in the rgb24 one through
        // a recursive call.
        if (!gray8.picture.rows && convert_rgb24_to_gray8(&get_photo_like(pixel_type_rgb24), &gray8.picture))
            std::abort();
        return gray8.picture;
    }
    kept &k = type == pixel_type_rgb48 ? rgb48 : rgb24;
    // A type other than gray8 or rgb48 gets the rgb24 picture. When the allocation fails the fill
    // is skipped and the next call tries again.
    if (!k.picture.rows && !alloc_pixel_buffer(&k.picture, type == pixel_type_rgb48 ? type : pixel_type_rgb24,
                                               bench_width, bench_height, 300))
        fill_photo_like(&k.picture);
    return k.picture;
}

namespace
{
struct floor_copy
{
    const pixel_buffer *source;
    pixel_buffer *destination;
};

uint8_t copy_floor_rows(int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const floor_copy *>(data);
    const size_t n = size_t(job->source->row_bytes);
    for (int32_t y = first; y <= last; y++)
        std::memcpy(job->destination->rows[y], job->source->rows[y], n);
    return 0;
}
} // namespace

void bench_copy_floor(benchmark::State &state, const pixel_buffer &source)
{
    // The destination is made and touched once: a fresh mapping per round would time page faults,
    // which swing with the machine far more than the copy does.
    pixel_buffer out;
    clear_pixel_buffer(&out);
    if (copy_pixel_buffer(&source, &out))
    {
        state.SkipWithError("copy failed");
        return;
    }
    floor_copy job{&source, &out};
    for (auto _ : state)
    {
        if (run_image_rows(source.height, copy_floor_rows, &job))
            state.SkipWithError("copy failed");
        // Makes the compiler treat the copied bytes as used, so the stores are not optimized away.
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    // Each byte counts twice, once read and once written: 4000 rows of 18000 bytes make 144000000
    // per iteration.
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(source.row_bytes) * source.height);
}
