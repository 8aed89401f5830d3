// The shell's ShellExecuteA and ShellExecuteExA: a verb and a file become a host program started
// with an argument vector (process_launch.h), never a shell command line.
//
//   "open" (also the default verb): a URL ("mailto:...", "http://...") or a document is handed to
//       xdg-open; a program (an executable file, or a bare name found in $PATH) is started with
//       the parameters split into its arguments as a Windows command line is split.
//   "print": the document is handed to quillon-print, found beside the running program (the
//       folder of /proc/self/exe) unless $QUILLON_PRINT_PROGRAM names it.
// Windows-form paths go through the drive map. The call does not wait for the program.
#pragma once

#include <string>
#include <vector>

#include "win_types.h"

// Show commands, shared with the window calls (win_user.h): declared once, whichever comes first.
#ifndef QUILLON_SHELL_SHOW_COMMANDS
#define QUILLON_SHELL_SHOW_COMMANDS
constexpr INT SW_SHOWNORMAL = 1;
constexpr INT SW_MINIMIZE = 6;
#endif

// Results of ShellExecuteA at or below 32 are failures.
constexpr ULONG_PTR SE_ERR_FNF = 2;            // the file does not exist
constexpr ULONG_PTR SE_ERR_PNF = 3;            // the folder or drive does not exist
constexpr ULONG_PTR SE_ERR_ACCESSDENIED = 5;   // the program could not be started
constexpr ULONG_PTR SE_ERR_NOASSOC = 31;       // no program for this verb (unknown verb, tool missing)

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

// Mask bits of SHELLEXECUTEINFOA; accepted, and change nothing here (no error box is ever shown,
// no console is ever made).
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x400;
constexpr ULONG SEE_MASK_NO_CONSOLE = 0x8000;

struct SHELLEXECUTEINFOA {
    DWORD cbSize;           // sizeof(SHELLEXECUTEINFOA)
    ULONG fMask;            // SEE_MASK_*
    HWND hwnd;              // owner window (not used)
    LPCSTR lpVerb;          // "open", "print", or null for the default verb
    LPCSTR lpFile;          // document, program or URL
    LPCSTR lpParameters;    // a program's command-line arguments, or null
    LPCSTR lpDirectory;     // working folder, or null
    INT nShow;              // SW_* (not used)
    HINSTANCE hInstApp;     // out: the result ShellExecuteA would give
};

// Performs `verb` on `file`. A value above 32 when the program was started; otherwise an SE_ERR_
// code, with the last error set (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_NO_ASSOCIATION).
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

// The same with a record; TRUE when the program was started. FALSE with ERROR_INVALID_PARAMETER
// for a null record or a cbSize other than sizeof(SHELLEXECUTEINFOA).
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);

namespace quillon {

// The program start the "print" verb makes for `file`: the print program and the document's
// absolute host path, in `argv`. ERROR_SUCCESS, or the error the verb fails with (argv empty).
// For a caller that starts and watches the print program itself.
DWORD print_verb_argv(LPCSTR file, std::vector<std::string>& argv);

}  // namespace quillon
