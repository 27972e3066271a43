// The platform's own file and folder chooser: what the program asks of it and what the user
// does in it.  The desktop shows a native chooser; without a screen a test answers it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

enum file_chooser_kind
{
    file_chooser_open,
    file_chooser_open_several,
    file_chooser_save,
    file_chooser_folder,
};

struct file_chooser_type
{
    const char16_t *name;
    const char16_t *pattern; // "*.tif;*.tiff"
};

struct file_chooser_request
{
    file_chooser_kind kind = file_chooser_open;
    HWND owner = nullptr; // the dialog is modal to it
    const char16_t *title = u"";
    const file_chooser_type *types = nullptr;
    int type_count = 0;
    int type_index = 0;               // preselected type
    const char16_t *folder = nullptr; // starting folder; null or unusable: the backend's choice
    const char16_t *name = u"";       // text of the name box
    std::vector<std::u16string> places;
    bool overwrite_prompt = false;
    // Save dialogs: the user picked another type or moved to another folder; name (a buffer of
    // PATH_MAX characters) holds the text of the name box and may be rewritten.  The chooser
    // reports its starting type once when it is shown.
    void (*on_change)(void *context, int type_index, const char16_t *folder, char16_t *name) = nullptr;
    void *context = nullptr;
};

// A chooser while it is up.
struct file_chooser_dialog
{
    const file_chooser_request *request;
    int type_index;
    std::u16string folder;
    std::u16string name;
    // Filled when the user accepts: the chosen paths (one unless several may be chosen).
    std::vector<std::u16string> chosen;
};

enum file_chooser_result
{
    file_chooser_accepted = 0,
    file_chooser_cancelled = 1,
    file_chooser_failed = 2,
};

// Shows the chooser modally and waits for the user.  On acceptance dialog->chosen holds the
// paths and dialog->type_index the type in effect.
file_chooser_result run_file_chooser(const file_chooser_request *request, file_chooser_dialog *dialog);

// What the user does inside a chooser, for backends and tests: pick a type, move to a folder
// (both call the request's on_change, which may rewrite the name box).
void choose_file_chooser_type(file_chooser_dialog *dialog, int index);
void change_file_chooser_folder(file_chooser_dialog *dialog, const char16_t *folder);
// Accepts the name box: chosen becomes the folder joined with the name.
void accept_file_chooser_name(file_chooser_dialog *dialog);
