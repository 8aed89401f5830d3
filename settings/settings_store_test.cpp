/*
 * Tests the settings store, which keeps a printer's settings as values under one registry key and
 * the e-mail body in a separate file. The tests cover how a load creates a missing key with
 * defaults, the value table's order, round trips, decoding numbers from raw bytes, clamping, how
 * texts are terminated, the font list, the body file, and failures of a damaged, locked or
 * unusable registry. Helpers read and write the key through the registry calls and compare against
 * EXPECTED; value_count bypasses those calls and counts rows in the SQLite database behind them.
 * Each test gets its own scoped_test_home. Tests that touch the process-wide ProcessSettings
 * record reset it before they end.
 */
#include "settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "platform/win_error.h"

namespace {

using quillon::scoped_test_home;

// The stored values, in their order: name, buffer size of a text (0 for a number), default.
struct expected_value {
    const char* name;
    // Non-zero marks a text value: the size of its buffer, terminator included, which must equal
    // the span the table entry gives.
    size_t text_size;
    // Default of a number value; unused when text_size is set.
    int number;
    // Default of a text value, without its terminator; nullptr for numbers.
    const char* text;
};

// 73 entries, which is the row count value_count must find after a first load. The table's e-mail
// body entry is absent because the body lives in a file, not the key.
const expected_value EXPECTED[] = {
    {"LinksAuto", 0, 0, nullptr},
    {"LinksBorder", 0, 0, nullptr},
    {"LinksColor", 0, 0xFF0000, nullptr},
    {"LinksLineStyle", 0, 0, nullptr},
    {"LinksLineWidth", 0, 0, nullptr},
    {"BookMark", 0, 0, nullptr},
    {"BookMarkSel", 0, 1, nullptr},
    {"InfoCompatible", 0, 1, nullptr},
    {"InfoTitle", 256, 0, ""},
    {"InfoSubject", 256, 0, ""},
    {"InfoAuthor", 256, 0, ""},
    {"InfoKeywords", 256, 0, ""},
    {"InfoCreator", 256, 0, ""},
    {"ViewerView", 0, 1, nullptr},
    {"ViewerZoomTo", 0, 1, nullptr},
    {"ViewerHToolBar", 0, 0, nullptr},
    {"ViewerHWindowUI", 0, 0, nullptr},
    {"ViewerHMenuBar", 0, 0, nullptr},
    {"SecurityUsePDF", 0, 0, nullptr},
    {"SecurityKeyLength", 0, 2, nullptr},
    {"SecurityPerPrinting", 0, 1, nullptr},
    {"SecurityPerContent", 0, 1, nullptr},
    {"SecurityPerChanging", 0, 1, nullptr},
    {"SecurityOwnerPassword", 32, 0, ""},
    {"SecurityUserPassword", 32, 0, ""},
    {"FontEmbed", 0, 0, nullptr},
    {"OutputAutoSave", 0, 1, nullptr},
    {"OutputSavePath", 256, 0, "C:\\"},
    {"OutPutSaveExist", 0, 1, nullptr},
    {"OutPutView", 0, 1, nullptr},
    {"OutPutSend", 0, 0, nullptr},
    {"OutPutExeC", 0, 0, nullptr},
    {"OutPutExeCPath", 256, 0, ""},
    {"EmailTo", 1024, 0, ""},
    {"EmailCc", 1024, 0, ""},
    {"EmailBcc", 1024, 0, ""},
    {"EmailSubject", 1024, 0, ""},
    {"TextWaterMark", 0, 0, nullptr},
    {"ImageWaterMark", 0, 0, nullptr},
    {"Text", 1024, 0, ""},
    {"TextFont", 64, 0, "Arial"},
    {"TextSize", 0, 36, nullptr},
    {"TextColor", 0, 255, nullptr},
    {"TextRotation", 0, 0, nullptr},
    {"TextOutLine", 0, 0, nullptr},
    {"TextLink", 0, 0, nullptr},
    {"TextLinkE", 256, 0, "http://www."},
    {"TextHorizontal", 0, 0, nullptr},
    {"TextHOffset", 0, 0, nullptr},
    {"TextVertical", 0, 0, nullptr},
    {"TextVOffset", 0, 0, nullptr},
    {"TextZOrder", 0, 0, nullptr},
    {"ImagePath", 256, 0, ""},
    {"ImageSize", 0, 100, nullptr},
    {"ImageHorizontal", 0, 0, nullptr},
    {"ImageHOffset", 0, 0, nullptr},
    {"ImageVertical", 0, 0, nullptr},
    {"ImageVOffset", 0, 0, nullptr},
    {"ImageZOrder", 0, 1, nullptr},
    {"PageUnit", 0, 0, nullptr},
    {"PageResolution", 0, 300, nullptr},
    {"PageScale", 0, 100, nullptr},
    {"PageOrientation", 0, 1, nullptr},
    {"PageMarginL", 0, 0, nullptr},
    {"PageMarginT", 0, 0, nullptr},
    {"PageMarginB", 0, 0, nullptr},
    {"PageMarginR", 0, 0, nullptr},
    {"PagePaperIndex", 0, 9, nullptr},
    {"Batch_flag", 0, 0, nullptr},
    {"Batch_SaveMode", 0, 2, nullptr},
    {"Batch_path", 256, 0, "C:\\"},
    {"Batch_SaveExist", 0, 1, nullptr},
    {"Batch_SaveFile", 256, 0, ""},
};

// The four bytes a REG_DWORD holds, least significant first. For example, 600 (0x258) gives 0x58,
// 0x02, 0, 0 and -1 gives four 0xFF bytes.
std::string dword_bytes(int value)
{
    // Converting to unsigned first means the right shifts move the bits of a negative value
    // without sign extension.
    std::uint32_t v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// EXPECT rather than ASSERT because an ASSERT cannot return a value. Callers that need the key
// check for the nullptr it starts as.
HKEY settings_key()
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), static_cast<LONG>(ERROR_SUCCESS));
    return key;
}

