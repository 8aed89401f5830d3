/*
 * Implements the byte arithmetic of the standard security handler for revisions 2 and 3, on top of
 * OpenSSL's MD5 and a local RC4. md5_context and md5 wrap EVP digests and give an all-zero digest
 * when OpenSSL fails. rc4_set_key, rc4_run and rc4_apply provide the key schedule, a resumable key
 * stream and a one-shot cipher. The handler functions chain these: padded passwords give /O; the
 * padded user password, /O, P and the identifier give the file key; and the file key gives /U and,
 * with an object number and generation, each object's key. Every key length other than 16 is
 * treated as 5.
 */
#include "standard_security.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

// The 32 bytes that pad_password appends and that both /U computations encrypt. Readers derive
// keys from the same bytes, so none of them may change.
const uint8_t password_padding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Leaves context_ null when allocation or initialisation fails. update then does nothing, finish
// writes zeros, and ok() reports the failure.
md5_context::md5_context() : context_(EVP_MD_CTX_new()) {
    if (context_ && EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        context_ = nullptr;
    }
}

md5_context::~md5_context() { EVP_MD_CTX_free(context_); }

void md5_context::update(const void* data, size_t length) {
    if (context_ && length > 0) EVP_DigestUpdate(context_, data, length);
}

// Re-initialises after every finish, so a single context can hash one message after another.
void md5_context::finish(uint8_t digest[16]) {
    unsigned int n = 0;
    if (!context_ || EVP_DigestFinal_ex(context_, digest, &n) != 1 || n != 16) {
        // Without a digest the result must still be defined; zeros make the failure visible.
        std::memset(digest, 0, 16);
    }
    if (context_) EVP_DigestInit_ex(context_, EVP_md5(), nullptr);
}

void md5(const void* data, size_t length, uint8_t digest[16]) {
    unsigned int n = 0;
    if (EVP_Digest(data, length, digest, &n, EVP_md5(), nullptr) != 1 || n != 16) std::memset(digest, 0, 16);
}

// The RC4 key schedule. An empty key returns early with the identity permutation, which avoids k %
// 0.
void rc4_set_key(rc4_state* state, const uint8_t* key, size_t key_length) {
    for (int k = 0; k < 256; ++k) state->s[k] = static_cast<uint8_t>(k);
    state->i = 0;
    state->j = 0;
    if (key_length == 0) return;
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        // The uint8_t cast wraps j modulo 256.
        j = static_cast<uint8_t>(j + state->s[k] + key[k % key_length]);
        std::swap(state->s[k], state->s[j]);
    }
}

