// Document record, scopes, error hook, memory procedures and life cycle.
#include "pdf_document.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objects.h"
#include "win_files.h"

// identifier_digest holds the context as void*, so it is cast back to the OpenSSL type here before
// being freed.
void digest_deleter::operator()(void* ctx) const {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
}

bool report_scope_mismatch(pdf_document* doc, const char* op) {
    // Code 0 marks a scope mismatch in error_report; returning false lets check_scope pass the
    // result straight on.
    report_error(doc, 0, "%s: not allowed in scope %d", op ? op : "?", current_scope(doc));
    return false;
}

void set_scope(pdf_document* doc, int scope) {
    if (!document_ok(doc)) return;
    // Overwrites the top entry without changing the depth.
    doc->scope_stack[doc->scope_depth] = scope;
}

bool push_scope(pdf_document* doc, int scope) {
    if (!document_ok(doc)) return false;
    // scope_stack has four slots and slot 0 is the base, so depth stops at 3; a further push would
    // index past the array.
    if (doc->scope_depth >= 3) {
        report_error(doc, ERROR_RUNTIME, "scope stack full");
        return false;
    }
    // Pre-increment puts the new scope in the next slot and leaves the one below for pop_scope to
    // expose.
    doc->scope_stack[++doc->scope_depth] = scope;
    return true;
}

bool pop_scope(pdf_document* doc) {
    if (!document_ok(doc)) return false;
    // Slot 0 holds the base scope set at construction (SCOPE_OBJECT) and is never popped.
    if (doc->scope_depth <= 0) {
        report_error(doc, ERROR_RUNTIME, "scope stack empty");
        return false;
    }
    // Clears the popped slot, then lowers the depth so the entry below becomes current.
    doc->scope_stack[doc->scope_depth--] = 0;
    return true;
}

void report_error(pdf_document* doc, int code, const char* format, ...) {
    if (!document_ok(doc)) return;
    std::string text;
    if (format) {
        va_list values;
        va_start(values, format);
        va_list again;
        // The first vsnprintf consumes the argument list, so a copy is kept for the second pass
        // that writes the text.
        va_copy(again, values);
        // A null buffer of size 0 only measures: n is the length without the terminator.
        int n = std::vsnprintf(nullptr, 0, format, values);
        va_end(values);
        if (n > 0) {
            // One extra byte holds the terminator vsnprintf writes; it is trimmed off afterwards.
            // When n <= 0 the report is still kept, with empty text.
            text.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(text.data(), text.size(), format, again);
            text.resize(static_cast<size_t>(n));
        }
        va_end(again);
    }
    // The queue is capped at MAX_KEPT_REPORTS by dropping the oldest entry, while reports_made
    // keeps counting every report.
    if (doc->reports.size() >= MAX_KEPT_REPORTS) doc->reports.pop_front();
    doc->reports.push_back({code, std::move(text)});
    ++doc->reports_made;
}

std::string newest_report_since(const pdf_document* doc, uint64_t made_before) {
    if (!document_ok(doc) || doc->reports_made <= made_before) return {};
    const uint64_t made_since = doc->reports_made - made_before;
    // Only reports made after the mark and still kept are searched. With reports_made 70 and
    // made_before 60, kept is 10; with made_before 0, kept is min(70, 64) = 64.
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(made_since, doc->reports.size()));
    for (size_t i = 0; i < kept; ++i) {
        // Index from the back: i = 0 is the newest report.
        const error_report& report = doc->reports[doc->reports.size() - 1 - i];
        if (report.code != ERROR_WARNING) return report.text;
    }
    return {};
}

// Stands in as the error hook when a caller gives none.
void ignore_error(pdf_document*, int, const char*) {}

// Memory procedures ---------------------------------------------------------------------------

void* default_alloc_proc(pdf_document* doc, size_t size, const char* text) {
    // A zero-byte request is reported as a warning only when there is a document, and becomes one
    // byte, so malloc is never asked for zero.
    if (size == 0) {
        if (doc) report_error(doc, ERROR_WARNING, "allocation of 0 bytes (%s)", text ? text : "");
        size = 1;
    }
    void* block = std::malloc(size);
    // Clears the block only for a document. allocate_document passes null for its own record and
    // clears that itself.
    if (block && doc) std::memset(block, 0, size);
    return block;
}