// The stored bytes of a value and its type; "<missing>" when there is none.
std::string stored(HKEY key, const std::string& name, DWORD* type = nullptr)
{
    // Larger than anything the tests store; the biggest stored text is 301 bytes.
    char buffer[16384];
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return "<missing>";
    // size now holds the stored byte count, so a stored terminator is kept and comparisons append
    // '\0' to match.
    return std::string(buffer, size);
}

// An ASSERT in a helper returns only from the helper, so a failed store is recorded but the
// calling test continues.
void store(HKEY key, const char* name, DWORD type, const std::string& bytes)
{
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              static_cast<LONG>(ERROR_SUCCESS));
}

// The number of values the key holds, straight from the database.
int value_count()
{
    // Reading the database directly counts every row under the key, including any value whose name
    // the tests never ask for.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(quillon::registry_database_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM registry_values WHERE key_path = 'HKEY_LOCAL_MACHINE\\Software\\Vellacor\\Quillon'",
                       -1, &query, nullptr);
    // A missing row gives -1, which fails the comparison with 73 rather than passing as zero.
    int count = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : -1;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return count;
}

// The body file sits in the system directory emulated under the test home.
std::string email_file(const scoped_test_home& home) { return home.path() + "/C/Windows/System32/vl_EmailMessage.ini"; }

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Linear search by name. Returns nullptr for a name the table lacks, and callers ASSERT on that.
const SettingsValue* table_entry(const char* name)
{
    for (const SettingsValue& value : SettingsValueTable())
        if (std::strcmp(value.name, name) == 0) return &value;
    return nullptr;
}

// The array is zeroed first and strncpy copies at most size-1 bytes, so the last byte always stays
// a terminator and longer names are cut.
FontFaceName face(const char* name)
{
    FontFaceName out{};
    std::strncpy(out.data(), name, out.size() - 1);
    return out;
}

