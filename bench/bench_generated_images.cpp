// The generated images on all cores beside references of the same run: the inverse FFT of
// 8192^2 complex floats beside OpenCV's dft and numpy's ifft2; Texture tiling, Grid and
// Checkerboard beside the copy floor of a 24-megapixel picture; Star beside a numpy arctan2 fill
// of its 4x grid and vips reduce; Fractal with antialias beside numpy's escape loop; a million
// stars beside ImageMagick drawing the same circles; 100-point Shepard and Thin Plate surfaces
// beside ImageMagick's sparse colour and a numpy solve and sum.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "foundation/utilities.h"
#include "image/fft_2d.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "tests/support/transformation_entries.h"
#include "transformations/generated/random_texture.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The two images the generated commands work between: the photo goes in as the source, and the
// other receives the result. Both are made once and reused by the benchmarks that go through
// run_generated_line.
struct generated_bench_images
{
    image *photo = nullptr, *output = nullptr;
};

// Builds the image tree on the first call and returns the same pair afterwards; a non-null photo
// marks it as built. The order matters: the root comes first, then the photo, then the output,
// which is inserted after the photo.
generated_bench_images &generated_images()
{
    static generated_bench_images im;
    if (im.photo)
        return im;
    create_image_root();
    create_top_level_image(&im.photo, 0, 0, 0, 0, bypass_top_level, u"Photo");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.photo->output);
    insert_image_after(&im.output, im.photo, 1, 0, 1, 0, bypass_active, u"Generated");
    return im;
}

