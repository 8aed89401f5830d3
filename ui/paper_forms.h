// Paper forms of the virtual printer as the Page Setup page shows them: the forms read from the
// spooler, the table of shown forms, the size units (millimeters, inches, pixels) with their
// rounding, and adding, changing and deleting user forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"

// Units of the sizes shown (the PageUnit setting).
constexpr int UNIT_MILLIMETERS = 0;
constexpr int UNIT_INCHES = 1;
constexpr int UNIT_PIXELS = 2;  // a pixel is 1/72 inch

// One form the page shows.
struct PaperFormEntry {
    std::string name;     // the spooler's name of the form, whole
    LONG width = 0;       // thousandths of a millimetre
    LONG height = 0;      // thousandths of a millimetre
    int paper_index = 0;  // 1-based position of the form in the spooler's list
    DWORD flags = 0;      // FORM_USER, FORM_BUILTIN or FORM_PRINTER
};

// One form as the spooler lists it.
struct PrinterForm {
    std::string name;
    DWORD flags = 0;  // FORM_USER, FORM_BUILTIN or FORM_PRINTER
    SIZEL size{};     // thousandths of a millimetre
};

// The forms the page shows, in the spooler's order; process-wide, rebuilt whenever the paper
// list is filled. Empty when released or never filled.
std::vector<PaperFormEntry>& PaperFormTable();
// Releases the table.
void FreeFormTable();

// Whether `name` is one of the standard form names the page shows (compared exactly, case
// included).
bool IsStandardFormName(const std::string& name);
// Whether the page lists a form: every user form, and the standard forms by name.
bool IsShownForm(const PrinterForm& form);

// Every form of the virtual printer in the spooler's order; false (and `forms` empty) when the
// printer cannot be opened or its list cannot be read.
bool ReadPrinterForms(std::vector<PrinterForm>& forms);

// Converts a size between a unit and thousandths of a millimetre, in single precision as the
// page always has; 0 for an unknown unit.
double ConvertUnits(int unit, double value, bool to_thousandths);

// The value rounded half up to three decimals: "210.000", "8.268", "0.100".
std::string FormatMeasure(double value);
// A size in thousandths of a millimetre written in `unit` through FormatMeasure.
std::string FormatSizeInUnit(int unit, LONG thousandths);

// The sizes a form may have in one unit, as the page's labels state them.
struct FormSizeRange {
    double low, high;           // in the unit
    const char* unit;           // "millimeters", "inches", "pixel"
    const char* low_text;       // the limits as the labels write them: "1.0", "5080"
    const char* high_text;
};
// The range of `unit`; null for an unknown unit.
const FormSizeRange* FormSizeRangeOf(int unit);
// The text beside width and height: "millimeters (1.0 - 5080)".
std::string FormSizeLabel(const FormSizeRange& range);
// The size a text gives in `unit` (a decimal number, blanks around it) when it lies within the
// unit's range; nothing otherwise.
std::optional<double> FormSizeInRange(int unit, const std::string& text);

// A number as typed (its leading decimal number, "8.5", "12", " 3.25mm"; 0 when it has none).
double ParseMeasure(const std::string& text);
// The text's number in `unit` as whole thousandths of a millimetre (truncated; out of range
// values saturate, nothing a number cannot hold gives 0).
LONG ThousandthsFromText(int unit, const std::string& text);

// Form operations on the virtual printer, sizes in thousandths of a millimetre. Each opens the
// printer and closes it again; each reports whether the spooler did it (false when the printer
// cannot be opened or the spooler refused).
bool AddPaperForm(const std::string& name, LONG width, LONG height);
bool SetPaperForm(const std::string& name, LONG width, LONG height);
bool DeletePaperForm(const std::string& name);
// Whether the printer has a form of exactly this name (false when its list cannot be read).
bool PaperFormExists(const std::string& name);
