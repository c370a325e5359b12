#pragma once
// How the answer of a multiple-choice question is submitted on screen: the submit row under the
// answers, numbered or not, and whether the cursor already rests on it.

#include <optional>
#include <string>

namespace zentrova::app {

struct ChoiceSubmit {
    /// The number of a numbered submit row; absent for an unnumbered one.
    std::optional<std::string> digit;
    /// How many answers are listed above the submit row.
    int slot = 0;
    bool focused = false;

    friend bool operator==(const ChoiceSubmit&, const ChoiceSubmit&) = default;
};

} // namespace zentrova::app
