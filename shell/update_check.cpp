/*
 * Downloads a small version file, compares its three numbers with the program's own and offers the
 * download page when they differ. check_for_update leads the way: it builds the address, has
 * download_url_to_file fetch the answer into memory and write it to the settings folder, reads it
 * back with read_version_file, then deletes it. libcurl is loaded at run time, once, and its
 * functions are called through a shared table of pointers. Functions that return bool for an
 * outcome use true for failure, so the table's failed flag must be checked before a curl_handle is
 * made.
 */
#include "shell/update_check.h"

// Calls go through pointers, which the header's type-checking macros would rewrite.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <string>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "scripts/keyed_file.h"
#include "shell/version.h"

// The extern declaration in the header gives this constant external linkage; without it a const
// array at this level would be private to this file.
const char16_t default_update_site[] = u"http://www.lumora-imaging.example/";

namespace
{

// A version file is a few lines; anything much larger is not one.
constexpr size_t max_version_answer = 64 * 1024;

// Carries the caller's three output pointers through the single context argument of the line
// handler.
struct version_numbers
{
    int32_t *major;
    int32_t *minor;
    int32_t *build;
};

// Called with the tokens of a line; stores the number that follows a known key. Lines with fewer
// than two tokens and unknown keys are passed over, and a key that doesn't occur leaves its number
// at the 0 set by read_version_file.
bool handle_update_check_line(void *context, int count, const char16_t *const *tokens)
{
    version_numbers *v = static_cast<version_numbers *>(context);
    if (count < 2)
        return false;
    if (is_same_text(tokens[0], u"major"))
        parse_int(tokens[1], v->major);
    else if (is_same_text(tokens[0], u"minor"))
        parse_int(tokens[1], v->minor);
    else if (is_same_text(tokens[0], u"build"))
        parse_int(tokens[1], v->build);
    return false;
}

void open_page_in_browser(const char16_t *url)
{
    ShellExecuteW(frame_window, u"open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

// libcurl calls this for each piece of the answer and takes any return value other than the
// piece's size as an error. With 65000 bytes held, a piece of 600 would make 65600, over the limit
// of 65536, so the transfer stops and nothing is written to disk.
size_t collect_answer(char *data, size_t size, size_t count, void *context)
{
    std::string *answer = static_cast<std::string *>(context);
    const size_t n = size * count;
    if (answer->size() + n > max_version_answer)
        return 0; // ends the transfer with an error
    answer->append(data, n);
    return n;
}

// The transfer library is opened at the first download, not at every start, with what it
// needs.
#define TRANSFER_FUNCTIONS(X)                                                                                          \
    X(curl_global_init)                                                                                                \
    X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_perform) X(curl_slist_append)               \
        X(curl_slist_free_all)

// One pointer for each name in TRANSFER_FUNCTIONS, typed from curl's own declaration. A further
// curl function has to be added to that list to be both declared and looked up.
struct transfer_library
{
#define DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
    TRANSFER_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
    bool failed = true;
};

// Leaves failed at its initial true on an early return. The library is not closed again, since the
// pointers must stay valid for later downloads.
transfer_library load_transfer_library()
{
    transfer_library l;
    void *curl = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!curl)
        return l;
    bool missing = false;
#define FIND_FUNCTION(name)                                                                                            \
    l.name = reinterpret_cast<decltype(l.name)>(dlsym(curl, #name));                                                   \
    missing |= !l.name;
    TRANSFER_FUNCTIONS(FIND_FUNCTION)
#undef FIND_FUNCTION
    // Initialised once, as the library asks.
    l.failed = missing || l.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK;
    return l;
}

const transfer_library &get_transfer_library()
{
    // A function's static is initialised once, on the first call, so a failed load is remembered
    // too and not tried again until the program restarts.
    static const transfer_library library = load_transfer_library();
    return library;
}

// Owns one transfer and its header list. The order of the members matters: lib must be set before
// curl, whose initialiser calls through it.
struct curl_handle
{
    const transfer_library &lib = get_transfer_library();
    CURL *curl = lib.curl_easy_init();
    curl_slist *headers = nullptr;
    ~curl_handle()
    {
        // libcurl doesn't copy the header list, so it has to live until the transfer is over.
        // Freeing a null list does nothing.
        lib.curl_slist_free_all(headers);
        if (curl)
            lib.curl_easy_cleanup(curl);
    }
};

// The site's address with the file name after it.
std::u16string get_site_file_url(const char16_t *name)
{
    // The preference wins when it isn't empty. A site ending in "updates" gets a slash and becomes
    // "updates/LMA_Version.txt"; one that already ends in a slash is left as it is.
    std::u16string url = preferences.update_site[0] ? preferences.update_site : default_update_site;
    if (url.empty() || url.back() != u'/')
        url.push_back(u'/');
    return url + name;
}

} // namespace

void (*open_download_page)(const char16_t *url) = open_page_in_browser;

bool read_version_file(const char16_t *path, int32_t *major, int32_t *minor, int32_t *build)
{
    *major = *minor = *build = 0;
    version_numbers v{major, minor, build};
    return read_keyed_file(path, u"Version", 1.0, u"Version Information", handle_update_check_line, &v);
}

bool download_url_to_file(const char16_t *url, const char16_t *path)
{
    if (get_transfer_library().failed)
        return true;
    curl_handle h;
    if (!h.curl)
        return true;
    std::string answer;
    const std::string address = utf16_to_utf8(url);
    // Always a fresh copy: no cache on the way may answer for the site.
    h.headers = h.lib.curl_slist_append(h.headers, "Cache-Control: no-cache");
    h.headers = h.lib.curl_slist_append(h.headers, "Pragma: no-cache");
    // The options are variadic arguments, so nothing converts them: numbers must be passed as
    // long, hence the L suffixes.
    h.lib.curl_easy_setopt(h.curl, CURLOPT_URL, address.c_str());
    h.lib.curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Redirects are held to a narrower list than the first address, so a web server can't send the
    // transfer on to a local file.
    h.lib.curl_easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    h.lib.curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 5L);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Limits the whole transfer to 30 seconds, the connecting included. The call below blocks its
    // caller for that time at most.
    h.lib.curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, 30L);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, collect_answer);
    h.lib.curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &answer);
    if (h.lib.curl_easy_perform(h.curl) != CURLE_OK)
        return true;
    return write_own_file(path, answer.data(), answer.size());
}

