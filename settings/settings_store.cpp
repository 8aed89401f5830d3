#include "settings_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/drive_map.h"
#include "platform/output_files.h"
#include "platform/win_error.h"
#include "platform/win_files.h"
#include "setting_rules.h"

namespace {

const char16_t SETTINGS_KEY_PATH[] = u"Software\\Vellacor\\Quillon";
const char EMAIL_MESSAGE_FILE_NAME[] = "\\vl_EmailMessage.ini";

#define NUMBER(field) {#field, SETTING_DWORD, &PrinterSettings::field, nullptr}
#define TEXT(field) \
    {#field, SETTING_TEXT, nullptr, [](PrinterSettings& s) { return std::span<char>(s.field); }}

const SettingsValue SETTINGS_VALUES[] = {
    NUMBER(LinksAuto),
    NUMBER(LinksBorder),
    NUMBER(LinksColor),
    NUMBER(LinksLineStyle),
    NUMBER(LinksLineWidth),
    NUMBER(BookMark),
    NUMBER(BookMarkSel),
    NUMBER(InfoCompatible),
    TEXT(InfoTitle),
    TEXT(InfoSubject),
    TEXT(InfoAuthor),
    TEXT(InfoKeywords),
    TEXT(InfoCreator),
    NUMBER(ViewerView),
    NUMBER(ViewerZoomTo),
    NUMBER(ViewerHToolBar),
    NUMBER(ViewerHWindowUI),
    NUMBER(ViewerHMenuBar),
    NUMBER(SecurityUsePDF),
    NUMBER(SecurityKeyLength),
    NUMBER(SecurityPerPrinting),
    NUMBER(SecurityPerContent),
    NUMBER(SecurityPerChanging),
    TEXT(SecurityOwnerPassword),
    TEXT(SecurityUserPassword),
    {"FontEmbed", SETTING_FONT_LIST, &PrinterSettings::FontEmbed, nullptr},
    NUMBER(OutputAutoSave),
    TEXT(OutputSavePath),
    NUMBER(OutPutSaveExist),
    NUMBER(OutPutView),
    NUMBER(OutPutSend),
    NUMBER(OutPutExeC),
    TEXT(OutPutExeCPath),
    TEXT(EmailTo),
    TEXT(EmailCc),
    TEXT(EmailBcc),
    TEXT(EmailSubject),
    {"", SETTING_EMAIL_BODY, nullptr, [](PrinterSettings& s) { return std::span<char>(s.EmailMessage); }},
    NUMBER(TextWaterMark),
    NUMBER(ImageWaterMark),
    TEXT(Text),
    TEXT(TextFont),
    NUMBER(TextSize),
    NUMBER(TextColor),
    NUMBER(TextRotation),
    NUMBER(TextOutLine),
    NUMBER(TextLink),
    TEXT(TextLinkE),
    NUMBER(TextHorizontal),
    NUMBER(TextHOffset),
    NUMBER(TextVertical),
    NUMBER(TextVOffset),
    NUMBER(TextZOrder),
    TEXT(ImagePath),
    NUMBER(ImageSize),
    NUMBER(ImageHorizontal),
    NUMBER(ImageHOffset),
    NUMBER(ImageVertical),
    NUMBER(ImageVOffset),
    NUMBER(ImageZOrder),
    NUMBER(PageUnit),
    NUMBER(PageResolution),
    NUMBER(PageScale),
    NUMBER(PageOrientation),
    NUMBER(PageMarginL),
    NUMBER(PageMarginT),
    NUMBER(PageMarginB),
    NUMBER(PageMarginR),
    NUMBER(PagePaperIndex),
    NUMBER(Batch_flag),
    NUMBER(Batch_SaveMode),
    TEXT(Batch_path),
    NUMBER(Batch_SaveExist),
    TEXT(Batch_SaveFile),
};

#undef NUMBER
#undef TEXT

// "EmbedNo000", "EmbedNo001", ...
std::string embed_value_name(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "EmbedNo%03d", index);
    return name;
}

// The text of a buffer up to its NUL, and never its last byte (which must hold a NUL), so that
// what is written always reads back into a buffer of the same size.
std::string_view bounded_text(std::span<const char> buffer)
{
    if (buffer.empty()) return {};
    return std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
}

// The Windows-form path of the e-mail body file; empty when the system directory is not known.
std::string email_message_file()
{
    char directory[256];
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) return {};
    return std::string(directory, length) + EMAIL_MESSAGE_FILE_NAME;
}

