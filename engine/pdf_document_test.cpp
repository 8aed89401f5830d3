/*
 * Tests for the document record and the output it writes: the defaults of a new record, the
 * magic-word guard on every entry point, the scope stack, the report limit, caller-given
 * allocation procedures, and opening, writing and closing output to memory, files and standard
 * output. A named file is written under a temporary name beside it and takes the name only when
 * close_document succeeds. So the tests of failed, empty, killed and full-disk jobs check what the
 * folder holds afterwards. The globals `heap`, `allocations_left`, `handler_code` and
 * `handler_opaque` carry state between the plain allocation and error procedures and the tests, so
 * each test that uses them sets them first.
 */
#include "pdf_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_testing.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_check.h"
#include "small_disk.h"
#include "text_strings.h"

namespace {

using quillon::count_reports;
using quillon::memory_output;

// Opens a fresh document to memory and returns what the open alone wrote, the file header; file
// tests compare their output against it plus their own text.
std::string header_bytes() {
    pdf_document* doc = new_document();
    open_output_file(doc, nullptr);
    std::string header = memory_output(doc);
    delete_document(doc);
    return header;
}

// Pins the values every new record starts with, so a change to a default in new_document must be
// made here too.
TEST(DocumentRecord, DefaultsAtCreation) {
    pdf_document* doc = new_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(document_ok(doc));
    EXPECT_EQ(doc->magic, PDF_DOCUMENT_MAGIC);
    EXPECT_EQ(current_scope(doc), SCOPE_OBJECT);
    EXPECT_EQ(doc->compatibility_level, 14);
    EXPECT_EQ(doc->flush_bits, 1);
    EXPECT_EQ(doc->floatdigits, 4);
    EXPECT_EQ(doc->compression_level, 6);
    EXPECT_EQ(doc->security.permissions, -4);
    EXPECT_FALSE(doc->security.encrypted);
    EXPECT_TRUE(doc->switches['F'] && doc->switches['w']);
    EXPECT_EQ(doc->write, nullptr);
    EXPECT_EQ(doc->output.buffer, nullptr);
    EXPECT_EQ(doc->error_handler, ignore_error);
    delete_document(doc);
}

// Corrupts the magic word after a successful open and then calls each public entry point: each
// must refuse and leave the output size, the compression flag, the reports and the scope stack as
// they were.
TEST(DocumentRecord, WrongFirstWordIsNeverTouched) {
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    size_t used = doc->output.used;
    doc->magic = 0x12345678;
    EXPECT_FALSE(document_ok(doc));
    EXPECT_EQ(open_output_file(doc, nullptr), -1);
    EXPECT_EQ(write_bytes(doc, "abc", 3), 0);
    write_formatted(doc, "%d", 1);
    begin_compression(doc, 1, 0);
    report_error(doc, ERROR_RUNTIME, "x");
    EXPECT_FALSE(check_scope(doc, SCOPE_PAGE, "test"));
    // A foreign record gives 0 here, not any scope.
    EXPECT_EQ(current_scope(doc), 0);
    EXPECT_EQ(output_position(doc), -1);
    close_document(doc);
    delete_document(doc);  // refused: the record stays
    EXPECT_EQ(doc->output.used, used);
    EXPECT_FALSE(doc->output.compressing);
    EXPECT_TRUE(doc->reports.empty());
    EXPECT_EQ(doc->scope_stack[0], SCOPE_DOCUMENT);
    // Restored so that the final delete_document is not refused as well.
    doc->magic = PDF_DOCUMENT_MAGIC;
    get_output_buffer(doc, nullptr);
    delete_document(doc);
}

// Every operation, the internal ones included, returns at once for a none record or one whose
// first word is wrong, and touches nothing of it.
TEST(DocumentRecord, OperationsLeaveANoneOrForeignRecordAlone) {
    using op = void (*)(pdf_document*);
    // Internal operations as captureless lambdas, so the same list runs once with a null record
    // and once with a foreign one; the ones with a result check their refusal value inline.
    const op ops[] = {
        [](pdf_document* d) { write_color_operands(d, 1); },
        [](pdf_document* d) { write_color_operands(d, 0); },
        [](pdf_document* d) { write_colorspaces(d); },
        [](pdf_document* d) { write_page_colorspaces(d); },
        [](pdf_document* d) { write_page_patterns(d); },
        [](pdf_document* d) { init_colorspace_table(d); },
        [](pdf_document* d) { free_colorspace_table(d); },
        [](pdf_document* d) { init_pattern_table(d); },
        [](pdf_document* d) { free_pattern_table(d); },
        [](pdf_document* d) { write_annots_array(d); },
        [](pdf_document* d) { write_annotations(d); },
        [](pdf_document* d) { free_annotations(d); },
        [](pdf_document* d) { init_annotation_border(d); },
        [](pdf_document* d) { clear_annotation_list(d); },
        [](pdf_document* d) { begin_text(d, true); },
        [](pdf_document* d) { end_text(d); },
        [](pdf_document* d) { EXPECT_EQ(measure_text(d, "abc", 3, 0, 10), 0); },
        [](pdf_document* d) { begin_path(d); },
        [](pdf_document* d) { end_path(d); },
        [](pdf_document* d) { restore_open_levels(d); },
        [](pdf_document* d) { EXPECT_EQ(object_number(d, 1), 0); },
        [](pdf_document* d) { EXPECT_EQ(font_metrics(d, 0).widths, nullptr); },
        [](pdf_document* d) {
            std::string body;
            EXPECT_FALSE(read_existing_object_body(d, 1, 100, body));
        },
    };
    // First pass: no record at all.
    for (const op& call : ops) call(nullptr);

    // Builds state to watch: an open page, one spot colorspace marked used on the page, one link
    // annotation without an object yet, a dashed border and one saved graphics level.
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    ASSERT_EQ(begin_page(doc, 100, 100), 1);
    ASSERT_EQ(add_colorspace(doc, CS_SEPARATION, "Spot"), 0);
    add_web_link(doc, 0, 0, 10, 10, "http://example.com/");
    set_border_style(doc, "dashed", 2);
    save_graphics_state(doc);
    // Drops the setup's reports so that any report made by the operations below is caught.
    doc->reports.clear();
    const size_t used = doc->output.used;
    const int level = doc->page.graphics_level;
    doc->magic = 0x12345678;
    // Second pass, with the wrong magic word; every piece of setup state must come through
    // unchanged.
    for (const op& call : ops) call(doc);
    EXPECT_EQ(doc->output.used, used);
    EXPECT_TRUE(doc->reports.empty());
    EXPECT_EQ(doc->colors.colorspaces.size(), 1u);
    EXPECT_TRUE(doc->colors.colorspaces[0].used_on_page);
    EXPECT_EQ(doc->annotations.list.size(), 1u);
    EXPECT_EQ(doc->annotations.list[0].object_id, 0);
    EXPECT_EQ(doc->annotations.border.style, BORDER_DASHED);
    EXPECT_EQ(doc->page.content_state, CONTENT_OPEN);
    EXPECT_EQ(doc->page.graphics_level, level);
    EXPECT_EQ(doc->scope_depth, 0);
    doc->magic = PDF_DOCUMENT_MAGIC;
    // Puts the record in the error scope before it is closed with its page still open.
    set_scope(doc, SCOPE_ERROR);
    close_document(doc);
    delete_document(doc);
}

// With no record, each entry point returns its failure value and the void ones just return.
TEST(DocumentRecord, NoDocumentAtAll) {
    EXPECT_FALSE(document_ok(nullptr));
    EXPECT_EQ(open_output_file(nullptr, "x.pdf"), -1);
    EXPECT_EQ(write_bytes(nullptr, "a", 1), 0);
    report_error(nullptr, 1, "x");
    close_document(nullptr);
    delete_document(nullptr);
    EXPECT_EQ(duplicate_text_string(nullptr, "a"), nullptr);
}

TEST(DocumentRecord, ScopeChecksReportWithoutCode) {
    pdf_document* doc = new_document();
    // check_scope takes a mask, so either of two scopes passes; a mismatch adds one report with
    // code 0 whose text names the operation passed in.
    EXPECT_TRUE(check_scope(doc, SCOPE_OBJECT | SCOPE_DOCUMENT, "op"));
    EXPECT_TRUE(doc->reports.empty());
    EXPECT_FALSE(check_scope(doc, SCOPE_PAGE, "begin_thing"));
    ASSERT_EQ(doc->reports.size(), 1u);
    EXPECT_EQ(doc->reports.back().code, 0);
    EXPECT_NE(doc->reports.back().text.find("begin_thing"), std::string::npos);
    // The base scope plus three pushes fills the stack; the fourth push fails and leaves
    // scope_depth at 3.
    EXPECT_TRUE(push_scope(doc, SCOPE_PATH));
    EXPECT_TRUE(push_scope(doc, SCOPE_PATH));
    EXPECT_TRUE(push_scope(doc, SCOPE_PATH));
    EXPECT_FALSE(push_scope(doc, SCOPE_PATH));  // four deep at most
    EXPECT_EQ(doc->scope_depth, 3);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(pop_scope(doc));
    // A pop past the base fails and leaves SCOPE_OBJECT current.
    EXPECT_FALSE(pop_scope(doc));
    EXPECT_EQ(current_scope(doc), SCOPE_OBJECT);
    delete_document(doc);
}

TEST(DocumentRecord, ReportsKeepOnlyTheMostRecent) {
    pdf_document* doc = new_document();
    // Of 200 reports only the last MAX_KEPT_REPORTS stay, oldest dropped first: with a limit of N
    // the front one is report 200 - N.
    for (int i = 0; i < 200; i++) report_error(doc, ERROR_VALUE, "report %d", i);
    ASSERT_EQ(doc->reports.size(), MAX_KEPT_REPORTS);
    EXPECT_EQ(doc->reports.back().text, "report 199");
    EXPECT_EQ(doc->reports.front().text, "report " + std::to_string(200 - MAX_KEPT_REPORTS));
    std::string long_text(10000, 'x');
    // A 10000-character text comes back whole, so formatted reports have no fixed length.
    report_error(doc, ERROR_IO, "%s", long_text.c_str());
    EXPECT_EQ(doc->reports.back().text, long_text);
    delete_document(doc);
}

TEST(DocumentRecord, DefaultProcedures) {
    pdf_document* doc = new_document();
    // A zero-size request still returns a block but adds a warning; freeing a null pointer warns
    // too, which makes the count two.
    void* block = default_alloc_proc(doc, 0, "nothing");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count_reports(doc, ERROR_WARNING), 1);
    default_free_proc(doc, block);
    default_free_proc(doc, nullptr);
    EXPECT_EQ(count_reports(doc, ERROR_WARNING), 2);
    auto* zeroed = static_cast<unsigned char*>(zeroed_alloc_proc(doc, 64, "zeroed"));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(zeroed[i], 0);
    default_free_proc(doc, zeroed);
    delete_document(doc);
}

