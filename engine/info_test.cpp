/*
 * Tests the Info dictionary writer from the outside. Each test builds a document through
 * test_document, sets entries with set_info_entry and its relatives, adds one page and closes. It
 * then checks either the raw file text returned by close or what the pdfinfo and mutool commands
 * read back. Encrypted variants repeat the checks after set_security, so every string must also
 * decrypt with the user password. A fixed clock makes dates repeatable; the real-clock test checks
 * only the zone suffix.
 */
#include "info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "objects.h"
#include "output_stream.h"
#include "pages.h"
#include "document_testing.h"
#include "pdf_check.h"
#include "pdf_document.h"
#include "platform/win_time.h"
#include "security.h"

namespace {

using quillon::has_report;
using quillon::run_command;
using quillon::test_document;

// Adds -upw only for a non-empty password, so "" serves both plain files and an empty user
// password. It expects exit 0 and an empty stderr, yet still returns stdout, so the caller's
// searches report against the text actually printed.
std::string pdfinfo(const std::string& path, const std::string& password, const char* option) {
    std::vector<std::string> argv = {"pdfinfo", option};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    auto r = run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// 2026-01-02 03:04:05 UTC, seen from UTC+02:00.
constexpr std::int64_t kInstant = 1767323045;

const char kUtf16Title[] = "\xFE\xFF\x00\x52\x00\xE9\x00\x73\x00\x75\x00\x6D\x00\xE9\x00\x20\x5E\x74\x62\xA5"
                           "\x00\x00";  // Résumé 年报

// Each of the five slots, custom keys and Trapped must survive a reader, plain and encrypted
// alike; Title is UTF-16BE passed with an explicit byte length.
TEST(Info, EveryFieldReadsBackPlainAndEncrypted) {
    // The 120-minute offset is what the +02'00' suffix in the CreationDate and ModDate checks
    // below comes from.
    quillon::scoped_fixed_clock clock(kInstant, 120);
    for (bool encrypted : {false, true}) {
        test_document t(std::string("info/fields_") + (encrypted ? "encrypted" : "plain") + ".pdf");
        if (encrypted) {
            ASSERT_EQ(set_security(t.doc, 1, 4, 5, "owner", "user"), 1);
        }
        EXPECT_EQ(set_info_entry_len(t.doc, "Title", kUtf16Title, sizeof kUtf16Title), 1);
        EXPECT_EQ(set_info_entry(t.doc, "Subject", "The subject"), 1);
        // Parentheses and a trailing backslash need escapes in a literal string; reading the value
        // back unchanged shows they were escaped.
        EXPECT_EQ(set_info_entry(t.doc, "Author", "An (odd) author\\"), 1);
        EXPECT_EQ(set_info_entry(t.doc, "Keywords", "alpha beta"), 1);
        EXPECT_EQ(set_info_entry(t.doc, "Creator", "The creator"), 1);
        EXPECT_EQ(set_info_entry(t.doc, "Company", "Vellacor\r\nand sons"), 1);
        EXPECT_EQ(set_info_entry(t.doc, "Department", "Prints"), 1);
        // Trapped is written as a name, not a string, which the mutool check further down confirms
        // by expecting /True.
        EXPECT_EQ(set_info_entry(t.doc, "Trapped", "True"), 1);
        t.page();
        t.close();
        std::string password = encrypted ? "user" : "";
        quillon::expect_valid_pdf(t.path, 1, password);
        std::string out = pdfinfo(t.path, password, "-custom");
        for (const char* line : {"Title:           Résumé 年报\n", "Subject:         The subject\n",
                                 "Author:          An (odd) author\\\n", "Keywords:        alpha beta\n",
                                 "Creator:         The creator\n", "Producer:        Quillon PDF Writer\n",
                                 "Department:      Prints\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        // Checked on its own because the CR LF inside the value is printed as it stands, in the
        // middle of the expected line.
        EXPECT_NE(out.find("Company:         Vellacor\r\nand sons\n"), std::string::npos) << out;
        std::vector<std::string> show = {"mutool", "show"};
        if (encrypted) show.insert(show.end(), {"-p", "user"});
        show.insert(show.end(), {t.path, "trailer/Info/Trapped"});
        auto trapped = run_command(show);
        EXPECT_EQ(trapped.out, "/True\n") << trapped.err;
        std::string raw_dates = pdfinfo(t.path, password, "-rawdates");
        EXPECT_NE(raw_dates.find("CreationDate:    D:20260102050405+02'00'\n"), std::string::npos) << raw_dates;
        EXPECT_NE(raw_dates.find("ModDate:         D:20260102050405+02'00'\n"), std::string::npos) << raw_dates;
    }
}

// 126 key characters are accepted and 127 are refused with 0. The 5005-byte value ends in "(end)",
// so the find below fails if it is cut short or its parentheses are left unescaped.
TEST(Info, LongKeysAndValuesStayWhole) {
    for (bool encrypted : {false, true}) {
        test_document t(std::string("info/long_") + (encrypted ? "encrypted" : "plain") + ".pdf");
        if (encrypted) {
            ASSERT_EQ(set_security(t.doc, 1, 0, 16, "", "pw"), 1);
        }
        std::string key(126, 'K'), value(5000, 'v');
        value += "(end)";
        ASSERT_EQ(set_info_entry(t.doc, key.c_str(), value.c_str()), 1);
        EXPECT_EQ(set_info_entry(t.doc, (key + "L").c_str(), "longer than a name may be"), 0);
        t.page();
        t.close();
        std::string password = encrypted ? "pw" : "";
        quillon::expect_valid_pdf(t.path, 1, password);
        std::string out = pdfinfo(t.path, password, "-custom");
        // The expected line has no padding after the colon.
        EXPECT_NE(out.find(key + ":" + value + "\n"), std::string::npos) << out.substr(0, 300);
    }
}

// Pins the exact bytes: the slots appear in enum order (Keywords, Subject, Title, Creator, Author)
// whatever order they were set in. Trapped and the custom entries follow, newest first, each ended
// by CR. Producer and both dates come last, and offset 0 gives the Z suffix.
TEST(Info, GoldenDictionary) {
    quillon::scoped_fixed_clock clock(kInstant, 0);
    test_document t("info/golden.pdf");
    set_info_entry(t.doc, "Title", "T");
    set_info_entry(t.doc, "Keywords", "K");
    set_info_entry(t.doc, "Author", "A");
    set_info_entry(t.doc, "Subject", "S");
    set_info_entry(t.doc, "Creator", "C");
    set_info_entry(t.doc, "Older", "1");
    set_info_entry(t.doc, "Newer", "2");
    set_info_entry(t.doc, "Trapped", "Unknown");
    t.page();
    std::string raw = t.close();
    EXPECT_NE(raw.find(" obj  <</Keywords (K) /Subject (S) /Title (T) /Creator (C) /Author (A) "
                       "/Trapped /Unknown\r/Newer (2)\r/Older (1)\r/Producer (Quillon PDF Writer) "
                       "/CreationDate (D:20260102030405Z) /ModDate (D:20260102030405Z) >> endobj "),
              std::string::npos)
        << raw.substr(0, 400);
    quillon::expect_valid_pdf(t.path, 1);
}

TEST(Info, SettingRules) {
    test_document t("info/rules.pdf");
    set_info_entry(t.doc, "Title", "First");
    set_info_entry(t.doc, "Title", "Second");
    // Producer and ModDate are refused by set_info_entry; only set_info_producer replaces the
    // producer.
    EXPECT_EQ(set_info_entry(t.doc, "Producer", "Somebody else"), 0);
    EXPECT_EQ(set_info_entry(t.doc, "ModDate", "D:19990101000000Z"), 0);
    t.doc->reports.clear();
    // A key with a space is refused and reported as ERROR_VALUE.
    EXPECT_EQ(set_info_entry(t.doc, "Bad key", "v"), 0);
    EXPECT_TRUE(has_report(t.doc, ERROR_VALUE));
    // Delimiters, "#", "%", a tab and a byte above 127 are each refused in a key.
    for (const char* key : {"a(b", "a/b", "a#b", "a%b", "a\tb", "a\xE9"}) EXPECT_EQ(set_info_entry(t.doc, key, "v"), 0);
    t.doc->reports.clear();
    // An empty value, an empty or null key and a null value each return 0; together they must
    // leave at least one warning.
    EXPECT_EQ(set_info_entry(t.doc, "Empty", ""), 0);
    EXPECT_EQ(set_info_entry(t.doc, "", "value"), 0);
    EXPECT_EQ(set_info_entry(t.doc, nullptr, "value"), 0);
    EXPECT_EQ(set_info_entry(t.doc, "Title", nullptr), 0);
    EXPECT_TRUE(has_report(t.doc, ERROR_WARNING));
    t.doc->reports.clear();
    // A Trapped value other than True, False or Unknown is still stored, with an ERROR_RUNTIME
    // report.
    EXPECT_EQ(set_info_entry(t.doc, "Trapped", "Maybe"), 1);  // reported and kept
    EXPECT_TRUE(has_report(t.doc, ERROR_RUNTIME));
    EXPECT_EQ(set_info_entry(t.doc, "Company", "Old"), 1);
    // The second call replaces the first, so only "(New)" reaches the file.
    EXPECT_EQ(set_info_entry(t.doc, "Company", "New"), 1);  // one entry per key
    t.page();
    std::string raw = t.close();
    EXPECT_NE(raw.find("/Title (Second) "), std::string::npos);
    EXPECT_EQ(raw.find("First"), std::string::npos);
    EXPECT_EQ(raw.find("Somebody"), std::string::npos);
    EXPECT_EQ(raw.find("D:1999"), std::string::npos);  // (a bare "1999" may stand in the hex /ID)
    EXPECT_EQ(raw.find("Bad key"), std::string::npos);
    EXPECT_NE(raw.find("/Trapped /Maybe\r"), std::string::npos);
    EXPECT_NE(raw.find("/Company (New)\r"), std::string::npos);
    EXPECT_EQ(raw.find("(Old)"), std::string::npos);
    quillon::expect_valid_pdf(t.path, 1);
}

// A name holds no NUL byte: a Trapped value given as UTF-16 is the name of its text.
TEST(Info, Utf16TrappedValueIsWrittenAsAName) {
    test_document t("info/utf16_trapped.pdf");
    const char value[] = "\xFE\xFF\x00T\x00r\x00u\x00\x65";
    // Subtracting 1 drops the array's own NUL, so the length covers the FE FF mark and the four
    // UTF-16 units. True is an accepted value, so no runtime report is expected.
    EXPECT_EQ(set_info_entry_len(t.doc, "Trapped", value, sizeof value - 1), 1);
    EXPECT_FALSE(has_report(t.doc, ERROR_RUNTIME));
    t.page();
    std::string raw = t.close();
    EXPECT_NE(raw.find("/Trapped /True\r"), std::string::npos);
    quillon::expect_valid_pdf(t.path, 1);
}

// The overrides replace the producer and the creation date, while ModDate still comes from the
// clock; the -300 offset gives the -05'00' suffix.
TEST(Info, ProducerAndCreationDateOverrides) {
    quillon::scoped_fixed_clock clock(kInstant, -300);
    for (bool encrypted : {false, true}) {
        test_document t(std::string("info/overrides_") + (encrypted ? "encrypted" : "plain") + ".pdf");
        if (encrypted) {
            ASSERT_EQ(set_security(t.doc, 1, 0, 16, "", ""), 1);
        }
        set_info_producer(t.doc, "Another producer");
        set_info_creation_date(t.doc, "D:20200229235959+01'00'");
        t.page();
        t.close();
        quillon::expect_valid_pdf(t.path, 1);
        // The empty password is right for the encrypted case too, since set_security was given an
        // empty user password.
        std::string out = pdfinfo(t.path, "", "-rawdates");
        EXPECT_NE(out.find("Producer:        Another producer\n"), std::string::npos) << out;
        EXPECT_NE(out.find("CreationDate:    D:20200229235959+01'00'\n"), std::string::npos) << out;
        EXPECT_NE(out.find("ModDate:         D:20260101220405-05'00'\n"), std::string::npos) << out;
    }
}

TEST(Info, RealClockDateHasTheMachineZone) {
    test_document t("info/real_clock.pdf");
    t.page();
    std::string raw = t.close();
    // The expected suffix is "Z) " at offset 0, else sign, hours and minutes; for example, -330
    // gives "-05'30') ".
    int offset = quillon::local_utc_offset_minutes();
    std::string zone;
    if (offset == 0) {
        zone = "Z) ";
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%c%02d'%02d') ", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                      std::abs(offset) % 60);
        zone = text;
    }
    size_t at = raw.find("/CreationDate (D:");
    ASSERT_NE(at, std::string::npos);
    // "/CreationDate (D:" is 17 bytes and the 14 date digits follow, so the zone starts 31 bytes
    // after the match.
    EXPECT_EQ(raw.compare(at + 31, zone.size(), zone), 0) << raw.substr(at, 40);
    // Catches a zone other than the machine's; skipped when the machine itself is at -480, where
    // that text is correct.
    if (offset != -480) {
        EXPECT_EQ(raw.find("-08'00'"), std::string::npos);
    }
}

}  // namespace
