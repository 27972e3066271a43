// Small DNG files written with libtiff for the raw reader's tests and benchmarks: a Bayer
// mosaic (RGGB) or a one-channel LinearRaw image with Make, Model, EXIF and GPS tags.
#pragma once

#include <string>

struct dng_file_options
{
    bool cfa = true; // false: one-channel LinearRaw
    int width = 64;
    int height = 48;
    std::string make = "Lumora";
    std::string model = "Test Camera";
    std::string lens_make = "";
    std::string lens_model = "";
    std::string date_time = "2024:01:15 10:20:30";
    double exposure = 1.0 / 250.0;
    double f_number = 2.8;
    double focal_length = 35.0;
    int iso = 200;
    // Degrees, minutes, seconds; no GPS directory when all are 0.
    double longitude[3] = {0, 0, 0};
    double latitude[3] = {0, 0, 0};
};

// True on failure.
bool write_test_dng(const std::string &path, const dng_file_options &options);
