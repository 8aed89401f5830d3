// The rule both plug-ins judge an output path of the settings by: drive-rooted or not, a file or
// a folder.
#pragma once

#include <string_view>

namespace quillon {

// The path begins with a drive letter, ':' and '\'.
bool drive_rooted(std::string_view path);

// The path's fourth character from the end is '.' (a three-letter extension): it names a file.
bool named_like_file(std::string_view path);

// Creates every missing folder of a drive-rooted path (for a path that names a file, the folders
// of its folder), as the settings pages do before they judge an output path. Failures are
// ignored; they show when the folder is used.
void create_folder_chain(std::string_view path);

}  // namespace quillon

// What a path names: 0 not usable (null, empty, or not drive-rooted), 1 a file, 2 a folder. A
// drive root is a folder without looking at the disk; an existing entry is judged by what it is,
// a missing one by its name.
int ClassifyPath(const char* path);
