// The document's buffered output: growth, flushing, Flate sections with RC4, formatting, data sources.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>
#include <zlib.h>

struct pdf_document;

constexpr size_t OUTPUT_BUFFER_INITIAL = 0x10000;
constexpr size_t OUTPUT_FLUSH_LIMIT = 0x500000;  // flush bit 0x20 flushes a full buffer beyond this
// Input of a Flate section is collected up to this many bytes and deflated in one call: zlib
// gives the same bytes however its input is cut, and small calls cost more than the deflating.
constexpr size_t DEFLATE_INPUT_BLOCK = 0x4000;

// Flush bits (pdf_document::flush_bits).
enum { FLUSH_PAGE = 1, FLUSH_OBJECTS = 2, FLUSH_FULL = 0x10, FLUSH_LARGE = 0x20 };

struct output_stream {
    int object_id = 0;             // object whose RC4 key is set
    int generation = 0;
    uint8_t* buffer = nullptr;     // from the document's allocation procedures; none before a file is opened
    size_t used = 0;               // bytes waiting (start .. current)
    size_t capacity = 0;           // start .. end
    long flushed = 0;              // bytes handed to the write procedure before the buffer's start
    bool compressing = false;      // a Flate section is open
    bool encrypting = false;       // the open section (or level-0 section) RC4-encrypts its output
    bool section_open = false;     // begin_compression was called and end_compression not yet
    bool broken = false;           // output was lost (a short write dropped the buffer, or no room could be made)
    bool taken = false;            // in-memory output fetched by the caller
    z_stream zs{};
    bool zs_ready = false;         // zs initialised (kept between sections, reset for each)
    int zs_level = -1;
    std::vector<uint8_t> deflate_input;  // input collected for the open section (DEFLATE_INPUT_BLOCK bytes)
    size_t deflate_pending = 0;    // bytes of deflate_input not handed to deflate yet
    std::string format_scratch;    // reused by write_formatted
    std::vector<uint8_t> crypt_scratch;  // reused for RC4 copies
};

struct data_source;
using source_init_proc = void (*)(pdf_document*, data_source*);
using source_next_proc = int (*)(pdf_document*, data_source*);
using source_done_proc = long (*)(pdf_document*, data_source*);

// Stream data copied into the output block by block.
struct data_source {
    const uint8_t* block = nullptr;      // current block handed out by next
    size_t block_length = 0;
    source_init_proc init = nullptr;
    source_next_proc next = nullptr;
    source_done_proc done = nullptr;
    const uint8_t* buffer = nullptr;     // the whole data (memory source)
    size_t buffer_size = 0;              // 1024 for a file source, the data length for a memory source
    std::vector<uint8_t> work;           // working buffer of the file source
    std::string file_name;
    FILE* file = nullptr;
    long start_offset = 0;
    long declared_length = 0;            // 0 = to the end of the file
    long bytes_read = 0;
};

// A source reading `path` from `start_offset`, `declared_length` bytes (0 = to the end).
data_source make_file_source(const char* path, long start_offset, long declared_length);
// A source handing out `length` bytes of memory as one block; the memory must outlive the copy.
data_source make_memory_source(const void* data, size_t length);

void create_output_stream(pdf_document* doc);
void reset_output_buffer(pdf_document* doc);
void free_output_stream(pdf_document* doc);
long output_position(pdf_document* doc);
void flush_output(pdf_document* doc);
bool reserve_output(pdf_document* doc, size_t n);  // false: no room can be made (reported)
int write_bytes(pdf_document* doc, const void* data, size_t length);
void write_string(pdf_document* doc, const char* text);
void write_char(pdf_document* doc, int byte);
// Conversions: %% %d %X %ld %lX %c %s %f (the engine's real rule), with an optional "0" and width.
void write_formatted(pdf_document* doc, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into `out` (replacing its contents); returns the length. Any length is allowed.
size_t format_text(pdf_document* doc, std::string& out, const char* format, va_list values);
// Writes into `out` (room for max(width, 32) + 2 bytes) and returns the end (a NUL is placed there).
char* format_integer(char* out, long value, int width, char fill, int radix);
// Writes into `out` (room for 24 bytes) and returns the end (a NUL is placed there).
char* format_real(pdf_document* doc, char* out, double value);
// Typed writers for the operators written most often: numbers go straight into the output by the
// same rules as format_real and %d, with no format string to read.
void write_real(pdf_document* doc, double value);
void write_int(pdf_document* doc, long value);
// Each operand and a blank, then `op` as it is: write_op(doc, "l ", {x, y}) writes "x y l ".
void write_op(pdf_document* doc, const char* op, std::initializer_list<double> operands);
// The same into memory, for callers that put several pieces together before writing them:
// put_real writes `value` by format_real's rule into `out` (room for 24 bytes); put_op writes each
// operand and a blank, then `length` bytes of `op` (room for 32 bytes an operand and the operator).
// Both return the end; no NUL is placed.
char* put_real(pdf_document* doc, char* out, double value);
// The power of ten of the last digit put_real writes: 10 to the document's floatdigits (3 to 6).
uint32_t real_scale(const pdf_document* doc);
// 0 <= x < 32768 rounded as put_real writes it at `scale`: the whole part and the fraction in
// units of the last digit.
struct rounded_real {
    uint32_t whole;
    uint32_t fraction;
};
inline rounded_real round_real(double x, uint32_t scale) {
    const double whole_part = static_cast<double>(static_cast<uint32_t>(x));
    uint32_t whole = static_cast<uint32_t>(whole_part);
    uint32_t fraction = x == whole_part ? 0 : static_cast<uint32_t>((x - whole_part) * static_cast<double>(scale) + 0.5);
    if (fraction >= scale) {
        whole += 1;
        fraction = 0;
    }
    return {whole, fraction};
}
// The number a reader reads from put_real's text of `value` at `scale`, for |value| below 32768
// (the value itself above, where put_real rounds to whole numbers instead).
inline double real_as_written(double value, uint32_t scale) {
    const double x = value < 0 ? -value : value;
    if (x < 0.000015) return 0;
    if (!(x < 32768)) return value;
    const rounded_real r = round_real(x, scale);
    const double written = r.whole + static_cast<double>(r.fraction) * (1.0 / scale);
    return value < 0 ? -written : written;
}
char* put_op(pdf_document* doc, char* out, const char* op, size_t length, std::initializer_list<double> operands);
// Where `n` bytes (at most DEFLATE_INPUT_BLOCK) can be put straight into an open Flate section's
// collected input, or null (no section is open, or its input cannot be handed on): write them
// with write_bytes then. output_put marks those put, up to `end`, as written.
char* output_room(pdf_document* doc, size_t n);
void output_put(pdf_document* doc, const char* end);
void begin_compression(pdf_document* doc, int object_id, int generation);
void end_compression(pdf_document* doc);
void write_encrypted_hex(pdf_document* doc, int object_id, const void* bytes, size_t length);

// In-memory output: the waiting bytes; marks them as taken.
const uint8_t* get_output_buffer(pdf_document* doc, size_t* length);

void file_source_open(pdf_document* doc, data_source* source);
int file_source_next(pdf_document* doc, data_source* source);
long file_source_close(pdf_document* doc, data_source* source);
void memory_source_init(pdf_document* doc, data_source* source);
int memory_source_next(pdf_document* doc, data_source* source);
void copy_source_plain(pdf_document* doc, data_source* source);
void copy_source_to_output(pdf_document* doc, data_source* source, int object_id, int generation);
void copy_source_compressed(pdf_document* doc, data_source* source, int object_id, int generation);
void write_source_hex(pdf_document* doc, data_source* source);
