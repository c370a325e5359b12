/*
 * Lets a test play the services around the sessions window by hand. An asynchronous method
 * typically packs its arguments into one request for a ReleasedCalls member, which logs it and
 * produces the reply. Constructors preload successful or empty replies, so a test scripts only
 * what it cares about. The synchronous fakes work on plain maps and vectors that the test reads
 * and writes directly. The fakes take no lock, so the test and the code under test must not use
 * one at the same moment.
 */
#pragma once
// Fakes of the sessions window model's collaborators (header-only: the binaries that use them link the
// application). Each asynchronous call is recorded and then either answered at once from the fake's
// standing answer, or, when the test holds the calls, parked until the test releases it with a value
// or an error, so a test decides the order in which waits end.

#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Inject/Injector/SessionWindowInjecting.hpp"
#include "app/SessionsWindow/AccountReplySending.hpp"
#include "app/SessionsWindow/AccountTranscriptReading.hpp"
#include "app/SessionsWindow/DisplayedReplyReporting.hpp"
#include "app/SessionsWindow/DraftPersisting.hpp"
#include "app/SessionsWindow/SelectedConversationChanges.hpp"
#include "app/SessionsWindow/SessionListProviding.hpp"
#include "app/SessionsWindow/SessionPhoneContinuing.hpp"
#include "app/SessionsWindow/SessionTranscriptReading.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "store/Conversations/DetailCacheGating.hpp"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::testing {

/// Calls of one kind: every request is kept in `requests`; while `hold` is true a call waits until
/// `release` (oldest first, or by position) gives its answer, otherwise it gets `answer` at once.
template <typename Request, typename Answer>
class ReleasedCalls {
public:
    std::vector<Request> requests;
    // Copied for each call, not consumed, so one value serves many calls. With neither this nor
    // `error` set, a call that is not held throws logic_error.
    std::optional<Answer> answer;
    /// Thrown instead of answering while set and not holding.
    std::exception_ptr error;
    // Looked at when a call starts. Turning it off later does not free calls already parked; those
    // still need `release` or `fail`.
    bool hold = false;

    platform::Async<Answer> call(Request request) {
        // Kept before the outcome is chosen, so calls that throw or are still parked count in
        // `requests` too.
        requests.push_back(std::move(request));
        if (!hold) {
            // The error wins over a standing answer, so a test can set it for a while and clear it
            // without losing the answer.
            if (error)
                std::rethrow_exception(error);
            if (!answer)
                throw std::logic_error("ReleasedCalls: no standing answer");
            co_return *answer;
        }
        // Both copies of the task share one result: the test resolves the one from `parked_` while
        // this call awaits the local one, so the wait outlives the removal from `parked_`.
        platform::SharedTask<Answer> parked;
        parked_.push_back(parked);
        co_return co_await parked.result();
    }
    std::size_t waiting() const {
        std::size_t count = 0;
        for (const auto& task : parked_)
            count += task.isFinished() ? 0 : 1;
        return count;
    }
    /// Answers the `index`-th call still waiting (0: the oldest).
    void release(Answer value, std::size_t index = 0) { take(index).resolve(std::move(value)); }
    void fail(std::exception_ptr failure, std::size_t index = 0) { take(index).fail(std::move(failure)); }

private:
    // The position counts unfinished calls only, and each removal moves the later ones down: with
    // A, B and C waiting, take(1) passes A and returns B, and a second take(1) returns C. An index
    // past the last waiting call throws, so a test that releases too much fails at that point.
    platform::SharedTask<Answer> take(std::size_t index) {
        std::size_t seen = 0;
        for (auto it = parked_.begin(); it != parked_.end(); ++it) {
            if (it->isFinished())
                continue;
            if (seen++ == index) {
                // Copied out before `erase` destroys the entry. As the entry is gone before the
                // task is resolved, a caller resumed by the answer can park a new call without
                // disturbing this walk.
                platform::SharedTask<Answer> task = *it;
                parked_.erase(it);
                return task;
            }
        }
        throw std::logic_error("ReleasedCalls: no such waiting call");
    }
    std::deque<platform::SharedTask<Answer>> parked_;
};

class FakeSessionListProvider final : public app::SessionListProviding {
public:
    ReleasedCalls<Date, Listing> lists;
    ReleasedCalls<Date, std::vector<app::SessionItem>> archived;
    // A reachable, empty listing and no archived items let the model load before the test scripts
    // anything.
    FakeSessionListProvider() {
        lists.answer = Listing{{}, true};
        archived.answer = std::vector<app::SessionItem>{};
    }
    // Changes the standing listing only: calls parked earlier, or made while `lists.hold` is set,
    // get what `release` gives them instead.
    void setItems(std::vector<app::SessionItem> items, bool reachable = true) {
        lists.answer = Listing{std::move(items), reachable};
    }
    platform::Async<Listing> listSessions(Date now) override { return lists.call(now); }
    platform::Async<std::vector<app::SessionItem>> archivedItems(Date now) override {
        return archived.call(now);
    }
};

