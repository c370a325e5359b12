#pragma once
// A table repository with its lookups typed by the table's key: `find` and `remove` take exactly one
// value per key column, of the column's own type, in key order (an enumeration is bound as its raw
// text). Everything else is the generic repository's.

#include "db/Core/TableRepository.hpp"

#include <optional>

namespace zentrova::db {

template <KXDBRecord T, typename... Key>
class KeyedTableRepository : public TableRepository<T> {
public:
    using TableRepository<T>::TableRepository;
    using TableRepository<T>::remove;

    /// The row with that key, soft-deleted or not; nothing when there is none.
    std::optional<T> find(const Key&... key) const { return this->get(key...); }
    /// Deletes the row for good; whether there was one.
    bool remove(const Key&... key) const { return TableRepository<T>::remove(key...); }
};

} // namespace zentrova::db
