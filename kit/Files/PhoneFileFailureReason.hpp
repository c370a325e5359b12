#pragma once
// Why a file the phone sent did not arrive on the computer, as a receipt names it.

#include <array>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct PhoneFileFailureReason {
    enum class Value {
        tooBig,
        empty,
        invalidRef,
        downloadFailed,
        decryptFailed,
        sizeMismatch,
        saveFailed,
        unknown
    };

    Value value = Value::unknown;

    static constexpr std::array<Value, 8> allCases{
        Value::tooBig,        Value::empty,        Value::invalidRef, Value::downloadFailed,
        Value::decryptFailed, Value::sizeMismatch, Value::saveFailed, Value::unknown};

    std::string_view rawValue() const;
    /// A code that is not in the table is `unknown`.
    static PhoneFileFailureReason fromRawValue(std::string_view raw);
    /// The user-facing text.
    std::string text() const;

    friend bool operator==(const PhoneFileFailureReason&, const PhoneFileFailureReason&) = default;
};

} // namespace zentrova::kit
