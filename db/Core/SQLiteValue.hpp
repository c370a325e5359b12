#pragma once
// One value bound to a statement parameter or read from a result column: an integer, a real, a
// text, a blob or NULL. Booleans are stored as the integers 1 and 0, never as a kind of their own.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zentrova::db {

class SQLiteValue {
public:
    enum class Kind { integer, real, text, blob, null };
    using Blob = std::vector<std::uint8_t>;

    /// NULL.
    SQLiteValue() = default;
    SQLiteValue(std::nullopt_t) {}
    SQLiteValue(std::nullptr_t) {}
    /// A Boolean is the integer 1 or 0.
    SQLiteValue(bool value)
        : storage_(std::int64_t{value ? 1 : 0}) {}
    /// An unsigned value above the signed 64-bit maximum has no integer of its own: it throws
    /// KXDBError::unsupportedOperation instead of wrapping to a negative number.
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) SQLiteValue(I value)
        : storage_(checkedInteger(value)) {}
    SQLiteValue(double value)
        : storage_(value) {}
    SQLiteValue(std::string value)
        : storage_(std::move(value)) {}
    SQLiteValue(std::string_view value)
        : storage_(std::string(value)) {}
    SQLiteValue(const char* value)
        : storage_(std::string(value)) {}
    SQLiteValue(Blob value)
        : storage_(BlobBox{std::move(value)}) {}
    /// An absent optional is NULL.
    template <typename T>
    SQLiteValue(const std::optional<T>& value)
        : SQLiteValue() {
        if (value)
            *this = SQLiteValue(*value);
    }

    static SQLiteValue integer(std::int64_t value) { return SQLiteValue(value); }
    static SQLiteValue real(double value) { return SQLiteValue(value); }
    static SQLiteValue text(std::string value) { return SQLiteValue(std::move(value)); }
    static SQLiteValue blob(Blob value) { return SQLiteValue(std::move(value)); }
    static SQLiteValue null() { return SQLiteValue(); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    /// Integer as is; a finite real within the 64-bit range truncated toward zero; a text that is a
    /// decimal integer (optional sign, digits only, in range). Nothing otherwise.
    std::optional<std::int64_t> int64Value() const;
    /// Integer converted; real as is; a text that reads whole as a floating-point number.
    std::optional<double> doubleValue() const;
    /// Integer in decimal; real as its shortest round-trip text; text as is. Nothing for blob and NULL.
    std::optional<std::string> stringValue() const;
    std::optional<Blob> blobValue() const;
    /// As `stringValue`, "<n bytes>" for a blob and "NULL" for NULL.
    std::string description() const;

    // Direct access to the payload of the matching kind (null for another kind).
    const std::int64_t* integerPayload() const { return std::get_if<std::int64_t>(&storage_); }
    const double* realPayload() const { return std::get_if<double>(&storage_); }
    const std::string* textPayload() const { return std::get_if<std::string>(&storage_); }
    /// The text to move out of a value that is read once.
    std::string* textPayload() { return std::get_if<std::string>(&storage_); }
    const Blob* blobPayload() const {
        auto* box = std::get_if<BlobBox>(&storage_);
        return box ? &box->bytes : nullptr;
    }

    /// Same kind and equal payload: reals numerically (0.0 == -0.0, NaN equals nothing), texts by
    /// Unicode canonical equivalence, blobs byte by byte.
    friend bool operator==(const SQLiteValue& a, const SQLiteValue& b);
    /// Consistent with equality.
    std::size_t hash() const;

    /// Parses an optional single sign followed by ASCII digits, nothing else, within the 64-bit range.
    static std::optional<std::int64_t> parseDecimalInteger(std::string_view text);
    /// The shortest decimal text that reads back as the same double.
    static std::string shortestText(double value);

private:
    template <std::integral I>
    static std::int64_t checkedInteger(I value) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (value > static_cast<I>(std::numeric_limits<std::int64_t>::max()))
                refuseUnsigned(value);
        }
        return static_cast<std::int64_t>(value);
    }
    [[noreturn]] static void refuseUnsigned(std::uintmax_t value);

    struct BlobBox {
        Blob bytes;
    };
    std::variant<std::int64_t, double, std::string, BlobBox, std::monostate> storage_{std::monostate{}};
};

} // namespace zentrova::db

template <>
struct std::hash<zentrova::db::SQLiteValue> {
    std::size_t operator()(const zentrova::db::SQLiteValue& value) const noexcept { return value.hash(); }
};
