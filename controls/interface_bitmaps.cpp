// The program's own interface bitmaps.  Each one is a short drawing program on a 48 x 48 grid,
// drawn antialiased with cairo on the controls' light grey and scaled by the loader to the
// button size in use.
//
// Commands, separated by ';' (coordinates on the 48 grid, y downwards):
//   c X          colour: k black, d dark grey, m grey, l light grey, w white, r red, g green,
//                b blue, y yellow, o orange, n cyan, p purple, s skin, u pale blue
//   w N          line width
//   h            dashes on or off
//   l x y ...    open polyline          s x y ...   closed outline     z x y ...   filled shape
//   r x y w h    rectangle outline      f x y w h   filled rectangle
//   o x y r      circle outline         d x y r     filled disc
//   e x y rx ry  ellipse outline        E x y rx ry filled ellipse
//   a x y x y    arrow (head at the second point)
//   q x y cx cy x y   curve through a control point
//   t N text     text of size N centred in the square
//   T x y N text text centred at x, y
//   g x y w h    grey ramp from black (left) to white (right)
//   v x y w h    hue ramp
#include "controls/interface_bitmaps.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/address_space.h"

namespace
{

// One table entry, pairing a bitmap's file name with its drawing program. Both pointers refer to
// string literals, so entries need no clean-up and the pointers stay valid for the whole run.
struct glyph
{
    // File name with its .bmp extension. It is the lookup key, compared without regard to case,
    // and also the name under which the bitmap is written out.
    const char16_t *name;
    // Commands separated by ';', run from left to right, so later shapes cover earlier ones. Text
    // is passed to cairo, which expects UTF-8, and it cannot contain a ';' because the program is
    // split there first.
    const char *program;
};

// Shared pieces.
#define FOLDER "c o;z 6 14 18 14 22 18 42 18 42 38 6 38;c k;w 2;s 6 14 18 14 22 18 42 18 42 38 6 38"
// The pieces are joined by the compiler as adjacent string literals and carry no ';' at either
// end, so the entry using one must supply the separator. Colour and line width set inside a piece
// stay in force for whatever follows it; this one leaves dark grey and width 3.
#define BRUSH_HANDLE "c d;w 3;l 40 8 26 22"
// In each bar, y and height add up to 40 (14 + 26 for the tallest), so all of them stand on the
// line at y 40. Keep that sum when changing a bar. The piece leaves dark grey and width 2, so
// entries that add markers set their own colour.
#define HIST                                                                                                           \
    "c k;f 6 36 4 4;f 10 30 4 10;f 14 20 4 20;f 18 14 4 26;f 22 18 4 22;f 26 26 4 14;f 30 22 4 18;f 34 30 4 10;f 38 "  \
    "34 4 6;c d;w 2;l 4 40 44 40"
// The second h switches the dashes off again. Without it, whatever an entry draws after the frame
// would be dashed too. Black and width 2 remain set.
#define MASK_FRAME "c w;f 8 8 32 32;c k;w 2;h;r 8 8 32 32;h"
// The white shape comes first and its outline second, with the same points, so the stroke covers
// the edge of the fill. The last line draws the folded corner. Black and width 2 remain set.
#define PAGE "c w;z 10 5 32 5 39 12 39 43 10 43;c k;w 2;s 10 5 32 5 39 12 39 43 10 43;l 32 5 32 12 39 12"
// The frame is drawn last so that it covers the edges of the sky and the hills. Black and width 2
// remain set, and the marks that entries add go on top of the picture.
#define IMAGE_PICT "c u;f 7 10 34 28;c g;z 7 38 17 24 25 32 31 26 41 38;c y;d 33 17 4;c k;w 2;r 7 10 34 28"
// Ends with width 5 for the handle, which is why the entries that add a plus or minus in the lens
// set a thinner width first. The lens is centred at 20, 20, and those marks are centred there too.
#define MAGNIFIER "c w;d 20 20 11;c k;w 3;o 20 20 11;w 5;l 28 28 41 41"
// The curve runs from the lower left corner of the box at 6, 42 to the upper right at 42, 6, since
// y grows downwards. Blue and width 3 remain set.
#define CURVE "c k;w 2;r 6 6 36 36;c b;w 3;q 6 42 16 8 42 6"

// Each program starts from the state set by draw_interface_bitmap: black, line width 2, no dashes.
// That is why "t 30 1" needs no colour. Nothing carries over from one entry to the next. A usual
// pattern is fill, then outline: "c r;d 24 24 15;c k;w 2;o 24 24 15" paints a red disc and then a
// black ring on its edge. A new entry needs no other change, as the count comes from the table's
// size.
const glyph glyphs[] = {
    {u"1.bmp", "t 30 1"},
    {u"2.bmp", "t 30 2"},
    {u"3.bmp", "t 30 3"},
    {u"4.bmp", "t 30 4"},
    {u"8.bmp", "t 30 8"},
    {u"16.bmp", "t 26 16"},
    {u"A.bmp", "t 30 A"},
    {u"B.bmp", "t 30 B"},
    {u"C.bmp", "t 30 C"},
    {u"H.bmp", "t 30 H"},
    {u"L.bmp", "t 30 L"},
    {u"R.bmp", "c r;t 30 R"},
    {u"S.bmp", "t 30 S"},
    {u"HS.bmp", "t 22 HS"},
    {u"HSV.bmp", "t 17 HSV"},
    {u"HS Hist.bmp", "T 24 14 16 HS;" HIST},
    {u"A Minus B.bmp", "t 17 A-B"},
    {u"B Minus A.bmp", "t 17 B-A"},
    {u"Delta.bmp", "c k;w 3;s 24 8 42 40 6 40"},
    {u"Gamma.bmp", "t 32 γ"},
    {u"Red.bmp", "c r;d 24 24 15;c k;w 2;o 24 24 15"},
    {u"Green.bmp", "c g;d 24 24 15;c k;w 2;o 24 24 15"},
    {u"Blue.bmp", "c b;d 24 24 15;c k;w 2;o 24 24 15"},
    {u"Black.bmp", "c k;d 24 24 15"},
    {u"White.bmp", "c w;d 24 24 15;c k;w 2;o 24 24 15"},
    {u"Color.bmp", "c r;d 18 18 10;c g;d 30 18 10;c b;d 24 29 10"},
    {u"All Channels.bmp", "c r;d 18 18 10;c g;d 30 18 10;c b;d 24 29 10;c k;w 2;o 18 18 10;o 30 18 10;o 24 29 10"},
    {u"Any Channel.bmp", "c r;d 12 24 7;c g;d 24 24 7;c b;d 36 24 7"},
    {u"All Black.bmp", "c k;f 8 8 32 32"},
    {u"All White.bmp", "c w;f 8 8 32 32;c k;w 2;r 8 8 32 32"},
    {u"All Gray.bmp", "c m;f 8 8 32 32;c k;w 2;r 8 8 32 32"},
    {u"Red Hexagon.bmp", "c r;z 24 6 40 15 40 33 24 42 8 33 8 15;c k;w 2;s 24 6 40 15 40 33 24 42 8 33 8 15"},
    {u"Green Hexagon.bmp", "c g;z 24 6 40 15 40 33 24 42 8 33 8 15;c k;w 2;s 24 6 40 15 40 33 24 42 8 33 8 15"},
    {u"Blue Hexagon.bmp", "c b;z 24 6 40 15 40 33 24 42 8 33 8 15;c k;w 2;s 24 6 40 15 40 33 24 42 8 33 8 15"},
    {u"White Hexagon.bmp", "c w;z 24 6 40 15 40 33 24 42 8 33 8 15;c k;w 2;s 24 6 40 15 40 33 24 42 8 33 8 15"},
    {u"Primary.bmp", "c k;d 24 24 12;c w;d 24 24 5"},
    {u"Secondary.bmp", "c k;w 3;o 24 24 12;d 24 24 4"},
    {u"Hue Diff.bmp", "v 6 10 36 12;c k;w 2;r 6 10 36 12;a 14 36 34 36"},
    {u"Stack By Hue.bmp", "v 8 6 32 8;v 8 20 32 8;v 8 34 32 8"},
    {u"Selective Color.bmp", "c r;d 16 16 8;c g;d 32 16 8;c b;d 16 32 8;c y;d 32 32 8;c k;w 2;o 32 32 10"},
    {u"Palette.bmp",
     "c s;E 24 24 18 15;c k;w 2;e 24 24 18 15;c r;d 15 18 4;c g;d 24 14 4;c b;d 33 18 4;c y;d 34 28 4;c l;d 20 31 5"},

    {u"Down Arrow.bmp", "c k;z 10 17 38 17 24 33"},
    {u"Up Down.bmp", "c k;z 12 20 36 20 24 6;z 12 28 36 28 24 42"},
    {u"Up.bmp", "c k;z 8 32 40 32 24 12"},
    {u"Down.bmp", "c k;z 8 16 40 16 24 36"},
    {u"Left.bmp", "c k;z 32 8 32 40 12 24"},
    {u"Right.bmp", "c k;z 16 8 16 40 36 24"},
    {u"Prev.bmp", "c k;z 30 10 30 38 12 24;f 32 10 4 28"},
    {u"Next.bmp", "c k;z 18 10 18 38 36 24;f 12 10 4 28"},
    {u"Step.bmp", "c k;z 14 10 14 38 30 24;f 32 10 4 28"},
    {u"Undo.bmp", "c b;w 4;q 38 36 40 14 20 14;z 22 6 22 22 10 14"},
    {u"Redo.bmp", "c b;w 4;q 10 36 8 14 28 14;z 26 6 26 22 38 14"},
    {u"Rotate.bmp", "c b;w 4;q 12 30 10 10 30 10;q 30 10 42 14 38 30;z 32 30 44 30 38 40"},
    {u"Rotate 90 CW.bmp", "c m;f 14 18 22 22;c b;w 4;q 10 20 10 8 26 8;z 26 2 26 14 34 8"},
    {u"Rotate 90 CCW.bmp", "c m;f 12 18 22 22;c b;w 4;q 38 20 38 8 22 8;z 22 2 22 14 14 8"},
    {u"Reflect Horizontal.bmp", "c k;z 20 8 20 40 6 40;c m;z 28 8 28 40 42 40;c b;w 2;h;l 24 4 24 44"},
    {u"Reflect Vertical.bmp", "c k;z 8 20 40 20 40 6;c m;z 8 28 40 28 40 42;c b;w 2;h;l 4 24 44 24"},
    {u"Mirror.bmp", "c k;z 20 12 20 36 8 24;c m;z 28 12 28 36 40 24;c b;w 2;l 24 6 24 42"},
    {u"Arrow Straight.bmp", "c k;w 3;a 8 40 40 8"},
    {u"Arrow Curved.bmp", "c k;w 3;q 8 40 10 10 38 10;z 34 4 34 16 44 10"},
    {u"Arrowhead None.bmp", "c k;w 4;l 6 24 42 24"},
    {u"Arrowhead Normal.bmp", "c k;w 4;l 6 24 30 24;z 28 14 44 24 28 34"},
    {u"Arrowhead Sharp.bmp", "c k;w 4;l 6 24 30 24;z 22 16 44 24 22 32 28 24"},
    {u"Arrowhead Blunt.bmp", "c k;w 4;l 6 24 32 24;z 32 14 40 14 40 34 32 34"},
    {u"Arrowhead Begin.bmp", "c k;w 4;l 18 24 42 24;z 20 14 4 24 20 34"},
    {u"Arrowhead End.bmp", "c k;w 4;l 6 24 30 24;z 28 14 44 24 28 34"},
    {u"Arrowhead Both.bmp", "c k;w 4;l 16 24 32 24;z 18 14 4 24 18 34;z 30 14 44 24 30 34"},
    {u"Plus.bmp", "c k;f 20 8 8 32;f 8 20 32 8"},
    {u"Minus.bmp", "c k;f 8 20 32 8"},
    {u"Close.bmp", "c k;w 5;l 12 12 36 36;l 36 12 12 36"},
    {u"On.bmp", "c g;d 24 24 13;c k;w 2;o 24 24 13"},
    {u"Off.bmp", "c m;d 24 24 13;c k;w 2;o 24 24 13"},
    {u"Help.bmp", "c b;t 32 ?"},
    {u"Info.bmp", "c b;d 24 24 16;c w;t 24 i"},

    {u"Run.bmp", "c m;z 14 8 14 40 38 24;c d;w 2;s 14 8 14 40 38 24"},
    {u"Run Active.bmp", "c g;z 14 8 14 40 38 24;c k;w 2;s 14 8 14 40 38 24"},
    {u"Auto Recalc.bmp", "c g;z 10 14 10 34 22 24;c b;w 3;q 28 34 46 24 28 14;z 28 8 28 20 22 14"},
    {u"Busy.bmp", "c y;z 12 6 36 6 24 24;z 12 42 36 42 24 24;c k;w 2;s 12 6 36 6 24 24;s 12 42 36 42 24 24"},
    {u"Settings.bmp",
     "c d;d 24 24 14;c l;d 24 24 6;c d;w 6;l 24 4 24 44;l 4 24 44 24;l 10 10 38 38;l 38 10 10 38;c l;d 24 24 6"},
    {u"Edit.bmp", "c y;z 10 34 32 12 38 18 16 40;c k;w 2;s 10 34 32 12 38 18 16 40;z 10 34 16 40 7 43"},
    {u"Rename.bmp", "c w;f 6 14 36 20;c k;w 2;r 6 14 36 20;T 20 24 14 ab;l 34 10 34 38"},
    {u"Open.bmp", FOLDER ";c k;w 3;a 30 34 30 22"},
    {u"Folder.bmp", FOLDER},
    {u"Folder Plus.bmp", FOLDER ";c g;f 30 24 4 12;f 26 28 12 4"},
    {u"Save.bmp", "c b;f 8 8 32 32;c w;f 14 8 20 12;c l;f 14 26 20 14;c k;w 2;r 8 8 32 32"},
    {u"Saved.bmp", "c b;f 8 8 32 32;c w;f 14 8 20 12;c g;w 4;l 16 32 22 38 34 24;c k;w 2;r 8 8 32 32"},
    {u"Modified.bmp", "c b;f 8 8 32 32;c w;f 14 8 20 12;c r;d 34 34 7;c k;w 2;r 8 8 32 32"},
    {u"Print.bmp", "c w;f 14 6 20 14;c d;f 6 18 36 16;c w;f 14 28 20 14;c k;w 2;r 14 28 20 14;r 14 6 20 12"},
    {u"Copy.bmp", PAGE ";c w;f 4 14 22 28;c k;w 2;r 4 14 22 28"},
    {u"Copy1.bmp", "c w;f 8 10 22 28;c k;w 2;r 8 10 22 28;T 34 32 20 1"},
    {u"Paste.bmp", "c o;f 8 8 26 34;c w;f 20 18 20 24;c k;w 2;r 8 8 26 34;r 20 18 20 24;f 15 5 12 6"},
    {u"Trash.bmp", "c d;f 10 12 28 4;f 20 8 8 4;c m;z 12 18 36 18 34 42 14 42;c k;w 2;s 12 18 36 18 34 42 14 42;l 20 "
                   "22 20 38;l 28 22 28 38"},
    {u"Snip.bmp", "c k;w 3;o 14 34 6;o 34 34 6;l 18 30 34 8;l 30 30 14 8"},
    {u"Insert Snippet.bmp", PAGE ";c g;f 22 20 4 16;f 16 26 16 4"},
    {u"File List.bmp", PAGE ";c k;w 2;l 15 16 34 16;l 15 22 34 22;l 15 28 34 28;l 15 34 34 34"},
    {u"Favorites.bmp", "c y;z 24 5 29 18 43 18 32 27 36 41 24 33 12 41 16 27 5 18 19 18;c k;w 2;s 24 5 29 18 43 18 32 "
                       "27 36 41 24 33 12 41 16 27 5 18 19 18"},
    {u"Sort.bmp", "c k;w 3;a 14 8 14 40;T 32 16 14 A;T 32 34 14 Z"},
    {u"Single Batch.bmp", PAGE ";c g;z 18 16 18 32 30 24"},
    {u"Multiple Batch.bmp",
     "c w;f 14 4 26 32;c k;w 2;r 14 4 26 32;c w;f 8 12 26 32;c k;r 8 12 26 32;c g;z 16 20 16 36 28 28"},
    {u"Image.bmp", IMAGE_PICT},
    {u"Input.bmp", IMAGE_PICT ";c k;w 3;a 2 24 14 24"},
    {u"Reference.bmp", IMAGE_PICT ";c r;w 2;o 24 24 6;l 24 14 24 34;l 14 24 34 24"},
    {u"Frame.bmp", "c d;f 4 4 40 40;c u;f 12 12 24 24"},
    {u"Card.bmp", "c w;f 6 12 36 24;c k;w 2;r 6 12 36 24;f 10 16 10 10;l 24 18 38 18;l 24 24 38 24;l 10 30 38 30"},
    {u"Wall.bmp", "c o;f 4 8 40 32;c l;w 2;l 4 16 44 16;l 4 24 44 24;l 4 32 44 32;l 16 8 16 16;l 32 8 32 16;l 24 16 24 "
                  "24;l 10 24 10 32;l 38 24 38 32;l 24 32 24 40;c k;r 4 8 40 32"},
    {u"Curtain.bmp", "c r;z 4 4 20 4 14 44 4 44;z 44 4 28 4 34 44 44 44;c k;w 2;l 2 4 46 4"},
    {u"Touch.bmp",
     "c s;z 18 44 18 14 24 10 28 14 28 26 40 30 38 44;c k;w 2;s 18 44 18 14 24 10 28 14 28 26 40 30 38 44"},
    {u"Speck.bmp", "c k;d 14 16 2;d 30 12 3;d 22 28 2;d 36 32 2;d 12 36 3;d 28 40 2"},
    {u"Halo Map.bmp", "c w;d 24 24 16;c m;d 24 24 11;c k;d 24 24 7"},
    {u"Drop Shadow.bmp", "c d;f 14 14 28 28;c w;f 8 8 28 28;c k;w 2;r 8 8 28 28"},
    {u"Text.bmp", "t 32 T"},
    {u"Bold.bmp", "t 32 B"},
    {u"Italic.bmp", "c k;w 4;l 30 8 18 40;l 22 8 38 8;l 10 40 26 40"},
    {u"Text Left.bmp", "c k;f 8 10 32 4;f 8 18 20 4;f 8 26 32 4;f 8 34 20 4"},
    {u"Text Center.bmp", "c k;f 8 10 32 4;f 14 18 20 4;f 8 26 32 4;f 14 34 20 4"},
    {u"Text Right.bmp", "c k;f 8 10 32 4;f 20 18 20 4;f 8 26 32 4;f 20 34 20 4"},
    {u"Align Left.bmp", "c k;f 6 6 4 36;c b;f 12 12 24 8;f 12 28 16 8"},
    {u"Auto Align.bmp", "c m;f 8 8 22 22;c b;f 18 18 22 22;c k;w 2;r 18 18 22 22;h;r 8 8 22 22"},
    {u"Move to Front.bmp", "c m;f 6 6 22 22;c b;f 18 18 24 24;c k;w 2;r 18 18 24 24"},
    {u"Move to Back.bmp", "c b;f 6 6 22 22;c m;f 18 18 24 24;c k;w 2;r 18 18 24 24"},
    {u"Move All.bmp", "c k;w 3;a 24 24 24 4;a 24 24 24 44;a 24 24 4 24;a 24 24 44 24"},
    {u"Move Single.bmp", "c k;d 24 24 5;w 3;a 24 24 40 8"},
    {u"Arrow Straight.bmp", "c k;w 3;l 6 40 18 14;l 18 14 30 34;l 30 34 42 8"},
    {u"Arrow Curved.bmp", "c k;w 3;q 6 40 24 -10 42 40"},
    {u"Arrowhead None.bmp", "c k;w 4;l 6 24 42 24"},
    {u"Arrowhead End.bmp", "c k;w 4;l 6 24 30 24;z 44 24 28 14 28 34"},
    {u"Arrowhead Begin.bmp", "c k;w 4;l 18 24 42 24;z 4 24 20 14 20 34"},
    {u"Arrowhead Both.bmp", "c k;w 4;l 18 24 30 24;z 4 24 20 14 20 34;z 44 24 28 14 28 34"},
    {u"Arrowhead Normal.bmp", "c k;w 4;l 6 24 26 24;z 42 24 24 10 24 38"},
    {u"Arrowhead Sharp.bmp", "c k;w 4;l 6 24 30 24;z 42 24 20 8 28 24 20 40"},
    {u"Arrowhead Blunt.bmp", "c k;w 4;l 6 24 30 24;z 42 24 30 12 30 36"},
    {u"Snap 45.bmp", "c k;w 3;l 6 42 42 42;l 6 42 36 12;c b;w 2;q 26 42 26 32 20 28"},
    {u"Grid.bmp", "c w;f 6 6 36 36;c k;w 2;r 6 6 36 36;l 18 6 18 42;l 30 6 30 42;l 6 18 42 18;l 6 30 42 30"},
    {u"Accumulate.bmp", "c b;f 8 30 8 10;f 20 20 8 20;f 32 10 8 30;c k;w 2;l 6 40 42 40"},
    {u"Don't Accumulate.bmp", "c b;f 8 30 8 10;f 20 30 8 10;f 32 30 8 10;c k;w 2;l 6 40 42 40"},
    {u"Scroll.bmp", "c s;z 14 42 14 18 20 14 24 18 24 10 30 10 30 18 36 18 36 42;c k;w 2;s 14 42 14 18 20 14 24 18 24 "
                    "10 30 10 30 18 36 18 36 42"},
    {u"Synchronized Scrolling.bmp",
     "c w;f 4 10 18 28;f 26 10 18 28;c k;w 2;r 4 10 18 28;r 26 10 18 28;a 13 34 13 16;a 35 34 35 16"},
    {u"Blink.bmp", "c w;E 24 24 18 10;c k;w 2;e 24 24 18 10;d 24 24 6"},
    {u"Preferences Border.bmp", "c d;f 6 6 36 36;c l;f 12 12 24 24"},
    {u"Black Border.bmp", "c k;f 6 6 36 36;c u;f 12 12 24 24"},
    {u"White Border.bmp", "c w;f 6 6 36 36;c u;f 12 12 24 24;c k;w 1;r 6 6 36 36"},
    {u"No Border.bmp", "c u;f 10 10 28 28;c r;w 3;l 6 42 42 6"},
    {u"Inner Mat.bmp", "c w;f 4 4 40 40;c m;f 12 12 24 24;c u;f 16 16 16 16"},
    {u"Outer Mat.bmp", "c m;f 4 4 40 40;c w;f 10 10 28 28;c u;f 16 16 16 16"},

    {u"Zoom In.bmp", MAGNIFIER ";c k;w 3;l 14 20 26 20;l 20 14 20 26"},
    {u"Zoom Out.bmp", MAGNIFIER ";c k;w 3;l 14 20 26 20"},
    {u"Zoom 1 to 1.bmp", "t 22 1:1"},
    {u"Zoom In and Resize.bmp", MAGNIFIER ";c k;w 3;l 14 20 26 20;l 20 14 20 26;w 2;r 2 2 44 44"},
    {u"Fit.bmp", "c k;w 3;a 18 18 6 6;a 30 18 42 6;a 18 30 6 42;a 30 30 42 42"},
    {u"Original Size.bmp", "c w;f 10 10 28 28;c k;w 2;r 10 10 28 28;T 24 24 14 1:1"},
    {u"Magnifier.bmp", MAGNIFIER},
    {u"Measure.bmp",
     "c y;z 4 32 32 4 44 16 16 44;c k;w 2;s 4 32 32 4 44 16 16 44;l 12 24 16 28;l 18 18 22 22;l 24 12 28 16"},
    {u"Probe.bmp", "c k;w 2;o 24 24 12;l 24 4 24 18;l 24 30 24 44;l 4 24 18 24;l 30 24 44 24"},
    {u"Readout.bmp", "c w;f 4 12 40 24;c k;w 2;r 4 12 40 24;T 24 24 14 128"},
    {u"Eraser.bmp", "c p;z 6 30 26 10 40 24 20 44;c w;z 6 30 14 22 28 36 20 44;c k;w 2;s 6 30 26 10 40 24 20 44"},
    {u"Round Brush.bmp", "c k;d 24 24 14"},
    {u"Square Brush.bmp", "c k;f 10 10 28 28"},
    {u"Diamond Brush.bmp", "c k;z 24 6 42 24 24 42 6 24"},
    {u"Solid.bmp", "c k;w 4;l 6 24 42 24"},
    {u"Broken Line.bmp", "c k;w 4;h;l 6 24 42 24"},
    {u"Double.bmp", "c k;w 3;l 6 18 42 18;l 6 30 42 30"},
    {u"Spline.bmp", "c k;w 3;q 6 38 24 -6 42 38;c r;d 6 38 3;d 42 38 3;d 24 16 3"},
    {u"Linear Gradient.bmp", "g 6 6 36 36;c k;w 2;r 6 6 36 36"},
    {u"Oval Gradient.bmp", "c k;d 24 24 18;c d;d 24 24 14;c m;d 24 24 10;c l;d 24 24 6;c w;d 24 24 3"},
    {u"Expand Crop Box.bmp", "c k;w 2;h;r 14 14 20 20;h;w 3;a 14 14 4 4;a 34 34 44 44"},
    {u"No Crop.bmp", "c k;w 3;l 14 4 14 34 44 34;l 4 14 34 14 34 44;c r;l 6 42 42 6"},
    {u"Auto Split.bmp", "c u;f 6 8 36 32;c k;w 2;r 6 8 36 32;h;l 24 4 24 44"},
    {u"Horizontal Split.bmp", "c u;f 6 6 36 36;c k;w 2;r 6 6 36 36;w 3;l 6 24 42 24"},
    {u"Vertical Split.bmp", "c u;f 6 6 36 36;c k;w 2;r 6 6 36 36;w 3;l 24 6 24 42"},
    {u"Horizontal.bmp", "c k;w 4;a 6 24 42 24"},
    {u"Vertical.bmp", "c k;w 4;a 24 6 24 42"},
    {u"HStretch.bmp", "c k;w 3;a 24 24 4 24;a 24 24 44 24;l 4 12 4 36;l 44 12 44 36"},
    {u"VStretch.bmp", "c k;w 3;a 24 24 24 4;a 24 24 24 44;l 12 4 36 4;l 12 44 36 44"},
    {u"Left Half.bmp", "c u;f 6 6 18 36;c k;w 2;r 6 6 36 36"},
    {u"Right Half.bmp", "c u;f 24 6 18 36;c k;w 2;r 6 6 36 36"},
    {u"Top Half.bmp", "c u;f 6 6 36 18;c k;w 2;r 6 6 36 36"},
    {u"Bottom Half.bmp", "c u;f 6 24 36 18;c k;w 2;r 6 6 36 36"},
    {u"Before and After.bmp", "c d;f 6 10 18 28;c u;f 24 10 18 28;c k;w 2;r 6 10 36 28"},
    {u"After.bmp", "c u;f 6 10 36 28;c k;w 2;r 6 10 36 28;c g;w 4;l 14 24 20 30 34 16"},

    {u"Histogram.bmp", HIST},
    {u"Show Histogram.bmp", HIST},
    {u"Histogram Only.bmp", HIST},
    {u"Histogram Plus Selection.bmp", HIST ";c r;w 2;l 16 6 16 40;l 32 6 32 40"},
    {u"Display Histogram Only.bmp", HIST},
    {u"Display Histogram and Selection.bmp", HIST ";c r;w 2;l 16 6 16 40;l 32 6 32 40"},
    {u"Display Selection Only.bmp", "c r;w 3;l 16 6 16 40;l 32 6 32 40;c k;w 2;l 4 40 44 40"},
    {u"Selection Only.bmp", "c r;w 3;l 16 6 16 40;l 32 6 32 40;c k;w 2;l 4 40 44 40"},
    {u"Display Zones.bmp", "g 4 14 40 20;c k;w 2;r 4 14 40 20;l 12 14 12 34;l 20 14 20 34;l 28 14 28 34;l 36 14 36 34"},
    {u"Display Masks.bmp", MASK_FRAME ";c r;d 24 24 8"},
    {u"Expand Histogram.bmp", HIST ";c r;w 3;a 24 10 6 10;a 24 10 42 10"},
    {u"No Expansion.bmp", "c k;f 10 30 6 10;f 18 24 6 16;f 26 28 6 12;f 34 34 6 6;w 2;l 6 40 42 40"},
    {u"Medium Expansion.bmp", "c k;f 10 20 6 20;f 18 12 6 28;f 26 16 6 24;f 34 28 6 12;w 2;l 6 40 42 40"},
    {u"High Expansion.bmp", "c k;f 10 10 6 30;f 18 4 6 36;f 26 8 6 32;f 34 18 6 22;w 2;l 6 40 42 40"},
    {u"Waveform.bmp", "c d;f 4 6 40 36;c g;w 2;l 6 30 12 22 18 26 24 14 30 20 36 12 42 18;c w;l 6 36 12 30 18 34 24 24 "
                      "30 28 36 22 42 26"},
    {u"Show Clipped Highlights.bmp", "g 4 16 40 16;c r;f 36 16 8 16;c k;w 2;r 4 16 40 16"},
    {u"Show Clipped Shadows.bmp", "g 4 16 40 16;c b;f 4 16 8 16;c k;w 2;r 4 16 40 16"},
    {u"In Bounds.bmp", "c k;w 2;r 8 8 32 32;c g;d 24 24 7"},
    {u"Not In Bounds.bmp", "c k;w 2;r 8 8 32 32;c r;d 42 42 5"},
    {u"Auto Black.bmp", "g 4 20 40 8;c k;z 4 30 12 30 8 40;w 1;r 4 20 40 8"},
    {u"Auto Black Full.bmp", "g 4 20 40 8;c k;z 4 30 12 30 8 40;f 4 8 8 8;w 1;r 4 20 40 8"},
    {u"No Auto Black.bmp", "g 4 20 40 8;c k;w 1;r 4 20 40 8;c r;w 3;l 4 36 14 46;l 14 36 4 46"},
    {u"Auto White.bmp", "g 4 20 40 8;c w;z 36 30 44 30 40 40;c k;w 1;s 36 30 44 30 40 40;r 4 20 40 8"},
    {u"Auto White Full.bmp",
     "g 4 20 40 8;c w;z 36 30 44 30 40 40;f 36 8 8 8;c k;w 1;s 36 30 44 30 40 40;r 36 8 8 8;r 4 20 40 8"},
    {u"No Auto White.bmp", "g 4 20 40 8;c k;w 1;r 4 20 40 8;c r;w 3;l 34 36 44 46;l 44 36 34 46"},
    {u"Invert.bmp", "c k;d 24 24 16;c w;z 24 8 24 40 30 38 36 34 39 28 40 24 39 20 36 14 30 10"},
    {u"Filter.bmp", "c n;z 6 8 42 8 28 24 28 40 20 44 20 24;c k;w 2;s 6 8 42 8 28 24 28 40 20 44 20 24"},
    {u"Median.bmp", "c k;w 2;r 6 6 36 36;l 18 6 18 42;l 30 6 30 42;l 6 18 42 18;l 6 30 42 30;c r;f 19 19 11 11"},
    {u"Sharpen.bmp", "c k;z 24 4 34 44 14 44"},
    {u"Refine.bmp", "c k;w 2;r 6 6 36 36;c b;f 8 8 8 8;f 24 8 8 8;f 16 16 8 8;f 32 16 8 8;f 8 24 8 8;f 24 24 8 8;f 16 "
                    "32 8 8;f 32 32 8 8"},
    {u"Adjust.bmp", "c k;w 2;l 10 6 10 42;l 24 6 24 42;l 38 6 38 42;c m;f 6 26 8 6;f 20 12 8 6;f 34 32 8 6;c k;r 6 26 "
                    "8 6;r 20 12 8 6;r 34 32 8 6"},
    {u"Monitor Curves.bmp",
     "c d;f 4 6 40 28;c w;f 8 10 32 20;c d;f 18 34 12 4;f 12 38 24 4;c b;w 2;q 8 30 16 10 40 10"},
    {u"Enable Proofing.bmp",
     "c d;f 4 6 40 28;c w;f 8 10 32 20;c d;f 18 34 12 4;f 12 38 24 4;c g;w 3;l 14 20 20 26 32 14"},
    {u"Enable Proofing Down.bmp",
     "c d;f 4 6 40 28;c u;f 8 10 32 20;c d;f 18 34 12 4;f 12 38 24 4;c g;w 3;l 14 20 20 26 32 14"},
    {u"Enable Gamut Alarm.bmp", "c y;z 24 4 44 40 4 40;c k;w 2;s 24 4 44 40 4 40;f 22 16 4 12;f 22 32 4 4"},
    {u"Enable Gamut Alarm Down.bmp", "c o;z 24 4 44 40 4 40;c k;w 2;s 24 4 44 40 4 40;f 22 16 4 12;f 22 32 4 4"},
    {u"Masked Curve.bmp", MASK_FRAME ";c b;w 3;q 8 40 18 10 40 8"},
    {u"Unmasked Curve.bmp", CURVE},

    {u"Mask.bmp", MASK_FRAME},
    {u"Mask Only.bmp", "c k;f 6 6 36 36;c w;d 24 24 10"},
    {u"Mask Add.bmp", MASK_FRAME ";c g;f 20 12 8 24;f 12 20 24 8"},
    {u"Mask Subtract.bmp", MASK_FRAME ";c r;f 12 20 24 8"},
    {u"Subtract.bmp", "c k;f 8 20 32 8"},
    {u"Mask Invert.bmp", "c k;f 6 6 18 36;c w;f 24 6 18 36;c k;w 2;r 6 6 36 36"},
    {u"Mask Overlap.bmp", "c u;d 18 24 12;c p;d 30 24 12;c b;E 24 24 6 9"},
    {u"Mask Separate.bmp", "c u;d 14 24 9;c p;d 34 24 9"},
    {u"Mask Blur.bmp", "c k;d 24 24 14;c d;d 24 24 11;c m;d 24 24 8;c l;d 24 24 5"},
    {u"Mask Feather.bmp", "c d;w 3;q 10 40 16 14 38 8;w 1;l 14 32 8 26;l 18 24 10 18;l 22 18 16 10;l 20 32 28 30;l 24 "
                          "24 32 22;l 28 18 36 14"},
    {u"Mask Curve.bmp", MASK_FRAME ";c b;w 3;q 8 40 20 4 40 8"},
    {u"Mask Flood Fill.bmp",
     "c w;z 8 20 24 8 38 22 22 36;c k;w 2;s 8 20 24 8 38 22 22 36;c b;z 36 30 40 38 38 42 34 42 32 38"},
    {u"Mask Lasso.bmp", "c k;w 2;h;q 6 20 24 -4 42 20;q 42 20 30 40 18 30;h;l 18 30 14 42"},
    {u"Mask Oval.bmp", "c k;w 2;h;e 24 24 18 12"},
    {u"Mask Rectangle.bmp", "c k;w 2;h;r 6 12 36 24"},
    {u"Mask Polygon.bmp", "c k;w 2;h;s 8 36 14 8 40 14 34 40"},
    {u"Mask Spline.bmp", "c k;w 2;h;q 6 38 24 -6 42 38;h;c r;d 6 38 3;d 42 38 3"},
    {u"Mask Paint.bmp", "c b;d 16 34 8;" BRUSH_HANDLE},
    {u"Mask Range.bmp", "g 4 16 40 16;c k;w 2;r 4 16 40 16;c r;w 3;l 16 10 16 38;l 32 10 32 38"},
    {u"Mask Texture.bmp", "c k;d 10 10 3;d 24 10 3;d 38 10 3;d 17 24 3;d 31 24 3;d 10 38 3;d 24 38 3;d 38 38 3"},
    {u"Mask 0% Opaque.bmp", "c u;f 6 6 36 36;c k;w 2;r 6 6 36 36"},
    {u"Mask 25% Opaque.bmp", "c u;f 6 6 36 36;c p;f 6 33 36 9;c k;w 2;r 6 6 36 36"},
    {u"Mask 50% Opaque.bmp", "c u;f 6 6 36 36;c p;f 6 24 36 18;c k;w 2;r 6 6 36 36"},
    {u"Mask 75% Opaque.bmp", "c u;f 6 6 36 36;c p;f 6 15 36 27;c k;w 2;r 6 6 36 36"},
    {u"Mask 100% Opaque.bmp", "c p;f 6 6 36 36;c k;w 2;r 6 6 36 36"},
    {u"Overlay.bmp", "c u;f 6 6 28 28;c p;f 14 14 28 28;c k;w 2;r 14 14 28 28"},

    {u"Browser.bmp", "c w;f 4 6 40 36;c k;w 2;r 4 6 40 36;c u;f 9 11 12 10;f 27 11 12 10;f 9 27 12 10;f 27 27 12 10"},
    {u"Browser and Image.bmp", "c w;f 4 6 16 36;c u;f 22 6 22 36;c k;w 2;r 4 6 16 36;r 22 6 22 36"},
    {u"Separate Image and Browser.bmp", "c w;f 2 10 16 28;c u;f 24 10 22 28;c k;w 2;r 2 10 16 28;r 24 10 22 28"},
    {u"Horizontal Layout.bmp", "c w;f 4 8 18 32;f 26 8 18 32;c k;w 2;r 4 8 18 32;r 26 8 18 32"},
    {u"Vertical Layout.bmp", "c w;f 8 4 32 18;f 8 26 32 18;c k;w 2;r 8 4 32 18;r 8 26 32 18"},
    {u"Collapse.bmp", "c k;z 8 14 40 14 24 30"},
    {u"Collapse Thumbnails.bmp", "c u;f 6 6 14 14;f 28 6 14 14;c k;w 2;r 6 6 14 14;r 28 6 14 14;z 14 28 34 28 24 40"},
    {u"Select All.bmp", "c k;w 2;h;r 4 4 40 40;h;c u;f 10 10 12 12;f 26 10 12 12;f 10 26 12 12;f 26 26 12 12"},
    {u"Select Single.bmp", "c m;f 10 10 12 12;f 26 26 12 12;c u;f 26 10 12 12;c k;w 2;r 26 10 12 12;c m;f 10 26 12 12"},
    {u"Select Branch.bmp",
     "c k;w 2;l 24 12 24 22 12 22 12 32;l 24 22 36 22 36 32;c u;f 18 4 12 10;f 6 32 12 10;f 30 32 12 10"},
    {u"Select Upstream.bmp", "c u;f 18 4 12 10;c m;f 18 34 12 10;c k;w 3;a 24 32 24 16"},
    {u"Select Downstream.bmp", "c m;f 18 4 12 10;c u;f 18 34 12 10;c k;w 3;a 24 16 24 32"},
    {u"Selected.bmp", "c u;f 8 8 32 32;c b;w 3;r 8 8 32 32"},
};

#undef FOLDER
#undef BRUSH_HANDLE
#undef HIST
#undef MASK_FRAME
#undef PAGE
#undef IMAGE_PICT
#undef MAGNIFIER
#undef CURVE

// Follows the table by itself. It bounds the index in get_interface_bitmap_name and the loop in
// write_missing_interface_bitmaps, and is also what that function returns when it cannot build its
// folder path.
constexpr int glyph_count = (int)(sizeof glyphs / sizeof glyphs[0]);

// Makes the letter's colour the context's source, which fills, strokes and text all use until the
// next change. It replaces a gradient source as well, and the ramp commands rely on that.
void set_colour(cairo_t *cr, char c)
{
    // A letter not listed below keeps these zeros and gives pure black, slightly darker than 'k',
    // whose level is 0.10.
    double r = 0, g = 0, b = 0;
    switch (c)
    {
    case 'k': r = g = b = 0.10; break;
    case 'd': r = g = b = 0.33; break;
    // About level 140 of 255, darker than the 192 background, so shapes in it stand out as a
    // shade.
    case 'm': r = g = b = 0.55; break;
    // About level 222 of 255, lighter than the 192 background, so shapes in it still show.
    case 'l': r = g = b = 0.87; break;
    case 'w': r = g = b = 1.0; break;
    case 'r':
        r = 0.82;
        g = 0.13;
        b = 0.13;
        break;
    case 'g':
        r = 0.10;
        g = 0.58;
        b = 0.18;
        break;
    case 'b':
        r = 0.14;
        g = 0.33;
        b = 0.78;
        break;
    case 'y':
        r = 0.98;
        g = 0.80;
        b = 0.15;
        break;
    case 'o':
        r = 0.93;
        g = 0.58;
        b = 0.18;
        break;
    case 'n':
        r = 0.20;
        g = 0.70;
        b = 0.80;
        break;
    case 'p':
        r = 0.62;
        g = 0.30;
        b = 0.70;
        break;
    case 's':
        r = 0.96;
        g = 0.82;
        b = 0.68;
        break;
    case 'u':
        r = 0.62;
        g = 0.76;
        b = 0.93;
        break;
    default: break;
    }
    cairo_set_source_rgb(cr, r, g, b);
}

// Turns a hue from 0 to 1 into a fully saturated colour. Each channel is a sloped function of the
// hue, cut off at 0 and 1, which gives its flat top and bottom. For h = 1/6, x is 1, so red is |1
// - 3| - 1 = 1, green is 2 - |1 - 2| = 1 and blue is 2 - |1 - 4| = -1, cut to 0: yellow. Both 0
// and 1 give red.
void hue_rgb(double h, double *r, double *g, double *b)
{
    // Spreads the hue over six sections, with red at 0, green at 2 and blue at 4. Within a section
    // only one channel changes.
    const double x = h * 6;
    *r = std::fabs(x - 3) - 1;
    *g = 2 - std::fabs(x - 2);
    *b = 2 - std::fabs(x - 4);
    *r = *r < 0 ? 0 : *r > 1 ? 1 : *r;
    *g = *g < 0 ? 0 : *g > 1 ? 1 : *g;
    *b = *b < 0 ? 0 : *b > 1 ? 1 : *b;
}

// Centres the visible ink of the text on x, y, not its advance width or its baseline, so a single
// letter or digit sits in the middle of the button. The size is in grid units and scales with the
// bitmap like the shapes do.
void draw_text(cairo_t *cr, double x, double y, double size, const std::string &text)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    // The font face and size must be set before this call, because the extents are measured with
    // the font then in force.
    cairo_text_extents(cr, text.c_str(), &e);
    // cairo places text by its baseline origin, and the bearings are the distances from there to
    // the ink's left and top edges, so they are taken off again. With x 24, width 10 and x_bearing
    // 1, the origin is 18 and the ink spans 19 to 29, centred on 24. y_bearing is usually
    // negative, which moves the baseline below the centre.
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point after the last letter. Clearing it keeps the next
    // command from starting with a leftover point.
    cairo_new_path(cr);
}

