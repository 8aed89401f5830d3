// Text capture: DrvTextOut keeps each printed text run as PDF text in an installed font, and the
// link detector joins the runs of a line and places web links over URL-like text. The print job
// owns the detector's run state and its text buffer (allocated at StartDoc of a new document,
// released at EndDoc).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/driver_objects.h"

struct PrinterSettings;

// Bytes of the link detector's text buffer (at most 20479 characters and a NUL).
constexpr size_t LINK_TEXT_SIZE = 20480;
// Bytes of a link target (at most 511 characters and a NUL); a longer address is no link.
constexpr size_t LINK_TARGET_SIZE = 512;
// Bytes of a font face name with its style suffix (at most 63 characters and a NUL).
constexpr size_t FONT_FACE_SIZE = 64;

// One byte of the collected text: the box of its character on the page (page points with y
// upwards, margins and band included), which character that is, and on which line of a word the
// printer wrapped it stands.
struct LinkCharBox {
    float left;
    float right;
    float upper;  // the larger y
    float lower;
    WCHAR character = 0;  // the printed character; a '?' the code page put in for one it lacks keeps it
    int line = 0;         // 0 on the word's first line, 1 on the line the printer wrapped it onto, ...
};

// The text being collected on the current line: the word that the last run ended with, which
// the next run on the line may continue (an address printed in several pieces is one word), and
// so may the first run of the next line when the printer wrapped the word there (the line reached
// the right edge of the printable area and the next one goes on at the same left margin one line
// below). Words are looked at for links once a blank, a gap or the end of the line closes them.
struct LinkRunState {
    float RunUpper = 0;  // the line's runs so far: highest upper edge, page points
    float RunRight = 0;  // right edge of the last run
    float RunLower = 0;  // lowest lower edge
    long long LineStart = 0;  // where the line's first run starts, device x on the page
    long long LineEnd = 0;    // where its last run ends, device x on the page
    bool HasRun = false;                   // a run of the current line is stored
    std::unique_ptr<char[]> LinkText;      // LINK_TEXT_SIZE bytes, or none (no link detection)
    size_t LinkLength = 0;                 // bytes of the open word in LinkText
    std::vector<LinkCharBox> CharBoxes;    // one per byte of the open word
    bool Overlong = false;                 // the open word outgrew LinkText: no link until a blank
    int Line = 0;                          // lines the open word went on to after the printer wrapped it
};

// The text hook: draws the run as PDF text and feeds the link detector. TRUE always.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// The colour of the text: 0 for no brush or a brush that is no solid colour, else its colour word
// 0x00BBGGRR.
ULONG GetForeColor(BRUSHOBJ* brush);
// The em of the font in device units, from its transform and its units per em (1000 for a device
// font); `factor` becomes the horizontal stretch eM11 / eM22 (left as it is when eM22 is 0).
// -1.0 when the font has no transform or no metrics.
double GetFontSize(FONTOBJ* font, double* factor);
// The font's face name in the ANSI code page, with ",Bold", ",Italic" or ",BoldItalic" for the
// styles the graphics engine simulates; empty when the font has no metrics.
void GetFontFaceName(FONTOBJ* font, char (&name)[FONT_FACE_SIZE]);
// TRUE when `face` equals (whole and case-sensitive) one of the FontEmbed names of the settings.
BOOL IsEmbeddedFont(const char* face);
// Sets the text colour and selects the installed font `face` at `size` device units (embedded
// when the settings list it), unless that font and size are in force already. A face that is not
// installed is shown in the standard font Helvetica, so that the text keeps its size. The font
// index, or -1 without a document.
int SelectPdfFont(const char* face, double size, ULONG color);
// Horizontal scaling of the text that follows, as a factor (1 normal).
void SetHorizontalScaling(double factor);
// Shows one character at device point (x, y).
void ShowGlyph(unsigned int character, double x, double y);
// Shows `count` characters, each at its device point as ShowGlyph would: the glyphs that share a
// baseline go to the engine together, which writes them as runs.
void ShowGlyphs(const WCHAR* characters, const POINTL* positions, size_t count);

// Feeds one run to the link detector: `characters` and `positions` hold `count` entries each. A
// word with a character the code page lacks (a '?' in its text) is no link; a link over a word the
// printer wrapped is one annotation over each line's part, all to the same target.
void CollectLinkText(const PrinterSettings& settings, const STROBJ* string, const WCHAR* characters,
                     const POINTL* positions, size_t count);
// Ends the line being collected: its open word is looked at for a link. Called when the page
// ends, so that no link moves onto the next page.
void FinishLinkLine();

// 1 when `text` (ANSI code page) holds a link, its target then in `target`. The punctuation that
// encloses an address or ends the sentence around it is no part of it, decided on characters
// whatever their bytes: brackets (a closing one stays when the address opens it), quotation
// marks of any language, guillemets and the ellipsis.
int DetectLink(const char* text, char (&target)[LINK_TARGET_SIZE]);
// The position of the first occurrence of `pattern` in `text` (ANSI code page), -1 when none; an
// occurrence starts on a character, never on the trail byte of a double-byte one. With `whole` 1
// an occurrence followed by a letter counts as none (only the first occurrence is tried).
int FindWord(const char* text, const char* pattern, int whole);
// Appends the target found at `position` of `text` to `out` (which holds the prefix already):
// kind 0 up to the end of the word, 1 the word before a domain suffix, 2 an e-mail address
// around an '@' (for 1 and 2 the word starts after a blank, '"', '(', '[' or '<'), 3 a URL. 1 when a target was copied; 0 (out unchanged) when the text holds
// none there or it would not fit.
int CopyLinkTarget(const char* text, int position, char (&out)[LINK_TARGET_SIZE], int kind);
// A web link to `url` (ANSI code page) over the box (page points) with the border and underline
// of the settings; its characters outside ASCII are percent-encoded from their UTF-8.
void DrawLinkAnnotation(float left, float upper, float right, float lower, const char* url);
