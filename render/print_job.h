// The print job: one printed job becomes one PDF file and one printed page one PDF page. At
// StartDoc the output file is chosen (batch path, automatic name or save dialog, with the
// overwrite-or-append question) and the document opened with its information, encryption and
// viewer options; pages get their size, scale, bookmark and watermarks; at EndDoc the document is
// closed, the batch control panel released and the actions after output started.
#pragma once

#include <string>

#include "commands/document_handles.h"
#include "output_path.h"
#include "platform/devmode.h"
#include "platform/dialogs/win_user.h"
#include "platform/driver_objects.h"
#include "platform/output_files.h"
#include "settings_store.h"
#include "text_capture.h"

struct pdf_document;

// Bytes of a path buffer (the text and its NUL).
constexpr int OUTPUT_PATH_SIZE = 260;

// The job's state: process-wide, one job at a time.
struct PrintJobState {
    document_handle DocumentHandle = 0;  // the job's document, 0 when none
    pdf_document* Document = nullptr;    // the record of that handle; drawing does nothing without it
    char OutputPath[OUTPUT_PATH_SIZE] = "";  // full path (Windows form) of the job's PDF file
    int JobPageCount = 0;                // pages begun in this job
    int PageWidth = 0;                   // size of the current page, points
    int PageHeight = 0;
    double DeviceScale = 1.0;            // PDF points per device unit of the current page
    LONG PageDeviceWidth = 0;            // width of the current page's drawing surface, device units (0 none)
    POINTL BandOrigin{0, 0};             // origin of the current band, device units
    LinkRunState LinkRun;                // the link detector's run and text buffer (new documents only)
    std::string WrittenPath;             // host path of the last PDF file a job completed ("" none)
    std::string FailedPath;              // host path of a PDF file the last job could not open or write ("" none)
    std::string FailedReason;            // why FailedPath could not be opened ("" not known)
    std::string NoFileReason;            // why the last job chose no file at all: "the save was cancelled" ("" none)
    quillon::file_lock OutputLock;       // the lock of the job's output file, held from its choice until it is closed (it holds a numbered name taken)
    std::string Problems;                // what the job could not do that did not stop it (a watermark it
                                         // could not draw), a line each, each said once ("" none)
    bool BatchJob = false;               // the job is the running batch's: its program carries the batch's token
};

PrintJobState& JobState();

// Notes a problem of the job that does not stop it (a line of Problems), unless it was noted
// before in this job: a watermark that fails on every page is said once.
void NoteJobProblem(const std::string& problem);

// Dialog 103, asked when the chosen file exists: overwrite it (1) or append to it (2); 0 cancel.
constexpr int IDD_SAVE_AS = 103;
constexpr int IDC_OVERWRITE = 1006;
constexpr int IDC_APPEND = 1007;

// The module's resources (dialog 103), registered under ModuleInstance before the dialog runs.
void RegisterModuleResources();

// Chooses the output file and opens the document: TRUE when the job has an output file. The job
// is a batch's only when its program carries the token of the batch that runs now (see
// settings/batch_handshake.h): it then goes to Batch_SaveFile. A job carrying the token of a batch
// that is gone has no output file (FailedReason says why); any other job is the user's.
BOOL BeginPdfJob(const char* document_name);
// Closes the document, then releases the batch control panel (a batch's job) or starts the actions
// after output (the user's).
void EndPdfJob();
// Gives the job up (the job was aborted): nothing is written, the file it would have replaced or
// appended to stays as it was; a batch's control panel is released.
void AbandonPdfJob();
// Begins a page of `width` x `height` points drawn at `dpi` device units per inch.
void BeginPdfPage(int width, int height, int dpi);
void EndPdfPage();

// The page size in points from a public DEVMODE (paper in tenths of a millimetre, turned by the
// orientation). A DEVMODE without a paper size gives A4.
void DevmodePageSize(const DEVMODEW* dm, int* width, int* height);

// PDF points per device unit on a page: 72 / dpi, shrunk so that the margins fit and scaled by
// PageScale. Never negative and never a division by 0 (a dpi of 0 counts as 300, a page without
// room inside its margins gives 0).
double PageDeviceScale(const PrinterSettings& settings, int width, int height, int dpi);

// The output path for a document name: 1 when a path was made or chosen, 0 when the user
// cancelled or the path would not fit in `path`.
int ChooseOutputFile(const PrinterSettings& settings, const char* document_name, char (&path)[OUTPUT_PATH_SIZE]);
// TRUE when the path names an existing entry.
BOOL FileExists(const char* path);
// The procedure of dialog 103.
INT_PTR OverwritePromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The text of page `page`'s bookmark as BookMarkSel asks ("" for none): the number alone, with
// the output file's name, or with its whole path.
std::string PageBookmarkText(const PrinterSettings& settings, const char* output_path, int page);
// The page bookmark of the page just begun, as BookMark and BookMarkSel ask.
void AddPageBookmark(const PrinterSettings& settings, const char* output_path, int page_count);

namespace quillon {
// Test reset: forgets the job (documents still open are closed without output).
void reset_print_job();
}  // namespace quillon
