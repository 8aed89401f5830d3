// Buffered output with growth and flushing, Flate sections with RC4, the formatter and data sources.
#include "output_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "pdf_document.h"
#include "security.h"

namespace {

// Upper-case digits for every radix up to 16; integer_digits indexes it by remainder.
const char HEX_DIGITS[] = "0123456789ABCDEF";
// deflate's avail_in is a uInt, so input is handed over in slices of at most this size.
constexpr size_t ZLIB_CHUNK_LIMIT = 1u << 30;  // bytes handed to deflate per call

// opaque is the document, so zlib's memory comes from the document's own allocator. items times
// size is checked before multiplying, and an overflow returns Z_NULL, which zlib takes as a failed
// allocation.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
    auto* doc = static_cast<pdf_document*>(opaque);
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return doc->allocate(doc, static_cast<size_t>(items) * size, "zlib");
}

void zlib_free(voidpf opaque, voidpf address) {
    auto* doc = static_cast<pdf_document*>(opaque);
    doc->free_block(doc, address);
}

// Leaves flushed, broken and the zlib stream as they are; with buffer null and capacity 0, later
// writes and reserve_output see no open output.
void release_buffer(pdf_document* doc) {
    output_stream& out = doc->output;
    if (out.buffer) doc->free_block(doc, out.buffer);
    out.buffer = nullptr;
    out.capacity = 0;
    out.used = 0;
}

// Setting zs_level to -1 means begin_compression can never reuse this stream with deflateReset, so
// it initializes a new one.
void end_zlib(pdf_document* doc) {
    output_stream& out = doc->output;
    if (out.zs_ready) deflateEnd(&out.zs);
    out.zs = z_stream{};
    out.zs_ready = false;
    out.zs_level = -1;
}

