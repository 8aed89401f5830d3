/*
 * Builds the dialog templates and window procedures for the Output page, the batch Output page and
 * the modal "Email Settings" dialog. Each page fills its controls from the process's settings
 * record on WM_INITDIALOG. It enables or disables dependent controls on button clicks, and on
 * PSN_APPLY writes the controls back into the same record before calling SaveSettings. Both pages
 * route their messages through page_message and read their mode and path through
 * take_mode_and_path. That step converts a host path, cleans it, creates its folders and
 * classifies it, and on refusal turns the page back to mode 1. The path helpers and the open-file
 * dialog wrapper at the end are also declared for other code.
 */
#include "output_pages.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "control_values.h"
#include "folder_browser.h"
#include "page_rules.h"
#include "platform/codepage.h"
#include "platform/dialogs/win_commctrl.h"
#include "platform/drive_map.h"
#include "platform/win_files.h"
#include "settings/output_path.h"
#include "settings/settings_store.h"
#include "ui_module.h"

using quillon::ui::control_kind;
using quillon::ui::dialog_template;

namespace {

// Shown by take_mode_and_path when the Output page's path is refused on Apply.
constexpr char AUTO_SAVE_REFUSED[] = "The output directory or file is invalid,\nAutoSave will be disabled !";
constexpr char BATCH_FOLDER_REFUSED[] =
    "The output directory or file is invalid,\n'Save to following directory' will be disabled !";
// Neither ':' nor '\' is in this set, so a drive-rooted Windows path keeps its form after
// StripInvalidPathChars; '/' is, so a host path must be converted before it is stripped.
constexpr char INVALID_PATH_CHARS[] = "<>/\"|*?";
// Filter pairs; the literal's own terminating NUL follows the last "\0", giving the empty text
// that ends the list.
constexpr char PROGRAM_FILTER[] = "EXE File(*.exe)\0*.exe\0";
constexpr char PAGE_FONT[] = "Microsoft Sans Serif";

// The Output page's controls that only automatic saving uses.
constexpr int AUTO_SAVE_CONTROLS[] = {output_controls::path_label, output_controls::path,
                                      output_controls::browse_folder, output_controls::exists_overwrite,
                                      output_controls::exists_rename, output_controls::exists_append};

// The numeric id in the pointer form the resource functions take for integer resource names.
LPCWSTR wide_resource(int id) { return reinterpret_cast<LPCWSTR>(std::uintptr_t(id)); }

void enable_item(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

// Takes a control's text into a record field when it fits with its NUL; false, the field
// untouched, when it does not.
bool take_fitting_text(HWND dialog, int id, std::span<char> field) {
    // Refuses when text plus NUL would not fit: with a 256-byte field, 255 characters are taken
    // and 256 are refused.
    if (size_t(GetWindowTextLengthA(GetDlgItem(dialog, id))) >= field.size())
        return false;
    GetDlgItemTextA(dialog, id, field.data(), int(field.size()));
    return true;
}

// The checked one of `count` consecutive radio buttons as 1 to count, or `current` when none is.
int checked_choice(HWND dialog, int first_id, int count, int current) {
    // The ids must be consecutive: with first_id 1046 and count 3, a checked 1047 returns 2.
    for (int i = 0; i < count; ++i)
        if (PageCheck(dialog, first_id + i))
            return i + 1;
    return current;
}

// Checks radio `value` (1 to count) of `count` consecutive ones; other values check none.
void check_choice(HWND dialog, int first_id, int count, int value) {
    // CheckRadioButton checks the one id and unchecks the rest of the range; an out-of-range
    // value, such as 0, leaves every radio as it was.
    if (value >= 1 && value <= count)
        CheckRadioButton(dialog, first_id, first_id + count - 1, first_id + value - 1);
}

// What the two pages share about their output mode: radios for the modes (the first one, mode
// 1, asks), one of which saves under the path of an edit.
struct output_mode_controls {
    int first_mode;                  // the radio of mode 1
    // How many consecutive radio ids, starting at first_mode, make up the modes.
    int mode_count;
    int path_mode;                   // the mode that uses the path
    int path_edit;
    bool folder_only;                // the path must name a folder
    const char* refused;             // the warning for a refused path
    void (*show_asking)(HWND page);  // enables the page's controls as mode 1 wants
};

// A host folder typed ("/home/u/pdf") in the Windows form of its drive ("Z:\home\u\pdf"), when
// it has one that fits the field; any other text stays as typed.
void take_host_folder(std::span<char> field) {
    // Only text beginning with '/' counts as a host path, so "C:\out" and an empty field pass
    // through unchanged.
    if (field[0] != '/')
        return;
    // A conversion that fails leaves the field as typed.
    std::optional<std::string> host = quillon::ansi_to_utf8_exact(field.data());
    std::string windows = host ? quillon::windows_path(*host) : std::string();
    // The mapped path is used only when it is non-empty, no longer begins with '/' (a drive was
    // found), and fits with its NUL, since size() < field.size().
    if (!windows.empty() && windows[0] != '/' && windows.size() < field.size())
        std::memcpy(field.data(), windows.c_str(), windows.size() + 1);
}

// The path edit's text as the automatic output path: a host folder in its Windows form, cleaned
// of characters a path cannot hold, its folders created, then judged. False when it is refused:
// empty, not drive-rooted, a file where a folder is needed, or too long for the field (the field
// then keeps its value).
bool take_output_path(HWND page, int edit_id, std::span<char> field, bool folder_only) {
    // An empty edit is refused, as is one too long for the field; in both cases the stored path is
    // left unchanged.
    if (!take_fitting_text(page, edit_id, field) || field[0] == '\0')
        return false;
    take_host_folder(field);
    // Runs after the host conversion; in the other order, "/home/u" would become "_home_u" and
    // could never be mapped.
    StripInvalidPathChars(field.data());
    // The edit shows the path as it is stored, its invalid characters replaced.
    if (DialogItemText(page, edit_id, int(field.size())) != field.data())
        ShowPageText(page, edit_id, field);
    // Creating the folders before classifying them makes a new folder such as "C:\out\new" exist,
    // so it is judged as a folder (2) rather than by its name.
    CreateDirectoryChain(field.data());
    int kind = IsValidOutputPath(field.data());
    // The batch page needs a folder (2); the Output page accepts a file (1) or a folder (2).
    return folder_only ? kind == 2 : kind != 0;
}

// The mode of the checked radio (unchanged when none is), and in the path's mode the path. A
// refused path turns the mode and the page back to asking and shows the page's warning.
void take_mode_and_path(HWND page, const output_mode_controls& c, int& mode, std::span<char> path) {
    // When no mode radio is checked, the stored mode is kept.
    mode = checked_choice(page, c.first_mode, c.mode_count, mode);
    // Modes that do not use the path leave the stored path as it was.
    if (mode != c.path_mode || take_output_path(page, c.path_edit, path, c.folder_only))
        return;
    // A refused path does not stop Apply; the mode is stored as 1 and the rest of the page is
    // still applied.
    mode = 1;
    CheckRadioButton(page, c.first_mode, c.first_mode + c.mode_count - 1, c.first_mode);
    c.show_asking(page);
    MessageBoxA(page, c.refused, WARNING_CAPTION, MB_OK | MB_ICONEXCLAMATION);
}

// Starts the folder browser at the path edit's text; a chosen path replaces that text.
void browse_folder_for(HWND page, int edit_id) {
    // Text too long for this buffer starts the browser at an empty folder instead.
    char initial[256] = "";
    if (!take_fitting_text(page, edit_id, initial))
        initial[0] = '\0';
    char chosen[256];
    // The edit changes only when BrowseForFolder returns nonzero.
    if (BrowseForFolder(page, nullptr, initial, chosen, sizeof chosen))
        SetDlgItemTextA(page, edit_id, chosen);
}

// ---------------------------------------------------------------- Output page

void enable_auto_save_controls(HWND page, bool enable) {
    for (int id : AUTO_SAVE_CONTROLS)
        enable_item(page, id, enable);
}

void fill_output_page(HWND page) {
    using namespace output_controls;
    const PrinterSettings& s = ProcessSettings();
    // Mode 1 is ask and mode 2 is auto save, matching the two consecutive radios.
    check_choice(page, ask, 2, s.OutputAutoSave);
    // The auto-save controls are enabled for any value other than 1, including 0.
    enable_auto_save_controls(page, s.OutputAutoSave != 1);
    check_choice(page, exists_overwrite, 3, s.OutPutSaveExist);
    ShowPageText(page, path, s.OutputSavePath);
    ShowPageCheck(page, view, s.OutPutView);
    ShowPageCheck(page, send, s.OutPutSend);
    ShowPageCheck(page, execute, s.OutPutExeC);
    // Each dependent control follows its check box, as output_page_command does when the box is
    // clicked.
    enable_item(page, email_settings, s.OutPutSend != 0);
    enable_item(page, program, s.OutPutExeC != 0);
    enable_item(page, browse_program, s.OutPutExeC != 0);
    ShowPageText(page, program, s.OutPutExeCPath);
}

void apply_output_page(HWND page) {
    using namespace output_controls;
    // Built once: mode 1 is ask, there are 2 modes, and mode 2 uses the path edit, which may name
    // a file. The captureless lambda converts to the function pointer that show_asking takes.
    static const output_mode_controls modes{ask, 2, 2, path, false, AUTO_SAVE_REFUSED,
                                            [](HWND p) { enable_auto_save_controls(p, false); }};
    PrinterSettings& s = ProcessSettings();
    // Applied first, so a refused path disables the auto-save controls and warns before the other
    // fields are read.
    take_mode_and_path(page, modes, s.OutputAutoSave, s.OutputSavePath);
    s.OutPutSaveExist = checked_choice(page, exists_overwrite, 3, s.OutPutSaveExist);
    s.OutPutView = PageCheck(page, view);
    s.OutPutSend = PageCheck(page, send);
    s.OutPutExeC = PageCheck(page, execute);
    // A program path too long for the field keeps the previous value, and no warning is shown.
    take_fitting_text(page, program, s.OutPutExeCPath);
    // Saves the whole record, including any Email Settings changes accepted with OK since the last
    // save.
    SaveSettings();
}

void output_page_command(HWND page, int id, WORD code) {
    using namespace output_controls;
    // Only button clicks are handled; page_message has already passed every command to
    // MarkPageChanged.
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case ask:
        enable_auto_save_controls(page, false);
        break;
    case auto_save:
        enable_auto_save_controls(page, true);
        // An empty path gets "C:\" so that Apply has a drive-rooted text to judge.
        if (GetWindowTextLengthA(GetDlgItem(page, path)) == 0)
            SetDlgItemTextA(page, path, "C:\\");
        break;
    case browse_folder:
        browse_folder_for(page, path);
        break;
    case email_settings:
        // Modal; EmailSettingsProc writes to the settings record only when OK is pressed.
        DialogBoxParamW(ModuleInstance, wide_resource(IDD_EMAIL_SETTINGS), page, EmailSettingsProc, 0);
        break;
    case send:
        enable_item(page, email_settings, PageCheck(page, send));
        break;
    case execute:
        enable_item(page, program, PageCheck(page, execute));
        enable_item(page, browse_program, PageCheck(page, execute));
        break;
    case browse_program: {
        char initial[256] = "";
        if (!take_fitting_text(page, program, initial))
            initial[0] = '\0';
        char chosen[256];
        if (BrowseForFile(page, chosen, sizeof chosen, initial, PROGRAM_FILTER, nullptr))
            SetDlgItemTextA(page, program, chosen);
        break;
    }
    }
}

// ---------------------------------------------------------------- batch Output page

void fill_batch_output_page(HWND page) {
    using namespace batch_output_controls;
    const PrinterSettings& s = ProcessSettings();
    // Modes 1 to 3 map to the ask, beside_input and to_folder radios.
    check_choice(page, ask, 3, s.Batch_SaveMode);
    // For mode 0, this enables all five controls; the next two lines then disable the path and its
    // "...", so only the exists radios stay enabled.
    EnableBatchOutputControls(page, s.Batch_SaveMode);
    enable_item(page, path, s.Batch_SaveMode == 3);
    enable_item(page, browse_folder, s.Batch_SaveMode == 3);
    ShowPageText(page, path, s.Batch_path);
    check_choice(page, exists_overwrite, 3, s.Batch_SaveExist);
}

void apply_batch_output_page(HWND page) {
    using namespace batch_output_controls;
    // Three modes, mode 3 uses the path, and the path must be a folder. On refusal, mode 1
    // disables the path and exists controls.
    static const output_mode_controls modes{ask, 3, 3, path, true, BATCH_FOLDER_REFUSED,
                                            [](HWND p) { EnableBatchOutputControls(p, 1); }};
    PrinterSettings& s = ProcessSettings();
    take_mode_and_path(page, modes, s.Batch_SaveMode, s.Batch_path);
    s.Batch_SaveExist = checked_choice(page, exists_overwrite, 3, s.Batch_SaveExist);
    SaveSettings();
}

void batch_output_page_command(HWND page, int id, WORD code) {
    using namespace batch_output_controls;
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case ask:
    case beside_input:
    case to_folder:
        // The radio ids are consecutive, so the id gives the mode: to_folder gives 1172 - 1170 + 1
        // = 3.
        EnableBatchOutputControls(page, id - ask + 1);
        break;
    case browse_folder:
        browse_folder_for(page, path);
        break;
    }
}

