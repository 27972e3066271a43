#include "image/row_jobs.h"

#include <algorithm>
#include <thread>
#include <vector>

uint8_t run_image_rows(int32_t count, image_rows_callback callback, void* data) {
    if (count <= 0) return 0;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    int bands = std::max(1, std::min({threads, 1024, count - 1}));
    std::vector<uint8_t> results(size_t(bands), 0);
    std::vector<std::thread> workers;
    int32_t first = 0;
    for (int b = 0; b < bands; b++) {
        int32_t last = b == bands - 1 ? count - 1 : int32_t(int64_t(count) * (b + 1) / bands) - 1;
        workers.emplace_back([=, &results] { results[size_t(b)] = callback(first, last, data); });
        first = last + 1;
    }
    for (auto& w : workers) w.join();
    for (uint8_t r : results)
        if (r) return r;
    return 0;
}
