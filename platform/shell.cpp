#include "shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive_map.h"
#include "process_launch.h"
#include "win_error.h"

namespace {

constexpr ULONG_PTR SHELL_STARTED = 42;

struct shell_request {
    std::string file;        // as given
    std::string parameters;  // as given
    std::string directory;   // host path, or empty
};

bool is_url(std::string_view file)
{
    // A scheme of two characters or more, so that "C:\..." stays a path.
    size_t colon = file.find(':');
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(file[0])))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool is_directory(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Whether a file is a program the system can start: executable, and a binary or a script. A
// document with its executable bit (every file on vfat, ntfs and smb mounts) is not one.
bool is_program(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
    return got == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// The host path of a file given to a verb, made absolute: the program may start in another
// working folder. Nothing for an unmapped drive.
std::optional<std::string> absolute_host_path(const std::string& file)
{
    std::optional<std::string> host = quillon::host_path(file);
    if (!host || (*host)[0] == '/') return host;
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(*host, error);
    if (error) return std::nullopt;
    return full.lexically_normal().string();
}

// Splits a command line as Windows programs do: blanks separate arguments, double quotes group
// them, 2n back-slashes before a quote give n back-slashes and a quote mark, 2n + 1 give n and a
// literal quote; other back-slashes are literal.
std::vector<std::string> split_command_line(std::string_view line)
{
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_argument) args.push_back(current);
            current.clear();
            in_argument = false;
            ++i;
            continue;
        }
        in_argument = true;
        if (c == '\\') {
            size_t count = 0;
            while (i < line.size() && line[i] == '\\') ++count, ++i;
            if (i < line.size() && line[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else {
            current += c;
        }
        ++i;
    }
    if (in_argument) args.push_back(current);
    return args;
}

// Starts argv without waiting; ERROR_SUCCESS or why not.
DWORD start(const std::vector<std::string>& argv, const std::string& directory, DWORD missing_error)
{
    if (quillon::launch_program(argv, directory, false) == 0) return ERROR_SUCCESS;
    return errno == ENOENT ? missing_error : ERROR_ACCESS_DENIED;
}

DWORD open_verb(const shell_request& request)
{
    if (is_url(request.file)) return start({"xdg-open", request.file}, request.directory, ERROR_NO_ASSOCIATION);
    std::optional<std::string> host = absolute_host_path(request.file);
    if (!host) return ERROR_PATH_NOT_FOUND;
    std::string program;
    if (exists(*host)) {
        if (is_program(*host)) program = *host;
    } else if (request.file.find_first_of("\\/:") == std::string::npos) {
        program = quillon::find_program(request.file);  // a bare program name, as the shell searches
        if (program.empty()) return ERROR_FILE_NOT_FOUND;
    } else {
        return ERROR_FILE_NOT_FOUND;
    }
    if (program.empty()) return start({"xdg-open", *host}, request.directory, ERROR_NO_ASSOCIATION);
    std::vector<std::string> argv{program};
    for (std::string& arg : split_command_line(request.parameters)) argv.push_back(std::move(arg));
    return start(argv, request.directory, ERROR_FILE_NOT_FOUND);
}

// quillon-print beside the running program, or $QUILLON_PRINT_PROGRAM.
std::string print_program()
{
    const char* chosen = std::getenv("QUILLON_PRINT_PROGRAM");
    if (chosen && *chosen) return chosen;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / "quillon-print").string();
}

DWORD print_verb(const shell_request& request)
{
    std::vector<std::string> argv;
    DWORD error = quillon::print_verb_argv(request.file.c_str(), argv);
    return error == ERROR_SUCCESS ? start(argv, request.directory, ERROR_NO_ASSOCIATION) : error;
}

struct shell_verb {
    const char* name;
    DWORD (*run)(const shell_request&);
};

const shell_verb VERBS[] = {
    {"open", open_verb},
    {"print", print_verb},
};

bool same_verb(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

DWORD shell_execute(LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory)
{
    if (!file || !*file) return ERROR_FILE_NOT_FOUND;
    shell_request request{file, parameters ? parameters : "", ""};
    if (directory && *directory) {
        std::optional<std::string> host = quillon::host_path(directory);
        if (!host || !is_directory(*host)) return ERROR_PATH_NOT_FOUND;
        request.directory = *host;
    }
    std::string_view name = (verb && *verb) ? verb : "open";
    for (const shell_verb& known : VERBS) {
        if (same_verb(name, known.name)) return known.run(request);
    }
    return ERROR_NO_ASSOCIATION;
}

// The ShellExecuteA result of an outcome (also setting the last error on failure).
HINSTANCE result_code(DWORD error)
{
    if (error == ERROR_SUCCESS) return reinterpret_cast<HINSTANCE>(SHELL_STARTED);
    SetLastError(error);
    ULONG_PTR code = error == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC
                     : error == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF
                     : error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF
                                                     : SE_ERR_ACCESSDENIED;
    return reinterpret_cast<HINSTANCE>(code);
}

}  // namespace

DWORD quillon::print_verb_argv(LPCSTR file, std::vector<std::string>& argv)
{
    argv.clear();
    if (!file || !*file) return ERROR_FILE_NOT_FOUND;
    std::optional<std::string> host = absolute_host_path(file);
    if (!host) return ERROR_PATH_NOT_FOUND;
    if (!exists(*host) || is_directory(*host)) return ERROR_FILE_NOT_FOUND;
    std::string program = print_program();
    if (program.empty() || quillon::find_program(program).empty()) return ERROR_NO_ASSOCIATION;
    argv = {program, *host};
    return ERROR_SUCCESS;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT)
{
    return result_code(shell_execute(verb, file, parameters, directory));
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = shell_execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory);
    info->hInstApp = result_code(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}