// ---------------------------------------------------------------- shared by the pages

// The messages every page answers the same way; `fill`, `apply` and `command` are the page's own.
INT_PTR page_message(HWND page, UINT message, WPARAM wparam, LPARAM lparam, void (*fill)(HWND),
                     void (*apply)(HWND), void (*command)(HWND, int, WORD)) {
    switch (message) {
    case WM_INITDIALOG:
        fill(page);
        return TRUE;
    case WM_COMMAND:
        // Every command reaches MarkPageChanged before the page's own handler, whatever its
        // notification code.
        MarkPageChanged(page, wparam, lparam);
        command(page, LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    case WM_NOTIFY:
        // Only Apply is handled; other notifications return FALSE and get the default handling.
        if (NotificationCode(lparam) != PSN_APPLY)
            return FALSE;
        apply(page);
        return AnswerNotification(page, PSNRET_NOERROR);
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Help and context-menu requests are reported as handled and do nothing.
        return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------- templates

dialog_template output_page_template() {
    using namespace output_controls;
    // WS_GROUP on each first radio separates the mode radios (1044, 1045) from the exists radios
    // (1046 to 1048). Each set's ids must stay consecutive for checked_choice and check_choice.
    return {IDD_OUTPUT, "Output", 322, 198, PAGE_FONT, 8, WS_CHILD, {
        {IDC_STATIC, control_kind::group_box, "Output mode", 7, 7, 308, 84},
        {ask, control_kind::radio_button, "&Ask", 16, 21, 60, 10, WS_GROUP | WS_TABSTOP},
        {auto_save, control_kind::radio_button, "A&uto save", 84, 21, 70, 10},
        {path_label, control_kind::static_text, "Output path(file):", 16, 41, 66, 8},
        {path, control_kind::edit, "", 84, 39, 196, 12, ES_AUTOHSCROLL},
        {browse_folder, control_kind::push_button, "...", 284, 39, 22, 12},
        {exists_overwrite, control_kind::radio_button, "&Overwrite", 16, 66, 60, 10, WS_GROUP | WS_TABSTOP},
        {exists_rename, control_kind::radio_button, "&Rename", 84, 66, 60, 10},
        {exists_append, control_kind::radio_button, "A&ppend", 152, 66, 60, 10},
        {IDC_STATIC, control_kind::group_box, "After output ready", 7, 98, 308, 78},
        {view, control_kind::check_box, "&View file", 16, 113, 80, 10, WS_GROUP | WS_TABSTOP},
        {send, control_kind::check_box, "&Send file", 16, 133, 60, 10},
        {email_settings, control_kind::push_button, "E&mail Settings", 100, 131, 70, 14},
        {execute, control_kind::check_box, "&Execute command", 16, 156, 82, 10},
        {program, control_kind::edit, "", 100, 155, 180, 12, ES_AUTOHSCROLL},
        {browse_program, control_kind::push_button, "...", 284, 155, 22, 12},
    }};
}

dialog_template email_settings_template() {
    using namespace email_controls;
    // Single-line edits that scroll horizontally instead of stopping at the control's width.
    constexpr DWORD line = ES_AUTOHSCROLL;
    // ES_WANTRETURN on the message edit makes Enter add a line there instead of pressing the
    // default OK button.
    return {IDD_EMAIL_SETTINGS, "Email Settings", 327, 248, PAGE_FONT, 8, WS_POPUP | WS_CAPTION, {
        {IDC_STATIC, control_kind::static_text, "To:", 7, 10, 36, 8},
        {to, control_kind::edit, "", 45, 8, 275, 12, line},
        {IDC_STATIC, control_kind::static_text, "Cc:", 7, 28, 36, 8},
        {cc, control_kind::edit, "", 45, 26, 275, 12, line},
        {IDC_STATIC, control_kind::static_text, "Bcc:", 7, 46, 36, 8},
        {bcc, control_kind::edit, "", 45, 44, 275, 12, line},
        {IDC_STATIC, control_kind::static_text, "Subject:", 7, 64, 36, 8},
        {subject, control_kind::edit, "", 45, 62, 275, 12, line},
        {IDC_STATIC, control_kind::static_text, "Message:", 7, 82, 36, 8},
        {message, control_kind::edit, "", 7, 93, 313, 128,
         ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL},
        {IDOK, control_kind::default_push_button, "OK", 213, 227, 50, 14},
        {IDCANCEL, control_kind::push_button, "Cancel", 270, 227, 50, 14},
    }};
}

// The mode radios (1170 to 1172) and the exists radios (1173 to 1175) are consecutive; WS_GROUP on
// the path edit ends the mode radio group.
dialog_template batch_output_page_template() {
    using namespace batch_output_controls;
    return {IDD_BATCH_OUTPUT, "Output", 322, 198, PAGE_FONT, 8, WS_CHILD, {
        {IDC_STATIC, control_kind::group_box, "Output mode", 7, 7, 308, 104},
        {ask, control_kind::radio_button, "Ask", 16, 21, 150, 10, WS_GROUP | WS_TABSTOP},
        {beside_input, control_kind::radio_button, "Save as input directory", 16, 37, 150, 10},
        {to_folder, control_kind::radio_button, "Save to following directory", 16, 53, 150, 10},
        {path, control_kind::edit, "", 28, 68, 252, 12, ES_AUTOHSCROLL | WS_GROUP},
        {browse_folder, control_kind::push_button, "...", 284, 68, 22, 12},
        {exists_overwrite, control_kind::radio_button, "&Overwrite", 28, 90, 60, 10, WS_GROUP | WS_TABSTOP},
        {exists_rename, control_kind::radio_button, "&Rename", 96, 90, 60, 10},
        {exists_append, control_kind::radio_button, "A&ppend", 164, 90, 60, 10},
    }};
}

}  // namespace

// ---------------------------------------------------------------- procedures

INT_PTR OutputPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    // The page's fill, apply and command handlers plug into the shared message handling.
    return page_message(page, message, wparam, lparam, fill_output_page, apply_output_page, output_page_command);
}

INT_PTR BatchOutputPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    return page_message(page, message, wparam, lparam, fill_batch_output_page, apply_batch_output_page,
                        batch_output_page_command);
}

