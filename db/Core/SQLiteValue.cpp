/*
 * Converts a stored value to the integer, real, text or blob view asked for, and compares, hashes
 * and describes it. Each conversion switches on the kind and gives an empty optional, not an
 * error, where the value has no such view. Equality and hash must change together: both separate
 * the kinds, treat -0.0 as 0.0 and compare text in its NFC form.
 */
#include "db/Core/SQLiteValue.hpp"

#include "db/Core/KXDBError.hpp"
#include "platform/text/Text.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace zentrova::db {

namespace {

bool isAscii(std::string_view text) {
    // Read as unsigned char because a plain char may be signed, and bytes from 0x80 up would then
    // be negative and pass the test.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

/// The NFC form of a UTF-8 text; ASCII is its own normal form.
std::string canonical(std::string_view text) {
    if (isAscii(text))
        return std::string(text);
    return platform::text::nfc(text);
}

// Depends on the order of its arguments. hash passes the kind as the seed, so equal payload hashes
// of different kinds still tend to differ.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

// Takes an optional sign and then digits only: "-0" gives 0 and "007" gives 7, while "+", " 7" and
// "7.0" give nothing.
std::optional<std::int64_t> SQLiteValue::parseDecimalInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value is representable.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        // Checks that the next step stays in range before doing it. At -922337203685477580 a digit
        // 8 gives that same bound and passes, reaching the minimum exactly; a digit 9 gives the
        // bound -922337203685477579 and is refused.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" without a minus arrives here as the minimum, whose positive
        // counterpart does not fit and whose negation would overflow.
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

void SQLiteValue::refuseUnsigned(std::uintmax_t value) {
    throw KXDBError::unsupportedOperation("the unsigned value " + std::to_string(value) +
                                          " is above the signed 64-bit maximum");
}

// to_chars without a format writes the fewest digits that read back as the same double, whatever
// the locale: 0.1 gives "0.1" and 1.0 gives "1". The buffer is longer than any such text, so the
// error code is not looked at.
std::string SQLiteValue::shortestText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<std::int64_t> SQLiteValue::int64Value() const {
    switch (kind()) {
    case Kind::integer:
        return *integerPayload();
    case Kind::real: {
        double v = *realPayload();
        // 2^63 is exactly representable; anything at or beyond it (or NaN) has no integer view.
        if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
            return std::nullopt;
        // The range is checked first because casting a double that does not fit is undefined. The
        // cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(v);
    }
    case Kind::text:
        return parseDecimalInteger(*textPayload());
    case Kind::blob:
    case Kind::null:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> SQLiteValue::doubleValue() const {
    switch (kind()) {
    case Kind::integer:
        // Above 2^53 the result may be rounded: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(*integerPayload());
    case Kind::real:
        return *realPayload();
    case Kind::text: {
        std::string_view text = *textPayload();
        // A single leading "+" is accepted like the standard whole-text conversion does; white
        // space and anything left over are not.
        if (!text.empty() && text[0] == '+') {
            text.remove_prefix(1);
            // One sign only: from_chars would read a "-" after the "+" as the sign of the number.
            if (!text.empty() && text[0] == '-')
                return std::nullopt;
        }
        if (text.empty() || text[0] == '+' || text[0] == ' ')
            return std::nullopt;
        double value = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // Both tests are needed: "1e999" fails by its error code, while "1.5x" parses as 1.5 and
        // fails only because the end was not reached.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size())
            return std::nullopt;
        return value;
    }
    case Kind::blob:
    case Kind::null:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> SQLiteValue::stringValue() const {
    switch (kind()) {
    case Kind::integer:
        return std::to_string(*integerPayload());
    case Kind::real:
        return shortestText(*realPayload());
    case Kind::text:
        return *textPayload();
    case Kind::blob:
    case Kind::null:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SQLiteValue::Blob> SQLiteValue::blobValue() const {
    if (auto* bytes = blobPayload())
        return *bytes;
    return std::nullopt;
}

std::string SQLiteValue::description() const {
    switch (kind()) {
    case Kind::blob:
        return "<" + std::to_string(blobPayload()->size()) + " bytes>";
    case Kind::null:
        return "NULL";
    default:
        // Integer, real and text are the kinds left, and stringValue has a result for each of
        // them, so the dereference holds.
        return *stringValue();
    }
}

bool operator==(const SQLiteValue& a, const SQLiteValue& b) {
    // No conversion between kinds takes place: integer 1 and real 1.0 are unequal.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case SQLiteValue::Kind::integer:
        return *a.integerPayload() == *b.integerPayload();
    case SQLiteValue::Kind::real:
        return *a.realPayload() == *b.realPayload();
    case SQLiteValue::Kind::text: {
        const std::string& x = *a.textPayload();
        const std::string& y = *b.textPayload();
        if (x == y)
            return true;
        // Normalising can be skipped only when both are ASCII. A single ASCII side is not enough:
        // the Kelvin sign U+212A has the NFC form "K" and so equals the plain letter.
        if (isAscii(x) && isAscii(y))
            return false;
        return canonical(x) == canonical(y);
    }
    case SQLiteValue::Kind::blob:
        return *a.blobPayload() == *b.blobPayload();
    case SQLiteValue::Kind::null:
        return true;
    }
    return false;
}

// Equal values must hash alike, or a hashed container would miss them. Text is therefore hashed in
// its canonical form: U+00E9 and "e" followed by U+0301 give one hash, as they compare equal.
std::size_t SQLiteValue::hash() const {
    std::size_t seed = std::hash<int>{}(static_cast<int>(kind()));
    switch (kind()) {
    case Kind::integer:
        return combine(seed, std::hash<std::int64_t>{}(*integerPayload()));
    case Kind::real: {
        double v = *realPayload();
        // The comparison is true for both zeros, which differ in their bits, so the assignment
        // leaves a single form to hash.
        if (v == 0.0)
            v = 0.0; // -0.0 hashes as 0.0
        return combine(seed, std::hash<double>{}(v));
    }
    case Kind::text:
        return combine(seed, std::hash<std::string>{}(canonical(*textPayload())));
    case Kind::blob: {
        const Blob& bytes = *blobPayload();
        std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return combine(seed, std::hash<std::string_view>{}(view));
    }
    case Kind::null:
        return seed;
    }
    return seed;
}

} // namespace zentrova::db
