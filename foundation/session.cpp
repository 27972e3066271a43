/*
 * Defines the shared session record, zeroed at start so its owned pointers begin null, and the
 * font choice lookup.
 */
#include "foundation/session.h"

session_state_record session;
HWND session_frame_window = nullptr;

namespace
{

const char16_t *const ui_font_faces[] = {u"Arial",    u"Times New Roman", u"Calibri", u"Cambria",
                                         u"Segoe UI", u"Tahoma",          u"Verdana"};

} // namespace

const char16_t *get_ui_font_face_name(int index)
{
    // The 7 must match the length of ui_font_faces: 6 gives "Verdana", 7 falls back to the first
    // entry.
    return index >= 0 && index < 7 ? ui_font_faces[index] : ui_font_faces[0];
}
