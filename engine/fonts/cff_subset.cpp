/*
 * Builds a CFF font table that keeps only some glyphs, and reads which CID or glyph number each
 * glyph carries. read_parts parses the header, the Name, Top DICT, String and Global Subr INDEXes,
 * the Top DICT, outlines, charset, encoding, FDArray, FDSelect and private DICTs into one
 * cff_parts record. build_cff_subset then runs charstring_tracer over each kept glyph to mark the
 * subroutines it calls. Dropped glyphs and subroutines become one-byte stubs, so glyph ids and
 * subroutine numbers do not shift. Offsets are written as fixed 5-byte integers, so every length
 * is known before the layout is computed. An empty result means the table could not be read or a
 * kept glyph is composed of others.
 */
#include "cff_subset.h"

#include <algorithm>

namespace {

// One INDEX: where its items lie in the table, and where the whole INDEX ends.
struct cff_index {
    size_t start = 0;                // first byte of the INDEX
    size_t end = 0;                  // first byte after it
    std::vector<uint32_t> offsets;   // count + 1 item bounds, from the table's start
    // Item i spans offsets[i] up to offsets[i + 1]; an INDEX with count 0 has no offsets and so
    // reports 0.
    size_t count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
};

// Reads the 2-byte count, the offset size and the count + 1 offsets, turning each offset into a
// position in the table; false when any part lies past `size`.
bool read_index(const uint8_t* d, size_t size, size_t at, cff_index& out) {
    out = cff_index{};
    out.start = at;
    if (at > size || size - at < 2)
        return false;
    // Count is big-endian: bytes 0x01 0x02 give 258 items.
    size_t count = size_t((d[at] << 8) | d[at + 1]);
    if (count == 0) {
        out.end = at + 2;
        return true;
    }
    if (size - at < 3)
        return false;
    unsigned off_size = d[at + 2];
    if (off_size < 1 || off_size > 4)
        return false;
    size_t offsets_at = at + 3;
    // Division keeps the check from overflowing: it requires (count + 1) * off_size bytes after
    // the offset size byte.
    if ((size - offsets_at) / off_size < count + 1)
        return false;
    // Example: at = 10, count = 2, off_size = 1 puts the offsets at 13..15 and the data at 16, so
    // data_base is 15 and the first offset 1 maps to 16.
    size_t data_base = offsets_at + (count + 1) * off_size - 1;  // offsets count from 1
    out.offsets.resize(count + 1);
    uint64_t previous = 0;
    for (size_t i = 0; i <= count; ++i) {
        uint64_t v = 0;
        for (unsigned b = 0; b < off_size; ++b)
            v = (v << 8) | d[offsets_at + i * off_size + b];
        // Each offset must be at least 1, no smaller than the one before, and inside the table, so
        // every item range is well formed.
        if (v < 1 || v < previous || v > size - data_base)
            return false;
        previous = v;
        out.offsets[i] = uint32_t(data_base + v);
    }
    // The first offset must be 1, meaning the data starts right after the offsets.
    if (out.offsets[0] != data_base + 1)
        return false;
    // The last offset marks the end of the data and so of the whole INDEX.
    out.end = out.offsets[count];
    return true;
}

// One DICT entry: its operands (raw bytes and values) and its operator (12 x as 1200 + x).
struct dict_entry {
    std::vector<uint8_t> raw;   // the operand bytes as stored
    std::vector<double> values;
    int op = 0;
};

// Collects operands into `e` until an operator byte (0..21) arrives; the operator then closes the
// entry, which is stored with its operands.
bool read_dict(const uint8_t* d, size_t begin, size_t end, std::vector<dict_entry>& out) {
    out.clear();
    dict_entry e;
    size_t at = begin;
    while (at < end) {
        uint8_t b0 = d[at];
        size_t operand_start = at;
        if (b0 <= 21) {
            // Byte 12 escapes a two-byte operator: 12 30 is stored as 1230.
            if (b0 == 12) {
                if (at + 1 >= end)
                    return false;
                e.op = 1200 + d[at + 1];
                at += 2;
            } else {
                e.op = b0;
                at += 1;
            }
            out.push_back(std::move(e));
            e = dict_entry{};
            continue;
        }
        double v = 0;
        if (b0 == 28) {
            if (end - at < 3)
                return false;
            // Operator 28 carries a signed 16-bit value: 0xFF 0xFE gives -2.
            v = int16_t((d[at + 1] << 8) | d[at + 2]);
            at += 3;
        } else if (b0 == 29) {
            if (end - at < 5)
                return false;
            // Operator 29 carries a signed 32-bit value in four big-endian bytes.
            v = int32_t((uint32_t(d[at + 1]) << 24) | (uint32_t(d[at + 2]) << 16) | (uint32_t(d[at + 3]) << 8) |
                        d[at + 4]);
            at += 5;
        } else if (b0 == 30) {
            // A real: nibbles up to the end nibble 0xF. Its value is never an offset.
            ++at;
            // The loop stops at the first byte with a 0xF nibble in either half; the value stays 0
            // and only the raw bytes are kept.
            bool done = false;
            while (!done && at < end) {
                uint8_t n = d[at++];
                done = (n & 0x0F) == 0x0F || (n >> 4) == 0x0F;
            }
            if (!done)
                return false;
        } else if (b0 >= 32 && b0 <= 246) {
            // One-byte integers: 139 is 0, 32 is -107, 246 is 107.
            v = b0 - 139;
            at += 1;
        } else if (b0 >= 247 && b0 <= 250) {
            if (end - at < 2)
                return false;
            // Two-byte positives: 247 0 gives 108, 250 255 gives 1131.
            v = (b0 - 247) * 256 + d[at + 1] + 108;
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            if (end - at < 2)
                return false;
            // Two-byte negatives: 251 0 gives -108, 254 255 gives -1131.
            v = -(b0 - 251) * 256 - d[at + 1] - 108;
            at += 2;
        } else {
            return false;
        }
        // The raw operand bytes are kept so the entry can be written back unchanged by write_dict.
        e.raw.insert(e.raw.end(), d + operand_start, d + at);
        e.values.push_back(v);
        // More than 48 operands before one operator is rejected.
        if (e.values.size() > 48)
            return false;
    }
    return e.raw.empty();  // operands without an operator: damaged
}

// Returns the first entry with that operator, or null when the DICT has none.
const dict_entry* find_op(const std::vector<dict_entry>& dict, int op) {
    for (const auto& e : dict)
        if (e.op == op)
            return &e;
    return nullptr;
}

// An offset or size operand: a whole number inside the table.
bool offset_of(const std::vector<dict_entry>& dict, int op, size_t n, size_t size, size_t& out) {
    const dict_entry* e = find_op(dict, op);
    if (!e || e->values.size() <= n)
        return false;
    double v = e->values[n];
    // Rejects negative values, fractions such as 12.5, and values larger than the table.
    if (v < 0 || v > double(size) || v != double(size_t(v)))
        return false;
    out = size_t(v);
    return true;
}

// Two-byte operators use 1200 plus their second byte, as read_dict stores them.
constexpr int OP_CHARSET = 15, OP_ENCODING = 16, OP_CHARSTRINGS = 17, OP_PRIVATE = 18, OP_SUBRS = 19;
constexpr int OP_ROS = 1230, OP_FDARRAY = 1236, OP_FDSELECT = 1237, OP_CHARSTRING_TYPE = 1206;

// Byte length of a charset of `glyphs` glyphs at `at`; false when damaged.
bool charset_length(const uint8_t* d, size_t size, size_t at, size_t glyphs, size_t& length,
                    std::vector<uint16_t>* ids) {
    // Glyph 0 is always .notdef and is not listed, so the charset names glyphs 1..glyphs-1; `ids`
    // receives one entry per glyph with 0 for glyph 0.
    if (at >= size)
        return false;
    if (ids) {
        ids->assign(glyphs, 0);
    }
    uint8_t format = d[at];
    size_t p = at + 1;
    size_t gid = 1;
    if (format == 0) {
        // Format 0 lists two bytes per glyph; glyphs is at least 1 here since read_parts rejects
        // empty outlines.
        if ((size - p) / 2 < glyphs - 1)
            return false;
        for (; gid < glyphs; ++gid, p += 2)
            if (ids)
                (*ids)[gid] = uint16_t((d[p] << 8) | d[p + 1]);
    } else if (format == 1 || format == 2) {
        // Formats 1 and 2 store ranges of a first value and a count of further values, one or two
        // bytes wide. Example: first 100 with left 2 gives glyphs 1, 2, 3 the values 100, 101,
        // 102.
        size_t range = format == 1 ? 3 : 4;
        while (gid < glyphs) {
            if (size - p < range)
                return false;
            unsigned first = unsigned((d[p] << 8) | d[p + 1]);
            unsigned left = format == 1 ? d[p + 2] : unsigned((d[p + 2] << 8) | d[p + 3]);
            p += range;
            // A range that reaches past the last glyph is cut off there.
            for (unsigned k = 0; k <= left && gid < glyphs; ++k, ++gid)
                if (ids)
                    (*ids)[gid] = uint16_t(first + k);
        }
    } else {
        return false;
    }
    length = p - at;
    return true;
}

// Byte length of an FDSelect and the font DICT of each glyph.
bool fdselect_read(const uint8_t* d, size_t size, size_t at, size_t glyphs, size_t fds, size_t& length,
                   std::vector<uint8_t>& fd_of) {
    if (at >= size)
        return false;
    // Glyphs not covered by any range keep font DICT 0.
    fd_of.assign(glyphs, 0);
    uint8_t format = d[at];
    if (format == 0) {
        // Format 0 holds one font DICT byte per glyph.
        if (size - at - 1 < glyphs)
            return false;
        for (size_t g = 0; g < glyphs; ++g)
            fd_of[g] = d[at + 1 + g];
        length = 1 + glyphs;
    } else if (format == 3) {
        if (size - at < 3)
            return false;
        // Format 3 holds ranges of a 2-byte first glyph and a 1-byte font DICT, then a 2-byte
        // sentinel glyph.
        size_t ranges = size_t((d[at + 1] << 8) | d[at + 2]);
        // Requires all ranges plus the 2-byte sentinel to fit, and at least one range.
        if ((size - at - 3) / 3 < ranges || size - at - 3 - ranges * 3 < 2 || ranges == 0)
            return false;
        const uint8_t* r = d + at + 3;
        for (size_t i = 0; i < ranges; ++i) {
            size_t first = size_t((r[i * 3] << 8) | r[i * 3 + 1]);
            // Example: ranges (0, 0) and (5, 1) with sentinel 10 give glyphs 0..4 font DICT 0 and
            // glyphs 5..9 font DICT 1.
            size_t next = size_t((r[i * 3 + 3] << 8) | r[i * 3 + 4]);  // the next range, or the sentinel
            for (size_t g = first; g < next && g < glyphs; ++g)
                fd_of[g] = r[i * 3 + 2];
        }
        length = 3 + ranges * 3 + 2;
    } else {
        return false;
    }
    // Every glyph must name an existing font DICT.
    for (uint8_t f : fd_of)
        if (f >= fds)
            return false;
    return true;
}

// Byte length of a custom encoding (name-keyed fonts).
bool encoding_length(const uint8_t* d, size_t size, size_t at, size_t& length) {
    if (at >= size || size - at < 2)
        return false;
    uint8_t format = d[at];
    size_t n = d[at + 1];
    // Low 7 bits give the format: 0 lists n one-byte codes, 1 lists n two-byte ranges; any other
    // format lands past the table and is rejected below.
    size_t p = at + 2 + ((format & 0x7F) == 0 ? n : (format & 0x7F) == 1 ? n * 2 : size);
    if ((format & 0x7F) > 1 || p > size)
        return false;
    // The high bit adds supplements: a count byte, then three bytes each.
    if (format & 0x80) {
        if (p >= size)
            return false;
        p += 1 + size_t(d[p]) * 3;
        if (p > size)
            return false;
    }
    length = p - at;
    return true;
}

// Subroutine operands are biased by the INDEX size: with 500 subroutines the bias is 107, so
// operand -107 calls subroutine 0.
int subr_bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Follows the outline program of one glyph through the subroutines it calls
// and marks them. Arguments of the stem hints are counted, since a hint mask
// is as many bytes long as there are stems.
struct charstring_tracer {
    // Marks are written into the caller's vectors, so one set of marks gathers the calls of every
    // traced glyph.
    charstring_tracer(const uint8_t* data, const cff_index& global_subrs, const cff_index* local_subrs,
                      std::vector<bool>& global_marks, std::vector<bool>* local_marks)
        : d(data), global(global_subrs), local(local_subrs), global_used(global_marks), local_used(local_marks) {}
    const uint8_t* d;
    const cff_index& global;
    const cff_index* local;
    std::vector<bool>& global_used;
    std::vector<bool>* local_used;
    // Stem hints counted so far; each hintmask or cntrmask takes one bit per stem.
    size_t stems = 0;
    std::vector<double> stack;
    bool failed = false;   // a program this tracer cannot follow: every subroutine is kept
    bool ended = false;
    bool composed = false;  // the glyph is built of two others, which must be kept too
    // Operators run in total across all nesting, capped below.
    size_t steps = 0;