// Builds one open path from x, y pairs and neither closes nor paints it; the caller decides on
// that. No numbers give an empty path, and a last x without a y is dropped.
void path_points(cairo_t *cr, const std::vector<double> &v)
{
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < v.size(); i += 2)
    {
        if (i == 0)
            cairo_move_to(cr, v[i], v[i + 1]);
        else
            cairo_line_to(cr, v[i], v[i + 1]);
    }
}

// Runs one command, without its ';'. Colour, line width and dash pattern live in the cairo context
// and last until changed. Stroke and fill both clear the path, so each shape starts with an empty
// one. An unknown letter draws nothing and is not reported.
void run_command(cairo_t *cr, const std::string &command, bool *dashed)
{
    // Spaces before the letter are allowed. A blank command, such as the one after a trailing ';',
    // ends here.
    size_t start = command.find_first_not_of(' ');
    if (start == std::string::npos)
        return;
    const char op = command[start];
    // Skips the letter and exactly one separator after it, so "w 3" leaves "3" and a lone "h"
    // leaves an empty string.
    const std::string rest =
        start + 1 < command.size() ? command.substr(start + 2 <= command.size() ? start + 2 : start + 1) : "";
    std::vector<double> v;
    // These three commands do not take plain lists of numbers: a colour has a letter, and the text
    // commands mix numbers with text that may itself be digits. They read rest themselves.
    if (op != 't' && op != 'T' && op != 'c')
    {
        const char *p = rest.c_str();
        char *end;
        // strtod skips leading blanks and moves end past the number it read. When there is nothing
        // more to read, end equals p and the loop stops, so the list ends at the first thing that
        // is not a number.
        for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end))
        {
            v.push_back(x);
            p = end;
        }
    }
    // A missing number reads as 0, so a command that is too short never reads past the list. For
    // example, "f 6 6 36" would get height 0 and fill nothing.
    auto at = [&](size_t i) { return i < v.size() ? v[i] : 0.0; };
    switch (op)
    {
    // A c without a letter falls back to black.
    case 'c': set_colour(cr, rest.empty() ? 'k' : rest[0]); break;
    // The width is in grid units and is scaled with the drawing: "w 2" is 2 pixels at side 48 and
    // 1 pixel at side 24.
    case 'w': cairo_set_line_width(cr, at(0)); break;
    // A toggle, so programs use it in pairs when later shapes must be solid. The state is kept by
    // the caller because it has to last from one command to the next.
    case 'h':
    {
        *dashed = !*dashed;
        const double dash[] = {3.0, 3.0};
        // A count of 0 turns dashing off. When on, dashes and gaps are 3 grid units each. cairo
        // keeps its own copy of the array, so a local one is enough.
        cairo_set_dash(cr, dash, *dashed ? 2 : 0, 0);
        break;
    }
    case 'l':
        path_points(cr, v);
        cairo_stroke(cr);
        break;
    // Closing the path gives the first corner a proper join like the others. Repeating the first
    // point instead would leave two line ends there.
    case 's':
        path_points(cr, v);
        cairo_close_path(cr);
        cairo_stroke(cr);
        break;
    case 'z':
        path_points(cr, v);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    // The stroke is centred on the rectangle's edge, so at width 2 it reaches 1 unit outside and 1
    // unit inside. An outline with the same numbers as an earlier f therefore covers the border of
    // that fill.
    case 'r':
        cairo_rectangle(cr, at(0), at(1), at(2), at(3));
        cairo_stroke(cr);
        break;
    case 'f':
        cairo_rectangle(cr, at(0), at(1), at(2), at(3));
        cairo_fill(cr);
        break;
    case 'o':
    case 'd':
        // cairo_arc draws a line from the current point to the start of the arc if there is one. A
        // new sub-path rules that out.
        cairo_new_sub_path(cr);
        cairo_arc(cr, at(0), at(1), at(2), 0, 2 * M_PI);
        op == 'o' ? cairo_stroke(cr) : cairo_fill(cr);
        break;
    case 'e':
    case 'E':
        // The ellipse is a unit circle drawn under a temporary shift and scale, which cairo_save
        // and cairo_restore confine to this command.
        cairo_save(cr);
        cairo_translate(cr, at(0), at(1));
        // A scale of 0 cannot be inverted and would put the context into an error state, after
        // which cairo ignores all further drawing. A radius of 0 or less becomes 1 instead.
        cairo_scale(cr, at(2) > 0 ? at(2) : 1, at(3) > 0 ? at(3) : 1);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // Restored before painting so that the pen is not stretched along with the circle; the
        // outline keeps an even width. The path is not part of the saved state, so it survives
        // with its elliptical shape.
        cairo_restore(cr);
        op == 'e' ? cairo_stroke(cr) : cairo_fill(cr);
        break;
    // Draws a shaft and a filled triangle whose tip is exactly at the second point. For "a 6 24 42
    // 24" at width 4 the head is 12 long: the shaft ends at x 32.4, and the triangle has its tip
    // at 42, 24 and its base corners at 30, 31.2 and 30, 16.8.
    case 'a':
    {
        const double x1 = at(0), y1 = at(1), x2 = at(2), y2 = at(3);
        const double len = std::hypot(x2 - x1, y2 - y1);
        // Two equal points give no direction, and the division below would be by zero, so nothing
        // is drawn.
        if (len <= 0)
            break;
        const double ux = (x2 - x1) / len, uy = (y2 - y1) / len;
        // The head grows with the line width, so that it stays wider than the shaft: 8 units at
        // width 2, 10 at width 3.
        const double head = 4 + 2 * cairo_get_line_width(cr);
        cairo_move_to(cr, x1, y1);
        // The shaft stops at 0.8 of the head length before the tip. That is inside the triangle,
        // so there is no gap between the two and the thick line end does not blunt the point.
        cairo_line_to(cr, x2 - ux * head * 0.8, y2 - uy * head * 0.8);
        cairo_stroke(cr);
        cairo_move_to(cr, x2, y2);
        // The base corners lie one head length back from the tip and 0.6 of it to either side. The
        // sideways direction is the unit vector turned by a right angle, (-uy, ux) here and its
        // opposite below.
        cairo_line_to(cr, x2 - ux * head - uy * head * 0.6, y2 - uy * head + ux * head * 0.6);
        cairo_line_to(cr, x2 - ux * head + uy * head * 0.6, y2 - uy * head - ux * head * 0.6);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
    // The curve is pulled towards the middle point but does not reach it. For "q 6 38 24 -6 42 38"
    // the halfway height is 38/4 - 6/2 + 38/4 = 16, which is where Spline.bmp puts its middle
    // disc. A control point may therefore lie outside the grid.
    case 'q':
    {
        const double x0 = at(0), y0 = at(1), cx = at(2), cy = at(3), x1 = at(4), y1 = at(5);
        cairo_move_to(cr, x0, y0);
        // cairo has only cubic curves. A quadratic one becomes the same curve as a cubic when each
        // control point lies two thirds of the way from its end point to the single control point.
        // For "q 6 42 16 8 42 6" the first one is about 12.67, 19.33.
        cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                       y1 + 2.0 / 3 * (cy - y1), x1, y1);
        cairo_stroke(cr);
        break;
    }
    case 't':
    {
        // Everything after the first space is the text, including further spaces. "t 22 1:1" gives
        // size 22 and text 1:1, as atof stops at the space. Without a space there is no text and
        // nothing is drawn.
        const size_t space = rest.find(' ');
        if (space != std::string::npos)
            draw_text(cr, 24, 24, std::atof(rest.c_str()), rest.substr(space + 1));
        break;
    }
    // Exactly three numbers are read, each call going on where the last one stopped, and the
    // remainder is the text. That way the text may be digits: "T 24 24 14 128" writes 128 at size
    // 14.
    case 'T':
    {
        // x y size text
        const char *p = rest.c_str();
        char *end;
        const double x = std::strtod(p, &end);
        const double y = std::strtod(end, &end);
        const double size = std::strtod(end, &end);
        // strtod stops right after the size, so the blank before the text is still there and would
        // otherwise be measured as part of it.
        while (*end == ' ')
            end++;
        draw_text(cr, x, y, size, end);
        break;
    }
    case 'g':
    case 'v':
    {
        // Both points have y 0, so the colour changes only from left to right, across the width of
        // the rectangle. The height plays no part in it.
        cairo_pattern_t *ramp = cairo_pattern_create_linear(at(0), 0, at(0) + at(2), 0);
        if (op == 'g')
        {
            cairo_pattern_add_color_stop_rgb(ramp, 0, 0, 0, 0);
            cairo_pattern_add_color_stop_rgb(ramp, 1, 1, 1, 1);
        }
        else
        {
            // Seven stops at sixths match the corners of hue_rgb. Between two stops one channel
            // changes in a straight line, so cairo's blending follows the hue scale exactly.
            for (int i = 0; i <= 6; i++)
            {
                double r, g, b;
                // The last stop uses hue 0 in place of 1, so the ramp begins and ends with the
                // same red.
                hue_rgb(i / 6.0 >= 1 ? 0 : i / 6.0, &r, &g, &b);
                cairo_pattern_add_color_stop_rgb(ramp, i / 6.0, r, g, b);
            }
        }
        cairo_rectangle(cr, at(0), at(1), at(2), at(3));
        cairo_set_source(cr, ramp);
        cairo_fill(cr);
        // Gives up only this function's reference. The context holds its own for as long as the
        // ramp is its source.
        cairo_pattern_destroy(ramp);
        // Without this, later shapes would be painted with the ramp. The colour in force before
        // the ramp is not brought back, so a command that follows draws in black unless it is
        // preceded by a c.
        set_colour(cr, 'k');
        break;
    }
    default: break;
    }
}

