// Output paths of a batch: the PDF path of each document under the batch settings' output rule,
// and the guards that keep a batch from writing over its own documents or its own results.
// Paths are in Windows form ("C:\docs\a.doc") or, outside the mapped drives, host paths
// ("/home/u/a.doc"); both separators end a folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::panel {

// Batch_SaveMode: where a document's PDF goes.
constexpr int SAVE_MODE_ASK = 1;     // the user is asked (a file for one document, a folder for several)
constexpr int SAVE_MODE_BESIDE = 2;  // beside the document
constexpr int SAVE_MODE_FOLDER = 3;  // into Batch_path

// Batch_SaveExist: what the rendering plug-in does when the output exists (batch mode 3 only).
constexpr int SAVE_EXIST_OVERWRITE = 1;
constexpr int SAVE_EXIST_NUMBER = 2;
constexpr int SAVE_EXIST_APPEND = 3;

// Longest output path the handshake carries: the plug-in reads Batch_SaveFile into 256 bytes
// with its NUL, and a longer value would not reach it at all.
constexpr size_t BATCH_PATH_LIMIT = 255;

// One document of a batch: where its PDF goes and the document itself.
struct batch_job {
    std::string output;    // empty: the document is not printed (no safe output was found)
    std::string document;
    std::string refusal = {};  // why the document is not printed, when that is known (output empty)

    bool operator==(const batch_job&) const = default;
};

// Why a document whose host path holds a '\' is not printed.
constexpr char BACKSLASH_REFUSAL[] = "its path holds a backslash, which a Windows-form path takes for a separator";

// A host path with a '\' in a name: in Windows form (the form the batch hands its documents and
// outputs over in) it would name another file, or one outside its folder, so it is not handed over.
bool host_path_holds_backslash(std::string_view path);

// The job of a document chosen by its host or Windows-form path, its output still to be made:
// the document in Windows form where a drive holds it, or refused (BACKSLASH_REFUSAL) with its
// path as it was given.
batch_job chosen_document(std::string_view path);

// The text after the last separator of `path` (all of it when there is none).
std::string file_name_of(std::string_view path);

// `name` in `folder`: one separator between them ('/' in a host path, '\' otherwise), none added
// when the folder ends in one.
std::string join_folder(std::string_view folder, std::string_view name);

// `path` with ".pdf" as its file name's extension: the extension (from the name's last '.', when
// that is not its first character) is replaced, and a name without one gets ".pdf" added. Dots in
// folder names are never taken for an extension. "C:\a\report.doc" -> "C:\a\report.pdf",
// "C:\a.b\readme" -> "C:\a.b\readme.pdf", "C:\a\R.PDF" -> "C:\a\R.pdf".
std::string pdf_path_of(std::string_view path);

// The output of a document under a rule that needs no question: mode 2 the document path itself,
// mode 3 `folder` (Batch_path) and the document's file name. Any other mode counts as 2.
std::string output_for(int mode, std::string_view folder, std::string_view document);

// What the printer does with a batch output that exists.
enum class printer_naming {
    overwrites,  // it replaces the file
    appends,     // it appends the document to the file (mode 3, SaveExist 3)
    numbers,     // it numbers the name itself: the first free of "name000.pdf", ... (mode 3, SaveExist 2)
};

// The printer's naming under Batch_SaveMode `mode` and Batch_SaveExist `save_exist`: it numbers or
// appends only in mode 3, and overwrites otherwise.
printer_naming printer_naming_of(int mode, int save_exist);

// Keeps a batch's outputs (as the PDF paths they become) apart from its documents and from each
// other. Where the printer numbers the names, it never writes the name handed to it, nor a file
// that exists: the names are left as they are, so that a name is numbered once. Otherwise an
// output that is a document of the batch, or that an earlier document of the batch writes while
// the printer overwrites, becomes the first free numbered name beside it ("report000.pdf",
// "report001.pdf", ...; free: no such file and not used in the batch). When all 1024 numbers are
// taken the output is emptied and the document is not printed.
void keep_outputs_apart(std::vector<batch_job>& jobs, printer_naming naming);

}  // namespace quillon::panel
