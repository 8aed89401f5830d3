#include "print_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "after_output.h"
#include "batch_handshake.h"
#include "commands/document_commands.h"
#include "commands/existing_file.h"
#include "info.h"
#include "outlines.h"
#include "pdf_document.h"
#include "platform/codepage.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/win_commdlg.h"
#include "platform/drive_map.h"
#include "platform/win_files.h"
#include "plugin_frame.h"
#include "text_strings.h"
#include "watermarks.h"

namespace {

// Characters a file name cannot hold, each replaced by '_'.
constexpr char ILLEGAL_NAME_CHARACTERS[] = "<>/\\:\"|*?";

// Candidates tried when the automatic name is numbered ("000" to "1023").
constexpr int NAME_NUMBERS = 1024;

const quillon::ui::resource_table& module_resources()
{
    using quillon::ui::control_kind;
    static const quillon::ui::resource_table table{
        {
            {IDD_SAVE_AS, "Save as", 186, 62, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, {
                {IDOK, control_kind::default_push_button, "OK", 129, 7, 50, 14, WS_TABSTOP},
                {IDCANCEL, control_kind::push_button, "Cancel", 129, 25, 50, 14, WS_TABSTOP},
                {IDC_OVERWRITE, control_kind::radio_button, "Overwrite", 16, 17, 90, 10, WS_GROUP | WS_TABSTOP},
                {IDC_APPEND, control_kind::radio_button, "Append", 16, 33, 90, 10},
                {IDC_STATIC, control_kind::group_box, "", 7, 3, 110, 52},
            }},
        },
        {},
        {},
    };
    return table;
}

// The text of a settings buffer up to its NUL (never past its end).
template <size_t N>
std::string_view text_of(const char (&buffer)[N])
{
    return std::string_view(buffer, strnlen(buffer, N));
}

// A text of the settings or the job (ANSI code page) as the PDF text string readers show as the
// same characters.
std::string pdf_text_string(std::string_view ansi)
{
    return text_string_from_utf16(quillon::utf16_from_utf8(quillon::ansi_to_utf8(ansi)));
}

// Copies `text` with its NUL into `path`: false (path untouched) when it does not fit.
bool copy_path(std::string_view text, char (&path)[OUTPUT_PATH_SIZE])
{
    if (text.size() >= OUTPUT_PATH_SIZE) return false;
    std::memcpy(path, text.data(), text.size());
    path[text.size()] = '\0';
    return true;
}

// The host path of the job's output file (its Windows form when no drive maps it).
std::string output_host_path(const PrintJobState& job)
{
    return quillon::host_path(job.OutputPath).value_or(job.OutputPath);
}

// A path without its final ".xxx" extension (the whole path when it has none).
std::string_view without_extension(std::string_view path)
{
    if (quillon::named_like_file(path)) path.remove_suffix(4);
    return path;
}

std::string numbered(std::string_view stem, int number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(stem) + digits + ".pdf";
}

// What a search found is a file of 0 bytes.
bool empty_file(const WIN32_FIND_DATAA& found)
{
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.nFileSizeHigh == 0 && found.nFileSizeLow == 0;
}

// The job lets go of its output file: a numbered name it took and wrote nothing into is free
// again (the file layer removes the empty file it made).
void release_output(PrintJobState& job) { job.OutputLock.release(); }

// `stem` followed by the first number from 000 to 1023 whose name is free. The name is taken for
// this job at once: created empty under its lock, which the job keeps; a name that is locked by
// another job, taken, or cannot be taken (another user's file or link stands there, or at its
// lock's name) is passed over. An empty file nobody holds the lock of was taken by a job that
// ended before it wrote: its number is free again. A folder that cannot be written gives the
// first name, whose open then fails and says why. When every number is taken, nothing: the job
// says so.
std::optional<std::string> first_free_numbered(std::string_view stem)
{
    PrintJobState& job = JobState();
    release_output(job);
    for (int i = 0; i < NAME_NUMBERS; ++i) {
        std::string candidate = numbered(stem, i);
        std::optional<std::string> host = quillon::host_path(candidate);
        if (!host) return candidate;  // an unmapped drive: the open fails later and says so
        if (!job.OutputLock.try_acquire(*host)) {
            if (job.OutputLock.failure() != quillon::file_failure::place) continue;
            return candidate;  // no folder to lock in: the open fails later
        }
        const int claimed = job.OutputLock.claim_name();
        if (claimed > 0) return candidate;
        const bool place = job.OutputLock.failure() == quillon::file_failure::place;
        job.OutputLock.release();
        if (claimed < 0 && place) return candidate;
    }
    const std::string last = numbered(stem, NAME_NUMBERS - 1);
    const std::string_view base = std::string_view(last).substr(last.rfind('\\') + 1);
    job.FailedPath = quillon::host_path(last).value_or(last);
    job.FailedReason = "every numbered name from " + std::string(base.substr(0, base.size() - 8)) + "000.pdf to " +
                       std::string(base) + " is taken";
    return std::nullopt;
}

// An automatic name that does not fit the path buffer: the job says which file and why it cannot be
// written (0, no file chosen).
int too_long(const std::string& name)
{
    PrintJobState& job = JobState();
    job.FailedPath = quillon::host_path(name).value_or(name);
    job.FailedReason = "the path is longer than " + std::to_string(OUTPUT_PATH_SIZE - 1) + " characters";
    return 0;
}

// Copies a numbered name taken by first_free_numbered into `path`; false (the name let go) when
// there is none or it does not fit.
bool copy_numbered(const std::optional<std::string>& name, char (&path)[OUTPUT_PATH_SIZE])
{
    if (name && copy_path(*name, path)) return true;
    release_output(JobState());
    return false;
}

// The base name of the document name for the output file: the part after its last folder
// separator ('\' or '/'), its three-letter extension cut, its leading dots taken off (a name of
// ".." or a hidden one names no folder and hides no file), every illegal character replaced;
// "document" when nothing is left. Looked at on characters: the trail byte of a double-byte
// character may be a '\' or a '|'.
std::string output_base_name(const char* document_name)
{
    const std::string whole = document_name && *document_name ? document_name : "output.pdf";
    const UINT code_page = GetACP();
    size_t start = 0;  // where the part after the last separator begins
    for (size_t at = 0; at < whole.size();) {
        const size_t n = quillon::character_bytes(code_page, whole.c_str() + at);
        at += n;
        if (n == 1 && (whole[at - 1] == '\\' || whole[at - 1] == '/')) start = at;
    }
    std::string name(without_extension(whole.substr(start)));
    name.erase(0, name.find_first_not_of('.'));
    std::string base;
    for (size_t at = 0; at < name.size();) {
        const size_t n = quillon::character_bytes(code_page, name.c_str() + at);
        if (n == 1 && std::strchr(ILLEGAL_NAME_CHARACTERS, name[at]))
            base += '_';
        else
            base.append(name, at, n);
        at += n;
    }
    return base.empty() ? "document" : base;
}

// The folder path with a '\' at its end.
std::string folder_prefix(std::string_view folder)
{
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    return prefix;
}

int choose_with_dialog(const std::string& base_name, char (&path)[OUTPUT_PATH_SIZE])
{
    char file[OUTPUT_PATH_SIZE] = "";
    char title[OUTPUT_PATH_SIZE] = "";
    std::snprintf(file, sizeof file, "%s", base_name.c_str());
    OPENFILENAMEA ofn{};
    ofn.lStructSize = 88;
    ofn.hwndOwner = nullptr;
    ofn.hInstance = ModuleInstance;
    ofn.lpstrFilter = "PDF File (*.pdf)\0*.pdf\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = "pdf";
    if (!GetSaveFileNameA(&ofn)) {
        JobState().NoFileReason = CommDlgExtendedError() == 0 ? "the save was cancelled" : "the save dialog could not be shown";
        return 0;
    }
    return copy_path(std::string_view(file, strnlen(file, sizeof file)), path) ? 1 : 0;
}

// The batch output path from Batch_SaveFile: false when it is no full path (a drive, ':' and '\')
// or a numbered name would not fit.
bool batch_output_path(const PrinterSettings& settings, char (&path)[OUTPUT_PATH_SIZE])
{
    std::string_view file = text_of(settings.Batch_SaveFile);
    if (ClassifyPath(std::string(file).c_str()) == 0) return false;
    if (settings.Batch_SaveMode == 3 && settings.Batch_SaveExist == 2)
        return copy_numbered(first_free_numbered(without_extension(file)), path);
    return copy_path(file, path);
}

enum class open_road { create, append_or_create, none };

// What BeginPdfJob does with an interactive job's file.
open_road interactive_road(const PrinterSettings& settings, const char* path)
{
    if (settings.OutputAutoSave == 1 && FileExists(path)) {
        RegisterModuleResources();
        INT_PTR answer = DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(IDD_SAVE_AS), nullptr, OverwritePromptProc, 0);
        if (answer == 1) return open_road::create;
        if (answer == 2) return open_road::append_or_create;
        JobState().NoFileReason = answer == 0 ? "the save was cancelled"
                                              : "the question whether to replace the file could not be shown";
        return open_road::none;
    }
    return settings.OutPutSaveExist == 3 ? open_road::append_or_create : open_road::create;
}