/// Answers by transcript file: a standing transcript per path (`files`), or parked calls while held.
class FakeTranscriptReader final : public app::SessionTranscriptReading {
public:
    // Mutable because `read` is const yet has to log. Its `answer` and `error` play no part here,
    // since `read` passes calls on to it only while holding.
    mutable ReleasedCalls<app::SessionTranscriptRef, app::SessionWindowTranscript> reads;
    std::map<std::filesystem::path, app::SessionWindowTranscript> files;
    // Checked before `files`, so a path in both throws io_error; a path in neither throws
    // no_such_file_or_directory.
    std::vector<std::filesystem::path> failing;
    platform::Async<app::SessionWindowTranscript> read(app::SessionTranscriptRef ref) const override {
        if (!reads.hold) {
            // Logged here because this branch bypasses `reads.call`, which does its own logging;
            // either way a read appears once.
            reads.requests.push_back(ref);
            for (const auto& path : failing)
                if (path == ref.url)
                    throw std::filesystem::filesystem_error("unreadable", ref.url,
                                                            std::make_error_code(std::errc::io_error));
            const auto found = files.find(ref.url);
            if (found == files.end())
                throw std::filesystem::filesystem_error(
                    "missing", ref.url, std::make_error_code(std::errc::no_such_file_or_directory));
            co_return found->second;
        }
        co_return co_await reads.call(ref);
    }
};

class FakeSessionWindowInjector final : public app::SessionWindowInjecting {
public:
    // Bundles the arguments of one `send`, as ReleasedCalls keeps a single request value per call.
    struct Send {
        std::string text;
        app::TerminalInjectTarget target;
    };
    struct Choice {
        std::string digit;
        std::string label;
        app::TerminalInjectTarget target;
        std::optional<std::string> expectedScreenHash;
    };
    ReleasedCalls<app::TerminalInjectTarget, app::TerminalObservation> observations;
    ReleasedCalls<Send, app::TerminalInjectOutcome> sends;
    ReleasedCalls<Choice, app::TerminalInjectOutcome> choices;
    FakeSessionWindowInjector() {
        observations.answer = app::TerminalObservation{};
        sends.answer = app::TerminalInjectOutcome::sent();
        choices.answer = app::TerminalInjectOutcome::sent();
    }
    platform::Async<app::TerminalObservation> observe(app::TerminalInjectTarget target) override {
        return observations.call(std::move(target));
    }
    platform::Async<app::TerminalInjectOutcome> send(std::string text,
                                                     app::TerminalInjectTarget target) override {
        return sends.call({std::move(text), std::move(target)});
    }
    platform::Async<app::TerminalInjectOutcome>
    choose(std::string digit, std::string label, app::TerminalInjectTarget target,
           std::optional<std::string> expectedScreenHash) override {
        // The braces fill Choice in member order. `digit` and `label` are both strings, so
        // swapping them would still compile.
        return choices.call(
            {std::move(digit), std::move(label), std::move(target), std::move(expectedScreenHash)});
    }
};

class FakeTerminalOpener final : public app::TerminalCommandOpening {
public:
    std::vector<std::string> opened;
    /// Thrown from `open` when set; its what() is the reason shown.
    std::optional<std::string> failure;
    void open(const std::string& command) override {
        // Logged before the throw, so refused commands appear in `opened` too.
        opened.push_back(command);
        if (failure)
            throw std::runtime_error(*failure);
    }
};

class FakePhoneContinue final : public app::SessionPhoneContinuing {
public:
    ReleasedCalls<std::string, app::SessionPhoneContinueResult> pushes;
    FakePhoneContinue() { pushes.answer = app::SessionPhoneContinueResult::delivered; }
    platform::Async<app::SessionPhoneContinueResult> continueOnPhone(std::string sessionId) override {
        return pushes.call(std::move(sessionId));
    }
};

/// Drafts in memory, with every save recorded in order.
class FakeDraftStore final : public app::DraftPersisting {
public:
    std::map<std::string, std::string> drafts;
    // Each pair is (session, text), the reverse of the parameter order of `save`.
    std::vector<std::pair<std::string, std::string>> saves;
    std::string load(const std::string& sessionID) override {
        const auto found = drafts.find(sessionID);
        return found == drafts.end() ? std::string() : found->second;
    }
    bool save(const std::string& text, const std::string& sessionID) override {
        saves.emplace_back(sessionID, text);
        // Empty text removes the entry: saving "hi" and then empty text for s1 leaves `drafts`
        // without s1, while `saves` holds both calls. `load` then gives an empty string, as for a
        // session never saved.
        if (text.empty())
            drafts.erase(sessionID);
        else
            drafts[sessionID] = text;
        return true;
    }
};

