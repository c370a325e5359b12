#pragma once
// The lines of texts that other programs wrote (patches, diffs, tool output), where a line may end in
// LF or in CR LF.

#include <string_view>
#include <vector>

namespace zentrova::platform::text {

/// The pieces between LFs, empty pieces kept, a CR just before an LF taken as part of the line end.
/// The empty text is one empty line. The views point into `text`.
std::vector<std::string_view> lines(std::string_view text);

} // namespace zentrova::platform::text