int viewer_word(const PrinterSettings& s)
{
    int v = 0;
    switch (s.ViewerView) {
        case 1: v = 0x1; break;
        case 2: v = 0x2; break;
        case 3: v = 0x4; break;
        case 4: v = 0x8; break;
    }
    if (s.ViewerZoomTo == 1) v += 0x80;
    if (s.ViewerZoomTo == 2) v += 0x40;
    if (s.ViewerHToolBar) v += 0x1000;
    if (s.ViewerHWindowUI) v += 0x4000;
    if (s.ViewerHMenuBar) v += 0x2000;
    return v;
}

// The engine opens files by host path; the job keeps the Windows form. Empty for an unmapped drive
// (the open then fails).
std::string engine_path(const char* path) { return quillon::host_path(path).value_or(""); }

// A new document with its information, encryption, viewer options and link-text buffer. A failed
// open leaves the job without a document (its pages then fail).
void create_document(PrintJobState& job, const PrinterSettings& s)
{
    job.DocumentHandle = open_new_document(engine_path(job.OutputPath).c_str(), s.InfoCompatible + 1);
    if (job.DocumentHandle == 0) {
        job.FailedReason = last_output_failure();
        return;
    }
    job.Document = document_from_handle(job.DocumentHandle);
    // The information as the settings' characters, not their code page's bytes (an empty text
    // leaves its entry out).
    const std::pair<const char*, std::string_view> information[] = {
        {"Title", text_of(s.InfoTitle)},       {"Subject", text_of(s.InfoSubject)}, {"Author", text_of(s.InfoAuthor)},
        {"Keywords", text_of(s.InfoKeywords)}, {"Creator", text_of(s.InfoCreator)},
    };
    for (const auto& [key, text] : information) {
        if (text.empty()) continue;
        const std::string value = pdf_text_string(text);
        set_info_entry_len(job.Document, key, value.data(), value.size());
    }
    if (s.SecurityUsePDF) {
        int key_bits = s.SecurityKeyLength == 1 ? 40 : 128;
        int permissions = (s.SecurityPerPrinting ? 1 : 0) | (s.SecurityPerContent ? 2 : 0) |
                          (s.SecurityPerChanging ? 4 : 0);
        set_document_option(job.DocumentHandle, OPTION_SECURITY, key_bits, permissions, s.SecurityOwnerPassword,
                            s.SecurityUserPassword);
    }
    set_document_option(job.DocumentHandle, OPTION_VIEWER, viewer_word(s), 0, nullptr, nullptr);
    job.LinkRun = LinkRunState{};
    job.LinkRun.LinkText.reset(new (std::nothrow) char[LINK_TEXT_SIZE]());
}

