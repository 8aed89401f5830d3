// quillon-config: shows and sets the printer's settings (the registry key the plug-ins read) from
// the command line, by the names of their registry values, taking only what the settings pages
// would store.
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
#include "paper_forms.h"
#include "platform/codepage.h"
#include "platform/drive_map.h"
#include "setting_rules.h"
#include "settings_store.h"

namespace {

const char usage[] =
    "usage: quillon-config [NAME | NAME=VALUE]...\n"
    "       quillon-config --help | --list\n"
    "Shows the printer's settings, or those named, and sets NAME=VALUE ones; a command line with a\n"
    "value its setting does not take changes nothing. Names are the registry value names (any\n"
    "letter case). Numbers in decimal or 0x hexadecimal, as listed below; texts in UTF-8, kept in\n"
    "the ANSI code page, so a character it lacks is refused.\n"
    "Paths (OutputSavePath, Batch_path, ImagePath, OutPutExeCPath, Batch_SaveFile) take a\n"
    "Windows-form path such as C:\\out or a host path, which is stored in the Windows form of its\n"
    "drive and shown with it; the folders of OutputSavePath and Batch_path are made.\n"
    "%s.\n"
    "  --help, --list   this text and every setting: its meaning, what it takes, its default\n";

// How a text value is taken.
enum class text_kind {
    plain,   // text as it is
    output,  // an output folder or file, drive-rooted, its folders made (as the output pages do)
    path,    // a file or program: a host path in its Windows form
};

text_kind kind_of(const SettingsValue& v, PrinterSettings& s)
{
    const char* field = v.text(s).data();
    if (field == s.OutputSavePath || field == s.Batch_path) return text_kind::output;
    if (field == s.ImagePath || field == s.OutPutExeCPath || field == s.Batch_SaveFile) return text_kind::path;
    return text_kind::plain;
}

// The root drive as the usage says it.
std::string root_drive_text()
{
    const char root = quillon::root_drive();
    if (!root) return "Every drive letter maps a folder of its own, so the host's root has none";
    std::string letter(1, root);
    return "The host's root / is drive " + letter + ":, so /home/u/pdf is " + letter + ":\\home\\u\\pdf";
}

const SettingsValue* find_value(const std::string& name)
{
    const SettingRule* rule = FindSettingRule(name);
    if (!rule) return nullptr;
    for (const SettingsValue& v : SettingsValueTable())
        if (std::strcmp(v.name, rule->name) == 0 && (v.kind == SETTING_DWORD || v.kind == SETTING_TEXT)) return &v;
    return nullptr;
}

// The forms Page Setup lists, by the number PagePaperIndex takes: "1 (Letter), 5 (Legal), ...".
// `number`'s form, when it is one of them, in `chosen`.
std::string listed_forms(const std::vector<PrinterForm>& forms, int number = 0, const PrinterForm** chosen = nullptr)
{
    std::string listed;
    for (size_t i = 0; i < forms.size(); ++i) {
        if (!IsShownForm(forms[i])) continue;
        if (chosen && int(i) + 1 == number) *chosen = &forms[i];
        listed += (listed.empty() ? "" : ", ") + std::to_string(i + 1) + " (" + forms[i].name + ")";
    }
    return listed;
}

// What a number setting takes, said for --help: the paper by the forms the printer lists, the
// margins with the room they must leave.
std::string takes_text(const SettingsValue& v, const SettingRule& rule)
{
    if (v.number == &PrinterSettings::PagePaperIndex) {
        std::vector<PrinterForm> forms;
        if (ReadPrinterForms(forms) && !forms.empty()) return "the number of a form the printer lists: " + listed_forms(forms);
    }
    const bool margin = v.number == &PrinterSettings::PageMarginL || v.number == &PrinterSettings::PageMarginT ||
                        v.number == &PrinterSettings::PageMarginB || v.number == &PrinterSettings::PageMarginR;
    return SettingValuesText(rule) + (margin ? ", leaving room to print on the paper" : "");
}

// Prints `text` indented by `indent` columns, in lines of at most 100 columns broken at blanks
// (a word longer than a line is left whole).
void print_wrapped(const std::string& text, size_t indent)
{
    constexpr size_t width = 100;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.size();
        if (indent + end - start > width) {
            size_t cut = text.rfind(' ', start + width - indent);
            if (cut != std::string::npos && cut > start) end = cut;
        }
        std::printf("%*s%s\n", int(indent), "", text.substr(start, end - start).c_str());
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
    }
}

