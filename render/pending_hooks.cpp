// Stand-ins for the hooks built next: text capture (text_capture.h), watermarks (watermarks.h)
// and the actions after output (after_output.h). Each group replaces its stand-ins here with its
// own file when it lands.
#include "after_output.h"
#include "text_capture.h"
#include "watermarks.h"

BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX)
{
    return TRUE;
}

BOOL IsEmbeddedFont(const char*) { return FALSE; }

void DrawTextWatermark(const PrinterSettings&) {}

void DrawImageWatermark(const PrinterSettings&) {}

void ViewPdfFile(const char*) {}

void RunProgram(const char*) {}

void SendPdfByMail(const char*, const char*, const char*, const char*, const char*, const char*) {}

void RequestSupportMail() {}
