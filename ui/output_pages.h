// The Output page, the batch Output page and the "Email Settings" dialog: where the rendering
// plug-in puts the PDF and what it does afterwards, with the path rules both pages apply.
#pragma once

#include <cstddef>

#include "pages.h"  // IDD_OUTPUT, IDD_BATCH_OUTPUT and the two page procedures
#include "platform/dialogs/dialog_template.h"

// The modal dialog the Output page opens.
constexpr int IDD_EMAIL_SETTINGS = 121;  // "Email Settings"

// Controls of the Output page.
namespace output_controls {
constexpr int ask = 1044;             // radio: ask for a file name for each job
constexpr int auto_save = 1045;       // radio: save automatically to the path
constexpr int path_label = 1112;
constexpr int path = 1036;            // edit: folder or file of the automatic save
constexpr int browse_folder = 1035;   // "...": the folder browser for `path`
constexpr int exists_overwrite = 1046;  // radios: what to do when the file exists
constexpr int exists_rename = 1047;
constexpr int exists_append = 1048;
constexpr int view = 1039;            // check boxes: the actions after output
constexpr int send = 1050;
constexpr int email_settings = 1037;  // opens the "Email Settings" dialog
constexpr int execute = 1051;
constexpr int program = 1052;         // edit: the program to run
constexpr int browse_program = 1060;  // "...": the file dialog for `program`
}  // namespace output_controls

// Controls of the "Email Settings" dialog (and IDOK, IDCANCEL).
namespace email_controls {
constexpr int to = 1107;
constexpr int cc = 1108;
constexpr int bcc = 1109;
constexpr int subject = 1110;
constexpr int message = 1111;  // the body, several lines
}  // namespace email_controls

// Controls of the batch Output page.
namespace batch_output_controls {
constexpr int ask = 1170;            // radios: the batch output mode 1, 2, 3
constexpr int beside_input = 1171;
constexpr int to_folder = 1172;
constexpr int path = 1120;           // edit: the folder of mode 3
constexpr int browse_folder = 1035;  // "...": the folder browser for `path`
constexpr int exists_overwrite = 1173;  // radios: what to do when the file exists
constexpr int exists_rename = 1174;
constexpr int exists_append = 1175;
}  // namespace batch_output_controls

// The procedure of the "Email Settings" dialog. It and the two pages (OutputPageProc,
// BatchOutputPageProc) show and change the process's settings record (ProcessSettings); the pages
// save it whole on Apply.
INT_PTR EmailSettingsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// What a path names: 0 not usable (it does not begin with a drive letter, ':' and '\'), 1 a file,
// 2 a folder. An existing entry is judged by what it is, a missing one by its name (a three-letter
// extension makes it a file).
int IsValidOutputPath(const char* path);

// Replaces each of < > / " | * ? in `path` with '_'.
void StripInvalidPathChars(char* path);

// Creates every missing folder of a drive-rooted path (for a path that names a file, the folders
// of its folder). Failures are ignored.
void CreateDirectoryChain(const char* path);

// Enables the batch page's path edit, its "..." and the three exists radios only for a mode
// other than 1 and 2.
void EnableBatchOutputControls(HWND page, int mode);

// The open-file dialog over `filter` (pairs ended by an empty text), starting at `initial`. 1 when
// a file was chosen whose path fits `out` (NUL included): the path is copied there. 0 when the
// dialog was cancelled or failed, or the path does not fit; `out` is then untouched.
int BrowseForFile(HWND owner, char* out, size_t out_size, const char* initial, const char* filter,
                  const char* default_extension);

// Adds the templates of the two pages and the dialog to the module's resources.
void AddOutputPageResources(quillon::ui::resource_table& table);