// Stores i and j back into the state, so a later call continues the same key stream. Data split
// into pieces encrypts exactly as it would in one call.
void rc4_run(rc4_state* state, uint8_t* data, size_t length) {
    uint8_t i = state->i, j = state->j;
    uint8_t* s = state->s;
    for (size_t k = 0; k < length; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        data[k] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
    state->i = i;
    state->j = j;
}

// Uses a fresh state on each call, so every call starts the key stream over. The input is first
// copied to out because rc4_run works in place.
void rc4_apply(const uint8_t* key, size_t key_length, const uint8_t* in, uint8_t* out, size_t length) {
    rc4_state state;
    rc4_set_key(&state, key, key_length);
    if (out != in) std::memmove(out, in, length);
    rc4_run(&state, out, length);
}

// Clears bits 0 and 1 and forces bits 6, 7 and 12 to 31 on. For example, 4 gives 0xFFFFF0C4, which
// is -3900 as int32_t.
int32_t permission_word(int permissions) {
    uint32_t p = (static_cast<uint32_t>(permissions) & ~3u) | 0xFFFFF0C0u;
    return static_cast<int32_t>(p);
}

// For example, length 3 keeps 3 password bytes followed by the first 29 padding bytes. A null
// password with length 0 is never read.
void pad_password(const uint8_t* password, size_t length, uint8_t padded[32]) {
    size_t n = std::min<size_t>(length, 32);
    if (n > 0) std::memcpy(padded, password, n);
    std::memcpy(padded + n, password_padding, 32 - n);
}

namespace {

// 19 further RC4 passes, each under the key XORed with the pass number.
void rc4_passes_1_to_19(const uint8_t* key, size_t key_length, uint8_t* data, size_t length) {
    // pass_key has 16 bytes, which is enough because checked_key_length never yields more.
    uint8_t pass_key[16];
    for (int pass = 1; pass <= 19; ++pass) {
        for (size_t k = 0; k < key_length; ++k) pass_key[k] = static_cast<uint8_t>(key[k] ^ pass);
        rc4_apply(pass_key, key_length, data, data, length);
    }
}

// Any key length other than 16, invalid ones included, becomes 5, so the fixed 16-byte key buffers
// cannot be overrun.
size_t checked_key_length(int key_length) { return key_length == 16 ? 16 : 5; }

}  // namespace

// Revision 3 hashes the MD5 of the padded owner password 50 more times and adds 19 extra RC4
// passes. Revision 2 uses a single hash and a single pass. Both key RC4 with the first n digest
// bytes.
void standard_owner_entry(const uint8_t padded_owner[32], const uint8_t padded_user[32], int key_length,
                          uint8_t owner_entry[32]) {
    size_t n = checked_key_length(key_length);
    uint8_t digest[16];
    md5(padded_owner, 32, digest);
    if (n == 16)
        for (int round = 0; round < 50; ++round) md5(digest, 16, digest);
    rc4_apply(digest, n, padded_user, owner_entry, 32);
    if (n == 16) rc4_passes_1_to_19(digest, n, owner_entry, 32);
}

void standard_file_key(const uint8_t padded_user[32], const uint8_t owner_entry[32], int32_t p,
                       const uint8_t file_id[16], int key_length, uint8_t file_key[16]) {
    size_t n = checked_key_length(key_length);
    // P is hashed as four little-endian bytes. For example, -3900 (0xFFFFF0C4) becomes C4 F0 FF
    // FF.
    uint32_t pu = static_cast<uint32_t>(p);
    const uint8_t p_bytes[4] = {static_cast<uint8_t>(pu), static_cast<uint8_t>(pu >> 8),
                                static_cast<uint8_t>(pu >> 16), static_cast<uint8_t>(pu >> 24)};
    md5_context md;
    md.update(padded_user, 32);
    md.update(owner_entry, 32);
    md.update(p_bytes, 4);
    md.update(file_id, 16);
    uint8_t digest[16];
    md.finish(digest);
    if (n == 16)
        for (int round = 0; round < 50; ++round) md5(digest, 16, digest);
    // Bytes beyond the key length are zeroed, so callers see defined contents in all 16 bytes.
    std::memset(file_key, 0, 16);
    std::memcpy(file_key, digest, n);
}

// The revision 2 /U is the padding string encrypted under the file key.
void standard_user_entry_r2(const uint8_t* file_key, int key_length, uint8_t user_entry[32]) {
    rc4_apply(file_key, checked_key_length(key_length), password_padding, user_entry, 32);
}

// Revision 3 takes the MD5 of the padding and the identifier, encrypts its 16 bytes under the file
// key, then applies 19 more passes.
void standard_user_entry_r3(const uint8_t* file_key, int key_length, const uint8_t file_id[16],
                            uint8_t user_entry[32]) {
    size_t n = checked_key_length(key_length);
    md5_context md;
    md.update(password_padding, 32);
    md.update(file_id, 16);
    uint8_t digest[16];
    md.finish(digest);
    rc4_apply(file_key, n, digest, user_entry, 16);
    rc4_passes_1_to_19(file_key, n, user_entry, 16);
    std::memset(user_entry + 16, 0, 16);
}

size_t standard_object_key(const uint8_t* file_key, int key_length, int object_number, int generation,
                           uint8_t object_key[16]) {
    size_t n = checked_key_length(key_length);
    uint32_t num = static_cast<uint32_t>(object_number);
    uint32_t gen = static_cast<uint32_t>(generation);
    // Only the low 3 bytes of the object number and the low 2 bytes of the generation enter the
    // key, low byte first. For example, object 0x1000004 gets the same key as object 4.
    const uint8_t tail[5] = {static_cast<uint8_t>(num), static_cast<uint8_t>(num >> 8),
                             static_cast<uint8_t>(num >> 16), static_cast<uint8_t>(gen),
                             static_cast<uint8_t>(gen >> 8)};
    md5_context md;
    md.update(file_key, n);
    md.update(tail, 5);
    uint8_t digest[16];
    md.finish(digest);
    // The object key is n + 5 bytes, capped at 16: 10 bytes for a 5-byte file key, 16 for a
    // 16-byte one.
    size_t length = std::min<size_t>(n + 5, 16);
    std::memcpy(object_key, digest, length);
    return length;
}
