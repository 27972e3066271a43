// Every transformation with a window, as stored settings see it: the line its window writes
// with the defaults on a new image, and a probe line that changes pixels, which must read back
// and be written again byte for byte.  Each probe line then runs on gray 8, RGB 8, RGB 16 and
// gray 16 inputs, and with an amount mask, to recorded checksums that are the same at 1, 2, 3
// and all threads.  A row of the table with a run entry but no probe line fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

struct golden_row
{
    const char16_t *command;
    const char16_t *default_line; // the window's line with the defaults on a new image of an RGB 8 photo
    const char16_t *probe;        // changes pixels; written back unchanged
    // Checksums of the probe's output on gray 8, RGB 8, RGB 16, gray 16, and on RGB 8 and
    // RGB 16 with an amount mask; 0 where the run refuses the input.
    uint64_t sums[6];
};

const golden_row golden_rows[] = {
    {u"adjust",
     u"adjust 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_mode 0 enable_curve 1 enable_color 1 enable_scc 1 enable_sharpen 1 mask_histogram 0 sharpen_method 1 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff color_correct \u2033npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000\u2033 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1 display 2 sync_scroll 1 auto_preview 1",
     u"adjust 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 current_mode 0 enable_curve 1 enable_color 1 enable_scc 1 enable_sharpen 1 mask_histogram 0 sharpen_method 1 curve 2 2 0 0 255 255 color_space 0 channel 2 saturation_color_space 0 curve1 2 2 0 170 255 170 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 color_balance ffffff complement 0 saturation 0 color_line 2 0 5 3 0 1 0 0 ffffff color_correct \u2033npts 7 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 control_point0 ffffff ffffff 0.0000 1.0000 control_point1 ff ff 0.0000 1.0000 control_point2 ffff ffff 0.0000 1.0000 control_point3 ff00 ff00 0.0000 1.0000 control_point4 ffff00 ffff00 0.0000 1.0000 control_point5 ff0000 ff0000 0.0000 1.0000 control_point6 ff00ff ff00ff 0.0000 1.0000\u2033 sharpen_blur 0 blur 0 sharpness 1 blur_radius 5 blur_threshold 100 sharpen_thresholdb 0.04 sharpen_thresholdw 0.04 maxovershoot 0.1 maxundershoot 0.1 display 2 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0xf758e949849643a4ull, 0x0f8cbfa84c84a2f4ull, 0xcb6e74534c78d011ull, 0x551f052e71e5d6c8ull, 0x229b3763b136ff81ull}},
    {u"autorange",
     u"autorange 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 autowhite 1 autoblack 1 black_threshold 0.0005 white_threshold 0.0005 max_black 0 max_white 1 colorspace 0 ignore 0 display 2 sync_scroll 1 auto_preview 1",
     u"autorange 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 autowhite 1 autoblack 1 black_threshold 0.01 white_threshold 0.002 max_black 0 max_white 1 colorspace 1 ignore 0 display 2 sync_scroll 1 auto_preview 1",
     {0xca39ff2712e1534dull, 0x92f2288e011d3e65ull, 0x626df881aa91da28ull, 0x26c5f68791f7f247ull, 0xf65e38c9bab4e37cull, 0xc9ebe99754263e72ull}},
    {u"blur",
     u"blur 0 kernel 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"blur 0 kernel 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xe800a48f0738271aull, 0xefb6ce6ee4a48dceull, 0xaae60a9a2a8bdb70ull, 0xa7262f50b3fb0685ull, 0x2a46e372a8dddafeull, 0x289e1b2cca25136bull}},
    {u"brightness",
     u"brightness 0 amount v1 0.5 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 preserve 0 display 1 sync_scroll 1 auto_preview 1",
     u"brightness 0 amount v1 0.7 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 preserve 1 display 1 sync_scroll 1 auto_preview 1",
     {0x65af9f1b42d15ca6ull, 0xb7660c4a54552e90ull, 0x572309b533f25ddeull, 0x403eb616a05a0154ull, 0x06499186fffb4a59ull, 0xd636baae0dc73055ull}},
    {u"brightness_curve",
     u"brightness_curve 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 colorspace1 0 advanced 0 sharpen_method 1 mask_histogram 0 which_curve 0 curve 2 2 0 0 255 255 colorbal ffffff colorbal_remove ffffff saturation 0 radius 10 threshold 100 detail 1 antialias 0 curve1 2 2 0 0 255 255 colorbal1 ffffff colorbal_remove1 ffffff saturation1 0 radius1 10 threshold1 100 detail1 1 antialias1 0 display 1 sync_scroll 1 auto_preview 1",
     u"brightness_curve 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 colorspace1 0 advanced 0 sharpen_method 1 mask_histogram 0 which_curve 0 curve 2 2 0 40 255 255 colorbal ffffff colorbal_remove ffffff saturation 0 radius 10 threshold 100 detail 1 antialias 0 curve1 2 2 0 0 255 255 colorbal1 ffffff colorbal_remove1 ffffff saturation1 0 radius1 10 threshold1 100 detail1 1 antialias1 0 display 1 sync_scroll 1 auto_preview 1",
     {0x9b4c7182bbdc7fd1ull, 0xb84929893fe97c86ull, 0x211845ad0bd40fcdull, 0x286e12d1b1c4ca58ull, 0xee05d13f9957f636ull, 0x131e120745a76859ull}},
    {u"change_profile",
     u"change_profile 0 use_original 0 input_profile \u2033None\u2033 output_profile \u2033None\u2033 action 0 render_intent 0 gamut_alarm 0 display 1 sync_scroll 1 auto_preview 1",
     u"change_profile 0 use_original 0 input_profile \u2033None\u2033 output_profile \u2033None\u2033 action 0 render_intent 0 gamut_alarm 0 display 1 sync_scroll 1 auto_preview 1",
     {0xf1159413fe576a03ull, 0x7286d4102fa8c782ull, 0x1d214416ee2e7b37ull, 0xcb6e74534c78d011ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"channel_mixer",
     u"channel_mixer 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 exposure 1 rr 1 rg 0 rb 0 gr 0 gg 1 gb 0 br 0 bg 0 bb 1 sync_scroll 1 auto_preview 1",
     u"channel_mixer 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 exposure 1.25 rr 0.8 rg 0.3 rb -0.1 gr 0 gg 1 gb 0 br 0.2 bg 0 bb 0.9 sync_scroll 1 auto_preview 1",
     {0x2b68989472a1a3f1ull, 0xcdc03f2be63a687eull, 0x74bbe58588d9dcd9ull, 0x748a01d660897ff5ull, 0x3e7c897ab153b034ull, 0xf82bfbee169d82e9ull}},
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
     u"composite 0 operation1 0 exposure 1 strength 1 alignment 0 nalign 0 label 1 auto_align 0 drag_mode 0 multimethod 1 R 1 overlay_color ffffff overlay_amount v1 1 -1 0 1 \u2033Overlay Amount:\u2033 \u2033Overlay Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Base Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"composite 0 operation1 7 exposure 1 strength 1 alignment 0 nalign 0 label 1 auto_align 0 drag_mode 0 multimethod 1 R 1 overlay_color 4080c0 overlay_amount v1 0.75 -1 0 1 \u2033Overlay Amount:\u2033 \u2033Overlay Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount:\u2033 \u2033Base Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x2dc403cc215b0d5eull, 0xfbfae2b959a4cf75ull, 0xc551ed3987b8d2a3ull, 0x8f825982dc480f36ull, 0x30de44f60bfe44e0ull, 0xb0df1571e7ab3684ull}},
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
    {u"edge",
     u"edge 0 action 0 kernel 0 colorspace 0 strength 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"edge 0 action 1 kernel 1 colorspace 1 strength 0.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0x622e820d5339febaull, 0x4d1d382cfd8df234ull, 0x34bb4ba87585844full, 0x1d3b8e9443ce778eull, 0x5b923dd14d70f50eull, 0xa35346e821a85f7bull}},
    {u"emboss",
     u"emboss 0 radius 1.0000 angle -45.0000 height 1.0000 shadow 0 colorspace 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     u"emboss 0 radius 2.0000 angle 30.0000 height 1.5000 shadow 1 colorspace 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1 auto_preview 1",
     {0xa1376c9aa074f32aull, 0x5762cadb90af8b62ull, 0x983a2794f29092c4ull, 0x01849bd7dc53854dull, 0x64d9a8ac26e0aac4ull, 0xedccc9426775f4f6ull}},
    {u"equalize",
     u"equalize 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 curve_info 2 2 0 255 255 255 display 1 sync_scroll 1 auto_preview 1",
     u"equalize 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 1 curve_info 2 2 0 255 255 255 display 1 sync_scroll 1 auto_preview 1",
     {0xc3e1333f0c91f92cull, 0x5ebd5a469709cb31ull, 0x6d2c55d6ffe26ac2ull, 0x84fa2f7b6dead7deull, 0x71f2c8fd294eedf9ull, 0x003c704569190dfdull}},
    {u"extract_channel",
     u"extract_channel 0 channelcode 0 display 1 sync_scroll 1 auto_preview 1",
     u"extract_channel 0 channelcode 5 display 1 sync_scroll 1 auto_preview 1",
     {0xd944fcab41ea1e17ull, 0x5ac839dcfa984051ull, 0x5eaae7ac2814ece7ull, 0x62b27f8055c661b1ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    // Opens files of its own; no window, nothing read from the input.
    {u"file_open", nullptr, u"file_open 0", {}},
    {u"gamma_adjust",
     u"gamma_adjust 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 gray 1 rgamma 1 ggamma 1 bgamma 1 display 1 sync_scroll 1 auto_preview 1",
     u"gamma_adjust 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 gray 3 rgamma 1.8 ggamma 0.7 bgamma 1.25 display 1 sync_scroll 1 auto_preview 1",
     {0x81e6be026997fa9cull, 0x6d6fb2299d5cc8d2ull, 0xe4b3fedc65498218ull, 0xcd67129a30bb706aull, 0x6b6d7328e69f1af3ull, 0xab1cd3fb5d982ae2ull}},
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
    {u"color_negative",
     u"color_negative 0 black ffffff white 0 rgamma 1.0000 ggamma 1.0000 bgamma 1.0000 saturation 0.0000 margin 0.0500 minv 0 maxv 255 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"color_negative 0 black c0d0e0 white 102030 rgamma 1.2000 ggamma 1.0000 bgamma 0.8000 saturation 0.3000 margin 0.0500 minv 10 maxv 240 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x845eb415a784a2c6ull, 0x1605c327bcde2131ull, 0x8874a901f4e3af87ull, 0x91ec9cc49eb1bdcaull, 0x7c9e7434d81cfb09ull, 0x021df6a38bb3326dull}},
    {u"color_remap",
     u"color_remap 0 ncolors 0 tightness 1.0000 probesize 2 currentcolor -1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 ",
     u"color_remap 0 ncolors 2 tightness 0.5000 probesize 2 currentcolor -1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1 color1 3050c0 remappedcolor1 3080a0 chroma_radius1 0.3000 brightness_radius1 0.1000 color2 c08040 remappedcolor2 a08060 chroma_radius2 0.1000 brightness_radius2 1.0000 ",
     {0x95595ac597010083ull, 0x3fa24f96acb941f2ull, 0x46b08e7005438dcbull, 0x86cbf702e079d381ull, 0x6a93576c0eca36aeull, 0xa4c487264675f5d4ull}},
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
    {u"levels_and_color",
     u"levels_and_color 0 colorspace 0 dynamic_range 1 auto_wb 1 v1 0 v2 0 brightness 0 contrast 0 saturation 0 colorbal_remove ffffff colorbal_add ffffff dr_thresh 0 awb_thresh 0 use_curve 0 curve_info 2 2 0 0 255 255 probesize 2 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"levels_and_color 0 colorspace 0 dynamic_range 2 auto_wb 0 v1 0 v2 255 brightness 20 contrast 10 saturation 30 colorbal_remove d0e0f0 colorbal_add e0e0e0 dr_thresh 0 awb_thresh 0 use_curve 0 curve_info 2 2 0 0 255 255 probesize 2 mask_histogram 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x5fa477dc72f0e7feull, 0xb82482940f7a1120ull, 0xe20004612642820aull, 0x79ae9d24a96ec002ull, 0x258ff22a2bbf3e5full, 0x6a3bdcaf61669deeull}},
    {u"linear_blur",
     u"linear_blur 0 radius 3 angle 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"linear_blur 0 radius 2 angle 30 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xcbd8fa825f4b35b8ull, 0x74751badbf1db02eull, 0xb8b6c7d899a7d5c1ull, 0x468c9bba8cfe4db7ull, 0xc87cd9e91b7f6eabull, 0xf2cdf841cdc0966eull}},
    {u"light_falloff",
     u"light_falloff 0 curve_info 2 2 0 255 255 255 curve_info16 2 2 0 65535 65535 65535 darken_lighten 0 display 2 sync_scroll 1 auto_preview 1",
     u"light_falloff 0 curve_info 2 2 0 128 255 255 curve_info16 2 2 0 32768 65535 65535 darken_lighten 0 display 2 sync_scroll 1 auto_preview 1",
     {0x677c25c574b81151ull, 0xf4160deeda4a04bdull, 0x8a789accc8b48395ull, 0xd4e3b205f125482dull, 0x0000000000000000ull, 0x0000000000000000ull}},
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
    {u"precise_gaussian_blur",
     u"precise_gaussian_blur 0 radius1 1.0000 blurwhat 0 radius_amount v1 1 -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033 same_mask 1 blur_mask v1 -1 -1 0 1 \u2033Blur Mask: \u2033 \u2033Blur Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"precise_gaussian_blur 0 radius1 2.5000 blurwhat 0 radius_amount v1 1 -1 0 1 \u2033Radius Amount: \u2033 \u2033Radius\u2033 \u2033\u2033 same_mask 1 blur_mask v1 -1 -1 0 1 \u2033Blur Mask: \u2033 \u2033Blur Mask\u2033 \u2033\u2033 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0x47657fb21d203df4ull, 0x5da53b36afdd1b50ull, 0xb3a8fdebaa7e87bbull, 0x5c77281c9ca877dcull, 0x9d72a00e65d71e2full, 0xbe51215e2b50a740ull}},
    {u"replace_channel",
     u"replace_channel 0 channel 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"replace_channel 0 channel 4 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0xc1619d68f2ab28a2ull, 0x857ec2594c3942f9ull, 0xf6da1bba571941efull, 0x50d5421e6b90eac0ull, 0xa93882dd5406fb08ull, 0x55fb3c54b579b3f9ull}},
    {u"resize",
     u"resize 0 pixel_w 40 pixel_h 30 pixel_short 30 pixel_long 40 physical_w 0.13333 physical_h 0.1 physical_short 0.1 physical_long 0.13333 resolution 300 memory 0.0036 percent 100 pixel_area 0.0012 iunits 0 wunits 0 runits 0 resample 0 set 0 method 2 sharpen -0.75 display 1 auto_preview 1",
     u"resize 0 pixel_w 40 pixel_h 30 pixel_short 30 pixel_long 40 physical_w 0.13333 physical_h 0.1 physical_short 0.1 physical_long 0.13333 resolution 300 memory 0.0036 percent 100 pixel_area 0.0012 iunits 0 wunits 0 runits 0 resample 0 set 0 method 2 sharpen -0.75 display 1 auto_preview 1",
     {0x81b499fdf37ec030ull, 0x0c90fb317b4e66d4ull, 0x3334c8fb375ddb63ull, 0x923d3e689f3f95f0ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"rotref",
     u"rotref 0 orientation 0 batch_reset 0 mode 0 display 1",
     u"rotref 0 orientation 1 batch_reset 0 mode 0 display 1",
     {0x73a86c6cd947ce7full, 0x5f6eb6425609d30eull, 0x13b4468856c88ca0ull, 0x10666af81fc33cc1ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"saturation",
     u"saturation 0 amount v1 0.5 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 code 0 display 1 sync_scroll 1 auto_preview 1",
     u"saturation 0 amount v1 0.8 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 1 code 1 display 1 sync_scroll 1 auto_preview 1",
     {0x013cdfb7565e2b77ull, 0x95f2f4499f02147aull, 0x6aadcf5999465b39ull, 0xb3d178ebdab55055ull, 0x373e04c8661acf3full, 0x34790997ffa43572ull}},
    {u"spin_blur",
     u"spin_blur 0 blur 0 step_size 0 xc 0.5 yc 0.5 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"spin_blur 0 blur 30 step_size 0 xc 0.3 yc 0.6 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x5797a1f3735a3edbull, 0x89d81577e811481eull, 0x66109b409676cb7aull, 0x808ad1c5f05f73b7ull, 0xd1f8c1cf60491b33ull, 0xbd288d4b723a5722ull}},
    {u"swap_channels",
     u"swap_channels 0 red 0 green 1 blue 2 display 1 sync_scroll 1",
     u"swap_channels 0 red 2 green 1 blue 0 display 1 sync_scroll 1",
     {0xe325bdf58a02713full, 0x85db3c6935081852ull, 0xa43ac7559e331720ull, 0xa21312d25a387905ull, 0x0000000000000000ull, 0x0000000000000000ull}},
    // An empty text over a custom box: no glyph of any font in the checksums.
    {u"text",
     u"text 0 string \u2033\u2033 location 0 border_width 0 ax 0.5 ay 0.5 font_name \u2033Arial\u2033 font_size 80 bold 0 italic 0 leading 4 isdropshadow 0 dropshadow -45.0000 0.0000 0.0000 50.0000 0 enlarge_text 0 text_color 0 text_opacity 255 alignment 0 text_alignment 2 angle 0 offset 0 cx0 0 cy0 0 cx1 1 cy1 1 bg_opacity 0 bg_margins 8 bg_color ffffff outline_color 0 outline_width 2 display 2 sync_scroll 1 auto_preview 1",
     u"text 0 string \u2033\u2033 location 0 border_width 0 ax 0.5 ay 0.5 font_name \u2033Arial\u2033 font_size 80 bold 0 italic 0 leading 4 isdropshadow 0 dropshadow -45.0000 0.0000 0.0000 50.0000 0 enlarge_text 0 text_color 0 text_opacity 255 alignment 0 text_alignment 2 angle 0 offset 0 cx0 0.2 cy0 0.1 cx1 0.7 cy1 0.8 bg_opacity 160 bg_margins -1 bg_color 3060c0 outline_color 808080 outline_width 2 display 2 sync_scroll 1 auto_preview 1",
     {0x5d2f42cb6f3a117eull, 0xeeb6e0f5def2a07cull, 0x0773671d4b6eb4b2ull, 0x7ee709b68de4be7aull, 0x0000000000000000ull, 0x0000000000000000ull}},
    {u"unsharp_mask",
     u"unsharp_mask 0 radius 2 thresholdb 0.04 thresholdw 0.04 what 0 strength 1 maxovershoot 0.1 maxundershoot 0.1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"unsharp_mask 0 radius 3 thresholdb 0.02 thresholdw 0.06 what 1 strength 2 maxovershoot 0.2 maxundershoot 0.15 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0xbf366a43ce3ded62ull, 0xcdbfd7450f042e50ull, 0x7544a92551e6c2c2ull, 0x9e2cde1748fbe63bull, 0x34653cc9b17405a0ull, 0xd2a7f3ee4eb30f3cull}},
    {u"high_pass",
     u"high_pass 0 radius 3 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     u"high_pass 0 radius 2 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 1 sync_scroll 1",
     {0x7219b69f57798454ull, 0xcac82c26addafcc0ull, 0x7b16cad8f0d93c6cull, 0x2b3e73d1d54d47e4ull, 0x52aeaad24b4cb82dull, 0xdba259b9a4124b55ull}},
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

    {u"zoom_blur",
     u"zoom_blur 0 blur 0 step_size 0 xc 0.5 yc 0.5 direction 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     u"zoom_blur 0 blur 0.2 step_size 0 xc 0.6 yc 0.4 direction 1 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 display 2 sync_scroll 1 auto_preview 1",
     {0x00556e4b5d9591e4ull, 0xd9b8ae162045ddf2ull, 0x9e515490d9a5a7a0ull, 0xc0e1e205e69429fcull, 0x33994b6bb2562754ull, 0xd1da45b60325fc4bull}},

    {u"multipass_sharpen",
     u"multipass_sharpen 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 1 what 0 drv1 0 drv2 255 current_pass 0 display 1 sync_scroll 1 passa1 1 5 100 0.04 0.04 1.5 0.1 0.1 passa2 0 5 100 0.04 0.04 1.5 0.1 0.1 passa3 0 5 100 0.04 0.04 1.5 0.1 0.1",
     u"multipass_sharpen 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 method 0 what 1 drv1 10 drv2 245 current_pass 1 display 1 sync_scroll 0 passa1 1 2 60 0.02 0.05 1.8 0.15 0.1 passa2 1 6 120 0.04 0.04 1.3 0.1 0.1 passa3 0 5 100 0.04 0.04 1.5 0.1 0.1",
     {0xbea42cfb9ecba35aull, 0xe022d8b9546c3d42ull, 0xc8f714d790494741ull, 0xa139408d236a5388ull, 0x845860fccf296cf0ull, 0xf1bce233c954bef7ull}},
};

