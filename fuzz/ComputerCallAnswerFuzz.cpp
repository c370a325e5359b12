// Answers of a computer's daemon to the phone's remote calls (listings, search, the resolved root,
// file reads and writes, dsh options, the agent tools): each rule reads the bytes or fails with its
// own errors, never with another, and what it hands on keeps the promises its callers rely on.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/Sync/DshOptionError.hpp"
#include "kit/Sync/SyncError.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

using namespace zentrova;
using namespace zentrova::kit;

namespace {

/// Runs one strict rule; a decoding error or the rule's own failure is an answer, anything else a finding.
template <typename Rule>
void strictRule(Rule&& rule) {
    try {
        rule();
    } catch (const platform::JsonError&) {
    } catch (const SyncError& error) {
        FUZZ_CHECK(error.code == SyncError::Code::directoryListingUnavailable);
        FUZZ_CHECK(!error.errorDescription().empty());
    } catch (const DshOptionError& error) {
        FUZZ_CHECK(!error.errorDescription().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::ByteView reply(data, size);
    strictRule([&] { (void)ComputerCallAnswers::listing(reply); });
    strictRule([&] {
        for (const auto& line : ComputerCallAnswers::searchLines(reply)) {
            FUZZ_CHECK(!platform::text::trim(line, platform::text::isSpaceOrTab).empty());
            for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1))
                FUZZ_CHECK(at > 0 && line[at - 1] == '\r');
        }
    });
    if (auto root = ComputerCallAnswers::resolvedRoot(reply)) {
        FUZZ_CHECK(root->starts_with('/'));
        FUZZ_CHECK(root->find('\n') == std::string::npos || root->find("\r\n") != std::string::npos);
    }
    strictRule([&] { (void)ComputerCallAnswers::fileContent(reply); });
    strictRule([&] { (void)ComputerCallAnswers::fileWriteOutcome(reply); });
    strictRule([&] {
        auto state = ComputerCallAnswers::confirmedDshState(reply, "model", "m2", "dsh-1");
        FUZZ_CHECK(state.controlVersion == 1 && state.sessionId == "dsh-1");
        FUZZ_CHECK(state.selection("model") == std::optional<std::string>("m2"));
    });
    (void)ComputerCallAnswers::modelsReport(reply);
    (void)ComputerCallAnswers::readinessReport(reply);
    (void)ComputerCallAnswers::setupGuide(reply);
    (void)ComputerCallAnswers::installResponse(reply);
    return 0;
}
