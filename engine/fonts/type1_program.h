// Readers of Type 1 font programs (PFA text and PFB binary) for embedding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct font_file_reader {
    int mode = 0;             // PFA: 0 clear text, 1 encrypted part, 2 trailer
    uint32_t length1 = 0;     // clear-text bytes
    uint32_t length2 = 0;     // binary bytes of the encrypted part
    uint32_t length3 = 0;     // trailer bytes
    FILE* file = nullptr;
    uint64_t file_size = 0;   // PFB: segment lengths are checked against what is left
    int segment = 0;          // PFB: segments read so far
    int pending_nibble = -1;  // PFA: a hex digit left over from an odd line
};

// One block of the program each; 1 a block in `block`, 0 the end, -1 a fault (`why` set).
int read_pfa_block(font_file_reader& reader, std::vector<uint8_t>& block, const char** why);
int read_pfb_segment(font_file_reader& reader, std::vector<uint8_t>& block, const char** why);

// Reads the whole program of an open file (the first byte chooses PFB or PFA) into `program`.
// true when the program is complete; false with `why` set otherwise.
bool read_font_program(FILE* file, std::vector<uint8_t>& program, font_file_reader& reader,
                       const char** why);
