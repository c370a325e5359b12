#pragma once
// The SHASUMS256.txt list of a Node.js release: lines of a hex digest and a file name, separated by
// spaces. The list is downloaded from the release site before the package it names, so whatever it
// holds is treated as outside input.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct NodeChecksumList {
    struct Entry {
        std::string hash;
        std::string name;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// The first two-field line whose name begins with "node-v", ends with `suffix` and is one plain
    /// file name (letters, digits, ".", "-", "_", "+"; no ".."), or nothing.
    static std::optional<Entry> packageName(std::string_view shasums,
                                            std::string_view suffix = "-linux-x64.tar.xz");
};

} // namespace zentrova::app
