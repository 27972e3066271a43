// The clipboard shared with other programs: our blocks offered through our own encoders,
// and other programs' data read in a nested loop that runs GTK alone.
#include <gtk/gtk.h>

#include <cstring>

#include "platform/backend/clipboard_codecs.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_dragdrop.h"

namespace
{

// What each offered target carries.
enum target_kind : guint
{
    target_private_dib,
    target_private_dibv5,
    target_png,
    target_bmp,
    target_text,
    target_uri_list,
};

const char *const private_dib_target = "application/x-lumora-dib";
const char *const private_dibv5_target = "application/x-lumora-dibv5";

struct share_state
{
    // Null until start_desktop_clipboard runs; store_desktop_clipboard tests it, so a program that
    // did not start sharing stores nothing.
    GtkClipboard *clipboard = nullptr;
    GObject *owner = nullptr; // marks the contents as ours
    // Says that targets holds the present owner's answer, which may well be an empty list. A
    // change of owner clears it.
    bool targets_known = false;
    // The present owner let a request go unanswered: until the clipboard changes hands,
    // it is taken to offer nothing rather than asked again.
    bool owner_silent = false;
    // Lets wait_for tell, when its time runs out, whether the owner it asked is still the one in
    // place.
    unsigned owner_changes = 0;
    std::vector<std::string> targets;
};

share_state &st()
{
    static share_state s;
    return s;
}

// Waits for a GTK answer without running any window procedure; gives up after a short while
// so that a program that never answers cannot hang this one.  The list of targets is small
// and answered at once by any live owner; data may be a large image being converted.
constexpr guint targets_wait_ms = 1000;
constexpr guint contents_wait_ms = 3000;

// One request in flight. It lives on the heap because GTK may call back after the waiter has gone.
// When the answer comes in time the waiter deletes the record; once abandoned is set, the callback
// deletes it instead. Exactly one side may free it.
struct gtk_answer_wait
{
    bool done = false;
    bool timed_out = false;
    // Nobody waits any longer: the late answer frees the record.
    bool abandoned = false;
};

gboolean on_wait_timeout(gpointer data)
{
    // The source removes itself here, which is why wait_for must not remove the timer again once
    // timed_out is set.
    static_cast<gtk_answer_wait *>(data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

// True when the answer came; otherwise the record is left to the late answer and the owner
// is taken as silent.
bool wait_for(gtk_answer_wait *w, guint timeout_ms)
{
    // Noted before the loop, because the iterations below also deliver owner-change signals and so
    // can raise the count during the wait.
    const unsigned owner = st().owner_changes;
    guint timer = g_timeout_add(timeout_ms, on_wait_timeout, w);
    // Each iteration may block, but the timer belongs to the same main context and wakes it at the
    // limit even if nothing else happens.
    while (!w->done && !w->timed_out)
        g_main_context_iteration(nullptr, TRUE);
    // The answer is tested before the timeout: if both came in one iteration the callback has
    // already run, and a record abandoned now would have nobody left to free it.
    if (w->done)
    {
        if (!w->timed_out)
            g_source_remove(timer);
        return true;
    }
    w->abandoned = true;
    // An owner that came meanwhile has not been asked yet.
    if (st().owner_changes == owner)
        st().owner_silent = true;
    return false;
}

// The kind is stored as the entry's info number, which GTK hands back to get_data. The cast is
// there because GtkTargetEntry declares its name without const.
void add_target(std::vector<GtkTargetEntry> *list, const char *name, target_kind kind)
{
    list->push_back(GtkTargetEntry{const_cast<char *>(name), 0, kind});
}

// GTK calls this when a program asks for one of our targets, so the block is fetched and converted
// at that moment and not when it was offered. Returning without setting any data tells the asker
// that the request was refused.
void get_data(GtkClipboard *, GtkSelectionData *data, guint info, gpointer)
{
    std::vector<uint8_t> block, out;
    GdkAtom target = gtk_selection_data_get_target(data);
    switch (info)
    {
    case target_private_dib:
    case target_private_dibv5:
        if (clipboard_copy_own_data(info == target_private_dib ? CF_DIB : CF_DIBV5, &block))
            gtk_selection_data_set(data, target, 8, block.data(), (gint)block.size());
        return;
    case target_png:
    case target_bmp:
        // The version 5 block carries the profile; either block gives the pixels.
        if (!clipboard_copy_own_data(CF_DIBV5, &block) && !clipboard_copy_own_data(CF_DIB, &block))
            return;
        // The encoders return true on failure, in which case nothing is set and the request counts
        // as refused.
        if (info == target_png ? dib_to_png(block.data(), block.size(), &out)
                               : dib_to_bmp_file(block.data(), block.size(), &out))
            return;
        gtk_selection_data_set(data, target, 8, out.data(), (gint)out.size());
        return;
    case target_text:
    {
        if (!clipboard_copy_own_data(CF_UNICODETEXT, &block))
            return;
        std::u16string text;
        // The block holds UTF-16 with the low byte first: bytes AC 20 give 0x20AC. The text ends
        // at the first zero unit or at the block's end, and an odd last byte is ignored.
        for (size_t i = 0; i + 1 < block.size(); i += 2)
        {
            char16_t c = char16_t(block[i] | block[i + 1] << 8);
            if (!c)
                break;
            text += c;
        }
        std::string utf8 = utf16_to_utf8(text);
        gtk_selection_data_set_text(data, utf8.c_str(), (gint)utf8.size());
        return;
    }
    case target_uri_list:
    {
        std::vector<std::u16string> files;
        if (!clipboard_copy_own_data(CF_HDROP, &block) || read_drop_files_block(block.data(), block.size(), &files))
            return;
        std::string list = paths_to_uri_list(files);
        gtk_selection_data_set(data, target, 8, (const guchar *)list.data(), (gint)list.size());
        return;
    }
    }
}

// Nothing to free: the offer holds no data of its own, since get_data asks the layer for each
// block.
void clear_data(GtkClipboard *, gpointer) {}

// Turns the layer's formats into the targets other programs can ask for. Formats without a case
// here are not offered; an image in either DIB form adds PNG and BMP once, after the loop, so that
// they are not listed twice.
void contents_changed(const UINT *formats, int count)
{
    share_state &s = st();
    std::vector<GtkTargetEntry> targets;
    bool image = false;
    for (int i = 0; i < count; i++)
        switch (formats[i])
        {
        case CF_DIB:
            add_target(&targets, private_dib_target, target_private_dib);
            image = true;
            break;
        case CF_DIBV5:
            add_target(&targets, private_dibv5_target, target_private_dibv5);
            image = true;
            break;
        case CF_UNICODETEXT:
            add_target(&targets, "UTF8_STRING", target_text);
            add_target(&targets, "text/plain;charset=utf-8", target_text);
            add_target(&targets, "STRING", target_text);
            add_target(&targets, "TEXT", target_text);
            add_target(&targets, "text/plain", target_text);
            break;
        case CF_HDROP: add_target(&targets, "text/uri-list", target_uri_list); break;
        }
    if (image)
    {
        add_target(&targets, "image/png", target_png);
        add_target(&targets, "image/bmp", target_bmp);
    }
    if (targets.empty())
    {
        // Nothing of ours can be shared, so an earlier offer is withdrawn, but contents that
        // belong to another program must stay.
        if (gtk_clipboard_get_owner(s.clipboard) == s.owner)
            gtk_clipboard_clear(s.clipboard);
        return;
    }
    if (!gtk_clipboard_set_with_owner(s.clipboard, targets.data(), (guint)targets.size(), get_data, clear_data,
                                      s.owner))
        return;
    // Where a clipboard manager runs it keeps these after the program ends.
    gtk_clipboard_set_can_store(s.clipboard, targets.data(), (gint)targets.size());
}

void on_owner_change(GtkClipboard *clipboard, GdkEvent *, gpointer)
{
    // The cached answers are dropped before the layer is told, so that a read it makes in response
    // asks the new owner. Our own offers raise this signal too; they reset the cache but are not
    // reported as an external change.
    share_state &s = st();
    s.targets_known = false;
    s.owner_silent = false;
    s.owner_changes++;
    if (gtk_clipboard_get_owner(clipboard) == s.owner)
        return;
    clipboard_external_change();
}

// A null atom list means the owner gave no targets; the wait still ends as answered, with an empty
// list. A late answer must leave the shared list alone, as it may describe an earlier owner.
void on_targets(GtkClipboard *, GdkAtom *atoms, gint count, gpointer data)
{
    auto *w = static_cast<gtk_answer_wait *>(data);
    if (w->abandoned)
    {
        delete w;
        return;
    }
    share_state &s = st();
    s.targets.clear();
    for (gint i = 0; atoms && i < count; i++)
    {
        gchar *name = gdk_atom_name(atoms[i]);
        s.targets.push_back(name ? name : "");
        g_free(name);
    }
    w->done = true;
}

// Asks the owner once and keeps the answer until the clipboard changes hands. The first call may
// run the nested GTK loop for up to targets_wait_ms.
const std::vector<std::string> &external_targets()
{
    share_state &s = st();
    if (!s.targets_known)
    {
        s.targets.clear();
        if (!s.owner_silent)
        {
            auto *w = new gtk_answer_wait;
            gtk_clipboard_request_targets(s.clipboard, on_targets, w);
            // targets_known stays false here. If the owner was marked silent, the next call
            // settles on an empty list without asking; if another owner arrived during the wait,
            // the next call asks that one.
            if (!wait_for(w, targets_wait_ms))
                return s.targets;
            delete w;
        }
        s.targets_known = true;
    }
    return s.targets;
}

bool offers(const char *name)
{
    for (const std::string &t : external_targets())
        if (t == name)
            return true;
    return false;
}

bool offers_text()
{
    return offers("UTF8_STRING") || offers("text/plain;charset=utf-8") || offers("STRING") || offers("TEXT") ||
           offers("text/plain");
}

// Writes at most max formats and returns how many were written. An image in any form yields both
// DIB formats, because external_read can convert to either: PNG alone gives CF_DIBV5, then CF_DIB.
int external_formats(UINT *formats, int max)
{
    int n = 0;
    auto add = [&](UINT f)
    {
        if (n < max)
            formats[n++] = f;
    };
    bool image = offers("image/png") || offers("image/bmp");
    if (offers(private_dibv5_target) || image)
        add(CF_DIBV5);
    if (offers(private_dib_target) || image)
        add(CF_DIB);
    if (offers_text())
        add(CF_UNICODETEXT);
    if (offers("text/uri-list"))
        add(CF_HDROP);
    return n;
}

// Must be deleted through this type, as on_contents and read_target do: the base has no virtual
// destructor, so deleting through it would not release bytes properly.
struct contents_wait : gtk_answer_wait
{
    std::vector<uint8_t> bytes;
    bool text = false;
};

void on_contents(GtkClipboard *, GtkSelectionData *data, gpointer user)
{
    auto *w = static_cast<contents_wait *>(user);
    if (w->abandoned)
    {
        delete w;
        return;
    }
    // GTK reports a refused request as a negative length; bytes then stays empty, which
    // read_target treats as no data.
    if (data && gtk_selection_data_get_length(data) >= 0)
    {
        if (w->text)
        {
            guchar *text = gtk_selection_data_get_text(data);
            if (text)
                w->bytes.assign(text, text + strlen((const char *)text));
            g_free(text);
        }
        else
        {
            const guchar *p = gtk_selection_data_get_data(data);
            w->bytes.assign(p, p + gtk_selection_data_get_length(data));
        }
    }
    w->done = true;
}

// The other program's data for one target; false when it gave none.
bool read_target(const char *target, bool text, std::vector<uint8_t> *bytes)
{
    // After one unanswered request the fallbacks in external_read fail at once: if the PNG read
    // times out, the BMP read does not wait another three seconds for the same owner.
    if (st().owner_silent)
        return false;
    auto *w = new contents_wait;
    w->text = text;
    gtk_clipboard_request_contents(st().clipboard, gdk_atom_intern(target, FALSE), on_contents, w);
    if (!wait_for(w, contents_wait_ms))
        return false; // the record stays for the late answer
    bool got = !w->bytes.empty();
    bytes->swap(w->bytes);
    delete w;
    return got;
}

// Copies the bytes into a new movable block that passes to the caller, or returns null with
// nothing left allocated.
HGLOBAL make_block(const void *data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void *p = block ? GlobalLock(block) : nullptr;
    if (!p)
    {
        if (block)
            GlobalFree(block);
        return nullptr;
    }
    memcpy(p, data, size);
    GlobalUnlock(block);
    return block;
}

HGLOBAL external_read(UINT format)
{
    std::vector<uint8_t> bytes, dib;
    switch (format)
    {
    case CF_DIB:
    case CF_DIBV5:
    {
        const char *own = format == CF_DIB ? private_dib_target : private_dibv5_target;
        // Our private targets carry the DIB bytes as they are, so they are tried before any image
        // format that needs decoding.
        if (offers(own) && read_target(own, false, &bytes))
            return make_block(bytes.data(), bytes.size());
        if (offers("image/png") && read_target("image/png", false, &bytes))
        {
            // A small PNG can stand for a very large DIB: it is decoded into the clipboard's
            // block itself.
            HGLOBAL block = nullptr;
            auto allocate = [](size_t size, void *context) -> void *
            {
                HGLOBAL *made = static_cast<HGLOBAL *>(context);
                *made = GlobalAlloc(GMEM_MOVEABLE, size);
                return *made ? GlobalLock(*made) : nullptr;
            };
            // The decoder asks for its output memory through allocate, which leaves the handle in
            // block. The block must be unlocked whether or not decoding worked; a failed one is
            // freed and BMP is tried next.
            const bool failed = png_to_dib_block(bytes.data(), bytes.size(), format == CF_DIBV5, allocate, &block);
            if (block)
            {
                GlobalUnlock(block);
                if (!failed)
                    return block;
                GlobalFree(block);
            }
        }
        if (offers("image/bmp") && read_target("image/bmp", false, &bytes) &&
            !bmp_file_to_dib(bytes.data(), bytes.size(), &dib))
            return make_block(dib.data(), dib.size());
        return nullptr;
    }
    case CF_UNICODETEXT:
    {
        if (!read_target("UTF8_STRING", true, &bytes))
            return nullptr;
        std::u16string text = utf8_to_utf16(std::string_view((const char *)bytes.data(), bytes.size()));
        // The added unit is the terminating zero: two characters take (2 + 1) * 2 = 6 bytes.
        return make_block(text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }
    case CF_HDROP:
    {
        if (!read_target("text/uri-list", false, &bytes))
            return nullptr;
        std::vector<std::u16string> files = uri_list_to_paths(std::string(bytes.begin(), bytes.end()));
        if (files.empty())
            return nullptr;
        std::vector<uint8_t> block = make_drop_files_block(files, POINT{}, false);
        return make_block(block.data(), block.size());
    }
    }
    return nullptr;
}

const clipboard_backend desktop_clipboard = {contents_changed, external_formats, external_read};

} // namespace

void start_desktop_clipboard()
{
    // A second call does nothing. The clipboard and owner objects must exist before the signal and
    // the backend are connected, since on_owner_change and contents_changed use them.
    share_state &s = st();
    if (s.clipboard)
        return;
    s.clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    s.owner = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_signal_connect(s.clipboard, "owner-change", G_CALLBACK(on_owner_change), nullptr);
    set_clipboard_backend(&desktop_clipboard);
    // Whatever another program left on the clipboard is readable from the start.
    clipboard_external_change();
}

void store_desktop_clipboard()
{
    // Another program's contents are not ours to store, so the owner is checked first.
    share_state &s = st();
    if (s.clipboard && gtk_clipboard_get_owner(s.clipboard) == s.owner)
        gtk_clipboard_store(s.clipboard);
}