void* zeroed_alloc_proc(pdf_document* doc, size_t size, const char* text) {
    if (size == 0) {
        if (doc) report_error(doc, ERROR_WARNING, "allocation of 0 bytes (%s)", text ? text : "");
        size = 1;
    }
    // Goes through the document's own allocate procedure so the block comes from the heap that
    // free_block returns it to.
    alloc_proc allocate = (doc && doc->allocate) ? doc->allocate : default_alloc_proc;
    void* block = allocate(doc, size, text);
    if (!block) {
        if (doc) report_error(doc, ERROR_MEMORY, "out of memory (%s)", text ? text : "");
        return nullptr;
    }
    // Cleared here whatever the allocate procedure did.
    std::memset(block, 0, size);
    return block;
}

void* default_realloc_proc(pdf_document* doc, void* block, size_t size, const char* text) {
    // A zero size becomes 1, so realloc is never given zero, for which its behaviour is
    // implementation-defined.
    void* grown = std::realloc(block, size ? size : 1);
    if (!grown && doc) report_error(doc, ERROR_MEMORY, "out of memory (%s)", text ? text : "");
    return grown;
}

void default_free_proc(pdf_document* doc, void* block) {
    // A null block is reported as a warning and nothing is freed.
    if (!block) {
        if (doc) report_error(doc, ERROR_WARNING, "freeing nothing");
        return;
    }
    std::free(block);
}

size_t file_write_proc(pdf_document* doc, const void* data, size_t length) {
    if (!document_ok(doc) || !doc->output_file) return 0;
    size_t written = std::fwrite(data, 1, length, doc->output_file);
    // Hand the bytes on now, so that a full disk shows as a short write rather than at close.
    if (written == length && std::fflush(doc->output_file) != 0) written = 0;
    // errno comes from the failing fwrite or fflush; the failure text goes to both the record and
    // last_output_failure.
    if (written != length) set_output_failure(doc, std::strerror(errno));
    return written;
}

// Creation --------------------------------------------------------------------------------------

pdf_document* allocate_document(error_proc error_handler, alloc_proc allocate, realloc_proc reallocate,
                                free_proc free_block, void* opaque) {
    // A null hook becomes ignore_error, so later code can call the hook without checking it.
    if (!error_handler) error_handler = ignore_error;
    if (!allocate || !reallocate || !free_block) {
        // The three come together; a partial set would mix heaps, so the defaults stand in.
        allocate = default_alloc_proc;
        reallocate = default_realloc_proc;
        free_block = default_free_proc;
    }
    // The record comes from the caller's allocate with a null document, since none exists yet.
    void* memory = allocate(nullptr, sizeof(pdf_document), "document");
    if (!memory) {
        // A stack record carries `opaque`, so the hook can reach the caller's context even though
        // no record could be made.
        pdf_document temporary;
        temporary.opaque = opaque;
        error_handler(&temporary, ERROR_MEMORY, "cannot allocate the document record");
        return nullptr;
    }
    std::memset(memory, 0, sizeof(pdf_document));
    // The block is cleared and then constructed in place. delete_document mirrors this with an
    // explicit destructor call and free_block.
    pdf_document* doc = new (memory) pdf_document();
    doc->error_handler = error_handler;
    doc->allocate = allocate;
    doc->allocate_zeroed = zeroed_alloc_proc;
    doc->reallocate = reallocate;
    doc->free_block = free_block;
    doc->opaque = opaque;
    // switches is indexed by character code; 'F' and 'w' start switched on.
    doc->switches[static_cast<uint8_t>('F')] = 1;
    doc->switches[static_cast<uint8_t>('w')] = 1;
    create_output_stream(doc);
    return doc;
}

pdf_document* new_document() {
    // The keyword vocabulary is constant text; nothing to build before the record exists.
    return allocate_document(ignore_error, nullptr, nullptr, nullptr, nullptr);
}

