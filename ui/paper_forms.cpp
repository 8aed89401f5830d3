/*
 * Keeps the virtual printer's paper forms for the Page Setup page. Every spooler call goes through
 * with_printer, which opens the printer for that one call and closes it again, so no handle
 * outlives a function. ReadPrinterForms copies the spooler's level-1 records into PrinterForm
 * values, and IsShownForm filters them against the exact standard names. Sizes travel as whole
 * thousandths of a millimetre: ConvertUnits, FormatMeasure and ThousandthsFromText turn them into
 * and out of a unit's text in single precision. The only shared state is the form table, which
 * PaperFormTable returns by reference and FreeFormTable empties.
 */
#include "paper_forms.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/win_error.h"
#include "settings/setting_rules.h"

namespace {

// The standard forms the page lists besides the user's own, compared with the spooler's names
// exactly.
const char* const StandardFormNames[] = {
    "10x11", "10x14", "11x17", "6 3x4 Envelope", "9x11", "A2", "A3", "A3 Extra", "A3 Extra Transverse",
    "A3 Transverse", "A4", "A4 Extra", "A4 Plus", "A4 Small", "A4 Transverse", "A5", "A5 Extra",
    "A5 Transverse", "B4 (ISO)", "B4 (JIS)", "B5 (ISO)Extra", "B5 (JIS)", "B5 (JIS) Transverse", "C size sheet",
    "D size sheet", "Envelope #10", "Envelope #11", "Envelope #12", "Envelope #14", "Envelope #9", "Envelope B4",
    "Envelope B5", "Envelope B6", "Envelope C3", "Envelope C4", "Envelope C5", "Envelope C6", "Envelope C65",
    "Envelope DL", "Envelope Invite", "Envelope Monarch", "Executive", "Folio", "German Legal Fanfold",
    "German Std Fanfold", "Japanese Postcard", "Ledger", "Legal", "Legal Extra", "Letter", "Letter Extra",
    "Letter Extra Transverse", "Letter Plus", "Letter small", "Letter Transverse", "Note", "Quarto", "Statement",
    "SuperA", "SuperB", "Tabloid", "Tabloid Extra", "Us Std Fanfold",
};

// Reached only through PaperFormTable; FreeFormTable's swap frees its storage, so pointers and
// iterators into it go stale then.
std::vector<PaperFormEntry> g_form_table;

// The level-1 form record the spooler calls take: a user form of the size, printable all over.
FORM_INFO_1A user_form(const std::string& name, LONG width, LONG height) {
    FORM_INFO_1A form{};
    form.Flags = FORM_USER;
    form.pName = const_cast<char*>(name.c_str());
    form.Size = SIZEL{width, height};
    form.ImageableArea = RECTL{0, 0, width, height};
    return form;
}

// Runs `call` on the open virtual printer; false when it cannot be opened.
template <typename Call>
bool with_printer(Call call) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(quillon::QUILLON_PRINTER_NAME, &printer, nullptr))
        return false;
    bool done = call(printer);
    ClosePrinter(printer);
    return done;
}

}  // namespace

std::vector<PaperFormEntry>& PaperFormTable() { return g_form_table; }

// Swapping with an empty temporary also releases the capacity, which clear() would keep.
void FreeFormTable() { std::vector<PaperFormEntry>().swap(g_form_table); }

bool IsStandardFormName(const std::string& name) {
    // A linear scan with ==, so "Letter Small" does not match the listed "Letter small".
    return std::any_of(std::begin(StandardFormNames), std::end(StandardFormNames),
                       [&](const char* standard) { return name == standard; });
}

// Flags must equal FORM_USER exactly; a builtin or printer form is shown only when its name is in
// the standard list.
bool IsShownForm(const PrinterForm& form) { return form.flags == FORM_USER || IsStandardFormName(form.name); }

bool ReadPrinterForms(std::vector<PrinterForm>& forms) {
    forms.clear();
    return with_printer([&](HANDLE printer) {
        // Another process may add a form between the size query and the read: ask again then.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD needed = 0, returned = 0;
            // With no buffer the first call only asks for the size and is expected to fail with
            // ERROR_INSUFFICIENT_BUFFER; any other outcome returns false.
            if (EnumFormsA(printer, 1, nullptr, 0, &needed, &returned) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                return false;
            if (needed == 0)
                return true;  // no form at all
            std::vector<BYTE> buffer(needed);
            if (!EnumFormsA(printer, 1, buffer.data(), needed, &needed, &returned)) {
                if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
                    continue;
                return false;
            }
            // Guards the copy below: all `returned` records must lie within the `needed` bytes
            // that were read.
            if (DWORD(returned) > needed / sizeof(FORM_INFO_1A))
                return false;
            for (DWORD i = 0; i < returned; ++i) {
                FORM_INFO_1A info;
                // memcpy reads each record without relying on the byte buffer's alignment; pName
                // points into `buffer` and is copied into a std::string while the buffer still
                // lives, with null read as an empty name.
                std::memcpy(&info, buffer.data() + size_t(i) * sizeof info, sizeof info);
                forms.push_back({info.pName ? info.pName : "", info.Flags, info.Size});
            }
            return true;
        }
        // All four rounds found the list larger than the buffer.
        return false;
    });
}

double ConvertUnits(int unit, double value, bool to_thousandths) {
    // Single precision throughout, so sizes round the same way wherever they are shown.
    float v = std::isnan(value) ? 0.0f : float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
    switch (unit) {
    case UNIT_MILLIMETERS:
        return to_thousandths ? v * 1000.0f : v * 0.001f;
    case UNIT_INCHES:
        return to_thousandths ? v * 25.4f * 1000.0f : v * 0.001f * 0.03937008f;
    case UNIT_PIXELS:
        return to_thousandths ? v * 0.35277778f * 1000.0f : v * 0.001f * 2.8346457f;
    }
    return 0;
}