constexpr int32_t golden_width = 96;
constexpr int32_t golden_height = 64;

// FNV-1a over the result, the type, the size and the samples (not the row padding).
uint64_t golden_checksum(uint8_t result, const pixel_buffer &b)
{
    if (result || !b.rows)
        return 0;
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    const int32_t header[] = {int32_t(b.type), b.width, b.height};
    add(reinterpret_cast<const uint8_t *>(header), sizeof header);
    const size_t row_bytes = size_t(b.row_bytes) < size_t(get_pixel_size(b.type)) * size_t(b.width)
                                 ? size_t(b.row_bytes)
                                 : size_t(get_pixel_size(b.type)) * size_t(b.width);
    for (int32_t y = 0; y < b.height; y++)
        add(b.rows[y], row_bytes);
    return h;
}

// Change Profile converts only between profiles a test machine may lack: its probe may leave
// the pixels as they are.
bool may_pass_through(const char16_t *command)
{
    return std::u16string(command) == u"change_profile";
}

// File Open reads files, not its input, and asks for them: its probe line is only read.
bool reads_files(const char16_t *command)
{
    return std::u16string(command) == u"file_open";
}

const golden_row *find_golden(const char16_t *command)
{
    for (const golden_row &r : golden_rows)
        if (r.command && std::u16string(r.command) == command)
            return &r;
    return nullptr;
}

