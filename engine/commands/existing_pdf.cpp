// Random access to an existing PDF file: header, cross-reference sections, objects, streams.
#include "existing_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace {

constexpr size_t npos = std::string_view::npos;
// First read of an object or section; doubled while the value does not end inside it.
constexpr size_t FIRST_WINDOW = 4096;
// Sections followed along /Prev at most (a longer chain is taken as a loop).
constexpr int MAX_SECTIONS = 4096;
// Bytes read again to find the ends of objects and streams: at most this many times the file.
constexpr long long SCAN_LIMIT_FACTOR = 64;

// Gives the integer only when `v` is present and of integer kind, else `fallback`, so a missing or
// mistyped key reads as its default; a /Predictor given as a name, for instance, reads as 1.
long long as_integer(const pdf_value* v, long long fallback) {
    return v && v->is(pdf_kind::integer) ? v->integer : fallback;
}

// Undoes a PNG (10..15) or TIFF (2) predictor in place; false when the data does not fit it.
bool undo_predictor(const pdf_value* parms, std::string& data) {
    // Without a /DecodeParms dictionary there is nothing to undo, so the data is kept as it is and
    // success is reported.
    if (!parms || !parms->is(pdf_kind::dictionary)) return true;
    long long predictor = as_integer(parms->get("Predictor"), 1);
    // Predictor 1, and any value at or below it including negatives, means the data was stored
    // without prediction.
    if (predictor <= 1) return true;
    long long colors = as_integer(parms->get("Colors"), 1);
    long long bits = as_integer(parms->get("BitsPerComponent"), 8);
    long long columns = as_integer(parms->get("Columns"), 1);
    // The bounds keep colors*bits*columns at most 32*16*2^24 = 2^33, so the row size below cannot
    // overflow a long long.
    if (colors < 1 || colors > 32 || columns < 1 || columns > (1 << 24) ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
        return false;
    // `pixel` is the distance in bytes to the same byte of the pixel on the left, raised to 1 for
    // pixels under a byte: colors 3, bits 8 gives 3; colors 1, bits 4 gives 0, taken as 1.
    size_t pixel = static_cast<size_t>(std::max<long long>(1, colors * bits / 8));
    // Bytes per row, rounded up to whole bytes: colors 1, bits 1, columns 10 gives (10+7)/8 = 2.
    size_t row = static_cast<size_t>((colors * bits * columns + 7) / 8);
    if (predictor == 2) {
        if (bits != 8) return false;  // only whole bytes are used for what we decode
        // Row by row in place, each byte past the first pixel adds the already undone byte one
        // pixel to its left; a trailing part shorter than a row is left as it is, since the loop
        // stops when start+row passes the end.
        for (size_t start = 0; start + row <= data.size(); start += row)
            for (size_t i = pixel; i < row; ++i) data[start + i] = static_cast<char>(data[start + i] + data[start + i - pixel]);
        return true;
    }
    // Values 3 to 9 name no predictor undone here.
    if (predictor < 10) return false;
    std::string out;
    // Each input row is one filter byte plus `row` data bytes, which gives this estimate of the
    // output size.
    out.reserve(data.size() / (row + 1) * row);
    // The row above the first row is taken as all zeros, as the PNG filters define it.
    std::string previous(row, '\0');
    std::string current(row, '\0');
    size_t at = 0;
    // Each input row is a filter byte followed by up to `row` bytes; a final short row is
    // zero-padded for the arithmetic, but only its `n` real bytes are appended.
    while (at < data.size()) {
        unsigned char kind = static_cast<unsigned char>(data[at++]);
        size_t n = std::min(row, data.size() - at);
        // Clearing matters for a short last row: after the swap, `current` holds the row from two
        // steps back, and its bytes must not act as padding.
        std::fill(current.begin(), current.end(), '\0');
        std::memcpy(current.data(), data.data() + at, n);
        at += n;
        // `a` is the already decoded byte to the left, `b` the byte above and `c` the byte
        // above-left; `a` and `c` are zero within the first pixel of a row.
        for (size_t i = 0; i < row; ++i) {
            unsigned a = i >= pixel ? static_cast<unsigned char>(current[i - pixel]) : 0;
            unsigned b = static_cast<unsigned char>(previous[i]);
            unsigned c = i >= pixel ? static_cast<unsigned char>(previous[i - pixel]) : 0;
            unsigned x = static_cast<unsigned char>(current[i]);
            switch (kind) {
                case 0: break;
                // The PNG filters: 1 adds the left byte, 2 the byte above, 3 their floor average,
                // 4 the Paeth choice.
                case 1: x += a; break;
                case 2: x += b; break;
                case 3: x += (a + b) / 2; break;
                case 4: {
                    // Paeth takes whichever of a, b, c is nearest to a+b-c, preferring a, then b
                    // on ties: a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c is added.
                    int p = static_cast<int>(a + b) - static_cast<int>(c);
                    int pa = std::abs(p - static_cast<int>(a)), pb = std::abs(p - static_cast<int>(b)),
                        pc = std::abs(p - static_cast<int>(c));
                    x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                // Any other filter byte fails the whole stream rather than passing its row
                // through.
                default: return false;
            }
            // Sums wrap modulo 256.
            current[i] = static_cast<char>(x & 0xFF);
        }
        out.append(current, 0, n);
        // The row just decoded becomes the row above for the next one; the old one is cleared
        // before it is reused.
        std::swap(previous, current);
    }
    data = std::move(out);
    return true;
}

// Inflates the whole input in 16 KiB steps, appending each step's output and giving up once the
// total passes EXISTING_MAX_DECODED; `out` always starts empty.
bool inflate_all(std::string_view in, std::string& out) {
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    // zlib's input pointer is non-const, but inflate only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // avail_in is 32 bits wide, so a longer input is cut to UINT32_MAX bytes.
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    char chunk[16384];
    int status = Z_OK;
    // The loop runs only while inflate reports progress; Z_STREAM_END and any error end it.
    while (status == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        // What a call produced is kept even when it reports an error, so cut or damaged streams
        // still give their leading bytes.
        out.append(chunk, sizeof chunk - zs.avail_out);
        if (out.size() > EXISTING_MAX_DECODED) {
            inflateEnd(&zs);
            return false;
        }
        // Nothing is left to feed, so no later call could make progress.
        if (status == Z_BUF_ERROR && zs.avail_in == 0) break;  // data ends without its end mark
    }
    inflateEnd(&zs);
    // A stream cut short still gives what it holds; readers accept that too.
    return status == Z_STREAM_END || status == Z_BUF_ERROR || (status == Z_DATA_ERROR && !out.empty());
}

}  // namespace

// A negative `fd_` means no descriptor was ever obtained, so there is nothing to close.
existing_pdf::~existing_pdf() {
    if (fd_ >= 0) ::close(fd_);
}

// Records the message in `error` and returns false, so callers can fail in one statement.
bool existing_pdf::fail(const std::string& why) {
    error = why;
    return false;
}

// Adds to a running count of bytes read again and tells whether the allowance still holds; the
// count never goes down, so once it is over the limit every later charge is refused too.
bool existing_pdf::charge(size_t bytes) {
    scanned_ += static_cast<long long>(bytes);
    return scanned_ <= scan_limit_;
}

// Fills `out` with up to `count` bytes at `offset`, clamped to the end of the file: with length
// 100, offset 90 and count 32 it asks for 10. pread may return fewer bytes than asked, hence the
// loop; an error or end stops it, and `out` keeps only what arrived. True when at least one byte
// was read.
bool existing_pdf::read_at(long long offset, size_t count, std::string& out) {
    out.clear();
    // An offset at or past the end gives an empty `out` and false.
    if (offset < 0 || offset >= length) return false;
    count = static_cast<size_t>(std::min<long long>(static_cast<long long>(count), length - offset));
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        // pread leaves the descriptor's file position alone, so reads at different offsets cannot
        // disturb one another.
        ssize_t n = ::pread(fd_, out.data() + got, count - got, static_cast<off_t>(offset + static_cast<long long>(got)));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return got > 0;
}

// Returns one of the EXISTING_ codes, with `error` set on failure. A given descriptor is
// duplicated with close-on-exec, so closing `fd_` later leaves the caller's descriptor open. The
// steps run in order: header and version, then startxref from the tail, then the section chain,
// and only then the encryption check, since /Encrypt is known only once every trailer has been
// merged.
int existing_pdf::open(const std::string& path, int lowest_version, int highest_version, int descriptor) {
    // Never waiting for a writer: a FIFO (or a device) is refused at once below.
    fd_ = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("the file cannot be read: ") + std::strerror(errno);
        return EXISTING_FAILED;
    }
    struct stat st {};
    // `fd_` stays open on this failure and is closed by the destructor.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a file";
        return EXISTING_FAILED;
    }
    length = st.st_size;
    device = st.st_dev;
    inode = st.st_ino;
    // A sound file is read through a few times at most, whatever it holds.
    scan_limit_ = SCAN_LIMIT_FACTOR * length + static_cast<long long>(EXISTING_MAX_DECODED);

    std::string head;
    // 32 bytes cover every header position that is allowed: "%PDF-" starting before byte 16, plus
    // the six marker bytes that end at most at percent+15, which is under 32.
    if (length == 0 || !read_at(0, 32, head)) {
        error = length == 0 ? EXISTING_EMPTY_FILE : "the file cannot be read";
        return EXISTING_BAD_HEADER;
    }
    // The header, after bytes that may hold a "%" of their own.
    size_t percent = head.find("%PDF-");
    // A header that is missing or too late gives 16, and section_at treats 16 as no shift; find's
    // npos also lands here.
    header_offset = percent < 16 ? static_cast<int>(percent) : 16;
    std::string_view h(head);
    // The header must read "%PDF-" followed by a digit 1-9, a dot and a digit 0-9, all within the
    // bytes read.
    if (percent >= 16 || h.substr(percent, 5) != "%PDF-" || percent + 8 > h.size() || h[percent + 6] != '.' ||
        h[percent + 5] < '1' || h[percent + 5] > '9' || h[percent + 7] < '0' || h[percent + 7] > '9') {
        error = "no PDF header in the first 16 bytes";
        return EXISTING_BAD_HEADER;
    }
    // Major times ten plus minor: "%PDF-1.7" gives 17 and "%PDF-2.0" gives 20; both bounds are
    // inclusive.
    version = (h[percent + 5] - '0') * 10 + (h[percent + 7] - '0');
    if (version < lowest_version || version > highest_version) {
        error = "PDF version " + std::string(h.substr(percent + 5, 3)) + " is not taken";
        return EXISTING_BAD_HEADER;
    }
    // True only when these six bytes start one byte past the version digits and fit inside the 32
    // bytes read.
    system_marker = percent + 15 <= h.size() && h.substr(percent + 9, 6) == "\x13\x9A\x50\x1B\x9B\x49";

    // "startxref" in the last 1024 bytes.
    std::string tail;
    // The last 1024 bytes, or the whole file when it is shorter.
    long long tail_start = std::max<long long>(0, length - 1024);
    if (!read_at(tail_start, 1024, tail)) {
        error = "cannot read the end of the file";
        return EXISTING_FAILED;
    }
    // `tail` is not empty here, because read_at succeeded.
    ends_with_line_end = tail.back() == '\n' || tail.back() == '\r';
    // rfind takes the last startxref, the one written by the newest update.
    size_t at = tail.rfind("startxref");
    if (at == npos) {
        error = "no startxref at the end of the file";
        return EXISTING_FAILED;
    }
    // The view is cut at the end of the number's token, so only that token is parsed.
    size_t digits = pdf_skip_white(tail, at + 9);
    size_t end = pdf_token_end(tail, digits);
    pdf_value offset;
    size_t pos = digits;
    if (end == digits || !parse_pdf_value(std::string_view(tail).substr(0, end), pos, offset) ||
        !offset.is(pdf_kind::integer) || offset.integer <= 0 || offset.integer >= length) {
        error = "the startxref offset is not inside the file";
        return EXISTING_FAILED;
    }
    startxref = offset.integer;
    if (!read_xref_chain(startxref)) return EXISTING_FAILED;
    if (encrypted) {
        error = "the file is encrypted";
        return EXISTING_ENCRYPTED;
    }
    return EXISTING_OK;
}

