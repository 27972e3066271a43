// Every transformation with a window, as stored settings see it: the line its window writes
// with the defaults on a new image, and a probe line that changes pixels, which must read back
// and be written again byte for byte.  Each probe line then runs on gray 8, RGB 8, RGB 16 and
// gray 16 inputs, and with an amount mask, to recorded checksums that are the same at 1, 2, 3
// and all threads.  A row of the table with a run entry but no probe line fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/utilities.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/long_checks.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// Records, for the transformations in transformation_table, the settings line each window writes
// and the checksums its run gives, then checks the program against those records. The helpers
// above the fixture look rows up, bring lines that hold today's date to a fixed one, match a line
// against its format and hash an output. The fixture builds an image tree with one small photo for
// the windows and a fresh source for each probe run. One test opens the windows and compares
// lines, one runs the probe lines at several thread counts, and one checks the form of the lines.
// Differences are collected over all rows and printed together, as literals or sums to paste back
// into the table.
struct golden_row
{
    // The key of the row. find_golden compares it by its characters with the command of a
    // transformation_table entry, so it must be spelled exactly as it is there. It is also the
    // first word of both lines in the row, but the code does not check one against the other.
    const char16_t *command;
    // Compared as a whole string, so one blank more or one decimal less is a difference. It is
    // null for paste and print, which has_no_window keeps out of both window tests. The photo of
    // the fixture shows through in it: "nx 40 ny 30" in crop is the photo's size. For calendar and
    // create_profile the written line passes through as_recorded before the comparison.
    const char16_t *default_line; // the window's line with the defaults on a new image of an RGB 8 photo
    // Has to be in the very form the window writes, or the read-back comparison fails even though
    // the values are equal. Grid writes four fixed decimals, so its probe says "cx0 0.1000", while
    // notecard drops trailing zeros and says "cx0 0.1". The pixel test passes the same text to the
    // run entry, so one line serves as a check of both reading and running.
    const char16_t *probe;        // changes pixels; written back unchanged
    // Checksums of the probe's output on gray 8, RGB 8, RGB 16, gray 16, and on RGB 8 and
    // RGB 16 with an amount mask; 0 where the run refuses the input.
    uint64_t sums[6];
};

