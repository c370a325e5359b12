// What the relay and the computer send the watch's direct link. The first byte picks the input: a
// remote call's acknowledgement, a connect error, the active-sessions answer (under a grant of two
// sessions) or a decrypted agent-state document, whose requests are then classified and merged.
// Each reader ends with its own errors only, and its results keep their limits.

#include "fuzz/FuzzCheck.hpp"
#include "platform/text/Text.hpp"
#include "watchdirect/SocketIOLite.hpp"
#include "watchdirect/WatchDirectActiveSessions.hpp"
#include "watchdirect/WatchDirectClassifier.hpp"
#include "watchdirect/WatchDirectError.hpp"
#include "watchdirect/WatchDirectMerger.hpp"

#include <algorithm>

using namespace zentrova;
using namespace zentrova::watchdirect;

namespace {

// Shared by both document readers. Each request is also put through the classifier here, so a
// request that parses but cannot be titled fails the run.
void checkRequests(const std::vector<WatchDirectRequest>& requests) {
    // The comparison is strict, so requests with the same createdAt pass in either order.
    FUZZ_CHECK(std::is_sorted(requests.begin(), requests.end(),
                              [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; }));
    for (const auto& request : requests) {
        FUZZ_CHECK(request.options.size() <= WatchDirectRequest::maxOptions);
        // The limit counts characters, not bytes, so a question in a multi-byte script may be
        // longer in bytes than the limit's number.
        if (request.question)
            FUZZ_CHECK(platform::text::characterCount(*request.question) <=
                       WatchDirectRequest::maxQuestionCharacters);
        const auto classified = WatchDirectClassifier::classify(request);
        FUZZ_CHECK(!classified.title.empty());
    }
}

void agentState(std::string_view document) {
    // The id given here has to match the one handed to merge below, or the merged result would not
    // cover these requests.
    const auto requests = WatchDirectAgentState::pendingRequests(document, "s1");
    if (!requests)
        return;
    checkRequests(*requests);
    // The starting snapshot is empty, so each merged approval has to come from the requests of
    // this one session.
    const auto merged =
        WatchDirectMerger::merge(watch::WatchSnapshot{}, {{"s1", true, requests}}, {"s1"}, WatchTime{});
    FUZZ_CHECK(merged.approvals.size() == requests->size());
    // Sessions are counted here, not requests: three requests of s1 give three approvals but a
    // waitingCount of 1.
    FUZZ_CHECK(merged.waitingCount == (requests->empty() ? 0 : 1));
}

void activeSessions(std::string_view body) {
    // Built once and reused for each input. Its two sessions, s1 and s2, carry 32-byte keys.
    static const WatchDirectGrant grant = WatchDirectGrant::issue(
        "acct", *platform::Url::parse("https://relay.example"), "t",
        {{"s1", platform::Bytes(32, 1)}, {"s2", platform::Bytes(32, 2)}}, {}, WatchTime{});
    try {
        const auto states = WatchDirectActiveSessions::read(body, grant);
        // The answer has to cover both granted sessions, so even a body that names neither yields
        // at least two states.
        FUZZ_CHECK(states.size() >= grant.sessions.size());
        for (const auto& state : states) {
            // A session id outside the grant has no key, so a state for one would fail here.
            FUZZ_CHECK(grant.key(state.sessionId).has_value());
            if (state.pending)
                checkRequests(*state.pending);
        }
    } catch (const WatchDirectError& e) {
        // Other codes of the same error type count as failures of the reader.
        FUZZ_CHECK(e.code == WatchDirectError::Code::malformed);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input = fuzz::text(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        try {
            SocketIOLite::parseAck(input);
        } catch (const SocketIOLiteError& e) {
            FUZZ_CHECK(e.code == SocketIOLiteError::Code::rpc ||
                       e.code == SocketIOLiteError::Code::malformed);
        }
        break;
    case 1:
        // An empty message is accepted only for input that contains the quoted word; for other
        // input the result must be non-empty.
        FUZZ_CHECK(!SocketIOLite::message(input).empty() ||
                   input.find("\"message\"") != std::string_view::npos);
        break;
    case 2:
        activeSessions(input);
        break;
    default:
        agentState(input);
        break;
    }
    return 0;
}