// Searches in table order, ignoring case, and returns the first match, so for a repeated name the
// earlier entry decides. The name must not be null. The result points into the constant table and
// is not to be freed.
const glyph *find_glyph(const char16_t *name)
{
    for (const glyph &g : glyphs)
    {
        if (is_same_text_nocase(g.name, name))
            return &g;
    }
    return nullptr;
}

} // namespace

// Counts table entries, not distinct names. Valid indexes for get_interface_bitmap_name run from 0
// to one less than this.
int get_interface_bitmap_count()
{
    return glyph_count;
}

// An index out of range gives null. Otherwise the string belongs to the table and must not be
// freed.
const char16_t *get_interface_bitmap_name(int index)
{
    return index >= 0 && index < glyph_count ? glyphs[index].name : nullptr;
}

// Draws the named bitmap as a square of side pixels into a buffer allocated here, which the caller
// must free. Returns true on failure: a null or unknown name, a side of 0 or less, no cairo
// surface or no buffer memory. The first three failures leave the buffer untouched, as does a
// failed surface.
bool draw_interface_bitmap(const char16_t *name, int side, pixel_buffer *buffer)
{
    const glyph *g = name ? find_glyph(name) : nullptr;
    if (!g || side <= 0)
        return true;
    require_cairo_drawing_room();
    // This format uses 32 bits per pixel with the top byte unused, whereas the target has three
    // bytes per pixel, hence the copying loop at the end.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
    // cairo reports failure through the status and does not return null. The surface object it
    // hands back is still to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        return true;
    }
    cairo_t *cr = cairo_create(surface);
    // The controls' light grey, so that a button's raised border at level 192 matches it.
    cairo_set_source_rgb(cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
    // Fills the whole surface, so the parts a program does not touch show the background. It has
    // to come before the program's first shape.
    cairo_paint(cr);
    // From here on all coordinates, widths and text sizes are in grid units. At side 24 the factor
    // is 0.5, so "d 24 24 15" becomes a disc of radius 7.5 around 12, 12.
    cairo_scale(cr, side / 48.0, side / 48.0);
    cairo_set_line_width(cr, 2);
    // Round ends and corners suit the thick lines, and a sharp corner does not grow a long spike
    // as it can with a mitred join.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_colour(cr, 'k');
    // Starts afresh for each bitmap, like the context itself, so a program may end with its dashes
    // still on.
    bool dashed = false;
    const std::string program = g->program;
    size_t start = 0;
    // With <= a program ending in ';' yields one last empty command, which run_command ignores.
    // For "t 30 1", of length 6, no ';' is found, end becomes 6, the whole string is run, and
    // start becomes 7, which ends the loop.
    while (start <= program.size())
    {
        size_t end = program.find(';', start);
        if (end == std::string::npos)
            end = program.size();
        run_command(cr, program.substr(start, end - start), &dashed);
        start = end + 1;
    }
    cairo_destroy(cr);
    // cairo requires a flush before the pixels are read directly, so that any pending drawing has
    // reached memory.
    cairo_surface_flush(surface);
    bool failed = alloc_pixel_buffer(buffer, pixel_type_rgb24, side, side, 96.0);
    if (!failed)
    {
        const unsigned char *data = cairo_image_surface_get_data(surface);
        // The distance between rows is in bytes and is chosen by cairo, so it is asked for and not
        // worked out from side.
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < side; y++)
        {
            const uint32_t *in = (const uint32_t *)(data + (size_t)y * stride);
            // cairo's first row is the top one, while row 0 of the buffer is the bottom one, so
            // the picture is turned over: at side 48, y 0 goes to row 47.
            uint8_t *out = buffer->rows[side - 1 - y];
            for (int x = 0; x < side; x++)
            {
                // cairo's pixel is a 32-bit number with red in bits 16 to 23, green in 8 to 15 and
                // blue in 0 to 7. The buffer wants blue, green, red, so 0x00D12121 is stored as
                // 21, 21, D1. Shifting the number makes this independent of byte order.
                out[3 * x] = (uint8_t)(in[x] & 0xFF);
                out[3 * x + 1] = (uint8_t)((in[x] >> 8) & 0xFF);
                out[3 * x + 2] = (uint8_t)((in[x] >> 16) & 0xFF);
            }
        }
    }
    // Released only after the copying, because data points into the surface's own memory. It is
    // reached whether or not the buffer could be allocated.
    cairo_surface_destroy(surface);
    return failed;
}