// Every setting with its meaning, what it takes and its default.
void list_settings()
{
    PrinterSettings defaults;
    std::puts("\nSettings: meaning; what it takes; default.");
    for (const SettingRule& rule : SettingRules()) {
        const SettingsValue* v = find_value(rule.name);
        if (!v) continue;
        std::string takes, fallback;
        if (v->kind == SETTING_DWORD) {
            takes = takes_text(*v, rule);
            fallback = SettingNumberText(rule, defaults.*v->number);
        } else {
            const std::string characters = std::to_string(v->text(defaults).size() - 1) + " characters";
            const text_kind kind = kind_of(*v, defaults);
            takes = kind == text_kind::output ? "a folder or file (C:\\out, /home/u/pdf), of up to " + characters
                    : kind == text_kind::path ? "a file (Windows form or host path), of up to " + characters
                                              : "text of up to " + characters;
            fallback.append(1, '"').append(quillon::ansi_to_utf8(v->text(defaults).data())).append(1, '"');
        }
        std::printf("  %-22s %s\n", rule.name, rule.meaning);
        print_wrapped(takes + "; default " + fallback, 25);
    }
}

void show(const SettingsValue& v, PrinterSettings& s)
{
    if (v.kind == SETTING_DWORD)
        std::printf("%s=%d\n", v.name, s.*v.number);
    else
        std::printf("%s=%s\n", v.name, quillon::ansi_to_utf8(v.text(s).data()).c_str());
}

// A path value as set: its Windows form, and beside it the host path it stands for.
void show_path(const SettingsValue& v, PrinterSettings& s)
{
    const std::string stored = v.text(s).data();
    const std::string utf8 = quillon::ansi_to_utf8(stored);
    const std::optional<std::string> host = quillon::drive_rooted(stored) ? quillon::host_path(stored) : std::nullopt;
    if (host && *host != utf8)
        std::printf("%s=%s (%s)\n", v.name, utf8.c_str(), host->c_str());
    else
        std::printf("%s=%s\n", v.name, utf8.c_str());
}

// A text given in UTF-8 (the terminal's) as the settings hold it, in the ANSI code page; false
// with a message, naming the character, when it is no UTF-8 or holds a character the code page
// lacks.
bool settings_text(const SettingsValue& v, const std::string& utf8, std::string& ansi)
{
    std::optional<std::string> converted = quillon::utf8_to_ansi(utf8);
    if (!converted) {
        if (quillon::is_utf8(utf8))
            std::fprintf(stderr, "quillon-config: %s: \"%s\" holds \"%s\", which code page %u cannot hold\n", v.name,
                         utf8.c_str(), quillon::first_character_lacking(utf8).c_str(), GetACP());
        else
            std::fprintf(stderr, "quillon-config: %s takes UTF-8 text\n", v.name);
        return false;
    }
    ansi = *converted;
    return true;
}

// A host path in the Windows form of its drive; false with the reason when it has none.
bool host_path_as_windows(const SettingsValue& v, const std::string& given, std::string& path)
{
    path = quillon::windows_path(given);
    if (path[0] != '/') return true;
    std::fprintf(stderr, "quillon-config: %s: %s %s\n", v.name, given.c_str(),
                 quillon::no_windows_form_reason(given).c_str());
    return false;
}

// A path value: a host path in its Windows form, any other text as given. A Windows-form path
// must be on a drive. False with a message when it is refused.
bool path_text(const SettingsValue& v, const std::string& given, std::string& path)
{
    if (!given.empty() && given[0] == '/') return host_path_as_windows(v, given, path);
    if (!settings_text(v, given, path)) return false;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        quillon::drive_root(path[0]).empty()) {
        std::fprintf(stderr, "quillon-config: %s: %c: is no drive (QUILLON_DRIVE_%c=FOLDER maps one)\n", v.name,
                     std::toupper(static_cast<unsigned char>(path[0])), std::toupper(static_cast<unsigned char>(path[0])));
        return false;
    }
    return true;
}

// An output folder or file as the output pages take it: a Windows-form path on a drive without
// the characters no path holds. False with a message when it is refused.
bool output_text(const SettingsValue& v, const std::string& given, std::string& path)
{
    if (!path_text(v, given, path)) return false;
    if (path.find_first_of("<>/\"|*?") != std::string::npos || ClassifyPath(path.c_str()) == 0) {
        std::fprintf(stderr, "quillon-config: %s takes a folder or file such as C:\\out or /home/u/pdf, not \"%s\"\n",
                     v.name, given.c_str());
        return false;
    }
    return true;
}

// Creates the folders of an output path, as the output pages' OK does; false with a message when
// its folder cannot be made.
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

// A number as its setting takes it; false with a message naming what it takes.
bool assign_number(const SettingsValue& v, const SettingRule& rule, PrinterSettings& s, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || n < INT32_MIN || n > UINT32_MAX) {
        std::fprintf(stderr, "quillon-config: %s takes a number, not \"%s\"\n", v.name, text.c_str());
        return false;
    }
    const int value = static_cast<int>(static_cast<std::uint32_t>(n));
    if (!SettingTakes(rule, value)) {
        std::fprintf(stderr, "quillon-config: %s takes %s, not %s\n", v.name, SettingValuesText(rule).c_str(),
                     text.c_str());
        return false;
    }
    s.*v.number = value;
    return true;
}

