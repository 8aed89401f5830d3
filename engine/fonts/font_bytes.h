// The bytes of a font program a font entry holds: its own, or shared with the installed-font
// cache that loaded them, so that a program is never copied to be held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class font_bytes {
public:
    const uint8_t* data() const { return own_ ? own_->data() : shared_; }
    size_t size() const { return own_ ? own_->size() : shared_size_; }
    bool empty() const { return size() == 0; }
    // Lets the bytes go.
    void clear() { *this = font_bytes{}; }
    // Nothing is kept beyond what is held: clear() has let everything go (kept for code written for a vector).
    void shrink_to_fit() {}
    // An empty vector of the entry's own to fill; shared bytes are let go.
    std::vector<uint8_t>& owned() {
        clear();
        own_ = std::make_shared<std::vector<uint8_t>>();
        return *own_;
    }
    // `size` bytes at `data`, kept alive by `owner`.
    void share(std::shared_ptr<const void> owner, const uint8_t* data, size_t size) {
        clear();
        owner_ = std::move(owner);
        shared_ = data;
        shared_size_ = size;
    }

private:
    std::shared_ptr<std::vector<uint8_t>> own_;  // the entry's own bytes
    std::shared_ptr<const void> owner_;          // keeps shared bytes alive
    const uint8_t* shared_ = nullptr;
    size_t shared_size_ = 0;
};
