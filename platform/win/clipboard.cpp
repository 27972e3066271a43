// Movable memory blocks and the process's clipboard, with hooks for a desktop backend.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include <sys/mman.h>

#include "platform/win/win_internal.h"

// ---------------------------------------------------------------------------------------------
// Memory blocks

namespace
{
struct global_block
{
    uint8_t *bytes = nullptr;
    size_t size = 0;
    void *mapped = nullptr; // large blocks: their own huge-page mapping
    size_t mapped_size = 0;
    int locks = 0;
    bool on_clipboard = false;
};

struct block_registry
{
    std::mutex lock;
    std::unordered_set<global_block *> live;
};

block_registry &blocks()
{
    static block_registry *r = new block_registry;
    return *r;
}

// A picture copied to the clipboard fills a block of tens of megabytes once, from every core.
// In 4-KB pages that first write is mostly page faults, so such blocks get their own mapping
// on huge pages (fresh, hence zeroed).
constexpr size_t huge_block_bytes = size_t(2) << 20;

bool map_huge_block(global_block *b, size_t bytes)
{
    const size_t length = (bytes + huge_block_bytes - 1) / huge_block_bytes * huge_block_bytes;
    const size_t reserve = length + huge_block_bytes;
    void *mapped = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (base + huge_block_bytes - 1) / huge_block_bytes * huge_block_bytes;
    if (start > base)
        munmap(mapped, start - base);
    if (base + reserve > start + length)
        munmap(reinterpret_cast<void *>(start + length), base + reserve - (start + length));
    madvise(reinterpret_cast<void *>(start), length, MADV_HUGEPAGE);
    b->bytes = reinterpret_cast<uint8_t *>(start);
    b->mapped = b->bytes, b->mapped_size = length;
    return true;
}

void release_bytes(global_block *b)
{
    if (b->mapped)
        munmap(b->mapped, b->mapped_size);
    else
        std::free(b->bytes);
}

// Caller holds blocks().lock.
global_block *find_block(HGLOBAL handle)
{
    global_block *b = static_cast<global_block *>(handle);
    return handle && blocks().live.count(b) ? b : nullptr;
}

void set_on_clipboard(HGLOBAL handle, bool on)
{
    std::lock_guard<std::mutex> hold(blocks().lock);
    if (global_block *b = find_block(handle))
        b->on_clipboard = on;
}

void free_block(HGLOBAL handle)
{
    global_block *b;
    {
        std::lock_guard<std::mutex> hold(blocks().lock);
        b = find_block(handle);
        if (!b)
            return;
        blocks().live.erase(b);
    }
    release_bytes(b);
    delete b;
}
} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    global_block *b = new (std::nothrow) global_block;
    if (!b)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes)
    {
        if (bytes < huge_block_bytes || !map_huge_block(b, bytes))
            b->bytes = static_cast<uint8_t *>((flags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!b->bytes)
        {
            delete b;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    b->size = bytes;
    std::lock_guard<std::mutex> hold(blocks().lock);
    blocks().live.insert(b);
    return b;
}

void *GlobalLock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> hold(blocks().lock);
    global_block *b = find_block(handle);
    if (!b)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!b->bytes)
        return nullptr;
    b->locks++;
    return b->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> hold(blocks().lock);
    global_block *b = find_block(handle);
    if (!b)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks > 0)
        b->locks--;
    SetLastError(ERROR_SUCCESS);
    return b->locks > 0;
}

size_t GlobalSize(HGLOBAL handle)
{
    std::lock_guard<std::mutex> hold(blocks().lock);
    global_block *b = find_block(handle);
    return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    {
        std::lock_guard<std::mutex> hold(blocks().lock);
        global_block *b = find_block(handle);
        // A block the clipboard holds stays alive: freeing it would leave the clipboard
        // pointing at freed memory.
        if (!b || b->on_clipboard)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return handle;
        }
    }
    free_block(handle);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The clipboard

namespace
{
struct clipboard_entry
{
    UINT format;
    HGLOBAL data;
};

struct listener
{
    HWND hwnd;
    uint64_t serial;
};

struct clipboard_state
{
    std::recursive_mutex lock;
    bool open = false;
    std::thread::id open_thread;
    HWND open_window = nullptr;
    HWND owner = nullptr;
    bool changed_while_open = false;
    std::vector<clipboard_entry> entries;
    // Another program owns the desktop's clipboard; entries then cache what was read from it.
    bool external = false;
    DWORD sequence = 1;
    std::vector<listener> listeners;
    std::vector<std::u16string> registered;
    const clipboard_backend *backend = nullptr;
};

clipboard_state &clip()
{
    static clipboard_state *s = new clipboard_state;
    return *s;
}

bool opened_here(const clipboard_state &s)
{
    return s.open && s.open_thread == std::this_thread::get_id();
}

void free_entries(clipboard_state &s)
{
    for (const clipboard_entry &e : s.entries)
    {
        set_on_clipboard(e.data, false);
        free_block(e.data);
    }
    s.entries.clear();
}

clipboard_entry *find_entry(clipboard_state &s, UINT format)
{
    for (clipboard_entry &e : s.entries)
    {
        if (e.format == format)
            return &e;
    }
    return nullptr;
}

std::vector<UINT> external_formats(clipboard_state &s)
{
    std::vector<UINT> out;
    if (!s.backend || !s.backend->external_formats)
        return out;
    UINT formats[64];
    int n = s.backend->external_formats(formats, 64);
    out.assign(formats, formats + std::clamp(n, 0, 64));
    return out;
}

std::vector<UINT> available_formats(clipboard_state &s)
{
    if (s.external)
        return external_formats(s);
    std::vector<UINT> out;
    for (const clipboard_entry &e : s.entries)
        out.push_back(e.format);
    return out;
}

void notify_listeners(clipboard_state &s)
{
    std::vector<listener> list = s.listeners;
    for (const listener &l : list)
    {
        window_record *w = get_window(l.hwnd);
        if (w && w->serial == l.serial)
            PostMessageW(l.hwnd, WM_CLIPBOARDUPDATE, 0, 0);
    }
}

bool equal_names(const std::u16string &a, const char16_t *b)
{
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
    {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

BOOL OpenClipboard(HWND owner)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.open && s.open_thread != std::this_thread::get_id())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!s.open)
        s.changed_while_open = false;
    s.open = true;
    s.open_thread = std::this_thread::get_id();
    s.open_window = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!opened_here(s))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.open = false;
    s.open_window = nullptr;
    if (s.changed_while_open)
    {
        s.changed_while_open = false;
        if (s.backend && s.backend->contents_changed)
        {
            std::vector<UINT> formats = available_formats(s);
            s.backend->contents_changed(formats.data(), (int)formats.size());
        }
        notify_listeners(s);
    }
    return TRUE;
}

