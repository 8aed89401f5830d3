// Installed fonts through the Windows font calls. A face name (with an
// optional ",Bold", ",Italic" or ",BoldItalic" suffix) is resolved through
// fontconfig to a font file, which is mapped into memory, not copied; a member
// of a collection (.ttc) reads as a standalone font, and table reads are slices
// of its bytes.
//
// QUILLON_FONTS_CONF names a fontconfig configuration file to use in place
// of the system's (tests use the project's, so lookups match everywhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win_types.h"

struct gdi_font_object;
struct gdi_device_context;
typedef gdi_font_object* HFONT;
typedef gdi_device_context* HDC;
typedef void* HGDIOBJ;
typedef LONG_PTR LPARAM;

constexpr int LF_FACESIZE = 32;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr DWORD TRUETYPE_FONTTYPE = 4;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

typedef int (*FONTENUMPROCA)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD font_type, LPARAM data);

// A font for the face name of the LOGFONT; nullptr when no installed font has
// that family (directly or through a configured alias).
HFONT CreateFontIndirectA(const LOGFONTA* font);
// The screen device context (the window argument is ignored).
HDC GetDC(HANDLE window);
int ReleaseDC(HANDLE window, HDC dc);
// Selects a font into a device context; returns the font selected before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// Bytes of a table of the selected font (table 0: the whole font program),
// from `offset` on. With no buffer or size 0: the number of bytes there are.
// Otherwise copies at most `size` bytes and returns how many. GDI_ERROR when
// no font is selected, the table is missing or the offset lies past its end.
// The tag is given as on Windows: its first character in the lowest byte.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size);

// The character set of the selected font: SYMBOL_CHARSET for a symbol font,
// else the set of the ANSI code page (GetACP) when
// the font covers it, else the first set its OS/2 code-page ranges name.
int GetTextCharset(HDC dc);

// Calls `proc` once per installed TrueType/OpenType family (face_name none),
// or once per style of the named family. Returns the last value `proc`
// returned (enumeration stops at 0), or 1 when it was never called.
int EnumFontFamiliesA(HDC dc, LPCSTR face_name, FONTENUMPROCA proc, LPARAM data);

// Table tag as GetFontData takes it, e.g. gdi_table_tag("cmap").
constexpr DWORD gdi_table_tag(const char* t) {
    return DWORD(BYTE(t[0])) | (DWORD(BYTE(t[1])) << 8) | (DWORD(BYTE(t[2])) << 16) | (DWORD(BYTE(t[3])) << 24);
}

namespace quillon {

// Font file and collection index a face name resolves to; false when none.
bool resolve_font_face(const std::string& face_name, LONG weight, bool italic, std::string& file, int& index);
// The family (in the ANSI code page) of the installed face a face name resolves to, as the font
// calls use it: "Liberation Sans" for "Arial" where the configuration makes that face stand in
// for it. Empty when none does.
std::string resolved_family(const std::string& face_name);

// The family name (in the ANSI code page, shorter than LF_FACESIZE) of the installed face that
// fontconfig chooses as "monospace" for text in `language` (its language tags: "ja", "zh-cn",
// "ko", ...), among those that cover the language. Empty when no installed TrueType or OpenType
// face covers it.
std::string face_for_language(const std::string& language);

// The language whose script ANSI code page `code_page` is made for, as fontconfig names it ("th",
// "ja", "zh-cn", "ko", "zh-tw", "he", "ar", ...); none for a code page this system does not set.
const char* language_of_code_page(UINT code_page);

// The face (ANSI) to set `text` in when `face` is asked for: `face` itself when it holds the
// script of the ANSI code page (GetACP) or every character of the text (controls aside); else the
// installed face fontconfig chooses for that script (face_for_language), when there is one.
// Printed text files and text watermarks fall back to the same face.
std::string face_for_characters(const std::string& face, std::u16string_view text);

// Cuts member `index` out of a TrueType collection (or copies a plain font)
// into a standalone font program. False on any structural fault.
bool extract_font_program(const uint8_t* data, size_t size, uint32_t index, std::vector<uint8_t>& out);

// Bytes of a font program held by the installed-font cache, shared instead of
// copied: `owner` keeps them alive.
struct shared_font_bytes {
    std::shared_ptr<const void> owner;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The whole program of the font selected into `dc`, the bytes GetFontData(dc,
// 0, ...) gives, shared. False when none is selected, or for a member of a
// collection, which GetFontData assembles from the collection's file.
bool share_font_program(HDC dc, shared_font_bytes& out);

// The selected font as a standalone program to read tables from: its directory
// at the start and every table where that directory says, shared. For a member
// of a collection these are the collection's bytes with the member's directory
// in front (the tables keep their places in the file), not the program
// GetFontData gives. False when none is selected or the member's tables leave
// no room for its directory in front.
bool share_font_tables(HDC dc, shared_font_bytes& out);

// Drops the fontconfig configuration, so that the next lookup reads
// QUILLON_FONTS_CONF afresh (tests).
void reset_gdi_fonts();

}  // namespace quillon
