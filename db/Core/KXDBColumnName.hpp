#pragma once
// The column a record's stored value belongs to, as the record spells it: a view of a name that
// outlives the values (a literal in every model), so handing a row to the repository copies no name.
// It turns into a std::string wherever a copy of its own is wanted.

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::db {

class KXDBColumnName {
public:
    constexpr KXDBColumnName(const char* name)
        : name_(name) {}
    constexpr KXDBColumnName(std::string_view name)
        : name_(name) {}
    KXDBColumnName(const std::string& name)
        : name_(name) {}
    /// A temporary text would be gone before the values are written.
    KXDBColumnName(std::string&&) = delete;

    constexpr std::string_view view() const { return name_; }
    constexpr operator std::string_view() const { return name_; }
    operator std::string() const { return std::string(name_); }

    friend constexpr bool operator==(KXDBColumnName a, KXDBColumnName b) { return a.name_ == b.name_; }

private:
    std::string_view name_;
};

} // namespace zentrova::db
