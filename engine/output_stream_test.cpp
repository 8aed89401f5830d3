/*
 * Tests the output stream: the real and integer formatters and the typed writers that must match
 * them, the printf-like formatter, buffer growth and flushing under the flush bits, flate
 * sections, and copying data sources as plain, compressed or hex output. Most tests use
 * OutputTest, built on quillon::memory_document_test, and read the collected bytes back with
 * output(). The flushing tests set sink_write as the write procedure and reach the sink through
 * doc->opaque, so they can compare what a file would receive. Compressed output is checked by
 * inflating it back or against zlib's one-shot stream. Failure tests check which error codes are
 * reported and that later writes change nothing.
 */
#include "output_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "document_testing.h"
#include "inflate.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace {

using quillon::inflate_all;

class OutputTest : public quillon::memory_document_test {
protected:
    // Counts the reports with this code that the fixture's document has collected so far.
    int count_reports(int code) const { return quillon::count_reports(doc, code); }
};

// Runs format_text over variadic arguments and returns what it appended, so a conversion can be
// checked without touching the output buffer.
std::string formatted(pdf_document* doc, const char* format, ...) {
    std::string out;
    va_list values;
    va_start(values, format);
    format_text(doc, out, format, values);
    va_end(values);
    return out;
}

// Incompressible bytes from a seeded generator, so every run produces the same data.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Compressible content-like text of exactly n bytes.
std::string sample_text(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; i++) s += std::to_string(i * 7919 % 1000) + ".25 " + std::to_string(i) + " l ";
    s.resize(n);
    return s;
}

// Write procedure collecting what a "file" would receive; `short_after` cuts writes short.
struct sink {
    // Everything the write procedure accepted, in order.
    std::string data;
    // Number of write procedure calls, accepted or short.
    size_t calls = 0;
    // Total bytes the sink takes before it starts accepting less than offered; the default never
    // cuts a write.
    size_t short_after = std::numeric_limits<size_t>::max();
};

size_t sink_write(pdf_document* doc, const void* bytes, size_t length) {
    auto* s = static_cast<sink*>(doc->opaque);
    s->calls++;
    // Accepts only what fits below short_after. With short_after 10, an empty sink and 16 bytes
    // offered, n is 10 and the return value is short by 6.
    size_t n = std::min(length, s->short_after > s->data.size() ? s->short_after - s->data.size() : 0);
    s->data.append(static_cast<const char*>(bytes), n);
    return n;
}

// ---------------------------------------------------------------------------------------------

struct real_case {
    double value;
    int digits;
    const char* text;
    bool reported;
};

// Each row gives a value, a floatdigits setting, the text expected and whether ERROR_VALUE is
// reported. The rows show rounding to the digit count, dropped trailing zeros and zero without a
// sign. Anything beyond 2147483647 in size, infinities included, is clamped to ±2147483647 with
// one report, and NaN becomes 0 with one report.
TEST_F(OutputTest, FormatRealFollowsTheNumberRule) {
    const double inf = std::numeric_limits<double>::infinity();
    const real_case cases[] = {
        {1.5, 4, "1.5", false},
        {0.33333, 4, "0.3333", false},
        {595.27559, 4, "595.2756", false},
        {-0.00001, 4, "0", false},
        {-0.00004, 4, "0", false},
        {2.99996, 4, "3", false},
        {40000.6, 4, "40001", false},
        {100, 4, "100", false},
        {0.0004, 3, "0", false},
        {-1.9996, 3, "-2", false},
        {0.123456789, 3, "0.123", false},
        {0.123456789, 5, "0.12346", false},
        {0.123456789, 6, "0.123457", false},
        {-7.25, 6, "-7.25", false},
        {0.000015, 6, "0.000015", false},
        {0.000015, 4, "0", false},
        {0.00001, 6, "0", false},
        {32767.99999, 4, "32768", false},
        {-32768, 4, "-32768", false},
        {0.5, 3, "0.5", false},
        {10.05, 5, "10.05", false},
        {2147483647.0, 4, "2147483647", false},
        {2147483648.0, 4, "2147483647", true},
        {-2147483648.0, 4, "-2147483647", true},
        {1e300, 5, "2147483647", true},
        {inf, 4, "2147483647", true},
        {-inf, 6, "-2147483647", true},
        {std::nan(""), 4, "0", true},
    };
    for (const real_case& c : cases) {
        // Reports are cleared for each row, so the count check sees only this value's report.
        doc->reports.clear();
        doc->floatdigits = c.digits;
        char text[32];
        char* end = format_real(doc, text, c.value);
        EXPECT_EQ(std::string(text), c.text) << c.value << " with " << c.digits << " digits";
        // format_real returns the end of what it wrote, which must be where the terminator is.
        EXPECT_EQ(end, text + std::strlen(text));
        EXPECT_EQ(count_reports(ERROR_VALUE), c.reported ? 1 : 0) << c.value;
    }
}

