#pragma once
// An ordered list of HTTP header fields: names compare without regard to case, the order of
// insertion is the order on the wire.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::platform {

class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    /// Replaces the value of the first field named `name` (keeping its place) and drops later ones,
    /// or appends the field when there is none.
    void set(std::string_view name, std::string value);
    /// Appends a field, even when one of that name exists.
    void add(std::string name, std::string value);
    /// Removes every field named `name`.
    void remove(std::string_view name);
    /// The value of the first field named `name`.
    std::optional<std::string> value(std::string_view name) const;
    /// The same value in place, for a reader that keeps no copy; valid until the headers change.
    std::optional<std::string_view> find(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }
    /// Room for `count` fields, so that a list filled field by field grows once.
    void reserve(std::size_t count) { fields_.reserve(count); }

    static bool sameName(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

} // namespace zentrova::platform
