// Loading a font_entry from an AFM or PFM file named by a resource.
#include <cstdio>
#include <string>
#include <vector>

#include "fonts/font_metrics.h"
#include "pdf_document.h"

namespace {

constexpr long METRICS_FILE_MAX = 64L << 20;  // no metrics file is anywhere near this

// The whole file; false when it cannot be read.
bool read_whole_file(FILE* file, std::vector<char>& data)
{
    // The size comes from seeking to the end; files over 64 MiB or of unknown size are refused,
    // and the file is rewound before reading.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    long size = std::ftell(file);
    if (size < 0 || size > METRICS_FILE_MAX || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    data.resize(static_cast<size_t>(size));
    size_t got = size ? std::fread(data.data(), 1, data.size(), file) : 0;
    // Fewer bytes than the size can arrive, as in text mode where line ends are translated, so the
    // buffer is cut to what was read; an empty file reads nothing and still succeeds.
    data.resize(got);
    return true;
}

} // namespace

int load_afm_metrics(pdf_document* doc, font_entry& row, const char* font_name, int encoding, const char* path)
{
    if (!document_ok(doc) || !path)
        return 0;
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    std::vector<char> data;
    bool read = read_whole_file(file, data);
    std::fclose(file);
    // On failure the row is reset with init_font_entry so no half-parsed values stay in it.
    if (!read || !parse_afm(data.data(), data.size(), row)) {
        report_error(doc, ERROR_IO, "cannot read AFM file %s", path);
        init_font_entry(row);
        return 0;
    }
    // A missing metrics section or a differing font name only warns; the load goes on.
    if (row.char_metrics.empty())
        report_error(doc, ERROR_WARNING, "no character metrics in %s", path);
    if (font_name && row.name != font_name)
        report_error(doc, ERROR_WARNING, "%s names the font %s, not %s", path, row.name.c_str(), font_name);
    if (row.name.empty())
        row.name = font_name ? font_name : "";
    row.encoding = encoding;
    // An encoding number outside the slot range passes a null vector to set_afm_widths.
    const encoding_vector* vector =
        encoding >= 0 && encoding < ENCODING_SLOTS ? doc->fonts.encodings.slots[encoding] : nullptr;
    set_afm_widths(row, vector);
    compute_font_flags(doc, row);
    return 1;
}

int load_pfm_metrics(pdf_document* doc, font_entry& row, const char* font_name, int encoding, const char* path)
{
    if (!document_ok(doc) || !path)
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    std::vector<char> data;
    bool read = read_whole_file(file, data);
    std::fclose(file);
    // The default reason covers a failed read, so the report has a reason even when parse_pfm
    // never runs.
    const char* why = "cannot read the file";
    if (!read ||
        !parse_pfm(reinterpret_cast<const uint8_t*>(data.data()), data.size(), row, &why)) {
        report_error(doc, ERROR_IO, "PFM file %s refused: %s", path, why);
        init_font_entry(row);
        return 0;
    }
    // A PFM keeps the encoding its parser set; the encoding argument is only compared with it for
    // these warnings.
    if (row.encoding == ENCODING_WINANSI && encoding != ENCODING_WINANSI)
        report_error(doc, ERROR_WARNING, "%s is a winansi font", path);
    if (row.encoding == FONT_ENCODING_BUILTIN && encoding != FONT_ENCODING_BUILTIN)
        report_error(doc, ERROR_WARNING, "%s is a symbol font (builtin)", path);
    if (font_name && row.name != font_name)
        report_error(doc, ERROR_WARNING, "%s names the font %s, not %s", path, row.name.c_str(), font_name);
    compute_font_flags(doc, row);
    return 1;
}