// The line as a C++ literal to paste into the table.
std::string literal_of(const std::u16string &line)
{
    std::string out = "u\"";
    for (char16_t c : line)
        if (c == u'\u2033')
            out += "\\u2033";
        else if (c == u'"' || c == u'\\')
            out += std::string("\\") + char(c);
        else if (c < 128)
            out += char(c);
        else
        {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
    return out + "\"";
}

// The line with the amount key's second amount set, so that the mask in slot 0 counts.
std::u16string with_mask_amount(const std::u16string &line, const char16_t *second)
{
    const size_t key = line.find(u" amount v1 ");
    if (key == line.npos)
        return line;
    const size_t first = key + 11;
    const size_t second_at = line.find(u' ', first) + 1;
    const size_t second_end = line.find(u' ', second_at);
    return line.substr(0, second_at) + second + line.substr(second_end);
}

class golden_lines_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        // Change Profile warns without it.
        color_settings.enabled = 1;
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 40, 30, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        set_processor_count(0);
        color_settings.enabled = 0;
        destroy_image_root();
        control_test::TearDown();
    }

    static image *window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    static std::u16string line_of(const image *img) { return img && img->command_line ? img->command_line : u""; }

    // A fresh source of the type and the row's output image below it; the probe's checksum.
    uint64_t run_probe(const transformation_entry &row, const std::u16string &line, uint32_t type, bool masked)
    {
        image *source = nullptr;
        EXPECT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, golden_width, golden_height, 72.0));
        fill_pattern(&source->output, 0x5eed);
        image *step = nullptr;
        EXPECT_FALSE(insert_image_after(&step, source, 1, 0, masked ? 1 : 0, 0, bypass_active, row.title));
        if (masked)
        {
            pixel_buffer &mask = step->mask_slots[0]->mask_pixels;
            EXPECT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, golden_width, golden_height, 72.0));
            for (int32_t y = 0; y < golden_height; y++)
                for (int32_t x = 0; x < golden_width; x++)
                    mask.rows[y][x] = uint8_t((x * 255 / (golden_width - 1) + y) & 255);
        }
        replace_text(&step->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        const uint8_t result = row.run(source, step, args.count, args.tokens);
        free_args(&args);
        const uint64_t sum = golden_checksum(result, step->output);
        changed = sum != golden_checksum(0, source->output);
        delete_image_subtree(source);
        return sum;
    }

    bool changed = false; // the last probe's output differs from its input
};

} // namespace

