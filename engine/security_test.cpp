/*
 * Exercises encryption through whole documents: each test builds a document, calls set_security
 * before any page is written, closes it, then checks the written file with qpdf, pdftotext and the
 * pdf_check helpers. A parameterised matrix runs both key lengths against every mix of empty and
 * non-empty passwords. Golden cases pin the exact /Encrypt dictionary and /ID for a fixed
 * identifier. Further tests cover refused settings, long passwords, uncompressed streams, every
 * route by which stream data and strings reach the output, and the restart of the RC4 key stream
 * for each object. Tests that call new_document directly close the document and fetch its output
 * buffer before deleting it.
 */
#include "security.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "document_testing.h"
#include "info.h"
#include "objects.h"
#include "outlines.h"
#include "output_stream.h"
#include "pages.h"
#include "text_state.h"
#include "fonts/font_table.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace {

using quillon::has_report;
using quillon::run_command;

// Content operators written by begin. Because they are plain text, finding them in a decrypted
// copy and not finding them in the raw file shows that the content stream was encrypted.
const char* const kOperators = "0 0 m 200 300 l S 10 20 m 30 40 l S ";

// A document written to the test-output folder, whose pages hold lines and a line of text.
struct test_document : quillon::test_document {
    using quillon::test_document::test_document;
    // Writes one page: the line operators, then "Secret page text" in Helvetica at 12 points, and
    // a bookmark when one is given. The word Secret lets a test search the raw file for anything
    // left readable.
    void page(const char* bookmark = nullptr) {
        begin(kOperators);
        int font = find_font(doc, "Helvetica", "winansi", 0);
        EXPECT_GE(font, 0);
        set_font(doc, font, 12);
        set_text_position(doc, 72, 700);
        show_text(doc, "Secret page text");
        if (bookmark) add_bookmark(doc, bookmark, 0, 1);
        end_page(doc);
    }
};

using quillon::hex;

// The file with every stream decrypted and uncompressed, as qpdf writes it.
std::string decrypted_copy(const std::string& path, const std::string& password) {
    // The decrypted copy is written beside the input with a .plain suffix, so each case leaves
    // both files for inspection.
    std::string out = path + ".plain";
    auto r = run_command({"qpdf", "--password=" + password, "--decrypt", "--stream-data=uncompress", path, out});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return quillon::read_file(out);
}

// Returns qpdf's encryption report, which includes R, P, which password was supplied and the
// encryption key in hex. Tests search it for those lines.
std::string show_encryption(const std::string& path, const std::string& password) {
    auto r = run_command({"qpdf", "--show-encryption", "--show-encryption-key", "--password=" + password, path});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r.out;
}

// ---- every revision with every choice of passwords ----

struct matrix_case {
    int key_length;
    const char* owner;
    const char* user;
    int permissions;
};

// Builds names such as r3_owner_nouser_p4. The name is used both for the output file and for the
// gtest instance, so every entry of kMatrix must give a distinct name.
std::string case_name(const matrix_case& c) {
    std::string name = c.key_length == 16 ? "r3" : "r2";
    name += *c.owner ? "_owner" : "_noowner";
    name += *c.user ? "_user" : "_nouser";
    return name + "_p" + std::to_string(c.permissions);
}

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const matrix_case& c, std::ostream* os) { *os << case_name(c); }

class SecurityMatrix : public ::testing::TestWithParam<matrix_case> {};