// Follows /Prev from the section startxref names back to the oldest, appending each to sections_
// in that order, so a front-to-back lookup meets newer sections first. A repeated offset is taken
// as a loop, and more than MAX_SECTIONS sections fail.
bool existing_pdf::read_xref_chain(long long first) {
    std::unordered_set<long long> seen;
    long long offset = first;
    // Only the section startxref names sets last_section_is_stream.
    bool newest = true;
    // A `prev` of -1 means the section had no /Prev, so the chain ends.
    while (offset >= 0) {
        if (!seen.insert(offset).second) return fail("the /Prev chain of cross-reference sections loops");
        if (static_cast<int>(seen.size()) > MAX_SECTIONS) return fail("too many cross-reference sections");
        long long prev = -1;
        if (!read_xref_section(offset, prev, newest)) return false;
        newest = false;
        offset = prev;
    }
    // /Size is read from the merged trailer, where the newest value is kept.
    long long declared = as_integer(trailer.get("Size"), 0);
    if (declared < 0 || declared > EXISTING_MAX_OBJECT_NUMBER + 1LL) return fail("the trailer's /Size is out of range");
    // Numbers of new objects must not meet old ones, whatever /Size says.
    size = std::max(static_cast<int>(declared), highest_ + 1);
    // Any trailer in the chain may supply /Root, since the trailers are already merged.
    if (!trailer.get("Root")) return fail("the trailer has no /Root");
    return true;
}

