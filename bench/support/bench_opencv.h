// An OpenCV peer row in its two forms: `name`_fresh runs the peer as its plain API gives it (a new
// output every round, whose tens of megabytes pay their page faults again), `name`_warm runs the
// same function with every matrix drawn from the blocks the rounds before gave back, so that its
// outputs are made once and reused as Lumora's blocks are.  Include only under
// LUMORA_BENCH_OPENCV.
//
//     BENCHMARK_OPENCV_PEER(BM_sharpen_opencv, BM_opencv_filter2d_sharpen)->Arg(8)->Arg(16)
//         ->Unit(benchmark::kMillisecond)->UseRealTime();
//
// registers BM_sharpen_opencv_fresh/8 ... and BM_sharpen_opencv_warm/8 ..., each calling
// BM_opencv_filter2d_sharpen(state, captures...) with the captures given after the function.
#pragma once

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "image/pixel_buffer.h"
#include "lcms2.h"

// Hands freed blocks back to the next matrix of the same size; OpenCV allocates from worker
// threads too, hence the lock.
class recycling_mat_allocator : public cv::MatAllocator
{
public:
    cv::UMatData *allocate(int dims, const int *sizes, int type, void *given, size_t *step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; i--)
        {
            if (step)
            {
                if (given && step[i] != cv::Mat::AUTO_STEP)
                {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                }
                else
                    step[i] = total;
            }
            total *= size_t(sizes[i]);
        }
        auto *u = new cv::UMatData(this);
        u->data = u->origdata = given ? static_cast<uchar *>(given) : take(total);
        u->size = total;
        if (given)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData *u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData *u) const override
    {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
        {
            std::lock_guard<std::mutex> hold(lock_);
            free_.emplace_back(u->size, u->origdata);
            kept_ += u->size;
            u->origdata = nullptr;
        }
        delete u;
    }

    // Returns the oldest kept blocks to the system until at most `keep` bytes are kept (the
    // matrices still alive keep theirs).
    void trim(size_t keep) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        while (kept_ > keep && !free_.empty())
        {
            kept_ -= free_.front().first;
            cv::fastFree(free_.front().second);
            free_.pop_front();
        }
    }

private:
    uchar *take(size_t size) const
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The newest block of the size: the one the same row gave back last.
            for (auto it = free_.rbegin(); it != free_.rend(); ++it)
                if (it->first == size)
                {
                    uchar *block = it->second;
                    kept_ -= size;
                    free_.erase(std::next(it).base());
                    return block;
                }
        }
        return static_cast<uchar *>(cv::fastMalloc(size));
    }

    mutable std::mutex lock_;
    mutable std::deque<std::pair<size_t, uchar *>> free_; // oldest first
    mutable size_t kept_ = 0;
};

inline recycling_mat_allocator &recycling_mats()
{
    // Never destroyed: matrices made in a warm round may outlive it (cached sources).
    static auto *allocator = new recycling_mat_allocator;
    return *allocator;
}

// While alive, new matrices come from the recycling allocator.
class recycled_mats_scope
{
public:
    recycled_mats_scope() : saved_(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(&recycling_mats()); }
    ~recycled_mats_scope()
    {
        cv::Mat::setDefaultAllocator(saved_);
        // The blocks stay for the row's next run (a repetition, or the next round of
        // iterations), as Lumora's freed blocks do, so that no timed run starts on fresh pages;
        // only what a few rows need is kept.
        recycling_mats().trim(size_t(3) << 30);
    }
    recycled_mats_scope(const recycled_mats_scope &) = delete;
    recycled_mats_scope &operator=(const recycled_mats_scope &) = delete;

private:
    cv::MatAllocator *saved_;
};

// OpenCV on one thread while alive when `one` (a row whose thread argument is 1), else on all.
class opencv_threads_scope
{
public:
    explicit opencv_threads_scope(bool one) { cv::setNumThreads(one ? 1 : -1); }
    ~opencv_threads_scope() { cv::setNumThreads(-1); }
    opencv_threads_scope(const opencv_threads_scope &) = delete;
    opencv_threads_scope &operator=(const opencv_threads_scope &) = delete;
};

// The largest difference of a peer's samples from ours (stored bottom-up, as OpenCV's rows are
// not), in the peer's type: 0 when they are the same.
inline double get_largest_opencv_difference(const cv::Mat &peer, const pixel_buffer &ours)
{
    cv::Mat m(ours.height, ours.width, peer.type()), d;
    const size_t bytes = size_t(ours.width) * m.elemSize();
    for (int32_t y = 0; y < ours.height; y++)
        std::memcpy(m.ptr(ours.height - 1 - y), ours.rows[y], bytes);
    cv::absdiff(peer, m, d);
    double largest = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &largest);
    return largest;
}

// Sets the counter "differs_by" to the largest difference of a peer's output from ours, which
// `ours` makes into a new buffer (true on failure, which skips the row).
template<typename F>
void count_opencv_difference(benchmark::State &state, const cv::Mat &peer, F ours)
{
    pixel_buffer mine{};
    if (ours(&mine))
        state.SkipWithError("our run failed");
    else
        state.counters["differs_by"] = get_largest_opencv_difference(peer, mine);
    free_pixel_buffer(&mine);
}