const golden_row golden_rows[] = {
    {u"checkerboard",
     u"checkerboard 0 ncols 8 nrows 8 cell_width 100 line_width 0 color1 ffffff color2 0 line_color 0 dpi 100",
     u"checkerboard 0 ncols 3 nrows 2 cell_width 10 line_width 2 color1 ff color2 ff00 line_color 808080 dpi 300",
     {0x5acc2256024a18caull, 0x5acc2256024a18caull, 0x5acc2256024a18caull, 0x5acc2256024a18caull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"color_wheel",
     u"color_wheel 0 width 1024 bgcolor 0 out16 0",
     u"color_wheel 0 width 64 bgcolor 204080 out16 1",
     {0xb9f3176d96a3e984ull, 0xb9f3176d96a3e984ull, 0xb9f3176d96a3e984ull, 0xb9f3176d96a3e984ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"cosine_falloff",
     u"cosine_falloff 0 nx 1024 ny 1024 dpi 100 fov 90",
     u"cosine_falloff 0 nx 64 ny 48 dpi 72 fov 120",
     {0xf19b6b33c4d32d17ull, 0xf19b6b33c4d32d17ull, 0xf19b6b33c4d32d17ull, 0xf19b6b33c4d32d17ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"file_new",
     u"file_new 0 type 3 nx 100 ny 100 units 0 dpi 100 color ffffff",
     u"file_new 0 type 2 nx 40 ny 30 units 2 dpi 72 color c08040",
     {0x1a5de3bce5ca5241ull, 0x1a5de3bce5ca5241ull, 0x1a5de3bce5ca5241ull, 0x1a5de3bce5ca5241ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"layout",
     u"layout 0 nx 2400 ny 3000 dpi 300 units 1 bg_color ffffff bgscale 1 description \u2033\u2033 snapgrid 0.25 displaygrid 1 current_tab 0 nobjects 0 curobject -1 display 1",
     u"layout 0 nx 40 ny 30 dpi 100 units 1 bg_color 4080c0 bgscale 1 description \u2033\u2033 snapgrid 0.25 displaygrid 1 current_tab 0 nobjects 1 curobject 0 display 1 sequence0 0 bgtype0 0 object_color0 ff amount0 v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033 dx00 0.05 dy00 0.05 dx10 0.3 dy10 0.2 cx00 0 cy00 0 cx10 0 cy10 0 proportions0 1 orientation0 0 rotation_angle0 0 text0 \u2033\u2033 font_name0 \u2033Arial\u2033 fontsize0 36 italic0 0 bold0 0 text_color0 0 linespacing0 1 alignment0 4 delta0 0.5 borderwidth0 0.02 border_color0 ff00",
     {0x0b48843d1bb08698ull, 0x0b48843d1bb08698ull, 0x0b48843d1bb08698ull, 0x0b48843d1bb08698ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"notecard",
     u"notecard 0 cx0 0 cy0 0 cx1 0.9487 cy1 1 layout_filename \u2033\u2033 fill 0 page_dpi 300 caption \u2033\u2033 font_name \u2033Arial\u2033 fontsize 12 bold 0 italic 0 show_guidelines 3 display 2 auto_preview 1",
     u"notecard 0 cx0 0.1 cy0 0 cx1 0.9 cy1 1 layout_filename \u2033\u2033 fill 1 page_dpi 4 caption \u2033\u2033 font_name \u2033Arial\u2033 fontsize 12 bold 0 italic 0 show_guidelines 3 display 2 auto_preview 1",
     {0x87bdc706b07354f4ull, 0xa57007841de0e430ull, 0xf5f96f21273d1480ull, 0x8fb303ef6bf8e9b7ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"fractal",
     u"fractal 0 nx 1000 ny 1000 dpi 360 maxiterations 2048 palette 1 antialias 0 cx -1 cy 0 width 4 color_line 2 0 5 3 0 1 0 0 ffffff",
     u"fractal 0 nx 40 ny 30 dpi 72 maxiterations 64 palette 2 antialias 1 cx -0.5 cy 0.1 width 3 color_line 2 0 5 3 ff 1 0 0 ff00",
     {0x36f54e527a0d205cull, 0x36f54e527a0d205cull, 0x36f54e527a0d205cull, 0x36f54e527a0d205cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"gamma_test",
     u"gamma_test 0 gamma 2.22222",
     u"gamma_test 0 gamma 1.8",
     {0xff94917cb841fe57ull, 0xff94917cb841fe57ull, 0xff94917cb841fe57ull, 0xff94917cb841fe57ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"gray_discrimination",
     u"gray_discrimination 0 test_level 0",
     u"gray_discrimination 0 test_level 1",
     {0x714b094ba953ab6full, 0x714b094ba953ab6full, 0x714b094ba953ab6full, 0x714b094ba953ab6full, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"grid",
     u"grid 0 cx0 0.0000 cy0 0.0000 cx1 1.0000 cy1 1.0000 xmajor 4 ymajor 4 xminor 1 yminor 1 majorlinewidth 2 minorlinewidth 1 transparent 0 majorcolor 0 minorcolor 0 insidecolor ffffff outsidecolor ffffff omit_edges 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"grid 0 cx0 0.1000 cy0 0.2000 cx1 0.9000 cy1 0.8000 xmajor 3 ymajor 2 xminor 2 yminor 3 majorlinewidth 2 minorlinewidth 1 transparent 1 majorcolor 0 minorcolor 808080 insidecolor ffffff outsidecolor c0c0c0 omit_edges 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x84b32c13d5183250ull, 0x73e2b108d14726a8ull, 0x917c4849d84f952full, 0x556dd120688b0ba1ull, 0x2173f62661c39db4ull, 0x48e1eb992f757950ull}},
    {u"linear_gradient",
     u"linear_gradient 0 style 2 operation 1 lx0 0.5000 ly0 1.0000 lx1 0.5000 ly1 0.0000 cycle 1 oversample 1 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 0 1 0 0 ffffff startcolor 0 endcolor ffffff exposure 4096 floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"linear_gradient 0 style 2 operation 5 lx0 0.1000 ly0 0.9000 lx1 0.8000 ly1 0.2000 cycle 2 oversample 2 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 ff 1 0 0 ff0000 startcolor 0 endcolor ffffff exposure 4096 floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0x536a8b90da3fe60dull, 0x512fc723973327fcull, 0xed767428018cbca9ull, 0x43fbb1f38ed070f0ull, 0xebbc2bf9d71dbef5ull, 0x80125d561f987b69ull}},
    {u"multipoint_gradient",
     u"multipoint_gradient 0 operation 0 method 0 scale 1 exposure 4096 npoints 4 curpoint 0 mptrack 1 is_16bit 0 probesize 2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 p0 0 0 11c0b3 p1 1 0 7aabd8 p2 1 1 ce1f6c p3 0 1 a57407",
     u"multipoint_gradient 0 operation 1 method 2 scale 1 exposure 3000 npoints 3 curpoint 0 mptrack 0 is_16bit 0 probesize 2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 p0 0.1 0.1 ff p1 0.9 0.2 ff00 p2 0.5 0.9 ff0000",
     {0x92ae2fbb84d655c4ull, 0x322e8a3682c901c8ull, 0x238988aea65733d7ull, 0x263d7dfd326eca55ull, 0x270633842562b9feull, 0xf206960293a4f8b5ull}},
    {u"oval_gradient",
     u"oval_gradient 0 shape 1 shape1 0 operation 1 rx0 0 ry0 0 rx1 1 ry1 1 angle 0 cycle 1 oversample 1 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 0 1 0 0 ffffff startcolor 0 endcolor ffffff exposure 4096, floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"oval_gradient 0 shape 0.5 shape1 0 operation 9 rx0 0.1 ry0 0.2 rx1 0.9 ry1 0.7 angle 0.3 cycle 1 oversample 2 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 ff 1 0 0 ff00 startcolor 0 endcolor ffffff exposure 4096, floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0xc70ba008820a0f49ull, 0x3fd813f52d48768aull, 0xd7619ff525d5b139ull, 0xa3cffd781bd813baull, 0xb19c7e0236a0065dull, 0x9838541f178f84c1ull}},
    {u"rgb_cube",
     u"rgb_cube 0 d 1 n 32",
     u"rgb_cube 0 d 0 n 16",
     {0xabe4ed6ad5f83d43ull, 0xabe4ed6ad5f83d43ull, 0xabe4ed6ad5f83d43ull, 0xabe4ed6ad5f83d43ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"star",
     u"star 0 nx 5760 ny 5760 dpi 360 nrays 80",
     u"star 0 nx 40 ny 30 dpi 72 nrays 6",
     {0xd382bf1524a9b061ull, 0xd382bf1524a9b061ull, 0xd382bf1524a9b061ull, 0xd382bf1524a9b061ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"starfield",
     u"starfield 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 n_stars 1000 max_radius 3 star_colors 2 0 5 3 ffffff 1 0 0 ffffff display 1 sync_scroll 1 auto_preview 1",
     u"starfield 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 n_stars 50 max_radius 4 star_colors 2 0 5 3 ff 1 0 0 ff0000 display 1 sync_scroll 1 auto_preview 1",
     {0x78a7bfe1a2d34db2ull, 0x71870edead14db6dull, 0x87152f0cdd8b12d9ull, 0xe9254e577e2ac2f2ull, 0xf270858ead0ff528ull, 0xeecc64fb4af6aa10ull}},
    {u"step_wedge",
     u"step_wedge 0 is16bit 1 horizontal 1 descending 0 ntot 21 n 21 cell_width 180 cell_height 180 delta 4 dpi 720 label 1 text_size 25",
     u"step_wedge 0 is16bit 0 horizontal 0 descending 1 ntot 7 n 3 cell_width 20 cell_height 16 delta 2 dpi 300 label 3 text_size 40",
     {0x96f2214ab006166cull, 0x96f2214ab006166cull, 0x96f2214ab006166cull, 0x96f2214ab006166cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"sweep_gradient",
     u"sweep_gradient 0 operation 1 rxc 0.5000 ryc 0.5000 angle 0.0000 cycle 1 oversample 1 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 0 1 0 0 ffffff startcolor 0 endcolor ffffff exposure 4096 floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"sweep_gradient 0 operation 14 rxc 0.3000 ryc 0.6000 angle 1.0000 cycle 3 oversample 1 iscurve 0 isgray 0 is16bit 0 colorline 2 0 5 4 0 1 0 0 ffffff startcolor 0 endcolor ffffff exposure 4096 floatcurve 2 2 0.000000 0.000000 1.000000 1.000000 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0x7f0937ae00ac2f33ull, 0x375b95a3ca5c81f2ull, 0xe9492a77fecb8696ull, 0x64ed74417dd9c761ull, 0x8ff575a74ddf5ad8ull, 0x7a6acdd7c6f18875ull}},
    {u"create_profile",
     u"create_profile 0 target_type 1 reflective 1 stretch 1 smooth_gray 2 fit_order 2 fit_zero_residuals 0 results_mode 0 cx0 0 cy0 0 cx1 0 cy1 1 cx2 1 cy2 1 cx3 1 cy3 0 reference_file \u2033\u2033 description \u2033\u2033 copyright \u2033Copyright (C) 2026 <copyright holder>, All Rights Reserved\u2033 display 2 sync_scroll 1",
     u"create_profile 0 target_type 0 reflective 0 stretch 0 smooth_gray 1 fit_order 1 fit_zero_residuals 1 results_mode 0 cx0 1 cy0 1 cx1 1 cy1 0 cx2 0 cy2 0 cx3 0 cy3 1 reference_file \u2033/nowhere/it8.txt\u2033 description \u2033Probe\u2033 copyright \u2033\u2033 display 2 sync_scroll 1",
     {}},
    {u"crop_marks",
     u"crop_marks 0 units 1 border_color ffffff line_color 0 linelength 0.5 linewidth 0.01 setback 0.25 margin 0 display 1 auto_preview 1",
     u"crop_marks 0 units 2 border_color 4080c0 line_color ff linelength 0.2 linewidth 0.02 setback 0.1 margin 0.05 display 1 auto_preview 1",
     {0x3a52af2ac81a3832ull, 0x0d6d61f00e52d7e2ull, 0xba3d87161788e990ull, 0xbf665289e9cb9d00ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"frame",
     u"frame 0 current_tab 0 show_rulers 1 target_width 10.0000 target_height 8.0000 odpi 300.0000 snap 0.1250 size_method 1 units 0 display 1 cx0 0 cy0 0 cx1 1 cy1 1 show_inner_mat 0 show_outer_mat 1 show_frame 1 show_wall 1 equal_border_widths 0 image_border_left 0.0000 image_border_right 0.0000 image_border_top 0.0000 image_border_bottom 0.0000 image_border_color ffffff frame_style 0 frame_width 0.2500, frame_inner_depth 0.2500 frame_outer_depth 0.2500, frame_color 1e1e1e frame_tile 0 frame_scale 1.0000 wall_width 1.0000 wall_color f0f0f0 light_color_temp 0 light_brightness 0 inner 0.2500 0.2500 0.2500 0.2500 0 0 0 c0c0c0 c0c0c0 0.0500 0 0 1.0000 outer 0.7500 0.7500 0.7500 0.7500 0 0 0 f5f5f5 f5f5f5 0.0500 0 0 1.0000",
     u"frame 0 current_tab 0 show_rulers 1 target_width 3.0000 target_height 8.0000 odpi 40.0000 snap 0.1250 size_method 1 units 0 display 1 cx0 0.1 cy0 0 cx1 0.9 cy1 1 show_inner_mat 1 show_outer_mat 1 show_frame 1 show_wall 1 equal_border_widths 0 image_border_left 0.1000 image_border_right 0.1000 image_border_top 0.1000 image_border_bottom 0.1000 image_border_color 4080c0 frame_style 3 frame_width 0.4000, frame_inner_depth 0.1000 frame_outer_depth 0.1000, frame_color 204060 frame_tile 0 frame_scale 1.0000 wall_width 0.5000 wall_color d0e0f0 light_color_temp 1 light_brightness 1 inner 0.2500 0.2500 0.2500 0.2500 1 0 0 c0c0c0 c0c0c0 0.0500 0 0 1.0000 outer 0.5000 0.5000 0.5000 0.5000 0 0 1 f5f5f5 f5f5f5 0.1000 0 0 1.0000",
     {0x8d9eed7a2e78f9a9ull, 0xc334ae1915aa326cull, 0x3d2342437c695f46ull, 0x770051664e9ccef3ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"add_border",
     u"add_border 0 units 1 constrain 1 left 0 top 0 right 0 bottom 0 color ffffff scale 1 shape 0 softness 0 radius 0 roundness 1 roughness_type 0 roughness_amount 0 roughness_scale 0.5 seed 1234567 display 1 auto_preview 1",
     u"add_border 0 units 1 constrain 0 left 6 top 4 right 3 bottom 5 color 4080c0 scale 1 shape 1 softness 5 radius 20 roundness 1 roughness_type 2 roughness_amount 0.01 roughness_scale 0.2 seed 1234567 display 1 auto_preview 1",
     {0xfdf1f7dda5e8681aull, 0xcad1bb1069f4dc45ull, 0x127fd7a8e1204483ull, 0xb2cd5cc3adb91ee9ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"advanced_sharpen",
     u"advanced_sharpen 0 removewhitespecks 0 removeblackspecks 0 speckradius 0 speckdifferencethreshold 255 linearhist 0 blurflags 0 sharpenflags 0 speckthresh 255 blurthresh0 255 blurthresh1 255 sharpenthresh0 0 sharpenthresh1 0 sharpenthresh2 255 sharpenthresh3 255 maxovershoot 0.1 maxundershoot 0.1 uimode 0 bluramt 0 sharpenamt 0 blurradius 1 sharpenradius 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"advanced_sharpen 0 removewhitespecks 1 removeblackspecks 1 speckradius 1 speckdifferencethreshold 230 linearhist 1 blurflags 1 sharpenflags 0 speckthresh 60 blurthresh0 12 blurthresh1 40 sharpenthresh0 2 sharpenthresh1 6 sharpenthresh2 90 sharpenthresh3 160 maxovershoot 0.2 maxundershoot 0.15 uimode 2 bluramt 0.6 sharpenamt 1.2 blurradius 2.5 sharpenradius 1.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0x167d89f2324bc2caull, 0x5074f16070b715aaull, 0x96689583f46e344full, 0xcc7cda1e173430fbull, 0xea5c5c0f1e62b79bull, 0x013cb987857b5232ull}},
    {u"adjust",
     u"adjust 0 current_mode 0 enable_curve 1 enable_color 1 enable_scc 1 enable_sharpen 1 display 2 sync_scroll 1 auto_preview 1 mask_histogram 0 sharpen_method 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff color_correct \u2033npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000\u2033 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1",
     u"adjust 0 current_mode 0 enable_curve 1 enable_color 1 enable_scc 1 enable_sharpen 1 display 2 sync_scroll 1 auto_preview 1 mask_histogram 0 sharpen_method 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 170 255 170 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff color_correct \u2033npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000\u2033 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1",
     {0xf1159413fe576a03ull, 0xf758e949849643a4ull, 0x0f8cbfa84c84a2f4ull, 0xcb6e74534c78d011ull, 0x551f052e71e5d6c8ull, 0x229b3763b136ff81ull}},
    {u"autorange",
     u"autorange 0 autowhite 1 autoblack 1 black_threshold 0.0005 white_threshold 0.0005 max_black 0 max_white 1 colorspace 0 ignore 0 display 2 auto_preview 1 sync_scroll 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"autorange 0 autowhite 1 autoblack 1 black_threshold 0.01 white_threshold 0.002 max_black 0 max_white 1 colorspace 1 ignore 0 display 2 auto_preview 1 sync_scroll 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0xca39ff2712e1534dull, 0x92f2288e011d3e65ull, 0x626df881aa91da28ull, 0x26c5f68791f7f247ull, 0xf65e38c9bab4e37cull, 0xc9ebe99754263e72ull}},
    {u"blur",
     u"blur 0 kernel 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"blur 0 kernel 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xe800a48f0738271aull, 0xefb6ce6ee4a48dceull, 0xaae60a9a2a8bdb70ull, 0xa7262f50b3fb0685ull, 0x2a46e372a8dddafeull, 0x289e1b2cca25136bull}},
    {u"blur_tool",
     u"blur_tool 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 1 brush_radius 10 brush_transparency 50 brush_softness 50 brush_spacing 0.25 brush_fade 0.25 blur_radius 0 brush_shape 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_pressure_controls 0 stroke0 10 50 50 0.25 0.25 0 0 0 1 0 0 0 0",
     u"blur_tool 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 2 brush_radius 10 brush_transparency 50 brush_softness 50 brush_spacing 0.25 brush_fade 0.25 blur_radius 0 brush_shape 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_pressure_controls 0 stroke0 10 50 50 0.25 0.25 0 0 0 1 0 0 0 0 stroke1 12 0 30 0.25 0.05 2 2 0 0.7 0 0 0 3 0.1 0.2 0.5 0.6 0.9 0.3",
     {0xfaee8a5049464702ull, 0xa81409b93b74a750ull, 0x5d412af8c8955bf1ull, 0x5b08774d315eef7aull, 0x3e4c84cda1f8e39dull, 0xf94569a0f08fdd7bull}},
    {u"brightness",
     u"brightness 0 amount v1 0.5 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 preserve 0 display 2 sync_scroll 1 auto_preview 1",
     u"brightness 0 amount v1 0.7 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 preserve 1 display 1 sync_scroll 1 auto_preview 1",
     {0x65af9f1b42d15ca6ull, 0xb7660c4a54552e90ull, 0x572309b533f25ddeull, 0x403eb616a05a0154ull, 0x06499186fffb4a59ull, 0xd636baae0dc73055ull}},
    {u"brightness_curve",
     u"brightness_curve 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 colorspace1 0 advanced 0 sharpen_method 1 mask_histogram 0 which_curve 0 curve 2 2 0 0 255 255 colorbal ffffff colorbal_remove ffffff saturation 0 radius 10 threshold 100 detail 1 antialias 0 curve1 2 2 0 0 255 255 colorbal1 ffffff colorbal_remove1 ffffff saturation1 0 radius1 10 threshold1 100 detail1 1 antialias1 0 display 2 sync_scroll 1 auto_preview 1 ",
     u"brightness_curve 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 colorspace1 0 advanced 0 sharpen_method 1 mask_histogram 0 which_curve 0 curve 2 2 0 40 255 255 colorbal ffffff colorbal_remove ffffff saturation 0 radius 10 threshold 100 detail 1 antialias 0 curve1 2 2 0 0 255 255 colorbal1 ffffff colorbal_remove1 ffffff saturation1 0 radius1 10 threshold1 100 detail1 1 antialias1 0 display 1 sync_scroll 1 auto_preview 1 ",
     {0x9b4c7182bbdc7fd1ull, 0xb84929893fe97c86ull, 0x211845ad0bd40fcdull, 0x286e12d1b1c4ca58ull, 0xee05d13f9957f636ull, 0x131e120745a76859ull}},
    {u"change_profile",
     u"change_profile 0 use_original 0 input_profile \u2033None\u2033 output_profile \u2033None\u2033 action 0 render_intent 0 gamut_alarm 0 display 2 sync_scroll 1 auto_preview 1",
     u"change_profile 0 use_original 0 input_profile \u2033None\u2033 output_profile \u2033None\u2033 action 0 render_intent 0 gamut_alarm 0 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0x1d214416ee2e7b37ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"channel_mixer",
     u"channel_mixer 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 exposure 1 rr 1 rg 0 rb 0 gr 0 gg 1 gb 0 br 0 bg 0 bb 1 sync_scroll 1 auto_preview 1",
     u"channel_mixer 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 exposure 1.25 rr 0.8 rg 0.3 rb -0.1 gr 0 gg 1 gb 0 br 0.2 bg 0 bb 0.9 sync_scroll 1 auto_preview 1",
     {0x2b68989472a1a3f1ull, 0xcdc03f2be63a687eull, 0x74bbe58588d9dcd9ull, 0x748a01d660897ff5ull, 0x3e7c897ab153b034ull, 0xf82bfbee169d82e9ull}},
    {u"chromatic_aberration",
     u"chromatic_aberration 0 xc 0.5000 yc 0.5000 amountr 0.00000000 amountb 0.00000000 display 2 sync_scroll 1 auto_preview 1",
     u"chromatic_aberration 0 xc 0.4000 yc 0.6000 amountr 0.00800000 amountb -0.00600000 display 2 sync_scroll 1 auto_preview 1",
     {0xad443a2b14f9b361ull, 0x4770c4feb5bd921bull, 0xd5ab21b50dd8ac3aull, 0x416c77e8d186e74eull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"color_curves",
     u"color_curves 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 colorspace 0 component 2 b_curve1 2 2 0 128 255 128 b_curve2 2 2 0 0 255 255 b_curve3 2 2 0 0 255 255 b_colorspace 0 b_component 2 which_curve 0 mask_histogram 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"color_curves 0 curve1 2 2 0 128 255 128 curve2 3 2 0 0 128 160 255 255 curve3 3 2 0 0 128 170 255 255 colorspace 0 component 2 b_curve1 2 1 0 255 255 0 b_curve2 2 2 0 0 255 255 b_curve3 2 2 0 0 255 255 b_colorspace 2 b_component 2 which_curve 0 mask_histogram 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x3303f120dd788808ull, 0x9c23110e4d65c563ull, 0x3b683fd819bff629ull, 0x57cd80423ef8d8edull, 0x652cf2ec0543ab63ull, 0x32f8a07a692fae04ull}},
    {u"color_lookup",
     u"color_lookup 0 d 1 n 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 title \u2033\u2033 filename \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"color_lookup 0 d 1 n 2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 title \u2033Warm\u2033 filename \u2033warm\u2033 display 2 sync_scroll 1 auto_preview 1 lut 0.1 0 0 1 0 0 0 0.9 0 1 1 0 0 0 0.8 1 0 1 0 1 1 1 1 0.9",
     {0x088b1454e17bb024ull, 0x4776de60d9a968a1ull, 0xd6af13a3c7de18d6ull, 0x55eae5aac58b6777ull, 0x7876a7b798bc8b51ull, 0xb79ccbdc7602b048ull}},
    {u"combine_channels",
     u"combine_channels 0 colorspace 0 v1 255 v2 255 v3 255 display 1 sync_scroll 1 auto_preview 1",
     u"combine_channels 0 colorspace 1 v1 128 v2 200 v3 230 display 1 sync_scroll 1 auto_preview 1",
     {0x69e597b4a17b2ac6ull, 0x69e597b4a17b2ac6ull, 0x69e597b4a17b2ac6ull, 0x69e597b4a17b2ac6ull, 0x0000000000000000ull, 0x0000000000000000ull}},

    {u"composite",
     u"composite 0 operation1 0 exposure 1 strength 1 alignment 0 nalign 0 label 1 auto_align 0 drag_mode 0 multimethod 1 R 1 overlay_color ffffff overlay_amount v1 1 -1 0 1 \u2033Overlay Amount:\u2033 \u2033Overlay Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Base Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 ",
     u"composite 0 operation1 7 exposure 1 strength 1 alignment 0 nalign 0 label 1 auto_align 0 drag_mode 0 multimethod 1 R 1 overlay_color 4080c0 overlay_amount v1 0.75 -1 0 1 \u2033Overlay Amount:\u2033 \u2033Overlay Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Base Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 ",
     {0x2dc403cc215b0d5eull, 0xfbfae2b959a4cf75ull, 0xc551ed3987b8d2a3ull, 0x8f825982dc480f36ull, 0x30de44f60bfe44e0ull, 0xb0df1571e7ab3684ull}},
    {u"add_texture",
     u"add_texture 0 method 0 operation 3 colorspace 0 scale 1.0000 exposure 1.0000 strength 1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"add_texture 0 method 1 operation 3 colorspace 1 scale 1.0000 exposure 1.0000 strength 0.7000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x6f574069e31ea27aull, 0x5a07b4814de53925ull, 0xb22034ed8427be71ull, 0xffb4c627377f841cull, 0x7b1ac163b037eb25ull, 0x535125f74f531350ull}},
    {u"blend",
     u"blend 0 operation 0 overlay_color ffffff exposure 1 strength 1 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"blend 0 operation 7 overlay_color 4080c0 exposure 1 strength 1 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xc454fec380fc29ffull, 0xadc127a257191efdull, 0xc967a722af89da79ull, 0x6be824245a43b3d2ull, 0x06c9e8454150e683ull, 0x0c8cecea95946d0aull}},
    {u"compare",
     u"compare 0 method 0 swap 0 output_compare 0 blink 1 strength 1 curtain 0.5 zoom 1",
     u"compare 0 method 3 swap 0 output_compare 2 blink 1 strength 2 curtain 0.5 zoom 1",
     {0xdbbfef67054e0566ull, 0xdbbfef67054e0566ull, 0xdbbfef67054e0566ull, 0xdbbfef67054e0566ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"difference",
     u"difference 0 operation 0 strength 2.0000 diff_color 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"difference 0 operation 2 strength 1.5000 diff_color 4080c0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xecf908ef25e085f3ull, 0xe0be249cf5b22ba0ull, 0xe19e08316ec46cfbull, 0x4f57953c1a2a0936ull, 0x67502e8d29dc0192ull, 0x2c3a2ebc9abf2615ull}},
    {u"raw_develop",
     u"raw_develop 0 current_mode 0 display 2 sync_scroll 1 auto_preview 1 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff camera_profile \u2033\u2033 camera_profile_enable 1 lens_profile \u2033\u2033 lens_profile_enable 1 vignette_enable 1 distortion_enable 1 trim 1 ca_enable 2 red 1 blue 1 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1 sharpen_method 1",
     u"raw_develop 0 current_mode 2 display 2 sync_scroll 1 auto_preview 1 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 3 2 0 0 128 150 255 255 color_balance c8ffff complement 1 saturation 30 color_line 2 0 5 3 0 1 0 0 ffffff camera_profile \u2033\u2033 camera_profile_enable 0 lens_profile \u2033\u2033 lens_profile_enable 0 vignette_enable 1 distortion_enable 1 trim 1 ca_enable 2 red 1.002 blue 0.998 sharpen_blur 0 blur 0 sharpness 1.5 blur_radius 3 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1 sharpen_method 1",
     {0x17fc5d7b19cc3c6eull, 0x7276ba26eba135cbull, 0x9bb865c87ec3a04bull, 0x20368638b252949eull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"repeat",
     u"repeat 0 n 1 size_min 0.5000 size_max 0.5000 angle_min 0.0000 angle_max 0.0000 new_counter 0 mask0 v1 -1 -1 0 1 \u2033Overlay Mask 1:\u2033 \u2033Overlay Mask 1\u2033 \u2033\u2033 mask1 v1 -1 -1 0 1 \u2033Overlay Mask 2:\u2033 \u2033Overlay Mask 2\u2033 \u2033\u2033 mask2 v1 -1 -1 0 1 \u2033Overlay Mask 3:\u2033 \u2033Overlay Mask 3\u2033 \u2033\u2033 mask3 v1 -1 -1 0 1 \u2033Overlay Mask 4:\u2033 \u2033Overlay Mask 4\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"repeat 0 n 20 size_min 0.2000 size_max 0.5000 angle_min 0.0000 angle_max 30.0000 new_counter 2 mask0 v1 -1 -1 0 1 \u2033Overlay Mask 1:\u2033 \u2033Overlay Mask 1\u2033 \u2033\u2033 mask1 v1 -1 -1 0 1 \u2033Overlay Mask 2:\u2033 \u2033Overlay Mask 2\u2033 \u2033\u2033 mask2 v1 -1 -1 0 1 \u2033Overlay Mask 3:\u2033 \u2033Overlay Mask 3\u2033 \u2033\u2033 mask3 v1 -1 -1 0 1 \u2033Overlay Mask 4:\u2033 \u2033Overlay Mask 4\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"stereo",
     u"stereo 0 method 0 right_left 0 dx 0 dy 0 dtheta 0 spacing 0 bgcolor ffffff display 1 sync_scroll 1 auto_preview 1",
     u"stereo 0 method 2 right_left 0 dx 0.05 dy 0 dtheta 0 spacing 0.02 bgcolor ffffff display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"texture",
     u"texture 0 onx 1024 ony 1024 dpi 100 n 1024 units 0 power -1.0000 rmin 0 rmax 1 amin 0.0000 amax 1 seed 1234567 do16 0 equalize 0 colorline 2 0 5 3 0 1 0 0 ffffff",
     u"texture 0 onx 40 ony 30 dpi 72 n 16 units 0 power -1.5000 rmin 0.1 rmax 0.8 amin 0.1000 amax 0.6 seed 99 do16 0 equalize 0 colorline 2 0 5 3 0 1 0 0 ff8000",
     {0x6cd37f4377e55a2full, 0x6cd37f4377e55a2full, 0x6cd37f4377e55a2full, 0x6cd37f4377e55a2full, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"watermark",
     u"watermark 0 size 10 style 0 operation 0 strength 1 exposure 1 xc 0.5 yc 0.5 watermark_amount v1 1 -1 0 1 \u2033Watermark Amount: \u2033 \u2033Watermark Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"watermark 0 size 20 style 1 operation 7 strength 1 exposure 1 xc 0.5 yc 0.5 watermark_amount v1 0.8 -1 0 1 \u2033Watermark Amount: \u2033 \u2033Watermark Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"contour",
     u"contour 0 n 1 color 0 bg 0 bgcolor ffffff transparency 0 radius 0 colorspace 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"contour 0 n 3 color ff bg 0 bgcolor ffffff transparency 64 radius 1 colorspace 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x6720cd689cbc71a7ull, 0xe7bdcdadd8138e8eull, 0x936ad3c53b23f1e0ull, 0x66ef26ee7f61eea0ull, 0x5cf8536147733e50ull, 0xc488da779db296e5ull}},
    {u"convert",
     u"convert 0 otype 2 display 1 sync_scroll 1 auto_preview 1",
     u"convert 0 otype 1 display 1 sync_scroll 1 auto_preview 1",
     {0xc26e87c01b173b44ull, 0xc26e87c01b173b44ull, 0xc26e87c01b173b44ull, 0xc26e87c01b173b44ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"copy",
     u"copy 0 selection 0 display 1 sync_scroll 1",
     u"copy 0 selection 0 display 1 sync_scroll 1",
     {0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"crop",
     u"crop 0 nx 40 ny 30 cx 0.5 cy 0.5 w 1 h 1 angle 0 proportions 0 orientation 0 units 0 mask_transparency 0 mask_color 0 batch_reset_crop_rect 0 grid 0 n 3 grid_name \u2033None\u2033 propwidth 1 propheight 0.75 custom_width1 0 custom_height1 0 custom_width2 0 custom_height2 0 custom_width3 0 custom_height3 0 custom_width4 0 custom_height4 0 resize 0 resample 0 resamplesize 8 resampledimension 0 resampleunits 1 resampledpi 300 resamplemethod 2 display 2 auto_preview 1",
     u"crop 0 nx 40 ny 30 cx 0.4 cy 0.6 w 0.5 h 0.5 angle 0 proportions 0 orientation 0 units 0 mask_transparency 0 mask_color 0 batch_reset_crop_rect 0 grid 0 n 3 grid_name \u2033None\u2033 propwidth 1 propheight 0.75 custom_width1 0 custom_height1 0 custom_width2 0 custom_height2 0 custom_width3 0 custom_height3 0 custom_width4 0 custom_height4 0 resize 0 resample 0 resamplesize 8 resampledimension 0 resampleunits 1 resampledpi 300 resamplemethod 2 display 2 auto_preview 1",
     {0xd61e4b431ba45546ull, 0x67d0d9dc95f1836cull, 0x9c8f588903d3d426ull, 0x23009f5ac5b105b0ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"distort",
     u"distort 0 method 0 r 1 edge_width 0 display 2 sync_scroll 1 auto_preview 1 ncp 4  control_point0 0 0 0 0 1 control_point1 1 0 1 0 1 control_point2 1 1 1 1 1 control_point3 0 1 0 1 1",
     u"distort 0 method 1 r 0.8 edge_width 0.05 display 2 sync_scroll 1 auto_preview 1 ncp 5  control_point0 0 0 0 0 1 control_point1 1 0 1 0 1 control_point2 1 1 1 1 1 control_point3 0 1 0 1 1 control_point4 0.4 0.45 0.55 0.5 1",
     {0x6c0be7e6c65cd376ull, 0xa9497b6c854d2809ull, 0xdcfd2a61519dfc73ull, 0xbcc8c21f4642c912ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"drop_shadow",
     u"drop_shadow 0 shadow_mask v1 -1 -1 0 1 \u2033Mask: \u2033 \u2033Mask\u2033 \u2033\u2033 offset 10.0000 angle 135.0000 transparency 50.0000 radius 6 color 0 display 1 sync_scroll 1 auto_preview 1",
     u"drop_shadow 0 shadow_mask v1 -1 -1 0 1 \u2033Mask: \u2033 \u2033Mask\u2033 \u2033\u2033 offset 12.0000 angle 120.0000 transparency 30.0000 radius 3 color 204060 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"edge",
     u"edge 0 action 0 kernel 0 colorspace 0 strength 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"edge 0 action 1 kernel 1 colorspace 1 strength 0.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x622e820d5339febaull, 0x4d1d382cfd8df234ull, 0x34bb4ba87585844full, 0x1d3b8e9443ce778eull, 0x5b923dd14d70f50eull, 0xa35346e821a85f7bull}},
    {u"emboss",
     u"emboss 0 radius 1.0000 angle -45.0000 height 1.0000 shadow 0 colorspace 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"emboss 0 radius 2.0000 angle 30.0000 height 1.5000 shadow 1 colorspace 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xa1376c9aa074f32aull, 0x5762cadb90af8b62ull, 0x983a2794f29092c4ull, 0x01849bd7dc53854dull, 0x64d9a8ac26e0aac4ull, 0xedccc9426775f4f6ull}},
    {u"equalize",
     u"equalize 0 colorspace 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 curve_info 2 2 0 255 255 255 display 1 sync_scroll 1 auto_preview 1",
     u"equalize 0 colorspace 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 curve_info 2 2 0 255 255 255 display 1 sync_scroll 1 auto_preview 1",
     {0xc3e1333f0c91f92cull, 0x5ebd5a469709cb31ull, 0x6d2c55d6ffe26ac2ull, 0x84fa2f7b6dead7deull, 0x71f2c8fd294eedf9ull, 0x003c704569190dfdull}},
    {u"expand",
     u"expand 0 method 0 over_range 0.85 under_range 0.15 b_factor 1 c_factor 1 s_factor 1 strength 1 blur_radius 8 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 final_curve 2 2 0 0 255 255 current_tab 0 display 2 sync_scroll 1 auto_preview 1",
     u"expand 0 method 1 over_range 0.8 under_range 0.2 b_factor 0.5 c_factor 0.75 s_factor 0.25 strength 2.5 blur_radius 4 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Mask\u2033 \u2033\u2033 final_curve 3 2 0 0 128 160 255 255 current_tab 1 display 2 sync_scroll 1 auto_preview 1",
     {0x603f2c0ceb2abeb8ull, 0xdbf48b0d06b3ba8aull, 0x5cf8e90b671ff9c7ull, 0x9b77b173fed31195ull, 0xdbf48b0d06b3ba8aull, 0x5cf8e90b671ff9c7ull}},
    {u"extract_channel",
     u"extract_channel 0 channelcode 0 display 1 sync_scroll 1 auto_preview 1",
     u"extract_channel 0 channelcode 5 display 1 sync_scroll 1 auto_preview 1",
     {0xd944fcab41ea1e17ull, 0x5ac839dcfa984051ull, 0x5eaae7ac2814ece7ull, 0x62b27f8055c661b1ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"export",
     u"export 0 destination 0 file_type 2 default_file_type 1 file_name 0 if_exists 2 resize 1 resample 1 dimension 3 length 1000 width 1000 height 800 area 1 units 0 dpi 100 orientation 0 demote16 0 pad_color 0 profile 2 tiff_ask 1 tiff_metadata 0 tiff_save_script 0 tiff_compression 0 jpeg_ask 1 jpeg_metadata 0 jpeg_save_script 0 jpeg_quality 95 jpeg_chroma_subsampling 0 jpeg_summary 0 bmp_ask 1 bmp_v5 0 bmp_save_script 0 png_ask 1 png_metadata 0 png_save_script 0 gif_ask 1 gif_save_script 0 sharpen 1 which_folder 0 folder \u2033\u2033 first_file_name \u2033\u2033 execute 0 display 1 sync_scroll 1 auto_preview 1",
     u"export 0 destination 2 file_type 2 default_file_type 1 file_name 0 if_exists 2 resize 1 resample 1 dimension 3 length 30 width 1000 height 800 area 2.5 units 0 dpi 100 orientation 0 demote16 0 pad_color 0 profile 2 tiff_ask 1 tiff_metadata 0 tiff_save_script 0 tiff_compression 0 jpeg_ask 1 jpeg_metadata 0 jpeg_save_script 0 jpeg_quality 95 jpeg_chroma_subsampling 0 jpeg_summary 0 bmp_ask 1 bmp_v5 0 bmp_save_script 0 png_ask 1 png_metadata 0 png_save_script 0 gif_ask 1 gif_save_script 0 sharpen 2 which_folder 0 folder \u2033\u2033 first_file_name \u2033\u2033 execute 0 display 1 sync_scroll 1 auto_preview 1",
     {0x71efcf64336c72d8ull, 0xb24e9f07ed58a83dull, 0x25d92b9c8395afa8ull, 0x70c50dd9143e0e68ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"transparent_png",
     u"transparent_png 0 amount v1 -1 -1 0 1 \u2033Transparency Mask: \u2033 \u2033Mask 1\u2033 \u2033\u2033 invert 0 display 2 sync_scroll 1",
     u"transparent_png 0 amount v1 -1 -1 0 1 \u2033Transparency Mask: \u2033 \u2033Mask 1\u2033 \u2033\u2033 invert 1 display 2 sync_scroll 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0e7094386d048689ull, 0x692bf1e6b1a54002ull}},
    {u"paste", nullptr, u"paste", {}},
    {u"print", nullptr,
     u"print 0 cx0 0.1 cy0 0 cx1 0.9 cy1 1 scaletofit 1 htile 2 vtile 1 orientation1 0 mirror 1 units 0 halign 1 valign 1 lmargin 0.5 rmargin 0.5 tmargin 0.5 bmargin 0.5 overlap 0.125 ww 8 hh 10 profilename \u2033\u2033 caption \u2033\u2033 intent 0 trc \u2033None\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"slide_show",
     u"slide_show 0 delay 5 window_size 0 display 1 sync_scroll 1 auto_preview 1",
     u"slide_show 0 delay 2.5 window_size 2 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"video",
     u"video 0 video_format 0 video_type 4 frame_rate 24 duration 1 blend 0 pathname \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"video 0 video_format 1 video_type 0 frame_rate 30 duration 0.5 blend 1 pathname \u2033/tmp/a \"b\".wmv\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"file_open",
     u"file_open 0 n_files 0 current 0 from_default 0 multiple 0 prompt \u2033\u2033",
     u"file_open 0 n_files 0 current 0 from_default 0 multiple 0 prompt \u2033\u2033",
     {}},
    {u"gamma_adjust",
     u"gamma_adjust 0 gray 1 rgamma 1 ggamma 1 bgamma 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"gamma_adjust 0 gray 3 rgamma 1.8 ggamma 0.7 bgamma 1.25 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x81e6be026997fa9cull, 0x6d6fb2299d5cc8d2ull, 0xe4b3fedc65498218ull, 0xcd67129a30bb706aull, 0x6b6d7328e69f1af3ull, 0xab1cd3fb5d982ae2ull}},
    {u"denoise",
     u"denoise 0 radius 3 strength 0.0250 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"denoise 0 radius 2 strength 0.2000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xac6d7a97dd7b7fb2ull, 0x1389a8484c66ca61ull, 0xf808ca3bd79aa895ull, 0xcd79226d6179a089ull, 0x78cbf102f3da70b1ull, 0x4ef32290724ba682ull}},
    {u"gaussian_blur",
     u"gaussian_blur 0 radius 3 what 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"gaussian_blur 0 radius 2 what 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xf0d773d39cedbb97ull, 0xdeb1b1beaee50c4bull, 0x7ae884e3ec1a48acull, 0x5a746d2dc08e4511ull, 0xd5489e9e0c99a1c9ull, 0xc58b122323e06345ull}},
    {u"halftone",
     u"halftone 0 style 1 cellsize 8 noise 0.0000 info 2 2 0 0 255 255 display 1 sync_scroll 1 auto_preview 1",
     u"halftone 0 style 3 cellsize 8 noise 0.0000 info 3 2 0 0 128 100 255 255 display 1 sync_scroll 1 auto_preview 1",
     {0xc26e87c01b173b44ull, 0x6137961324668496ull, 0xaf30a283cea1a653ull, 0xc26e87c01b173b44ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"high_contrast",
     u"high_contrast 0 tamount v1 0.5 -1 1 1 \u2033Threshold Amount: \u2033 \u2033Threshold\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 0 display 1 sync_scroll 1 auto_preview 1",
     u"high_contrast 0 tamount v1 0.5 -1 1 1 \u2033Threshold Amount: \u2033 \u2033Threshold\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 1 display 1 sync_scroll 1 auto_preview 1",
     {0x258b24c450fa2304ull, 0xaca3259e49b20eb8ull, 0x09435e4ad41f8f14ull, 0x0a25488de6f031f7ull, 0xccf91f4df7273b4bull, 0x72f98499efa7b18bull}},
    {u"hotspot",
     u"hotspot 0 strength 0.1 radius 0.2 color ffffff shape 0 curve 4 2 0.000000 1.000000 0.001000 1.000000 0.999000 0.000000 1.000000 0.000000 xc 0.5 yc 0.5 display 2 sync_scroll 1 auto_preview 1",
     u"hotspot 0 strength 0.3 radius 0.4 color ffffff shape 0 curve 4 2 0.000000 1.000000 0.001000 1.000000 0.999000 0.000000 1.000000 0.000000 xc 0.3 yc 0.6 display 2 sync_scroll 1 auto_preview 1",
     {0xe60cfeff130ae8e8ull, 0x2232ad4b50318384ull, 0xee0ae13aa505474full, 0x7c6cc18132fef213ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"color_balance",
     u"color_balance 0 white 1 white_threshold 0 probesize 2 wsrc 7faedd wdst b6b6b6 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"color_balance 0 white 3 white_threshold 0 probesize 2 wsrc c0d0e0 wdst d0d0d0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x888e9276c0471737ull, 0xdb19abbbb3579c3bull, 0x17069ead7907b5c3ull, 0xc0f44b814c8e7284ull, 0xb184b10167b53c78ull, 0x16eca6b1c2e13a67ull}},
    {u"color_zones",
     u"color_zones 0 whichtab 0 define_zone 0 histexpand 0 mask_transparency 2 mask_color 0 probesize 2 amount1 v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Zone 1 Amount\u2033 \u2033\u2033 enable1 1 curve1 2 2 0 0 255 255 saturation1 0 hsl1 0 remove1 ffffff add1 ffffff b1 0 w1 10008 bm1 10008 mw1 0 hb1 0 hw1 10008 hbm1 10008 hmw1 0 blur1 0 amount2 v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Zone 2 Amount\u2033 \u2033\u2033 enable2 0 curve2 2 2 0 0 255 255 saturation2 0 hsl2 0 remove2 ffffff add2 ffffff b2 0 w2 10008 bm2 10008 mw2 0 hb2 0 hw2 10008 hbm2 10008 hmw2 0 blur2 0 amount3 v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Zone 3 Amount\u2033 \u2033\u2033 enable3 0 curve3 2 2 0 0 255 255 saturation3 0 hsl3 0 remove3 ffffff add3 ffffff b3 0 w3 10008 bm3 10008 mw3 0 hb3 0 hw3 10008 hbm3 10008 hmw3 0 blur3 0 display 2 sync_scroll 1 auto_preview 1",
     u"color_zones 0 whichtab 2 define_zone 0 histexpand 1 mask_transparency 3 mask_color 1 probesize 3 amount1 v1 0.8 -1 0 1 \u2033Amount:\u2033 \u2033Zone 1 Amount\u2033 \u2033\u2033 enable1 1 curve1 3 2 0 0 128 170 255 255 saturation1 40 hsl1 0 remove1 f0e8e0 add1 ffffff b1 0 w1 6000 bm1 8000 mw1 1000 hb1 0 hw1 10008 hbm1 10008 hmw1 0 blur1 2 amount2 v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Zone 2 Amount\u2033 \u2033\u2033 enable2 1 curve2 2 2 0 30 255 230 saturation2 -60 hsl2 1 remove2 ffffff add2 d0e0f0 b2 4000 w2 10008 bm2 10008 mw2 6000 hb2 0 hw2 10008 hbm2 10008 hmw2 0 blur2 0 amount3 v1 0.6 -1 0 1 \u2033Amount:\u2033 \u2033Zone 3 Amount\u2033 \u2033\u2033 enable3 1 curve3 2 2 0 0 255 255 saturation3 120 hsl3 0 remove3 c0c0c0 add3 d0c8c0 b3 0 w3 10008 bm3 10008 mw3 0 hb3 500 hw3 3000 hbm3 4000 hmw3 1500 blur3 0 display 2 sync_scroll 1 auto_preview 1",
     {0x2cd8588f2eb8646full, 0xe1c535b3b07a69acull, 0x02cd6260cd5a751bull, 0x82c0c64921c7a084ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"color_negative",
     u"color_negative 0 black ffffff white 0 rgamma 1.0000 ggamma 1.0000 bgamma 1.0000 saturation 0.0000 margin 0.0500 minv 0 maxv 255 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"color_negative 0 black c0d0e0 white 102030 rgamma 1.2000 ggamma 1.0000 bgamma 0.8000 saturation 0.3000 margin 0.0500 minv 10 maxv 240 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x845eb415a784a2c6ull, 0x1605c327bcde2131ull, 0x8874a901f4e3af87ull, 0x91ec9cc49eb1bdcaull, 0x7c9e7434d81cfb09ull, 0x021df6a38bb3326dull}},
    {u"color_remap",
     u"color_remap 0 ncolors 0 tightness 1.0000 probesize 2 currentcolor -1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 ",
     u"color_remap 0 ncolors 2 tightness 0.5000 probesize 2 currentcolor -1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 color1 3050c0 remappedcolor1 3080a0 chroma_radius1 0.3000 brightness_radius1 0.1000 color2 c08040 remappedcolor2 a08060 chroma_radius2 0.1000 brightness_radius2 1.0000 ",
     {0x95595ac597010083ull, 0x3fa24f96acb941f2ull, 0x46b08e7005438dcbull, 0x86cbf702e079d381ull, 0x6a93576c0eca36aeull, 0xa4c487264675f5d4ull}},
    {u"clone",
     u"clone 1 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 nstrokes 1 display 1 sync_scroll 1 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_mode 0 brush_single 0 brush_link 0 brush_tiled 0 brush_overlapped 1 brush_pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 0 0 0 1 0 -1 40 30 0 0 0 0 0",
     u"clone 1 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 nstrokes 2 display 1 sync_scroll 1 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_mode 0 brush_single 0 brush_link 0 brush_tiled 0 brush_overlapped 1 brush_pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 0 0 0 1 0 -1 96 64 0 0 0 0 0 epstroke1 8 0 30 0.25 0 0 0 1 0 0 0 0 0 1 1 0 -1 96 64 0.2 0.20634921 0.6 0.50793651 3 0.6 0.50793651 0.7 0.55 0.8 0.6",
     {0x8de199277547b478ull, 0x89c267f2489ce840ull, 0x9fff4862bfd6fe8dull, 0xce79231c7c4cb66eull, 0x1191b67f0b1e2d5full, 0xbb114bdfb33ff8acull}},
    {u"detail",
     u"detail 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 nstrokes 1 display 1 sync_scroll 1 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_single 0 brush_blur_radius 20 brush_pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 20 0 40 30 0 0 0 0 0",
     u"detail 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 nstrokes 2 display 1 sync_scroll 1 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_single 0 brush_blur_radius 20 brush_pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 20 0 96 64 0 0 0 0 0 epstroke1 8 0 30 0.25 0 0 0 1 0 0 0 5 0 96 64 0.2 0.20634921 0.6 0.50793651 3 0.6 0.50793651 0.7 0.55 0.8 0.6",
     {0x434ef461b71716deull, 0x42f22757e9b9e2aeull, 0x311c3aa38bc76868ull, 0x41276f1cdbed9b82ull, 0xf3e7635340cc5aa9ull, 0xf9e1a2ff532744bbull}},
    {u"paint",
     u"paint 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 1 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_mode 0 brush_single 0 brush_color 16777215 pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 0 ffffff 2 0 0",
     u"paint 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 2 brush_radius 10 brush_transparency 0 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_mode 0 brush_single 0 brush_color 16777215 pressure_controls 0 epstroke0 10 0 50 0.25 0 0 0 1 0 0 0 0 ffffff 2 0 0 epstroke1 8 0 50 0.25 0 0 0 1 0 0 7 0 ff8040 2 0 3 0.1 0.2 0.5 0.6 0.9 0.3",
     {0x99754dddf16b96efull, 0x5bd2911c99730ec4ull, 0x41fb1938e685b4daull, 0xafbbd1f54c15ead4ull, 0x40d2875e8698bbefull, 0x8114ce61f9679fa7ull}},
    {u"primaries",
     u"primaries 0 direction 1 method 0 wpx 0.3127 wpy 0.329 redx 0.6485 redy 0.3309 greenx 0.3212 greeny 0.5979 bluex 0.1559 bluey 0.066 drv1 0 drv2 255 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"primaries 0 direction 0 method 0 wpx 0.3127 wpy 0.329 redx 0.68 redy 0.31 greenx 0.25 greeny 0.65 bluex 0.16 bluey 0.05 drv1 10 drv2 250 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x93a9b4957be82991ull, 0x723b1dd38a514ab1ull, 0x3f4a408166da4692ull, 0x16ad1ba914ce0e8eull, 0x1b324c2fa74d12c2ull, 0x33382bb08cd02c4cull}},
    {u"hue_saturation",
     u"hue_saturation 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 enable_flags 1 current 0 add_remove 0 selection_color 0 selection_transparency 1 colorspace 0 probesize 2 expand 5 deltas1 0 deltab1 0 deltah1 0 blur1 0 t10 0 t11 10008 t12 0 t13 10008 remove1 ffffff add1 ffffff deltas2 0 deltab2 0 deltah2 0 blur2 0 t20 0 t21 10008 t22 0 t23 10008 remove2 ffffff add2 ffffff  mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 n_selection1 0 n_selection2 0",
     u"hue_saturation 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 enable_flags 3 current 1 add_remove 0 selection_color 0 selection_transparency 1 colorspace 0 probesize 2 expand 5 deltas1 0.4 deltab1 -0.2 deltah1 0.25 blur1 3 t10 0 t11 10008 t12 0 t13 10008 remove1 c8e0ff add1 ffffff deltas2 -0.5 deltab2 0.1 deltah2 0 blur2 0 t20 1000 t21 9000 t22 3000 t23 7000 remove2 ffffff add2 ffffff  mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 n_selection1 103 selection1 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 n_selection2 103 selection2 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0 f0",
     {0x4d305aaf3ede4b3full, 0x3064ae0b719d4768ull, 0x9d6818a395d98683ull, 0x851733fdf21b9e18ull, 0x5db69131c2f8e536ull, 0x93bf4d3afff576e2ull}},
    {u"invert",
     u"invert 0 colorspace 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"invert 0 colorspace 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xf94170793fcfde9bull, 0xf4ce1c03b6ba5315ull, 0x06ea83dd1fbaf8f8ull, 0x76a2257b5fadad21ull, 0xf89dc166beb825bfull, 0x0175337a159dece4ull}},
    {u"lctool",
     u"lctool 1 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 mask_histogram 0 nstrokes 1 brush_radius 20 brush_transparency 90 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_operation 0 brush_threshold 32 brush_mode 0 brush_single 0 pressure_controls 0 colorspace 0 drv1 128 drv2 255 brightness 0 contrast 0 saturation 0 add_color ffffff remove_color ffffff use_curve 0 curve_info 2 2 0 0 255 255 mask_transparency 2 mask_color 0 stroke0 20 90 50 0.25 0 0 0 1 0 0 0 0 32 0 0 0",
     u"lctool 1 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 mask_histogram 0 nstrokes 3 brush_radius 20 brush_transparency 90 brush_softness 50 brush_spacing 0.25 brush_fade 0 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_operation 0 brush_threshold 32 brush_mode 0 brush_single 0 pressure_controls 0 colorspace 0 drv1 10 drv2 240 brightness 30 contrast 20 saturation 40 add_color c0c0c0 remove_color 80c0ff use_curve 0 curve_info 2 1 0 0 255 255 mask_transparency 0 mask_color 0 stroke0 20 90 50 0.25 0 0 0 1 0 0 0 0 32 0 0 0 stroke1 12 0 30 0.25 0 0 0 1 0 0 0 0 32 0 0 3 0.1 0.2 0.5 0.6 0.9 0.3 stroke2 8 20 0 0.25 0 1 30 0.8 0 0 0 1 60 0 0 2 0.2 0.8 0.7 0.7",
     {0x459cb1b3633fa9d6ull, 0xe47fcba6d66e3bdfull, 0xbf7419efe8d495f2ull, 0xb8398301b8ac7aadull, 0x460139777f082be3ull, 0x8ffe14316a1eabfbull}},
    {u"lens_distortion",
     u"lens_distortion 0 method 1 xc 0.5000 yc 0.5000 kappa 0.0000 scale 1.0000 a3 0.0000 a5 0.0000 marker1 0.0500 0.9500 marker2 0.2750 0.9500 marker3 0.5000 0.9500 marker4 0.7250 0.9500 marker5 0.9500 0.9500 display 2 sync_scroll 1 auto_preview 1",
     u"lens_distortion 0 method 1 xc 0.4500 yc 0.5500 kappa 0.0000 scale 1.1000 a3 0.1000 a5 -0.0500 marker1 0.0500 0.9500 marker2 0.2750 0.9500 marker3 0.5000 0.9500 marker4 0.7250 0.9500 marker5 0.9500 0.9500 display 2 sync_scroll 1 auto_preview 1",
     {0x41c06a1dff209155ull, 0x039e419576b8c2bdull, 0xca57c72d58252f22ull, 0xa42e86c93f286a7aull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"level",
     u"level 0 angle 0.0000 size 0 align 0 x0 0.00000000 y0 0.50000000 x1 1.00000000 y1 0.50000000 batch_reset 0 display 2 auto_preview 1",
     u"level 0 angle 3.5000 size 2 align 0 x0 0.25000000 y0 0.50000000 x1 0.75000000 y1 0.50000000 batch_reset 0 display 2 auto_preview 1",
     {0xe585a99c52f4ed5cull, 0xc65eb12e01b60850ull, 0x77de24cacd49dfb8ull, 0xdd3ab3dd0337e3eeull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"levels_and_color",
     u"levels_and_color 0 colorspace 0 dynamic_range 1 auto_wb 1 v1 0 v2 0 brightness 0 contrast 0 saturation 0 colorbal_remove ffffff colorbal_add ffffff dr_thresh 0 awb_thresh 0 use_curve 0 curve_info 2 2 0 0 255 255 probesize 2 mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"levels_and_color 0 colorspace 0 dynamic_range 2 auto_wb 0 v1 0 v2 255 brightness 20 contrast 10 saturation 30 colorbal_remove d0e0f0 colorbal_add e0e0e0 dr_thresh 0 awb_thresh 0 use_curve 0 curve_info 2 2 0 0 255 255 probesize 2 mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0x5fa477dc72f0e7feull, 0xb82482940f7a1120ull, 0xe20004612642820aull, 0x79ae9d24a96ec002ull, 0x258ff22a2bbf3e5full, 0x6a3bdcaf61669deeull}},
    {u"linear_blur",
     u"linear_blur 0 radius 3 angle 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"linear_blur 0 radius 2 angle 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xcbd8fa825f4b35b8ull, 0x74751badbf1db02eull, 0xb8b6c7d899a7d5c1ull, 0x468c9bba8cfe4db7ull, 0xc87cd9e91b7f6eabull, 0xf2cdf841cdc0966eull}},
    {u"light_falloff",
     u"light_falloff 0 curve_info 2 2 0 255 255 255 curve_info16 2 2 0 65535 65535 65535 darken_lighten 0 display 2 sync_scroll 1 auto_preview 1",
     u"light_falloff 0 curve_info 2 2 0 128 255 255 curve_info16 2 2 0 32768 65535 65535 darken_lighten 0 display 2 sync_scroll 1 auto_preview 1",
     {0x677c25c574b81151ull, 0xf4160deeda4a04bdull, 0x8a789accc8b48395ull, 0xd4e3b205f125482dull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"match_reference",
     u"match_reference 0 target_type 1 do_color 2 black_density 2.3000 white_density 0.0500 cx0 0.0000 cy0 0.0000 cx1 0.0000 cy1 1.0000 cx2 1.0000 cy2 1.0000 cx3 1.0000 cy3 0.0000 display 2 sync_scroll 1 auto_preview 1",
     u"match_reference 0 target_type 2 do_color 0 black_density 2.5000 white_density 0.0800 cx0 0.1000 cy0 0.0000 cx1 0.0000 cy1 1.0000 cx2 1.0000 cy2 0.9000 cx3 1.0000 cy3 0.0000 display 2 sync_scroll 1 auto_preview 1",
     {0x013cdfb7565e2b77ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0x8a9f047d76defff5ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"magnify",
     u"magnify 0 shape 0 edge 0 cx 0.5 cy 0.5 radius 100 factor 0 display 2 auto_preview 1",
     u"magnify 0 shape 2 edge 0 cx 0.4 cy 0.6 radius 20 factor 0.4 display 2 auto_preview 1",
     {0xd77508fed8b3bb24ull, 0x4fb3b03b8f3b5dadull, 0x512b22dffb744417ull, 0xaa7588b08655b623ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"median_blur",
     u"median_blur 0 kernel 0 radius 5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"median_blur 0 kernel 0 radius 3 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x5e62a286b33bcfe0ull, 0xec26def45de5b9dcull, 0xe0e1857a81d6b562ull, 0x592b350904e03ad6ull, 0x2341d1fd4882f6f8ull, 0xb35ba17f85af5697ull}},
    {u"mobius",
     u"mobius 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 z0rw 0 z0iw 0 z0rb 0 z0ib 0 which_mask 0 display 1 sync_scroll 1 auto_preview 1",
     u"mobius 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 z0rw 0.3 z0iw -0.2 z0rb -0.5 z0ib 0.1 which_mask 0 display 1 sync_scroll 1 auto_preview 1",
     {0x0d3c5518e31a0a09ull, 0xcc5ad3dec467abf8ull, 0x9ec217c73c414baeull, 0x67f9a51bf21c91b4ull, 0x141b19cf9be36be8ull, 0x5079d102d71af0ecull}},

    {u"motion_blur",
     u"motion_blur 0 stepsize 20 amt 1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033  noffsets 0 offsets  display 1 sync_scroll 1 auto_preview 1",
     u"motion_blur 0 stepsize 20 amt 1.5000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033  noffsets 3 offsets 0.0000 0.0000 2.0000 1.0000 4.0000 -3.0000  display 1 sync_scroll 1 auto_preview 1",
     {0x3d944ec850c7dbc4ull, 0xdb531ed71ec780ecull, 0x552629512d173051ull, 0x80e8ed3e046a2936ull, 0x88461a8ecb27dabdull, 0x242b07789eb3c29dull}},
    {u"monocolor",
     u"monocolor 0 channel 0 method 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"monocolor 0 channel 1 method 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x1ae5750e10c87abaull, 0x6555b69c37ba0410ull, 0xd021a4936a47b2afull, 0xc24eba995bbf8596ull, 0xbcf7bc597ca51d21ull, 0x110ca2c1d8a2e270ull}},
    {u"defringe",
     u"defringe 0 radius 3 threshold 900 hue1 1200 hue2 1365 hue3 2235 hue4 2400 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"defringe 0 radius 2 threshold 300 hue1 0 hue2 200 hue3 3800 hue4 4096 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x1ae5750e10c87abaull, 0xd481b6a471d3997full, 0x42aacbb9b97310b3ull, 0x1e8128b3370bf072ull, 0xe7f60d70b6c6134eull, 0xa26a71bd1034020dull}},
    {u"tint",
     u"tint 0 colorline 2 0 5 3 0 1 0 0 ffffff amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 monochrome 0 blending_mode 1 exposure 1 strength 1 rotation v1 0.5 -1 1 1 \u2033Palette Rotation: \u2033 \u2033Palette Rotation\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"tint 0 colorline 2 0 5 3 402010 1 0 0 c0e0ff amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 monochrome 0 blending_mode 6 exposure 1 strength 1 rotation v1 0.6 -1 1 1 \u2033Palette Rotation: \u2033 \u2033Palette Rotation\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xe09734832a465c93ull, 0x2ec53345d820980dull, 0x4727fa3dd493831eull, 0x3a9069da96858a53ull, 0x2f4f17b34a229264ull, 0x9abdcb3ebca5afd3ull}},
    {u"monochrome",
     u"monochrome 0 method 0 channel 0 colorspace 0 make16 0 filter_color ffffff ramt 0.3000 gamt 0.6000 bamt 0.1000 exposure 1.0000 hue_curve 2 2 0 128 255 128 change_factor 1.0000 change_type 0 brightness_curve 2 2 0 0 255 255 colorline 2 0 5 3 0 1 0 0 ffffff hue_sat1 1 -1 7 -1 -1 -1 -1 ffffff 1 0 ff 1 0 ffff 1 0 ff00 1 0 ffff00 1 0 ff0000 1 0 ff00ff 1 0 texture_amt 0.2500 texture_scale 1.0000 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_tab 0 display 2 sync_scroll 1 auto_preview 1",
     u"monochrome 0 method 2 channel 0 colorspace 0 make16 0 filter_color ffffff ramt 0.5000 gamt 0.3000 bamt 0.2000 exposure 1.2000 hue_curve 2 2 0 128 255 128 change_factor 1.0000 change_type 0 brightness_curve 3 2 0 0 128 150 255 255 colorline 2 0 5 3 0 1 0 0 ffffff hue_sat1 1 -1 7 -1 -1 -1 -1 ffffff 1 0 ff 1 0 ffff 1 0 ff00 1 0 ffff00 1 0 ff0000 1 0 ff00ff 1 0 texture_amt 0.2500 texture_scale 1.0000 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_tab 0 display 2 sync_scroll 1 auto_preview 1",
     {0x8205cad315061e8dull, 0x17cd4fbd6a739cdaull, 0xc3be9788828babd1ull, 0x96f7a90bc2c3e71eull, 0x99ab668a08987601ull, 0xc9b6a119970e43bbull}},
    {u"filter",
     u"filter 0 exposure 4096 complement 0 additive 0 filter_color ffffff amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"filter 0 exposure 2048 complement 0 additive 1 filter_color 4080c0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x64b368aaa5d3e3e3ull, 0xeccfc12c230fa4a0ull, 0x1aba6ff93c76bc0dull, 0xf4d26ce0618700f9ull, 0x8b64360e274bb971ull, 0x93d9ff8d4f7ba55bull}},
    {u"conditional_curve",
     u"conditional_curve 0 curve 2 2 0 128 255 128 strength 1 colorspace 0 hchannel 2 vchannel 2 mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     u"conditional_curve 0 curve 3 2 0 100 128 180 255 128 strength 1.5 colorspace 1 hchannel 0 vchannel 1 mask_histogram 0 display 2 sync_scroll 1 auto_preview 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
     {0xa804ad69cfb1d935ull, 0x39ab3f54ced9918aull, 0x95b2b10b3c51659aull, 0x0da68eec47d945f4ull, 0xbdda2962db07d319ull, 0x59590ba21ee0ddadull}},
    {u"posterize",
     u"posterize 0 ncolors 2 remap 0 antialias 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 probesize 1 display 2 sync_scroll 1 auto_preview 1 color1 0 rcolor1 0 color2 ffffff rcolor2 ffffff",
     u"posterize 0 ncolors 4 remap 0 antialias 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 probesize 1 display 2 sync_scroll 1 auto_preview 1 color1 0 rcolor1 0 color2 ffffff rcolor2 ffffff color3 c06030 rcolor3 c06030 color4 40a080 rcolor4 40a080",
     {0xe48b48fb8d0ff775ull, 0x63e4a7f87005591eull, 0x887d5acd244b20cbull, 0x9eaaedf2cb35b9c2ull, 0x45c43918e8d31d59ull, 0x5131646b07031464ull}},
    {u"orton",
     u"orton 0 method 0 radius 10 colorspace 0 curve 2 2 0 0 255 255 exposure 0.5 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"orton 0 method 0 radius 4 colorspace 1 curve 3 2 0 20 128 170 255 255 exposure 0.6 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xb82a2a3e9d08debdull, 0xdf4aff01971038f3ull, 0x33dad83ee6965c86ull, 0x82a038a819e6ff87ull, 0x30df848b8e74e0eeull, 0xf8e11486162d7813ull}},
    {u"precise_gaussian_blur",
     u"precise_gaussian_blur 0 radius1 1.0000 blurwhat 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 radius_amount v1 1 -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033 same_mask 1 blur_mask v1 -1 -1 0 1 \u2033Blur Mask: \u2033 \u2033Blur Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"precise_gaussian_blur 0 radius1 2.5000 blurwhat 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 radius_amount v1 1 -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033 same_mask 1 blur_mask v1 -1 -1 0 1 \u2033Blur Mask: \u2033 \u2033Blur Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0x47657fb21d203df4ull, 0x5da53b36afdd1b50ull, 0xb3a8fdebaa7e87bbull, 0x5c77281c9ca877dcull, 0x9d72a00e65d71e2full, 0xbe51215e2b50a740ull}},
    {u"projection",
     u"projection 0 method 0 normalized_radius -1 bg_color ffffff display 1 auto_preview 1",
     u"projection 0 method 2 normalized_radius 0.3 bg_color 4080c0 display 1 auto_preview 1",
     {0x24ec6ee6e77aca06ull, 0x435df42b3c82301aull, 0x8dd7844408863e7cull, 0x5e9b5c2711baa8abull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"replace_channel",
     u"replace_channel 0 channel 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"replace_channel 0 channel 4 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xc1619d68f2ab28a2ull, 0x857ec2594c3942f9ull, 0xf6da1bba571941efull, 0x50d5421e6b90eac0ull, 0xa93882dd5406fb08ull, 0x55fb3c54b579b3f9ull}},
    {u"resize",
     u"resize 0 pixel_w 40 pixel_h 30 pixel_short 30 pixel_long 40 physical_w 0.13333 physical_h 0.1 physical_short 0.1 physical_long 0.13333 resolution 300 memory 0.0036 percent 100 pixel_area 0.0012 iunits 0 wunits 0 runits 0 resample 0 set 0 method 2 sharpen -0.75 display 1 auto_preview 1",
     u"resize 0 pixel_w 40 pixel_h 30 pixel_short 30 pixel_long 40 physical_w 0.13333 physical_h 0.1 physical_short 0.1 physical_long 0.13333 resolution 300 memory 0.0036 percent 100 pixel_area 0.0012 iunits 0 wunits 0 runits 0 resample 0 set 0 method 2 sharpen -0.75 display 1 auto_preview 1",
     {0x54b0997d000feea8ull, 0xfd4302a4bd5c0117ull, 0xb3903b47ccb7a9f1ull, 0xe0bf02be9638867cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"rotref",
     u"rotref 0 orientation 0 batch_reset 0 mode 0 display 1",
     u"rotref 0 orientation 1 batch_reset 0 mode 0 display 1",
     {0x73a86c6cd947ce7full, 0x5f6eb6425609d30eull, 0x13b4468856c88ca0ull, 0x10666af81fc33cc1ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"saturation",
     u"saturation 0 amount v1 0.5 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 code 0 display 1 sync_scroll 1 auto_preview 1",
     u"saturation 0 amount v1 0.8 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 1 code 1 display 1 sync_scroll 1 auto_preview 1",
     {0x013cdfb7565e2b77ull, 0x95f2f4499f02147aull, 0x6aadcf5999465b39ull, 0xb3d178ebdab55055ull, 0x373e04c8661acf3full, 0x34790997ffa43572ull}},
    {u"size_to_fit",
     u"size_to_fit 0 method 0 nx 40 ny 30 units 0 dpi 300 autorotate 1 border_color ffffff cx0 0 cy0 0 cx1 1 cy1 1 display 2 auto_preview 1",
     u"size_to_fit 0 method 0 nx 50 ny 40 units 0 dpi 150 autorotate 1 border_color c08040 cx0 0.1 cy0 0.2 cx1 0.9 cy1 0.8 display 2 auto_preview 1",
     {0x470ed8c0fd4e225full, 0x32f2b4815e156e47ull, 0x7ec266b3c6477495ull, 0x012d65a153ee7e6full, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"smudge",
     u"smudge 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 1 brush_radius 10 brush_transparency 50 brush_softness 50 brush_spacing 0.25 brush_fade 0.25 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_pressure_controls 0 epstroke0 10 50 50 0.25 0.25 0 0 1 0 0 0 0",
     u"smudge 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 nstrokes 2 brush_radius 10 brush_transparency 50 brush_softness 50 brush_spacing 0.25 brush_fade 0.25 brush_shape1 0 brush_angle 0 brush_width 1 brush_mirror 0 brush_flip 0 brush_pressure_controls 0 epstroke0 10 50 50 0.25 0.25 0 0 1 0 0 0 0 epstroke1 12 0 30 0.25 0.05 1 30 0.8 0 0 0 3 0.1 0.2 0.5 0.6 0.9 0.3",
     {0xd051eccfed3d5684ull, 0x51619d23a6ab5a87ull, 0x0667830a2c7f2873ull, 0xbae6454b038e21eaull, 0xc8ba84242f2d6fcbull, 0x690f7dda8f8bd3a7ull}},
    {u"fill",
     u"fill 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 threshold 0.25 color ffffff display 2 sync_scroll 1 auto_preview 1 n_fill_points 0 ",
     u"fill 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 threshold 0.25 color ffffff display 2 sync_scroll 1 auto_preview 1 n_fill_points 2 fill_point0 0.3 0.4 0.6 255 fill_point1 0.7 0.6 0.9 16711935",
     {0xd784b66507823617ull, 0x0174b0f0925c0566ull, 0xfd15ab03880b2192ull, 0xc114dff3313691b1ull, 0x76e6448e31b0dbb9ull, 0x9c9a1f2290dace55ull}},
    {u"redeye",
     u"redeye 0 nx 40 ny 30 radius 5 mode 1 pupil_color 323232 highlight_color cdcdcd display 2 sync_scroll 1 auto_preview 1 nredeyes 0 ",
     u"redeye 0 nx 40 ny 30 radius 5 mode 1 pupil_color 323232 highlight_color cdcdcd display 2 sync_scroll 1 auto_preview 1 nredeyes 2  redeye0 0.3 0.5 8 1 323232 cdcdcd redeye1 0.7 0.4 6 0 1020ff e0e0e0",
     {0xf69d30d607caa88eull, 0xb980a1cc524ae4c7ull, 0xbebdb8ba460d499dull, 0x7908d741eb6c1742ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"scratch",
     u"scratch 1 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_scratch -1 scratch_radius 5 scratch_strength 1 scratch_softness 0.5 scratch_mode 0 scratch_method 0 display 2 sync_scroll 1 auto_preview 1 nscratches 0 ",
     u"scratch 1 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_scratch -1 scratch_radius 5 scratch_strength 1 scratch_softness 0.5 scratch_mode 0 scratch_method 0 display 2 sync_scroll 1 auto_preview 1 nscratches 2 scratchv11 3 1 0.5 0 0 2 0.2 0.1 0.8 0.9 scratchv12 4 0.8 0 0 1 3 0.1 0.5 0.5 0.6 0.9 0.4",
     {0x71f6ecf04a44cdfbull, 0xd9c2d15822857b8eull, 0x1bf1e079682cab0aull, 0x247fa0f5e5111d95ull, 0x67cb2f365d1d63abull, 0x71185b106b58da00ull}},
    {u"speck",
     u"speck 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 radius 5 outer_radius 1 strength 1 softness 0.5 mode 0 method 1 display 2 sync_scroll 1 auto_preview 1 nspecks 0 ",
     u"speck 0 nx 96 ny 64 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 radius 5 outer_radius 1 strength 1 softness 0.5 mode 0 method 1 display 2 sync_scroll 1 auto_preview 1 nspecks 3  speck_v40 0.3 0.4 4 1 1 0.5 0 0 speck_v41 0.6 0.5 3 2 1 0 0 1 speck_v42 0.8 0.3 5 1 0.7 0.3 0 3",
     {0x13f56ea45372a22aull, 0x3595b126cb17c29aull, 0xcb5b2208cfc10721ull, 0xc3f96a9b436a95b8ull, 0xb764438e79007615ull, 0x446f307fb1484f70ull}},
    {u"spin_blur",
     u"spin_blur 0 blur 0 step_size 0 xc 0.5 yc 0.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"spin_blur 0 blur 30 step_size 0 xc 0.3 yc 0.6 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x98b5a3164e20fbc1ull, 0x13521ef4678295c1ull, 0xb18637b0a22c821cull, 0xa1f2cac9b3f7a068ull, 0xc8f25f428ced4c75ull, 0x9522b708c9f490a3ull}},
    {u"split",
     u"split 0 what 0 display 2 sync_scroll 1 auto_preview 1",
     u"split 0 what 1 display 2 sync_scroll 1 auto_preview 1",
     {}},
    {u"split_mask",
     u"split_mask 0 display 2 sync_scroll 1 auto_preview 1",
     u"split_mask 0 display 1 sync_scroll 1 auto_preview 1",
     {}},
    {u"split_trimap",
     u"split_trimap 0 trimap v1 -1 -1 0 1 \u2033Trimap: \u2033 \u2033Trimap\u2033 \u2033\u2033 whitemap v1 -1 -1 0 1 \u2033White Map: \u2033 \u2033White Map\u2033 \u2033\u2033 blackmap v1 -1 -1 0 1 \u2033Black Map: \u2033 \u2033Black Map\u2033 \u2033\u2033 refine 1 dilate 0 display 2 sync_scroll 1 auto_preview 1",
     u"split_trimap 0 trimap v1 -1 -1 0 1 \u2033Trimap: \u2033 \u2033Trimap\u2033 \u2033\u2033 whitemap v1 -1 -1 0 1 \u2033White Map: \u2033 \u2033White Map\u2033 \u2033\u2033 blackmap v1 -1 -1 0 1 \u2033Black Map: \u2033 \u2033Black Map\u2033 \u2033\u2033 refine 1 dilate 3 display 2 sync_scroll 1 auto_preview 1",
     {}},
    {u"swap_channels",
     u"swap_channels 0 red 0 green 1 blue 2 display 1 sync_scroll 1",
     u"swap_channels 0 red 2 green 1 blue 0 display 1 sync_scroll 1",
     {0xe325bdf58a02713full, 0x85db3c6935081852ull, 0xa43ac7559e331720ull, 0xa21312d25a387905ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"three_zone",
     u"three_zone 0 whichtab 0 display_mode 0 histexpand 0 hsl 1 b 0 w 255 bm 51 mw 204 bmblur 25 mwblur 25 highlight_amount 255 shadow_amount 255 midtone_amount 255 bm_amount1 255 mw_amount1 255 highlight_brightness 0 highlight_contrast 0 highlight_saturation 0 highlight_add ffffff highlight_remove ffffff shadow_brightness 0 shadow_contrast 0 shadow_saturation 0 shadow_add ffffff shadow_remove ffffff midtone_brightness 0 midtone_contrast 0 midtone_saturation 0 midtone_add ffffff midtone_remove ffffff display 1 sync_scroll 1 auto_preview 1",
     u"three_zone 0 whichtab 0 display_mode 0 histexpand 0 hsl 1 b 10 w 245 bm 60 mw 190 bmblur 5 mwblur 8 highlight_amount 255 shadow_amount 255 midtone_amount 255 bm_amount1 200 mw_amount1 255 highlight_brightness 40 highlight_contrast 30 highlight_saturation 50 highlight_add ffffff highlight_remove ffffff shadow_brightness 60 shadow_contrast 0 shadow_saturation 0 shadow_add e0f0ff shadow_remove ffffff midtone_brightness 0 midtone_contrast 40 midtone_saturation -60 midtone_add ffffff midtone_remove ffffff display 1 sync_scroll 1 auto_preview 1",
     {0x558ef15187b3d710ull, 0xc43a5c15695111ceull, 0x3ce8a0653be6075eull, 0x308fb415994a6caeull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"two_zone",
     u"two_zone 0 whichtab 0 display_mode 0 histexpand 0 hsl 1 b 0 w 255 bw 128 blur 25 highlight_amount 255 shadow_amount 255 transition_amount1 255 highlight_brightness 0 highlight_contrast 0 highlight_saturation 0 highlight_add ffffff highlight_remove ffffff shadow_brightness 0 shadow_contrast 0 shadow_saturation 0 shadow_add ffffff shadow_remove ffffff display 1 sync_scroll 1 auto_preview 1",
     u"two_zone 0 whichtab 0 display_mode 0 histexpand 0 hsl 0 b 5 w 250 bw 120 blur 6 highlight_amount 255 shadow_amount 230 transition_amount1 128 highlight_brightness -30 highlight_contrast 50 highlight_saturation 40 highlight_add ffe0d0 highlight_remove ffffff shadow_brightness 50 shadow_contrast -20 shadow_saturation 0 shadow_add ffffff shadow_remove ffffff display 1 sync_scroll 1 auto_preview 1",
     {0x19c67e86abd09f05ull, 0xdcc3215b8118442bull, 0x677166b95b058923ull, 0x9b308b9b9937fac0ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"tile",
     u"tile 0 cx0 0 cy0 0 cx1 1 cy1 1 cx2 1 cy2 0 cx3 0 cy3 1 method 0 units 0 htile 1 vtile 1 hmirror 0 vmirror 0 display 2 auto_preview 1",
     u"tile 0 cx0 0.1 cy0 0.2 cx1 0.8 cy1 0.9 cx2 0.8 cy2 0.2 cx3 0.1 cy3 0.9 method 0 units 0 htile 2 vtile 1 hmirror 1 vmirror 2 display 2 auto_preview 1",
     {0x90ad2adef06a7bbaull, 0x22091d23ef6ad2a7ull, 0xb35b58c9e7e481ddull, 0x98fb8553ce694228ull, 0, 0}},
    {u"spiral",
     u"spiral 0 type 0 antialias 1 freeze 0 xc 0.5000 yc 0.5000 spin 1.0000 radius 1.0000 display 2 sync_scroll 1 auto_preview 1",
     u"spiral 0 type 3 antialias 2 freeze 1 xc 0.4000 yc 0.6000 spin 1.5000 radius 0.8000 display 2 sync_scroll 1 auto_preview 1",
     {0x82172e1b420e3d77ull, 0x0f7a83e7b1acd2c5ull, 0x373e307b1c8972c7ull, 0xe14ab2ce90ed04e1ull, 0, 0}},
    {u"conformal_mapping",
     u"conformal_mapping 0 code 1 tile 1 antialias 0 power1 1.0000 power2 1.0000 xc 0.5000 yc 0.5000 display 2 sync_scroll 1 auto_preview 1",
     u"conformal_mapping 0 code 2 tile 1 antialias 1 power1 1.5000 power2 0.8000 xc 0.4000 yc 0.5000 display 2 sync_scroll 1 auto_preview 1",
     {0xa1f4189b06325c57ull, 0x9e9dabd5e2312c93ull, 0x3e0b8f356cd09161ull, 0x839cef4086f81aeaull, 0, 0}},
    {u"kaleidoscope",
     u"kaleidoscope 0 xc 0.5000 yc 0.5000 xc1 1.0000 yc1 0.5000 n 6 style 2 circular 0 display 2 auto_preview 1",
     u"kaleidoscope 0 xc 0.0000 yc 0.0000 xc1 1.0000 yc1 1.0000 n 5 style 0 circular 1 display 2 auto_preview 1",
     {0xce9210a70b59bf1bull, 0x523e9e6bad03a37bull, 0x13a8bc2e95c8568cull, 0xec9f34510a5b5b52ull, 0, 0}},
    {u"stack_images",
     u"stack_images 0 current_image 0 current_tab 0 operation 0 exposure 1 convert16 1 target_type 0 include_normal 1 black_pt 0.15 white_pt 0.85 display 2 sync_scroll 1  auto_preview 1  amount1 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve1 2 2 0 0 255 255 curve1 2 2 0 255 255 255 amount2 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve2 2 2 0 0 255 255 curve2 2 2 0 255 255 255 amount3 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve3 2 2 0 0 255 255 curve3 2 2 0 255 255 255 amount4 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve4 2 2 0 0 255 255 curve4 2 2 0 255 255 255 amount5 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve5 2 2 0 0 255 255 curve5 2 2 0 255 255 255 amount6 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve6 2 2 0 0 255 255 curve6 2 2 0 255 255 255 amount7 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve7 2 2 0 0 255 255 curve7 2 2 0 255 255 255 amount8 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve8 2 2 0 0 255 255 curve8 2 2 0 255 255 255 amount9 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve9 2 2 0 0 255 255 curve9 2 2 0 255 255 255 amount10 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve10 2 2 0 0 255 255 curve10 2 2 0 255 255 255 amount11 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve11 2 2 0 0 255 255 curve11 2 2 0 255 255 255 amount12 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve12 2 2 0 0 255 255 curve12 2 2 0 255 255 255 amount13 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve13 2 2 0 0 255 255 curve13 2 2 0 255 255 255 amount14 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve14 2 2 0 0 255 255 curve14 2 2 0 255 255 255 amount15 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve15 2 2 0 0 255 255 curve15 2 2 0 255 255 255 amount16 v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 precurve16 2 2 0 0 255 255 curve16 2 2 0 255 255 255 postcurve 2 2 0 0 255 255",
     u"stack_images 0 current_image 2 current_tab 1 operation 3 exposure 2.5 convert16 0 target_type 1 include_normal 0 black_pt 0.1 white_pt 0.9 display 2 sync_scroll 1  auto_preview 1  amount1 v1 0.05 -1 0 1 \u2033Amount 1: \u2033 \u2033Mask 1\u2033 \u2033\u2033 precurve1 3 2 0 0 101 121 255 255 curve1 2 2 0 1 255 254 amount2 v1 0.1 -1 0 1 \u2033Amount 2: \u2033 \u2033Mask 2\u2033 \u2033\u2033 precurve2 3 2 0 0 102 122 255 255 curve2 2 2 0 2 255 253 amount3 v1 0.15 -1 0 1 \u2033Amount 3: \u2033 \u2033Mask 3\u2033 \u2033\u2033 precurve3 3 2 0 0 103 123 255 255 curve3 2 2 0 3 255 252 amount4 v1 0.2 -1 0 1 \u2033Amount 4: \u2033 \u2033Mask 4\u2033 \u2033\u2033 precurve4 3 2 0 0 104 124 255 255 curve4 2 2 0 4 255 251 amount5 v1 0.25 -1 0 1 \u2033Amount 5: \u2033 \u2033Mask 5\u2033 \u2033\u2033 precurve5 3 2 0 0 105 125 255 255 curve5 2 2 0 5 255 250 amount6 v1 0.3 -1 0 1 \u2033Amount 6: \u2033 \u2033Mask 6\u2033 \u2033\u2033 precurve6 3 2 0 0 106 126 255 255 curve6 2 2 0 6 255 249 amount7 v1 0.35 -1 0 1 \u2033Amount 7: \u2033 \u2033Mask 7\u2033 \u2033\u2033 precurve7 3 2 0 0 107 127 255 255 curve7 2 2 0 7 255 248 amount8 v1 0.4 -1 0 1 \u2033Amount 8: \u2033 \u2033Mask 8\u2033 \u2033\u2033 precurve8 3 2 0 0 108 128 255 255 curve8 2 2 0 8 255 247 amount9 v1 0.45 -1 0 1 \u2033Amount 9: \u2033 \u2033Mask 9\u2033 \u2033\u2033 precurve9 3 2 0 0 109 129 255 255 curve9 2 2 0 9 255 246 amount10 v1 0.5 -1 0 1 \u2033Amount 10: \u2033 \u2033Mask 10\u2033 \u2033\u2033 precurve10 3 2 0 0 110 130 255 255 curve10 2 2 0 10 255 245 amount11 v1 0.55 -1 0 1 \u2033Amount 11: \u2033 \u2033Mask 11\u2033 \u2033\u2033 precurve11 3 2 0 0 111 131 255 255 curve11 2 2 0 11 255 244 amount12 v1 0.6 -1 0 1 \u2033Amount 12: \u2033 \u2033Mask 12\u2033 \u2033\u2033 precurve12 3 2 0 0 112 132 255 255 curve12 2 2 0 12 255 243 amount13 v1 0.65 -1 0 1 \u2033Amount 13: \u2033 \u2033Mask 13\u2033 \u2033\u2033 precurve13 3 2 0 0 113 133 255 255 curve13 2 2 0 13 255 242 amount14 v1 0.7 -1 0 1 \u2033Amount 14: \u2033 \u2033Mask 14\u2033 \u2033\u2033 precurve14 3 2 0 0 114 134 255 255 curve14 2 2 0 14 255 241 amount15 v1 0.75 -1 0 1 \u2033Amount 15: \u2033 \u2033Mask 15\u2033 \u2033\u2033 precurve15 3 2 0 0 115 135 255 255 curve15 2 2 0 15 255 240 amount16 v1 0.8 -1 0 1 \u2033Amount 16: \u2033 \u2033Mask 16\u2033 \u2033\u2033 precurve16 3 2 0 0 116 136 255 255 curve16 2 2 0 16 255 239 postcurve 3 2 0 10 128 140 255 250",
     {0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x2ddc5f9296185e2cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"stretch",
     u"stretch 0 direction 0 scale1 1 scale2 1 scale3 1 marker1 0.3333 marker2 0.6667 display 2 auto_preview 1",
     u"stretch 0 direction 1 scale1 2 scale2 0.75 scale3 1.3 marker1 0.25 marker2 0.6 display 2 auto_preview 1",
     {0xc6f14dcd25dae694ull, 0xc2e74570940115e1ull, 0xd3fb4735800fc2aaull, 0x7b610fd1c486150cull, 0, 0}},
    {u"fan",
     u"fan 0 r0 -1 method 0 n 1000 angle 270 bg_color ffffff display 1 auto_preview 1",
     u"fan 0 r0 40 method 0 n 1000 angle 270 bg_color ff display 1 auto_preview 1",
     {0xe25d54c67b9d9f88ull, 0x542c4c03dea086fdull, 0x1a170e90344b9dd7ull, 0xf671b8afcef29ac6ull, 0, 0}},
    {u"warp",
     u"warp 0 warptype 1 rigid 0 grid 8 proportions 1.33333333 auto_proportions 0 area 1 in_bounds 0 reset_batch 0 constrain 0 units 0 dpi 300 ow 1 oh 1 cx0 0 cy0 0 cx1 1 cy1 0 cx2 1 cy2 1 cx3 0 cy3 1 display 2 auto_preview 1",
     u"warp 0 warptype 1 rigid 0 grid 8 proportions 1.25 auto_proportions 0 area 1 in_bounds 0 reset_batch 0 constrain 0 units 0 dpi 300 ow 0.75 oh 0.8 cx0 0.1 cy0 0.05 cx1 0.9 cy1 0.15 cx2 0.8 cy2 0.95 cx3 0.2 cy3 0.85 display 2 auto_preview 1",
     {0x295d7108a37ea778ull, 0x69ed78c34f3c70f3ull, 0x59c4c241994b70d3ull, 0x257700d8da593f09ull, 0, 0}},
    {u"displace",
     u"displace 0 method 0 bgcolor 0 xc 0.5 yc 0.5 angle 0 amt v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 amt1 v1 0.5 -1 1 1 \u2033Shift: \u2033 \u2033Shift\u2033 \u2033\u2033 amt2 v1 0.5 -1 1 1 \u2033Perpendicular Shift: \u2033 \u2033Perpendicular\u2033 \u2033\u2033 tile 0 display 1 sync_scroll 1 auto_preview 1",
     u"displace 0 method 0 bgcolor ff xc 0.5 yc 0.5 angle 30 amt v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 amt1 v1 0.7 -1 1 1 \u2033Shift: \u2033 \u2033Shift\u2033 \u2033\u2033 amt2 v1 0.4 -1 1 1 \u2033Perpendicular Shift: \u2033 \u2033Perpendicular\u2033 \u2033\u2033 tile 1 display 1 sync_scroll 1 auto_preview 1",
     {0xa3a0b59732657a89ull, 0xb0f54e4f5f85a994ull, 0x9c384b0fc35c5c73ull, 0xfc90cc7c2c7cf766ull, 0, 0}},
    {u"masks",
     u"masks 0 amount1 v1 -1 -1 0 1 \u2033Mask 1: \u2033 \u2033Mask 1\u2033 \u2033\u2033 amount2 v1 -1 -1 0 1 \u2033Mask 2: \u2033 \u2033Mask 2\u2033 \u2033\u2033 amount3 v1 -1 -1 0 1 \u2033Mask 3: \u2033 \u2033Mask 3\u2033 \u2033\u2033 amount4 v1 -1 -1 0 1 \u2033Mask 4: \u2033 \u2033Mask 4\u2033 \u2033\u2033 output 0 display 1 sync_scroll 1",
     u"masks 0 amount1 v1 -1 -1 0 1 \u2033Mask 1: \u2033 \u2033Mask 1\u2033 \u2033\u2033 amount2 v1 -1 -1 0 1 \u2033Mask 2: \u2033 \u2033Mask 2\u2033 \u2033\u2033 amount3 v1 -1 -1 0 1 \u2033Mask 3: \u2033 \u2033Mask 3\u2033 \u2033\u2033 amount4 v1 -1 -1 0 1 \u2033Mask 4: \u2033 \u2033Mask 4\u2033 \u2033\u2033 output 0 display 2 sync_scroll 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0xe5e3c6f670f662e0ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"arrow",
     u"arrow 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 line_width 5 head_size 5 transparency 0 color ffffff heads 0 style 0 line_style 0 has_text 0 text_location 0 text_info 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 255 8 0 0 0 0 0 0 -45 50 0 0.5 0.5 0 2 0 display 2 sync_scroll 1 snap45 0 auto_preview 1 narrows 0",
     u"arrow 0 nx 40 ny 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 line_width 3 head_size 4 transparency 20 color 2080ff heads 3 style 1 line_style 0 has_text 0 text_location 0 text_info 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 255 8 0 0 0 0 0 0 -45 50 0 0.5 0.5 0 2 0 display 2 sync_scroll 1 snap45 0 auto_preview 1 narrows 1 arrow0 3 4 20 2080ff 3 1 0 3 0.1 0.2 0 0 100 100 0.5 0.8 0 0 100 100 0.9 0.3 0 0 100 100 has_text0 0 text_location0 0 text_info0 3 \u2033\u2033 \u2033Arial\u2033 80 4 0 0 0 ffffff 0 255 255 8 0 0 0 0 0 0 -45 50 0 0.5 0.5 0 2 0",
     {0x91cc601af88810cdull, 0xce4b546e285704e0ull, 0xb6e09765f952d807ull, 0x97bfa22c446f2600ull, 0x23f225b06034c8dbull, 0x6d99bbb161ab0600ull}},
    // The default months are this month's; the line is compared as if written in December 2026.
    {u"calendar",
     u"calendar 0 font_name \u2033Arial\u2033 font_size 20, bold 0 italic 0 text_color 0 background_color ffffff style 0 transparent 1 startmonth 11 startyear 2026 firstday 0 ax 0.5128 ay 0.5172 cx0 0 cy0 0 cx1 1 cy1 1 display 2 sync_scroll 1 auto_preview 1",
     u"calendar 0 font_name \u2033Arial\u2033 font_size 8, bold 1 italic 0 text_color ff background_color ffffff style 3 transparent 0 startmonth 1 startyear 2024 firstday 1 ax 0.5128 ay 0.5172 cx0 0.1026 cy0 0.1379 cx1 0.9231 cy1 0.8966 display 2 sync_scroll 1 auto_preview 1",
     {0x202731a50bfc293bull, 0xeee15d6c26153d47ull, 0x2a01b66acec3e3acull, 0x91f7025f37e7589cull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"ruler",
     u"ruler 0 cx0 0.25 cy0 0.5 length 0.0667 width 0.125 left_margin 0 right_margin 0 top_margin 0 bottom_margin 0 angle 0 units 1 labels 0 v0 0 dv 1 bottom 0 major_unit 1 div1 4 div2 4 div3 2 line_width 0.005 line_color 0 ruler_color c0c0c0 transparency 0 display 2 sync_scroll 1 auto_preview 1",
     u"ruler 0 cx0 0.2 cy0 0.3 length 0.25 width 0.08 left_margin 0.02 right_margin 0.02 top_margin 0.02 bottom_margin 0.04 angle 20 units 1 labels 1 v0 0 dv 1 bottom 0 major_unit 0.1 div1 2 div2 2 div3 1 line_width 0.005 line_color ff ruler_color c0c0c0 transparency 0.2 display 2 sync_scroll 1 auto_preview 1",
     {0x2952f69829e8663bull, 0xd18ecdfb2ad1fc1full, 0x7f908ff63efe009eull, 0x29e053707404e12full, 0x0000000000000000ull, 0x0000000000000000ull}},
    // An empty text over a custom box: no glyph of any font in the checksums.
    {u"text",
     u"text 0 string \u2033\u2033 location 0 border_width 0 ax 0.5 ay 0.5 font_name \u2033Arial\u2033 font_size 80 bold 0 italic 0 leading 4 isdropshadow 0 dropshadow -45.0000 0.0000 0.0000 50.0000 0 enlarge_text 0 text_color 0 text_opacity 255 alignment 0 text_alignment 2 angle 0 offset 0 cx0 0 cy0 0 cx1 1 cy1 1 bg_opacity 0 bg_margins 8 bg_color ffffff outline_color 0 outline_width 2 display 2 sync_scroll 1 auto_preview 1",
     u"text 0 string \u2033\u2033 location 0 border_width 0 ax 0.5 ay 0.5 font_name \u2033Arial\u2033 font_size 80 bold 0 italic 0 leading 4 isdropshadow 0 dropshadow -45.0000 0.0000 0.0000 50.0000 0 enlarge_text 0 text_color 0 text_opacity 255 alignment 0 text_alignment 2 angle 0 offset 0 cx0 0.2 cy0 0.1 cx1 0.7 cy1 0.8 bg_opacity 160 bg_margins -1 bg_color 3060c0 outline_color 808080 outline_width 2 display 2 sync_scroll 1 auto_preview 1",
     {0x5d2f42cb6f3a117eull, 0xeeb6e0f5def2a07cull, 0x0773671d4b6eb4b2ull, 0x7ee709b68de4be7aull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"unsharp_mask",
     u"unsharp_mask 0 radius 2 thresholdb 0.04 thresholdw 0.04 what 0 strength 1 maxovershoot 0.1 maxundershoot 0.1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"unsharp_mask 0 radius 3 thresholdb 0.02 thresholdw 0.06 what 1 strength 2 maxovershoot 0.2 maxundershoot 0.15 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xbf366a43ce3ded62ull, 0xcdbfd7450f042e50ull, 0x7544a92551e6c2c2ull, 0x9e2cde1748fbe63bull, 0x34653cc9b17405a0ull, 0xd2a7f3ee4eb30f3cull}},
    {u"glow",
     u"glow 0 wthresh 192 bthresh 64 mask_blur_radius 32 image_blur_radius 32 feather 0 strength 0.5 lighten 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 0 colorspace 0 blend_mode 0 what 0 display 1 sync_scroll 1 auto_preview 1",
     u"glow 0 wthresh 160 bthresh 40 mask_blur_radius 4 image_blur_radius 3 feather 0 strength 0.7 lighten 0.2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 1 colorspace 1 blend_mode 1 what 0 display 1 sync_scroll 1 auto_preview 1",
     {0x5edd6b80ff39fa2bull, 0x00df09668c5e6907ull, 0xf6800cd4079a142eull, 0x849f6663f448ea97ull, 0x86a1d6ef9ceb231bull, 0xcc36653694ec594bull}},
    {u"high_pass",
     u"high_pass 0 radius 3 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"high_pass 0 radius 2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0x7219b69f57798454ull, 0xcac82c26addafcc0ull, 0x7b16cad8f0d93c6cull, 0x2b3e73d1d54d47e4ull, 0x52aeaad24b4cb82dull, 0xdba259b9a4124b55ull}},
    {u"selective_correction",
     u"selective_correction 0 npts 7 saveasmask 0 nonlinear 1 colorspace 0 current -1 probesize 0 showcw 0 showaffected 0 hs 0 r -1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000",
     u"selective_correction 0 npts 7 saveasmask 0 nonlinear 1 colorspace 0 current -1 probesize 0 showcw 0 showaffected 0 hs 0 r -1.0000 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 80ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 -0.5000 2.0000 control_point6 ff00ff ff00ff 0.0000 1.0000",
     {0x013cdfb7565e2b77ull, 0x63698cb3b3c6627full, 0xc59dc50db3048a9cull, 0xd5b821a60de73211ull, 0x1419429e3171bb1bull, 0x09013d9dbd8cceffull}},
    {u"sharpen",
     u"sharpen 0 kernel 0 maxovershoot 0.1 maxundershoot 0.1 thresholdb 0.04 thresholdw 0.04 strength 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"sharpen 0 kernel 1 maxovershoot 0.2 maxundershoot 0.15 thresholdb 0.01 thresholdw 0.05 strength 1.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x02cba12b720fc78bull, 0x8ece4b338dc2d918ull, 0x089f1cb0afce6cceull, 0x9449791d100bbf59ull, 0xb19cb9215729f4d6ull, 0xb614c3f878e4a70full}},
    {u"dehalo",
     u"dehalo 0 remove 0 radius 1 halo_threshold 0.05 difference_threshold 0.05 halo_detect 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"dehalo 0 remove 2 radius 1.5 halo_threshold 0.03 difference_threshold 0.06 halo_detect 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xdc38c84317907d80ull, 0x40f1a4e30cd525f1ull, 0x1bc6c3b0cf442bd2ull, 0x442a38ec54e72a81ull, 0xb1d4e3d7f0262f9bull, 0x86b1c8b3b9279fc4ull}},
    {u"dehaze",
     u"dehaze 0 haze_color 7faedd strength 0.65 exposure 0 remove 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"dehaze 0 haze_color c8b4a0 strength 0.8 exposure 0.3 remove 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xc7a5933143117f47ull, 0xf115e214431a93feull, 0xc7b45cea5eaf2a6dull, 0x5b96d65d00198c6eull, 0xc4bf9b90bbe9d87dull, 0x5d4840d9218ee653ull}},

    {u"watercolor",
     u"watercolor 0 maxdimension 2000 median_hradius 2 median_vradius 2 median_threshold 1024 median_passes 5 sharpen_radius 3 sharpen_thresholdb 0.0000 sharpen_thresholdw 0.0000 sharpen_amount 1.0000 edge_darken 0.7500 display 1 sync_scroll 1",
     u"watercolor 0 maxdimension 50 median_hradius 1 median_vradius 2 median_threshold 900 median_passes 2 sharpen_radius 2 sharpen_thresholdb 0.0100 sharpen_thresholdw 0.0500 sharpen_amount 1.2000 edge_darken 0.5000 display 1 sync_scroll 1",
     {0x5b9c127712a2f511ull, 0xd13ab7adae8b1f5bull, 0xa96066906e57a5a6ull, 0x639ef08e2ab17645ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"wave",
     u"wave 0 nx 1024 ny 512 dpi 1024 style 0 size 1.0000 offset 0 cycle 1 htile 1 vtile 1 bgcolor 0 colorline 2 0 5 3 0 1 0 0 ffffff custom_image_amount v1 -1 -1 0 1 \u2033Mask: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 auto_preview 1",
     u"wave 0 nx 40 ny 24 dpi 300 style 3 size 0.7500 offset 1 cycle 3 htile 2 vtile 1 bgcolor 4080 colorline 2 0 5 3 0 1 0 0 ff00ff custom_image_amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 auto_preview 1",
     {0x969f42d1f6fca474ull, 0x969f42d1f6fca474ull, 0x969f42d1f6fca474ull, 0x969f42d1f6fca474ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"zoom_blur",
     u"zoom_blur 0 blur 0 step_size 0 xc 0.5 yc 0.5 direction 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"zoom_blur 0 blur 0.2 step_size 0 xc 0.6 yc 0.4 direction 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xc322aba6d9c0b68eull, 0xac7225c033dbad8dull, 0x3607e60d383c0d83ull, 0x98da1aa1d5dbc08full, 0x1a3af8d3d0fa6296ull, 0xf61506d09b53d7bbull}},

    {u"multi_color_balance",
     u"multi_color_balance 0 npts 2 white 2 black 2 white_threshold 0 black_threshold 0 probesize 1 curpt 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 enable1 1 inconsistent1 1 src1 815121 dst1 0 enable2 1 inconsistent2 1 src2 7faedd dst2 ffffff",
     u"multi_color_balance 0 npts 3 white 0 black 0 white_threshold 0 black_threshold 0 probesize 1 curpt 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 enable1 1 inconsistent1 0 src1 101010 dst1 0 enable2 1 inconsistent2 0 src2 607080 dst2 808080 enable3 1 inconsistent3 0 src3 e0f0f0 dst3 ffffff",
     {0x2c739cefe051e32bull, 0xba466799e6a55cb7ull, 0x9970d53c1e159ac4ull, 0x7325cc4777234b76ull, 0xd4bbe28ad5d06e52ull, 0x8ef60f97c3ac47b6ull}},
    {u"multipass_sharpen",
     u"multipass_sharpen 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 1 what 0 drv1 0 drv2 255 current_pass 0 display 1 sync_scroll 1 passa1 1 5 100 0.04 0.04 1.5 0.1 0.1 passa2 0 5 100 0.04 0.04 1.5 0.1 0.1 passa3 0 5 100 0.04 0.04 1.5 0.1 0.1",
     u"multipass_sharpen 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 0 what 1 drv1 10 drv2 245 current_pass 1 display 1 sync_scroll 0 passa1 1 2 60 0.02 0.05 1.8 0.15 0.1 passa2 1 6 120 0.04 0.04 1.3 0.1 0.1 passa3 0 5 100 0.04 0.04 1.5 0.1 0.1",
     {0xbea42cfb9ecba35aull, 0xe022d8b9546c3d42ull, 0xc8f714d790494741ull, 0xa139408d236a5388ull, 0x845860fccf296cf0ull, 0xf1bce233c954bef7ull}},
};

// The size of the source in the pixel test, which the line text has to agree with: the stroke
// tools' probes, such as paint and clone, say "nx 96 ny 64". The width also goes into the hash and
// into the pattern, so another size would mean recording the sums again and editing those probe
// lines. The photo of the window tests is separate and smaller, 40 x 30.
constexpr int32_t golden_width = 96;
// Differs from the width, so that a transformation that swaps or mixes up the two axes cannot give
// the recorded sum by accident. It must stay equal to the "ny 64" that the stroke tools' probe
// lines carry.
constexpr int32_t golden_height = 64;

// FNV-1a over the result, the type, the size and the samples (not the row padding).
uint64_t golden_checksum(uint8_t result, const pixel_buffer &b)
{
    // A failed run and a run that left no rows both give 0, the value the table holds for a
    // refused input, so a refusal can be recorded and compared like any other result. The test has
    // to come first, since the loop below would go through b.rows. As 0 alone does not say why
    // there is no output, the pixel test separately asks for a nonzero sum on RGB 8.
    if (result || !b.rows)
        return 0;
    // The published starting value of the 64-bit FNV-1a hash. It belongs together with the
    // multiplier in the loop; changing either one changes every nonzero sum in the table.
    uint64_t h = 14695981039346656037ull;
    // The lambda holds h by reference, so the calls go on from each other: hashing the header and
    // then the rows gives the same value as hashing all those bytes in one piece. The row padding
    // can therefore be left out between two rows without a buffer to join them.
    auto add = [&h](const uint8_t *p, size_t n)
    {
        // Exclusive-or first and multiplication second is what makes this the 1a variant; the
        // other order would give different sums. The product is meant to run over 64 bits, which
        // is well defined for an unsigned type: it simply keeps the low 64 bits.
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // The header makes images with the same bytes but another shape or type differ: 96 x 64 and 64
    // x 96 of equal samples do not share a sum. The three values are put into fixed 32-bit
    // integers, 12 bytes in all, and hashed as they lie in memory. The recorded sums thus hold for
    // machines of the same byte order, as do those of the 16-bit samples.
    const int32_t header[] = {int32_t(b.type), b.width, b.height};
    add(reinterpret_cast<const uint8_t *>(header), sizeof header);
    // Takes the smaller of the row's stride and the pixel size times the width. For RGB 8 at 96
    // pixels that is 3 x 96 = 288 bytes, and whatever the stride adds after them is left out,
    // because its content is not part of the picture. Where the product is larger than the stride,
    // the stride is the limit, which keeps the read inside the row.
    const size_t row_bytes = size_t(b.row_bytes) < size_t(get_pixel_size(b.type)) * size_t(b.width)
                                 ? size_t(b.row_bytes)
                                 : size_t(get_pixel_size(b.type)) * size_t(b.width);
    // Rows are reached through the rows table by index, so the sum does not depend on how the rows
    // are laid out in memory, only on their order by number. An image that came out upside down
    // would give another sum.
    for (int32_t y = 0; y < b.height; y++)
        add(b.rows[y], row_bytes);
    // Depends on the type, the size and the samples alone. The resolution of the buffer is not
    // hashed, so a wrong dpi on the output would not be seen here.
    return h;
}

// Change Profile converts only between profiles a test machine may lack: its probe may leave
// the pixels as they are.  Match Reference passes its input through without a reference image,
// which the probe's image has not.  Slide Show and Video pass their input through: their slides and
// videos are their work.
bool may_pass_through(const char16_t *command)
{
    // A name in this list lifts two checks of the pixel test: that the probe changes the RGB 8
    // pixels, and that RGB 8 gives a nonzero sum. The comparison with the recorded sums stays.
    // Print is in the list as well; its four unmasked sums are the same as those of slide_show and
    // video, which is the unchanged input. The comparisons go through std::u16string because == on
    // two pointers would compare addresses.
    return std::u16string(command) == u"change_profile" || std::u16string(command) == u"match_reference" ||
           std::u16string(command) == u"slide_show" || std::u16string(command) == u"video" ||
           std::u16string(command) == u"print";
}

// Masks and the matting steps work on masks drawn in their own slots or on images given as
// extra inputs, which the probe's image does not have: they copy the input or stop.  So do
// Repeat, Stereo and Watermark without their second images.
bool needs_extra_inputs(const char16_t *command)
{
    // Copied into a string once, so that the comparisons below compare characters and not
    // addresses.
    const std::u16string c = command;
    // These commands are freed from the same two checks as those of may_pass_through, for another
    // reason: without their extra image the run copies or stops. The table shows both: split,
    // split_mask and split_trimap have six zeros, while repeat and stereo have the sums of an
    // unchanged input. A mask can still bring out their work: transparent_png copies without a
    // mask but has sums of its own in the two masked columns.
    return c == u"split" || c == u"split_mask" || c == u"split_trimap" || c == u"masks" || c == u"repeat" ||
           c == u"stereo" || c == u"watermark" || c == u"transparent_png" || c == u"drop_shadow";
}

// File Open reads files, not its input, and asks for them: its probe line is only read.
bool reads_files(const char16_t *command)
{
    // The pixel test asks this after it has made sure that the row has a probe line, so these
    // commands still need a row with a probe in the table. No run follows, and their sums stay {}.
    // In the window test file_open and create_profile are opened like the others, so their lines
    // are still compared there.
    return std::u16string(command) == u"file_open" || std::u16string(command) == u"paste" ||
           std::u16string(command) == u"create_profile";
}

// Paste reads the clipboard into a new image of its own and has no window.  Print's window
// asks for a printer first; tests/print answers that dialog and reads its lines.
bool has_no_window(const char16_t *command)
{
    // Both window tests skip these two rows, which is why their default_line may be null. The
    // pixel test does not ask this function: print's probe line is run there, and paste is left
    // out by reads_files instead.
    return std::u16string(command) == u"paste" || std::u16string(command) == u"print";
}

// The Calendar's default months are this month's: compared as if written in December 2026.
std::u16string as_recorded(const char16_t *command, std::u16string line)
{
    // Both searches include the blanks around the key, so they hit whole keys and not part of a
    // longer word. The text from the first to the second is what gets replaced: " startmonth 5
    // startyear 2025 firstday 0" becomes " startmonth 11 startyear 2026 firstday 0". Month 11 is
    // December, as the months count from 0.
    const size_t a = line.find(u" startmonth "), b = line.find(u" firstday ");
    // All parts of the condition are needed before the replacement. A missing key would give npos
    // as a position, and with the keys in the other order b - a would wrap to a huge length, since
    // both are unsigned. If the condition fails, the line stays as written and the comparison with
    // the recorded one reports it.
    if (std::u16string(command) == u"calendar" && a != std::u16string::npos && b != std::u16string::npos && a < b)
        line.replace(a, b - a, u" startmonth 11 startyear 2026");
    const size_t year = line.find(u"Copyright (C) ");
    if (std::u16string(command) == u"create_profile" && year != std::u16string::npos)
        line.replace(year + 14, 4, u"2026");
    // The parameter is a copy of the caller's string, so the changes above stay local to this
    // function. A command other than the two gets its line back unchanged.
    return line;
}

// Strokes, specks and scratches recorded on the probe's size ask before they are read on the photo's.
bool records_stroke_size(const char16_t *command)
{
    // The probes of these commands carry "nx 96 ny 64", the size of the pixel test's source, and
    // the window test's photo is 40 x 30. Opening them on that photo would bring up a question
    // instead of simply reading the line.
    const std::u16string c = command;
    // A command in this list has only its default line compared in the first window test; the
    // reopening with the probe is left out. Its probe still goes through the pixel test, where the
    // sizes agree. A new tool whose window asks about a recorded size has to be added here, or its
    // row will report the box it shows.
    return c == u"paint" || c == u"smudge" || c == u"blur_tool" || c == u"lctool" || c == u"speck" || c == u"scratch" ||
           c == u"clone" || c == u"detail";
}

// Each transformation's settings line as its format string gives it: the keys in order, the
// number forms ("%4f" keeps four decimals, "%4zf" drops trailing zeros, "%x" lowercase hex),
// the quotes and a closing blank.  What follows the format (points, strokes, a mask tail) is
// the line's own; a format that ends without a blank ends at a blank or the line's end.
struct line_format_row
{
    // The command find_line_format searches for. It is spelled as in transformation_table and
    // repeated at the start of the format, where it is matched character by character like any
    // other fixed text.
    const char16_t *command;
    // Fixed text and conversions in one string. The comma in "exposure %d, floatcurve" of
    // oval_gradient and the two blanks before "mask_histogram" in hue_saturation are part of what
    // must be written. Where only the start of a line is fixed, the format is short: "stack_images
    // 0" accepts whatever follows as long as it begins with a blank.
    const char16_t *format;
};

// The check of the form complements the recorded lines: it accepts any values but not another key,
// order or number form. "%4zf" takes 0.75 and 1 but not 0.7500, "%4f" takes 0.7500 but not 0.75,
// and "%x" takes ff but not FF. The row order is free, as the search goes by command. A command
// without a row here is passed over by the format test and not reported.
const line_format_row line_formats[] = {
    {u"checkerboard",
     u"checkerboard 0 ncols %d nrows %d cell_width %d line_width %d color1 %x color2 %x line_color %x dpi %5zf"},
    {u"color_wheel",
     u"color_wheel 0 width %d bgcolor %x out16 %d"},
    {u"cosine_falloff",
     u"cosine_falloff 0 nx %d ny %d dpi %5zf fov %5zf"},
    {u"file_new",
     u"file_new 0 type %d nx %d ny %d units %d dpi %5zf color %x"},
    {u"layout",
     u"layout 0"},
    {u"notecard",
     u"notecard 0 cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf layout_filename \u2033%s\u2033 fill %d page_dpi %4zf caption \u2033%s\u2033 font_name \u2033%s\u2033 fontsize %d bold %d italic %d show_guidelines %d display %d auto_preview %d"},
    {u"fractal",
     u"fractal 0 nx %d ny %d dpi %5zf maxiterations %d palette %d antialias %d cx %15zf cy %15zf width %15zf color_line %s"},
    {u"gamma_test",
     u"gamma_test 0 gamma %5zf"},
    {u"gray_discrimination",
     u"gray_discrimination 0 test_level %d"},
    {u"grid",
     u"grid 0 cx0 %4f cy0 %4f cx1 %4f cy1 %4f xmajor %d ymajor %d xminor %d yminor %d majorlinewidth %d minorlinewidth %d transparent %d majorcolor %x minorcolor %x insidecolor %x outsidecolor %x omit_edges %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"linear_gradient",
     u"linear_gradient 0 style %d operation %d lx0 %4f ly0 %4f lx1 %4f ly1 %4f cycle %d oversample %d iscurve %d isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d sync_scroll %d auto_preview %d amount %s"},
    {u"multipoint_gradient",
     u"multipoint_gradient 0 operation %d method %d scale %5zf exposure %d npoints %d curpoint %d mptrack %d is_16bit %d probesize %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"oval_gradient",
     u"oval_gradient 0 shape %4zf shape1 %d operation %d rx0 %4zf ry0 %4zf rx1 %4zf ry1 %4zf angle %4zf cycle %d oversample %d iscurve %d isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d, floatcurve %s display %d sync_scroll %d auto_preview %d amount %s"},
    {u"rgb_cube",
     u"rgb_cube 0 d %d n %d"},
    {u"star",
     u"star 0 nx %d ny %d dpi %5zf nrays %d"},
    {u"starfield",
     u"starfield 0 amount %s n_stars %d max_radius %4zf star_colors %s display %d sync_scroll %d auto_preview %d"},
    {u"step_wedge",
     u"step_wedge 0 is16bit %d horizontal %d descending %d ntot %d n %d cell_width %d cell_height %d delta %d dpi %5zf label %d text_size %d"},
    {u"sweep_gradient",
     u"sweep_gradient 0 operation %d rxc %4f ryc %4f angle %4f cycle %d oversample %d iscurve %d isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d sync_scroll %d auto_preview %d amount %s"},
    {u"create_profile",
     u"create_profile 0 target_type %d reflective %d stretch %d smooth_gray %d fit_order %d fit_zero_residuals %d results_mode %d cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf cx2 %4zf cy2 %4zf cx3 %4zf cy3 %4zf reference_file \u2033%s\u2033 description \u2033%s\u2033 copyright \u2033%s\u2033 display %d sync_scroll %d"},
    {u"crop_marks",
     u"crop_marks 0 units %d border_color %x line_color %x linelength %4zf linewidth %4zf setback %4zf margin %4zf display %d auto_preview %d"},
    {u"frame",
     u"frame 0 current_tab %d show_rulers %d target_width %4f target_height %4f odpi %4f snap %4f size_method %d units %d display %d"},
    {u"add_border",
     u"add_border 0 units %d constrain %d left %s top %s right %s bottom %s color %x scale %4zf shape %d softness %4zf radius %4zf roundness %4zf roughness_type %d roughness_amount %4zf roughness_scale %4zf seed %d display %d auto_preview %d"},
    {u"advanced_sharpen",
     u"advanced_sharpen 0 removewhitespecks %d removeblackspecks %d speckradius %d speckdifferencethreshold %d linearhist %d blurflags %d sharpenflags %d speckthresh %d blurthresh0 %d blurthresh1 %d sharpenthresh0 %d sharpenthresh1 %d sharpenthresh2 %d sharpenthresh3 %d maxovershoot %4zf maxundershoot %4zf uimode %d bluramt %4zf sharpenamt %4zf blurradius %4zf sharpenradius %4zf amount %s display %d sync_scroll %d"},
    {u"adjust",
     u"adjust 0 current_mode %d enable_curve %d enable_color %d enable_scc %d enable_sharpen %d display %d sync_scroll %d auto_preview %d mask_histogram %d sharpen_method %d amount %s curve %s color_space %d channel %d saturation_color_space %d curve1 %s curve2 %s curve3 %s color_balance %x complement %d saturation %4zf color_line %s color_correct \u2033%s\u2033 sharpen_blur %d blur %d sharpness %4zf blur_radius %d blur_threshold %d sharpen_thresholdb %4zf sharpen_thresholdw %4zf maxovershoot %4zf maxundershoot %4zf"},
    {u"autorange",
     u"autorange 0 autowhite %d autoblack %d black_threshold %8zf white_threshold %8zf max_black %4zf max_white %4zf colorspace %d ignore %d display %d auto_preview %d sync_scroll %d amount %s"},
    {u"blur",
     u"blur 0 kernel %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"blur_tool",
     u"blur_tool 0 nx %d ny %d amount %s display %d sync_scroll %d nstrokes %d brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade %4zf blur_radius %d brush_shape %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d brush_pressure_controls %d"},
    {u"brightness",
     u"brightness 0 amount %s colorspace %d preserve %d display %d sync_scroll %d auto_preview %d"},
    {u"brightness_curve",
     u"brightness_curve 0 amount %s colorspace %d colorspace1 %d advanced %d sharpen_method %d mask_histogram %d which_curve %d curve %s colorbal %x colorbal_remove %x saturation %4zf radius %d threshold %d detail %4zf antialias %d curve1 %s colorbal1 %x colorbal_remove1 %x saturation1 %4zf radius1 %d threshold1 %d detail1 %4zf antialias1 %d display %d sync_scroll %d auto_preview %d "},
    {u"change_profile",
     u"change_profile 0 use_original %d input_profile \u2033%s\u2033 output_profile \u2033%s\u2033 action %d render_intent %d gamut_alarm %d display %d sync_scroll %d auto_preview %d"},
    {u"channel_mixer",
     u"channel_mixer 0"},
    {u"chromatic_aberration",
     u"chromatic_aberration 0 xc %4f yc %4f amountr %8f amountb %8f display %d sync_scroll %d auto_preview %d"},
    {u"color_curves",
     u"color_curves 0 curve1 %s curve2 %s curve3 %s colorspace %d component %d b_curve1 %s b_curve2 %s b_curve3 %s b_colorspace %d b_component %d which_curve %d mask_histogram %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"color_lookup",
     u"color_lookup 0 d %d n %d amount %s title \u2033%s\u2033 filename \u2033%s\u2033 display %d sync_scroll %d auto_preview %d"},
    {u"combine_channels",
     u"combine_channels 0 colorspace %d v1 %d v2 %d v3 %d display %d sync_scroll %d auto_preview %d"},
    {u"composite",
     u"composite 0 operation1 %d exposure %4zf strength %4zf alignment %d nalign %d label %d auto_align %d drag_mode %d multimethod %d R %4zf overlay_color %x overlay_amount %s amount %s display %d sync_scroll %d auto_preview %d "},
    {u"add_texture",
     u"add_texture 0 method %d operation %d colorspace %d scale %4f exposure %4f strength %4f amount %s display %d sync_scroll %d auto_preview %d"},
    {u"blend",
     u"blend 0 operation %d overlay_color %x exposure %4zf strength %4zf amount %s display %d sync_scroll %d auto_preview %d"},
    {u"compare",
     u"compare 0 method %d swap %d output_compare %d blink %4zf strength %4zf curtain %4zf zoom %4zf"},
    {u"difference",
     u"difference 0 operation %d strength %4f diff_color %x amount %s display %d sync_scroll %d auto_preview %d"},
    {u"raw_develop",
     u"raw_develop 0 current_mode %d display %d sync_scroll %d auto_preview %d"},
    {u"repeat",
     u"repeat 0 n %d size_min %4f size_max %4f angle_min %4f angle_max %4f new_counter %d mask0 %s mask1 %s mask2 %s mask3 %s display %d sync_scroll %d auto_preview %d"},
    {u"stereo",
     u"stereo 0 method %d right_left %d dx %4zf dy %4zf dtheta %4zf spacing %4zf bgcolor %x display %d sync_scroll %d auto_preview %d"},
    {u"texture",
     u"texture 0 onx %d ony %d dpi %4zf n %d units %d power %4f rmin %4zf rmax %4zf amin %4f amax %4zf seed %d do16 %d equalize %d colorline %s"},
    {u"watermark",
     u"watermark 0 size %4zf style %d operation %d strength %4zf exposure %4zf xc %4zf yc %4zf watermark_amount %s display %d sync_scroll %d auto_preview %d"},
    {u"contour",
     u"contour 0 n %d color %x bg %d bgcolor %x transparency %d radius %d colorspace %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"convert",
     u"convert 0 otype %d display %d sync_scroll %d auto_preview %d"},
    {u"copy",
     u"copy 0 selection %d display %d sync_scroll %d"},
    {u"crop",
     u"crop 0 nx %d ny %d cx %8zf cy %8zf w %8zf h %8zf angle %8zf proportions %d orientation %d units %d mask_transparency %d mask_color %d batch_reset_crop_rect %d grid %d n %d grid_name \u2033%s\u2033 propwidth %8zf propheight %8zf custom_width1 %8zf custom_height1 %8zf custom_width2 %8zf custom_height2 %8zf custom_width3 %8zf custom_height3 %8zf custom_width4 %8zf custom_height4 %8zf resize %d resample %d resamplesize %8zf resampledimension %d resampleunits %d resampledpi %4zf resamplemethod %d display %d auto_preview %d"},
    {u"distort",
     u"distort 0 method %d r %4zf edge_width %4zf display %d sync_scroll %d auto_preview %d ncp %d "},
    {u"drop_shadow",
     u"drop_shadow 0 shadow_mask %s offset %4f angle %4f transparency %4f radius %d color %x display %d sync_scroll %d auto_preview %d"},
    {u"edge",
     u"edge 0 action %d kernel %d colorspace %d strength %4zf amount %s display %d sync_scroll %d auto_preview %d"},
    {u"emboss",
     u"emboss 0 radius %4f angle %4f height %4f shadow %d colorspace %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"equalize",
     u"equalize 0 colorspace %d amount %s curve_info %s display %d sync_scroll %d auto_preview %d"},
    {u"extract_channel",
     u"extract_channel 0 channelcode %d display %d sync_scroll %d auto_preview %d"},
    {u"export",
     u"export 0 destination %d file_type %d default_file_type %d file_name %d if_exists %d resize %d resample %d dimension %d length %d width %d height %d area %4zf units %d dpi %4zf orientation %d demote16 %d pad_color %x profile %d tiff_ask %d tiff_metadata %d tiff_save_script %d tiff_compression %d jpeg_ask %d jpeg_metadata %d jpeg_save_script %d jpeg_quality %2zf jpeg_chroma_subsampling %d jpeg_summary %d bmp_ask %d bmp_v5 %d bmp_save_script %d png_ask %d png_metadata %d png_save_script %d gif_ask %d gif_save_script %d sharpen %d which_folder %d folder \u2033%s\u2033 first_file_name \u2033%s\u2033 execute %d display %d sync_scroll %d auto_preview %d"},
    {u"transparent_png",
     u"transparent_png 0 amount %s invert %d display %d sync_scroll %d"},
    {u"print",
     u"print 0 cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf scaletofit %d htile %d vtile %d orientation1 %d mirror %d units %d halign %d valign %d lmargin %4zf rmargin %4zf tmargin %4zf bmargin %4zf overlap %4zf ww %4zf hh %4zf profilename \u2033%s\u2033 caption \u2033%s\u2033 intent %d trc \u2033%s\u2033 display %d sync_scroll %d auto_preview %d"},
    {u"slide_show",
     u"slide_show 0 delay %4zf window_size %d display %d sync_scroll %d auto_preview %d"},
    {u"video",
     u"video 0 video_format %d video_type %d frame_rate %d duration %4zf blend %d pathname \u2033%s\u2033 display %d sync_scroll %d auto_preview %d"},
    {u"file_open",
     u"file_open 0 n_files %d current %d from_default %d multiple %d prompt \u2033%s\u2033"},
    {u"gamma_adjust",
     u"gamma_adjust 0 gray %d rgamma %4zf ggamma %4zf bgamma %4zf amount %s display %d sync_scroll %d auto_preview %d"},
    {u"denoise",
     u"denoise 0 radius %d strength %4f amount %s display %d sync_scroll %d"},
    {u"gaussian_blur",
     u"gaussian_blur 0 radius %d what %d amount %s display %d sync_scroll %d"},
    {u"halftone",
     u"halftone 0 style %d cellsize %d noise %4f info %s display %d sync_scroll %d auto_preview %d"},
    {u"high_contrast",
     u"high_contrast 0 tamount %s amount %s method %d display %d sync_scroll %d auto_preview %d"},
    {u"hotspot",
     u"hotspot 0 strength %4zf radius %4zf color %x shape %d curve %s xc %4zf yc %4zf display %d sync_scroll %d auto_preview %d"},
    {u"color_balance",
     u"color_balance 0 white %d white_threshold %d probesize %d wsrc %x wdst %x amount %s display %d sync_scroll %d auto_preview %d"},
    {u"color_zones",
     u"color_zones 0"},
    {u"color_negative",
     u"color_negative 0 black %x white %x rgamma %4f ggamma %4f bgamma %4f saturation %4f margin %4f minv %d maxv %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"color_remap",
     u"color_remap 0 ncolors %d tightness %4f probesize %d currentcolor %d amount %s display %d sync_scroll %d auto_preview %d "},
    {u"clone",
     u"clone 1 nx %d ny %d amount %s nstrokes %d display %d sync_scroll %d brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade %4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d brush_mode %d brush_single %d brush_link %d brush_tiled %d brush_overlapped %d brush_pressure_controls %d"},
    {u"detail",
     u"detail 0"},
    {u"paint",
     u"paint 0 nx %d ny %d amount %s display %d sync_scroll %d nstrokes %d brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade %4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d brush_mode %d brush_single %d brush_color %d pressure_controls %d"},
    {u"primaries",
     u"primaries 0 direction %d method %d wpx %4zf wpy %4zf redx %4zf redy %4zf greenx %4zf greeny %4zf bluex %4zf bluey %4zf drv1 %d drv2 %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"hue_saturation",
     u"hue_saturation 0 amount %s enable_flags %d current %d add_remove %d selection_color %d selection_transparency %d colorspace %d probesize %d expand %4zf deltas1 %4zf deltab1 %4zf deltah1 %4zf blur1 %d t10 %d t11 %d t12 %d t13 %d remove1 %x add1 %x deltas2 %4zf deltab2 %4zf deltah2 %4zf blur2 %d t20 %d t21 %d t22 %d t23 %d remove2 %x add2 %x  mask_histogram %d display %d sync_scroll %d auto_preview %d"},
    {u"invert",
     u"invert 0 colorspace %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"lctool",
     u"lctool 1 nx %d ny %d amount %s display %d sync_scroll %d mask_histogram %d nstrokes %d brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade %4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d brush_operation %d brush_threshold %4zf brush_mode %d brush_single %d pressure_controls %d colorspace %d drv1 %d drv2 %d brightness %4zf contrast %4zf saturation %4zf add_color %x remove_color %x use_curve %d curve_info %s mask_transparency %d mask_color %d"},
    {u"lens_distortion",
     u"lens_distortion 0 method %d xc %4f yc %4f kappa %4f scale %4f a3 %4f a5 %4f marker1 %4f %4f marker2 %4f %4f marker3 %4f %4f marker4 %4f %4f marker5 %4f %4f display %d sync_scroll %d auto_preview %d"},
    {u"level",
     u"level 0 angle %4f size %d align %d x0 %8f y0 %8f x1 %8f y1 %8f batch_reset %d display %d auto_preview %d"},
    {u"levels_and_color",
     u"levels_and_color 0 colorspace %d dynamic_range %d auto_wb %d v1 %d v2 %d brightness %4zf contrast %4zf saturation %4zf colorbal_remove %x colorbal_add %x dr_thresh %d awb_thresh %d use_curve %d curve_info %s probesize %d mask_histogram %d display %d sync_scroll %d auto_preview %d amount %s"},
    {u"linear_blur",
     u"linear_blur 0 radius %d angle %4zf amount %s display %d sync_scroll %d"},
    {u"light_falloff",
     u"light_falloff 0 curve_info %s curve_info16 %s darken_lighten %d display %d sync_scroll %d auto_preview %d"},
    {u"match_reference",
     u"match_reference 0 target_type %d do_color %d black_density %4f white_density %4f cx0 %4f cy0 %4f cx1 %4f cy1 %4f cx2 %4f cy2 %4f cx3 %4f cy3 %4f display %d sync_scroll %d auto_preview %d"},
    {u"magnify",
     u"magnify 0 shape %d edge %d cx %4zf cy %4zf radius %4zf factor %4zf display %d auto_preview %d"},
    {u"median_blur",
     u"median_blur 0 kernel %d radius %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"mobius",
     u"mobius 0 amount %s z0rw %6zf z0iw %6zf z0rb %6zf z0ib %6zf which_mask %d display %d sync_scroll %d auto_preview %d"},
    {u"motion_blur",
     u"motion_blur 0 stepsize %d amt %4f amount %s  noffsets %d offsets %s display %d sync_scroll %d auto_preview %d"},
    {u"monocolor",
     u"monocolor 0 channel %d method %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"defringe",
     u"defringe 0 radius %d threshold %d hue1 %d hue2 %d hue3 %d hue4 %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"tint",
     u"tint 0 colorline %s amount %s monochrome %d blending_mode %d exposure %4zf strength %4zf rotation %s display %d sync_scroll %d auto_preview %d"},
    {u"monochrome",
     u"monochrome 0 method %d channel %d colorspace %d make16 %d filter_color %x ramt %4f gamt %4f bamt %4f exposure %4f hue_curve %s change_factor %4f change_type %d brightness_curve %s colorline %s hue_sat1 %s texture_amt %4f texture_scale %4f mask_histogram %d amount %s current_tab %d display %d sync_scroll %d auto_preview %d"},
    {u"filter",
     u"filter 0 exposure %d complement %d additive %d filter_color %x amount %s display %d sync_scroll %d auto_preview %d"},
    {u"conditional_curve",
     u"conditional_curve 0 curve %s strength %5zf colorspace %d hchannel %d vchannel %d mask_histogram %d display %d sync_scroll %d auto_preview %d amount %s"},
    {u"posterize",
     u"posterize 0 ncolors %d remap %d antialias %d amount %s probesize %d display %d sync_scroll %d auto_preview %d"},
    {u"orton",
     u"orton 0 method %d radius %d colorspace %d curve %s exposure %4zf mask_histogram %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"precise_gaussian_blur",
     u"precise_gaussian_blur 0 radius1 %4f blurwhat %d amount %s radius_amount %s same_mask %d blur_mask %s display %d sync_scroll %d"},
    {u"projection",
     u"projection 0 method %d normalized_radius %4zf bg_color %x display %d auto_preview %d"},
    {u"replace_channel",
     u"replace_channel 0 channel %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"resize",
     u"resize 0 pixel_w %d pixel_h %d pixel_short %d pixel_long %d physical_w %5zf physical_h %5zf physical_short %5zf physical_long %5zf resolution %5zf memory %4zf percent %4zf pixel_area %4zf iunits %d wunits %d runits %d resample %d set %d method %d sharpen %4zf display %d auto_preview %d"},
    {u"rotref",
     u"rotref 0 orientation %d batch_reset %d mode %d display %d"},
    {u"saturation",
     u"saturation 0 amount %s colorspace %d code %d display %d sync_scroll %d auto_preview %d"},
    {u"size_to_fit",
     u"size_to_fit 0 method %d nx %d ny %d units %d dpi %4zf autorotate %d border_color %x cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf display %d auto_preview %d"},
    {u"smudge",
     u"smudge 0 nx %d ny %d amount %s display %d sync_scroll %d nstrokes %d brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade %4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d brush_pressure_controls %d"},
    {u"fill",
     u"fill 0 nx %d ny %d amount %s threshold %4zf color %x display %d sync_scroll %d auto_preview %d n_fill_points %d "},
    {u"redeye",
     u"redeye 0 nx %d ny %d radius %4zf mode %d pupil_color %x highlight_color %x display %d sync_scroll %d auto_preview %d nredeyes %d "},
    {u"scratch",
     u"scratch 1 nx %d ny %d amount %s current_scratch %d scratch_radius %4zf scratch_strength %4zf scratch_softness %4zf scratch_mode %d scratch_method %d display %d sync_scroll %d auto_preview %d nscratches %d "},
    {u"speck",
     u"speck 0 nx %d ny %d amount %s radius %4zf outer_radius %4zf strength %4zf softness %4zf mode %d method %d display %d sync_scroll %d auto_preview %d nspecks %d "},
    {u"spin_blur",
     u"spin_blur 0 blur %2zf step_size %2zf xc %4zf yc %4zf amount %s display %d sync_scroll %d auto_preview %d"},
    {u"split",
     u"split 0 what %d display %d sync_scroll %d auto_preview %d"},
    {u"split_mask",
     u"split_mask 0 display %d sync_scroll %d auto_preview %d"},
    {u"split_trimap",
     u"split_trimap 0 trimap %s whitemap %s blackmap %s refine %d dilate %d display %d sync_scroll %d auto_preview %d"},
    {u"swap_channels",
     u"swap_channels 0 red %d green %d blue %d display %d sync_scroll %d"},
    {u"tile",
     u"tile 0 cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf cx2 %4zf cy2 %4zf cx3 %4zf cy3 %4zf method %d units %d htile %d vtile %d hmirror %d vmirror %d display %d auto_preview %d"},
    {u"spiral",
     u"spiral 0 type %d antialias %d freeze %d xc %4f yc %4f spin %4f radius %4f display %d sync_scroll %d auto_preview %d"},
    {u"conformal_mapping",
     u"conformal_mapping 0 code %d tile %d antialias %d power1 %4f power2 %4f xc %4f yc %4f display %d sync_scroll %d auto_preview %d"},
    {u"kaleidoscope",
     u"kaleidoscope 0 xc %4f yc %4f xc1 %4f yc1 %4f n %d style %d circular %d display %d auto_preview %d"},
    {u"stack_images",
     u"stack_images 0"},
    {u"stretch",
     u"stretch 0 direction %d scale1 %4zf scale2 %4zf scale3 %4zf marker1 %4zf marker2 %4zf display %d auto_preview %d"},
    {u"fan",
     u"fan 0 r0 %4zf method %d n %d angle %4zf bg_color %x display %d auto_preview %d"},
    {u"warp",
     u"warp 0 warptype %d rigid %d grid %d proportions %8zf auto_proportions %d area %8zf in_bounds %d reset_batch %d constrain %d units %d dpi %8zf ow %8zf oh %8zf cx0 %8zf cy0 %8zf cx1 %8zf cy1 %8zf cx2 %8zf cy2 %8zf cx3 %8zf cy3 %8zf display %d auto_preview %d"},
    {u"displace",
     u"displace 0 method %d bgcolor %x xc %4zf yc %4zf angle %4zf amt %s amt1 %s amt2 %s tile %d display %d sync_scroll %d auto_preview %d"},
    {u"masks",
     u"masks 0 amount1 %s amount2 %s amount3 %s amount4 %s output %d display %d sync_scroll %d"},
    {u"arrow",
     u"arrow 0 nx %d ny %d amount %s line_width %4zf head_size %4zf transparency %4zf color %x heads %d style %d line_style %d has_text %d text_location %d text_info"},
    {u"calendar",
     u"calendar 0 font_name \u2033%s\u2033 font_size %d, bold %d italic %d text_color %x background_color %x style %d transparent %d startmonth %d startyear %d firstday %d ax %4zf ay %4zf cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf display %d sync_scroll %d auto_preview %d"},
    {u"ruler",
     u"ruler 0 cx0 %4zf cy0 %4zf length %4zf width %4zf left_margin %4zf right_margin %4zf top_margin %4zf bottom_margin %4zf angle %4zf units %d labels %d v0 %4zf dv %4zf bottom %d major_unit %4zf div1 %d div2 %d div3 %d line_width %4zf line_color %x ruler_color %x transparency %4zf display %d sync_scroll %d auto_preview %d"},
    {u"text",
     u"text 0 string \u2033%s\u2033 location %d border_width %d ax %4zf ay %4zf font_name \u2033%s\u2033 font_size %d bold %d italic %d leading %d isdropshadow %d dropshadow %s enlarge_text %d text_color %x text_opacity %d alignment %d text_alignment %d angle %8zf offset %d cx0 %4zf cy0 %4zf cx1 %4zf cy1 %4zf bg_opacity %d bg_margins %d bg_color %x outline_color %x outline_width %d display %d sync_scroll %d auto_preview %d"},
    {u"unsharp_mask",
     u"unsharp_mask 0 radius %d thresholdb %4zf thresholdw %4zf what %d strength %4zf maxovershoot %4zf maxundershoot %4zf amount %s display %d sync_scroll %d"},
    {u"glow",
     u"glow 0 wthresh %d bthresh %d mask_blur_radius %d image_blur_radius %d feather %d strength %4zf lighten %4zf amount %s method %d colorspace %d blend_mode %d what %d display %d sync_scroll %d auto_preview %d"},
    {u"high_pass",
     u"high_pass 0 radius %d amount %s display %d sync_scroll %d"},
    {u"selective_correction",
     u"selective_correction 0 npts %d saveasmask %d nonlinear %d colorspace %d current %d probesize %d showcw %d showaffected %d hs %d r %4f amount %s display %d sync_scroll %d auto_preview %d"},
    {u"sharpen",
     u"sharpen 0 kernel %d maxovershoot %4zf maxundershoot %4zf thresholdb %4zf thresholdw %4zf strength %4zf amount %s display %d sync_scroll %d auto_preview %d"},
    {u"dehalo",
     u"dehalo 0 remove %d radius %4zf halo_threshold %4zf difference_threshold %4zf halo_detect %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"dehaze",
     u"dehaze 0 haze_color %x strength %4zf exposure %4zf remove %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"watercolor",
     u"watercolor 0 maxdimension %d median_hradius %d median_vradius %d median_threshold %d median_passes %d sharpen_radius %d sharpen_thresholdb %4f sharpen_thresholdw %4f sharpen_amount %4f edge_darken %4f display %d sync_scroll %d"},
    {u"wave",
     u"wave 0 nx %d ny %d dpi %4zf style %d size %4f offset %d cycle %d htile %d vtile %d bgcolor %x colorline %s custom_image_amount %s display %d auto_preview %d"},
    {u"zoom_blur",
     u"zoom_blur 0 blur %2zf step_size %2zf xc %4zf yc %4zf direction %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"multi_color_balance",
     u"multi_color_balance 0 npts %d white %d black %d white_threshold %d black_threshold %d probesize %d curpt %d amount %s display %d sync_scroll %d auto_preview %d"},
    {u"multipass_sharpen",
     u"multipass_sharpen 0 amount %s method %d what %d drv1 %d drv2 %d current_pass %d display %d sync_scroll %d"},
};

// Returns the format text of the table itself, which lives as long as the program, so the caller
// has nothing to free.
const char16_t *find_line_format(const char16_t *command)
{
    // A plain search from the start, comparing characters through a std::u16string. With a few
    // hundred rows at most and one search per window opened, the cost does not matter.
    for (const line_format_row &r : line_formats)
        if (std::u16string(r.command) == command)
            return r.format;
    // Null tells the format test to leave the command out, unlike a null from find_golden, which
    // the other two tests report.
    return nullptr;
}

// Accepts the ten ASCII digits and nothing else, whatever the locale. The library's character
// tests are made for other character types and may take further characters for digits, which would
// let a line pass that the format does not describe.
bool is_digit16(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The number of characters of the number the conversion writes at the start of text, or -1.
int match_number(char16_t conversion, bool drop_zeros, int decimals, std::u16string_view text)
{
    // Serves as the reading position and, at the end, as the result: the count of characters from
    // the start of text that belong to the number. What follows the number is not judged here; the
    // caller matches it against the rest of the format.
    size_t i = 0;
    // Hex has a branch of its own because it has neither sign nor point and allows letters. For
    // "808080 dpi 300" it returns 6, stopping at the blank.
    if (conversion == u'x')
    {
        // Capitals end the number, so "FF00" gives no match at all and "ffFF" gives 2, after which
        // the rest of the format fails on the capital. That is how the lowercase form is enforced.
        // The size is tested before the character, since the view has no terminator to stop at.
        while (i < text.size() && (is_digit16(text[i]) || (text[i] >= u'a' && text[i] <= u'f')))
            i++;
        // No digits means no number, not a number of length 0; otherwise a missing colour would
        // slip through as an empty one.
        return i ? int(i) : -1;
    }
    // One minus sign is allowed for the decimal forms, and a plus sign is not. "-1" as "%d" thus
    // gives 2 characters.
    if (i < text.size() && text[i] == u'-')
        i++;
    // Marks the place after the sign, so that the digits can be counted without it. With "-" alone
    // the sign is taken, no digit follows, and the comparison below turns it down.
    const size_t whole = i;
    // Takes as many digits as there are. Since the whole run of digits is taken, there is one
    // possible length and the caller need not try shorter ones.
    while (i < text.size() && is_digit16(text[i]))
        i++;
    // At least one digit must stand before the point, so ".5" and "-.5" are refused, as are "inf"
    // and "nan".
    if (i == whole)
        return -1;
    // A whole number ends here. With "12.5" under "%d" the result is 2, and the match then fails
    // in the caller, because the format goes on with a blank or its end while the line has a
    // point.
    if (conversion == u'd')
        return int(i);
    // A number without a point is right only for the form that drops trailing zeros: "%4zf" writes
    // 1 for 1.0, while "%4f" always writes 1.0000. The same digits are therefore 1 character long
    // in the first case and -1 in the second.
    if (i >= text.size() || text[i] != u'.')
        return drop_zeros ? int(i) : -1;
    // Steps over the point and remembers where the decimals begin in one go. For "0.75" the value
    // is 2, the index of the 7.
    const size_t point = ++i;
    // Reads all decimals, also more than the form allows, so that a number with too many is
    // refused as a whole and not cut at the permitted length.
    while (i < text.size() && is_digit16(text[i]))
        i++;
    // The number of decimals found. For "0.75" it is 4 - 2 = 2; for a number that ends in its
    // point it is 0, which the shortened form refuses.
    const size_t n = i - point;
    // In the form without trailing zeros the count may be from 1 up to the limit, and the last
    // digit must not be 0, as it would have been dropped. With a limit of 4, "0.75" gives 4
    // characters, while "0.750", "1." and "0.12345" give -1. Leading zeros behind the point are
    // fine: "0.05" passes.
    if (drop_zeros)
        return n >= 1 && n <= size_t(decimals) && text[i - 1] != u'0' ? int(i) : -1;
    // The fixed form has exactly the stated number of decimals: with 4, "0.5000" gives 6
    // characters and both "0.5" and "0.50000" give -1.
    return n == size_t(decimals) ? int(i) : -1;
}

// Whether the line starts with the format's text, "%s" standing for any text; open_end: the
// format ends with a blank, so anything may follow it.
bool matches_format_from(std::u16string_view format, std::u16string_view line, bool open_end)
{
    // The format is used up. The line may end here, or go on with a blank, which is how a tail of
    // points or strokes follows formats such as that of paint. A format ending in its own blank
    // has already used that blank up, so then any text may come next, as "fill_point0" after
    // "n_fill_points 2 ". Without open_end a tail glued to the last value is refused.
    if (format.empty())
        return open_end || line.empty() || line[0] == u' ';
    // Fixed text must agree character by character, blanks included. Each call uses up at least
    // one character of the format, so the recursion is no deeper than the format is long, however
    // long the line is. The test for an empty line comes before line[0] is read.
    if (format[0] != u'%')
        return !line.empty() && line[0] == format[0] && matches_format_from(format.substr(1), line.substr(1), open_end);
    // Starts behind the percent sign. From here i walks through the conversion, first the digits,
    // then the z, then the letter.
    size_t i = 1;
    // The count in front of the letter, which says how many decimals a number has or may have. It
    // has no meaning for "%d", "%x" and "%s".
    int decimals = 0;
    // Kept apart from the value, because a count of 0 read from the format and no count at all
    // would both leave decimals at 0.
    bool digits = false;
    // Reads a count of several digits: for "%15zf" it goes 1, then 1 x 10 + 5 = 15. The comma
    // operator keeps both assignments in the loop's single statement, and i is moved on inside the
    // first.
    while (i < format.size() && is_digit16(format[i]))
        decimals = decimals * 10 + (format[i++] - u'0'), digits = true;
    // The z stands between the count and the f, as in "%4zf", so it is looked for after the digits
    // and stepped over before the letter is read.
    const bool drop_zeros = i < format.size() && format[i] == u'z';
    if (drop_zeros)
        i++;
    const char16_t conversion = i < format.size() ? format[i] : u'?';
    // What remains of the format after the letter. Both branches below go on with it, each having
    // taken its part of the line.
    const std::u16string_view rest = format.substr(i + 1);
    // Text has no form to check, and nothing marks its end in the line: an amount contains blanks,
    // quotes and numbers of its own. So its length has to be found by trying, unlike that of a
    // number.
    if (conversion == u's')
    {
        // Tries the lengths from 0 up to the whole line and takes the first at which the rest
        // fits. In "amount v1 1 -1 0 1 ... display 2" the text after "amount " grows until "
        // display " and a whole number follow. Length 0 is needed: with no offsets motion_blur
        // writes "offsets  display 1", where the text is empty. If a later part fails, the loop
        // goes on with a longer text, so an early chance match does no harm.
        for (size_t n = 0; n <= line.size(); n++)
            if (matches_format_from(rest, line.substr(n), open_end))
                return true;
        // Reached when no length lets the rest of the format match. The failure goes back to an
        // outer "%s", if there is one, which then tries its next length.
        return false;
    }
    // Without a count in the format, 4 is used for the number of decimals. For "%d" and "%x" the
    // value is passed along but not looked at.
    const int n = match_number(conversion, drop_zeros, digits ? decimals : 4, line);
    // The test for -1 has to come before the conversion to size_t, which would turn it into a huge
    // offset and make substr throw. A number has one length only, so there is no second attempt
    // here; if the rest does not fit, the match fails.
    return n >= 0 && matches_format_from(rest, line.substr(size_t(n)), open_end);
}

// The entry to the recursive matcher, and what the test calls. It sees the complete format, which
// the deeper calls do not.
bool matches_line_format(std::u16string_view format, std::u16string_view line)
{
    // Whether the format ends with a blank is settled here and handed down, because at the end of
    // the recursion the format is empty and its last character can no longer be seen. The test for
    // an empty format protects back(), which must not be called on an empty view.
    return matches_format_from(format, line, !format.empty() && format.back() == u' ');
}

// Returns a pointer into the table, valid for the whole run. The two tests that compare recorded
// values treat null as a missing record and say so, so a transformation added to
// transformation_table without a row here makes them fail.
const golden_row *find_golden(const char16_t *command)
{
    // The null test on the command is needed because building a std::u16string from a null pointer
    // is undefined. The first row with the command is taken.
    for (const golden_row &r : golden_rows)
        if (r.command && std::u16string(r.command) == command)
            return &r;
    // Callers have to test for this before reading a line or a sum from the row.
    return nullptr;
}

// The line as a C++ literal to paste into the table.
std::string literal_of(const std::u16string &line)
{
    // The opening quote has the u prefix, as the table's lines are char16_t literals. The result
    // is plain ASCII, so it can be printed by the test and pasted into the source as it stands.
    std::string out = "u\"";
    // Goes through UTF-16 units one at a time. The double prime gets its escape with a short case
    // of its own, as it occurs in nearly all lines with an amount. Quotes and backslashes need a
    // backslash in front to stay inside the literal: the pathname /tmp/a "b".wmv in video's probe
    // is printed with \"b\". Other ASCII characters are copied as they are.
    for (char16_t c : line)
        if (c == u'\u2033')
            out += "\\u2033";
        else if (c == u'"' || c == u'\\')
            out += std::string("\\") + char(c);
        else if (c < 128)
            out += char(c);
        else
        {
            // An escape takes a backslash, the u, four hex digits and the terminator, 7
            // characters, so 16 leave room to spare.
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
    // Adds the closing quote. The comma that separates it from the next field of the row is left
    // to whoever pastes the line.
    return out + "\"";
}

// The line with the amount key's second amount set, so that the mask in slot 0 counts.
std::u16string with_mask_amount(const std::u16string &line, const char16_t *second)
{
    // The blank in front of the key matters: it keeps "overlay_amount v1" or "tamount v1" from
    // matching. In composite the search thus passes over the overlay's amount and finds the one of
    // the base.
    const size_t key = line.find(u" amount v1 ");
    // Without the key there is nothing to set and the line goes back as it came. The pixel test
    // asks for the same key before it makes a masked run, so it does not rely on this case.
    if (key == line.npos)
        return line;
    // The key with its blanks, " amount v1 ", is 11 characters long, so this is the position of
    // the first amount.
    const size_t first = key + 11;
    // Skips the first amount, whatever its length, and the blank behind it. With " amount v1 1 -1
    // 0 1" this is the position of the minus sign of -1.
    const size_t second_at = line.find(u' ', first) + 1;
    // The blank after the second amount. Both amounts must be followed by a blank for the
    // positions to be right, which holds for lines in the recorded form, where two more numbers
    // and the quoted texts come after them.
    const size_t second_end = line.find(u' ', second_at);
    // Puts the new amount between the two untouched parts: " amount v1 1 -1 0 1" with "0.3"
    // becomes " amount v1 1 0.3 0 1". The first amount and everything behind the second keep their
    // exact text, so the masked run differs from the plain one in this value and the mask alone.
    return line.substr(0, second_at) + second + line.substr(second_end);
}

// A function and not a constant, because random_seed_hook is called to get the seed.
int32_t golden_seed()
{
    // The number has no meaning beyond being fixed, but the recorded sums of the transformations
    // that draw random numbers depend on it. Another value means recording those sums again.
    return 1234;
}

// Sets up what the three tests share: an image tree with a photo, fixed values for global settings
// that would change the results, and the helper that runs one probe. The windows are opened on the
// photo; the probe runs make their own sources beside it. The tests are expected to remove what
// they add below the photo, so that the rows of the table do not influence each other. The list
// boxes, which the tests read and clear, comes from the base fixture.
class golden_lines_test : public control_test
{
protected:
    // The picture the windows are opened on. It belongs to the image tree and goes with
    // destroy_image_root, so nothing here deletes it. It stays the same through a whole test,
    // which is why default lines of different rows can name the same size.
    image *photo = nullptr;

    // Runs before each test. A failed ASSERT here ends the set-up, and Google Test then skips the
    // test's body but still calls TearDown, so the global settings are put back in that case too.
    void SetUp() override
    {
        // The base fixture has to be ready first, as the steps below and the windows opened later
        // build on it.
        control_test::SetUp();
        // Set here and not assumed, because it is a global and another test in the same program
        // may have left it pointing at a window.
        frame_window = nullptr;
        // Also a global. The tests open windows as a user would, outside any batch, so it has to
        // be 0 whatever ran before.
        batch_running = 0;
        // The tree must exist before an image can be put into it, so this comes ahead of the
        // photo. The call reports failure with a nonzero result, as the ASSERT_FALSE shows.
        ASSERT_FALSE(create_image_root());
        // Creates the image without pixels; its output buffer is filled in further down. The photo
        // stays in the tree for the whole test.
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        // Change Profile warns without it.
        color_settings.enabled = 1;
        // Repeat and Add Texture draw the same numbers on every run.
        random_seed_hook = golden_seed;
        // A sample left unwritten in a buffer taken for overwriting changes the recorded pixels.
        set_overwrite_fill(0xa5);
        // Size, type and resolution can be read in the recorded default lines. Resize writes
        // physical_w 0.13333, which is 40 / 300, and memory 0.0036, which is 40 x 30 x 3 = 3600
        // bytes in millions. A change of any of these numbers would change many default lines.
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 300.0));
        // The pattern is chosen by the fixed number 17, so the photo has the same pixels in each
        // run. This matters for windows that take a default from the picture. The sources of the
        // probe runs use another number.
        fill_pattern(&photo->output, 17);
    }

    // Undoes SetUp in reverse: first the global settings, then the image tree, and the base
    // fixture last, since the images were created while it was in place. The globals would
    // otherwise reach the tests that run later in the same program.
    void TearDown() override
    {
        // The pixel test leaves the thread count at the last value it tried. Resetting it here and
        // not in that test covers a test that stops early as well.
        set_processor_count(0);
        // Takes back the fill value set in SetUp, so buffers in later tests are not filled with
        // 0xa5.
        set_overwrite_fill(-1);
        // The window and pixel tests need colour management switched on; what runs after them gets
        // it switched off again.
        color_settings.enabled = 0;
        // With no hook the seeds are no longer pinned to golden_seed, so later tests do not depend
        // on this fixture's number.
        random_seed_hook = nullptr;
        // Frees the photo together with any image a test left behind, for example after a failed
        // ASSERT in the middle of a row.
        destroy_image_root();
        control_test::TearDown();
    }

    // The open entries return a status and not the image they made, so the tests find the new
    // image by its window. That works because a test opens one window, finishes with it and closes
    // it before it opens the next; with two open the result would depend on the order of the walk.
    static image *window_image()
    {
        // Stays null if no image has a window. The tests check for that with an ASSERT before they
        // use the result.
        image *found = nullptr;
        // The lambda captures nothing, so that it can be passed as a plain function; the result
        // travels through the context pointer instead. The address of found is given as that
        // context.
        for_each_image(
            [](image *img, void *context)
            {
                // The context is the address of found, turned back into its real type. Writing
                // through it sets the variable of the enclosing function, which is still alive
                // during the walk.
                if (img->window)
                    *(image **)context = img;
                // Tells the walk whether this image was the one looked for.
                return img->window != nullptr;
            },
            &found);
        // The image still belongs to the tree. The pointer is good until the test deletes the
        // image.
        return found;
    }

    // Gives an empty string for a null image or one without a line, so a window that wrote nothing
    // shows up as a difference and not as a crash. The result is a copy: the tests go on using it
    // after they have deleted the image.
    static std::u16string line_of(const image *img) { return img && img->command_line ? img->command_line : u""; }

    // A fresh source of the type and the row's output image below it; the probe's checksum.
    uint64_t run_probe(const transformation_entry &row, const std::u16string &line, uint32_t type, bool masked)
    {
        // A new source for each run, so that no run sees what an earlier one left behind and all
        // thread counts start from equal pixels. The checks in this function are EXPECT and not
        // ASSERT because ASSERT returns without a value, which does not compile in a function that
        // returns one.
        image *source = nullptr;
        EXPECT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
        // The type is the one thing that varies between the sources; size and resolution are the
        // same for all. The size agrees with the one written into the stroke tools' probe lines.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, golden_width, golden_height, 72.0));
        // The same number for all types and thread counts. Two runs of one probe on one type
        // therefore have identical input, and a difference in their sums can come only from the
        // run.
        fill_pattern(&source->output, 0x5eed);
        // The image the run writes into. It hangs below the source, as it would after its window
        // was opened on that source.
        image *step = nullptr;
        // The fifth argument asks for a mask slot, but only in a masked run, where the code below
        // uses slot 0. The image gets the row's title as a real step would.
        EXPECT_FALSE(insert_image_after(&step, source, 1, 0, masked ? 1 : 0, 0, bypass_active, row.title));
        if (masked)
        {
            // A reference, so the allocation and the loop below fill the step's own slot and not a
            // copy of it.
            pixel_buffer &mask = step->mask_slots[0]->mask_pixels;
            EXPECT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, golden_width, golden_height, 72.0));
            // A ramp from left to right that rises by one with each row and starts again after
            // 255. Row 0 goes from 0 at x = 0 to 95 x 255 / 95 = 255 at the right edge; in row 63
            // the right edge has 255 + 63 = 318, which becomes 62. So the mask has dark, middle
            // and full values as well as a sharp jump, and it differs between neighbouring rows.
            for (int32_t y = 0; y < golden_height; y++)
                for (int32_t x = 0; x < golden_width; x++)
                    mask.rows[y][x] = uint8_t((x * 255 / (golden_width - 1) + y) & 255);
        }
        // The step carries the line itself, as a stored step does, besides getting it as
        // arguments. A run that looks at its image's line and one that reads its tokens thus see
        // the same settings.
        replace_text(&step->command_line, line.c_str());
        // Holds the tokens of the line. It has to live until the run is over, because the run is
        // given its array directly.
        arg_list args;
        split_args(&args, line.c_str());
        // Runs the transformation without any window: source in, step out, with the settings as
        // tokens. A nonzero result is a refusal or a failure and is not reported here, since some
        // rows are recorded as refusing an input. It goes into the checksum instead.
        const uint8_t result = row.run(source, step, args.count, args.tokens);
        // Freed right after the run, on the single path through the function. Nothing below uses
        // the tokens.
        free_args(&args);
        // Has to be taken before the images are deleted, since it reads the step's pixels.
        const uint64_t sum = golden_checksum(result, step->output);
        // The source is hashed in the same way, with type and size, so an output of another size
        // or type counts as changed even if its samples agree. A refused run also sets this to
        // true, as its sum is 0 and the source's is not; the pixel test catches that case with its
        // own check for a nonzero sum.
        changed = sum != golden_checksum(0, source->output);
        // Takes the step and its mask along with the source, so the tree holds just the photo
        // again when the next run starts.
        delete_image_subtree(source);
        return sum;
    }

    // Written by each call of run_probe, so it must be read straight after the call that is meant.
    // The pixel test reads it after the run with one thread, before the runs with more threads
    // overwrite it.
    bool changed = false; // the last probe's output differs from its input
};

} // namespace

// For each row: open the window on the photo, compare the line it writes, confirm it, reopen the
// same image with the probe line, compare again and cancel. The first pass shows what a new step
// would store, the second that a stored line survives being read and written. Rows with nothing to
// open are passed over.
TEST_F(golden_lines_test, each_window_writes_its_recorded_lines_and_reads_the_probe_back_unchanged)
{
    // Gathers the differences of all rows. A change that touches many windows is thus reported in
    // one run, with the new lines ready to copy, and not one row at a time.
    std::string missing;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        // Entries that cannot be run, have no open entry or are marked no_edit have no line to
        // compare. Print and paste are left out through has_no_window although they are in the
        // table.
        if (!row.run || !row.open || row.no_edit || has_no_window(row.command))
            continue;
        const std::string name = utf16_to_utf8(row.command);
        // May be null for a transformation that has no row yet. The test goes on, so that its
        // default line is printed and can be taken over as the start of a new row.
        const golden_row *g = find_golden(row.command);
        // Opened without arguments on the photo, the window starts from its defaults. This is an
        // ASSERT because the following steps need the window; the message names the row, since the
        // loop hides which one was being tried.
        ASSERT_EQ(row.open(photo, 0, nullptr), 0) << name;
        // The new step that the open entry put below the photo, recognised by its window.
        image *made = window_image();
        ASSERT_NE(made, nullptr) << name;
        // Read while the window is still open and kept as a copy. The changes of as_recorded apply
        // to the two commands that write today's month or year; for the others this is exactly the
        // line of the image.
        const std::u16string written = as_recorded(row.command, line_of(made));
        // Presses OK by sending the button's command. SendMessageW returns after the window has
        // handled it, so the next statement already sees the outcome. The image stays in the tree
        // and is used again below; the nonzero last argument makes the message look as if it came
        // from a control.
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        // A missing row, a missing default line and a different line are all reported in the same
        // way, with the line as written. The order of the tests matters, as g and its line must be
        // known to exist before they are compared.
        if (!g || !g->default_line || written != g->default_line)
            missing += "    " + name + " default: " + literal_of(written) + "\n";
        // Without a probe the second half has nothing to read. The row is reported and the loop
        // moves on.
        if (!g || !g->probe)
        {
            missing += "    " + name + ": no probe line\n";
            continue;
        }
        // For these tools the row is finished after the default line. The image is removed first,
        // so that the next row starts with the photo alone.
        if (records_stroke_size(row.command))
        {
            delete_image_subtree(made);
            continue;
        }
        // Puts the probe on the image already made, as if the step had been stored with these
        // settings, and then opens that image again. The window should take its values from here
        // and not from its defaults.
        replace_text(&made->command_line, g->probe);
        arg_list args;
        split_args(&args, g->probe);
        // Opened on the step itself this time, not on the photo, and with the tokens of the probe.
        // EXPECT lets the function go on to free the tokens even if the window did not open; the
        // ASSERT after it stops the test in that case.
        EXPECT_EQ(row.open(made, args.count, args.tokens), 0) << name;
        free_args(&args);
        // The line comparison and the Cancel below both need the window, and sending a message to
        // a null handle would do nothing and hide the fault.
        ASSERT_NE(made->window, nullptr) << name;
        // Read back and written again; the line as written, to record when a change is meant.
        if (line_of(made) != g->probe)
            missing += "    " + name + " probe: " + literal_of(line_of(made)) + "\n";
        // Closes the window without taking over any change. The written line was compared before
        // this, while the window was still open.
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        // Rows stay independent: an image left below the photo (one that depends on its size)
        // must not make the next row's window warn.
        delete_image_subtree(made);
        // The base fixture collects the message boxes that were shown. None is expected in this
        // part, so each one is listed as a difference, with its text.
        for (const std::u16string &box : boxes)
            missing += "    " + name + " showed: " + utf16_to_utf8(box) + "\n";
        // Emptied for the next row, so that a box is not reported a second time under another
        // name.
        boxes.clear();
    }
    // One check at the end decides the test. Its message holds all the gathered lines, already in
    // the form of the table.
    EXPECT_TRUE(missing.empty()) << "lines differ from the recorded ones:\n" << missing;
}

// For each row with a probe: run it on four input types and, where it has an amount mask, twice
// more with one. Each combination is run with one thread first, then with more, and the sums must
// agree with each other and with the table. No window is involved, so rows without one, such as
// print, take part too.
TEST_F(golden_lines_test, each_probe_line_gives_its_recorded_pixels_at_every_thread_count)
{
    // Has to be read before the loop sets any other count, as it would then give that count back.
    // It is the number used for the runs with all threads.
    const int32_t all = get_processor_count();
    // The order is that of the first four columns of sums. The masked columns reuse entries 1 and
    // 2, so the two RGB types must stay next to each other in this place.
    const uint32_t types[4] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_rgb48, pixel_type_gray16};
    // Names for the six columns in the messages, in the order of sums. The last two are the masked
    // runs.
    const char *const type_names[6] = {"gray 8",    "RGB 8",           "RGB 16",
                                       "gray 16",   "RGB 8 with a mask", "RGB 16 with a mask"};
    // Holds a new set of six sums for each row that differs, to be printed together at the end.
    std::string missing;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        // The open entry is not asked for here, unlike in the window tests: whatever can run has
        // to have recorded pixels.
        if (!row.run || row.no_edit)
            continue;
        const std::string name = utf16_to_utf8(row.command);
        const golden_row *g = find_golden(row.command);
        // Reported for the row and not fatal, so the remaining rows are still run. This is what
        // makes a new transformation without a record fail.
        if (!g || !g->probe)
        {
            ADD_FAILURE() << name << " has a run entry but no probe line";
            continue;
        }
        // Stands after the check for a probe line on purpose: these rows must have one even though
        // it is not run here.
        if (reads_files(row.command))
            continue;
        // A string is needed for the search below and, changed, for the masked runs. The table's
        // own text is not altered.
        const std::u16string probe = g->probe;
        // Two things are needed for a masked run: a mask in the table's entry and the plain amount
        // key in the line. Watermark has only "watermark_amount" and color_zones only "amount1" to
        // "amount3", so neither gets masked runs and their last two sums are 0. The line of
        // high_contrast has "tamount" as well, but also the plain key, so it does.
        const bool maskable = row.mask_count > 0 && probe.find(u" amount v1 ") != probe.npos;
        // Starts with zeros, which remain for the masked columns of a row without masked runs. The
        // table must then hold 0 there too.
        uint64_t sums[6] = {};
        for (int t = 0; t < 6; t++)
        {
            // Columns 0 to 3 are the plain runs, 4 and 5 the masked ones.
            const bool masked = t >= 4;
            if (masked && !maskable)
                continue;
            // Column 4 takes types[1], RGB 8, and column 5 takes types[2], RGB 16. The gray types
            // have no masked run.
            const uint32_t type = masked ? types[t - 3] : types[t];
            // A second amount of 0.3 in place of the usual -1 makes the mask count, as described
            // at with_mask_amount. Where the first amount is 1, as in blur, the strength then
            // varies between the two over the picture instead of being the same everywhere.
            const std::u16string line = masked ? with_mask_amount(probe, u"0.3") : probe;
            // One thread gives the reference: there are no borders between strips of work in it,
            // so a difference with more threads points at the division of the work.
            set_processor_count(1);
            // The value that is compared with the table further down. It is also what the runs
            // with more threads are measured against.
            sums[t] = run_probe(row, line, type, masked);
            // Guards against a probe that does nothing, whose sums would be stable and prove
            // little. It looks at RGB 8 alone, since gray may rightly come back unchanged:
            // adjust's sum for gray 8 is the same as print's, which passes its input through,
            // while its RGB 8 sum differs. The flag is that of the run just above.
            if (t == 1 && !may_pass_through(row.command) && !needs_extra_inputs(row.command))
                EXPECT_TRUE(changed) << name << "'s probe line leaves RGB 8 pixels as they were";
            // With 8 processors the counts are 2, 3 and 8. In a sanitizer build, where runs are
            // slow, 3 is the one tried. An uneven count such as 3 divides the 64 rows into parts
            // of different sizes, which 2 does not.
            for (int32_t threads : {2, 3, all})
            {
                // On a machine of 2 or 3 processors "all" is one of the others: once is enough.
                if ((threads == all && all <= 3) || (sanitizer_tree && threads != 3))
                    continue;
                // Set for each pass, and also at the start of the next column, which goes back to
                // 1.
                set_processor_count(threads);
                // Compared with the sum at one thread and not with the table. A deliberate change
                // of the output is thus reported once, as new sums, while this check fails only if
                // the result depends on the number of threads. The message names the input and the
                // count.
                EXPECT_EQ(run_probe(row, line, type, masked), sums[t])
                    << name << " on " << type_names[t] << " at " << threads << " threads";
            }
        }
        // All six columns are compared, including those that were not run and are 0 on both sides.
        // A sum recorded for a run that no longer takes place is noticed in this way.
        bool same = true;
        for (int t = 0; t < 6; t++)
            same = same && sums[t] == g->sums[t];
        // A row that differs is printed with all its six sums, not only the changed ones, so the
        // whole group in braces can be exchanged in the table.
        if (!same)
        {
            missing += "    " + name + ": {";
            // Builds the list with a comma in front of each value but the first, so that it needs
            // no trimming at the end.
            for (int t = 0; t < 6; t++)
            {
                // The longest piece is a comma and blank, 0x, sixteen hex digits and ull, 23
                // characters, plus the terminator. The buffer of 40 holds that.
                char text[40];
                // The digits are padded to sixteen, the form used in the table, and a refused run
                // is printed as sixteen zeros. The cast is there because uint64_t is unsigned long
                // on some platforms and unsigned long long on others, while %llx asks for the
                // latter.
                std::snprintf(text, sizeof text, "%s0x%016llxull", t ? ", " : "", (unsigned long long)sums[t]);
                missing += text;
            }
            missing += "}\n";
        }
        // Needed besides the comparison with the table: if a run fails and 0 was recorded for it,
        // the two agree and nothing would be noticed. RGB 8 is the type that is required to work
        // for all commands not in the two lists.
        if (!may_pass_through(row.command) && !needs_extra_inputs(row.command))
            EXPECT_NE(sums[1], 0u) << name << " refuses RGB 8";
        // A run is meant to work without asking or telling anything, so a box is a failure of the
        // row even if its pixels are right.
        for (const std::u16string &box : boxes)
            ADD_FAILURE() << name << " showed: " << utf16_to_utf8(box);
        // Emptied so that the next row answers only for its own boxes.
        boxes.clear();
    }
    // Fails once for all rows. Replacing the sums in the table is right only when the change of
    // the output was intended, since the new values are printed without any judgement on them.
    EXPECT_TRUE(missing.empty()) << "outputs differ from the recorded ones; if the change is meant, record:\n"
                                 << missing;
}

// Opens each window once more with its defaults and holds the line against the format, then does
// the same with the recorded probe text. It does not compare values, so it can tell a wrong number
// form or a missing key from a default that has merely changed.
TEST_F(golden_lines_test, each_window_writes_its_line_in_the_form_of_its_format)
{
    // Collects the lines that do not fit, each with its format below it, so that the two can be
    // compared by eye.
    std::string differ;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        // The same rows as in the first window test are left out here, for the same reasons.
        if (!row.run || !row.open || row.no_edit || has_no_window(row.command))
            continue;
        const std::string name = utf16_to_utf8(row.command);
        const char16_t *format = find_line_format(row.command);
        // No format is recorded for the command, which is not a fault here: its line is still
        // compared exactly in the first window test.
        if (!format)
            continue;
        // A fresh step on the photo with the defaults, as in the first test. The tests do not
        // share images, since the tree is built anew for each of them.
        ASSERT_EQ(row.open(photo, 0, nullptr), 0) << name;
        image *made = window_image();
        ASSERT_NE(made, nullptr) << name;
        const std::u16string written = line_of(made);
        // The line has been copied by now, so the window can be closed and the image deleted
        // before the comparison.
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        delete_image_subtree(made);
        // The whole line is printed with the format when they differ, as the matcher says only yes
        // or no and not at which character it stopped.
        if (!matches_line_format(format, written))
            differ += "    " + name + ":\n      " + utf16_to_utf8(written) + "\n      " + utf16_to_utf8(format) + "\n";
        // The probe line is what the window writes back (the test above): with its points,
        // strokes and curves it shows the forms the defaults leave out.
        const golden_row *g = find_golden(row.command);
        // Checks the text in the table without opening anything. With its strokes or points the
        // probe runs past the end of many formats, which is allowed if the format ends in a blank
        // or the tail starts with one. For paint the format stops after "pressure_controls %d" and
        // " epstroke0" follows. The null tests come first, as a row or its probe may be missing.
        if (g && g->probe && !matches_line_format(format, g->probe))
            differ += "    " + name + " probe:\n      " + utf16_to_utf8(g->probe) + "\n";
        // Boxes are not judged here, as the first window test reports them. They are dropped so
        // that the list does not grow from row to row.
        boxes.clear();
    }
    // Fails if any default or probe line is out of form, after all rows have been looked at.
    EXPECT_TRUE(differ.empty()) << "lines differ from their formats:\n" << differ;
}
