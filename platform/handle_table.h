// Process-wide sets of live handles: a handle is the address of an object the table owns, so a
// stale, foreign or doubly closed handle is refused instead of being used.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quillon {

template <typename T>
class handle_table {
 public:
    // Takes the object and returns its handle.
    T* add(T value)
    {
        auto owned = std::make_unique<T>(std::move(value));
        T* handle = owned.get();
        std::lock_guard<std::mutex> lock(mutex_);
        live_.emplace(handle, std::move(owned));
        return handle;
    }

    // A copy of the object behind a live handle; nothing for any other value.
    std::optional<T> find(const void* handle) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = live_.find(static_cast<T*>(const_cast<void*>(handle)));
        if (it == live_.end()) return std::nullopt;
        return *it->second;
    }

    // Destroys the object of a live handle; false when the handle is not live.
    bool remove(const void* handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.erase(static_cast<T*>(const_cast<void*>(handle))) == 1;
    }

    // Destroys every object (test reset).
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.clear();
    }

 private:
    mutable std::mutex mutex_;
    std::unordered_map<T*, std::unique_ptr<T>> live_;
};

}  // namespace quillon
