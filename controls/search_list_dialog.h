// The frame's "Edit Search List..." command.
#pragma once

// The modal dialog over the search rules; false after OK, true after Cancel or the close box
// (Cancel puts the rules back as they were).
bool edit_search_list();
