// Random access to an existing PDF file: its header, cross-reference sections (tables, streams
// and hybrids) with their trailers, and its objects, also those kept inside object streams.
// Only what is asked for is read; every size and count taken from the file is checked against
// the file's length before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf_syntax.h"

// Results of opening an existing file (also the codes of the split and merge log).
enum {
    EXISTING_OK = 1,
    EXISTING_FAILED = -1,      // cannot be opened or read, or its structure is broken
    EXISTING_ENCRYPTED = -2,   // the file is encrypted
    EXISTING_BAD_HEADER = -3,  // not a PDF header of a version we take
};

// Why a file of 0 bytes is refused (as EXISTING_BAD_HEADER): said as it is, since an empty file is
// no PDF file of any version.
constexpr char EXISTING_EMPTY_FILE[] = "the file is empty";

// Highest object number taken from a file.
constexpr int EXISTING_MAX_OBJECT_NUMBER = 8388607;
// Largest stream we decode (cross-reference and object streams only).
constexpr size_t EXISTING_MAX_DECODED = 64u << 20;
// Decoded cross-reference stream data of all a file's sections together.
constexpr size_t EXISTING_MAX_XREF_DATA = 4 * EXISTING_MAX_DECODED;
// Decoded object streams kept for further reads (bytes of data and member table together); the
// one read last is kept whatever its size.
constexpr size_t EXISTING_OBJECT_STREAM_CACHE = 32u << 20;

// Where one object lives.
struct xref_entry {
    uint8_t type = 0;       // 0 free, 1 at a byte offset, 2 inside an object stream
    long long where = 0;    // type 1: byte offset; type 2: number of the object stream
    int index = 0;          // type 1: generation; type 2: index within the object stream
};

// One indirect object as read.
struct pdf_object {
    int number = 0;
    int generation = 0;
    pdf_value value;        // its value; a stream's dictionary
    std::string text;       // the value's text as it stands in the file
    bool is_stream = false;
    std::string data;       // a stream's data, still encoded
};

class existing_pdf {
public:
    existing_pdf() = default;
    ~existing_pdf();
    existing_pdf(const existing_pdf&) = delete;
    existing_pdf& operator=(const existing_pdf&) = delete;

    // Opens `path` (or reads the file open at `descriptor`, when given, which stays the
    // caller's) and reads its header and every cross-reference section. `highest_version` is the
    // newest header version taken (as 14 for "%PDF-1.4"). Only a regular file is read. Result
    // EXISTING_*; `error` says what went wrong.
    int open(const std::string& path, int lowest_version, int highest_version, int descriptor = -1);

    // Reads object `number`; false (with `error` set) when it is missing, free or unreadable.
    bool read_object(int number, pdf_object& out);
    // The value itself, or the object a reference names (null when it names nothing).
    bool resolve(const pdf_value& value, pdf_value& out);
    // A stream's data with its filters undone (FlateDecode with predictors, or none).
    bool decode_stream(const pdf_object& object, std::string& out);

    // Whether object `number` is in use in the file.
    bool has_object(int number);

    // Where object `number` lives, from the newest section that names it; false when no
    // section does or the newest that does marks it free.
    bool find_entry(int number, xref_entry& out);
    // An upper bound of the objects in use: the entries of every section.
    long long entry_count() const { return entry_count_; }

    std::string error;               // what the last failure was
    long long length = 0;            // bytes in the file
    unsigned long long device = 0, inode = 0;  // which file it is, whatever name it was opened by
    int header_offset = 0;           // position of "%PDF-" in the first 16 bytes
    int offset_base = 0;             // bytes before the header that the file's offsets leave out
                                     // (header_offset when they count from the header, else 0)
    int version = 0;                 // 12 for "%PDF-1.2", 20 for "%PDF-2.0"
    bool system_marker = false;      // the header is followed by the bytes this engine writes
    bool ends_with_line_end = false; // the file's last byte is CR or LF
    long long startxref = -1;        // offset after the last "startxref"
    bool last_section_is_stream = false;  // the newest cross-reference section is a stream
    int size = 0;                    // one above the highest object number of the file
    pdf_value trailer;               // the newest trailer's entries, older ones filling gaps
    bool encrypted = false;          // a trailer names an /Encrypt dictionary
    // What reading has cost so far: calls of read_object, and object streams decoded.
    long long objects_read = 0;
    long long object_streams_decoded = 0;
    // Objects found away from the offset their cross-reference section gives: number -> where
    // they are (offset in the file, as a type 1 entry with the generation they carry).
    std::unordered_map<int, xref_entry> relocated;

private:
    // Consecutive objects of one section: a table's 20-byte entries from byte `at` of the
    // file, or a stream's rows from row `at` of its data.
    struct xref_range {
        int first = 0;
        int count = 0;
        long long at = 0;
    };
    // One cross-reference section. Entries are looked up when asked for, not read all at
    // open: an update reads only the few objects it needs.
    struct xref_section {
        enum { TABLE, STREAM, LISTED } kind = TABLE;
        std::vector<xref_range> ranges;          // TABLE and STREAM
        std::string data;                         // STREAM: the decoded rows
        int widths[3] = {0, 0, 0};                // STREAM
        int row = 0;                              // STREAM: bytes per row
        std::map<int, xref_entry> listed;         // LISTED: a table of irregular layout, read whole
        int hidden = -1;                          // a hybrid table's stream section, or -1
        bool only_hidden = false;                 // reached only through its table
    };
    // 0: the section does not name `number`; 1: in use (`out` filled); 2: free.
    int section_lookup(const xref_section& section, int number, xref_entry& out);