// Digits of `value` (least significant first) and its sign, by the engine's integer rule.
size_t integer_digits(long value, int radix, char* digits, bool* negative) {
    if (radix < 2 || radix > 16) radix = 10;
    unsigned long magnitude;
    *negative = false;
    if (radix == 10) {
        if (value < 0) {
            *negative = true;
            magnitude = 0UL - static_cast<unsigned long>(value);
        } else {
            magnitude = static_cast<unsigned long>(value);
        }
    } else {
        magnitude = static_cast<uint32_t>(value);  // other radices show the 32-bit pattern
    }
    size_t n = 0;
    do {
        digits[n++] = HEX_DIGITS[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    return n;
}

// Zero is written as max(width, 1) zeros whatever the fill. The width counts digits only, and the
// sign comes before the padding: -5 with width 4 and fill '0' gives "-0005".
void append_integer(std::string& out, long value, int width, char fill, int radix) {
    if (value == 0) {
        out.append(static_cast<size_t>(std::max(width, 1)), '0');
        return;
    }
    // 72 bytes is more than the 64 binary digits of a 64-bit magnitude.
    char digits[72];
    bool negative;
    size_t n = integer_digits(value, radix, digits, &negative);
    if (negative) out.push_back('-');
    if (width > 0 && static_cast<size_t>(width) > n) out.append(static_cast<size_t>(width) - n, fill);
    while (n > 0) out.push_back(digits[--n]);
}


// "00" to "99", for writing two digits at a time.
const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of `value`, zeros in front; returns the end.
inline char* put_digits(char* out, unsigned long value, int count) {
    // Fills from the end back, two digits per step, and one leading digit if count is odd: 12345
    // with count 5 gives "45", then "23", then "1". Digits above count are dropped.
    char* const end = out + count;
    char* q = end;
    while (q - out >= 2) {
        q -= 2;
        std::memcpy(q, DIGIT_PAIRS + (value % 100) * 2, 2);
        value /= 100;
    }
    if (q != out) *--q = static_cast<char>('0' + value % 10);
    return end;
}

// Counts two digits per division by 100: 12345 gives 3, then 5, and the remaining 1 is below 10,
// so the result is 5.
int decimal_digits(unsigned long value) {
    int n = 1;
    for (; value >= 100; value /= 100) n += 2;
    return value >= 10 ? n + 1 : n;
}

// Two digits of `value` (below 100).
inline char* put_pair(char* out, uint32_t value) {
    std::memcpy(out, DIGIT_PAIRS + value * 2, 2);
    return out + 2;
}

// floatdigits outside 3..6 is taken as the nearer bound, so fractions always get three to six
// digits.
int clamp_floatdigits(const pdf_document* doc) {
    return std::clamp(doc->floatdigits, 3, 6);
}

}  // namespace

// Only indexes 3..6 are reached, giving scales 1000 to 1000000.
uint32_t real_scale(const pdf_document* doc) {
    static const uint32_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    return powers[clamp_floatdigits(doc)];
}

// The engine's real rule (format_real) for the values written most, without a library call:
// 0 <= |value| < 32768 with floor taken by truncation, which is the same for values not below 0.
// NaN, large and infinite values go to format_real itself. Returns the end (no NUL is placed).
char* put_real(pdf_document* doc, char* out, double value) {
    // The digits 0 to 9 (a matrix's 1 and 0 above all) are written at once.
    if (value >= 0 && value < 10 && value == static_cast<double>(static_cast<int>(value))) {
        *out = static_cast<char>('0' + static_cast<int>(value));
        return out + 1;
    }
    const bool negative = value < 0;
    const double x = negative ? -value : value;
    // The negated test also sends NaN here, since every comparison with NaN is false.
    if (!(x < 32768)) return format_real(doc, out, value);
    char* p = out;
    // Below this threshold a value is written as a plain 0, matching format_real's cut-off.
    if (x < 0.000015) {
        *p++ = '0';
        return p;
    }
    const int d = clamp_floatdigits(doc);
    const rounded_real r = round_real(x, real_scale(doc));
    const uint32_t whole = r.whole, fraction = r.fraction;
    // A value that rounds to zero is written as "0" before the sign is placed, so no "-0" appears.
    if (whole == 0 && fraction == 0) {
        *p++ = '0';
        return p;
    }
    if (negative) *p++ = '-';
    // At most 32768: one to five digits.
    if (whole < 10) {
        *p++ = static_cast<char>('0' + whole);
    } else if (whole < 100) {
        p = put_pair(p, whole);
    } else if (whole < 1000) {
        *p++ = static_cast<char>('0' + whole / 100);
        p = put_pair(p, whole % 100);
    } else if (whole < 10000) {
        p = put_pair(p, whole / 100);
        p = put_pair(p, whole % 100);
    } else {
        *p++ = static_cast<char>('0' + whole / 10000);
        p = put_pair(p, whole / 100 % 100);
        p = put_pair(p, whole % 100);
    }
    // A zero fraction writes no decimal point, so 2.0 written at any precision is "2".
    if (fraction == 0) return p;
    // `d` digits with zeros in front, then the zeros at the end dropped.
    *p++ = '.';
    // Worked with d = 3: fraction 50 is written "0" then "50", giving "050", and the trailing zero
    // is dropped, so 1.05 comes out as "1.05".
    switch (d) {
    case 3:
        *p++ = static_cast<char>('0' + fraction / 100);
        p = put_pair(p, fraction % 100);
        break;
    case 4:
        p = put_pair(p, fraction / 100);
        p = put_pair(p, fraction % 100);
        break;
    case 5:
        *p++ = static_cast<char>('0' + fraction / 10000);
        p = put_pair(p, fraction / 100 % 100);
        p = put_pair(p, fraction % 100);
        break;
    default:
        p = put_pair(p, fraction / 10000);
        p = put_pair(p, fraction / 100 % 100);
        p = put_pair(p, fraction % 100);
        break;
    }
    while (p[-1] == '0') --p;
    return p;
}

namespace {

// %d's rule (format_integer with no width, radix 10). Returns the end (no NUL is placed).
char* put_int(char* out, long value) {
    // The magnitude is negated as unsigned, so the most negative long prints correctly; the result
    // matches format_integer for width 0 and radix 10.
    char* p = out;
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0UL - magnitude;
    }
    return put_digits(p, magnitude, decimal_digits(magnitude));
}

// Runs deflate over whatever input is set, moving produced bytes into the buffer (RC4 applied).
// Returns the last deflate result, or Z_STREAM_ERROR when no room could be made.
int run_deflate(pdf_document* doc, int flush, size_t room) {
    // reserve_output may flush or grow the buffer first. avail_out is a uInt, so the space offered
    // is capped at UINT_MAX. The bytes produced are encrypted in place and counted, and taken is
    // cleared because new bytes were added.
    output_stream& out = doc->output;
    // Z_STREAM_ERROR is returned without calling deflate when no room could be made.
    if (out.capacity - out.used < room && !reserve_output(doc, room)) return Z_STREAM_ERROR;
    size_t space = std::min<size_t>(out.capacity - out.used, UINT_MAX);
    out.zs.next_out = out.buffer + out.used;
    out.zs.avail_out = static_cast<uInt>(space);
    int rc = deflate(&out.zs, flush);
    size_t produced = space - out.zs.avail_out;
    if (produced > 0) {
        if (out.encrypting) rc4_crypt(doc, out.buffer + out.used, produced);
        out.used += produced;
        out.taken = false;
    }
    return rc;
}

// Deflates `length` bytes of input; false when deflate fails (reported) or no room can be made.
bool deflate_bytes(pdf_document* doc, const uint8_t* input, size_t length) {
    output_stream& out = doc->output;
    while (length > 0) {
        size_t chunk = std::min(length, ZLIB_CHUNK_LIMIT);
        out.zs.next_in = const_cast<Bytef*>(input);
        out.zs.avail_in = static_cast<uInt>(chunk);
        while (out.zs.avail_in > 0) {
            uInt before_in = out.zs.avail_in;
            size_t before_used = out.used;
            // Asks for about a quarter of the pending input plus 16 bytes of free output. This is
            // only a size guess, and the loop repeats until deflate has taken all input.
            int rc = run_deflate(doc, Z_NO_FLUSH, out.zs.avail_in / 4 + 16);
            // The buffer is gone, so the failure has already been reported; stop without a second
            // report.
            if (rc == Z_STREAM_ERROR && !out.buffer) return false;
            // Z_BUF_ERROR only means this call could not progress and is not fatal; a real stall
            // is caught by the progress check below.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                report_error(doc, ERROR_SYSTEM, "deflate failed (%d)", rc);
                return false;
            }
            // No input taken, no output made and output space still free would loop forever, so it
            // is treated as failure.
            if (out.zs.avail_in == before_in && out.used == before_used && out.zs.avail_out > 0) {
                report_error(doc, ERROR_SYSTEM, "deflate made no progress");
                return false;
            }
        }
        input += chunk;
        length -= chunk;
    }
    return true;
}

