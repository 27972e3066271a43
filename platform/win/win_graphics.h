// Antialiased drawing over device contexts: ARGB pens and brushes, lines, polylines, rectangles,
// ellipses, polygons and linear colour ramps, blended onto the DC's 32-bit surface inside its
// clip.  A flat, procedural interface: every call returns a status, 0 (Ok) on success.
//
// Coordinates are the DC's logical pixels with integer values at pixel centres, so a 1-pixel
// pen along y = 3 covers exactly row 3, and a filled shape's outer pixels are partly covered.
#pragma once

#include <cstdint>

#include "platform/win/win_gdi.h"

typedef float REAL;
typedef uint32_t ARGB; // 0xAARRGGBB
typedef int GpStatus;

enum GpStatusCode
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    NotImplemented = 6,
    WrongState = 8,
};

// Page units: only device pixels are offered.
#define UnitWorld 0
#define UnitDisplay 1
#define UnitPixel 2

#define SmoothingModeDefault 0
#define SmoothingModeHighSpeed 1
#define SmoothingModeHighQuality 2
#define SmoothingModeNone 3
#define SmoothingModeAntiAlias 4

#define FillModeAlternate 0
#define FillModeWinding 1

#define WrapModeTile 0
#define WrapModeTileFlipX 1
#define WrapModeTileFlipY 2
#define WrapModeTileFlipXY 3
#define WrapModeClamp 4

#define LinearGradientModeHorizontal 0
#define LinearGradientModeVertical 1
#define LinearGradientModeForwardDiagonal 2
#define LinearGradientModeBackwardDiagonal 3

struct GpPointF
{
    REAL X;
    REAL Y;
};
struct GpPoint
{
    INT X;
    INT Y;
};
struct GpRectF
{
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
};

struct GpGraphics;
struct GpPen;
struct GpBrush;
typedef GpBrush GpSolidFill;
typedef GpBrush GpLineGradient;

// A graphics object draws on the DC it was made for; the DC must outlive it.  Its clip and
// origin are read at every call.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics **graphics);
GpStatus GdipDeleteGraphics(GpGraphics *graphics);
GpStatus GdipSetPageUnit(GpGraphics *graphics, int unit);
GpStatus GdipGetPageUnit(GpGraphics *graphics, int *unit);
// Antialiasing for AntiAlias and HighQuality; the other modes draw aliased.  A DC with a
// monochrome bitmap always draws aliased in black or white.
GpStatus GdipSetSmoothingMode(GpGraphics *graphics, int mode);
GpStatus GdipGetSmoothingMode(GpGraphics *graphics, int *mode);
GpStatus GdipGraphicsClear(GpGraphics *graphics, ARGB color);

// Pens: a width below 1 draws 1 pixel wide.  Butt ends and mitred joins.
GpStatus GdipCreatePen1(ARGB color, REAL width, int unit, GpPen **pen);
GpStatus GdipDeletePen(GpPen *pen);
GpStatus GdipSetPenColor(GpPen *pen, ARGB color);
GpStatus GdipGetPenColor(GpPen *pen, ARGB *color);
GpStatus GdipSetPenWidth(GpPen *pen, REAL width);
GpStatus GdipGetPenWidth(GpPen *pen, REAL *width);

// Brushes: solid colours and linear ramps between two points (point1 has color1).
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill **brush);
GpStatus GdipSetSolidFillColor(GpSolidFill *brush, ARGB color);
GpStatus GdipGetSolidFillColor(GpSolidFill *brush, ARGB *color);
GpStatus GdipCreateLineBrush(const GpPointF *point1, const GpPointF *point2, ARGB color1, ARGB color2, int wrap_mode,
                             GpLineGradient **brush);
GpStatus GdipCreateLineBrushI(const GpPoint *point1, const GpPoint *point2, ARGB color1, ARGB color2, int wrap_mode,
                              GpLineGradient **brush);
// Horizontal: color1 at the left edge, color2 at the right; vertical: top to bottom.
GpStatus GdipCreateLineBrushFromRect(const GpRectF *rect, ARGB color1, ARGB color2, int mode, int wrap_mode,
                                     GpLineGradient **brush);
GpStatus GdipDeleteBrush(GpBrush *brush);

GpStatus GdipDrawLine(GpGraphics *graphics, GpPen *pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLineI(GpGraphics *graphics, GpPen *pen, INT x1, INT y1, INT x2, INT y2);
GpStatus GdipDrawLines(GpGraphics *graphics, GpPen *pen, const GpPointF *points, INT count);
GpStatus GdipDrawLinesI(GpGraphics *graphics, GpPen *pen, const GpPoint *points, INT count);
GpStatus GdipDrawRectangle(GpGraphics *graphics, GpPen *pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawRectangleI(GpGraphics *graphics, GpPen *pen, INT x, INT y, INT width, INT height);
GpStatus GdipFillRectangle(GpGraphics *graphics, GpBrush *brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillRectangleI(GpGraphics *graphics, GpBrush *brush, INT x, INT y, INT width, INT height);
// The ellipse inscribed in the rectangle; an empty rectangle draws nothing.
GpStatus GdipDrawEllipse(GpGraphics *graphics, GpPen *pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawEllipseI(GpGraphics *graphics, GpPen *pen, INT x, INT y, INT width, INT height);
GpStatus GdipFillEllipse(GpGraphics *graphics, GpBrush *brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillEllipseI(GpGraphics *graphics, GpBrush *brush, INT x, INT y, INT width, INT height);
GpStatus GdipDrawPolygon(GpGraphics *graphics, GpPen *pen, const GpPointF *points, INT count);
GpStatus GdipDrawPolygonI(GpGraphics *graphics, GpPen *pen, const GpPoint *points, INT count);
GpStatus GdipFillPolygon(GpGraphics *graphics, GpBrush *brush, const GpPointF *points, INT count, int fill_mode);
GpStatus GdipFillPolygonI(GpGraphics *graphics, GpBrush *brush, const GpPoint *points, INT count, int fill_mode);
GpStatus GdipFillPolygon2(GpGraphics *graphics, GpBrush *brush, const GpPointF *points, INT count);
GpStatus GdipFillPolygon2I(GpGraphics *graphics, GpBrush *brush, const GpPoint *points, INT count);
