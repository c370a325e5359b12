#include "kit/Sync/RestoredRecordOpener.hpp"

#include "platform/crypto/Bytes.hpp"

#include <algorithm>
#include <exception>
#include <string_view>

namespace zentrova::kit {

std::optional<RestoredRecordOpening> RestoredRecordOpenings::take(const std::string& sessionId,
                                                                  const std::optional<std::string>& keyText) {
    auto found = byID_.find(sessionId);
    if (found == byID_.end() || !keyText || found->second.keyText != *keyText)
        return std::nullopt;
    RestoredRecordOpening opening = std::move(found->second);
    byID_.erase(found);
    return opening;
}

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
    stride_ = std::clamp<std::size_t>(std::min(wanted, threads), 1, maximumThreads);
    shares_.resize(stride_);
    try {
        threads_.reserve(stride_);
        for (std::size_t t = 0; t < stride_; ++t)
            threads_.emplace_back([this, t] { openShare(t); });
    } catch (...) {
        // A thread that cannot start leaves its share unopened: those records are opened where they
        // are applied.
    }
}

RestoredRecordOpener::~RestoredRecordOpener() {
    join();
}

void RestoredRecordOpener::openShare(std::size_t first) {
    // Each thread takes every stride-th keyed record, so the shares stay even however the keyed
    // records lie, and keeps what it opened in a list of its own.
    auto& share = shares_[first];
    try {
        share.reserve((keyed_.size() - first + stride_ - 1) / stride_);
        for (std::size_t k = first; k < keyed_.size(); k += stride_)
            if (auto opening = open(accountKeys_, records_[keyed_[k]]))
                share.emplace_back(keyed_[k], std::move(*opening));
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