// Set when a read of this thread met a registry failure (not a missing value).
thread_local bool t_read_failed = false;

LONG query_value(HKEY key, const char* name, BYTE* data, DWORD* size)
{
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, data, size);
    if (rc == static_cast<LONG>(ERROR_REGISTRY_IO_FAILED)) t_read_failed = true;
    return rc;
}

// Why the last load or save failed; empty after one that succeeded.
struct failure_state {
    std::mutex mutex;
    std::string text;
};

failure_state& last_failure()
{
    static failure_state state;
    return state;
}

void set_failure(std::string text)
{
    failure_state& state = last_failure();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.text = std::move(text);
}

int clamped_font_count(int count) { return std::clamp(count, 0, MAX_EMBEDDED_FONTS); }

void read_font_list(HKEY key, PrinterSettings& settings)
{
    int count = clamped_font_count(ReadDwordSetting(key, "FontEmbed", 0));
    settings.FontEmbedList.assign(static_cast<size_t>(count), FontFaceName{});
    for (int i = 0; i < count; ++i)
        ReadStringSetting(key, embed_value_name(i).c_str(), settings.FontEmbedList[static_cast<size_t>(i)]);
    settings.FontEmbed = count;
}

bool write_font_list(HKEY key, const PrinterSettings& settings)
{
    int count = clamped_font_count(settings.FontEmbed);
    count = std::min(count, static_cast<int>(std::min<size_t>(settings.FontEmbedList.size(), MAX_EMBEDDED_FONTS)));
    bool ok = WriteDwordSetting(key, "FontEmbed", count) == 1;
    for (int i = 0; i < count; ++i) {
        const FontFaceName& name = settings.FontEmbedList[static_cast<size_t>(i)];
        ok = WriteStringSetting(key, embed_value_name(i).c_str(), bounded_text(name)) == 1 && ok;
    }
    return ok;
}

}  // namespace

SettingsKey::SettingsKey(bool create)
{
    LONG result = create ? RegCreateKeyW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, &key_)
                         : RegOpenKeyW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, &key_);
    if (result != ERROR_SUCCESS) key_ = nullptr;
}

SettingsKey::~SettingsKey()
{
    if (key_) RegCloseKey(key_);
}

std::span<const SettingsValue> SettingsValueTable() { return SETTINGS_VALUES; }

PrinterSettings& ProcessSettings()
{
    static PrinterSettings settings;
    return settings;
}

int ReadDwordSetting(HKEY key, const char* name, int default_value)
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    DWORD size = sizeof bytes;
    if (query_value(key, name, bytes, &size) != ERROR_SUCCESS) return default_value;
    std::uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<int>(value);
}

int ReadStringSetting(HKEY key, const char* name, std::span<char> buffer)
{
    if (buffer.empty()) return 0;
    std::vector<char> text(buffer.size(), '\0');
    DWORD size = static_cast<DWORD>(text.size());
    if (query_value(key, name, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) return 0;
    // A value that fills the buffer without a NUL of its own is longer than the buffer holds.
    if (size == text.size() && std::memchr(text.data(), '\0', size) == nullptr) return 0;
    std::memcpy(buffer.data(), text.data(), text.size());
    return 1;
}

int WriteDwordSetting(HKEY key, const char* name, int value)
{
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    const BYTE bytes[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
                           static_cast<BYTE>(bits >> 24)};
    return RegSetValueExA(key, name, 0, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS ? 1 : 0;
}

int WriteStringSetting(HKEY key, const char* name, std::string_view text)
{
    std::string terminated(text);
    terminated.push_back('\0');
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.data()),
                          static_cast<DWORD>(terminated.size())) == ERROR_SUCCESS
               ? 1
               : 0;
}

