// What the image-file readers share: option words, file sizes, writing a slot from memory.
#include "image_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "image_table.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

// Calls `visit` with each blank-separated word of `options` until it returns false.
template <typename Visit>
void each_word(const char* options, Visit visit) {
    if (!options) return;
    std::string_view rest(options);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find(' '), rest.size());
        if (!visit(rest.substr(0, end))) return;
        rest.remove_prefix(end);
    }
}

}  // namespace

bool has_option(const char* options, const char* word) {
    bool found = false;
    each_word(options, [&](std::string_view w) {
        found = (w == word);
        return !found;
    });
    return found;
}

const char* unknown_option(const char* options, const char* const* known) {
    const char* unknown = nullptr;
    each_word(options, [&](std::string_view w) {
        for (const char* const* k = known; *k; ++k)
            if (w == *k) return true;
        unknown = w.data();
        return false;
    });
    return unknown;
}

long long file_size(const char* path) {
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

file_ptr open_regular_file(const char* path) {
    if (!path) return nullptr;
    // Not blocking, so that a pipe without a writer cannot hold the open; the flag is taken off
    // again once the file is known to be a regular one.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file_ptr(file);
}

void split_opacity(pdf_document* doc, image_slot& s, uint8_t* pixels, size_t count, int components) {
    const size_t stride = size_t(components) + 1;
    bool opaque = true;
    for (size_t i = 0; i < count && opaque; ++i) opaque = pixels[i * stride + components] == 255;
    const bool soft_mask = !opaque && doc->compatibility_level >= 14;
    if (soft_mask) s.soft_mask.resize(count);
    // The colours move down over bytes already read (out never passes in).
    uint8_t* out = pixels;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* in = pixels + i * stride;
        const unsigned a = in[components];
        for (int c = 0; c < components; ++c) {
            const unsigned v = in[c];
            if (soft_mask)
                out[c] = a == 0 ? 255 : static_cast<uint8_t>(v);
            else
                out[c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
        }
        if (soft_mask) s.soft_mask[i] = static_cast<uint8_t>(a);
        out += components;
    }
}

void write_image_from_memory(pdf_document* doc, int slot, const char* path, const uint8_t* data, size_t length) {
    image_slot& s = doc->images.images.slots[slot];
    s.in_use = 1;
    s.name = path ? path : "";
    data_source source = make_memory_source(data, length);
    s.source = &source;
    write_image_xobject(doc, slot, 1);
    doc->images.images.slots[slot].source = nullptr;
}