TEST_P(SecurityMatrix, OpensWithTheRightPasswordOnly) {
    const matrix_case& c = GetParam();
    test_document t("security/" + case_name(c) + ".pdf");
    ASSERT_EQ(set_security(t.doc, 1, c.permissions, c.key_length, c.owner, c.user), 1);
    set_info_entry(t.doc, "Title", "Secret title");
    set_info_entry(t.doc, "Company", "Secret company");
    t.doc->base_uri = "http://Secret.example/base/";
    t.page("Secret bookmark");
    t.close();

    // An empty owner password is replaced by the user password, so the user password is the one
    // expected to open the file as owner.
    std::string user = c.user, owner = *c.owner ? c.owner : c.user;
    quillon::expect_valid_pdf(t.path, 1, user);
    if (*c.owner) quillon::expect_valid_pdf(t.path, 1, owner);
    // qpdf --check without a password succeeds only when the user password is empty, because a
    // reader then tries the padding string alone.
    bool opens_without_password = run_command({"qpdf", "--check", t.path}).exit_code == 0;
    EXPECT_EQ(opens_without_password, user.empty());

    std::string shown = show_encryption(t.path, owner);
    // A 16-byte key means revision 3 and a 5-byte key means revision 2.
    EXPECT_NE(shown.find(c.key_length == 16 ? "R = 3\n" : "R = 2\n"), std::string::npos) << shown;
    // /P must be permission_word of the given bits. For example, 4 must appear as P = -3900.
    EXPECT_NE(shown.find("P = " + std::to_string(permission_word(c.permissions)) + "\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    size_t key_at = shown.find("Encryption key = ");
    ASSERT_NE(key_at, std::string::npos);
    // 17 is the length of "Encryption key = ". The rest of the line is the key in hex, two digits
    // per byte, for example 10 digits for a 5-byte key.
    EXPECT_EQ(shown.find('\n', key_at) - key_at - 17, static_cast<size_t>(c.key_length * 2)) << shown;

    // The info entries, the bookmark title, the base URI and the page content must all read back
    // after decryption.
    std::string plain = decrypted_copy(t.path, user);
    EXPECT_NE(plain.find(kOperators), std::string::npos);
    EXPECT_NE(plain.find("(Secret title)"), std::string::npos);
    EXPECT_NE(plain.find("(Secret company)"), std::string::npos);
    EXPECT_NE(plain.find("(Secret bookmark)"), std::string::npos);
    EXPECT_NE(plain.find("(http://Secret.example/base/)"), std::string::npos);
    // Nothing of it is readable in the file itself.
    std::string raw = quillon::read_file(t.path);
    // No occurrence of "Secret" anywhere in the raw file shows that every string and stream
    // carrying it was encrypted.
    EXPECT_EQ(raw.find("Secret"), std::string::npos);
    // The page text reads back through the password.
    EXPECT_NE(quillon::pdf_text(t.path, user).find("Secret page text"), std::string::npos);
}

// Each key length meets all four password choices. 0xF3C sets every bit that permission_word
// keeps, which gives /P -4. The last case sets those same bits one by one and still differs in
// name, because its user password is set.
const matrix_case kMatrix[] = {
    {5, "owner", "user", 0},   {5, "", "user", 4},   {5, "owner", "", 4 + 16},   {5, "", "", 0xF3C},
    {16, "owner", "user", 4},  {16, "", "user", 0},  {16, "owner", "", 0xF3C},   {16, "", "", 4 + 16},
    {16, "owner", "user", 4 + 8 + 16 + 32 + 0x100 + 0x200 + 0x400 + 0x800},
};

// Instances are named by case_name, which is why the names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(AllPasswordChoices, SecurityMatrix, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<matrix_case>& info) { return case_name(info.param); });

// ---- the entries of a fixed file ----

const uint8_t kFileId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(Security, GoldenEncryptDictionaryAndIdentifier) {
    struct {
        int key_length;
        int permissions;
        const char* dictionary;
        const char* key;
    } cases[] = {
        {5, 4,
         " <</Filter /Standard /V 2 /Length 40 /R 2 /P -3900 "
         "/O<94E8094419662A774442FB072E3D9F19E9D130EC09A4D0061E78FE920F7AB62F> "
         "/U<6134B610B01B9B1289E007E8D51D5857627B5F9C901286AEAFD55F2B56EE9CFD> >> endobj ",
         "b9aaf79f27"},
        {16, 4 + 16,
         " <</Filter /Standard /V 2 /Length 128 /R 3 /P -3884 "
         "/O<0BA3835F88F90388E74E54584125CE142BE0DE24C6B0D37746E075B891756671> "
         "/U<EC83F43782AC0CC454A0B466AA47F6EE00000000000000000000000000000000> >> endobj ",
         "ded656cae55f190ddcccb7e7d3f1e96b"},
    };
    for (const auto& c : cases) {
        test_document t("security/golden_" + std::to_string(c.key_length) + ".pdf");
        // A fixed identifier makes /ID, and with it the file key and /U, repeatable, so the
        // dictionary can be compared byte for byte.
        t.doc->fixed_identifier_set = true;
        std::memcpy(t.doc->fixed_identifier, kFileId, 16);
        ASSERT_EQ(set_security(t.doc, 1, c.permissions, c.key_length, "owner", "user"), 1);
        t.page();
        std::string raw = t.close();
        // On failure, prints the output from the last " obj " onwards.
        EXPECT_NE(raw.find(c.dictionary), std::string::npos) << raw.substr(raw.rfind(" obj "));
        // Both elements of /ID are the fixed identifier.
        EXPECT_NE(raw.find("/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>] "),
                  std::string::npos);
        quillon::expect_valid_pdf(t.path, 1, "user");
        // qpdf prints the key in lower case, which is why the expected keys here are lower case.
        EXPECT_NE(show_encryption(t.path, "owner").find(std::string("Encryption key = ") + c.key + "\n"),
                  std::string::npos);
    }
}

// ---- mended faults ----

TEST(Security, EmptyOwnerPasswordTakesTheUserPassword) {
    test_document t("security/user_password_only.pdf");
    ASSERT_EQ(set_security(t.doc, 1, 4, 16, "", "letmein"), 1);
    // Computes /O independently, using the padded user password in place of both passwords. The
    // document's /O must match it.
    uint8_t padded[32], owner_entry[32];
    pad_password(reinterpret_cast<const uint8_t*>("letmein"), 7, padded);
    standard_owner_entry(padded, padded, 16, owner_entry);
    EXPECT_EQ(hex(t.doc->security.owner_entry, 32), hex(owner_entry, 32));
    t.page();
    t.close();
    // Neither no password nor the empty owner password opens it.
    EXPECT_NE(run_command({"qpdf", "--check", t.path}).exit_code, 0);
    EXPECT_NE(run_command({"pdftotext", t.path, "/dev/null"}).exit_code, 0);
    quillon::expect_valid_pdf(t.path, 1, "letmein");
}

TEST(Security, IdentifierStartingWithZeroIsKept) {
    test_document t("security/identifier_zero.pdf");
    uint8_t id[16] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    t.doc->fixed_identifier_set = true;
    std::memcpy(t.doc->fixed_identifier, id, 16);
    ASSERT_EQ(set_security(t.doc, 1, 0, 5, "o", "u"), 1);
    // The /ID must still be this identifier with its two leading zero bytes. file_id_set, not the
    // value of the first byte, marks an identifier as present.
    t.doc->fixed_identifier_set = false;  // a recomputation at close would now give another identifier
    t.page();
    std::string raw = t.close();
    EXPECT_NE(raw.find("/ID[<00000102030405060708090A0B0C0D0E><00000102030405060708090A0B0C0D0E>] "),
              std::string::npos);
    quillon::expect_valid_pdf(t.path, 1, "u");
}

// Two in-memory documents with identical settings must still get different computed identifiers.
// Equal identifiers would give equal file keys for equal passwords, since the key is derived from
// the identifier.
TEST(Security, ComputedIdentifiersDiffer) {
    pdf_document* a = new_document();
    pdf_document* b = new_document();
    open_output_file(a, nullptr);
    open_output_file(b, nullptr);
    set_security(a, 1, 0, 16, "", "");
    set_security(b, 1, 0, 16, "", "");
    EXPECT_TRUE(a->security.file_id_set);
    EXPECT_NE(hex(a->security.file_id, 16), hex(b->security.file_id, 16));
    for (pdf_document* d : {a, b}) {
        close_document(d);
        size_t length = 0;
        get_output_buffer(d, &length);
        delete_document(d);
    }
}

// At level 0 no /FlateDecode appears. A raw file that lacks kOperators therefore shows that
// encryption alone, not compression, hid the content.
TEST(Security, UncompressedStreamsAreEncryptedToo) {
    test_document t("security/level0.pdf");
    t.doc->compression_level = 0;
    ASSERT_EQ(set_security(t.doc, 1, 4, 16, "owner", "user"), 1);
    EXPECT_TRUE(encryption_on(t.doc));
    t.page();
    std::string raw = t.close();
    EXPECT_EQ(raw.find("/FlateDecode"), std::string::npos);
    EXPECT_EQ(raw.find(kOperators), std::string::npos);
    quillon::expect_valid_pdf(t.path, 1, "user");
    EXPECT_NE(decrypted_copy(t.path, "user").find(kOperators), std::string::npos);
}

// Only the first 32 bytes of the 40-byte password take part, so the 32-byte prefix alone opens the
// file.
TEST(Security, PasswordsCountWithTheirFirst32Bytes) {
    test_document t("security/long_password.pdf");
    const char* forty = "0123456789abcdefghij0123456789ABCDEFGHIJ";
    ASSERT_EQ(set_security(t.doc, 1, 0, 16, forty, forty), 1);
    t.page();
    t.close();
    quillon::expect_valid_pdf(t.path, 1, std::string(forty, 32));
}

TEST(Security, RefusedSettingsLeaveTheFilePlain) {
    {
        test_document t("security/refused_key_length.pdf");
        // A key length of 7 is neither 5 nor 16. set_security reports ERROR_VALUE and returns 0,
        // and the file is written without an /Encrypt entry.
        EXPECT_EQ(set_security(t.doc, 1, 0, 7, "o", "u"), 0);
        EXPECT_TRUE(has_report(t.doc, ERROR_VALUE));
        EXPECT_FALSE(encryption_on(t.doc));
        t.page();
        std::string raw = t.close();
        EXPECT_EQ(raw.find("/Encrypt"), std::string::npos);
        quillon::expect_valid_pdf(t.path, 1);
    }
    {
        // Objects already written would stay plain while readers decrypt them.
        test_document t("security/refused_late.pdf");
        // Once a page has been written, objects exist, so set_security is refused with
        // ERROR_RUNTIME.
        t.page();
        EXPECT_EQ(set_security(t.doc, 1, 0, 16, "o", "u"), 0);
        EXPECT_TRUE(has_report(t.doc, ERROR_RUNTIME));
        t.close();
        quillon::expect_valid_pdf(t.path, 1);
    }
    {
        test_document t("security/switched_off.pdf");
        ASSERT_EQ(set_security(t.doc, 1, 0, 16, "o", "u"), 1);
        // Switching off before any object is written takes effect, but the call returns 0 because
        // the file will not be encrypted.
        EXPECT_EQ(set_security(t.doc, 0, 0, 16, "o", "u"), 0);
        EXPECT_FALSE(encryption_on(t.doc));
        t.page();
        t.close();
        quillon::expect_valid_pdf(t.path, 1);
    }
}

// Every way stream data and strings reach the file is encrypted under its object's key: long
// compressed content over many pages, data copied from a source, strings written as hex.
TEST(Security, EveryStreamAndStringDecrypts) {
    test_document t("security/all_paths.pdf");
    t.doc->compression_level = 9;
    ASSERT_EQ(set_security(t.doc, 1, 4, 16, "owner", "user"), 1);
    std::string long_content;
    // The long content string is written identically on each of 12 pages. The count at the end
    // shows that every copy decrypts back exactly.
    for (int k = 0; k < 12000; ++k) long_content += std::to_string(k % 500) + " " + std::to_string(k % 700) + " m ";
    long_content += "S ";
    for (int page = 0; page < 12; ++page) {
        begin_page(t.doc, 612, 792);
        begin_content_stream(t.doc);
        write_string(t.doc, long_content.c_str());
        end_content_stream(t.doc);  // a second content stream on the same page
        begin_content_stream(t.doc);
        write_string(t.doc, kOperators);
        end_page(t.doc);
    }
    // A stream copied from a data source, and a string written as encrypted hex.
    std::string data = "Stream data copied from a source.";
    // begin_object returns the new object's id, which copy_source_to_output and
    // write_encrypted_hex take to choose the object key.
    int stream_id = begin_object(t.doc, 0);
    write_formatted(t.doc, " <</Length %d >> stream\r\n", static_cast<int>(data.size()));
    data_source source = make_memory_source(data.data(), data.size());
    copy_source_to_output(t.doc, &source, stream_id, 0);
    write_string(t.doc, "\rendstream endobj ");
    const char* text = "A string in hex";
    int string_id = begin_object(t.doc, 0);
    write_string(t.doc, "<");
    write_encrypted_hex(t.doc, string_id, text, std::strlen(text));
    write_string(t.doc, "> endobj ");
    std::string raw = t.close();
    EXPECT_EQ(raw.find("Stream data"), std::string::npos);
    quillon::expect_valid_pdf(t.path, 12, "user");

    std::string plain = decrypted_copy(t.path, "user");
    size_t count = 0;
    // Searching on from at + 1 counts every occurrence. A count of 12 means each page's long
    // stream decrypted.
    for (size_t at = plain.find(long_content); at != std::string::npos; at = plain.find(long_content, at + 1)) ++count;
    EXPECT_EQ(count, 12u);
    auto shown = run_command({"qpdf", "--password=user", "--show-object=" + std::to_string(stream_id),
                              "--filtered-stream-data", t.path});
    // qpdf's filtered stream data must equal the source bytes exactly.
    EXPECT_EQ(shown.out, data) << shown.err;
    shown = run_command({"qpdf", "--password=user", "--show-object=" + std::to_string(string_id), t.path});
    // qpdf shows the decrypted hex string as a literal string.
    EXPECT_EQ(shown.out, "(A string in hex)\n") << shown.err;
}

TEST(Security, ObjectKeyRestartsTheKeyStream) {
    pdf_document* doc = new_document();
    open_output_file(doc, nullptr);
    set_security(doc, 1, 0, 5, "", "");
    uint8_t a[8] = {}, b[8] = {};
    set_object_key(doc, 3, 0);
    // Two 4-byte calls must equal the single 8-byte call made after the same key is set again.
    // This shows that set_object_key restarts the key stream and rc4_crypt continues it.
    rc4_crypt(doc, a, 4);
    rc4_crypt(doc, a + 4, 4);
    set_object_key(doc, 3, 0);
    rc4_crypt(doc, b, 8);
    EXPECT_EQ(hex(a, 8), hex(b, 8));
    // encrypt_for_object on 8 zero bytes returns the bare key stream of object 3, generation 0,
    // which b holds.
    EXPECT_EQ(encrypt_for_object(doc, 3, std::string(8, '\0').data(), 8), std::string(reinterpret_cast<char*>(b), 8));
    // A different object number gives a different key stream over the same zero bytes.
    set_object_key(doc, 4, 0);
    std::memset(b, 0, 8);
    rc4_crypt(doc, b, 8);
    EXPECT_NE(hex(a, 8), hex(b, 8));
    close_document(doc);
    size_t length = 0;
    get_output_buffer(doc, &length);
    delete_document(doc);
}

}  // namespace
