#pragma once
// printf-style formatting of localised texts without undefined behaviour: conversions are parsed by
// us and each takes a typed argument. Integer (%d %i %u %o %x %X %c, with hh/h/l/ll/q/z/t/j), floating
// (%f %F %e %E %g %G %a %A) and text (%@ %s) conversions, flags "-+ #0'", width, precision and
// positional arguments ("%2$@") are understood; "%%" writes "%". A conversion whose argument is
// missing is written as it stands; an argument of another kind is written in its plain form. A
// translation can thus never crash the program or read past its arguments.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zentrova::domain {

/// One argument of a format: an integer, a floating number or a text.
class ZVFormatArg {
public:
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ZVFormatArg(T value)
        : value_(static_cast<std::int64_t>(value)) {}
    ZVFormatArg(double value)
        : value_(value) {}
    ZVFormatArg(std::string value)
        : value_(std::move(value)) {}
    ZVFormatArg(std::string_view value)
        : value_(std::string(value)) {}
    ZVFormatArg(const char* value)
        : value_(std::string(value)) {}

    const std::variant<std::int64_t, double, std::string>& value() const { return value_; }
    friend bool operator==(const ZVFormatArg&, const ZVFormatArg&) = default;

private:
    std::variant<std::int64_t, double, std::string> value_;
};

struct ZVFormat {
    enum class ArgumentKind { integer, floating, text };
    /// Argument number (from 1) to the kind its conversions take; nothing when the format uses one
    /// argument as two different kinds.
    using Signature = std::map<int, ArgumentKind>;

    static std::optional<Signature> signature(std::string_view format);
    /// True when both formats take the same arguments, by number and kind.
    static bool sameArguments(std::string_view a, std::string_view b);
    /// Formats with the number conventions of `localeIdentifier` ("zh_CN", "en_US": both write "."
    /// decimals and "," groups).
    static std::string format(std::string_view format, const std::vector<ZVFormatArg>& arguments,
                              std::string_view localeIdentifier);
};

} // namespace zentrova::domain
