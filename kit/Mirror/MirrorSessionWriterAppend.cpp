// Appending transcript lines to a mirrored session: sealed one by one while a batch fills, sent in
// order, and confirmed receipt by receipt when the relay client can show its receipts.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorMetadataWrite.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <set>

namespace zentrova::kit {

using platform::Async;

// Batches go out one after another in the order of the messages. When one throws, the earlier ones
// stay sent but their sequence numbers are lost to the caller; sending the same lines again is
// possible because their local ids don't change.
Async<std::map<std::string, std::int64_t>>
MirrorSessionWriter::append(std::vector<MirrorOutgoingMessage> messages, std::string sessionId,
                            std::string machineId, std::string claudeSessionId) const {
    std::map<std::string, std::int64_t> result;
    if (messages.empty())
        co_return result;
    platform::Bytes key = dataKey(machineId, claudeSessionId);
    // The session is checked once, before anything is sealed or sent, so no line is added under a
    // key that its readers couldn't use.
    if (const auto* checked = confirmed()) {
        auto session = co_await checked->readMirrorSession(sessionId);
        // An answer for another id counts as no session.
        if (!session || session->id != sessionId)
            throw MirrorSessionWriteError(MirrorSessionWriteError::Code::unavailable);
        SessionCrypto crypto(std::make_shared<const DataKeySessionEncryptor>(key));
        requireReadableMirror(*session, crypto);
    }
    DataKeySessionEncryptor encryptor(key);
    std::vector<OutgoingMessage> batch;
    // Counts the Base64 text, which is about a third longer than the sealed bytes.
    std::size_t bytes = 0;
    auto merge = [&result](const std::map<std::string, std::int64_t>& sent) {
        for (const auto& [localId, seq] : sent)
            result[localId] = seq;
    };
    for (auto& message : messages) {
        std::string content = Base64Coding::encode(encryptor.encrypt(message.record));
        // Tested before the message is added: with 399,000 bytes held, a content of 2,000 would
        // make 401,000, so the held batch goes first. A 51st message does the same. A single
        // content over the limit is still sent, alone, because an empty batch is never flushed.
        if (!batch.empty() && (batch.size() >= maxBatchMessages || bytes + content.size() > maxBatchBytes)) {
            merge(co_await appendBatch(std::move(batch), sessionId));
            // The vector was moved from, so it is cleared to a known state before it is filled
            // again.
            batch.clear();
            bytes = 0;
        }
        // The size must be read before the content is moved into the batch.
        bytes += content.size();
        batch.push_back(OutgoingMessage{std::move(content), std::move(message.localId)});
    }
    // The loop sends only when a further message doesn't fit, so the last batch is always left for
    // here.
    if (!batch.empty())
        merge(co_await appendBatch(std::move(batch), sessionId));
    co_return result;
}

Async<std::map<std::string, std::int64_t>>
MirrorSessionWriter::appendBatch(std::vector<OutgoingMessage> batch, std::string sessionId) const {
    std::map<std::string, std::int64_t> sequences;
    const auto* checked = confirmed();
    // A plain client reports no sequence numbers. The empty map then means unknown, not failed,
    // since a failure throws.
    if (checked == nullptr) {
        co_await api_->sendMirrorMessages(std::move(sessionId), std::move(batch));
        co_return sequences;
    }
    // Collected before the batch is moved away, and used afterwards to match the receipts with
    // what was sent.
    std::set<std::string> sent;
    for (const auto& message : batch)
        if (!sent.insert(message.localId).second)
            // Two messages under one local id: no answer of the relay could confirm both.
            throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    auto response = co_await checked->submitMirrorBatch(std::move(sessionId), std::move(batch));
    for (const auto& [localId, receipt] : response.confirmedReceipts(sent))
        sequences[localId] = receipt.seq;
    co_return sequences;
}

} // namespace zentrova::kit
