// quillon-config: shows and sets the printer's settings (the registry key the plug-ins read) from
// the command line, by the names of their registry values.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output_path.h"
#include "platform/codepage.h"
#include "platform/drive_map.h"
#include "settings_store.h"

namespace {

const char usage[] =
    "usage: quillon-config [NAME | NAME=VALUE]...\n"
    "Shows the printer's settings, or those named, and sets NAME=VALUE ones (numbers in decimal\n"
    "or 0x hexadecimal; texts in UTF-8, kept in the ANSI code page, so a character it lacks is\n"
    "refused). Names are the registry value names, e.g. OutputSavePath, SecurityUsePDF,\n"
    "InfoTitle; any letter case. OutputSavePath takes a Windows-form folder or file such as\n"
    "C:\\out (or a host folder inside a mapped drive), and its folders are created.\n"
    "  --help   this text\n";

bool same_name(const char* a, const std::string& b)
{
    if (std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const SettingsValue* find_value(const std::string& name)
{
    for (const SettingsValue& v : SettingsValueTable())
        if ((v.kind == SETTING_DWORD || v.kind == SETTING_TEXT) && same_name(v.name, name)) return &v;
    return nullptr;
}

void show(const SettingsValue& v, PrinterSettings& s)
{
    if (v.kind == SETTING_DWORD)
        std::printf("%s=%d\n", v.name, s.*v.number);
    else
        std::printf("%s=%s\n", v.name, quillon::ansi_to_utf8(v.text(s).data()).c_str());
}

// A text given in UTF-8 (the terminal's) as the settings hold it, in the ANSI code page; false
// with a message when it is no UTF-8 or holds a character the code page lacks.
bool settings_text(const SettingsValue& v, const std::string& utf8, std::string& ansi)
{
    std::optional<std::string> converted = quillon::utf8_to_ansi(utf8);
    if (!converted) {
        if (quillon::is_utf8(utf8))
            std::fprintf(stderr, "quillon-config: %s: \"%s\" holds a character that code page %u cannot hold\n",
                         v.name, utf8.c_str(), GetACP());
        else
            std::fprintf(stderr, "quillon-config: %s takes UTF-8 text\n", v.name);
        return false;
    }
    ansi = *converted;
    return true;
}

// An automatic output path as the Output page takes it: a Windows-form path (a host path inside a
// mapped drive becomes one) without the characters no path holds. False with a message when it
// is refused.
bool output_save_path(const SettingsValue& v, const std::string& given, std::string& path)
{
    if (!given.empty() && given[0] == '/') {
        path = quillon::windows_path(given);
        if (path[0] == '/') {
            std::fprintf(stderr,
                         "quillon-config: %s takes a Windows-form path such as C:\\out; %s lies in no drive "
                         "(QUILLON_DRIVE_<letter>=FOLDER maps one)\n",
                         v.name, given.c_str());
            return false;
        }
    } else if (!settings_text(v, given, path)) {
        return false;
    }
    if (path.find_first_of("<>/\"|*?") != std::string::npos || ClassifyPath(path.c_str()) == 0) {
        std::fprintf(stderr, "quillon-config: %s takes a folder or file such as C:\\out, not \"%s\"\n", v.name,
                     given.c_str());
        return false;
    }
    return true;
}

// Creates the folders of an automatic output path, as the Output page's OK does; false with a
// message when its folder cannot be made.
bool make_output_folder(const SettingsValue& v, const std::string& path)
{
    quillon::create_folder_chain(path);
    const std::string folder = quillon::named_like_file(path) ? path.substr(0, path.find_last_of('\\')) : path;
    const std::optional<std::string> host = quillon::host_path(folder);
    std::error_code error;
    if (!host || !std::filesystem::is_directory(*host, error)) {
        std::fprintf(stderr, "quillon-config: %s: the folder %s cannot be made\n", v.name,
                     host.value_or(folder).c_str());
        return false;
    }
    return true;
}

// Sets the value from its text; false with a message when it does not fit the value's kind.
bool assign(const SettingsValue& v, PrinterSettings& s, const std::string& text)
{
    if (v.kind == SETTING_DWORD) {
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end || errno || n < INT32_MIN || n > UINT32_MAX) {
            std::fprintf(stderr, "quillon-config: %s takes a number, not \"%s\"\n", v.name, text.c_str());
            return false;
        }
        s.*v.number = static_cast<int>(static_cast<std::uint32_t>(n));
        return true;
    }
    std::string stored;
    const bool save_path = &v.text(s)[0] == s.OutputSavePath;
    if (save_path ? !output_save_path(v, text, stored) : !settings_text(v, text, stored)) return false;
    std::span<char> buffer = v.text(s);
    if (stored.size() >= buffer.size()) {
        std::fprintf(stderr, "quillon-config: %s holds at most %zu characters\n", v.name, buffer.size() - 1);
        return false;
    }
    if (save_path && !make_output_folder(v, stored)) return false;
    std::memcpy(buffer.data(), stored.c_str(), stored.size() + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    PrinterSettings settings;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (!LoadSettings(settings)) {
        std::fprintf(stderr, "quillon-config: %s\n", SettingsFailure().c_str());
        return 1;
    }
    // Only the values named are written: other processes may set the rest meanwhile.
    std::vector<const SettingsValue*> changed;
    std::vector<const SettingsValue*> shown;
    for (const std::string& a : args) {
        size_t equals = a.find('=');
        std::string name = a.substr(0, equals);
        const SettingsValue* v = find_value(name);
        if (!v) {
            std::fprintf(stderr, "quillon-config: no setting named \"%s\"\n%s", name.c_str(), usage);
            return 2;
        }
        if (equals == std::string::npos) {
            shown.push_back(v);
            continue;
        }
        if (!assign(*v, settings, a.substr(equals + 1))) return 2;
        changed.push_back(v);
    }
    if (!changed.empty() && !SaveSettingValues(settings, changed)) {
        std::fprintf(stderr, "quillon-config: the settings could not be saved in %s\n",
                     quillon::registry_failure().c_str());
        return 1;
    }
    if (args.empty()) {
        for (const SettingsValue& v : SettingsValueTable())
            if (v.kind == SETTING_DWORD || v.kind == SETTING_TEXT) show(v, settings);
    }
    for (const SettingsValue* v : shown) show(*v, settings);
    return 0;
}
