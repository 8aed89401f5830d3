// The drawing bridge: device drawing calls (device units of the DEVMODE's resolution, y down, per
// band) become PDF on the job's document: points, sizes and colours converted, path objects
// walked into the engine's path operators, bitmap transfers turned into image objects. Every
// operation does nothing while the job has no document.
#pragma once

#include "platform/driver_objects.h"
#include "platform/printer_driver.h"

// A point or size in PDF points (y up).
struct PdfPoint {
    float x;
    float y;
};

// Device point (in the current band) to page point: scaled, moved by the margins, y flipped.
PdfPoint DeviceToPdfPoint(double x, double y);
// Device size to points.
PdfPoint DeviceToPdfSize(double w, double h);

// A device colour word 0x00BBGGRR as the engine's r, g, b in 0..1.
struct RgbComponents {
    double r, g, b;
};
RgbComponents DeviceColorComponents(ULONG color);

// Device colour words 0x00BBGGRR to the engine's r, g, b in 0..1.
void SetStrokeColor(ULONG color);
void SetFillColor(ULONG color);

// Path operators at device points.
void PdfMoveTo(double x, double y);
void PdfLineTo(double x, double y);
void PdfCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
void PdfRectangle(double x, double y, double w, double h);
void PdfClosePath();
void PdfStroke();
void PdfFill();
void PdfFillStroke();
void PdfSave();
void PdfRestore();
void PdfSetParameter(const char* key, const char* value);

// The image box (codes 104 and, with `ignore_mask`, 112) for the next placed image: the device
// rectangle at (x, y) of w x h, one point larger each way.
void PlaceImage(LONG x, LONG y, LONG w, LONG h, bool ignore_mask);
// Places a block of pixels (rows top down, R G B, no padding at 24 bits) into the image box.
void WriteImageData(const BYTE* pixels, int w, int h, int bits_per_pixel);
// An RGB block the size of `rect` placed over it, its mask ignored.
void EmitRgbBlock(const BYTE* pixels, const RECTL& rect);

// The colour that replaces every path's brush colour while it is not 0 (toggled by the 0x5A fill
// of RenderBitBlt; lives for the process).
extern ULONG StickyBrushColor;

// The colour of a path's brush: StickyBrushColor when set; 0 for no brush or a pattern brush.
ULONG GetBrushColor(BRUSHOBJ* brush);

// The path operations: the path is read whole first, so that a path the engine cannot draw (a
// Bezier record whose count is not a multiple of 3) writes nothing: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL EmitStrokePath(PATHOBJ* path, BRUSHOBJ* brush);
BOOL EmitFillPath(PATHOBJ* path, BRUSHOBJ* brush);
BOOL EmitStrokeAndFillPath(PATHOBJ* path, BRUSHOBJ* stroke_brush, BRUSHOBJ* fill_brush);

// Largest pixel block a bitmap call makes (bytes); a larger target or source draws nothing (FALSE).
constexpr size_t MAX_RGB_BLOCK_BYTES = size_t(256) << 20;

// A bitmap transfer by ROP4 (solid fills, copy, nothing), clipped: TRUE when every part was drawn.
BOOL RenderBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* target_rect, POINTL* source_point, POINTL* mask_point, BRUSHOBJ* brush,
                  POINTL* brush_origin, ROP4 rop4);
// A stretching transfer: the solid-fill ROPs as RenderBitBlt, any other ROP4 copies the source
// rectangle scaled into the target rectangle (mirrored where one of them is mirrored). Through a
// clip region the picture is one image whose pixels outside the region are keyed out (black under
// the colour key; black pixels of the picture itself are written as 0, 0, 1).
BOOL RenderStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      COLORADJUSTMENT* color_adjustment, POINTL* halftone_origin, RECTL* target_rect,
                      RECTL* source_rect, POINTL* mask_point, ULONG mode, BRUSHOBJ* brush, ROP4 rop4);

// The drawing hooks of the device.
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