TEST_F(golden_lines_test, each_window_writes_its_recorded_lines_and_reads_the_probe_back_unchanged)
{
    std::string missing;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        if (!row.run || !row.open || row.no_edit)
            continue;
        const std::string name = utf16_to_utf8(row.command);
        const golden_row *g = find_golden(row.command);
        ASSERT_EQ(row.open(photo, 0, nullptr), 0) << name;
        image *made = window_image();
        ASSERT_NE(made, nullptr) << name;
        const std::u16string written = line_of(made);
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        if (!g || !g->default_line || written != g->default_line)
            missing += "    " + name + " default: " + literal_of(written) + "\n";
        if (!g || !g->probe)
        {
            missing += "    " + name + ": no probe line\n";
            continue;
        }
        replace_text(&made->command_line, g->probe);
        arg_list args;
        split_args(&args, g->probe);
        EXPECT_EQ(row.open(made, args.count, args.tokens), 0) << name;
        free_args(&args);
        ASSERT_NE(made->window, nullptr) << name;
        EXPECT_EQ(line_of(made), g->probe) << name << " read back and written again";
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        for (const std::u16string &box : boxes)
            missing += "    " + name + " showed: " + utf16_to_utf8(box) + "\n";
        boxes.clear();
    }
    EXPECT_TRUE(missing.empty()) << "lines differ from the recorded ones:\n" << missing;
}