// Sections arrive newest first, so keeping only the first value seen for each key makes the newest
// trailer's value stand. A non-null /Encrypt anywhere in the chain marks the file encrypted.
void existing_pdf::merge_trailer(const pdf_value& dict) {
    // The first call starts from an empty dictionary.
    if (trailer.kind != pdf_kind::dictionary) {
        trailer = pdf_value{};
        trailer.kind = pdf_kind::dictionary;
    }
    for (const auto& entry : dict.entries) {
        if (entry.first == "Encrypt" && !entry.second.is(pdf_kind::null)) encrypted = true;
        if (!trailer.get(entry.first)) trailer.entries.push_back(entry);  // newer trailers win
    }
}

// Adds each range's count and each listed entry to entry_count_, and raises highest_ to the
// largest number named: a range with first 5 and count 3 names 5..7. A number named by several
// sections is counted each time.
void existing_pdf::count_section(const xref_section& section) {
    for (const xref_range& r : section.ranges) {
        entry_count_ += r.count;
        if (r.count > 0) highest_ = std::max(highest_, r.first + r.count - 1);
    }
    for (const auto& e : section.listed) {
        ++entry_count_;
        highest_ = std::max(highest_, e.first);
    }
}

// True when the 32 bytes at `offset` start, after white space, with "xref" or with an object head;
// these are the two ways a section can begin.
bool existing_pdf::starts_section(long long offset) {
    std::string start;
    if (!read_at(offset, 32, start)) return false;
    size_t at = pdf_skip_white(start, 0);
    int number = 0, generation = 0;
    return pdf_keyword_at(start, at, "xref") || parse_object_head(start, at, number, generation);
}

// When the header sits 1 to 15 bytes in and `offset` starts no section but offset+header_offset
// does, the shifted offset is used and offset_base is set so object offsets get the same shift.
// With the header at byte 3 and a section at 503 for a recorded 500, this returns 503 and sets
// offset_base to 3.
long long existing_pdf::section_at(long long offset) {
    // No shift is possible, or the offset is already good.
    if (header_offset <= 0 || header_offset >= 16 || starts_section(offset)) return offset;
    // Offsets counted from the header, as readers take them in a file with bytes before it.
    if (!starts_section(offset + header_offset)) return offset;
    offset_base = header_offset;
    return offset + header_offset;
}

// Reads one section, table or stream, into sections_, merges its trailer and returns its /Prev in
// `prev` (-1 when absent). `newest` marks the section startxref names.
bool existing_pdf::read_xref_section(long long offset, long long& prev, bool newest) {
    if (offset <= 0 || offset >= length) return fail("a cross-reference offset is outside the file");
    offset = section_at(offset);
    std::string start;
    if (!read_at(offset, 32, start)) return fail("cannot read a cross-reference section");
    size_t at = pdf_skip_white(start, 0);
    xref_section section;
    pdf_value dict;
    // Anything that does not start with "xref" is read as a cross-reference stream object.
    bool is_stream = !pdf_keyword_at(start, at, "xref");
    if (is_stream ? !read_xref_stream(offset, section, dict) : !read_xref_table(offset, section, dict)) return false;
    if (newest) last_section_is_stream = is_stream;
    count_section(section);
    sections_.push_back(std::move(section));
    // A hybrid file's table names a stream that holds the objects kept in object streams.
    if (!is_stream) {
        long long stream_at = as_integer(dict.get("XRefStm"), -1);
        xref_section hidden;
        pdf_value ignored;
        // The stream is optional: when it cannot be read, the table stands alone.
        if (stream_at > 0 && stream_at < length && read_xref_stream(section_at(stream_at), hidden, ignored)) {
            // find_entry never consults such a section on its own, only through the `hidden` index
            // of the table before it.
            hidden.only_hidden = true;
            count_section(hidden);
            // The size before the push is the index the hidden section will take.
            sections_.back().hidden = static_cast<int>(sections_.size());
            sections_.push_back(std::move(hidden));
        }
        // A stream the table may do without, unless it took the file's whole allowance.
        if (xref_decoded_ > EXISTING_MAX_XREF_DATA) return false;
    }
    merge_trailer(dict);
    const pdf_value* p = dict.get("Prev");
    prev = -1;
    if (p) {
        // /Prev must be a positive integer inside the file.
        if (!p->is(pdf_kind::integer) || p->integer <= 0 || p->integer >= length)
            return fail("a /Prev offset is outside the file");
        prev = p->integer;
    }
    return true;
}

namespace {

// A table entry in the 20-byte layout: ten digits, blank, five digits, blank, "n" or "f", and
// two bytes of line end.
bool regular_entry(std::string_view e) {
    if (e.size() < 20) return false;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 10) {
            if (e[i] != ' ') return false;
        } else if (e[i] < '0' || e[i] > '9') {
            return false;
        }
    }
    return e[16] == ' ' && (e[17] == 'n' || e[17] == 'f') && is_pdf_white_space(e[18]) && is_pdf_white_space(e[19]);
}

}  // namespace

