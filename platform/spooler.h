// The print spooler: printers, the default printer and paper forms, kept in the registry's
// database so that every process sees the same ones. "Quillon Printer" is installed (and is the
// default printer) with a standard set of forms the first time any process uses the spooler.
#pragma once

#include <string>
#include <vector>

#include "win_types.h"

// Printer defaults are accepted and never read.
struct PRINTER_DEFAULTSA;

// Form flags.
constexpr DWORD FORM_USER = 0;     // added by a user; may be changed and deleted
constexpr DWORD FORM_BUILTIN = 1;  // one of the standard forms; fixed
constexpr DWORD FORM_PRINTER = 2;  // a form of the printer's own; fixed

// One paper form (level 1). Sizes in thousandths of a millimetre.
struct FORM_INFO_1A {
    DWORD Flags;          // FORM_USER, FORM_BUILTIN or FORM_PRINTER
    LPSTR pName;          // the form's name
    SIZEL Size;           // paper width and height
    RECTL ImageableArea;  // printable area within the paper
};
typedef FORM_INFO_1A FORM_INFO_1;

constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_INVALID_FORM_NAME = 1902;

// Opens a printer by name (without regard to case). FALSE with ERROR_INVALID_PRINTER_NAME for an
// unknown printer or one that refuses to open (see quillon::spooler_set_printer_available).
BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
// FALSE with ERROR_INVALID_HANDLE for anything but an open printer handle.
BOOL ClosePrinter(HANDLE printer);

// Makes the named printer the default printer. FALSE with ERROR_INVALID_PRINTER_NAME when there
// is no such printer.
BOOL SetDefaultPrinterA(LPCSTR name);

// The forms, in the spooler's order (the standard forms, then user forms in the order they were
// added), at level 1 only: FORM_INFO_1A records followed by their names, all in `forms`. When
// `size` is too small (or `forms` is null) FALSE with ERROR_INSUFFICIENT_BUFFER, *needed the size
// the list takes and *returned 0; otherwise TRUE with *needed and *returned (the number of forms).
BOOL EnumFormsA(HANDLE printer, DWORD level, BYTE* forms, DWORD size, DWORD* needed, DWORD* returned);

// Adds a user form (level 1; its Flags are ignored). FALSE with ERROR_FILE_EXISTS when a form of
// that name exists, ERROR_INVALID_PARAMETER for an empty or too long (over 63 characters) name or
// a size that is not positive.
BOOL AddFormA(HANDLE printer, DWORD level, BYTE* form);
// Changes the size and imageable area of user form `name` (the record's name is not used). FALSE
// with ERROR_INVALID_FORM_NAME when there is no such form, ERROR_ACCESS_DENIED for a standard
// form, ERROR_INVALID_PARAMETER for a size that is not positive.
BOOL SetFormA(HANDLE printer, LPCSTR name, DWORD level, BYTE* form);
// Deletes user form `name`. FALSE with ERROR_INVALID_FORM_NAME or ERROR_ACCESS_DENIED as above.
BOOL DeleteFormA(HANDLE printer, LPCSTR name);

struct DEVMODEA;

// DocumentPropertiesA modes: bits that may be combined (0 asks for the size of the DEVMODE).
constexpr DWORD DM_UPDATE = 1;      // accepted; the printer keeps no DEVMODE of its own here
constexpr DWORD DM_COPY = 2;        // write the resulting DEVMODE into the output buffer
constexpr DWORD DM_OUT_BUFFER = DM_COPY;
constexpr DWORD DM_PROMPT = 4;      // show the printer's document property sheet
constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
constexpr DWORD DM_MODIFY = 8;      // start from the fields the input DEVMODE sets
constexpr DWORD DM_IN_BUFFER = DM_MODIFY;

// The printer's document properties, worked out as its driver does: the settings plug-in
// ("libLumatypeUI.so" beside the running program; $QUILLON_UI_PLUGIN names another) is loaded and
// asked for its private DEVMODE part, its option handling and its pages, which are shown in a
// property sheet owned by `window` with DM_IN_PROMPT; the plug-in is unloaded when it allows.
// `device_name` is not used. Mode 0: the size in bytes of the whole DEVMODE (public part and
// private part), nothing written. Otherwise IDOK, or IDCANCEL when the sheet was cancelled
// without an Apply; with DM_OUT_BUFFER the DEVMODE (ANSI public part, then the private part) is
// written to `output`, which must hold the size that mode 0 gives. A negative value on failure,
// with the last error: ERROR_INVALID_HANDLE (no open printer), ERROR_INVALID_PARAMETER (unknown
// mode bits, no output buffer for DM_OUT_BUFFER, an input DEVMODE too short to read),
// ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND (no plug-in), ERROR_DLL_INIT_FAILED (the plug-in
// refused a step or gave no page), ERROR_NOT_SUPPORTED (the sheet could not be shown).
LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR device_name, DEVMODEA* output, DEVMODEA* input,
                         DWORD mode);

namespace quillon {

// The printer installed with the system.
constexpr const char* QUILLON_PRINTER_NAME = "Quillon Printer";

// The name of the default printer ("" when it cannot be read).
std::string default_printer();

// Test seam: an installed printer that refuses (false) or accepts (true) to be opened. Kept in
// the database, so other processes see it too. False when there is no such printer.
bool spooler_set_printer_available(const std::string& name, bool available);

// The name of the printer an open printer handle belongs to; false for anything else.
bool printer_of_handle(HANDLE printer, std::string& name);

// Test seam: the calls the last DocumentPropertiesA made, one a line, in order, e.g.
// "IPrintOemUI::DevMode OEMDM_SIZE -> S_OK cbBufSize=100". Emptied by spooler_reset.
std::vector<std::string> document_properties_calls();

// Test reset: forgets every open printer handle and the record of DocumentPropertiesA's calls.
void spooler_reset();

// The form whose 1-based position in the forms list is `paper` (a paper index): its name (in
// the ANSI code page) and size in thousandths of a millimetre. False when there is none.
bool paper_form(int paper, std::string& name, SIZEL& size);

}  // namespace quillon
