// Replies of another computer to the git remote calls: every parser either reads the bytes or fails
// with GitOpsError, the texts built from a report never throw, and the discard request made from the
// listed files is a JSON object that carries only safe paths.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Git/GitOpsError.hpp"
#include "kit/Git/GitOpsRequest.hpp"
#include "kit/Git/GitOpsResponse.hpp"
#include "kit/Git/GitPathRules.hpp"
#include "kit/Git/GitStatusFormat.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = fuzz::text(data, size);
    try {
        const auto report = GitOpsResponse::status(reply);
        FUZZ_CHECK(report.isRepository || report.files.empty());
        FUZZ_CHECK(!report.summaryText().empty());
        (void)GitStatusFormat::discardConfirmation(report.files);
        std::vector<std::string> paths;
        for (const auto& file : report.files)
            paths.push_back(file.path);
        const auto request = platform::json::tryParse(GitOpsRequest::restore(paths));
        FUZZ_CHECK(request && request->is_object());
        if (const auto* sent = platform::json::tolerantArray(*request, "paths"))
            for (const auto& path : *sent)
                FUZZ_CHECK(path.is_string() && GitPathRules::isSafeRelative(path.get<std::string>()));
    } catch (const GitOpsError&) {
    }
    try {
        (void)GitOpsResponse::diff(reply).isEmpty();
    } catch (const GitOpsError&) {
    }
    try {
        (void)GitOpsResponse::commit(reply).shortHash();
    } catch (const GitOpsError&) {
    }
    try {
        (void)GitOpsResponse::restore(reply);
    } catch (const GitOpsError&) {
    }
    return 0;
}
