#pragma once
// Golden sessions for the transcript normaliser: a fixture file holds the options and messages of one
// session, a second file the expected result as JSON. The result is written out field by field, so a
// change in any field shows as a line-by-line difference. ZENTROVA_UPDATE_GOLDEN=1 rewrites the
// expected files from the current result, for review in the commit.

#include "kit/Messages/MessageNormalizationOptions.hpp"
#include "kit/Messages/MessageNormalizationResult.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "platform/Json.hpp"

#include <string>
#include <vector>

namespace zentrova::kit::golden {

struct Session {
    MessageNormalizationOptions options;
    std::vector<RawChatMessage> messages;
};

/// The session of `fixtures/sessions/<name>.json`, read relative to the kit's folder.
Session load(const std::string& name);
MessageNormalizationOptions decodeOptions(const platform::Json& json);
platform::Json encode(const MessageNormalizationResult& result);
platform::Json encode(const ChatItem& item);
/// The lines that differ between two pretty-printed documents, marked "-" (expected) and "+" (actual),
/// with two lines of context; empty when they are equal.
std::string difference(const std::string& expected, const std::string& actual);
/// Empty when the result matches `fixtures/sessions/<name>.expected.json` (or, in a Chinese interface,
/// `<name>.expected.zh-Hans.json`), else the difference.
std::string compareWithExpected(const std::string& name, const MessageNormalizationResult& result);

} // namespace zentrova::kit::golden
