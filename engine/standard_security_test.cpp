/*
 * Checks the pure handler functions against fixed answers: RC4 and MD5 known answers, the
 * permission word, password padding, golden /O, /U and file keys, and object keys. It then frames
 * small encrypted PDFs by hand from these same functions, without the document writer. It confirms
 * that qpdf, pdftotext and pdfinfo open them with the expected passwords and report the same key,
 * revision and permissions, which ties the golden values to independent readers.
 */
#include "standard_security.h"

#include <gtest/gtest.h>

#include "pdf_check.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using quillon::hex;

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(StandardSecurity, Rc4AndMd5KnownAnswers) {
    uint8_t data[9];
    // Known-answer pairs for RC4. The same first pair is used again below, split across two
    // rc4_run calls.
    rc4_apply(bytes_of("Key"), 3, bytes_of("Plaintext"), data, 9);
    EXPECT_EQ(hex(data, 9), "BBF316E8D940AF0AD3");
    rc4_apply(bytes_of("Wiki"), 4, bytes_of("pedia"), data, 5);
    EXPECT_EQ(hex(data, 5), "1021BF0420");

    // The key stream runs on across calls.
    rc4_state state;
    rc4_set_key(&state, bytes_of("Key"), 3);
    std::memcpy(data, "Plaintext", 9);
    rc4_run(&state, data, 4);
    rc4_run(&state, data + 4, 5);
    EXPECT_EQ(hex(data, 9), "BBF316E8D940AF0AD3");

    uint8_t digest[16];
    // MD5 of empty input. A null or zero-length call must still produce the real digest, not the
    // all-zero fallback.
    md5("", 0, digest);
    EXPECT_EQ(hex(digest, 16), "D41D8CD98F00B204E9800998ECF8427E");
    // Two update calls must hash like the single message "abc".
    md5_context md;
    md.update("a", 1);
    md.update("bc", 2);
    md.finish(digest);
    EXPECT_EQ(hex(digest, 16), "900150983CD24FB0D6963F7D28E17F72");
    md.update("abc", 3);  // finish starts the context over
    md.finish(digest);
    EXPECT_EQ(hex(digest, 16), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(StandardSecurity, PermissionWord) {
    // 3 gives the same word as 0 because bits 0 and 1 are dropped. Both -1 and 0xF3C reach -4,
    // since every other bit is forced on.
    struct {
        int permissions;
        int32_t p;
    } cases[] = {{0, -3904}, {4, -3900}, {4 + 16, -3884}, {3, -3904}, {4 + 8 + 16 + 32, -3844},
                 {0xF3C, -4}, {-1, -4}};
    for (const auto& c : cases) EXPECT_EQ(permission_word(c.permissions), c.p) << c.permissions;
}

TEST(StandardSecurity, PaddingKeepsAtMost32Bytes) {
    uint8_t padded[32];
    // A null password of length 0 gives the padding alone. A 40-byte password keeps only its first
    // 32 bytes.
    pad_password(nullptr, 0, padded);
    EXPECT_EQ(0, std::memcmp(padded, password_padding, 32));
    pad_password(bytes_of("abc"), 3, padded);
    EXPECT_EQ(0, std::memcmp(padded, "abc", 3));
    EXPECT_EQ(0, std::memcmp(padded + 3, password_padding, 29));
    const char* forty = "0123456789012345678901234567890123456789";
    pad_password(bytes_of(forty), 40, padded);
    EXPECT_EQ(0, std::memcmp(padded, forty, 32));
}

// Golden entries for fixed passwords and a fixed identifier. They were checked against qpdf,
// which opened files carrying exactly these entries with the passwords and reported these keys.
const uint8_t kFileId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

struct golden_case {
    int key_length;
    const char* owner;
    const char* user;
    int permissions;
    const char* o;
    const char* u;
    const char* key;
};

// Pads both passwords, then derives /O, the file key from /O, and /U from the key. Each step needs
// the one before it.
void compute(const golden_case& c, uint8_t o[32], uint8_t u[32], uint8_t key[16]) {
    uint8_t po[32], pu[32];
    pad_password(bytes_of(c.owner), std::strlen(c.owner), po);
    pad_password(bytes_of(c.user), std::strlen(c.user), pu);
    standard_owner_entry(po, pu, c.key_length, o);
    standard_file_key(pu, o, permission_word(c.permissions), kFileId, c.key_length, key);
    // A 16-byte key uses the revision 3 /U, and anything else the revision 2 /U.
    if (c.key_length == 16)
        standard_user_entry_r3(key, 16, kFileId, u);
    else
        standard_user_entry_r2(key, 5, u);
}

const golden_case kGolden[] = {
    {5, "owner", "user", 4, "94E8094419662A774442FB072E3D9F19E9D130EC09A4D0061E78FE920F7AB62F",
     "6134B610B01B9B1289E007E8D51D5857627B5F9C901286AEAFD55F2B56EE9CFD", "B9AAF79F27"},
    {16, "owner", "user", 4 + 16, "0BA3835F88F90388E74E54584125CE142BE0DE24C6B0D37746E075B891756671",
     "EC83F43782AC0CC454A0B466AA47F6EE00000000000000000000000000000000", "DED656CAE55F190DDCCCB7E7D3F1E96B"},
    {5, "", "", 0, "2055C756C72E1AD702608E8196ACAD447AD32D17CFF583235F6DD15FED7DAB67",
     "46C5562D263D49AA988BFDB5A453FEEC5509B66C15AEC80927D90806DDEC9E0E", "C002E30A2F"},
    // A 40-byte owner password counts with its first 32 bytes.
    {16, "0123456789012345678901234567890123456789", "", 0xF3C,
     "55BE30C0DA8B4C78F96D0DAFB325F23F18D4C74CECB360B780D63F15F11D3897",
     "1DD17798472D8B4B941AC584854373D100000000000000000000000000000000", "C9EFFF41CDD8CDC9A17BB426301FE7E0"},
};

TEST(StandardSecurity, GoldenEntries) {
    for (const auto& c : kGolden) {
        uint8_t o[32], u[32], key[16];
        compute(c, o, u, key);
        EXPECT_EQ(hex(o, 32), c.o) << c.owner << "/" << c.user;
        EXPECT_EQ(hex(u, 32), c.u) << c.owner << "/" << c.user;
        EXPECT_EQ(hex(key, c.key_length), c.key) << c.owner << "/" << c.user;
    }
    // A 32-byte owner password equal to the prefix of golden case 3's 40-byte one, with an empty
    // user password, must give that case's /O.
    uint8_t po[32], pu[32], o[32];
    pad_password(bytes_of("01234567890123456789012345678901"), 32, po);
    pad_password(nullptr, 0, pu);
    standard_owner_entry(po, pu, 16, o);
    EXPECT_EQ(hex(o, 32), kGolden[3].o);
}

TEST(StandardSecurity, ObjectKeys) {
    // The object key of revision 2 is 10 bytes, of revision 3 16 bytes; number and generation matter.
    uint8_t key[16] = {0xB9, 0xAA, 0xF7, 0x9F, 0x27};
    uint8_t a[16], b[16], c[16];
    EXPECT_EQ(standard_object_key(key, 5, 4, 0, a), 10u);
    EXPECT_EQ(standard_object_key(key, 5, 4, 1, b), 10u);
    EXPECT_EQ(standard_object_key(key, 5, 4 + 0x1000000, 0, c), 10u);  // only the low 3 bytes count
    EXPECT_NE(hex(a, 10), hex(b, 10));
    EXPECT_EQ(hex(a, 10), hex(c, 10));
    // A 16-byte file key plus 5 tail bytes is capped at 16.
    EXPECT_EQ(standard_object_key(key, 16, 4, 0, a), 16u);
}

}  // namespace

namespace {

// A small encrypted file framed by hand: one page showing "Hello secret" in Helvetica, an
// encrypted Title, the /Encrypt dictionary with the given entries and the fixed identifier.
std::string hand_framed_file(const golden_case& c) {
    uint8_t o[32], u[32], key[16];
    compute(c, o, u, key);
    // Encrypts text in place under the key of object number (generation 0), the same key a reader
    // derives for that object.
    auto encrypt = [&](int number, std::string text) {
        uint8_t object_key[16];
        size_t n = standard_object_key(key, c.key_length, number, 0, object_key);
        rc4_apply(object_key, n, bytes_of(text.data()), reinterpret_cast<uint8_t*>(text.data()), text.size());
        return text;
    };
    // The numbers 4 and 6 must match the positions of the content stream and the info dictionary
    // in objects, because object k + 1 is objects[k].
    std::string content = encrypt(4, "BT /F1 24 Tf 72 700 Td (Hello secret) Tj ET");
    std::string title = encrypt(6, "Golden title");
    std::string objects[7] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Title <" + hex(bytes_of(title.data()), title.size()) + "> >>",
        "<< /Filter /Standard /V " + std::string(c.key_length == 16 ? "2" : "1") + " /Length " +
            std::to_string(c.key_length * 8) + " /R " + (c.key_length == 16 ? "3" : "2") + " /P " +
            std::to_string(permission_word(c.permissions)) + " /O <" + hex(o, 32) + "> /U <" + hex(u, 32) + "> >>",
    };
    std::string file = "%PDF-1.4\n";
    // Eight entries: free object 0 followed by the seven objects.
    std::string xref = "xref\n0 8\n0000000000 65535 f \n";
    for (int k = 0; k < 7; ++k) {
        char entry[32];
        // Each entry records the file size just before its object is appended, as a 10-digit
        // offset.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
        xref += entry;
        file += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    size_t xref_offset = file.size();
    // /Info points to the encrypted title and /Encrypt to object 7. Both /ID elements are kFileId,
    // the identifier the keys were derived from.
    file += xref + "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Encrypt 7 0 R /ID [<" + hex(kFileId, 16) + "><" +
            hex(kFileId, 16) + ">] >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    return file;
}

}  // namespace

namespace {

TEST(StandardSecurity, GoldenEntriesAgreeWithQpdf) {
    int index = 0;
    for (const auto& c : kGolden) {
        std::string path = quillon::test_output_path("golden_security_" + std::to_string(index++) + ".pdf");
        std::string file = hand_framed_file(c);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        std::string user = c.user;
        // Only the first 32 bytes of the owner password count, so qpdf is given that prefix.
        std::string owner = std::string(c.owner).substr(0, 32);
        quillon::expect_valid_pdf(path, 1, user);
        // qpdf derives the key from the owner password alone (through /O) and names the user password.
        auto shown = quillon::run_command(
            {"qpdf", "--show-encryption", "--show-encryption-key", "--password=" + owner, path});
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        std::string key = c.key;
        // qpdf prints the key in lower case, while the golden keys are upper case.
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(shown.out.find("Encryption key = " + key + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("User password = " + user + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("R = " + std::string(c.key_length == 16 ? "3" : "2") + "\n"), std::string::npos);
        EXPECT_NE(shown.out.find("P = " + std::to_string(permission_word(c.permissions)) + "\n"), std::string::npos);
        EXPECT_NE(quillon::pdf_text(path, user).find("Hello secret"), std::string::npos);
        auto info = quillon::run_command({"pdfinfo", "-upw", user, path});
        EXPECT_NE(info.out.find("Golden title"), std::string::npos) << info.out << info.err;
        // With a non-empty user password, qpdf --check must fail when no password is given.
        if (!user.empty()) {
            EXPECT_NE(quillon::run_command({"qpdf", "--check", path}).exit_code, 0);
        }
    }
}

}  // namespace
