#pragma once
// The saved session records opened on a few threads of their own: each record's data key unwrapped
// (one public-key operation) and its metadata and agent state decrypted and decoded. The sync engine
// starts it while its construction goes on reading its other files, so that restoring thousands of
// saved sessions does not open them one after another on the strand.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Sync/RestoredRecordOpenings.hpp"

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zentrova::kit {

class RestoredRecordOpener {
public:
    /// At most this many threads, and one for each `recordsPerThread` records with a data key.
    static constexpr std::size_t maximumThreads = 4;
    static constexpr std::size_t recordsPerThread = 256;

    /// Starts opening every record of `records` that carries a data key, with the account's keys.
    /// Both must stay alive and unchanged until `take()` returns or the opener is destroyed. Never
    /// throws for a record: one whose key does not open is left out (the caller opens it and sees
    /// why).
    RestoredRecordOpener(const AccountKeys& accountKeys, const std::vector<Session>& records,
                         std::size_t threads = defaultThreads());
    /// Lets the threads finish the batch they hold and waits for them.
    ~RestoredRecordOpener();
    RestoredRecordOpener(const RestoredRecordOpener&) = delete;
    RestoredRecordOpener& operator=(const RestoredRecordOpener&) = delete;

    /// Opens what the threads have not started on the calling thread, waits for them and returns
    /// the openings: the first record of each id whose key opened. Called once.
    RestoredRecordOpenings take();

    /// What one record opens to, on the caller's thread; nothing when its key does not open or it
    /// carries none.
    static std::optional<RestoredRecordOpening> open(const AccountKeys& accountKeys, const Session& record);

    /// The machine's cores less one (the constructing thread keeps reading), at most
    /// `maximumThreads`, at least one.
    static std::size_t defaultThreads();

private:
    using Share = std::vector<std::pair<std::size_t, RestoredRecordOpening>>;
    static constexpr std::size_t batchSize = 16;

    void openShare(Share& share);
    void join();

    const AccountKeys& accountKeys_;
    const std::vector<Session>& records_;
    /// The places in `records_` of the records with a data key.
    std::vector<std::size_t> keyed_;
    /// The next of `keyed_` that nobody has taken.
    std::atomic<std::size_t> next_{0};
    /// Per thread (the last for the caller of `take()`), what it opened with the record's place.
    std::vector<Share> shares_;
    std::vector<std::thread> threads_;
};

} // namespace zentrova::kit