// Hands the input collected for the open section to deflate. Whatever reads the output or its
// length, or changes the RC4 key, calls this first, so that it sees the output unbuffered
// writes would have made.
bool deflate_collected(pdf_document* doc) {
    // pending is cleared before deflating, so a failure never feeds the same collected bytes
    // again.
    output_stream& out = doc->output;
    if (out.deflate_pending == 0) return true;
    const size_t n = out.deflate_pending;
    out.deflate_pending = 0;
    return deflate_bytes(doc, out.deflate_input.data(), n);
}

}  // namespace

// Each operand is followed by a blank, then the operator, with no NUL. The caller must supply room
// for 32 bytes per operand plus the operator length, as write_op computes.
char* put_op(pdf_document* doc, char* out, const char* op, size_t length, std::initializer_list<double> operands) {
    char* p = out;
    for (double value : operands) {
        p = put_real(doc, p, value);
        *p++ = ' ';
    }
    std::memcpy(p, op, length);
    return p + length;
}

// Stream record --------------------------------------------------------------------------------

void create_output_stream(pdf_document* doc) {
    // Resets the record to defaults without releasing a buffer or zlib stream; reset_output_buffer
    // and free_output_stream do the releasing.
    if (!document_ok(doc)) return;
    doc->output = output_stream{};
}

void reset_output_buffer(pdf_document* doc) {
    // A zlib stream from an earlier section is kept for reuse. If allocation fails, capacity stays
    // 0 and buffer null, so later writes report that no output is open.
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    release_buffer(doc);
    out.buffer = static_cast<uint8_t*>(doc->allocate(doc, OUTPUT_BUFFER_INITIAL, "output buffer"));
    if (!out.buffer) {
        report_error(doc, ERROR_MEMORY, "cannot allocate the output buffer");
    } else {
        out.capacity = OUTPUT_BUFFER_INITIAL;
    }
    out.used = 0;
    out.flushed = 0;
    out.deflate_pending = 0;
    out.compressing = false;
    out.encrypting = false;
    out.section_open = false;
    out.broken = false;
    out.taken = false;
}

void free_output_stream(pdf_document* doc) {
    if (!document_ok(doc)) return;
    release_buffer(doc);
    end_zlib(doc);
    doc->output = output_stream{};
}

// Collected Flate input is deflated first, so the length includes it. reserve_output's
// reallocation can move the buffer on a later write, leaving the returned pointer stale.
const uint8_t* get_output_buffer(pdf_document* doc, size_t* length) {
    if (length) *length = 0;
    if (!document_ok(doc) || !doc->output.buffer) return nullptr;
    deflate_collected(doc);
    if (length) *length = doc->output.used;
    doc->output.taken = true;
    return doc->output.buffer;
}

// The offset the next byte will have in the whole output: bytes already handed to write plus bytes
// still buffered.
long output_position(pdf_document* doc) {
    if (!document_ok(doc)) return -1;
    deflate_collected(doc);
    return doc->output.flushed + static_cast<long>(doc->output.used);
}

// Nothing is written inside a Flate section or without a write procedure, so the buffer keeps
// growing in those cases.
void flush_output(pdf_document* doc) {
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    deflate_collected(doc);
    if (!doc->write || out.compressing || !out.buffer || out.used == 0) return;
    size_t written = doc->write(doc, out.buffer, out.used);
    if (written < out.used) {
        // The rest of the file cannot follow; drop the buffer and discard what comes.
        report_error(doc, ERROR_IO, "short write: %zu of %zu bytes", written, out.used);
        out.flushed += static_cast<long>(written);
        release_buffer(doc);
        out.broken = true;
        return;
    }
    out.flushed += static_cast<long>(written);
    out.used = 0;
}

