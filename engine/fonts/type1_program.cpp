/*
 * Reads a Type 1 font program from an open file into one byte buffer, counting its clear text,
 * encrypted part and trailer in the reader's length1, length2 and length3. read_font_program
 * resets the reader and sizes the file. It then calls the PFB segment reader when the first byte
 * is 0x80 and the PFA line reader otherwise, appending blocks until a call returns 0. Between
 * calls the reader carries the PFA mode and a leftover hex digit, so lines must be fed in file
 * order.
 */
#include "fonts/type1_program.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace {

// Expects an upper-case character. A blank, tab or CR counts as the digit 0 rather than being
// skipped, so "1 F" gives 1, 0, F; anything else gives -1.
int hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c == ' ' || c == '\t' || c == '\r')
        return 0;
    return -1;
}

// Only '0' characters up to the newline or the length qualify: "0000\n" does, while "" and
// "00a0\n" do not.
bool all_zeros(const char* line, size_t length)
{
    if (length == 0 || line[0] != '0')
        return false;
    for (size_t i = 0; i < length && line[i] != '\n'; ++i)
        if (line[i] != '0')
            return false;
    return true;
}

} // namespace

int read_pfa_block(font_file_reader& reader, std::vector<uint8_t>& block, const char** why)
{
    char line[256];
    if (!std::fgets(line, sizeof line, reader.file)) {
        if (reader.pending_nibble >= 0) {
            // An odd number of digits in all: the last one is the high digit of a final byte.
            block.assign(1, static_cast<uint8_t>(reader.pending_nibble << 4));
            reader.pending_nibble = -1;
            reader.length2 += 1;
            return 1;
        }
        return 0;
    }
    size_t length = std::strlen(line);
    // CRLF and a lone trailing CR both become LF, so the counted lengths are those of the same
    // file with LF line ends.
    if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
        line[length - 2] = '\n';
        line[--length] = '\0';
    } else if (length >= 1 && line[length - 1] == '\r') {
        line[length - 1] = '\n';
    }
    block.clear();
    // A line of zeros starts the trailer, and that line is itself copied and counted as trailer.
    if (all_zeros(line, length)) {
        if (reader.mode == 1 && reader.pending_nibble >= 0) {
            // An odd number of digits in all: the last one is the high digit of a final byte.
            block.push_back(static_cast<uint8_t>(reader.pending_nibble << 4));
            reader.pending_nibble = -1;
            reader.length2 += 1;
        }
        reader.mode = 2;
    }
    if (reader.mode != 1) {
        block.insert(block.end(), line, line + length);
        if (reader.mode == 0)
            reader.length1 += static_cast<uint32_t>(length);
        else
            reader.length3 += static_cast<uint32_t>(length);
        // The test comes after the line is counted, so the eexec line is clear text and hex
        // decoding begins on the next line.
        if (reader.mode == 0 && std::strncmp(line, "currentfile eexec", 17) == 0)
            reader.mode = 1;
        return 1;
    }
    // The leftover digit carries across lines and across the 255-character pieces fgets returns.
    // For example, "ABC\n" then "D\n" give 0xAB and 0xCD.
    for (size_t i = 0; i < length && line[i] != '\n'; ++i) {
        int digit = hex_digit(std::toupper(static_cast<unsigned char>(line[i])));
        if (digit < 0) {
            if (why)
                *why = "bad hexadecimal digit in the encrypted part";
            return -1;
        }
        if (reader.pending_nibble < 0) {
            reader.pending_nibble = digit;
        } else {
            block.push_back(static_cast<uint8_t>((reader.pending_nibble << 4) | digit));
            reader.pending_nibble = -1;
        }
    }
    reader.length2 += static_cast<uint32_t>(block.size());
    return 1;
}

int read_pfb_segment(font_file_reader& reader, std::vector<uint8_t>& block, const char** why)
{
    // The types come in this order: clear text, binary, trailer, then the end marker, which has no
    // length field.
    static const int expected[4] = {1, 2, 1, 3};
    auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return -1;
    };
    if (reader.segment > 3)
        return 0;
    int marker = std::fgetc(reader.file);
    int type = std::fgetc(reader.file);
    if (marker == EOF || type == EOF)
        return fail("short font file");
    if (marker != 0x80 || type != expected[reader.segment])
        return fail("bad segment");
    // Reaching the end marker returns 0 before any length is read; later calls return 0 at once.
    if (reader.segment++ == 3)
        return 0;
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, reader.file) != 4)
        return fail("short font file");
    uint32_t length = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                      (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    long position = std::ftell(reader.file);
    // A length must fit in what is left of the file, so a header claiming 0x7FFFFFFF bytes in a
    // small file fails before anything is allocated.
    if (position < 0 || static_cast<uint64_t>(position) > reader.file_size ||
        length > reader.file_size - static_cast<uint64_t>(position))
        return fail("segment longer than the file");
    block.resize(length);
    if (length && std::fread(block.data(), 1, length, reader.file) != length)
        return fail("short font file");
    // segment was advanced above, so 1 here means the clear text, 2 the binary part and 3 the
    // trailer.
    if (reader.segment == 1)
        reader.length1 = length;
    else if (reader.segment == 2)
        reader.length2 = length;
    else
        reader.length3 = length;
    return 1;
}

bool read_font_program(FILE* file, std::vector<uint8_t>& program, font_file_reader& reader, const char** why)
{
    reader = font_file_reader{};
    reader.file = file;
    program.clear();
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
        reader.file_size = static_cast<uint64_t>(info.st_size);
    } else {
        // Not a plain file (a memory stream, say): measure it.
        if (std::fseek(file, 0, SEEK_END) != 0)
            return false;
        long end = std::ftell(file);
        if (end < 0)
            return false;
        reader.file_size = static_cast<uint64_t>(end);
    }
    // Reading starts at the beginning, whatever position the caller or the size measurement left.
    std::rewind(file);
    int first = std::fgetc(file);
    if (first == EOF) {
        if (why)
            *why = "empty font file";
        return false;
    }
    // The byte is pushed back so the chosen reader sees it; the PFB reader reads it as its first
    // segment marker.
    std::ungetc(first, file);
    const bool pfb = first == 0x80;
    std::vector<uint8_t> block;
    for (;;) {
        int r = pfb ? read_pfb_segment(reader, block, why) : read_pfa_block(reader, block, why);
        if (r < 0)
            return false;
        if (r == 0)
            break;
        program.insert(program.end(), block.begin(), block.end());
    }
    // length3 may be empty. A PFA without a "currentfile eexec" line ends here with length2 still
    // 0.
    if (reader.length1 == 0 || reader.length2 == 0) {
        if (why)
            *why = pfb ? "incomplete font program" : "no encrypted part in the font program";
        return false;
    }
    return true;
}
