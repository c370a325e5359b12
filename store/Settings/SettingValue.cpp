/*
 * Converts setting values between parsed JSON, JSON text and the plain cases, and brings them to a
 * declared type. Text enters through parse, which hands the parsed document to fromAny; jsonString
 * and anyValue lead back out. coerced chooses by target type and leans on the helpers in the
 * unnamed namespace, which return nothing for text or numbers they do not take. These methods
 * build new values and leave the one they work on unchanged.
 */
#include "store/Settings/SettingValue.hpp"

#include "platform/Json.hpp"
#include "store/Settings/SettingJSONText.hpp"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace zentrova::store {

using platform::Json;
using Type = db::SettingDefValueType;

// The constructor chosen fixes the variant alternative, and kind() casts its index to Kind, so the
// alternatives of storage_ must keep the order of the enumerators: bool at index 0 is boolean,
// monostate at index 5 is null.
SettingValue::SettingValue()
    : storage_(std::monostate{}) {}
SettingValue::SettingValue(bool value)
    : storage_(value) {}
SettingValue::SettingValue(std::int64_t value)
    : storage_(value) {}
SettingValue::SettingValue(double value)
    : storage_(value) {}
SettingValue::SettingValue(std::string value)
    : storage_(std::move(value)) {}
SettingValue::SettingValue(SettingJSONValue value)
    : storage_(std::move(value)) {}

// The accessors give a pointer into storage_, or null when another case is held; do not keep it
// past an assignment to this value or its destruction.
const bool* SettingValue::boolValue() const {
    return std::get_if<bool>(&storage_);
}
const std::int64_t* SettingValue::intValue() const {
    return std::get_if<std::int64_t>(&storage_);
}
const double* SettingValue::realValue() const {
    return std::get_if<double>(&storage_);
}
const std::string* SettingValue::stringValue() const {
    return std::get_if<std::string>(&storage_);
}
const SettingJSONValue* SettingValue::jsonValue() const {
    return std::get_if<SettingJSONValue>(&storage_);
}

SettingValue SettingValue::fromAny(const Json& any) {
    auto value = SettingJSONValue::tryDecode(any);
    if (!value)
        return {};
    switch (value->kind()) {
    case SettingJSONValue::Kind::boolean:
        return SettingValue(*value->boolValue());
    case SettingJSONValue::Kind::integer:
        return SettingValue(*value->intValue());
    case SettingJSONValue::Kind::floating:
        return SettingValue(*value->doubleValue());
    case SettingJSONValue::Kind::string:
        return SettingValue(*value->stringValue());
    case SettingJSONValue::Kind::array:
    case SettingJSONValue::Kind::object:
        return SettingValue(std::move(*value));
    case SettingJSONValue::Kind::null:
        break;
    }
    return {};
}

// The text null and text that does not parse give the same result, so a caller cannot tell them
// apart.
SettingValue SettingValue::parse(std::string_view text) {
    auto parsed = platform::json::tryParse(text);
    return parsed ? fromAny(*parsed) : SettingValue();
}

std::string SettingValue::jsonString() const {
    switch (kind()) {
    case Kind::boolean:
        return *boolValue() ? "true" : "false";
    case Kind::integer:
        return std::to_string(*intValue());
    case Kind::real: {
        // A real that writableReal gives no model for, or that the writer fails on, becomes null,
        // so parsing the text again does not bring the number back.
        auto model = detail::writableReal(*realValue());
        return model ? detail::writeJSON(*model, false).value_or("null") : "null";
    }
    case Kind::string:
        return detail::writeJSON(Json(*stringValue()), false).value_or("null");
    case Kind::json:
        return settingJSONString(*jsonValue());
    case Kind::null:
        break;
    }
    return "null";
}

Json SettingValue::anyValue() const {
    switch (kind()) {
    case Kind::boolean:
        return Json(*boolValue());
    case Kind::integer:
        return Json(*intValue());
    case Kind::real:
        // The real goes in as it is, without the writableReal step that jsonString takes.
        return Json(*realValue());
    case Kind::string:
        return Json(*stringValue());
    case Kind::json:
        return jsonValue()->encode();
    case Kind::null:
        break;
    }
    return Json(nullptr);
}

