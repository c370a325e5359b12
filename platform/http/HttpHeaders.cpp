/*
 * Keeps header fields in a plain vector and looks names up by linear scan, so order and duplicates
 * survive. Lookups, set and remove share sameName, which makes them agree on what counts as the
 * same field.
 */
#include "platform/http/HttpHeaders.hpp"

#include <algorithm>

namespace zentrova::platform {

namespace {

/// Field names are ASCII tokens: case is folded without the locale.
unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

bool HttpHeaders::sameName(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return asciiLower(x) == asciiLower(y); });
}

void HttpHeaders::set(std::string_view name, std::string value) {
    auto first =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(std::string(name), std::move(value));
        return;
    }
    // The first field keeps its own spelling of the name. With A, B, a, C, setting "a" changes A's
    // value, then erases the third field, leaving A, B, C.
    first->second = std::move(value);
    auto index = first - fields_.begin();
    fields_.erase(std::remove_if(fields_.begin() + index + 1, fields_.end(),
                                 [&](const Field& f) { return sameName(f.first, name); }),
                  fields_.end());
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    if (auto found = find(name))
        return std::string(*found);
    return std::nullopt;
}

std::optional<std::string_view> HttpHeaders::find(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (sameName(n, name))
            return std::string_view(v);
    // Absent differs from empty: a field with an empty value yields an empty view instead.
    return std::nullopt;
}

} // namespace zentrova::platform