// Fills the edits from the record on init and copies them back only on OK; Cancel closes the
// dialog and leaves the record unchanged.
INT_PTR EmailSettingsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    using namespace email_controls;
    PrinterSettings& s = ProcessSettings();
    switch (message) {
    case WM_INITDIALOG:
        ShowPageText(dialog, to, s.EmailTo);
        ShowPageText(dialog, cc, s.EmailCc);
        ShowPageText(dialog, bcc, s.EmailBcc);
        ShowPageText(dialog, subject, s.EmailSubject);
        ShowPageText(dialog, email_controls::message, s.EmailMessage);
        return TRUE;
    case WM_COMMAND:
        // Only the id word of wparam is compared, so the notification code of OK or Cancel does
        // not matter.
        if (LOWORD(wparam) == IDOK) {
            CopyDialogItemText(dialog, to, s.EmailTo);
            CopyDialogItemText(dialog, cc, s.EmailCc);
            CopyDialogItemText(dialog, bcc, s.EmailBcc);
            CopyDialogItemText(dialog, subject, s.EmailSubject);
            CopyDialogItemText(dialog, email_controls::message, s.EmailMessage);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        // Other commands return FALSE for default handling.
        return FALSE;
    }
    return FALSE;
}

// ---------------------------------------------------------------- path rules

