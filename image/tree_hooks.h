// What the rest of the program adds to the image tree's edits: the browser, panes and tool
// windows redrawn, results recomputed, the workspace autosaved.  The shell fills the members
// at start-up.  Every member may be null, and the call_ functions then do the quiet thing:
// nothing to redraw, nothing recomputed, no autosave, no workspace to choose or write.
#pragma once

#include <cstdint>

struct image;

// What the workspace file dialog answers.
enum class workspace_choice
{
    cancelled,
    nothing_to_do, // no images to save
    chosen,        // a path was chosen and stored as the current workspace path
};

struct image_tree_hooks
{
    // The browser, the frame's panes and its toolbar.
    void (*relayout_browser)();
    void (*relayout_frame)();
    void (*scroll_browser_to_current)();
    void (*save_browser_scroll)();
    void (*restore_browser_scroll)();
    // The browser repaints (erasing its background first when erase is set).
    void (*invalidate_browser)(bool erase);
    void (*refresh_current_display)();
    void (*fit_image_display)(image *img);
    void (*refresh_display_pane)(image *img, int pane);
    void (*invalidate_output_pane)();
    void (*invalidate_image_panes)();
    void (*update_toolbar_buttons)();

    // The image's output changed: the tool windows that show it refresh, the floating preview
    // too when it shows this image (any image for null).
    void (*refresh_tool_windows)(image *img);
    // Tool windows that keep image histories drop them.
    void (*notify_tool_windows)();
    // The image is about to be freed: tool windows showing it let go of it.
    void (*image_deleting)(image *img);
    // The tree became empty: the image information window closes.
    void (*close_image_info)();
    // Frees the colour transforms of the image's display records.
    void (*free_display_transforms)(image *img);

    // Recomputation after an edit.  The bool results are true when a dependency cycle refused
    // the run; the uint8_t ones are a run's result (0 success).
    bool (*recompute_downstream)(image *img);
    bool (*recompute_with_marks)();
    bool (*recompute_marked_downstream)();
    void (*recompute_downstream_of_images)(image **images, int count);
    uint8_t (*rerun_or_recompute)(image *parent, image *img);
    uint8_t (*rerun_or_recompute_with_redraw)(image *parent, image *img, bool reselect);

    // The workspace.  autosave_workspace, save_workspace_script and save_snippet answer true
    // when nothing was written; choose_workspace_script answers as the workspace dialog does;
    // format_file_open_without_files true when it wrote a File Open command
    // without its file lists.
    bool (*autosave_workspace)();
    void (*forget_workspace)();
    workspace_choice (*choose_workspace_script)(int action);
    bool (*save_workspace_script)(const char16_t *path);
    bool (*save_snippet)(image *img);
    bool (*format_file_open_without_files)(const image *img, char16_t *text);
};

extern image_tree_hooks tree_hooks;

void call_relayout_browser();
void call_relayout_frame();
void call_scroll_browser_to_current();
void call_save_browser_scroll();
void call_restore_browser_scroll();
void call_invalidate_browser(bool erase);
void call_refresh_current_display();
void call_fit_image_display(image *img);
void call_refresh_display_pane(image *img, int pane);
void call_invalidate_output_pane();
void call_invalidate_image_panes();
void call_update_toolbar_buttons();
void call_refresh_tool_windows(image *img);
void call_notify_tool_windows();
void call_image_deleting(image *img);
void call_close_image_info();
void call_free_display_transforms(image *img);
bool call_recompute_downstream(image *img);
bool call_recompute_with_marks();
bool call_recompute_marked_downstream();
void call_recompute_downstream_of_images(image **images, int count);
uint8_t call_rerun_or_recompute(image *parent, image *img);
uint8_t call_rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect);
bool call_autosave_workspace();
void call_forget_workspace();
workspace_choice call_choose_workspace_script(int action);
bool call_save_workspace_script(const char16_t *path);
bool call_save_snippet(image *img);
bool call_format_file_open_without_files(const image *img, char16_t *text);