void check_for_update()
{
    char16_t local[path_buffer_size];
    if (join_path(local, settings_folder, u"LMA_Version.txt"))
        return;
    // Removes a copy left from an earlier run, so that the check for the file below can't be
    // satisfied by an old one.
    delete_file(local);
    const std::u16string url = get_site_file_url(u"LMA_Version.txt");
    if (download_url_to_file(url.c_str(), local))
    {
        delete_file(local);
        report_error(u"Could not access version information - please check your internet connection");
        return;
    }
    if (!does_file_exist(local))
    {
        report_error(u"Error downloading version information");
        return;
    }
    int32_t major = 0, minor = 0, build = 0;
    const bool unreadable = read_version_file(local, &major, &minor, &build);
    delete_file(local);
    if (unreadable)
    {
        report_error(u"Error downloading version information");
        return;
    }
    // Any difference counts, not just a higher number: against 8.0.582, an 8.0.581 on the site is
    // offered as well.
    if (major == lumora_version_major && minor == lumora_version_minor && build == lumora_version_build)
    {
        show_message_box(frame_window, u"Lumora is up to date", u"Check for Update", MB_OK);
        return;
    }
    // Forty units hold the longest version: three numbers of up to 11 characters, two dots and the
    // terminator make 36.
    char16_t current[40], latest[40], text[400];
    format_text(current, u"%d.%d.%d", lumora_version_major, lumora_version_minor, lumora_version_build);
    format_text(latest, u"%d.%d.%d", major, minor, build);
    format_text(text,
                u"Another version available.\n\nCurrent version -- %s\n\nLatest downloadable version -- %s\n\n"
                u"Launch Download Page?",
                current, latest);
    if (show_message_box(frame_window, text, u"Check for Update", MB_YESNO) == IDYES && open_download_page)
        open_download_page(get_site_file_url(u"LMA_Download.html").c_str());
}
