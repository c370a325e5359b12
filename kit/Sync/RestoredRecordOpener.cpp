#include "kit/Sync/RestoredRecordOpener.hpp"

#include "platform/crypto/Bytes.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <string_view>

namespace zentrova::kit {

std::optional<RestoredRecordOpening> RestoredRecordOpener::open(const AccountKeys& accountKeys,
                                                                const Session& record) {
    if (!record.dataEncryptionKey)
        return std::nullopt;
    std::optional<SessionCrypto> crypto;
    try {
        crypto.emplace(accountKeys, record, true);
    } catch (...) {
        return std::nullopt;
    }
    RestoredRecordOpening opening{*record.dataEncryptionKey, std::move(*crypto), {}, {}, {}, {}};
    // As the engine reads them when it applies a record: a document that does not open or decode
    // counts as none.
    if (record.metadata) {
        opening.metadataText = record.metadata;
        try {
            opening.metadata = opening.crypto.decryptMetadata(record.metadata);
        } catch (...) {
            opening.metadata.reset();
        }
    }
    if (record.agentState) {
        opening.agentStateText = record.agentState;
        try {
            if (auto bytes = opening.crypto.decryptAgentState(record.agentState))
                opening.agentState = AgentState::decodeText(platform::textOf(*bytes));
        } catch (...) {
            opening.agentState.reset();
        }
    }
    return opening;
}

std::size_t RestoredRecordOpener::defaultThreads() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, maximumThreads);
}

RestoredRecordOpener::RestoredRecordOpener(const AccountKeys& accountKeys,
                                           const std::vector<Session>& records, std::size_t threads)
    : accountKeys_(accountKeys)
    , records_(records) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].dataEncryptionKey)
            keyed_.push_back(i);
    if (keyed_.empty())
        return;
    const std::size_t wanted = (keyed_.size() + recordsPerThread - 1) / recordsPerThread;
    const std::size_t count = std::clamp<std::size_t>(std::min(wanted, threads), 1, maximumThreads);
    // One list per thread and one for the thread that takes the openings.
    shares_.resize(count + 1);
    for (std::size_t t = 0; t < count; ++t)
        shares_[t].reserve(keyed_.size() / count + batchSize);
    try {
        threads_.reserve(count);
        for (std::size_t t = 0; t < count; ++t)
            threads_.emplace_back([this, t] { openShare(shares_[t]); });
    } catch (...) {
        // Fewer threads: the others and `take()` open the rest.
    }
}

RestoredRecordOpener::~RestoredRecordOpener() {
    // Nothing more is started; the threads finish the batch they hold.
    next_.store(keyed_.size());
    join();
}

void RestoredRecordOpener::openShare(Share& share) {
    // The keyed records are handed out in small batches, so a thread that gets less of the machine
    // takes fewer of them and nobody waits long for the last one.
    try {
        std::size_t first = next_.fetch_add(batchSize);
        while (first < keyed_.size()) {
            const std::size_t last = std::min(first + batchSize, keyed_.size());
            for (std::size_t k = first; k < last; ++k)
                if (auto opening = open(accountKeys_, records_[keyed_[k]]))
                    share.emplace_back(keyed_[k], std::move(*opening));
            first = next_.fetch_add(batchSize);
        }
    } catch (...) {
        // Out of memory: the records not opened here are opened where they are applied.
    }
}

void RestoredRecordOpener::join() {
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
    threads_.clear();
}

RestoredRecordOpenings RestoredRecordOpener::take() {
    // The caller opens what is left beside the threads instead of waiting for them.
    if (!shares_.empty())
        openShare(shares_.back());
    join();
    // Only the first record of an id counts: a later one is opened where it is applied, against it.
    std::map<std::string_view, std::size_t> firstOf;
    for (std::size_t i = 0; i < records_.size(); ++i)
        firstOf.emplace(records_[i].id, i);
    std::map<std::string, RestoredRecordOpening> byID;
    for (auto& share : shares_)
        for (auto& [index, opening] : share)
            if (firstOf.at(records_[index].id) == index)
                byID.emplace(records_[index].id, std::move(opening));
    shares_.clear();
    return RestoredRecordOpenings(std::move(byID));
}

} // namespace zentrova::kit