// Returns true once n bytes are free after used. FLUSH_FULL flushes whenever room runs short, and
// FLUSH_LARGE only once capacity exceeds OUTPUT_FLUSH_LIMIT. Otherwise the capacity doubles:
// capacity 1024, used 1000 and n 100 need 1100, giving 2048.
bool reserve_output(pdf_document* doc, size_t n) {
    if (!document_ok(doc)) return false;
    output_stream& out = doc->output;
    if (!out.buffer) {
        if (!out.broken) report_error(doc, ERROR_RUNTIME, "no output is open");
        return false;
    }
    if (out.capacity - out.used >= n) return true;
    // Flushing can only act with a write procedure and outside a Flate section; otherwise grow.
    bool can_flush = doc->write != nullptr && !out.compressing && out.used > 0;
    bool flush_now = (doc->flush_bits & FLUSH_FULL) ||
                     ((doc->flush_bits & FLUSH_LARGE) && out.capacity > OUTPUT_FLUSH_LIMIT);
    if (can_flush && flush_now) {
        flush_output(doc);
        if (!out.buffer) return false;
        if (out.capacity - out.used >= n) return true;
    }
    // Keeping used + n at or below SIZE_MAX / 2 means doubling a capacity still below that need
    // cannot overflow.
    if (n > SIZE_MAX / 2 - out.used) {
        report_error(doc, ERROR_MEMORY, "output buffer cannot grow by %zu bytes", n);
        out.broken = true;
        return false;
    }
    size_t needed = out.used + n;
    size_t capacity = std::max<size_t>(out.capacity, 1);
    while (capacity < needed) capacity *= 2;
    void* grown = doc->reallocate(doc, out.buffer, capacity, "output buffer");
    if (!grown) {
        report_error(doc, ERROR_MEMORY, "cannot grow the output buffer to %zu bytes", capacity);
        out.broken = true;
        return false;
    }
    out.buffer = static_cast<uint8_t*>(grown);
    out.capacity = capacity;
    return true;
}

// Writing --------------------------------------------------------------------------------------

int write_bytes(pdf_document* doc, const void* data, size_t length) {
    // Returns the bytes accepted, capped at INT_MAX, or 0 on any failure. Outside a Flate section
    // the bytes go into the buffer, encrypted when a section's key is on. Inside one, they join
    // the collected block while they fit. Otherwise the block is deflated first, and then the
    // input is collected again if shorter than a block or deflated directly if not.
    if (!document_ok(doc)) return 0;
    if (length == 0) return 0;
    if (!data) {
        report_error(doc, ERROR_VALUE, "write_bytes: no data");
        return 0;
    }
    output_stream& out = doc->output;
    if (!out.buffer) {
        if (!out.broken) report_error(doc, ERROR_RUNTIME, "write before an output is open");
        return 0;
    }
    const int result = static_cast<int>(std::min<size_t>(length, INT_MAX));
    if (!out.compressing) {
        if (!reserve_output(doc, length)) return 0;
        uint8_t* at = out.buffer + out.used;
        std::memcpy(at, data, length);
        if (out.encrypting) rc4_crypt(doc, at, length);  // an uncompressed stream section
        out.used += length;
        out.taken = false;
        return result;
    }
    // A Flate section: small writes are collected and deflated a block at a time.
    if (length <= DEFLATE_INPUT_BLOCK - out.deflate_pending) {
        std::memcpy(out.deflate_input.data() + out.deflate_pending, data, length);
        out.deflate_pending += length;
        return result;
    }
    if (!deflate_collected(doc)) return 0;
    if (length < DEFLATE_INPUT_BLOCK) {
        std::memcpy(out.deflate_input.data(), data, length);
        out.deflate_pending = length;
        return result;
    }
    return deflate_bytes(doc, static_cast<const uint8_t*>(data), length) ? result : 0;
}

// Returns a place in the collected input with at least n bytes free, deflating the block first if
// needed; the caller writes there and then calls output_put with its end. Outside a Flate section,
// or for n above a block, it returns null and the caller writes another way.
char* output_room(pdf_document* doc, size_t n) {
    output_stream& out = doc->output;
    if (!out.compressing || !out.buffer || n > DEFLATE_INPUT_BLOCK) return nullptr;  // write_bytes reports a lost output
    if (n > DEFLATE_INPUT_BLOCK - out.deflate_pending && !deflate_collected(doc)) return nullptr;
    return reinterpret_cast<char*>(out.deflate_input.data() + out.deflate_pending);
}

void output_put(pdf_document* doc, const char* end) {
    output_stream& out = doc->output;
    // end must lie within the block returned by the last output_room, with no other write in
    // between, or pending would cover the wrong bytes.
    out.deflate_pending = static_cast<size_t>(reinterpret_cast<const uint8_t*>(end) - out.deflate_input.data());
}

