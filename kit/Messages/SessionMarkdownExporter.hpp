#pragma once
// Turns a transcript into one Markdown document (a title, a few facts, a rule and one block per
// item), suggests a safe file name for it and writes it to a temporary file. Holds no state.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/SessionMarkdownHeader.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SessionMarkdownExporter {
    /// The tool-output limit, in user-perceived characters, when no other is chosen.
    static constexpr std::int64_t defaultMaxToolOutputLength = 2000;

    /// The document, ending in one line feed. Tool results, diffs and command output longer than
    /// `maxToolOutputLength` characters are cut (0 or less never cuts) and fenced with a run of
    /// backticks longer than any inside them.
    static std::string markdown(const SessionMarkdownHeader& header, const std::vector<ChatItem>& items,
                                std::int64_t maxToolOutputLength = defaultMaxToolOutputLength,
                                domain::ZVLanguage language = domain::ZVLanguage::resolved());
    /// The trimmed title with path and shell characters turned into "-", at most 60 characters, "会话"
    /// when nothing is left, plus ".md".
    static std::string suggestedFileName(std::string_view title,
                                         domain::ZVLanguage language = domain::ZVLanguage::resolved());
    /// Writes the document as UTF-8 to `directory` (else $TMPDIR, else /tmp) under the suggested name,
    /// atomically and owner-only, replacing a file of that name; returns its path. Throws
    /// platform::FileError; the target then keeps what it held.
    static std::filesystem::path writeTemporaryFile(std::string_view markdown, std::string_view title,
                                                    const std::optional<std::filesystem::path>& directory);
};

} // namespace zentrova::kit
