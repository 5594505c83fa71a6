#pragma once
// One column of the live tree: an array that only grows and never moves what
// it holds. Segment k holds 64 · 2^k elements, so appending never copies (a
// vector's doubling copies the whole column each time and touches twice the
// memory, which dominated recording a million folders) and an index finds its
// segment with one bit scan. Not thread-safe; the live tree's lock guards it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "VarnelCore/Platform/HugePages.h"

namespace varnel {

template <class T>
class LiveColumn {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    LiveColumn() = default;
    ~LiveColumn() {
        for (size_t s = 0; s < segments_.size(); ++s) release(segments_[s], firstSize << s);
    }
    LiveColumn(LiveColumn&& other) noexcept { swap(other); }
    LiveColumn& operator=(LiveColumn&& other) noexcept {
        LiveColumn moved;
        moved.swap(other);
        swap(moved);
        return *this;
    }
    LiveColumn(const LiveColumn& other) { append(other); }
    LiveColumn& operator=(const LiveColumn& other) {
        if (this != &other) {
            LiveColumn copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](size_t i) {
        auto [segment, offset] = locate(i);
        return segments_[segment][offset];
    }
    const T& operator[](size_t i) const {
        auto [segment, offset] = locate(i);
        return segments_[segment][offset];
    }

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        *tail_++ = value;
        ++size_;
    }
    void append(size_t count, const T& value) {
        for (size_t i = 0; i < count; ++i) push_back(value);
    }
    void append(const T* values, size_t count) {
        while (count > 0) {
            if (size_ == capacity_) grow();
            auto [segment, offset] = locate(size_);
            const size_t room = (firstSize << segment) - offset;
            const size_t n = std::min(room, count);
            std::memcpy(&segments_[segment][offset], values, n * sizeof(T));
            size_ += n;
            tail_ += n;
            values += n;
            count -= n;
        }
    }
    void append(const LiveColumn& other) {
        for (size_t s = 0; s < other.segments_.size(); ++s) {
            const size_t start = (firstSize << s) - firstSize;
            if (start >= other.size_) break;
            append(other.segments_[s], std::min(firstSize << s, other.size_ - start));
        }
    }
    // Copies elements [start, start + count) to `out`.
    void copy(size_t start, size_t count, T* out) const {
        for (size_t i = 0; i < count; ++i) out[i] = (*this)[start + i];
    }

    void swap(LiveColumn& other) noexcept {
        segments_.swap(other.segments_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(tail_, other.tail_);
    }

private:
    static constexpr unsigned firstShift = 6;
    static constexpr size_t firstSize = size_t(1) << firstShift;

    // Segment k starts at index 64 · (2^k − 1).
    static std::pair<size_t, size_t> locate(size_t i) {
        const size_t segment = size_t(std::bit_width((i >> firstShift) + 1)) - 1;
        return {segment, i - ((firstSize << segment) - firstSize)};
    }
    // Large segments come in huge pages: a column of millions of rows then
    // costs a few hundred page faults, not hundreds of thousands.
    void grow() {
        const size_t n = firstSize << segments_.size();
        segments_.reserve(segments_.size() + 1);
        segments_.push_back(HugePageAllocator<T>().allocate(n));
        tail_ = segments_.back();
        capacity_ += n;
    }

    // Large segments never go back to the pool: a live tree outlives its
    // scan, whose end empties the pool, so pages given back later would stay
    // mapped until the next scan.
    static void release(T* segment, size_t n) {
        using Allocator = HugePageAllocator<T>;
        if (n * sizeof(T) < Allocator::threshold) Allocator().deallocate(segment, n);
        else HugePagePool::drop(segment, Allocator::roundedUp(n * sizeof(T)));
    }

    std::vector<T*> segments_;  // segment k holds firstSize << k elements
    size_t size_ = 0;
    size_t capacity_ = 0;
    T* tail_ = nullptr;  // where the next element goes; valid while size_ < capacity_
};

}  // namespace varnel
