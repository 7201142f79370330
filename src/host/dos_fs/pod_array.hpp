#pragma once
// A growable array of plain values for the directory index, which may hold
// millions of them. It grows by an eighth at a time instead of doubling, and
// through realloc, which moves a large block by remapping its pages rather
// than copying it: a big index never needs twice its size for a moment.
// What all the arrays of one index take is counted against one budget, so
// that running out of memory is a failure of the call that needed it.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace nilfile::host {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit = static_cast<std::size_t>(-1)) : limit_(limit) {}
    // Throws std::bad_alloc when the bytes would go beyond the limit.
    void take(std::size_t bytes) {
        if (bytes > limit_ - used_) throw std::bad_alloc();
        used_ += bytes;
    }
    void give_back(std::size_t bytes) { used_ -= bytes; }
    std::size_t used() const { return used_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit PodArray(MemoryBudget& budget) : budget_(&budget) {}
    ~PodArray() { release(); }
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    // Makes room for `extra` more values, growing by an eighth or more. On
    // failure (std::bad_alloc) the array is as it was.
    void make_room(std::size_t extra) {
        if (capacity_ - size_ >= extra) return;
        std::size_t wanted = capacity_ + capacity_ / 8;
        if (wanted < size_ + extra) wanted = size_ + extra;
        if (wanted < 16) wanted = 16;
        set_capacity(wanted);
    }
    // Exactly this capacity (not below the size).
    void set_capacity(std::size_t wanted) {
        if (wanted < size_) wanted = size_;
        if (wanted == capacity_) return;
        if (wanted > capacity_) budget_->take((wanted - capacity_) * sizeof(T));
        void* moved = wanted == 0 ? nullptr : std::realloc(data_, wanted * sizeof(T));
        if (wanted != 0 && moved == nullptr) {
            if (wanted > capacity_) budget_->give_back((wanted - capacity_) * sizeof(T));
            throw std::bad_alloc();
        }
        if (wanted == 0) std::free(data_);
        if (wanted < capacity_) budget_->give_back((capacity_ - wanted) * sizeof(T));
        data_ = static_cast<T*>(moved);
        capacity_ = wanted;
    }
    void push_back(const T& value) {
        make_room(1);
        data_[size_++] = value;
    }
    // Within the capacity: never allocates.
    void push_back_in_place(const T& value) { data_[size_++] = value; }
    // New values are zero.
    void resize(std::size_t size) {
        if (size > capacity_) set_capacity(size);
        if (size > size_) std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
        size_ = size;
    }
    // Within the capacity; the caller has set the values up to `size`.
    void set_size(std::size_t size) { size_ = size; }
    void clear() { size_ = 0; }
    // Both arrays count against the same budget.
    void swap(PodArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    void release() {
        std::free(data_);
        budget_->give_back(capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    MemoryBudget* budget_;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace nilfile::host
