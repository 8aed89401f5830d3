// Standard security handler: encryption state, per-object keys, file identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standard_security.h"

struct pdf_document;

struct security_state {
    bool encrypted = false;
    int permissions = -4;        // /P
    uint8_t file_id[16] = {};
    bool file_id_set = false;    // explicit: an identifier may start with any byte, 0 included
    int encrypt_id = 0;          // the /Encrypt object, allocated when it is written
    int key_length = 5;          // bytes: 5 (revision 2) or 16 (revision 3)
    uint8_t owner_password[32] = {};
    size_t owner_length = 0;
    uint8_t user_password[32] = {};
    size_t user_length = 0;
    uint8_t owner_entry[32] = {};  // /O
    uint8_t user_entry[32] = {};   // /U
    uint8_t file_key[16] = {};     // first key_length bytes used
    rc4_state stream_key;          // key stream of the object whose key is set
};

// Switches encryption on (enable != 0) with the permission bits, a key of 5 or 16 bytes and the
// two passwords (none = empty; at most 32 bytes of each count), and computes /O, /U and the file
// key. An empty owner password is replaced by the user password. Must come before the first
// object is written, and only for a new file. Switching it off (enable 0) is refused once objects
// were written encrypted. Returns 1 when the file will be encrypted, else 0.
int set_security(pdf_document* doc, int enable, int permissions, int key_length, const char* owner_password,
                 const char* user_password);
// Security off and every key and password forgotten.
void reset_security_state(pdf_document* doc);

bool encryption_on(pdf_document* doc);
// Sets the RC4 key of object (id, generation) and restarts its key stream.
void set_object_key(pdf_document* doc, int id, int generation);
// Runs the current key stream over data, in place; the stream runs on across calls.
void rc4_crypt(pdf_document* doc, uint8_t* data, size_t length);
// RC4 with the current object key from `data` into `out` (which may be `data`).
void crypt_object_data(pdf_document* doc, const uint8_t* data, size_t length, uint8_t* out);
// `length` bytes encrypted with the key of object id (generation 0), leaving the output stream's
// key stream alone.
std::string encrypt_for_object(pdf_document* doc, int id, const void* data, size_t length);
// Sets doc->security.file_id and file_id_set.
void compute_file_id(pdf_document* doc);
void compute_owner_entry(pdf_document* doc);
void compute_file_key(pdf_document* doc, const uint8_t* user_password, size_t user_length);
void compute_user_entry_r2(pdf_document* doc);
void compute_user_entry_r3(pdf_document* doc);
// Writes the /Encrypt dictionary object; returns its id (0 when nothing was written).
int write_encrypt_object(pdf_document* doc);