// A file stands at `path` and holds something (a missing or empty file holds no document).
bool holds_data(const char* path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return !empty_file(found);
}

// An existing file is appended to (no information, encryption, viewer options or link detection);
// a missing or empty one (a full disk's, a name taken and never written) is created. False when
// the existing file cannot be opened for appending.
bool append_or_create(PrintJobState& job, const PrinterSettings& s)
{
    if (!holds_data(job.OutputPath)) {
        create_document(job, s);
        return true;
    }
    int code = EXISTING_FAILED;
    job.DocumentHandle = open_document_for_append(engine_path(job.OutputPath).c_str(), &code);
    if (job.DocumentHandle == 0) {
        job.FailedReason = existing_failure_text(code);
        return false;
    }
    job.Document = document_from_handle(job.DocumentHandle);
    return true;
}

}  // namespace

PrintJobState& JobState()
{
    static PrintJobState state;
    return state;
}

void NoteJobProblem(const std::string& problem)
{
    std::string line = problem;
    std::replace(line.begin(), line.end(), '\n', ' ');  // one problem, one line
    std::string& problems = JobState().Problems;
    if (line.empty() || ("\n" + problems + "\n").find("\n" + line + "\n") != std::string::npos) return;
    if (!problems.empty()) problems += '\n';
    problems += line;
}

