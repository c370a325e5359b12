#pragma once
// The relay's mirror routes in memory, behind the real mirror writer: sessions by tag (a create with a
// known tag answers the session made for it), appended messages with their sequence numbers, archives
// and deletions. Every call is counted, each may be scripted to fail, creates may be held on a sleeper,
// and the relay can forget every session the way a relay restarted with an empty store does. A call
// naming a session id the relay never made (a test's seeded state) is taken as if the session were
// there; one naming a forgotten session answers 404, as the relay does.
// `confirmed()` is the same relay with the read-back operations the writer uses to confirm its writes.
// Thread-safe. Header-only: the test binaries and benchmarks that use it link the kit.

#include "kit/Mirror/ConfirmedMirrorServerAPI.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::testing {

class InMemoryMirrorRelay final : public kit::MirrorServerAPI,
                                  public std::enable_shared_from_this<InMemoryMirrorRelay> {
public:
    struct Stored {
        kit::Session session;
        std::string tag;
        std::vector<kit::OutgoingMessage> messages;
        std::vector<std::int64_t> seqs;
        bool archived = false;
    };
    using Clock = std::chrono::steady_clock;

    // --- the routes ---

    platform::Async<kit::Session> createMirrorSession(kit::CreateSessionRequest request) const override {
        std::shared_ptr<platform::Sleeper> gate;
        {
            std::unique_lock lock(mutex_);
            ++requests_;
            ++creates_;
            if (createError_)
                std::rethrow_exception(createError_);
            gate = gate_;
        }
        if (gate) {
            auto wait = gate->sleep(std::chrono::seconds(1));
            co_await std::move(wait);
        }
        bool blocked = false;
        {
            std::lock_guard lock(mutex_);
            blocked = blocked_;
        }
        if (blocked) {
            std::function<void()> wait = [self = shared_from_this()] {
                std::unique_lock lock(self->mutex_);
                ++self->blockedCreates_;
                self->released_.wait(lock, [&] { return !self->blocked_; });
                --self->blockedCreates_;
            };
            auto waiting = platform::Runtime::runBlocking(std::move(wait));
            co_await std::move(waiting);
        }
        std::unique_lock lock(mutex_);
        auto& id = byTag_[request.tag];
        if (id.empty()) {
            id = "relay-" + std::to_string(++made_);
            Stored stored;
            stored.session.id = id;
            stored.session.metadata = request.metadata;
            stored.session.metadataVersion = 1;
            stored.session.dataEncryptionKey = request.dataEncryptionKey;
            stored.tag = request.tag;
            sessions_[id] = std::move(stored);
        }
        sessions_[id].archived = false;
        co_return sessions_[id].session;
    }

    platform::Async<void> sendMirrorMessages(std::string sessionID,
                                             std::vector<kit::OutgoingMessage> messages) const override {
        store(sessionID, messages);
        co_return;
    }

    platform::Async<void> archiveMirrorSession(std::string id) const override {
        std::unique_lock lock(mutex_);
        ++requests_;
        if (networkArchives_ > 0) {
            --networkArchives_;
            throw kit::PeltoAPIError::network(-1009);
        }
        if (failingArchives_.count(id))
            throw kit::PeltoAPIError::http(500);
        archived_.push_back(id);
        known(id).archived = true;
        co_return;
    }

    platform::Async<void> deleteMirrorSession(std::string id) const override {
        std::unique_lock lock(mutex_);
        ++requests_;
        if (failingDeletes_.count(id))
            throw kit::PeltoAPIError::http(500);
        deleted_.push_back(id);
        if (const auto found = sessions_.find(id); found != sessions_.end()) {
            byTag_.erase(found->second.tag);
            sessions_.erase(found);
        }
        co_return;
    }

    platform::Async<std::vector<kit::Session>> listMirrorSessions() const override {
        std::unique_lock lock(mutex_);
        ++requests_;
        std::vector<kit::Session> out;
        for (const auto& [id, stored] : sessions_)
            out.push_back(stored.session);
        co_return out;
    }

    /// The same relay with the operations that read back what was written.
    std::shared_ptr<kit::ConfirmedMirrorServerAPI> confirmed() {
        return std::make_shared<Confirmed>(shared_from_this());
    }

    // --- what the relay holds ---

    /// A copy of one session's record; nothing when the relay does not hold it.
    std::optional<Stored> session(const std::string& id) const {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<std::string> sessionIds() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& [id, stored] : sessions_)
            ids.push_back(id);
        return ids;
    }
    /// The local ids of one session's messages, in arrival order.
    std::vector<std::string> localIds(const std::string& id) const {
        std::vector<std::string> out;
        if (const auto stored = session(id))
            for (const auto& message : stored->messages)
                out.push_back(message.localId);
        return out;
    }
    std::vector<kit::OutgoingMessage> messages(const std::string& id) const {
        const auto stored = session(id);
        return stored ? stored->messages : std::vector<kit::OutgoingMessage>{};
    }
    std::size_t messageCount(const std::string& id) const { return localIds(id).size(); }
    /// Messages over every session.
    std::size_t messageCount() const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [id, stored] : sessions_)
            count += stored.messages.size();
        return count;
    }
    /// Tags that name a session.
    std::size_t tagCount() const {
        std::lock_guard lock(mutex_);
        return byTag_.size();
    }
    int creates() const {
        std::lock_guard lock(mutex_);
        return creates_;
    }
    /// Every call of every route, failed ones too.
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> archived() const {
        std::lock_guard lock(mutex_);
        return archived_;
    }
    std::vector<std::string> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }
    /// When the message with `localId` first arrived; nothing when it has not within `timeout`.
    std::optional<Clock::time_point> waitForMessage(const std::string& localId,
                                                    std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        if (!arrivedSignal_.wait_for(lock, timeout, [&] { return arrivals_.count(localId) > 0; }))
            return std::nullopt;
        return arrivals_.at(localId);
    }
    /// Puts a session in place, as if created earlier for `tag`.
    void seed(kit::Session session, std::string tag = {}) {
        std::lock_guard lock(mutex_);
        if (!tag.empty())
            byTag_[tag] = session.id;
        Stored stored;
        stored.tag = std::move(tag);
        stored.session = std::move(session);
        sessions_[stored.session.id] = std::move(stored);
    }
    /// Forgets every session and tag, as a relay restarted with an empty store; new sessions get new ids.
    void forgetAll() {
        std::lock_guard lock(mutex_);
        for (const auto& [id, stored] : sessions_)
            forgotten_.insert(id);
        sessions_.clear();
        byTag_.clear();
    }

    // --- scripted faults ---

    /// Every create fails with `error` until it is cleared with null.
    void failCreates(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        createError_ = std::move(error);
    }
    /// The next `count` sends fail as a lost network.
    void failSends(int count) {
        std::lock_guard lock(mutex_);
        networkSends_ = count;
    }
    /// Every send answers this HTTP status (0: none) and stores nothing.
    void answerSends(int status) {
        std::lock_guard lock(mutex_);
        sendStatus_ = status;
    }
    /// Sends to this session answer 404.
    void losePosting(const std::string& id) {
        std::lock_guard lock(mutex_);
        missing_.insert(id);
    }
    /// The next `count` archives fail as a lost network.
    void failArchives(int count) {
        std::lock_guard lock(mutex_);
        networkArchives_ = count;
    }
    /// Archives of this session answer 500.
    void failArchiveOf(const std::string& id) {
        std::lock_guard lock(mutex_);
        failingArchives_.insert(id);
    }
    /// Deletions of this session answer 500.
    void failDeleteOf(const std::string& id) {
        std::lock_guard lock(mutex_);
        failingDeletes_.insert(id);
    }
    /// Each create then waits a second on `gate` before it answers (null: at once).
    void holdCreates(std::shared_ptr<platform::Sleeper> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

    /// Each create then waits on the blocking pool, where no cancellation reaches it, until released.
    void blockCreates() {
        std::lock_guard lock(mutex_);
        blocked_ = true;
    }
    void releaseCreates() {
        {
            std::lock_guard lock(mutex_);
            blocked_ = false;
        }
        released_.notify_all();
    }
    /// Creates waiting for `releaseCreates`.
    int blockedCreates() const {
        std::lock_guard lock(mutex_);
        return blockedCreates_;
    }

private:
    class Confirmed final : public kit::ConfirmedMirrorServerAPI {
    public:
        explicit Confirmed(std::shared_ptr<InMemoryMirrorRelay> relay)
            : relay_(std::move(relay)) {}
        platform::Async<kit::Session> createMirrorSession(kit::CreateSessionRequest request) const override {
            return relay_->createMirrorSession(std::move(request));
        }
        platform::Async<void> sendMirrorMessages(std::string id,
                                                 std::vector<kit::OutgoingMessage> messages) const override {
            return relay_->sendMirrorMessages(std::move(id), std::move(messages));
        }
        platform::Async<void> archiveMirrorSession(std::string id) const override {
            return relay_->archiveMirrorSession(std::move(id));
        }
        platform::Async<void> deleteMirrorSession(std::string id) const override {
            return relay_->deleteMirrorSession(std::move(id));
        }
        platform::Async<std::vector<kit::Session>> listMirrorSessions() const override {
            return relay_->listMirrorSessions();
        }
        platform::Async<kit::SendMessagesResponse>
        submitMirrorBatch(std::string id, std::vector<kit::OutgoingMessage> messages) const override {
            kit::SendMessagesResponse response;
            const auto seqs = relay_->store(id, messages);
            for (std::size_t i = 0; i < messages.size(); ++i)
                response.messages.push_back(
                    {id + "-m" + std::to_string(seqs[i]), seqs[i], messages[i].localId, 1, 1});
            co_return response;
        }
        platform::Async<std::optional<kit::Session>> readMirrorSession(std::string id) const override {
            std::lock_guard lock(relay_->mutex_);
            ++relay_->requests_;
            const auto found = relay_->sessions_.find(id);
            if (found == relay_->sessions_.end())
                co_return std::nullopt;
            co_return found->second.session;
        }
        platform::Async<std::optional<kit::SessionMessage>>
        readMirrorMessage(std::string id, std::int64_t seq) const override {
            if (seq < 1)
                co_return std::nullopt;
            std::lock_guard lock(relay_->mutex_);
            ++relay_->requests_;
            const auto found = relay_->sessions_.find(id);
            if (found == relay_->sessions_.end())
                co_return std::nullopt;
            const auto& stored = found->second;
            for (std::size_t i = 0; i < stored.seqs.size(); ++i) {
                if (stored.seqs[i] != seq)
                    continue;
                kit::SessionMessage message;
                message.id = id + "-m" + std::to_string(seq);
                message.seq = seq;
                message.localId = stored.messages[i].localId;
                message.content = {"encrypted", stored.messages[i].content};
                co_return message;
            }
            co_return std::nullopt;
        }

    private:
        std::shared_ptr<InMemoryMirrorRelay> relay_;
    };

    /// Takes one batch; the sequence numbers it gave the messages.
    std::vector<std::int64_t> store(const std::string& id,
                                    const std::vector<kit::OutgoingMessage>& messages) const {
        std::vector<std::int64_t> seqs;
        {
            std::lock_guard lock(mutex_);
            ++requests_;
            if (networkSends_ > 0) {
                --networkSends_;
                throw kit::PeltoAPIError::network(-1009);
            }
            if (sendStatus_ != 0)
                throw kit::PeltoAPIError::http(sendStatus_);
            if (missing_.count(id))
                throw kit::PeltoAPIError::http(404);
            Stored& stored = known(id);
            const auto now = Clock::now();
            for (const auto& message : messages) {
                stored.messages.push_back(message);
                stored.seqs.push_back(++lastSeq_);
                seqs.push_back(lastSeq_);
                arrivals_.try_emplace(message.localId, now);
            }
        }
        arrivedSignal_.notify_all();
        return seqs;
    }

    /// The record of `id`, made when a test's state names an id the relay never made; throws 404
    /// for a forgotten one. Call under the lock.
    Stored& known(const std::string& id) const {
        const auto found = sessions_.find(id);
        if (found != sessions_.end())
            return found->second;
        if (forgotten_.count(id))
            throw kit::PeltoAPIError::http(404);
        Stored& stored = sessions_[id];
        stored.session.id = id;
        return stored;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable arrivedSignal_;
    mutable std::map<std::string, Stored> sessions_;
    mutable std::map<std::string, std::string> byTag_;
    mutable std::map<std::string, Clock::time_point> arrivals_;
    mutable std::vector<std::string> archived_;
    mutable std::vector<std::string> deleted_;
    mutable int made_ = 0;
    mutable int creates_ = 0;
    mutable int requests_ = 0;
    mutable std::int64_t lastSeq_ = 0;
    std::exception_ptr createError_;
    mutable int networkSends_ = 0;
    int sendStatus_ = 0;
    std::set<std::string> missing_;
    std::set<std::string> forgotten_;
    mutable int networkArchives_ = 0;
    std::set<std::string> failingArchives_;
    std::set<std::string> failingDeletes_;
    std::shared_ptr<platform::Sleeper> gate_;
    bool blocked_ = false;
    mutable int blockedCreates_ = 0;
    mutable std::condition_variable released_;
};

} // namespace zentrova::testing