void write_string(pdf_document* doc, const char* text) {
    if (!document_ok(doc) || !text) return;
    write_bytes(doc, text, std::strlen(text));
}

void write_char(pdf_document* doc, int byte) {
    if (!document_ok(doc)) return;
    uint8_t b = static_cast<uint8_t>(byte);
    write_bytes(doc, &b, 1);
}

void write_formatted(pdf_document* doc, const char* format, ...) {
    if (!document_ok(doc)) return;
    // format_scratch is reused by every call, so its text is only valid until the next
    // write_formatted.
    std::string& text = doc->output.format_scratch;
    va_list values;
    va_start(values, format);
    format_text(doc, text, format, values);
    va_end(values);
    write_bytes(doc, text.data(), text.size());
}

void write_real(pdf_document* doc, double value) {
    if (!document_ok(doc)) return;
    // 32 bytes cover both put_real's short forms and format_real's rounded integers up to
    // 2147483647 with sign.
    char text[32];
    write_bytes(doc, text, static_cast<size_t>(put_real(doc, text, value) - text));
}

void write_int(pdf_document* doc, long value) {
    if (!document_ok(doc)) return;
    // 24 bytes hold a sign and the 20 digits of a 64-bit long.
    char text[24];
    write_bytes(doc, text, static_cast<size_t>(put_int(text, value) - text));
}

void write_op(pdf_document* doc, const char* op, std::initializer_list<double> operands) {
    if (!document_ok(doc) || !op) return;
    constexpr size_t NUMBER_ROOM = 32;  // a number and its blank
    output_stream& out = doc->output;
    const size_t length = std::strlen(op);
    // Worst case: 32 bytes per operand plus the operator. If that fits a block inside a Flate
    // section, the text is formatted straight into the collected input with no copy.
    const size_t most = operands.size() * NUMBER_ROOM + length;
    if (out.compressing && most <= DEFLATE_INPUT_BLOCK) {
        // Straight into the section's collected input.
        if (most > DEFLATE_INPUT_BLOCK - out.deflate_pending && !deflate_collected(doc)) return;
        char* const start = reinterpret_cast<char*>(out.deflate_input.data() + out.deflate_pending);
        out.deflate_pending += static_cast<size_t>(put_op(doc, start, op, length, operands) - start);
        return;
    }
    // Room for eight operands and a short operator in one write_bytes call. Beyond that the text
    // written so far is sent whenever fewer than 32 bytes remain, and an operator too long for the
    // remaining room is sent as a separate write.
    char text[8 * NUMBER_ROOM + 16];
    char* p = text;
    for (double value : operands) {
        if (p + NUMBER_ROOM > text + sizeof text) {
            write_bytes(doc, text, static_cast<size_t>(p - text));
            p = text;
        }
        p = put_real(doc, p, value);
        *p++ = ' ';
    }
    if (length <= static_cast<size_t>(text + sizeof text - p)) {
        std::memcpy(p, op, length);
        p += length;
        write_bytes(doc, text, static_cast<size_t>(p - text));
    } else {
        write_bytes(doc, text, static_cast<size_t>(p - text));
        write_bytes(doc, op, length);
    }
}

// Formatting -----------------------------------------------------------------------------------

char* format_integer(char* out, long value, int width, char fill, int radix) {
    // Same digits as append_integer but into a C buffer. It places a NUL and returns a pointer to
    // it, so callers such as format_real keep writing from there.
    char* p = out;
    if (value == 0) {
        int n = std::max(width, 1);
        std::memset(p, '0', static_cast<size_t>(n));
        p += n;
        *p = '\0';
        return p;
    }
    char digits[72];
    bool negative;
    size_t n = integer_digits(value, radix, digits, &negative);
    if (negative) *p++ = '-';
    for (size_t i = n; width > 0 && i < static_cast<size_t>(width); i++) *p++ = fill;
    while (n > 0) *p++ = digits[--n];
    *p = '\0';
    return p;
}