// warm_up: one run ahead of the timed ones, so that the recycled output blocks and the pages are
// in place as they are for a copy.
void run_generated_line(benchmark::State &state, const char16_t *command, const std::u16string &line,
                        bool warm_up = false)
{
    // The command line is split once and the same tokens serve the warm-up and the timed runs, so
    // parsing is not timed, while looking up the entry by name is. An entry returns nonzero on
    // failure. A failure in the warm-up leaves the timed loop with no iterations; one inside the
    // loop marks the result as failed but does not end the loop.
    generated_bench_images &im = generated_images();
    arg_list args;
    split_args(&args, line.c_str());
    if (warm_up && run_entry_of(command)(im.photo, im.output, args.count, args.tokens))
        state.SkipWithError("run failed");
    for (auto _ : state)
    {
        if (run_entry_of(command)(im.photo, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// The times a child python reports for its own timed section.
void time_python(benchmark::State &state, const char *name, const char *script, std::vector<std::string> args)
{
    const std::string path = bench_folder() + "/" + name;
    write_bench_file(path, script, std::strlen(script));
    // The interpreter and the script go in front of the caller's arguments, so the first of those
    // arrives in the script as sys.argv[1]. The list is taken by value, and the caller's own stays
    // as it was.
    args.insert(args.begin(), {"/usr/bin/python3", path});
    for (auto _ : state)
    {
        std::string output;
        if (run_child(args, {.output = &output}))
        {
            state.SkipWithError("python3 with numpy did not run");
            // SkipWithError does not end a range-for loop by itself; without the break the time
            // would still be read from the output of a failed run.
            break;
        }
        // The scripts print the elapsed seconds, a space and the processor seconds. atof stops at
        // the space, so "1.25 4.80" counts as 1.25. Starting python, importing numpy and preparing
        // the input stay out of the time because the scripts start their clock after that.
        state.SetIterationTime(std::atof(output.c_str()));
    }
}

// ---- FFT -------------------------------------------------------------------------------------

constexpr int32_t fft_n = 8192;

void BM_inverse_fft_8192(benchmark::State &state)
{
    // Two floats per complex value: 2 x 8192 x 8192 floats, 512 MiB, with another 256 MiB for the
    // phases.
    std::vector<float> spectrum(size_t(2) * fft_n * fft_n);
    std::vector<float> phases(size_t(fft_n) * fft_n);
    fill_random_phases(fft_n, 1234567, phases.data());
    for (auto _ : state)
    {
        // The transform works in place and overwrites the spectrum, so it is filled again before
        // each run with the clock stopped. The phases are kept outside the loop, which gives each
        // run the same input.
        state.PauseTiming();
        fill_texture_spectrum(spectrum.data(), fft_n, 0, 1, 0, 1, -1, phases.data());
        state.ResumeTiming();
        if (compute_fft_2d(spectrum.data(), fft_n, -1))
            state.SkipWithError("fft failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_inverse_fft_8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef LUMORA_BENCH_OPENCV
// The spectrum is filled once, since dft writes to a separate matrix. That matrix is created
// inside the loop, so its allocation is timed too. DFT_INVERSE without DFT_SCALE leaves out the
// division by the number of elements, which numpy's ifft2 does perform.
void BM_opencv_inverse_dft_8192(benchmark::State &state)
{
    cv::Mat spectrum(fft_n, fft_n, CV_32FC2);
    cv::randu(spectrum, -1.0f, 1.0f);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::dft(spectrum, out, cv::DFT_INVERSE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_OPENCV_PEER(BM_inverse_fft_8192_opencv, BM_opencv_inverse_dft_8192)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
#endif

// The random spectrum is made before the clock starts, so only ifft2 is timed.
const char *numpy_ifft_script = R"(
import time, numpy as np
n = 8192
s = (np.random.rand(n, n) + 1j * np.random.rand(n, n)).astype(np.complex64)
start, cpu = time.perf_counter(), time.process_time()
np.fft.ifft2(s)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

void BM_inverse_fft_8192_numpy(benchmark::State &state)
{
    time_python(state, "ifft.py", numpy_ifft_script, {});
}
BENCHMARK(BM_inverse_fft_8192_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ---- tiling, grid, checkerboard beside the copy floor ----------------------------------------

void BM_generated_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_generated_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tile is made once; the runs time the tiling of 6000 x 4000 RGB.
void BM_texture_tiling(benchmark::State &state)
{
    run_generated_line(state, u"texture",
                       u"texture 0 onx 6000 ony 4000 n 256 colorline 2 0 5 3 ff 1 0 0 ff8000", true);
}
BENCHMARK(BM_texture_tiling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The warm-up is on here, as for the texture and the checkerboard, because these times are read
// against the copy floor.
void BM_grid(benchmark::State &state)
{
    run_generated_line(state, u"grid", u"grid 0 xmajor 12 ymajor 8 xminor 5 yminor 5 majorcolor ff transparent 1",
                       true);
}
BENCHMARK(BM_grid)->Unit(benchmark::kMillisecond)->UseRealTime();

// 60 columns and 40 rows of 100-pixel cells make 6000 x 4000, the size of the picture copied by
// the floor.
void BM_checkerboard(benchmark::State &state)
{
    run_generated_line(state, u"checkerboard",
                       u"checkerboard 0 ncols 60 nrows 40 cell_width 100 color1 ff color2 ff00", true);
}
BENCHMARK(BM_checkerboard)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Star ------------------------------------------------------------------------------------

void BM_star_defaults(benchmark::State &state)
{
    run_generated_line(state, u"star", u"star 0");
}
BENCHMARK(BM_star_defaults)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// numpy fills the 4x grid in row bands with arctan2 and writes it for vips to reduce.
const char *numpy_star_script = R"(
import sys, time, numpy as np
n, rays = 4 * 5760, 80
start, cpu = time.perf_counter(), time.process_time()
out = np.empty((n, n), np.uint8)
x = np.arange(n) - (n - 1) / 2
for top in range(0, n, 512):
    y = (np.arange(top, min(n, top + 512)) - (n - 1) / 2)[:, None]
    e = np.round(np.arctan2(y, x) / (2 * np.pi) * rays)
    out[top:top + 512] = np.where(e % 2 == 0, 255, 0)
with open(sys.argv[1], 'wb') as f:
    f.write(b'P5\n%d %d\n255\n' % (n, n))
    out.tofile(f)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

// Each angle is scaled to 80 steps a turn and rounded; even steps are white, odd ones black. 10
// degrees gives 2.22, step 2, white; 5 degrees gives 1.11, step 1, black. The time includes
// writing the 23040 x 23040 file, which the vips reduction below reads, so this has to run first.
void BM_star_defaults_numpy(benchmark::State &state)
{
    time_python(state, "star.py", numpy_star_script, {bench_folder() + "/star4x.pgm"});
}
BENCHMARK(BM_star_defaults_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The second step alone: the fill's 4x grid reduced (after the fill has written it).
void BM_vips_reduce_star_probe(benchmark::State &state)
{
    // Shrinks by 4 on both axes, from 23040 to 5760 pixels a side. Add this time to that of the
    // numpy fill to compare with the whole Star command.
    time_child(state, {"vips", "reduce", bench_folder() + "/star4x.pgm", bench_folder() + "/star.v", "4", "4"});
}
BENCHMARK(BM_vips_reduce_star_probe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- Fractal ---------------------------------------------------------------------------------

void BM_fractal_defaults_antialias(benchmark::State &state)
{
    run_generated_line(state, u"fractal", u"fractal 0 antialias 1");
}
BENCHMARK(BM_fractal_defaults_antialias)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Sums 5 x 5 samples per pixel, half a pixel apart. The alive mask freezes a point once it
// escapes, yet each of the 2048 steps still covers the whole grid, so there are 25 x 2048 = 51200
// passes over a million points. A point that never escapes keeps 2048, and 2048 & 255 adds 0.
const char *numpy_fractal_script = R"(
import time, numpy as np
nx = ny = 1000; it = 2048; w = 4.0; h = 4.0
dx, dy = w / (nx - 1), h / (ny - 1)
start, cpu = time.perf_counter(), time.process_time()
u, v = np.meshgrid(np.arange(nx), np.arange(ny))
total = np.zeros((ny, nx), np.int64)
for m in range(-2, 3):
    for k in range(-2, 3):
        cr = -3 + u * dx + k * dx / 2; ci = -2 + v * dy + m * dy / 2
        zr = np.zeros_like(cr); zi = np.zeros_like(ci)
        n = np.full(cr.shape, it); alive = np.ones(cr.shape, bool)
        for s in range(it):
            zr, zi = np.where(alive, zr * zr - zi * zi + cr, zr), np.where(alive, 2 * zr * zi + ci, zi)
            out = alive & (zr * zr + zi * zi >= 4)
            n[out] = s; alive &= ~out
        total += n & 255
print(time.perf_counter() - start, time.process_time() - cpu)
)";

void BM_fractal_defaults_antialias_numpy(benchmark::State &state)
{
    time_python(state, "fractal.py", numpy_fractal_script, {});
}
BENCHMARK(BM_fractal_defaults_antialias_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- Starfield -------------------------------------------------------------------------------

void BM_starfield_million(benchmark::State &state)
{
    run_generated_line(state, u"starfield", u"starfield 0 n_stars 1000000 max_radius 3");
}
BENCHMARK(BM_starfield_million)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ImageMagick draws the same million circles (radius u^3 x 3) from a draw file.
void BM_starfield_million_magick(benchmark::State &state)
{
    static std::string draw, picture;
    // The draw file and the picture are written on the first call only; the static paths carry
    // them over to later calls, and none of this is timed.
    if (draw.empty())
    {
        draw = bench_folder() + "/stars.mvg", picture = bench_folder() + "/stars_photo.ppm";
        std::string text = "fill white\n";
        // Restarting the generator makes the list of circles the same in each process.
        reset_random_seed();
        for (int i = 0; i < 1000000; i++)
        {
            // Cubing favours small stars: u = 0.5 gives a radius of 0.375, so about half of the
            // stars are smaller than that, and the limit is 3.
            const double u = get_random_unit(), r = u * u * u * 3;
            // The result is dropped; the call matters only for what it does to the random sequence
            // that the following draws read.
            get_random_int();
            const double x = get_random_unit() * 5999, y = get_random_unit() * 3999;
            // The circle command takes the centre and then a point on the rim. A point r to the
            // right of the centre gives radius r: a centre at x = 100 with r = 0.375 has its rim
            // point at 100.375.
            text += "circle " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + r) + "," +
                    std::to_string(y) + "\n";
        }
        if (write_bench_file(draw, text.data(), text.size()) ||
            write_bench_pnm(picture, get_photo_like(pixel_type_rgb24)))
        {
            state.SkipWithError("cannot write the draw file");
            return;
        }
    }
    // The @ makes convert read the drawing commands from the file; a million circles would not fit
    // on a command line.
    time_child(state, {"convert", picture, "-draw", "@" + draw, bench_folder() + "/stars_out.ppm"});
}
BENCHMARK(BM_starfield_million_magick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- Multipoint ------------------------------------------------------------------------------

// 100 points spread over the picture with their own colours; the same formula in the scripts.
struct multipoint_bench_point
{
    double x, y; // fractions, y from the bottom row
    int r, g, b;
};

multipoint_bench_point multipoint_bench_point_at(int i)
{
    // 37 and 61 share no factor with 100, so the 100 points take each of the 100 steps once on
    // either axis and no two coincide. Dividing by 99 makes the range run from 0 to 1 inclusive.
    // Point 3 has x = 11/99, y = 83/99 and colour 159, 17, 51. The numpy script repeats these
    // formulas, so change both together.
    return {double((i * 37) % 100) / 99, double((i * 61) % 100) / 99, (i * 53) % 256, (i * 91) % 256,
            (i * 17) % 256};
}

std::u16string multipoint_bench_line(int method)
{
    std::string line = "multipoint_gradient 0 operation 0 method " + std::to_string(method) +
                       " npoints 100 mptrack 0";
    char text[96];
    for (int i = 0; i < 100; i++)
    {
        const multipoint_bench_point p = multipoint_bench_point_at(i);
        // The colour is packed with red in the low byte and written in hex: point 3 becomes " p3
        // 0.111111 0.838384 33119f". The longest such text is about 30 characters, well within the
        // buffer.
        std::snprintf(text, sizeof text, " p%d %.6f %.6f %x", i, p.x, p.y, p.r | p.g << 8 | p.b << 16);
        line += text;
    }
    // Widening character by character is correct only because the line is plain ASCII.
    return std::u16string(line.begin(), line.end());
}

void BM_multipoint_shepard_100(benchmark::State &state)
{
    run_generated_line(state, u"multipoint_gradient", multipoint_bench_line(0), true);
}
BENCHMARK(BM_multipoint_shepard_100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Method 2 selects the Thin Plate surface and method 0, above, Shepard; the points and colours are
// the same for both.
void BM_multipoint_thin_plate_100(benchmark::State &state)
{
    run_generated_line(state, u"multipoint_gradient", multipoint_bench_line(2), true);
}
BENCHMARK(BM_multipoint_thin_plate_100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ImageMagick's Shepards sparse colour over the same points (pixel coordinates, rows from the top).
void BM_multipoint_shepard_100_magick(benchmark::State &state)
{
    static std::string picture;
    if (picture.empty())
    {
        picture = bench_folder() + "/sparse_photo.ppm";
        if (write_bench_pnm(picture, get_photo_like(pixel_type_rgb24)))
        {
            state.SkipWithError("cannot write the picture");
            return;
        }
    }
    std::string points;
    char text[96];
    for (int i = 0; i < 100; i++)
    {
        const multipoint_bench_point p = multipoint_bench_point_at(i);
        // The points are joined by spaces into a single argument, with none before the first. y is
        // turned over because it is stored from the bottom row: point 3 lands at 666.556,646.303.
        std::snprintf(text, sizeof text, "%s%.3f,%.3f rgb(%d,%d,%d)", i ? " " : "", p.x * 5999, (1 - p.y) * 3999,
                      p.r, p.g, p.b);
        points += text;
    }
    time_child(state, {"convert", picture, "-sparse-color", "Shepards", points, bench_folder() + "/sparse_out.ppm"});
}
BENCHMARK(BM_multipoint_shepard_100_magick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// numpy: the Thin Plate weights by a solve, then the surface over the picture in row bands.
const char *numpy_thin_plate_script = R"(
import time, numpy as np
w, h, n = 6000, 4000, 100
i = np.arange(n)
px = ((i * 37) % 100) / 99 * (w - 1)
py = ((i * 61) % 100) / 99 * (h - 1)
v = np.stack([(i * 53) % 256, (i * 91) % 256, (i * 17) % 256], 1).astype(np.float64)
def phi(r2):
    out = np.zeros_like(r2)
    m = r2 > 0
    out[m] = 0.5 * r2[m] * np.log(r2[m])
    return out
start, cpu = time.perf_counter(), time.process_time()
k = phi((px[:, None] - px[None, :]) ** 2 + (py[:, None] - py[None, :]) ** 2)
weights = np.linalg.solve(k, v).astype(np.float32)
out = np.empty((h, w, 3), np.uint8)
x = np.arange(w, dtype=np.float32)
pxf, pyf = px.astype(np.float32), py.astype(np.float32)
for top in range(0, h, 16):
    y = np.arange(top, min(h, top + 16), dtype=np.float32)
    r2 = (x[None, :, None] - pxf) ** 2 + (y[:, None, None] - pyf) ** 2
    r2 = np.maximum(r2, np.float32(1e-30))
    s = (0.5 * r2 * np.log(r2)) @ weights
    out[top:top + len(y)] = np.clip(np.rint(s), 0, 255)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

// One solve gives the weights of all three channels. The kernel is r squared times ln r, written
// as half of r2 times log r2, and is 0 at distance 0; the floor of 1e-30 keeps the logarithm
// finite there. Bands of 16 rows hold the distances to 9.6 million floats at a time. The script
// does not turn y over, so its picture is upside down beside the command's, with the same amount
// of work.
void BM_multipoint_thin_plate_100_numpy(benchmark::State &state)
{
    time_python(state, "thin_plate.py", numpy_thin_plate_script, {});
}
BENCHMARK(BM_multipoint_thin_plate_100_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
