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

    bool operator==(const batch_job&) const = default;
};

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

// Keeps a batch's outputs (as the PDF paths they become) apart from its documents and from each
// other: an output that is the document itself, or that an earlier document of the batch writes
// while the printer overwrites (`printer_overwrites`), becomes the first free numbered name beside
// it ("report000.pdf", "report001.pdf", ...; free: no such file and not used in the batch). When
// all 1024 numbers are taken the output is emptied and the document is not printed.
void keep_outputs_apart(std::vector<batch_job>& jobs, bool printer_overwrites);

// Whether the printer overwrites an existing output in this batch: always, except in mode 3 with
// numbered names or appending.
bool printer_overwrites(int mode, int save_exist);

}  // namespace quillon::panel