// Allocation procedures that count, and fail on demand.
struct counting_heap {
    // Blocks handed out by counting_alloc; refused requests are not counted.
    int allocations = 0;
    // Non-null blocks given back through counting_free; equal to allocations when nothing leaks.
    int frees = 0;
    // When set, counting_alloc returns null without counting.
    bool fail = false;
};
// Global so the plain function pointers passed to allocate_document can reach it; tests reset it
// to `counting_heap{}` before use.
counting_heap heap;
void* counting_alloc(pdf_document*, size_t size, const char*) {
    if (heap.fail) return nullptr;
    heap.allocations++;
    return std::calloc(1, size);
}
// Reallocation is not counted: a moved block is still one allocation and one free, so the two
// counts keep matching.
void* counting_realloc(pdf_document*, void* block, size_t size, const char*) { return std::realloc(block, size); }
void* limited_realloc(pdf_document*, void* block, size_t size, const char*) {
    // Refuses any size above 0x40000 bytes, which caps how far the output buffer can grow.
    return size > 0x40000 ? nullptr : std::realloc(block, size);
}
void counting_free(pdf_document*, void* block) {
    if (block) heap.frees++;
    std::free(block);
}
// The last code and opaque pointer recording_handler saw, read after allocate_document fails.
int handler_code = 0;
void* handler_opaque = nullptr;
void recording_handler(pdf_document* doc, int code, const char*) {
    handler_code = code;
    // The opaque pointer comes from the record passed to the handler, so the test sees that the
    // caller's token reaches it even when allocating the record itself failed.
    handler_opaque = doc->opaque;
}