// Goes through the table and draws and writes the bitmaps that the folder search reports as
// needed. Returns the number of failures, so 0 means that all went well; one failure does not stop
// the others.
int write_missing_interface_bitmaps()
{
    char16_t folder[path_buffer_size];
    // Without a folder path nothing can be written, so every entry counts as failed.
    if (join_path(folder, settings_folder, u"Bitmaps"))
        return glyph_count;
    // Must come before the loop, as the files are to be written into this folder.
    create_directory_path(folder);
    int failures = 0;
    for (int i = 0; i < glyph_count; i++)
    {
        char16_t path[path_buffer_size];
        // A false answer skips the entry, so nothing is drawn or written for it. Otherwise path
        // holds the place where the new file goes.
        if (!find_ui_bitmap_path(folder, glyphs[i].name, path))
            continue;
        pixel_buffer buffer;
        // draw_interface_bitmap can fail before it allocates anything, and the buffer is freed
        // below in any case, so it must start out empty.
        clear_pixel_buffer(&buffer);
        // The file is written only if the drawing succeeded, since || stops at the first true.
        // Either failure adds one to the count.
        if (draw_interface_bitmap(glyphs[i].name, interface_bitmap_side, &buffer) ||
            write_own_bmp_file(path, &buffer))
            failures++;
        // Done on each turn, after failures too, so that at most one bitmap is held in memory at a
        // time.
        free_pixel_buffer(&buffer);
    }
    return failures;
}
