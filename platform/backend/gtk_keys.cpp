// Keys of the desktop backend: GDK key values to virtual keys, and the asynchronous key state
// kept current by a small thread of its own.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>

#include <string>
#include <thread>

#include "platform/backend/gtk_internal.h"
#include "platform/win/win_internal.h"

// Translates GDK key values to virtual keys by a stateless lookup, and separately mirrors the
// modifiers and mouse buttons of the X server into the asynchronous key table. The lookup folds
// the shifted and unshifted signs of a key into one code, so 'a' and 'A' both give 'A'; a value
// without an entry gives 0. For the mirror, start_async_key_watch starts a detached thread with
// its own X connection, and each XKB state notice read there goes through apply_xkb_state to
// set_async_key, without waiting for the interface thread.
int virtual_key_of_keyval(unsigned int kv)
{
    // The ranges rely on both sides being contiguous: GDK_KEY_c is 2 past GDK_KEY_a, which gives
    // 'C'.
    if (kv >= GDK_KEY_a && kv <= GDK_KEY_z)
        return 'A' + (int)(kv - GDK_KEY_a);
    if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z)
        return 'A' + (int)(kv - GDK_KEY_A);
    if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9)
        return '0' + (int)(kv - GDK_KEY_0);
    if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (int)(kv - GDK_KEY_KP_0);
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F24)
        return VK_F1 + (int)(kv - GDK_KEY_F1);
    switch (kv)
    {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    // Shift+Tab usually arrives from X as ISO_Left_Tab, so it must give the same code as a plain
    // Tab.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    // With Num Lock off the keypad sends navigation values of its own. They share the codes of the
    // main keys, so the result no longer tells which of the two was pressed.
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_KP_Begin: return VK_CLEAR;
    case GDK_KEY_Shift_L: return VK_LSHIFT;
    case GDK_KEY_Shift_R: return VK_RSHIFT;
    case GDK_KEY_Control_L: return VK_LCONTROL;
    case GDK_KEY_Control_R: return VK_RCONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Meta_L: return VK_LMENU;
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_R:
    // AltGr arrives as this value on many layouts and counts as the right Alt.
    case GDK_KEY_ISO_Level3_Shift: return VK_RMENU;
    case GDK_KEY_Super_L: return VK_LWIN;
    case GDK_KEY_Super_R: return VK_RWIN;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Num_Lock: return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock: return VK_SCROLL;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Print: return VK_SNAPSHOT;
    case GDK_KEY_Help: return VK_HELP;
    case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
    case GDK_KEY_KP_Add: return VK_ADD;
    case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal: return VK_DECIMAL;
    case GDK_KEY_KP_Divide: return VK_DIVIDE;
    case GDK_KEY_KP_Separator: return VK_SEPARATOR;
    case GDK_KEY_semicolon:
    case GDK_KEY_colon: return VK_OEM_1;
    case GDK_KEY_equal:
    case GDK_KEY_plus: return VK_OEM_PLUS;
    case GDK_KEY_comma:
    case GDK_KEY_less: return VK_OEM_COMMA;
    case GDK_KEY_minus:
    case GDK_KEY_underscore: return VK_OEM_MINUS;
    case GDK_KEY_period:
    case GDK_KEY_greater: return VK_OEM_PERIOD;
    case GDK_KEY_slash:
    case GDK_KEY_question: return VK_OEM_2;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde: return VK_OEM_3;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft: return VK_OEM_4;
    case GDK_KEY_backslash:
    case GDK_KEY_bar: return VK_OEM_5;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright: return VK_OEM_6;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl: return VK_OEM_7;
    // The shifted digits follow the US layout, where '!' sits on 1 and ')' on 0. On a layout that
    // puts a sign elsewhere, the result still names the US key.
    case GDK_KEY_exclam: return '1';
    case GDK_KEY_at: return '2';
    case GDK_KEY_numbersign: return '3';
    case GDK_KEY_dollar: return '4';
    case GDK_KEY_percent: return '5';
    case GDK_KEY_asciicircum: return '6';
    case GDK_KEY_ampersand: return '7';
    case GDK_KEY_asterisk: return '8';
    case GDK_KEY_parenleft: return '9';
    case GDK_KEY_parenright: return '0';
    }
    return 0;
}

namespace
{

// Brings the asynchronous table into line with one XKB snapshot. The buttons are copied as they
// are, but the modifier masks do not tell left from right, so those need the rule in the lambda.
void apply_xkb_state(unsigned int mods, unsigned int buttons)
{
    // The sides are known only from key events; a modifier that is up clears both.
    auto modifier = [](int generic, int left, int right, bool down)
    {
        if (down)
        {
            // A side already recorded is left alone, as it says more than the mask does. With
            // VK_LSHIFT down and ShiftMask set nothing is written; with neither side down only
            // VK_SHIFT is set.
            if (!get_async_key_down(left) && !get_async_key_down(right))
                set_async_key(generic, true);
        }
        else
        {
            set_async_key(left, false);
            set_async_key(right, false);
        }
    };
    modifier(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, (mods & ShiftMask) != 0);
    modifier(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, (mods & ControlMask) != 0);
    // Mod1 is the modifier that carries Alt by X convention.
    modifier(VK_MENU, VK_LMENU, VK_RMENU, (mods & Mod1Mask) != 0);
    set_async_key(VK_LBUTTON, (buttons & Button1Mask) != 0);
    // X counts the middle button as 2 and the right one as 3.
    set_async_key(VK_MBUTTON, (buttons & Button2Mask) != 0);
    set_async_key(VK_RBUTTON, (buttons & Button3Mask) != 0);
}

} // namespace

// Returns at once. Failure to open the display or to find XKB ends the thread quietly, and the
// caller is not told.
void start_async_key_watch(const char *display_name)
{
    // The thread may outlive the caller's buffer, so it gets a copy of the name. A null name ends
    // up as null for XOpenDisplay, which then takes the display from the environment.
    std::string name = display_name ? display_name : "";
    std::thread(
        [name]
        {
            Display *x = XOpenDisplay(name.empty() ? nullptr : name.c_str());
            if (!x)
                return;
            // The version numbers go in as well as out: they must hold the library's version
            // before the call, which checks it against the server's.
            int opcode, event_base, error_base, major = XkbMajorVersion, minor = XkbMinorVersion;
            if (!XkbQueryExtension(x, &opcode, &event_base, &error_base, &major, &minor))
            {
                XCloseDisplay(x);
                return;
            }
            // With these details only, a change of the keyboard group, for example, does not wake
            // the thread.
            unsigned long which = XkbModifierStateMask | XkbPointerButtonMask;
            XkbSelectEventDetails(x, XkbUseCoreKbd, XkbStateNotify, which, which);
            // Notices report changes only, so whatever is held at the start has to be read once.
            // Selecting the events before this read means that a change in between still arrives
            // as a notice.
            XkbStateRec state;
            if (XkbGetState(x, XkbUseCoreKbd, &state) == Success)
                apply_xkb_state(state.mods, state.ptr_buttons);
            while (true)
            {
                XEvent e;
                XNextEvent(x, &e);
                // All XKB events share the one event type event_base; which kind it is stands in
                // xkb_type.
                if (e.type != event_base)
                    continue;
                XkbEvent *k = (XkbEvent *)&e;
                if (k->any.xkb_type == XkbStateNotify)
                    apply_xkb_state(k->state.mods, k->state.ptr_buttons);
            }
        })
        .detach();
}