char* format_real(pdf_document* doc, char* out, double value) {
    char* p = out;
    *p = '\0';
    if (!document_ok(doc)) return p;
    if (std::isnan(value)) {
        report_error(doc, ERROR_VALUE, "real number is not a number");
        *p++ = '0';
        *p = '\0';
        return p;
    }
    if (std::fabs(value) < 0.000015) {
        *p++ = '0';
        *p = '\0';
        return p;
    }
    bool negative = value < 0;
    double x = negative ? -value : value;
    // From 32768 on, values are written as rounded integers without a fraction. A value beyond
    // 2147483647 is reported and written as that bound, and infinity takes the same path.
    if (x >= 32768) {
        double rounded = std::floor(x + 0.5);
        if (!(rounded <= 2147483647.0)) {
            report_error(doc, ERROR_VALUE, "real number %g out of range", value);
            rounded = 2147483647.0;
        }
        if (negative) *p++ = '-';
        return format_integer(p, static_cast<long>(rounded), 0, ' ', 10);
    }
    static const long powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    int d = clamp_floatdigits(doc);
    long scale = powers[d];
    double whole_part = std::floor(x);
    long whole = static_cast<long>(whole_part);
    // Rounds half up at d digits. A carry moves into the whole part: 1.9999 with d = 3 gives
    // fraction 1000, which becomes whole 2 and fraction 0, written as "2".
    long fraction = static_cast<long>(std::floor((x - whole_part) * static_cast<double>(scale) + 0.5));
    if (fraction >= scale) {
        whole += 1;
        fraction = 0;
    }
    if (whole == 0 && fraction == 0) {
        *p++ = '0';
        *p = '\0';
        return p;
    }
    if (negative) *p++ = '-';
    p = format_integer(p, whole, 0, ' ', 10);
    if (fraction != 0) {
        *p++ = '.';
        char* digits = p;
        // Leading zeros keep the place value: fraction 5 with d = 3 is "005", so 0.005 prints as
        // "0.005", and trailing zeros are then cut.
        p = format_integer(p, fraction, d, '0', 10);
        (void)digits;
        while (p[-1] == '0') --p;
        *p = '\0';
    }
    return p;
}

size_t format_text(pdf_document* doc, std::string& out, const char* format, va_list values) {
    // out is replaced, not appended to. The handled forms are an optional 0 fill flag, a width,
    // and l with d or X, plus %d, %X, %c, %s, %f and %%. An unknown or incomplete conversion is
    // reported.
    out.clear();
    if (!document_ok(doc) || !format) return 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            if (!next) next = p + std::strlen(p);
            out.append(p, static_cast<size_t>(next - p));
            p = next;
            continue;
        }
        ++p;
        char fill = ' ';
        if (*p == '0') {
            fill = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // The width stops growing once it reaches 100000, so a long digit run cannot overflow
            // the int.
            if (width < 100000) width = width * 10 + (*p - '0');
            ++p;
        }
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        char conversion = *p;
        if (conversion == '\0') {
            report_error(doc, ERROR_SYSTEM, "format ends inside a conversion");
            break;
        }
        ++p;
        if (is_long) {
            if (conversion == 'd' || conversion == 'X') {
                append_integer(out, va_arg(values, long), width, fill, conversion == 'd' ? 10 : 16);
            } else {
                report_error(doc, ERROR_SYSTEM, "unknown conversion %%l%c", conversion);
            }
            continue;
        }
        switch (conversion) {
        case '%':
            out.push_back('%');
            break;
        case 'd':
            append_integer(out, va_arg(values, int), width, fill, 10);
            break;
        case 'X':
            // Read as unsigned int and then shown by integer_digits as its 32-bit pattern in hex.
            append_integer(out, static_cast<long>(va_arg(values, unsigned int)), width, fill, 16);
            break;
        case 'c':
            out.push_back(static_cast<char>(va_arg(values, int)));
            break;
        case 's': {
            const char* text = va_arg(values, const char*);
            if (text) {
                out.append(text);
            } else {
                report_error(doc, ERROR_VALUE, "%%s of no text");
            }
            break;
        }
        case 'f': {
            char number[32];
            char* end = format_real(doc, number, va_arg(values, double));
            out.append(number, static_cast<size_t>(end - number));
            break;
        }
        default:
            report_error(doc, ERROR_SYSTEM, "unknown conversion %%%c", conversion);
            break;
        }
    }
    return out.size();
}

// Flate sections -------------------------------------------------------------------------------

void begin_compression(pdf_document* doc, int object_id, int generation) {
    // Marks a section open and sets the object's RC4 key before deciding on compression. With
    // level 0 the section stays open but uncompressed, so write_bytes encrypts the bytes directly.
    // A stream of the same level is reused with deflateReset; otherwise a new one is initialized
    // with the document's allocator. If starting deflate fails, the section falls back to
    // uncompressed, with encryption still on.
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    if (!out.buffer) {
        if (!out.broken) report_error(doc, ERROR_RUNTIME, "begin_compression: no output is open");
        return;
    }
    if (out.section_open) {
        report_error(doc, ERROR_RUNTIME, "begin_compression: a section is already open");
        return;
    }
    out.object_id = object_id;
    out.generation = generation;
    out.section_open = true;
    out.deflate_pending = 0;
    out.encrypting = encryption_on(doc);
    // The key is set whatever the level: an uncompressed stream is encrypted all the same.
    if (out.encrypting) set_object_key(doc, object_id, generation);
    int level = std::clamp(doc->compression_level, 0, 9);
    if (level == 0) {
        out.compressing = false;
        return;
    }
    int rc = Z_OK;
    if (out.zs_ready && out.zs_level == level) {
        rc = deflateReset(&out.zs);
    } else {
        end_zlib(doc);
        out.zs.zalloc = zlib_alloc;
        out.zs.zfree = zlib_free;
        out.zs.opaque = doc;
        rc = deflateInit(&out.zs, level);
        if (rc == Z_OK) {
            out.zs_ready = true;
            out.zs_level = level;
        }
    }
    if (rc != Z_OK) {
        report_error(doc, ERROR_SYSTEM, "cannot start deflate (%d)", rc);
        end_zlib(doc);
        out.compressing = false;
        return;
    }
    // Writers copy into the collected block by offset, so it must be a full block long before
    // compressing is set.
    out.deflate_input.resize(DEFLATE_INPUT_BLOCK);
    out.compressing = true;
}