TEST(DocumentRecord, RecordComesFromTheGivenProcedures) {
    heap = counting_heap{};
    int token = 0;
    // Every block goes through the given procedures: the record, the output buffer and zlib's
    // state while compressing, so after the delete frees must equal allocations.
    pdf_document* doc = allocate_document(recording_handler, counting_alloc, counting_realloc, counting_free, &token);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->opaque, &token);
    // The record itself is the first allocation.
    EXPECT_EQ(heap.allocations, 1);
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    EXPECT_EQ(heap.allocations, 2);  // the output buffer
    begin_compression(doc, 1, 0);    // zlib's state comes from the same procedures
    write_string(doc, "0 0 m ");
    end_compression(doc);
    EXPECT_GT(heap.allocations, 2);
    get_output_buffer(doc, nullptr);
    delete_document(doc);
    EXPECT_EQ(heap.frees, heap.allocations);

    // A partial set of procedures is not mixed with the defaults.
    doc = allocate_document(nullptr, counting_alloc, nullptr, nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    // Only an allocation procedure was given, yet both allocate and free are the defaults: the
    // procedures are taken as a whole set or not at all.
    EXPECT_EQ(doc->allocate, default_alloc_proc);
    EXPECT_EQ(doc->free_block, default_free_proc);
    delete_document(doc);

    // With every allocation failing, allocate_document returns null and still reports ERROR_MEMORY
    // through the handler, together with the caller's opaque pointer.
    heap.fail = true;
    handler_code = 0;
    EXPECT_EQ(allocate_document(recording_handler, counting_alloc, counting_realloc, counting_free, &token), nullptr);
    EXPECT_EQ(handler_code, ERROR_MEMORY);
    EXPECT_EQ(handler_opaque, &token);
    // Reset so that later tests using counting_alloc get their blocks.
    heap.fail = false;
}

