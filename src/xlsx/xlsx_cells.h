#pragma once
// Compact in-memory form of a worksheet: 16 bytes per stored cell, texts in
// one UTF-8 pool, each row holding only the cells it stores, in column order.

#include "xlsx/xlsx_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace xlsx::detail {

// Grows with realloc by half its size. The C library may grow a block in place
// or remap its pages instead of copying it (glibc does for large blocks), and
// then a growing sheet never holds two copies of its cells; the standard does
// not promise it, and where the block is copied (Windows may copy) both copies
// exist for a moment, the copying staying linear in the sheet's size.
template <typename T>
class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer&) = delete;
    PodBuffer& operator=(const PodBuffer&) = delete;
    PodBuffer(PodBuffer&& other) noexcept { swap(other); }
    PodBuffer& operator=(PodBuffer&& other) noexcept {
        PodBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~PodBuffer() { std::free(data_); }

    void swap(PodBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count == 0) return;
        if (size_ + count > capacity_) grow(size_ + count);
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    void resize_down(std::size_t size) { size_ = size < size_ ? size : size_; }
    void shrink_to_fit() {
        if (capacity_ == size_) return;
        if (size_ == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        if (void* shrunk = std::realloc(data_, size_ * sizeof(T))) {
            data_ = static_cast<T*>(shrunk);
            capacity_ = size_;
        }
    }

private:
    void grow(std::size_t needed) {
        std::size_t capacity = capacity_ < 64 ? 64 : capacity_ + capacity_ / 2;
        if (capacity < needed) capacity = needed;
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

enum class Kind : std::uint8_t {
    Integer,      // bits: qint64
    Real,         // bits: double
    Boolean,      // bits: 0 or 1
    Serial,       // bits: double, a date-formatted serial within the calendar's range
    Duration,     // bits: double, days
    Text,         // text: see Cell::short_text
    Error,        // text: "#N/A" and the like
    IsoDate,      // text: a date cell written as ISO 8601 text
    SharedIndex,  // bits: index into the shared strings, until they are resolved
};

// Texts of up to eight bytes live in the cell itself; longer ones in the pool,
// at offset `bits` with length `length`.
struct Cell {
    Kind kind;
    bool short_text;
    std::uint16_t column;
    std::uint32_t length;
    std::uint64_t bits;
};
static_assert(sizeof(Cell) == 16);

inline constexpr int kMaxColumns = 16384;  // XFD, the last column a sheet can have
inline constexpr int kMaxRows = 1048576;

}  // namespace xlsx::detail

namespace xlsx {

struct Sheet::Impl {
    detail::PodBuffer<detail::Cell> cells;
    // Row r holds cells [row_start[r], row_start[r + 1]); one more entry than rows.
    std::vector<std::uint64_t> row_start{0};
    detail::PodBuffer<char> pool;
    int width = 0;
    bool date1904 = false;

    std::string_view text(const detail::Cell& cell) const {
        if (cell.short_text) return {reinterpret_cast<const char*>(&cell.bits), cell.length};
        return {pool.data() + cell.bits, cell.length};
    }
    const detail::Cell* find(std::size_t row, int column) const;
    Value value(const detail::Cell& cell) const;
};

}  // namespace xlsx
