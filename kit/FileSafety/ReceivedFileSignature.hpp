#pragma once
// Which kinds may stand for one another, and how a declared and a detected kind compare.

#include "kit/FileSafety/ReceivedFileKind.hpp"
#include "kit/FileSafety/ReceivedFileSignatureMismatch.hpp"

#include <set>
#include <vector>

namespace zentrova::kit {

struct ReceivedFileSignature {
    /// {text, html, svg, script}, {script, executable}, {image}, {document, archive}, {media}.
    static const std::vector<std::set<ReceivedFileKind::Value>>& families();
    static bool compatible(ReceivedFileKind a, ReceivedFileKind b);
    static ReceivedFileSignatureMismatch classify(ReceivedFileKind declared, ReceivedFileKind detected);
};

} // namespace zentrova::kit