void RegisterModuleResources() { quillon::ui::register_resources(ModuleInstance, &module_resources()); }

void quillon::reset_print_job()
{
    PrintJobState& job = JobState();
    if (job.DocumentHandle) close_document_handle(job.DocumentHandle);
    release_output(job);
    job = PrintJobState{};
}

// ---------------------------------------------------------------- the output file

BOOL FileExists(const char* path)
{
    if (!path || !*path) return FALSE;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(search);
    return TRUE;
}

int ChooseOutputFile(const PrinterSettings& settings, const char* document_name, char (&path)[OUTPUT_PATH_SIZE])
{
    std::string base = output_base_name(document_name);
    if (settings.OutputAutoSave != 2) return choose_with_dialog(base, path);

    std::string_view save_path = text_of(settings.OutputSavePath);
    int kind = ClassifyPath(std::string(save_path).c_str());
    if (settings.OutPutSaveExist == 2) {
        std::string stem = kind == 1 ? std::string(without_extension(save_path)) : folder_prefix(save_path) + base;
        const std::optional<std::string> name = first_free_numbered(stem);
        if (!name) return 0;
        return copy_numbered(name, path) ? 1 : too_long(*name);
    }
    const std::string name = kind == 1 ? std::string(save_path) : folder_prefix(save_path) + base + ".pdf";
    return copy_path(name, path) ? 1 : too_long(name);
}

INT_PTR OverwritePromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG: CheckDlgButton(dialog, IDC_OVERWRITE, BST_CHECKED); return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                EndDialog(dialog, IsDlgButtonChecked(dialog, IDC_OVERWRITE) == BST_CHECKED ? 1 : 2);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
    }
}

// ---------------------------------------------------------------- the job