    // Interprets bytes from begin to end; a subroutine call recurses with depth + 1 and resumes
    // after the call when it returns.
    void run(size_t begin, size_t end, int depth) {
        // Calls nested deeper than 10 levels are given up on.
        if (depth > 10) {
            failed = true;
            return;
        }
        size_t at = begin;
        while (at < end && !failed && !ended) {
            if (++steps > 1000000) {
                failed = true;
                return;
            }
            uint8_t b0 = d[at];
            // Bytes 28 and 32..255 push numbers; bytes below 32 are operators.
            if (b0 >= 32 || b0 == 28) {
                double v = 0;
                if (b0 == 28) {
                    if (end - at < 3)
                        return fail();
                    v = int16_t((d[at + 1] << 8) | d[at + 2]);
                    at += 3;
                } else if (b0 <= 246) {
                    v = b0 - 139;
                    at += 1;
                } else if (b0 <= 254) {
                    if (end - at < 2)
                        return fail();
                    v = b0 <= 250 ? (b0 - 247) * 256 + d[at + 1] + 108 : -(b0 - 251) * 256 - d[at + 1] - 108;
                    at += 2;
                } else {
                    // Byte 255 is a 16.16 fixed-point number: 0x00010000 is 1.0.
                    if (end - at < 5)
                        return fail();
                    v = int32_t((uint32_t(d[at + 1]) << 24) | (uint32_t(d[at + 2]) << 16) |
                                (uint32_t(d[at + 3]) << 8) | d[at + 4]) / 65536.0;
                    at += 5;
                }
                // The operand stack holds at most 48 values.
                if (stack.size() >= 48)
                    return fail();
                stack.push_back(v);
                continue;
            }
            ++at;
            switch (b0) {
            case 1:
            case 3:
            case 18:
            case 23:  // stem hints
                // Each stem takes two operands; an odd leftover (a width) is dropped by the
                // division. Example: 5 operands give 2 stems.
                stems += stack.size() / 2;
                stack.clear();
                break;
            case 19:
            case 20:  // hintmask, cntrmask: stems given before them are vertical stems
                stems += stack.size() / 2;
                stack.clear();
                // Mask bytes follow the operator, one bit per stem rounded up: 9 stems take 2
                // bytes.
                at += (stems + 7) / 8;
                break;
            case 10:
            case 29: {  // callsubr, callgsubr
                // Operator 10 calls a local subroutine, 29 a global one.
                const cff_index* subrs = b0 == 10 ? local : &global;
                std::vector<bool>* used = b0 == 10 ? local_used : &global_used;
                if (stack.empty() || !subrs || !used)
                    return fail();
                // The biased operand gives the subroutine index; it must be a whole number inside
                // the INDEX.
                double n = stack.back() + subr_bias(subrs->count());
                stack.pop_back();
                if (n < 0 || n >= double(subrs->count()) || n != double(size_t(n)))
                    return fail();
                size_t i = size_t(n);
                (*used)[i] = true;
                run(subrs->offsets[i], subrs->offsets[i + 1], depth + 1);
                break;
            }
            case 11:  // return
                return;
            case 14:  // endchar; with four arguments it composes two other glyphs
                // Four operands (adx, ady, base glyph, accent glyph) make the glyph composed; a
                // fifth may be the width.
                composed = stack.size() >= 4;
                ended = true;
                return;
            case 12:
                if (at >= end)
                    return fail();
                // Only the flex operators are followed; arithmetic on the stack is not.
                if (d[at] < 34 || d[at] > 37)
                    return fail();
                ++at;
                stack.clear();
                break;
            default:
                // Other operators clear the stack; their operands are not inspected.
                stack.clear();
                break;
            }
        }
    }
    void fail() { failed = true; }
};

// Writes the low 16 bits big-endian.
void put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}

