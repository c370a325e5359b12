#pragma once
// The eleven kinds a received file may be, from what its sender declares or from its content.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct ReceivedFileKind {
    enum class Value {
        text,
        html,
        svg,
        image,
        document,
        media,
        archive,
        script,
        executable,
        binary,
        unknown
    };

    Value value = Value::unknown;

    static constexpr std::array<Value, 11> allCases{
        Value::text,    Value::html,   Value::svg,        Value::image,  Value::document, Value::media,
        Value::archive, Value::script, Value::executable, Value::binary, Value::unknown};

    /// The case name ("text", "html", …).
    std::string_view rawValue() const;
    /// Exactly the eleven raw values, case-sensitive.
    static std::optional<ReceivedFileKind> fromRawValue(std::string_view raw);
    /// The kind's display text in the interface language.
    std::string displayName() const;
    /// Script or executable.
    bool isRunnable() const;
    /// Text, page, drawing or script.
    bool isTextual() const;

    friend bool operator==(const ReceivedFileKind&, const ReceivedFileKind&) = default;
};

} // namespace zentrova::kit
