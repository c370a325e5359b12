#pragma once
// A small line differ for the edits a transcript shows: a replacement becomes its common prefix and
// suffix as context around one block of removed and one block of added lines; a new file becomes all
// added lines. It compares from both ends only, so its cost is linear in the number of lines.

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct EditDiffBuilder {
    struct EditPair {
        std::string old;
        std::string replacement;
        friend bool operator==(const EditPair&, const EditPair&) = default;
    };

    /// Lines marked " ", "-" or "+", joined with LF. An empty text has no lines.
    static std::string diff(std::string_view oldText, std::string_view newText);
    static std::string diff(const EditPair& pair) { return diff(pair.old, pair.replacement); }
    /// The diffs of all pairs joined with LF.
    static std::string diff(const std::vector<EditPair>& editPairs);
    /// Every line marked "+", empty lines at the end dropped.
    static std::string fullNewFile(std::string_view text);
};

} // namespace zentrova::kit