TEST(SettingsStore, AMissingKeyIsCreatedWithEveryDefault)
{
    scoped_test_home home;
    PrinterSettings settings;
    // A non-default number and a leftover font show that a load resets the record instead of
    // keeping what it held.
    settings.LinksAuto = 5;  // a load starts from the defaults
    settings.FontEmbedList.push_back(face("Old"));
    LoadSettings(settings);

    HKEY key = settings_key();
    ASSERT_NE(key, nullptr) << "the key was created";
    // Each value must be stored with the right type and default bytes, and also be copied into the
    // record. Texts are checked with their terminator, numbers as four little-endian bytes.
    for (const expected_value& v : EXPECTED) {
        DWORD type = 0;
        std::string bytes = stored(key, v.name, &type);
        if (v.text_size) {
            EXPECT_EQ(type, REG_SZ) << v.name;
            EXPECT_EQ(bytes, std::string(v.text) + '\0') << v.name;
            const SettingsValue* entry = table_entry(v.name);
            ASSERT_NE(entry, nullptr) << v.name;
            EXPECT_STREQ(entry->text(settings).data(), v.text) << v.name;
        } else {
            EXPECT_EQ(type, REG_DWORD) << v.name;
            EXPECT_EQ(bytes, dword_bytes(v.number)) << v.name;
            const SettingsValue* entry = table_entry(v.name);
            ASSERT_NE(entry, nullptr) << v.name;
            EXPECT_EQ(settings.*entry->number, v.number) << v.name;
        }
    }
    // FontEmbed defaults to 0, so no font-name values are written. Batch_PrintStart is not one of
    // the table's values.
    EXPECT_EQ(value_count(), 73) << "the table's values and nothing else";
    EXPECT_EQ(stored(key, "EmbedNo000"), "<missing>");
    EXPECT_EQ(stored(key, "Batch_PrintStart"), "<missing>");
    EXPECT_TRUE(settings.FontEmbedList.empty());
    // The first load also creates the body file, and it is empty.
    EXPECT_TRUE(std::filesystem::exists(email_file(home)));
    EXPECT_EQ(file_text(email_file(home)), "");
    RegCloseKey(key);
}

// The table's names, with the body entry skipped, must follow EXPECTED exactly.
TEST(SettingsStore, TheTableHoldsTheValuesInTheirOrder)
{
    std::vector<std::string> names;
    for (const SettingsValue& value : SettingsValueTable())
        if (value.kind != SETTING_EMAIL_BODY) names.push_back(value.name);
    std::vector<std::string> expected;
    for (const expected_value& v : EXPECTED) expected.push_back(v.name);
    EXPECT_EQ(names, expected);
    // The body is read and written between the subject and the text watermark.
    auto table = SettingsValueTable();
    // Indexing i-1 and i+1 assumes the body entry is neither the first nor the last one.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind != SETTING_EMAIL_BODY) continue;
        EXPECT_STREQ(table[i - 1].name, "EmailSubject");
        EXPECT_STREQ(table[i + 1].name, "TextWaterMark");
    }
}

TEST(SettingsStore, EveryValueRoundTrips)
{
    scoped_test_home home;
    PrinterSettings saved;
    int n = 0;
    for (const expected_value& v : EXPECTED) {
        const SettingsValue* entry = table_entry(v.name);
        ASSERT_NE(entry, nullptr) << v.name;
        // n counts every entry, including the font list skipped below, so each value gets a
        // distinct number.
        ++n;
        if (entry->kind == SETTING_FONT_LIST) continue;
        if (v.text_size) {
            std::span<char> buffer = entry->text(saved);
            ASSERT_EQ(buffer.size(), v.text_size) << v.name;
            // The longest text the buffer holds, unlike any default and any other value.
            std::string text = std::string(v.name) + "=" + std::to_string(n) + " \"q\"; \xE9";
            text.resize(v.text_size - 1, static_cast<char>('a' + n % 26));
            std::memcpy(buffer.data(), text.c_str(), v.text_size);
        } else {
            // Every number differs from its default. A zero default becomes -1000-n, and any other
            // default becomes 7 times itself plus n; PageResolution, at n=61, is 300*7+61=2161.
            saved.*entry->number = v.number == 0 ? -1000 - n : v.number * 7 + n;
        }
    }
    saved.FontEmbed = 3;
    // The third name is 31 characters long, and its full stored bytes are checked below.
    saved.FontEmbedList = {face("Arial"), face("Times New Roman"), face(std::string(31, 'F').c_str())};
    // The prefix is 33 bytes, so the body is EMAIL_MESSAGE_SIZE-7 characters long and still fits
    // with its terminator. CR LF, a bare LF and quotes must survive unchanged.
    std::string body = "Dear Ann,\r\nthe report; \"quoted\".\n" + std::string(EMAIL_MESSAGE_SIZE - 40, 'b');
    std::memcpy(saved.EmailMessage, body.c_str(), body.size() + 1);
    // Neither field is in the table; the checks after the load show it clears them.
    saved.PaperListPosition = 4;
    std::strcpy(saved.CustomFormName, "My form");
    ASSERT_TRUE(SaveSettings(saved));

    PrinterSettings loaded;
    LoadSettings(loaded);
    for (const expected_value& v : EXPECTED) {
        const SettingsValue* entry = table_entry(v.name);
        if (entry->kind == SETTING_FONT_LIST) continue;
        if (v.text_size) {
            EXPECT_STREQ(entry->text(loaded).data(), entry->text(saved).data()) << v.name;
        } else {
            EXPECT_EQ(loaded.*entry->number, saved.*entry->number) << v.name;
        }
    }
    EXPECT_EQ(loaded.FontEmbed, 3);
    EXPECT_EQ(loaded.FontEmbedList, saved.FontEmbedList);
    EXPECT_EQ(std::string(loaded.EmailMessage), body);
    EXPECT_EQ(loaded.PaperListPosition, 0) << "never stored; reset by a load";
    EXPECT_STREQ(loaded.CustomFormName, "");

    HKEY key = settings_key();
    // Font names are stored as EmbedNo plus a three-digit index, with a terminator. Only as many
    // are written as the list holds, so a fourth name is missing.
    EXPECT_EQ(stored(key, "EmbedNo000"), std::string("Arial\0", 6));
    EXPECT_EQ(stored(key, "EmbedNo002"), std::string(31, 'F') + '\0');
    EXPECT_EQ(stored(key, "EmbedNo003"), "<missing>");
    RegCloseKey(key);
    EXPECT_EQ(file_text(email_file(home)), body);
}

