// The frame's "Card to Folder..." command.
#pragma once

// Runs the modal dialog from the default settings; false.
bool open_card_to_folder_dialog();