namespace {

// The whole text must match once lowered: YES gives true, while 2 or a text with a leading space
// gives nothing.
std::optional<bool> textToBool(const std::string& text) {
    std::string lower = text;
    // std::tolower is undefined for negative char values, hence the step through unsigned char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "yes" || lower == "1")
        return true;
    if (lower == "false" || lower == "no" || lower == "0")
        return false;
    return std::nullopt;
}

/// An optional sign and one or more decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> textToInt(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // An empty text or a lone sign has no digits left at this point.
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum reads without overflow.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        int digit = c - '0';
        // Division truncates toward zero, so the limit is exact: at -922337203685477580 a next
        // digit 8 is taken and gives the minimum, while 9 moves the limit to -922337203685477579
        // and is refused. The check must come before the multiplication, because signed overflow
        // is undefined.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus is refused
    // here; negating it would overflow.
    if (value == min)
        return std::nullopt;
    return -value;
}

/// The C library's text-to-double conversion in the C locale, the whole text consumed.
std::optional<double> textToReal(const std::string& text) {
    // strtod_l skips leading white space on its own, so that is refused beforehand; trailing
    // characters are caught by the end check.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // Created on the first call and then reused; it keeps the decimal point a dot whatever locale
    // the program sets.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

/// A whole real within the signed 64-bit range; nothing for a fraction, an infinity or a NaN.
std::optional<std::int64_t> wholeReal(double value) {
    if (!std::isfinite(value) || std::trunc(value) != value)
        return std::nullopt;
    constexpr double bound = 9223372036854775808.0; // 2^63
    // The largest 64-bit integer has no exact double but 2^63 does, so the upper bound is excluded
    // while -2^63 is accepted. Outside this range the cast would be undefined.
    if (value < -bound || value >= bound)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

std::optional<SettingValue> SettingValue::coerced(Type type) const {
    switch (type) {
    case Type::boolean:
        if (kind() == Kind::boolean)
            return *this;
        // Any nonzero integer is true, so the integer 2 converts although the text 2 does not.
        if (const auto* i = intValue())
            return SettingValue(*i != 0);
        if (const auto* s = stringValue()) {
            if (auto b = textToBool(*s))
                return SettingValue(*b);
        }
        return std::nullopt;
    case Type::integer:
        if (kind() == Kind::integer)
            return *this;
        // 3.0 becomes 3 and 3.5 is refused; the text 3.0 is refused too, since textToInt takes
        // only digits after the sign.
        if (const auto* r = realValue()) {
            if (auto i = wholeReal(*r))
                return SettingValue(*i);
            return std::nullopt;
        }
        if (const auto* s = stringValue()) {
            if (auto i = textToInt(*s))
                return SettingValue(*i);
        }
        return std::nullopt;
    case Type::real:
        if (kind() == Kind::real)
            return *this;
        // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
        if (const auto* i = intValue())
            return SettingValue(static_cast<double>(*i));
        if (const auto* s = stringValue()) {
            if (auto r = textToReal(*s))
                return SettingValue(*r);
        }
        return std::nullopt;
    case Type::string:
    case Type::enumeration:
        // An enumeration is treated as plain text; whether the text is one of its permitted values
        // is not checked here. Reals, JSON values and null are refused.
        if (const auto* b = boolValue())
            return SettingValue(std::string(*b ? "true" : "false"));
        if (const auto* i = intValue())
            return SettingValue(std::to_string(*i));
        if (kind() == Kind::string)
            return *this;
        return std::nullopt;
    case Type::json:
        switch (kind()) {
        case Kind::boolean:
            return SettingValue(SettingJSONValue(*boolValue()));
        case Kind::integer:
            return SettingValue(SettingJSONValue(*intValue()));
        case Kind::real:
            return SettingValue(SettingJSONValue(*realValue()));
        case Kind::string:
            // Text that parses is stored as the JSON it spells, so [1] becomes an array; other
            // text stays in the plain string case, so a successful result is not always of the
            // JSON kind.
            if (auto parsed = SettingJSONValue::tryParse(*stringValue()))
                return SettingValue(std::move(*parsed));
            return *this;
        case Kind::json:
        // Null passes only for the JSON type; the other declared types refuse it.
        case Kind::null:
            return *this;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool operator==(const SettingValue& a, const SettingValue& b) {
    using Kind = SettingValue::Kind;
    // Comparing the cases first keeps integer 1 and real 1.0 different and makes the dereferences
    // below valid.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case Kind::integer:
        return *a.intValue() == *b.intValue();
    case Kind::real:
        // Plain double comparison: a NaN differs even from itself, and 0.0 equals -0.0.
        return *a.realValue() == *b.realValue();
    case Kind::string:
        return detail::sameText(*a.stringValue(), *b.stringValue());
    case Kind::json:
        return sameSettingJSON(*a.jsonValue(), *b.jsonValue());
    case Kind::null:
        return true;
    }
    return false;
}

} // namespace zentrova::store