TEST(SettingsStore, NumbersReadFromTheirBytes)
{
    scoped_test_home home;
    PrinterSettings settings;
    ASSERT_TRUE(SaveSettings(settings));
    HKEY key = settings_key();
    // Each case stores PageResolution with the given type and bytes, then checks the number a load
    // reads from them.
    const struct {
        DWORD type;
        std::string bytes;
        int read;
    } cases[] = {
        {REG_DWORD, dword_bytes(600), 600},
        {REG_DWORD, dword_bytes(-1), -1},
        {REG_SZ, "AB", 0x4241},                 // up to 4 bytes of any type: the number they make
        {REG_SZ, "\x07", 7},                    // the bytes not given are zero, never left over
        {REG_SZ, "\x01\x02\x03\x04", 0x04030201},
        {REG_SZ, "12345", 300},                 // longer than 4 bytes: the default
        {REG_DWORD, "", 0},
    };
    for (const auto& t : cases) {
        store(key, "PageResolution", t.type, t.bytes);
        PrinterSettings loaded;
        // A pattern no case expects, so a field that the load left untouched would show up.
        loaded.PageResolution = 0x55555555;
        LoadSettings(loaded);
        EXPECT_EQ(loaded.PageResolution, t.read) << t.bytes.size() << " bytes";
    }
    RegCloseKey(key);
}

TEST(SettingsStore, NumbersAJobComputesWithAreBroughtIntoTheirRanges)
{
    // Each case stores one value in a default record, runs ClampSettings, and checks the value the
    // job would compute with.
    const struct {
        int PrinterSettings::*field;
        int stored, used;
    } cases[] = {
        {&PrinterSettings::PageMarginT, INT_MIN, -14400},
        {&PrinterSettings::PageMarginL, INT_MAX, 14400},
        {&PrinterSettings::PageMarginB, 36, 36},
        {&PrinterSettings::InfoCompatible, INT_MAX, 2},
        {&PrinterSettings::InfoCompatible, -1, 0},
        {&PrinterSettings::PageScale, 99999, 200},
        {&PrinterSettings::PageScale, 10, 50},
        {&PrinterSettings::PageResolution, INT_MAX, 32767},
        {&PrinterSettings::TextSize, INT_MIN, 1},
        {&PrinterSettings::TextSize, INT_MAX, 14400},
        {&PrinterSettings::TextRotation, 810, 90},
        {&PrinterSettings::TextRotation, -90, -90},
        {&PrinterSettings::TextRotation, INT_MIN, -128},
        {&PrinterSettings::TextHOffset, -40000, -32767},
        {&PrinterSettings::ImageSize, 300, 300},
        {&PrinterSettings::ImageSize, INT_MAX, 10000},
        {&PrinterSettings::TextColor, -1, 0},
        {&PrinterSettings::PagePaperIndex, 70000, 32767},
    };
    for (const auto& c : cases) {
        PrinterSettings s;
        s.*c.field = c.stored;
        ClampSettings(s);
        EXPECT_EQ(s.*c.field, c.used) << c.stored;
    }
    // Values inside their ranges stay, and the defaults are all inside.
    PrinterSettings defaults, clamped;
    ClampSettings(clamped);
    for (const SettingsValue& v : SettingsValueTable())
        if (v.kind == SETTING_DWORD) {
            EXPECT_EQ(clamped.*v.number, defaults.*v.number) << v.name;
        }
}