BOOL BeginPdfJob(const char* document_name)
{
    PrintJobState& job = JobState();
    // A document the last job left open (no EndDoc came) is finished first, not lost.
    if (job.DocumentHandle != 0) {
        job.LinkRun.LinkText.reset();
        close_document_handle(job.DocumentHandle);
    }
    job.Document = nullptr;
    job.DocumentHandle = 0;
    job.JobPageCount = 0;
    job.WrittenPath.clear();
    job.FailedPath.clear();
    job.FailedReason.clear();
    job.NoFileReason.clear();
    job.Problems.clear();
    job.BatchJob = false;
    release_output(job);
    // Settings that could not be read are the defaults: a job with them would go where the user
    // did not say, unencrypted where encryption is on. No job without the settings.
    if (!SettingsFailure().empty()) return FALSE;
    const PrinterSettings& s = ProcessSettings();
    // Only the program a running batch started is the batch's; whatever Batch_flag says, every
    // other print is the user's. A gone batch's program writes nothing: its output is no longer
    // the batch's to write, and the user's output was never its.
    const quillon::job_owner owner = quillon::OwnerOfJob();
    if (owner == quillon::job_owner::ended_batch) {
        job.FailedReason = quillon::ENDED_BATCH_TEXT;
        return FALSE;
    }
    job.BatchJob = owner == quillon::job_owner::batch;

    char path[OUTPUT_PATH_SIZE] = "";
    open_road road;
    if (job.BatchJob) {
        if (!batch_output_path(s, path)) return FALSE;
        // The batch takes the name chosen here (a numbered one, say) from the registry.
        quillon::WriteBatchOutputFile(path);
        road = s.Batch_SaveMode == 3 && s.Batch_SaveExist == 3 ? open_road::append_or_create : open_road::create;
    } else {
        if (!ChooseOutputFile(s, document_name, path)) return FALSE;
        road = interactive_road(s, path);
        if (road == open_road::none) return FALSE;
    }
    std::memcpy(job.OutputPath, path, sizeof path);
    // The file is the job's alone from here until it is closed: whether it exists and what it
    // holds is settled under its lock.
    const std::optional<std::string> host = quillon::host_path(job.OutputPath);
    const bool locked = host && (job.OutputLock.held() || job.OutputLock.acquire(*host));
    bool go_on = true;
    if (!locked) {
        go_on = road != open_road::append_or_create;
        // Why the file cannot be written: another job writing it, what stands at its name, its
        // folder, or a drive no folder maps.
        job.FailedReason = host ? job.OutputLock.error() : quillon::unmapped_reason(job.OutputPath);
    }
    else if (road == open_road::append_or_create)
        go_on = append_or_create(job, s);
    else
        create_document(job, s);
    // A file that cannot be created leaves the job going on without a document; one that cannot
    // be appended to ends it. Either way the host is told.
    if (job.DocumentHandle == 0) job.FailedPath = output_host_path(job);
    return go_on ? TRUE : FALSE;
}

void EndPdfJob()
{
    PrintJobState& job = JobState();
    const PrinterSettings& s = ProcessSettings();
    if (job.DocumentHandle == 0) {
        release_output(job);
        if (job.BatchJob) ClearBatchPrintStart();
        return;
    }
    job.LinkRun.LinkText.reset();
    int written = close_document_handle(job.DocumentHandle);
    job.DocumentHandle = 0;
    job.Document = nullptr;
    release_output(job);
    const std::string host = output_host_path(job);
    job.WrittenPath = written == 1 ? host : "";
    job.FailedPath = written == 1 ? "" : host;
    if (written != 1) job.FailedReason = last_output_failure();
    // Only now is the file whole: the control panel takes 0 as "finished".
    if (job.BatchJob) {
        ClearBatchPrintStart();
        return;
    }
    if (written != 1) return;
    if (s.OutPutView) ViewPdfFile(job.OutputPath);
    if (s.OutPutExeC && s.OutPutExeCPath[0]) RunProgram(s.OutPutExeCPath);
    if (s.OutPutSend) {
        if (s.EmailTo[0])
            SendPdfByMail(s.EmailTo, s.EmailCc, s.EmailBcc, s.EmailSubject, s.EmailMessage, job.OutputPath);
        else
            RequestSupportMail();
    }
}

void AbandonPdfJob()
{
    PrintJobState& job = JobState();
    job.LinkRun.LinkText.reset();
    if (job.DocumentHandle != 0) discard_document_handle(job.DocumentHandle);
    job.DocumentHandle = 0;
    job.Document = nullptr;
    job.WrittenPath.clear();
    release_output(job);
    if (job.BatchJob) ClearBatchPrintStart();
}

// ---------------------------------------------------------------- pages

void DevmodePageSize(const DEVMODEW* dm, int* width, int* height)
{
    // A4 when the DEVMODE names no paper size.
    int paper_width = 2100, paper_length = 2970;
    if (dm && dm->dmPaperWidth > 0 && dm->dmPaperLength > 0) {
        paper_width = dm->dmPaperWidth;
        paper_length = dm->dmPaperLength;
    }
    int across = static_cast<int>((paper_width / 10) * 2.8346457f + 0.5f);
    int down = static_cast<int>((paper_length / 10) * 2.8346457f + 0.5f);
    bool portrait = !dm || dm->dmOrientation == DMORIENT_PORTRAIT;
    *width = portrait ? across : down;
    *height = portrait ? down : across;
}