int IsValidOutputPath(const char* path) { return ClassifyPath(path); }

// A null path is ignored; otherwise the text is changed in place, with the same length.
void StripInvalidPathChars(char* path) {
    if (!path)
        return;
    for (char* c = path; *c; ++c)
        if (std::strchr(INVALID_PATH_CHARS, *c))
            *c = '_';
}

void CreateDirectoryChain(const char* path) {
    if (!path)
        return;
    // Works on a copy so the caller's text is left as passed; the folders are created under the
    // cleaned name.
    std::string cleaned = path;
    StripInvalidPathChars(cleaned.data());
    quillon::create_folder_chain(cleaned);
}

void EnableBatchOutputControls(HWND page, int mode) {
    using namespace batch_output_controls;
    // Mode 3, and any value other than 1 or 2 such as 0, enables the controls.
    bool enable = mode != 1 && mode != 2;
    for (int id : {path, browse_folder, exists_overwrite, exists_rename, exists_append})
        enable_item(page, id, enable);
}

int BrowseForFile(HWND owner, char* out, size_t out_size, const char* initial, const char* filter,
                  const char* default_extension) {
    if (!out)
        return 0;
    // An initial path that does not fit this MAX_PATH buffer with its NUL starts the dialog with
    // no name.
    char file[MAX_PATH] = "";
    if (initial && std::strlen(initial) < sizeof file)
        std::strcpy(file, initial);  // a longer initial path starts the dialog with no name
    OPENFILENAMEA ofn{};
    // Uses the structure size of the older OPENFILENAME layout, without the newer trailing fields.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = default_extension;
    // On cancel or failure, 0 is returned and `out` is left untouched.
    if (!GetOpenFileNameA(&ofn))
        return 0;
    size_t length = strnlen(file, sizeof file);
    // The chosen path must fit with its NUL: a 255-character path fits a 256-byte `out`, and a
    // 256-character path does not.
    if (length >= out_size)
        return 0;
    std::memcpy(out, file, length + 1);
    return 1;
}

// Adds the three templates in order: the Output page, the email dialog, then the batch page.
void AddOutputPageResources(quillon::ui::resource_table& table) {
    table.dialogs.push_back(output_page_template());
    table.dialogs.push_back(email_settings_template());
    table.dialogs.push_back(batch_output_page_template());
}