TEST(SettingsStore, TextsAreAlwaysTerminatedAndNeverOverrun)
{
    scoped_test_home home;
    PrinterSettings settings;
    ASSERT_TRUE(SaveSettings(settings));
    HKEY key = settings_key();
    const struct {
        std::string bytes;
        std::string read;
    } cases[] = {
        {std::string("D:\\Out\0", 7), "D:\\Out"},
        {"D:\\NoNul", "D:\\NoNul"},                              // terminated although stored without
        {std::string(255, 'x') + '\0', std::string(255, 'x')},  // exactly fills the 256 bytes
        {std::string(256, 'x'), "C:\\"},                         // 256 characters do not fit: the default
        {std::string(300, 'x') + '\0', "C:\\"},
        {"", ""},
    };
    for (const auto& t : cases) {
        store(key, "OutputSavePath", REG_SZ, t.bytes);
        PrinterSettings loaded;
        LoadSettings(loaded);
        // strnlen is bounded by the buffer size, so the check itself cannot read past an
        // unterminated field.
        EXPECT_EQ(std::string(loaded.OutputSavePath, strnlen(loaded.OutputSavePath, 256)), t.read)
            << t.bytes.size() << " bytes";
        // Whatever was stored, the last byte of the field is a terminator after the load.
        EXPECT_EQ(loaded.OutputSavePath[255], '\0');
    }

    // A field filled to its last byte is saved cut to what reads back.
    PrinterSettings unterminated;
    // Both fields are filled without any terminator. The save must write only what fits with one:
    // 255 characters of the path, and EMAIL_MESSAGE_SIZE-1 of the body.
    std::memset(unterminated.OutputSavePath, 'y', sizeof unterminated.OutputSavePath);
    std::memset(unterminated.EmailMessage, 'z', sizeof unterminated.EmailMessage);
    ASSERT_TRUE(SaveSettings(unterminated));
    EXPECT_EQ(stored(key, "OutputSavePath"), std::string(255, 'y') + '\0');
    PrinterSettings loaded;
    LoadSettings(loaded);
    EXPECT_EQ(std::string(loaded.OutputSavePath), std::string(255, 'y'));
    EXPECT_EQ(std::string(loaded.EmailMessage), std::string(EMAIL_MESSAGE_SIZE - 1, 'z'));
    RegCloseKey(key);
}

TEST(SettingsStore, FontListCountIsClampedAndLoadsReplaceTheList)
{
    scoped_test_home home;
    PrinterSettings settings;
    settings.FontEmbed = 3;
    settings.FontEmbedList = {face("A"), face("B"), face("C")};
    ASSERT_TRUE(SaveSettings(settings));
    HKEY key = settings_key();

    PrinterSettings loaded;
    LoadSettings(loaded);
    // Loading twice into the same record must replace the font list, not add to it.
    LoadSettings(loaded);  // a second load replaces the list, never adds to it
    EXPECT_EQ(loaded.FontEmbed, 3);
    EXPECT_EQ(loaded.FontEmbedList, settings.FontEmbedList);

    const struct {
        int stored_count;
        int loaded_count;
    } cases[] = {
        {2, 2},
        {0, 0},
        {-5, 0},
        {0x7FFFFFFF, MAX_EMBEDDED_FONTS},  // a damaged count: no huge list
        {4, 4},                             // a missing name stays empty
    };
    for (const auto& t : cases) {
        store(key, "FontEmbed", REG_DWORD, dword_bytes(t.stored_count));
        LoadSettings(loaded);
        EXPECT_EQ(loaded.FontEmbed, t.loaded_count) << t.stored_count;
        EXPECT_EQ(loaded.FontEmbedList.size(), static_cast<size_t>(t.loaded_count)) << t.stored_count;
        // The save wrote three names, A to C, so a count of 3 or more finds C at index 2. Index 3
        // has no stored name and loads empty.
        if (t.loaded_count >= 3) {
            EXPECT_STREQ(loaded.FontEmbedList[2].data(), "C");
            EXPECT_STREQ(loaded.FontEmbedList[3].data(), "");
        }
    }

    // A save writes no more names than the list holds, and no more than the count asks.
    const struct {
        int count;
        size_t list;
        int written;
    } saves[] = {{5, 2, 2}, {1, 3, 1}, {-1, 3, 0}};
    for (const auto& t : saves) {
        PrinterSettings s;
        s.FontEmbed = t.count;
        s.FontEmbedList.assign(t.list, face("Face"));
        ASSERT_TRUE(SaveSettings(s));
        EXPECT_EQ(stored(key, "FontEmbed"), dword_bytes(t.written)) << t.count << "/" << t.list;
    }
    RegCloseKey(key);
}