// Sets the value from its text; false with a message when it does not fit the value.
bool assign(const SettingsValue& v, const SettingRule& rule, PrinterSettings& s, const std::string& text)
{
    if (v.kind == SETTING_DWORD) return assign_number(v, rule, s, text);
    std::string stored;
    const text_kind kind = kind_of(v, s);
    const bool taken = kind == text_kind::output ? output_text(v, text, stored)
                       : kind == text_kind::path ? path_text(v, text, stored)
                                                 : settings_text(v, text, stored);
    if (!taken) return false;
    std::span<char> buffer = v.text(s);
    if (stored.size() >= buffer.size()) {
        std::fprintf(stderr, "quillon-config: %s holds at most %zu characters\n", v.name, buffer.size() - 1);
        return false;
    }
    std::memcpy(buffer.data(), stored.c_str(), stored.size() + 1);
    return true;
}

bool changes(const std::vector<const SettingsValue*>& changed, int PrinterSettings::*field)
{
    for (const SettingsValue* v : changed)
        if (v->kind == SETTING_DWORD && v->number == field) return true;
    return false;
}

// The paper and the margins as Page Setup would take them, when the command line sets any of
// them: the paper a form Page Setup lists, the margins leaving something of it to print on. False
// with a message when they are refused.
bool page_fits(const PrinterSettings& s, const std::vector<const SettingsValue*>& changed)
{
    const bool paper = changes(changed, &PrinterSettings::PagePaperIndex);
    if (!paper && !changes(changed, &PrinterSettings::PageOrientation) &&
        !changes(changed, &PrinterSettings::PageMarginL) && !changes(changed, &PrinterSettings::PageMarginT) &&
        !changes(changed, &PrinterSettings::PageMarginB) && !changes(changed, &PrinterSettings::PageMarginR))
        return true;
    std::vector<PrinterForm> forms;
    ReadPrinterForms(forms);
    const PrinterForm* form = nullptr;
    const std::string listed = listed_forms(forms, s.PagePaperIndex, &form);
    if (paper && !form) {
        std::fprintf(stderr, "quillon-config: PagePaperIndex takes the number of a paper form the printer lists: %s; "
                             "not %d\n", listed.c_str(), s.PagePaperIndex);
        return false;
    }
    // A paper the printer does not list is printed on A4, as a print job does.
    const std::string name = form ? form->name : "A4";
    const SIZEL size = form ? form->size : SIZEL{210000, 297000};
    if (MarginsLeaveRoom(s, size.cx, size.cy)) return true;
    std::fprintf(stderr,
                 "quillon-config: the margins (left %d, right %d, top %d, bottom %d points) leave nothing of the "
                 "paper %s (%s) to print on\n",
                 s.PageMarginL, s.PageMarginR, s.PageMarginT, s.PageMarginB, name.c_str(),
                 s.PageOrientation == 1 ? "portrait" : "landscape");
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    PrinterSettings settings;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "--list") {
            std::printf(usage, root_drive_text().c_str());
            list_settings();
            return 0;
        }
    }
    if (!LoadSettings(settings)) {
        std::fprintf(stderr, "quillon-config: %s\n", SettingsFailure().c_str());
        return 1;
    }
    // Only the values named are written: other processes may set the rest meanwhile. Every value
    // is judged before anything is made or written.
    std::vector<const SettingsValue*> changed;
    std::vector<const SettingsValue*> shown;
    for (const std::string& a : args) {
        size_t equals = a.find('=');
        std::string name = a.substr(0, equals);
        const SettingsValue* v = find_value(name);
        if (!v) {
            std::fprintf(stderr, "quillon-config: no setting named \"%s\"\n", name.c_str());
            std::fprintf(stderr, usage, root_drive_text().c_str());
            return 2;
        }
        if (equals == std::string::npos) {
            shown.push_back(v);
            continue;
        }
        if (!assign(*v, *FindSettingRule(v->name), settings, a.substr(equals + 1))) return 2;
        changed.push_back(v);
    }
    if (!page_fits(settings, changed)) return 2;
    for (const SettingsValue* v : changed)
        if (v->kind == SETTING_TEXT && kind_of(*v, settings) == text_kind::output &&
            !make_output_folder(*v, v->text(settings).data()))
            return 2;
    if (!changed.empty() && !SaveSettingValues(settings, changed)) {
        std::fprintf(stderr, "quillon-config: the settings could not be saved in %s\n",
                     quillon::registry_failure().c_str());
        return 1;
    }
    for (const SettingsValue* v : changed)
        if (v->kind == SETTING_TEXT && kind_of(*v, settings) != text_kind::plain) show_path(*v, settings);
    if (args.empty()) {
        for (const SettingsValue& v : SettingsValueTable())
            if (v.kind == SETTING_DWORD || v.kind == SETTING_TEXT) show(v, settings);
    }
    for (const SettingsValue* v : shown) show(*v, settings);
    return 0;
}
