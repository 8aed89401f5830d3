// Text capture: DrvTextOut keeps each printed text run as PDF text in an installed font, and the
// link detector joins the runs of a line and places web links over URL-like text. The print job
// owns the detector's run state and its text buffer (allocated at StartDoc of a new document,
// released at EndDoc).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/driver_objects.h"

// Bytes of the link detector's text buffer (at most 20479 characters and a NUL).
constexpr size_t LINK_TEXT_SIZE = 20480;

// The run of text being collected on the current line. Boxes are page points with y upwards,
// without the page margins; RunLower 0 means no run is stored.
struct LinkRunState {
    float RunLeft = 0;
    float RunUpper = 0;
    float RunRight = 0;
    float RunLower = 0;
    std::unique_ptr<char[]> LinkText;  // LINK_TEXT_SIZE bytes, or none (no link detection)
    int PendingCount = 0;              // joined runs that ended inside a link candidate
};

// The text hook: draws the run as PDF text and feeds the link detector. TRUE always.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// TRUE when `face` equals (whole and case-sensitive) one of the FontEmbed names of the settings.
BOOL IsEmbeddedFont(const char* face);