BOOL EmptyClipboard()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!opened_here(s))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    free_entries(s);
    s.external = false;
    s.owner = s.open_window;
    s.sequence++;
    s.changed_while_open = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!opened_here(s) || !format)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold_blocks(blocks().lock);
        global_block *b = find_block(data);
        if (!b)
        {
            // Rendering on request is not offered: the data must come with the call.
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        b->on_clipboard = true;
    }
    if (s.external)
    {
        // The other program's formats are no longer ours to mix with.
        free_entries(s);
        s.external = false;
    }
    if (clipboard_entry *e = find_entry(s, format))
    {
        if (e->data != data)
        {
            set_on_clipboard(e->data, false);
            free_block(e->data);
            e->data = data;
        }
    }
    else
        s.entries.push_back({format, data});
    s.sequence++;
    s.changed_while_open = true;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!opened_here(s))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (clipboard_entry *e = find_entry(s, format))
        return e->data;
    if (!s.external || !s.backend || !s.backend->external_read)
        return nullptr;
    HGLOBAL data = s.backend->external_read(format);
    if (!data)
        return nullptr;
    if (!GlobalSize(data))
    {
        GlobalFree(data);
        return nullptr;
    }
    set_on_clipboard(data, true);
    s.entries.push_back({format, data});
    return data;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    std::vector<UINT> formats = available_formats(s);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

UINT EnumClipboardFormats(UINT format)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (!opened_here(s))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    std::vector<UINT> formats = available_formats(s);
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    if (it == formats.end() || ++it == formats.end())
        return 0;
    return *it;
}

int CountClipboardFormats()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return (int)available_formats(s).size();
}

UINT RegisterClipboardFormatW(LPCWSTR name)
{
    if (!name || IS_INTRESOURCE(name) || !name[0])
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    for (size_t i = 0; i < s.registered.size(); i++)
    {
        if (equal_names(s.registered[i], name))
            return CF_REGISTERED_FIRST + (UINT)i;
    }
    if (s.registered.size() >= 0x3FFF)
        return 0;
    s.registered.emplace_back(name);
    return CF_REGISTERED_FIRST + (UINT)(s.registered.size() - 1);
}

HWND GetClipboardOwner()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.external || !is_live_window(s.owner) ? nullptr : s.owner;
}

HWND GetOpenClipboardWindow()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.open && is_live_window(s.open_window) ? s.open_window : nullptr;
}

BOOL AddClipboardFormatListener(HWND hwnd)
{
    window_record *w = get_window(hwnd);
    if (!w || w->remote)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // Forget entries of windows that are gone (their handle may have been reused).
    std::erase_if(s.listeners,
                  [](const listener &l)
                  {
                      window_record *x = get_window(l.hwnd);
                      return !x || x->serial != l.serial;
                  });
    for (const listener &l : s.listeners)
    {
        if (l.hwnd == hwnd)
            return TRUE;
    }
    s.listeners.push_back({hwnd, w->serial});
    return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND hwnd)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    size_t n = std::erase_if(s.listeners, [hwnd](const listener &l) { return l.hwnd == hwnd; });
    return n ? TRUE : FALSE;
}

DWORD GetClipboardSequenceNumber()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    return s.sequence;
}

void set_clipboard_backend(const clipboard_backend *backend)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.backend = backend;
}

bool clipboard_copy_own_data(UINT format, std::vector<uint8_t> *out)
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.external || !out)
        return false;
    clipboard_entry *e = find_entry(s, format);
    if (!e)
        return false;
    std::lock_guard<std::mutex> hold_blocks(blocks().lock);
    global_block *b = find_block(e->data);
    if (!b)
        return false;
    out->assign(b->bytes, b->bytes + b->size);
    return true;
}

void clipboard_external_change()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    free_entries(s);
    s.external = true;
    s.owner = nullptr;
    s.sequence++;
    notify_listeners(s);
}

void reset_clipboard()
{
    clipboard_state &s = clip();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    free_entries(s);
    s.open = false;
    s.open_window = nullptr;
    s.owner = nullptr;
    s.changed_while_open = false;
    s.external = false;
    s.listeners.clear();
    s.registered.clear();
    s.backend = nullptr;
}