TEST(SettingsStore, EmailBodyReadIsBoundedByItsBuffer)
{
    scoped_test_home home;
    PrinterSettings settings;
    // The save creates the key and the directory the body file goes into.
    ASSERT_TRUE(SaveSettings(settings));  // makes the key and the system directory
    const std::string path = email_file(home);
    const struct {
        std::string file;  // "<none>": no file
        std::string read;
        int result;
    } cases[] = {
        {"line 1\r\nline 2\r\n", "line 1\r\nline 2\r\n", 1},  // kept byte for byte
        {std::string(EMAIL_MESSAGE_SIZE - 1, 'm'), std::string(EMAIL_MESSAGE_SIZE - 1, 'm'), 1},
        {std::string(EMAIL_MESSAGE_SIZE, 'm'), std::string(EMAIL_MESSAGE_SIZE - 1, 'm'), 0},
        {std::string(50000, 'm'), std::string(EMAIL_MESSAGE_SIZE - 1, 'm'), 0},
        {"", "", 1},
        {"<none>", "", 0},
    };
    for (const auto& t : cases) {
        std::filesystem::remove(path);
        if (t.file != "<none>") std::ofstream(path, std::ios::binary) << t.file;
        // The 16 bytes past the span are filled with '#', so any write beyond EMAIL_MESSAGE_SIZE
        // changes them.
        std::vector<char> buffer(EMAIL_MESSAGE_SIZE + 16, '#');  // guard bytes past the buffer
        EXPECT_EQ(ReadEmailMessage(std::span<char>(buffer.data(), EMAIL_MESSAGE_SIZE)), t.result) << t.file.size();
        EXPECT_EQ(std::string(buffer.data()), t.read) << t.file.size();
        EXPECT_EQ(buffer[EMAIL_MESSAGE_SIZE], '#') << "nothing written past the buffer";
    }

    EXPECT_EQ(WriteEmailMessage(std::string(2048, 'w')), 1);
    EXPECT_EQ(file_text(path), std::string(2048, 'w'));
    // With a directory at the file's path the write cannot create the file and must report 0.
    std::filesystem::remove_all(home.path() + "/C/Windows/System32");
    std::filesystem::create_directories(path);  // a folder where the file should be
    EXPECT_EQ(WriteEmailMessage("x"), 0);
}