void end_compression(pdf_document* doc) {
    // Deflates any collected input, then calls Z_FINISH with 128 bytes of room at a time until
    // Z_STREAM_END. The section flags are cleared even after a failure, so a new section can
    // begin.
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    if (!out.section_open) return;
    if (out.compressing) {
        deflate_collected(doc);
        out.zs.next_in = nullptr;
        out.zs.avail_in = 0;
        for (;;) {
            size_t before_used = out.used;
            int rc = run_deflate(doc, Z_FINISH, 128);
            if (rc == Z_STREAM_END) break;
            if (rc == Z_STREAM_ERROR && !out.buffer) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                report_error(doc, ERROR_SYSTEM, "deflate finish failed (%d)", rc);
                break;
            }
            if (out.used == before_used && out.zs.avail_out > 0) {
                report_error(doc, ERROR_SYSTEM, "deflate finish made no progress");
                break;
            }
        }
    }
    out.compressing = false;
    out.encrypting = false;
    out.section_open = false;
    out.deflate_pending = 0;
}

void write_encrypted_hex(pdf_document* doc, int object_id, const void* bytes, size_t length) {
    // The key is switched to this object with generation 0 even when there is nothing to write. A
    // copy is encrypted, so the caller's bytes are unchanged. The hex goes out in 512-character
    // chunks, that is 256 input bytes per write.
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    if (!out.buffer) {
        if (!out.broken) report_error(doc, ERROR_RUNTIME, "write_encrypted_hex: no output is open");
        return;
    }
    deflate_collected(doc);  // what is collected is encrypted with the section's key
    out.object_id = object_id;
    out.generation = 0;
    set_object_key(doc, object_id, 0);
    if (!bytes || length == 0) return;
    std::vector<uint8_t>& copy = out.crypt_scratch;
    copy.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    rc4_crypt(doc, copy.data(), copy.size());
    char hex[512];
    size_t n = 0;
    for (uint8_t b : copy) {
        hex[n++] = HEX_DIGITS[b >> 4];
        hex[n++] = HEX_DIGITS[b & 15];
        if (n == sizeof hex) {
            write_bytes(doc, hex, n);
            n = 0;
        }
    }
    write_bytes(doc, hex, n);
}

// Data sources ---------------------------------------------------------------------------------

data_source make_file_source(const char* path, long start_offset, long declared_length) {
    // next reads whole blocks, limited to declared_length only when it is positive; a declared
    // length of 0 or less reads to the end of the file.
    data_source source;
    source.file_name = path ? path : "";
    source.start_offset = start_offset;
    source.declared_length = declared_length;
    source.init = file_source_open;
    source.next = file_source_next;
    source.done = file_source_close;
    return source;
}

data_source make_memory_source(const void* data, size_t length) {
    // Hands out the caller's memory as one block; there is no done step, and the memory must
    // outlive the copy.
    data_source source;
    source.buffer = static_cast<const uint8_t*>(data);
    source.buffer_size = length;
    source.init = memory_source_init;
    source.next = memory_source_next;
    return source;
}

void file_source_open(pdf_document* doc, data_source* source) {
    if (!document_ok(doc) || !source) return;
    // A 1024-byte work buffer. A negative offset is refused, and a failed seek closes the file, so
    // next then yields nothing.
    source->buffer_size = 1024;
    source->work.assign(source->buffer_size, 0);
    source->buffer = source->work.data();
    source->block = nullptr;
    source->block_length = 0;
    source->bytes_read = 0;
    source->file = source->file_name.empty() ? nullptr : std::fopen(source->file_name.c_str(), "rb");
    if (!source->file) {
        report_error(doc, ERROR_IO, "cannot open %s", source->file_name.c_str());
        return;
    }
    if (source->start_offset != 0 &&
        (source->start_offset < 0 || std::fseek(source->file, source->start_offset, SEEK_SET) != 0)) {
        report_error(doc, ERROR_IO, "cannot seek to %ld in %s", source->start_offset, source->file_name.c_str());
        std::fclose(source->file);
        source->file = nullptr;
    }
}

