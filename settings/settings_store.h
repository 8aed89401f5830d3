// The printer's settings: the PrinterSettings record, the registry values it is stored in (key
// HKEY_LOCAL_MACHINE "Software\Vellacor\Quillon") with their defaults, and the e-mail body file
// "vl_EmailMessage.ini" in the system directory. Compiled into both plug-ins; the record is
// process-wide (ProcessSettings) and loaded and saved whole.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

// A font face name: up to 31 characters and the NUL.
typedef std::array<char, 32> FontFaceName;

// Most names the embedded-font list holds (FontEmbed is clamped to it, so a damaged count can
// never make a huge list). Their values are "EmbedNo000" to "EmbedNo999".
constexpr int MAX_EMBEDDED_FONTS = 1000;

// Size of the e-mail body buffer: at most 10239 bytes of text and the NUL.
constexpr size_t EMAIL_MESSAGE_SIZE = 10240;

// Every setting with its default. Texts are NUL-terminated within their buffers; numbers are the
// registry's 32-bit values. (The link detector's run state belongs to the print job.)
struct PrinterSettings {
    // Web links over URL-like text.
    int LinksAuto = 0;           // non-zero: links are made
    int LinksBorder = 0;         // 0 none, 1 underline, 2 rectangle
    int LinksLineStyle = 0;      // 0 solid, 1 dashed, 2 dotted
    int LinksLineWidth = 0;      // 0 thin, 1 medium, 2 thick
    int LinksColor = 0xFF0000;   // 0x00BBGGRR

    int BookMark = 0;            // non-zero: one bookmark per page
    int BookMarkSel = 1;         // 1 "page %d", 2 with the file's name, 3 with its full path
    int InfoCompatible = 1;      // 0 PDF 1.3, 1 PDF 1.4, 2 PDF 1.5

    // Document information.
    char InfoTitle[256] = "";
    char InfoSubject[256] = "";
    char InfoAuthor[256] = "";
    char InfoKeywords[256] = "";
    char InfoCreator[256] = "";

    // Viewer preferences.
    int ViewerView = 1;          // 1 none, 2 outlines, 3 thumbnails, 4 full screen
    int ViewerZoomTo = 1;        // 1 fit width, 2 fit page
    int ViewerHToolBar = 0;      // non-zero: hide the tool bar
    int ViewerHWindowUI = 0;     // non-zero: hide the window controls
    int ViewerHMenuBar = 0;      // non-zero: hide the menu bar

    // Encryption.
    int SecurityUsePDF = 0;               // non-zero: encrypt
    char SecurityOwnerPassword[32] = "";  // stored as plain text
    char SecurityUserPassword[32] = "";
    int SecurityKeyLength = 2;            // 1: 40-bit; any other value: 128-bit
    int SecurityPerPrinting = 1;          // non-zero: allowed
    int SecurityPerContent = 1;
    int SecurityPerChanging = 1;

    // Fonts to embed: FontEmbed names of FontEmbedList are stored ("EmbedNo000", ...); a save
    // writes no more names than the list holds.
    int FontEmbed = 0;
    std::vector<FontFaceName> FontEmbedList;

    // Output file and the actions after output.
    int OutputAutoSave = 1;           // 1 ask, 2 save automatically under OutputSavePath
    char OutputSavePath[256] = "C:\\";  // folder or file of the automatic save
    int OutPutSaveExist = 1;          // name taken: 1 overwrite, 2 number the name, 3 append
    int OutPutView = 1;               // non-zero: open the PDF
    int OutPutSend = 0;               // non-zero: e-mail the PDF
    int OutPutExeC = 0;               // non-zero: start OutPutExeCPath
    char OutPutExeCPath[256] = "";

    // The e-mail; its body is kept in the file "vl_EmailMessage.ini", not in the registry.
    char EmailTo[1024] = "";
    char EmailCc[1024] = "";
    char EmailBcc[1024] = "";
    char EmailSubject[1024] = "";
    char EmailMessage[EMAIL_MESSAGE_SIZE] = "";

    // Text watermark.
    int TextWaterMark = 0;            // non-zero: on every page
    int ImageWaterMark = 0;           // non-zero: image watermark on every page
    char Text[1024] = "";             // lines end with CR LF
    char TextFont[64] = "Arial";      // face name
    int TextSize = 36;                // points
    int TextColor = 255;              // 0x00BBGGRR
    int TextRotation = 0;             // degrees, clockwise
    int TextOutLine = 0;              // non-zero: outlined letters
    int TextLink = 0;                 // non-zero: a web link over the watermark
    char TextLinkE[256] = "http://www.";
    int TextHorizontal = 0;           // 0 left, 1 centre, 2 right
    int TextHOffset = 0;              // points
    int TextVertical = 0;             // 0 top, 1 centre, 2 bottom
    int TextVOffset = 0;              // points
    int TextZOrder = 0;               // kept for the settings pages

    // Image watermark.
    char ImagePath[256] = "";
    int ImageSize = 100;              // percent of the image's own size
    int ImageHorizontal = 0;          // 0 left, 1 centre, 2 right
    int ImageHOffset = 0;             // points
    int ImageVertical = 0;            // 0 top, 1 centre, 2 bottom
    int ImageVOffset = 0;             // points
    int ImageZOrder = 1;              // 1 behind the page content, 0 on top

    // Working state of the Page Setup page; never stored, reset by every load.
    int PaperListPosition = 0;        // the form the Custom dialog starts on (index into its table)
    char CustomFormName[64] = "";     // the last form named in the Custom dialog

