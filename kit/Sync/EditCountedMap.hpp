#pragma once
// An ordered map that counts the ways into it that can change it. Lookups and walks hand out only
// const access; every access that can write (`operator[]`, inserts, erasures, `edit`, assignment)
// raises `revision()`. A reader that remembers the revision it last saw knows, when the revision is
// the same, that no entry changed since, without keeping a copy of the entries or asking writers to
// mark anything. A reference obtained through a writing access is good for that one write: holding
// it across a later read of the revision would let a write go uncounted.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>

namespace zentrova::kit {

template <typename Key, typename Value>
class EditCountedMap {
public:
    using Base = std::map<Key, Value>;
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename Base::value_type;
    using size_type = typename Base::size_type;
    using iterator = typename Base::const_iterator;
    using const_iterator = typename Base::const_iterator;

    EditCountedMap() = default;
    EditCountedMap(const EditCountedMap&) = default;
    EditCountedMap(EditCountedMap&&) noexcept = default;
    EditCountedMap& operator=(const EditCountedMap& other) {
        entries_ = other.entries_;
        ++revision_;
        return *this;
    }
    EditCountedMap& operator=(EditCountedMap&& other) noexcept {
        entries_ = std::move(other.entries_);
        ++revision_;
        return *this;
    }

    EditCountedMap& operator=(std::initializer_list<value_type> entries) {
        entries_ = entries;
        ++revision_;
        return *this;
    }

    /// Raised by every access that can change an entry.
    std::uint64_t revision() const { return revision_; }
    const Base& entries() const { return entries_; }
    operator const Base&() const { return entries_; }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator find(const Key& key) const { return entries_.find(key); }
    const Value& at(const Key& key) const { return entries_.at(key); }
    bool contains(const Key& key) const { return entries_.contains(key); }
    size_type count(const Key& key) const { return entries_.count(key); }
    size_type size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    Value& operator[](const Key& key) {
        ++revision_;
        return entries_[key];
    }
    Value& operator[](Key&& key) {
        ++revision_;
        return entries_[std::move(key)];
    }
    /// The entry of `key` to change in place; it must exist.
    Value& edit(const Key& key) {
        ++revision_;
        return entries_.at(key);
    }
    template <typename V>
    std::pair<const_iterator, bool> insert_or_assign(const Key& key, V&& value) {
        ++revision_;
        return entries_.insert_or_assign(key, std::forward<V>(value));
    }
    template <typename V>
    std::pair<const_iterator, bool> insert_or_assign(Key&& key, V&& value) {
        ++revision_;
        return entries_.insert_or_assign(std::move(key), std::forward<V>(value));
    }
    template <typename... Args>
    std::pair<const_iterator, bool> emplace(Args&&... args) {
        ++revision_;
        return entries_.emplace(std::forward<Args>(args)...);
    }
    size_type erase(const Key& key) {
        ++revision_;
        return entries_.erase(key);
    }
    const_iterator erase(const_iterator position) {
        ++revision_;
        return entries_.erase(position);
    }
    void clear() {
        ++revision_;
        entries_.clear();
    }

private:
    Base entries_;
    std::uint64_t revision_ = 0;
};

} // namespace zentrova::kit