// Fails every allocation after the record's own.
int allocations_left = 0;
void* rationed_alloc(pdf_document*, size_t size, const char*) {
    // Post-decrement: with allocations_left at 1 the first call sees 1 and succeeds, and every
    // later call sees 0 or less and fails.
    if (allocations_left-- <= 0) return nullptr;
    return std::calloc(1, size);
}

TEST(DocumentLifecycle, OpenFailsWithoutAnOutputBuffer) {
    // The record takes the one allowed allocation, so the output buffer fails: the open returns
    // -1, reports one ERROR_MEMORY, stays in SCOPE_OBJECT, and writes are then refused with 0.
    allocations_left = 1;
    pdf_document* doc = allocate_document(nullptr, rationed_alloc, counting_realloc, counting_free, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(open_output_file(doc, nullptr), -1);
    EXPECT_EQ(current_scope(doc), SCOPE_OBJECT);
    EXPECT_EQ(count_reports(doc, ERROR_MEMORY), 1);
    EXPECT_EQ(write_bytes(doc, "x", 1), 0);
    delete_document(doc);
}

TEST(DocumentLifecycle, InMemoryOutputStaysInTheBuffer) {
    pdf_document* doc = new_document_api();
    // An empty path means memory output, as null does: no write procedure, no path, a new file.
    ASSERT_EQ(open_output_file(doc, ""), 1);
    EXPECT_EQ(current_scope(doc), SCOPE_DOCUMENT);
    EXPECT_EQ(doc->write, nullptr);
    EXPECT_FALSE(doc->has_path);
    EXPECT_EQ(doc->write_mode, WRITE_MODE_NEW);
    EXPECT_TRUE(has_unfetched_output(doc));
    // memory_output returns the whole buffer each time, while has_unfetched_output is true only
    // when bytes were added since the last fetch.
    std::string header = memory_output(doc);
    EXPECT_EQ(header.substr(0, 5), "%PDF-");
    EXPECT_FALSE(has_unfetched_output(doc));
    write_string(doc, "1 0 obj ");
    EXPECT_TRUE(has_unfetched_output(doc));
    EXPECT_EQ(memory_output(doc), header + "1 0 obj ");
    delete_document_api(doc);
}

TEST(DocumentLifecycle, FileOutput) {
    std::string path = quillon::test_output_path("pdf_document/file-output.bin");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    EXPECT_EQ(doc->path, path);
    EXPECT_EQ(doc->write, file_write_proc);
    write_string(doc, "body");
    // The flush pushes the buffered bytes out, after which output_position counts the header plus
    // the four body bytes.
    flush_output(doc);
    EXPECT_EQ(output_position(doc), static_cast<long>(header_bytes().size() + 4));
    // After close_output_file the bytes stand under the given name and output_file and path are
    // cleared.
    close_output_file(doc);
    EXPECT_EQ(quillon::read_file(path), header_bytes() + "body");
    EXPECT_EQ(doc->output_file, nullptr);
    EXPECT_TRUE(doc->path.empty());
    // close_document is not called here, so the tables are closed and the scope set back by hand
    // before the delete.
    close_document_tables(doc);
    set_scope(doc, SCOPE_OBJECT);
    delete_document(doc);
}

TEST(DocumentLifecycle, FileThatCannotBeOpenedLeavesTheRecordUsable) {
    pdf_document* doc = new_document();
    // A failed open reports one ERROR_IO and leaves output_file null and the scope at
    // SCOPE_OBJECT, so a later open on the same record succeeds.
    EXPECT_EQ(open_output_file(doc, "/nonexistent-folder/sub/x.pdf"), -1);
    EXPECT_EQ(current_scope(doc), SCOPE_OBJECT);
    EXPECT_EQ(count_reports(doc, ERROR_IO), 1);
    EXPECT_EQ(doc->output_file, nullptr);
    EXPECT_EQ(open_output_file(doc, nullptr), 1);
    EXPECT_EQ(memory_output(doc), header_bytes());
    delete_document(doc);
    EXPECT_EQ(open_document_file("/nonexistent-folder/sub/x.pdf"), nullptr);
}

TEST(DocumentLifecycle, SecondOpenIsRefusedAndTheFirstFileGoesOn) {
    std::string first = quillon::test_output_path("pdf_document/first.bin");
    std::string second = quillon::test_output_path("pdf_document/second.bin");
    std::remove(second.c_str());
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, first.c_str()), 1);
    write_string(doc, "one ");
    // A second open, to a file or to memory, is refused with -1 and two reports, one with code 0
    // as a scope check makes and one ERROR_RUNTIME; the second file is never created.
    EXPECT_EQ(open_output_file(doc, second.c_str()), -1);
    EXPECT_EQ(count_reports(doc, 0), 1);
    EXPECT_EQ(count_reports(doc, ERROR_RUNTIME), 1);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(open_output_file(doc, nullptr), -1);
    EXPECT_EQ(doc->path, first);
    write_string(doc, "two");
    flush_output(doc);
    // Until the close, the bytes sit in the temporary replacement file rather than under the first
    // name.
    EXPECT_EQ(quillon::read_file(doc->output_replacement.path()), header_bytes() + "one two");
    delete_document(doc);
}