// An INDEX of `n` items: `length(i)` bytes each, appended by `append(o, i)`.
template <typename Length, typename Append>
void write_index_of(std::vector<uint8_t>& o, size_t n, Length length, Append append) {
    // Writes the count, an offset size just large enough for the last offset, the count + 1
    // offsets and then the items.
    put16(o, uint32_t(n));
    // An empty INDEX is the 2-byte count alone, as read_index expects.
    if (n == 0)
        return;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += length(i);
    // Example: items totalling 300 bytes put the last offset at 301, which needs offset size 2.
    unsigned off_size = total + 1 < 0x100 ? 1 : total + 1 < 0x10000 ? 2 : total + 1 < 0x1000000 ? 3 : 4;
    o.push_back(uint8_t(off_size));
    // Offsets start at 1, counted from the byte before the data.
    size_t offset = 1;
    for (size_t i = 0; i <= n; ++i) {
        for (int b = int(off_size) - 1; b >= 0; --b)
            o.push_back(uint8_t(offset >> (8 * b)));
        if (i < n)
            offset += length(i);
    }
    for (size_t i = 0; i < n; ++i)
        append(o, i);
}

// An INDEX of the items of `src` (a kept item as it is, another as `empty`).
void write_index(std::vector<uint8_t>& o, const uint8_t* d, const cff_index& src, const std::vector<bool>& keep,
                 uint8_t empty) {
    // Dropped items become the single byte `empty`, so each kept item keeps its index.
    write_index_of(
        o, src.count(), [&](size_t i) { return keep[i] ? size_t(src.offsets[i + 1] - src.offsets[i]) : size_t(1); },
        [&](std::vector<uint8_t>& out, size_t i) {
            if (keep[i])
                out.insert(out.end(), d + src.offsets[i], d + src.offsets[i + 1]);
            else
                out.push_back(empty);
        });
}

