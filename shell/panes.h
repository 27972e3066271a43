// Painting the image panes and their captions, the splitter beside the browser, and the small
// invalidations with which the program asks for exactly the panes it changed.
#pragma once

#include "image/image_record.h"
#include "platform/win/win_types.h"

// The splitter handle's centre height, kept by the splitter paint for the frame's mouse.
extern int splitter_handle_center;

void paint_panes(HDC dc);
void paint_pane(HDC dc, image *img, const RECT *pane, view_state *view, display_state *display,
                pixel_buffer *mask_overlay, HWND horizontal_bar, HWND vertical_bar, bool force);
void paint_pane_caption(HDC dc, image *img, const view_state *view, const RECT *strip);
// The caption text (empty for no image); the zoom part only with with_zoom.
void format_pane_caption(const image *img, double zoom, char16_t *text, size_t size, bool with_zoom);
void paint_browser_splitter(HDC dc);
// XOR line of a splitter drag; drawn twice it is gone.
void draw_splitter_drag_line(HDC dc);

void invalidate_image_panes(bool erase);
void invalidate_input_pane(bool erase);
void invalidate_output_pane(bool erase);
void invalidate_browser(bool erase);
void refresh_image_panes(bool erase);
// 0 single pane, 1 input, 2 output, -1 elsewhere (edges included).
int hit_test_pane(int x, int y);

// The border colour of the panes by the border choice.
COLORREF get_pane_border_color();

// Until the display code renders views, a pane shows its image fitted, sampled to the
// nearest pixel.
void render_fitted_view(image *img, view_state *view, display_state *display, const RECT *pane, double center_x,
                        double center_y);