double PageDeviceScale(const PrinterSettings& s, int width, int height, int dpi)
{
    double dots = dpi > 0 ? dpi : 300;
    // In double precision: margins near the integer limits must not wrap.
    double across = width > 0 ? (double(width) - s.PageMarginL - s.PageMarginR) / width : 1.0;
    float down = height > 0 ? static_cast<float>((double(height) - s.PageMarginT - s.PageMarginB) / height) : 1.0f;
    double fit = across < down ? across : down;
    return 72.0 / dots * std::max(fit, 0.0) * std::max(s.PageScale, 0) * 0.01;
}

std::string PageBookmarkText(const PrinterSettings& settings, const char* output_path, int page)
{
    const char* path = output_path ? output_path : "";
    // The file's name after the last separator (a file saved outside the drives has a host path),
    // looked for on characters: the trail byte of a double-byte character may be a '\'.
    const UINT code_page = GetACP();
    const char* name = path;
    for (const char* p = path; *p; p += quillon::character_bytes(code_page, p))
        if (*p == '\\' || *p == '/') name = p + 1;
    const std::string number = std::to_string(page);
    std::string text;
    switch (settings.BookMarkSel) {
        case 1: text = "page " + number; break;
        case 2: text = std::string(name) + " (page " + number + ")"; break;
        case 3: text = std::string(path) + " (page " + number + ")"; break;
        default: return "";
    }
    // At most 255 bytes, cut between characters.
    size_t kept = 0;
    while (kept < text.size()) {
        const size_t next = kept + quillon::character_bytes(code_page, text.c_str() + kept);
        if (next > static_cast<size_t>(PENDING_BOOKMARK_MAX)) break;
        kept = next;
    }
    text.resize(kept);
    return text;
}

void AddPageBookmark(const PrinterSettings& settings, const char* output_path, int page_count)
{
    (void)page_count;  // the command layer counts the pages of the whole file
    const PrintJobState& job = JobState();
    // Bookmarks go into new files only: an appended document keeps the outline it has.
    if (!settings.BookMark || job.DocumentHandle == 0 || !job.Document || job.Document->write_mode != WRITE_MODE_NEW)
        return;
    int n = get_document_option(job.DocumentHandle, QUERY_PAGE_COUNT, 0, 0, nullptr, nullptr);
    std::string text = PageBookmarkText(settings, output_path, n);
    if (text.empty()) return;
    // The title as the text's characters, which the command layer's 8-bit bookmark cannot carry.
    const std::string title = pdf_text_string(text);
    add_bookmark_len(job.Document, title.data(), title.size(), 0, 1);
}

void BeginPdfPage(int width, int height, int dpi)
{
    PrintJobState& job = JobState();
    if (job.DocumentHandle == 0) return;
    const PrinterSettings& s = ProcessSettings();
    job.JobPageCount += 1;
    job.PageWidth = width;
    job.PageHeight = height;
    job.DeviceScale = PageDeviceScale(s, width, height, dpi);
    // The paper's width at the resolution, until the page's surface says what it is.
    const double device_width = std::max(width, 0) * (dpi > 0 ? double(dpi) : 300.0) / 72.0;
    job.PageDeviceWidth = static_cast<LONG>(std::min(std::round(device_width), double(INT32_MAX)));
    set_document_option(job.DocumentHandle, OPTION_PAGE, width, height, nullptr, nullptr);
    if (s.ImageZOrder == 1) DrawImageWatermark(s);
    AddPageBookmark(s, job.OutputPath, job.JobPageCount);
}

void EndPdfPage()
{
    PrintJobState& job = JobState();
    if (job.DocumentHandle == 0) return;
    const PrinterSettings& s = ProcessSettings();
    FinishLinkLine();  // a link of the page's last line stays on the page
    if (s.ImageZOrder == 0) DrawImageWatermark(s);
    DrawTextWatermark(s);
    set_document_option(job.DocumentHandle, OPTION_PAGE, 0, 0, nullptr, nullptr);
}
