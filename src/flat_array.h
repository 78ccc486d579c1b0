// A growing array of plain values for what the reports collect. It grows
// through realloc, which for a large block moves its pages rather than
// copying them, so that growing never holds the old and the new array at
// once; the room reserved past the end is never written, and so takes no
// memory until it is used.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <type_traits>

namespace velnm {

namespace flat_array_detail {
/// Room for twice the values (`capacity` of `size` bytes each, 1024 at
/// first) where `data` lay; ends the program when memory runs out.
void* grow(void* data, std::size_t& capacity, std::size_t size);
}  // namespace flat_array_detail

/// Values of a trivially copyable `T`, appended one at a time.
template <class T>
class flat_array {
    static_assert(std::is_trivially_copyable_v<T>, "the values are moved as bytes");

public:
    flat_array() = default;
    flat_array(const flat_array&) = delete;
    flat_array& operator=(const flat_array&) = delete;
    flat_array(flat_array&& from) noexcept { *this = std::move(from); }
    flat_array& operator=(flat_array&& from) noexcept {
        std::swap(data_, from.data_);
        std::swap(size_, from.size_);
        std::swap(capacity_, from.capacity_);
        return *this;
    }
    ~flat_array() { std::free(data_); }

    /// Appends `v`; ends the program when memory runs out.
    [[gnu::always_inline]] void push_back(const T& v) {
        if (size_ == capacity_) [[unlikely]] grow();
        data_[size_++] = v;
    }
    /// Appends values[0..n); ends the program when memory runs out.
    void append(const T* values, std::size_t n) {
        while (capacity_ - size_ < n) grow();
        if (n != 0) std::memcpy(static_cast<void*>(data_ + size_), values, n * sizeof(T));
        size_ += n;
    }
    /// Makes the array `n` values long (n >= size()), the values past the
    /// old end unwritten; ends the program when memory runs out.
    void grow_to(std::size_t n) {
        while (capacity_ < n) grow();
        size_ = n;
    }
    [[gnu::always_inline]] T& operator[](std::size_t i) { return data_[i]; }
    [[gnu::always_inline]] const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& back() { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    /// Gives back the values and their memory; the array is empty after.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void grow() { data_ = static_cast<T*>(flat_array_detail::grow(data_, capacity_, sizeof(T))); }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace velnm
