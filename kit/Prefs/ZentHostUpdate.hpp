#pragma once
// A change of the assistant's host: an initial default that counts only while nothing is stored, or an
// explicit selection that replaces what is stored (a selection without a computer clears the choice).

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct ZentHostUpdate {
    enum class Kind { initial, selection };

    Kind kind = Kind::selection;
    /// The machine id; always present for `initial`.
    std::optional<std::string> machineID;

    static ZentHostUpdate initial(std::string machineID) { return {Kind::initial, std::move(machineID)}; }
    static ZentHostUpdate selection(std::optional<std::string> machineID) {
        return {Kind::selection, std::move(machineID)};
    }

    friend bool operator==(const ZentHostUpdate&, const ZentHostUpdate&) = default;

    /// {"initial":{"_0":"m1"}} or {"selection":{"_0":"m1"}}; a selection without a machine is
    /// {"selection":{}}.
    std::string json() const;
    /// Exactly one of "initial" and "selection" (other keys are ignored); "_0" is required for an initial
    /// update and optional for a selection. Throws JsonError, wrongType "Invalid number of keys found,
    /// expected one." when neither or both cases are present.
    static ZentHostUpdate fromJSON(std::string_view text);
};

} // namespace zentrova::kit
