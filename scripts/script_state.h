// Program-wide state of script replay, read by the parts of the program that behave
// differently while a script, workspace or snippet is replayed.  The batch flags live in
// foundation/batch_state.h.
#pragma once

#include "foundation/paths.h"

#include <cstdint>

struct script_state_record
{
    uint8_t script_running = 0;    // the text of a script is being replayed
    uint8_t script_loading;        // a load command runs, from before the replay to its end
    uint8_t script_cancel_request; // Ctrl and Alt were held while a script ran
    uint8_t script_terminated;     // the user ended the replay
    uint8_t clone_v0;              // the record being replayed holds a version 0 clone command
    char16_t loading_path[path_buffer_size];
    char16_t script_folder[path_buffer_size];
    char16_t associated_image_path[path_buffer_size];
    char16_t associated_original_path[path_buffer_size];
    int associated_original_type = -1; // -1 none
    int images_loaded = 0;             // records of images read since the load began
    int top_level_index = -1;          // -1 none
    char16_t current_workspace_path[path_buffer_size];
    char16_t last_workspace_path[path_buffer_size];
    char16_t current_snippet_path[path_buffer_size];
    int workspace_to_recover = 2; // 0..7, the Recover Workspace dialog's last choice
    uint8_t explicit_path;
    bool same_choice_for_all;
    bool first_copy;
    int remembered_copy_choice; // 1..8
};

extern script_state_record script_state;

// Puts every field back to its start value.
void reset_script_state();

// While a batch runs: dispatches the pending messages of the thread and returns the stop
// request (at once, without dispatching, when it is already raised).  0 with no batch.
int pump_batch_messages();
