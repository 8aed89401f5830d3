// quillon-config: shows and sets the printer's settings (the registry key the plug-ins read) from
// the command line, by the names of their registry values.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "settings_store.h"

namespace {

const char usage[] =
    "usage: quillon-config [NAME | NAME=VALUE]...\n"
    "Shows the printer's settings, or those named, and sets NAME=VALUE ones (numbers in decimal\n"
    "or 0x hexadecimal; texts as given). Names are the registry value names, e.g. OutputSavePath,\n"
    "SecurityUsePDF, InfoTitle; any letter case.\n"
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
        std::printf("%s=%s\n", v.name, v.text(s).data());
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
    std::span<char> buffer = v.text(s);
    if (text.size() >= buffer.size()) {
        std::fprintf(stderr, "quillon-config: %s holds at most %zu characters\n", v.name, buffer.size() - 1);
        return false;
    }
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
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