pdf_document* new_document_api() { return new_document(); }

// Opening ---------------------------------------------------------------------------------------

int open_output_file(pdf_document* doc, const char* path) {
    if (!document_ok(doc)) return -1;
    // Opening is allowed only in object scope, that is, while no document is open on this record;
    // otherwise a mismatch and a runtime error are both reported.
    if (!check_scope(doc, SCOPE_OBJECT, "open_output_file") || current_scope(doc) != SCOPE_OBJECT) {
        // A file is already open: it stays open and untouched; the caller finishes it first.
        report_error(doc, ERROR_RUNTIME, "open_output_file: an output is already open");
        return -1;
    }
    FILE* file = nullptr;
    quillon::replacement written;
    quillon::file_lock lock;
    // Clears both the record's failure text and the shared one, so any failure text seen later
    // belongs to this open.
    set_output_failure(doc, "");
    bool to_stdout = false;
    // A null or empty path keeps the output in memory, and "-" sends it to standard output.
    bool in_memory = (path == nullptr || path[0] == '\0');
    if (!in_memory) {
        if (std::strcmp(path, "-") == 0) {
            to_stdout = true;  // binary mode is the only mode here
            file = stdout;
        } else {
            // Another job writing the same file is waited for; the file at the path stays as it
            // is until this one is whole.
            std::string failure;
            if (!lock.acquire(path)) failure = lock.error();
            else file = open_output_path(lock, -1, -1, written, failure);
            if (!file) {
                set_output_failure(doc, failure);
                report_error(doc, ERROR_IO, "cannot open output file %s: %s", path, failure.c_str());
                // Leaves the record in object scope, ready for another attempt.
                set_scope(doc, SCOPE_OBJECT);
                return -1;
            }
        }
    }
    doc->write_mode = WRITE_MODE_NEW;
    // Sets the scope to SCOPE_DOCUMENT; the failure path below resets it.
    init_document_tables(doc);
    if (!doc->output.buffer) {  // no output buffer: nothing could be written
        set_output_failure(doc, "no memory for its output");
        // Standard output is never closed here, and discard drops the file begun beside the
        // target.
        if (file && !to_stdout) std::fclose(file);
        written.discard();
        close_document_tables(doc);
        set_scope(doc, SCOPE_OBJECT);
        return -1;
    }
    if (in_memory) {
        // A null write procedure is what has_unfetched_output and take_back_output read as
        // in-memory output.
        doc->write = nullptr;
        doc->has_path = false;
        doc->path.clear();
        doc->output_file = nullptr;
    } else {
        doc->output_file = file;
        doc->path = to_stdout ? "-" : path;
        // The replacement and the lock move into the record, so they outlive this call until
        // close_output_file or take_back_output deals with them.
        doc->output_replacement = std::move(written);
        doc->output_lock = std::move(lock);
        doc->has_path = true;
        doc->write = file_write_proc;
    }
    // The header is written only after the write target is chosen.
    write_file_header(doc);
    return 1;
}

pdf_document* open_document_file_at_level(const char* path, int level, std::string* failure) {
    pdf_document* doc = new_document_api();
    if (!doc) {
        if (failure) *failure = "no memory for its document";
        return nullptr;
    }
    doc->compatibility_level = level;
    if (open_output_file(doc, path) != 1) {
        // The failure text lives in the record, so it is copied out before the record is deleted.
        if (failure) *failure = doc->output_failure;
        delete_document_api(doc);
        return nullptr;
    }
    return doc;
}

// Level 14, and no failure text is passed back.
pdf_document* open_document_file(const char* path) { return open_document_file_at_level(path, 14); }