// What the typed writers put out for `values`, one after the other, each followed by a blank;
// and what format_real makes of them.
std::pair<std::string, std::string> typed_and_formatted(pdf_document* doc, const std::vector<double>& values) {
    // The buffer is reset so the returned output holds only this call's values.
    reset_output_buffer(doc);
    std::string expected;
    for (double v : values) {
        char text[32];
        // The expected text is built by format_real with the same document, so the current
        // floatdigits applies to both sides.
        expected.append(text, static_cast<size_t>(format_real(doc, text, v) - text));
        expected.push_back(' ');
        write_real(doc, v);
        write_char(doc, ' ');
    }
    // The typed output comes first and the format_real text second, in the order the caller
    // unpacks them.
    return {quillon::memory_output(doc), expected};
}

// The first value the two outputs disagree on, for the failure message.
std::string first_difference(const std::vector<double>& values, const std::string& typed, const std::string& formatted) {
    size_t a = 0, b = 0;
    for (double v : values) {
        // Both strings hold one blank-terminated token per value, so the i-th tokens are compared
        // side by side.
        const size_t ea = typed.find(' ', a), eb = formatted.find(' ', b);
        if (typed.compare(a, ea - a, formatted, b, eb - b) != 0) {
            char value[40];
            std::snprintf(value, sizeof value, "%.17g", v);
            return std::string(value) + ": " + typed.substr(a, ea - a) + " instead of " + formatted.substr(b, eb - b);
        }
        a = ea + 1, b = eb + 1;
    }
    // Reached when every token matched but the strings differ, so one side has extra or missing
    // text.
    return "lengths differ";
}

// The values cover signed zero, the smallest positive doubles, the 2147483647 clamp edge and
// points near rounding boundaries, plus 20000 rounds of random values. Each floatdigits setting,
// including the out-of-range -5, 0 and 100, must give byte-for-byte the same text from both
// writers.
TEST_F(OutputTest, TypedRealWriterFollowsFormatRealForEveryValueAndSetting) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {
        0, -0.0, 0.000015, -0.000015, 0.0000149999, 0.0000150001, 0.00004999, 0.00005, 0.00005000001,
        0.0005, 0.0004999, 0.5, -0.5, 0.99995, 0.9999499999, 0.999995, 1, -1, 1.00005, 10.05, 595.27559,
        32767.9999, 32767.99995, 32767.99996, 32767.999999, -32767.99996, 32768, -32768, 32768.4999, 32768.5,
        2147483647.0, 2147483647.4, -2147483647.0, 1.0 / 3, 2.0 / 3, 0.1 + 0.2, 123.456789, 1e-300,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
    };
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> page(-40000, 40000), unit(0, 1), exponent(-7, 10);
    // Integer numerators of up to 40000000 keep the halfway values within the page coordinate
    // range once divided.
    std::uniform_int_distribution<long> steps(0, 40000000);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(page(gen));
        values.push_back((unit(gen) < 0.5 ? -1 : 1) * std::pow(10.0, exponent(gen)));
        // Halfway points of every digit count, and their neighbours a few bits away.
        const double halfway = (static_cast<double>(steps(gen)) + 0.5) / std::pow(10.0, 3 + i % 4);
        values.push_back(halfway);
        values.push_back(std::nextafter(halfway, 0.0));
        // The third value is negated and moved away from zero, so negative halfway neighbours are
        // covered as well.
        values.push_back(-std::nextafter(halfway, inf));
    }
    for (int digits : {-5, 0, 2, 3, 4, 5, 6, 7, 100}) {
        doc->floatdigits = digits;
        const auto [typed, formatted] = typed_and_formatted(doc, values);
        EXPECT_TRUE(typed == formatted) << digits << " digits: " << first_difference(values, typed, formatted);
    }
}