int ReadEmailMessage(std::span<char> buffer)
{
    if (buffer.empty()) return 0;
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::string path = email_message_file();
    std::FILE* file = path.empty() ? nullptr : quillon::open_file(path, "r");
    if (!file) return 0;
    size_t room = buffer.size() - 1;
    size_t got = std::fread(buffer.data(), 1, room, file);
    // Whole when the read stopped at the end of the file, not at the end of the buffer.
    bool whole = got < room ? std::feof(file) != 0 : std::fgetc(file) == EOF && std::feof(file);
    std::fclose(file);
    buffer[got] = '\0';
    return whole ? 1 : 0;
}

int WriteEmailMessage(std::string_view text)
{
    const std::string path = email_message_file();
    const std::optional<std::string> host = path.empty() ? std::nullopt : quillon::host_path(path);
    if (!host) return 0;
    // The new body is written beside the file and put in its place whole: a write that fails (a
    // full disk) leaves the old body as it was, never an emptied file.
    quillon::file_lock lock;
    if (!lock.acquire(*host)) return 0;
    quillon::replacement written;  // removed unless put in place
    const int fd = written.create(lock.target());
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!file) {
        if (fd >= 0) close(fd);
        return 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
              fsync(fd) == 0;
    ok = std::fclose(file) == 0 && ok && written.put_in_place(true);
    return ok ? 1 : 0;
}

bool ReadAllSettings(HKEY key, PrinterSettings& settings)
{
    t_read_failed = false;
    for (const SettingsValue& value : SETTINGS_VALUES) {
        switch (value.kind) {
            case SETTING_DWORD:
                settings.*value.number = ReadDwordSetting(key, value.name, settings.*value.number);
                break;
            case SETTING_TEXT: ReadStringSetting(key, value.name, value.text(settings)); break;
            case SETTING_FONT_LIST: read_font_list(key, settings); break;
            case SETTING_EMAIL_BODY: ReadEmailMessage(value.text(settings)); break;
        }
    }
    return !t_read_failed;
}

namespace {

// Writes one value of the table from the record. True when it was written.
bool write_value(HKEY key, const SettingsValue& value, const PrinterSettings& settings)
{
    // The table's accessors take a writable record; nothing is written through them here.
    PrinterSettings& record = const_cast<PrinterSettings&>(settings);
    switch (value.kind) {
        case SETTING_DWORD: return WriteDwordSetting(key, value.name, settings.*value.number) == 1;
        case SETTING_TEXT: return WriteStringSetting(key, value.name, bounded_text(value.text(record))) == 1;
        case SETTING_FONT_LIST: return write_font_list(key, settings);
        case SETTING_EMAIL_BODY: return WriteEmailMessage(bounded_text(value.text(record))) == 1;
    }
    return false;
}

// The values only a batch writes, for the document it prints.
bool batch_document_value(const SettingsValue& value)
{
    return std::strcmp(value.name, "Batch_flag") == 0 || std::strcmp(value.name, "Batch_SaveFile") == 0;
}

// Writes `values` into the key (created when needed) in one write transaction; refused while the
// last load failed. With `keep_batch_values`, the batch's own values of an existing key are left
// as they are. True when the registry's values were written; `body` tells whether the e-mail body
// file (when it is one of them) was.
template <typename Values>
bool write_values(const PrinterSettings& settings, const Values& values, bool& body, bool keep_batch_values = false)
{
    {
        failure_state& state = last_failure();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.text.empty()) return false;  // the last load failed: its defaults stay unsaved
    }
    // The registry's values are committed together when all of them were written; the e-mail
    // body file is a file of its own, whose failure does not take them back.
    body = true;
    return quillon::registry_transaction(true, [&] {
        const bool existed = keep_batch_values && SettingsKey(false).get() != nullptr;
        SettingsKey key(true);
        if (!key.get()) return false;
        bool all = true;
        for (const SettingsValue* value : values) {
            if (existed && batch_document_value(*value)) continue;
            bool written = write_value(key.get(), *value, settings);
            if (value->kind == SETTING_EMAIL_BODY) body = written;
            else all = written && all;
        }
        return all;
    });
}

// Writes `values`; true when all of them, the e-mail body file included, were written.
template <typename Values>
bool write_all(const PrinterSettings& settings, const Values& values, bool keep_batch_values = false)
{
    bool body = true;
    return write_values(settings, values, body, keep_batch_values) && body;
}

