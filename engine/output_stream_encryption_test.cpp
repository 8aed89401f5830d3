// The output stream's encryption paths, with a stand-in key stream in place of the security
// handler: this program builds the stream code on its own, without the engine library.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inflate.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "text_strings.h"

// Stand-ins for the record's own procedures and the security hooks -----------------------------

namespace {
// Returned by encryption_on, so the hooks see encryption on only while an EncryptedOutput test
// runs: SetUp sets it and TearDown clears it.
bool encryption = false;
// Key stream state shared by set_object_key and rc4_crypt. Each set_object_key call restarts it,
// and each encrypted byte moves it on, so consecutive rc4_crypt calls continue one stream.
uint32_t key_state = 0;
// Counts set_object_key calls, so tests can check that a section sets its object key once, however
// many writes it takes.
int key_calls = 0;

// Seed of an object's key stream, from its id and generation. decrypt starts from the same seed,
// so the output can be turned back without the output stream.
uint32_t start_key(int id, int generation) { return static_cast<uint32_t>(id) * 2654435761u + static_cast<uint32_t>(generation); }
// Advances the state by one multiply-add and returns bits 16 to 23 of the new state as the next
// key byte.
uint8_t next_key_byte(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
}
}  // namespace

void digest_deleter::operator()(void*) const {}
// Formats into a 256-byte buffer, so vsnprintf cuts longer messages short. It then records the
// code and text on the document, where the tests count them.
void report_error(pdf_document* doc, int code, const char* format, ...) {
    char text[256];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    doc->reports.push_back({code, text});
}
bool encryption_on(pdf_document*) { return encryption; }
void set_object_key(pdf_document*, int id, int generation) {
    key_state = start_key(id, generation);
    key_calls++;
}
// XORs each byte in place with the running key stream. XOR undoes itself, so the same seed over
// the same bytes restores the plain text.
void rc4_crypt(pdf_document*, uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; i++) data[i] ^= next_key_byte(key_state);
}

namespace {

using quillon::inflate_all;

void* test_alloc(pdf_document*, size_t size, const char*) { return std::calloc(1, size ? size : 1); }
void* test_realloc(pdf_document*, void* block, size_t size, const char*) { return std::realloc(block, size); }
void test_free(pdf_document*, void* block) { std::free(block); }

// Runs the key stream of (id, generation) from its start over a copy of data. The stream is XORed,
// so this serves as both encryption and decryption.
std::string decrypt(const std::string& data, int id, int generation) {
    uint32_t state = start_key(id, generation);
    std::string out = data;
    for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ next_key_byte(state));
    return out;
}

// Content-like text of exactly n bytes, built from number tokens and then cut to length.
std::string sample(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; i++) s += std::to_string(i % 613) + ".5 " + std::to_string(i % 97) + " m ";
    s.resize(n);
    return s;
}

class EncryptedOutput : public ::testing::Test {
protected:
    // Encryption is turned on and the call count cleared before the stream is created. The
    // document gets calloc-based allocation hooks for create_output_stream and any later growth.
    void SetUp() override {
        encryption = true;
        key_calls = 0;
        doc.allocate = test_alloc;
        doc.reallocate = test_realloc;
        doc.free_block = test_free;
        create_output_stream(&doc);
        reset_output_buffer(&doc);
    }
    void TearDown() override {
        free_output_stream(&doc);
        encryption = false;
    }
    // Copies the whole collected buffer into a string, embedded NUL bytes included.
    std::string output() {
        size_t length = 0;
        const uint8_t* data = get_output_buffer(&doc, &length);
        return std::string(reinterpret_cast<const char*>(data), length);
    }
    pdf_document doc;
};

// At level zero the section writes its 3000 bytes uncompressed but still through the key stream.
// The ten bytes of " endstream" follow unchanged, so the total is 3010 and the key is set once.
TEST_F(EncryptedOutput, LevelZeroStreamIsStillEncrypted) {
    doc.compression_level = 0;
    std::string data = sample(3000);
    begin_compression(&doc, 12, 0);
    for (size_t i = 0; i < data.size(); i += 100) write_bytes(&doc, data.data() + i, 100);
    end_compression(&doc);
    write_string(&doc, " endstream");  // after the section: plain again
    std::string out = output();
    ASSERT_EQ(out.size(), data.size() + 10);
    EXPECT_NE(out.substr(0, data.size()), data);
    EXPECT_EQ(decrypt(out.substr(0, data.size()), 12, 0), data);
    EXPECT_EQ(out.substr(data.size()), " endstream");
    EXPECT_EQ(key_calls, 1);
}

// One seed decrypts the whole output only if each 999-byte chunk continues the key stream instead
// of restarting it. The last chunk is shorter, because 400000 is not a multiple of 999.
TEST_F(EncryptedOutput, CompressedStreamIsOneKeyStreamOverAllChunks) {
    std::string data = sample(400000);
    begin_compression(&doc, 5, 0);
    for (size_t i = 0; i < data.size(); i += 999) write_bytes(&doc, data.data() + i, std::min<size_t>(999, data.size() - i));
    end_compression(&doc);
    EXPECT_EQ(inflate_all(decrypt(output(), 5, 0)), data);
    EXPECT_EQ(key_calls, 1);
}

// The copy is keyed with id 9 and generation 1, and is decrypted with the same pair.
TEST_F(EncryptedOutput, SourceCopyEncryptsAcrossBlocks) {
    std::string data = sample(5000);
    data_source source = make_memory_source(data.data(), data.size());
    copy_source_to_output(&doc, &source, 9, 1);
    EXPECT_EQ(decrypt(output(), 9, 1), data);
}

// The expected hex is the cipher text of "Title" under object 3, generation 0, written as
// uppercase digit pairs.
TEST_F(EncryptedOutput, EncryptedHexUsesTheObjectKey) {
    write_encrypted_hex(&doc, 3, "Title", 5);
    std::string cipher = decrypt("Title", 3, 0);  // the key stream is symmetric
    std::string hex;
    char pair[3];
    for (char c : cipher) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<uint8_t>(c));
        hex += pair;
    }
    EXPECT_EQ(output(), hex);
}

// Even with encryption on, the bytes come out as given inside parentheses, including the NUL at
// index 2, because the length is passed in.
TEST_F(EncryptedOutput, TextStringLenUsesTheGivenLength) {
    write_text_string_len(&doc, "ab\0cd", 5);
    EXPECT_EQ(output(), std::string("(ab\0cd)", 7));
}

TEST_F(EncryptedOutput, TextStringLenNeverTestsCipherTextForTheMark) {
    // Cipher text that happens to begin with FE FF is written whole: the length was measured on the plain text.
    const char cipher[] = "\xFE\xFF\x41\x00\x42";
    write_text_string_len(&doc, cipher, 5);
    EXPECT_EQ(output(), std::string("(\xFE\xFF\x41\x00\x42)", 7));
}

}  // namespace