TEST_F(OutputTest, TypedRealWriterReportsWhatFormatRealReports) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each value is out of range or not a number, so format_real and write_real each report it
    // once, with the same message.
    for (double v : {std::nan(""), inf, -inf, 2147483648.0, -1e300}) {
        doc->reports.clear();
        char text[32];
        format_real(doc, text, v);
        write_real(doc, v);
        ASSERT_EQ(count_reports(ERROR_VALUE), 2) << v;
        EXPECT_EQ(doc->reports[0].text, doc->reports[1].text);
    }
}

// The values include both ends of 32-bit and of long, plus random values shifted right by 0 to 59
// bits so that every digit count appears. write_int must match format_integer with no width, blank
// fill and radix 10.
TEST_F(OutputTest, TypedIntegerWriterFollowsFormatInteger) {
    std::vector<long> values = {0, 1, -1, 9, 10, -10, 2147483647, -2147483647L - 1, std::numeric_limits<long>::max(),
                                std::numeric_limits<long>::min()};
    std::mt19937_64 gen(7);
    // The arithmetic shift keeps the sign, so about half the random values are negative.
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<long>(gen()) >> (i % 60));
    std::string expected;
    for (long v : values) {
        char text[64];
        expected.append(text, static_cast<size_t>(format_integer(text, v, 0, ' ', 10) - text));
        expected.push_back('|');
        write_int(doc, v);
        write_char(doc, '|');
    }
    EXPECT_EQ(output(), expected);
}

TEST_F(OutputTest, OperatorWriterPutsOperandsThenTheOperator) {
    // Operands use the document's real-number rule, as the expected text shows: 0.00001 becomes 0,
    // 3.14159 becomes 3.1416 and 32768.6 becomes 32769. The operator follows as given, with its
    // own trailing blank or newline.
    write_op(doc, "c ", {1.5, -2, 0.00001, 3.14159, 32768.6, 6});
    // An operator without operands is written alone.
    write_op(doc, "Q ", {});
    write_op(doc, "TL\n", {12});
    EXPECT_EQ(output(), "1.5 -2 0 3.1416 32769 6 c Q 12 TL\n");
    // More operands than one piece holds, and an operator longer than the room left.
    std::vector<double> many;
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        // Every operand rounds to four decimals, for example -12345.678901 becomes -12345.6789,
        // and they count down by one from -12345.
        many.push_back(-12345.678901 - i);
        expected += std::to_string(-12345 - i) + ".6789 ";
    }
    const std::string op(300, 'x');
    reset_output_buffer(doc);
    write_op(doc, op.c_str(), {many[0], many[1], many[2], many[3], many[4], many[5], many[6], many[7], many[8],
                               many[9], many[10], many[11]});
    EXPECT_EQ(output(), expected + op);
}

