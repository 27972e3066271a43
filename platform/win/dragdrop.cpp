/*
 * Carries lists of dropped files from a screen point to a window. post_dropped_files finds a
 * window that takes files, packs the names and the point into a DROPFILES block and posts the
 * record as the handle of WM_DROPFILES. The receiver asks for names and point with the DragQuery
 * functions and must end with DragFinish, which frees the record. A shared set of live records
 * lets these calls refuse a handle that is not in it.
 */
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_dragdrop.h"
#include "platform/win/win_internal.h"

struct drop_record
{
    std::vector<uint8_t> block;
    std::vector<std::u16string> files; // read once from the block
};

namespace
{

// Made on first use and never deleted, so it stays usable while other static objects are destroyed
// at exit.
std::unordered_set<drop_record *> &drops()
{
    static auto *s = new std::unordered_set<drop_record *>;
    return *s;
}

// Looks the pointer up without dereferencing it, so a finished handle gives nullptr.
drop_record *find_drop(HDROP drop)
{
    return drop && drops().count(drop) ? drop : nullptr;
}

bool takes_files(const window_record *w)
{
    return w->accepts_files || (w->ex_style & WS_EX_ACCEPTFILES);
}

uint32_t read_u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Builds the header, the names each with a NUL, and one more NUL to end the list. For "a" and "bc"
// units is 1 + 2 + 3 = 6, so 12 bytes follow the header.
std::vector<uint8_t> make_drop_files_block(const std::vector<std::u16string> &files, POINT point, bool non_client)
{
    size_t units = 1;
    for (const std::u16string &f : files)
        units += f.size() + 1;
    std::vector<uint8_t> block(sizeof(DROPFILES) + units * sizeof(char16_t), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.pt = point;
    header.fNC = non_client ? TRUE : FALSE;
    header.fWide = TRUE;
    memcpy(block.data(), &header, sizeof header);
    uint8_t *out = block.data() + sizeof(DROPFILES);
    for (const std::u16string &f : files)
    {
        // Little-endian UTF-16, whatever the host.
        for (char16_t c : f)
        {
            *out++ = uint8_t(c);
            *out++ = uint8_t(c >> 8);
        }
        // The block started zeroed, so skipping two bytes leaves the NUL.
        out += 2;
    }
    return block;
}

// Returns false on success and true when the list has no closing empty name. Names read before
// such a failure stay in files.
bool read_drop_files_block(const void *data, size_t size, std::vector<std::u16string> *files)
{
    files->clear();
    const uint8_t *block = static_cast<const uint8_t *>(data);
    if (!block || size < sizeof(DROPFILES))
        return true;
    // pFiles is at byte 0; fWide is at 16, after the point (8 bytes) and fNC (4).
    uint32_t offset = read_u32(block);
    bool wide = read_u32(block + 16) != 0;
    if (offset < sizeof(DROPFILES) || offset > size)
        return true;
    const uint8_t *p = block + offset;
    const uint8_t *end = block + size;
    if (wide)
    {
        std::u16string name;
        while (end - p >= 2)
        {
            char16_t c = char16_t(p[0] | p[1] << 8);
            p += 2;
            if (c)
            {
                name += c;
                continue;
            }
            if (name.empty())
                return false;
            files->push_back(name);
            name.clear();
        }
        return true;
    }
    std::string name;
    while (p < end)
    {
        char c = char(*p++);
        if (c)
        {
            name += c;
            continue;
        }
        if (name.empty())
            return false;
        files->push_back(utf8_to_utf16(name));
        name.clear();
    }
    return true;
}

// The caller owns the handle until it passes it on or calls DragFinish.
HDROP make_drop(const std::vector<std::u16string> &files, POINT client_point, bool in_client)
{
    drop_record *d = new drop_record{make_drop_files_block(files, client_point, !in_client), {}};
    read_drop_files_block(d->block.data(), d->block.size(), &d->files);
    drops().insert(d);
    return d;
}

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    window_record *w = get_window(hwnd);
    if (w && !w->remote)
        w->accepts_files = accept != FALSE;
}

// Index 0xFFFFFFFF asks for the number of files, and a null buffer for a name's length without its
// NUL. With size 5, a name of 10 units gives 4 units and a NUL.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    drop_record *d = find_drop(drop);
    if (!d)
        return 0;
    if (index == 0xFFFFFFFFu)
        return (UINT)d->files.size();
    if (index >= d->files.size())
        return 0;
    const std::u16string &f = d->files[index];
    if (!buffer)
        return (UINT)f.size();
    if (size == 0)
        return 0;
    UINT n = std::min<UINT>((UINT)f.size(), size - 1);
    std::copy(f.begin(), f.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// The point is filled in even when the result is FALSE for a drop outside the client area.
BOOL DragQueryPoint(HDROP drop, POINT *point)
{
    drop_record *d = find_drop(drop);
    if (!d || !point)
        return FALSE;
    DROPFILES header;
    memcpy(&header, d->block.data(), sizeof header);
    *point = header.pt;
    return header.fNC ? FALSE : TRUE;
}

void DragFinish(HDROP drop)
{
    // erase tells whether the handle was live, so finishing it twice deletes it once.
    if (drop && drops().erase(drop))
        delete drop;
}

// Goes down to the deepest visible child under the point, then up to the nearest window that takes
// files, which may lie above top.
HWND find_drop_target(HWND top, POINT screen)
{
    window_record *w = get_window(top);
    if (!w || w->remote || !(w->style & WS_VISIBLE))
        return nullptr;
    while (true)
    {
        window_record *hit = nullptr;
        POINT origin = get_client_origin_screen(w);
        RECT client{};
        GetClientRect(w, &client);
        OffsetRect(&client, origin.x, origin.y);
        if (PtInRect(&client, screen))
            for (window_record *c : w->children)
            {
                RECT r = c->rect;
                OffsetRect(&r, origin.x, origin.y);
                if ((c->style & WS_VISIBLE) && !c->destroying && PtInRect(&r, screen))
                {
                    hit = c;
                    break;
                }
            }
        if (!hit)
            break;
        w = hit;
    }
    while (w && !takes_files(w))
        w = w->parent;
    return w;
}

// Returns false when the message was posted and true when it was not.
bool post_dropped_files(HWND target, POINT screen, const std::vector<std::u16string> &files)
{
    window_record *w = get_window(target);
    if (!w || w->remote || files.empty())
        return true;
    while (w && !takes_files(w))
        w = w->parent;
    if (!w)
        return true;
    POINT pt = screen;
    ScreenToClient(w, &pt);
    RECT client;
    GetClientRect(w, &client);
    HDROP drop = make_drop(files, pt, PtInRect(&client, pt) != 0);
    if (!PostMessageW(w, WM_DROPFILES, (WPARAM)drop, 0))
    {
        // Nobody will receive the handle, so it is freed here.
        DragFinish(drop);
        return true;
    }
    return false;
}