void init_document_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    object_tables& objects = doc->objects;
    objects = object_tables{};
    objects.offsets.assign(2048, -1);
    objects.page_ids.assign(512, -1);
    objects.leaves.assign(64, 0);
    objects.existing_offsets.assign(10240, -1);
    objects.existing_generations.assign(10240, -1);
    doc->existing = existing_file_state{};
    reset_info_tables(doc);
    reset_image_tables(doc);
    reset_font_tables(doc);
    doc->page = page_state{};  // transition and duration cleared with it
    doc->page.content_ids.reserve(64);
    reset_outline_tables(doc);
    reset_annotation_tables(doc);
    reset_output_buffer(doc);
    reset_color_tables(doc);
    doc->catalog_id = 0;
    doc->page_mode = 0;
    doc->open_action = 0;
    doc->open_page = 1;
    doc->bookmark_destination = 0;
    doc->viewer_flags = 0;
    doc->base_uri.clear();
    doc->catalog_entries.clear();
    // The MD5 context for the file identifier is started here. If it cannot be started, it is
    // reported as a system error and left null, while the open goes on.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    if (!ctx) report_error(doc, ERROR_SYSTEM, "cannot start the identifier digest");
    doc->identifier_digest.reset(ctx);
    // Document scope is what makes a second open_output_file on this record fail.
    set_scope(doc, SCOPE_DOCUMENT);
}

// Closing ---------------------------------------------------------------------------------------

FILE* open_output_path(const quillon::file_lock& lock, int source, long long copy_length, quillon::replacement& written,
                       std::string& failure) {
    // A negative descriptor means failure, with the reason taken from `written`.
    const int fd = written.create(lock.target(), source, copy_length);
    if (fd < 0) {
        failure = written.error();
        return nullptr;
    }
    // With bytes copied from the source, writing continues after them ("ab"); otherwise the file
    // starts empty ("wb").
    FILE* file = ::fdopen(fd, copy_length >= 0 ? "ab" : "wb");
    if (!file) {
        // The reason is taken before close, which could change errno.
        failure = std::strerror(errno);
        ::close(fd);
        written.discard();
    }
    return file;
}

namespace {
// The engine is used from one thread at a time (a thread-local would keep the plug-in's library
// from being unloaded).
std::string& last_failure() {
    // One failure text shared by all documents, built on first use.
    static std::string text;
    return text;
}
}  // namespace

const std::string& last_output_failure() { return last_failure(); }

void set_output_failure(pdf_document* doc, const std::string& why) {
    if (document_ok(doc)) doc->output_failure = why;
    // Set even for a bad record, so callers holding only return codes can still read it.
    last_failure() = why;
}

bool finish_output_file(pdf_document* doc) {
    // Returns true at once when no replacement is active, as with standard output or in-memory
    // output.
    if (!document_ok(doc) || !doc->output_replacement.active()) return true;
    quillon::replacement& written = doc->output_replacement;
    FILE* file = doc->output_file;
    // Cleared first, so no later close touches this FILE again, whichever step below fails.
    doc->output_file = nullptr;
    bool ok = file != nullptr;
    std::string failure = ok ? "" : "the file is not open";
    // A file that replaces one reaches the disk before its name does: a crash of the system never
    // leaves a torn file where the old one was. A new file has nothing to lose and is not synced
    // (a split of thousands of pages would wait for the disk once a piece).
    const bool replacing = written.replaces_a_file();
    // fflush moves stdio's buffer to the descriptor; fsync runs only when an existing file is
    // replaced.
    if (file && (std::fflush(file) != 0 || (replacing && ::fsync(fileno(file)) != 0))) {
        failure = std::strerror(errno);
        ok = false;
    }
    // The file is always closed, but a close error counts only when nothing failed earlier, so the
    // first reason is the one kept.
    if (file && std::fclose(file) != 0 && ok) {
        failure = std::strerror(errno);
        ok = false;
    }
    // The file is renamed over its path only after it is flushed and closed.
    if (ok && !written.put_in_place(replacing)) {
        failure = written.error();
        ok = false;
    }
    if (!ok) {
        set_output_failure(doc, failure);
        report_error(doc, ERROR_IO, "cannot finish output file %s: %s", doc->path.c_str(), failure.c_str());
        // On failure the file beside the target is discarded, and the target stays as it was.
        written.discard();
    }
    return ok;
}