int file_source_next(pdf_document* doc, data_source* source) {
    if (!document_ok(doc) || !source || !source->file || source->work.empty()) return 0;
    // Each call yields one block of up to 1024 bytes, fewer near the declared length; it returns 0
    // at the end of the file, at the declared length or on a read error.
    size_t want = source->work.size();
    if (source->declared_length > 0) {
        long remaining = source->declared_length - source->bytes_read;
        if (remaining <= 0) return 0;
        if (static_cast<size_t>(remaining) < want) want = static_cast<size_t>(remaining);
    }
    size_t n = std::fread(source->work.data(), 1, want, source->file);
    if (n == 0) return 0;
    source->block = source->work.data();
    source->block_length = n;
    source->bytes_read += static_cast<long>(n);
    return 1;
}

long file_source_close(pdf_document* doc, data_source* source) {
    if (!document_ok(doc) || !source) return 0;
    bool was_open = source->file != nullptr;
    if (source->file) std::fclose(source->file);
    source->file = nullptr;
    source->work.clear();
    source->work.shrink_to_fit();
    source->buffer = nullptr;
    source->block = nullptr;
    source->block_length = 0;
    // The mismatch is reported only if the file had opened, so a failed open is not reported
    // twice.
    if (was_open && source->declared_length != 0 && source->declared_length != source->bytes_read)
        report_error(doc, ERROR_IO, "%s gave %ld bytes, %ld declared", source->file_name.c_str(),
                     source->bytes_read, source->declared_length);
    return source->declared_length;
}

void memory_source_init(pdf_document*, data_source* source) {
    if (!source) return;
    source->block = nullptr;
    source->block_length = 0;
}

int memory_source_next(pdf_document* doc, data_source* source) {
    if (!document_ok(doc) || !source) return 0;
    // The first call yields the whole buffer; block is then set, so the next call returns 0. An
    // empty or absent buffer yields nothing.
    if (source->block != nullptr || !source->buffer || source->buffer_size == 0) return 0;
    source->block = source->buffer;
    source->block_length = source->buffer_size;
    return 1;
}

void copy_source_plain(pdf_document* doc, data_source* source) {
    if (!document_ok(doc) || !source || !source->next) return;
    // Each block goes through write_bytes, so an open section compresses and encrypts it.
    if (source->init) source->init(doc, source);
    while (source->next(doc, source)) write_bytes(doc, source->block, source->block_length);
    if (source->done) source->done(doc, source);
}

void copy_source_to_output(pdf_document* doc, data_source* source, int object_id, int generation) {
    if (!document_ok(doc) || !source || !source->next) return;
    output_stream& out = doc->output;
    // Inside an open section the section itself encrypts what it writes.
    if (!encryption_on(doc) || out.section_open) {
        copy_source_plain(doc, source);
        return;
    }
    out.object_id = object_id;
    out.generation = generation;
    set_object_key(doc, object_id, generation);
    if (source->init) source->init(doc, source);
    while (source->next(doc, source)) {
        out.crypt_scratch.assign(source->block, source->block + source->block_length);
        rc4_crypt(doc, out.crypt_scratch.data(), out.crypt_scratch.size());
        write_bytes(doc, out.crypt_scratch.data(), out.crypt_scratch.size());
    }
    if (source->done) source->done(doc, source);
}

void copy_source_compressed(pdf_document* doc, data_source* source, int object_id, int generation) {
    if (!document_ok(doc)) return;
    // The section does both compression and encryption, so the plain copy is enough in between.
    begin_compression(doc, object_id, generation);
    copy_source_plain(doc, source);
    end_compression(doc);
}

void write_source_hex(pdf_document* doc, data_source* source) {
    // Writes two hex digits per byte and a '\r' after every 64 digits (32 bytes). Chunks go out
    // once 512 characters are collected. It ends with '>' and a blank; no opening '<' is written
    // here.
    if (!document_ok(doc) || !source || !source->next) return;
    if (source->init) source->init(doc, source);
    char hex[516];
    size_t n = 0;
    unsigned long digits = 0;
    while (source->next(doc, source)) {
        for (size_t i = 0; i < source->block_length; i++) {
            uint8_t b = source->block[i];
            hex[n++] = HEX_DIGITS[b >> 4];
            hex[n++] = HEX_DIGITS[b & 15];
            digits += 2;
            if (digits % 64 == 0) hex[n++] = '\r';
            // At most three characters are added between checks, so n stays within the 516-byte
            // array, and the closing two still fit after the loop.
            if (n >= 512) {
                write_bytes(doc, hex, n);
                n = 0;
            }
        }
    }
    if (source->done) source->done(doc, source);
    hex[n++] = '>';
    hex[n++] = ' ';
    write_bytes(doc, hex, n);
}
