// The document-level standard security handler: switching encryption on, the entries and keys
// of one file, per-object keys for the output stream, the /Encrypt object and the file ID.
#include "security.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "platform/win_time.h"

namespace {

// Copies at most 32 bytes of the text into a zero-filled 32-byte slot and stores the kept length:
// a null text keeps 0, and a longer password is cut at 32.
void keep_password(const char* text, uint8_t out[32], size_t* length) {
    std::memset(out, 0, 32);
    size_t n = text ? std::strlen(text) : 0;
    if (n > 32) n = 32;
    if (n > 0) std::memcpy(out, text, n);
    *length = n;
}

// An offset of -1 marks an object not yet written; scans ids 1 through last_id, within the size of
// the offsets table, and is true at the first written one.
bool any_object_written(const pdf_document* doc) {
    const object_tables& objects = doc->objects;
    for (int id = 1; id <= objects.last_id && id < static_cast<int>(objects.offsets.size()); ++id)
        if (objects.offsets[id] != -1) return true;
    return false;
}

// Each byte becomes two uppercase hex digits, high half first, so 0x3A gives "3A"; the whole
// string goes out in one write_bytes call.
void write_hex_bytes(pdf_document* doc, const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(n * 2);
    for (size_t k = 0; k < n; ++k) {
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 15];
    }
    write_bytes(doc, text.data(), text.size());
}

}  // namespace

void reset_security_state(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // Every security field back to its default, encryption off.
    doc->security = security_state{};
}

int set_security(pdf_document* doc, int enable, int permissions, int key_length, const char* owner_password,
                 const char* user_password) {
    // Works only in document scope. Disabling clears the state unless encrypted objects are
    // already out; enabling needs a new file, a key length of 5 or 16 bytes and no object written
    // yet. Returns 1 only when encryption is switched on, and 0 for every refusal and every
    // disable.
    if (!document_ok(doc)) return 0;
    if (!check_scope(doc, SCOPE_DOCUMENT, "set_security")) return 0;
    if (!enable) {
        // Objects written encrypted would stand in a file without the dictionary that decrypts them.
        if (doc->security.encrypted && any_object_written(doc)) {
            report_error(doc, ERROR_RUNTIME, "set_security: objects were written encrypted; it stays on");
            return 0;
        }
        reset_security_state(doc);
        return 0;
    }
    if (doc->write_mode != WRITE_MODE_NEW) {
        report_error(doc, ERROR_RUNTIME, "set_security: only a new file can be encrypted");
        return 0;
    }
    if (key_length != 5 && key_length != 16) {
        report_error(doc, ERROR_VALUE, "set_security: key length %d (5 or 16 bytes)", key_length);
        return 0;
    }
    // Objects already in the file would stay plain while the reader decrypts them.
    if (any_object_written(doc)) {
        report_error(doc, ERROR_RUNTIME, "set_security: objects were written before");
        return 0;
    }
    security_state& s = doc->security;
    // A blank state first, so nothing from an earlier call survives into the new keys.
    s = security_state{};
    s.encrypted = true;
    s.key_length = key_length;
    s.permissions = permission_word(permissions);
    keep_password(user_password, s.user_password, &s.user_length);
    keep_password(owner_password, s.owner_password, &s.owner_length);
    // Without an owner password of its own, the user password opens the file as owner; an
    // owner key made from the padding alone would let anybody open it.
    if (s.owner_length == 0) {
        std::memcpy(s.owner_password, s.user_password, 32);
        s.owner_length = s.user_length;
    }
    // Order matters: the file key is made from the file ID and the owner entry, and the user entry
    // from the file key.
    compute_file_id(doc);
    compute_owner_entry(doc);
    // 16-byte keys take the revision 3 user entry, 5-byte keys revision 2, matching the /R that
    // write_encrypt_object writes.
    if (key_length == 16)
        compute_user_entry_r3(doc);
    else
        compute_user_entry_r2(doc);
    return 1;
}

void compute_file_id(pdf_document* doc) {
    if (!document_ok(doc)) return;
    security_state& s = doc->security;
    // A fixed identifier is copied as it is, which makes the ID repeatable; otherwise MD5 is fed
    // the set info slots and values that differ between records, processes and moments.
    if (doc->fixed_identifier_set) {
        std::memcpy(s.file_id, doc->fixed_identifier, 16);
        s.file_id_set = true;
        return;
    }
    md5_context md;
    for (int slot = 0; slot < INFO_SLOT_COUNT; ++slot)
        if (doc->info.slot_set[slot]) md.update(doc->info.slots[slot].data(), doc->info.slots[slot].size());
    // The document's state: what tells this file from any other.
    static std::atomic<unsigned long> serial{0};
    const void* record = doc;
    long long unix_time = quillon::current_unix_time();
    long long ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    long pid = getpid();
    // The counter is shared by every record in the process and differs on each call, so two IDs
    // made in the same tick still differ.
    unsigned long number = serial.fetch_add(1);
    long position = output_position(doc);
    md.update(&record, sizeof record);
    md.update(&unix_time, sizeof unix_time);
    md.update(&ticks, sizeof ticks);
    md.update(&pid, sizeof pid);
    md.update(&number, sizeof number);
    md.update(&position, sizeof position);
    md.update(doc->path.data(), doc->path.size());
    uint8_t noise[16];
    // Random bytes are added only when RAND_bytes succeeds; without them the ID rests on the other
    // inputs alone.
    if (RAND_bytes(noise, sizeof noise) == 1) md.update(noise, sizeof noise);
    md.finish(s.file_id);
    s.file_id_set = true;
}