TEST_F(golden_lines_test, each_probe_line_gives_its_recorded_pixels_at_every_thread_count)
{
    const int32_t all = get_processor_count();
    const uint32_t types[4] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_rgb48, pixel_type_gray16};
    const char *const type_names[6] = {"gray 8",    "RGB 8",           "RGB 16",
                                       "gray 16",   "RGB 8 with a mask", "RGB 16 with a mask"};
    std::string missing;
    for (int i = 0; i < transformation_count; i++)
    {
        const transformation_entry &row = transformation_table[i];
        if (!row.run || row.no_edit)
            continue;
        const std::string name = utf16_to_utf8(row.command);
        const golden_row *g = find_golden(row.command);
        if (!g || !g->probe)
        {
            ADD_FAILURE() << name << " has a run entry but no probe line";
            continue;
        }
        if (reads_files(row.command))
            continue;
        const std::u16string probe = g->probe;
        const bool maskable = row.mask_count > 0 && probe.find(u" amount v1 ") != probe.npos;
        uint64_t sums[6] = {};
        for (int t = 0; t < 6; t++)
        {
            const bool masked = t >= 4;
            if (masked && !maskable)
                continue;
            const uint32_t type = masked ? types[t - 3] : types[t];
            const std::u16string line = masked ? with_mask_amount(probe, u"0.3") : probe;
            set_processor_count(1);
            sums[t] = run_probe(row, line, type, masked);
            if (t == 1 && !may_pass_through(row.command))
                EXPECT_TRUE(changed) << name << "'s probe line leaves RGB 8 pixels as they were";
            for (int32_t threads : {2, 3, all})
            {
                set_processor_count(threads);
                EXPECT_EQ(run_probe(row, line, type, masked), sums[t])
                    << name << " on " << type_names[t] << " at " << threads << " threads";
            }
        }
        bool same = true;
        for (int t = 0; t < 6; t++)
            same = same && sums[t] == g->sums[t];
        if (!same)
        {
            missing += "    " + name + ": {";
            for (int t = 0; t < 6; t++)
            {
                char text[40];
                std::snprintf(text, sizeof text, "%s0x%016llxull", t ? ", " : "", (unsigned long long)sums[t]);
                missing += text;
            }
            missing += "}\n";
        }
        if (!may_pass_through(row.command))
            EXPECT_NE(sums[1], 0u) << name << " refuses RGB 8";
        for (const std::u16string &box : boxes)
            ADD_FAILURE() << name << " showed: " << utf16_to_utf8(box);
        boxes.clear();
    }
    EXPECT_TRUE(missing.empty()) << "outputs differ from the recorded ones; if the change is meant, record:\n"
                                 << missing;
}
