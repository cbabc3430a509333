// Immutable bytes shared by reference: caches and payloads hand the same bytes from frame to
// frame without copying, and "the same bytes object" is a pointer comparison before any
// content comparison.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

namespace voxmire {

class SharedBytes {
public:
    SharedBytes() = default;
    // A copy of the bytes.
    explicit SharedBytes(std::span<const std::byte> bytes)
        : SharedBytes(build(bytes.size(), [&](std::span<std::byte> out) {
              std::memcpy(out.data(), bytes.data(), bytes.size());
          })) {}

    // `size` bytes, left uninitialised for `fill`, which must write every one of them.
    template <typename Fill>
    static SharedBytes build(std::size_t size, Fill&& fill) {
        SharedBytes result;
        if (size > 0) {
            std::shared_ptr<std::byte[]> storage = std::make_shared_for_overwrite<std::byte[]>(size);
            fill(std::span<std::byte>(storage.get(), size));
            result.bytes_ = std::move(storage);
            result.size_ = size;
        }
        return result;
    }

    std::span<const std::byte> span() const { return {bytes_.get(), size_}; }
    const std::byte* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The very same bytes object (two empty values count as the same).
    bool is_same_object(const SharedBytes& other) const { return bytes_ == other.bytes_; }

    // Equal content; the same object answers without comparing.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.is_same_object(b) || std::ranges::equal(a.span(), b.span());
    }

private:
    std::shared_ptr<const std::byte[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace voxmire