// An INDEX of whole items.
void write_items(std::vector<uint8_t>& o, const std::vector<std::vector<uint8_t>>& items) {
    write_index_of(
        o, items.size(), [&](size_t i) { return items[i].size(); },
        [&](std::vector<uint8_t>& out, size_t i) { out.insert(out.end(), items[i].begin(), items[i].end()); });
}

// A DICT with the operands of `replace` (operator → values) written as 5-byte integers, so
// that its length does not depend on them; other entries as they were.
std::vector<uint8_t> write_dict(const std::vector<dict_entry>& dict, const std::vector<std::pair<int, std::vector<size_t>>>& replace) {
    // Because each replaced operand takes five bytes, a DICT written with zeros has the same
    // length as with its final offsets.
    std::vector<uint8_t> o;
    for (const auto& e : dict) {
        const std::vector<size_t>* values = nullptr;
        for (const auto& r : replace)
            if (r.first == e.op)
                values = &r.second;
        if (values) {
            for (size_t v : *values) {
                // Byte 29 followed by four big-endian bytes holds the value.
                o.push_back(29);
                for (int b = 3; b >= 0; --b)
                    o.push_back(uint8_t(v >> (8 * b)));
            }
        } else {
            o.insert(o.end(), e.raw.begin(), e.raw.end());
        }
        // Two-byte operators are written back as 12 and their second byte.
        if (e.op >= 1200) {
            o.push_back(12);
            o.push_back(uint8_t(e.op - 1200));
        } else {
            o.push_back(uint8_t(e.op));
        }
    }
    return o;
}

