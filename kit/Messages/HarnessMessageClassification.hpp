#pragma once
// What one user-side text of a transcript is: a harness message shown as one compact row, something
// the person typed, or harness noise left out.

#include "kit/Messages/HarnessRow.hpp"

#include <variant>

namespace zentrova::kit {

struct HarnessMessageClassification {
    struct Human {
        friend bool operator==(Human, Human) = default;
    };
    struct Hidden {
        friend bool operator==(Hidden, Hidden) = default;
    };
    std::variant<HarnessRow, Human, Hidden> value;

    static HarnessMessageClassification row(HarnessRow row) { return {std::move(row)}; }
    static HarnessMessageClassification human() { return {Human{}}; }
    static HarnessMessageClassification hidden() { return {Hidden{}}; }

    const HarnessRow* asRow() const { return std::get_if<HarnessRow>(&value); }
    bool isHuman() const { return std::holds_alternative<Human>(value); }
    bool isHidden() const { return std::holds_alternative<Hidden>(value); }

    friend bool operator==(const HarnessMessageClassification&,
                           const HarnessMessageClassification&) = default;
};

} // namespace zentrova::kit