// Each subsection becomes a range of first number, count and the file offset of its entries, so
// entry k is read later at at+20k. The trailer dictionary is parsed into `dict`. Only a
// subsection's first and last entries are checked here; if either is not in the 20-byte layout,
// the table is handed to list_xref_table.
bool existing_pdf::read_xref_table(long long offset, xref_section& section, pdf_value& dict) {
    // Subsection headers are read one by one; the 20-byte entries between them are left in
    // the file and looked up when asked for. A table of another layout is read whole.
    std::string text;
    if (!read_at(offset, 64, text)) return fail("cannot read a cross-reference table");
    // read_xref_section already saw "xref" at the first non-white byte.
    long long pos = offset + static_cast<long long>(pdf_skip_white(text, 0)) + 4;  // past "xref"
    section.kind = xref_section::TABLE;
    for (;;) {
        // Each pass reads 128 bytes at `pos` and handles one subsection header or the trailer.
        if (!read_at(pos, 128, text)) return fail("a cross-reference table has no trailer");
        std::string_view s(text);
        size_t i = pdf_skip_white(s, 0);
        // The window held only white space: skip it and read on.
        if (i >= s.size()) {
            pos += static_cast<long long>(i);
            if (pos >= length) return fail("a cross-reference table has no trailer");
            continue;
        }
        if (pdf_keyword_at(s, i, "trailer")) {
            // The trailer dictionary, read in windows that grow until it is whole.
            long long at = pos + static_cast<long long>(i) + 7;
            // The window doubles from 4096 until the dictionary parses or the read reaches the end
            // of the file.
            for (size_t window = 4096;; window *= 2) {
                std::string t;
                if (!read_at(at, window, t)) return fail("a cross-reference table's trailer is missing");
                size_t d = 0;
                if (parse_pdf_value(t, d, dict) && dict.is(pdf_kind::dictionary)) return true;
                if (at + static_cast<long long>(t.size()) >= length) return fail("a cross-reference table's trailer is broken");
            }
        }
        // "first count"; the count may run straight into the first entry's ten-digit offset.
        size_t a_end = pdf_token_end(s, i);
        size_t b = pdf_skip_white(s, a_end);
        size_t b_end = pdf_token_end(s, b);
        std::string first_text(s.substr(i, a_end - i)), count_text(s.substr(b, b_end - b));
        // A count token that reaches the window's end may be cut off, so it fails. A first number
        // of at most nine digits keeps stoll in range.
        if (b_end >= s.size() || first_text.empty() || count_text.empty() || first_text.size() > 9 ||
            first_text.find_first_not_of("0123456789") != std::string::npos ||
            count_text.find_first_not_of("0123456789") != std::string::npos)
            return fail("a cross-reference subsection header is not two numbers");
        size_t entries = pdf_skip_white(s, b_end);
        // A count of 11 or more digits has the first entry's offset run into it, and the last ten
        // digits are that offset: "30000000000" becomes count "3", with the entries starting ten
        // bytes before b_end.
        if (count_text.size() >= 11) {
            entries = b_end - 10;
            count_text.resize(count_text.size() - 10);
        }
        // Nine digits at most keep count*20 far from overflow.
        if (count_text.size() > 9) return fail("a cross-reference subsection is too long");
        long long first = std::stoll(first_text), count = std::stoll(count_text);
        long long entries_at = pos + static_cast<long long>(entries);
        // The numbers must stay within the limit, and all `count` 20-byte entries must lie inside
        // the file.
        if (first + count > EXISTING_MAX_OBJECT_NUMBER + 1LL || entries_at + count * 20 > length)
            return fail("a cross-reference subsection does not fit the file");
        std::string head, last;
        // Entries between the first and last are checked only when section_lookup reads them.
        if (count > 0 && (!read_at(entries_at, 20, head) || !regular_entry(head) ||
                          !read_at(entries_at + (count - 1) * 20, 20, last) || !regular_entry(last))) {
            // Entries of another width: the table is read whole.
            section = xref_section{};
            section.kind = xref_section::LISTED;
            return list_xref_table(offset, section.listed, dict);
        }
        section.ranges.push_back({static_cast<int>(first), static_cast<int>(count), entries_at});
        // The next subsection header or the trailer follows straight after the last entry.
        pos = entries_at + count * 20;
    }
}

// Parses the table in a 64 KiB window that doubles, each pass starting again from "xref" with
// `section` cleared, until the trailer dictionary parses. Entries go into a map keyed by object
// number.
bool existing_pdf::list_xref_table(long long offset, std::map<int, xref_entry>& section, pdf_value& dict) {
    // The section runs from "xref" to the end of the trailer dictionary; read it in windows
    // that grow until both are in.
    size_t window = 1 << 16;
    for (;;) {
        std::string text;
        if (!read_at(offset, window, text)) return fail("cannot read a cross-reference table");
        // `whole` means the window reached the end of the file, so reading more cannot help.
        bool whole = offset + static_cast<long long>(text.size()) >= length;
        std::string_view s(text);
        size_t pos = pdf_skip_white(s, 0) + 4;  // past "xref"
        section.clear();
        // `short_read` marks a window that ran out, or a trailer that did not parse, before the
        // table ended; only that case is retried with a larger window.
        bool short_read = false;
        for (;;) {
            pos = pdf_skip_white(s, pos);
            if (pos >= s.size()) {
                short_read = true;
                break;
            }
            if (pdf_keyword_at(s, pos, "trailer")) {
                pos += 7;
                size_t dict_at = pdf_skip_white(s, pos);
                if (parse_pdf_value(s, dict_at, dict) && dict.is(pdf_kind::dictionary)) return true;
                short_read = true;
                break;
            }
            size_t a_end = pdf_token_end(s, pos);
            size_t b = pdf_skip_white(s, a_end);
            size_t b_end = pdf_token_end(s, b);
            // A header token that touches the window's end may be cut off.
            if (b_end >= s.size()) {
                short_read = true;
                break;
            }
            std::string first_text(s.substr(pos, a_end - pos)), count_text(s.substr(b, b_end - b));
            if (first_text.empty() || count_text.empty() || first_text.size() > 9 ||
                first_text.find_first_not_of("0123456789") != std::string::npos ||
                count_text.find_first_not_of("0123456789") != std::string::npos)
                return fail("a cross-reference subsection header is not two numbers");
            size_t next = b_end;
            if (count_text.size() >= 11) {
                next = b_end - 10;
                count_text.resize(count_text.size() - 10);
            }
            if (count_text.size() > 9) return fail("a cross-reference subsection is too long");
            long long first = std::stoll(first_text), count = std::stoll(count_text);
            // Every entry takes at least 18 bytes of the file.
            if (first + count > EXISTING_MAX_OBJECT_NUMBER + 1LL || count * 18 > length)
                return fail("a cross-reference subsection does not fit the file");
            pos = next;
            for (long long k = 0; k < count; ++k) {
                long long values[2];
                // Each entry's offset and generation, up to 12 digits each.
                for (long long& v : values) {
                    pos = pdf_skip_white(s, pos);
                    size_t end = pdf_token_end(s, pos);
                    // A token that touches the window's end may be cut off.
                    if (end >= s.size()) {
                        short_read = true;
                        break;
                    }
                    if (end == pos || end - pos > 12 || s.substr(pos, end - pos).find_first_not_of("0123456789") != npos)
                        return fail("a cross-reference entry is not two numbers and a keyword");
                    v = std::stoll(std::string(s.substr(pos, end - pos)));
                    pos = end;
                }
                // This leaves the entry loop; the check after the loop leaves the header loop.
                if (short_read) break;
                pos = pdf_skip_white(s, pos);
                if (pos >= s.size()) {
                    short_read = true;
                    break;
                }
                char kind = s[pos];
                // The keyword must be a single-byte token, "n" or "f".
                if ((kind != 'n' && kind != 'f') || pdf_token_end(s, pos) != pos + 1)
                    return fail("a cross-reference entry is neither in use nor free");
                ++pos;
                xref_entry e;
                // Only an in-use entry with an offset inside the file and a generation of 65535 or
                // less becomes type 1; any other entry keeps the default, which section_lookup
                // reports as not in use.
                if (kind == 'n' && values[0] > 0 && values[0] < length && values[1] <= 65535) {
                    e.type = 1;
                    e.where = values[0];
                    e.index = static_cast<int>(values[1]);
                }
                section.emplace(static_cast<int>(first + k), e);  // the first record of a number counts
            }
            if (short_read) break;
        }
        // Retried only when the window ran out with more of the file left and the window still
        // shorter than the file.
        if (!short_read || whole || window >= static_cast<size_t>(length))
            return fail("a cross-reference table has no trailer");
        window *= 2;
    }
}

