/*
 * Exercises the global memory blocks and the clipboard calls built on them: ownership, opening
 * rules, format order, change messages and the hooks to the desktop. Tests open the clipboard,
 * empty it, hand over blocks and close it, then look at the result through handles, return values
 * or the messages a window received. A block belongs to the caller until SetClipboardData accepts
 * it, and from then on to the clipboard. The last test swaps in a fake desktop that keeps its
 * records in a global.
 */
#include <cstring>
#include <string>
#include <thread>

#include "tests/platform/window_fixture.h"

namespace
{
HGLOBAL make_text_block(const char16_t *text)
{
    size_t n = std::char_traits<char16_t>::length(text);
    // One extra unit leaves room for the terminator, which readers need because they get no
    // length. The caller must free the block or give it to the clipboard.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (n + 1) * 2);
    auto *p = static_cast<char16_t *>(GlobalLock(block));
    std::memcpy(p, text, (n + 1) * 2);
    GlobalUnlock(block);
    return block;
}

std::u16string read_text(UINT format = CF_UNICODETEXT)
{
    std::u16string out;
    // A marker text keeps a failed open apart from a missing format, which gives an empty string.
    if (!OpenClipboard(nullptr))
        return u"<not open>";
    HANDLE data = GetClipboardData(format);
    if (data)
    {
        auto *p = static_cast<const char16_t *>(GlobalLock(data));
        // The text is copied before unlocking and closing, since the block stays the clipboard's
        // and may be freed by a later change.
        out = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return out;
}
} // namespace

class clipboard_test : public window_test
{
};

TEST_F(clipboard_test, blocks_lock_count_and_refuse_bad_handles)
{
    HGLOBAL b = GlobalAlloc(GHND, 10);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GlobalSize(b), 10u);
    auto *p = static_cast<uint8_t *>(GlobalLock(b));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(p[i], 0) << "zero-initialised";
    EXPECT_EQ(GlobalLock(b), p) << "the same bytes on every lock";
    // Two locks are held here, so the first unlock returns true and the second, which brings the
    // count to zero, returns false.
    EXPECT_TRUE(GlobalUnlock(b)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(b));
    EXPECT_EQ(GlobalFree(b), nullptr);
    // A freed handle is no block any more: every call refuses it.
    EXPECT_EQ(GlobalLock(b), nullptr);
    EXPECT_EQ(GlobalSize(b), 0u);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(b), b);

    // A picture-sized block (its own mapping) behaves the same: exact size, zeroed, writable
    // to its last byte, freed once.
    const size_t large = (size_t(5) << 20) + 12345;
    HGLOBAL big = GlobalAlloc(GHND, large);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(GlobalSize(big), large);
    auto *q = static_cast<uint8_t *>(GlobalLock(big));
    ASSERT_NE(q, nullptr);
    size_t nonzero = 0;
    for (size_t i = 0; i < large; i++)
        nonzero += q[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    std::memset(q, 0xA5, large);
    EXPECT_EQ(q[large - 1], 0xA5);
    GlobalUnlock(big);
    EXPECT_EQ(GlobalFree(big), nullptr);
    EXPECT_EQ(GlobalLock(big), nullptr);

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    // A block of no bytes still has a valid handle that must be freed, but there is nothing to
    // lock.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST_F(clipboard_test, text_round_trip_and_ownership)
{
    HWND w = make_top();
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = make_text_block(u"Grüße \U0001F600");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    // The clipboard owns the block now: freeing it is refused rather than leaving the
    // clipboard with freed memory.
    EXPECT_EQ(GlobalFree(block), block);
    // Emptying the clipboard makes the window that opened it the owner, so w is reported here.
    EXPECT_EQ(GetClipboardOwner(), w);
    EXPECT_EQ(GetOpenClipboardWindow(), w);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(read_text(), u"Grüße \U0001F600");

    // Emptying frees the contents.
    ASSERT_TRUE(OpenClipboard(w));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // A size of 0 shows that the handle no longer names a block, so the test must not free it
    // again.
    EXPECT_EQ(GlobalSize(block), 0u);
}

TEST_F(clipboard_test, calls_need_the_clipboard_open)
{
    HGLOBAL block = make_text_block(u"x");
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr) << "no rendering on request";
    // The address of a local variable is not a handle from GlobalAlloc, and must be refused
    // without being taken for one.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, (HANDLE)&block), nullptr) << "not a block";
    CloseClipboard();
    EXPECT_EQ(GlobalFree(block), nullptr) << "a refused block stays the caller's";
}

TEST_F(clipboard_test, another_thread_cannot_open_while_open)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Starting from TRUE means the test fails if the thread never stores its result.
    BOOL other = TRUE;
    std::thread t([&] { other = OpenClipboard(nullptr); });
    // Joining first makes the read of other free of a race with the thread.
    t.join();
    EXPECT_FALSE(other);
    CloseClipboard();
    std::thread t2(
        [&]
        {
            other = OpenClipboard(nullptr);
            // The thread that opened the clipboard has to close it, or it would stay open after
            // the thread ends.
            CloseClipboard();
        });
    t2.join();
    EXPECT_TRUE(other);
}

