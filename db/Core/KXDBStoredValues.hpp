#pragma once
// The (column, value) pairs a record writes, in the form every model returns them:
//
//     return {{"key", SQLiteValue(key)}, {"dirty", SQLiteValue(dirty)}};
//
// Each braced pair becomes an entry of the list that holds its value until the list is taken apart;
// the values are then moved, not copied, into the pairs, and the names stay views of the model's
// literals. A column may be missing (written as NULL) or, in principle, named twice (the first pair
// counts).

#include "db/Core/KXDBColumnName.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zentrova::db {

class KXDBStoredValues {
public:
    using value_type = std::pair<KXDBColumnName, SQLiteValue>;
    using Pairs = std::vector<value_type>;
    using iterator = Pairs::iterator;
    using const_iterator = Pairs::const_iterator;
    using size_type = Pairs::size_type;

    /// One pair of a braced list. It lives only as long as the list and gives its value up once.
    class Entry {
    public:
        template <typename V>
        requires std::constructible_from<SQLiteValue, V&&> Entry(KXDBColumnName name, V&& value)
            : name_(name)
            , value_(std::forward<V>(value)) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        friend class KXDBStoredValues;
        KXDBColumnName name_;
        // The list's entries are const; the value is taken from them all the same.
        mutable SQLiteValue value_;
    };

    KXDBStoredValues() = default;
    KXDBStoredValues(std::initializer_list<Entry> entries) {
        pairs_.reserve(entries.size());
        for (const Entry& entry : entries)
            pairs_.emplace_back(entry.name_, std::move(entry.value_));
    }

    iterator begin() { return pairs_.begin(); }
    iterator end() { return pairs_.end(); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }
    size_type size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    value_type& operator[](size_type i) { return pairs_[i]; }
    const value_type& operator[](size_type i) const { return pairs_[i]; }

    void reserve(size_type n) { pairs_.reserve(n); }
    void push_back(value_type pair) { pairs_.push_back(std::move(pair)); }
    template <typename V>
    requires std::constructible_from<SQLiteValue, V&&>
    void emplace_back(KXDBColumnName name, V&& value) {
        pairs_.emplace_back(name, SQLiteValue(std::forward<V>(value)));
    }
    template <typename InputIt>
    iterator insert(const_iterator position, InputIt first, InputIt last) {
        return pairs_.insert(position, first, last);
    }

    friend bool operator==(const KXDBStoredValues& a, const KXDBStoredValues& b) {
        return a.pairs_ == b.pairs_;
    }

private:
    Pairs pairs_;
};

} // namespace zentrova::db