// Reads the object at `offset` whatever its number, at depth 1, and requires a stream with /Type
// /XRef. It takes /W (three widths of 0 to 8 bytes) and /Index pairs, then decodes the data and
// keeps only the rows those pairs cover. Each range records its first row, so object n of range r
// is row r.at + n - r.first.
bool existing_pdf::read_xref_stream(long long offset, xref_section& section, pdf_value& dict) {
    pdf_object object;
    // Number 0 lets read_object_at accept any object number.
    if (!read_object_at(offset, 0, object, 1)) return fail("no cross-reference section at offset " + std::to_string(offset));
    const pdf_value* type = object.value.get("Type");
    if (!object.is_stream || !type || !type->is(pdf_kind::name) || type->text != "XRef")
        return fail("the object at a cross-reference offset is not a cross-reference stream");
    dict = object.value;
    section.kind = xref_section::STREAM;
    const pdf_value* w = dict.get("W");
    if (!w || !w->is(pdf_kind::array) || w->items.size() != 3) return fail("a cross-reference stream has no /W");
    section.row = 0;
    for (int i = 0; i < 3; ++i) {
        const pdf_value& item = w->items[static_cast<size_t>(i)];
        if (!item.is(pdf_kind::integer) || item.integer < 0 || item.integer > 8)
            return fail("a cross-reference stream's /W is out of range");
        section.widths[i] = static_cast<int>(item.integer);
        // Bytes per row: /W [1 4 2] gives 7.
        section.row += section.widths[i];
    }
    if (section.row == 0) return fail("a cross-reference stream's /W is empty");
    long long declared = as_integer(dict.get("Size"), -1);
    if (declared < 0 || declared > EXISTING_MAX_OBJECT_NUMBER + 1LL) return fail("a cross-reference stream's /Size is out of range");
    std::vector<std::pair<long long, long long>> ranges;
    if (const pdf_value* index = dict.get("Index")) {
        if (!index->is(pdf_kind::array) || index->items.size() % 2 != 0)
            return fail("a cross-reference stream's /Index is not pairs of numbers");
        for (size_t i = 0; i < index->items.size(); i += 2) {
            const pdf_value &a = index->items[i], &b = index->items[i + 1];
            // Comparing the count with max+1 minus the first number keeps first+count within the
            // limit without an overflowing sum.
            if (!a.is(pdf_kind::integer) || !b.is(pdf_kind::integer) || a.integer < 0 || b.integer < 0 ||
                a.integer > EXISTING_MAX_OBJECT_NUMBER + 1LL || b.integer > EXISTING_MAX_OBJECT_NUMBER + 1LL - a.integer)
                return fail("a cross-reference stream's /Index is out of range");
            ranges.emplace_back(a.integer, b.integer);
        }
    } else {
        // Without /Index, one range covers objects 0 to /Size-1.
        ranges.emplace_back(0, declared);
    }
    if (!decode_stream(object, section.data)) return fail("a cross-reference stream cannot be decoded: " + error);
    // Every section is decoded and kept: many sections (or tables naming one stream again and
    // again) must not multiply a small file into a huge one.
    xref_decoded_ += section.data.size();
    // The total runs across every stream in the chain, hidden ones included.
    if (xref_decoded_ > EXISTING_MAX_XREF_DATA) return fail("the cross-reference streams decode to too much data");
    long long rows = 0;
    for (const auto& range : ranges) {
        // Each range records its starting row: /Index [0 5 20 3] gives rows 0 and 5, so object 21
        // is row 6.
        section.ranges.push_back({static_cast<int>(range.first), static_cast<int>(range.second), rows});
        rows += range.second;
    }
    if (rows * section.row > static_cast<long long>(section.data.size()))
        return fail("a cross-reference stream is shorter than its /Index");
    // Rows past the last one named are never looked up.
    section.data.resize(static_cast<size_t>(rows * section.row));
    section.data.shrink_to_fit();
    return true;
}

// Returns 1 when the section names `number` in use (with `out` filled), 2 when it names it free,
// and 0 when it does not name it or its entry cannot be used. Tables read their 20-byte entry from
// the file, streams decode a row of big-endian fields, and listed tables look in their map.
int existing_pdf::section_lookup(const xref_section& section, int number, xref_entry& out) {
    out = xref_entry{};
    if (section.kind == xref_section::LISTED) {
        auto it = section.listed.find(number);
        if (it == section.listed.end()) return 0;
        out = it->second;
        return out.type == 0 ? 2 : 1;
    }
    for (const xref_range& r : section.ranges) {
        if (number < r.first || number >= r.first + r.count) continue;
        long long k = number - r.first;
        if (section.kind == xref_section::TABLE) {
            std::string e;
            // An unreadable or malformed entry counts as not named, so older sections may still
            // answer.
            if (!read_at(r.at + k * 20, 20, e) || !regular_entry(e)) return 0;
            long long offset = std::stoll(e.substr(0, 10));
            int generation = std::stoi(e.substr(11, 5));
            if (e[17] == 'f') return 2;
            if (offset <= 0 || offset >= length || generation > 65535) return 0;  // nowhere: unusable
            out = {1, offset, generation};
            return 1;
        }
        // Byte offset of the row: (first row of the range plus k) times the row width.
        size_t at = static_cast<size_t>((r.at + k) * section.row);
        // Absent fields default to type 1, with zero for the other two.
        unsigned long long fields[3] = {1, 0, 0};  // type 1 when the first field is absent
        for (int f = 0; f < 3; ++f) {
            if (section.widths[f] == 0) continue;
            unsigned long long v = 0;
            // Fields are big-endian: widths [1 2 1] and row 01 00 2A 00 give type 1, offset 42,
            // generation 0.
            for (int b = 0; b < section.widths[f]; ++b) v = v << 8 | static_cast<unsigned char>(section.data[at++]);
            fields[f] = v;
        }
        if (fields[0] == 0) return 2;
        if (fields[0] == 1) {
            if (fields[1] == 0 || fields[1] >= static_cast<unsigned long long>(length)) return 0;
            // The generation is capped at 65535.
            out = {1, static_cast<long long>(fields[1]), static_cast<int>(std::min<unsigned long long>(fields[2], 65535))};
            return 1;
        }
        // For type 2, `where` holds the object stream's number and `index` the object's place
        // within it.
        if (fields[0] == 2) {
            if (fields[1] == 0 || fields[1] > EXISTING_MAX_OBJECT_NUMBER || fields[2] > EXISTING_MAX_OBJECT_NUMBER) return 0;
            out = {2, static_cast<long long>(fields[1]), static_cast<int>(fields[2])};
            return 1;
        }
        return 0;  // unknown kinds are taken as null objects
    }
    return 0;
}

