/*
 * Builds a one-sample, 16-bit DNG with libtiff, filled from a computed scene. write_test_dng
 * writes the EXIF directory and, when a position is given, the GPS directory, keeping the file
 * offset of each; it then starts the main directory, sets its tags, writes the rows and finishes
 * the directory. The offsets link the parts, so that order must hold. The bool results here mean
 * failure when true.
 */
#include "dng_files.h"

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr uint16_t dng_photometric_linear_raw = 34892;

// A smooth coloured scene so that demosaicing has something real to do.
uint16_t dng_scene(int x, int y, int channel, int width, int height)
{
    // Both fractions stay below 1, so with non-negative coordinates the values run from about
    // 12000 to 48000 and never overflow 16 bits. For channel 0 at x = 32 of 64, 0.2 + 0.6 * 0.5 =
    // 0.5 gives 30000.
    const double fx = static_cast<double>(x) / width;
    const double fy = static_cast<double>(y) / height;
    const double value = channel == 0 ? 0.2 + 0.6 * fx : channel == 1 ? 0.3 + 0.4 * fy : 0.7 - 0.5 * fx * fy;
    return static_cast<uint16_t>(value * 60000.0);
}

bool dng_write_exif(TIFF *tif, const dng_file_options &o, uint64_t *offset)
{
    // libtiff returns nonzero here when it fails, the opposite of TIFFWriteCustomDirectory below,
    // hence the differing tests.
    if (TIFFCreateEXIFDirectory(tif))
        return true;
    if (o.exposure > 0)
        TIFFSetField(tif, EXIFTAG_EXPOSURETIME, o.exposure);
    if (o.f_number > 0)
        TIFFSetField(tif, EXIFTAG_FNUMBER, o.f_number);
    if (o.focal_length > 0)
        TIFFSetField(tif, EXIFTAG_FOCALLENGTH, o.focal_length);
    const uint16_t iso = static_cast<uint16_t>(o.iso);
    // This tag takes a count and a pointer to 16-bit values, so the int option is narrowed into a
    // local first.
    TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, o.date_time.c_str());
    if (!o.lens_make.empty())
        TIFFSetField(tif, EXIFTAG_LENSMAKE, o.lens_make.c_str());
    if (!o.lens_model.empty())
        TIFFSetField(tif, EXIFTAG_LENSMODEL, o.lens_model.c_str());
    // Stores where the directory landed in offset, which the main directory later needs for its
    // EXIF pointer.
    const bool failed = !TIFFWriteCustomDirectory(tif, offset);
    TIFFFreeDirectory(tif);
    return failed;
}

bool dng_write_gps(TIFF *tif, const dng_file_options &o, uint64_t *offset)
{
    if (TIFFCreateGPSDirectory(tif))
        return true;
    const uint8_t version[4] = {2, 2, 0, 0};
    TIFFSetField(tif, GPSTAG_VERSIONID, version);
    // The references are fixed to north and east, so the options hold plain magnitudes as degrees,
    // minutes and seconds.
    TIFFSetField(tif, GPSTAG_LATITUDEREF, "N");
    TIFFSetField(tif, GPSTAG_LATITUDE, o.latitude);
    TIFFSetField(tif, GPSTAG_LONGITUDEREF, "E");
    TIFFSetField(tif, GPSTAG_LONGITUDE, o.longitude);
    const bool failed = !TIFFWriteCustomDirectory(tif, offset);
    TIFFFreeDirectory(tif);
    return failed;
}

} // namespace

bool write_test_dng(const std::string &path, const dng_file_options &o)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return true;
    uint64_t exif_offset = 0;
    uint64_t gps_offset = 0;
    // One nonzero component is enough: a latitude with longitude 0, 0, 0 still gets a GPS
    // directory.
    const bool has_gps = o.longitude[0] != 0 || o.longitude[1] != 0 || o.longitude[2] != 0 || o.latitude[0] != 0 ||
                         o.latitude[1] != 0 || o.latitude[2] != 0;
    // The private directories first, so the main one can point at them when it is written.
    if (dng_write_exif(tif, o, &exif_offset) || (has_gps && dng_write_gps(tif, o, &gps_offset)) ||
        TIFFCreateDirectory(tif))
    {
        TIFFClose(tif);
        return true;
    }
    const int samples = 1;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, o.cfa ? PHOTOMETRIC_CFA : dng_photometric_linear_raw);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Rows per strip equal to the height puts the whole image into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.height);
    TIFFSetField(tif, TIFFTAG_MAKE, o.make.c_str());
    TIFFSetField(tif, TIFFTAG_MODEL, o.model.c_str());
    TIFFSetField(tif, TIFFTAG_DATETIME, o.date_time.c_str());
    const uint8_t dng_version[4] = {1, 4, 0, 0};
    const uint8_t dng_backward[4] = {1, 1, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dng_version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dng_backward);
    const std::string unique = o.make + " " + o.model;
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str());
    if (o.cfa)
    {
        const uint16_t dims[2] = {2, 2};
        // 0 is red, 1 green and 2 blue, row by row. This must agree with the channel chosen in the
        // pixel loop, or the colours decode wrongly.
        const uint8_t pattern[4] = {0, 1, 1, 2};
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
        // An sRGB-like camera: XYZ (D65) to camera RGB.
        const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
        // The camera's response to white: a reader balances by the inverses, here 2, 1 and 1.25.
        const float neutral[3] = {0.5f, 1.0f, 0.8f};
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    }
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exif_offset);
    if (has_gps)
        TIFFSetField(tif, TIFFTAG_GPSIFD, gps_offset);
    std::vector<uint16_t> row(static_cast<size_t>(o.width) * samples);
    bool failed = false;
    for (int y = 0; y < o.height && !failed; y++)
    {
        for (int x = 0; x < o.width; x++)
        {
            // RGGB: red at even rows and columns, blue at odd ones.
            const int channel = o.cfa ? ((y & 1) + (x & 1)) : 1;
            // In the mosaic, x = 3, y = 1 gives 1 + 1 = 2, blue, while x = 2, y = 1 gives 1,
            // green. LinearRaw uses channel 1 throughout, a purely vertical ramp.
            row[static_cast<size_t>(x)] = dng_scene(x, y, channel, o.width, o.height);
        }
        failed = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0;
    }
    // After a failed row the directory write is skipped, but the handle is still closed below.
    failed = failed || !TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return failed;
}