void compute_owner_entry(pdf_document* doc) {
    if (!document_ok(doc)) return;
    security_state& s = doc->security;
    uint8_t owner[32], user[32];
    // Both passwords are padded to 32 bytes before the owner entry is derived from them.
    pad_password(s.owner_password, s.owner_length, owner);
    pad_password(s.user_password, s.user_length, user);
    standard_owner_entry(owner, user, s.key_length, s.owner_entry);
}

void compute_file_key(pdf_document* doc, const uint8_t* user_password, size_t user_length) {
    if (!document_ok(doc)) return;
    security_state& s = doc->security;
    uint8_t user[32];
    pad_password(user_password, user_length, user);
    // Derived from the padded user password, the owner entry, the permission word, the file ID and
    // the key length, so those must be set before it.
    standard_file_key(user, s.owner_entry, s.permissions, s.file_id, s.key_length, s.file_key);
}

void compute_user_entry_r2(pdf_document* doc) {
    if (!document_ok(doc)) return;
    security_state& s = doc->security;
    compute_file_key(doc, s.user_password, s.user_length);
    standard_user_entry_r2(s.file_key, s.key_length, s.user_entry);
}

void compute_user_entry_r3(pdf_document* doc) {
    if (!document_ok(doc)) return;
    security_state& s = doc->security;
    compute_file_key(doc, s.user_password, s.user_length);
    // Revision 3 takes the file ID too, so compute_file_id must run before.
    standard_user_entry_r3(s.file_key, s.key_length, s.file_id, s.user_entry);
}

bool encryption_on(pdf_document* doc) { return document_ok(doc) && doc->security.encrypted; }

// Stores the object's id and generation in the output state and loads the stream RC4 key for it
// from the file key; the number used adds object_number_base to the id. Does nothing while
// encryption is off.
void set_object_key(pdf_document* doc, int id, int generation) {
    if (!encryption_on(doc)) return;
    doc->output.object_id = id;
    doc->output.generation = generation;
    uint8_t key[16];
    size_t n = standard_object_key(doc->security.file_key, doc->security.key_length,
                                   id + doc->objects.object_number_base, generation, key);
    rc4_set_key(&doc->security.stream_key, key, n);
}

void rc4_crypt(pdf_document* doc, uint8_t* data, size_t length) {
    if (!encryption_on(doc) || !data) return;
    // Runs the stream key over the data in place; the RC4 state moves on with each byte, so an
    // object's data must come through in output order after its set_object_key.
    rc4_run(&doc->security.stream_key, data, length);
}

void crypt_object_data(pdf_document* doc, const uint8_t* data, size_t length, uint8_t* out) {
    if (!document_ok(doc) || !data || !out) return;
    // memmove allows overlapping buffers; with encryption off the result is a plain copy.
    if (out != data) std::memmove(out, data, length);
    rc4_crypt(doc, out, length);
}

// Uses an RC4 state of its own with generation 0, so the stream key of the object being written is
// left untouched; with encryption off the copy comes back as it was.
std::string encrypt_for_object(pdf_document* doc, int id, const void* data, size_t length) {
    std::string out(static_cast<const char*>(data), length);
    if (!encryption_on(doc)) return out;
    uint8_t key[16];
    size_t n = standard_object_key(doc->security.file_key, doc->security.key_length,
                                   id + doc->objects.object_number_base, 0, key);
    rc4_state state;
    rc4_set_key(&state, key, n);
    rc4_run(&state, reinterpret_cast<uint8_t*>(out.data()), out.size());
    return out;
}

int write_encrypt_object(pdf_document* doc) {
    if (!encryption_on(doc)) return 0;
    security_state& s = doc->security;
    // Writes the /Encrypt dictionary as a new object and returns its id, or 0 when encryption is
    // off.
    s.encrypt_id = begin_object(doc, 0);
    write_string(doc, " <<");
    write_string(doc, "/Filter /Standard ");
    write_string(doc, "/V 2 ");
    // /Length is in bits: 5 bytes give 40, 16 bytes give 128.
    write_formatted(doc, "/Length %d ", s.key_length * 8);
    write_string(doc, s.key_length == 16 ? "/R 3 " : "/R 2 ");
    write_formatted(doc, "/P %d ", s.permissions);
    write_string(doc, "/O<");
    // The owner and user entries go out as 32-byte hex strings.
    write_hex_bytes(doc, s.owner_entry, 32);
    write_string(doc, "> ");
    write_string(doc, "/U<");
    write_hex_bytes(doc, s.user_entry, 32);
    write_string(doc, "> ");
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    return s.encrypt_id;
}
