#include "host/dos_fs/directory_index.hpp"

namespace nilfile::host {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint32_t folded_hash(std::string_view name) {
    // FNV-1a over the folded bytes.
    std::uint32_t h = 2166136261u;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(fold(c));
        h *= 16777619u;
    }
    return h;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

void DirectoryIndex::clear() {
    names_.clear();
    entries_.clear();
    slots_.clear();
}

void DirectoryIndex::place(std::uint32_t entry_index) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = entries_[entry_index].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry_index + 1;
}

void DirectoryIndex::grow() {
    const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    slots_.assign(capacity, 0);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) place(i);
}

void DirectoryIndex::add(std::string_view name) {
    const std::uint32_t hash = folded_hash(name);
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const Entry& e = entries_[slots_[slot] - 1];
            if (e.hash == hash && name_of(e) == name) return;
        }
    }
    // Keep the table at most half full so that probe runs stay short.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    entries_.push_back({static_cast<std::uint32_t>(names_.size()), hash,
                        static_cast<std::uint32_t>(name.size())});
    names_.append(name);
    place(static_cast<std::uint32_t>(entries_.size() - 1));
}

std::optional<std::string_view> DirectoryIndex::find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t hash = folded_hash(name);
    const std::size_t mask = slots_.size() - 1;
    std::optional<std::string_view> best;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& e = entries_[slots_[slot] - 1];
        if (e.hash != hash) continue;
        const std::string_view candidate = name_of(e);
        if (candidate == name) return candidate;
        if (equal_ignoring_case(candidate, name) && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

}  // namespace nilfile::host
