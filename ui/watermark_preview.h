// The text watermark drawn on a small sample page, as the Watermark page and the Text Watermark
// dialog preview it, and the drawing helpers the settings pages share.
#pragma once

#include "platform/dialogs/win_gdi.h"

// Draws the text watermark of the process's settings (text, font, size, rotation, outline,
// alignment and offsets) in `colour` into the area [left, right) x [top, bottom) of `dc`: turned
// clockwise by TextRotation and placed by its turned box, its size and offsets in points drawn
// `scale` pixels a point. Nothing is drawn outside the area; an empty area or text draws nothing.
void DrawWatermarkPreview(HDC dc, COLORREF colour, LONG left, LONG top, LONG right, LONG bottom, double scale = 1);

// The printed page of the process's settings in points: the paper of PagePaperIndex (A4 when the
// printer has no such form, as a job prints), turned for a landscape orientation.
struct PageExtent {
    double width, height;
};
PageExtent PreviewPageExtent();

// The sample page inside a preview frame (client coordinates): the frame's inside for a portrait
// orientation (PageOrientation 1); for any other, 50 pixels lower and 100 pixels shorter. Never of
// negative size (empty when the frame is too small).
RECT PreviewSamplePage(const RECT& frame, int orientation);

// Fills the sample page of `frame` white and, when `with_text`, draws the watermark on the printed
// page as it lies there (PreviewPaper), at its scale: the text as large against it as on paper,
// aligned and moved as on paper.
void PaintPreviewArea(HDC dc, const RECT& frame, COLORREF colour, bool with_text);

// The pixels a point of the printed page takes on a sample page: the whole page fits it.
double PreviewScale(const RECT& sample_page);
// The printed page on a sample page: of the page's proportions at PreviewScale, centred.
RECT PreviewPaper(const RECT& sample_page);

// The place of control `id` in its dialog's client coordinates.
RECT ControlRectInClient(HWND dialog, int id);

// Fills the rectangle on the window with a solid pen and brush of the colour.
void FillColorRect(HWND window, LONG left, LONG top, LONG right, LONG bottom, COLORREF colour);
// Turns a screen rectangle into the window's client coordinates.
void ScreenRectToClient(HWND window, RECT& rect);
// Invalidates, with erasing, the rectangle shrunk by one pixel on each side.
void InvalidateInsideRect(HWND window, LONG left, LONG top, LONG right, LONG bottom);