void close_output_file(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (doc->output_file) {
        // Standard output is flushed but never closed.
        if (doc->path == "-") {
            if (std::fflush(doc->output_file) != 0) report_error(doc, ERROR_IO, "cannot flush standard output");
        } else if (doc->output_replacement.active()) {
            finish_output_file(doc);
        } else if (std::fclose(doc->output_file) != 0) {
            report_error(doc, ERROR_IO, "cannot close output file %s", doc->path.c_str());
        }
    }
    // Whatever happened above, the record is left without output and the lock is released, ready
    // for another open.
    doc->output_file = nullptr;
    doc->output_replacement.discard();
    doc->output_lock.release();
    doc->write = nullptr;
    doc->path.clear();
    doc->has_path = false;
}

void close_document_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // Only file output is closed here; in-memory output leaves its buffer alone.
    if (doc->write) close_output_file(doc);
    doc->existing = existing_file_state{};
    doc->objects = object_tables{};
    doc->page = page_state{};
    doc->identifier_digest.reset();
    reset_info_tables(doc);
    reset_font_tables(doc);
    reset_outline_tables(doc);
    reset_color_tables(doc);
    reset_image_tables(doc);
    reset_annotation_tables(doc);
}

void take_back_output(pdf_document* doc) {
    if (!document_ok(doc)) return;
    output_stream& out = doc->output;
    // Only an in-memory buffer is handed back to free_block; with file output the buffer is kept
    // and just emptied.
    if (out.buffer && !doc->write) {
        doc->free_block(doc, out.buffer);
        out.buffer = nullptr;
        out.capacity = 0;
    }
    out.used = 0;
    if (!doc->output_file) return;
    if (doc->path == "-") {
        // Bytes already sent to standard output cannot be recalled, so this is only reported.
        report_error(doc, ERROR_IO, "standard output keeps the part of the file written to it");
        return;
    }
    // Never put in place: the file at the path is as it was before.
    std::fclose(doc->output_file);
    doc->output_file = nullptr;
    if (!doc->output_replacement.discard()) report_error(doc, ERROR_IO, "%s", doc->output_replacement.error().c_str());
}

bool has_unfetched_output(const pdf_document* doc) {
    if (!document_ok(doc)) return false;
    // True only for in-memory output that holds bytes and has not yet been marked taken.
    return doc->write == nullptr && doc->output.buffer != nullptr && doc->output.used > 0 && !doc->output.taken;
}

void delete_document(pdf_document* doc) {
    if (!document_ok(doc) || !doc->error_handler) return;
    // Deleting while a document is open reports a mismatch, but deletion goes on.
    check_scope(doc, SCOPE_OBJECT, "delete_document");
    int scope = current_scope(doc);
    // In error scope these follow-up reports are skipped.
    if (scope != SCOPE_ERROR && has_unfetched_output(doc))
        report_error(doc, ERROR_RUNTIME, "in-memory output was never taken");
    if (scope != SCOPE_OBJECT) {
        // A file never closed has no trailer: it is taken back rather than left half written.
        if (doc->write && scope != SCOPE_ERROR)
            report_error(doc, ERROR_RUNTIME, "document deleted while open; %s is taken back", doc->path.c_str());
        // Output is taken back in every write mode except WRITE_MODE_SOURCE.
        if (doc->write_mode != WRITE_MODE_SOURCE) take_back_output(doc);
        close_document_tables(doc);
    }
    free_output_stream(doc);
    // The free procedure is copied out because the record is destroyed before the memory is
    // released.
    free_proc free_block = doc->free_block;
    // Cleared before destruction, so document_ok no longer accepts this record.
    doc->magic = 0;
    doc->~pdf_document();
    // A null document is passed, since the record no longer exists.
    free_block(nullptr, doc);
}

void delete_document_api(pdf_document* doc) { delete_document(doc); }

void close_document_and_temp(pdf_document* doc) {
    if (!document_ok(doc)) return;
    close_document(doc);
    // Only records with delete_temp set remove the temporary file, after the document is closed
    // and before the record is deleted.
    if (doc->delete_temp) {
        // The temporary file of a split or merge: "direzo.pdf" in the user's temporary folder.
        DeleteFileA((quillon::temporary_folder() + "direzo.pdf").c_str());
    }
    delete_document_api(doc);
}
