// The arithmetic of the standard security handler (revisions 2 and 3): password padding,
// the permission word, /O, /U, the file key, per-object keys, and the MD5 and RC4 they use.
// Pure functions over bytes; the document-level operations in security.cpp call them.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// The 32-byte padding string every password is completed with.
extern const uint8_t password_padding[32];

// MD5 (through OpenSSL's EVP interface).
class md5_context {
public:
    md5_context();
    ~md5_context();
    md5_context(const md5_context&) = delete;
    md5_context& operator=(const md5_context&) = delete;
    void update(const void* data, size_t length);
    // Writes the 16-byte digest and starts over.
    void finish(uint8_t digest[16]);
    bool ok() const { return context_ != nullptr; }

private:
    struct evp_md_ctx_st* context_;
};
void md5(const void* data, size_t length, uint8_t digest[16]);

// RC4. Our own few lines rather than OpenSSL's deprecated low-level RC4 (and OpenSSL 3 keeps the
// EVP RC4 cipher in the legacy provider only).
struct rc4_state {
    uint8_t s[256] = {};
    uint8_t i = 0, j = 0;
};
void rc4_set_key(rc4_state* state, const uint8_t* key, size_t key_length);
// Runs the key stream over data in place; the stream runs on across calls.
void rc4_run(rc4_state* state, uint8_t* data, size_t length);
// One-shot: out = RC4(key, in); in and out may be the same.
void rc4_apply(const uint8_t* key, size_t key_length, const uint8_t* in, uint8_t* out, size_t length);

// The /P word: permission bits 2..5 and 8..11 as given, bits 0 and 1 cleared, the bits the
// standard requires to be 1 set. 0 → -3904, 4 → -3900, 4 + 16 → -3884.
int32_t permission_word(int permissions);

// The password's first 32 bytes followed by the padding string, 32 bytes in all.
void pad_password(const uint8_t* password, size_t length, uint8_t padded[32]);

// /O from the padded owner and user passwords; key_length 5 (revision 2) or 16 (revision 3).
// The caller puts the user password in place of an empty owner password.
void standard_owner_entry(const uint8_t padded_owner[32], const uint8_t padded_user[32], int key_length,
                          uint8_t owner_entry[32]);

// The file key (first key_length bytes of file_key) from the padded user password, /O, P and
// the first element of the file identifier.
void standard_file_key(const uint8_t padded_user[32], const uint8_t owner_entry[32], int32_t p,
                       const uint8_t file_id[16], int key_length, uint8_t file_key[16]);

// /U for revision 2 (5-byte keys).
void standard_user_entry_r2(const uint8_t* file_key, int key_length, uint8_t user_entry[32]);
// /U for revision 3 (16-byte keys): 16 bytes of result followed by 16 zero bytes.
void standard_user_entry_r3(const uint8_t* file_key, int key_length, const uint8_t file_id[16],
                            uint8_t user_entry[32]);

// The RC4 key of object (number, generation); returns its length, min(key_length + 5, 16).
size_t standard_object_key(const uint8_t* file_key, int key_length, int object_number, int generation,
                           uint8_t object_key[16]);
