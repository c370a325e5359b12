#pragma once
// Identifiers of the domain: lower-case canonical UUID strings. New records get version-7
// identifiers (they sort roughly by creation time); version-5 identifiers derive from a namespace
// and a name.

#include "platform/Error.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zentrova::domain {

/// The 16 bytes of a UUID in network order (the order the canonical string writes them).
struct UUID {
    std::array<std::uint8_t, 16> bytes{};
    /// The canonical lower-case string.
    std::string string() const;
    /// Reads any well-formed 8-4-4-4-12 string, upper or lower case; nothing otherwise.
    static std::optional<UUID> fromString(std::string_view text);
    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

class DomainIDError : public Error {
public:
    enum class Code { invalidNamespace, invalidUnixMilliseconds, invalidRandomByteCount };
    explicit DomainIDError(Code code);
    Code code;
};

struct DomainID {
    using Date = std::chrono::system_clock::time_point;

    /// The UUID of a canonical string (36 characters, lower-case hex, hyphens at 8, 13, 18, 23).
    static std::optional<UUID> parse(std::string_view text);
    static bool isCanonical(std::string_view text);
    /// Version 5 (SHA-1) of `name` in the namespace; throws invalidNamespace for a non-canonical string.
    static std::string v5(std::string_view namespaceID, std::string_view name);
    static std::string v5(const UUID& namespaceID, std::string_view name);
    /// A new version-7 identifier for `date`; throws invalidUnixMilliseconds before 1970 or past 2^48 ms.
    static std::string newV7(Date date);
    /// A new version-7 identifier for a time given as (fractional) seconds since 1970.
    static std::string newV7(double secondsSince1970);
    /// Version 7 from its parts; throws invalidUnixMilliseconds, then invalidRandomByteCount.
    static std::string v7(std::int64_t unixMilliseconds, std::span<const std::uint8_t> randomBytes);
};

} // namespace zentrova::domain
