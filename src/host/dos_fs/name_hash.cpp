#include "host/dos_fs/name_hash.hpp"

#include <cstring>

namespace nilfile::host {

namespace {

constexpr std::uint64_t each_byte(std::uint8_t b) { return 0x0101010101010101ull * b; }

// Of eight bytes at once, the top bit of each that is a small letter: the
// additions set a byte's top bit exactly when it lies in 'a'..'z' (bytes from
// 128 up are left out by the last mask), without carrying into the next byte.
std::uint64_t small_letters(std::uint64_t bytes) {
    const std::uint64_t low7 = bytes & each_byte(0x7f);
    const std::uint64_t from_a = low7 + each_byte(0x80 - 'a');
    const std::uint64_t past_z = low7 + each_byte(0x80 - 'z' - 1);
    return from_a & ~past_z & ~bytes & each_byte(0x80);
}

// 0x80 >> 2 is the 0x20 between the cases.
std::uint64_t folded(std::uint64_t bytes) { return bytes ^ (small_letters(bytes) >> 2); }

std::uint64_t load8(const char* at) {
    std::uint64_t block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

// Hands the name to `use` eight bytes at a time, the last block filled up
// with zero bytes: one load per block, no call of memcpy for the tail.
template <class Use>
void for_each_block(std::string_view name, Use use) {
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n < 8) {
        std::uint64_t block = 0;
        for (std::size_t i = 0; i < n; ++i)
            block |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        if (n > 0) use(block);
        return;
    }
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) use(load8(p + at));
    // The last eight bytes, shifted so that only those not yet seen remain.
    if (at < n) use(load8(p + n - 8) >> (8 * (8 - (n - at))));
}

std::uint64_t mixed(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

std::uint32_t folded_name_hash(std::string_view name) {
    // Eight folded bytes at a time, each block mixed in by a multiplication
    // and a shift, then a finalizer: the short, similar names of a file area
    // (F0000001.TXT, F0000002.TXT, ...) spread evenly over all 32 bits and
    // collide no more often than chance, and the index can find a key among
    // its sorted keys by interpolation.
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
    for_each_block(name, [&h](std::uint64_t block) {
        h ^= folded(block);
        h *= 0x9fb21c651e98df25ull;
        h ^= h >> 29;
    });
    return static_cast<std::uint32_t>(mixed(h) >> 32);
}

bool in_capitals(std::string_view name) {
    std::uint64_t small = 0;
    for_each_block(name, [&small](std::uint64_t block) { small |= small_letters(block); });
    return small == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_capital(a[i]) != to_capital(b[i])) return false;
    return true;
}

}  // namespace nilfile::host
