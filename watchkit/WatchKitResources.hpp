#pragma once
// The watch kit's localised texts: every watch-kit text is looked up by its Simplified Chinese
// wording in the watch kit's string tables for the process's interface language.

#include "kit/Localization/KitResources.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

using kit::TextArgument;

/// The text of `key`; with arguments it is a format ("%@" a text, "%lld" a whole number).
std::string trWatch(std::string_view key, const std::vector<TextArgument>& arguments = {});
/// A key with interpolated values ("%@" and "%lld" in place of each), localised and filled in.
std::string trvWatch(std::string_view key, const std::vector<TextArgument>& values);

} // namespace zentrova::watch
