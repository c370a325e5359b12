#pragma once
// The bottom of a screen as the Codex and OpenCode classifiers read it: lines cut at line feeds,
// carriage returns removed, spaces and tabs trimmed, empty lines dropped, the last `keep` kept.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

std::vector<std::string> workingLines(std::string_view screen, std::size_t keep);
/// The last scalar of the line is "%", "$" or "#".
bool endsLikeShellPrompt(std::string_view line);

} // namespace zentrova::app