// The parts of a CFF table the subset copies or rebuilds.
struct cff_parts {
    size_t header_size = 0;
    cff_index names, top, strings, global;
    std::vector<dict_entry> top_dict;
    cff_index charstrings;
    bool cid = false;
    size_t charset = 0, charset_len = 0;   // offset 0..2: a predefined charset, nothing to copy
    size_t encoding = 0, encoding_len = 0; // offset 0..1: a predefined encoding
    size_t fdselect = 0, fdselect_len = 0;
    cff_index fdarray;
    std::vector<uint8_t> fd_of;            // font DICT of each glyph (CID-keyed)
    struct private_part {
        std::vector<dict_entry> fd_dict;   // the font DICT that names it (CID-keyed)
        std::vector<dict_entry> dict;
        cff_index subrs;                   // empty when it has none
        bool has_subrs = false;
    };
    std::vector<private_part> privates;    // one per font DICT, or the Top DICT's one
    // CID of each glyph for CID-keyed fonts; for name-keyed ones, the glyph id itself.
    std::vector<uint16_t> cids;
};

// Reads the private DICT named by the size and offset operands of `owner`, and its local
// subroutines when it has any.
bool read_private(const uint8_t* d, size_t size, const std::vector<dict_entry>& owner, cff_parts::private_part& p) {
    size_t length = 0, at = 0;
    const dict_entry* e = find_op(owner, OP_PRIVATE);
    if (!e)
        return true;  // no private DICT: nothing to copy
    if (!offset_of(owner, OP_PRIVATE, 0, size, length) || !offset_of(owner, OP_PRIVATE, 1, size, at) ||
        length > size - at || !read_dict(d, at, at + length, p.dict))
        return false;
    size_t subrs = 0;
    if (find_op(p.dict, OP_SUBRS)) {
        // The Subrs offset counts from the start of the private DICT, hence at + subrs.
        if (!offset_of(p.dict, OP_SUBRS, 0, size, subrs) || subrs > size - at ||
            !read_index(d, size, at + subrs, p.subrs))
            return false;
        p.has_subrs = true;
    }
    return true;
}

