/*
 * Brings the conversation state and the purge documents of many computers into agreement with the
 * relay. The computers are cut into batches, and the conversation state merged in one batch is the
 * input of the next, so the final result carries what each batch read. Within a batch the stored
 * values are read, merged with the local ones and compared, and the changed ones go out in a
 * single put. A conflict repeats the whole batch from fresh reads.
 */
#include "store/Sync/ConversationDocumentsSync.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Prefs/AccountDocument.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocImport.hpp"
#include "store/Sync/MachinePurgeError.hpp"

#include <algorithm>

namespace zentrova::store {

namespace {

// Undoes sealPurge step by step: Base64, then decryption with the computer's data key, then JSON.
MachinePurgeDoc openPurge(const std::string& value, const kit::DataKeySessionEncryptor& encryptor) {
    platform::Bytes sealed;
    try {
        sealed = kit::Base64Coding::decode(value);
    } catch (const std::exception&) {
        // Only a Base64 failure becomes this error; decryption and JSON decoding run outside the
        // try and keep their own exception types.
        throw MachinePurgeError();
    }
    const platform::Bytes json = kit::AESGCMEnvelope::decrypt(sealed, encryptor.key);
    return MachinePurgeDoc::decodeJSON(
        std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

std::string sealPurge(const MachinePurgeDoc& document, const kit::DataKeySessionEncryptor& encryptor) {
    const std::string json = MachinePurgeDoc::encodeJSON(document);
    return kit::Base64Coding::encode(kit::AESGCMEnvelope::encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), encryptor.key));
}

/// A refused batch: the relay's 409, or its refusal in a success answer.
bool isConflict(std::exception_ptr error) {
    // The stored exception is thrown again so that the catch clauses can sort it by type.
    try {
        std::rethrow_exception(error);
    } catch (const kit::PeltoAPIError& e) {
        return e.code == kit::PeltoAPIError::Code::http && e.status == 409;
    } catch (const kit::UsagePublishError&) {
        // Counts as a conflict whatever code the error carries.
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ConversationDocumentsSync::ConversationDocumentsSync(
    std::shared_ptr<const kit::AtomicKeyValueTransport> transport, kit::AccountKeys accountKeys)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys)) {}

platform::Async<ConversationDocumentsSync::Result>
ConversationDocumentsSync::sync(ConvStateDoc canonical, std::vector<MachineDocument> machines,
                                bool importPrevious) const {
    Result collected{std::move(canonical), {}};
    std::size_t offset = 0;
    // The body runs once even without computers, so the conversation state is still exchanged.
    // With 250 computers the offsets are 0, 99 and 198, giving batches of 99, 99 and 52.
    do {
        const std::size_t end = std::min(machines.size(), offset + machinesPerBatch);
        std::vector<MachineDocument> batch(machines.begin() + static_cast<std::ptrdiff_t>(offset),
                                           machines.begin() + static_cast<std::ptrdiff_t>(end));
        Result result =
            co_await syncBatch(collected.canonical, std::move(batch), importPrevious && offset == 0);
        for (auto& [id, document] : result.machines)
            collected.machines.insert_or_assign(id, std::move(document));
        collected.canonical = std::move(result.canonical);
        offset += machinesPerBatch;
    } while (offset < machines.size());
    co_return collected;
}

platform::Async<ConversationDocumentsSync::Result>
ConversationDocumentsSync::syncBatch(ConvStateDoc canonical, std::vector<MachineDocument> machines,
                                     bool importPrevious) const {
    const std::string stateKey(ConvStateDoc::kvKey);
    // Ends only by return or throw. The inputs stay unmodified across attempts, so a retry merges
    // them afresh with the newly read values and versions.
    for (int attempt = 1;; ++attempt) {
        const auto entry = co_await transport_->get(stateKey);
        co_await platform::throwIfCancelled();

        ConvStateDoc remote;
        // Used when the relay holds no document yet; otherwise the recipient found on opening
        // replaces it, and the rewrite keeps that key.
        platform::Bytes recipient = keys_.contentKeyPair().publicKey;
        if (entry) {
            auto opened = kit::AccountDocument::open(
                entry->value, keys_, ConvStateDocCodec::formatByte, [&](const platform::Bytes& json) {
                    return importPrevious ? ConvStateDocImport::convert(json)
                                          : ConvStateDocCodec::parse(json);
                });
            remote = std::move(opened.value);
            recipient = std::move(opened.recipient);
        }
        Result result{canonical.merged(remote), {}};

        std::vector<kit::KeyValueMutation> mutations;
        // During an import the write happens even if the merge equals the converted remote,
        // because that comparison cannot show that the stored form was the earlier one. Version -1
        // stands for a key that had no entry when read.
        if (importPrevious || result.canonical != remote)
            mutations.push_back({stateKey, ConvStateDocCodec::encode(result.canonical, recipient),
                                 entry ? entry->version : -1});

        for (const auto& machine : machines) {
            const std::string key = machine.document.key();
            const auto relayEntry = co_await transport_->get(key);
            const MachinePurgeDoc stored = relayEntry ? openPurge(relayEntry->value, *machine.encryptor)
                                                      : MachinePurgeDoc(machine.document.machineId);
            MachinePurgeDoc merged = machine.document.merged(stored);
            if (!merged.sameContent(stored))
                mutations.push_back(
                    {key, sealPurge(merged, *machine.encryptor), relayEntry ? relayEntry->version : -1});
            // Recorded whether or not a mutation was queued, so the result covers the unchanged
            // computers too.
            result.machines.insert_or_assign(merged.machineId, std::move(merged));
        }
        // With no mutation queued, the relay already holds this result and no put is sent.
        if (mutations.empty())
            co_return result;

        co_await platform::throwIfCancelled();
        std::exception_ptr failure;
        try {
            co_await transport_->putAtomically(std::move(mutations));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return result;
        if (!isConflict(failure))
            std::rethrow_exception(failure);
        // Both kinds of conflict end as the same error type here. Before the last attempt, control
        // falls through to the next round of reads.
        if (attempt >= attemptsPerBatch)
            throw kit::UsagePublishError(kit::UsagePublishError::Code::versionConflict);
    }
}

} // namespace zentrova::store