// The e-mail body file is replaced whole: a write that fails half-way (here at a file-size
// limit, as on a full disk) leaves the body that was there, and nothing beside it.
TEST(SettingsStore, ABodyWriteThatFailsLeavesTheOldBody)
{
    scoped_test_home home;
    const std::string old_body = "Dear reader,\r\nthe report is attached.\r\n";
    ASSERT_EQ(WriteEmailMessage(old_body), 1);
    const std::string path = email_file(home);
    ASSERT_EQ(file_text(path), old_body);
    // The file-size limit is applied in a child process, so the test process itself can still
    // write.
    pid_t child = fork();
    if (child == 0) {
        // Ignoring SIGXFSZ means that exceeding RLIMIT_FSIZE makes the write fail with an error
        // instead of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // A 16-byte limit, far below the 8192-byte body, makes the write fail part way through.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the test framework's exit handlers in the child. Exit status 0 means
        // WriteEmailMessage reported the failure.
        _exit(WriteEmailMessage(std::string(8192, 'n')) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
    EXPECT_EQ(file_text(path), old_body);
    // The directory must hold only the body file, with nothing left over from the failed write.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"vl_EmailMessage.ini"});
}

TEST(SettingsStore, AnUnusableRegistryLeavesTheDefaults)
{
    scoped_test_home home;
    const std::string blocker = home.path() + "/blocker";
    // A regular file used as the registry folder, so the database under it cannot be opened.
    std::ofstream(blocker) << "x";
    quillon::registry_set_folder(blocker);
    PrinterSettings settings;
    settings.TextSize = 99;
    EXPECT_FALSE(LoadSettings(settings));
    // rfind from position 0 tests for a prefix: the message names the database path, then the
    // reason.
    EXPECT_EQ(SettingsFailure().rfind("the settings could not be read from " + blocker + "/registry.db: ", 0), 0u)
        << SettingsFailure();
    // After a failed load the record holds the defaults, not the 99 set before it.
    EXPECT_EQ(settings.TextSize, 36);
    EXPECT_STREQ(settings.TextFont, "Arial");
    EXPECT_FALSE(SaveSettings(settings));
    EXPECT_FALSE(ClearBatchPrintStart());

    // A load that succeeds ends the failure.
    quillon::registry_set_folder("");
    EXPECT_TRUE(LoadSettings(settings));
    EXPECT_EQ(SettingsFailure(), "");
    EXPECT_TRUE(SaveSettings(settings));
}

// A registry that cannot be read: the load says so, and no save puts the defaults it left over
// the settings, until a load succeeds again.
TEST(SettingsStore, NothingIsSavedOverARegistryThatCouldNotBeRead)
{
    // Each kind of damage is tried in a fresh home, with the user's settings saved first.
    for (quillon::registry_damage damage : {quillon::registry_damage::truncated, quillon::registry_damage::junk_page,
                                            quillon::registry_damage::emptied}) {
        scoped_test_home home;
        PrinterSettings user;
        ASSERT_TRUE(LoadSettings(user));
        user.SecurityUsePDF = 1;
        std::snprintf(user.SecurityUserPassword, sizeof user.SecurityUserPassword, "pw");
        ASSERT_TRUE(SaveSettings(user));
        ASSERT_TRUE(quillon::damage_registry(damage));
        // The database file's bytes before any save is attempted. They must be unchanged after
        // both refused saves.
        const std::string before = quillon::registry_file_bytes(quillon::registry_database_path());

        // LoadSettings and SaveSettings without an argument act on this process-wide record.
        PrinterSettings& process = ProcessSettings();
        EXPECT_FALSE(LoadSettings()) << quillon::damage_name(damage);
        EXPECT_NE(SettingsFailure().find(quillon::registry_database_path()), std::string::npos) << SettingsFailure();
        EXPECT_EQ(process.SecurityUsePDF, 0) << "the defaults, not part of the settings";
        process.PageScale = 150;  // a page applied over the defaults
        // The refusal holds both for the process record and for a record passed in explicitly.
        EXPECT_FALSE(SaveSettings());
        EXPECT_FALSE(SaveSettings(user));
        EXPECT_EQ(quillon::registry_file_bytes(quillon::registry_database_path()), before);
        // Reset the process record and the registry state so the next iteration starts as a fresh
        // process.
        process = PrinterSettings{};
        quillon::registry_reset();
    }
    scoped_test_home fresh;
    EXPECT_TRUE(LoadSettings());
}

// Reading the settings takes no write lock: while another process holds it, a load (here the
// first of a process, which opens the registry) reads every value at once; a save waits for the
// lock as long as the wait allows and fails.
TEST(SettingsStore, ALoadDoesNotWaitForAWriter)
{
    scoped_test_home home;
    // Saves wait at most 0.5 seconds for the write lock.
    home.environment().set("QUILLON_REGISTRY_WAIT", "0.5");
    PrinterSettings user;
    ASSERT_TRUE(LoadSettings(user));
    user.OutputAutoSave = 2;
    ASSERT_TRUE(SaveSettings(user));
    // After the reset, the next load is the first of the process and must open the registry again.
    quillon::registry_reset();

    // Another holder takes the write lock and keeps it for longer than the save's wait.
    quillon::registry_lock_holder holder(1.5);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    PrinterSettings loaded;
    EXPECT_TRUE(LoadSettings(loaded)) << SettingsFailure();
    EXPECT_EQ(loaded.OutputAutoSave, 2);
    // The load must finish well within the 0.5-second wait, which shows it did not wait for the
    // lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_FALSE(SaveSettings(loaded));
    auto waited = std::chrono::steady_clock::now() - start;
    // The save waited about the configured 0.5 seconds, but not until the holder let go.
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::milliseconds(1200));
    EXPECT_NE(quillon::registry_failure().find("database is locked"), std::string::npos) << quillon::registry_failure();
    holder.release();
    EXPECT_TRUE(SaveSettings(loaded));
}

// Clearing fails, and creates nothing, while the key does not exist.
TEST(SettingsStore, BatchPrintStartIsClearedOnlyInAnExistingKey)
{
    scoped_test_home home;
    EXPECT_FALSE(ClearBatchPrintStart());
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &missing),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        << "clearing does not create the key";

    // The argument-free load works on ProcessSettings and creates the key, as a first load does.
    LoadSettings();  // the process's record; creates the key
    HKEY key = settings_key();
    store(key, "Batch_PrintStart", REG_DWORD, dword_bytes(1));
    EXPECT_TRUE(ClearBatchPrintStart());
    // The value is kept and set to 0, not deleted.
    EXPECT_EQ(stored(key, "Batch_PrintStart"), dword_bytes(0));

    store(key, "Batch_flag", REG_DWORD, dword_bytes(1));
    LoadSettings();
    EXPECT_EQ(ProcessSettings().Batch_flag, 1);
    ProcessSettings().Batch_flag = 0;
    // Saving the whole record does not write Batch_PrintStart, so it still reads 0.
    EXPECT_TRUE(SaveSettings());
    EXPECT_EQ(stored(key, "Batch_PrintStart"), dword_bytes(0)) << "not part of the record";
    RegCloseKey(key);
    // Reset the process-wide record so later tests start from defaults.
    ProcessSettings() = PrinterSettings{};
}

