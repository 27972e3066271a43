// Reading what a print job wrote: poppler's page count and 300-dpi renderings, and a private
// print scheduler with a raw file queue.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

// Runs command-line tools and turns what they leave behind into values a test can compare:
// pdfinfo's text becomes a page count, and the PPM files of pdftoppm and pdfimages go through one
// reader into an RGB image. A tool that fails shows as empty text, -1 or false. The queue type
// runs cupsd as a child process and points CUPS_SERVER at its socket; that variable belongs to the
// whole process, so two queues must not live at once.
inline std::string print_pdf_command_output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char line[512];
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    while (fgets(line, sizeof line, pipe))
        text += line;
    pclose(pipe);
    return text;
}

// Gives -1 when pdfinfo printed no page line, for instance because it is not installed or could
// not read the file.
inline int count_pdf_file_pages(const std::string &path)
{
    const std::string info = print_pdf_command_output("pdfinfo '" + path + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    // The 6 skips "Pages:" itself; atoi then passes over the padding and stops at the line end, so
    // "Pages:           3" gives 3.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// One page rendered at 300 dpi as RGB rows from the top.
struct pdf_page_image
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs a pixel as 0xRRGGBB without a range check: at width 10, x 2 and y 1 make pixel 12, so
    // its bytes start at 36.
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline bool read_ppm_file(const std::string &path, pdf_page_image *image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> image->width >> image->height >> max;
    // Exactly one whitespace byte parts the header from the pixels; skipping more could swallow
    // pixel bytes that look like blanks.
    in.get();
    // A file that did not open also ends here, since magic is still empty.
    if (magic != "P6" || max != 255 || image->width <= 0 || image->height <= 0)
        return false;
    image->rgb.resize(size_t(image->width) * image->height * 3);
    in.read((char *)image->rgb.data(), std::streamsize(image->rgb.size()));
    // False when the file holds fewer bytes than its header promises.
    return bool(in);
}

inline bool render_pdf_page(const std::string &pdf, int page, const std::string &folder, pdf_page_image *image)
{
    const std::string prefix = folder + "/page";
    const std::string command = "pdftoppm -r 300 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " -singlefile '" + pdf + "' '" + prefix + "' 2>/dev/null";
    // With -singlefile the output name carries no page number, so each call with the same folder
    // reuses page.ppm.
    return std::system(command.c_str()) == 0 && read_ppm_file(prefix + ".ppm", image);
}

// The raster a page carries (the printable area, pixel for pixel), as poppler extracts it.
inline bool extract_pdf_page_raster(const std::string &pdf, int page, const std::string &folder, pdf_page_image *image)
{
    const std::string prefix = folder + "/raster";
    const std::string command = "pdfimages -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                                "' '" + prefix + "' 2>/dev/null";
    // pdfimages numbers its files from 000, so this is the first image on the page.
    return std::system(command.c_str()) == 0 && read_ppm_file(prefix + "-000.ppm", image);
}

// A print scheduler of the test's own in a folder of its own, with a raw queue that writes each
// job to a file.  ready is false when the scheduler cannot start here.
struct private_print_queue
{
    temp_folder folder;
    // Stays -1 unless a fork succeeds; the destructor signals only a positive pid, as kill with -1
    // would reach every process it may signal.
    pid_t pid = -1;
    bool ready = false;
    std::string socket, output;

    explicit private_print_queue(const std::string &queue)
    {
        const std::string d = folder.path;
        socket = d + "/cups.sock";
        output = d + "/out/job.pdf";
        for (const char *sub : {"spool", "cache", "state", "log", "out"})
            std::filesystem::create_directories(d + "/" + sub);
        std::filesystem::permissions(d, std::filesystem::perms(0755));
        std::filesystem::permissions(d + "/out", std::filesystem::perms(0777));
        std::filesystem::permissions(d + "/spool", std::filesystem::perms(0777));
        std::ofstream(d + "/cupsd.conf") << "Listen " << socket << "\nLogLevel warn\nErrorLog " << d
                                         << "/log/error_log\nWebInterface No\nBrowsing No\n"
                                            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        // FileDevice lets cupsd accept the file: address that lpadmin gives the queue below.
        std::ofstream(d + "/cups-files.conf") << "FileDevice Yes\nServerRoot " << d << "\nRequestRoot " << d
                                              << "/spool\nCacheDir " << d << "/cache\nStateDir " << d
                                              << "/state\nTempDir " << d << "/spool\nErrorLog " << d
                                              << "/log/error_log\nAccessLog " << d << "/log/access_log\nPageLog "
                                              << d << "/log/page_log\n";
        // Only a pass-through filter: the queue's file receives the job's bytes as sent.
        std::ofstream(d + "/pass.ppd")
            << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
               "*LanguageEncoding: ISOLatin1\n*PCFileName: \"PASS.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Pass)\"\n"
               "*ModelName: \"Pass\"\n*ShortNickName: \"Pass\"\n*NickName: \"Pass\"\n*PSVersion: \"(3010.000) 0\"\n"
               "*ColorDevice: True\n*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 gziptoany\"\n"
               "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"\"\n*CloseUI: *PageSize\n"
               "*DefaultImageableArea: Letter\n*ImageableArea Letter: \"18 18 594 774\"\n"
               "*DefaultPaperDimension: Letter\n*PaperDimension Letter: \"612 792\"\n";
        if (access("/usr/sbin/cupsd", X_OK) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            const int null = open("/dev/null", 1);
            dup2(null, 1);
            dup2(null, 2);
            // -f keeps cupsd in the foreground, so the forked pid is the server's own and the
            // destructor can stop and reap it.
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s",
                  (d + "/cups-files.conf").c_str(), (char *)nullptr);
            // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied
            // from the parent.
            _exit(127);
        }
        if (pid < 0)
            return;
        if (!wait_until([&] { return std::filesystem::exists(socket); }))
            return;
        // Must come before lpadmin, which inherits the variable and so adds the queue to this
        // scheduler.
        setenv("CUPS_SERVER", socket.c_str(), 1);
        // Placed after -p, -E enables the queue and lets it accept jobs.
        const std::string add = "lpadmin -p " + queue + " -v 'file:" + output + "' -P '" + d + "/pass.ppd' -E >/dev/null 2>&1";
        ready = std::system(add.c_str()) == 0;
    }
    ~private_print_queue()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        unsetenv("CUPS_SERVER");
    }
    // Waits for the queue's file to be written whole.
    bool wait_for_output()
    {
        // The marker ends a PDF, so an empty or half-written file keeps the wait going.
        return wait_until([&] { return read_bytes(output).find("%%EOF") != std::string::npos; });
    }
};
