// Fuzz target: drives the page-content calls (graphics state, paths, colours, patterns, links,
// text, parameters) in any order with any values, on in-memory output. Each input byte picks a
// call; the bytes after it give its arguments. The engine must neither crash nor overrun.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/font_table.h"
#include "fuzz_input.h"
#include "parameter_table.h"
#include "parameters.h"
#include "pdf_document.h"

namespace {

class input_reader : public quillon::fuzz_input {
 public:
    using fuzz_input::fuzz_input;
    // Kinds 0 to 127 give a 16-bit value / 64 - 400, between -400 and about 624 in steps of 1/64.
    // Kinds 128 to 219 give byte / 128, from 0 to about 1.99.
    double number() {
        // Mostly ordinary numbers, sometimes any double at all (NaN, infinities, huge).
        const std::uint8_t kind = byte();
        if (kind < 128) return (static_cast<int>(byte()) << 8 | byte()) / 64.0 - 400.0;
        if (kind < 220) return byte() / 128.0;  // colour components, tints
        return any_double();
    }
    // Ranges over -3 to 12, so negative values and values up to 12 reach caps, joins, font indexes
    // and kinds.
    int small() { return static_cast<int>(byte() % 16) - 3; }
    // A text string of up to 63 bytes, ended by NULs (a pair after FE FF).
    std::string text() { return fuzz_input::text(byte() % 64); }
    // Up to 63 bytes, NULs included, handed over with their length.
    std::string bytes() { return fuzz_input::bytes(byte() % 64); }
};

// Picks index these arrays modulo their sizes (5, 6 and 18 entries), so adding an entry needs the
// modulus changed too. Empty and differently cased strings are among the picks.
const char* const TARGETS[] = {"fill", "stroke", "both", "", "Fill"};
const char* const SPACES[] = {"gray", "rgb", "cmyk", "spot", "pattern", ""};
const char* const WORDS[] = {"true",  "false",   "evenodd", "winding", "none", "page",     "content", "heavy",
                             "1.3",   "fitpage", "retain",  "fullscreen", "u", "Fw", "a=b", "a==b", "wipe", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input_reader in(data, size);
    pdf_document* doc = new_document();
    if (!doc) return 0;
    open_output_file(doc, nullptr);
    // The first byte chooses how many standard fonts exist before any step, so set_font's index
    // from small() may hit a loaded font or miss.
    const int fonts = in.byte() % 3;
    if (fonts > 0) find_font(doc, "Courier", "winansi", 0);
    if (fonts > 1) find_font(doc, "Helvetica-Bold", "winansi", 0);
    int pages = 0;
    // The step cap bounds the run even when the input has not run out.
    for (int step = 0; step < 3000 && !in.done(); ++step) {
        // Cases 0 to 34 are listed, so only 35 reaches the default.
        switch (in.byte() % 36) {
        case 0:
            // Only pages that begin_page accepts count toward the cap of 50. Each side is between
            // 50 and 305 points.
            if (pages < 50 && begin_page(doc, 50 + in.byte(), 50 + in.byte())) ++pages;
            break;
        case 1: end_page(doc); break;
        case 2: save_graphics_state(doc); break;
        case 3: restore_graphics_state(doc); break;
        case 4: set_line_width(doc, in.number()); break;
        case 5: set_line_cap(doc, in.small()); break;
        case 6: set_line_join(doc, in.small()); break;
        case 7: set_miter_limit(doc, in.number()); break;
        case 8: set_flatness(doc, in.number()); break;
        case 9: set_dash(doc, in.number(), in.number()); break;
        case 10: translate(doc, in.number(), in.number()); break;
        case 11: scale(doc, in.number(), in.number()); break;
        case 12: rotate(doc, in.number()); break;
        case 13: move_to(doc, in.number(), in.number()); break;
        case 14: line_to(doc, in.number(), in.number()); break;
        case 15: {
            const double a = in.number(), b = in.number(), c = in.number(), d = in.number();
            curve_to(doc, a, b, c, d, in.number(), in.number());
            break;
        }
        case 16: add_rectangle(doc, in.number(), in.number(), in.number(), in.number()); break;
        case 17: close_path(doc); break;
        case 18:
            switch (in.byte() % 3) {
            case 0: stroke_path(doc); break;
            case 1: fill_path(doc); break;
            default: fill_stroke_path(doc); break;
            }
            break;
        case 19: {
            const char* target = TARGETS[in.byte() % 5];
            const char* space = SPACES[in.byte() % 6];
            const double a = in.number(), b = in.number(), c = in.number();
            set_color(doc, target, space, a, b, c, in.number());
            break;
        }
        case 20: {
            const int kind = in.small();
            const std::string name = in.bytes();
            // The length is passed with the bytes, so NULs inside the name reach the call.
            add_colorspace_len(doc, kind, name.data(), name.size());
            break;
        }
        case 21: {
            const double w = in.number(), h = in.number(), x = in.number();
            begin_pattern(doc, w, h, x, in.number(), in.small());
            break;
        }
        case 22: end_pattern(doc); break;
        case 23: {
            const double a = in.number(), b = in.number(), c = in.number(), d = in.number();
            const std::string url = in.bytes();
            add_web_link_len(doc, a, b, c, d, url.data(), url.size());
            break;
        }
        case 24: set_border_style(doc, WORDS[in.byte() % 18], in.number()); break;
        case 25: set_border_dash(doc, in.number(), in.number()); break;
        case 26: set_border_color(doc, in.number(), in.number(), in.number()); break;
        case 27: set_font(doc, in.small(), in.number()); break;
        case 28: set_text_position(doc, in.number(), in.number()); break;
        case 29: show_text(doc, in.text().c_str()); break;
        case 30: continue_text(doc, in.text().c_str()); break;
        case 31: {
            // One character, or a run of them on one baseline.
            const size_t count = in.byte() % 40;
            // A count of 0 shows one character. A count of 1 to 39 makes a run, each code built
            // from two bytes and each glyph given its own x.
            if (count == 0) {
                show_char_at(doc, in.byte() | in.byte() << 8, in.number(), in.number());
                break;
            }
            std::vector<uint16_t> characters;
            std::vector<double> x;
            for (size_t i = 0; i < count; ++i) {
                characters.push_back(static_cast<uint16_t>(in.byte() | in.byte() << 8));
                x.push_back(in.number());
            }
            // characters and x both hold count entries, the length passed here.
            show_chars_at(doc, characters.data(), x.data(), count, in.number());
            break;
        }
        case 32: {
            // Indexing modulo parameter_count always picks an existing table entry.
            const parameter_entry& e = parameter_table[in.byte() % parameter_count];
            // This case never sets the keyword "inerror"; the default case can still send any
            // keyword text.
            if (std::strcmp(e.keyword, "inerror") == 0) break;
            set_parameter(doc, e.keyword, WORDS[in.byte() % 18]);
            break;
        }
        case 33: {
            const parameter_entry& e = parameter_table[in.byte() % parameter_count];
            set_value(doc, e.keyword, in.number());
            break;
        }
        case 34: {
            const parameter_entry& e = parameter_table[in.byte() % parameter_count];
            // get_value is handed a number as its second argument, which can be any value number()
            // yields.
            get_value(doc, e.keyword, in.number());
            break;
        }
        // Any keyword text and any value bytes are sent, so keywords outside the table reach
        // set_parameter_len.
        default: {
            const std::string keyword = in.text();
            const std::string value = in.bytes();
            set_parameter_len(doc, keyword.c_str(), value.data(), value.size());
            break;
        }
        }
    }
    // These calls run whatever state the steps left, with or without an open pattern or page,
    // before the document is closed.
    end_pattern(doc);
    end_page(doc);
    close_document(doc);
    std::size_t length = 0;
    // The output is fetched after closing; neither the buffer nor its length is checked.
    get_output_buffer(doc, &length);
    delete_document(doc);
    return 0;
}