// Looks through the sections newest first and stops at the first that names `number` in use or
// free; the result is cached in found_, misses included. True only for an entry whose type is not
// zero.
bool existing_pdf::find_entry(int number, xref_entry& out) {
    auto cached = found_.find(number);
    if (cached != found_.end()) {
        out = cached->second;
        return out.type != 0;
    }
    out = xref_entry{};
    for (const xref_section& section : sections_) {
        if (section.only_hidden) continue;
        // State 0 moves on to the next older section.
        int state = section_lookup(section, number, out);
        // In a hybrid file, what the table does not name in use, its stream may.
        if (state != 1 && section.hidden >= 0) {
            xref_entry hidden;
            int hidden_state = section_lookup(sections_[static_cast<size_t>(section.hidden)], number, hidden);
            // An answer from the hidden stream, in use or free, replaces the table's.
            if (hidden_state != 0) {
                state = hidden_state;
                out = hidden;
            }
        }
        if (state == 1) break;
        if (state == 2) {  // a newer section marks it free
            out = xref_entry{};
            break;
        }
    }
    // Object 0 is never reported as present, whatever the sections say.
    if (number == 0) out = xref_entry{};
    found_.emplace(number, out);
    return out.type != 0;
}

bool existing_pdf::has_object(int number) {
    xref_entry e;
    return find_entry(number, e);
}

bool existing_pdf::read_object(int number, pdf_object& out) {
    // Counts top-level reads only; nested reads go straight to read_object_depth.
    ++objects_read;
    return read_object_depth(number, out, 0);
}

bool existing_pdf::read_object_depth(int number, pdf_object& out, int depth) {
    // This bounds chains of nested reads, such as a /Length reference inside a stream held by an
    // object stream.
    if (depth > 3) return fail("objects nest too deeply");
    xref_entry entry;
    if (!find_entry(number, entry)) return fail("object " + std::to_string(number) + " is not in the file");
    // A compressed object: `where` is the number of its object stream.
    if (entry.type == 2) return read_compressed(number, entry, out, depth);
    return read_listed_object(entry.where, number, out, depth);
}

// Tries an offset found earlier by a search first, then the offset with offset_base added, then
// the other base when the header is shifted, and last a search of the file.
bool existing_pdf::read_listed_object(long long where, int number, pdf_object& out, int depth) {
    if (auto moved = relocated.find(number); moved != relocated.end())
        return read_object_at(moved->second.where, number, out, depth);
    // Offsets counted as the cross-reference sections count them, else the other way (from the
    // header rather than from the file's start, or back).
    misplaced_ = false;
    if (read_object_at(where + offset_base, number, out, depth)) return true;
    bool misplaced = misplaced_;
    std::string first_error = error;
    if (header_offset > 0 && header_offset < 16) {
        misplaced_ = false;
        // With offset_base already set this tries the raw offset; otherwise it tries the offset
        // shifted by the header.
        if (read_object_at(offset_base ? where : where + header_offset, number, out, depth)) return true;
        // A search follows only when every attempt found no matching head at its offset.
        misplaced = misplaced && misplaced_;
    }
    // The message kept is the one from the first attempt.
    error = first_error;
    // Not where its section says: as readers do, the object is looked for near there, then
    // anywhere in the file.
    if (!misplaced || number <= 0) return false;
    long long found = find_misplaced_object(where + offset_base, number);
    if (found < 0) return false;
    if (!read_object_at(found, number, out, depth)) {
        error = first_error;
        return false;
    }
    // Later reads of this number go straight to the offset found.
    relocated.emplace(number, xref_entry{1, found, out.generation});
    return true;
}

namespace {

// Where an object head "N G obj" ends with the "obj" at `at` of `s`: its number, and where it
// begins; false when no such head ends there.
bool object_head_before(std::string_view s, size_t at, int& number, size_t& begin) {
    // Walks back from "obj" over blanks, up to ten generation digits, blanks and up to ten number
    // digits, then needs the file start, white space or a delimiter before them: "12 0 obj" gives
    // 12, beginning at '1', while "x12 0 obj" is refused.
    if (!pdf_keyword_at(s, at, "obj")) return false;
    size_t i = at;
    auto skip_blanks = [&] {
        size_t from = i;
        while (i > 0 && is_pdf_white_space(s[i - 1])) --i;
        return i < from;
    };
    auto skip_digits = [&] {
        size_t from = i;
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9' && from - i < 10) --i;
        return i < from;
    };
    if (!skip_blanks() || !skip_digits() || !skip_blanks()) return false;
    size_t number_end = i;
    if (!skip_digits()) return false;
    if (i > 0 && !is_pdf_white_space(s[i - 1]) && !is_pdf_delimiter(s[i - 1])) return false;
    // Ten digits at most, so the value fits a long long.
    long long value = std::stoll(std::string(s.substr(i, number_end - i)));
    if (value <= 0 || value > EXISTING_MAX_OBJECT_NUMBER) return false;
    number = static_cast<int>(value);
    begin = i;
    return true;
}

}  // namespace

// First looks in the 2048 bytes around `offset` for the head of `number` closest to it. Failing
// that, it builds, once per file, an index of every object head in 1 MiB chunks, and answers from
// that index; -1 when neither finds the object.
long long existing_pdf::find_misplaced_object(long long offset, int number) {
    // Near its recorded offset: the head closest to it.
    constexpr long long NEAR = 1024;
    long long start = std::max<long long>(0, offset - NEAR);
    std::string text;
    // Each nearby search costs 2048 bytes of the allowance.
    if (charge(2 * NEAR) && read_at(start, static_cast<size_t>(2 * NEAR), text)) {
        long long best = -1;
        for (size_t at = text.find("obj"); at != npos; at = text.find("obj", at + 1)) {
            int found = 0;
            size_t begin = 0;
            if (!object_head_before(text, at, found, begin) || found != number) continue;
            long long where = start + static_cast<long long>(begin);
            // On equal distances the earlier head is kept.
            if (best < 0 || std::llabs(where - offset) < std::llabs(best - offset)) best = where;
        }
        if (best >= 0) return best;
    }
    // Anywhere: every head of the file, found once; the last of a number wins, as an update's
    // objects come after those they replace.
    if (!heads_indexed_) {
        // The flag is set before the charge, so a refused index is never tried again; heads_ then
        // stays empty and every later search misses.
        heads_indexed_ = true;
        if (!charge(static_cast<size_t>(length))) return -1;
        // Chunks step by CHUNK-OVERLAP, so a head cut at one chunk's end is read whole at the
        // start of the next.
        constexpr size_t CHUNK = 1 << 20, OVERLAP = 32;
        for (long long at = 0; at < length; at += static_cast<long long>(CHUNK - OVERLAP)) {
            if (!read_at(at, CHUNK, text)) break;
            for (size_t k = text.find("obj"); k != npos; k = text.find("obj", k + 1)) {
                int found = 0;
                size_t begin = 0;
                // Later chunks overwrite earlier entries, so the head with the highest offset wins
                // for each number.
                if (object_head_before(text, k, found, begin)) heads_[found] = at + static_cast<long long>(begin);
            }
            if (at + static_cast<long long>(text.size()) >= length) break;
        }
    }
    auto head = heads_.find(number);
    return head == heads_.end() ? -1 : head->second;
}

