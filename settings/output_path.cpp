/*
 * Judges output paths by their form and, where needed, by the disk, and creates the folders an
 * output path needs. create_folder_chain creates each backslash-ended prefix in turn, drive root
 * first. ClassifyPath applies the same form checks and asks the disk only for a drive-rooted path
 * longer than its root.
 */
#include "output_path.h"

#include <string>

#include "platform/win_files.h"

namespace quillon {

bool drive_rooted(std::string_view path)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return path.size() >= 3 && letter(path[0]) && path[1] == ':' && path[2] == '\\';
}

bool named_like_file(std::string_view path) { return path.size() >= 4 && path[path.size() - 4] == '.'; }

void create_folder_chain(std::string_view path)
{
    if (path.size() < 4 || !drive_rooted(path)) return;
    const std::string full(path);
    const size_t end = named_like_file(full) ? full.find_last_of('\\') : full.size();
    auto create = [&full](size_t prefix_length) { CreateDirectoryA(full.substr(0, prefix_length).c_str(), nullptr); };
    create(3);
    for (size_t i = 3; i < end; ++i)
        if (full[i] == '\\') create(i);
    if (end > 3) create(end);
}

}  // namespace quillon

int ClassifyPath(const char* path)
{
    std::string_view p = path ? std::string_view(path) : std::string_view();
    if (!quillon::drive_rooted(p)) return 0;
    if (p.size() == 3) return 2;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? 2 : 1;
    }
    return quillon::named_like_file(p) ? 1 : 2;
}