std::string FormatMeasure(double value) {
    // Past a trillion the digits mean nothing; the clamp keeps the arithmetic defined.
    constexpr double kLimit = 1e12;
    if (std::isnan(value))
        value = 0;
    value = std::clamp(value, -kLimit, kLimit);
    // Half up by adding 0.5 and flooring: 0.0005 gives 0.5 + 0.5 = 1, so "0.001"; -2.5 gives
    // -2499.5, floored to -2500; -0.0004 gives 0.1, floored to 0, so no "-0.000" appears. At most
    // ±1e15, this fits a long long.
    long long thousandths = static_cast<long long>(std::floor(value * 1000.0 + 0.5));
    bool negative = thousandths < 0;
    // The magnitude is taken in unsigned arithmetic so negation cannot overflow; dividing by 1000
    // and taking the remainder give the whole part and the three decimals.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(thousandths)
                                            : static_cast<unsigned long long>(thousandths);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%03llu", negative ? "-" : "", magnitude / 1000, magnitude % 1000);
    return text;
}

std::string FormatSizeInUnit(int unit, LONG thousandths) {
    // 210000 thousandths in inches is 210 × 0.03937008 = 8.2677, which shows as "8.268".
    return FormatMeasure(ConvertUnits(unit, double(thousandths), false));
}

const FormSizeRange* FormSizeRangeOf(int unit) {
    // The largest side is the largest page a job prints, 200 inches, in every unit.
    static constexpr FormSizeRange ranges[] = {
        {1.0, 5080.0, "millimeters", "1.0", "5080"},
        {0.04, 200.0, "inches", "0.04", "200.0"},
        {3.0, double(LARGEST_PAGE_SIDE), "pixel", "3", "14400"},
    };
    // If LARGEST_PAGE_SIDE changes, the build stops here, because the millimetre and inch rows and
    // every label text are literals.
    static_assert(LARGEST_PAGE_SIDE == 14400 && LARGEST_PAGE_SIDE / 72 == 200);
    // Indexed by the unit's value, so the rows must stay in the order UNIT_MILLIMETERS,
    // UNIT_INCHES, UNIT_PIXELS number them.
    return unit >= UNIT_MILLIMETERS && unit <= UNIT_PIXELS ? &ranges[unit] : nullptr;
}

std::string FormSizeLabel(const FormSizeRange& range) {
    return std::string(range.unit) + " (" + range.low_text + " - " + range.high_text + ")";
}

std::optional<double> FormSizeInRange(int unit, const std::string& text) {
    const FormSizeRange* range = FormSizeRangeOf(unit);
    // Only blanks and tabs are trimmed; text made of nothing else gives nothing, as an unknown
    // unit does.
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    if (!range || first == std::string::npos)
        return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    double value = 0;
    // In fixed format there is no exponent, and the whole trimmed text must be the number, so
    // "12mm" and "1e3" are refused where ParseMeasure would take them. The negated range test also
    // refuses a NaN; in millimetres "0.5" fails the low bound of 1.0.
    auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !(value >= range->low && value <= range->high))
        return std::nullopt;
    return value;
}

double ParseMeasure(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    // from_chars takes no leading '+', so one is skipped here; a '-' is left for from_chars to
    // read.
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    auto [stop, error] = std::from_chars(p, end, value);
    // A number too large for a double keeps its sign as ±DBL_MAX, so "1e300" later saturates
    // instead of reading as 0.
    if (error == std::errc::result_out_of_range)
        return *p == '-' ? -DBL_MAX : DBL_MAX;
    // Text after the number is ignored, so " +12.5mm" gives 12.5; with no digits the result is 0.
    return error == std::errc() && stop != p ? value : 0;
}

LONG ThousandthsFromText(int unit, const std::string& text) {
    double v = ConvertUnits(unit, ParseMeasure(text), true);
    if (std::isnan(v))
        return 0;
    // Truncated, then clamped to the 32-bit range: "1.0005" mm is 1000.5, which becomes 1000;
    // "1e300" overflows to infinity in float and clamps to INT32_MAX.
    return LONG(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

bool AddPaperForm(const std::string& name, LONG width, LONG height) {
    // The record borrows `name`, which lives through the whole call.
    FORM_INFO_1A form = user_form(name, width, height);
    return with_printer([&](HANDLE printer) { return AddFormA(printer, 1, reinterpret_cast<BYTE*>(&form)) != FALSE; });
}

bool SetPaperForm(const std::string& name, LONG width, LONG height) {
    FORM_INFO_1A form = user_form(name, width, height);
    return with_printer([&](HANDLE printer) {
        // SetFormA finds the form by `name` and replaces its record, whose name is the same, so
        // only the size changes.
        return SetFormA(printer, name.c_str(), 1, reinterpret_cast<BYTE*>(&form)) != FALSE;
    });
}

bool DeletePaperForm(const std::string& name) {
    return with_printer([&](HANDLE printer) { return DeleteFormA(printer, name.c_str()) != FALSE; });
}

bool PaperFormExists(const std::string& name) {
    std::vector<PrinterForm> forms;
    // An unreadable list counts as absent, so false cannot tell a missing form from a spooler
    // failure.
    if (!ReadPrinterForms(forms))
        return false;
    return std::any_of(forms.begin(), forms.end(), [&](const PrinterForm& f) { return f.name == name; });
}