// Every entry of the table, in its order.
std::vector<const SettingsValue*> all_values()
{
    std::vector<const SettingsValue*> all;
    for (const SettingsValue& value : SETTINGS_VALUES) all.push_back(&value);
    return all;
}

// The read of an existing key, or the key created with the defaults when it is missing, inside
// the transaction that runs it. False on a registry failure.
bool read_or_create(PrinterSettings& settings, bool create, bool& missing)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, &key);
    if (rc == ERROR_SUCCESS) {
        bool whole = ReadAllSettings(key, settings);
        RegCloseKey(key);
        return whole;
    }
    if (rc != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return false;
    missing = true;
    bool body = true;  // an e-mail body file that cannot be made leaves the body empty
    return !create || write_values(settings, all_values(), body);
}

}  // namespace

bool SaveSettings(const PrinterSettings& settings) { return write_all(settings, all_values(), true); }

bool SaveSettingValues(const PrinterSettings& settings, std::span<const SettingsValue* const> values)
{
    return write_all(settings, values);
}

bool LoadSettings(PrinterSettings& settings)
{
    settings = PrinterSettings{};
    // A read that takes no write lock; only a missing key is then created, by a write
    // transaction that first looks again (another process may have created it meanwhile).
    bool missing = false;
    bool ok = quillon::registry_transaction(false, [&] { return read_or_create(settings, false, missing); });
    if (ok && missing) {
        missing = false;
        set_failure("");
        ok = quillon::registry_transaction(true, [&] { return read_or_create(settings, true, missing); });
    }
    if (!ok) {
        settings = PrinterSettings{};
        set_failure("the settings could not be read from " + quillon::registry_failure());
        return false;
    }
    set_failure("");
    return true;
}

bool LoadSettings() { return LoadSettings(ProcessSettings()); }

std::string SettingsFailure()
{
    failure_state& state = last_failure();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.text;
}

bool SaveSettings() { return SaveSettings(ProcessSettings()); }

bool ClearBatchPrintStart()
{
    SettingsKey key;
    return key.get() && WriteDwordSetting(key.get(), "Batch_PrintStart", 0) == 1;
}

namespace {

struct number_range {
    int PrinterSettings::*field;
    int low, high;
};

// Margins beyond the largest page's side leave no room on any page, and no text is larger than
// the page.
const number_range NUMBER_RANGES[] = {
    {&PrinterSettings::LinksColor, COLOR_RANGE.low, COLOR_RANGE.high},
    {&PrinterSettings::InfoCompatible, 0, 2},
    {&PrinterSettings::TextSize, 1, LARGEST_PAGE_SIDE},
    {&PrinterSettings::TextColor, COLOR_RANGE.low, COLOR_RANGE.high},
    {&PrinterSettings::TextHOffset, OFFSET_RANGE.low, OFFSET_RANGE.high},
    {&PrinterSettings::TextVOffset, OFFSET_RANGE.low, OFFSET_RANGE.high},
    {&PrinterSettings::ImageSize, 1, 10000},
    {&PrinterSettings::ImageHOffset, OFFSET_RANGE.low, OFFSET_RANGE.high},
    {&PrinterSettings::ImageVOffset, OFFSET_RANGE.low, OFFSET_RANGE.high},
    {&PrinterSettings::PageResolution, 1, 32767},
    {&PrinterSettings::PageScale, PAGE_SCALE_RANGE.low, PAGE_SCALE_RANGE.high},
    {&PrinterSettings::PageMarginL, -LARGEST_PAGE_SIDE, LARGEST_PAGE_SIDE},
    {&PrinterSettings::PageMarginT, -LARGEST_PAGE_SIDE, LARGEST_PAGE_SIDE},
    {&PrinterSettings::PageMarginB, -LARGEST_PAGE_SIDE, LARGEST_PAGE_SIDE},
    {&PrinterSettings::PageMarginR, -LARGEST_PAGE_SIDE, LARGEST_PAGE_SIDE},
    {&PrinterSettings::PagePaperIndex, 1, 32767},
};

}  // namespace

void ClampSettings(PrinterSettings& settings)
{
    for (const number_range& r : NUMBER_RANGES) settings.*r.field = std::clamp(settings.*r.field, r.low, r.high);
    settings.TextRotation %= 360;  // a turn is the same drawing whatever whole turns it adds
}