    bool read_at(long long offset, size_t count, std::string& out);
    bool read_xref_chain(long long first);
    // Whether a cross-reference table or an object begins at `offset`.
    bool starts_section(long long offset);
    // Where the section a file's offset names begins: at it, or header_offset bytes further in a
    // file whose offsets count from its header (offset_base is then set).
    long long section_at(long long offset);
    bool read_xref_section(long long offset, long long& prev, bool newest);
    bool read_xref_table(long long offset, xref_section& section, pdf_value& dict);
    bool list_xref_table(long long offset, std::map<int, xref_entry>& section, pdf_value& dict);
    bool read_xref_stream(long long offset, xref_section& section, pdf_value& dict);
    bool read_object_at(long long offset, int number, pdf_object& out, int depth);
    bool read_object_depth(int number, pdf_object& out, int depth);
    // Object `number` at the offset `where` a cross-reference section gives.
    bool read_listed_object(long long where, int number, pdf_object& out, int depth);
    // Where object `number`, not at `offset`, stands: the head "number G obj" nearest to it, else
    // the last one in the file; -1 when there is none.
    long long find_misplaced_object(long long offset, int number);
    bool read_compressed(int number, const xref_entry& entry, pdf_object& out, int depth);
    bool stream_length(const pdf_value& dict, long long& length, int depth);
    void merge_trailer(const pdf_value& dict);
    void count_section(const xref_section& section);
    bool fail(const std::string& why);
    // Counts `bytes` read again to find where an object or a stream ends; false once the file
    // has cost many times its length (objects that never end, named over and over).
    bool charge(size_t bytes);

    int fd_ = -1;
    std::vector<xref_section> sections_;       // newest first
    std::unordered_map<int, xref_entry> found_;  // entries looked up so far (type 0: none)
    long long entry_count_ = 0;
    size_t xref_decoded_ = 0;                  // bytes the cross-reference streams decoded to
    long long scanned_ = 0;                    // bytes charged so far
    long long scan_limit_ = 0;                 // most bytes charged for the file
    int highest_ = 0;                          // highest object number any section names
    bool misplaced_ = false;                   // the last read_object_at found another object, or none
    bool heads_indexed_ = false;               // heads_ is filled
    std::unordered_map<int, long long> heads_; // every object head of the file: number -> offset
    // Decoded object streams, the most recently used first, within EXISTING_OBJECT_STREAM_CACHE
    // bytes: a source whose pages are copied piece by piece decodes each of them once.
    struct object_stream {
        int number = 0;
        std::string data;
        std::vector<std::pair<int, size_t>> members;  // object number, offset from /First
        size_t bytes() const { return data.size() + members.size() * sizeof(members[0]); }
    };
    std::list<object_stream> object_streams_;
    std::unordered_map<int, std::list<object_stream>::iterator> stream_index_;  // by stream number
    size_t object_stream_bytes_ = 0;           // bytes() of the kept streams together
    std::unordered_map<int, size_t> let_go_;   // streams the cache let go: their decoded bytes
    // The decoded object stream `number`, kept as the most recently used; none (`error` set) when
    // it cannot be read.
    const object_stream* decoded_object_stream(int number, int depth);
};

// A value read from an existing file with the object that holds it: the value's place refers to
// that object's text, which a copier writes again.
struct held_value {
    std::shared_ptr<const pdf_object> holder;
    const pdf_value* value = nullptr;  // inside holder->value; none: nothing held

    explicit operator bool() const { return value != nullptr; }
    bool is(pdf_kind kind) const { return value && value->is(kind); }
    const pdf_value* get(std::string_view key) const { return value ? value->get(key) : nullptr; }
};

// Object `number` of `file` as a held value; none when it cannot be read.
held_value held_object(existing_pdf& file, int number);
// `v` (a value held by `within`, or none) itself, or the object it names; none when that cannot be read.
held_value follow(existing_pdf& file, const held_value& within, const pdf_value* v);
// Visits the nodes of a name or number tree whose root is `root` (a value held by `within`, or
// none): `visit` gets each node's array under `key` ("Names" or "Nums"). Every node may be held
// directly or as an object of its own; one held as an object is entered once.
void walk_tree(existing_pdf& file, const held_value& within, const pdf_value* root, std::string_view key,
               const std::function<void(const held_value&)>& visit);