bool read_parts(const uint8_t* d, size_t size, cff_parts& c) {
    // Requires major version 1 and a header size byte of at least 4 that lies inside the table.
    if (!d || size < 4 || d[0] != 1 || d[2] < 4 || d[2] > size)
        return false;
    c.header_size = d[2];
    // The Name, Top DICT, String and Global Subr INDEXes follow each other; there must be exactly
    // one Top DICT.
    if (!read_index(d, size, c.header_size, c.names) || !read_index(d, size, c.names.end, c.top) ||
        c.top.count() != 1 || !read_index(d, size, c.top.end, c.strings) ||
        !read_index(d, size, c.strings.end, c.global) ||
        !read_dict(d, c.top.offsets[0], c.top.offsets[1], c.top_dict))
        return false;
    const dict_entry* type = find_op(c.top_dict, OP_CHARSTRING_TYPE);
    // Only Type 2 outlines are accepted; a missing operator means Type 2.
    if (type && (type->values.size() != 1 || type->values[0] != 2))
        return false;
    size_t at = 0;
    if (!offset_of(c.top_dict, OP_CHARSTRINGS, 0, size, at) || !read_index(d, size, at, c.charstrings) ||
        c.charstrings.count() == 0)
        return false;
    size_t glyphs = c.charstrings.count();
    c.cid = find_op(c.top_dict, OP_ROS) != nullptr;
    // Without the charset operator the offset stays 0, a predefined charset.
    if (find_op(c.top_dict, OP_CHARSET) && !offset_of(c.top_dict, OP_CHARSET, 0, size, c.charset))
        return false;
    if (c.charset > 2) {
        if (!charset_length(d, size, c.charset, glyphs, c.charset_len, c.cid ? &c.cids : nullptr))
            return false;
    } else if (c.cid) {
        return false;  // a CIDFont names its glyphs in a charset of its own
    }
    if (!c.cid) {
        // Name-keyed glyphs are identified by their glyph id.
        c.cids.resize(glyphs);
        for (size_t g = 0; g < glyphs; ++g)
            c.cids[g] = uint16_t(g);
        if (find_op(c.top_dict, OP_ENCODING) && !offset_of(c.top_dict, OP_ENCODING, 0, size, c.encoding))
            return false;
        if (c.encoding > 1 && !encoding_length(d, size, c.encoding, c.encoding_len))
            return false;
        // A name-keyed font has one private DICT, named by the Top DICT.
        c.privates.resize(1);
        return read_private(d, size, c.top_dict, c.privates[0]);
    }
    // At most 255 font DICTs, since fd_of stores each one in a byte.
    if (!offset_of(c.top_dict, OP_FDARRAY, 0, size, at) || !read_index(d, size, at, c.fdarray) ||
        c.fdarray.count() == 0 || c.fdarray.count() > 255 ||
        !offset_of(c.top_dict, OP_FDSELECT, 0, size, c.fdselect) ||
        !fdselect_read(d, size, c.fdselect, glyphs, c.fdarray.count(), c.fdselect_len, c.fd_of))
        return false;
    c.privates.resize(c.fdarray.count());
    for (size_t i = 0; i < c.fdarray.count(); ++i) {
        cff_parts::private_part& p = c.privates[i];
        // Each font DICT names its own private DICT and local subroutines.
        if (!read_dict(d, c.fdarray.offsets[i], c.fdarray.offsets[i + 1], p.fd_dict) ||
            !read_private(d, size, p.fd_dict, p))
            return false;
    }
    return true;
}

}  // namespace