TEST_F(OutputTest, OperatorsInAFlateSectionInflateBackInOrder) {
    // Operators go straight into the section's collected input, across many blocks.
    reset_output_buffer(doc);
    begin_compression(doc, 4, 0);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const double v[6] = {i + 0.5, -i - 0.25, 1, 2, 3, i * 0.001};
        write_op(doc, "c ", {v[0], v[1], v[2], v[3], v[4], v[5]});
        write_string(doc, "S ");
        // The %f conversion of format_text uses the same rule as the operand writer, so the
        // expected text can be built with formatted.
        expected += formatted(doc, "%f %f %f %f %f %f c S ", v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    end_compression(doc);
    EXPECT_EQ(inflate_all(output()), expected);
}

TEST(FormatInteger, WidthFillAndRadix) {
    struct integer_case {
        long value;
        int width;
        char fill;
        int radix;
        const char* text;
    } cases[] = {
        {0, 5, ' ', 10, "00000"},   // zero fills with zeros whatever the fill
        {0, 0, ' ', 10, "0"},
        {-12, 5, '0', 10, "-00012"},  // the width counts digits; the sign comes first
        {-12, 5, ' ', 10, "-   12"},
        {42, 5, ' ', 10, "   42"},
        {123456, 3, '0', 10, "123456"},
        {255, 4, '0', 16, "00FF"},
        {-1, 0, ' ', 16, "FFFFFFFF"},
        {2147483647, 0, ' ', 10, "2147483647"},
        {-2147483647L - 1, 0, ' ', 10, "-2147483648"},
    };
    for (const integer_case& c : cases) {
        char text[64];
        char* end = format_integer(text, c.value, c.width, c.fill, c.radix);
        EXPECT_EQ(std::string(text), c.text) << c.value << " width " << c.width << " radix " << c.radix;
        EXPECT_EQ(end, text + std::strlen(text));
    }
}

TEST_F(OutputTest, FormatTextConversions) {
    // The numeric conversions follow format_integer: a zero flag with a width fills with zeros
    // after the sign, and zero always fills with zeros.
    EXPECT_EQ(formatted(doc, "%05d", -12), "-00012");
    EXPECT_EQ(formatted(doc, "%010ld", 0L), "0000000000");
    EXPECT_EQ(formatted(doc, "%5d", 0), "00000");
    EXPECT_EQ(formatted(doc, "[%5d]", 42), "[   42]");
    EXPECT_EQ(formatted(doc, "%d %ld", -7, 123456789012L), "-7 123456789012");
    // %X takes the same width and zero-fill flags as %d and prints uppercase hex digits.
    EXPECT_EQ(formatted(doc, "%X %04X %lX", 255, 10, 0xABCL), "FF 000A ABC");
    EXPECT_EQ(formatted(doc, "%X", -1), "FFFFFFFF");
    EXPECT_EQ(formatted(doc, "100%%"), "100%");
    EXPECT_EQ(formatted(doc, "%c%c", 'A', 'z'), "Az");
    EXPECT_EQ(formatted(doc, "%8s|", "ab"), "ab|");  // width ignored
    // %f follows format_real and ignores its width and zero flag, so %09f of 2.25 is just 2.25,
    // and -0.00004 is 0.
    EXPECT_EQ(formatted(doc, "%f %09f %f m ", 1.5, 2.25, -0.00004), "1.5 2.25 0 m ");
    // None of these conversions may report anything.
    EXPECT_TRUE(doc->reports.empty());
}

TEST_F(OutputTest, FormatTextUnknownConversionsAreReportedAndWriteNothing) {
    // An unknown conversion reports ERROR_SYSTEM once and writes nothing, while the text around it
    // stays.
    EXPECT_EQ(formatted(doc, "a%qb"), "ab");
    EXPECT_EQ(count_reports(ERROR_SYSTEM), 1);
    // A known length modifier followed by an unknown conversion is also refused as a whole.
    EXPECT_EQ(formatted(doc, "x%luy"), "xy");
    EXPECT_EQ(count_reports(ERROR_SYSTEM), 2);
    // A lone % at the end of the format counts as an unknown conversion.
    EXPECT_EQ(formatted(doc, "%d then %", 3), "3 then ");
    EXPECT_EQ(count_reports(ERROR_SYSTEM), 3);
}

TEST_F(OutputTest, WriteFormattedTakesAnyLength) {
    std::string key(5000, 'K');
    std::string value(3000, 'v');
    write_formatted(doc, "/%s %s %d ", key.c_str(), value.c_str(), 7);
    EXPECT_EQ(output(), "/" + key + " " + value + " 7 ");
    // The position counts every byte written: the key, the value and the 5 further characters: the
    // slash, two blanks, the 7 and the final blank.
    EXPECT_EQ(output_position(doc), static_cast<long>(key.size() + value.size() + 5));
}

// Buffer growth and flushing ------------------------------------------------------------------

TEST_F(OutputTest, InMemoryOutputIsOneBufferDoublingFrom64K) {
    // An in-memory document starts with a 64 KB buffer.
    EXPECT_EQ(doc->output.capacity, 0x10000u);
    std::string data = sample_text(0x10000);
    write_bytes(doc, data.data(), data.size());
    // Exactly 64 KB fits with no growth.
    EXPECT_EQ(doc->output.capacity, 0x10000u);
    write_char(doc, 'x');
    // One byte past capacity doubles the buffer to 128 KB.
    EXPECT_EQ(doc->output.capacity, 0x20000u);
    std::string big = random_bytes(300000, 1);
    write_bytes(doc, big.data(), big.size());
    // 65537 + 300000 bytes exceed 256 KB, so a single write doubles twice more, to 512 KB.
    EXPECT_EQ(doc->output.capacity, 0x80000u);
    // Without a write procedure, flushing keeps the bytes in the buffer.
    flush_output(doc);  // nowhere to flush to
    EXPECT_EQ(output(), data + "x" + big);
    EXPECT_EQ(output_position(doc), static_cast<long>(data.size() + 1 + big.size()));
}

TEST_F(OutputTest, FlushBitsWithoutWriteProcedureGrowInsteadOfLooping) {
    // With the flush bits set but no write procedure, the buffer must grow. It cannot hand data
    // over.
    doc->flush_bits = FLUSH_FULL | FLUSH_LARGE;
    std::string data = random_bytes(0x30000, 2);
    write_bytes(doc, data.data(), data.size());
    EXPECT_EQ(output(), data);
    // 0x30000 bytes need two doublings: 64 KB, then 128 KB, then 256 KB.
    EXPECT_EQ(doc->output.capacity, 0x40000u);
}

TEST_F(OutputTest, FlushBitFullHandsOverFullBuffers) {
    sink s;
    doc->opaque = &s;
    doc->write = sink_write;
    doc->flush_bits = FLUSH_FULL;
    std::string data = sample_text(300000);
    // 300 writes of 1000 bytes each, so the buffer fills and is handed over several times along
    // the way.
    for (size_t i = 0; i < data.size(); i += 1000) write_bytes(doc, data.data() + i, std::min<size_t>(1000, data.size() - i));
    // FLUSH_FULL hands a full buffer to the write procedure instead of growing it.
    EXPECT_EQ(doc->output.capacity, 0x10000u);
    // 300000 bytes fill 64 KB at least four times.
    EXPECT_GE(s.calls, 4u);
    // The position counts bytes already handed over as well as those still buffered.
    EXPECT_EQ(output_position(doc), static_cast<long>(data.size()));
    flush_output(doc);
    EXPECT_EQ(s.data, data);
    // After an explicit flush nothing is left in the buffer.
    EXPECT_EQ(doc->output.used, 0u);
}

TEST_F(OutputTest, FlushBitLargeGrowsBeyondTheLimitThenFlushes) {
    sink s;
    doc->opaque = &s;
    doc->write = sink_write;
    doc->flush_bits = FLUSH_LARGE;
    std::string chunk = random_bytes(0x10000, 3);
    // 256 writes of 64 KB give 16 MB in all.
    for (int i = 0; i < 0x100; i++) write_bytes(doc, chunk.data(), chunk.size());  // 16 MB
    EXPECT_EQ(doc->output.capacity, 0x800000u);  // first size above 0x500000
    // Growth stops past the limit, and later full buffers go to the sink.
    EXPECT_GT(s.calls, 0u);
    flush_output(doc);
    EXPECT_EQ(s.data.size(), 0x1000000u);
    // Chunk 77 is checked to confirm that flushing kept the order of the data.
    EXPECT_EQ(s.data.substr(0x10000 * 77, 0x10000), chunk);
}

TEST_F(OutputTest, OpenFlateSectionGrowsTheBufferUnderFlushBits) {
    sink s;
    doc->opaque = &s;
    doc->write = sink_write;
    // Both bits are set, yet an open flate section must not hand its output over.
    doc->flush_bits = FLUSH_FULL | FLUSH_LARGE;
    std::string data = random_bytes(1 << 20, 4);  // incompressible: output outgrows 64 KB
    begin_compression(doc, 1, 0);
    write_bytes(doc, data.data(), data.size());
    flush_output(doc);  // does nothing inside the section
    EXPECT_TRUE(s.data.empty());
    end_compression(doc);
    // The section's output made the buffer grow past 64 KB instead of being flushed.
    EXPECT_GT(doc->output.capacity, 0x10000u);
    flush_output(doc);
    // After the section ends, one flush hands over a complete stream that inflates back to the
    // input.
    EXPECT_EQ(inflate_all(s.data), data);
}

TEST_F(OutputTest, ShortWriteDropsTheBufferAndDiscardsLaterWrites) {
    sink s;
    s.short_after = 10;
    doc->opaque = &s;
    doc->write = sink_write;
    // The sink accepts only 10 of the 16 bytes.
    write_string(doc, "0123456789abcdef");
    flush_output(doc);
    // A short write is reported once as ERROR_IO, and the buffer is dropped, which the null
    // pointer shows.
    EXPECT_EQ(count_reports(ERROR_IO), 1);
    EXPECT_EQ(s.data, "0123456789");
    EXPECT_EQ(doc->output.buffer, nullptr);
    long position = output_position(doc);
    // From here on every writer, section and flush does nothing: write_bytes returns 0, the
    // position stays, the sink gets no more bytes and no further report is made.
    EXPECT_EQ(write_bytes(doc, "more", 4), 0);
    write_formatted(doc, "%d %f %s", 1, 2.5, "x");
    begin_compression(doc, 2, 0);
    write_string(doc, "stream data");
    end_compression(doc);
    write_encrypted_hex(doc, 3, "ab", 2);
    flush_output(doc);
    EXPECT_EQ(output_position(doc), position);
    EXPECT_EQ(s.data, "0123456789");
    EXPECT_EQ(count_reports(ERROR_IO), 1);
}

TEST(OutputLifecycle, WritesBeforeAnOutputIsOpenAreReportedAndDoNothing) {
    // A fresh document with no output open.
    pdf_document* doc = new_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(write_bytes(doc, "abc", 3), 0);
    write_string(doc, "abc");
    write_char(doc, 'a');
    write_formatted(doc, "%d %s", 5, "x");
    begin_compression(doc, 1, 0);
    write_string(doc, "abc");
    end_compression(doc);
    flush_output(doc);
    write_encrypted_hex(doc, 1, "abc", 3);
    data_source source = make_memory_source("abc", 3);
    write_source_hex(doc, &source);
    copy_source_compressed(doc, &source, 1, 0);
    // Nothing counted and nothing pending, though each call was made.
    EXPECT_EQ(output_position(doc), 0);
    EXPECT_FALSE(has_unfetched_output(doc));
    ASSERT_FALSE(doc->reports.empty());
    // The first refusal is reported as ERROR_RUNTIME.
    EXPECT_EQ(doc->reports.front().code, ERROR_RUNTIME);
    delete_document(doc);
}

// A reallocation procedure that fails once the block would exceed 128 KB.
void* limited_realloc(pdf_document*, void* block, size_t size, const char*) {
    // Fails any request above 0x20000 bytes and passes smaller ones to realloc.
    return size > 0x20000 ? nullptr : std::realloc(block, size);
}
void* plain_alloc(pdf_document*, size_t size, const char*) { return std::calloc(1, size ? size : 1); }
void plain_free(pdf_document*, void* block) { std::free(block); }

TEST(OutputLifecycle, FailedGrowthIsReportedAndKeepsWhatWasWritten) {
    // The limited reallocation procedure governs all growth of this document's output buffer.
    pdf_document* doc = allocate_document(nullptr, plain_alloc, limited_realloc, plain_free, nullptr);
    ASSERT_NE(doc, nullptr);
    init_document_tables(doc);
    std::string first = sample_text(100000);
    std::string second = random_bytes(100000, 5);
    // The first 100000 bytes fit within 128 KB, so any growth they need is allowed.
    EXPECT_EQ(write_bytes(doc, first.data(), first.size()), 100000);
    // 200000 bytes in all need more than 128 KB, so growth fails. The write returns 0 and is
    // reported as ERROR_MEMORY.
    EXPECT_EQ(write_bytes(doc, second.data(), second.size()), 0);
    EXPECT_EQ(doc->reports.back().code, ERROR_MEMORY);
    size_t length = 0;
    const uint8_t* data = get_output_buffer(doc, &length);
    // The failed write leaves the earlier bytes intact and appends none of its own.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), first);
    delete_document(doc);
}

// Flate sections ------------------------------------------------------------------------------

TEST_F(OutputTest, FlateSectionInflatesBackToTheInput) {
    write_string(doc, "before ");
    std::string data = sample_text(200000);
    begin_compression(doc, 5, 0);
    // At the default level the section is compressing until it ends.
    EXPECT_TRUE(doc->output.compressing);
    // Writes of 37 bytes cut the input at arbitrary points.
    for (size_t i = 0; i < data.size(); i += 37) write_bytes(doc, data.data() + i, std::min<size_t>(37, data.size() - i));
    end_compression(doc);
    EXPECT_FALSE(doc->output.compressing);
    write_string(doc, " after");
    std::string all = output();
    ASSERT_EQ(all.substr(0, 7), "before ");
    ASSERT_EQ(all.substr(all.size() - 6), " after");
    // Strips the 7 bytes of "before " and the 6 of " after", leaving the stream alone.
    std::string compressed = all.substr(7, all.size() - 13);
    // The repetitive sample text must at least halve in size.
    EXPECT_LT(compressed.size(), data.size() / 2);
    EXPECT_EQ(inflate_all(compressed), data);
    EXPECT_TRUE(doc->reports.empty());
}

// zlib's stream for the whole input handed over at once.
std::string deflate_at_once(const std::string& data, int level) {
    // Builds the reference stream: deflateBound makes the output room enough for a single Z_FINISH
    // call to end the stream.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, level), Z_OK);
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Keeps only what deflate produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST_F(OutputTest, FlateSectionWritesTheSameBytesHoweverItsInputIsCut) {
    // Writes are collected and deflated in blocks: the stream must be the one zlib makes of the
    // whole input, with nothing lost or reordered where writes straddle a block.
    const std::string data = sample_text(150000) + random_bytes(40000, 9) + sample_text(60000);
    struct cut_case {
        // Piece sizes repeat in a cycle until the input runs out, the last piece being cut to what
        // is left.
        std::vector<size_t> pieces;  // sizes used in turn
        int level;
    };
    const cut_case cases[] = {
        {{1}, 6},
        {{18}, 6},
        {{7, 3000, 1, 11}, 6},
        {{DEFLATE_INPUT_BLOCK - 1, 2}, 6},
        {{DEFLATE_INPUT_BLOCK}, 6},
        {{5, DEFLATE_INPUT_BLOCK + 1}, 6},
        {{100000, 13}, 9},
        {{data.size()}, 1},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first piece " << c.pieces[0] << ", level " << c.level);
        doc->compression_level = c.level;
        // The output is never reset between cases, so each case compares only what it appended
        // after start.
        const long start = output_position(doc);
        begin_compression(doc, 3, 0);
        for (size_t at = 0, i = 0; at < data.size(); ++i) {
            const size_t n = std::min(c.pieces[i % c.pieces.size()], data.size() - at);
            ASSERT_EQ(write_bytes(doc, data.data() + at, n), static_cast<int>(n));
            at += n;
        }
        end_compression(doc);
        const std::string all = output();
        // The position must advance by exactly the bytes appended to the buffer.
        EXPECT_EQ(output_position(doc) - start, static_cast<long>(all.size() - static_cast<size_t>(start)));
        EXPECT_TRUE(all.substr(static_cast<size_t>(start)) == deflate_at_once(data, c.level));
    }
    EXPECT_TRUE(doc->reports.empty());
}

TEST_F(OutputTest, ConsecutiveSectionsAreIndependentStreams) {
    std::string a = sample_text(5000), b = random_bytes(5000, 6);
    begin_compression(doc, 1, 0);
    write_bytes(doc, a.data(), a.size());
    end_compression(doc);
    // The position between the sections splits the output into its two streams.
    long middle = output_position(doc);
    // The level may change between sections, and the second section is still a separate stream.
    doc->compression_level = 9;
    begin_compression(doc, 2, 0);
    write_bytes(doc, b.data(), b.size());
    end_compression(doc);
    std::string all = output();
    EXPECT_EQ(inflate_all(all.substr(0, static_cast<size_t>(middle))), a);
    EXPECT_EQ(inflate_all(all.substr(static_cast<size_t>(middle))), b);
}

TEST_F(OutputTest, LevelZeroWritesStreamDataAsItIs) {
    doc->compression_level = 0;
    begin_compression(doc, 1, 0);
    // Level zero opens no compressor, and writes go to the output as they are.
    EXPECT_FALSE(doc->output.compressing);
    write_string(doc, "0 0 m 10 10 l S ");
    end_compression(doc);
    EXPECT_EQ(output(), "0 0 m 10 10 l S ");
}

TEST_F(OutputTest, EmptySectionIsAValidStream) {
    begin_compression(doc, 1, 0);
    end_compression(doc);
    // Beginning and ending a section with no input still produces a stream that inflates to
    // nothing.
    EXPECT_EQ(inflate_all(output()), "");
}

TEST_F(OutputTest, EncryptedHexWithoutEncryptionIsPlainHex) {
    // Without encryption the bytes are written as uppercase hex, one pair per byte: 41 7A 01.
    write_encrypted_hex(doc, 4, "Az\x01", 3);
    EXPECT_EQ(output(), "417A01");
}

// Data sources --------------------------------------------------------------------------------

std::string write_test_file(const std::string& name, const std::string& bytes) {
    // The file goes under the test output directory, written in binary so that every byte value is
    // kept.
    std::string path = quillon::test_output_path("output_stream/" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST_F(OutputTest, FileSourceCopiesTheDeclaredRange) {
    std::string bytes = random_bytes(3000, 7);
    std::string path = write_test_file("range.bin", bytes);
    // The source starts at offset 100 and covers 2500 bytes.
    data_source source = make_file_source(path.c_str(), 100, 2500);
    copy_source_plain(doc, &source);
    EXPECT_EQ(output(), bytes.substr(100, 2500));
    EXPECT_TRUE(doc->reports.empty());
}

TEST_F(OutputTest, FileSourceToTheEndOfTheFile) {
    std::string bytes = random_bytes(2100, 8);
    std::string path = write_test_file("whole.bin", bytes);
    // A length of 0 means from the offset to the end of the file.
    data_source source = make_file_source(path.c_str(), 0, 0);
    copy_source_compressed(doc, &source, 3, 0);
    EXPECT_EQ(inflate_all(output()), bytes);
    // The copy leaves the source with no file open.
    EXPECT_EQ(source.file, nullptr);
}

TEST_F(OutputTest, FileSourceShorterThanDeclaredIsReported) {
    std::string path = write_test_file("short.bin", "0123456789");
    data_source source = make_file_source(path.c_str(), 0, 50);
    // Only 10 of the 50 declared bytes exist: those 10 are written and the shortfall is reported
    // once as ERROR_IO.
    copy_source_plain(doc, &source);
    EXPECT_EQ(output(), "0123456789");
    EXPECT_EQ(count_reports(ERROR_IO), 1);
}

TEST_F(OutputTest, MissingFileYieldsNoData) {
    std::string path = quillon::test_output_path("output_stream/does-not-exist.bin");
    std::remove(path.c_str());
    data_source source = make_file_source(path.c_str(), 10, 100);
    // Each of the three users reports the missing file once.
    copy_source_plain(doc, &source);
    copy_source_to_output(doc, &source, 1, 0);
    write_source_hex(doc, &source);
    // Only the hex writer's "> " terminator is written.
    EXPECT_EQ(output(), "> ");
    EXPECT_EQ(count_reports(ERROR_IO), 3);
}

TEST_F(OutputTest, MemorySourceIsOneBlock) {
    data_source source = make_memory_source("stream bytes", 12);
    copy_source_to_output(doc, &source, 1, 0);
    copy_source_plain(doc, &source);  // init hands the block out again
    EXPECT_EQ(output(), "stream bytesstream bytes");
}

TEST_F(OutputTest, SourceHexBreaksLinesEvery64Digits) {
    uint8_t bytes[40];
    // 40 bytes give 80 digits: one full line of 64 digits, then 16 more.
    for (int i = 0; i < 40; i++) bytes[i] = static_cast<uint8_t>(i * 7);
    data_source source = make_memory_source(bytes, sizeof bytes);
    write_source_hex(doc, &source);
    std::string expected;
    char hex[3];
    for (int i = 0; i < 40; i++) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        expected += hex;
        // The line break comes after the 32nd byte, which is the 64th digit.
        if (i == 31) expected += '\r';
    }
    expected += "> ";
    EXPECT_EQ(output(), expected);
}

TEST_F(OutputTest, SourceHexCountsDigitsAcrossBlocks) {
    std::string bytes = random_bytes(1500, 9);  // two file blocks: 1024 + 476
    std::string path = write_test_file("hex.bin", bytes);
    data_source source = make_file_source(path.c_str(), 0, 0);
    write_source_hex(doc, &source);
    std::string out = output();
    // 1500 bytes give 3000 digits and 46 line breaks. The last 56 digits get no break, and the ">
    // " terminator adds 2 more.
    ASSERT_EQ(out.size(), 3000 + 3000 / 64 + 2);
    // Each full line is 64 digits plus '\r', so the breaks fall at 65 * line + 64. The count
    // carries over from one file block to the next.
    for (size_t line = 0; line < 3000 / 64; line++) EXPECT_EQ(out[line * 65 + 64], '\r') << line;
    EXPECT_EQ(out.substr(out.size() - 2), "> ");
}

}  // namespace
