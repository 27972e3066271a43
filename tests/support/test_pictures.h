// Small photos the desktop tests open: written as 24-bit BMP files, each pixel from a function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Writes a width x height picture at the resolution; pixel(x, y, px) fills the three bytes of
// row y (as the buffer counts rows), column x. Fails the test when the file cannot be written.
void write_test_bmp(const std::string &path, int width, int height,
                    const std::function<void(int x, int y, uint8_t *px)> &pixel, double resolution = 72.0);
