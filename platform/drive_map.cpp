#include "drive_map.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "codepage.h"

namespace quillon {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Drops the trailing '/' of a folder (not of "/" itself).
std::string without_trailing_slash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Creates a folder and its parents; failures show later, when a file in it is touched.
void make_folders(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

// Joins the components of `rest` (either separator) to `root`, resolving "." and ".." without
// climbing above the root.
std::string join_within(const std::string& root, std::string_view rest)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = root;
    for (std::string_view part : parts) {
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
    }
    return out;
}

// True when the host path `path` lies in `folder` or is it (compared as written, "." and ".."
// resolved; a relative path from the working folder).
bool written_within(std::string_view path, const std::string& within)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return false;
    std::string host = without_trailing_slash(full.lexically_normal().string());
    std::string folder = without_trailing_slash(std::filesystem::path(within).lexically_normal().string());
    return host == folder || (host.size() > folder.size() && host.compare(0, folder.size(), folder) == 0 &&
                              host[folder.size()] == '/');
}

// The registry's folder as written: what the drive map checks.
bool written_in_registry_folder(std::string_view path) { return written_within(path, registry_folder()); }

// host_path of a Windows-form path given in UTF-8.
std::optional<std::string> host_path_of_utf8(std::string_view path)
{
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return std::nullopt;
    std::string root;
    std::string_view rest;
    if (has_drive(path)) {
        root = drive_root(path[0]);
        rest = path.substr(2);
    } else if (is_separator(path[0])) {
        root = drive_root('C');
        rest = path;
    } else {
        std::string relative(path);
        for (char& c : relative)
            if (c == '\\') c = '/';
        return relative;
    }
    if (root.empty()) return std::nullopt;
    return join_within(root, rest);
}

}  // namespace

std::string registry_folder() { return quillon_home() + "/.registry"; }

bool in_registry_folder(std::string_view path)
{
    if (written_in_registry_folder(path)) return true;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) return false;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(registry_folder(), error);
    return !error && written_within(real.string(), folder.string());
}

std::string quillon_home()
{
    const char* home = std::getenv("QUILLON_HOME");
    if (home && *home) return without_trailing_slash(home);
    const char* user = std::getenv("HOME");
    std::string base = (user && *user) ? without_trailing_slash(user) : std::string();
    return base + "/.local/share/quillon";
}

namespace {

// The folder QUILLON_DRIVE_<letter> names (letter in upper case), as given; empty when it is unset.
std::string variable_root(char upper)
{
    const std::string name = std::string("QUILLON_DRIVE_") + upper;
    const char* mapped = std::getenv(name.c_str());
    return mapped && *mapped ? std::string(mapped) : std::string();
}

bool names_host_root(const std::string& folder)
{
    return !folder.empty() && without_trailing_slash(std::filesystem::path(folder).lexically_normal().string()) == "/";
}

}  // namespace

char root_drive()
{
    // A variable that maps "/" wins (the first letter, as windows_path takes it).
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (names_host_root(variable_root(letter))) return letter;
    for (char letter = 'Z'; letter >= 'D'; --letter)
        if (variable_root(letter).empty()) return letter;
    return 0;
}

namespace {

// drive_root for an upper-case letter, the root drive's letter given.
std::string root_of(char upper, char root_letter)
{
    const std::string mapped = variable_root(upper);
    if (!mapped.empty()) return written_in_registry_folder(mapped) ? std::string() : without_trailing_slash(mapped);
    if (upper == 'C') {
        std::string root = quillon_home() + "/C";
        make_folders(root);
        return root;
    }
    return upper == root_letter ? std::string("/") : std::string();
}

}  // namespace

std::string drive_root(char letter)
{
    if (!std::isalpha(static_cast<unsigned char>(letter))) return {};
    return root_of(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), root_drive());
}

namespace {

// The host path a path stands for, wherever it lies (see host_path).
std::optional<std::string> mapped_path(std::string_view path)
{
    if (path.empty()) return std::nullopt;
    if (path[0] == '/') return std::string(path);
    // Split on characters, not bytes: in a double-byte code page a trail byte may be 0x5C.
    std::optional<std::string> utf8 = ansi_to_utf8_exact(path);
    if (!utf8) return std::nullopt;
    return host_path_of_utf8(*utf8);
}

}  // namespace

std::optional<std::string> host_path(std::string_view path)
{
    std::optional<std::string> host = mapped_path(path);
    if (host && written_in_registry_folder(*host)) return std::nullopt;
    return host;
}

std::string unmapped_reason(std::string_view path)
{
    if (host_path(path)) return {};
    if (path.empty()) return "no path";
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return "a network path names no folder here";
    if (!ansi_to_utf8_exact(path)) return "the path holds bytes the ANSI code page does not define";
    const char letter = has_drive(path) ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))) : 'C';
    if ((has_drive(path) || is_separator(path[0])) && drive_root(letter).empty()) {
        const std::string variable = std::string("QUILLON_DRIVE_") + letter;
        const char* mapped = std::getenv(variable.c_str());
        if (!mapped || !*mapped)
            return std::string("the drive ") + letter + ": is not mapped to a folder (map it with " + variable + "=FOLDER)";
    }
    return "it lies in the registry's folder, which no drive maps";
}

std::string windows_path(std::string_view path)
{
    if (path.empty() || path[0] != '/') return std::string(path);
    std::string host = std::filesystem::path(path).lexically_normal().string();
    host = without_trailing_slash(host);
    char best_letter = 0;
    size_t best_length = 0;
    const char root_letter = root_drive();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = root_of(letter, root_letter);
        if (root.empty()) continue;
        root = without_trailing_slash(std::filesystem::path(root).lexically_normal().string());
        bool inside = host == root ||
                      (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                       (host[root.size()] == '/' || root == "/"));
        if (inside && root.size() > best_length) {
            best_letter = letter;
            best_length = root.size();
        }
    }
    if (!best_letter) return std::string(path);
    std::string rest;
    size_t from = best_length;
    while (from < host.size() && host[from] == '/') ++from;
    // A name holding a backslash has no Windows form: there it would part two names.
    if (host.find('\\', from) != std::string::npos) return std::string(path);
    for (size_t i = from; i < host.size(); ++i) rest += host[i] == '/' ? '\\' : host[i];
    // A name the code page cannot hold has no Windows form.
    std::optional<std::string> ansi = utf8_to_ansi(rest);
    if (!ansi) return std::string(path);
    return std::string(1, best_letter) + ":\\" + *ansi;
}

std::string no_windows_form_reason(std::string_view path)
{
    if (path.empty() || path[0] != '/' || windows_path(path)[0] != '/') return {};
    if (!is_utf8(path)) return "is not UTF-8";
    if (const std::string lacking = first_character_lacking(path); !lacking.empty())
        return "holds \"" + lacking + "\", which code page " + std::to_string(GetACP()) + " cannot hold";
    if (path.find('\\') != std::string_view::npos) return "holds a backslash, which a Windows-form path takes for a separator";
    return "lies in no drive, and every letter from D: to Z: maps a folder of its own (QUILLON_DRIVE_<letter>)";
}

}  // namespace quillon