// Takes a direct integer, or an indirect reference read at depth+1 that must be a non-stream
// integer. On failure `error` is restored, so the caller's scan for "endstream" does not carry
// this message.
bool existing_pdf::stream_length(const pdf_value& dict, long long& value, int depth) {
    const pdf_value* l = dict.get("Length");
    if (!l) return false;
    if (l->is(pdf_kind::integer)) {
        value = l->integer;
        return true;
    }
    if (!l->is(pdf_kind::reference)) return false;
    pdf_object object;
    std::string saved = error;
    if (!read_object_depth(l->number, object, depth + 1) || object.is_stream || !object.value.is(pdf_kind::integer)) {
        error = saved;
        return false;
    }
    value = object.value.integer;
    return true;
}

// Parses the object head and value from a window that starts at 4096 bytes and doubles; `number` 0
// accepts any number. It fills the number, the generation and the value's source text, and for a
// stream its data, taken by /Length when "endstream" follows that many bytes, else by scanning for
// "endstream".
bool existing_pdf::read_object_at(long long offset, int number, pdf_object& out, int depth) {
    out = pdf_object{};
    if (offset < 0 || offset >= length) return fail("an object offset is outside the file");
    size_t window = FIRST_WINDOW;
    std::string text;
    for (;;) {
        // The first window is free; each larger one is charged to the allowance.
        if (window > FIRST_WINDOW && !charge(window)) return fail("the file's objects take too long to read");
        if (!read_at(offset, window, text)) return fail("cannot read at offset " + std::to_string(offset));
        bool whole = offset + static_cast<long long>(text.size()) >= length;
        std::string_view s(text);
        size_t pos = 0;
        int found = 0, generation = 0;
        if (!parse_object_head(s, pos, found, generation)) {
            // A read that came up short with more of the file left is retried rather than taken as
            // a missing head.
            if (!whole && text.size() < 64) {
                window *= 2;
                continue;
            }
            misplaced_ = true;
            return fail("no object header at offset " + std::to_string(offset));
        }
        if (number != 0 && found != number) {
            misplaced_ = true;
            return fail("object " + std::to_string(number) + " is not at its recorded offset");
        }
        if (parse_pdf_value(s, pos, out.value)) {
            size_t after = pdf_skip_white(s, pos);
            // Enough read to see what follows the value ("stream" or "endobj").
            if (after + 9 < s.size() || whole) {
                out.number = found;
                out.generation = generation;
                // The value's own source bytes, from its begin to its end in the window.
                out.text.assign(s.substr(out.value.begin, out.value.end - out.value.begin));
                if (!pdf_keyword_at(s, after, "stream")) return true;
                if (!out.value.is(pdf_kind::dictionary)) return fail("a stream without a dictionary");
                out.is_stream = true;
                // The data starts after "stream" and an optional CR, then an optional LF, so
                // "\r\n", "\n" and a bare "\r" all work.
                size_t data = after + 6;
                if (data < s.size() && s[data] == '\r') ++data;
                if (data < s.size() && s[data] == '\n') ++data;
                long long data_offset = offset + static_cast<long long>(data);
                long long declared = -1;
                // The declared length is used only when it fits in the file and "endstream"
                // follows it after white space within 32 bytes.
                if (stream_length(out.value, declared, depth) && declared >= 0 && declared <= length - data_offset) {
                    std::string tail;
                    if (read_at(data_offset + declared, 32, tail)) {
                        size_t e = pdf_skip_white(tail, 0);
                        // The plain compare also accepts "endstream" run straight into the bytes
                        // after it.
                        if (pdf_keyword_at(tail, e, "endstream") || tail.compare(e, 9, "endstream") == 0) {
                            // A failed read matters only for a non-zero length; a zero length
                            // leaves the data empty.
                            if (!read_at(data_offset, static_cast<size_t>(declared), out.data) && declared > 0)
                                return fail("cannot read stream data");
                            return true;
                        }
                    }
                }
                // The length is missing or wrong: the data runs to "endstream".
                long long scan = data_offset;
                std::string chunk;
                std::string found_data;
                for (;;) {
                    // Each 64 KiB step of the scan is charged.
                    if (!charge(1 << 16)) return fail("the file's streams take too long to read");
                    if (!read_at(scan, 1 << 16, chunk)) return fail("a stream has no endstream");
                    size_t k = chunk.find("endstream");
                    if (k != npos) {
                        found_data.append(chunk, 0, k);
                        break;
                    }
                    // Keep the last bytes: the keyword may straddle two reads.
                    size_t keep = chunk.size() > 8 ? chunk.size() - 8 : 0;
                    // A read of 8 bytes or fewer means the end of the file came without the
                    // keyword.
                    if (keep == 0) return fail("a stream has no endstream");
                    found_data.append(chunk, 0, keep);
                    scan += static_cast<long long>(keep);
                }
                // One line end before "endstream" is dropped, whether it is "\r\n", "\n" or "\r".
                if (!found_data.empty() && found_data.back() == '\n') found_data.pop_back();
                if (!found_data.empty() && found_data.back() == '\r') found_data.pop_back();
                out.data = std::move(found_data);
                return true;
            }
        }
        // No sound object's value (its stream data aside) comes near this size.
        if (whole || window >= EXISTING_MAX_DECODED) return fail("object at offset " + std::to_string(offset) + " does not end");
        window *= 2;
    }
}