    // Page.
    int PageUnit = 0;                 // 0 millimetres, 1 inches, 2 pixels (shown by the pages)
    int PageResolution = 300;         // dots per inch
    int PageScale = 100;              // percent
    int PageOrientation = 1;          // 1 portrait, 2 landscape
    int PageMarginL = 0;              // points
    int PageMarginT = 0;
    int PageMarginB = 0;
    int PageMarginR = 0;
    int PagePaperIndex = 9;           // paper number (9 is A4)

    // Batch conversions by the control panel.
    int Batch_flag = 0;               // 1 while a batch prints a document (written by the batch alone)
    int Batch_SaveMode = 2;           // 1 ask, 2 beside the document, 3 into Batch_path
    char Batch_path[256] = "C:\\";
    int Batch_SaveExist = 1;          // 1 overwrite, 2 number the name, 3 append
    char Batch_SaveFile[256] = "";    // output path of the document a batch prints (written by the batch alone)
};

// How a value of the table is stored.
enum SettingsValueKind {
    SETTING_DWORD,       // REG_DWORD of 4 bytes
    SETTING_TEXT,        // REG_SZ read into the field's buffer, written as its text and the NUL
    SETTING_FONT_LIST,   // "FontEmbed" (REG_DWORD) and then that many "EmbedNo%03d" (REG_SZ)
    SETTING_EMAIL_BODY,  // the e-mail body file, at its place in the order
};

// One entry of the value table.
struct SettingsValue {
    const char* name;                               // registry value name ("" for the body)
    SettingsValueKind kind;
    int PrinterSettings::*number;                   // SETTING_DWORD: the field
    std::span<char> (*text)(PrinterSettings&);      // SETTING_TEXT, SETTING_EMAIL_BODY: the buffer
};

// The values in the order in which they are read and written.
std::span<const SettingsValue> SettingsValueTable();

// The printer's settings key, opened for one access (with `create`, made when it is missing) and
// closed when it goes; get() is null when it could not be opened.
class SettingsKey {
public:
    explicit SettingsKey(bool create = false);
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The record of this process.
PrinterSettings& ProcessSettings();

// Fills `settings` with the defaults, then reads the registry key over them. A missing key is
// created and the defaults written to it (and an empty e-mail body file), in one transaction, so
// that of processes loading at once only the first writes the defaults. True when the settings
// were read or created; false when the registry could not be read (damaged, unreadable or busy
// for longer than the wait): the record then holds the defaults, nothing has been written, and
// SettingsFailure() says why.
bool LoadSettings(PrinterSettings& settings);
bool LoadSettings();  // ProcessSettings()

// Brings the numbers a print job computes with into ranges where its arithmetic cannot overflow
// (those the settings pages give them, or the largest page's side and 100 times a picture's
// size where a job takes more than the pages offer), whatever another program stored. A value outside is taken at the nearest limit; the
// watermark's rotation is taken modulo a whole turn.
void ClampSettings(PrinterSettings& settings);

// Reads every value of the table from an open key; a value that is missing or unreadable keeps
// what the record holds. False when the registry failed on a read (not for a missing value).
bool ReadAllSettings(HKEY key, PrinterSettings& settings);

// Creates the key when needed and writes every value of the table and the e-mail body file, as
// one transaction of the registry, except the two values only a batch writes for the document it
// prints (Batch_flag and Batch_SaveFile): a sheet's Apply never hands a batch an old output, nor
// raises its flag. (A key that is created gets their defaults too.) True when all of it was
// written. Refused (false) while the last load of this process failed, so that the defaults it
// left never replace the settings.
bool SaveSettings(const PrinterSettings& settings);
bool SaveSettings();  // ProcessSettings()

// Writes only the values `values` of the table (entries of SettingsValueTable) from `settings`,
// as one transaction; every other value stays as another process may have set it. Refused like
// SaveSettings.
bool SaveSettingValues(const PrinterSettings& settings, std::span<const SettingsValue* const> values);

// Why the last load or save of this process failed ("the settings could not be read from PATH:
// REASON"); empty when it succeeded.
std::string SettingsFailure();

// A 4-byte read (a shorter value is taken as the number its bytes make, the rest zero); the
// default when the value is missing or longer than 4 bytes. The value's type is not examined.
int ReadDwordSetting(HKEY key, const char* name, int default_value);
// Reads a text into `buffer`, always NUL-terminated: 1 when it fits (with its NUL), else 0 and
// `buffer` keeps what it held.
int ReadStringSetting(HKEY key, const char* name, std::span<char> buffer);
// 1 on success.
int WriteDwordSetting(HKEY key, const char* name, int value);
// Writes the text and a NUL as REG_SZ. 1 on success.
int WriteStringSetting(HKEY key, const char* name, std::string_view text);

// Reads the e-mail body file into `buffer` (emptied first), at most buffer.size() - 1 bytes and
// always terminated. 1 when the whole file was read; 0 when it is missing, unreadable or longer
// than the buffer (what fits is kept).
int ReadEmailMessage(std::span<char> buffer);
// Writes the e-mail body file: a new version put in place of the old one whole (never emptied
// first). 1 when all of it was written and put in place.
int WriteEmailMessage(std::string_view text);

// "Batch_PrintStart" := 0 in the key (which is not created when it is missing). True when written.
bool ClearBatchPrintStart();
