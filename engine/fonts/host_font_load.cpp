// Installed fonts by face name, through the GDI font calls.
#include <cstring>
#include <memory>

#include "fonts/truetype_font.h"
#include "pdf_document.h"

namespace {

bool is_cjk_charset(int charset) {
    return charset == SHIFTJIS_CHARSET || charset == HANGUL_CHARSET || charset == GB2312_CHARSET ||
           charset == CHINESEBIG5_CHARSET;
}

// The single-byte code page of a character set other than ANSI's, or 0.
unsigned single_byte_code_page(int charset) {
    switch (charset) {
        case EASTEUROPE_CHARSET: return 1250;
        case RUSSIAN_CHARSET: return 1251;
        case GREEK_CHARSET: return 1253;
        case TURKISH_CHARSET: return 1254;
        case HEBREW_CHARSET: return 1255;
        case ARABIC_CHARSET: return 1256;
        case BALTIC_CHARSET: return 1257;
        case VIETNAMESE_CHARSET: return 1258;
        case THAI_CHARSET: return 874;
        default: return 0;
    }
}

}  // namespace

selected_host_font::selected_host_font(const char* face_name) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face_name, LF_FACESIZE - 1);
    font = CreateFontIndirectA(&lf);
    if (!font)
        return;
    dc = GetDC(nullptr);
    if (dc)
        SelectObject(dc, font);
}

selected_host_font::~selected_host_font() {
    if (dc)
        ReleaseDC(nullptr, dc);
    if (font)
        DeleteObject(font);
}

// The whole program of the selected font into row.font_file_data (left empty on failure): shared
// with the installed-font cache, or copied where the cache assembles it (a member of a collection).
int read_host_font_data(pdf_document*, HDC dc, const char*, font_entry& row) {
    quillon::shared_font_bytes shared;
    bool ok = true;
    if (quillon::share_font_program(dc, shared)) {
        row.font_file_data.share(std::move(shared.owner), shared.data, shared.size);
    } else {
        DWORD length = GetFontData(dc, 0, 0, nullptr, 0);
        ok = length != GDI_ERROR && length > 0;
        if (ok) {
            std::vector<uint8_t>& bytes = row.font_file_data.owned();
            bytes.resize(length);
            ok = GetFontData(dc, 0, 0, bytes.data(), length) == length;
        }
    }
    if (!ok || !sfnt_signature_ok(row.font_file_data.data(), row.font_file_data.size())) {
        row.font_file_data.clear();
        return 0;
    }
    return 1;
}

namespace {

// The selected font's program for reading its tables only (a font embedded as a subset, or not at
// all): shared with the installed-font cache even for a member of a collection.
int read_host_font_tables_data(pdf_document* doc, HDC dc, const char* face_name, font_entry& row) {
    quillon::shared_font_bytes shared;
    if (!quillon::share_font_tables(dc, shared))
        return read_host_font_data(doc, dc, face_name, row);
    row.font_file_data.share(std::move(shared.owner), shared.data, shared.size);
    if (!sfnt_signature_ok(row.font_file_data.data(), row.font_file_data.size())) {
        row.font_file_data.clear();
        return 0;
    }
    return 1;
}

}  // namespace

int read_host_font_tables(pdf_document*, HDC, host_font_data& h, const font_entry& row) {
    // The whole program is in memory already; every table is a slice of it.
    if (!parse_host_font_tables(row.font_file_data.data(), row.font_file_data.size(), h))
        return 0;
    // Nothing may read through the borrowed pointer later; the subset builder
    // is handed the row's bytes explicitly.
    h.tables.data = nullptr;
    h.tables.size = 0;
    return 1;
}

void free_host_font_data(pdf_document*, font_entry& row) {
    row.host_font.reset();
}

int read_host_font(pdf_document* doc, const char* face_name, font_entry& row) {
    if (!face_name || std::strlen(face_name) >= 32)
        return 0;
    selected_host_font face(face_name);
    if (!face.dc)
        return 0;
    int charset = GetTextCharset(face.dc);

    auto h = std::make_shared<host_font_data>();
    std::strncpy(h->face_name, face_name, sizeof h->face_name - 1);
    init_font_entry(row);
    row.charset = uint8_t(charset);
    row.is_cjk = is_cjk_charset(charset) ? 1 : 0;
    // A CJK font is embedded as a subset, or not at all: only its tables are read.
    const int read = row.is_cjk ? read_host_font_tables_data(doc, face.dc, face_name, row)
                                : read_host_font_data(doc, face.dc, face_name, row);
    if (!read || !read_host_font_tables(doc, face.dc, *h, row)) {
        row.font_file_data.clear();
        row.font_file_data.shrink_to_fit();
        return 0;
    }

    const sfnt_reader& r = h->tables;
    truetype_metrics m = compute_truetype_metrics(r);
    set_truetype_metrics(row, m);  // kind 1 for CFF outlines, with the CFF table's place
    bool symbolic = r.win_cmap.encoding_id == 0;
    if (symbolic) {
        row.flags |= 4;
        row.encoding = FONT_ENCODING_BUILTIN;
    } else {
        // A font of another single-byte character set shows the letters of its code page:
        // its encoding says which glyph each byte of that code page is.
        unsigned code_page = single_byte_code_page(charset);
        int slot = code_page ? code_page_encoding(doc, code_page) : -1;
        row.encoding = slot >= 0 ? slot : ENCODING_WINANSI;
    }
    row.name = face_name;
    if (r.name.present[6] && !r.name.strings[6].empty())
        row.base_font_name = r.name.strings[6];
    else if (r.name.present[4] && !r.name.strings[4].empty())
        row.base_font_name = r.name.strings[4];
    else
        row.base_font_name = face_name;

    const uint16_t* unicode = symbolic ? nullptr : encoding_unicode_table(doc, row.encoding);
    for (int i = 0; i < 256; ++i) {
        uint32_t ch = unicode ? unicode[i] : uint32_t(i) + (r.os2.us_first_char_index & 0xFF00u);
        row.widths[i] = host_glyph_width(*h, uint32_t(host_glyph_index(*h, ch)));
    }
    row.host_font = std::move(h);
    return 1;
}

int load_host_font(pdf_document* doc, font_entry& row, const char* face_name) {
    if (!document_ok(doc) || !read_host_font(doc, face_name, row))
        return 0;
    compute_font_flags(doc, row);
    return 1;
}
