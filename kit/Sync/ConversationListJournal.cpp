/*
 * Forwards refreshed lists to one registered sink. registerSink, sink and publish share a single
 * mutex-guarded slot; publish takes a strong reference from it, leaves out the sessions for which
 * isZentSession holds and then calls the sink.
 */
#include "kit/Sync/ConversationListJournal.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace zentrova::kit {

namespace {

struct JournalSlot {
    std::mutex mutex;
    std::weak_ptr<ConversationListSink> sink;
};

// The local static is built on first use, and C++ lets only one thread build it, so callers need
// no set-up step.
JournalSlot& journalSlot() {
    static JournalSlot slot;
    return slot;
}

} // namespace

void ConversationListJournal::registerSink(const std::shared_ptr<ConversationListSink>& sink) {
    auto& slot = journalSlot();
    std::lock_guard lock(slot.mutex);
    slot.sink = sink;
}

std::shared_ptr<ConversationListSink> ConversationListJournal::sink() {
    auto& slot = journalSlot();
    std::lock_guard lock(slot.mutex);
    return slot.sink.lock();
}

void ConversationListJournal::publish(const std::vector<SessionSummary>& sessions,
                                      const std::vector<MachineSummary>& machines,
                                      std::optional<std::int64_t> at) {
    // The strong reference keeps the sink alive through the call below. The lock is already
    // released here, so a sink that calls registerSink or publish from its callback does not
    // deadlock on the slot.
    auto target = sink();
    if (!target)
        return;
    const std::int64_t time = at ? *at
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    // With nothing to leave out, the caller's vector is passed on as it is and no session is
    // copied here.
    if (std::none_of(sessions.begin(), sessions.end(),
                     [](const SessionSummary& s) { return s.isZentSession(); })) {
        target->conversationListDidRefresh(sessions, machines, time);
        return;
    }
    std::vector<SessionSummary> kept;
    kept.reserve(sessions.size());
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(kept),
                 [](const SessionSummary& s) { return !s.isZentSession(); });
    target->conversationListDidRefresh(kept, machines, time);
}

} // namespace zentrova::kit