// A record saved whole (a sheet's Apply) leaves the values a batch writes for the document it
// prints as the batch set them: it neither hands the batch the output it read long before, nor
// raises or drops its flag. A key that is made gets them with their defaults; written by name,
// they are written.
TEST(SettingsStore, ASavedRecordLeavesTheBatchsDocumentValues)
{
    scoped_test_home home;
    PrinterSettings sheet;
    ASSERT_TRUE(SaveSettings(sheet));
    HKEY key = settings_key();
    EXPECT_EQ(stored(key, "Batch_flag"), dword_bytes(0));
    // An empty text is stored as a single terminator byte.
    EXPECT_EQ(stored(key, "Batch_SaveFile"), std::string("", 1));

    ASSERT_TRUE(LoadSettings(sheet));  // the sheet opens; then a batch prints its next document
    // The batch changes the flag and the save file after the sheet loaded. The file name is 14
    // characters plus its terminator.
    store(key, "Batch_flag", REG_DWORD, dword_bytes(1));
    store(key, "Batch_SaveFile", REG_SZ, std::string("C:\\bout\\d3.pdf", 15));
    sheet.Batch_SaveMode = 3;
    sheet.PageScale = 50;
    sheet.Batch_flag = 1;
    EXPECT_TRUE(SaveSettings(sheet));
    EXPECT_EQ(stored(key, "Batch_flag"), dword_bytes(1));
    EXPECT_EQ(stored(key, "Batch_SaveFile"), std::string("C:\\bout\\d3.pdf", 15));
    // Values outside the batch's set are still written from the record.
    EXPECT_EQ(stored(key, "Batch_SaveMode"), dword_bytes(3));
    EXPECT_EQ(stored(key, "PageScale"), dword_bytes(50));

    // SaveSettingValues writes only the entries it is given, and writes them even when they belong
    // to the batch's set.
    std::vector<const SettingsValue*> named;
    for (const SettingsValue& value : SettingsValueTable())
        if (std::string(value.name) == "Batch_flag") named.push_back(&value);
    sheet.Batch_flag = 0;
    EXPECT_TRUE(SaveSettingValues(sheet, named));
    EXPECT_EQ(stored(key, "Batch_flag"), dword_bytes(0));
    RegCloseKey(key);
}

}  // namespace
