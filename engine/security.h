// Standard security handler: encryption state, per-object keys, file identifier.
#pragma once

#include <cstddef>
#include <cstdint>

struct pdf_document;

struct security_state {
    bool encrypted = false;
    int permissions = -4;        // /P
    uint8_t file_id[16] = {};
    bool file_id_set = false;
};

bool encryption_on(pdf_document* doc);
// Sets the RC4 key of object (id, generation) and restarts its key stream.
void set_object_key(pdf_document* doc, int id, int generation);
// Runs the current key stream over data, in place; the stream runs on across calls.
void rc4_crypt(pdf_document* doc, uint8_t* data, size_t length);
// Sets doc->security.file_id and file_id_set.
void compute_file_id(pdf_document* doc);
// Writes the /Encrypt dictionary object; returns its id (0 when nothing was written).
int write_encrypt_object(pdf_document* doc);