/// The detail cache gate as far as the sessions window asks it: the state of each session.
class FakeDetailCacheGate final : public store::DetailCacheGating {
public:
    std::map<std::string, std::optional<store::DetailCacheState>> states;
    // A session that is absent and one mapped to nullopt read the same, so a test can clear a
    // state either way.
    std::optional<store::DetailCacheState> state(const std::string& sessionID) override {
        const auto found = states.find(sessionID);
        return found == states.end() ? std::nullopt : found->second;
    }
    // From here on the interface is filled with inert answers: nothing is fetched, stored or
    // counted, and `states` stays as the test set it.
    store::DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override { return {}; }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return false; }
    bool persistsMessages() const override { return false; }
    bool shouldAppendLiveMessage(const std::string&) override { return false; }
    void commitMessages(const std::string&, const std::vector<store::DetailCachePersistItem>&,
                        const std::optional<store::DetailCachePage>&, std::int64_t) override {}
    std::vector<kit::SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                                    int) override {
        return {};
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}
};

/// The account transcript reader and read-mark reporter: reads as released, reports recorded (with
/// the clock's time when one is given) and failing while `reportFailures` is above zero.
class FakeAccountReader final : public app::AccountTranscriptReading, public app::DisplayedReplyReporting {
public:
    struct Read {
        std::string sessionID;
        std::optional<app::SessionWindowTranscript> previous;
        app::AccountTranscriptRequest request;
    };
    // Has no standing answer: a read throws logic_error unless the test holds it or sets `answer`
    // or `error`.
    mutable ReleasedCalls<Read, app::SessionWindowTranscript> reads;
    mutable std::vector<app::DisplayedAccountReply> reports;
    mutable std::vector<std::chrono::system_clock::time_point> reportTimes;
    mutable int reportFailures = 0;
    // Not owned, so it must stay alive while set. Reports made while it is null add no time, so
    // `reportTimes` matches `reports` index by index only when the clock is set before the first
    // report.
    const platform::Clock* clock = nullptr;
    platform::Async<app::SessionWindowTranscript> read(std::string sessionID,
                                                       std::optional<app::SessionWindowTranscript> previous,
                                                       app::AccountTranscriptRequest request) const override {
        return reads.call({std::move(sessionID), std::move(previous), request});
    }
    platform::Async<void> reportDisplayed(app::DisplayedAccountReply reply) const override {
        // Recorded ahead of the refusal, so this counts attempts: with `reportFailures` at 2,
        // three reports leave three entries, the first two throwing and the third succeeding.
        reports.push_back(reply);
        if (clock)
            reportTimes.push_back(clock->now());
        if (reportFailures > 0) {
            --reportFailures;
            throw std::runtime_error("report refused");
        }
        co_return;
    }
};

class FakeAccountSender final : public app::AccountReplySending {
public:
    struct Send {
        std::string text;
        app::AccountReplyTarget target;
        app::AccountTranscriptVersion displayed;
    };
    ReleasedCalls<Send, app::AccountReplyResult> sends;
    std::set<std::string> confirmed;
    std::vector<std::pair<std::set<std::string>, app::AccountTranscriptVersion>> finished;
    // Every send gets the same "local-1" until the test sets another answer or releases held sends
    // with values of their own.
    FakeAccountSender() { sends.answer = app::AccountReplyResult::received("local-1"); }
    platform::Async<app::AccountReplyResult> send(std::string text, app::AccountReplyTarget target,
                                                  app::AccountTranscriptVersion displayed) override {
        return sends.call({std::move(text), std::move(target), std::move(displayed)});
    }
    // Ignores the transcript and returns a copy of `confirmed`; `finish` does not shrink that set,
    // so the same ids come back until the test changes it.
    platform::Async<std::set<std::string>> confirmedIDs(app::SessionWindowTranscript) override {
        co_return confirmed;
    }
    platform::Async<void> finish(std::set<std::string> ids, app::AccountTranscriptVersion version) override {
        finished.emplace_back(std::move(ids), std::move(version));
        co_return;
    }
};

/// The change feed: each followed conversation gets a tick stream the test ticks or ends; the
/// daemon's listing is answered as released.
class FakeConversationFeed {
public:
    // Grows in step with `followed`: producers[i] drives the stream opened for followed[i], and a
    // conversation followed twice has two entries.
    std::vector<app::ConversationTickStream::Producer> producers;
    std::vector<app::AccountTranscriptVersion> followed;
    ReleasedCalls<int, std::optional<std::vector<app::DaemonSessionChild>>> lists;
    // The inner optional is spelled out so that `answer` is set and holds an empty one. Assigning
    // std::nullopt would leave no standing answer, and the call would throw.
    FakeConversationFeed() { lists.answer = std::optional<std::vector<app::DaemonSessionChild>>(); }
    app::SelectedConversationChanges changes() {
        // Both callbacks capture `this`, so the fake must outlive the returned object and its
        // copies.
        app::SelectedConversationChanges feed;
        feed.stream = [this](app::AccountTranscriptVersion version) {
            followed.push_back(version);
            app::ConversationTickStream stream;
            producers.push_back(stream.producer());
            return stream;
        };
        // The listing has no arguments; the 0 is a filler, and the size of `lists.requests` tells
        // how many times it was asked for.
        feed.list = [this]() { return lists.call(0); };
        return feed;
    }
};

} // namespace zentrova::testing