// Keeps decoded object streams in a list ordered by last use, with stream_index_ mapping a number
// to its list node. A hit moves the node to the front; a miss reads the holder, decodes it and
// parses its /N number-offset pairs from the first /First bytes into `members`.
const existing_pdf::object_stream* existing_pdf::decoded_object_stream(int number, int depth) {
    if (auto known = stream_index_.find(number); known != stream_index_.end()) {
        // splice moves the node without invalidating the iterators held in stream_index_.
        object_streams_.splice(object_streams_.begin(), object_streams_, known->second);
        return &object_streams_.front();
    }
    // Decoded again, a stream costs its size again: streams made to be too large to keep
    // together are refused once they have cost many times the file's length.
    if (auto gone = let_go_.find(number); gone != let_go_.end() && !charge(gone->second)) {
        fail("the file's object streams take too long to read");
        return nullptr;
    }
    xref_entry holder_entry;
    if (!find_entry(number, holder_entry) || holder_entry.type != 1) {
        fail("an object stream is not in the file");
        return nullptr;
    }
    pdf_object holder;
    // The holder must be a type 1 object; it is never read from another object stream.
    if (!read_listed_object(holder_entry.where, number, holder, depth + 1)) return nullptr;
    if (!holder.is_stream) {
        fail("an object stream is not a stream");
        return nullptr;
    }
    object_stream decoded;
    decoded.number = number;
    if (!decode_stream(holder, decoded.data)) return nullptr;
    ++object_streams_decoded;
    long long count = as_integer(holder.value.get("N"), -1);
    long long first = as_integer(holder.value.get("First"), -1);
    // Each pair takes bytes of the data, so /N can never exceed its size, and /First must fall
    // inside it.
    if (count < 0 || first < 0 || first > static_cast<long long>(decoded.data.size()) ||
        count > static_cast<long long>(decoded.data.size())) {
        fail("an object stream's /N or /First is out of range");
        return nullptr;
    }
    std::string_view header(decoded.data.data(), static_cast<size_t>(first));
    size_t pos = 0;
    for (long long i = 0; i < count; ++i) {
        pdf_value a, b;
        if (!parse_pdf_value(header, pos, a) || !parse_pdf_value(header, pos, b) || !a.is(pdf_kind::integer) ||
            !b.is(pdf_kind::integer) || a.integer < 0 || b.integer < 0 ||
            b.integer > static_cast<long long>(decoded.data.size()) - first) {
            fail("an object stream's header is broken");
            return nullptr;
        }
        // Numbers above INT32_MAX are clamped; the offset is stored as an absolute position in the
        // data.
        decoded.members.emplace_back(static_cast<int>(std::min<long long>(a.integer, INT32_MAX)),
                                     static_cast<size_t>(first + b.integer));
    }
    // Reading the holder may have read this stream already (its /Length kept inside it).
    if (auto known = stream_index_.find(number); known != stream_index_.end()) {
        // The copy already cached is used, and this decode is dropped.
        object_streams_.splice(object_streams_.begin(), object_streams_, known->second);
        return &object_streams_.front();
    }
    // The least recently used make room; the new one stays whatever its size.
    while (!object_streams_.empty() && object_stream_bytes_ + decoded.bytes() > EXISTING_OBJECT_STREAM_CACHE) {
        object_stream_bytes_ -= object_streams_.back().bytes();
        // Only the size is kept, for the charge on a later decode.
        let_go_[object_streams_.back().number] = object_streams_.back().data.size();
        stream_index_.erase(object_streams_.back().number);
        object_streams_.pop_back();
    }
    object_stream_bytes_ += decoded.bytes();
    // The returned pointer stays valid until a later call evicts this node.
    object_streams_.push_front(std::move(decoded));
    stream_index_[number] = object_streams_.begin();
    return &object_streams_.front();
}

// `entry.where` names the object stream and `entry.index` the expected member. That member is used
// when its number matches, else the members are searched in order. Only a value is parsed, with no
// stream data.
bool existing_pdf::read_compressed(int number, const xref_entry& entry, pdf_object& out, int depth) {
    out = pdf_object{};
    const object_stream* stream = decoded_object_stream(static_cast<int>(entry.where), depth);
    if (!stream) return false;
    size_t at = npos;
    if (entry.index >= 0 && static_cast<size_t>(entry.index) < stream->members.size() &&
        stream->members[static_cast<size_t>(entry.index)].first == number)
        at = stream->members[static_cast<size_t>(entry.index)].second;
    for (size_t i = 0; at == npos && i < stream->members.size(); ++i)
        if (stream->members[i].first == number) at = stream->members[i].second;
    if (at == npos) return fail("object " + std::to_string(number) + " is not in its object stream");
    std::string_view s(stream->data);
    size_t pos = at;
    // Parsing starts at the member's offset and ends wherever the value ends.
    if (!parse_pdf_value(s, pos, out.value)) return fail("object " + std::to_string(number) + " in an object stream is broken");
    out.number = number;
    out.text.assign(s.substr(out.value.begin, out.value.end - out.value.begin));
    return true;
}

// Copies a value that is not a reference. A reference is read; on failure `out` becomes null and
// false is returned.
bool existing_pdf::resolve(const pdf_value& value, pdf_value& out) {
    if (!value.is(pdf_kind::reference)) {
        out = value;
        return true;
    }
    pdf_object object;
    if (!read_object(value.number, object)) {
        out = pdf_null();
        return false;
    }
    out = std::move(object.value);
    return true;
}

// Handles no filter, or a single FlateDecode (or "Fl") with an optional predictor; a filter array
// longer than one fails. Unfiltered data is copied, up to EXISTING_MAX_DECODED bytes.
bool existing_pdf::decode_stream(const pdf_object& object, std::string& out) {
    const pdf_value* filter = object.value.get("Filter");
    const pdf_value* parms = object.value.get("DecodeParms");
    if (filter && filter->is(pdf_kind::array)) {
        if (filter->items.size() > 1) return fail("a stream has more than one filter");
        // An empty filter array counts as no filter, and the first /DecodeParms goes with the
        // single filter.
        filter = filter->items.empty() ? nullptr : &filter->items[0];
        if (parms && parms->is(pdf_kind::array)) parms = parms->items.empty() ? nullptr : &parms->items[0];
    }
    if (!filter || filter->is(pdf_kind::null)) {
        if (object.data.size() > EXISTING_MAX_DECODED) return fail("a stream is too large");
        out = object.data;
        return true;
    }
    if (!filter->is(pdf_kind::name) || (filter->text != "FlateDecode" && filter->text != "Fl"))
        return fail("a stream's filter is not taken");
    if (!inflate_all(object.data, out)) return fail("a stream does not inflate");
    if (!undo_predictor(parms, out)) return fail("a stream's predictor is not taken");
    return true;
}

// The value points into the object that `holder` shares, so it stays valid while any copy of the
// result lives; a failed read gives an empty result.
held_value held_object(existing_pdf& file, int number) {
    auto object = std::make_shared<pdf_object>();
    if (!file.read_object(number, *object)) return {};
    held_value held;
    held.value = &object->value;
    held.holder = std::move(object);
    return held;
}

// A reference is read into a new holder; any other value is taken to lie inside `within`, so it
// shares that holder.
held_value follow(existing_pdf& file, const held_value& within, const pdf_value* v) {
    if (!v) return {};
    if (v->is(pdf_kind::reference)) return held_object(file, v->number);
    return {within.holder, v};
}

// Walks the /Kids tree from `root` depth first and calls `visit` with each node's `key` entry when
// that entry is an array. Kids are pushed in reverse, so they are popped in document order. `seen`
// holds referenced object numbers, so a loop or a repeated reference is entered only once; nodes
// that are not dictionaries are skipped.
void walk_tree(existing_pdf& file, const held_value& within, const pdf_value* root, std::string_view key,
               const std::function<void(const held_value&)>& visit) {
    std::vector<held_value> work;
    std::unordered_set<int> seen;
    auto enter = [&](const held_value& from, const pdf_value& node) {
        if (node.is(pdf_kind::reference) && !seen.insert(node.number).second) return;
        work.push_back(follow(file, from, &node));
    };
    if (root) enter(within, *root);
    while (!work.empty()) {
        held_value node = std::move(work.back());
        work.pop_back();
        if (!node.is(pdf_kind::dictionary)) continue;
        if (held_value kids = follow(file, node, node.get("Kids")); kids.is(pdf_kind::array))
            for (auto kid = kids.value->items.rbegin(); kid != kids.value->items.rend(); ++kid) enter(kids, *kid);
        if (held_value leaf = follow(file, node, node.get(key)); leaf.is(pdf_kind::array)) visit(leaf);
    }
}
