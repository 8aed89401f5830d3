// Where the system's files live, and the drive map between Windows-form paths ("C:\out\a.pdf"),
// which stay the internal form, and the host paths they stand for.
//
// Drive C: is the folder $QUILLON_HOME/C unless QUILLON_DRIVE_C names another folder; any other
// drive is the folder its QUILLON_DRIVE_<letter> names. The host's root "/" is a drive of its own
// in every process (root_drive), so that every host file has a Windows-form path without a
// variable being set. A path that starts with "/" is a host path and passes unchanged. Windows-form paths are text in the ANSI code page and host paths are
// UTF-8: the map converts between them both ways. Names compare as the host's file system
// compares them (with case).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The system's own folder: $QUILLON_HOME, else ~/.local/share/quillon. No trailing '/'.
std::string quillon_home();

// The registry database's folder: $QUILLON_HOME/.registry. No drive maps it or anything in it:
// nothing else in a process may open the database, since closing any descriptor of it drops the
// locks the process's connection holds on it (and file dialogs hide a folder whose name starts
// with a dot).
std::string registry_folder();

// True when the host path `path` is the registry's folder or lies in it, as written ("." and ".."
// resolved) or once symbolic links are resolved.
bool in_registry_folder(std::string_view path);

// The host folder of a drive letter (either case): QUILLON_DRIVE_<LETTER>, else for C: the folder
// $QUILLON_HOME/C, created when missing, and for the root drive "/". Empty for a drive that is not
// mapped or whose folder lies in the registry's folder. No trailing '/'.
std::string drive_root(char letter);

// The letter of the drive that maps the host's root "/": the one whose QUILLON_DRIVE_<letter>
// maps "/" when there is one, else the last letter from Z: down to D: that no QUILLON_DRIVE_<letter>
// names. Every process with the same variables finds the same letter. 0 when no letter is free.
char root_drive();

// The host path of a path in Windows form:
//   "X:\a\b" and "X:a\b"  -> root of X + "/a/b"; "." and ".." are resolved and ".." never climbs
//                            above the drive's root, as on Windows;
//   "\a\b"                -> the same on drive C:;
//   "/a/b"                -> unchanged (already a host path);
//   "a\b"                 -> "a/b" (relative to the working folder).
// Nothing for an unmapped drive, an empty path, a network path ("\\server\share"), bytes the ANSI
// code page does not define, or a path in the registry's folder.
std::optional<std::string> host_path(std::string_view path);

// Why host_path gives nothing for `path`, in words for the user: a drive that no folder maps
// (and how to map it), a network path, bytes the code page does not define, the registry's
// folder. Empty when host_path maps it.
std::string unmapped_reason(std::string_view path);

// The Windows-form path of a host path that lies in a mapped drive's folder ("/home/u/C/out/a.pdf"
// -> "C:\out\a.pdf"; the longest matching root wins). Any other path comes back unchanged, and so
// does one whose names are not UTF-8, hold a character the ANSI code page lacks or hold a
// backslash.
std::string windows_path(std::string_view path);

// Why a host path has no Windows form (windows_path gives it back as it is), said for a person:
// "holds "日", which code page 1252 cannot hold", "holds a backslash", "is not UTF-8", "lies in
// no drive". Empty when it has one, and for a path that is no host path.
std::string no_windows_form_reason(std::string_view path);

}  // namespace quillon
