// Fuzz target: opens, sets, gets and closes documents by handle with any codes and values, in
// any order, on files in a folder of its own. Handles may be bad, closed or never opened. Whatever
// the calls, nothing may crash or overrun, and a close that reports a whole new file or update
// leaves one that ends as a PDF file ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/document_commands.h"
#include "fuzz_input.h"
#include "pdf_document.h"

namespace {

namespace fs = std::filesystem;

const std::string& folder();

// The folder goes when the program ends.
void remove_folder() {
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
}

const std::string& folder() {
    // Never destroyed, so that it still stands when remove_folder runs at exit.
    static const std::string* dir = [] {
        const char* base = std::getenv("QUILLON_TEST_OUTPUT");
        fs::path p = base && *base ? fs::path(base) : fs::temp_directory_path();
        p /= "commands-fuzz-" + std::to_string(getpid());
        fs::create_directories(p);
        auto* path = new std::string(p.string() + "/");
        std::atexit(remove_folder);
        return path;
    }();
    return *dir;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A two-page PDF file written by hand.
std::string small_pdf() {
    const std::string objects[] = {
        "<</Type /Catalog /Pages 2 0 R>>",
        "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100]>>",
        "<</Type /Page /Parent 2 0 R /Resources <<>> /Contents 5 0 R>>",
        "<</Type /Page /Parent 2 0 R /Resources <<>> /Contents 5 0 R>>",
        "<</Length 8>>\nstream\n0 0 m S\n\nendstream",
    };
    std::string file = "%PDF-1.4\n";
    std::string table = "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 0; i < 5; ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
        table += entry;
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = file.size();
    return file + table + "trailer\n<</Size 6 /Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

void no_progress(void*, int, int, const char*, const char*) {}

class call_reader : public quillon::fuzz_input {
public:
    using fuzz_input::fuzz_input;

    // Mostly numbers the codes mean something by, sometimes any 32-bit or pointer-sized word.
    intptr_t number() {
        switch (byte() % 8) {
            case 0: return static_cast<int32_t>(bits(4));
            case 1: return static_cast<intptr_t>(bits(sizeof(intptr_t)));
            case 2: return 10 + static_cast<intptr_t>(bits(2) % 14400);
            case 3: return static_cast<intptr_t>(bits(2) % 400);
            default: return static_cast<intptr_t>(byte() % 24) - 2;
        }
    }
    // One of the files of the folder (a document's or not), or a name in another letter case.
    std::string path() {
        static const char* const NAMES[] = {"a.pdf", "A.PDF", "b.pdf", "source.pdf", "junk.pdf", "image", "log.txt", "part"};
        return folder() + NAMES[byte() % std::size(NAMES)];
    }
    // A text argument: none, empty, a word the codes know, a path of the folder, or any bytes.
    std::string text(bool& none) {
        static const char* const WORDS[] = {"NoTextPos", "notextpos", "height", "all pages", "1-2;4", "2,1",
                                            "g4", "JPG", "packbits", "3", "Times-Roman"};
        none = false;
        switch (byte() % 6) {
            case 0: none = true; return "";
            case 1: return "";
            case 2: return WORDS[byte() % std::size(WORDS)];
            case 3: return path();
            default: {
                const size_t length = byte();
                return bytes(length + (byte() % 4 == 0 ? 200 : 0));
            }
        }
    }
};

// The handle of an open slot, or a bad one.
document_handle pick_handle(call_reader& in) {
    const int kind = in.byte();
    if (kind % 8 == 0) return static_cast<int32_t>(in.bits(4));
    return kind % 6;  // 0 and the first few slots
}

void check_whole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 7 || bytes.compare(bytes.size() - 7, 7, "%%EOF\r\n") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    call_reader in(data, size);
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path());
    write_file(folder() + "source.pdf", small_pdf());
    write_file(folder() + "junk.pdf", "not a PDF file");

    for (int step = 0; step < 200 && !in.done(); ++step) {
        bool none1 = false, none2 = false;
        const int step_kind = in.byte() % 9;
        switch (step_kind) {
            case 0:
            case 3: {
                const std::string path = in.path();
                const int version_kind = in.byte() % 5;
                (step_kind == 0 ? open_new_document : open_merge_output)(path.c_str(), version_kind);
                break;
            }
            case 1: open_document_for_append(in.path().c_str()); break;
            case 2: open_split_source(in.path().c_str()); break;
            case 4:
            case 5: {
                const document_handle h = pick_handle(in);
                const int code = 95 + in.byte() % 90;
                intptr_t a = in.number(), b = in.number();
                std::string s1 = in.text(none1), s2 = in.text(none2);
                // Paths where split and merge write stay in the folder; a procedure is a real one.
                if (code == OPTION_SPLIT) s2 = in.path(), none2 = false;
                if (code == OPTION_LOG || code == OPTION_MERGE_LIST) s1 = in.path(), none1 = false;
                if (code == OPTION_PROGRESS) a = in.byte() % 2 ? reinterpret_cast<intptr_t>(no_progress) : 0;
                set_document_option(h, code, a, b, none1 ? nullptr : s1.c_str(), none2 ? nullptr : s2.c_str());
                break;
            }
            case 6: {
                const document_handle h = pick_handle(in);
                const int code = 195 + in.byte() % 60;
                int words[2] = {0, 0};
                intptr_t out[2];
                for (intptr_t& word : out) {
                    // Codes 210, 250 and 251 take numbers; the others pointers, or values not wanted.
                    const bool numbers = code == QUERY_COMPRESSION || code == QUERY_TEXT_WIDTH || code == QUERY_TEXT_HEIGHT;
                    const int pick = in.byte() % 3;
                    word = numbers ? in.number() : (pick == 0 ? reinterpret_cast<intptr_t>(&words[&word - out])
                                                              : static_cast<intptr_t>(in.bits(2) % 1001));
                }
                std::string s1 = in.text(none1), s2 = in.text(none2);
                if (s1 == folder() + "image") write_file(s1, in.bytes(in.byte()));
                char name[COMPRESSION_NAME_BUFFER];
                const char* first = none1 ? nullptr : s1.c_str();
                if (code == QUERY_COMPRESSION) first = none1 ? nullptr : name;
                get_document_option(h, code, out[0], out[1], first, none2 ? nullptr : s2.c_str());
                break;
            }
            case 7: {
                const document_handle h = pick_handle(in);
                std::string texts[5];
                bool none[5];
                for (int i = 0; i < 5; ++i) texts[i] = in.text(none[i]);
                auto t = [&](int i) { return none[i] ? nullptr : texts[i].c_str(); };
                set_document_info(h, t(0), t(1), t(2), t(3), t(4));
                break;
            }
            default: {
                const document_handle h = pick_handle(in);
                pdf_document* doc = document_from_handle(h);
                const bool file = document_ok(doc) &&
                                  (doc->write_mode == WRITE_MODE_NEW || doc->write_mode == WRITE_MODE_UPDATE);
                const std::string path = file ? doc->path : "";
                if (close_document_handle(h) == 1 && file) check_whole(path);
                break;
            }
        }
    }
    for (document_handle h = 1; h <= DOCUMENT_TABLE_SIZE; ++h) close_document_handle(h);
    quillon::close_all_document_handles();
    return 0;
}