// Parses the whole table and reports whether it is CID-keyed and each glyph's CID or id; false
// when it cannot be read.
bool read_cff_glyph_ids(const uint8_t* cff, size_t size, cff_glyph_ids& out) {
    cff_parts c;
    if (!read_parts(cff, size, c))
        return false;
    out.cid_keyed = c.cid;
    out.cids = std::move(c.cids);
    return true;
}

// Returns the new table, or an empty vector when the table cannot be read or a kept glyph is
// composed.
std::vector<uint8_t> build_cff_subset(const uint8_t* d, size_t size, const std::vector<uint16_t>& keep) {
    cff_parts c;
    if (!read_parts(d, size, c))
        return {};
    size_t glyphs = c.charstrings.count();
    std::vector<bool> glyph_kept(glyphs, false);
    // Glyph 0 (.notdef) is always kept.
    glyph_kept[0] = true;
    // Glyph ids past the last glyph are ignored.
    for (uint16_t g : keep)
        if (g < glyphs)
            glyph_kept[g] = true;

    // The subroutines the kept glyphs call.
    std::vector<bool> global_used(c.global.count(), false);
    // One set of marks per private DICT, since local subroutine numbers belong to one private
    // DICT.
    std::vector<std::vector<bool>> local_used(c.privates.size());
    for (size_t i = 0; i < c.privates.size(); ++i)
        local_used[i].assign(c.privates[i].subrs.count(), false);
    bool keep_all_subrs = false;
    for (size_t g = 0; g < glyphs && !keep_all_subrs; ++g) {
        if (!glyph_kept[g])
            continue;
        // Name-keyed glyphs all use the single private DICT.
        size_t fd = c.cid ? c.fd_of[g] : 0;
        const cff_parts::private_part& p = c.privates[fd];
        charstring_tracer t(d, c.global, p.has_subrs ? &p.subrs : nullptr, global_used,
                            p.has_subrs ? &local_used[fd] : nullptr);
        t.run(c.charstrings.offsets[g], c.charstrings.offsets[g + 1], 0);
        // One glyph the tracer cannot follow makes every subroutine kept, and tracing stops there.
        keep_all_subrs = t.failed;
        if (t.composed)
            return {};  // its parts are named by code: the whole table is the subset
    }
    if (keep_all_subrs) {
        std::fill(global_used.begin(), global_used.end(), true);
        for (auto& l : local_used)
            std::fill(l.begin(), l.end(), true);
    }

    // The parts that follow the Top DICT, with their lengths known before any offset is.
    std::vector<uint8_t> global_index, charstrings_index;
    write_index(global_index, d, c.global, global_used, 11);         // return
    write_index(charstrings_index, d, c.charstrings, glyph_kept, 14);  // endchar
    // Buffers stay empty for font DICTs without a private DICT, so nothing is written for them.
    std::vector<std::vector<uint8_t>> private_dicts(c.privates.size()), subr_indexes(c.privates.size());
    for (size_t i = 0; i < c.privates.size(); ++i) {
        cff_parts::private_part& p = c.privates[i];
        if (p.dict.empty() && !find_op(c.cid ? p.fd_dict : c.top_dict, OP_PRIVATE))
            continue;
        // The subroutines follow their private DICT directly, so the Subrs offset is the DICT's
        // own length; a first pass with 0 measures it. Example: a 40-byte DICT gets Subrs 40.
        size_t dict_len = write_dict(p.dict, {{OP_SUBRS, {0}}}).size();
        private_dicts[i] = write_dict(p.dict, {{OP_SUBRS, {dict_len}}});
        if (p.has_subrs)
            write_index(subr_indexes[i], d, p.subrs, local_used[i], 11);
    }
    // Writes the Top DICT with its offset operands replaced by the given positions; operators the
    // source lacks are left out.
    auto top_with = [&](size_t charset, size_t encoding, size_t charstrings, size_t fdarray, size_t fdselect,
                        size_t private_len, size_t private_at) {
        std::vector<std::pair<int, std::vector<size_t>>> r = {{OP_CHARSTRINGS, {charstrings}}};
        if (c.charset > 2)
            r.push_back({OP_CHARSET, {charset}});
        if (c.encoding > 1)
            r.push_back({OP_ENCODING, {encoding}});
        if (c.cid) {
            r.push_back({OP_FDARRAY, {fdarray}});
            r.push_back({OP_FDSELECT, {fdselect}});
        } else if (find_op(c.top_dict, OP_PRIVATE)) {
            r.push_back({OP_PRIVATE, {private_len, private_at}});
        }
        return write_dict(c.top_dict, r);
    };
    // Written with zeros only to measure its length, which the real offsets do not change.
    size_t top_len = top_with(0, 0, 0, 0, 0, 0, 0).size();
    std::vector<uint8_t> sized_top;
    // Wraps a blank item of that length in an INDEX to learn the INDEX's size.
    write_items(sized_top, {std::vector<uint8_t>(top_len)});

    // Layout: header, names, Top DICT, strings, global subroutines, charset, encoding,
    // FDSelect, outlines, font DICTs, then each private DICT followed by its subroutines.
    size_t at = c.header_size + (c.names.end - c.names.start) + sized_top.size() + (c.strings.end - c.strings.start) +
                global_index.size();
    // Charset, encoding and FDSelect are copied as they were; a predefined one has length 0 and
    // takes no space.
    size_t charset_at = at;
    at += c.charset_len;
    size_t encoding_at = at;
    at += c.encoding_len;
    size_t fdselect_at = at;
    at += c.fdselect_len;
    size_t charstrings_at = at;
    at += charstrings_index.size();
    size_t fdarray_at = at;
    std::vector<std::vector<uint8_t>> fd_dicts;
    if (c.cid) {
        // The font DICTs' INDEX is as long as one of same-sized blanks.
        std::vector<std::vector<uint8_t>> blanks;
        for (const auto& p : c.privates)
            blanks.emplace_back(write_dict(p.fd_dict, {{OP_PRIVATE, {0, 0}}}).size());
        std::vector<uint8_t> sized;
        write_items(sized, blanks);
        at += sized.size();
        for (size_t i = 0; i < c.privates.size(); ++i) {
            const auto& p = c.privates[i];
            // The private DICT lands at `at`, after the FDArray and the private DICTs and
            // subroutines before it.
            if (find_op(p.fd_dict, OP_PRIVATE))
                fd_dicts.push_back(write_dict(p.fd_dict, {{OP_PRIVATE, {private_dicts[i].size(), at}}}));
            else
                fd_dicts.push_back(write_dict(p.fd_dict, {}));
            at += private_dicts[i].size() + subr_indexes[i].size();
        }
    }
    size_t private_at = at;  // name-keyed: the one private DICT

    std::vector<uint8_t> o;
    // `at` now is the full length of the output.
    o.reserve(at + 16);
    // Header, names and strings are copied unchanged from the source.
    o.insert(o.end(), d, d + c.header_size);
    o.insert(o.end(), d + c.names.start, d + c.names.end);
    // The name-keyed private DICT is privates[0], placed at private_at.
    write_items(o, {top_with(charset_at, encoding_at, charstrings_at, fdarray_at, fdselect_at,
                             private_dicts.empty() ? 0 : private_dicts[0].size(), private_at)});
    o.insert(o.end(), d + c.strings.start, d + c.strings.end);
    o.insert(o.end(), global_index.begin(), global_index.end());
    o.insert(o.end(), d + c.charset, d + c.charset + c.charset_len);
    o.insert(o.end(), d + c.encoding, d + c.encoding + c.encoding_len);
    o.insert(o.end(), d + c.fdselect, d + c.fdselect + c.fdselect_len);
    o.insert(o.end(), charstrings_index.begin(), charstrings_index.end());
    if (c.cid)
        write_items(o, fd_dicts);
    // Each private DICT and its subroutines are written in the order their offsets were computed.
    for (size_t i = 0; i < c.privates.size(); ++i) {
        o.insert(o.end(), private_dicts[i].begin(), private_dicts[i].end());
        o.insert(o.end(), subr_indexes[i].begin(), subr_indexes[i].end());
    }
    return o;
}