// A document deleted before it was closed is no PDF: its file is taken back.
TEST(DocumentLifecycle, DeletingAnOpenDocumentLeavesNoFile) {
    const std::string path = quillon::test_output_path("pdf_document/deleted_open.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    begin_page(doc, 100, 100);
    end_page(doc);  // flushed to the file, under its temporary name
    const std::string temporary = doc->output_replacement.path();
    ASSERT_GT(std::filesystem::file_size(temporary), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Deleting without a close removes the temporary file and never puts it under the name.
    delete_document(doc);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The file of the name written before stays as it is until the new one is whole: what a job that
// fails or is killed leaves under the name is the old file, never a torn one.
std::string one_page_file(const std::string& path, int width) {
    // Writes and closes a one-page document whose page width is given, so different widths give
    // different bytes, and returns the bytes then under the name.
    pdf_document* doc = new_document();
    EXPECT_EQ(open_output_file(doc, path.c_str()), 1);
    begin_page(doc, width, 100);
    end_page(doc);
    EXPECT_EQ(close_document(doc), 1);
    delete_document(doc);
    return quillon::read_file(path);
}

// The test-output folder `name` (ending in '/'), emptied.
std::string empty_folder(const std::string& name) {
    // Removing and recreating the folder gives each run a known start for the others_in checks.
    const std::string folder = quillon::test_output_path(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The names in `folder` other than `kept`.
std::vector<std::string> others_in(const std::string& folder, const std::string& kept) {
    std::vector<std::string> names;
    // Compares bare file names, so the lock and temporary files show up as names within the
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != kept) names.push_back(entry.path().filename());
    return names;
}

TEST(DocumentLifecycle, AFileIsReplacedOnlyByAWholeOne) {
    const std::string folder = empty_folder("pdf_document/replaced/");
    const std::string path = folder + "doc.pdf";
    const std::string old = one_page_file(path, 100);
    // Unusual permissions on the old file, to be checked later on its replacement.
    chmod(path.c_str(), 0640);

    // Written under a temporary name beside it, which never ends in ".pdf".
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    begin_page(doc, 200, 100);
    end_page(doc);
    // The new page is flushed, yet the old file under the name is still unchanged.
    EXPECT_EQ(quillon::read_file(path), old);
    std::vector<std::string> written = others_in(folder, "doc.pdf");
    std::sort(written.begin(), written.end());
    // Two other entries while the job is open: a lock file named after the target, and the
    // temporary, whose name starts with a dot, the target name and a fixed prefix and ends in
    // ".part".
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], ".doc.pdf.lock");
    EXPECT_EQ(written[1].rfind(".doc.pdf.quillon-", 0), 0u) << written[1];
    EXPECT_EQ(written[1].substr(written[1].size() - 5), ".part") << written[1];
    EXPECT_EQ(folder + written[1], doc->output_replacement.path());

    // A job that fails, or one without pages: the old file as it was, nothing else.
    set_scope(doc, SCOPE_ERROR);
    EXPECT_EQ(close_document(doc), 0);
    delete_document(doc);
    doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    // A document closed without any page also returns 0 and leaves the old file.
    EXPECT_EQ(close_document(doc), 0);
    delete_document(doc);
    EXPECT_EQ(quillon::read_file(path), old);
    // Both jobs also took their lock and temporary files away.
    EXPECT_TRUE(others_in(folder, "doc.pdf").empty());

    // A whole one takes its place, with the permissions the file had.
    const std::string replaced = one_page_file(path, 300);
    EXPECT_NE(replaced, old);
    quillon::expect_valid_pdf(path, 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masked to the permission bits: the replacement keeps 0640 rather than the process's default
    // mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(others_in(folder, "doc.pdf").empty());
}

// A disk that fills up halfway (here: a file size limit) fails the job and leaves the file it was
// to replace as it was.
TEST(DocumentLifecycle, AFullDiskLeavesTheReplacedFileAsItWas) {
    const std::string folder = empty_folder("pdf_document/full_disk/");
    const std::string path = folder + "doc.pdf";
    const std::string old = one_page_file(path, 100);
    // The job runs in a forked child so that the file size limit and the ignored SIGXFSZ never
    // reach the test process.
    pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        pdf_document* doc = new_document();
        if (open_output_file(doc, path.c_str()) != 1) _exit(2);
        // Without compression, ten pages of twenty 100-byte lines, about 20000 bytes, are far
        // above the 4096-byte limit.
        doc->compression_level = 0;
        const std::string line(100, ' ');
        for (int page = 0; page < 10; ++page) {
            begin_page(doc, 100, 100);
            for (int i = 0; i < 20; ++i) write_string(doc, line.c_str());
            end_page(doc);
        }
        const int closed = close_document(doc);
        delete_document(doc);
        // Exit status 0 means close_document failed as it should; 1 means the job closed as if
        // whole and 2 that the open itself failed.
        _exit(closed == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the job did not fail: " << status;
    EXPECT_EQ(quillon::read_file(path), old);
    EXPECT_TRUE(others_in(folder, "doc.pdf").empty());
}

TEST(DocumentLifecycle, SecondOpenKeepsInMemoryOutput) {
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    write_string(doc, "kept");
    // A refused second open to memory keeps what the first had written.
    EXPECT_EQ(open_output_file(doc, nullptr), -1);
    EXPECT_EQ(memory_output(doc), header_bytes() + "kept");
    delete_document(doc);
}

TEST(DocumentLifecycle, DashWritesToStandardOutputAndLeavesItOpen) {
    std::string path = quillon::test_output_path("pdf_document/stdout.bin");
    // Flushed first so pending output goes to the real standard output, not the file.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Standard output now points at the test file; the saved descriptor puts it back afterwards.
    dup2(fd, STDOUT_FILENO);
    close(fd);

    pdf_document* doc = new_document();
    // "-" writes to standard output; the later write to stdout succeeds only if close_output_file
    // left it open, and its text must follow the document's bytes.
    int opened = open_output_file(doc, "-");
    write_string(doc, "to stdout");
    flush_output(doc);
    close_output_file(doc);
    bool still_open = std::fputs("|after", stdout) >= 0 && std::fflush(stdout) == 0;
    close_document_tables(doc);
    set_scope(doc, SCOPE_OBJECT);
    delete_document(doc);

    // Restored before the checks, so any failure message goes to the real standard output.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(quillon::read_file(path), header_bytes() + "to stdout|after");
}

// A disk that is full: the first short write is reported once, with the system's reason, the rest
// written to nowhere; the close fails and leaves nothing.
TEST(DocumentLifecycle, FullDiskIsAShortWrite) {
    const std::string folder = empty_folder("pdf_document/full/");
    std::string why;
    // Skipped where a small disk cannot be mounted, with the reason given.
    if (!quillon::mount_small_disk(folder, 8192, why)) GTEST_SKIP() << why;
    const std::string filler(6000, 'x');
    // The filler takes most of the small disk, so the document's writes run out of space.
    std::ofstream(folder + "filler", std::ios::binary) << filler;
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, (folder + "doc.pdf").c_str()), 1);
    for (int i = 0; i < 100; ++i) write_string(doc, "1 0 obj endobj ");
    flush_output(doc);
    // The first short write gives one ERROR_IO, and output_failure keeps the system's text for it.
    EXPECT_EQ(count_reports(doc, ERROR_IO), 1);
    EXPECT_EQ(doc->output_failure, "No space left on device");
    // After the failure writes return 0, and a further flush adds no second report.
    EXPECT_EQ(write_bytes(doc, "more", 4), 0);
    flush_output(doc);
    EXPECT_EQ(count_reports(doc, ERROR_IO), 1);
    EXPECT_EQ(close_document(doc), 0);
    delete_document(doc);
    // The failed close took away the partial document and its side files; only the filler is left.
    EXPECT_EQ(others_in(folder, "filler"), std::vector<std::string>{}) << "nothing left";

    // A device is no file to write: refused at once.
    doc = new_document();
    // A device path is refused at the open, before any write.
    EXPECT_EQ(open_output_file(doc, "/dev/full"), -1);
    EXPECT_EQ(doc->output_failure, "not a regular file");
    delete_document(doc);
}

// Writes half of what it is given: a disk that fills up in the middle of the file.
size_t half_write_proc(pdf_document* doc, const void* data, size_t length) {
    // Passes only half the length to file_write_proc, whose short count then marks the output as
    // lost.
    return file_write_proc(doc, data, length / 2);
}

// Output lost on the way (a short write, no memory to grow the buffer) leaves no file behind.
TEST(DocumentLifecycle, LostOutputLeavesNoFile) {
    const std::string path = quillon::test_output_path("pdf_document/short_write.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    begin_page(doc, 100, 100);
    end_page(doc);
    // The first page is written whole; the swap makes the second page's flush lose bytes, so one
    // ERROR_IO is reported and the close returns 0 without creating the file.
    doc->write = half_write_proc;
    begin_page(doc, 100, 100);
    end_page(doc);
    EXPECT_EQ(count_reports(doc, ERROR_IO), 1);
    EXPECT_EQ(close_document(doc), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    delete_document(doc);

    // The buffer cannot grow past 256 KB: a page of 1 MB loses most of its content.
    const std::string memory_path = quillon::test_output_path("pdf_document/no_memory.pdf");
    // With limited_realloc the buffer cannot grow past 0x40000 bytes; uncompressed, the 1000 lines
    // of 1000 spaces come to 1000000 bytes, so growing fails and at least one ERROR_MEMORY is
    // reported.
    doc = allocate_document(nullptr, counting_alloc, limited_realloc, counting_free, nullptr);
    ASSERT_NE(doc, nullptr);
    doc->compression_level = 0;
    ASSERT_EQ(open_output_file(doc, memory_path.c_str()), 1);
    begin_page(doc, 100, 100);
    const std::string line(1000, ' ');
    for (int i = 0; i < 1000; ++i) write_string(doc, line.c_str());
    end_page(doc);
    EXPECT_GT(count_reports(doc, ERROR_MEMORY), 0);
    EXPECT_EQ(close_document(doc), 0);
    EXPECT_FALSE(std::filesystem::exists(memory_path));
    delete_document(doc);
}

TEST(DocumentLifecycle, OpenAtLevel) {
    // With no path the document goes to memory, at the given level and already in document scope.
    pdf_document* doc = open_document_file_at_level(nullptr, 12);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->compatibility_level, 12);
    EXPECT_EQ(current_scope(doc), SCOPE_DOCUMENT);
    get_output_buffer(doc, nullptr);
    delete_document(doc);
}

TEST(DocumentLifecycle, CloseAndTempDeletesTheTemporaryFile) {
    std::string folder = quillon::test_output_path("pdf_document/tmp/");
    std::filesystem::create_directories(folder);
    std::string temp = folder + "direzo.pdf";
    std::ofstream(temp) << "temporary";
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    // TMPDIR points at a test folder holding one named file, so the effect of
    // close_document_and_temp on it can be seen.
    setenv("TMPDIR", folder.c_str(), 1);

    pdf_document* doc = new_document();
    std::string out = quillon::test_output_path("pdf_document/close-and-temp.bin");
    ASSERT_EQ(open_output_file(doc, out.c_str()), 1);
    // Without delete_temp the file in the temporary folder stays.
    close_document_and_temp(doc);  // flag not set: kept
    EXPECT_TRUE(std::filesystem::exists(temp));
    doc = new_document();
    ASSERT_EQ(open_output_file(doc, out.c_str()), 1);
    // With delete_temp set, the same close removes it.
    doc->delete_temp = true;
    close_document_and_temp(doc);
    EXPECT_FALSE(std::filesystem::exists(temp));

    // Puts TMPDIR back, or unsets it if it had no value.
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