// The matrix from one matrix-shaper profile's linear RGB to another's, for samples that lie B, G,
// R: the second's colorant matrix (columns the red, green and blue XYZ) inverted times the first's.
inline cv::Matx33f get_opencv_bgr_conversion(cmsHPROFILE from, cmsHPROFILE to)
{
    auto colorants = [](cmsHPROFILE p)
    {
        const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        cv::Matx33d m;
        for (int c = 0; c < 3; c++)
        {
            const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, tags[c]));
            if (xyz)
                m(0, c) = xyz->X, m(1, c) = xyz->Y, m(2, c) = xyz->Z;
        }
        return m;
    };
    const cv::Matx33d rgb = colorants(to).inv() * colorants(from);
    cv::Matx33f bgr;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            bgr(2 - i, 2 - j) = float(rgb(i, j));
    return bgr;
}

// Matrices a band of rows reuses for the next band of the same worker.
struct opencv_band_mats
{
    cv::Mat f, lin, mixed, clipped, curved, low, near;
};

// work(rows, mats) on bands of `band` rows of 0 .. rows - 1, the bands on OpenCV's threads.
template<typename F>
void for_opencv_bands(int rows, int band, F work)
{
    cv::parallel_for_(cv::Range(0, rows),
                      [&](const cv::Range &range)
                      {
                          opencv_band_mats mats;
                          for (int y0 = range.start; y0 < range.end; y0 += band)
                              work(cv::Range(y0, std::min(y0 + band, range.end)), mats);
                      });
}

// The sRGB curve of linear float samples of 0 and up into curved (low and near: scratch).
inline void encode_opencv_srgb(const cv::Mat &linear, cv::Mat &curved, cv::Mat &low, cv::Mat &near)
{
    cv::pow(linear, 1 / 2.4, curved);
    curved.convertTo(curved, -1, 1.055, -0.055);
    linear.convertTo(low, -1, 12.92);
    cv::compare(linear, cv::Scalar::all(0.0031308), near, cv::CMP_LE);
    low.copyTo(curved, near);
}

// The two registered forms, given their arguments alike.
struct opencv_peer_forms
{
    benchmark::internal::Benchmark *forms[2];

    opencv_peer_forms *Arg(int64_t a)
    {
        for (auto *f : forms)
            f->Arg(a);
        return this;
    }
    opencv_peer_forms *Args(const std::vector<int64_t> &a)
    {
        for (auto *f : forms)
            f->Args(a);
        return this;
    }
    opencv_peer_forms *ArgsProduct(const std::vector<std::vector<int64_t>> &lists)
    {
        for (auto *f : forms)
            f->ArgsProduct(lists);
        return this;
    }
    opencv_peer_forms *DenseRange(int64_t start, int64_t limit, int step = 1)
    {
        for (auto *f : forms)
            f->DenseRange(start, limit, step);
        return this;
    }
    opencv_peer_forms *ArgName(const std::string &name)
    {
        for (auto *f : forms)
            f->ArgName(name);
        return this;
    }
    opencv_peer_forms *ArgNames(const std::vector<std::string> &names)
    {
        for (auto *f : forms)
            f->ArgNames(names);
        return this;
    }
    opencv_peer_forms *Unit(benchmark::TimeUnit unit)
    {
        for (auto *f : forms)
            f->Unit(unit);
        return this;
    }
    opencv_peer_forms *UseRealTime()
    {
        for (auto *f : forms)
            f->UseRealTime();
        return this;
    }
    opencv_peer_forms *UseManualTime()
    {
        for (auto *f : forms)
            f->UseManualTime();
        return this;
    }
    opencv_peer_forms *Iterations(benchmark::IterationCount n)
    {
        for (auto *f : forms)
            f->Iterations(n);
        return this;
    }
    opencv_peer_forms *MinTime(double seconds)
    {
        for (auto *f : forms)
            f->MinTime(seconds);
        return this;
    }
};

template<class Function, class... Captures>
opencv_peer_forms *register_opencv_peer(const std::string &name, Function function, Captures... captures)
{
    static std::deque<opencv_peer_forms> kept;
    auto fresh = [=](benchmark::State &state) { function(state, captures...); };
    auto warm = [=](benchmark::State &state)
    {
        recycled_mats_scope recycled;
        function(state, captures...);
    };
    // The form ends the function's name, before a capture's.
    const size_t slash = name.find('/');
    const std::string stem = name.substr(0, slash), rest = slash == std::string::npos ? "" : name.substr(slash);
    // The CPU of every thread, as every row times it (bench_support.h).
    kept.push_back({{benchmark::RegisterBenchmark((stem + "_fresh" + rest).c_str(), fresh)->MeasureProcessCPUTime(),
                     benchmark::RegisterBenchmark((stem + "_warm" + rest).c_str(), warm)->MeasureProcessCPUTime()}});
    return &kept.back();
}

#define LUMORA_BENCH_JOIN_(a, b) a##b
#define LUMORA_BENCH_JOIN(a, b) LUMORA_BENCH_JOIN_(a, b)
#define BENCHMARK_OPENCV_PEER(name, ...)                                                                               \
    [[maybe_unused]] opencv_peer_forms *const LUMORA_BENCH_JOIN(opencv_peer_, __LINE__) =                              \
        register_opencv_peer(#name, __VA_ARGS__)
// The same for a row with a capture's name: `name`_fresh/`capture` and `name`_warm/`capture`.
#define BENCHMARK_OPENCV_PEER_CAPTURE(name, capture, ...)                                                              \
    [[maybe_unused]] opencv_peer_forms *const LUMORA_BENCH_JOIN(opencv_peer_, __LINE__) =                              \
        register_opencv_peer(#name "/" #capture, __VA_ARGS__)
