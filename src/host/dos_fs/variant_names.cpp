/*
 * Stores names in one growing block and finds them through an open-addressed hash table keyed by a
 * number the caller supplies. A listing clears everything, appends its names, then builds the
 * table in one pass; until then searches find none of them. Later changes go through the table at
 * once. Searches walk from the key's home slot to the first free one, so the table must keep free
 * slots.
 */
#include "host/dos_fs/variant_names.hpp"

#include <cstring>

#include "host/dos_fs/name_hash.hpp"

namespace nilfile::host {

VariantNames::VariantNames(MemoryBudget& budget)
    : budget_(budget), names_(budget), entries_(budget), slots_(budget) {}

void VariantNames::clear() {
    names_.clear();
    entries_.clear();
    slots_.clear();
    mask_ = 0;
    live_ = 0;
}

std::string_view VariantNames::name_of(const Entry& entry) const {
    const char* at = names_.data() + entry.offset;
    // Through unsigned char, since a length such as 200 would read as negative where char is
    // signed.
    return {at + 1, static_cast<unsigned char>(*at)};
}

void VariantNames::append(std::string_view name, std::uint32_t key) {
    // Room was made by the caller.
    const auto offset = static_cast<std::uint32_t>(names_.size());
    names_.push_back_in_place(static_cast<char>(name.size()));
    std::memcpy(names_.end(), name.data(), name.size());
    names_.set_size(names_.size() + name.size());
    entries_.push_back_in_place({offset, key});
    ++live_;
}

void VariantNames::list(std::string_view name, std::uint32_t key) {
    // A file name has at most 255 bytes, so its length fits the length byte.
    if (name.size() > 255) return;
    names_.make_room(name.size() + 1);
    entries_.make_room(1);
    append(name, key);
}

std::size_t VariantNames::slots_for(std::size_t entries) const {
    // A power of two, so that the mask can stand for a modulo, and at least half free: 8 entries
    // get 16 slots, 9 get 32.
    std::size_t slots = 16;
    while (slots < entries * 2) slots *= 2;
    return slots;
}

void VariantNames::place(std::uint32_t entry_number) {
    // With 16 slots, key 35 starts at slot 3 and moves on to 4 when 3 is taken, wrapping at the
    // end.
    std::size_t slot = entries_[entry_number].key & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = entry_number + 1;
}

void VariantNames::build_table(std::size_t slots) {
    slots_.clear();
    slots_.resize(slots);
    mask_ = slots - 1;
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].offset != gone) place(i);
}

void VariantNames::end_listing() { build_table(slots_for(entries_.size())); }

std::optional<std::size_t> VariantNames::slot_of(std::string_view name, std::uint32_t key) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t slot = key & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.key == key && entry.offset != gone && name_of(entry) == name) return slot;
    }
    return std::nullopt;
}

void VariantNames::add(std::string_view name, std::uint32_t key) {
    if (name.size() > 255 || slot_of(name, key)) return;
    // Everything that can fail comes before the first change.
    names_.make_room(name.size() + 1);
    entries_.make_room(1);
    // Removed entries count too, as their slots stay in use until a rebuild.
    const std::size_t slots = slots_for(entries_.size() + 1);
    if (slots > slots_.size()) {
        PodArray<std::uint32_t> bigger(budget_);
        bigger.set_capacity(slots);
        slots_.swap(bigger);
        // Before the rebuild, which places the new entry along with the old.
        append(name, key);
        build_table(slots);
        return;
    }
    append(name, key);
    place(static_cast<std::uint32_t>(entries_.size() - 1));
}

void VariantNames::remove(std::string_view name, std::uint32_t key) {
    // The entry stays in its probe run, marked gone, until the next listing.
    if (const auto slot = slot_of(name, key)) {
        // Freeing the slot instead would cut off names placed beyond it.
        entries_[slots_[*slot] - 1].offset = gone;
        --live_;
    }
}

std::optional<std::string_view> VariantNames::first_match(std::string_view capital_name,
                                                          std::uint32_t key) const {
    if (slots_.empty()) return std::nullopt;
    std::optional<std::string_view> best;
    for (std::size_t slot = key & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.key != key || entry.offset == gone) continue;
        const std::string_view candidate = name_of(entry);
        // The walk goes on after a match, since slot order is not byte order: "README.txt" must
        // win over "readme.txt" wherever each lies. The caller's keys must agree for names
        // differing only in case.
        if (equal_ignoring_case(candidate, capital_name) && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

}  // namespace nilfile::host