TEST_F(clipboard_test, formats_in_order_replacement_and_sequence)
{
    DWORD seq = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL dib = GlobalAlloc(GHND, 40);
    HGLOBAL v5 = GlobalAlloc(GHND, 124);
    // The sizes differ so that the surviving block can be told apart: 200 bytes is the second one.
    HGLOBAL v5b = GlobalAlloc(GHND, 200);
    SetClipboardData(CF_DIB, dib);
    SetClipboardData(CF_DIBV5, v5);
    SetClipboardData(CF_DIBV5, v5b); // replaces and frees the first V5 block
    EXPECT_EQ(GlobalSize(v5), 0u);
    // Enumeration starts from 0, follows the order in which formats were set, and ends with 0.
    EXPECT_EQ(EnumClipboardFormats(0), CF_DIB);
    EXPECT_EQ(EnumClipboardFormats(CF_DIB), CF_DIBV5);
    EXPECT_EQ(EnumClipboardFormats(CF_DIBV5), 0u);
    EXPECT_EQ(GlobalSize(GetClipboardData(CF_DIBV5)), 200u);
    EXPECT_EQ(CountClipboardFormats(), 2);
    CloseClipboard();
    // One emptying and three calls that set data make at least four changes.
    EXPECT_GE(GetClipboardSequenceNumber(), seq + 4);

    UINT a = RegisterClipboardFormatW(u"Lumora Private");
    EXPECT_GE(a, CF_REGISTERED_FIRST);
    // Names are compared without regard to case, and the empty name further down is refused with
    // 0.
    EXPECT_EQ(RegisterClipboardFormatW(u"lumora private"), a);
    EXPECT_NE(RegisterClipboardFormatW(u"Other"), a);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

TEST_F(clipboard_test, listeners_get_one_update_per_change_after_closing)
{
    HWND listener_window = make_top();
    HWND gone = make_top();
    ASSERT_TRUE(AddClipboardFormatListener(listener_window));
    ASSERT_TRUE(AddClipboardFormatListener(gone));
    // The window is destroyed while still registered; the changes below must still reach the other
    // listener.
    DestroyWindow(gone);

    ASSERT_TRUE(OpenClipboard(listener_window));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, make_text_block(u"a"));
    pump();
    EXPECT_EQ(count_of(listener_window, WM_CLIPBOARDUPDATE), 0) << "nothing while the clipboard is open";
    CloseClipboard();
    pump();
    // Emptying and setting are two changes, but one open and close yields a single message.
    EXPECT_EQ(count_of(listener_window, WM_CLIPBOARDUPDATE), 1);

    // Opening and closing without a change tells nobody.
    OpenClipboard(nullptr);
    CloseClipboard();
    pump();
    EXPECT_EQ(count_of(listener_window, WM_CLIPBOARDUPDATE), 1);

    EXPECT_TRUE(RemoveClipboardFormatListener(listener_window));
    EXPECT_FALSE(RemoveClipboardFormatListener(listener_window));
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    pump();
    // The count is a running total, so staying at 1 means no message came after the removal.
    EXPECT_EQ(count_of(listener_window, WM_CLIPBOARDUPDATE), 1);
}

namespace
{
// Records what the clipboard tells the desktop hooks and how often it asks them for data.
struct fake_desktop
{
    std::vector<UINT> told;
    int told_count = 0;
    int reads = 0;
};
// The hooks are plain functions without a context argument, so their record has to be global.
fake_desktop desk;

void desk_changed(const UINT *formats, int count)
{
    desk.told.assign(formats, formats + count);
    desk.told_count++;
}
int desk_formats(UINT *formats, int max)
{
    // Reports no formats rather than writing past a buffer with room for fewer than two.
    if (max < 2)
        return 0;
    formats[0] = CF_UNICODETEXT;
    formats[1] = CF_HDROP;
    return 2;
}
HGLOBAL desk_read(UINT format)
{
    // Counted before the format check, so refused requests count too.
    desk.reads++;
    // CF_HDROP is offered by desk_formats but gives no data here, which covers a format that is
    // listed yet cannot be read.
    if (format != CF_UNICODETEXT)
        return nullptr;
    return make_text_block(u"from elsewhere");
}
const clipboard_backend desk_backend = {desk_changed, desk_formats, desk_read};
} // namespace

TEST_F(clipboard_test, desktop_hooks_see_our_contents_and_serve_others)
{
    // Clears what an earlier run may have left in the global before the hooks can be called.
    desk = fake_desktop{};
    set_clipboard_backend(&desk_backend);
    HWND listener_window = make_top();
    AddClipboardFormatListener(listener_window);

    OpenClipboard(nullptr);
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, make_text_block(u"ours"));
    CloseClipboard();
    // The hook is told once, although the clipboard was both emptied and filled.
    EXPECT_EQ(desk.told_count, 1);
    EXPECT_EQ(desk.told, std::vector<UINT>{CF_UNICODETEXT});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(clipboard_copy_own_data(CF_UNICODETEXT, &bytes));
    // Four characters and the terminator at two bytes each: (4 + 1) * 2 = 10.
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_FALSE(clipboard_copy_own_data(CF_DIB, &bytes));

    // Another program copies: our contents go, its formats show, reads go to the desktop.
    clipboard_external_change();
    pump();
    // One message for our own copy and one for the outside change; both were waiting for this
    // pump.
    EXPECT_EQ(count_of(listener_window, WM_CLIPBOARDUPDATE), 2);
    EXPECT_FALSE(clipboard_copy_own_data(CF_UNICODETEXT, &bytes));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(read_text(), u"from elsewhere");
    EXPECT_EQ(read_text(), u"from elsewhere");
    EXPECT_EQ(desk.reads, 1) << "a block read once stays until the next change";
    OpenClipboard(nullptr);
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    CloseClipboard();
    // Detaches the fake desktop so that later tests do not reach these hooks.
    set_clipboard_backend(nullptr);
}
